/*
 * Codes a bitonal picture into the group 3X form described in the header. yt_group3x_encode walks
 * each row pixel by pixel and closes a run at each colour change. Each run goes to put_run, which
 * splits it into makeup and terminating codes from the three tables. Bit_Writer packs each code
 * into the output bytes. Its bit position is the only state carried from code to code and from row
 * to row.
 */
#include "y2d/YT_Group3X.h"

#include <cstddef>
#include <new>

namespace {

// bits holds the code right-aligned; length is its number of bits.
struct Code {
    uint16_t bits;
    uint8_t length;
};

// Terminating codes 0..63, then makeup codes 64..1728 in steps of 64.
const Code kWhite[91] = {
    {0x35, 8}, {0x7, 6}, {0x7, 4}, {0x8, 4}, {0xB, 4}, {0xC, 4}, {0xE, 4}, {0xF, 4},
    {0x13, 5}, {0x14, 5}, {0x7, 5}, {0x8, 5}, {0x8, 6}, {0x3, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0xC, 7}, {0x8, 7}, {0x17, 7}, {0x3, 7}, {0x4, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x2, 8}, {0x3, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x4, 8}, {0x5, 8}, {0xA, 8},
    {0xB, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8},
    {0x68, 8}, {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9},
    {0xD6, 9}, {0xD7, 9}, {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9},
    {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};
// Laid out like kWhite: index n < 64 is the terminating code of n, and index 63 + k is the makeup
// code of 64 * k for k from 1 to 27.
const Code kBlack[91] = {
    {0x37, 10}, {0x2, 3}, {0x3, 2}, {0x2, 2}, {0x3, 3}, {0x3, 4}, {0x2, 4}, {0x3, 5},
    {0x5, 6}, {0x4, 6}, {0x4, 7}, {0x5, 7}, {0x7, 7}, {0x4, 8}, {0x7, 8}, {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x8, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
    {0xF, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12}, {0x6C, 13},
    {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13}, {0x73, 13}, {0x74, 13},
    {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13}, {0x54, 13}, {0x55, 13}, {0x5A, 13},
    {0x5B, 13}, {0x64, 13}, {0x65, 13},
};
// Makeup codes 1792..2560 in steps of 64, the same for both colours.
const Code kShared[13] = {
    {0x8, 11}, {0xC, 11}, {0xD, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12}, {0x16, 12},
    {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};

class Bit_Writer {
public:
    explicit Bit_Writer(std::vector<uint8_t>& out) : out_(out) {}
    // Bits go out from the most significant bit of the code, and a fresh zero byte is started
    // whenever the last one is full. For example, {0x7, 4} (bits 0111) written into a new byte
    // sets its bits 1 to 3, giving 0x0E.
    void put(const Code& code) {
        for (int i = code.length - 1; i >= 0; --i) {
            if (bit_ == 0)
                out_.push_back(0);
            if ((code.bits >> i) & 1)
                out_.back() = static_cast<uint8_t>(out_.back() | (1u << bit_));
            bit_ = (bit_ + 1) & 7;
        }
    }

private:
    std::vector<uint8_t>& out_;
    int bit_ = 0;  // next bit of the last byte
};

// last is true only for a row's final run, whose terminating code is left out when nothing remains
// of it.
void put_run(Bit_Writer& writer, uint32_t n, bool black, bool last) {
    const Code* table = black ? kBlack : kWhite;
    while (n >= 2560) {
        writer.put(kShared[12]);
        n -= 2560;
    }
    if (n >= 64) {
        // After the loop n < 2560, so n / 64 is at most 39. Values 1..27 come from the colour's
        // table and 28..39 (1792..2496) from kShared. For example, a white run of 3000 gives
        // kShared[12] for 2560, then 440 / 64 = 6 gives kWhite[69] for 384, then kWhite[56].
        uint32_t makeup = n / 64;  // 1..39
        writer.put(makeup <= 27 ? table[63 + makeup] : kShared[makeup - 28]);
        n -= makeup * 64;
    }
    if (n > 0 || !last)
        writer.put(table[n]);
}

}  // namespace

YT_Result::Enum yt_group3x_encode(uint32_t rows, uint32_t columns, const uint8_t* bits, uint64_t bit_bytes,
                                  std::vector<uint8_t>& out) {
    // out is emptied first, so a refused picture leaves it empty.
    out.clear();
    // Each row starts on a byte boundary; for example, 10 columns take 2 bytes a row.
    uint64_t stride = (static_cast<uint64_t>(columns) + 7) / 8;
    if (bits == nullptr || stride * rows > bit_bytes)
        return YT_Result::Bad_Data;  // the picture needs more bytes than it has
    try {
        // Drawings usually code to about a quarter of their bitonal size.
        uint64_t bitonal = static_cast<uint64_t>(rows) * columns / 8;
        // The reserve is only a guess; the vector still grows past it when needed.
        out.reserve(static_cast<size_t>(static_cast<float>(bitonal) * 0.24f));
        Bit_Writer writer(out);
        const Code row_start = {0, 2};
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* row = bits + stride * r;
            // Every row starts with the two zero bits and with a white run, so a row whose first
            // pixel is black begins with the white terminating code of 0.
            writer.put(row_start);
            bool black = false;
            uint32_t run = 0;
            for (uint32_t c = 0; c < columns; ++c) {
                // Pixels are taken from the most significant bit of each byte downwards.
                bool pixel = (row[c / 8] >> (7 - c % 8)) & 1;
                if (pixel != black) {
                    put_run(writer, run, black, false);
                    black = pixel;
                    run = 0;
                }
                ++run;
            }
            // With zero columns the final white run is 0 and last, so the row is just its two
            // start bits.
            put_run(writer, run, black, true);
        }
    } catch (const std::bad_alloc&) {
        return YT_Result::No_Memory;
    }
    return YT_Result::Ok;
}
