/*
 * Turns float arrays into packed integer samples and back, and moves packed blocks through record
 * streams. quantize_and_pack_floats finds or takes a box, scales each selected component to
 * 0..2^bits - 1 with quantize, and appends the samples through bit_packer_put into a PackBuffer,
 * swapping words to little-endian at the end. Three-component 8-bit data goes instead to
 * quantize_floats_8bit and dequantize_floats_8bit, one byte per component.
 * dequantize_packed_floats reverses the packing with PackedBitReader, mapping the top sample
 * exactly to the box maximum. packed_block_io reads a block in pieces across calls, keeping its
 * position in the handler's progress.
 */
#include "rvx/y3dtk/BQuantize.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "rvx/y3dtk/BRecordSteps.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"

namespace {

const char kPackOutOfMemory[] =
    "Out of memory.  Buffer allocation failed from function quantize_and_pack_floats.";

// Words are filled in host order; the stream carries them little-endian.
void words_to_little_endian(uint32_t* words, int32_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Only big-endian hosts swap; on little-endian hosts the words already have stream order.
    for (int32_t i = 0; i < n; ++i)
        words[i] = __builtin_bswap32(words[i]);
#else
    (void)words;
    (void)n;
#endif
}

uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool box_is_zero(const float* box, int32_t dim) {
    for (int32_t k = 0; k < 2 * dim; ++k)
        if (box[k] != 0.0f)
            return false;
    return true;
}

// A null flags array selects every value.
bool selected(const int32_t* flags, int32_t mask, int32_t i) {
    return flags == nullptr || (flags[i] & mask) != 0;
}

// Integer part of (v - min) * scale + 0.5 in single precision, held inside
// 0..maxq so that no sample spills into its neighbours' bits.
uint32_t quantize(float v, float min, float scale, uint32_t maxq) {
    float f = (v - min) * scale + 0.5f;
    // The negated test also catches NaN, which fails every comparison; f below 1 truncates to 0
    // anyway.
    if (!(f >= 1.0f))  // below the box, or not a number
        return 0;
    // Example: v = 0.5 in a box 0..1 at 8 bits: scale 255, f = 128.0, sample 128; v = 1.2 would
    // give 306.5 and clamp to 255.
    if (f >= static_cast<float>(maxq))
        return maxq;
    return static_cast<uint32_t>(f);
}

uint32_t sample_mask(int32_t bits) {
    // A shift by 32 on a 32-bit value is undefined, so 32 bits is handled apart.
    return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
}

}  // namespace

