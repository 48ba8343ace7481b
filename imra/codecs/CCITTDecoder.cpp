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

// Sets pixels FROM .. TO - 1 of ROW.
inline void paintBlack(uint8_t* row, uint32_t from, uint32_t to) {
    if (from >= to)
        return;
    uint32_t first = from >> 3;
    const uint32_t last = (to - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    row[last] |= tail;
    ++first;
    if (last - first > 16) {
        std::memset(row + first, 0xFF, last - first);
        return;
    }
    for (; first < last; ++first)
        row[first] = 0xFF;
}

class Decoder final : public CCITTDecoder {
public:
    void setup(int32_t mode, int32_t bitOrder, int32_t width) override;
    bool decodeBlock(const uint8_t* source, int32_t sourceLength, uint8_t* rows, int32_t rowsLength) override;
    void start(DataStreamInterface* stream) override;
    bool decodeRows(uint8_t* rows, int32_t length) override;
    int64_t problems() const override { return _problems; }

private:
    // How a row ended.
    enum class RowEnd { kComplete, kInputEnded, kEndOfData };
    // How reading one run ended.
    enum class Run { kDone, kEol, kBadCode, kInputEnded };

    bool twoDimensional() const { return _mode == kCCITTTwoDimensional || _mode == kCCITTGroup4; }

    // Makes N valid bits (N <= 13); false when the input ended with none
    // left. Bits missing at the end of the input read as zeros.
    bool need(int n) { return _valid >= n || refill(n); }
    bool refill(int n);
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
    void push(int64_t position) {
        if (_end < _limit)
            *_end++ = static_cast<int32_t>(position);
        else
            _full = true;
    }
    int32_t count() const { return static_cast<int32_t>(_end - _current); }
    int64_t lastChange() const { return _end > _current ? _end[-1] : 0; }
    void complete(int64_t a0);
    void paintRow(uint8_t* row) const;
    void message(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int32_t _mode = kCCITTOneDimensional;
    int32_t _width = 0;
    int32_t _rowBytes = 0;
    const ByteTable* _bytes = &kIdentityBytes;

    // The next unread bits, the first in bit 0. The count is wider than the
    // positions below so that storing a position never touches it.
    uint64_t _accumulator = 0;
    int64_t _valid = 0;
    bool _eolSeen = false;

    DataStreamInterface* _stream = nullptr;
    DecodeBlockStream* _block = nullptr;
    int _messages = 0;
    int64_t _problems = 0;

    // Changing elements (the end position of each run, white first) of the
    // row being decoded and of the reference row. The reference ends with
    // the width repeated, so searches past its last change stop there.
    // Pushes stop at _limit; the spare entries past it take a row's end.
    std::unique_ptr<int32_t[]> _runs;
    int32_t* _current = nullptr;
    int32_t* _reference = nullptr;
    int32_t* _end = nullptr;
    int32_t* _limit = nullptr;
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
    _problems = 0;
    _stream = stream;
    _block = dynamic_cast<DecodeBlockStream*>(stream);
    if (_reference != nullptr) {
        _reference[0] = _reference[1] = _reference[2] = _reference[3] = _width;
    }
}

bool Decoder::refill(int n) {
    if (_block != nullptr) {
        // A memory block: as many whole bytes as the accumulator takes.
        while (_valid <= 56) {
            const int byte = _block->nextByte();
            if (byte < 0)
                break;
            _accumulator |= uint64_t{(*_bytes)[static_cast<uint32_t>(byte)]} << _valid;
            _valid += 8;
        }
    } else if (_stream != nullptr) {
        // Any other stream: one byte a read, only while bits are missing.
        while (_valid < n) {
            uint8_t byte;
            int32_t got = 0;
            _stream->read(1, &byte, got);
            if (got < 1)
                break;
            _accumulator |= uint64_t{(*_bytes)[byte]} << _valid;
            _valid += 8;
        }
    }
    if (_valid >= n)
        return true;
    if (_valid == 0)
        return false;
    _valid = n;
    return true;
}

void Decoder::message(const char* format, ...) {
    ++_problems;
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
    _end = _current;
    _limit = _current + _room;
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
        _end = _current + 1;
    }
    paintRow(row);
    if (twoDimensional()) {
        // The row is the next one's reference, its end repeated.
        for (int i = 0; i < 3; ++i)
            _end[i] = _width;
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
    consume(__builtin_ctz(static_cast<uint32_t>(_accumulator & 0xFF)) + 1);
    _eolSeen = false;
    return true;
}

Decoder::Run Decoder::readRun(uint8_t colour, int64_t& run) {
    run = 0;
    for (;;) {
        const int bits = colour == kWhite ? 12 : 13;
        if (!need(bits))
            return Run::kInputEnded;
        const TableEntry& entry = colour == kWhite ? kWhiteTable[static_cast<uint32_t>(_accumulator)]
                                                     : kBlackTable[static_cast<uint32_t>(_accumulator)];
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
        if (colour == kBlack && count() >= 2 && _end[-1] == _end[-2] && _end[-2] == (count() >= 3 ? _end[-3] : 0))
            _end -= 2;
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
        const TableEntry& entry = kModeTable[static_cast<uint32_t>(_accumulator)];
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
    // off inside a run) ends at a0. The arrays keep room past _limit for
    // this and the white end below.
    if (a0 > lastChange())
        *_end++ = static_cast<int32_t>(a0);
    a0 = lastChange();
    if (a0 == _width)
        return;
    message("BadLength: (x %u) : %d", static_cast<uint32_t>(a0), _width);
    while (_end > _current && _end[-1] > _width)
        --_end;
    a0 = lastChange();
    if (a0 < _width) {
        // The rest of the row is white.
        if (count() % 2 == 1)
            *_end++ = static_cast<int32_t>(a0);
        *_end++ = _width;
    }
}

void Decoder::paintRow(uint8_t* row) const {
    // White everywhere, then the black runs.
    std::memset(row, 0, static_cast<size_t>(_width / 8));
    if (_width % 8 != 0)
        row[_width / 8] &= static_cast<uint8_t>(0xFF >> (_width % 8));
    const int32_t n = count();
    for (int32_t i = 1; i < n; i += 2)
        paintBlack(row, static_cast<uint32_t>(_current[i - 1]), static_cast<uint32_t>(std::min(_current[i], _width)));
}

}  // namespace

CCITTDecoder* createCCITTDecoder() { return new Decoder(); }

}  // namespace Imra
