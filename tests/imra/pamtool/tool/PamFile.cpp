/*
 * Parses PBM, PGM, PPM (plain and raw) and PAM files into a PamImage, turns such an image into
 * in-memory rows of a library data model, and writes bitonal, gray, RGB or palette row providers
 * back as PNM or PAM. readPam loads the whole file into a Reader cursor, checks the magic token
 * and header fields, then hands the cursor to readBitmap or readRaster, which bring samples to
 * 0..255. rowsOf packs those samples into the row layout each model uses, and writeRows pulls rows
 * in order and undoes that packing, inverting bitonal bits back to PBM's sense. Format faults are
 * thrown as std::runtime_error through fail.
 */
#include "tests/imra/pamtool/tool/PamFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "imra/DataModel.h"
#include "imra/ImageFilter.h"
#include "tests/imra/RowSource.h"

namespace pamtool {

namespace {

// Marked noreturn so callers need no value after it, and every format fault leaves as a
// std::runtime_error carrying the message.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// A cursor over the file's bytes with the header tokens of PNM and PAM.
class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {}

    // Bytes not yet consumed; readRaster and readBitmap compare it with the raster size before
    // resizing the sample vector.
    size_t left() const { return _bytes.size() - _at; }

    // Skips whitespace and # comments (to the end of their line).
    void skipSpace() {
        // A comment stops at its newline without consuming it, so the next pass eats that newline
        // as whitespace.
        while (_at < _bytes.size()) {
            if (_bytes[_at] == '#') {
                while (_at < _bytes.size() && _bytes[_at] != '\n')
                    ++_at;
            } else if (std::isspace(_bytes[_at])) {
                ++_at;
            } else {
                break;
            }
        }
    }

    // The next whitespace-separated token.
    std::string token() {
        skipSpace();
        std::string text;
        // Stopping at '#' splits "12#note" into the token "12" and a comment skipped on the next
        // call; an empty token here can only mean the bytes ran out.
        while (_at < _bytes.size() && !std::isspace(_bytes[_at]) && _bytes[_at] != '#')
            text += static_cast<char>(_bytes[_at++]);
        if (text.empty())
            fail("header ends early");
        return text;
    }

    int64_t number(const char* field, int64_t low, int64_t high) {
        const std::string text = token();
        char* end = nullptr;
        // A digit string too large for long long saturates at LLONG_MAX and so still fails the
        // high bound; a trailing letter fails the end check.
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (*end != '\0' || value < low || value > high)
            fail(std::string("bad ") + field + " " + text);
        return value;
    }

    // The single whitespace byte between a raster header and its data.
    void endOfHeader() {
        // Raw formats allow exactly one whitespace byte here, because a raster byte such as 0x0A
        // would otherwise be taken for whitespace and skipped.
        if (_at >= _bytes.size() || !std::isspace(_bytes[_at]))
            fail("no whitespace after the header");
        ++_at;
    }

    // The rest of a PAM header line (after ENDHDR).
    void endOfLine() {
        // At the end of the bytes nothing is consumed and the raster read that follows fails on
        // its own.
        while (_at < _bytes.size() && _bytes[_at] != '\n')
            ++_at;
        if (_at < _bytes.size())
            ++_at;
    }

