#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/TiffRead.h"
#include "tests/imra/codecs/BitonalPages.h"
#include "tests/imra/codecs/FuzzFindings.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/DamagedFax.h"
#include "tests/imra/codecs/PackBitsTiffs.h"
#include "tests/imra/codecs/RasterToolSupport.h"
#include "tests/imra/codecs/TiffTestSupport.h"

using namespace Imra;
using rastertool::RgbImage;
using tifftest::TiffFixture;

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 40;

// The sources of the matrix, written by netpbm and ImageMagick.
enum class Source { kBitonal, kBitonalWhite, kGray2, kGray4, kGray8, kGrayWhite, kPalette, kRgb, kRgba, kGray16, kFloat };

struct SourceRow {
    Source source;
    const char* name;
};

constexpr SourceRow kSources[] = {
    {Source::kBitonal, "bitonal"}, {Source::kBitonalWhite, "bitonal-min-is-white"},
    {Source::kGray2, "gray2"},     {Source::kGray4, "gray4"},
    {Source::kGray8, "gray8"},     {Source::kGrayWhite, "gray8-min-is-white"},
    {Source::kPalette, "palette"}, {Source::kRgb, "rgb"},
    {Source::kRgba, "rgba"},       {Source::kGray16, "gray16"},
    {Source::kFloat, "float"},
};

uint8_t alphaAt(int32_t x, int32_t y) { return (x + y) % 5 == 0 ? 128 : 255; }

std::string pnmHeader(const char* magic, int32_t maxval) {
    return std::string(magic) + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
           (maxval > 0 ? " " + std::to_string(maxval) : std::string()) + "\n";
}

// The source image of SOURCE as a netpbm file, or PAM with alpha.
std::string sourceImage(Source source) {
    std::string out;
    switch (source) {
    case Source::kBitonal:
    case Source::kBitonalWhite: {
        out = pnmHeader("P4", 0);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t b = 0; b < (kWidth + 7) / 8; ++b)
                out += static_cast<char>((b * 37 + y * 11) ^ (y % 3 == 0 ? 0xF0 : 0x0F));
        return out;
    }
    case Source::kGray2:
    case Source::kGray4:
    case Source::kGray8:
    case Source::kGrayWhite: {
        const int32_t maxval = source == Source::kGray2 ? 3 : source == Source::kGray4 ? 15 : 255;
        out = pnmHeader("P5", maxval);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                out += static_cast<char>((x * 7 + y * 13 + x * y % 3) % (maxval + 1));
        return out;
    }
    case Source::kGray16: {
        out = pnmHeader("P5", 65535);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t v = (x * 211 + y * 1999) & 0xFFFF;
                out += static_cast<char>(v >> 8);
                out += static_cast<char>(v);
            }
        return out;
    }
    case Source::kPalette:
    case Source::kRgb: {
        out = pnmHeader("P6", 255);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t i = source == Source::kPalette ? (x / 8 + y / 10) % 40 : x * 3 + y;
                out += static_cast<char>(i * 37 + 11);
                out += static_cast<char>(source == Source::kPalette ? 255 - i * 53 : y * 5 + x / 2);
                out += static_cast<char>(source == Source::kPalette ? i * 91 + 5 : x ^ y);
            }
        return out;
    }
    case Source::kRgba: {
        out = "P7\nWIDTH " + std::to_string(kWidth) + "\nHEIGHT " + std::to_string(kHeight) +
              "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                out += static_cast<char>(x * 3 + y);
                out += static_cast<char>(y * 5 + x / 2);
                out += static_cast<char>(x ^ y);
                out += static_cast<char>(alphaAt(x, y));
            }
        return out;
    }
    case Source::kFloat:
        break;
    }
    return out;
}

// The uncompressed TIFF of SOURCE in DIR.
std::string makeBase(const vextest::ScratchDir& dir, Source source, const std::string& name) {
    const std::string tif = dir.file(name + ".tif");
    if (source == Source::kFloat) {
        tifftest::writeTiff(tif, kHeight, kWidth, [](TIFF* tiff) {
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }, [](int32_t y, std::vector<uint8_t>& row) {
            row.resize(4 * kWidth);
            for (int32_t x = 0; x < kWidth; ++x) {
                const float v = static_cast<float>(x) * 0.25F - static_cast<float>(y) * 1.5F;
                std::memcpy(&row[4 * x], &v, 4);
            }
        });
        return tif;
    }
    const std::string input = dir.file(name + (source == Source::kRgba ? ".pam" : ".pnm"));
    vextest::writeFile(input, sourceImage(source));
    if (source == Source::kRgba) {
        rastertool::runTool({"convert", input, "-compress", "none", tif});
        return tif;
    }
    std::vector<std::string> argv{"pamtotiff"};
    if (source == Source::kRgb)
        argv.push_back("-truecolor");
    if (source == Source::kBitonalWhite || source == Source::kGrayWhite)
        argv.push_back("-miniswhite");
    if (source == Source::kGray2 || source == Source::kGray4 || source == Source::kGray8 ||
        source == Source::kGray16 || source == Source::kBitonal)
        argv.push_back("-minisblack");
    argv.push_back(input);
    const std::string bytes = rastertool::runTool(argv);
    vextest::writeFile(tif, bytes);
    return tif;
}

bool isBitonal(Source s) { return s == Source::kBitonal || s == Source::kBitonalWhite; }

// Which compressions tiffcp can give each source.
bool compressionFits(const std::string& compression, Source s) {
    if (compression == "g3" || compression == "g4")
        return isBitonal(s);
    if (compression == "jpeg")
        return s == Source::kGray8 || s == Source::kGrayWhite || s == Source::kRgb;
    return true;
}

// The raw first samples of every row, as libtiff's scanline reader gives
// them (16-bit and float sources).
std::vector<uint8_t> rawRows(const std::string& path, int32_t bytesPerPixel) {
    std::vector<uint8_t> out;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr)
        return out;
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (int32_t y = 0; y < kHeight; ++y) {
        TIFFReadScanline(tiff, line.data(), static_cast<uint32_t>(y), 0);
        out.insert(out.end(), line.begin(), line.begin() + kWidth * bytesPerPixel);
    }
    TIFFClose(tiff);
    return out;
}

std::vector<uint8_t> codecRows(ReadImageFileFrameInterface& frame, RowIteratorInterface& rows) {
    std::vector<uint8_t> out;
    DataBuffer row(rows.getRowBytes());
    rows.start();
    for (int32_t y = 0; y < rows.getNumRows(); ++y) {
        rows.getRow(row);
        out.insert(out.end(), row.getData(), row.getData() + row.getSize());
        rows.next();
    }
    (void)frame;
    return out;
}

RgbImage viaTiff2rgba(const vextest::ScratchDir& dir, const std::string& file) {
    const std::string rgba = dir.file("reference-rgba.tif");
    ::unlink(rgba.c_str());
    rastertool::runTool({"tiff2rgba", file, rgba});
    return rastertool::toolDecode("tifftopnm", rgba);
}

// The colours of the RGBA source.
RgbImage rgbaColours() {
    RgbImage image{kHeight, kWidth, {}};
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            image.rgb.insert(image.rgb.end(), {static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(y * 5 + x / 2),
                                               static_cast<uint8_t>(x ^ y)});
    return image;
}

// Why FRAME tells its pixels are not read, or empty.
std::string frameFailureOf(ReadImageFileFrameInterface& frame) {
    auto* failures = dynamic_cast<ReadFailureInterface*>(&frame);
    StringBuffer reason;
    return failures != nullptr && failures->getReadFailure(reason) ? textOf(reason) : std::string();
}

// Rows of a whole frame until its iterator says to stop.
std::vector<std::vector<uint8_t>> rowsUntilStopped(RowIteratorInterface& rows) {
    std::vector<std::vector<uint8_t>> out;
    DataBuffer row(rows.getRowBytes());
    rows.start();
    do {
        rows.getRow(row);
        out.emplace_back(row.getData(), row.getData() + row.getSize());
    } while (out.size() < size_t(rows.getNumRows()) && rows.next());
    rows.finish();
    return out;
}

// Rows of FILE's frame until its iterator stops, and why it tells they are
// not the file's.
struct FrameRows {
    std::vector<std::vector<uint8_t>> rows;
    std::string failure;
};

// A pixel limit a sixteenth of which is below the RGBA of any strip of the
// small planar files here: under it their planes are read a row at a time,
// as those of large strips are.
constexpr int64_t kPlaneRowsLimit = 4096;

class TiffReadTest : public TiffFixture {
protected:
    FrameRows readRows(const std::string& path) {
        FrameRows read;
        auto frame = frameOf(path);
        std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
        if (rows == nullptr) {
            ADD_FAILURE() << "no rows in " << path;
            return read;
        }
        read.rows = rowsUntilStopped(*rows);
        read.failure = codectest::readFailureOf(*rows);
        return read;
    }
};

// tiffcp's compressions, strip and tile layouts, separate planes and reversed
// bit order, over every kind of source: each decodes to what libtiff's tools
// make of the same file, and the sample types without a colour model to the
// values libtiff reads.
TEST_F(TiffReadTest, ToolMatrixDecodesAsLibtiffToolsDo) {
    for (const char* tool : {"pamtotiff", "convert", "tiffcp", "tifftopnm", "tiff2rgba"})
        ASSERT_TRUE(vextest::requireTool(tool));
    const std::vector<std::string> compressions{"none", "lzw", "packbits", "zip", "jpeg", "g3", "g4"};
    const std::vector<std::vector<std::string>> layouts{{"-r", "16"}, {"-t"}, {"-t", "-w", "256", "-l", "128"}};
    for (const SourceRow& source : kSources) {
        const std::string base = makeBase(dir, source.source, source.name);
        std::vector<std::vector<std::string>> variants{{}};
        if (source.source == Source::kRgb || source.source == Source::kRgba)
            variants.push_back({"-p", "separate"});
        if (isBitonal(source.source))
            variants.push_back({"-f", "lsb2msb"});
        for (const std::string& compression : compressions) {
            if (!compressionFits(compression, source.source))
                continue;
            for (const auto& layout : layouts) {
                for (const auto& variant : variants) {
                    // libtiff reads no JPEG with separate planes.
                    if (compression == "jpeg" && !variant.empty() && variant[0] == "-p")
                        continue;
                    std::vector<std::string> argv{"tiffcp", "-c", compression};
                    argv.insert(argv.end(), layout.begin(), layout.end());
                    argv.insert(argv.end(), variant.begin(), variant.end());
                    std::string label;
                    for (size_t i = 1; i < argv.size(); ++i)
                        label += argv[i] + " ";
                    SCOPED_TRACE(std::string(source.name) + ": " + label);
                    const std::string file = dir.file("case.tif");
                    ::unlink(file.c_str());
                    argv.push_back(base);
                    argv.push_back(file);
                    rastertool::runTool(argv);

                    auto frame = frameOf(file);
                    ASSERT_NE(frame, nullptr);
                    int32_t height = 0;
                    int32_t width = 0;
                    frame->getSize(height, width);
                    EXPECT_EQ(height, kHeight);
                    EXPECT_EQ(width, kWidth);
                    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
                    const bool tiled = layout[0] == "-t";
                    const bool plain = compression == "none";
                    if (source.source == Source::kGray16 || source.source == Source::kFloat) {
                        // Wide samples are read from strips only, floats uncompressed.
                        const bool readable = !tiled && (source.source == Source::kGray16
                                                              ? plain || compression == "packbits"
                                                              : plain);
                        ASSERT_EQ(rows != nullptr, readable);
                        if (rows) {
                            EXPECT_EQ(codecRows(*frame, *rows), rawRows(file, source.source == Source::kFloat ? 4 : 2));
                        }
                        continue;
                    }
                    ASSERT_NE(rows, nullptr);
                    const RgbImage ours = rastertool::iterate(*frame, *rows);
                    const bool rgbaRoad = variant.size() == 2 && variant[0] == "-p";
                    const bool ycbcr = compression == "jpeg" && source.source == Source::kRgb;
                    // Unassociated alpha: libtiff's RGBA conversion (and so
                    // tiff2rgba) multiplies it into the colours, our rows
                    // keep the stored colours in every layout.
                    const RgbImage expected = source.source == Source::kRgba ? rgbaColours()
                                              : rgbaRoad || ycbcr ? viaTiff2rgba(dir, file)
                                                                  : rastertool::toolDecode("tifftopnm", file);
                    EXPECT_EQ(ours, expected);
                    if (source.source == Source::kRgba) {
                        // The alpha sample as stored.
                        std::unique_ptr<RowIteratorInterface> again(frame->createRowIterator());
                        const std::vector<uint8_t> bytes = codecRows(*frame, *again);
                        int32_t wrong = 0;
                        for (int32_t y = 0; y < kHeight; ++y)
                            for (int32_t x = 0; x < kWidth; ++x)
                                wrong += bytes[4 * (size_t(y) * kWidth + x) + 3] != alphaAt(x, y);
                        EXPECT_EQ(wrong, 0);
                    }
                }
            }
        }
    }
}


void rowsOf(const std::vector<std::vector<uint8_t>>& rows, int32_t y, std::vector<uint8_t>& out) {
    out = rows[static_cast<size_t>(y) % rows.size()];
}

tifftest::RowMaker repeat(std::vector<std::vector<uint8_t>> rows) {
    return [rows](int32_t y, std::vector<uint8_t>& out) { rowsOf(rows, y, out); };
}

void photometricBits(TIFF* t, uint16_t photometric, uint16_t bits, uint16_t samples = 1) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
}

std::vector<uint8_t> firstRow(ReadImageFileFrameInterface& frame) {
    std::unique_ptr<RowIteratorInterface> rows(frame.createRowIterator());
    if (!rows)
        return {};
    DataBuffer row(rows->getRowBytes());
    rows->start();
    rows->getRow(row);
    return std::vector<uint8_t>(row.getData(), row.getData() + row.getSize());
}

// How directories are classified and what their first row delivers.
TEST_F(TiffReadTest, FramesAreClassifiedAndRowsRearranged) {
    static uint16_t ramp[3][256];
    static uint16_t rampHigh[3][256];
    static uint16_t colours[3][256];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            ramp[c][i] = static_cast<uint16_t>(i);
            rampHigh[c][i] = static_cast<uint16_t>(i * 256 + 7);
            colours[c][i] = static_cast<uint16_t>((i * (c + 3)) % 256);
        }
    }
    struct Case {
        const char* name;
        int32_t width;
        tifftest::TagSetter tags;
        std::vector<uint8_t> stored;
        int32_t kind;
        int32_t pixelType;
        int32_t bits;
        std::vector<uint8_t> row;  // empty: no iterator
    };
    const auto u16 = [](std::initializer_list<uint16_t> values) {
        std::vector<uint8_t> bytes;
        for (uint16_t v : values)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        return bytes;
    };
    const std::vector<Case> cases = {
        {"palette with the identity ramp", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_PALETTE, 8);
             TIFFSetField(t, TIFFTAG_COLORMAP, ramp[0], ramp[1], ramp[2]);
         },
         {9, 200}, 3, 1, 8, {9, 200}},
        {"palette ramp in the high bytes", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_PALETTE, 8);
             TIFFSetField(t, TIFFTAG_COLORMAP, rampHigh[0], rampHigh[1], rampHigh[2]);
         },
         {9, 200}, 3, 1, 8, {9, 200}},
        {"palette of colours", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_PALETTE, 8);
             TIFFSetField(t, TIFFTAG_COLORMAP, colours[0], colours[1], colours[2]);
         },
         {9, 200}, 2, 1, 8, {9, 200}},
        {"1-bit palette, indexes unpacked", 10,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_PALETTE, 1);
             TIFFSetField(t, TIFFTAG_COLORMAP, colours[0], colours[1], colours[2]);
         },
         {0xA5, 0x40}, 2, 1, 1, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
        {"16-bit gray with MaxSampleValue 1023", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_MINISBLACK, 16);
             TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, 1023);
         },
         u16({1000, 3}), 0, 2, 10, u16({1000, 3})},
        {"16-bit min-is-white is never inverted", 2,
         [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 16); }, u16({1000, 3}), 0, 2, 16, u16({1000, 3})},
        {"12-bit gray unpacked to 16 bits", 2, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 12); },
         {0xAB, 0xC1, 0x23}, 0, 2, 12, u16({0xABC, 0x123})},
        {"RGB with unassociated alpha", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_RGB, 8, 4);
             const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
             TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
         },
         {1, 2, 3, 4, 5, 6, 7, 8}, 1, 3, 32, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"RGB with associated alpha keeps its fourth sample", 2,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_RGB, 8, 4);
             const uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
             TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
         },
         {1, 2, 3, 4, 5, 6, 7, 8}, 1, 3, 24, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"RGB with two extra samples, alpha second", 1,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_RGB, 8, 5);
             const uint16_t kinds[2] = {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA};
             TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 2, kinds);
         },
         {1, 2, 3, 4, 5}, 1, 3, 32, {1, 2, 3, 5}},
        {"RGB widened with opaque alpha", 2, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); },
         {1, 2, 3, 4, 5, 6}, 1, 3, 24, {1, 2, 3, 255, 4, 5, 6, 255}},
        {"min-is-black bitonal is inverted", 12, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 1); },
         {0xF0, 0x3F}, 4, 0, 1, {0x0F, 0xC0}},
        {"min-is-white bitonal as stored", 12, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 1); },
         {0xF0, 0x3F}, 4, 0, 1, {0xF0, 0x30}},
        {"min-is-white 8-bit is inverted", 2, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 8); },
         {10, 255}, 3, 1, 8, {245, 0}},
        {"4-bit gray of odd width", 3, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 4); },
         {0x12, 0x3F}, 3, 1, 4, {17, 34, 51}},
        {"2-bit gray of width 5", 5, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 2); },
         {0x1B, 0xC0}, 3, 1, 2, {0, 85, 170, 255, 255}},
        {"2-bit min-is-white", 4, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 2); },
         {0x1B}, 3, 1, 2, {255, 170, 85, 0}},
        {"3-bit gray unpacked as stored", 3, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 3); },
         {0b10100111, 0b00000000}, 0, 1, 3, {5, 1, 6}},
        {"separated (CMYK) is not classified", 2, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_SEPARATED, 8, 4); },
         {1, 2, 3, 4, 5, 6, 7, 8}, -1, -1, 32, {}},
        {"48-bit RGB has no rows", 1, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 16, 3); },
         {1, 2, 3, 4, 5, 6}, 0, 4, 48, {}},
        {"float samples", 1,
         [](TIFF* t) {
             photometricBits(t, PHOTOMETRIC_MINISBLACK, 32);
             TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
         },
         {0, 0, 0x80, 0x3F}, 0, 3, 32, {0, 0, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("classified.tif");
        ::unlink(path.c_str());
        ASSERT_TRUE(tifftest::writeTiff(path, 3, c.width, c.tags, repeat({c.stored})));
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getDataModelKind(), c.kind);
        EXPECT_EQ(frame->getPixelType(), c.pixelType);
        EXPECT_EQ(frame->getBitsPerPixel(), c.bits);
        EXPECT_EQ(firstRow(*frame), c.row);
        if (c.kind == 2) {
            EXPECT_EQ(frame->getPaletteSize(), 1 << c.bits);
            uint8_t rgb[6] = {};
            frame->getPalette(2, rgb);
            EXPECT_EQ(rgb[3], colours[0][1]);
            EXPECT_EQ(rgb[5], colours[2][1]);
        }
    }
}

