// The TIFF writer: every data model it writes, strips and tiles, each
// compression, judged by libtiff's tools (tiffinfo, tiffcp, tifftopnm) and by
// reading the written tags and samples back through libtiff.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileWriteDescriptor.h"
#include "imra/Geometry.h"
#include "imra/IMRAException.h"
#include "imra/codecs/BmpCodec.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/GeoTiff.h"
#include "imra/codecs/TiffProperties.h"
#include "imra/codecs/TiffWrite.h"
#include "imra/codecs/WriteImageFileInterface.h"
#include "tests/imra/ImageTestSupport.h"
#include "tests/imra/ImraTestSupport.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using namespace Imra;

// One frame to write: the data model as the core hands it over, and how it
// is stored.
struct FrameSpec {
    // Shows in failure messages, and through the instantiation lambdas becomes the parameterised
    // test's name, so it must be a valid gtest name.
    const char* name;
    // One of the k...Kind constants; it chooses the branch taken in pixelsOf, expectedSamples and
    // expectImageMagickSees.
    int32_t kind;
    // Bits each pixel takes in the delivered rows (1, 8, 16 or 32), which fix the row stride in
    // rowBytesOf; bitsPerPixel may be fewer, as with 4-bit gray held one pixel per byte.
    int32_t storage;
    int32_t bitsPerPixel;
    // Odd defaults of 37 by 21 keep rows from ending on a byte boundary; aggregate initialisers in
    // the tests override them positionally after bitsPerPixel.
    int32_t width = 37;
    int32_t height = 21;
    // Zero sets no palette on the frame; otherwise pixelsOf keeps every index below it.
    int32_t paletteSize = 0;
    // Handed to TiffCompression, and makeFrame expects the same code back as the selected one.
    int32_t compression = kTiffUncompressed;
    int32_t tile = 0;  // square tile edge; 0 writes strips
    // Adds a TiffTransparency property; the model cases expect it to give 24-bit RGB a fourth,
    // unassociated alpha sample.
    bool alpha = false;
};

// Bytes in one delivered row, rounded up: 37 pixels at 1 bit give (37 + 7) / 8 = 5, at 32 bits
// 148.
int32_t rowBytesOf(const FrameSpec& s) { return (s.storage * s.width + 7) / 8; }

