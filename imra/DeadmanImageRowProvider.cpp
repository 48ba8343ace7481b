/*
 * Hands out the rows of a whole image, read once when the provider is built, and owns both that
 * image and its row provider. When either is missing, each query answers zero, false or an empty
 * size, except getDataModel, which needs the image.
 */
#include "imra/DeadmanImageRowProvider.h"

#include "imra/Image.h"
#include "imra/PixelType.h"

namespace Imra {

DeadmanImageRowProvider::DeadmanImageRowProvider(Image* image) {
    if (image == nullptr || image->getRep() == nullptr)
        return;
    // The region is the full image from its origin; the image is taken over only when it gives
    // rows.
    _rows.reset(image->read(*image->getSize(), Offset(0, 0)));
    if (_rows != nullptr)
        _image.reset(image);
}

DeadmanImageRowProvider::~DeadmanImageRowProvider() {
    // The rows are dropped before the image they are drawn from.
    _rows.reset();
    _image.reset();
}

int32_t DeadmanImageRowProvider::getNextRow(DataBuffer& row) { return _rows != nullptr ? _rows->getNextRow(row) : 0; }

int32_t DeadmanImageRowProvider::getRemainingRows() { return _rows != nullptr ? _rows->getRemainingRows() : 0; }

Size DeadmanImageRowProvider::getSize() { return _image != nullptr ? *_image->getSize() : Size(0, 0); }

const DataModel& DeadmanImageRowProvider::getDataModel() { return _image->getDataModel(); }

bool DeadmanImageRowProvider::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    if (_image == nullptr)
        return false;
    firstColumn = 0;
    columnCount = _image->getSize()->width;
    return true;
}

int64_t DeadmanImageRowProvider::getBytesPerRow() {
    if (_image == nullptr)
        return 0;
    return bytesPerRow(_image->getSize()->width, _image->getDataModel().getPixelType());
}

}  // namespace Imra
