/*
 * Serves the rows of an image already in memory, top to bottom, one per getNextRow call, copying
 * _rowBytes bytes from the caller's pixel pointer into the row buffer. _next is the only state
 * that changes: getNextRow advances it and getRemainingRows counts down from it. The data model is
 * cloned and owned, but the pixels are not, so they must outlive the provider. getNextRow does not
 * check the count, so callers stop once getRemainingRows reaches zero.
 */
#pragma once

// A row provider over an image held in memory, for the imaging benchmarks.

#include <cstdint>
#include <cstring>
#include <memory>

#include "imra/DataModel.h"
#include "imra/PixelType.h"
#include "imra/RowProviderInterface.h"

namespace imrabench {

class ImageRows : public Imra::RowProviderInterface {
public:
    ImageRows(const Imra::DataModel& model, const uint8_t* pixels, size_t rowBytes, int32_t width, int32_t height)
        : _model(model.clone()), _pixels(pixels), _rowBytes(rowBytes), _width(width), _height(height) {}
    // Returns the number of rows served so far: the first call copies row 0 and returns 1.
    int32_t getNextRow(Imra::DataBuffer& row) override {
        std::memcpy(row.getData(), _pixels + _next * _rowBytes, _rowBytes);
        return ++_next;
    }
    int32_t getRemainingRows() override { return _height - _next; }
    Imra::Size getSize() override { return Imra::Size(_width, _height); }
    const Imra::DataModel& getDataModel() override { return *_model; }
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& first, int32_t& count) override {
        first = 0;
        count = _width;
        return true;
    }
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    // Computed from the width and the model's pixel type, not from the row stride passed to the
    // constructor.
    int64_t getBytesPerRow() override { return Imra::bytesPerRow(_width, _model->getPixelType()); }
    bool isReady() override { return true; }

private:
    std::unique_ptr<Imra::DataModel> _model;
    const uint8_t* _pixels;
    size_t _rowBytes;
    int32_t _width;
    int32_t _height;
    int32_t _next = 0;
};

}  // namespace imrabench