    uint8_t byte() {
        if (_at >= _bytes.size())
            fail("raster ends early");
        return _bytes[_at++];
    }

private:
    std::vector<uint8_t> _bytes;
    size_t _at = 0;
};

uint8_t scaled(int64_t sample, int64_t maxval) {
    if (sample > maxval)
        fail("sample " + std::to_string(sample) + " above maxval " + std::to_string(maxval));
    // Rounds to nearest: maxval 1023 and sample 512 give (130560 + 511) / 1023 = 128, and sample
    // == maxval always gives 255. Only raw samples can exceed maxval, since plain ones are
    // range-checked by number.
    return static_cast<uint8_t>((sample * 255 + maxval / 2) / maxval);
}

// Each side is capped at 1048576, so width * height * depth fits easily in int64_t.
constexpr int64_t kMaxSide = 1 << 20;

void readRaster(Reader& in, PamImage& image, int64_t maxval, bool plain) {
    const int64_t samples = int64_t{image.width} * image.height * image.depth;
    // Samples above 255 take two bytes. In the size check below, plain samples are counted as at
    // least two bytes, a digit and a separator, and the + 1 lets the last sample end the file
    // without one.
    const int64_t bytesPerSample = maxval > 255 ? 2 : 1;
    // Refuse sizes the file cannot hold before allocating.
    if (samples > static_cast<int64_t>(in.left()) / (plain ? 2 : bytesPerSample) + 1)
        fail("raster of " + std::to_string(samples) + " samples larger than the file");
    image.samples.resize(static_cast<size_t>(samples));
    // Black-and-white rasters keep 0 or 1 with any nonzero value becoming 1, while other types are
    // scaled.
    const bool blackAndWhite = image.tupleType == kBlackAndWhite;
    for (int64_t i = 0; i < samples; ++i) {
        int64_t value;
        if (plain) {
            value = in.number("sample", 0, maxval);
        } else {
            // Two-byte samples are high byte first: bytes 0x01 0x02 give 258.
            value = in.byte();
            if (bytesPerSample == 2)
                value = value << 8 | in.byte();
        }
        image.samples[static_cast<size_t>(i)] = blackAndWhite ? static_cast<uint8_t>(value != 0)
                                                              : scaled(value, maxval);
    }
}

// PBM: 1 is black, rows padded to whole bytes.
void readBitmap(Reader& in, PamImage& image, bool plain) {
    // Width 10 gives 2 bytes per row, the last 6 bits being padding that is read but ignored.
    const int64_t rowBytes = (int64_t{image.width} + 7) / 8;
    const int64_t needed = plain ? int64_t{image.width} * image.height : rowBytes * image.height;
    if (needed > static_cast<int64_t>(in.left()))
        fail("raster larger than the file");
    image.samples.resize(static_cast<size_t>(int64_t{image.width} * image.height));
    for (int32_t y = 0; y < image.height; ++y) {
        uint8_t byte = 0;
        for (int32_t x = 0; x < image.width; ++x) {
            int bit;
            if (plain) {
                // Plain PBM digits need no separators.
                in.skipSpace();
                // Skipping space first accepts both "0 1" and "01"; any other byte, including a
                // '#', fails as a bad bit.
                bit = in.byte() - '0';
                if (bit != 0 && bit != 1)
                    fail("bad bit " + std::to_string(bit));
            } else {
                if (x % 8 == 0)
                    byte = in.byte();
                // Bits are taken most significant first: x = 9 reads the second byte, shifted by
                // 6.
                bit = byte >> (7 - x % 8) & 1;
            }
            // PBM's 1 (black) is stored as 0 and 0 as 1, matching BLACKANDWHITE's 0 black, 1
            // white.
            image.samples[static_cast<size_t>(int64_t{y} * image.width + x)] = static_cast<uint8_t>(bit == 0);
        }
    }
}

void readPamHeader(Reader& in, PamImage& image, int64_t& maxval) {
    // -1 marks fields not yet seen; a repeated field keeps its last value.
    image.width = image.height = image.depth = -1;
    maxval = -1;
    for (;;) {
        const std::string key = in.token();
        if (key == "ENDHDR") {
            in.endOfLine();
            break;
        }
        if (key == "WIDTH")
            image.width = static_cast<int32_t>(in.number("width", 1, kMaxSide));
        else if (key == "HEIGHT")
            image.height = static_cast<int32_t>(in.number("height", 1, kMaxSide));
        else if (key == "DEPTH")
            image.depth = static_cast<int32_t>(in.number("depth", 1, 4));
        else if (key == "MAXVAL")
            maxval = in.number("maxval", 1, 65535);
        else if (key == "TUPLTYPE")
            image.tupleType = in.token();
        else
            fail("unknown header field " + key);
    }
    if (image.width < 0 || image.height < 0 || image.depth < 0 || maxval < 0)
        fail("header misses a field");
    struct Tuple {
        const char* type;
        int32_t depth;
    };
    // Only these type and depth pairs pass, so RGB with DEPTH 4 or a missing TUPLTYPE (left empty)
    // fails below.
    for (Tuple t : {Tuple{kBlackAndWhite, 1}, Tuple{kGrayscale, 1}, Tuple{kRgb, 3}, Tuple{kRgbAlpha, 4}}) {
        if (image.tupleType == t.type && image.depth == t.depth)
            return;
    }
    fail("tuple type " + image.tupleType + " of depth " + std::to_string(image.depth) + " not supported");
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        fail("cannot open " + path);
    // The whole file is held in memory; the Reader takes the vector by move.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

PamImage readPam(const std::string& path) {
    Reader in(fileBytes(path));
    const std::string magic = in.token();
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '7')
        fail("not a PAM or PNM file");
    const int kind = magic[1] - '0';
    PamImage image;
    int64_t maxval = 1;
    if (kind == 7) {
        readPamHeader(in, image, maxval);
        readRaster(in, image, maxval, false);
        return image;
    }
    image.width = static_cast<int32_t>(in.number("width", 1, kMaxSide));
    image.height = static_cast<int32_t>(in.number("height", 1, kMaxSide));
    // P1/P4 give 0, P2/P5 give 1, P3/P6 give 2; for example P5 is (5 - 1) % 3 = 1, raw gray.
    const int format = (kind - 1) % 3;  // 0 bitmap, 1 gray, 2 colour
    const bool plain = kind <= 3;
    if (format == 0) {
        image.depth = 1;
        image.tupleType = kBlackAndWhite;
        // Plain PBM needs no separator check because readBitmap skips whitespace before each
        // digit.
        if (!plain)
            in.endOfHeader();
        readBitmap(in, image, plain);
        return image;
    }
    maxval = in.number("maxval", 1, 65535);
    in.endOfHeader();
    image.depth = format == 1 ? 1 : 3;
    image.tupleType = format == 1 ? kGrayscale : kRgb;
    readRaster(in, image, maxval, plain);
    return image;
}

// Depth 4 selects 32 bits used, depth 3 selects 24.
std::unique_ptr<Imra::RowProviderInterface> rowsOf(const PamImage& image) {
    std::unique_ptr<Imra::DataModel> model;
    if (image.tupleType == kBlackAndWhite)
        model.reset(new Imra::BitonalModel());
    else if (image.tupleType == kGrayscale)
        model.reset(new Imra::RgbGrayModel());
    else
        model.reset(new Imra::RgbModel(image.depth == 4 ? 32 : 24));
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(image.height));
    const size_t w = static_cast<size_t>(image.width);
    for (size_t y = 0; y < rows.size(); ++y) {
        // Samples are interleaved, so row y starts y * width * depth samples in.
        const uint8_t* in = image.samples.data() + y * w * image.depth;
        std::vector<uint8_t>& row = rows[y];
        if (image.tupleType == kBlackAndWhite) {
            // Bits are packed most significant first with 1 for white, the inverse of PBM's raw
            // bits.
            row.assign((w + 7) / 8, 0);
            for (size_t x = 0; x < w; ++x)
                row[x / 8] |= static_cast<uint8_t>(in[x] << (7 - x % 8));
        } else if (image.tupleType == kGrayscale) {
            row.assign(in, in + w);
        } else {
            // Colour rows take four bytes per pixel, channel c at byte c, with alpha 255 when the
            // image has depth 3.
            row.resize(4 * w);
            for (size_t x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c)
                    row[4 * x + c] = in[x * image.depth + c];
                row[4 * x + 3] = image.depth == 4 ? in[x * 4 + 3] : 255;
            }
        }
    }
    return std::make_unique<imratest::MemoryRows>(*model, image.width, std::move(rows));
}

