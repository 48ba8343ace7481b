/*
 * Stores image bytes in a growable malloc buffer and packs them with a byte-oriented run-length
 * code. Each code starts with a signed control byte: 1 to 127 means that many literal bytes
 * follow, and 0 down to -128 means the next byte repeats 3 minus the control times, giving 3 to
 * 131 copies. The encoder writes through RunLengthWriter and succeeds only if the code is shorter
 * than the pixels. The decoder checks each code against the data left, the pixels still expected
 * and the output capacity, and returns an error text or null.
 */
#include "rvx/y3dtk/BImageCodecs.h"

#include <cstdlib>
#include <cstring>

TK_Image_Data_Buffer::~TK_Image_Data_Buffer() { std::free(data_); }

bool TK_Image_Data_Buffer::Resize(int32_t n) {
    if (n < 0)
        return false;
    // A zero size still allocates one byte, so data_ is non-null after any successful Resize.
    uint8_t* block = static_cast<uint8_t*>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (!block)
        return false;
    // Only the bytes both blocks can hold are kept.
    if (data_)
        std::memcpy(block, data_, static_cast<size_t>(capacity_ < n ? capacity_ : n));
    std::free(data_);
    data_ = block;
    capacity_ = n;
    return true;
}

void TK_Image_Data_Buffer::Release() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    length = 0;
}

namespace {

constexpr int32_t kLongestLiteral = 127;
constexpr int32_t kLongestRun = 131;
constexpr int32_t kShortestRun = 4;  // shorter runs stay in literals

// Appends the code to OUT, giving up once it would reach LIMIT bytes.
class RunLengthWriter {
public:
    RunLengthWriter(TK_Image_Data_Buffer& out, int32_t limit) : out_(out), limit_(limit) {}

    bool literal(const uint8_t* bytes, int32_t n) {
        while (n > 0) {
            int32_t chunk = n < kLongestLiteral ? n : kLongestLiteral;
            if (!room(chunk + 1))
                return false;
            uint8_t* at = out_.data() + out_.length;
            at[0] = static_cast<uint8_t>(chunk);
            std::memcpy(at + 1, bytes, static_cast<size_t>(chunk));
            out_.length += chunk + 1;
            bytes += chunk;
            n -= chunk;
        }
        return true;
    }

    bool run(uint8_t value, int32_t n) {
        while (n > 0) {
            // 132 to 134 left would leave a last piece under 4 bytes.
            int32_t chunk = n > kLongestRun ? (n < kLongestRun + kShortestRun ? 128 : kLongestRun) : n;
            if (!room(2))
                return false;
            uint8_t* at = out_.data() + out_.length;
            // A run of 131 gives 3-131 = -128; a run of 4 gives -1.
            at[0] = static_cast<uint8_t>(static_cast<int8_t>(3 - chunk));
            at[1] = value;
            out_.length += 2;
            n -= chunk;
        }
        return true;
    }

private:
    // Room for N more bytes; false when the code would reach the limit.
    bool room(int32_t n) {
        int64_t needed = int64_t(out_.length) + n;
        // The limit is the input size, so reaching it means the code is no shorter than the raw
        // bytes.
        if (needed >= limit_)
            return false;
        if (needed > out_.capacity()) {
            // Doubling, never past the limit: one pass costs no more than
            // the pixels' size in buffer.
            int64_t grown = int64_t(out_.capacity()) * 2;
            if (grown < needed)
                grown = needed;
            if (grown > limit_)
                grown = limit_;
            if (!out_.Resize(static_cast<int32_t>(grown)))
                return false;
        }
        return true;
    }

    TK_Image_Data_Buffer& out_;
    int32_t limit_;
};

}  // namespace

bool Y3DRunLengthEncode(const uint8_t* in, int32_t n, TK_Image_Data_Buffer& out) {
    out.length = 0;
    if (out.capacity() < n / 4 && !out.Resize(n / 4))
        return false;
    RunLengthWriter writer(out, n);
    // L: first byte not yet written; Q: start of the current run; P: end.
    int32_t literal = 0, run = 0, end = 0;
    // For A,B,C,C,C,C,C (n 7): A and B are short runs that join the pending literal; the five Cs
    // reach the end, so [2,A,B] is flushed and the run [-2,C] follows, 5 bytes in all, under 7.
    while (literal < n) {
        const uint8_t value = in[run];
        end = run;
        while (end < n && in[end] == value)
            ++end;
        // A short run at the end is folded into the literal so the flush below covers it.
        if (end == n && end - run < kShortestRun)
            run = end;
        if ((end == n || end - run >= kShortestRun) && literal < run) {
            if (!writer.literal(in + literal, run - literal))
                return false;
            literal = run;
        }
        if (end - run < kShortestRun) {
            run = end;
        } else {
            if (!writer.run(value, end - run))
                return false;
            literal = run = end;
        }
    }
    // An empty input writes nothing and returns false.
    return out.length < n;
}

// For example, 10 code bytes decode to at most 655 pixels; a negative length allows none.
int64_t Y3DRunLengthLimit(int32_t length) {
    // Two bytes give at most a run of 131; a literal gives less than its bytes.
    return length < 0 ? 0 : int64_t(kLongestRun) * (length / 2);
}

const char* Y3DRunLengthDecode(const uint8_t* data, int32_t length, uint8_t* out, int32_t n, int64_t capacity) {
    int32_t left = n;
    int64_t at = 0;
    int32_t i = 0;
    while (i < length) {
        // The control byte is read as signed, so bytes 0x80 to 0xFF are runs.
        const int32_t c = static_cast<int8_t>(data[i++]);
        if (c <= 0) {
            if (i >= length)
                return "RLE run data exhausted";
            const int32_t count = 3 - c;
            if (count > left)
                return "RLE run output overflow";
            // Both limits are checked: count against the pixels still expected, and at+count
            // against the room in OUT.
            if (at + count > capacity)
                return "RLE did not fill image";
            std::memset(out + at, data[i++], static_cast<size_t>(count));
            at += count;
            left -= count;
        } else {
            if (length - i < c)
                return "RLE literal data exhausted";
            if (c > left)
                return "RLE literal output overflow";
            if (at + c > capacity)
                return "RLE did not fill image";
            std::memcpy(out + at, data + i, static_cast<size_t>(c));
            i += c;
            at += c;
            left -= c;
        }
    }
    // Data that ends before N pixels are out is refused; data that would give more was refused
    // above.
    return left > 0 ? "RLE did not fill image" : nullptr;
}
