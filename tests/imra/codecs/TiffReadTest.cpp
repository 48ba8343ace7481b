#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/TiffRead.h"
#include "tests/imra/codecs/CodecTestSupport.h"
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

class TiffReadTest : public TiffFixture {};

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
                    const bool rgbaTiles = tiled && !plain && source.source == Source::kRgba;
                    const bool ycbcr = compression == "jpeg" && source.source == Source::kRgb;
                    // Unassociated alpha: libtiff's RGBA road premultiplies,
                    // our rows keep the stored colours.
                    const RgbImage expected = rgbaRoad || rgbaTiles || ycbcr ? viaTiff2rgba(dir, file)
                                              : source.source == Source::kRgba
                                                  ? rgbaColours()
                                                  : rastertool::toolDecode("tifftopnm", file);
                    EXPECT_EQ(ours, expected);
                    if (source.source == Source::kRgba && !rgbaRoad && !rgbaTiles) {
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

}  // namespace