void writeRows(Imra::RowProviderInterface& rows, const std::string& path) {
    const Imra::DataModel& model = rows.getDataModel();
    const Imra::Size size = rows.getSize();
    const auto w = static_cast<size_t>(size.width);
    // A palette makes the output carry alpha as soon as any entry is not fully opaque.
    const auto* palette = dynamic_cast<const Imra::RgbPaletteModel*>(&model);
    bool alpha = model.getKind() == Imra::kRgbKind && model.getBitsUsed() == 32;
    if (palette != nullptr)
        for (int32_t i = 0; i < palette->getNumEntries(); ++i)
            alpha |= palette->getEntryAlpha(i) != 255;

    std::ostringstream header;
    // Models of any other kind reach the default and throw before any file is written.
    switch (model.getKind()) {
    case Imra::kBitonalKind:
        header << "P4\n" << size.width << ' ' << size.height << '\n';
        break;
    case Imra::kGrayKind:
        header << "P5\n" << size.width << ' ' << size.height << "\n255\n";
        break;
    case Imra::kRgbKind:
    case Imra::kPaletteKind:
        if (alpha)
            header << "P7\nWIDTH " << size.width << "\nHEIGHT " << size.height
                   << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        else
            header << "P6\n" << size.width << ' ' << size.height << "\n255\n";
        break;
    default:
        fail("rows of kind " + std::to_string(model.getKind()) + " have no PAM form here");
    }
    std::string out = header.str();
    // The buffer is sized by the library for one row of this provider and reused for every row.
    Imra::DataBuffer row(Imra::rowBufferBytes(rows));
    for (int32_t y = 0; y < size.height; ++y) {
        rows.getNextRow(row);
        const uint8_t* p = row.getData();
        if (model.getKind() == Imra::kBitonalKind) {
            for (size_t b = 0; b < (w + 7) / 8; ++b) {
                // Masks the padding bits of the last byte: width 10 and b = 1 give (0xFF00 >> 2) &
                // 0xFF = 0xC0, keeping two bits; the rest are inverted back to PBM's 1 for black.
                const unsigned valid = w - 8 * b >= 8 ? 0xFF : (0xFF00u >> (w - 8 * b)) & 0xFF;
                out += static_cast<char>(~p[b] & valid);
            }
        } else if (model.getKind() == Imra::kGrayKind) {
            out.append(reinterpret_cast<const char*>(p), w);
        } else {
            for (size_t x = 0; x < w; ++x) {
                uint32_t color;
                if (palette != nullptr) {
                    // Each palette row byte is an index into the entry table, giving a packed
                    // colour.
                    color = palette->getEntry(p[x]);
                } else {
                    // Channel c is taken from bits 8c upward of the packed colour, so the low byte
                    // is written first.
                    std::memcpy(&color, p + 4 * x, 4);
                }
                for (int c = 0; c < (alpha ? 4 : 3); ++c)
                    out += static_cast<char>(color >> (8 * c));
            }
        }
    }
    // The whole output is built in memory first; the one state check after write covers both a
    // failed open and a failed write.
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file)
        fail("cannot write " + path);
}

}  // namespace pamtool
