#pragma once

// Bitonal TIFFs in the CCITT codings, coded by the library's own coder one
// block of rows at a time so that a row can be damaged where it lies: a
// few of its coded bytes garbled, or the row coded a pixel short.

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/codecs/CCITTCoder.h"
#include "tests/imra/codecs/TiffTestSupport.h"

namespace faxtest {

enum class Coding { kG3OneD, kG3TwoD, kG4, kRle, kRleWord };
enum class Damage { kNone, kGarbled, kShort, kCut, kZeroed };

// A page of WIDTH x HEIGHT pixels in strips of ROWS_PER_STRIP rows, coded
// in CODING (Group 3 with its ends of line on byte boundaries), row ROW
// damaged as DAMAGE says: GARBLED of its first coded bytes after its end of
// line (Group 4: from the byte where it starts) inverted, its row coded one
// pixel short (not Group 4, whose rows do not end on bytes), its strip's
// data cut after them, or (ZEROED) its coded bytes after its end of line
// two zero bytes (Group 4: two of its bytes zeros).
struct FaxPage {
    Coding coding;
    uint32_t width;
    uint32_t height;
    uint32_t rowsPerStrip;
    Damage damage = Damage::kNone;
    uint32_t row = 0;
    uint32_t garbled = 2;  // bytes inverted

    uint32_t rowBytes() const { return (width + 7) / 8; }
    // Row Y, a set bit black.
    std::vector<uint8_t> pixels(uint32_t y) const {
        std::vector<uint8_t> row(rowBytes(), 0);
        for (uint32_t x = 0; x < width; ++x)
            if ((x * 7 + y * 11 + x * y) % 5 < 2)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return row;
    }
    uint16_t compression() const {
        switch (coding) {
        case Coding::kG3OneD:
        case Coding::kG3TwoD: return COMPRESSION_CCITTFAX3;
        case Coding::kG4: return COMPRESSION_CCITTFAX4;
        case Coding::kRle: return COMPRESSION_CCITTRLE;
        case Coding::kRleWord: return COMPRESSION_CCITTRLEW;
        }
        return COMPRESSION_NONE;
    }
    // Rows FIRST to END - 1 coded from a fresh state, WIDE pixels a row
    // (the first wider rows cut to it), and where each row's bytes start.
    std::vector<uint8_t> block(uint32_t first, uint32_t end, uint32_t wide, std::vector<size_t>* starts) const {
        int32_t mode = Imra::kCCITTOneDimensional, options = Imra::kCCITTAlignEol;
        if (coding == Coding::kG3TwoD)
            mode = Imra::kCCITTTwoDimensional;
        if (coding == Coding::kG4)
            mode = Imra::kCCITTGroup4;
        if (coding == Coding::kRle || coding == Coding::kRleWord)
            options = Imra::kCCITTNoEol | Imra::kCCITTByteAlign |
                      (coding == Coding::kRleWord ? Imra::kCCITTWordAlign : 0);
        std::unique_ptr<Imra::CCITTEncoder> coder(Imra::createCCITTEncoder());
        coder->setup(mode, 1, options, static_cast<int32_t>(wide));
        std::vector<uint8_t> out(size_t{end - first} * (wide + 64) + 64);
        coder->setOutput(out.data(), static_cast<int32_t>(out.size()));
        size_t at = 0;
        for (uint32_t y = first; y < end; ++y) {
            std::vector<uint8_t> row = pixels(y);
            row.resize((wide + 7) / 8);
            if (starts != nullptr)
                starts->push_back(at);
            int32_t produced = 0;
            coder->encodeRows(row.data(), static_cast<int32_t>(row.size()), produced);
            at += static_cast<size_t>(produced);
        }
        int32_t produced = 0;
        coder->finish(produced);
        out.resize(at + static_cast<size_t>(produced));
        return out;
    }
    // The coded bytes of strip STRIP.
    std::vector<uint8_t> strip(uint32_t strip) const {
        const uint32_t first = strip * rowsPerStrip, end = std::min(first + rowsPerStrip, height);
        const bool damaged = damage != Damage::kNone && row >= first && row < end;
        if (coding == Coding::kG4) {
            std::vector<size_t> starts;
            std::vector<uint8_t> bytes = block(first, end, width, &starts);
            if (damaged && damage == Damage::kCut)
                bytes.resize(starts[row - first] + garbled);
            for (size_t i = 0; damaged && damage == Damage::kGarbled && i < garbled; ++i)
                bytes[starts[row - first] + i] ^= 0xFF;
            for (size_t i = 0; damaged && damage == Damage::kZeroed && i < 2; ++i)
                bytes[starts[row - first] + i] = 0;
            return bytes;
        }
        // Rows coded a block each (Group 3 two-dimensional: a row coded
        // one-dimensionally and one coded against it), each from a byte
        // boundary; the damaged row alone.
        std::vector<uint8_t> bytes;
        const uint32_t pair = coding == Coding::kG3TwoD ? 2 : 1;
        for (uint32_t y = first; y < end;) {
            const bool alone = damaged && (y == row || (y < row && y + pair > row));
            const uint32_t last = damaged && y == row ? y + 1 : alone ? row : std::min(y + pair, end);
            std::vector<uint8_t> coded = block(y, last, damaged && y == row && damage == Damage::kShort ? width - 1 : width,
                                               nullptr);
            // Past the end of line that starts it.
            const size_t from = coding == Coding::kRle || coding == Coding::kRleWord ? 0 : 2;
            if (damaged && y == row && damage == Damage::kGarbled)
                for (size_t i = 0; i < garbled && from + i < coded.size(); ++i)
                    coded[from + i] ^= 0xFF;
            if (damaged && y == row && damage == Damage::kZeroed) {
                coded.resize(from);
                coded.insert(coded.end(), 2, 0);
            }
            if (damaged && y == row && damage == Damage::kCut) {
                bytes.insert(bytes.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(from + garbled));
                break;
            }
            bytes.insert(bytes.end(), coded.begin(), coded.end());
            y = last;
        }
        return bytes;
    }
    // The whole file, white as zero bits.
    std::vector<uint8_t> file() const {
        std::vector<std::vector<uint8_t>> strips;
        for (uint32_t s = 0; s * rowsPerStrip < height; ++s)
            strips.push_back(strip(s));
        std::vector<tifftest::Field> fields = {{256, 4, {width}},
                                               {257, 4, {height}},
                                               {258, 3, {1}},
                                               {259, 3, {compression()}},
                                               {262, 3, {PHOTOMETRIC_MINISWHITE}},
                                               {277, 3, {1}},
                                               {278, 4, {rowsPerStrip}}};
        if (coding == Coding::kG3OneD || coding == Coding::kG3TwoD)
            fields.push_back({292, 4, {GROUP3OPT_FILLBITS | (coding == Coding::kG3TwoD ? GROUP3OPT_2DENCODING : 0u)}});
        return tifftest::partsAfterDirectoryTiff(fields, strips);
    }
};

}  // namespace faxtest
