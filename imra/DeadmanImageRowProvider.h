#pragma once

#include <memory>

#include "imra/RowProviderInterface.h"

namespace Imra {

class Image;

// Serves the rows of an image it owns, so that an intermediate image lives
// exactly as long as the rows drawn from it. Empty when built without an
// image, or on one that gives no row provider (the image then stays the
// caller's).
class DeadmanImageRowProvider : public RowProviderInterface {
public:
    explicit DeadmanImageRowProvider(Image* image);
    // Deletes the row provider, then the image.
    ~DeadmanImageRowProvider() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override;
    Size getSize() override;
    // An empty provider must not be asked.
    const DataModel& getDataModel() override;
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    void notifyProvider() override {}
    int32_t isAvailable() override { return _image != nullptr ? 1 : 0; }
    int64_t getBytesPerRow() override;
    bool isReady() override { return _image != nullptr; }

private:
    std::unique_ptr<Image> _image;
    std::unique_ptr<RowProviderInterface> _rows;
};

}  // namespace Imra