TEST_F(TiffReadTest, FramesCountedByTypeAndCompression) {
    const auto gray = [](uint16_t compression, uint32_t subfile) {
        return [=](TIFF* t) {
            photometricBits(t, PHOTOMETRIC_MINISBLACK, 8);
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, subfile);
        };
    };
    struct Case {
        const char* name;
        std::vector<tifftest::TagSetter> directories;
        int32_t lzwMode;
        int32_t frames;
    };
    const Case cases[] = {
        {"LZW, not read", {gray(COMPRESSION_LZW, 0)}, 0, 0},
        {"LZW, read", {gray(COMPRESSION_LZW, 0)}, 1, 1},
        {"LZW among others", {gray(COMPRESSION_NONE, 0), gray(COMPRESSION_LZW, 0), gray(COMPRESSION_NONE, 0)}, 0, 2},
        {"a transparency mask", {gray(COMPRESSION_NONE, 0), gray(COMPRESSION_NONE, FILETYPE_MASK)}, 1, 1},
        {"a thumbnail", {gray(COMPRESSION_NONE, 0), gray(COMPRESSION_NONE, FILETYPE_REDUCEDIMAGE)}, 1, 2},
        {"pages", {gray(COMPRESSION_NONE, FILETYPE_PAGE), gray(COMPRESSION_NONE, FILETYPE_PAGE)}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("count.tif");
        ::unlink(path.c_str());
        ASSERT_TRUE(tifftest::writeTiffDirectories(path, 2, 2, c.directories, repeat({{1, 2}})));
        TiffFormatCodec lzwCodec(c.lzwMode);
        std::unique_ptr<ReadImageFileInterface> file(lzwCodec.openReadFile(imratest::fileSpec(path)));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getNumFrames(), c.frames);
        EXPECT_EQ(file->openFrame(c.frames), nullptr);
        EXPECT_EQ(file->openFrame(-1), nullptr);
    }
    // The index of a frame is its directory's.
    const std::string path = dir.file("count.tif");
    auto frame = frameOf(path, 1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getFrameIndex(), 1);
}

// Orientation codes of every Orientation tag value, set by tiffset.
TEST_F(TiffReadTest, OrientationTagGivesTheCodes) {
    ASSERT_TRUE(vextest::requireTool("tiffset"));
    const std::string path = dir.file("oriented.tif");
    ASSERT_TRUE(tifftest::writeTiff(path, 2, 3, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 8); },
                                    repeat({{1, 2, 3}})));
    const int32_t codes[] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    for (int32_t tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        rastertool::runTool({"tiffset", "-s", "274", std::to_string(tag), path});
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getOrientation(), codes[tag]);
    }
}

// Any region of the uncompressed strip layouts equals that part of the
// whole image.
TEST_F(TiffReadTest, SubRegionsCutTheWholeRows) {
    struct Case {
        const char* name;
        int32_t width;
        tifftest::TagSetter tags;
        int32_t bytesPerPixel;  // 0: bits
    };
    const Case cases[] = {
        {"1-bit", 37, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 1); }, 0},
        {"8-bit", 37, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 8); }, 1},
        {"16-bit", 37, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 16); }, 2},
        {"RGB", 37, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("region.tif");
        ::unlink(path.c_str());
        ASSERT_TRUE(tifftest::writeTiff(path, 9, c.width, c.tags, [](int32_t y, std::vector<uint8_t>& row) {
            row.resize(200);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>(i * 29 + y * 7);
        }));
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->supportsAccess(kAccessRegion));
        std::unique_ptr<RowIteratorInterface> whole(frame->createRowIterator());
        const std::vector<uint8_t> all = codecRows(*frame, *whole);
        const size_t wholeRow = all.size() / 9;
        auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(frame->createRowIterator());
        ASSERT_NE(region, nullptr);
        std::unique_ptr<RowIteratorInterface> owned(region);
        region->setRegionStart(2, 13);
        region->setRegionEnd(6, 30);
        EXPECT_EQ(region->getNumRows(), 5);
        EXPECT_EQ(region->getNumColumns(), 18);
        DataBuffer row(region->getRowBytes());
        region->start();
        for (int32_t y = 2; y <= 6; ++y) {
            region->getRow(row);
            for (int32_t x = 13; x <= 30; ++x) {
                const int32_t i = x - 13;
                if (c.bytesPerPixel == 0) {
                    const bool expected = all[y * wholeRow + x / 8] & (0x80 >> (x % 8));
                    EXPECT_EQ(bool(row.getData()[i / 8] & (0x80 >> (i % 8))), expected) << y << "," << x;
                } else {
                    EXPECT_EQ(0, std::memcmp(row.getData() + i * c.bytesPerPixel,
                                             &all[y * wholeRow + x * c.bytesPerPixel], c.bytesPerPixel));
                }
            }
            region->next();
        }
    }
    // Compressed strips and tiles are read whole.
    const std::string lzw = dir.file("lzw.tif");
    ASSERT_TRUE(tifftest::writeTiff(lzw, 2, 2, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISBLACK, 8);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    }, repeat({{1, 2}})));
    auto frame = frameOf(lzw);
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));
    EXPECT_FALSE(frame->supportsAccess(kAccessDirectTile));
    EXPECT_TRUE(frame->supportsAccess(kAccessSequential));
}

// Tiles: direct reads of square tiles, and rows of a width that is no
// multiple of the tile width.
TEST_F(TiffReadTest, TilesReadDirectlyAndAsRows) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    const std::string strips = dir.file("rgb.tif");
    ASSERT_TRUE(tifftest::writeTiff(strips, 20, 37, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); },
                                    [](int32_t y, std::vector<uint8_t>& row) {
                                        row.resize(3 * 37);
                                        for (size_t i = 0; i < row.size(); ++i)
                                            row[i] = static_cast<uint8_t>(i + y * 3);
                                    }));
    const std::string tiled = dir.file("tiled.tif");
    rastertool::runTool({"tiffcp", "-t", "-w", "16", "-l", "16", strips, tiled});
    auto frame = frameOf(tiled);
    ASSERT_NE(frame, nullptr);
    auto* tiles = dynamic_cast<DirectTileReadInterface*>(frame.get());
    ASSERT_NE(tiles, nullptr);
    // Three samples are widened to four bytes: the core reads such tiles
    // through the rows, though a tile asked for directly is widened.
    EXPECT_FALSE(frame->supportsAccess(kAccessDirectTile));
    EXPECT_TRUE(frame->hasTiles(0, 0));
    EXPECT_EQ(tiles->getTileSize(0), 16);
    std::vector<uint8_t> tile(16 * 16 * 4);
    ASSERT_TRUE(tiles->readTile(1, 2, tile.data()));
    // Pixel (row 16, column 32): widened with an opaque alpha.
    EXPECT_EQ(tile[0], static_cast<uint8_t>(3 * 32 + 16 * 3));
    EXPECT_EQ(tile[3], 255);
    EXPECT_FALSE(tiles->readTile(2, 0, tile.data()));
    EXPECT_FALSE(tiles->readTile(0, 3, tile.data()));
    EXPECT_EQ(rastertool::codecDecode(codec, tiled), rastertool::codecDecode(codec, strips));

    const std::string oblong = dir.file("oblong.tif");
    rastertool::runTool({"tiffcp", "-t", "-w", "256", "-l", "128", strips, oblong});
    frame = frameOf(oblong);
    ASSERT_NE(frame, nullptr);
    tiles = dynamic_cast<DirectTileReadInterface*>(frame.get());
    EXPECT_EQ(tiles->getTileSize(0), 0);
    std::vector<uint8_t> big(256 * 128 * 4);
    EXPECT_TRUE(tiles->readTile(0, 0, big.data()));

    // A min-is-black bitonal tile is delivered with set bits black.
    const std::string bits = dir.file("bits.tif");
    ASSERT_TRUE(tifftest::writeTiff(bits, 16, 16, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISBLACK, 1);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    }, repeat({{0}})));
    frame = frameOf(bits);
    ASSERT_NE(frame, nullptr);
    std::vector<uint8_t> bitTile(32 * 4);
    ASSERT_TRUE(dynamic_cast<DirectTileReadInterface*>(frame.get())->readTile(0, 0, bitTile.data()));
    EXPECT_EQ(bitTile[0], 0xFF);
}

// Direct tiles are offered only where a stored tile holds exactly the
// frame's rows; tiles whose samples need converting (YCbCr, widening,
// unpacking, dropping a sample, separate planes) are read as rows, and
// those rows equal the strip layout's.
TEST_F(TiffReadTest, DirectTilesOnlyWhereTheyHoldTheFrameRows) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    struct Case {
        const char* name;
        tifftest::TagSetter tags;
        std::vector<const char*> copy;  // tiffcp options making the tiled file
        bool direct;
    };
    const auto extra = [](TIFF* t) {
        const uint16_t kinds[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, kinds);
    };
    const Case cases[] = {
        {"1-bit", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 1); }, {}, true},
        {"8-bit gray", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISWHITE, 8); }, {}, true},
        {"16-bit gray", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 16); }, {}, true},
        {"RGBA", [&](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 4); extra(t); }, {}, true},
        {"4-bit gray", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 4); }, {}, false},
        {"gray and alpha", [&](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 8, 2); extra(t); }, {}, false},
        {"RGB", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); }, {}, false},
        {"YCbCr JPEG", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); }, {"-c", "jpeg"}, false},
        {"separate planes", [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); }, {"-p", "separate"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string strips = dir.file("strips.tif"), tiled = dir.file("tiled.tif");
        ::unlink(strips.c_str());
        ::unlink(tiled.c_str());
        ASSERT_TRUE(tifftest::writeTiff(strips, 40, 37, c.tags, [](int32_t y, std::vector<uint8_t>& row) {
            row.resize(37 * 4 * 2);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>(i * 7 + y * 13);
        }));
        std::vector<std::string> argv = {"tiffcp", "-t", "-w", "16", "-l", "16"};
        argv.insert(argv.end(), c.copy.begin(), c.copy.end());
        argv.insert(argv.end(), {strips, tiled});
        rastertool::runTool(argv);
        auto frame = frameOf(tiled);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->supportsAccess(kAccessDirectTile), c.direct);
        // Rows of colour models compared (16-bit samples have none).
        if (c.copy.empty() && frame->getDataModelKind() != kGenericKind) {
            EXPECT_EQ(rastertool::codecDecode(codec, tiled), rastertool::codecDecode(codec, strips));
        }
    }
}

// A single compressed strip whose byte count runs past the end of the file
// decodes what is there.
TEST_F(TiffReadTest, SingleStripRunningPastTheEndIsRead) {
    const std::string path = dir.file("fax.tif");
    ASSERT_TRUE(tifftest::writeTiff(path, 40, 64, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISWHITE, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    }, [](int32_t y, std::vector<uint8_t>& row) { row.assign(8, static_cast<uint8_t>(y % 3 == 0 ? 0xF0 : 0x00)); }));
    const RgbImage good = rastertool::codecDecode(codec, path);
    ASSERT_EQ(good.height, 40);
    // A byte count reaching 100 bytes past the end of the file.
    std::vector<uint8_t> bytes = vextest::readFile(path);
    const uint32_t ifd = le32(&bytes[4]);
    uint32_t offset = 0;
    uint8_t* count = nullptr;
    for (uint16_t i = 0; i < le16(&bytes[ifd]); ++i) {
        uint8_t* entry = &bytes[ifd + 2 + 12 * i];
        if (le16(entry) == TIFFTAG_STRIPOFFSETS)
            offset = le32(entry + 8);
        if (le16(entry) == TIFFTAG_STRIPBYTECOUNTS)
            count = entry + 8;
    }
    ASSERT_NE(count, nullptr);
    putLe32(count, static_cast<uint32_t>(bytes.size()) + 100 - offset);
    const std::string damaged = dir.file("fax-long.tif");
    vextest::writeFile(damaged, bytes.data(), bytes.size());
    // libtiff's own reader stops at the short strip.
    EXPECT_NE(vextest::run({"tifftopnm", damaged}).exitCode, 0);
    codectest::DiagnosticCapture quiet;
    EXPECT_EQ(rastertool::codecDecode(codec, damaged), good);
}


// Sets the value of TAG's entry in the first directory of a little-endian
// file (a SHORT value in its first two bytes).
void patchEntry(std::vector<uint8_t>& bytes, uint16_t tag, uint32_t value) {
    const uint32_t ifd = le32(&bytes[4]);
    for (uint16_t i = 0; i < le16(&bytes[ifd]); ++i) {
        uint8_t* entry = &bytes[ifd + 2 + 12 * i];
        if (le16(entry) != tag)
            continue;
        if (le16(entry + 2) == TIFF_SHORT)
            putLe16(entry + 8, value);
        else
            putLe32(entry + 8, value);
    }
}

// A strip that does not read gives zero rows, and libtiff is asked for it
// once, not once a row; the strips around it read as stored, and the
// iterator tells which rows it did not read.
TEST_F(TiffReadTest, AStripThatDoesNotReadGivesZeroRowsAskedForOnce) {
    const std::string path = dir.file("gap.tif");
    ASSERT_TRUE(tifftest::writeTiff(path, 40, 16, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISBLACK, 8);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    }, [](int32_t y, std::vector<uint8_t>& row) { row.assign(16, static_cast<uint8_t>(y + 1)); }));
    // Strip 2 (rows 16 to 23) moved past the end of the file.
    std::vector<uint8_t> bytes = vextest::readFile(path);
    const uint32_t ifd = le32(&bytes[4]);
    for (uint16_t i = 0; i < le16(&bytes[ifd]); ++i) {
        const uint8_t* entry = &bytes[ifd + 2 + 12 * i];
        if (le16(entry) == TIFFTAG_STRIPOFFSETS) {
            ASSERT_EQ(le32(entry + 4), 5u);
            putLe32(&bytes[le32(entry + 8) + 2 * 4], 0x7FFFFFF0);
        }
    }
    vextest::writeFile(path, bytes.data(), bytes.size());
    auto frame = frameOf(path);
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_NE(rows, nullptr);
    codectest::DiagnosticCapture messages;
    const std::vector<uint8_t> got = codecRows(*frame, *rows);
    ASSERT_EQ(got.size(), 40u * 16);
    for (int32_t y = 0; y < 40; ++y)
        EXPECT_EQ(got[size_t(y) * 16 + 5], y >= 16 && y < 24 ? 0 : y + 1) << "row " << y;
    EXPECT_FALSE(messages.messages.empty());
    EXPECT_LE(messages.messages.size(), 2u);
    EXPECT_EQ(codectest::readFailureOf(*rows), "TIFF data for rows 16 to 23 lies past the end of the file");
}

// A file of 64 x 32 samples of BITS (gray, or bitonal white-is-zero at 1
// bit) under COMPRESSION, in strips of 16 rows or tiles of 16 x 16, none of
// whose bytes is zero; its stored rows.
std::vector<std::vector<uint8_t>> writePatterned(const std::string& path, uint16_t compression, uint16_t bits,
                                                 bool tiled) {
    constexpr uint32_t kSide = 16, kRows = 64, kColumns = 32;
    const uint32_t rowBytes = kColumns * bits / 8;
    std::vector<std::vector<uint8_t>> rows(kRows, std::vector<uint8_t>(rowBytes));
    for (uint32_t y = 0; y < kRows; ++y)
        for (uint32_t x = 0; x < rowBytes; ++x)
            rows[y][x] = static_cast<uint8_t>(bits == 1 ? 0x81 | (x * 37 + y * 11) % 127 << 1
                                                        : (x * 7 + y * 13) % 250 + 1);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kColumns);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
    photometricBits(tiff, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK, bits);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kSide);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kSide);
        std::vector<uint8_t> tile;
        for (uint32_t ty = 0; ty < kRows; ty += kSide)
            for (uint32_t tx = 0; tx < kColumns; tx += kSide) {
                tile.clear();
                for (uint32_t y = ty; y < ty + kSide; ++y)
                    tile.insert(tile.end(), rows[y].begin() + tx, rows[y].begin() + tx + kSide);
                TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, 0), tile.data(), tmsize_t(tile.size()));
            }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kSide);
        for (uint32_t y = 0; y < kRows; ++y)
            TIFFWriteScanline(tiff, rows[y].data(), y, 0);
    }
    TIFFClose(tiff);
    return rows;
}

// Entry I of the array of TAG (SHORT or LONG values) in the first directory
// of a little-endian file, set to what CHANGE makes of it.
void changeArrayEntry(std::vector<uint8_t>& bytes, uint16_t tag, uint32_t i,
                      const std::function<uint32_t(uint32_t)>& change) {
    const uint32_t ifd = le32(&bytes[4]);
    for (uint16_t e = 0; e < le16(&bytes[ifd]); ++e) {
        const uint8_t* entry = &bytes[ifd + 2 + 12 * e];
        if (le16(entry) != tag)
            continue;
        const uint32_t size = le16(entry + 2) == TIFF_SHORT ? 2 : 4;
        uint8_t* at = (le32(entry + 4) * size <= 4 ? &bytes[ifd + 2 + 12 * e + 8] : &bytes[le32(entry + 8)]) + i * size;
        if (size == 2)
            putLe16(at, change(le16(at)));
        else
            putLe32(at, change(le32(at)));
    }
}

// What a patterned file (writePatterned) damaged after it was written
// gives: its stored rows, the rows its iterator gives until it stops and
// why it tells they are not the file's.
struct PatternRead {
    std::vector<std::vector<uint8_t>> stored;
    std::vector<std::vector<uint8_t>> got;
    std::string failure;
};

PatternRead readDamagedPattern(ImageFormatCodec& codec, const std::string& path, uint16_t compression, uint16_t bits,
                               bool tiled, const std::function<void(std::vector<uint8_t>&)>& damage) {
    PatternRead read;
    ::unlink(path.c_str());
    read.stored = writePatterned(path, compression, bits, tiled);
    // What libtiff's tools make of the whole file is what was stored.
    EXPECT_EQ(rastertool::codecDecode(codec, path), rastertool::toolDecode("tifftopnm", path));
    std::vector<uint8_t> bytes = vextest::readFile(path);
    damage(bytes);
    vextest::writeFile(path, bytes.data(), bytes.size());
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (rows == nullptr) {
        ADD_FAILURE() << "no rows";
        return read;
    }
    read.got = rowsUntilStopped(*rows);
    read.failure = codectest::readFailureOf(*rows);
    return read;
}