// Delivered rows that vary along both axes and stay inside the bits in use.
std::vector<uint8_t> pixelsOf(const FrameSpec& s) {
    // Zero-filled, so padding bits after the last 1-bit pixel of a row, and bits never set, read
    // as 0.
    std::vector<uint8_t> pixels(size_t(rowBytesOf(s)) * s.height, 0);
    for (int32_t y = 0; y < s.height; ++y) {
        uint8_t* row = pixels.data() + size_t(y) * rowBytesOf(s);
        for (int32_t x = 0; x < s.width; ++x) {
            // Varies along both axes; at x = 2, y = 1 it is 14 + 13 + 2 = 29.
            const uint32_t v = uint32_t(x * 7 + y * 13 + (x * y) % 5);
            if (s.storage == 1) {
                // Set bits form a checkerboard of cells 3 pixels wide and 2 rows tall, packed most
                // significant bit first.
                if ((x / 3 + y / 2) % 2)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
            } else if (s.storage == 8) {
                // Keeps an 8-bit sample inside what the frame claims: below the palette size for
                // indices, below 2^bits for narrow gray. v = 29 stays 29 with 200 entries and
                // becomes 13 at 4 bits.
                const uint32_t limit = s.kind == kPaletteKind ? uint32_t(s.paletteSize)
                                       : s.bitsPerPixel < 8  ? 1u << s.bitsPerPixel
                                                             : 256u;
                row[x] = uint8_t(v % limit);
            } else if (s.storage == 16) {
                // Scaled by 37 and masked to the bits in use, so a 12-bit frame never sets the top
                // four bits; stored in host byte order.
                const uint16_t sample = uint16_t((v * 37) & ((1u << s.bitsPerPixel) - 1));
                std::memcpy(row + 2 * x, &sample, 2);
            } else if (s.kind == kRgbKind) {
                // Red, green, blue, then a fourth byte that the 24-bit model drops and the 32-bit
                // and alpha cases keep.
                const uint8_t rgba[4] = {uint8_t(x * 6), uint8_t(y * 11), uint8_t(v), uint8_t(200 - x)};
                std::memcpy(row + 4 * x, rgba, 4);
            } else {
                // Multiples of 0.25, some negative, are exact in float, so a bytewise read-back
                // can demand equality.
                const float sample = float(x) * 0.5f - float(y) * 1.25f;
                std::memcpy(row + 4 * x, &sample, 4);
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> paletteOf(const FrameSpec& s) {
    // Three bytes per entry: red, green, blue.
    std::vector<uint8_t> palette(3 * size_t(s.paletteSize));
    for (int32_t i = 0; i < s.paletteSize; ++i) {
        // uint8_t keeps only the low byte, so large entries wrap: entry 20 gives 300, stored as
        // 44.
        palette[3 * i] = uint8_t(i * 15);
        palette[3 * i + 1] = uint8_t(255 - i * 9);
        palette[3 * i + 2] = uint8_t(i * i);
    }
    return palette;
}

// The frame set up as the imaging core does it.
std::unique_ptr<WriteImageFileFrameInterface> makeFrame(WriteImageFileInterface& writer, const FrameSpec& s) {
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer.createFrame());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failed creation is reported and null is returned.
    EXPECT_NE(frame, nullptr);
    if (!frame)
        return nullptr;
    // Height is passed before width; the kind and bits are set before the palette and the
    // properties, the order the core uses.
    frame->setSize(s.height, s.width);
    frame->setStorageBits(s.storage);
    frame->setBitsPerPixel(s.bitsPerPixel);
    frame->setDataModelKind(s.kind);
    if (s.paletteSize > 0) {
        frame->setPaletteSize(s.paletteSize);
        const std::vector<uint8_t> palette = paletteOf(s);
        frame->setPalette(palette.data());
    }
    // RGB frames ask for compression at 24 bits even when storage is 32 or alpha is kept; other
    // kinds pass their bits in use.
    const int32_t depth = s.kind == kRgbKind ? 24 : s.bitsPerPixel;
    TiffCompression compression(depth, s.compression, true, true, s.kind == kGrayKind);
    // Catches a codec that quietly swaps the requested compression for another one.
    EXPECT_EQ(compression.getSelectedCode(), s.compression) << s.name;
    EXPECT_TRUE(frame->setProperty(&compression));
    if (s.tile > 0) {
        // Set only for tiles, square with edge s.tile; with tile 0 the organisation is left as the
        // writer has it.
        TiffDataOrganization organization(depth, FormatCodecDataOrganization::kTiles);
        EXPECT_TRUE(organization.setTileSize(s.tile, s.tile));
        EXPECT_TRUE(frame->setProperty(&organization));
    }
    if (s.alpha) {
        TiffTransparency transparency;
        EXPECT_TRUE(frame->setProperty(&transparency));
    }
    return frame;
}

// Writes FRAMES into a new file at PATH; answers the writer's last count.
int32_t writeTiff(const std::string& path, const std::vector<FrameSpec>& frames) {
    // Codec and writer stay local and close runs before returning, so callers can open the file at
    // once.
    TiffFormatCodec codec(2);
    // The cast gives access to TiffWriteFile's own calls; openWriteFile is expected to return that
    // type here.
    std::unique_ptr<TiffWriteFile> writer(static_cast<TiffWriteFile*>(codec.openWriteFile()));
    EXPECT_TRUE(writer->open(imratest::fileSpec(path)));
    int32_t count = 0;
    for (const FrameSpec& s : frames) {
        auto frame = makeFrame(*writer, s);
        // Rows are generated afresh from the spec, exactly as the checks regenerate them later.
        rastertool::MemoryRows rows(s.height, s.width, rowBytesOf(s), pixelsOf(s));
        // Only the last answer is kept; the tests expect it to be the count of frames written so
        // far, so two frames give 2 and a refused frame gives 0.
        count = writer->writeFrame(frame.get(), &rows);
    }
    EXPECT_TRUE(writer->close());
    return count;
}

// A netpbm image with its samples as stored (no widening).
struct Pnm {
    std::string magic;
    int32_t width = 0, height = 0;
    // Stays 1 for P4, whose header has no maxval field.
    uint32_t maxval = 1;
    // Row-major with channels interleaved: one per pixel for P4 and P5, three for P6.
    std::vector<uint32_t> samples;
};

Pnm parseRawPnm(const std::string& bytes) {
    Pnm pnm;
    std::istringstream in(bytes);
    in >> pnm.magic >> pnm.width >> pnm.height;
    if (pnm.magic != "P4")
        in >> pnm.maxval;
    // Consumes the single whitespace byte that ends the header, so tellg lands on the first raster
    // byte.
    in.get();
    const size_t at = size_t(in.tellg());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const int channels = pnm.magic == "P6" ? 3 : 1;
    const size_t count = size_t(pnm.width) * pnm.height * channels;
    if (pnm.magic == "P4") {
        // P4 rows are padded to whole bytes, most significant bit first: 37 pixels take 5 bytes.
        const size_t rowBytes = (size_t(pnm.width) + 7) / 8;
        for (int32_t y = 0; y < pnm.height; ++y)
            for (int32_t x = 0; x < pnm.width; ++x)
                pnm.samples.push_back((data[y * rowBytes + x / 8] >> (7 - x % 8)) & 1);
        return pnm;
    }
    for (size_t i = 0; i < count && at + i < bytes.size(); ++i)
        pnm.samples.push_back(pnm.maxval > 255 ? uint32_t(data[2 * i] << 8 | data[2 * i + 1]) : data[i]);
    return pnm;
}

// What tifftopnm must give for S, at MAXVAL where the tool chooses it.
std::vector<uint32_t> expectedSamples(const FrameSpec& s, uint32_t maxval) {
    // Regenerates the delivered pixels and maps each one to what tifftopnm should print.
    const std::vector<uint8_t> pixels = pixelsOf(s);
    const std::vector<uint8_t> palette = paletteOf(s);
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * rowBytesOf(s);
        for (int32_t x = 0; x < s.width; ++x) {
            if (s.storage == 1) {
                // A set bit means black both in the delivered rows and in P4, so the bit passes
                // through unchanged.
                out.push_back((row[x / 8] >> (7 - x % 8)) & 1);
            } else if (s.kind == kPaletteKind) {
                for (int c = 0; c < 3; ++c)
                    out.push_back(maxval > 255 ? palette[3 * row[x] + c] * 256u : palette[3 * row[x] + c]);
            } else if (s.storage == 8) {
                // Narrow gray is compared unscaled: 4-bit data is expected at maxval 15, so a
                // value of 13 stays 13.
                out.push_back(row[x]);
            } else if (s.storage == 16) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                // Read in host byte order, as pixelsOf stored it.
                out.push_back(v);
            } else {
                // Only the first three bytes, because the P6 output carries no alpha.
                for (int c = 0; c < 3; ++c)
                    out.push_back(row[4 * x + c]);
            }
        }
    }
    return out;
}

void expectDecodesEqual(const std::string& path, const FrameSpec& s, uint32_t tolerance = 0) {
    // By rows tifftopnm keeps all 16 bits and leaves colours apart from
    // their alpha; through libtiff's RGBA reader it would not.
    // Scanlines need strips: tiles are copied into strips first.
    const bool byRow = s.storage == 16 || s.bitsPerPixel == 32 || s.alpha;
    std::string source = path;
    if (byRow && s.tile > 0) {
        source = path + ".strips.tif";
        ASSERT_EQ(vextest::run({"tiffcp", "-s", path, source}).exitCode, 0);
    }
    const vextest::CommandResult r =
        byRow ? vextest::run({"tifftopnm", "-byrow", source}) : vextest::run({"tifftopnm", source});
    ASSERT_EQ(r.exitCode, 0) << s.name << ": " << r.errors;
    const Pnm pnm = parseRawPnm(r.output);
    ASSERT_EQ(pnm.width, s.width) << s.name;
    ASSERT_EQ(pnm.height, s.height) << s.name;
    // The expected values depend on the maxval tifftopnm chose, which matters for palette files.
    const std::vector<uint32_t> expected = expectedSamples(s, pnm.maxval);
    ASSERT_EQ(pnm.samples.size(), expected.size()) << s.name;
    // Only the largest difference is reported, with its index, instead of one failure per sample;
    // tolerance 0 demands an exact decode.
    uint64_t worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Absolute difference, taken without unsigned wrap-around.
        const uint64_t d = pnm.samples[i] > expected[i] ? pnm.samples[i] - expected[i] : expected[i] - pnm.samples[i];
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, tolerance) << s.name << " sample " << worstAt << ": " << pnm.samples[worstAt] << " for "
                                << expected[worstAt] << " (maxval " << pnm.maxval << ")";
}

