// Texture images re-encoded as JPEG: the in-memory sink, the frame choice,
// the names of the new files, and conversions of images ImageMagick makes,
// judged by libjpeg and ImageMagick's identify.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "addin/Publishers/TextureConversion.h"
#include "imra/IMRASession.h"
#include "rvxcore/RVXUUID.h"
#include "tests/imra/codecs/TiffTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

struct JpegInfo {
    bool ok = false;
    int width = 0, height = 0, components = 0;
};

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf exit;
};
void ErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->exit, 1); }

// Decodes PATH whole with libjpeg.
JpegInfo DecodeJpeg(const std::string& path) {
    JpegInfo result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return result;
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ErrorExit;
    if (setjmp(errors.exit)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return JpegInfo();
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<JSAMPLE> row(size_t(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    result = {true, int(info.image_width), int(info.image_height), info.num_components};
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return result;
}

// REASON is EXPECTED, or, when nothing is expected, a reason of its own
// (not the conversion's last resort).
void ExpectReason(const std::string& reason, const std::string& expected, const std::string& what) {
    if (!expected.empty()) {
        EXPECT_EQ(reason, expected) << what;
        return;
    }
    EXPECT_FALSE(reason.empty()) << what;
    EXPECT_NE(reason, "it cannot be converted") << what;
}

// Whether PATH is STEM, ten letters or digits and ".jpg".
bool IsNewName(const std::string& path, const std::string& stem) {
    if (path.size() != stem.size() + 14 || path.compare(0, stem.size(), stem) != 0) return false;
    for (size_t k = stem.size(); k < stem.size() + 10; ++k)
        if (!std::isalnum(static_cast<unsigned char>(path[k])) || static_cast<unsigned char>(path[k]) >= 0x80)
            return false;
    return path.compare(stem.size() + 10, 4, ".jpg") == 0;
}

class TextureConversionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir(out().c_str(), 0700), 0); }
    void TearDown() override { RVXCore::RVXSetRandomSource(nullptr); }

    // The folder converted textures go to.
    std::string out() const { return scratch.file("out/"); }

    // Makes NAME in the scratch folder with ImageMagick's convert, in FORMAT
    // ("PNG8:", ...) or the one its extension names.
    std::string magick(const std::string& name, const std::vector<std::string>& arguments,
                       const std::string& format = std::string()) {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(format + scratch.file(name));
        const vextest::CommandResult r = vextest::run(argv);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        return scratch.file(name);
    }

    std::vector<std::string> written() const {
        const vextest::CommandResult r = vextest::run({"ls", "-A", out()});
        std::vector<std::string> names;
        std::string line;
        for (char c : r.output) {
            if (c != '\n') {
                line += c;
            } else if (!line.empty()) {
                names.push_back(line);
                line.clear();
            }
        }
        return names;
    }

    vextest::ScratchDir scratch;
};