// A compressed strip or tile whose data decodes to fewer rows than it
// holds (its byte count halved, inside the file): while a later strip, or
// a later band's tile, lies whole inside the file, the rows it lacks read
// as zeros and the later rows as stored; where none does, the rows end at
// the first row it gave nothing of, after the rows it decoded. The
// iterator tells which strip or tile it was.
TEST_F(TiffReadTest, ACompressedStripOrTileThatDecodesShortEndsTheRowsWhenNothingFollows) {
    constexpr uint32_t kFar = 0x7FFFFFF0;
    struct Case {
        const char* name;
        uint16_t compression;
        uint16_t bits;
        bool tiled;
        std::vector<uint32_t> halved;  // strips or tiles
        std::vector<uint32_t> past;    // moved past the end of the file
        uint32_t firstShortRow;
        bool ends;
        const char* failure;  // its start
    };
    const char* strip1 = "TIFF data for rows 16 to 31 ";
    const char* strip3 = "TIFF data for rows 48 to 63 ";
    const Case cases[] = {
        {"PackBits, the second strip", COMPRESSION_PACKBITS, 8, false, {1}, {}, 16, false, strip1},
        {"PackBits, the last strip", COMPRESSION_PACKBITS, 8, false, {3}, {}, 48, true, strip3},
        {"LZW, the second strip", COMPRESSION_LZW, 8, false, {1}, {}, 16, false, strip1},
        {"LZW, the last strip", COMPRESSION_LZW, 8, false, {3}, {}, 48, true, strip3},
        {"LZW, the second strip, the later ones past the end", COMPRESSION_LZW, 8, false, {1}, {2, 3}, 16, true,
         strip1},
        {"Deflate, the second strip", COMPRESSION_ADOBE_DEFLATE, 8, false, {1}, {}, 16, false, strip1},
        {"Deflate, the last strip", COMPRESSION_ADOBE_DEFLATE, 8, false, {3}, {}, 48, true, strip3},
        {"Group 4, the second strip", COMPRESSION_CCITTFAX4, 1, false, {1}, {}, 16, false, strip1},
        {"Group 4, the last strip", COMPRESSION_CCITTFAX4, 1, false, {3}, {}, 48, true, strip3},
        // Decoded a whole strip at a time.
        {"LZMA, bitonal, the second strip", COMPRESSION_LZMA, 1, false, {1}, {}, 16, false, strip1},
        {"LZMA, bitonal, the last strip", COMPRESSION_LZMA, 1, false, {3}, {}, 48, true, strip3},
        {"Zstandard, bitonal, the last strip", COMPRESSION_ZSTD, 1, false, {3}, {}, 48, true, strip3},
        {"Deflate tiles, the second band", COMPRESSION_ADOBE_DEFLATE, 8, true, {2, 3}, {}, 16, false,
         "TIFF data for the tile at column 0, row 16 "},
        {"LZW tiles, the second band", COMPRESSION_LZW, 8, true, {2, 3}, {}, 16, false,
         "TIFF data for the tile at column 0, row 16 "},
        {"LZW tiles, one tile of the last band", COMPRESSION_LZW, 8, true, {7}, {}, 48, false,
         "TIFF data for the tile at column 16, row 48 "},
        {"LZW tiles, the last band", COMPRESSION_LZW, 8, true, {6, 7}, {}, 48, true,
         "TIFF data for the tile at column 0, row 48 "},
        {"LZW tiles, the second band, the later ones past the end", COMPRESSION_LZW, 8, true, {2, 3}, {4, 5, 6, 7},
         16, true, "TIFF data for the tile at column 0, row 16 "},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto damage = [&](std::vector<uint8_t>& bytes) {
            const uint16_t counts = c.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
            for (const uint32_t i : c.halved)
                changeArrayEntry(bytes, counts, i, [](uint32_t count) { return count / 2; });
            for (const uint32_t i : c.past)
                changeArrayEntry(bytes, c.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, i,
                                 [](uint32_t) { return kFar; });
        };
        const PatternRead read =
            readDamagedPattern(codec, dir.file("short.tif"), c.compression, c.bits, c.tiled, damage);
        const std::vector<std::vector<uint8_t>>& stored = read.stored;
        const std::vector<std::vector<uint8_t>>& got = read.got;
        const std::string& failure = read.failure;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(failure.compare(0, std::strlen(c.failure), c.failure), 0) << failure;
        for (uint32_t y = 0; y < c.firstShortRow; ++y)
            EXPECT_EQ(got[y], stored[y]) << "row " << y;
        const std::vector<uint8_t> zeros(stored[0].size(), 0);
        if (c.ends) {
            // Some rows decoded, then one of zeros, the last.
            ASSERT_GT(got.size(), c.firstShortRow + 1);
            ASSERT_LT(got.size(), c.firstShortRow + 16);
            EXPECT_EQ(got.back(), zeros);
            EXPECT_EQ(got[c.firstShortRow], stored[c.firstShortRow]);
            for (size_t y = c.firstShortRow; y + 1 < got.size(); ++y)
                EXPECT_NE(got[y], zeros) << "row " << y;
            continue;
        }
        // Every row: the short strip's (or band's) last row lacks its data,
        // the rows after it are as stored.
        ASSERT_EQ(got.size(), stored.size());
        EXPECT_NE(got[c.firstShortRow + 15], stored[c.firstShortRow + 15]);
        for (size_t y = c.firstShortRow + 16; y < got.size(); ++y)
            EXPECT_EQ(got[y], stored[y]) << "row " << y;
    }
}

// The parts (strips of 8 rows, or tiles of 16 x 16) of an uncompressed
// HEIGHT x WIDTH image of SAMPLES 8-bit samples (gray or RGB), none of
// whose samples is zero, in a file whose directory comes first.
std::vector<uint8_t> uncompressedParts(uint32_t width, uint32_t height, uint16_t samples, bool tiled) {
    const auto sample = [&](uint32_t x, uint32_t y, uint32_t s) {
        return static_cast<uint8_t>((x * 7 + y * 13 + s * 5) % 250 + 1);
    };
    std::vector<std::vector<uint8_t>> parts;
    const uint32_t side = tiled ? 16 : 8;
    const uint32_t across = tiled ? (width + side - 1) / side : 1;
    for (uint32_t top = 0; top < height; top += side)
        for (uint32_t t = 0; t < across; ++t) {
            std::vector<uint8_t> part;
            // A tile holds its whole side, past the image too; a strip
            // its rows.
            const uint32_t rows = tiled ? side : std::min(side, height - top);
            const uint32_t left = tiled ? t * side : 0, columns = tiled ? side : width;
            for (uint32_t y = top; y < top + rows; ++y)
                for (uint32_t x = left; x < left + columns; ++x)
                    for (uint32_t s = 0; s < samples; ++s)
                        part.push_back(sample(x, y, s));
            parts.push_back(part);
        }
    std::vector<tifftest::Field> fields = {{256, 4, {width}},
                                           {257, 4, {height}},
                                           {258, 3, std::vector<uint32_t>(samples, 8)},
                                           {259, 3, {COMPRESSION_NONE}},
                                           {262, 3, {samples == 3 ? 2u : 1u}},
                                           {277, 3, {samples}}};
    if (tiled) {
        fields.push_back({322, 4, {side}});
        fields.push_back({323, 4, {side}});
    } else {
        fields.push_back({278, 4, {side}});
    }
    return tifftest::partsAfterDirectoryTiff(fields, parts, tiled);
}

// What Pillow reads of FILE as RGB, a file cut short read as far as it goes.
RgbImage pillowRgb(const std::string& file) {
    const char* script = "import sys\n"
                         "from PIL import Image, ImageFile\n"
                         "ImageFile.LOAD_TRUNCATED_IMAGES = True\n"
                         "im = Image.open(sys.argv[1])\n"
                         "im.load()\n"
                         "sys.stdout.buffer.write(b'P6 %d %d 255\\n' % im.size + im.convert('RGB').tobytes())\n";
    return rastertool::parsePnm(rastertool::runTool({vextest::kPython, "-c", script, file}));
}

// An uncompressed strip or tile that the file ends inside gives the rows
// the file holds whole, as Pillow reads them: a strip's rows end at the
// first row the file lacks, tiles give every row (those the file lacks as
// zeros). The iterator tells which strip or tile the file ends inside.
TEST_F(TiffReadTest, AnUncompressedStripOrTileTheFileEndsInsideGivesTheRowsItHoldsWhole) {
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    struct Case {
        const char* name;
        uint16_t samples;
        bool tiled;
        uint32_t part;  // the strip or tile the file ends inside
        uint32_t wholeRows;
        int32_t delivered;
        const char* failure;
    };
    constexpr uint32_t kWidth = 40, kHeight = 60;
    const Case cases[] = {
        {"gray strips", 1, false, 3, 5, 30, "TIFF file ends inside the data for rows 24 to 31"},
        {"RGB strips", 3, false, 3, 5, 30, "TIFF file ends inside the data for rows 24 to 31"},
        {"gray tiles", 1, true, 4, 6, kHeight, "TIFF file ends inside the data for the tile at column 16, row 16"},
        {"RGB tiles", 3, true, 4, 6, kHeight, "TIFF file ends inside the data for the tile at column 16, row 16"},
        // The first strip: the rows it holds, then the first it lacks.
        {"gray, the first strip", 1, false, 0, 3, 4, "TIFF file ends inside the data for rows 0 to 7"},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = uncompressedParts(kWidth, kHeight, c.samples, c.tiled);
        const std::string whole = dir.file("whole.tif");
        vextest::writeFile(whole, bytes.data(), bytes.size());
        ASSERT_EQ(rastertool::codecDecode(codec, whole), rastertool::toolDecode("tifftopnm", whole));
        // Cut a few bytes into the row after the whole ones.
        const uint32_t rowBytes = (c.tiled ? 16 : kWidth) * c.samples;
        const uint32_t at = bitonal::tiffTagValues(bytes, c.tiled ? 324 : 273).value(bytes, c.part);
        bytes.resize(at + c.wholeRows * rowBytes + 7);
        const std::string path = dir.file("cut.tif");
        vextest::writeFile(path, bytes.data(), bytes.size());

        const RgbImage pillow = pillowRgb(path);
        EXPECT_FALSE(pillow == pillowRgb(whole));
        EXPECT_EQ(rastertool::codecDecode(codec, path), pillow);
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rowsUntilStopped(*rows).size(), size_t(c.delivered));
        EXPECT_EQ(codectest::readFailureOf(*rows), c.failure);
    }
}

// The rows an uncompressed strip the file ends inside holds are read from
// the file as libtiff reads the whole file's: bitonal rows stored last bit
// first come out first bit first.
TEST_F(TiffReadTest, ACutUncompressedStripGivesItsRowsInLibtiffsBitOrder) {
    constexpr uint32_t kRowBytes = 5, kRows = 16;
    std::vector<std::vector<uint8_t>> strips(2);
    for (uint32_t i = 0; i < kRows * kRowBytes; ++i)
        strips[i / (8 * kRowBytes)].push_back(uint8_t(i * 37 + 11));
    const std::vector<uint8_t> bytes = tifftest::partsAfterDirectoryTiff({{256, 4, {kRowBytes * 8}},
                                                                          {257, 4, {kRows}},
                                                                          {258, 3, {1}},
                                                                          {259, 3, {COMPRESSION_NONE}},
                                                                          {262, 3, {PHOTOMETRIC_MINISWHITE}},
                                                                          {266, 3, {FILLORDER_LSB2MSB}},
                                                                          {277, 3, {1}},
                                                                          {278, 4, {8}}},
                                                                         strips);
    const std::string whole = dir.file("whole.tif"), cut = dir.file("cut.tif");
    vextest::writeFile(whole, bytes.data(), bytes.size());
    // Three rows of the second strip and a part of the fourth.
    vextest::writeFile(cut, bytes.data(), bytes.size() - 8 * kRowBytes + 3 * kRowBytes + 2);
    std::vector<std::vector<uint8_t>> expected;
    TIFF* tiff = TIFFOpen(whole.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    for (uint32_t y = 0; y < 11; ++y) {
        expected.emplace_back(kRowBytes, 0);
        ASSERT_EQ(TIFFReadScanline(tiff, expected.back().data(), y, 0), 1);
    }
    TIFFClose(tiff);
    // Not the stored bytes: their bits were reversed.
    EXPECT_NE(expected[9], std::vector<uint8_t>(strips[1].begin() + kRowBytes, strips[1].begin() + 2 * kRowBytes));

    codectest::DiagnosticCapture quiet;
    auto frame = frameOf(cut);
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_NE(rows, nullptr);
    const std::vector<std::vector<uint8_t>> got = rowsUntilStopped(*rows);
    ASSERT_EQ(got.size(), 12u);
    for (uint32_t y = 0; y < 11; ++y)
        EXPECT_EQ(got[y], expected[y]) << "row " << y;
    EXPECT_EQ(got.back(), std::vector<uint8_t>(kRowBytes, 0));
    EXPECT_EQ(codectest::readFailureOf(*rows), "TIFF file ends inside the data for rows 8 to 15");
}

// A first strip, or band of tiles, whose data lies past the end of the file
// reads as zeros, as a later one does, and the rows after it as stored;
// the iterator tells which part of the file it lacks.
TEST_F(TiffReadTest, AFirstStripOrBandPastTheEndReadsAsZerosAndTheRestAsStored) {
    struct Case {
        const char* name;
        uint16_t compression;
        uint16_t bits;
        bool tiled;
        const char* failure;
    };
    const char* strip0 = "TIFF data for rows 0 to 15 lies past the end of the file";
    const char* tile0 = "TIFF data for the tile at column 0, row 0 lies past the end of the file";
    const Case cases[] = {
        {"uncompressed strips", COMPRESSION_NONE, 8, false, strip0},
        {"uncompressed bitonal strips", COMPRESSION_NONE, 1, false, strip0},
        {"uncompressed tiles", COMPRESSION_NONE, 8, true, tile0},
        {"LZW strips", COMPRESSION_LZW, 8, false, strip0},
        {"PackBits strips", COMPRESSION_PACKBITS, 8, false, strip0},
        {"Group 4 strips", COMPRESSION_CCITTFAX4, 1, false, strip0},
        {"Deflate tiles", COMPRESSION_ADOBE_DEFLATE, 8, true, tile0},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first strip, or both tiles of the first band, moved past the
        // end of the file.
        const auto damage = [&](std::vector<uint8_t>& bytes) {
            for (uint32_t i = 0; i < (c.tiled ? 2u : 1u); ++i)
                changeArrayEntry(bytes, c.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, i,
                                 [](uint32_t) { return 0x7FFFFFF0u; });
        };
        const PatternRead read =
            readDamagedPattern(codec, dir.file("first.tif"), c.compression, c.bits, c.tiled, damage);
        EXPECT_EQ(read.failure, c.failure);
        ASSERT_EQ(read.got.size(), read.stored.size());
        // Zeros, white for bitonal rows (a set bit is black); the later rows
        // as stored, which is what the whole file gives.
        for (uint32_t y = 0; y < 16; ++y)
            EXPECT_EQ(read.got[y], std::vector<uint8_t>(read.got[y].size(), 0)) << "row " << y;
        for (size_t y = 16; y < read.got.size(); ++y)
            EXPECT_EQ(read.got[y], read.stored[y]) << "row " << y;
    }
}

// A CCITT strip that decodes short gives its rows before the one its data
// ends in, as libtiff decodes them (a row of the wrong length among them,
// for the width of 13); that row is left out and ends the rows. Where the
// data ends is judged by libtiff's own tools.
TEST_F(TiffReadTest, AShortCcittStripEndsAtTheRowItsDataEndsIn) {
    ASSERT_TRUE(vextest::requireTool("tiffinfo"));
    codectest::DiagnosticCapture quiet;
    for (const uint32_t width : {13u, 16u, 17u}) {
        SCOPED_TRACE(width);
        const uint32_t rowBytes = (width + 7) / 8;
        const std::string path = dir.file("g4-" + std::to_string(width) + ".tif");
        ASSERT_TRUE(tifftest::writeTiff(path, 64, int32_t(width), [](TIFF* t) {
            photometricBits(t, PHOTOMETRIC_MINISWHITE, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        }, [&](int32_t y, std::vector<uint8_t>& row) {
            row.assign(rowBytes, 0);
            for (uint32_t x = 0; x < width; ++x)
                if ((x * 7 + uint32_t(y) * 11 + x * uint32_t(y)) % 5 < 2)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }));
        // The last strip's byte count halved, inside the file.
        std::vector<uint8_t> bytes = vextest::readFile(path);
        changeArrayEntry(bytes, TIFFTAG_STRIPBYTECOUNTS, 3, [](uint32_t count) { return count / 2; });
        vextest::writeFile(path, bytes.data(), bytes.size());
        // libtiff's decoder warns that its data ended at line L of the
        // strip; of the width of 13 it warns of a row of the wrong length
        // before.
        const vextest::CommandResult info = vextest::run({"tiffinfo", "-D", path});
        const std::string atLine = "Premature EOF at line ";
        const size_t at = info.errors.find(atLine);
        ASSERT_NE(at, std::string::npos) << info.errors;
        const uint32_t unfinished = 48 + uint32_t(std::stoul(info.errors.substr(at + atLine.size())));
        EXPECT_EQ(info.errors.find("Line length mismatch") < at, width == 13) << info.errors;
        // libtiff's rows, to the one before.
        std::vector<uint8_t> strips(64 * rowBytes, 0);
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        for (uint32_t s = 0; s < 4; ++s)
            TIFFReadEncodedStrip(tiff, s, strips.data() + s * 16 * rowBytes, 16 * rowBytes);
        TIFFClose(tiff);

        const FrameRows read = readRows(path);
        const std::vector<std::vector<uint8_t>>& got = read.rows;
        // Its rows, then the one its decoder cannot finish, as zeros.
        ASSERT_EQ(got.size(), unfinished + 1);
        EXPECT_EQ(got.back(), std::vector<uint8_t>(rowBytes, 0));
        const uint8_t used = uint8_t(0xFF << (8 * rowBytes - width));
        for (uint32_t y = 0; y < unfinished; ++y) {
            std::vector<uint8_t> expected(strips.begin() + y * rowBytes, strips.begin() + (y + 1) * rowBytes);
            expected.back() &= used;
            EXPECT_EQ(got[y], expected) << "row " << y;
        }
        EXPECT_EQ(read.failure.rfind("TIFF data for rows 48 to 63 ", 0), 0u);
    }
}

// A CCITT row that libtiff decodes is given as libtiff's tools give it,
// even one its decoder warns of (garbled, of the wrong length, holding
// codes that are none, cut short by an end of line), and the damage is
// told, naming the first strip it is in. The row its data ends in (libtiff
// does not read it, or its decoder warns the data ended) or, in Group 4
// data, that meets an end of line (its end of data) ends its strip: the
// rest of the strip reads as zeros and later strips as stored; in the last
// strip, it ends the rows. Every file is of 61 x 48 pixels, in strips
// of 16 rows or one strip, a row of the second strip damaged (its middle
// row 24, or its last row 31), and is judged against tiffcp's uncompressed
// copy (made ignoring read errors, for the files whose data ends early).
TEST_F(TiffReadTest, ACcittRowLibtiffDecodesIsGivenAndTheRowItsDataEndsInEndsItsStrip) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    using faxtest::Coding;
    using faxtest::Damage;
    struct Case {
        const char* name;
        Coding coding;
        Damage damage;
        uint32_t row;
        uint32_t rowsPerStrip;
        uint32_t endsAt;  // the first row not given, or the height
    };
    constexpr uint32_t kAll = 48;
    const Case cases[] = {
        {"Group 3 1D, row 24 garbled", Coding::kG3OneD, Damage::kGarbled, 24, 16, kAll},
        {"Group 3 1D, row 31 garbled, one strip", Coding::kG3OneD, Damage::kGarbled, 31, 48, kAll},
        {"Group 3 1D, row 24 a pixel short", Coding::kG3OneD, Damage::kShort, 24, 16, kAll},
        {"Group 3 1D, data cut in row 24, one strip", Coding::kG3OneD, Damage::kCut, 24, 48, 25},
        {"Group 3 1D, row 24 zeroed", Coding::kG3OneD, Damage::kZeroed, 24, 16, kAll},
        {"Group 3 2D, row 31 garbled", Coding::kG3TwoD, Damage::kGarbled, 31, 16, kAll},
        {"Group 3 2D, row 24 a pixel short, one strip", Coding::kG3TwoD, Damage::kShort, 24, 48, kAll},
        {"Group 3 2D, data cut in row 24", Coding::kG3TwoD, Damage::kCut, 24, 16, 25},
        {"Group 4, row 24 garbled", Coding::kG4, Damage::kGarbled, 24, 16, kAll},
        {"Group 4, row 31 garbled into an end of line, one strip", Coding::kG4, Damage::kGarbled, 31, 48, 31},
        {"Group 4, row 31 garbled into an end of line", Coding::kG4, Damage::kGarbled, 31, 16, 31},
        {"Group 4, data cut in row 31, one strip", Coding::kG4, Damage::kCut, 31, 48, 31},
        // An end of line in row 23, where the bytes of row 24 start.
        {"Group 4, row 24 zeroed, one strip", Coding::kG4, Damage::kZeroed, 24, 48, 23},
        {"Group 4, row 24 zeroed", Coding::kG4, Damage::kZeroed, 24, 16, 23},
        {"RLE, row 24 garbled", Coding::kRle, Damage::kGarbled, 24, 16, kAll},
        {"RLE, row 31 a pixel short, one strip", Coding::kRle, Damage::kShort, 31, 48, kAll},
        {"RLE, data cut in row 24, one strip", Coding::kRle, Damage::kCut, 24, 48, 25},
        // An end of line before its first pixel: the rows after it coded
        // again.
        {"RLE, row 24 zeroed, one strip", Coding::kRle, Damage::kZeroed, 24, 48, kAll},
        // Rows on even bytes of the strip, which libtiff's decoder does not
        // find: it warns of rows of the wrong length from row 1 on.
        {"RLE/W, as coded", Coding::kRleWord, Damage::kNone, 0, 16, kAll},
        {"RLE/W, row 24 garbled, one strip", Coding::kRleWord, Damage::kGarbled, 24, 48, kAll},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const faxtest::FaxPage page{c.coding, 61, kAll, c.rowsPerStrip, c.damage, c.row};
        const std::string path = dir.file("fax.tif"), copy = dir.file("copy.tif");
        const std::vector<uint8_t> bytes = page.file();
        vextest::writeFile(path, bytes.data(), bytes.size());
        ::unlink(copy.c_str());
        vextest::run({"tiffcp", "-i", "-c", "none", path, copy});
        const FrameRows got = readRows(path);
        const FrameRows expected = readRows(copy);
        ASSERT_EQ(expected.rows.size(), kAll);
        // The damaged strip's rows end; a later strip's are as stored.
        const uint32_t stripEnd = (c.endsAt / c.rowsPerStrip + 1) * c.rowsPerStrip;
        ASSERT_EQ(got.rows.size(), stripEnd >= kAll ? std::min(c.endsAt + 1, kAll) : kAll);
        for (uint32_t y = 0; y < got.rows.size(); ++y) {
            const bool given = y < c.endsAt || y >= stripEnd;
            EXPECT_EQ(got.rows[y], given ? expected.rows[y] : std::vector<uint8_t>(8, 0)) << "row " << y;
        }
        const uint32_t told = c.damage == Damage::kNone ? 0 : c.row / c.rowsPerStrip * c.rowsPerStrip;
        const std::string strip = "TIFF data for rows " + std::to_string(told) + " to " +
                                  std::to_string(std::min(told + c.rowsPerStrip, kAll) - 1) + " ";
        EXPECT_EQ(got.failure.rfind(strip, 0), 0u) << got.failure;
    }
}

// PackBits runs may not cross rows, but writers that pack a whole strip at
// once let them: libtiff decodes such a strip whole (as its tools copy it)
// and gets its rows right, while its row decoder cuts the crossing run
// short. Every row reads as the samples stored and as libtiff's
// whole-strip decode gives it (tiffcp, uncompressing), untold, for every
// reader of PackBits strips a row at a time (bitonal, 4 and 8 bits, 16
// bits, RGB), the runs crossing in the first strip, a later one or all,
// from a strip's first row or a later one. Separate planes, decoded a strip
// at a time (which tiffcp copies a row at a time), read as Pillow reads
// them.
TEST_F(TiffReadTest, APackBitsStripWhoseRunsCrossRowsReadsWhole) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    const packbitstest::PackBitsImage cases[] = {
        {"gray, one strip", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 12, {0}},
        {"gray, the first of three strips", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 4, {0}},
        {"gray, the second of three strips", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 4, {1}},
        {"gray, every strip", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 4, {0, 1, 2}},
        {"gray, the second strip from its third row", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 4, {1}, 2},
        {"gray, min-is-white, the last strip", 30, 11, 8, 1, PHOTOMETRIC_MINISWHITE, 4, {2}},
        {"bitonal, one strip", 61, 16, 1, 1, PHOTOMETRIC_MINISWHITE, 16, {0}},
        {"bitonal, the third of four strips", 61, 16, 1, 1, PHOTOMETRIC_MINISBLACK, 4, {2}},
        {"gray of 4 bits, the second strip", 29, 12, 4, 1, PHOTOMETRIC_MINISBLACK, 6, {1}},
        {"gray of 16 bits, one strip", 15, 12, 16, 1, PHOTOMETRIC_MINISBLACK, 12, {0}},
        {"RGB, the second strip", 10, 12, 8, 3, PHOTOMETRIC_RGB, 6, {1}},
        {"RGB planes, every strip", 30, 8, 8, 3, PHOTOMETRIC_RGB, 4, {0, 1}, 0, PLANARCONFIG_SEPARATE},
    };
    for (const packbitstest::PackBitsImage& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("crossing.tif"), copy = dir.file("copy.tif"), stored = dir.file("stored.tif");
        const std::vector<uint8_t> packed = c.packedFile(), plain = c.storedFile();
        vextest::writeFile(path, packed.data(), packed.size());
        vextest::writeFile(stored, plain.data(), plain.size());
        codectest::DiagnosticCapture told;
        const FrameRows got = readRows(path);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.rows, readRows(stored).rows);
        if (c.planar == PLANARCONFIG_SEPARATE) {
            EXPECT_EQ(rastertool::codecDecode(codec, path), pillowRgb(path));
            // Each plane read a row at a time finds its runs crossing rows,
            // as contiguous strips do, and gives the same rows.
            codectest::DiagnosticCapture byRowTold;
            codectest::PixelLimit low(kPlaneRowsLimit);
            const FrameRows byRow = readRows(path);
            EXPECT_EQ(byRow.failure, "");
            EXPECT_EQ(byRow.rows, got.rows);
            EXPECT_TRUE(std::any_of(byRowTold.messages.begin(), byRowTold.messages.end(), [](const std::string& m) {
                return m.find("PackBitsDecode: Discarding") != std::string::npos;
            }));
        } else {
            ::unlink(copy.c_str());
            const vextest::CommandResult copied = vextest::run({"tiffcp", "-c", "none", path, copy});
            ASSERT_EQ(copied.exitCode, 0) << copied.errors;
            EXPECT_EQ(copied.errors, "");
            EXPECT_EQ(got.rows, readRows(copy).rows);
        }
        // Read a row at a time, the runs were found crossing rows.
        const bool crossed = std::any_of(told.messages.begin(), told.messages.end(), [](const std::string& m) {
            return m.find("PackBitsDecode: Discarding") != std::string::npos;
        });
        EXPECT_EQ(crossed, c.planar == PLANARCONFIG_CONTIG);
    }
}