// What ImageMagick makes of PATH, as 8-bit RGB, against S's pixels: gray
// levels widened to 0..255, palette colours from the map's high bytes (one
// level of rounding allowed), alpha left out.
void expectImageMagickSees(const std::string& path, const FrameSpec& s) {
    // Without convert the check passes silently.
    if (!vextest::requireTool("convert"))
        return;
    const rastertool::RgbImage seen =
        rastertool::parsePnm(rastertool::runTool({"convert", path, "-alpha", "off", "-depth", "8", "ppm:-"}));
    ASSERT_EQ(seen.width, s.width) << s.name;
    ASSERT_EQ(seen.height, s.height) << s.name;
    const std::vector<uint8_t> pixels = pixelsOf(s);
    const std::vector<uint8_t> palette = paletteOf(s);
    // Top level for narrow gray: 15 at 4 bits, 3 at 2 bits, otherwise 255.
    const int32_t levels = s.bitsPerPixel < 8 ? (1 << s.bitsPerPixel) - 1 : 255;
    for (int32_t y = 0; y < s.height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * rowBytesOf(s);
        for (int32_t x = 0; x < s.width; ++x) {
            uint8_t expected[3];
            if (s.storage == 1)
                std::memset(expected, (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255, 3);
            else if (s.kind == kPaletteKind)
                std::memcpy(expected, palette.data() + 3 * row[x], 3);
            else if (s.storage == 8)
                std::memset(expected, row[x] * 255 / levels, 3);
            else
                std::memcpy(expected, row + 4 * x, 3);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(seen.at(y, x)[c], expected[c], 1) << s.name << " at " << x << "," << y << " channel " << c;
        }
    }
}

// tiffcp copies the file without a word.
void expectCopiesSilently(const std::string& path, const std::string& copy) {
    // Any text on stderr fails the check, warnings included, not only a nonzero exit code.
    const vextest::CommandResult r = vextest::run({"tiffcp", path, copy});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.errors, "") << path;
}

struct Tags {
    // A field stays 0 when TIFFGetField does not report its tag.
    uint16_t bitsPerSample = 0, photometric = 0, samplesPerPixel = 0, planar = 0, compression = 0;
    uint16_t extraCount = 0, extra = 0;
    // Read with defaults, so an absent tag gives libtiff's default of unsigned integer samples
    // rather than 0.
    uint16_t sampleFormat = 0;
    // Bytes libtiff computes for one row of the selected directory.
    tmsize_t scanlineBytes = 0;
};

Tags readTags(const std::string& path, int directory = 0) {
    Tags t;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr) << path;
    // The function returns a value, so a failed open is reported and all-zero Tags come back.
    if (tiff == nullptr)
        return t;
    // Directories count from 0; the second frame written is directory 1.
    EXPECT_EQ(TIFFSetDirectory(tiff, uint16_t(directory)), 1);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    uint16_t* extras = nullptr;
    // Only the first extra sample type is kept; it stays 0 when the tag is absent or empty.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &t.extraCount, &extras) == 1 && t.extraCount > 0)
        t.extra = extras[0];
    t.scanlineBytes = TIFFScanlineSize(tiff);
    TIFFClose(tiff);
    return t;
}

// ---------------------------------------------------------------------------
// Every data model: base tags, stored row size, and the decode.

struct ModelCase {
    FrameSpec spec;
    // Expected BitsPerSample, Photometric, SamplesPerPixel, and the first ExtraSamples type (0 for
    // none).
    uint16_t bitsPerSample, photometric, samplesPerPixel, extra;
    tmsize_t scanlineBytes;  // for the frame's width of 37 pixels
};

class TiffWriteModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(TiffWriteModel, WritesBaseTagsAndDecodesEqual) {
    // Skipped silently when the libtiff tools are not installed.
    if (!vextest::requireTool("tifftopnm") || !vextest::requireTool("tiffcp"))
        return;
    const ModelCase& c = GetParam();
    vextest::ScratchDir dir;
    const std::string path = dir.file("model.tif");
    // One frame written must make the writer answer 1.
    EXPECT_EQ(writeTiff(path, {c.spec}), 1);
    const Tags t = readTags(path);
    EXPECT_EQ(t.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(t.photometric, c.photometric);
    EXPECT_EQ(t.samplesPerPixel, c.samplesPerPixel);
    // Every model is expected interleaved in a single plane.
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.extra, c.extra);
    EXPECT_EQ(t.scanlineBytes, c.scanlineBytes);
    expectCopiesSilently(path, dir.file("copy.tif"));
    if (c.spec.kind == kGenericKind && c.spec.storage == 32)
        return;  // floats: read back below
    expectDecodesEqual(path, c.spec);
    // ImageMagick is compared at 8 bits per channel only, so 16-bit storage is left to tifftopnm.
    if (c.spec.storage != 16)
        expectImageMagickSees(path, c.spec);
}

