#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "imra/codecs/CCITTCodes.h"
#include "imra/codecs/CCITTCoder.h"
#include "imra/codecs/CodecSupport.h"

namespace Imra {

void DecodeBlockStream::read(int32_t length, void* buffer, int32_t& count) {
    count = 0;
    if (!_open || buffer == nullptr || length < 0 || _position >= _length)
        return;
    count = std::min(length, _length - _position);
    std::memcpy(buffer, _bytes + _position, static_cast<size_t>(count));
    _position += count;
}

bool DecodeBlockStream::open(int32_t mode) {
    if (_opened || mode != kRead)
        return false;
    _opened = _open = true;
    _position = 0;
    return true;
}

bool DecodeBlockStream::rewind() {
    if (!_open)
        return false;
    _position = 0;
    return true;
}

namespace {

using namespace ccitt;

// Diagnostics a stream may give before the rest are dropped: a damaged
// page would otherwise report every one of its rows.
constexpr int kMessagesPerStart = 4;

// Entries past a row's pushed changes: its open run, a white end and the
// repeated width of a reference row.
constexpr int32_t kSpare = 8;

constexpr uint8_t kWhite = 0;
constexpr uint8_t kBlack = 1;

// Sets or clears pixels FROM .. TO - 1 of ROW.
void paint(uint8_t* row, uint32_t from, uint32_t to, bool black) {
    if (from >= to)
        return;
    uint32_t first = from >> 3;
    const uint32_t last = (to - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        const uint8_t mask = head & tail;
        row[first] = black ? row[first] | mask : row[first] & ~mask;
        return;
    }
    row[first] = black ? row[first] | head : row[first] & ~head;
    row[last] = black ? row[last] | tail : row[last] & ~tail;
    const uint8_t fill = black ? 0xFF : 0x00;
    ++first;
    const uint32_t whole = last - first;
    if (whole > 8) {
        std::memset(row + first, fill, whole);
        return;
    }
    for (; first < last; ++first)
        row[first] = fill;
}

class Decoder final : public CCITTDecoder {
public:
    void setup(int32_t mode, int32_t bitOrder, int32_t width) override;
    bool decodeBlock(const uint8_t* source, int32_t sourceLength, uint8_t* rows, int32_t rowsLength) override;
    void start(DataStreamInterface* stream) override;
    bool decodeRows(uint8_t* rows, int32_t length) override;

private:
    // How a row ended.
    enum class RowEnd { kComplete, kInputEnded, kEndOfData };
    // How reading one run ended.
    enum class Run { kDone, kEol, kBadCode, kInputEnded };

    bool twoDimensional() const { return _mode == kCCITTTwoDimensional || _mode == kCCITTGroup4; }

    int nextByte();
    // Makes N valid bits (N <= 13); false when the input ended with none
    // left. Bits missing at the end of the input read as zeros.
    bool need(int n);
    void consume(int n) {
        _accumulator >>= n;
        _valid -= n;
    }

    RowEnd decodeRow(uint8_t* row);
    bool synchronise();
    Run decodeOneDimensional(int64_t& a0);
    Run decodeTwoDimensional(int64_t& a0);
    // One run of COLOUR (make-up codes, then a terminating code); RUN is what
    // was read, even when the run did not end well.
    Run readRun(uint8_t colour, int64_t& run);
    // Records a changing element (the end of a run); refused when the row
    // has no room left.
    void push(int64_t position);
    int64_t lastChange() const { return _count > 0 ? _current[_count - 1] : 0; }
    void complete(int64_t a0);
    void paintRow(uint8_t* row) const;
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t _mode = kCCITTOneDimensional;
    int32_t _width = 0;
    int32_t _rowBytes = 0;
    const ByteTable* _bytes = &kIdentityBytes;

    uint32_t _accumulator = 0;
    int _valid = 0;
    bool _eolSeen = false;

    DataStreamInterface* _stream = nullptr;
    DecodeBlockStream* _block = nullptr;
    int _messages = 0;