// A PackBits run that reaches past the end of its strip or tile, the
// strip's rows read one at a time (the run in its last row), decoded whole
// (its runs crossing rows, or in separate planes) or in tiles, harms none
// of its rows: every row reads as stored and as tiffcp's uncompressed copy
// (tiffcp warns and copies every row), and nothing is told. A strip read a
// row at a time stays so: under a limit that one strip passes, its rows
// are all read.
TEST_F(TiffReadTest, APackBitsRunPastTheEndOfItsStripOrTileHarmsNoRow) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    for (const packbitstest::PackBitsImage& c : packbitstest::overshootingImages()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("over.tif"), copy = dir.file("copy.tif"), stored = dir.file("stored.tif");
        const std::vector<uint8_t> packed = c.packedFile(), plain = c.storedFile();
        vextest::writeFile(path, packed.data(), packed.size());
        vextest::writeFile(stored, plain.data(), plain.size());
        ::unlink(copy.c_str());
        const vextest::CommandResult copied = vextest::run({"tiffcp", "-c", "none", path, copy});
        ASSERT_EQ(copied.exitCode, 0) << copied.errors;
        EXPECT_NE(copied.errors.find("Discarding " + std::to_string(c.overshoot) + " bytes"), std::string::npos)
            << copied.errors;
        codectest::DiagnosticCapture quiet;
        const FrameRows got = readRows(path);
        EXPECT_EQ(got.failure, "");
        EXPECT_EQ(got.rows, readRows(stored).rows);
        EXPECT_EQ(got.rows, readRows(copy).rows);
        if (c.rowsPerStrip == c.height && c.planar == PLANARCONFIG_CONTIG && c.crossing.empty()) {
            const codectest::PixelLimit limit(int64_t{c.rowBytes()} * c.height - 1);
            const FrameRows limited = readRows(path);
            EXPECT_EQ(limited.failure, "");
            EXPECT_EQ(limited.rows, got.rows);
        }
    }
}

// A PackBits strip whose runs cross rows and that is damaged besides gives
// the rows before its fault, and tells it in the words of any strip so
// damaged: its data ending (the rows its data fills, the rest of the strip
// zeros, later strips as stored), or (not decoded whole) a strip beyond the
// buffer limit (the rows before the crossing run).
TEST_F(TiffReadTest, ADamagedPackBitsStripWhoseRunsCrossRowsGivesTheRowsBeforeItsFault) {
    // Rows of 30 bytes, 4 a strip; the second and third strips packed
    // whole from their third row.
    const packbitstest::PackBitsImage image{"gray", 30, 12, 8, 1, PHOTOMETRIC_MINISBLACK, 4, {1, 2}, 2};
    // The stored bytes of strip 1 cut 5 bytes into its last row.
    std::vector<uint8_t> cut = image.stored(0, 1);
    cut.resize(95);
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>(uint32_t, uint32_t)> strip;
        int64_t limit;
        uint32_t zerosFrom;  // rows of zeros, to the end of their strip
        std::string failure;
    } cases[] = {
        {"data ending inside a row",
         [&](uint32_t p, uint32_t s) { return s == 1 ? image.pack(s, cut) : image.packed(p, s); }, 0, 7,
         "TIFF data for rows 4 to 7 ends before its rows: its " + std::to_string(image.pack(1, cut).size()) +
             " bytes of PackBits data decode to fewer than the 120 bytes its rows need"},
        {"strips beyond the limit", [&](uint32_t p, uint32_t s) { return image.packed(p, s); }, 100, 6,
         "TIFF frame of 30 x 12 pixels: one strip holds 120 bytes, beyond the limit of 100 bytes"},
    };
    const std::string path = dir.file("damaged.tif"), stored = dir.file("stored.tif");
    const std::vector<uint8_t> plain = image.storedFile();
    vextest::writeFile(stored, plain.data(), plain.size());
    const std::vector<std::vector<uint8_t>> expected = readRows(stored).rows;
    ASSERT_EQ(expected.size(), 12u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = image.file(COMPRESSION_PACKBITS, c.strip);
        vextest::writeFile(path, bytes.data(), bytes.size());
        codectest::DiagnosticCapture quiet;
        const std::unique_ptr<codectest::PixelLimit> limit =
            c.limit > 0 ? std::make_unique<codectest::PixelLimit>(c.limit) : nullptr;
        const FrameRows got = readRows(path);
        EXPECT_EQ(got.failure, c.failure);
        ASSERT_EQ(got.rows.size(), expected.size());
        for (uint32_t y = 0; y < expected.size(); ++y) {
            const bool zeros = y >= c.zerosFrom && y / 4 == c.zerosFrom / 4;
            EXPECT_EQ(got.rows[y], zeros ? std::vector<uint8_t>(30, 0) : expected[y]) << "row " << y;
        }
    }
}

// Rows of a JPEG-coded FILE as libtiff reads them one after another
// (YCbCr as RGB; 1 byte a pixel for gray, 3 for colour), and the first row
// whose reading brought libjpeg's warning that the data ended (-1: none).
struct JpegRows {
    std::vector<std::vector<uint8_t>> rows;
    int32_t ended = -1;
};

JpegRows libtiffJpegRows(const std::string& path, uint16_t sample = 0) {
    struct Watch {
        int32_t row = 0;
        int32_t ended = -1;
    } watch;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(
        options,
        [](TIFF*, void* data, const char*, const char* format, va_list arguments) {
            auto* seen = static_cast<Watch*>(data);
            char text[256];
            std::vsnprintf(text, sizeof text, format, arguments);
            if (seen->ended < 0 && std::strstr(text, "Premature end of JPEG") != nullptr)
                seen->ended = seen->row;
            return 1;
        },
        &watch);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    JpegRows read;
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return read;
    }
    uint16_t photometric = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    for (watch.row = 0; watch.row < int32_t(height); ++watch.row) {
        read.rows.emplace_back(size_t(TIFFScanlineSize64(tiff)), 0);
        TIFFReadScanline(tiff, read.rows.back().data(), uint32_t(watch.row), sample);
    }
    TIFFClose(tiff);
    read.ended = watch.ended;
    return read;
}

// Whether a row a frame gave (1 or 4 bytes a pixel) holds the pixels of
// the same row read another way (1 or 3 bytes a pixel).
bool samePixels(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
    if (got.size() == expected.size())
        return got == expected;
    if (got.size() / 4 != expected.size() / 3)
        return false;
    for (size_t i = 0; i < expected.size() / 3; ++i)
        if (!std::equal(&got[4 * i], &got[4 * i + 3], &expected[3 * i]))
            return false;
    return true;
}

// A JPEG-coded strip whose data ends before its rows (its byte count
// halved, inside the file), which libjpeg would complete with gray: its
// rows end before the row of coded blocks (8 rows, 16 where YCbCr is
// sampled 2 x 2 down) that libjpeg decodes when it tells the data ended,
// and the rows after it in the strip are zeros; where nothing follows, the
// rows end there. A tile so cut gives no rows. The iterator tells which
// strip or tile it was, in the words of a compressed strip that decoded
// short. Where libjpeg tells is learned from libtiff reading the rows.
TEST_F(TiffReadTest, AJpegStripOrTileCutShortEndsBeforeTheRowOfBlocksWhereItsDataEnds) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    struct Case {
        const char* name;
        uint16_t samples;
        std::vector<const char*> copy;  // tiffcp options making the coded file
        uint32_t part;                  // the strip or tile halved
        uint32_t blockRows;
        bool ends;
        const char* failure;  // its start
    };
    const std::vector<const char*> strips = {"-c", "jpeg", "-r", "32"};
    const std::vector<const char*> rgbStrips = {"-c", "jpeg:r", "-r", "32"};
    const std::vector<const char*> tiles = {"-c", "jpeg", "-t", "-w", "32", "-l", "32"};
    const char* strip0 = "TIFF data for rows 0 to 31 ends before its rows: its ";
    const char* strip1 = "TIFF data for rows 32 to 63 ends before its rows: its ";
    const Case cases[] = {
        {"gray, the first strip", 1, strips, 0, 8, false, strip0},
        {"gray, the last strip", 1, strips, 1, 8, true, strip1},
        {"RGB, the last strip", 3, rgbStrips, 1, 8, true, strip1},
        {"YCbCr, the first strip", 3, strips, 0, 16, false, strip0},
        {"YCbCr, the last strip", 3, strips, 1, 16, true, strip1},
        {"gray tiles, the last tile", 1, tiles, 3, 32, false,
         "TIFF data for the tile at column 32, row 32 ends before its rows: its "},
        {"YCbCr tiles, the first tile", 3, tiles, 0, 32, false,
         "TIFF data for the tile at column 0, row 0 ends before its rows: its "},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tiled = c.copy.size() > 4;
        const std::string plain = dir.file("plain.tif"), whole = dir.file("whole.tif"), cut = dir.file("cut.tif");
        for (const std::string& file : {plain, whole, cut})
            ::unlink(file.c_str());
        ASSERT_TRUE(tifftest::writeTiff(plain, 64, 64, [&](TIFF* t) {
            photometricBits(t, c.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB, 8, c.samples);
        }, [&](int32_t y, std::vector<uint8_t>& row) {
            row.resize(64 * size_t(c.samples));
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t((i * 5 + size_t(y) * 3 + (i * size_t(y)) % 7 * 9) % 256);
        }));
        std::vector<std::string> argv = {"tiffcp"};
        argv.insert(argv.end(), c.copy.begin(), c.copy.end());
        argv.insert(argv.end(), {plain, whole});
        rastertool::runTool(argv);
        std::vector<uint8_t> bytes = vextest::readFile(whole);
        changeArrayEntry(bytes, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, c.part,
                         [](uint32_t count) { return count / 2; });
        vextest::writeFile(cut, bytes.data(), bytes.size());

        auto frame = frameOf(whole);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        const std::vector<std::vector<uint8_t>> stored = rowsUntilStopped(*rows);
        ASSERT_EQ(stored.size(), 64u);
        EXPECT_EQ(codectest::readFailureOf(*rows), "");
        frame = frameOf(cut);
        ASSERT_NE(frame, nullptr);
        rows.reset(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        const std::vector<std::vector<uint8_t>> got = rowsUntilStopped(*rows);
        const std::string failure = codectest::readFailureOf(*rows);
        EXPECT_EQ(failure.compare(0, std::strlen(c.failure), c.failure), 0) << failure;
        EXPECT_NE(failure.find("coded data decode to fewer than"), std::string::npos) << failure;

        // The first row not given: where libtiff's reading of the rows
        // tells, up to the next row of blocks; a tile's top.
        uint32_t first = tiled ? c.part / 2 * 32 : c.part * 32;
        if (!tiled) {
            const JpegRows libtiff = libtiffJpegRows(cut);
            ASSERT_GE(libtiff.ended, int32_t(first));
            ASSERT_LT(libtiff.ended, int32_t(first + 32));
            first += (uint32_t(libtiff.ended) - first + c.blockRows - 1) / c.blockRows * c.blockRows;
            ASSERT_LT(first, c.part * 32 + 32) << "the cut strip gives every row";
            for (uint32_t y = 0; y < first; ++y)
                EXPECT_TRUE(samePixels(got[y], libtiff.rows[y])) << "row " << y;
        }
        for (uint32_t y = 0; y < std::min<uint32_t>(first, uint32_t(got.size())); ++y)
            EXPECT_EQ(got[y].size(), stored[y].size());
        // Rows of black (an RGB row's alpha is opaque).
        const std::vector<uint8_t> black(64 * size_t(c.samples), 0);
        if (c.ends) {
            ASSERT_EQ(got.size(), first + 1);
            EXPECT_TRUE(samePixels(got.back(), black));
            continue;
        }
        ASSERT_EQ(got.size(), stored.size());
        const uint32_t end = tiled ? first + 32 : c.part * 32 + 32;
        for (uint32_t y = first; y < end; ++y) {
            if (!tiled) {
                EXPECT_TRUE(samePixels(got[y], black)) << "row " << y;
                continue;
            }
            // The cut tile's columns are zeros, its neighbour's as stored.
            const size_t half = got[y].size() / 2;
            const size_t from = c.part % 2 == 0 ? 0 : half;
            EXPECT_TRUE(std::all_of(got[y].begin() + from, got[y].begin() + from + half, [](uint8_t v) { return v == 0; }))
                << "row " << y;
            EXPECT_TRUE(std::equal(got[y].begin() + half - from, got[y].begin() + 2 * half - from,
                                   stored[y].begin() + half - from))
                << "row " << y;
        }
        for (uint32_t y = end; y < got.size(); ++y)
            EXPECT_EQ(got[y], stored[y]) << "row " << y;
    }
}

