// JPEG reading and writing, judged by libjpeg's own tools (cjpeg, djpeg,
// rdjpgcom, jpeginfo) and ImageMagick on files they make or read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <typeinfo>
#include <memory>
#include <string>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/JfifCodec.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterTestSupport.h"

using namespace Imra;
using codectest::fileSpec;
using codectest::raisedBy;
using rastertest::MemoryStream;
using rastertest::parsePnm;
using rastertest::Pnm;
using rastertest::tool;
using rastertest::VectorRows;

namespace {

// Neither side is a multiple of 8, so the edge blocks of every coded image are only partly filled.
constexpr int32_t kWidth = 61;
constexpr int32_t kHeight = 37;

// A colour test image: gradients with a sharp edge, R, G, B, 255 pixels.
std::vector<uint8_t> colourPixels(int32_t width, int32_t height) {
    // Four bytes per pixel, laid out row by row.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Red rises with x and green with y. For example, x = 60 of 61 gives 60 × 255 / 61 =
            // 250.
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            // Blue jumps from 30 to 220 past x = 30, which is width / 2 for a width of 61; that is
            // the sharp edge.
            p[2] = x > width / 2 ? 220 : 30;
            p[3] = 255;
        }
    }
    return pixels;
}

// A binary P6 header with maxval 255, then three bytes per pixel. Every fourth byte, the alpha, is
// dropped, so cjpeg sees the same colours the codec is given.
std::string ppmOf(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t i = 0; i < rgba.size(); i += 4)
        ppm.append(reinterpret_cast<const char*>(&rgba[i]), 3);
    return ppm;
}

class JfifTest : public ::testing::Test {
protected:
    // Every JPEG test needs all the outside tools; a failed ASSERT ends the test.
    void SetUp() override {
        for (const char* program : {"cjpeg", "djpeg", "rdjpgcom", "jpeginfo", "convert", "identify"})
            ASSERT_TRUE(vextest::requireTool(program));
    }

    // Writes an image of MODEL through a stream writer with PROPERTIES and
    // answers the bytes.
    std::vector<uint8_t> writeStream(int32_t kind, const std::vector<uint8_t>& pixels,
                                     const std::vector<FormatCodecPropertyInterface*>& properties = {}) {
        // Kind 3 is written as 8-bit gray with one byte per pixel. Any other kind gets 32 storage
        // bits and 24 used bits, four bytes per pixel.
        MemoryStream stream;
        std::unique_ptr<WriteImageFileInterface> writer(_codec.openWriteStream(&stream));
        EXPECT_NE(writer, nullptr);
        std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
        const bool gray = kind == 3;
        frame->setSize(kHeight, kWidth);
        frame->setDataModelKind(kind);
        frame->setStorageBits(gray ? 8 : 32);
        frame->setBitsPerPixel(gray ? 8 : 24);
        // Each property is deleted right after setProperty, so callers pass newly allocated ones
        // and must not use them afterwards.
        for (FormatCodecPropertyInterface* property : properties) {
            EXPECT_TRUE(frame->setProperty(property));
            delete property;
        }
        // The row stride matches the pixel layout: width bytes for gray, four times width
        // otherwise.
        VectorRows rows(kHeight, kWidth, gray ? kWidth : 4 * kWidth, pixels);
        EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
        // Checks that writing closed the stream at least once.
        EXPECT_GE(stream.closes, 1);
        return stream.bytes;
    }

    // Writes bytes under NAME in the test's scratch directory and returns the path, for tools that
    // read files.
    std::string save(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = _dir.file(name);
        vextest::writeFile(path, bytes.data(), bytes.size());
        return path;
    }

    // A new codec and scratch directory for each test.
    JfifFormatCodec _codec;
    vextest::ScratchDir _dir;
};

TEST_F(JfifTest, StreamOutputIsByteIdenticalToTheLibraryToolAtQualitySeventyFive) {
    const std::vector<uint8_t> pixels = colourPixels(kWidth, kHeight);
    const std::string ppm = _dir.file("in.ppm");
    vextest::writeFile(ppm, ppmOf(pixels, kWidth, kHeight));
    // The reference: cjpeg at quality 75 as a baseline file, using the floating-point DCT.
    const std::string reference = tool({"cjpeg", "-quality", "75", "-baseline", "-dct", "float", ppm});

    // No quality set: the library's default quality applies.
    const std::vector<uint8_t> unset = writeStream(1, pixels);
    // Compared byte for byte, so headers, tables and coded data must all match the tool's output.
    EXPECT_EQ(std::string(unset.begin(), unset.end()), reference);
    // Setting 75 explicitly must give exactly the same bytes as leaving quality unset.
    auto* quality = new JfifCompression();
    quality->setValue(75);
    const std::vector<uint8_t> set = writeStream(1, pixels, {quality});
    EXPECT_EQ(set, unset);
    // ImageMagick's estimate of the quality from the written tables.
    EXPECT_EQ(tool({"identify", "-format", "%Q", save(set, "q75.jpg")}), "75");
}