    // Changing elements (the end position of each run, white first) of the
    // row being decoded and of the reference row. The reference ends with
    // the width repeated, so searches past its last change stop there.
    std::unique_ptr<int32_t[]> _runs;
    int32_t* _current = nullptr;
    int32_t* _reference = nullptr;
    int32_t _count = 0;
    int32_t _room = 0;
    bool _full = false;
};

void Decoder::setup(int32_t mode, int32_t bitOrder, int32_t width) {
    _mode = mode == kCCITTTwoDimensional || mode == kCCITTGroup4 ? mode : kCCITTOneDimensional;
    _bytes = bitOrder != 0 ? &kReversedBytes : &kIdentityBytes;
    _runs.reset();
    _current = _reference = nullptr;
    _width = width;
    _rowBytes = 0;
    if (width < 1 || width > kCCITTMaximumWidth)
        return;
    _rowBytes = (width + 7) / 8;
    // A row has at most width + 1 changes; the rest is room for the
    // repeated width at its end and for runs of length 0.
    _room = 2 * width + 4;
    const int32_t arrays = twoDimensional() ? 2 : 1;
    _runs.reset(new (std::nothrow) int32_t[static_cast<size_t>(arrays) * (_room + kSpare)]);
    if (!_runs)
        return;
    _current = _runs.get();
    _reference = twoDimensional() ? _current + _room + kSpare : nullptr;
}

bool Decoder::decodeBlock(const uint8_t* source, int32_t sourceLength, uint8_t* rows, int32_t rowsLength) {
    DecodeBlockStream stream(source, sourceLength);
    stream.open(DataStreamInterface::kRead);
    start(&stream);
    const bool complete = decodeRows(rows, rowsLength);
    _stream = nullptr;
    _block = nullptr;
    return complete;
}

void Decoder::start(DataStreamInterface* stream) {
    _accumulator = 0;
    _valid = 0;
    _eolSeen = false;
    _messages = 0;
    _stream = stream;
    _block = dynamic_cast<DecodeBlockStream*>(stream);
    if (_reference != nullptr) {
        _reference[0] = _reference[1] = _reference[2] = _reference[3] = _width;
    }
}

int Decoder::nextByte() {
    if (_block != nullptr)
        return _block->nextByte();
    if (_stream == nullptr)
        return -1;
    uint8_t byte;
    int32_t count = 0;
    _stream->read(1, &byte, count);
    return count >= 1 ? byte : -1;
}

bool Decoder::need(int n) {
    while (_valid < n) {
        const int byte = nextByte();
        if (byte < 0) {
            if (_valid == 0)
                return false;
            _valid = n;
            return true;
        }
        _accumulator |= uint32_t{(*_bytes)[static_cast<uint32_t>(byte)]} << _valid;
        _valid += 8;
    }
    return true;
}

void Decoder::message(const char* format, ...) {
    if (_messages >= kMessagesPerStart)
        return;
    ++_messages;
    va_list args;
    va_start(args, format);
    char text[160];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    codecDiagnostic(text);
}

bool Decoder::decodeRows(uint8_t* rows, int32_t length) {
    if (!_runs || rows == nullptr || _rowBytes == 0)
        return false;
    for (int32_t n = length / _rowBytes; n > 0; --n, rows += _rowBytes) {
        if (decodeRow(rows) != RowEnd::kComplete)
            return false;
    }
    return true;
}

Decoder::RowEnd Decoder::decodeRow(uint8_t* row) {
    _count = 0;
    _full = false;
    int64_t a0 = 0;
    RowEnd end = RowEnd::kComplete;
    bool twoD = _mode == kCCITTGroup4;
    bool coded = true;
    if (_mode == kCCITTGroup4)
        _eolSeen = false;
    if (_mode != kCCITTGroup4) {
        coded = synchronise();
        if (coded && _mode == kCCITTTwoDimensional) {
            coded = need(1);
            if (coded) {
                twoD = (_accumulator & 1) == 0;
                consume(1);
            }
        }
        if (!coded)
            end = RowEnd::kInputEnded;
    }
    if (coded) {
        const Run run = twoD ? decodeTwoDimensional(a0) : decodeOneDimensional(a0);
        if (run == Run::kInputEnded) {
            message("PrematureEOF:: %d", static_cast<int32_t>(a0));
            end = RowEnd::kInputEnded;
        }
    }
    if (coded) {
        complete(a0);
    } else {
        // No code of the row was read: it is white.
        _current[0] = _width;
        _count = 1;
    }
    paintRow(row);
    if (twoDimensional()) {
        // The row is the next one's reference, its end repeated.
        for (int i = 0; i < 3; ++i)
            _current[_count + i] = _width;
        std::swap(_current, _reference);
    }
    if (end == RowEnd::kComplete && _mode == kCCITTGroup4 && _eolSeen) {
        // The first EOL of EOFB has been read up to its closing bit: drop
        // that bit and the second EOL.
        if (need(13))
            consume(13);
        return RowEnd::kEndOfData;
    }
    return end;
}

bool Decoder::synchronise() {
    if (!_eolSeen) {
        for (;;) {
            if (!need(11))
                return false;
            if ((_accumulator & 0x7FF) == 0)
                break;
            consume(1);
        }
    }
    // Fill bits, then the EOL's closing 1.
    for (;;) {
        if (!need(8))
            return false;
        if ((_accumulator & 0xFF) != 0)
            break;
        consume(8);
    }
    consume(__builtin_ctz(_accumulator & 0xFF) + 1);
    _eolSeen = false;
    return true;
}

void Decoder::push(int64_t position) {
    if (_count >= _room) {
        _full = true;
        return;
    }
    _current[_count++] = static_cast<int32_t>(position);
}

Decoder::Run Decoder::readRun(uint8_t colour, int64_t& run) {
    run = 0;
    for (;;) {
        const int bits = colour == kWhite ? 12 : 13;
        if (!need(bits))
            return Run::kInputEnded;
        const TableEntry& entry = colour == kWhite ? kWhiteTable[_accumulator] : kBlackTable[_accumulator];
        switch (entry.state) {
        case kWhiteTerminatingCode:
        case kBlackTerminatingCode:
            consume(entry.width);
            run += entry.param;
            return Run::kDone;
        case kWhiteMakeUpCode:
        case kBlackMakeUpCode:
        case kExtendedMakeUpCode:
            consume(entry.width);
            run += entry.param;
            // No row is this wide: the code is damaged.
            if (run > _width)
                return Run::kBadCode;
            break;
        case kEolCode:
            consume(entry.width);
            return Run::kEol;
        default:
            return Run::kBadCode;
        }
    }
}

Decoder::Run Decoder::decodeOneDimensional(int64_t& a0) {
    uint8_t colour = kWhite;
    while (!_full) {
        int64_t run;
        const Run result = readRun(colour, run);
        a0 += run;
        if (result != Run::kDone) {
            if (run > 0)
                push(a0);
            if (result == Run::kEol)
                _eolSeen = true;
            else if (result == Run::kBadCode)
                message("Bad code word in %s at scanline (x %u)", colour == kWhite ? "WhiteTable" : "BlackTable",
                        static_cast<uint32_t>(a0));
            return result;
        }
        push(a0);
        // A white and a black run of 0 change nothing.
        if (colour == kBlack && _count >= 2 && _current[_count - 1] == _current[_count - 2] &&
            _current[_count - 2] == (_count >= 3 ? _current[_count - 3] : 0))
            _count -= 2;
        colour ^= 1;
        if (a0 >= _width)
            return Run::kDone;
    }
    message("Bad code word in %s at scanline (x %u)", colour == kWhite ? "WhiteTable" : "BlackTable",
            static_cast<uint32_t>(a0));
    return Run::kBadCode;
}

Decoder::Run Decoder::decodeTwoDimensional(int64_t& a0) {
    uint8_t colour = kWhite;
    // Before the first code a0 stands left of the row, so a change at 0 on
    // the reference row counts for b1.
    bool atStart = true;
    int32_t next = 0;  // the first reference change right of a0
    const int32_t* reference = _reference;
    while (a0 < _width && !_full) {
        if (!atStart) {
            while (reference[next] <= a0)
                ++next;
        }
        // b1 changes to the colour opposite a0's: to black at even indexes.
        const int32_t b1Index = next + ((next & 1) != colour ? 1 : 0);
        const int64_t b1 = reference[b1Index];
        if (!need(7))
            return Run::kInputEnded;
        const TableEntry& entry = kModeTable[_accumulator];
        switch (entry.state) {
        case kPassMode:
            consume(entry.width);
            a0 = reference[b1Index + 1];
            break;
        case kHorizontalMode: {
            consume(entry.width);
            for (int i = 0; i < 2; ++i) {
                int64_t run;
                const Run result = readRun(colour, run);
                a0 += run;
                if (result != Run::kDone) {
                    if (run > 0)
                        push(a0);
                    if (result == Run::kEol) {
                        _eolSeen = true;
                        return result;
                    }
                    if (result == Run::kBadCode)
                        message("Bad code word in %s at scanline (x %u)",
                                colour == kWhite ? "WhiteTable" : "BlackTable", static_cast<uint32_t>(a0));
                    return result;
                }
                push(a0);
                colour ^= 1;
            }
            break;
        }
        case kVertical0:
        case kVerticalRight:
        case kVerticalLeft: {
            const int64_t a1 = entry.state == kVerticalLeft ? b1 - entry.param : b1 + entry.param;
            if (a1 < a0) {
                message("Bad code word in %s at scanline (x %u)", "MainTable", static_cast<uint32_t>(a0));
                return Run::kBadCode;
            }
            consume(entry.width);
            a0 = a1;
            push(a0);
            colour ^= 1;
            break;
        }
        case kExtensionCode:
            consume(entry.width);
            message("Unsupported extentsion (x %u)", static_cast<uint32_t>(a0));
            a0 = _width;
            push(a0);
            return Run::kBadCode;
        case kEolCode:
            consume(entry.width);
            if (!need(4))
                return Run::kInputEnded;
            a0 = _width;
            push(a0);
            if ((_accumulator & 0xF) != 0)
                message("Bad code word in %s at scanline (x %u)", "EOL", static_cast<uint32_t>(a0));
            consume(4);
            _eolSeen = true;
            return Run::kEol;
        default:
            message("Bad code word in %s at scanline (x %u)", "MainTable", static_cast<uint32_t>(a0));
            return Run::kBadCode;
        }
        atStart = false;
    }
    if (_full) {
        message("Bad code word in %s at scanline (x %u)", "MainTable", static_cast<uint32_t>(a0));
        return Run::kBadCode;
    }
    return Run::kDone;
}

void Decoder::complete(int64_t a0) {
    // A run still open (a pass reached the end of the row, or the row broke
    // off inside a run) ends at a0. The arrays keep room past _room for this
    // and the white end below.
    if (a0 > lastChange())
        _current[_count++] = static_cast<int32_t>(a0);
    a0 = lastChange();
    if (a0 == _width)
        return;
    message("BadLength: (x %u) : %d", static_cast<uint32_t>(a0), _width);
    while (_count > 0 && _current[_count - 1] > _width)
        --_count;
    a0 = lastChange();
    if (a0 < _width) {
        // The rest of the row is white.
        if (_count % 2 == 1)
            _current[_count++] = static_cast<int32_t>(a0);
        _current[_count++] = _width;
    }
}

void Decoder::paintRow(uint8_t* row) const {
    uint32_t from = 0;
    for (int32_t i = 0; i < _count; ++i) {
        const uint32_t to = static_cast<uint32_t>(std::min(_current[i], _width));
        paint(row, from, to, (i & 1) != 0);
        from = std::max(from, to);
    }
}

}  // namespace

CCITTDecoder* createCCITTDecoder() { return new Decoder(); }

}  // namespace Imra