// A copy in separate planes, made by tiffcp with OPTIONS, of an RGB file of
// WIDTH x HEIGHT pixels, none of whose samples is zero.
std::string planarCopy(const vextest::ScratchDir& dir, uint32_t width, uint32_t height,
                       const std::vector<const char*>& options) {
    const std::string plain = dir.file("plain.tif"), planar = dir.file("planar.tif");
    for (const std::string& file : {plain, planar})
        ::unlink(file.c_str());
    tifftest::writeTiff(plain, int32_t(height), int32_t(width), [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_RGB, 8, 3);
    }, [&](int32_t y, std::vector<uint8_t>& row) {
        row.resize(size_t(width) * 3);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t((i * 5 + size_t(y) * 3 + (i * size_t(y)) % 7 * 9) % 250 + 1);
    });
    std::vector<std::string> argv = {"tiffcp", "-p", "separate"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {plain, planar});
    rastertool::runTool(argv);
    return planar;
}

// The rows of FILE as libtiff's RGBA conversion reads them, top first: red,
// green, blue and alpha bytes.
std::vector<std::vector<uint8_t>> libtiffRgbaRows(const std::string& path) {
    std::vector<std::vector<uint8_t>> rows;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return rows;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> raster(size_t(width) * height);
    EXPECT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(tiff);
    for (uint32_t y = 0; y < height; ++y) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&raster[size_t(y) * width]);
        rows.emplace_back(bytes, bytes + size_t(width) * 4);
    }
    return rows;
}

// Expects GOT to be EXPECTED with bytes FROM up to TO of rows FIRST up to
// END zeros: the rows of a part not given.
void expectRowsWithPartZeroed(const std::vector<std::vector<uint8_t>>& got,
                              const std::vector<std::vector<uint8_t>>& expected, uint32_t first, uint32_t end,
                              size_t from, size_t to) {
    ASSERT_EQ(got.size(), expected.size());
    for (uint32_t y = 0; y < got.size(); ++y) {
        std::vector<uint8_t> row = expected[y];
        if (y >= first && y < end)
            std::fill(row.begin() + from, row.begin() + to, 0);
        EXPECT_EQ(got[y], row) << "row " << y;
    }
}

// Planes of strips libtiff decodes a row at a time are read a strip at a
// time, or a row at a time where their strips are large: each such file
// read here is read both ways. Both give the same rows and words, but for a
// compressed strip that does not decode: a row at a time, as in contiguous
// strips, the rows from the first its decoder cannot finish are not given
// (zeros), where decoded whole its rows are given as far as it decodes, and
// the decoder's words may differ (zlib's a row at a time, libdeflate's
// whole); the part named is the same.
class TiffPlaneTest : public TiffReadTest {
protected:
    // PATH, a frame of 40 x 30 pixels, reads every row as EXPECTED under a
    // limit of the HELD bytes its decoders hold of a strip (of each of
    // PLANES planes, together); a byte below, it gives no row and is refused
    // naming its size, those bytes and the limit.
    void expectReadWithinAndRefusedPast(const std::string& path, const FrameRows& expected, int64_t held,
                                        int64_t planes) {
        {
            codectest::PixelLimit within(held);
            const FrameRows got = TiffReadTest::readRows(path);
            EXPECT_EQ(got.failure, "");
            EXPECT_TRUE(got.rows == expected.rows);
        }
        codectest::PixelLimit past(held - 1);
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->getNumRows(), 0);
        const std::string what =
            planes == 1 ? "one strip" : "one strip of each of its " + std::to_string(planes) + " planes read";
        EXPECT_EQ(codectest::readFailureOf(*rows), "TIFF frame of 40 x 30 pixels: " + what + " holds " +
                                                       std::to_string(held) + " bytes, beyond the limit of " +
                                                       std::to_string(held - 1) + " bytes");
    }

    FrameRows readRows(const std::string& path) {
        const FrameRows read = TiffReadTest::readRows(path);
        codectest::PixelLimit low(kPlaneRowsLimit);
        const TiffHandle tiff = openTiffForReading(path, 0);
        if (tiff == nullptr || !tiffReadsPlanesByRow(tiff.get()))
            return read;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
        SCOPED_TRACE("planes read a row at a time");
        const FrameRows byRow = TiffReadTest::readRows(path);
        if (compression == COMPRESSION_NONE || read.failure.empty()) {
            EXPECT_EQ(byRow.failure, read.failure);
            EXPECT_TRUE(byRow.rows == read.rows);
            return read;
        }
        // The words up to the plane named.
        const auto part = [](const std::string& failure) {
            const size_t plane = failure.find(" of plane ");
            return plane == std::string::npos ? failure : failure.substr(0, plane + 11);
        };
        EXPECT_EQ(part(byRow.failure), part(read.failure)) << byRow.failure;
        EXPECT_EQ(byRow.rows.size(), read.rows.size());
        for (size_t y = 0; y < std::min(byRow.rows.size(), read.rows.size()); ++y) {
            const std::vector<uint8_t>& row = byRow.rows[y];
            EXPECT_TRUE(row == read.rows[y] || std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0; }))
                << "row " << y;
        }
        return read;
    }
};

// Each plane of a file of separate planes reads as a strip or tile of all
// the samples would: one plane's uncompressed strip or tile that the file
// ends inside (its data moved to the end of the file, and cut there) gives
// the rows it holds whole, as libtiff reads them from the whole file, and
// the rows it lacks are not given (zeros), the other planes' samples of
// them too; the later rows read as stored. The iterator tells which plane's
// strip or tile the file ends inside.
TEST_F(TiffPlaneTest, AnUncompressedPlaneCutShortGivesTheRowsEveryPlaneHoldsWhole) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kWidth = 48, kHeight = 40, kWholeRows = 5;
    struct Case {
        const char* name;
        std::vector<const char*> copy;
        uint32_t partsInPlane;
        uint32_t part;  // within a plane
        const char* failure;
    };
    const Case cases[] = {
        {"strips", {"-c", "none", "-r", "8"}, 5, 2, "TIFF file ends inside the data for rows 16 to 23 of plane "},
        {"tiles", {"-c", "none", "-t", "-w", "16", "-l", "16"}, 9, 4,
         "TIFF file ends inside the data for the tile at column 16, row 16 of plane "},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        const bool tiled = c.copy.size() > 4;
        for (uint32_t plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(std::string(c.name) + ", plane " + std::to_string(plane));
            const std::string whole = planarCopy(dir, kWidth, kHeight, c.copy);
            const std::vector<std::vector<uint8_t>> libtiff = libtiffRgbaRows(whole);
            ASSERT_EQ(libtiff.size(), size_t(kHeight));
            const FrameRows stored = readRows(whole);
            ASSERT_TRUE(stored.rows == libtiff) << stored.failure;

            // The part's data moved to the end of the file, which ends a few
            // bytes into its row after the whole ones.
            std::vector<uint8_t> bytes = vextest::readFile(whole);
            const uint32_t part = plane * c.partsInPlane + c.part;
            const uint32_t at = bitonal::tiffTagValues(bytes, tiled ? 324 : 273).value(bytes, part);
            const uint32_t moved = uint32_t(bytes.size());
            const uint32_t rowBytes = tiled ? 16 : kWidth;
            const std::vector<uint8_t> data(bytes.begin() + at, bytes.begin() + at + kWholeRows * rowBytes + 7);
            bytes.insert(bytes.end(), data.begin(), data.end());
            changeArrayEntry(bytes, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, part,
                             [&](uint32_t) { return moved; });
            const std::string cut = dir.file("cut.tif");
            vextest::writeFile(cut, bytes.data(), bytes.size());

            const FrameRows got = readRows(cut);
            EXPECT_EQ(got.failure, c.failure + std::to_string(plane));
            // The part's columns of the rows the file lacks.
            expectRowsWithPartZeroed(got.rows, libtiff, 16 + kWholeRows, tiled ? 32 : 24, tiled ? 16 * 4 : 0,
                                     tiled ? 32 * 4 : kWidth * 4);
        }
    }
}

// A JPEG-coded strip or tile of one plane whose data ends before its rows
// (its byte count halved, inside the file) ends the rows of that strip
// before the row of coded blocks where libjpeg tells its data ended, as a
// strip of all the samples does, whichever plane it is; a tile so cut
// gives no rows. Where libjpeg tells is learned from libtiff reading that
// plane's rows; the rows before it hold that plane's samples as libtiff
// reads them.
TEST_F(TiffPlaneTest, AJpegPlaneCutShortEndsItsRowsAsAStripOfAllTheSamplesDoes) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    struct Case {
        const char* name;
        std::vector<const char*> copy;
        uint32_t partsInPlane;
        uint32_t part;  // within a plane: the second strip, or the last tile
        const char* failure;
    };
    const Case cases[] = {
        {"strips", {"-c", "jpeg:r", "-r", "16"}, 4, 1, "TIFF data for rows 16 to 31 of plane "},
        {"tiles", {"-c", "jpeg:r", "-t", "-w", "32", "-l", "32"}, 4, 3,
         "TIFF data for the tile at column 32, row 32 of plane "},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        const bool tiled = c.copy.size() > 4;
        for (uint32_t plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(std::string(c.name) + ", plane " + std::to_string(plane));
            const std::string whole = planarCopy(dir, 64, 64, c.copy);
            const FrameRows stored = readRows(whole);
            ASSERT_EQ(stored.rows.size(), 64u);
            EXPECT_EQ(stored.failure, "");

            std::vector<uint8_t> bytes = vextest::readFile(whole);
            changeArrayEntry(bytes, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS,
                             plane * c.partsInPlane + c.part, [](uint32_t count) { return count / 2; });
            const std::string cut = dir.file("cut.tif");
            vextest::writeFile(cut, bytes.data(), bytes.size());
            const FrameRows got = readRows(cut);
            const std::string expected = c.failure + std::to_string(plane) + " ends before its rows: its ";
            EXPECT_EQ(got.failure.compare(0, expected.size(), expected), 0) << got.failure;
            ASSERT_EQ(got.rows.size(), 64u);

            // The rows and columns not given.
            uint32_t first = 32, end = 64;
            size_t from = 32 * 4, to = 64 * 4;
            if (!tiled) {
                const JpegRows libtiff = libtiffJpegRows(cut, uint16_t(plane));
                ASSERT_GE(libtiff.ended, 16);
                ASSERT_LT(libtiff.ended, 32);
                first = 16 + (uint32_t(libtiff.ended) - 16 + 7) / 8 * 8;
                ASSERT_LT(first, 32u) << "the cut strip gives every row";
                end = 32;
                from = 0;
                for (uint32_t y = 0; y < first; ++y)
                    for (uint32_t x = 0; x < 64; ++x)
                        ASSERT_EQ(got.rows[y][4 * x + plane], libtiff.rows[y][x]) << "row " << y << ", column " << x;
            }
            expectRowsWithPartZeroed(got.rows, stored.rows, first, end, from, to);
        }
    }
}

// Whether libtiff, opening PATH afresh, decodes part STRILE (a strip, or a
// tile when TILED) whole without an error.
bool libtiffDecodesPart(const std::string& path, uint32_t strile, bool tiled) {
    uint64_t errors = 0;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(
        options,
        [](TIFF*, void* count, const char*, const char*, va_list) {
            ++*static_cast<uint64_t*>(count);
            return 1;
        },
        &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; },
                                         nullptr);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return false;
    }
    const tmsize_t size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    std::vector<uint8_t> part(size_t(size), 0);
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tiff, strile, part.data(), size)
                               : TIFFReadEncodedStrip(tiff, strile, part.data(), size);
    TIFFClose(tiff);
    return got == size && errors == 0;
}

// One strip or tile of one plane damaged, in each of the three planes in
// turn: its byte count halved, or (coded data) its bytes zeroed after the
// first two. libtiff, decoding every plane's parts one by one, finds that
// part alone damaged (uncompressed: its count alone too few for its rows).
// The failure names that plane, and that part's own byte count where its
// words give one. An uncompressed part whose count is too few for its rows
// is judged alike in every plane: the rows every plane's count covers are
// given as stored, the rest of its rows not (zeros in its columns), and the
// other rows read as stored.
TEST_F(TiffPlaneTest, ADamagedPlaneIsNamedWithItsOwnByteCount) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kWidth = 64, kHeight = 48;
    struct Layout {
        const char* name;
        std::vector<const char*> copy;
        const char* part;  // the damaged part's words: the second strip, or the fourth tile
    };
    const char* const kStrip = "rows 16 to 31";
    const char* const kTile = "the tile at column 32, row 16";
    const Layout layouts[] = {
        {"LZW strips", {"-c", "lzw", "-r", "16"}, kStrip},
        {"Deflate strips", {"-c", "zip", "-r", "16"}, kStrip},
        {"PackBits strips", {"-c", "packbits", "-r", "16"}, kStrip},
        {"uncompressed strips", {"-c", "none", "-r", "16"}, kStrip},
        {"LZW tiles", {"-c", "lzw", "-t", "-w", "32", "-l", "16"}, kTile},
        {"Deflate tiles", {"-c", "zip", "-t", "-w", "32", "-l", "16"}, kTile},
        {"PackBits tiles", {"-c", "packbits", "-t", "-w", "32", "-l", "16"}, kTile},
        {"uncompressed tiles", {"-c", "none", "-t", "-w", "32", "-l", "16"}, kTile},
    };
    codectest::DiagnosticCapture quiet;
    for (const Layout& layout : layouts) {
        const bool tiled = layout.part == kTile;
        const bool coded = std::string(layout.copy[1]) != "none";
        // Within a plane: 3 strips of 16 rows, or 2 x 3 tiles of 32 x 16.
        const uint32_t partsInPlane = tiled ? 6 : 3, inPlane = tiled ? 3 : 1;
        const uint32_t partBytes = tiled ? 32 * 16 : kWidth * 16;
        const std::string whole = planarCopy(dir, kWidth, kHeight, layout.copy);
        const std::vector<std::vector<uint8_t>> stored = libtiffRgbaRows(whole);
        const std::vector<uint8_t> wholeBytes = vextest::readFile(whole);
        const bitonal::TiffTagValues offsets = bitonal::tiffTagValues(wholeBytes, tiled ? 324 : 273);
        const bitonal::TiffTagValues counts = bitonal::tiffTagValues(wholeBytes, tiled ? 325 : 279);
        ASSERT_EQ(counts.at.size(), 3 * partsInPlane) << layout.name;
        for (const bool halved : {true, false}) {
            if (!halved && !coded)
                continue;  // zeros are samples like any others
            for (uint32_t plane = 0; plane < 3; ++plane) {
                SCOPED_TRACE(std::string(layout.name) + (halved ? ", count halved" : ", bytes zeroed") +
                             ", plane " + std::to_string(plane));
                const uint32_t damaged = plane * partsInPlane + inPlane;
                std::vector<uint8_t> bytes = wholeBytes;
                const uint32_t count = counts.value(bytes, damaged);
                if (halved) {
                    counts.set(bytes, damaged, count / 2);
                } else {
                    const uint32_t at = offsets.value(bytes, damaged);
                    std::fill(bytes.begin() + at + 2, bytes.begin() + at + count, 0);
                }
                const std::string cut = dir.file("damaged.tif");
                vextest::writeFile(cut, bytes.data(), bytes.size());
                for (uint32_t part = 0; part < 3 * partsInPlane; ++part) {
                    const bool bad = coded ? !libtiffDecodesPart(cut, part, tiled)
                                           : counts.value(bytes, part) < partBytes;
                    ASSERT_EQ(bad, part == damaged) << "part " << part;
                }

                const FrameRows got = readRows(cut);
                const std::string named = "TIFF data for " + std::string(layout.part) + " of plane " +
                                          std::to_string(plane) + " ";
                EXPECT_EQ(got.failure.compare(0, named.size(), named), 0) << got.failure;
                const uint32_t left = halved ? count / 2 : count;
                if (!coded) {
                    EXPECT_EQ(got.failure, named + "holds " + std::to_string(left) + " bytes, fewer than the " +
                                               std::to_string(partBytes) + " its rows need");
                    // Half the part's rows are held.
                    expectRowsWithPartZeroed(got.rows, stored, 24, 32, tiled ? 32 * 4 : 0, kWidth * 4);
                } else {
                    if (got.failure.find(" bytes of ") != std::string::npos) {
                        EXPECT_NE(got.failure.find("its " + std::to_string(left) + " bytes of "), std::string::npos)
                            << got.failure;
                    }
                    EXPECT_EQ(got.rows.size(), size_t(kHeight));
                }
            }
        }
    }
}

// Samples in separate planes of every kind libtiff converts (gray and
// alpha, inks, 16-bit colour and alpha in either byte order), in strips and
// in tiles running past the image's edges: the rows are those libtiff's
// RGBA conversion makes of the file, but for the alpha: an unassociated one
// is kept as stored, not multiplied into the colours, and an associated
// one dropped; and min-is-white gray, which that conversion leaves as
// stored where its samples lie in planes, is turned over (0 white).
TEST_F(TiffPlaneTest, PlanesOfEachKindReadAsLibtiffConvertsThem) {
    constexpr uint32_t kWidth = 40, kHeight = 23;
    struct Kind {
        const char* name;
        uint16_t photometric;
        uint16_t samples;
        uint16_t bits;
        uint16_t alpha;  // its kind, with one extra sample
        const char* mode;
    };
    const Kind kinds[] = {
        {"gray and alpha", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNASSALPHA, "w"},
        {"min-is-white and alpha", PHOTOMETRIC_MINISWHITE, 2, 8, EXTRASAMPLE_ASSOCALPHA, "w"},
        {"inks", PHOTOMETRIC_SEPARATED, 4, 8, 0, "w"},
        {"RGB of 16 bits and alpha", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_UNASSALPHA, "w"},
        {"RGB of 16 bits, big-endian", PHOTOMETRIC_RGB, 3, 16, 0, "wb"},
    };
    for (const Kind& kind : kinds) {
        for (const bool tiled : {false, true}) {
            for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
                SCOPED_TRACE(std::string(kind.name) + (tiled ? ", tiles" : ", strips") + ", compression " +
                             std::to_string(compression));
                const std::string path = dir.file("planes.tif");
                ::unlink(path.c_str());
                TIFF* tiff = TIFFOpen(path.c_str(), kind.mode);
                ASSERT_NE(tiff, nullptr);
                TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
                TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
                photometricBits(tiff, kind.photometric, kind.bits, kind.samples);
                TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
                TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
                if (kind.alpha != 0) {
                    const uint16_t extra[] = {kind.alpha};
                    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
                }
                if (tiled) {
                    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
                    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
                    std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)));
                    for (uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t) {
                        for (size_t i = 0; i < tile.size(); ++i)
                            tile[i] = uint8_t(i * 7 + t * 31 + i / 16 * 3);
                        ASSERT_GE(TIFFWriteEncodedTile(tiff, t, tile.data(), tmsize_t(tile.size())), 0);
                    }
                } else {
                    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 7);
                    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tiff)));
                    for (uint16_t s = 0; s < kind.samples; ++s)
                        for (uint32_t y = 0; y < kHeight; ++y) {
                            for (size_t i = 0; i < line.size(); ++i)
                                line[i] = uint8_t(i * 5 + y * 11 + s * 67);
                            ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), y, s), 1);
                        }
                }
                TIFFClose(tiff);

                const FrameRows got = readRows(path);
                EXPECT_EQ(got.failure, "");
                // libtiff multiplies an unassociated alpha into the
                // colours; marked associated, the same samples convert as
                // stored. An associated alpha is dropped: opaque.
                std::vector<uint8_t> bytes = vextest::readFile(path);
                if (kind.alpha == EXTRASAMPLE_UNASSALPHA)
                    changeArrayEntry(bytes, TIFFTAG_EXTRASAMPLES, 0, [](uint32_t) { return EXTRASAMPLE_ASSOCALPHA; });
                const std::string stored = dir.file("stored.tif");
                vextest::writeFile(stored, bytes.data(), bytes.size());
                std::vector<std::vector<uint8_t>> expected = libtiffRgbaRows(stored);
                const bool white = kind.photometric == PHOTOMETRIC_MINISWHITE;
                for (std::vector<uint8_t>& row : expected)
                    for (size_t i = 0; i < row.size(); ++i) {
                        if (i % 4 == 3 && kind.alpha == EXTRASAMPLE_ASSOCALPHA)
                            row[i] = 255;
                        else if (i % 4 != 3 && white)
                            row[i] = uint8_t(255 - row[i]);
                    }
                EXPECT_TRUE(got.rows == expected);
            }
        }
    }
}

