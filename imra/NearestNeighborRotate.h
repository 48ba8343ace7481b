#pragma once

// Row sources of the placement renderer that are not filters.

#include <cstdint>
#include <memory>

#include "imra/DataModel.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelValue.h"
#include "imra/RowProviderInterface.h"

namespace Imra {

// Rows of one colour.
class BlankSource : public RowProviderInterface {
public:
    BlankSource(int32_t width, int32_t height, PixelValue colour, const DataModel& model);

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsRemaining; }
    Size getSize() override { return Size(_reportedWidth, _reportedHeight); }
    const DataModel& getDataModel() override { return *_model; }
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _bytesPerRow; }
    bool isReady() override { return true; }

private:
    int32_t _width;
    int32_t _rowsRemaining;
    int64_t _bytesPerRow;
    int32_t _reportedWidth;
    int32_t _reportedHeight;
    std::unique_ptr<DataModel> _model;
    std::unique_ptr<PixelCopier> _copier;
    PixelValue _colour;
};

}  // namespace Imra
