// The image record: its layout, the run-length code, JPEG pixels judged by
// jpeginfo and ImageMagick, and the failures of both codes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rvx/y3dtk/BImageCodecs.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using y3dtest::FillImage;
using y3dtest::ReadRecord;
using y3dtest::RecordOutcome;
using y3dtest::WireBytes;
using y3dtest::WriteRecord;

using Bytes = std::vector<uint8_t>;

Bytes Repeat(size_t n, uint8_t value) { return Bytes(n, value); }

// N bytes counting up from FIRST.
Bytes Counting(int first, size_t n) {
    // Values wrap past 255, so Counting(250, 10) ends with 0, 1, 2, 3.
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(first + static_cast<int>(i));
    return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Noise that no code shrinks much.
Bytes Noise(size_t n, uint32_t seed = 12345) {
    // A fixed linear congruential step whose bits 16 to 23 give each byte, so the same seed always
    // gives the same bytes.
    Bytes bytes(n);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// A format-0 image of PIXELS in one row.
void ByteImage(TK_Image& image, const Bytes& pixels, uint8_t compression = TK_Image::kRunLength) {
    // Format 0, one row as wide as the byte count; COMPRESSION defaults to run-length.
    image.format = 0;
    image.compression = compression;
    image.width = static_cast<int32_t>(pixels.size());
    image.height = 1;
    image.pixels.assign(pixels.begin(), pixels.end());
}

Bytes Pixels(const TK_Image& image) { return Bytes(image.pixels.begin(), image.pixels.end()); }

Bytes Held(const TK_Image& image) {
    // Only the first LENGTH bytes count, since the buffer's capacity can be larger.
    return Bytes(image.compressed_data.data(), image.compressed_data.data() + image.compressed_data.length);
}

// Puts DATA in the image's compressed data.
void Hold(TK_Image& image, const Bytes& data) {
    // Resize makes room, and the length is set separately because Resize leaves it alone, as the
    // buffer test below shows.
    image.compressed_data.Resize(static_cast<int32_t>(data.size()));
    if (!data.empty())
        std::memcpy(image.compressed_data.data(), data.data(), data.size());
    image.compressed_data.length = static_cast<int32_t>(data.size());
}

TEST(ImageRunLength, EncoderSplitsRunsAndKeepsShortOnesLiteral) {
    struct Case {
        const char* name;
        Bytes pixels;
        Bytes code;  // empty: the image stays raw
    };
    // In these codes a control byte from 0x80 up is a run of 259 minus the byte. 0x80, the longest
    // run, is 131, and 0xFF, the shortest, is 4, so 135 is 131 + 4, and 1000 is seven runs of 131
    // plus 0xB0 for 83. Bytes 1 to 127 head that many literal bytes, at most 127 at a time. When
    // the code would not be shorter than the pixels, the image stays raw.
    const Case cases[] = {
        {"1000 equal bytes", Repeat(1000, 9),
         {0x80, 9, 0x80, 9, 0x80, 9, 0x80, 9, 0x80, 9, 0x80, 9, 0x80, 9, 0xB0, 9}},
        {"run of 133", Repeat(133, 4), {0x83, 4, 0xFE, 4}},
        {"run of 135", Repeat(135, 4), {0x80, 4, 0xFF, 4}},
        {"run of 262", Repeat(262, 4), {0x80, 4, 0x80, 4}},
        {"three equal bytes stay literal", Cat({Repeat(20, 9), {1, 7, 7, 7, 2}, Repeat(20, 9)}),
         {0xEF, 9, 5, 1, 7, 7, 7, 2, 0xEF, 9}},
        {"four equal bytes make a run", Cat({Repeat(20, 9), {1, 7, 7, 7, 7, 2}, Repeat(20, 9)}),
         {0xEF, 9, 1, 1, 0xFF, 7, 1, 2, 0xEF, 9}},
        {"short run at the end", Cat({Repeat(10, 5), {1, 2, 2}}), {0xF9, 5, 3, 1, 2, 2}},
        {"literal of 130 bytes in two pieces", Cat({Counting(0, 130), Repeat(131, 200)}),
         Cat({{127}, Counting(0, 127), {3}, Counting(127, 3), {0x80, 200}})},
        {"as long as the pixels", {1, 2, 3, 4, 5}, {}},
        {"longer than the pixels", Noise(1000), {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        TK_Image image;
        ByteImage(image, c.pixels);
        ASSERT_EQ(StatusOk, image.CompressPixels(toolkit)) << c.name;
        if (c.code.empty()) {
            EXPECT_EQ(TK_Image::kRaw, image.compression) << c.name;
            continue;
        }
        EXPECT_EQ(TK_Image::kRunLength, image.compression) << c.name;
        EXPECT_EQ(c.code, Held(image)) << c.name;
        // Cleared so that the pixels compared come from decoding alone.
        image.pixels.clear();
        ASSERT_EQ(StatusOk, image.DecompressPixels(toolkit)) << c.name << ": " << toolkit.LastError();
        EXPECT_EQ(c.pixels, Pixels(image)) << c.name;
    }
}

TEST(ImageRunLength, DecoderFailuresNameTheirCause) {
    struct Case {
        Bytes code;
        int32_t width;
        const char* message;  // null: decodes
    };
    // Each message belongs to one check. No code, or a run too short (0xFF is 4 of 10), leaves the
    // image unfilled. A run control without its value byte exhausts the data, and 0xFE, a run of
    // 5, overflows a width of 4.
    const Case cases[] = {
        {{0x00, 6}, 3, nullptr},  // control byte 0: a run of 3
        {{}, 1, "RLE did not fill image"},
        {{0xFF, 6}, 10, "RLE did not fill image"},
        {{0x00}, 3, "RLE run data exhausted"},
        {{0xFE, 7}, 4, "RLE run output overflow"},
        {{3, 1, 2}, 3, "RLE literal data exhausted"},
        {{2, 1, 2}, 1, "RLE literal output overflow"},
        // Far more pixels than the code could give: refused without
        // allocating them.
        {{0x80, 1}, 1 << 30, "RLE did not fill image"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        TK_Image image;
        ByteImage(image, {});
        image.width = c.width;
        Hold(image, c.code);
        OpcodeStatus status = image.DecompressPixels(toolkit);
        if (!c.message) {
            EXPECT_EQ(StatusOk, status);
            EXPECT_EQ(Bytes(3, 6), Pixels(image));
            continue;
        }
        EXPECT_EQ(StatusFailed, status) << c.message;
        EXPECT_EQ(c.message, toolkit.LastError());
        // A capacity of at most 1000 shows that a failed decode, even at width 1 << 30, did not
        // reserve the whole image.
        EXPECT_LE(image.pixels.capacity(), 1000u) << c.message;
    }
}

TEST(ImageRunLength, OnlyFormatZeroIsRunLengthCoded) {
    BStreamFileToolkit toolkit;
    TK_Image image;
    // Format 1 ignores the run-length request even for 32 zero bytes. Compression falls back to
    // raw, and the 32 bytes follow the zero compression byte.
    FillImage(image, 1, TK_Image::kRunLength, 4, 4);
    image.pixels.assign(32, 0);
    ASSERT_EQ(StatusOk, image.CompressPixels(toolkit));
    EXPECT_EQ(TK_Image::kRaw, image.compression);
    RecordOutcome written = WriteRecord(image);
    ASSERT_EQ(StatusOk, written.status);
    EXPECT_EQ(std::vector<uint8_t>(WireBytes().u8('i').f32(0.5f).f32(1).f32(1.5f).u8(1).i32(4).i32(4).u8(0).raw(Bytes(32, 0))),
              written.bytes);
}

TEST(ImageRecord, NamedRawImageLayout) {
    TK_Image image;
    FillImage(image, 3, TK_Image::kRaw, 2, 1, "logo");
    // The format byte 3 | 0x80 announces a name, followed by its length 4 and its bytes. A raw
    // image then has no length field before its pixels.
    const Bytes expected = WireBytes()
                               .u8('i')
                               .f32(0.5f)
                               .f32(1)
                               .f32(1.5f)
                               .u8(3 | 0x80)
                               .u8(4)
                               .text("logo")
                               .i32(2)
                               .i32(1)
                               .u8(0)
                               .raw(y3dtest::Sequence(8));
    RecordOutcome written = WriteRecord(image);
    ASSERT_EQ(StatusOk, written.status) << written.message;
    EXPECT_EQ(expected, written.bytes);
    TK_Image back;
    // Read back one byte at a time.
    ASSERT_EQ(StatusOk, ReadRecord(back, expected, 1000, 1).status);
    EXPECT_EQ(3, back.format);
    EXPECT_EQ(4, back.name_length);
    EXPECT_STREQ("logo", back.name.c_str());
    EXPECT_EQ(y3dtest::Sequence(8), Pixels(back));
}

TEST(ImageRecord, CompressedImageLayout) {
    TK_Image image;
    ByteImage(image, Repeat(10, 3));
    // A coded image adds a 32-bit code length after compression byte 1: here 2, for the code 0xF9
    // 3, a run of ten 3s.
    EXPECT_EQ(std::vector<uint8_t>(WireBytes().u8('i').f32s({0, 0, 0}).u8(0).i32(10).i32(1).u8(1).i32(2).u8(0xF9).u8(3)),
              WriteRecord(image).bytes);
}

TEST(ImageRecord, WritingRefusesBadFormatsNamesAndSizes) {
    struct Case {
        const char* name;
        void (*fill)(TK_Image&);
        const char* message;
        size_t bytes;  // written before the refusal
    };
    // BYTES counts the prefix already written: 13 is the opcode and three floats, 14 adds the
    // format byte, 22 adds width and height, and 23 adds the compression byte. This shows where
    // each refusal is checked.
    const Case cases[] = {
        {"format not set", [](TK_Image& i) { i.width = i.height = 1; }, "bad (perhaps uninitialized) image format", 13},
        {"format 5", [](TK_Image& i) { FillImage(i, 0, 0, 1, 1), i.format = 5; }, "bad (perhaps uninitialized) image format",
         13},
        {"name of 256 bytes", [](TK_Image& i) { FillImage(i, 0, 0, 1, 1), i.SetNameLength(256); },
         "Image: name of 256 bytes cannot be written (1 to 255)", 14},
        {"40000 x 40000 x 4", [](TK_Image& i) { FillImage(i, 3, 0, 0, 0), i.width = i.height = 40000; },
         "bad image size 40000 x 40000", 22},
        {"negative height", [](TK_Image& i) { FillImage(i, 0, 0, 0, 0), i.height = -1; }, "bad image size 0 x -1", 22},
        {"fewer pixels than coded", [](TK_Image& i) { FillImage(i, 0, 1, 8, 8), i.pixels.resize(10); },
         "Image: fewer pixels than width x height", 22},
        {"fewer pixels than raw", [](TK_Image& i) { FillImage(i, 0, 0, 8, 8), i.pixels.resize(10); },
         "array shorter than its count", 23},
    };
    for (const Case& c : cases) {
        TK_Image image;
        c.fill(image);
        RecordOutcome written = WriteRecord(image);
        EXPECT_EQ(StatusFailed, written.status) << c.name;
        EXPECT_EQ(c.message, written.message) << c.name;
        EXPECT_EQ(c.bytes, written.bytes.size()) << c.name;
    }
}

TEST(ImageRecord, HeldCompressionSaysWhatTheCompressedDataHolds) {
    BStreamFileToolkit toolkit;
    TK_Image image;
    // A fresh image holds no compressed data, and that reads as raw.
    EXPECT_EQ(TK_Image::kRaw, image.held_compression);
    ByteImage(image, Repeat(100, 1));
    image.CompressPixels(toolkit);
    EXPECT_EQ(TK_Image::kRunLength, image.held_compression);
    RecordOutcome written = WriteRecord(image);

    TK_Image back;
    ASSERT_EQ(StatusOk, ReadRecord(back, written.bytes).status);
    EXPECT_EQ(TK_Image::kRunLength, back.held_compression);
    // Written again, the record carries the bytes it read.
    back.Rewind();
    // After Rewind, writing sends the held run-length code rather than coding the new pixels, so
    // the 100 twos never reach the bytes.
    back.pixels.assign(100, 2);
    EXPECT_EQ(written.bytes, WriteRecord(back).bytes);

    // ClearState drops the held code and the width but keeps the format.
    back.ClearState();
    EXPECT_EQ(TK_Image::kRaw, back.held_compression);
    EXPECT_EQ(nullptr, back.compressed_data.data());
    EXPECT_EQ(0, back.compressed_data.length);
    EXPECT_EQ(-1, back.width);
    EXPECT_EQ(0, back.format) << "the format stays";
}

TEST(ImageRecord, DataBufferResizeKeepsTheBytesThatFitAndTheLength) {
    TK_Image_Data_Buffer buffer;
    ASSERT_TRUE(buffer.Resize(4));
    std::memcpy(buffer.data(), "abcd", 4);
    buffer.length = 3;
    // Growing keeps all four bytes. Shrinking to 2 keeps the first two and sets the capacity to 2,
    // while the length stays at the 3 the caller set.
    ASSERT_TRUE(buffer.Resize(10));
    EXPECT_EQ(0, std::memcmp(buffer.data(), "abcd", 4));
    ASSERT_TRUE(buffer.Resize(2));
    EXPECT_EQ(0, std::memcmp(buffer.data(), "ab", 2));
    EXPECT_EQ(2, buffer.capacity());
    EXPECT_EQ(3, buffer.length);
}

// The JPEG destination starts at width x height bytes (4096 at least) and
// grows by as much as it holds, 65536 bytes at most.
TEST(ImageJpeg, DestinationGrowsAsItHoldsThenBy65536) {
    struct Case {
        int32_t side;
        int32_t quality;
    };
    // Noise keeps JPEG from shrinking the pixels much, so the destination must grow. Side 40 gives
    // 1600, below 4096, so it starts at 4096 and doubles. Side 256 starts at 65536 and grows by
    // 65536 each time.
    for (const Case& c : {Case{40, 100}, Case{256, 100}, Case{64, 75}}) {
        BStreamFileToolkit toolkit;
        toolkit.jpeg_quality = c.quality;
        TK_Image image;
        FillImage(image, 2, TK_Image::kJpeg, c.side, c.side);
        Bytes noise = Noise(image.pixels.size());
        image.pixels.assign(noise.begin(), noise.end());
        ASSERT_EQ(StatusOk, image.CompressPixels(toolkit));
        ASSERT_EQ(TK_Image::kJpeg, image.compression);
        const int32_t start = c.side * c.side < 4096 ? 4096 : c.side * c.side;
        const int32_t length = image.compressed_data.length, capacity = image.compressed_data.capacity();
        int32_t expected = start;
        // Doubling stops at 65536; after that each step adds 65536.
        while (expected < length)
            expected += expected < 65536 ? expected : 65536;
        EXPECT_EQ(expected, capacity) << c.side << " at " << c.quality << ", " << length << " bytes";
    }
}

// Decoded JPEG pixels of IMAGE written and read back as a record.
Bytes JpegRoundTrip(TK_Image& image, Bytes* payload = nullptr) {
    RecordOutcome written = WriteRecord(image);
    EXPECT_EQ(StatusOk, written.status) << written.message;
    TK_Image back;
    // Read back in pieces of 4096 bytes.
    RecordOutcome read = ReadRecord(back, written.bytes, 1000, 4096);
    EXPECT_EQ(StatusOk, read.status) << read.message;
    if (payload)
        *payload = Held(back);
    return Pixels(back);
}

TEST(ImageJpeg, PayloadIsAJpegFileOfTheRecordsSize) {
    // Returns without checking anything when either tool is absent.
    if (!vextest::requireTool("jpeginfo") || !vextest::requireTool("identify"))
        return;
    TK_Image image;
    FillImage(image, 2, TK_Image::kJpeg, 64, 48);
    Bytes payload;
    Bytes decoded = JpegRoundTrip(image, &payload);
    // 64 x 48 pixels of three bytes each, 9216 bytes.
    EXPECT_EQ(size_t(64 * 48 * 3), decoded.size());
    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("payload.jpg"), payload.data(), payload.size());
    vextest::CommandResult check = vextest::run({"jpeginfo", "-c", dir.file("payload.jpg")});
    EXPECT_EQ(0, check.exitCode) << check.output << check.errors;
    EXPECT_NE(std::string::npos, check.output.find("OK")) << check.output;
    vextest::CommandResult info = vextest::run({"identify", "-format", "%w %h %[channels]", dir.file("payload.jpg")});
    EXPECT_EQ("64 48 srgb", info.output) << info.errors;
}

// A binary PPM of 8-bit RGB.
bool ReadPpm(const std::string& path, int32_t& width, int32_t& height, Bytes& rgb) {
    Bytes file = vextest::readFile(path);
    // The header is scanned in the first 64 bytes only. %n records where maxval ends, and the one
    // byte after it is the single whitespace before the pixels.
    std::string head(file.begin(), file.begin() + (file.size() < 64 ? file.size() : 64));
    int maxval = 0, consumed = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || maxval != 255)
        return false;
    size_t start = static_cast<size_t>(consumed) + 1;
    rgb.assign(file.begin() + static_cast<ptrdiff_t>(start), file.end());
    // A file with too few or too many pixel bytes is refused.
    return rgb.size() == static_cast<size_t>(width) * height * 3;
}

void WritePpm(const std::string& path, int32_t width, int32_t height, const Bytes& rgb) {
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes file(head.begin(), head.end());
    file.insert(file.end(), rgb.begin(), rgb.end());
    vextest::writeFile(path, file.data(), file.size());
}

TEST(ImageJpeg, DecodedSmoothPictureIsWithin30DecibelsOfTheSource) {
    if (!vextest::requireTool("convert") || !vextest::requireTool("compare"))
        return;
    vextest::ScratchDir dir;
    // A fixed seed and a blur give the same smooth picture on each run, whose decoded form must
    // keep a PSNR of 30 dB or more.
    vextest::CommandResult made = vextest::run({"convert", "-seed", "7", "-size", "160x120", "plasma:fractal", "-blur",
                                                "0x2", "-depth", "8", dir.file("source.ppm")});
    ASSERT_EQ(0, made.exitCode) << made.errors;
    TK_Image image;
    FillImage(image, 2, TK_Image::kJpeg, 0, 0);
    Bytes source;
    ASSERT_TRUE(ReadPpm(dir.file("source.ppm"), image.width, image.height, source));
    image.pixels.assign(source.begin(), source.end());
    Bytes decoded = JpegRoundTrip(image);
    ASSERT_EQ(source.size(), decoded.size());
    WritePpm(dir.file("decoded.ppm"), image.width, image.height, decoded);
    vextest::CommandResult psnr =
        vextest::run({"compare", "-metric", "PSNR", dir.file("source.ppm"), dir.file("decoded.ppm"), "null:"});
    // compare writes the metric to its error output, and strtod takes the leading number.
    const double decibels = std::strtod(psnr.errors.c_str(), nullptr);
    EXPECT_GE(decibels, 30.0) << psnr.errors;
}

TEST(ImageJpeg, PayloadsCutShortOrDisagreeingFailWithoutHanging) {
    TK_Image image;
    FillImage(image, 2, TK_Image::kJpeg, 48, 40);
    Bytes payload;
    JpegRoundTrip(image, &payload);
    // Over 700 bytes, so the cuts at 300 and 400 bytes below fall inside the file.
    ASSERT_GT(payload.size(), 700u);

    // A one-component JPEG of the same size.
    Bytes gray_payload;
    // Without convert, gray_payload stays empty and the one-component case checks empty data
    // instead.
    if (vextest::requireTool("convert")) {
        vextest::ScratchDir dir;
        vextest::writeFile(dir.file("rgb.jpg"), payload.data(), payload.size());
        vextest::CommandResult made =
            vextest::run({"convert", dir.file("rgb.jpg"), "-colorspace", "Gray", "-type", "Grayscale", dir.file("gray.jpg")});
        ASSERT_EQ(0, made.exitCode) << made.errors;
        gray_payload = vextest::readFile(dir.file("gray.jpg"));
    }

    struct Case {
        const char* name;
        Bytes data;
        int32_t width, height;
    };
    // Every case must fail with the same message whatever the cause, including a width or height
    // that differs from the JPEG's by one.
    std::vector<Case> cases = {
        {"header only", Bytes(payload.begin(), payload.begin() + 300), 48, 40},
        {"cut in the scan", Bytes(payload.begin(), payload.begin() + payload.size() / 2), 48, 40},
        {"without its end marker", Bytes(payload.begin(), payload.end() - 2), 48, 40},
        {"scan ended early by its end marker", Cat({Bytes(payload.begin(), payload.begin() + 400), {0xFF, 0xD9}}), 48, 40},
        {"two bytes", {0xFF, 0xD8}, 48, 40},
        {"not a JPEG", Noise(500), 48, 40},
        {"record wider than the JPEG", payload, 49, 40},
        {"record shorter than the JPEG", payload, 48, 39},
        {"one component", gray_payload, 48, 40},
    };
    for (const Case& c : cases) {
        TK_Image bad;
        bad.format = 2;
        bad.compression = TK_Image::kJpeg;
        bad.width = c.width;
        bad.height = c.height;
        Hold(bad, c.data);
        BStreamFileToolkit reader;
        EXPECT_EQ(StatusFailed, bad.DecompressPixels(reader)) << c.name;
        EXPECT_EQ("-- jpeg decompression failure", reader.LastError()) << c.name;
    }
}

TEST(ImageJpeg, CompressionFailureIsReportedAndThePixelsGoRaw) {
    TK_Image image;
    // A width of 0 makes JPEG compression fail, yet writing still succeeds, with compression byte
    // 0 and no pixel bytes, since 0 x 5 is 0.
    FillImage(image, 2, TK_Image::kJpeg, 0, 5);
    BStreamFileToolkit toolkit;
    y3dtest::BufferSink sink(toolkit, 4096);
    ASSERT_EQ(StatusOk, sink.write(image));
    EXPECT_EQ("-- jpeg compression failure", toolkit.LastError());
    EXPECT_EQ(std::vector<uint8_t>(WireBytes().u8('i').f32(0.5f).f32(1).f32(1.5f).u8(2).i32(0).i32(5).u8(0)), sink.bytes());
}

}  // namespace