bool PackBuffer::reserve(int64_t n) {
    if (n < 0 || n > INT32_MAX)
        return false;
    // Bytes are rounded up to words: 5 bytes need 2. Already larger buffers keep their size and
    // old contents.
    size_t want = static_cast<size_t>((n + 3) / 4);
    if (want <= words_.size())
        return true;
    try {
        words_.resize(want);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void PackBuffer::release() {
    std::vector<uint32_t>().swap(words_);
}

int64_t packed_block_bytes(int64_t count, int64_t dim, int64_t bits) {
    // Example: 5 values x 3 components x 10 bits = 150 bits, 5 words, 20 bytes.
    return (count * dim * bits + 31) / 32 * 4;
}

uint32_t PackedBitReader::get(int32_t bits) {
    if (have_ < bits) {
        // The new word goes just under the have_ unread bits; since have_ < bits <= 32 the shift
        // is 1..32. Whole words are read, so the block must be whole words long.
        bits_ |= uint64_t(load_le32(next_)) << (32 - have_);
        next_ += 4;
        have_ += 32;
    }
    // The sample is the top bits of the 64-bit reservoir; bits must be 1..32 to keep the shift in
    // range.
    uint32_t s = static_cast<uint32_t>(bits_ >> (64 - bits));
    bits_ <<= bits;
    have_ -= bits;
    return s;
}

void bit_packer_init(bit_packer& bp) {
    bp.current_word = 0;
    bp.bits_used = 0;
    bp.read_word = 0;
    bp.read_bits = 0;
    bp.growable = 0;
    bp.status = 1;
    for (int i = 0; i <= 32; ++i) {
        bp.masks[i] = sample_mask(i);
        // half_ranges[i] is 2^(i-1) - 1, e.g. 127 for i = 8.
        bp.half_ranges[i] = i == 0 ? 0 : static_cast<int32_t>((uint64_t(1) << (i - 1)) - 1);
    }
}

void bit_packer_put(bit_packer& bp, int32_t n, uint32_t value) {
    int32_t end = bp.bits_used + n;
    if (end <= 32) {
        // Fits in the current word: shifted so it ends at bit end counted from the top.
        bp.words[bp.current_word] |= static_cast<uint32_t>(uint64_t(value) << (32 - end));
        bp.bits_used = end;
        return;
    }
    if (bp.current_word + 1 >= bp.capacity)
        bit_packer_grow(bp);
    // Example: bits_used 28, n 10: end 38, the top 4 bits of value fill the current word, the low
    // 6 go to the top of the next, bits_used becomes 6. The next word is assigned, not OR-ed, so
    // it needs no prior clearing.
    bp.words[bp.current_word] |= static_cast<uint32_t>(uint64_t(value) >> (end - 32));
    ++bp.current_word;
    bp.words[bp.current_word] = static_cast<uint32_t>(uint64_t(value) << (64 - end));
    bp.bits_used = end - 32;
}

void bit_packer_grow(bit_packer& bp) {
    if (bp.growable) {
        // Doubles the capacity, starting at 2 words; only the words filled so far are copied.
        int64_t wanted = std::max<int64_t>(2 * int64_t(bp.capacity), 2);
        uint32_t* fresh = wanted <= INT32_MAX ? new (std::nothrow) uint32_t[wanted] : nullptr;
        if (fresh != nullptr) {
            std::memcpy(fresh, bp.words, sizeof(uint32_t) * (bp.current_word + 1));
            delete[] bp.words;
            bp.words = fresh;
            bp.capacity = static_cast<int32_t>(wanted);
            return;
        }
    }
    // A packer that may not grow, or whose allocation failed, records the failure in status and
    // restarts at word 0.
    bp.status = 0;
    bp.current_word = 0;
}

void bit_packer_release(bit_packer& bp) {
    if (bp.growable)
        delete[] bp.words;
    bp.words = nullptr;
    bp.capacity = 0;
}

OpcodeStatus quantize_and_pack_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, const float* values,
                             const float* box_in, const int32_t* flags, int32_t mask, int32_t bits,
                             float* box_out, PackBuffer& buffer, int32_t& length) {
    if (count <= 0) {
        length = 0;
        return 0;
    }
    // An all-zero box_in counts as absent only when box_out is given; without box_out a zero box
    // is used, every range is 0 and every sample 0.
    if (box_in != nullptr && box_out != nullptr && box_is_zero(box_in, dim))
        box_in = nullptr;
    // Checked before the layout test, so this case never reaches the packer.
    if (bits == 8 && dim == 3)
        return quantize_floats_8bit(tk, count, values, box_in, flags, mask, buffer, length, box_out);
    if (dim < 1 || dim > 3 || bits < 1 || bits > 32)
        return tk.ReportError("internal error: bad sample layout in quantize_and_pack_floats");

    float box[6];
    if (box_in != nullptr) {
        std::copy(box_in, box_in + 2 * dim, box);
    } else {
        std::fill(box, box + dim, 1e20f);
        std::fill(box + dim, box + 2 * dim, -1e20f);
        // With no value selected, the box keeps its starting values 1e20 and -1e20.
        for (int32_t i = 0; i < count; ++i) {
            if (!selected(flags, mask, i))
                continue;
            for (int32_t k = 0; k < dim; ++k) {
                float v = values[int64_t(i) * dim + k];
                box[k] = std::min(box[k], v);
                box[dim + k] = std::max(box[dim + k], v);
            }
        }
    }
    if (box_out != nullptr)
        std::copy(box, box + 2 * dim, box_out);

    const uint32_t maxq = sample_mask(bits);
    float scale[3];
    for (int32_t k = 0; k < dim; ++k) {
        float range = box[dim + k] - box[k];
        // A zero range gives scale 0, so each sample is 0 (f = 0.5). Example: 4 bits, range 3:
        // scale 15 / 3 = 5.
        scale[k] = range == 0.0f ? 0.0f : static_cast<float>(maxq) / range;
    }

    int64_t words = (int64_t(count) * dim * bits + 31) / 32;
    if (!buffer.reserve(words * 4))
        return tk.ReportError(kPackOutOfMemory);

    bit_packer bp;
    bit_packer_init(bp);
    bp.words = buffer.words();
    // Capacity matches the bits needed for all values, so a put never crosses out of the last word
    // and the packer never grows.
    bp.capacity = static_cast<int32_t>(words);
    // The buffer may hold an earlier block; word 0 is the only one OR-ed into before being
    // assigned.
    bp.words[0] = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!selected(flags, mask, i))
            continue;
        const float* v = values + int64_t(i) * dim;
        for (int32_t k = 0; k < dim; ++k)
            bit_packer_put(bp, bits, quantize(v[k], box[k], scale[k], maxq));
    }
    words_to_little_endian(bp.words, bp.current_word + 1);
    // Counts the words reached, so fewer selected values give a shorter block; at least 4 bytes
    // whenever count is positive.
    length = (bp.current_word + 1) * 4;
    return 0;
}