// Narrow rows are packed: 4 bits give (37 * 4 + 7) / 8 = 19 bytes, 2 bits give 10. Generic12In16
// still stores 16 bits per sample, 74 bytes. Rgb32 and the alpha case both expect four samples
// with unassociated alpha. Bitonal is expected as min-is-white.
INSTANTIATE_TEST_SUITE_P(
    Models, TiffWriteModel,
    ::testing::Values(ModelCase{{"Bitonal", kBitonalKind, 1, 1}, 1, PHOTOMETRIC_MINISWHITE, 1, 0, 5},
                      ModelCase{{"Gray8", kGrayKind, 8, 8}, 8, PHOTOMETRIC_MINISBLACK, 1, 0, 37},
                      ModelCase{{"Gray4", kGrayKind, 8, 4}, 4, PHOTOMETRIC_MINISBLACK, 1, 0, 19},
                      ModelCase{{"Gray2", kGrayKind, 8, 2}, 2, PHOTOMETRIC_MINISBLACK, 1, 0, 10},
                      ModelCase{{"Palette8", kPaletteKind, 8, 8, 37, 21, 200}, 8, PHOTOMETRIC_PALETTE, 1, 0, 37},
                      ModelCase{{"Palette4", kPaletteKind, 8, 4, 37, 21, 16}, 4, PHOTOMETRIC_PALETTE, 1, 0, 19},
                      ModelCase{{"Palette2", kPaletteKind, 8, 2, 37, 21, 4}, 2, PHOTOMETRIC_PALETTE, 1, 0, 10},
                      ModelCase{{"Rgb24", kRgbKind, 32, 24}, 8, PHOTOMETRIC_RGB, 3, 0, 111},
                      ModelCase{{"Rgb32", kRgbKind, 32, 32}, 8, PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, 148},
                      ModelCase{{"Rgb24WithAlpha", kRgbKind, 32, 24, 37, 21, 0, kTiffUncompressed, 0, true}, 8,
                                PHOTOMETRIC_RGB, 4, EXTRASAMPLE_UNASSALPHA, 148},
                      ModelCase{{"Generic16", kGenericKind, 16, 16}, 16, PHOTOMETRIC_MINISBLACK, 1, 0, 74},
                      ModelCase{{"Generic12In16", kGenericKind, 16, 12}, 16, PHOTOMETRIC_MINISBLACK, 1, 0, 74},
                      ModelCase{{"GenericFloat", kGenericKind, 32, 32}, 32, PHOTOMETRIC_MINISBLACK, 1, 0, 148}),
    [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.spec.name); });

// Compares bytes against the delivered rows, so host byte order and exact float bits must survive;
// no external tool is needed.
TEST(TiffWrite, FloatSamplesReadBackExactly) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("float.tif");
    const FrameSpec s{"Float", kGenericKind, 32, 32};
    writeTiff(path, {s});
    EXPECT_EQ(readTags(path).sampleFormat, SAMPLEFORMAT_IEEEFP);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const std::vector<uint8_t> pixels = pixelsOf(s);
    // Sized by libtiff's own scanline size, 148 bytes at width 37.
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    for (int32_t y = 0; y < s.height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row.data(), uint32_t(y), 0), 1);
        EXPECT_EQ(std::memcmp(row.data(), pixels.data() + size_t(y) * rowBytesOf(s), row.size()), 0) << "row " << y;
    }
    TIFFClose(tiff);
}

