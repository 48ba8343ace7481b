#pragma once

// Quantisation of float arrays into packed integer samples, and back.
//
// A value of d components inside a box (d minimum values, then d maximum
// values) becomes d samples of b bits: integer part of
// (v - min) * (2^b - 1) / (max - min) + 0.5, clamped to 0..2^b - 1.
//
// Packed sample block: samples most significant bit first, each right after
// the previous one, in consecutive 32-bit words, crossing word boundaries;
// the bits of the last word that no sample reaches are 0. In a stream the
// words travel as little-endian 32-bit integers, so a block's length is a
// whole number of words:
//
//     word 0 (bit 31 .. 0)            word 1
//     | s0 | s1 | s2 | s3 (first part) | s3 (rest) | s4 | ... | 0 0 0 |
//
// 8-bit samples of three-component values skip the packer: one byte per
// component, in value order.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BStream.h"

class BStreamFileToolkit;
class RecordIO;

// Owned, reusable block of quantised data. Held as 32-bit words so the packer
// fills it directly; writers and readers see it as bytes. It only grows.
class PackBuffer {
public:
    int32_t size() const { return static_cast<int32_t>(words_.size() * 4); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words_.data()); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words_.data()); }
    uint32_t* words() { return words_.data(); }

    // Makes room for at least n bytes, keeping the contents. False when
    // memory runs out or n is past the 32-bit range.
    bool reserve(int64_t n);
    void release();

private:
    std::vector<uint32_t> words_;
};

// Writes variable-width samples into 32-bit words (see above). A value object
// owned by the caller for one packing run.
struct bit_packer {
    uint32_t* words;
    int32_t capacity;      // words available
    int32_t current_word;  // index of the word being filled
    int32_t bits_used;     // bits already taken in the current word (0..32)
    int32_t read_word;     // reading position; the decoders read without the packer
    int32_t read_bits;
    int32_t growable;      // non-zero: the packer owns the words and may enlarge them
    int32_t status;        // 1 while every sample fitted; 0 after one found no room
    uint32_t masks[33];    // masks[i] = 2^i - 1
    int32_t half_ranges[33];  // 2^(i-1) - 1, 0 for i = 0
};

// Reads samples of up to 32 bits, most significant bit first, from a packed
// block whose words are stored little-endian. The caller makes sure the
// block holds every sample it asks for.
class PackedBitReader {
public:
    explicit PackedBitReader(const uint8_t* data) : next_(data) {}
    uint32_t get(int32_t bits);

private:
    const uint8_t* next_;
    uint64_t bits_ = 0;  // unread bits at the top
    int32_t have_ = 0;
};

void bit_packer_init(bit_packer& bp);
// Appends the low n bits (1..32) of value; callers pass values in 0..2^n - 1.
void bit_packer_put(bit_packer& bp, int32_t n, uint32_t value);
void bit_packer_grow(bit_packer& bp);
void bit_packer_release(bit_packer& bp);

// Quantises the selected values (all when flags is null; else those whose
// flags[i] & mask is non-zero) of count values of dim components each. The box
// is box_in when given, else computed over the selected values; the box used
// goes to box_out when given. The block goes to buffer, its length in bytes to
// length. Status 0, or the toolkit's error status.
OpcodeStatus quantize_and_pack_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, const float* values,
                             const float* box_in, const int32_t* flags, int32_t mask, int32_t bits,
                             float* box_out, PackBuffer& buffer, int32_t& length);
OpcodeStatus quantize_and_pack_all_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, const float* values,
                                 const float* box_in, int32_t bits, float* box_out, PackBuffer& buffer,
                                 int32_t& length);
// One byte per component of three-component values; length = 3 x selected.
OpcodeStatus quantize_floats_8bit(BStreamFileToolkit& tk, int32_t count, const float* values, const float* box_in,
                         const int32_t* flags, int32_t mask, PackBuffer& buffer, int32_t& length,
                         float* box_out);

// Decodes count values of dim components packed at bits per sample from the
// first length bytes of data. out grows to count x dim floats when smaller.
// Data shorter than the samples need, or a bit count outside 1..32, fails.
OpcodeStatus dequantize_packed_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, int32_t bits,
                             const float* box, const uint8_t* data, int32_t length, std::vector<float>& out);
// Decodes count three-component values of one byte per component; out holds
// exactly count x 3 floats after it.
OpcodeStatus dequantize_floats_8bit(BStreamFileToolkit& tk, int32_t count, const uint8_t* data, int32_t length,
                           std::vector<float>& out, const float* box);

// Number of bytes a packed block of count x dim samples of bits each takes.
int64_t packed_block_bytes(int64_t count, int64_t dim, int64_t bits);

// Writes LENGTH bytes of BUFFER, or reads them into it; on reading the
// buffer grows with the bytes that arrive, so a short stream never causes a
// large allocation. Resumable through the handler's progress.
OpcodeStatus packed_block_io(RecordIO& io, PackBuffer& buffer, int32_t length);

// Replaces POINTS by COUNT points (x, y, z) copied from SOURCE, or zeros
// without one, and sets POINT_COUNT: 0, or 1 when COUNT is negative or
// memory runs out.
int assign_points(std::vector<float>& points, int32_t& point_count, int32_t count, const float* source);