TEST(WriteBufferedStreamTest, GrowsByADoublingStepOrByWhatIsWritten) {
    struct Step {
        int32_t length;
        int32_t capacity;  // after the write
    } steps[] = {
        {10, 1024},      // 0 + 1024 covers 10; the step becomes 2048
        {1014, 1024},    // fits exactly
        {1, 3072},       // 1024 + 2048; the step becomes 4096
        {5000, 7168},    // 3072 + 4096 covers 6025
        {10000, 17168},  // 7168 + 8192 falls short: 7168 + 10000
    };
    WriteBufferedStream stream;
    std::vector<uint8_t> expected;
    for (const Step& s : steps) {
        std::vector<uint8_t> bytes(size_t(s.length));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(expected.size() + i);
        EXPECT_TRUE(stream.write(s.length, bytes.data()));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(stream.capacity(), s.capacity) << s.length;
    }
    ASSERT_EQ(stream.size(), int32_t(expected.size()));
    EXPECT_EQ(std::memcmp(stream.data(), expected.data(), expected.size()), 0);
    int32_t count = 7;
    uint8_t buffer[4];
    stream.read(4, buffer, count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(stream.rewind());
    EXPECT_EQ(stream.size(), 0);
    EXPECT_TRUE(stream.write(3, "abc"));
    EXPECT_EQ(std::memcmp(stream.data(), "abc", 3), 0);
    // A write that would pass 2 GiB is refused and changes nothing.
    EXPECT_FALSE(stream.write(INT32_MAX, "x"));
    EXPECT_EQ(stream.size(), 3);
}

TEST(ChooseTextureFrameTest, PassesOverReducedVersionsAndMasks) {
    struct Case {
        std::vector<int32_t> types;  // association of each frame; -9: cannot be selected
        int expected;
    } cases[] = {
        {{-1}, 0},
        {{0, -1}, 1},          // reduced-resolution first page: the second
        {{2, 0, 1}, 2},        // mask, reduced, then a page
        {{0, 2}, 0},           // nothing else: the first passed over
        {{2, 0}, 0},
        {{0, -9, -1}, 0},      // the walk ends at a frame that cannot be selected
        {{-9}, 0},
        {{3, 0}, 0},           // any other association is a candidate
    };
    for (const Case& c : cases) {
        const int chosen = ChooseTextureFrame(int32_t(c.types.size()), [&](int32_t frame, int32_t& type) {
            if (c.types[size_t(frame)] == -9) return false;
            type = c.types[size_t(frame)];
            return true;
        });
        EXPECT_EQ(chosen, c.expected) << ::testing::PrintToString(c.types);
    }
}

TEST_F(TextureConversionTest, ConvertsEachFormatToRgbJpegUnderANewName) {
    if (!vextest::requireTool("convert") || !vextest::requireTool("identify") || !vextest::requireTool("jpeginfo"))
        return;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* stem;
    } cases[] = {
        // Palette and gray images are promoted to RGB before encoding.
        {"wood.png", {"-size", "9x7", "gradient:red-blue", "-colors", "5", "PNG8:"}, "wood"},
        {"gray.bmp", {"-size", "12x5", "gradient:", "-type", "Grayscale", "BMP3:"}, "gray"},
        {"tile.tga", {"-size", "6x6", "plasma:fractal", "-seed", "3", "TGA:"}, "tile"},
        {"leaf.gif", {"-size", "10x4", "gradient:green-yellow", "GIF:"}, "leaf"},
        {"stone.tif", {"-size", "7x9", "gradient:gray-brown", "-depth", "8", "TIFF:"}, "stone"},
        {"glass.png", {"-size", "6x5", "gradient:red-none", "PNG32:"}, "glass"},
        {"glass.tif", {"-size", "6x5", "gradient:red-none", "-depth", "8", "TIFF:"}, "glass"},
        {"sand.pcx", {"-size", "11x3", "gradient:yellow-white", "PCX:"}, "sand"},
        {"clay.pct", {"-size", "8x8", "plasma:fractal", "-seed", "5", "PICT:"}, "clay"},
        // A four-letter extension stays in the stem.
        {"bark.tiff", {"-size", "5x5", "xc:orange", "PNG24:"}, "bark.tiff"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        const std::string format = arguments.back();
        arguments.pop_back();
        // The codecs go by content, whatever the file is called.
        const std::string named = magick(c.name, arguments, format);
        std::string path = named;
        bool converted = false;
        ConvertTextureToJpeg(path, converted, out());
        ASSERT_TRUE(converted) << c.name;
        EXPECT_TRUE(IsNewName(path, out() + c.stem)) << path;
        EXPECT_EQ(vextest::run({"jpeginfo", "-c", path}).exitCode, 0) << c.name;
        const JpegInfo jpeg = DecodeJpeg(path);
        EXPECT_TRUE(jpeg.ok) << c.name;
        EXPECT_EQ(jpeg.components, 3) << c.name;
        const vextest::CommandResult id = vextest::run({"identify", "-format", "%m %w %h", named});
        const vextest::CommandResult got = vextest::run({"identify", "-format", "%m %w %h", path});
        EXPECT_EQ(got.output.substr(0, 4), "JPEG") << c.name;
        EXPECT_EQ(got.output.substr(got.output.find(' ')), id.output.substr(id.output.find(' '))) << c.name;
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The imaging session does not outlive a conversion.
    EXPECT_EQ(Imra::IMRASession::getSession(), nullptr);
}

TEST_F(TextureConversionTest, AReducedFirstPageGivesWayToTheFullImage) {
    if (!vextest::requireTool("convert") || !vextest::requireTool("tiffset") || !vextest::requireTool("identify"))
        return;
    const std::string source =
        magick("pages.tif", {"-size", "4x3", "xc:red", "(", "-size", "10x6", "xc:blue", ")", "-depth", "8", "-adjoin"}, "TIFF:");
    // Page one becomes a reduced-resolution version of the image.
    ASSERT_EQ(vextest::run({"tiffset", "-d", "0", "-s", "254", "1", source}).exitCode, 0);
    std::string path = source;
    bool converted = false;
    ConvertTextureToJpeg(path, converted, out());
    ASSERT_TRUE(converted);
    EXPECT_EQ(vextest::run({"identify", "-format", "%w %h", path}).output, "10 6");
}

TEST_F(TextureConversionTest, KeepsTheColoursOfTheSource) {
    if (!vextest::requireTool("convert") || !vextest::requireTool("compare")) return;
    const std::string source = magick("colours.png", {"-size", "32x24", "gradient:red-blue"});
    std::string path = source;
    bool converted = false;
    ConvertTextureToJpeg(path, converted, out());
    ASSERT_TRUE(converted);
    const vextest::CommandResult r = vextest::run({"compare", "-metric", "PSNR", source, path, "null:"});
    EXPECT_GE(std::stod(r.errors), 30.0) << r.errors;
}

// Each file that is not converted is left as it was, nothing is written,
// and the reason tells the user why; the next file converts.
TEST_F(TextureConversionTest, UnreadableFilesAreLeftWithTheirReasonAndTheNextConverts) {
    if (!vextest::requireTool("convert")) return;
    // Reasons the imaging library words itself are only asked to be there.
    const std::string anyReason;
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"noise.png", "this is no image at all", "no codec reads this file"},
        {"empty.bmp", "", "it is empty"},
        {"cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18),
         "PNG file ends inside its IHDR chunk, before its image data (IDAT)"},
        {"cut.bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x04\0", 20),
         "BMP file of 20 bytes ends inside its header, which ends at byte 54"},
        {"huge.bmp", std::string("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\xff\xff\xff\x7f\xff\xff\xff\x7f\x01\0\x18\0", 30),
         anyReason},
    };
    for (const Case& c : cases) {
        vextest::writeFile(scratch.file(c.name), c.bytes);
        std::string path = scratch.file(c.name);
        bool converted = true;
        std::string reason;
        ConvertTextureToJpeg(path, converted, out(), &reason);
        EXPECT_FALSE(converted) << c.name;
        EXPECT_EQ(path, scratch.file(c.name));
        ExpectReason(reason, c.reason, c.name);
    }
    // Frames whose samples do not come to 24-bit RGB are refused, not
    // written as bytes they are not: 16-bit gray and RGB, 32-bit gray, and
    // floating-point gray; those the reader takes are told by their samples.
    struct Made {
        const char* name;
        std::vector<std::string> arguments;
        std::string reason;
    } made[] = {
        {"g16.tif", {"-size", "8x6", "gradient:", "-colorspace", "gray", "-depth", "16", "-compress", "none"},
         "TIFF 16-bit samples cannot be converted to 24-bit RGB"},
        {"rgb16.tif", {"-size", "8x6", "gradient:red-blue", "-depth", "16", "-compress", "none"}, anyReason},
        {"g32.tif", {"-size", "8x6", "gradient:", "-colorspace", "gray", "-depth", "32", "-compress", "none"},
         anyReason},
        {"f32.tif", {}, "TIFF 32-bit floating-point samples cannot be converted to 24-bit RGB"},
        // Wider or taller than JPEG allows (made by netpbm: ImageMagick's
        // policy refuses such sizes).
        {"wide.png", {}, "PNG image of 65501 x 2 pixels exceeds JPEG's 65500 pixels a side"},
        {"tall.bmp", {}, "BMP image of 2 x 65501 pixels exceeds JPEG's 65500 pixels a side"},
    };
    ASSERT_TRUE(tifftest::writeFloatGrayTiff(scratch.file("f32.tif"), 6, 8,
                                             [](int32_t x, int32_t y) { return float(x + y) / 13; }));
    for (const auto& [name, width, height, program] :
         {std::tuple{"wide.png", 65501, 2, "pnmtopng"}, std::tuple{"tall.bmp", 2, 65501, "ppmtobmp"}}) {
        if (!vextest::requireTool(program)) return;
        const std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
                                std::string(size_t(width) * size_t(height) * 3, '\x60');
        vextest::writeFile(scratch.file("source.ppm"), ppm);
        const vextest::CommandResult r = vextest::run({program, scratch.file("source.ppm")});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        vextest::writeFile(scratch.file(name), r.output);
    }
    for (const Made& m : made) {
        std::string path = m.arguments.empty() ? scratch.file(m.name) : magick(m.name, m.arguments);
        bool converted = true;
        std::string reason;
        ConvertTextureToJpeg(path, converted, out(), &reason);
        EXPECT_FALSE(converted) << m.name;
        ExpectReason(reason, m.reason, m.name);
    }
    struct NonFile {
        const char* kind;
        const char* reason;
    } nonFiles[] = {
        {"FIFO", "it is not a regular file"},
        {"folder", "it is not a regular file"},
        {"missing", "it cannot be opened: No such file or directory"},
    };
    bool converted = true;
    for (const NonFile& n : nonFiles) {
        std::string path = scratch.file(std::string(n.kind) + ".png");
        vextest::placeNonFile(n.kind, path);
        std::string reason;
        ConvertTextureToJpeg(path, converted, out(), &reason);
        EXPECT_FALSE(converted) << n.kind;
        EXPECT_EQ(reason, n.reason) << n.kind;
    }
    EXPECT_TRUE(written().empty());

    std::string good = magick("good.png", {"-size", "4x4", "xc:red"});
    std::string reason = "untouched";
    ConvertTextureToJpeg(good, converted, out(), &reason);
    EXPECT_TRUE(converted);
    EXPECT_EQ(reason, "untouched");
    EXPECT_EQ(written().size(), 1u);
}