// Samples of one kind of pixel: a photometric interpretation and the kinds
// of the extra samples that follow its colours.
struct PixelKind {
    const char* name;
    uint16_t photometric;
    std::vector<uint16_t> extras;
    uint16_t colours() const { return photometric == PHOTOMETRIC_RGB ? 3 : 1; }
    uint16_t samples() const { return uint16_t(colours() + extras.size()); }
};

// Sample S of pixel (X, Y) of the planar files: never zero, every alpha
// from 1 to 250 somewhere.
uint8_t planeSample(uint32_t x, uint32_t y, uint32_t s) {
    return uint8_t((x * (7 + 6 * s) + y * (3 + 14 * s) + (x * y) % (s + 2)) % 250 + 1);
}

void setPixelKind(TIFF* tiff, const PixelKind& kind, uint16_t planar) {
    photometricBits(tiff, kind.photometric, 8, kind.samples());
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
    if (!kind.extras.empty())
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(kind.extras.size()), kind.extras.data());
}

// A file of WIDTH x HEIGHT pixels of KIND, its samples in separate planes
// (PLANAR) or contiguous, under COMPRESSION, in strips of SIDE rows or
// (TILED) tiles of SIDE x SIDE, its samples planeSample's.
void writeSamples(const std::string& path, const PixelKind& kind, uint16_t planar, uint16_t compression, bool tiled,
                  uint32_t side, uint32_t width, uint32_t height) {
    ::unlink(path.c_str());
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    setPixelKind(tiff, kind, planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // The planes written one after another, or all samples at once.
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    const uint32_t samples = separate ? 1 : kind.samples();
    const auto put = [&](uint8_t* out, uint32_t x, uint32_t y, uint16_t plane) {
        for (uint32_t s = 0; s < samples; ++s)
            out[s] = planeSample(x, y, separate ? plane : s);
    };
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, side);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
    }
    for (uint16_t plane = 0; plane < (separate ? kind.samples() : 1); ++plane) {
        if (tiled) {
            std::vector<uint8_t> tile(size_t(side) * side * samples);
            for (uint32_t ty = 0; ty < height; ty += side)
                for (uint32_t tx = 0; tx < width; tx += side) {
                    for (uint32_t y = 0; y < side; ++y)
                        for (uint32_t x = 0; x < side; ++x)
                            put(&tile[(size_t(y) * side + x) * samples], tx + x, ty + y, plane);
                    ASSERT_GE(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, plane), tile.data(),
                                                   tmsize_t(tile.size())),
                              0);
                }
        } else {
            std::vector<uint8_t> line(size_t(width) * samples);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x)
                    put(&line[size_t(x) * samples], x, y, plane);
                ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), y, plane), 1);
            }
        }
    }
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

void writePlanes(const std::string& path, const PixelKind& kind, uint16_t compression, bool tiled, uint32_t side,
                 uint32_t width, uint32_t height) {
    writeSamples(path, kind, PLANARCONFIG_SEPARATE, compression, tiled, side, width, height);
}

// Every plane of the planar file PATH as libtiff decodes it, a plane of
// width x height samples each.
std::vector<std::vector<uint8_t>> decodedPlanes(const std::string& path, uint32_t& width, uint32_t& height) {
    std::vector<std::vector<uint8_t>> planes;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        ADD_FAILURE() << "libtiff cannot open " << path;
        return planes;
    }
    uint16_t samples = 1;
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool tiled = TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) == 1;
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
    uint32_t rows = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    std::vector<uint8_t> part(size_t(tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff)));
    for (uint16_t s = 0; s < samples; ++s) {
        std::vector<uint8_t> plane(size_t(width) * height);
        if (tiled) {
            for (uint32_t ty = 0; ty < height; ty += tileLength)
                for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                    EXPECT_GE(TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, s), part.data(), -1), 0);
                    for (uint32_t y = ty; y < std::min(height, ty + tileLength); ++y)
                        for (uint32_t x = tx; x < std::min(width, tx + tileWidth); ++x)
                            plane[size_t(y) * width + x] = part[size_t(y - ty) * tileWidth + (x - tx)];
                }
        } else {
            for (uint32_t top = 0; top < height; top += rows) {
                const tmsize_t bytes = tmsize_t(std::min(rows, height - top)) * width;
                EXPECT_EQ(TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, s), part.data(), bytes), bytes);
                std::memcpy(&plane[size_t(top) * width], part.data(), size_t(bytes));
            }
        }
        planes.push_back(plane);
    }
    TIFFClose(tiff);
    return planes;
}

// A contiguous, uncompressed file of KIND holding PLANES (width x height
// samples each).
void writeContiguous(const std::string& path, const PixelKind& kind, const std::vector<std::vector<uint8_t>>& planes,
                     uint32_t width, uint32_t height) {
    ::unlink(path.c_str());
    ASSERT_TRUE(tifftest::writeTiff(path, int32_t(height), int32_t(width),
                                    [&](TIFF* t) { setPixelKind(t, kind, PLANARCONFIG_CONTIG); },
                                    [&](int32_t y, std::vector<uint8_t>& row) {
                                        row.resize(size_t(width) * planes.size());
                                        for (uint32_t x = 0; x < width; ++x)
                                            for (size_t s = 0; s < planes.size(); ++s)
                                                row[x * planes.size() + s] = planes[s][size_t(y) * width + x];
                                    }));
}

// What tiff2rgba makes of FILE's samples copied into strips: it reads
// tiles of gray and an alpha otherwise than strips (multiplied or divided
// by the alpha).
RgbImage viaTiff2rgbaOfStrips(const vextest::ScratchDir& dir, const std::string& file) {
    const std::string strips = dir.file("reference-strips.tif");
    ::unlink(strips.c_str());
    rastertool::runTool({"tiffcp", "-s", "-c", "none", file, strips});
    return viaTiff2rgba(dir, strips);
}

// What Pillow reads of FILE, as rows of red, green, blue and alpha bytes
// (it divides colours by an associated alpha).
std::vector<std::vector<uint8_t>> pillowRgbaRows(const std::string& file) {
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "im.load()\n"
                         "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.convert('RGBA').tobytes())\n";
    const std::string out = rastertool::runTool({vextest::kPython, "-c", script, file});
    std::vector<std::vector<uint8_t>> rows;
    const size_t end = out.find('\n');
    uint32_t width = 0, height = 0;
    if (end == std::string::npos || std::sscanf(out.c_str(), "%u %u", &width, &height) != 2 ||
        out.size() - end - 1 != size_t(width) * height * 4) {
        ADD_FAILURE() << "Pillow does not read " << file;
        return rows;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(out.data() + end + 1) + size_t(y) * width * 4;
        rows.emplace_back(row, row + size_t(width) * 4);
    }
    return rows;
}

// Separate planes with an alpha give what the same samples stored
// contiguously give: with an unassociated alpha, or an extra sample of no
// stated kind, the colours and the alpha as stored (libtiff's conversion of
// separate samples would multiply the colours by an unassociated alpha);
// with an associated one, 24 bits a pixel, the colours as stored and the
// alpha dropped (opaque); a fifth sample of no stated kind after an alpha is
// dropped too. Gray is given as colour, red, green and blue alike, and
// min-is-white gray turned over (255 - v: 0 is white), whatever the
// layout. In
// strips and in tiles running past the image's edges, under every coding
// libtiff writes planes in. The same samples are libtiff's decoding of each
// plane, stored contiguously and uncompressed: the rows must equal our read
// of that file (but for an associated alpha, which contiguous RGB strips
// give as stored) and, where the alpha is unassociated, Pillow's (which
// divides colours by an associated alpha); tiff2rgba, which multiplies an
// unassociated alpha into the colours, judges the colours of the planar
// file itself where the alpha is associated. Gray samples have a second
// contiguous twin, written as the planar file is (its coding, strips or
// tiles): its rows are the planar file's, and those Pillow gives of it (an
// unassociated alpha), or their colours tiff2rgba's of its samples. Pillow
// reads no min-is-white gray with an alpha, and tiff2rgba turns such gray
// over only where it lies contiguous: those files are judged by the
// format, and by tiff2rgba of the uncompressed contiguous twin.
TEST_F(TiffPlaneTest, PlanesWithAnAlphaGiveWhatContiguousSamplesGive) {
    ASSERT_TRUE(vextest::requireTool("tiff2rgba"));
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    const PixelKind kinds[] = {
        {"gray and alpha (2 planes)", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}},
        {"gray and an associated alpha (2 planes)", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_ASSOCALPHA}},
        {"gray and a sample of no stated kind (2 planes)", PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNSPECIFIED}},
        {"min-is-white gray and alpha (2 planes)", PHOTOMETRIC_MINISWHITE, {EXTRASAMPLE_UNASSALPHA}},
        {"min-is-white gray and an associated alpha (2 planes)", PHOTOMETRIC_MINISWHITE, {EXTRASAMPLE_ASSOCALPHA}},
        {"min-is-white gray and a sample of no stated kind (2 planes)", PHOTOMETRIC_MINISWHITE,
         {EXTRASAMPLE_UNSPECIFIED}},
        {"RGBA (4 planes)", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
        {"RGB and an associated alpha (4 planes)", PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}},
        {"RGBA and a sample of no stated kind (5 planes)", PHOTOMETRIC_RGB,
         {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
    };
    const struct {
        const char* name;
        uint16_t compression;
    } codings[] = {{"uncompressed", COMPRESSION_NONE},
                   {"PackBits", COMPRESSION_PACKBITS},
                   {"LZW", COMPRESSION_LZW},
                   {"Deflate", COMPRESSION_ADOBE_DEFLATE},
                   {"JPEG", COMPRESSION_JPEG}};
    constexpr uint32_t kWidth = 40, kHeight = 29;
    codectest::DiagnosticCapture quiet;
    // The colours of ROWS of RGBA.
    const auto coloursOf = [&](const std::vector<std::vector<uint8_t>>& rows) {
        RgbImage colours{int32_t(kHeight), int32_t(kWidth), {}};
        for (const std::vector<uint8_t>& row : rows)
            for (uint32_t x = 0; x < kWidth; ++x)
                colours.rgb.insert(colours.rgb.end(), row.begin() + 4 * x, row.begin() + 4 * x + 3);
        return colours;
    };
    for (const PixelKind& kind : kinds) {
        const bool associated = kind.extras[0] == EXTRASAMPLE_ASSOCALPHA;
        const bool unassociated = kind.extras[0] == EXTRASAMPLE_UNASSALPHA;
        const bool white = kind.photometric == PHOTOMETRIC_MINISWHITE;
        for (const auto& coding : codings) {
            for (const bool tiled : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + coding.name + (tiled ? ", tiles" : ", strips"));
                const std::string planar = dir.file("planes.tif"), twin = dir.file("contiguous.tif");
                writePlanes(planar, kind, coding.compression, tiled, 16, kWidth, kHeight);
                uint32_t width = 0, height = 0;
                const std::vector<std::vector<uint8_t>> planes = decodedPlanes(planar, width, height);
                ASSERT_EQ(planes.size(), kind.samples());
                writeContiguous(twin, kind, planes, width, height);

                auto frame = frameOf(planar);
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->getBitsPerPixel(), associated ? 24 : 32);
                const FrameRows got = readRows(planar);
                EXPECT_EQ(got.failure, "");
                ASSERT_EQ(got.rows.size(), size_t(kHeight));
                const FrameRows contiguous = readRows(twin);
                ASSERT_EQ(contiguous.rows.size(), size_t(kHeight));
                // Contiguous strips give an associated alpha of RGB as
                // stored.
                int32_t wrong = 0;
                for (uint32_t y = 0; y < kHeight; ++y)
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const uint8_t* ours = &got.rows[y][4 * x];
                        const uint8_t* same = &contiguous.rows[y][4 * x];
                        wrong += !std::equal(ours, ours + 3, same);
                        wrong += associated ? ours[3] != 255 : ours[3] != same[3];
                    }
                EXPECT_EQ(wrong, 0);
                if (white) {
                    // 0 is white: the gray's plane turned over.
                    int32_t unturned = 0;
                    for (uint32_t y = 0; y < kHeight; ++y)
                        for (uint32_t x = 0; x < kWidth; ++x) {
                            const uint8_t* ours = &got.rows[y][4 * x];
                            const auto gray = uint8_t(255 - planes[0][size_t(y) * width + x]);
                            unturned += ours[0] != gray || ours[1] != gray || ours[2] != gray;
                        }
                    EXPECT_EQ(unturned, 0);
                    EXPECT_EQ(coloursOf(got.rows), viaTiff2rgba(dir, twin));
                } else if (unassociated) {
                    const std::vector<std::vector<uint8_t>> pillow = pillowRgbaRows(twin);
                    EXPECT_TRUE(pillow == got.rows);
                } else if (associated) {
                    EXPECT_EQ(coloursOf(got.rows), viaTiff2rgba(dir, planar));
                }
                if (kind.colours() != 1)
                    continue;
                const std::string coded = dir.file("contiguous-coded.tif");
                writeSamples(coded, kind, PLANARCONFIG_CONTIG, coding.compression, tiled, 16, kWidth, kHeight);
                auto codedFrame = frameOf(coded);
                ASSERT_NE(codedFrame, nullptr);
                EXPECT_EQ(codedFrame->getDataModelKind(), 1);
                EXPECT_EQ(codedFrame->getBitsPerPixel(), associated ? 24 : 32);
                const FrameRows same = readRows(coded);
                EXPECT_EQ(same.failure, "");
                EXPECT_TRUE(same.rows == got.rows);
                if (unassociated && !white) {
                    EXPECT_TRUE(pillowRgbaRows(coded) == same.rows);
                } else {
                    EXPECT_EQ(coloursOf(same.rows), viaTiff2rgbaOfStrips(dir, coded));
                }
            }
        }
    }
}

// Contiguous min-is-white gray with an alpha is turned over as every gray
// row is (0 white), in strips and tiles: its colours are tiff2rgba's of its
// samples, its alpha the samples stored.
TEST_F(TiffReadTest, MinIsWhiteGrayWithAnAlphaReadsTurnedOver) {
    ASSERT_TRUE(vextest::requireTool("tiff2rgba"));
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    const PixelKind kind{"min-is-white gray and alpha", PHOTOMETRIC_MINISWHITE, {EXTRASAMPLE_UNASSALPHA}};
    constexpr uint32_t kWidth = 40, kHeight = 29;
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        const std::string path = dir.file("gray-alpha.tif");
        writeSamples(path, kind, PLANARCONFIG_CONTIG, COMPRESSION_LZW, tiled, 16, kWidth, kHeight);
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getDataModelKind(), 1);
        EXPECT_EQ(frame->getBitsPerPixel(), 32);
        const FrameRows got = readRows(path);
        EXPECT_EQ(got.failure, "");
        ASSERT_EQ(got.rows.size(), size_t(kHeight));
        RgbImage colours{int32_t(kHeight), int32_t(kWidth), {}};
        int32_t wrongAlpha = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* pixel = &got.rows[y][4 * x];
                colours.rgb.insert(colours.rgb.end(), pixel, pixel + 3);
                wrongAlpha += pixel[3] != planeSample(x, y, 1);
            }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(colours, viaTiff2rgbaOfStrips(dir, path));
    }
}

// Gray of BITS bits a sample (1, 8 or 16), its samples planeSample's scaled
// to BITS, with EXTRAS unassociated alphas after it (0 or 1), of
// PHOTOMETRIC, in separate planes or contiguous, LZW-coded strips of 16
// rows, written to PATH.
void writeGray(const std::string& path, uint16_t bits, uint16_t extras, uint16_t photometric, uint16_t planar,
               uint32_t width, uint32_t height) {
    ::unlink(path.c_str());
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const uint16_t samples = uint16_t(1 + extras);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    photometricBits(tiff, photometric, bits, samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar);
    const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    if (extras > 0)
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &alpha);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tiff)));
    for (uint16_t plane = 0; plane < (separate ? samples : 1); ++plane)
        for (uint32_t y = 0; y < height; ++y) {
            std::fill(line.begin(), line.end(), 0);
            for (uint32_t x = 0; x < width; ++x)
                for (uint16_t s = 0; s < (separate ? 1 : samples); ++s) {
                    const uint8_t v = planeSample(x, y, separate ? plane : s);
                    const size_t at = size_t(x) * (separate ? 1 : samples) + s;
                    if (bits == 1) {
                        line[at / 8] |= uint8_t((v & 1) << (7 - at % 8));
                    } else if (bits == 16) {
                        const auto wide = uint16_t(v * 257 + x % 200);
                        std::memcpy(&line[2 * at], &wide, 2);
                    } else {
                        line[at] = v;
                    }
                }
            ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), y, plane), 1);
        }
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    TIFFClose(tiff);
}

// Min-is-white gray reads alike in both layouts, 0 white, in the other
// shapes it takes: one 8-bit sample a pixel stored as a single plane reads
// turned over (255 - v) as the contiguous file does; 16-bit gray with an
// alpha in separate planes (read as colour, where its contiguous twin is
// read as stored 16-bit samples, never turned) gives the colours of its
// min-is-black twin turned over and the same alpha. 1-bit gray with an
// alpha in separate planes is not read (libtiff converts no such planes):
// the reader refuses it as identification does, naming its layout.
TEST_F(TiffPlaneTest, MinIsWhiteGrayReadsTurnedOverInEveryLayout) {
    constexpr uint32_t kWidth = 40, kHeight = 29;
    codectest::DiagnosticCapture quiet;
    const std::string white = dir.file("white.tif"), black = dir.file("black.tif");
    {
        SCOPED_TRACE("8 bits, one sample");
        for (const uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
            writeGray(white, 8, 0, PHOTOMETRIC_MINISWHITE, planar, kWidth, kHeight);
            const FrameRows got = readRows(white);
            EXPECT_EQ(got.failure, "");
            ASSERT_EQ(got.rows.size(), size_t(kHeight));
            int32_t wrong = 0;
            for (uint32_t y = 0; y < kHeight; ++y)
                for (uint32_t x = 0; x < kWidth; ++x)
                    wrong += got.rows[y][x] != 255 - planeSample(x, y, 0);
            EXPECT_EQ(wrong, 0) << "planar configuration " << planar;
        }
    }
    {
        SCOPED_TRACE("16 bits and an alpha, separate planes");
        writeGray(white, 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_SEPARATE, kWidth, kHeight);
        writeGray(black, 16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, kWidth, kHeight);
        const FrameRows turned = readRows(white), stored = readRows(black);
        EXPECT_EQ(turned.failure, "");
        EXPECT_EQ(stored.failure, "");
        ASSERT_EQ(turned.rows.size(), size_t(kHeight));
        ASSERT_EQ(stored.rows.size(), size_t(kHeight));
        int32_t wrong = 0, levels = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t* ours = &turned.rows[y][4 * x];
                const uint8_t* twin = &stored.rows[y][4 * x];
                for (int s = 0; s < 3; ++s)
                    wrong += ours[s] != 255 - twin[s];
                wrong += ours[3] != twin[3];
                levels += twin[0] != 255 - twin[0];
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(levels, 0);
        // The contiguous twin: 16-bit samples as stored, not turned.
        writeGray(white, 16, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, kWidth, kHeight);
        auto frame = frameOf(white);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getDataModelKind(), 0);
        EXPECT_EQ(frame->getPixelType(), 2);
    }
    {
        SCOPED_TRACE("1 bit and an alpha, separate planes");
        writeGray(white, 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_SEPARATE, kWidth, kHeight);
        auto frame = frameOf(white);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(std::unique_ptr<RowIteratorInterface>(frame->createRowIterator()), nullptr);
        EXPECT_EQ(frameFailureOf(*frame), "TIFF samples of 1 bit in separate planes are not read (2 samples a pixel)");
    }
}

