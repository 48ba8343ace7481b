/*
 * Nearest-neighbour resizing of a row stream: a horizontal step within each row and a vertical
 * step that picks rows. createRowPixel picks a RowPixel subclass by pixel type. It is initialised
 * once with both widths; then, for each output row, setRows points it at the input and output
 * buffers and scaleRow fills the output. Scale reads input rows in order, maps each destination
 * row to one source row with sourceRowOf, and either copies that row or hands it to the scaler.
 * For bitonal images reduced a lot in height, several scaleRow calls go into one cleared row, so
 * the set bits of several input rows are ORed.
 */
#include "imra/Scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imra/DataModel.h"
#include "imra/PixelType.h"
#include "imra/RowComposers.h"

namespace Imra {

// Run mode needs the destination at least twice as wide, by integer halving: 3 to 7 qualifies
// because 3 <= 3. Gather mode maps destination column i to source column trunc(i * ratio + 0.5),
// with column 0 always 0. For 10 to 4 the ratio is 2.5 and the map is 0, 3, 5, 8.
void RowPixel::initialise(int32_t sourceWidth, int32_t destinationWidth) {
    _sourceWidth = sourceWidth;
    _destinationWidth = destinationWidth;
    _ratio = double(sourceWidth) / destinationWidth;
    _runMode = sourceWidth <= destinationWidth / 2;
    _longRunMode = sourceWidth <= destinationWidth / 8;
    if (_runMode) {
        buildRuns();
        return;
    }
    _map.assign(size_t(std::max(destinationWidth, 0)), 0);
    for (int32_t i = 1; i < destinationWidth; ++i)
        _map[size_t(i)] = static_cast<int32_t>(i * _ratio + 0.5);
}

// Entry k is the number of destination pixels that source pixel k fills: the difference of the
// rounded boundaries a * k. The runs add up to the destination width. For 3 to 7, a is 2.333, the
// boundaries are 0, 2, 5, 7 and the runs are 2, 3, 2.
void RowPixel::buildRuns() {
    const double a = double(_destinationWidth) / _sourceWidth;
    auto end = [a](int32_t k) { return static_cast<int32_t>(a * k + 0.5); };
    _map.assign(size_t(std::max(_sourceWidth, 0)), 0);
    for (int32_t k = 0; k < _sourceWidth; ++k)
        _map[size_t(k)] = end(k + 1) - end(k);
}

void RowPixel::setRows(const uint8_t* source, uint8_t* destination) {
    _source = source;
    _destination = destination;
}

template <typename Word>
void RowPixelWords<Word>::copyPixel(int32_t sourceColumn, int32_t destinationColumn) {
    std::memcpy(_destination + size_t(destinationColumn) * sizeof(Word), _source + size_t(sourceColumn) * sizeof(Word),
                sizeof(Word));
}

namespace {

// Loads the pixel into a Word and writes COUNT copies through the fill routine for its width; the
// 64-bit routine takes the word as low and high 32-bit halves.
template <typename Word>
void fillRun(uint8_t* at, const uint8_t* pixel, int32_t count) {
    Word v;
    std::memcpy(&v, pixel, sizeof v);
    if constexpr (sizeof(Word) == 1)
        fillPixels8(at, v, count);
    else if constexpr (sizeof(Word) == 2)
        fillPixels16(at, v, count);
    else if constexpr (sizeof(Word) == 4)
        fillPixels32(at, v, count);
    else
        fillPixels64(at, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32), count);
}

}  // namespace

template <typename Word>
void RowPixelWords<Word>::scaleRow() {
    constexpr size_t kSize = sizeof(Word);
    if (!_runMode) {
        for (int32_t i = 0; i < _destinationWidth; ++i)
            std::memcpy(_destination + i * kSize, _source + size_t(_map[size_t(i)]) * kSize, kSize);
        return;
    }
    // Source columns are walked in order and out advances by each run, so the runs cover the
    // destination row back to back; in long-run mode every run goes through fillRun.
    uint8_t* out = _destination;
    for (int32_t i = 0; i < _sourceWidth; ++i) {
        const int32_t run = _map[size_t(i)];
        const uint8_t* pixel = _source + size_t(i) * kSize;
        if (_longRunMode) {
            fillRun<Word>(out, pixel, run);
        } else {
            for (int32_t k = 0; k < run; ++k)
                std::memcpy(out + k * kSize, pixel, kSize);
        }
        out += size_t(run) * kSize;
    }
}

