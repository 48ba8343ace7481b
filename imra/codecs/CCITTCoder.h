#pragma once

// The library's coder for bitonal rows in the three CCITT codings: T.4
// one-dimensional (Modified Huffman), T.4 two-dimensional with K = 2
// (Modified READ) and T.6 (Group 4, Modified Modified READ). It knows
// nothing of files: the decoder pulls its bytes from a DataStreamInterface
// or a memory block, the encoder fills a memory buffer the caller empties.
//
// Rows: (width + 7) / 8 bytes, the leftmost pixel in the most significant
// bit of the first byte, 1 black and 0 white. Decoding paints exactly width
// pixels and leaves the bits past them as they were; byte lengths passed to
// the row operations are whole rows.

#include <cstdint>

#include "imra/codecs/DataStreamInterface.h"

namespace Imra {

// Coding modes; any other value codes as kCCITTOneDimensional.
constexpr int32_t kCCITTOneDimensional = 0;  // EOL, then white and black runs
constexpr int32_t kCCITTTwoDimensional = 1;  // EOL and a tag bit (1: one-dimensional row)
constexpr int32_t kCCITTGroup4 = 2;          // no EOL; ends with EOFB

// Encoder options.
constexpr int32_t kCCITTAlignEol = 1;       // each EOL ends on a byte boundary
constexpr int32_t kCCITTByteAlign = 16;     // one-dimensional rows end on a byte boundary
constexpr int32_t kCCITTWordAlign = 256;    // ... and on an even byte of the output
constexpr int32_t kCCITTNoEol = 4096;       // no EOL before rows

// The widest row the coder takes; wider setups are refused (the decoder is
// left without run arrays, the encoder codes nothing).
constexpr int32_t kCCITTMaximumWidth = 1 << 20;

class CCITTDecoder {
public:
    virtual ~CCITTDecoder() = default;
    // BIT_ORDER non-zero: the first coded bit is the most significant bit of
    // each byte; 0: the least significant.
    virtual void setup(int32_t mode, int32_t bitOrder, int32_t width) = 0;
    // Decodes ROWS_LENGTH / row-size rows of the SOURCE block from a fresh
    // state (an all-white reference row); false when the block ended early.
    virtual bool decodeBlock(const uint8_t* source, int32_t sourceLength, uint8_t* rows, int32_t rowsLength) = 0;
    // Binds STREAM (not owned) and clears the bit state.
    virtual void start(DataStreamInterface* stream) = 0;
    // Decodes LENGTH / row-size rows, continuing where the last call
    // stopped; false when the input ended early or EOFB was met (the rows up
    // to the interrupted one are filled).
    virtual bool decodeRows(uint8_t* rows, int32_t length) = 0;
    // What went wrong since the last start: codes that are no code words,
    // rows of the wrong length, input ending inside a row. Each is reported
    // (the first few) to the diagnostic sink as well.
    virtual int64_t problems() const = 0;
};

class CCITTEncoder {
public:
    virtual ~CCITTEncoder() = default;
    // BIT_ORDER 1: the first bit in the most significant bit of each byte;
    // any other value delivers every byte bit-reversed.
    virtual void setup(int32_t mode, int32_t bitOrder, int32_t options, int32_t width) = 0;
    // Codes all rows into OUTPUT from a fresh state and finishes the data;
    // PRODUCED is the byte count. False when OUTPUT was too small.
    virtual bool encodeBlock(const uint8_t* rows, int32_t length, uint8_t* output, int32_t capacity,
                             int32_t& produced) = 0;
    // Takes the output buffer and resets the coding state.
    virtual void setOutput(uint8_t* output, int32_t capacity) = 0;
    // Writes from the buffer's start again, once the caller has taken the
    // bytes; bits not yet making a byte stay.
    virtual void restartOutput() = 0;
    // Codes the rows; PRODUCED is what this call added to the buffer. False
    // once the buffer overflowed: the bytes that did not fit are lost, and
    // coding stops at the end of the row.
    virtual bool encodeRows(const uint8_t* rows, int32_t length, int32_t& produced) = 0;
    // Ends the data (Group 4: EOFB), completes the last byte with zero bits;
    // answers and sets what this call added.
    virtual int32_t finish(int32_t& produced) = 0;
};

// New coders, owned by the caller.
CCITTDecoder* createCCITTDecoder();
CCITTEncoder* createCCITTEncoder();

// A memory block served as a read-only stream (not owned).
class DecodeBlockStream : public DataStreamInterface {
public:
    DecodeBlockStream(const uint8_t* bytes, int32_t length) : _bytes(bytes), _length(length > 0 ? length : 0) {}

    void read(int32_t length, void* buffer, int32_t& count) override;
    bool write(int32_t, const void*) override { return false; }
    // Once, for reading only.
    bool open(int32_t mode) override;
    bool rewind() override;
    void close() override { _open = false; }

    // The next byte, or -1 at the end (or when not open).
    int nextByte() {
        if (!_open || _position >= _length)
            return -1;
        return _bytes[_position++];
    }

private:
    const uint8_t* _bytes;
    int32_t _length;
    int32_t _position = 0;
    bool _open = false;
    bool _opened = false;
};

}  // namespace Imra