// tiffinfo's account of the sample range tags.
TEST(TiffWrite, TwelveBitsInSixteenShowTheirRangeInTiffinfo) {
    if (!vextest::requireTool("tiffinfo"))
        return;
    vextest::ScratchDir dir;
    const std::string path = dir.file("twelve.tif");
    writeTiff(path, {{"Generic12In16", kGenericKind, 16, 12}});
    const std::string info = rastertool::runTool({"tiffinfo", "-D", path});
    // A 12-bit frame must carry maximum, minimum and SMax sample values, with 4095 = 2^12 - 1,
    // while BitsPerSample stays 16.
    EXPECT_NE(info.find("Max Sample Value: 4095"), std::string::npos) << info;
    EXPECT_NE(info.find("Min Sample Value: 0"), std::string::npos) << info;
    EXPECT_NE(info.find("SMax Sample Value: 4095"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    // Sixteen bits in use carry no range.
    const std::string full = dir.file("sixteen.tif");
    writeTiff(full, {{"Generic16", kGenericKind, 16, 16}});
    // No "Max Sample Value" text at all, which also rules out the SMax line.
    EXPECT_EQ(rastertool::runTool({"tiffinfo", "-D", full}).find("Max Sample Value"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Compressions over strips and tiles.

struct CompressionCase {
    FrameSpec spec;
    uint16_t tag;
    // Largest sample difference accepted; nonzero only for the JPEG cases.
    uint32_t tolerance;
};

class TiffWriteCompression : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(TiffWriteCompression, DecodesEqualInStripsAndTiles) {
    if (!vextest::requireTool("tifftopnm") || !vextest::requireTool("tiffcp"))
        return;
    // Each spec runs as strips and as 16- and 32-pixel tiles; 45 by 40 fits neither tile size (45
    // = 2 * 16 + 13), so the right and bottom tiles lie partly outside the image.
    for (const int32_t tile : {0, 16, 32}) {
        FrameSpec s = GetParam().spec;
        s.width = 45;
        s.height = 40;
        s.tile = tile;
        // A new scratch directory each round, so the fixed file names do not collide.
        vextest::ScratchDir dir;
        const std::string path = dir.file("compressed.tif");
        ASSERT_EQ(writeTiff(path, {s}), 1);
        EXPECT_EQ(readTags(path).compression, GetParam().tag) << s.name << " tile " << tile;
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        // Tiled exactly when a tile size was asked for.
        EXPECT_EQ(TIFFIsTiled(tiff) != 0, tile > 0) << s.name;
        TIFFClose(tiff);
        // Labels failures raised inside the helpers, which do not name the tile size themselves.
        SCOPED_TRACE(std::string(s.name) + " tile " + std::to_string(tile));
        expectDecodesEqual(path, s, GetParam().tolerance);
        expectCopiesSilently(path, dir.file("copy.tif"));
    }
}

// Spec fields run name, kind, storage, bits, width, height, palette size, compression; the zero
// sizes are replaced with 45 by 40 in the test. The tag is what libtiff must report. JPEG is
// allowed 48 levels for gray and 64 for RGB; every other case must decode exactly.
INSTANTIATE_TEST_SUITE_P(
    Matrix, TiffWriteCompression,
    ::testing::Values(
        CompressionCase{{"BitonalG3", kBitonalKind, 1, 1, 0, 0, 0, kTiffGroup3}, COMPRESSION_CCITTFAX3, 0},
        CompressionCase{{"BitonalG4", kBitonalKind, 1, 1, 0, 0, 0, kTiffGroup4}, COMPRESSION_CCITTFAX4, 0},
        CompressionCase{{"BitonalHuffman", kBitonalKind, 1, 1, 0, 0, 0, kTiffHuffman}, COMPRESSION_CCITTRLE, 0},
        CompressionCase{{"BitonalPackBitsLess", kBitonalKind, 1, 1, 0, 0, 0, kTiffDeflate}, COMPRESSION_ADOBE_DEFLATE,
                        0},
        CompressionCase{{"GrayLzw", kGrayKind, 8, 8, 0, 0, 0, kTiffLzw}, COMPRESSION_LZW, 0},
        CompressionCase{{"GrayPackBits", kGrayKind, 8, 8, 0, 0, 0, kTiffPackBits}, COMPRESSION_PACKBITS, 0},
        CompressionCase{{"GrayDeflate", kGrayKind, 8, 8, 0, 0, 0, kTiffDeflate}, COMPRESSION_ADOBE_DEFLATE, 0},
        CompressionCase{{"GrayJpeg", kGrayKind, 8, 8, 0, 0, 0, kTiffJpeg}, COMPRESSION_JPEG, 48},
        CompressionCase{{"Gray4Lzw", kGrayKind, 8, 4, 0, 0, 0, kTiffLzw}, COMPRESSION_LZW, 0},
        CompressionCase{{"PaletteLzw", kPaletteKind, 8, 8, 0, 0, 256, kTiffLzw}, COMPRESSION_LZW, 0},
        CompressionCase{{"PaletteDeflate", kPaletteKind, 8, 8, 0, 0, 256, kTiffDeflate}, COMPRESSION_ADOBE_DEFLATE,
                        0},
        CompressionCase{{"RgbLzw", kRgbKind, 32, 24, 0, 0, 0, kTiffLzw}, COMPRESSION_LZW, 0},
        CompressionCase{{"RgbDeflate", kRgbKind, 32, 24, 0, 0, 0, kTiffDeflate}, COMPRESSION_ADOBE_DEFLATE, 0},
        CompressionCase{{"Generic16Lzw", kGenericKind, 16, 12, 0, 0, 0, kTiffLzw}, COMPRESSION_LZW, 0},
        CompressionCase{{"RgbJpeg", kRgbKind, 32, 24, 0, 0, 0, kTiffJpeg}, COMPRESSION_JPEG, 64},
        CompressionCase{{"RgbaDeflate", kRgbKind, 32, 32, 0, 0, 0, kTiffDeflate}, COMPRESSION_ADOBE_DEFLATE, 0}),
    [](const ::testing::TestParamInfo<CompressionCase>& info) { return std::string(info.param.spec.name); });

// ---------------------------------------------------------------------------
// The writer's edge cases.

TEST(TiffWrite, OpenNeverOverwritesAndUnwrittenFilesGo) {
    vextest::ScratchDir dir;
    const std::string existing = dir.file("existing.tif");
    // Non-TIFF content, so any overwrite would show when the file is read back.
    vextest::writeFile(existing, "keep me");
    TiffFormatCodec codec(0);
    {
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
        // Open is refused for an existing file, and after that refusal createFrame answers null.
        EXPECT_FALSE(writer->open(imratest::fileSpec(existing)));
        EXPECT_EQ(writer->createFrame(), nullptr);
        // A path inside a folder that does not exist is refused as well.
        EXPECT_FALSE(writer->open(imratest::fileSpec(dir.file("missing/folder.tif"))));
    }
    EXPECT_EQ(vextest::readText(existing), "keep me");
    const std::string fresh = dir.file("fresh.tif");
    {
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
        ASSERT_TRUE(writer->open(imratest::fileSpec(fresh)));
        // A frame is created but none is written before the writer leaves scope.
        std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
        ASSERT_NE(frame, nullptr);
    }
    struct stat info;
    // stat failing shows that the frameless file was removed when the writer was destroyed.
    EXPECT_NE(::stat(fresh.c_str(), &info), 0) << "a file without frames stays";
    // Closed explicitly, it goes all the same.
    TiffWriteFile writer(&codec);
    ASSERT_TRUE(writer.open(imratest::fileSpec(fresh)));
    EXPECT_TRUE(writer.close());
    // close with no frame written succeeds, and no file remains.
    EXPECT_NE(::stat(fresh.c_str(), &info), 0);
}

TEST(TiffWrite, GrayFourBitsPackTheOddPixelHigh) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("gray4.tif");
    // Five pixels by two rows: the odd width shows how the last half byte is filled.
    FrameSpec s{"Gray4", kGrayKind, 8, 4, 5, 2};
    writeTiff(path, {s});
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    // (5 * 4 + 7) / 8 = 3 bytes per row.
    ASSERT_EQ(TIFFScanlineSize(tiff), 3);
    uint8_t row[3];
    const std::vector<uint8_t> pixels = pixelsOf(s);
    for (uint32_t y = 0; y < 2; ++y) {
        ASSERT_EQ(TIFFReadScanline(tiff, row, y, 0), 1);
        // Delivered rows are 5 bytes, one pixel per byte.
        const uint8_t* p = pixels.data() + 5 * y;
        EXPECT_EQ(row[0], uint8_t(p[0] << 4 | p[1]));
        EXPECT_EQ(row[1], uint8_t(p[2] << 4 | p[3]));
        EXPECT_EQ(row[2], uint8_t(p[4] << 4)) << "fifth pixel high, low nibble 0";
    }
    TIFFClose(tiff);
}

TEST(TiffWrite, RowConvertersWorkInPlace) {
    uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Drops each fourth byte in place: 1 2 3 4 5 6 7 8 9 10 11 12 becomes 1 2 3 5 6 7 9 10 11.
    TiffCompress32to24(3).prepareRow(rgba);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 9), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7, 9, 10, 11}));
    uint8_t nibbles[] = {0x1F, 0x02, 0x33, 0x0C, 0xF5};
    // Keeps the low nibble of each byte, the first pixel high: 0x1F and 0x02 give 0xF2, and the
    // lone fifth pixel 0xF5 gives 0x50.
    TiffCompress8to4(5).prepareRow(nibbles);
    EXPECT_EQ(std::vector<uint8_t>(nibbles, nibbles + 3), (std::vector<uint8_t>{0xF2, 0x3C, 0x50}));
    uint8_t pairs[] = {3, 0, 1, 2, 7, 1};
    // Keeps the low two bits of each byte, four pixels to a byte with the first highest: 3 0 1 2
    // gives 11 00 01 10 = 0xC6; 7 1 gives 11 01 padded with zeros, 0xD0.
    TiffCompress8to2(6).prepareRow(pairs);
    EXPECT_EQ(std::vector<uint8_t>(pairs, pairs + 2), (std::vector<uint8_t>{0xC6, 0xD0}));
}