template class RowPixelWords<uint8_t>;
template class RowPixelWords<uint16_t>;
template class RowPixelWords<uint32_t>;
template class RowPixelWords<uint64_t>;

// One-bit rows use runs for any enlargement, not only from twice the width, and only run mode
// needs the one-bit copier.
void RowPixelOne::initialise(int32_t sourceWidth, int32_t destinationWidth) {
    RowPixel::initialise(sourceWidth, destinationWidth);
    if (!_runMode && destinationWidth >= sourceWidth) {
        _runMode = true;
        buildRuns();
    }
    if (_runMode)
        _copier.reset(createPixelCopier(kPixel1Bit, false, nullptr));
}

void RowPixelOne::setRows(const uint8_t* source, uint8_t* destination) {
    RowPixel::setRows(source, destination);
    // Clears (width + 7) / 8 bytes, so 2 bytes for 10 pixels. copyPixel and the copier only set
    // bits, so further scaleRow calls into the same row OR into it.
    std::memset(destination, 0, size_t(_destinationWidth + 7) / 8);
}

// Bits run most significant first: column 10 is byte 1, mask 0x20.
void RowPixelOne::copyPixel(int32_t sourceColumn, int32_t destinationColumn) {
    if ((_source[sourceColumn / 8] & (0x80 >> (sourceColumn % 8))) != 0)
        _destination[destinationColumn / 8] |= uint8_t(0x80 >> (destinationColumn % 8));
}

void RowPixelOne::scaleRow() {
    if (!_runMode) {
        for (int32_t i = 0; i < _destinationWidth; ++i)
            copyPixel(_map[size_t(i)], i);
        return;
    }
    // Consecutive set source pixels merge into one span of destination bits, written by a single
    // fill when a clear pixel, an all-clear byte or the end of the row closes it. With runs 2, 3,
    // 2 and bits 1, 1, 0, the span starts at 0, grows to 5 and is filled at the third pixel.
    const PixelValue one(kRaw1BitValue, 1);
    int32_t position = 0;   // destination position of the next source pixel
    int32_t spanStart = 0;  // of the open span of set pixels
    int32_t spanLength = 0;
    for (int32_t i = 0; i < _sourceWidth;) {
        // A byte-aligned zero byte lying wholly inside the row is passed in one step, adding its
        // eight runs to position; a trailing partial byte is checked bit by bit.
        if (i % 8 == 0 && _source[i / 8] == 0 && i + 8 <= _sourceWidth) {
            if (spanLength > 0)
                _copier->fill(_destination, spanStart, one, spanLength), spanLength = 0;
            for (int32_t k = 0; k < 8; ++k)
                position += _map[size_t(i + k)];
            i += 8;
            continue;
        }
        const int32_t run = _map[size_t(i)];
        if ((_source[i / 8] & (0x80 >> (i % 8))) != 0) {
            if (spanLength == 0)
                spanStart = position;
            spanLength += run;
        } else if (spanLength > 0) {
            _copier->fill(_destination, spanStart, one, spanLength);
            spanLength = 0;
        }
        position += run;
        ++i;
    }
    if (spanLength > 0)
        _copier->fill(_destination, spanStart, one, spanLength);
}

RowPixel* createRowPixel(int32_t pixelType) {
    switch (pixelType) {
    case kPixel1Bit:
        return new RowPixelOne();
    case kPixel8Bit:
        return new RowPixelEight();
    case kPixel16Bit:
        return new RowPixelSixteen();
    case kPixel32Bit:
        return new RowPixelThirtyTwo();
    case kPixel64Bit:
        return new RowPixelSixtyFour();
    default:
        return nullptr;
    }
}