// 16-bit gray with an alpha in separate planes, which identification
// refuses, reads from tiles as from strips when a reader is opened without
// it: the samples of writeGray in tiles of 16 x 16 running past the image's
// edges, written through libtiff uncompressed and LZW, give the rows of the
// same samples in LZW strips and in the uncompressed strips tiffcp copies
// from them, min-is-black and min-is-white alike. (tiffcp is no judge of
// such tiles: copying them, even uncompressed to uncompressed, it changes
// the alpha plane's samples.)
TEST_F(TiffPlaneTest, SixteenBitGrayWithAnAlphaInTilesReadsAsItsStripTwin) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kWidth = 40, kHeight = 29, kSide = 16;
    codectest::DiagnosticCapture quiet;
    const std::string coded = dir.file("coded.tif"), strips = dir.file("strips.tif"), tiles = dir.file("tiles.tif");
    // Sample S of pixel X, Y as writeGray writes it.
    const auto sample = [](uint32_t x, uint32_t y, uint16_t s) { return uint16_t(planeSample(x, y, s) * 257 + x % 200); };
    for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
        writeGray(coded, 16, 1, photometric, PLANARCONFIG_SEPARATE, kWidth, kHeight);
        ::unlink(strips.c_str());
        rastertool::runTool({"tiffcp", "-c", "none", coded, strips});
        const FrameRows twin = readRows(coded);
        ASSERT_EQ(twin.failure, "");
        ASSERT_EQ(twin.rows.size(), size_t(kHeight));
        const FrameRows copied = readRows(strips);
        EXPECT_EQ(copied.failure, "");
        EXPECT_TRUE(copied.rows == twin.rows);
        for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
            SCOPED_TRACE(std::string(photometric == PHOTOMETRIC_MINISWHITE ? "min-is-white" : "min-is-black") +
                         ", tiles, compression " + std::to_string(compression));
            ::unlink(tiles.c_str());
            TIFF* tiff = TIFFOpen(tiles.c_str(), "w");
            ASSERT_NE(tiff, nullptr);
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
            photometricBits(tiff, photometric, 16, 2);
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &alpha);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kSide);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, kSide);
            std::vector<uint16_t> tile(size_t(kSide) * kSide);
            for (uint16_t plane = 0; plane < 2; ++plane)
                for (uint32_t ty = 0; ty < kHeight; ty += kSide)
                    for (uint32_t tx = 0; tx < kWidth; tx += kSide) {
                        for (uint32_t y = 0; y < kSide; ++y)
                            for (uint32_t x = 0; x < kSide; ++x)
                                tile[size_t(y) * kSide + x] = sample(tx + x, ty + y, plane);
                        ASSERT_GE(TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, plane), tile.data(),
                                                       tmsize_t(tile.size() * 2)),
                                  0);
                    }
            TIFFClose(tiff);
            const FrameRows got = readRows(tiles);
            EXPECT_EQ(got.failure, "");
            EXPECT_TRUE(got.rows == twin.rows);
        }
    }
}

// LERC planes of one strip each: libtiff's decoder of each plane decodes
// its strip whole, so a read holds one decoded strip of every plane the
// rows are made from at once, and the limit counts them all. Planes of 40 x
// 30 samples (1,200 bytes a strip) read whole, as libtiff decodes them,
// under a limit of all their strips' bytes, and under the default limit;
// under a limit a byte short of them (many times one strip) they are
// refused naming the frame's size, the bytes and the limit. A fifth plane
// of no stated kind is not read, and not counted.
TEST_F(TiffPlaneTest, LercPlanesOfOneStripCountEveryPlaneAgainstTheLimit) {
    constexpr uint32_t kWidth = 40, kHeight = 30, kStrip = kWidth * kHeight;
    const struct {
        PixelKind kind;
        int64_t planesRead;
    } cases[] = {
        {{"RGB (3 planes)", PHOTOMETRIC_RGB, {}}, 3},
        {{"RGBA (4 planes)", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}}, 4},
        {{"RGBA and a sample of no stated kind (5 planes)", PHOTOMETRIC_RGB,
          {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        const std::string planar = dir.file("lerc.tif"), twin = dir.file("contiguous.tif");
        writePlanes(planar, c.kind, COMPRESSION_LERC, false, kHeight, kWidth, kHeight);
        uint32_t width = 0, height = 0;
        const std::vector<std::vector<uint8_t>> planes = decodedPlanes(planar, width, height);
        ASSERT_EQ(planes.size(), c.kind.samples());
        writeContiguous(twin, c.kind, planes, width, height);
        const FrameRows expected = TiffReadTest::readRows(twin);
        ASSERT_EQ(expected.rows.size(), size_t(kHeight));

        // Each plane's decoder holds its strip and a third more, and 100
        // bytes.
        const int64_t held = c.planesRead * (kStrip + kStrip / 3 + 100);
        const FrameRows got = TiffReadTest::readRows(planar);
        EXPECT_EQ(got.failure, "");
        EXPECT_TRUE(got.rows == expected.rows);
        expectReadWithinAndRefusedPast(planar, expected, held, c.planesRead);
    }
}

// LERC and WebP files of one strip, coded by tiffcp from a small made
// picture, contiguous and (LERC) in separate planes, under a limit of just what
// their decoders hold of their strips (LERC a third more than a strip, and
// 100 bytes; WebP the strip), all planes read together: every row is read,
// as libtiff decodes it (tiffcp's uncompressed copy of the same file, read
// alike); a byte below, the frame is refused before any row, naming its
// size, what its strips hold and the limit.
TEST_F(TiffPlaneTest, WholeStripDecodersAreCountedAsTheyHoldTheirStrips) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kWidth = 40, kHeight = 30;
    const PixelKind rgb{"RGB", PHOTOMETRIC_RGB, {}}, rgba{"RGBA", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}};
    const struct {
        const char* coding;  // tiffcp's
        const PixelKind& kind;
        bool planes;
    } cases[] = {
        {"lerc", rgb, false}, {"lerc", rgba, false}, {"lerc", rgb, true}, {"lerc", rgba, true},
        // libtiff's WebP coder stores samples contiguously only.
        {"webp", rgb, false}, {"webp", rgba, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.coding) + " " + c.kind.name + (c.planes ? " in planes" : ""));
        const std::string made = dir.file("made.tif"), coded = dir.file("coded.tif"), copy = dir.file("copy.tif");
        for (const std::string& path : {coded, copy})
            ::unlink(path.c_str());
        writeSamples(made, c.kind, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false, kHeight, kWidth, kHeight);
        // Without -m 0 tiffcp's own bound on its buffers may leave a large
        // strip empty; here it only keeps the command as for large files.
        std::vector<std::string> argv{"tiffcp", "-m", "0", "-r", std::to_string(kHeight), "-c", c.coding};
        if (c.planes)
            argv.insert(argv.end(), {"-p", "separate"});
        argv.insert(argv.end(), {made, coded});
        rastertool::runTool(argv);
        rastertool::runTool({"tiffcp", "-c", "none", coded, copy});
        const FrameRows expected = TiffReadTest::readRows(copy);
        ASSERT_EQ(expected.failure, "");
        ASSERT_EQ(expected.rows.size(), size_t(kHeight));

        const int64_t strip = int64_t{kWidth} * kHeight * (c.planes ? 1 : c.kind.samples());
        const int64_t planes = c.planes ? c.kind.samples() : 1;
        const bool lerc = std::string(c.coding) == "lerc";
        const int64_t held = planes * (lerc ? strip + strip / 3 + 100 : strip);
        expectReadWithinAndRefusedPast(coded, expected, held, planes);
    }
}

// What identification refuses for want of a decoder, or of libtiff's
// conversion of the samples, a reader opened without it refuses in the same
// words before it has rows to give: a coding libtiff has no decoder for
// (named by its number, or by its name where it has one), in strips and in
// tiles, and 1-bit gray with an alpha in separate planes. The file the
// coding was set in is read.
TEST_F(TiffReadTest, LayoutsAndCodingsLibtiffCannotGiveAreRefusedAtTheReadersOpen) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    ASSERT_TRUE(vextest::requireTool("tiffset"));
    ASSERT_EQ(TIFFIsCODECConfigured(32772), 0);
    codectest::DiagnosticCapture quiet;
    const std::string plain = dir.file("plain.tif"), tiles = dir.file("tiles.tif");
    ASSERT_TRUE(tifftest::writeTiff(plain, 24, 40, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_MINISBLACK, 8); },
                                    [](int32_t y, std::vector<uint8_t>& row) { row.assign(40, uint8_t(y * 9)); }));
    rastertool::runTool({"tiffcp", "-t", "-w", "16", "-l", "16", plain, tiles});
    const std::string planes = dir.file("planes.tif");
    writeGray(planes, 1, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, 40, 24);
    const struct {
        const char* name;
        std::string path;
        const char* compression;  // set by tiffset, or none
        const char* refusal;
    } cases[] = {
        {"compression 32772, strips", plain, "32772", "TIFF compression 32772 is not read: there is no decoder for it"},
        {"compression 32772, tiles", tiles, "32772", "TIFF compression 32772 is not read: there is no decoder for it"},
        {"uncompressed strips", plain, nullptr, ""},
        {"1-bit gray and alpha in planes", planes, nullptr,
         "TIFF samples of 1 bit in separate planes are not read (2 samples a pixel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.tif");
        ::unlink(path.c_str());
        const std::vector<uint8_t> bytes = vextest::readFile(c.path);
        vextest::writeFile(path, bytes.data(), bytes.size());
        if (c.compression != nullptr)
            rastertool::runTool({"tiffset", "-s", "259", c.compression, path});
        StringBuffer reason;
        EXPECT_EQ(codec.identifyWithReason(imratest::fileSpec(path), nullptr, reason),
                  *c.refusal == 0 ? kIdentifyReadable : kIdentifyUnsupported);
        EXPECT_EQ(textOf(reason), c.refusal);
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(frameFailureOf(*frame), c.refusal);
        if (*c.refusal != 0) {
            EXPECT_EQ(rows, nullptr);
        } else {
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows->getNumRows(), 24);
        }
    }
}

// Damage in a plane no row is made from changes nothing: in RGBA files with
// a fifth plane of no stated kind (dropped from the rows), that plane's
// strips or tiles lying past the end of the file, or its last one cut by
// the end of the file, neither cost rows nor are told of. The rows are the
// undamaged file's, all 128 of them, as tiff2rgba gives them all.
TEST_F(TiffPlaneTest, DamageInAPlaneNoRowIsMadeFromChangesNothing) {
    ASSERT_TRUE(vextest::requireTool("tiff2rgba"));
    const PixelKind kind{"RGBA and a fifth sample", PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}};
    constexpr uint32_t kWidth = 64, kHeight = 128, kFar = 0x7FFFFFF0;
    codectest::DiagnosticCapture quiet;
    for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        for (const bool tiled : {false, true}) {
            for (const bool cut : {false, true}) {
                SCOPED_TRACE(std::string(compression == COMPRESSION_NONE ? "uncompressed" : "LZW") +
                             (tiled ? ", tiles" : ", strips") + (cut ? ", the fifth plane cut" : ", no fifth plane"));
                const std::string whole = dir.file("whole.tif");
                writePlanes(whole, kind, compression, tiled, tiled ? 32 : 16, kWidth, kHeight);
                const FrameRows stored = readRows(whole);
                ASSERT_EQ(stored.rows.size(), size_t(kHeight));
                ASSERT_EQ(stored.failure, "");

                std::vector<uint8_t> bytes = vextest::readFile(whole);
                const uint16_t offsets = tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
                const uint16_t counts = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
                const uint32_t parts = tiled ? 2 * 4 : kHeight / 16;
                const uint32_t last = 5 * parts - 1;
                if (cut) {
                    // Its last part moved to the end of the file, which ends
                    // halfway through it.
                    const uint32_t at = bitonal::tiffTagValues(bytes, offsets).value(bytes, last);
                    const uint32_t count = bitonal::tiffTagValues(bytes, counts).value(bytes, last);
                    const uint32_t moved = uint32_t(bytes.size());
                    const std::vector<uint8_t> data(bytes.begin() + at, bytes.begin() + at + count / 2);
                    bytes.insert(bytes.end(), data.begin(), data.end());
                    changeArrayEntry(bytes, offsets, last, [&](uint32_t) { return moved; });
                } else {
                    for (uint32_t part = 4 * parts; part <= last; ++part)
                        changeArrayEntry(bytes, offsets, part, [](uint32_t) { return kFar; });
                }
                const std::string damaged = dir.file("damaged.tif");
                vextest::writeFile(damaged, bytes.data(), bytes.size());
                EXPECT_EQ(viaTiff2rgba(dir, damaged).height,
                          int32_t(kHeight));
                const FrameRows got = readRows(damaged);
                EXPECT_EQ(got.failure, "");
                EXPECT_TRUE(got.rows == stored.rows);
            }
        }
    }
}

// A plane whose first strip or tile holds too few bytes for one row of it
// (its byte count 10) cannot fill the first row: the rows are refused
// alike whichever plane it is, naming that plane.
TEST_F(TiffPlaneTest, AFirstPartTooShortForTheFirstRowRefusesTheRowsInEveryPlane) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    struct Case {
        const char* name;
        std::vector<const char*> copy;
        uint32_t partsInPlane;
        const char* held;  // the words of what the first row's parts hold, up to the plane
    };
    const Case cases[] = {
        {"strips", {"-c", "none", "-r", "16"}, 3, "10 bytes of uncompressed data for rows 0 to 15 of plane "},
        // The second tile of the band holds its 32 bytes of the row.
        {"tiles", {"-c", "none", "-t", "-w", "32", "-l", "16"}, 6,
         "522 bytes of uncompressed data in its first band of tiles of plane "},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        const bool tiled = c.partsInPlane == 6;
        for (uint32_t plane = 0; plane < 3; ++plane) {
            SCOPED_TRACE(std::string(c.name) + ", plane " + std::to_string(plane));
            std::vector<uint8_t> bytes = vextest::readFile(planarCopy(dir, 64, 48, c.copy));
            changeArrayEntry(bytes, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, plane * c.partsInPlane,
                             [](uint32_t) { return 10u; });
            const std::string path = dir.file("first.tif");
            vextest::writeFile(path, bytes.data(), bytes.size());
            auto frame = frameOf(path);
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
            ASSERT_NE(rows, nullptr);
            EXPECT_EQ(rows->getNumRows(), 0);
            const std::string failure = codectest::readFailureOf(*rows);
            const std::string words = c.held + std::to_string(plane) + " decode to at most " +
                                      (tiled ? "42" : "10") + " bytes, fewer than the 64 bytes of its first row";
            EXPECT_NE(failure.find(words), std::string::npos) << failure;
        }
    }
}

// Planes of a file whose Orientation tag puts its first row at the bottom
// give their rows in the order stored, as every other layout does (the
// frame reports the orientation): each strip or tile is not turned over.
TEST_F(TiffPlaneTest, PlanesGiveTheirRowsInTheOrderStoredWhateverTheOrientation) {
    constexpr uint32_t kWidth = 20, kHeight = 24;
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiles" : "strips");
        const std::string path = dir.file("bottom-up.tif");
        ::unlink(path.c_str());
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        photometricBits(tiff, PHOTOMETRIC_RGB, 8, 3);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
        // Sample S of row Y is Y * 8 + S, whatever the column.
        if (tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            std::vector<uint8_t> tile(16 * 16);
            for (uint16_t s = 0; s < 3; ++s)
                for (uint32_t y = 0; y < kHeight; y += 16)
                    for (uint32_t x = 0; x < kWidth; x += 16) {
                        for (uint32_t i = 0; i < tile.size(); ++i)
                            tile[i] = uint8_t((y + i / 16) * 8 + s);
                        TIFFWriteEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, s), tile.data(), tmsize_t(tile.size()));
                    }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 5);
            std::vector<uint8_t> line(kWidth);
            for (uint16_t s = 0; s < 3; ++s)
                for (uint32_t y = 0; y < kHeight; ++y) {
                    std::fill(line.begin(), line.end(), uint8_t(y * 8 + s));
                    ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), y, s), 1);
                }
        }
        TIFFClose(tiff);

        EXPECT_EQ(frameOf(path)->getOrientation(), 2);
        const FrameRows got = readRows(path);
        EXPECT_EQ(got.failure, "");
        ASSERT_EQ(got.rows.size(), size_t(kHeight));
        for (uint32_t y = 0; y < kHeight; ++y) {
            std::vector<uint8_t> row;
            for (uint32_t x = 0; x < kWidth; ++x)
                row.insert(row.end(), {uint8_t(y * 8), uint8_t(y * 8 + 1), uint8_t(y * 8 + 2), 255});
            EXPECT_EQ(got.rows[y], row) << "row " << y;
        }
    }
}

