#pragma once

// Helpers of the BMP, Targa and GIF tests: images as RGB triples, netpbm
// images as the outside tools write them, a codec's frame decoded through
// its row iterator, and rows in memory for the writers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/codecs/ImageFormatCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace rastertool {

// An image as red, green, blue bytes, rows top to bottom.
struct RgbImage {
    int32_t height = 0;
    int32_t width = 0;
    std::vector<uint8_t> rgb;

    bool operator==(const RgbImage& other) const {
        return height == other.height && width == other.width && rgb == other.rgb;
    }
    const uint8_t* at(int32_t row, int32_t column) const { return rgb.data() + 3 * (size_t(row) * width + column); }
};

inline std::ostream& operator<<(std::ostream& out, const RgbImage& image) {
    return out << image.width << "x" << image.height << " (" << image.rgb.size() << " bytes)";
}

// A raw PBM, PGM or PPM (P4, P5, P6); samples widened to 0..255.
inline RgbImage parsePnm(const std::string& bytes) {
    RgbImage image;
    size_t at = 0;
    const auto token = [&]() {
        while (at < bytes.size() && (isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                at = bytes.find('\n', at);
            else
                ++at;
        }
        const size_t begin = at;
        while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(begin, at - begin);
    };
    const std::string magic = token();
    image.width = std::stoi(token());
    image.height = std::stoi(token());
    const int maxval = magic == "P4" ? 1 : std::stoi(token());
    ++at;
    const size_t pixels = size_t(image.width) * image.height;
    image.rgb.resize(3 * pixels);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const auto widen = [maxval](uint32_t v) { return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval); };
    const size_t wide = maxval > 255 ? 2 : 1;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* out = image.rgb.data() + 3 * (size_t(y) * image.width + x);
            if (magic == "P4") {
                const size_t rowBytes = (size_t(image.width) + 7) / 8;
                const bool black = data[y * rowBytes + x / 8] & (0x80 >> (x % 8));
                std::memset(out, black ? 0 : 255, 3);
                continue;
            }
            const int channels = magic == "P6" ? 3 : 1;
            for (int c = 0; c < 3; ++c) {
                const size_t index = (size_t(y) * image.width + x) * channels + (channels == 3 ? c : 0);
                const uint32_t v = wide == 2 ? data[2 * index] << 8 | data[2 * index + 1] : data[index];
                out[c] = widen(v);
            }
        }
    }
    return image;
}

// Runs ARGV, which must succeed, and answers its standard output.
inline std::string runTool(const std::vector<std::string>& argv, const std::string& input = std::string()) {
    const vextest::CommandResult result = vextest::run(argv, input);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    return result.output;
}

// What a netpbm converter makes of FILE.
inline RgbImage toolDecode(const std::string& tool, const std::string& file) {
    return parsePnm(runTool({tool, file}));
}

// A P6 image as netpbm tools take it.
inline std::string ppmOf(const RgbImage& image) {
    std::string out = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    out.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
    return out;
}

// One row of a frame turned into RGB by the frame's model.
inline void rowToRgb(Imra::ReadImageFileFrameInterface& frame, const uint8_t* row, int32_t columns,
                     const std::vector<uint8_t>& palette, uint8_t* out) {
    for (int32_t x = 0; x < columns; ++x, out += 3) {
        switch (frame.getDataModelKind()) {
        case Imra::kBitonalKind:
            std::memset(out, (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255, 3);
            break;
        case Imra::kGrayKind:
            std::memset(out, row[x], 3);
            break;
        case Imra::kPaletteKind:
            if (3 * size_t(row[x]) + 2 < palette.size())
                std::memcpy(out, palette.data() + 3 * row[x], 3);
            else
                ADD_FAILURE() << "index " << int(row[x]) << " past the palette";
            break;
        default:
            std::memcpy(out, row + 4 * x, 3);
        }
    }
}

inline std::vector<uint8_t> paletteOf(Imra::ReadImageFileFrameInterface& frame) {
    std::vector<uint8_t> palette(3 * size_t(std::max(frame.getPaletteSize(), 0)));
    if (!palette.empty())
        frame.getPalette(frame.getPaletteSize(), palette.data());
    return palette;
}

// Every row ITERATOR delivers, as RGB. Rows end early only where the
// iterator tells why (its file ends before them); the rows it does not
// deliver stay zero.
inline RgbImage iterate(Imra::ReadImageFileFrameInterface& frame, Imra::RowIteratorInterface& rows) {
    RgbImage image;
    image.height = rows.getNumRows();
    image.width = rows.getNumColumns();
    image.rgb.resize(3 * size_t(image.height) * image.width);
    const std::vector<uint8_t> palette = paletteOf(frame);
    Imra::DataBuffer row(rows.getRowBytes());
    rows.start();
    for (int32_t y = 0; y < image.height; ++y) {
        rows.getRow(row);
        rowToRgb(frame, row.getData(), image.width, palette, image.rgb.data() + 3 * size_t(y) * image.width);
        if (y + 1 < image.height && !rows.next()) {
            std::string reason;
            EXPECT_TRUE(Imra::tellsReadFailure(&rows, reason)) << "row " << y;
            break;
        }
    }
    rows.finish();
    return image;
}

// Frame INDEX of FILE read through CODEC, as RGB; empty when there is no
// such frame or it has no rows.
inline RgbImage codecDecode(Imra::ImageFormatCodec& codec, const std::string& file, int32_t index = 0) {
    std::unique_ptr<Imra::ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(file)));
    if (!reader)
        return {};
    std::unique_ptr<Imra::ReadImageFileFrameInterface> frame(reader->openFrame(index));
    if (!frame)
        return {};
    std::unique_ptr<Imra::RowIteratorInterface> rows(frame->createRowIterator());
    if (!rows)
        return {};
    return iterate(*frame, *rows);
}