OpcodeStatus quantize_and_pack_all_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, const float* values,
                                 const float* box_in, int32_t bits, float* box_out, PackBuffer& buffer,
                                 int32_t& length) {
    return quantize_and_pack_floats(tk, count, dim, values, box_in, nullptr, 0, bits, box_out, buffer,
                                    length);
}

OpcodeStatus quantize_floats_8bit(BStreamFileToolkit& tk, int32_t count, const float* values, const float* box_in,
                         const int32_t* flags, int32_t mask, PackBuffer& buffer, int32_t& length,
                         float* box_out) {
    if (count <= 0) {
        length = 0;
        return 0;
    }
    float box[6];
    // Unlike the general path, a zero box_in is ignored here whether or not box_out is given.
    if (box_in != nullptr && !box_is_zero(box_in, 3)) {
        std::copy(box_in, box_in + 6, box);
    } else {
        // Starts from value 0 whether or not it is selected.
        std::copy(values, values + 3, box);
        std::copy(values, values + 3, box + 3);
        for (int32_t i = 1; i < count; ++i) {
            if (!selected(flags, mask, i))
                continue;
            for (int32_t k = 0; k < 3; ++k) {
                float v = values[int64_t(i) * 3 + k];
                box[k] = std::min(box[k], v);
                box[3 + k] = std::max(box[3 + k], v);
            }
        }
    }
    if (box_out != nullptr)
        std::copy(box, box + 6, box_out);

    float scale[3];
    for (int32_t k = 0; k < 3; ++k) {
        float range = box[3 + k] - box[k];
        scale[k] = range == 0.0f ? 0.0f : 255.0f / range;
    }
    // Room for every value; only selected ones are written, and the length is a byte count not
    // rounded to words.
    if (!buffer.reserve(int64_t(count) * 3))
        return tk.ReportError(kPackOutOfMemory);

    uint8_t* out = buffer.bytes();
    for (int32_t i = 0; i < count; ++i) {
        if (!selected(flags, mask, i))
            continue;
        const float* v = values + int64_t(i) * 3;
        for (int32_t k = 0; k < 3; ++k)
            *out++ = static_cast<uint8_t>(quantize(v[k], box[k], scale[k], 255));
    }
    length = static_cast<int32_t>(out - buffer.bytes());
    return 0;
}