TEST(TiffWrite, PaletteOfSixteenEntriesFillsTheMapWithBlack) {
    vextest::ScratchDir dir;
    // The colour map has 256 entries at 8 bits and 16 at 4 bits, yet both frames are given only 16
    // colours.
    for (const auto& [bits, entries] : {std::pair<int32_t, size_t>{8, 256}, {4, 16}}) {
        const std::string path = dir.file("palette" + std::to_string(bits) + ".tif");
        // Width 20, height 4, palette size 16.
        const FrameSpec s{"Palette", kPaletteKind, 8, bits, 20, 4, 16};
        writeTiff(path, {s});
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue), 1);
        const std::vector<uint8_t> palette = paletteOf(s);
        for (size_t i = 0; i < entries; ++i) {
            // Each map entry holds the palette byte in its high half; entries past the sixteenth
            // must be 0. Only red and blue are checked.
            const uint16_t r = i < 16 ? uint16_t(palette[3 * i] << 8) : 0;
            const uint16_t b = i < 16 ? uint16_t(palette[3 * i + 2] << 8) : 0;
            EXPECT_EQ(red[i], r) << bits << " bits, entry " << i;
            EXPECT_EQ(blue[i], b) << bits << " bits, entry " << i;
        }
        TIFFClose(tiff);
    }
}

// 300 columns in 128 x 128 tiles: three tiles a band, the third with 44
// columns of data; 200 rows: a second band of 72 rows, flushed at the end.
TEST(TiffWrite, TileBandsCarryDataAndZeros) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("tiles.tif");
    FrameSpec s{"Tiles", kGrayKind, 8, 8, 300, 200};
    s.tile = 128;
    writeTiff(path, {s});
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    ASSERT_TRUE(TIFFIsTiled(tiff));
    // Three tile columns (300 over 128, rounded up) by two tile rows.
    ASSERT_EQ(TIFFNumberOfTiles(tiff), 6u);
    const std::vector<uint8_t> pixels = pixelsOf(s);
    std::vector<uint8_t> tile(128 * 128);
    for (uint32_t t = 0; t < 6; ++t) {
        // Every tile decodes to a full 128 * 128 bytes, the parts outside the image included.
        ASSERT_EQ(TIFFReadEncodedTile(tiff, t, tile.data(), tmsize_t(tile.size())), tmsize_t(tile.size()));
        // Tiles are numbered across a band first: tile 4 is the middle tile of the second band and
        // starts at 128, 128.
        const uint32_t left = 128 * (t % 3);
        const uint32_t top = 128 * (t / 3);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                // Pixels beyond column 299 or row 199 must be zero; the delivered rows have a
                // stride of 300 bytes.
                const bool inside = left + x < 300 && top + y < 200;
                const uint8_t expected = inside ? pixels[(top + y) * 300 + left + x] : 0;
                ASSERT_EQ(tile[y * 128 + x], expected) << "tile " << t << " at " << x << "," << y;
            }
    }
    TIFFClose(tiff);
}

TEST(TiffWrite, TwoFramesGiveTwoDirectories) {
    if (!vextest::requireTool("tiffinfo") || !vextest::requireTool("tifftopnm"))
        return;
    vextest::ScratchDir dir;
    const std::string path = dir.file("two.tif");
    // Different models and sizes, so each directory must carry its own tags.
    const FrameSpec first{"Rgb", kRgbKind, 32, 24, 12, 9};
    const FrameSpec second{"Gray", kGrayKind, 8, 8, 7, 5};
    EXPECT_EQ(writeTiff(path, {first, second}), 2);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff), 2);
    TIFFClose(tiff);
    EXPECT_EQ(readTags(path, 1).photometric, PHOTOMETRIC_MINISBLACK);
    // tifftopnm reads the first directory.
    expectDecodesEqual(path, first);
    // tiffcp takes the second directory out on its own.
    const std::string copy = dir.file("second.tif");
    ASSERT_EQ(vextest::run({"tiffcp", path + ",1", copy}).exitCode, 0);
    expectDecodesEqual(copy, second);
}

