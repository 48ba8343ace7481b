#pragma once

// Row sources of the placement renderer that are not filters.

#include <cstdint>
#include <memory>

#include "imra/DataModel.h"
#include "imra/Matrix3.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelValue.h"
#include "imra/RowProviderInterface.h"

namespace Imra {

class ImageContextRep;
class TiledImage;

// An affinely placed image sampled by nearest neighbour: each output row
// walks the source along a 16.16 fixed-point line. The whole input is read
// into an image of its own at construction (the paste consumes INPUT).
class NearestNeighborRotate : public RowProviderInterface {
public:
    // PLACEMENT maps source points to destination points.
    NearestNeighborRotate(RowProviderInterface* input, const Matrix3& placement, PixelValue background);
    ~NearestNeighborRotate() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _outputHeight - _rowsDelivered; }
    Size getSize() override { return Size(_outputWidth, _outputHeight); }
    const DataModel& getDataModel() override;
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return _bytesPerRow; }
    bool isReady() override { return true; }

    // Where source pixel IN lands in the output.
    void mapPoint(const int32_t in[2], int32_t out[2]) const;

    int32_t getStepX() const { return _stepX; }
    int32_t getStepY() const { return _stepY; }

private:
    // Clips the row's sample line to the source; false when the row misses
    // it. FIRST and LAST become the columns whose samples lie inside.
    bool clipRow(int32_t& first, int32_t& last);
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x <= _sourceRight && y <= _sourceBottom; }
    // The sample of column N from the row's start.
    int64_t sampleX(int64_t n) const { return _sourceX + _signX * (int64_t{_stepX} * n / 65536); }
    int64_t sampleY(int64_t n) const { return _sourceY + _signY * (int64_t{_stepY} * n / 65536); }
    void advance();
    template <typename Word, typename Get>
    void sampleRow(uint8_t* out, int32_t first, int32_t last, Get get);
    void sampleBits(uint8_t* out, int32_t first, int32_t last);

    std::unique_ptr<TiledImage> _sourceImage;
    std::unique_ptr<ImageContextRep> _sourceContext;
    int32_t _sourceRight = 0;
    int32_t _sourceBottom = 0;
    int32_t _stepX = 0;
    int32_t _stepY = 0;
    int32_t _fractionX = 0;
    int32_t _fractionY = 0;
    int32_t _sourceX = 0;
    int32_t _sourceY = 0;
    int32_t _signX = 1;
    int32_t _signY = 1;
    int32_t _firstColumn = 0;
    int32_t _lastColumn = 0;
    Matrix3 _outputToSource;
    int32_t _outputWidth = 0;
    int32_t _outputHeight = 0;
    int32_t _rowsDelivered = 0;
    int64_t _bytesPerRow = 0;
    PixelValue _clearColour;
    std::unique_ptr<PixelCopier> _copier;
};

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
