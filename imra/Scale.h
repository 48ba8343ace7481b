#pragma once

// Nearest-neighbour scaling: whole pixels picked or repeated, no filtering.

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/ImageFilter.h"
#include "imra/PixelBlitter.h"

namespace Imra {

// Scales one row of pixels of one width. Gather mode picks a source column
// per destination column; run mode (destination at least twice as wide)
// repeats each source pixel its run length.
class RowPixel {
public:
    virtual ~RowPixel() = default;
    virtual void initialise(int32_t sourceWidth, int32_t destinationWidth);
    virtual void setRows(const uint8_t* source, uint8_t* destination);
    virtual void copyPixel(int32_t sourceColumn, int32_t destinationColumn) = 0;
    virtual void scaleRow() = 0;

    bool inRunMode() const { return _runMode; }
    const std::vector<int32_t>& columnMap() const { return _map; }

protected:
    // Rebuilds the map as runs per source column.
    void buildRuns();

    int32_t _sourceWidth = 0;
    int32_t _destinationWidth = 0;
    bool _runMode = false;
    bool _longRunMode = false;
    std::vector<int32_t> _map;
    double _ratio = 0;
    const uint8_t* _source = nullptr;
    uint8_t* _destination = nullptr;
};

class RowPixelOne : public RowPixel {
public:
    void initialise(int32_t sourceWidth, int32_t destinationWidth) override;
    // Clears the destination: one-bit scaling only sets bits.
    void setRows(const uint8_t* source, uint8_t* destination) override;
    void copyPixel(int32_t sourceColumn, int32_t destinationColumn) override;
    void scaleRow() override;

private:
    std::unique_ptr<PixelCopier> _copier;
    bool _copierRunMode = false;
};

template <typename Word>
class RowPixelWords : public RowPixel {
public:
    void copyPixel(int32_t sourceColumn, int32_t destinationColumn) override;
    void scaleRow() override;
};

class RowPixelEight : public RowPixelWords<uint8_t> {};
class RowPixelSixteen : public RowPixelWords<uint16_t> {};
class RowPixelThirtyTwo : public RowPixelWords<uint32_t> {};
class RowPixelSixtyFour : public RowPixelWords<uint64_t> {};

// The scaler of PIXEL_TYPE (0 to 4), or null.
RowPixel* createRowPixel(int32_t pixelType);

// Changes the size of a row stream by picking pixels. Bitonal images much
// reduced in height OR some of the skipped rows in, so thin lines stay.
class Scale : public ImageFilter {
public:
    // A destination without positive sides leaves the filter not ready and
    // INPUT the caller's.
    Scale(RowProviderInterface* input, const Size& destination);

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _destinationHeight - _rowsDelivered; }
    bool isReady() override { return _valid && ImageFilter::isReady(); }

    int32_t getOrLimit() const { return _orFlag ? _orLimit : 0; }

private:
    struct VerticalMap {
        int32_t sourceHeight;
        int32_t destinationHeight;
        double ratio;
    };

    // The input row destination row R is made of.
    int32_t sourceRowOf(int32_t r) const;
    void readRow();
    void skipRow();

    DataBuffer _inputRow;
    std::unique_ptr<RowPixel> _scaler;
    VerticalMap _map{};
    int32_t _lastRowRead = -1;
    int32_t _rowsDelivered = 0;
    int32_t _destinationHeight = 0;
    int32_t _orLimit = 0;
    bool _valid = false;
    bool _horizontal = false;
    bool _orFlag = false;
    RowProviderInterface* _input = nullptr;
    int64_t _rowBytes = 0;
};

Scale* makeScale(RowProviderInterface* input, const Size& destination);

}  // namespace Imra