TEST(TiffWrite, MismatchedFramesWriteNothing) {
    vextest::ScratchDir dir;
    TiffFormatCodec codec(0);
    std::unique_ptr<TiffWriteFile> writer(static_cast<TiffWriteFile*>(codec.openWriteFile()));
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("mismatch.tif"))));
    const FrameSpec s{"Gray", kGrayKind, 8, 8, 10, 6};
    auto frame = makeFrame(*writer, s);
    // Five rows where the frame has six, so the writer must refuse them.
    rastertool::MemoryRows wrongSize(5, 10, 10, std::vector<uint8_t>(60));
    EXPECT_EQ(writer->writeFrame(frame.get(), &wrongSize), 0);
    // Null rows and a null frame are refused as well, each answering 0.
    EXPECT_EQ(writer->writeFrame(frame.get(), nullptr), 0);
    EXPECT_EQ(writer->writeFrame(nullptr, &wrongSize), 0);
    // A frame of another writer.
    std::unique_ptr<TiffWriteFile> other(static_cast<TiffWriteFile*>(codec.openWriteFile()));
    ASSERT_TRUE(other->open(imratest::fileSpec(dir.file("other.tif"))));
    auto foreign = makeFrame(*other, s);
    rastertool::MemoryRows rows(6, 10, 10, pixelsOf(s));
    // A frame created by another writer is refused.
    EXPECT_EQ(writer->writeFrame(foreign.get(), &rows), 0);
    // After all the refusals the writer still takes a proper frame and answers 1, so none of the
    // refusals counted.
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
}

TEST(TiffWrite, SetPropertyRefusesWhatItCannotUse) {
    vextest::ScratchDir dir;
    TiffFormatCodec codec(0);
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("refuse.tif"))));
    auto frame = makeFrame(*writer, {"Gray", kGrayKind, 8, 8, 10, 6});
    // Null is refused, and so is another codec's property.
    EXPECT_FALSE(frame->setProperty(nullptr));
    BmpDensityProperty density(1.0, 1.0);  // another codec's property
    EXPECT_FALSE(frame->setProperty(&density));
    TiffText text(kTiffArtist, "An artist");
    // TIFF text and sample format properties are accepted.
    EXPECT_TRUE(frame->setProperty(&text));
    TiffSampleFormatProperty format(0);
    EXPECT_TRUE(frame->setProperty(&format));
    // A compression query answers with a TiffCompression, owned by the caller.
    std::unique_ptr<FormatCodecPropertyInterface> compression(frame->getPropertyById(kCompressionProperty));
    ASSERT_NE(compression, nullptr);
    EXPECT_NE(dynamic_cast<TiffCompression*>(compression.get()), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    bool geo = false;
    // Searches the frame's offered property set for a GeoTIFF correlation.
    for (int32_t i = 0; i < set->getCount(); ++i)
        geo = geo || dynamic_cast<GeoTiffCorrelation*>(set->entryAt(i)) != nullptr;
    EXPECT_TRUE(geo) << "the frame offers a GeoTIFF correlation to fill in";
}

TEST(TiffWrite, GeoTiffCorrelationNeedsMetresOrFeet) {
    if (!vextest::requireTool("listgeo"))
        return;
    vextest::ScratchDir dir;
    TiffFormatCodec codec(0);
    const std::string path = dir.file("geo.tif");
    {
        std::unique_ptr<TiffWriteFile> writer(static_cast<TiffWriteFile*>(codec.openWriteFile()));
        ASSERT_TRUE(writer->open(imratest::fileSpec(path)));
        const FrameSpec s{"Gray", kGrayKind, 8, 8, 100, 50};
        auto frame = makeFrame(*writer, s);
        // The correlation is bound to the writer's libtiff handle.
        GeoTiffCorrelation geo(writer->handle(), true);
        geo.setOrigin(1000, 4900, 0);
        geo.setPixelSize(Vector2d(2, 2));
        geo.setCoordinateSystemCode(32610);
        geo.setUnitsCode(4);
        // Units code 4 is refused; the same correlation is then accepted once its units code is 3.
        EXPECT_FALSE(frame->setProperty(&geo));
        geo.setUnitsCode(3);
        EXPECT_TRUE(frame->setProperty(&geo));
        rastertool::MemoryRows rows(s.height, s.width, rowBytesOf(s), pixelsOf(s));
        EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
        EXPECT_TRUE(writer->close());
    }
    const std::string listing = rastertool::runTool({"listgeo", path});
    // listgeo must report the projected system key and a coordinate line with 1000 and 5000.
    EXPECT_NE(listing.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_10N"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1000              5000"), std::string::npos) << listing;

    // Units code 4 alone writes no keys.
    const std::string refused = dir.file("refused.tif");
    {
        std::unique_ptr<TiffWriteFile> writer(static_cast<TiffWriteFile*>(codec.openWriteFile()));
        ASSERT_TRUE(writer->open(imratest::fileSpec(refused)));
        const FrameSpec s{"Gray", kGrayKind, 8, 8, 10, 5};
        auto frame = makeFrame(*writer, s);
        GeoTiffCorrelation geo(writer->handle(), true);
        geo.setOrigin(1, 2, 0);
        geo.setUnitsCode(4);
        // Refused, so the correlation sets nothing before the rows are written.
        EXPECT_FALSE(frame->setProperty(&geo));
        rastertool::MemoryRows rows(s.height, s.width, rowBytesOf(s), pixelsOf(s));
        // The writer is destroyed at the end of the block without close.
        writer->writeFrame(frame.get(), &rows);
    }
    // Called before the file is opened, so the GeoTIFF reader below can see its tags.
    registerGeoTiffTags();
    TIFF* tiff = TIFFOpen(refused.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    GeoTIFFUtils utils(tiff, false);
    // The refused correlation left no GeoTIFF data in the file.
    EXPECT_FALSE(utils.hasGeoTiffData());
    TIFFClose(tiff);
}

