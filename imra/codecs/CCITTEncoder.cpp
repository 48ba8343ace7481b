/*
 * Codes bilevel rows, a set bit being a black pixel and each byte's high bit its first, as CCITT
 * one-dimensional, mixed one- and two-dimensional, or Group 4 data. For each row findChanges turns
 * the pixels into changing elements through nextChange. encodeRow then writes the EOL and tag bit
 * the mode and options ask for and codes the row, two-dimensionally against the previous row's
 * elements, which the swap at its end keeps. Codes gather in _pending and pass through flush and
 * store into the buffer given to setOutput. Calls run setup, setOutput, encodeRows as often as
 * needed, then finish.
 */
#include <cstring>
#include <vector>

#include "imra/codecs/CCITTCodes.h"
#include "imra/codecs/CCITTCoder.h"

namespace Imra {

namespace {

using namespace ccitt;

uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return __builtin_bswap64(value);
}

// The first pixel at or after FROM whose colour differs from BLACK, or
// WIDTH when none does before it. LINE holds 8 readable bytes past the row.
int32_t nextChange(const uint8_t* line, int32_t from, int32_t width, bool black) {
    while (from < width) {
        // E.g. FROM 10 loads from byte 1, and the shift below drops that byte's first 2 pixels, so
        // the top bit then stands for pixel 10.
        uint64_t word = loadBigEndian64(line + (from >> 3));
        // Looking for white: inverting makes white pixels, and the cleared bits past the width,
        // read as set.
        if (black)
            word = ~word;
        // Bits before FROM go; the zeros shifted in stand for bits not yet
        // looked at and never count as a change.
        word <<= from & 7;
        if (word != 0) {
            const int32_t found = from + __builtin_clzll(word);
            // A change past the width lies in padding and reports as WIDTH.
            return found < width ? found : width;
        }
        // Nothing set: go on at the byte after the bits just read, e.g. from 10 to 72, which is
        // byte 9.
        from += 64 - (from & 7);
    }
    return width;
}

class Encoder final : public CCITTEncoder {
public:
    void setup(int32_t mode, int32_t bitOrder, int32_t options, int32_t width) override;
    bool encodeBlock(const uint8_t* rows, int32_t length, uint8_t* output, int32_t capacity,
                     int32_t& produced) override;
    void setOutput(uint8_t* output, int32_t capacity) override;
    void restartOutput() override;
    bool encodeRows(const uint8_t* rows, int32_t length, int32_t& produced) override;
    int32_t finish(int32_t& produced) override;

private:
    void put(Code code) { putBits(code.bits, code.length); }
    void putBits(uint32_t bits, int length) {
        _pending = _pending << length | bits;
        _pendingBits += length;
        if (_pendingBits >= 32)
            flush(32);
    }
    // Moves whole bytes of the pending bits to the output while at least
    // KEEP_BELOW bits are pending.
    void flush(int keepBelow);
    void store(uint8_t byte);
    // Zero bits up to the next byte boundary.
    void alignToByte();

    void encodeRow(const uint8_t* row);
    void findChanges(const uint8_t* row);
    void putRun(int32_t run, uint8_t colour);
    void encodeOneDimensional();
    void encodeTwoDimensional();

    int32_t _mode = kCCITTOneDimensional;
    bool _reverse = false;
    int32_t _options = 0;
    int32_t _width = 0;
    int32_t _rowBytes = 0;

    // Bits not yet stored, the oldest highest.
    uint64_t _pending = 0;
    int _pendingBits = 0;

    uint8_t* _output = nullptr;
    int32_t _capacity = 0;
    int32_t _count = 0;
    int64_t _written = 0;
    // Set once a byte meets a full buffer; that byte is dropped and the flag holds until
    // setOutput.
    bool _overflow = false;

    // Mode 1: whether the next row is coded one-dimensionally, and the K
    // counter that brings one-dimensional rows back.
    bool _oneDimensionalNext = true;
    int32_t _kLimit = 0;
    int32_t _kCounter = 0;