TEST_F(JfifTest, DensityCommentsAndProgressionReachTheFile) {
    const std::vector<uint8_t> pixels = colourPixels(kWidth, kHeight);
    auto* density = new JfifDensity();
    density->setUnit(FormatCodecDensity::kPerInch);
    density->setDensity(300, 300);
    auto* first = new JfifComment(JfifComment::kWriteMaximum);
    first->setValue(AsciiStringBuffer("first comment"));
    auto* second = new JfifComment(JfifComment::kWriteMaximum);
    second->setValue(AsciiStringBuffer("second"));
    // The density, both comments and the progressive flag go in a single frame.
    const std::string path = save(writeStream(1, pixels, {density, first, second, new JfifProgressiveOutput(true)}),
                                  "marked.jpg");

    // Horizontal and vertical density, and the unit, as ImageMagick reads them.
    EXPECT_EQ(tool({"identify", "-format", "%x %y %U", path}), "300 300 PixelsPerInch");
    // Comments are written with their terminating zero, as the value holds it.
    const std::string comments = tool({"rdjpgcom", path});
    // Both comments must be present, and the first must come before the second.
    EXPECT_NE(comments.find("first comment"), std::string::npos) << comments;
    EXPECT_LT(comments.find("first comment"), comments.find("second")) << comments;
    // jpeginfo marks a progressive file with "P" and a sound one with "OK".
    const std::string check = tool({"jpeginfo", "-c", path});
    EXPECT_NE(check.find(" P "), std::string::npos) << check;
    EXPECT_NE(check.find(" OK"), std::string::npos) << check;

    // And back through the reader: the density, both comments in order.
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    ASSERT_NE(frame, nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    // Three entries are read back: the density, then the comments in file order.
    ASSERT_EQ(set->getCount(), 3);
    // dynamic_cast confirms that the first entry is a density.
    auto* read = dynamic_cast<JfifDensity*>(set->entryAt(0));
    ASSERT_NE(read, nullptr);
    double x = 0, y = 0;
    int32_t unit = -1;
    read->getDensity(x, y);
    read->getUnit(unit);
    EXPECT_EQ(unit, FormatCodecDensity::kPerInch);
    EXPECT_EQ(x, 300);
    StringBuffer text;
    // The comments are cast by position, which relies on the order checked above.
    static_cast<JfifComment*>(set->entryAt(1))->getValue(text);
    EXPECT_EQ(textOf(text), "first comment");
    static_cast<JfifComment*>(set->entryAt(2))->getValue(text);
    EXPECT_EQ(textOf(text), "second");
}

// The written header's density fields (unit, x, y) from the JFIF segment.
struct HeaderDensity {
    // Fields as they appear in the JFIF APP0 segment.
    int unit;
    int x;
    int y;
};

// Assumes the APP0 segment comes straight after SOI. at() raises if the data is shorter than 18
// bytes.
HeaderDensity headerDensity(const std::vector<uint8_t>& jpeg) {
    // SOI, APP0 marker and length, "JFIF\0", version: the unit at byte 13.
    return {jpeg.at(13), jpeg.at(14) << 8 | jpeg.at(15), jpeg.at(16) << 8 | jpeg.at(17)};
}

TEST_F(JfifTest, DensityAndQualityEdgeCases) {
    struct Case {
        const char* name;
        int32_t unit;
        double x;
        double y;
        HeaderDensity written;
    };
    // Densities are truncated, not rounded: 120.9 becomes 120. A zero on either axis writes unit 0
    // and 1 × 1 instead. Only the low 16 bits survive: 70000 − 65536 = 4464.
    const Case cases[] = {
        {"per inch", FormatCodecDensity::kPerInch, 300, 300, {1, 300, 300}},
        {"per centimetre", FormatCodecDensity::kPerCentimetre, 118, 120.9, {2, 118, 120}},
        {"aspect only", FormatCodecDensity::kNoUnit, 2, 3, {0, 2, 3}},
        {"zero is not written", FormatCodecDensity::kPerInch, 0, 300, {0, 1, 1}},
        {"low 16 bits kept", FormatCodecDensity::kPerInch, 70000, 72, {1, 4464, 72}},
    };
    const std::vector<uint8_t> pixels = colourPixels(kWidth, kHeight);
    for (const Case& c : cases) {
        auto* density = new JfifDensity();
        density->setUnit(c.unit);
        density->setDensity(c.x, c.y);
        // Each case writes a whole image and checks only the header fields.
        const HeaderDensity got = headerDensity(writeStream(1, pixels, {density}));
        EXPECT_EQ(got.unit, c.written.unit) << c.name;
        EXPECT_EQ(got.x, c.written.x) << c.name;
        EXPECT_EQ(got.y, c.written.y) << c.name;
    }

    // Qualities outside 0..100 leave the default 75. The property refuses
    // them itself; a value that got past it is still ignored.
    struct OutsideQuality : JfifCompression {
        // Stores the value straight into the protected field, getting past setValue's range check.
        explicit OutsideQuality(int32_t value) { _value = value; }
        // The copy keeps both the derived type and the value outside the range.
        FormatCodecPropertyInterface* clone() const override { return new OutsideQuality(_value); }
    };
    // Output at the default quality, used as the baseline.
    const std::vector<uint8_t> standard = writeStream(1, pixels);
    for (int32_t outside : {101, -1}) {
        // setValue itself refuses both 101 and -1.
        EXPECT_FALSE(JfifCompression().setValue(outside));
        // A value outside the range that reaches the writer anyway gives the same bytes as no
        // quality at all.
        EXPECT_EQ(writeStream(1, pixels, {new OutsideQuality(outside)}), standard) << outside;
    }
    auto* fifty = new JfifCompression();
    fifty->setValue(50);
    // A quality inside the range does reach the file, as ImageMagick's estimate shows.
    EXPECT_EQ(tool({"identify", "-format", "%Q", save(writeStream(1, pixels, {fifty}), "q50.jpg")}), "50");
}

TEST_F(JfifTest, ReadDensityUnitsMapToImagingUnits) {
    // A header of unit 0 and 1 x 1 gives no density; JFIF unit 2 (per
    // centimetre) is our unit 1, JFIF unit 1 (per inch) our unit 2.
    struct Case {
        int jfifUnit;
        int x;
        int y;
        bool present;
        int32_t unit;
    };
    // A zero density, as in {1, 0, 72}, gives no property, just as unit 0 with 1 × 1 does. Unit 0
    // with any other ratio is kept as an aspect ratio.
    const Case cases[] = {{0, 1, 1, false, 0}, {2, 300, 300, true, 1}, {1, 72, 96, true, 2}, {0, 2, 3, true, 0},
                          {1, 0, 72, false, 0}};
    // One written image whose header bytes 13 to 17 are patched for each case.
    const std::vector<uint8_t> base = writeStream(1, colourPixels(kWidth, kHeight));
    for (const Case& c : cases) {
        std::vector<uint8_t> jpeg = base;
        jpeg[13] = static_cast<uint8_t>(c.jfifUnit);
        jpeg[14] = static_cast<uint8_t>(c.x >> 8);
        jpeg[15] = static_cast<uint8_t>(c.x);
        jpeg[16] = static_cast<uint8_t>(c.y >> 8);
        jpeg[17] = static_cast<uint8_t>(c.y);
        MemoryStream stream(jpeg);
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        // The frame returns a new property that the caller owns, or null when the file states no
        // density.
        std::unique_ptr<FormatCodecPropertyInterface> density(frame->getPropertyById(kDensityProperty));
        ASSERT_EQ(density != nullptr, c.present) << c.jfifUnit << " " << c.x;
        if (!c.present)
            continue;
        int32_t unit = -1;
        double x = 0, y = 0;
        static_cast<JfifDensity*>(density.get())->getUnit(unit);
        static_cast<JfifDensity*>(density.get())->getDensity(x, y);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

// Every sample of OURS within one of THEIRS; RGB rows are R, G, B, 255.
void expectNear(const std::vector<uint8_t>& ours, const Pnm& theirs, bool rgb, const std::string& what) {
    // Our rows hold four bytes per RGB pixel or one per gray pixel, and must cover the reference's
    // exact size.
    ASSERT_EQ(ours.size(), static_cast<size_t>(theirs.width) * theirs.height * (rgb ? 4 : 1)) << what;
    // The largest absolute difference over every colour sample. One step either way is allowed, so
    // some rounding differences pass.
    int32_t worst = 0;
    for (int32_t r = 0; r < theirs.height; ++r) {
        for (int32_t c = 0; c < theirs.width; ++c) {
            for (int32_t s = 0; s < (rgb ? 3 : 1); ++s) {
                // Position of sample S in our buffer; the gray reference is always read at sample
                // 0.
                const size_t at = (static_cast<size_t>(r) * theirs.width + c) * (rgb ? 4 : 1) + s;
                worst = std::max(worst, std::abs(static_cast<int32_t>(ours[at]) -
                                                 static_cast<int32_t>(theirs.at(r, c, rgb ? s : 0))));
            }
            if (rgb) {
                // Every RGB pixel must carry alpha exactly 255.
                ASSERT_EQ(ours[(static_cast<size_t>(r) * theirs.width + c) * 4 + 3], 255) << what;
            }
        }
    }
    EXPECT_LE(worst, 1) << what;
}

TEST_F(JfifTest, FilesOfTheLibraryToolsDecodeAsItsDecoderDoes) {
    const std::string ppm = _dir.file("in.ppm");
    vextest::writeFile(ppm, ppmOf(colourPixels(kWidth, kHeight), kWidth, kHeight));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool gray;
    };
    const Case cases[] = {
        {"baseline", {}, false},
        {"progressive", {"-progressive"}, false},
        {"gray", {"-grayscale"}, true},
        {"restart markers", {"-restart", "1"}, false},
        {"no subsampling", {"-sample", "1x1"}, false},
    };
    for (const Case& c : cases) {
        // Each case varies only cjpeg's options on the same PPM input.
        std::vector<std::string> argv = {"cjpeg"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(ppm);
        const std::string jpeg = tool(argv);
        const std::string path = _dir.file(std::string(c.name) + ".jpg");
        vextest::writeFile(path, jpeg);
        // djpeg's floating-point decode of the same file is the expected image.
        const Pnm expected = parsePnm(tool({"djpeg", "-dct", "float", "-pnm", path}));

        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
        ASSERT_NE(reader, nullptr) << c.name;
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr) << c.name;
        int32_t height = 0, width = 0;
        frame->getSize(height, width);
        EXPECT_EQ(height, kHeight);
        EXPECT_EQ(width, kWidth);
        // Gray files are expected as kind 3 with pixel type 1; colour files as kind 1 with pixel
        // type 3.
        EXPECT_EQ(frame->getDataModelKind(), c.gray ? 3 : 1) << c.name;
        EXPECT_EQ(frame->getPixelType(), c.gray ? 1 : 3) << c.name;
        EXPECT_EQ(frame->getBitsPerPixel(), c.gray ? 8 : 24) << c.name;
        expectNear(rastertest::readRows(*frame), expected, !c.gray, c.name);
        // A second iterator reads the header again from the start.
        expectNear(rastertest::readRows(*frame), expected, !c.gray, std::string(c.name) + " again");

        // The same bytes read again through a stream rather than a file.
        MemoryStream stream(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
        std::unique_ptr<ReadImageFileInterface> streamed(_codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> streamFrame(streamed->openFrame(0));
        ASSERT_NE(streamFrame, nullptr);
        expectNear(rastertest::readRows(*streamFrame), expected, !c.gray, std::string(c.name) + " stream");
        expectNear(rastertest::readRows(*streamFrame), expected, !c.gray, std::string(c.name) + " rewound");
        // Only the second pass over the stream frame goes back to its start, so exactly one rewind
        // is expected.
        EXPECT_EQ(stream.rewinds, 1);
    }
}

TEST_F(JfifTest, AdobeCmykStoredAsYcckDecodesAsImageMagickConvertsIt) {
    const std::string path = _dir.file("cmyk.jpg");
    // ImageMagick writes a CMYK JPEG at quality 95, the kind stored as YCCK.
    tool({"convert", "rose:", "-colorspace", "CMYK", "-quality", "95", path});
    // ImageMagick's own conversion to 8-bit sRGB, with the floating-point DCT, is the reference.
    const Pnm expected = parsePnm(tool({"convert", "-define", "jpeg:dct-method=float", path, "-colorspace", "sRGB", "-depth", "8", "PPM:-"}));
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    ASSERT_NE(frame, nullptr);
    // CMYK is delivered as kind 1, the same kind as the other colour files.
    EXPECT_EQ(frame->getDataModelKind(), 1);
    expectNear(rastertest::readRows(*frame), expected, true, "YCCK");
}

TEST_F(JfifTest, EveryTruncationDecodesOrFailsAsCorrupt) {
    // A progressive file, so cuts fall inside its several scans.
    const std::vector<uint8_t> whole = writeStream(1, colourPixels(kWidth, kHeight), {new JfifProgressiveOutput(true)});
    // Every length below 300, then every 23rd: 0 to 299, then 300, 323, 346, and so on. The full
    // length is not tried.
    for (size_t length = 0; length < whole.size(); length += length < 300 ? 1 : 23) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        // Each cut is read both from a stream and from a file.
        for (bool file : {false, true}) {
            // Diagnostics are captured so the many failures stay out of the test output.
            codectest::DiagnosticCapture quiet;
            MemoryStream stream(cut);
            const std::string path = _dir.file("cut.jpg");
            if (file)
                vextest::writeFile(path, cut.data(), cut.size());
            std::unique_ptr<ReadImageFileInterface> reader(file ? _codec.openReadFile(fileSpec(path))
                                                                : _codec.openReadStream(&stream));
            ASSERT_NE(reader, nullptr);
            // Opening the frame and reading its rows both happen inside raisedBy, so a failure at
            // either step counts.
            const codectest::Raised raised = raisedBy([&] {
                std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
                if (frame != nullptr)
                    rastertest::readRows(*frame);
            });
            // Either nothing was raised (code -1, as for the accepted calls in WriteFrameChecks)
            // or code 8, the code that goes with "Corrupt image file" elsewhere.
            EXPECT_TRUE(raised.code == -1 || raised.code == 8) << length << ": " << raised.message;
        }
    }
}

// Coded pixels libjpeg finds damaged are refused at the read, naming what
// it met; bytes where none belong, between segments or after the end of the
// image, are padding that files carry, and read.
TEST_F(JfifTest, DamagedCodedPixelsAreRefusedAndPaddingIsRead) {
    const std::string ppm = _dir.file("in.ppm");
    vextest::writeFile(ppm, ppmOf(colourPixels(kWidth, kHeight), kWidth, kHeight));
    const std::string baseline = tool({"cjpeg", ppm});
    const std::string restarts = tool({"cjpeg", "-restart", "1", ppm});
    const std::string progressive = tool({"cjpeg", "-progressive", ppm});
    // Where the coded data of the first scan starts.
    const auto firstScan = [](const std::string& jpeg) {
        // The first start-of-scan marker, FF DA.
        const size_t sos = jpeg.find("\xFF\xDA");
        // Skips the 2-byte marker and the segment's big-endian length, which counts its own two
        // bytes. A length of 12 puts the coded data at the marker position + 14.
        return sos + 2 + (static_cast<uint8_t>(jpeg[sos + 2]) << 8 | static_cast<uint8_t>(jpeg[sos + 3]));
    };
    std::string cut = baseline;
    // Removes 100 bytes starting 20 bytes into the coded data.
    cut.erase(firstScan(cut) + 20, 100);
    std::string resync = restarts;
    // The first restart marker after the scan start, FF D0, becomes FF D2, breaking the sequence.
    resync[resync.find("\xFF\xD0", firstScan(resync)) + 1] = '\xD2';
    std::string flipped = progressive;
    // Bytes 4 to 11 of the coded data are flipped with 0xA5.
    for (size_t i = firstScan(flipped) + 4; i < firstScan(flipped) + 12; ++i)
        flipped[i] = static_cast<char>(flipped[i] ^ 0xA5);
    std::string padded = baseline;
    // Two zero bytes go in before the first quantisation-table marker, FF DB.
    padded.insert(padded.find("\xFF\xDB"), std::string(2, '\0'));
    struct Case {
        const char* name;
        std::string bytes;
        const char* failure;  // how the iterator's reason starts
    };
    const Case cases[] = {
        {"bytes cut out of the scan", cut, "JPEG data is damaged ("},
        {"a restart marker out of sequence", resync,
         "JPEG data is damaged (restart marker out of sequence) before row "},
        {"flipped bits in the first progressive scan", flipped,
         "JPEG data is damaged (bad Huffman code) before row 0 of 37"},
        {"padding before a marker", padded, ""},
        {"bytes after the end of the image", baseline + std::string(3, '\0'), ""},
    };
    // The undamaged baseline file, decoded by djpeg, is what the padded cases must match.
    const Pnm intact =
        parsePnm(tool({"djpeg", "-dct", "float", "-pnm", save({baseline.begin(), baseline.end()}, "intact.jpg")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codectest::DiagnosticCapture quiet;
        const std::string path = save({c.bytes.begin(), c.bytes.end()}, "damaged.jpg");
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadFile(fileSpec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::string failure;
        const std::vector<uint8_t> pixels = rastertest::readRows(*frame, &failure);
        // An empty expected failure means the read must succeed and match the intact image.
        if (*c.failure == 0) {
            EXPECT_EQ(failure, "");
            expectNear(pixels, intact, true, c.name);
        } else {
            // rfind at position 0 tests only whether the reason starts with the expected words.
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
            // Every damage reason must end by naming the image's height of 37.
            EXPECT_EQ(failure.substr(failure.size() - 6), " of 37") << failure;
        }
    }
}

TEST_F(JfifTest, ReadFailuresAndFrameIndexes) {
    // A uniform gray image with every sample 128.
    const std::vector<uint8_t> jpeg = writeStream(3, std::vector<uint8_t>(kWidth * kHeight, 128));
    MemoryStream stream(jpeg);
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&stream));
    EXPECT_EQ(reader->getNumFrames(), 1);
    // The file holds one frame, so index 1 gives no frame.
    EXPECT_EQ(reader->openFrame(1), nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getDataModelKind(), 3);
    EXPECT_EQ(frame->getPaletteSize(), 0);
    EXPECT_TRUE(frame->supportsAccess(0));
    EXPECT_FALSE(frame->supportsAccess(2));
    const std::vector<uint8_t> rows = rastertest::readRows(*frame);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kWidth * kHeight));
    // Compared within one step, since the image has been through lossy coding.
    EXPECT_NEAR(rows[0], 128, 1);

    // An empty stream: the frame cannot be made, and the reason is told.
    codectest::DiagnosticCapture capture;
    MemoryStream empty;
    // The reader is made even for an empty stream; the failure surfaces at openFrame.
    std::unique_ptr<ReadImageFileInterface> emptyReader(_codec.openReadStream(&empty));
    EXPECT_EQ(emptyReader->openFrame(0), nullptr);
    ASSERT_FALSE(capture.messages.empty());
    // The last diagnostic carries the reason.
    EXPECT_NE(capture.messages.back().find("Corrupt image file"), std::string::npos);

    // A file that does not open gives an undescribed frame without rows.
    const FileSpecifier missing = fileSpec(_dir.file("missing.jpg"));
    // Built directly rather than through the codec, for a path that does not exist.
    JfifReadFile missingReader(&_codec, missing, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> undescribed(missingReader.openFrame(0));
    ASSERT_NE(undescribed, nullptr);
    int32_t height = 0, width = 0;
    undescribed->getSize(height, width);
    // An undescribed frame reports -1 for both sides and kind 0.
    EXPECT_EQ(height, -1);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(undescribed->getDataModelKind(), 0);
    EXPECT_EQ(undescribed->createRowIterator(), nullptr);
}

TEST_F(JfifTest, WriteFrameChecks) {
    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(_codec.openWriteStream(&stream));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    // Size and kind are both required; neither has been set yet.
    EXPECT_FALSE(frame->requiredPropertiesSet());
    frame->setSize(kHeight, kWidth);
    frame->setDataModelKind(1);
    EXPECT_TRUE(frame->requiredPropertiesSet());
    struct Case {
        const char* name;
        std::function<void()> call;
        int32_t code;
        const char* message;
    };
    // The calls run in order on one frame. Refusals raise code 7 or 6 with their message, while -1
    // with an empty message means nothing was raised.
    const Case cases[] = {
        {"24 storage bits on RGB", [&] { frame->setStorageBits(24); }, 7, "Invalid bits used per pixel"},
        {"16 bits in use on RGB", [&] { frame->setBitsPerPixel(16); }, 7, "Invalid bits used per pixel"},
        {"palette size", [&] { frame->setPaletteSize(16); }, 6, "Invalid parameter"},
        {"palette", [&] { const uint8_t rgb[3] = {}; frame->setPalette(rgb); }, 6, "Invalid parameter"},
        {"32 storage bits on RGB", [&] { frame->setStorageBits(32); }, -1, ""},
        {"24 bits in use on RGB", [&] { frame->setBitsPerPixel(24); }, -1, ""},
    };
    for (const Case& c : cases) {
        const codectest::Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.code, c.code) << c.name;
        EXPECT_EQ(raised.message, c.message) << c.name;
    }

    // What the frame takes: density, quality, its own properties, valid
    // correlations; nothing else.
    JfifDensity density;
    JfifCompression quality;
    JfifComment comment(10);
    // A plain int property is not one of the JPEG properties, so it is refused.
    FormatCodecIntProperty other(0, 1, 0);
    EXPECT_TRUE(frame->setProperty(&density));
    EXPECT_TRUE(frame->setProperty(&quality));
    EXPECT_TRUE(frame->setProperty(&comment));
    EXPECT_FALSE(frame->setProperty(&other));
    EXPECT_FALSE(frame->setProperty(nullptr));
    // A new kind starts the frame's settings afresh.
    frame->setDataModelKind(1);

    // The four properties offered after the new kind reset the frame.
    std::unique_ptr<FormatCodecPropertySetIterator> offered(frame->createPropertySetIterator());
    ASSERT_EQ(offered->getCount(), 4);
    EXPECT_NE(dynamic_cast<JfifDensity*>(offered->entryAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<JfifCompression*>(offered->entryAt(1)), nullptr);
    // The offered comment has the write maximum, not the length-10 comment set before the reset.
    EXPECT_EQ(static_cast<JfifComment*>(offered->entryAt(2))->getMaxLength(), JfifComment::kWriteMaximum);
    EXPECT_NE(dynamic_cast<JfifProgressiveOutput*>(offered->entryAt(3)), nullptr);
    // Each offered property can be found again by its name and has the same dynamic type.
    for (int32_t i = 0; i < 4; ++i) {
        std::unique_ptr<FormatCodecPropertyInterface> byName(frame->getPropertyByName(offered->entryAt(i)->getName()));
        ASSERT_NE(byName, nullptr) << i;
        EXPECT_EQ(typeid(*byName), typeid(*offered->entryAt(i)));
    }
    std::unique_ptr<FormatCodecPropertyInterface> byId(frame->getPropertyById(kCompressionProperty));
    ASSERT_NE(dynamic_cast<JfifCompression*>(byId.get()), nullptr);
    // The compression offered by id holds 100.
    EXPECT_EQ(static_cast<JfifCompression*>(byId.get())->getValue(), 100);

    // Rows that run short fail as corrupt; extra rows are read and dropped.
    frame->setStorageBits(32);
    // 32 bits in use on 32 storage bits.
    frame->setBitsPerPixel(32);
    const std::vector<uint8_t> pixels = colourPixels(kWidth, kHeight);
    VectorRows shortRows(kHeight, kWidth, 4 * kWidth, pixels);
    // The rows give out one short of the frame's height.
    shortRows.extraRows = -1;
    // Writing must raise code 8 with the corrupt-file message.
    const codectest::Raised raised = raisedBy([&] { writer->writeFrame(frame.get(), &shortRows); });
    EXPECT_EQ(raised.code, 8);
    EXPECT_EQ(raised.message, "Corrupt image file");

    MemoryStream second;
    std::unique_ptr<WriteImageFileInterface> other2(_codec.openWriteStream(&second));
    std::unique_ptr<WriteImageFileFrameInterface> frame2(other2->createFrame());
    frame2->setSize(kHeight, kWidth);
    frame2->setDataModelKind(1);
    VectorRows longRows(kHeight, kWidth, 4 * kWidth, pixels);
    // Five rows beyond the height are offered.
    longRows.extraRows = 5;
    EXPECT_EQ(other2->writeFrame(frame2.get(), &longRows), 0);
    // All 42 rows are read.
    EXPECT_EQ(longRows.rowsRead, kHeight + 5);
    // The extra rows leave no trace: the output equals an ordinary write of the same image.
    EXPECT_EQ(second.bytes, writeStream(1, pixels));
    // One image per writer: a second frame writes nothing.
    const size_t written = second.bytes.size();
    VectorRows again(kHeight, kWidth, 4 * kWidth, pixels);
    // A second frame on the same writer answers 0, yet no bytes are added and no rows are read.
    EXPECT_EQ(other2->writeFrame(frame2.get(), &again), 0);
    EXPECT_EQ(second.bytes.size(), written);
    EXPECT_EQ(again.rowsRead, 0);
}

TEST_F(JfifTest, OutputFailuresAreReported) {
    // A stream that refuses a block.
    MemoryStream refusing;
    // The stream refuses writes after 100 bytes, early in the output.
    refusing.failWriteAfter = 100;
    std::unique_ptr<WriteImageFileInterface> writer(_codec.openWriteStream(&refusing));
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setSize(kHeight, kWidth);
    frame->setDataModelKind(1);
    VectorRows rows(kHeight, kWidth, 4 * kWidth, colourPixels(kWidth, kHeight));
    // The refused write is raised as code 8.
    EXPECT_EQ(raisedBy([&] { writer->writeFrame(frame.get(), &rows); }).code, 8);

    // A file: written whole, readable by the library's tools; a path that is
    // taken is refused.
    const std::string path = _dir.file("out.jpg");
    std::unique_ptr<WriteImageFileInterface> fileWriter(_codec.openWriteFile());
    ASSERT_TRUE(fileWriter->open(fileSpec(path)));
    std::unique_ptr<WriteImageFileFrameInterface> fileFrame(fileWriter->createFrame());
    fileFrame->setSize(kHeight, kWidth);
    fileFrame->setDataModelKind(3);
    VectorRows grayRows(kHeight, kWidth, kWidth, std::vector<uint8_t>(kWidth * kHeight, 77));
    EXPECT_EQ(fileWriter->writeFrame(fileFrame.get(), &grayRows), 0);
    // Destroying the writer closes the file before jpeginfo reads it.
    fileWriter.reset();
    EXPECT_NE(tool({"jpeginfo", "-c", path}).find(" OK"), std::string::npos);
    std::unique_ptr<WriteImageFileInterface> taken(_codec.openWriteFile());
    // A second writer refuses a path that already holds a file.
    EXPECT_FALSE(taken->open(fileSpec(path)));

    // A file whose rows fail is removed.
    const std::string failed = _dir.file("failed.jpg");
    std::unique_ptr<WriteImageFileInterface> failing(_codec.openWriteFile());
    ASSERT_TRUE(failing->open(fileSpec(failed)));
    std::unique_ptr<WriteImageFileFrameInterface> failingFrame(failing->createFrame());
    failingFrame->setSize(kHeight, kWidth);
    failingFrame->setDataModelKind(3);
    VectorRows few(kHeight, kWidth, kWidth, std::vector<uint8_t>(kWidth * kHeight, 77));
    // Three rows short of the height.
    few.extraRows = -3;
    EXPECT_EQ(raisedBy([&] { failing->writeFrame(failingFrame.get(), &few); }).code, 8);
    failing.reset();
    // Once the failed writer is destroyed, no file is left at its path.
    EXPECT_FALSE(std::filesystem::exists(failed));
}

// An image wider or taller than the 65500 pixels a side JPEG allows is no
// damaged file: writing it and reading a header that states it fail with
// code 8 and words that say so. 65500 a side is written.
TEST_F(JfifTest, ImagesBeyondJpegsSidesAreRefusedInWords) {
    struct Case {
        int32_t height, width, kind;
        const char* message;  // empty: written
    };
    // Messages name the width first, then the height; the last two cases sit exactly on the 65500
    // edge and are written.
    const Case cases[] = {
        {2, 65501, 1, "image of 65501 x 2 pixels exceeds JPEG's 65500 pixels a side"},
        {65501, 1, 3, "image of 1 x 65501 pixels exceeds JPEG's 65500 pixels a side"},
        {1, 65500, 1, ""},
        {65500, 1, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        MemoryStream stream;
        std::unique_ptr<WriteImageFileInterface> writer(_codec.openWriteStream(&stream));
        std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
        frame->setSize(c.height, c.width);
        frame->setDataModelKind(c.kind);
        // Four bytes per pixel for colour and one for gray, matching the frame's default storage.
        const int32_t rowBytes = c.kind == 3 ? c.width : 4 * c.width;
        VectorRows rows(c.height, c.width, rowBytes, std::vector<uint8_t>(size_t(rowBytes) * c.height, 90));
        // The EXPECT inside runs only when writeFrame returns normally.
        const codectest::Raised raised = raisedBy([&] { EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0); });
        if (*c.message == 0) {
            EXPECT_EQ(raised.code, -1) << raised.message;
            EXPECT_FALSE(stream.bytes.empty());
            continue;
        }
        EXPECT_EQ(raised.code, 8);
        EXPECT_EQ(raised.message, c.message);
        // A size that is refused is refused before a single row is taken.
        EXPECT_EQ(rows.rowsRead, 0);
    }

    // A header stating 65535 pixels a side.
    std::vector<uint8_t> jpeg = writeStream(3, std::vector<uint8_t>(kWidth * kHeight, 9));
    // Walks the segments from just past SOI: each step skips 2 marker bytes plus the segment's
    // big-endian length, until SOF0, FF C0, is reached.
    size_t frameHeader = 2;
    while (frameHeader + 9 < jpeg.size() && !(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0))
        frameHeader += 2 + (size_t{jpeg[frameHeader + 2]} << 8 | jpeg[frameHeader + 3]);
    // The frame header must have been found, with its width bytes inside the file.
    ASSERT_LT(frameHeader + 9, jpeg.size());
    // After the marker, the length and the precision come the height at +5 and the width at +7, so
    // the width becomes 65535 while the height stays 37.
    jpeg[frameHeader + 7] = 0xFF;
    jpeg[frameHeader + 8] = 0xFF;
    codectest::DiagnosticCapture capture;
    MemoryStream stream(jpeg);
    std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&stream));
    // The stated size stops the frame from being made, and the reason goes to the diagnostics.
    EXPECT_EQ(reader->openFrame(0), nullptr);
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_NE(capture.messages.back().find("image of 65535 x 37 pixels exceeds JPEG's 65500 pixels a side"),
              std::string::npos)
        << capture.messages.back();
}

// A frame beyond the pixel limit is described, and its rows are refused
// before anything is decoded, naming its size and the limit. A stream that
// ends inside the data gives gray rows that the iterator tells of.
TEST_F(JfifTest, HugeDimensionsAndCutDataAreRefusedAtTheRead) {
    std::vector<uint8_t> jpeg = writeStream(3, std::vector<uint8_t>(kWidth * kHeight, 9));
    codectest::DiagnosticCapture capture;
    {
        // One pixel below 61 × 37 = 2257, giving the 2256 in the message. The braces end the limit
        // before the cut streams below are read.
        codectest::PixelLimit limit(kWidth * kHeight - 1);
        MemoryStream stream(jpeg);
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        // The frame is still described, but its iterator offers no rows.
        EXPECT_EQ(rows->getNumRows(), 0);
        EXPECT_EQ(codectest::readFailureOf(*rows), "JPEG frame of 61 x 37 pixels is beyond the limit of 2256 pixels");
    }
    // Cut a few bytes into the scan.
    size_t scan = 0;
    // The first start-of-scan marker.
    while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA))
        ++scan;
    ASSERT_LT(scan + 40, jpeg.size());
    // The whole file first, which must read cleanly, then a cut 40 bytes past the scan marker.
    for (const size_t keep : {jpeg.size(), scan + 40}) {
        MemoryStream stream(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + keep));
        std::unique_ptr<ReadImageFileInterface> reader(_codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::string failure;
        rastertest::readRows(*frame, &failure);
        if (keep == jpeg.size())
            EXPECT_EQ(failure, "");
        else
            EXPECT_EQ(failure.find("JPEG data ends before row "), 0u) << failure;
    }
}

}  // namespace