// A file cut while its rows are read (after the iterator opened it, before
// the first row): the rows and the words are those of the same file cut
// before it was opened, its planes' strips read whole or a row at a time. The file (tiffcp's parts behind a directory of
// their own) is cut inside the first part of its second plane, so that the
// first rows' parts of that plane and the next lie partly and wholly past
// its end.
TEST_F(TiffPlaneTest, AFileCutWhileItsPlanesAreReadGivesWhatItGivesCutBefore) {
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    constexpr uint32_t kWidth = 64, kHeight = 48;
    struct Case {
        const char* name;
        uint16_t compression;
        bool tiled;
    };
    const Case cases[] = {
        {"uncompressed strips", COMPRESSION_NONE, false},
        {"LZW strips", COMPRESSION_LZW, false},
        {"uncompressed tiles", COMPRESSION_NONE, true},
        {"LZW tiles", COMPRESSION_LZW, true},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* coding = c.compression == COMPRESSION_NONE ? "none" : "lzw";
        const std::string copy =
            c.tiled ? planarCopy(dir, kWidth, kHeight, {"-c", coding, "-t", "-w", "32", "-l", "16"})
                    : planarCopy(dir, kWidth, kHeight, {"-c", coding, "-r", "16"});
        const std::vector<uint8_t> copied = vextest::readFile(copy);
        const bitonal::TiffTagValues offsets = bitonal::tiffTagValues(copied, c.tiled ? 324 : 273);
        const bitonal::TiffTagValues counts = bitonal::tiffTagValues(copied, c.tiled ? 325 : 279);
        std::vector<std::vector<uint8_t>> parts;
        for (size_t i = 0; i < offsets.at.size(); ++i) {
            const auto at = copied.begin() + offsets.value(copied, i);
            parts.emplace_back(at, at + counts.value(copied, i));
        }
        std::vector<tifftest::Field> fields = {{256, 4, {kWidth}},
                                               {257, 4, {kHeight}},
                                               {258, 3, {8, 8, 8}},
                                               {259, 3, {c.compression}},
                                               {262, 3, {PHOTOMETRIC_RGB}},
                                               {277, 3, {3}},
                                               {284, 3, {PLANARCONFIG_SEPARATE}}};
        if (c.tiled)
            fields.insert(fields.end(), {{322, 4, {32}}, {323, 4, {16}}});
        else
            fields.push_back({278, 4, {16}});
        const std::vector<uint8_t> bytes = tifftest::partsAfterDirectoryTiff(fields, parts, c.tiled);
        const std::string whole = dir.file("whole.tif");
        vextest::writeFile(whole, bytes.data(), bytes.size());
        ASSERT_TRUE(readRows(whole).rows == libtiffRgbaRows(copy));

        const uint32_t part = c.tiled ? 6 : 3;
        const uint32_t cutAt = bitonal::tiffTagValues(bytes, c.tiled ? 324 : 273).value(bytes, part) +
                               uint32_t(parts[part].size()) / 2 + 5;
        const std::string before = dir.file("cut-before.tif");
        vextest::writeFile(before, bytes.data(), cutAt);
        const FrameRows expected = readRows(before);
        EXPECT_EQ(expected.failure, std::string("TIFF file ends inside the data for ") +
                                        (c.tiled ? "the tile at column 0, row 0" : "rows 0 to 15") + " of plane 1");

        // Strips read a strip at a time, and a row at a time.
        for (const int64_t limit : {kDefaultCodecPixelLimit, kPlaneRowsLimit}) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            codectest::PixelLimit pixels(limit);
            const std::string shrinking = dir.file("cut-while-read.tif");
            vextest::writeFile(shrinking, bytes.data(), bytes.size());
            auto frame = frameOf(shrinking);
            ASSERT_NE(frame, nullptr);
            std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
            ASSERT_NE(rows, nullptr);
            ASSERT_EQ(::truncate(shrinking.c_str(), off_t(cutAt)), 0);
            const std::vector<std::vector<uint8_t>> got = rowsUntilStopped(*rows);
            EXPECT_EQ(codectest::readFailureOf(*rows), expected.failure);
            EXPECT_TRUE(got == expected.rows);
        }
    }
}

// An old-style JPEG strip cut short (its byte count and that of the JPEG
// stream halved): libjpeg tells the data ended where the rows lack their
// blocks, and the rows end before that row of blocks, as for the newer
// coding. Its stream is written by cjpeg, sampled 2 x 2 down.
TEST_F(TiffReadTest, AnOldStyleJpegStripCutShortEndsBeforeTheRowOfBlocksWhereItsDataEnds) {
    ASSERT_TRUE(vextest::requireTool("cjpeg"));
    constexpr uint32_t kSide = 64;
    std::string ppm = "P6\n64 64\n255\n";
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t i = 0; i < kSide * 3; ++i)
            ppm.push_back(char((i * 5 + y * 3 + (i * y) % 7 * 9) % 256));
    const std::string jfif = rastertool::runTool({"cjpeg", "-quality", "90", "-sample", "2x2"}, ppm);
    const auto file = [&](uint32_t bytes) {
        return tifftest::tiffFile({{256, 4, {kSide}},
                                   {257, 4, {kSide}},
                                   {258, 3, {8, 8, 8}},
                                   {259, 3, {COMPRESSION_OJPEG}},
                                   {262, 3, {PHOTOMETRIC_YCBCR}},
                                   {273, 4, {tifftest::kAtData}},
                                   {277, 3, {3}},
                                   {278, 4, {kSide}},
                                   {279, 4, {bytes}},
                                   {284, 3, {PLANARCONFIG_CONTIG}},
                                   {513, 4, {tifftest::kAtData}},
                                   {514, 4, {bytes}},
                                   {530, 3, {2, 2}}},
                                  std::vector<uint8_t>(jfif.begin(), jfif.end()));
    };
    codectest::DiagnosticCapture quiet;
    const std::string whole = dir.file("whole.tif"), cut = dir.file("cut.tif");
    std::vector<uint8_t> bytes = file(uint32_t(jfif.size()));
    vextest::writeFile(whole, bytes.data(), bytes.size());
    bytes = file(uint32_t(jfif.size() / 2));
    vextest::writeFile(cut, bytes.data(), bytes.size());
    const RgbImage stored = rastertool::codecDecode(codec, whole);
    ASSERT_EQ(stored.height, int32_t(kSide));

    // The first row libtiff's conversion of the cut file gives otherwise.
    std::vector<uint32_t> raster(kSide * kSide);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(
        options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFF* tiff = TIFFOpenExt(cut.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    ASSERT_NE(tiff, nullptr);
    TIFFReadRGBAImageOriented(tiff, kSide, kSide, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tiff);
    uint32_t differs = 0;
    const auto same = [&](uint32_t y) {
        for (uint32_t x = 0; x < kSide; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                if (uint8_t(raster[y * kSide + x] >> (8 * k)) != stored.at(int32_t(y), int32_t(x))[k])
                    return false;
        return true;
    };
    while (differs < kSide && same(differs))
        ++differs;
    ASSERT_LT(differs, kSide);

    auto frame = frameOf(cut);
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    ASSERT_NE(rows, nullptr);
    const std::vector<std::vector<uint8_t>> got = rowsUntilStopped(*rows);
    const std::string failure = codectest::readFailureOf(*rows);
    EXPECT_EQ(failure.rfind("TIFF data for rows 0 to 63 ends before its rows: its ", 0), 0u) << failure;
    // The rows before the row of blocks holding the first damaged row, then
    // one of black, the last.
    const uint32_t first = differs / 16 * 16;
    ASSERT_EQ(got.size(), first + 1);
    for (uint32_t y = 0; y < first; ++y)
        EXPECT_TRUE(samePixels(got[y], std::vector<uint8_t>(stored.at(int32_t(y), 0), stored.at(int32_t(y) + 1, 0))))
            << "row " << y;
    EXPECT_TRUE(samePixels(got.back(), std::vector<uint8_t>(kSide * 3, 0)));
}

// The iterators hold one row, strip or band of tiles whatever the frame's
// size (a row of the strips libtiff decodes a row at a time, a whole strip
// of LERC and WebP, which its decoders decode whole): a frame of
// more pixels than the limit reads whole while what it holds is within the
// limit (in bytes); an iterator that would hold more is refused, naming the
// frame's size and the limit, and the frame offers no region or tile
// reading it would not do.
TEST_F(TiffReadTest, TheLimitCountsTheBytesAnIteratorHolds) {
    struct Case {
        const char* name;
        tifftest::TagSetter tags;
        int32_t bits;  // of a sample: 1 (bitonal), 8 (gray) or 24 (RGB)
        const char* refusal;
        bool regions;
        bool tiles;
        const char* recoded = nullptr;  // by tiffcp, into this compression
    };
    const auto compressed = [](uint16_t photometric, uint16_t bits, uint16_t compression, uint32_t rows) {
        return [=](TIFF* t) {
            photometricBits(t, photometric, bits, photometric == PHOTOMETRIC_RGB ? 3 : 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        };
    };
    const auto tiled = [](uint16_t photometric, uint16_t bits) {
        return [=](TIFF* t) {
            photometricBits(t, photometric, bits);
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 256);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
        };
    };
    const Case cases[] = {
        {"bitonal Group 4, one strip", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4, 300), 1, "",
         false, false},
        {"bitonal Zstandard, one strip", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_ZSTD, 300), 1, "",
         false, false},
        {"bitonal LZMA, one strip", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_LZMA, 300), 1, "", false,
         false},
        // Its decoder refuses rows: its strips are decoded whole (libtiff
        // writes it a strip at a time only, as tiffcp does).
        {"bitonal JBIG, one strip", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_NONE, 300), 1,
         "TIFF frame of 400 x 300 pixels: one strip holds 15000 bytes, beyond the limit of 10000 bytes", false, false,
         "jbig"},
        {"bitonal Zstandard, 64-row strips", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_ZSTD, 64), 1, "",
         false, false},
        // Their decoders decode a strip whole at its first row, however
        // the rows are read.
        // LERC's decoder holds a strip in a third more, and 100 bytes: a
        // strip of 8000 bytes in 10766.
        {"gray LERC, one strip", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LERC, 300), 8,
         "TIFF frame of 400 x 300 pixels: one strip holds 160100 bytes, beyond the limit of 10000 bytes", false,
         false},
        {"gray LERC, 20-row strips", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LERC, 20), 8,
         "TIFF frame of 400 x 300 pixels: one strip holds 10766 bytes, beyond the limit of 10000 bytes", false,
         false},
        {"gray LERC, 15-row strips", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LERC, 15), 8, "", false,
         false},
        {"RGB WebP, one strip", compressed(PHOTOMETRIC_RGB, 8, COMPRESSION_WEBP, 300), 24,
         "TIFF frame of 400 x 300 pixels: one strip holds 360000 bytes, beyond the limit of 10000 bytes", false,
         false},
        {"RGB WebP, 8-row strips", compressed(PHOTOMETRIC_RGB, 8, COMPRESSION_WEBP, 8), 24, "", false, false},
        {"gray Zstandard, one strip", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_ZSTD, 300), 8, "", false,
         false},
        {"bitonal, uncompressed", compressed(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_NONE, 300), 1, "", true, false},
        {"gray PackBits, one strip", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_PACKBITS, 300), 8, "", false,
         false},
        {"gray, uncompressed", compressed(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE, 300), 8, "", true, false},
        {"gray in tiles of 256", tiled(PHOTOMETRIC_MINISBLACK, 8), 8, "TIFF frame of 400 x 300 pixels: one band of tiles holds 131072 bytes, beyond the limit of 10000 bytes",
         false, false},
        // A tile of 8192 bytes is read directly; a band of two is beyond.
        {"bitonal in tiles of 256", tiled(PHOTOMETRIC_MINISWHITE, 1), 1, "TIFF frame of 400 x 300 pixels: one band of tiles holds 16384 bytes, beyond the limit of 10000 bytes",
         false, true},
    };
    codectest::PixelLimit limit(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("limit.tif");
        ::unlink(path.c_str());
        const int32_t rowBytes = c.bits == 1 ? 50 : c.bits == 24 ? 1200 : 400;
        ASSERT_TRUE(tifftest::writeTiff(path, 300, 400, c.tags, [rowBytes](int32_t y, std::vector<uint8_t>& row) {
            row.resize(size_t(rowBytes));
            for (int32_t x = 0; x < rowBytes; ++x)
                row[size_t(x)] = uint8_t(x * 7 + y * 3);
        }));
        if (c.recoded != nullptr) {
            const std::string plain = dir.file("plain.tif");
            ASSERT_EQ(::rename(path.c_str(), plain.c_str()), 0);
            rastertool::runTool({"tiffcp", "-c", c.recoded, plain, path});
            ::unlink(plain.c_str());
        }
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        const std::vector<uint8_t> got = codecRows(*frame, *rows);
        EXPECT_EQ(codectest::readFailureOf(*rows), c.refusal);
        EXPECT_EQ(rows->getNumRows(), *c.refusal == 0 ? 300 : 0);
        if (*c.refusal == 0 && !frame->supportsAccess(kAccessDirectTile)) {
            EXPECT_EQ(rastertool::codecDecode(codec, path), rastertool::toolDecode("tifftopnm", path));
        }
        EXPECT_EQ(frame->supportsAccess(kAccessRegion), c.regions);
        EXPECT_EQ(frame->supportsAccess(kAccessDirectTile), c.tiles);
    }
    // A row of more bytes than the limit: RGB rows of 1600 bytes.
    codectest::PixelLimit lower(1000);
    const std::string wide = dir.file("wide.tif");
    ASSERT_TRUE(tifftest::writeTiff(wide, 4, 400, [](TIFF* t) { photometricBits(t, PHOTOMETRIC_RGB, 8, 3); },
                                    repeat({std::vector<uint8_t>(1200, 9)})));
    auto frame = frameOf(wide);
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    EXPECT_EQ(rows->getNumRows(), 0);
    EXPECT_EQ(codectest::readFailureOf(*rows),
              "TIFF frame of 400 x 4 pixels: one row holds 1600 bytes, beyond the limit of 1000 bytes");
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));
}

// Reads everything a reader offers; answers the rows delivered.
int32_t readEverything(ImageFormatCodec& codec, const std::string& path) {
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(path)));
    int32_t delivered = 0;
    if (reader == nullptr)
        return delivered;
    for (int32_t i = 0; i < reader->getNumFrames(); ++i) {
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(i));
        if (!frame)
            continue;
        delete frame->createPropertySetIterator();
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows)
            continue;
        int32_t height = 0;
        int32_t width = 0;
        frame->getSize(height, width);
        EXPECT_EQ(rows->getNumRows(), height);
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t y = 0; y < std::min(height, 1000); ++y, ++delivered) {
            rows->getRow(row);
            rows->next();
        }
        auto* tiles = dynamic_cast<DirectTileReadInterface*>(frame.get());
        if (frame->supportsAccess(kAccessDirectTile) && tiles->getTileSize(0) > 0 && tiles->getTileSize(0) <= 64) {
            std::vector<uint8_t> tile(64 * 64 * 8);
            tiles->readTile(0, 0, tile.data());
        }
    }
    return delivered;
}

// Damaged files: cut short, with huge counts and sizes, with offsets past
// the end or looping. Each is read as far as it goes, without a crash, a
// hang or a huge allocation.
TEST_F(TiffReadTest, DamagedFilesAreReadAsFarAsTheyGo) {
    const std::string stripsPath = dir.file("strips.tif");
    ASSERT_TRUE(tifftest::writeTiffDirectories(stripsPath, 30, 40, {[](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_RGB, 8, 3);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    }, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISWHITE, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    }}, [](int32_t y, std::vector<uint8_t>& row) { row.assign(120, static_cast<uint8_t>(y * 9)); }));
    const std::string tilesPath = dir.file("tiles.tif");
    ASSERT_TRUE(tifftest::writeTiff(tilesPath, 40, 40, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISBLACK, 8);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    }, repeat({{}})));
    const std::vector<uint8_t> strips = vextest::readFile(stripsPath);
    const std::vector<uint8_t> tiles = vextest::readFile(tilesPath);
    ASSERT_EQ(readEverything(codec, stripsPath), 60);
    // Found by fuzzing: pixels of 65,535 samples of 65,535 bits, and a
    // frame of 2^31 rows.
    const std::vector<uint8_t> widePixels = fuzzfindings::widePixelTiff();
    const std::vector<uint8_t> tall = fuzzfindings::tallTiff();

    struct Case {
        const char* name;
        const std::vector<uint8_t>* base;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const auto cut = [](size_t keep) { return [keep](std::vector<uint8_t>& b) { b.resize(std::min(keep, b.size())); }; };
    const auto entry = [](uint16_t tag, uint32_t value) {
        return [tag, value](std::vector<uint8_t>& b) { patchEntry(b, tag, value); };
    };
    const std::vector<Case> cases = {
        {"header only", &strips, cut(8)},
        {"cut in the first strip", &strips, cut(20)},
        {"cut in half", &strips, cut(strips.size() / 2)},
        {"last byte missing", &strips, cut(strips.size() - 1)},
        {"tiles cut in half", &tiles, cut(tiles.size() / 2)},
        {"directory past the end", &strips, [](std::vector<uint8_t>& b) { putLe32(&b[4], 0x7FFFFFF0); }},
        {"entry count huge", &strips, [](std::vector<uint8_t>& b) { putLe16(&b[le32(&b[4])], 0xFFFF); }},
        {"width huge", &strips, entry(TIFFTAG_IMAGEWIDTH, 0x7FFFFFFF)},
        {"height huge", &strips, entry(TIFFTAG_IMAGELENGTH, 0x7FFFFFFF)},
        {"width 0", &strips, entry(TIFFTAG_IMAGEWIDTH, 0)},
        {"rows per strip 0", &strips, entry(TIFFTAG_ROWSPERSTRIP, 0)},
        {"strip offsets past the end", &strips, entry(TIFFTAG_STRIPOFFSETS, 0x7FFFFFF0)},
        {"strip byte counts huge", &strips, entry(TIFFTAG_STRIPBYTECOUNTS, 0xFFFFFFF0)},
        {"samples per pixel huge", &strips, entry(TIFFTAG_SAMPLESPERPIXEL, 0xFFFF)},
        {"bits per sample 0", &strips, entry(TIFFTAG_BITSPERSAMPLE, 0)},
        {"tile width huge", &tiles, entry(TIFFTAG_TILEWIDTH, 0x40000000)},
        {"tile length huge", &tiles, entry(TIFFTAG_TILELENGTH, 0x40000000)},
        {"tile offsets past the end", &tiles, entry(TIFFTAG_TILEOFFSETS, 0x7FFFFFF0)},
        {"pixels of 65535 samples of 65535 bits", &widePixels, [](std::vector<uint8_t>&) {}},
        {"2^31 rows", &tall, [](std::vector<uint8_t>&) {}},
        {"next directory loops", &strips,
         [](std::vector<uint8_t>& b) {
             const uint32_t ifd = le32(&b[4]);
             putLe32(&b[ifd + 2 + 12 * le16(&b[ifd])], ifd);
         }},
    };
    codectest::DiagnosticCapture messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = *c.base;
        c.damage(bytes);
        const std::string path = dir.file("damaged.tif");
        ::unlink(path.c_str());
        vextest::writeFile(path, bytes.data(), bytes.size());
        readEverything(codec, path);
    }
    EXPECT_FALSE(messages.messages.empty());
}


// A georeference decides the orientation from its axes; its correlation
// joins the frame's properties.
TEST_F(TiffReadTest, GeoreferencedAxesGiveTheOrientation) {
    ASSERT_TRUE(vextest::requireTool("gdal_translate"));
    const std::string plain = dir.file("plain.tif");
    ASSERT_TRUE(tifftest::writeTiff(plain, 10, 20, [](TIFF* t) {
        photometricBits(t, PHOTOMETRIC_MINISBLACK, 8);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    }, repeat({{}})));
    struct Case {
        const char* name;
        std::vector<std::string> corners;  // ulx uly lrx lry
        int32_t orientation;
    };
    const Case cases[] = {
        {"upright", {"500000", "4100000", "500200", "4099900"}, 0},
        {"x reversed", {"500200", "4100000", "500000", "4099900"}, 1},
        {"y reversed", {"500000", "4099900", "500200", "4100000"}, 2},
        {"both reversed", {"500200", "4099900", "500000", "4100000"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("geo.tif");
        ::unlink(path.c_str());
        std::vector<std::string> argv{"gdal_translate", "-q", "-co", "PROFILE=GeoTIFF", "-a_srs", "EPSG:32610", "-a_ullr"};
        argv.insert(argv.end(), c.corners.begin(), c.corners.end());
        argv.insert(argv.end(), {plain, path});
        rastertool::runTool(argv);
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getOrientation(), c.orientation);
        const std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getPropertyById(kCorrelationProperty));
        ASSERT_NE(dynamic_cast<FormatCodecGeoCorrelation*>(correlation.get()), nullptr);
    }
    // Without a georeference the Orientation tag holds: right-top is 5.
    auto frame = frameOf(plain);
    EXPECT_EQ(frame->getOrientation(), 5);
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);
}

}  // namespace