// A rejected size returns before addInput, so _valid stays false and the input is not taken over.
Scale::Scale(RowProviderInterface* input, const Size& destination) {
    if (destination.width <= 0 || destination.height <= 0)
        return;
    _valid = addInput(input);
    if (!_valid)
        return;
    _input = getInput(0);
    const Size source = _input->getSize();
    const DataModel& model = _input->getDataModel();
    Init(destination, model);
    _rowBytes = _input->getBytesPerRow();
    _inputRow.resize(rowBufferBytes(*_input));
    std::memset(_inputRow.getData(), 0, size_t(_inputRow.getSize()));
    _destinationHeight = destination.height;
    _map = {source.height, destination.height, double(source.height) / destination.height};

    // OR mode needs a source more than five times taller (int64 keeps 5 * height from overflowing)
    // and an integer factor g above 5. The limit is g - g / 4, or g / 2 from 100 up, capped at 20:
    // g = 8 gives 6, g = 12 gives 9, g = 40 gives 20.
    if (model.getKind() == kBitonalKind && int64_t{destination.height} * 5 < source.height) {
        const int32_t g = source.height / destination.height;
        if (g > 5) {
            _orFlag = true;
            _orLimit = std::min(20, g > 99 ? g / 2 : g - g / 4);
        }
    }
    // OR mode needs a scaler even at equal widths, because the ORing happens in scaleRow.
    if (source.width != destination.width || _orFlag) {
        _scaler.reset(createRowPixel(model.getPixelType()));
        if (_scaler)
            _scaler->initialise(source.width, destination.width);
    }
    _horizontal = _scaler != nullptr;
}

Scale* makeScale(RowProviderInterface* input, const Size& destination) { return new Scale(input, destination); }

// Samples each destination row at its centre: 10 rows to 4 (ratio 2.5) pick rows 1, 3, 6, 8. The
// clamp keeps the result inside the source.
int32_t Scale::sourceRowOf(int32_t r) const {
    const int32_t t = static_cast<int32_t>(std::floor((r + 0.5) * _map.ratio));
    return std::min(t, _map.sourceHeight - 1);
}

void Scale::readRow() {
    _input->getNextRow(_inputRow);
    ++_lastRowRead;
}

void Scale::skipRow() {
    // A composer passes over a row without producing it; any other input produces it into
    // _inputRow.
    if (auto* composer = dynamic_cast<RowComposer*>(_input))
        composer->skipRow();
    else
        _input->getNextRow(_inputRow);
    ++_lastRowRead;
}

int32_t Scale::getNextRow(DataBuffer& row) {
    if (!_valid || _rowsDelivered >= _destinationHeight)
        return _rowsDelivered;
    const int32_t t = sourceRowOf(_rowsDelivered);
    uint8_t* out = row.getData();
    // Between the last row read and T, only odd-numbered rows are read and ORed, up to _orLimit;
    // the rest are skipped, then T itself is ORed. With last read 7, T 16 and limit 6, rows 9, 11,
    // 13, 15 and 16 are ORed.
    if (_orFlag) {
        _scaler->setRows(_inputRow.getData(), out);
        int32_t ored = 0;
        while (_lastRowRead + 1 < t) {
            const int32_t passed = _lastRowRead + 1;
            if (ored < _orLimit && passed % 2 == 1) {
                readRow();
                _scaler->scaleRow();
                ++ored;
            } else {
                skipRow();
            }
        }
        if (_lastRowRead < t)
            readRow();
        _scaler->scaleRow();
    } else {
        // When enlarging, T can equal the row already read, so the buffered row is repeated; a
        // non-composer input has every row before T read.
        const bool composer = dynamic_cast<RowComposer*>(_input) != nullptr;
        while (_lastRowRead < t) {
            if (composer && _lastRowRead + 1 < t)
                skipRow();
            else
                readRow();
        }
        if (_horizontal) {
            _scaler->setRows(_inputRow.getData(), out);
            _scaler->scaleRow();
        } else {
            std::memcpy(out, _inputRow.getData(), size_t(_rowBytes));
        }
    }
    return ++_rowsDelivered;
}

}  // namespace Imra