// Rows in memory handed to a writer: ROW_BYTES per row.
class MemoryRows : public Imra::RowIteratorInterface {
public:
    MemoryRows(int32_t rows, int32_t columns, int32_t rowBytes, std::vector<uint8_t> pixels)
        : _rows(rows), _columns(columns), _rowBytes(rowBytes), _pixels(std::move(pixels)) {}

    int32_t getRowBytes() override { return _rowBytes; }
    void getRow(Imra::DataBuffer& row) override {
        std::memcpy(row.getData(), _pixels.data() + size_t(std::min(_current, _rows - 1)) * _rowBytes,
                    size_t(std::min(_rowBytes, row.getSize())));
    }
    bool next() override { return ++_current < _rows; }
    int32_t getNumRows() override { return _rows; }
    int32_t getNumColumns() override { return _columns; }
    void start() override { _current = 0; }
    void finish() override {}

private:
    int32_t _rows;
    int32_t _columns;
    int32_t _rowBytes;
    int32_t _current = 0;
    std::vector<uint8_t> _pixels;
};

// IMAGE as a writer's rows hold it in a model of KIND: bitonal bits (a set
// bit black), gray levels of the red component scaled to GRAY_LEVELS,
// palette indexes into the image's colours in order of first use, or
// red, green, blue, 255.
struct ModelPixels {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
    int32_t rowBytes = 0;
};

inline ModelPixels modelPixels(const RgbImage& image, int32_t kind, int32_t grayLevels = 256) {
    ModelPixels out;
    if (kind == Imra::kBitonalKind) {
        out.rowBytes = (image.width + 7) / 8;
        out.pixels.resize(size_t(out.rowBytes) * image.height);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                if (image.at(y, x)[0] == 0)
                    out.pixels[y * out.rowBytes + x / 8] |= 0x80 >> (x % 8);
        return out;
    }
    if (kind == Imra::kRgbKind) {
        out.rowBytes = 4 * image.width;
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            out.pixels.insert(out.pixels.end(), {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2], 255});
        return out;
    }
    out.rowBytes = image.width;
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        if (kind == Imra::kGrayKind) {
            out.pixels.push_back(static_cast<uint8_t>(image.rgb[i] * (grayLevels - 1) / 255));
            continue;
        }
        size_t index = 0;
        while (index < out.palette.size() && std::memcmp(&out.palette[index], &image.rgb[i], 3) != 0)
            index += 3;
        if (index == out.palette.size())
            out.palette.insert(out.palette.end(), &image.rgb[i], &image.rgb[i] + 3);
        out.pixels.push_back(static_cast<uint8_t>(index / 3));
    }
    return out;
}

// A small image of COLORS distinct colours (at most 256), varied enough that
// misplaced rows, columns or channels show.
inline RgbImage patternImage(int32_t height, int32_t width, int32_t colors, bool gray = false) {
    RgbImage image{height, width, std::vector<uint8_t>(3 * size_t(height) * width)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = (x * 7 + y * 3 + (x * y) % 5) % colors;
            uint8_t* p = image.rgb.data() + 3 * (size_t(y) * width + x);
            if (gray || colors == 2) {
                std::memset(p, colors == 2 ? (i ? 255 : 0) : i * 255 / (colors - 1), 3);
            } else {
                p[0] = static_cast<uint8_t>(i * 37 + 11);
                p[1] = static_cast<uint8_t>(255 - i * 53);
                p[2] = static_cast<uint8_t>(i * 91 + 5);
            }
        }
    }
    return image;
}

}  // namespace rastertool

namespace rastertool {

// IMAGE as stored in ORIENTATION order, put upright: 0 top-left, 1
// top-right, 2 bottom-left, 3 bottom-right.
inline RgbImage upright(const RgbImage& image, int32_t orientation) {
    RgbImage out = image;
    const bool flipRows = orientation == 2 || orientation == 3;
    const bool flipColumns = orientation == 1 || orientation == 3;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            std::memcpy(out.rgb.data() + 3 * (size_t(y) * image.width + x),
                        image.at(flipRows ? image.height - 1 - y : y, flipColumns ? image.width - 1 - x : x), 3);
    return out;
}

}  // namespace rastertool

namespace rastertool {

// A scratch folder, a codec of class CODEC and the reader last opened.
template <class Codec>
class CodecFileTest : public ::testing::Test {
protected:
    // Writes BYTES as NAME in the folder (replacing what was there).
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = dir.file(name);
        ::unlink(path.c_str());
        vextest::writeFile(path, bytes.data(), bytes.size());
        return path;
    }
    // Frame 0 of PATH; the reader stays open until the next call.
    std::unique_ptr<Imra::ReadImageFileFrameInterface> frameOf(const std::string& path) {
        reader.reset(codec.openReadFile(imratest::fileSpec(path)));
        return std::unique_ptr<Imra::ReadImageFileFrameInterface>(reader ? reader->openFrame(0) : nullptr);
    }

    vextest::ScratchDir dir;
    Codec codec;
    std::unique_ptr<Imra::ReadImageFileInterface> reader;
};

}  // namespace rastertool