OpcodeStatus dequantize_packed_floats(BStreamFileToolkit& tk, int32_t count, int32_t dim, int32_t bits,
                             const float* box, const uint8_t* data, int32_t length, std::vector<float>& out) {
    if (bits == 8 && dim == 3)
        return dequantize_floats_8bit(tk, count, data, length, out, box);
    // The 8-bit case is routed off before this check, so only the other layouts are checked here.
    if (count < 0 || dim < 1 || dim > 3 || bits < 1 || bits > 32)
        return tk.ReportError("bad quantized sample layout");
    // Checked before any read, so the reader never passes the end of data.
    if (packed_block_bytes(count, dim, bits) > length)
        return tk.ReportError("packed data shorter than its sample count");
    size_t n = size_t(count) * dim;
    try {
        // out only grows; floats past count x dim keep their old values.
        if (out.size() < n)
            out.resize(n);
    } catch (const std::bad_alloc&) {
        return tk.ReportError(nullptr);
    }

    const uint32_t m = sample_mask(bits);
    const float inv = 1.0f / static_cast<float>(m);
    float step[3];
    for (int32_t k = 0; k < dim; ++k)
        step[k] = (box[dim + k] - box[k]) * inv;

    PackedBitReader reader(data);
    float* o = out.data();
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t k = 0; k < dim; ++k) {
            uint32_t s = reader.get(bits);
            *o++ = s == m ? box[dim + k] : static_cast<float>(s) * step[k] + box[k];
        }
    }
    return 0;
}

OpcodeStatus dequantize_floats_8bit(BStreamFileToolkit& tk, int32_t count, const uint8_t* data, int32_t length,
                           std::vector<float>& out, const float* box) {
    if (count < 0)
        return tk.ReportError("bad quantized sample layout");
    if (int64_t(count) * 3 > length)
        return tk.ReportError("packed data shorter than its sample count");
    try {
        out.resize(size_t(count) * 3);
    } catch (const std::bad_alloc&) {
        return tk.ReportError(nullptr);
    }
    float step[3];
    for (int32_t k = 0; k < 3; ++k)
        step[k] = (box[3 + k] - box[k]) * 0.003921569f;
    float* o = out.data();
    for (int64_t j = 0; j < int64_t(count) * 3; ++j) {
        int k = static_cast<int>(j % 3);
        uint8_t c = data[j];
        o[j] = c == 255 ? box[3 + k] : box[k] + step[k] * static_cast<float>(c);
    }
    return 0;
}

OpcodeStatus packed_block_io(RecordIO& io, PackBuffer& buffer, int32_t length) {
    // Checked before either direction, so a negative length never reaches the stream.
    if (length < 0)
        return io.fail("negative data length");
    // Writing sends length bytes at once; the buffer must already hold them.
    if (io.writing())
        return io.values(buffer.bytes(), length);
    // progress counts the bytes already stored, so a call after a short read resumes where the
    // last one stopped.
    int32_t& done = io.handler().progress;
    while (done < length) {
        int32_t chunk = std::min(length - done, RecordIO::kPieceBytes);
        // Grows by at most kPieceBytes per piece, keeping the bytes already read.
        if (!buffer.reserve(int64_t(done) + chunk))
            return io.fail();
        OpcodeStatus status = io.handler().GetBytes(io.toolkit(), buffer.bytes() + done, chunk);
        if (status != StatusOk)
            return status;
        done += chunk;
    }
    return StatusOk;
}

int assign_points(std::vector<float>& points, int32_t& point_count, int32_t count, const float* source) {
    // A negative count changes neither argument.
    if (count < 0)
        return 1;
    try {
        points.assign(static_cast<size_t>(count) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // Set only after the points are allocated, so a failed call leaves the count as it was.
    point_count = count;
    if (source)
        std::copy(source, source + static_cast<size_t>(count) * 3, points.begin());
    return 0;
}