// The random source answers the same ten characters twice, then others.
int g_draws = 0;
bool RepeatingSource(void* bytes, size_t count) {
    std::memset(bytes, g_draws < 2 ? 0 : 1, count);
    ++g_draws;
    return true;
}

TEST_F(TextureConversionTest, ATakenNameDrawsAnewAndAnUnwritableFolderFails) {
    if (!vextest::requireTool("convert")) return;
    const std::string source = magick("stone.png", {"-size", "3x3", "xc:gray"});
    g_draws = 0;
    RVXCore::RVXSetRandomSource(RepeatingSource);
    EXPECT_EQ(RandomTextureSuffix(), "AAAAAAAAAA");
    // The first draw names the session's paging file, the second the output,
    // which is taken: the third draws anew.
    g_draws = 0;
    vextest::writeFile(out() + "stoneAAAAAAAAAA.jpg", "mine");
    std::string path = source;
    bool converted = false;
    ConvertTextureToJpeg(path, converted, out());
    ASSERT_TRUE(converted);
    EXPECT_EQ(path, out() + "stoneBBBBBBBBBB.jpg");
    EXPECT_EQ(vextest::readText(out() + "stoneAAAAAAAAAA.jpg"), "mine");
    RVXCore::RVXSetRandomSource(nullptr);

    // A folder below a regular file cannot be written, whoever runs the test.
    vextest::writeFile(scratch.file("plain"), "a file");
    path = source;
    std::string reason;
    ConvertTextureToJpeg(path, converted, scratch.file("plain/"), &reason);
    EXPECT_FALSE(converted);
    EXPECT_EQ(path, source);
    EXPECT_FALSE(reason.empty());
}

}  // namespace