TEST(TiffWrite, WorldFileIsWrittenAfterTheRows) {
    vextest::ScratchDir dir;
    TiffFormatCodec codec(0);
    const std::string path = dir.file("placed.tif");
    {
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
        ASSERT_TRUE(writer->open(imratest::fileSpec(path)));
        const FrameSpec s{"Gray", kGrayKind, 8, 8, 10, 5};
        auto frame = makeFrame(*writer, s);
        // The world correlation is taken from the frame's offered properties rather than
        // constructed.
        std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
        FormatCodecExternalCorrelation* world = nullptr;
        for (int32_t i = 0; i < set->getCount() && world == nullptr; ++i)
            world = dynamic_cast<FormatCodecWorldCorrelation*>(set->entryAt(i));
        ASSERT_NE(world, nullptr);
        // Origin 1000, 2000, with pixels of half a unit.
        world->setOrigin(1000, 2000, 0);
        world->setPixelSize(Vector2d{0.5, 0.5});
        EXPECT_TRUE(frame->setProperty(world));
        rastertool::MemoryRows rows(s.height, s.width, rowBytesOf(s), pixelsOf(s));
        // The world file is read only after the writer leaves scope.
        ASSERT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    }
    std::string extension, other;
    // Gets the world file extension that matches .tif; the second result is not used.
    FormatCodecWorldCorrelation::worldExtensions(".tif", extension, other);
    const std::string text = vextest::readText(dir.file("placed" + extension));
    // The origin's x value must appear in the world file's text.
    EXPECT_NE(text.find("1000"), std::string::npos) << text;
}

// A scanline or tile libtiff cannot encode raises code 8 with its message.
TEST(TiffWrite, FailedWritesRaiseCode8) {
    // Once as strips and once as 16-pixel tiles, so both the scanline and the tile paths raise.
    for (const int32_t tile : {0, 16}) {
        vextest::ScratchDir dir;
        TiffFormatCodec codec(0);
        std::unique_ptr<TiffWriteFile> writer(static_cast<TiffWriteFile*>(codec.openWriteFile()));
        ASSERT_TRUE(writer->open(imratest::fileSpec(dir.file("bad.tif"))));
        FrameSpec s{"Bitonal", kBitonalKind, 1, 1, 32, 32};
        s.tile = tile;
        auto frame = makeFrame(*writer, s);
        // JPEG cannot code one bit per sample.
        TIFFSetField(writer->handle(), TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        rastertool::MemoryRows rows(s.height, s.width, rowBytesOf(s), pixelsOf(s));
        // The raised exception is captured with its code and message instead of escaping the test.
        const codectest::Raised raised = codectest::raisedBy([&] { writer->writeFrame(frame.get(), &rows); });
        EXPECT_EQ(raised.code, 8) << "tile " << tile;
        EXPECT_NE(raised.message.find("JPEG"), std::string::npos) << raised.message;
        // A failed frame does not count as written.
        EXPECT_EQ(writer->framesWritten(), 0);
    }
}

// ---------------------------------------------------------------------------
// Through the imaging core: the write descriptor sets the frame up in its
// order, the palette included, and hands the rows over.

class TiffWriteThroughCore : public imratest::SessionTest {};

TEST_F(TiffWriteThroughCore, DescriptorWritesEveryModel) {
    if (!vextest::requireTool("tifftopnm"))
        return;
    uint32_t colours[16];
    for (uint32_t i = 0; i < 16; ++i)
        colours[i] = RgbaColor(uint8_t(i * 15), uint8_t(255 - i * 9), uint8_t(i * i), 255).getValue();
    const RgbModel rgb(24);
    const RgbGrayModel gray;
    const BitonalModel bitonal;
    // A 4-bit palette of 16 colours, matching the Palette4 spec.
    const RgbPaletteModel palette(4, 16, colours);
    struct Case {
        const DataModel* model;
        FrameSpec spec;
    };
    const Case cases[] = {
        {&rgb, {"Rgb", kRgbKind, 32, 24}},
        {&gray, {"Gray", kGrayKind, 8, 8}},
        {&bitonal, {"Bitonal", kBitonalKind, 1, 1}},
        {&palette, {"Palette4", kPaletteKind, 8, 4, 37, 21, 16}},
    };
    TiffFormatCodec codec(2);
    for (const Case& c : cases) {
        const std::string path = _dir.file(std::string(c.spec.name) + ".tif");
        {
            FileWriteDescriptor out(&codec);
            ASSERT_TRUE(out.setFile(imratest::fileSpec(path)));
            // The descriptor sets the frame up from the model and the size.
            out.createImageFrame(*c.model, Size(c.spec.width, c.spec.height));
            ASSERT_TRUE(out.isReadyToWrite()) << c.spec.name;
            // The core's bitonal rows set a bit for white; the codec is
            // handed them with a set bit for black, as pixelsOf has them.
            std::vector<uint8_t> pixels = pixelsOf(c.spec);
            if (c.spec.kind == kBitonalKind)
                for (int32_t y = 0; y < c.spec.height; ++y)
                    for (int32_t x = 0; x < c.spec.width; ++x)
                        pixels[size_t(y) * rowBytesOf(c.spec) + x / 8] ^= uint8_t(0x80 >> (x % 8));
            // One vector per row, each rowBytesOf bytes long.
            std::vector<std::vector<uint8_t>> rows;
            for (int32_t y = 0; y < c.spec.height; ++y) {
                const uint8_t* row = pixels.data() + size_t(y) * rowBytesOf(c.spec);
                rows.emplace_back(row, row + rowBytesOf(c.spec));
            }
            // The descriptor leaves scope after writing, before the file is decoded.
            EXPECT_EQ(out.writeImage(new imratest::MemoryRows(*c.model, c.spec.width, std::move(rows))), 1)
                << c.spec.name;
        }
        expectDecodesEqual(path, c.spec);
    }
    // The palette model's 4 bits must reach BitsPerSample.
    EXPECT_EQ(readTags(_dir.file("Palette4.tif")).bitsPerSample, 4);
}

}  // namespace