    // The row, padded for whole-word reads, and the changing elements (run
    // ends, white first) of the row and of the reference row, each ended by
    // the width repeated.
    std::vector<uint8_t> _line;
    std::vector<int32_t> _changes;
    std::vector<int32_t> _reference;
};

void Encoder::setup(int32_t mode, int32_t bitOrder, int32_t options, int32_t width) {
    _mode = mode == kCCITTTwoDimensional || mode == kCCITTGroup4 ? mode : kCCITTOneDimensional;
    // Bit order 1 stores bytes as built, the oldest bit highest; any other value reverses each
    // byte through kReversedBytes.
    _reverse = bitOrder != 1;
    _options = options;
    // A width outside 1 to kCCITTMaximumWidth becomes 0, which encodeRows refuses.
    _width = width >= 1 && width <= kCCITTMaximumWidth ? width : 0;
    _rowBytes = (_width + 7) / 8;
    // Eight zero bytes past the row let nextChange load a whole word at any pixel.
    _line.assign(static_cast<size_t>(_rowBytes) + 8, 0);
    _changes.clear();
    _reference.clear();
    _changes.reserve(static_cast<size_t>(_width) + 4);
    _reference.reserve(static_cast<size_t>(_width) + 4);
}

void Encoder::setOutput(uint8_t* output, int32_t capacity) {
    _output = output;
    _capacity = output != nullptr && capacity > 0 ? capacity : 0;
    _count = 0;
    _written = 0;
    _overflow = false;
    _pending = 0;
    _pendingBits = 0;
    _oneDimensionalNext = true;
    const bool twoD = _mode != kCCITTOneDimensional;
    // In mode kCCITTTwoDimensional, K of 2 makes rows alternate between one- and two-dimensional
    // coding, starting one-dimensional.
    _kLimit = twoD ? 2 : 0;
    _kCounter = twoD ? 1 : 0;
    _reference.assign(3, _width);
}

// Later bytes go to the buffer's start again while pending bits, _written and the reference row
// carry on, so the caller must have taken out the bytes before.
void Encoder::restartOutput() { _count = 0; }

bool Encoder::encodeBlock(const uint8_t* rows, int32_t length, uint8_t* output, int32_t capacity,
                          int32_t& produced) {
    setOutput(output, capacity);
    int32_t coded = 0;
    encodeRows(rows, length, coded);
    int32_t finished = 0;
    finish(finished);
    produced = _count;
    return !_overflow;
}

bool Encoder::encodeRows(const uint8_t* rows, int32_t length, int32_t& produced) {
    const int32_t before = _count;
    if (_width == 0 || rows == nullptr) {
        produced = 0;
        return false;
    }
    for (int32_t n = length / _rowBytes; n > 0 && !_overflow; --n, rows += _rowBytes)
        encodeRow(rows);
    // Fewer than 8 bits stay pending, so PRODUCED counts whole bytes and a partial byte begins the
    // next call's output.
    flush(8);
    produced = _count - before;
    return !_overflow;
}

int32_t Encoder::finish(int32_t& produced) {
    const int32_t before = _count;
    // Group 4 data ends with two EOLs; zero bits then fill the last byte.
    if (_mode == kCCITTGroup4) {
        put(kEol);
        put(kEol);
    }
    alignToByte();
    flush(8);
    produced = _count - before;
    return produced;
}

void Encoder::flush(int keepBelow) {
    // E.g. with 37 bits pending, flush(32) stores one byte and keeps 29, while flush(8) stores
    // four and keeps 5.
    while (_pendingBits >= keepBelow && _pendingBits >= 8) {
        _pendingBits -= 8;
        store(static_cast<uint8_t>(_pending >> _pendingBits));
    }
    _pending &= (uint64_t{1} << _pendingBits) - 1;
}

void Encoder::store(uint8_t byte) {
    if (_count >= _capacity) {
        _overflow = true;
        return;
    }
    _output[_count++] = _reverse ? kReversedBytes[byte] : byte;
    ++_written;
}

void Encoder::alignToByte() {
    if (_pendingBits % 8 != 0)
        putBits(0, 8 - _pendingBits % 8);
}

void Encoder::encodeRow(const uint8_t* row) {
    findChanges(row);
    // Group 4 has no EOL or tag bit per row, and every row is coded two-dimensionally.
    if (_mode == kCCITTGroup4) {
        encodeTwoDimensional();
    } else {
        if ((_options & kCCITTNoEol) == 0) {
            if ((_options & kCCITTAlignEol) != 0)
                putBits(0, (4 - _pendingBits % 8 + 8) % 8);
            put(kEol);
            if (_mode == kCCITTTwoDimensional)
                putBits(_oneDimensionalNext ? 1 : 0, 1);
        }
        if (_mode == kCCITTOneDimensional || _oneDimensionalNext) {
            encodeOneDimensional();
            if ((_options & (kCCITTByteAlign | kCCITTWordAlign)) != 0) {
                alignToByte();
                if ((_options & kCCITTWordAlign) != 0) {
                    flush(8);
                    // Nothing is pending after the alignment and flush; a zero byte goes out when
                    // the bytes stored since setOutput are odd.
                    if ((_written + _pendingBits / 8) % 2 != 0)
                        putBits(0, 8);
                }
            }
            _oneDimensionalNext = false;
        } else {
            encodeTwoDimensional();
            --_kCounter;
        }
        // E.g. with K 2: row 1 is one-dimensional, row 2 takes _kCounter from 1 to 0, so row 3 is
        // one-dimensional again and the counter returns to 1.
        if (_mode == kCCITTTwoDimensional && _kCounter == 0) {
            _oneDimensionalNext = true;
            _kCounter = _kLimit - 1;
        }
    }
    _changes.swap(_reference);
}

void Encoder::findChanges(const uint8_t* row) {
    // Bits past the width are cleared so that they never read as a change.
    std::memcpy(_line.data(), row, static_cast<size_t>(_rowBytes));
    if (_width % 8 != 0)
        _line[static_cast<size_t>(_rowBytes) - 1] &= static_cast<uint8_t>(0xFF << (8 - _width % 8));
    _changes.clear();
    bool black = false;
    int32_t at = 0;
    // Alternates the colour sought; each result ends a run, so a row starting black gets a white
    // run of 0 first. E.g. width 16 and bytes 0x0F 0x00 give 4, 8, 16, then 16, 16, 16 below.
    while (at < _width) {
        at = nextChange(_line.data(), at, _width, black);
        _changes.push_back(at);
        black = !black;
    }
    if (_changes.empty())
        _changes.push_back(_width);
    _changes.insert(_changes.end(), 3, _width);
}

void Encoder::putRun(int32_t run, uint8_t colour) {
    const Code* terminating = colour == 0 ? kWhiteTerminating : kBlackTerminating;
    const Code* makeUp = colour == 0 ? kWhiteMakeUp : kBlackMakeUp;
    // Takes the largest make-up code until less than kLargestMakeUp + 64 is left for one more
    // make-up code and a terminating code.
    while (run >= kLargestMakeUp + 64) {
        put(kExtendedMakeUp[kExtendedMakeUpCodes - 1]);
        run -= kLargestMakeUp;
    }
    if (run >= 64) {
        // E.g. run 130: part 128 codes as makeUp[1] when below kFirstExtendedMakeUp, then
        // terminating[2].
        const int32_t part = run / 64 * 64;
        put(part >= kFirstExtendedMakeUp ? kExtendedMakeUp[(part - kFirstExtendedMakeUp) / 64] : makeUp[part / 64 - 1]);
        run -= part;
    }
    put(terminating[run]);
}

void Encoder::encodeOneDimensional() {
    int32_t from = 0;
    for (size_t i = 0; from < _width; ++i) {
        putRun(_changes[i] - from, static_cast<uint8_t>(i & 1));
        from = _changes[i];
    }
}

void Encoder::encodeTwoDimensional() {
    const int32_t* coding = _changes.data();
    const int32_t* reference = _reference.data();
    int32_t a0 = -1;  // left of the row until the first code
    uint8_t colour = 0;
    size_t a1Index = 0;
    size_t next = 0;  // the first reference change right of a0
    // E.g. width 16, white reference, changes 4, 8, 16: b1 = b2 = 16 and a1 = 4 give horizontal
    // white 4, black 4 and a0 = 8; then a1 = 16 = b1 gives vertical 0, and a0 = 16 ends the row.
    while (a0 < _width) {
        while (reference[next] <= a0)
            ++next;
        // b1 changes to the colour opposite a0's: to black at even indexes.
        const size_t b1Index = next + ((next & 1) != colour ? 1 : 0);
        const int32_t b1 = reference[b1Index];
        const int32_t b2 = reference[b1Index + 1];
        const int32_t a1 = coding[a1Index];
        // Pass: the reference's next two changes lie left of a1, so a0 moves to b2 and keeps its
        // colour.
        if (b2 < a1) {
            put(kPass);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            put(kVertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
            ++a1Index;
        } else {
            const int32_t a2 = coding[a1Index + 1];
            put(kHorizontal);
            putRun(a1 - (a0 < 0 ? 0 : a0), colour);
            putRun(a2 - a1, colour ^ 1);
            a0 = a2;
            a1Index += 2;
        }
    }
}

}  // namespace

CCITTEncoder* createCCITTEncoder() { return new Encoder(); }

}  // namespace Imra
