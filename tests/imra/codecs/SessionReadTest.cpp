// Files read through the imaging session as the texture conversion reads
// them: the session chooses the codec, the image is promoted to 24-bit RGB,
// and what comes out is compared with what other tools make of the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/FileWriteDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/ModelConverters.h"
#include "imra/WindowsTempPagingSystem.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/RowSource.h"
#include "tests/imra/codecs/BitonalPages.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/FuzzFindings.h"
#include "tests/imra/codecs/PackBitsTiffs.h"
#include "tests/imra/codecs/RasterTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"
#include "tests/imra/codecs/TiffTestSupport.h"
#include "tests/imra/codecs/TrailerFiles.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

using Bytes = std::vector<uint8_t>;

// A session with the twelve codecs, TIFF writing LZW, and no memory budget,
// as the texture conversion sets it up.
class SessionReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        _session = IMRASession::createSession(imratest::fileSpec(dir.file("paging")), 0, 0);
        _session->setMemoryBudget(0);
        _codecs = createFormatCodecs(2);
        for (const auto& codec : _codecs)
            ASSERT_TRUE(_session->addCodec(codec.get()));
    }
    void TearDown() override { IMRASession::destroySession(); }

    ImageFormatCodec& codec(FormatCodecIndex index) { return *_codecs[index]; }

    std::string put(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.file(name);
        vextest::writeFile(path, bytes.data(), bytes.size());
        return path;
    }

    vextest::ScratchDir dir;

private:
    IMRASession* _session = nullptr;
    std::vector<std::unique_ptr<ImageFormatCodec>> _codecs;
};

// Frame 0 of PATH read through the session's codec choice into an image,
// promoted to RGB with 24 bits used unless it is RGB already, as red,
// green, blue bytes.
RgbImage readAsTexture(const std::string& path) {
    FileReadDescriptor descriptor(imratest::fileSpec(path));
    Image image(descriptor, 5);
    const Size size = *image.getSize();
    std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
    const RgbModel rgb(24);
    if (image.getDataModel().getKind() != kRgbKind)
        rows.reset(new ImraFilters::PromoteDataModel(rows.release(), rgb));
    EXPECT_EQ(rows->getDataModel().getKind(), kRgbKind) << path;
    RgbImage out{size.height, size.width, std::vector<uint8_t>(3 * size_t(size.width) * size.height)};
    DataBuffer row(int32_t(rows->getBytesPerRow()));
    for (int32_t y = 0; y < size.height; ++y) {
        rows->getNextRow(row);
        for (int32_t x = 0; x < size.width; ++x)
            std::memcpy(&out.rgb[3 * (size_t(y) * size.width + x)], row.getData() + 4 * x, 3);
    }
    return out;
}

// Runs ARGV, which must succeed; when OUT is given, its standard output
// becomes that file.
void tool(const std::vector<std::string>& argv, const std::string& out = std::string()) {
    const vextest::CommandResult result = vextest::run(argv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    if (!out.empty())
        vextest::writeFile(out, result.output);
}

// A bitonal picture as a PBM: a pattern with a border on two sides, so
// that an inverted or mirrored picture shows.
std::string pbmOf(int32_t width, int32_t height) {
    const int32_t rowBytes = (width + 7) / 8;
    std::string bits(size_t(rowBytes) * height, '\0');
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if ((x * x + y * 3) % 7 < 3 || x == 0 || y == height - 1)
                bits[size_t(y) * rowBytes + x / 8] |= char(0x80 >> (x % 8));
    return "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" + bits;
}

// Red, green and blue varied across the picture.
RgbImage colourPicture(int32_t width, int32_t height) {
    RgbImage image{height, width, std::vector<uint8_t>(3 * size_t(width) * height)};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &image.rgb[3 * (size_t(y) * width + x)];
            p[0] = uint8_t(x * 5 + y);
            p[1] = uint8_t(y * 3 + x / 2);
            p[2] = uint8_t(x * y);
        }
    return image;
}

// The same with an alpha that varies too, as a PAM.
std::string rgbaPam(int32_t width, int32_t height) {
    const RgbImage rgb = colourPicture(width, height);
    std::string out = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int32_t i = 0; i < width * height; ++i) {
        out.append(reinterpret_cast<const char*>(&rgb.rgb[3 * size_t(i)]), 3);
        out += char((i * 7) % 251 + 4);
    }
    return out;
}

// A bottom-up BMP of 32-bit pixels with a 40-byte header and the three
// masks after it, blue in the low byte, the fourth byte alpha-like noise.
Bytes bitfieldBmp(const RgbImage& image) {
    const size_t rowBytes = 4 * size_t(image.width);
    Bytes b(66 + rowBytes * image.height, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(&b[2], uint32_t(b.size()));
    putLe32(&b[10], 66);
    putLe32(&b[14], 40);
    putLe32(&b[18], uint32_t(image.width));
    putLe32(&b[22], uint32_t(image.height));
    putLe16(&b[26], 1);
    putLe16(&b[28], 32);
    putLe32(&b[30], 3);
    putLe32(&b[54], 0x00FF0000);
    putLe32(&b[58], 0x0000FF00);
    putLe32(&b[62], 0x000000FF);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            uint8_t* p = &b[66 + rowBytes * size_t(image.height - 1 - y) + 4 * size_t(x)];
            const uint8_t* rgb = image.at(y, x);
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
            p[3] = uint8_t(x + y);
        }
    return b;
}

// The largest difference of two pictures of one size.
int32_t largestDifference(const RgbImage& a, const RgbImage& b) {
    int32_t largest = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        largest = std::max(largest, std::abs(int32_t(a.rgb[i]) - int32_t(b.rgb[i])));
    return largest;
}

// Files of other tools, read through the session's codec choice and
// promoted to 24-bit RGB, equal what a reference decoder makes of them
// (within 1 for JPEG data). Bitonal files show the picture, not its
// negative; a 1-bit palette keeps its colours; tiled YCbCr comes out RGB.
TEST_F(SessionReadTest, FilesOfOtherToolsReadAsTheirReferenceDecode) {
    for (const char* program : {"convert", "pnmtopng", "ppmtobmp", "ppmtopcx", "pcxtoppm", "pamtotiff", "tiffcp"})
        ASSERT_TRUE(vextest::requireTool(program));
    const auto file = [&](const std::string& name) { return dir.file(name); };
    vextest::writeFile(file("bits.pbm"), pbmOf(97, 61));
    vextest::writeFile(file("large.pbm"), pbmOf(600, 520));
    vextest::writeFile(file("rgb8.ppm"), rastertool::ppmOf(colourPicture(200, 150)));
    vextest::writeFile(file("rgba.pam"), rgbaPam(67, 45));
    RgbImage twoColours = rastertool::patternImage(23, 37, 2);
    for (size_t i = 0; i < twoColours.rgb.size(); i += 3) {
        const bool first = twoColours.rgb[i] == 0;
        const uint8_t colour[3] = {0, uint8_t(first ? 0 : 255), uint8_t(first ? 255 : 0)};  // blue, lime
        std::memcpy(&twoColours.rgb[i], colour, 3);
    }
    vextest::writeFile(file("two.ppm"), rastertool::ppmOf(twoColours));

    tool({"pnmtopng", file("bits.pbm")}, file("bits.png"));
    tool({"ppmtobmp", "-bpp", "1", file("bits.pbm")}, file("bits.bmp"));
    tool({"ppmtopcx", file("bits.pbm")}, file("bits.pcx"));
    tool({"pamtotiff", "-miniswhite", file("bits.pbm")}, file("white.tif"));
    tool({"pamtotiff", "-minisblack", file("bits.pbm")}, file("black.tif"));
    tool({"tiffcp", "-c", "g4", file("white.tif"), file("g4.tif")});
    tool({"tiffcp", "-c", "g3", file("white.tif"), file("g3.tif")});
    tool({"pamtotiff", "-minisblack", file("large.pbm")}, file("large.tif"));
    tool({"tiffcp", "-t", "-w", "512", "-l", "512", file("large.tif"), file("tiled.tif")});
    tool({"tiffcp", "-c", "g4", "-t", "-w", "512", "-l", "512", file("large.tif"), file("tiled-g4.tif")});
    tool({"convert", file("bits.pbm"), "CALS:" + file("bits.cal")});
    tool({"ppmtobmp", "-bpp", "1", file("two.ppm")}, file("two.bmp"));
    tool({"convert", file("rgb8.ppm"), "-compress", "none", file("rgb8.tif")});
    tool({"tiffcp", "-c", "jpeg", "-t", "-w", "64", "-l", "64", file("rgb8.tif"), file("ycbcr22.tif")});
    tool({"convert", file("rgb8.ppm"), "-colorspace", "YCbCr", "-compress", "JPEG", "-define",
          "tiff:tile-geometry=64x64", file("ycbcr11.tif")});
    tool({"convert", file("rgba.pam"), file("rgba.png")});
    tool({"convert", file("rgba.png"), file("rgba.tga")});
    tool({"convert", file("rgba.png"), "-compress", "RLE", file("rgba-rle.tga")});
    tool({"convert", file("rgba.png"), "BMP:" + file("rgba.bmp")});
    const Bytes fields = bitfieldBmp(colourPicture(45, 31));
    vextest::writeFile(file("fields.bmp"), fields.data(), fields.size());

    struct Case {
        const char* file;
        // The decoder: ImageMagick (with -auto-orient: honouring the row
        // order the file declares) or a netpbm program.
        const char* reference;
        int32_t tolerance;
    };
    const Case cases[] = {
        {"bits.png", "convert", 0},
        {"bits.bmp", "convert", 0},
        // ImageMagick reads 1-bit PCX inverted.
        {"bits.pcx", "pcxtoppm", 0},
        {"white.tif", "convert", 0},
        {"black.tif", "convert", 0},
        {"g4.tif", "convert", 0},
        {"g3.tif", "convert", 0},
        {"tiled.tif", "convert", 0},
        {"tiled-g4.tif", "convert", 0},
        {"bits.cal", "convert", 0},
        {"two.bmp", "convert", 0},
        {"ycbcr22.tif", "convert", 1},
        {"ycbcr11.tif", "convert", 1},
        // The colours only: what becomes of Targa alpha is not asked here.
        // ImageMagick writes its rows top first under a header that says
        // bottom first, and reads them back the same way; the format (and
        // tgatoppm) puts the first row at the bottom.
        {"rgba.tga", "auto-orient", 0},
        {"rgba-rle.tga", "auto-orient", 0},
        {"rgba.bmp", "convert", 0},
        {"fields.bmp", "convert", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = file(c.file);
        const std::string decoder = c.reference;
        const RgbImage reference =
            decoder == "convert"       ? rastertool::parsePnm(rastertool::runTool(
                                             {"convert", path + "[0]", "-alpha", "off", "ppm:-"}))
            : decoder == "auto-orient" ? rastertool::parsePnm(rastertool::runTool(
                                             {"convert", path + "[0]", "-auto-orient", "-alpha", "off", "ppm:-"}))
                                       : rastertool::toolDecode(decoder, path);
        StringBuffer reason;
        ASSERT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(path), nullptr, &reason), kIdentifyReadable)
            << textOf(reason);
        const RgbImage read = readAsTexture(path);
        ASSERT_EQ(read.width, reference.width);
        ASSERT_EQ(read.height, reference.height);
        EXPECT_LE(largestDifference(read, reference), c.tolerance);
    }
    // The blue and lime of the 1-bit palette are not black and white.
    EXPECT_EQ(readAsTexture(file("two.bmp")), twoColours);
}

// A BMP of one 4 x 2 image of BITS a pixel and COMPRESSION, pixels zero.
Bytes bmpOf(int32_t bits, uint32_t compression) {
    const size_t rowBytes = (size_t(bits) * 4 + 31) / 32 * 4;
    const uint32_t palette = bits <= 8 ? 4u << bits : 0;
    Bytes b(54 + palette + 2 * rowBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    putLe32(&b[2], uint32_t(b.size()));
    putLe32(&b[10], 54 + palette);
    putLe32(&b[14], 40);
    putLe32(&b[18], 4);
    putLe32(&b[22], 2);
    putLe16(&b[26], 1);
    putLe16(&b[28], uint16_t(bits));
    putLe32(&b[30], compression);
    return b;
}

// A Targa gray image with alpha: 16-bit pixels, type 3, with the version 2
// footer that marks a Targa file.
Bytes grayAlphaTarga() {
    Bytes b(18 + 2 * 4, 0);
    b[2] = 3;
    putLe16(&b[12], 2);
    putLe16(&b[14], 2);
    b[16] = 16;
    b[17] = 8;
    Bytes footer(8, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    footer.insert(footer.end(), signature, signature + sizeof signature);
    b.insert(b.end(), footer.begin(), footer.end());
    return b;
}

// PNG with the check bits of its compressed data's header changed (and its
// CRC no longer holding): the data cannot be inflated.
Bytes damagedIdat(Bytes png) {
    const char idat[] = "IDAT";
    const auto at = std::search(png.begin(), png.end(), idat, idat + 4);
    EXPECT_NE(at, png.end());
    if (at != png.end())
        at[4 + 1] ^= 0x01;
    return png;
}

// Each refusal says why, in words, naming the format and the cause: at
// identification through the read descriptor, and in the text of the
// exception a read raises.
TEST_F(SessionReadTest, RefusalsSayWhy) {
    for (const char* program : {"convert", "tiffset"})
        ASSERT_TRUE(vextest::requireTool(program));
    const auto file = [&](const std::string& name) { return dir.file(name); };
    vextest::writeFile(file("rgb8.ppm"), rastertool::ppmOf(colourPicture(20, 12)));
    tool({"convert", file("rgb8.ppm"), "-type", "Palette", "-compress", "RLE", "BMP3:" + file("rle.bmp")});
    put("fields8.bmp", bmpOf(8, 3));
    tool({"convert", file("rgb8.ppm"), "-depth", "16", file("rgb16.tif")});
    tool({"convert", file("rgb8.ppm"), "-colorspace", "Lab", file("lab.tif")});
    tool({"convert", file("rgb8.ppm"), "-colorspace", "gray", file("ojpeg.tif")});
    tool({"tiffset", "-s", "259", "6", file("ojpeg.tif")});
    ASSERT_TRUE(tifftest::writeTiff(file("signed.tif"), 4, 4, [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
    }, [](int32_t, std::vector<uint8_t>& row) { row.assign(4, 0x80); }));
    put("gray-alpha.tga", grayAlphaTarga());
    Bytes pcx16(128, 0);  // 16 bits a pixel in two planes
    pcx16[0] = 10;
    pcx16[1] = 5;
    pcx16[2] = 1;
    pcx16[3] = 8;
    pcx16[65] = 2;
    put("deep.pcx", pcx16);
    Bytes narrow(128 + 2 * 4, 0x11);  // 8 bits a pixel, 4 wide, 2 bytes a line
    std::fill(narrow.begin(), narrow.begin() + 128, 0);
    narrow[0] = 10;
    narrow[1] = 5;
    narrow[2] = 1;
    narrow[3] = 8;
    narrow[65] = 1;
    putLe16(&narrow[8], 3);
    putLe16(&narrow[10], 3);
    putLe16(&narrow[66], 2);
    put("narrow.pcx", narrow);
    put("bit2.bmp", bmpOf(2, 0));
    put("jpeg.bmp", bmpOf(24, 4));
    put("png.bmp", bmpOf(24, 5));
    put("alpha.bmp", bmpOf(32, 6));
    Bytes cals(1024, ' ');
    std::memcpy(cals.data(), "srcdocid: none", 14);
    std::memcpy(cals.data() + 768, "rtype: 2", 8);
    put("type2.cal", cals);
    tool({"convert", file("rgb8.ppm"), file("good.png")});
    const std::string goodPng = vextest::readText(file("good.png"));
    Bytes filter1(goodPng.begin(), goodPng.end());
    filter1[27] = 1;
    put("filter1.png", filter1);
    put("damaged.png", damagedIdat(Bytes(goodPng.begin(), goodPng.end())));
    // Cut halfway into its image data.
    const size_t idat = goodPng.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const uint32_t idatLength = be32(reinterpret_cast<const uint8_t*>(goodPng.data()) + idat - 4);
    put("cut.png", Bytes(goodPng.begin(), goodPng.begin() + ptrdiff_t(idat + 4 + idatLength / 2)));
    tool({"convert", file("rgb8.ppm"), "-colorspace", "gray", "-depth", "16", "-compress", "zip",
          file("deflate16.tif")});
    tool({"convert", file("rgb8.ppm"), "-colorspace", "gray", "-depth", "16", "-compress", "lzw",
          file("lzw16.tif")});
    tool({"convert", file("rgb8.ppm"), "-colorspace", "gray", "-depth", "16", "-define", "tiff:tile-geometry=64x64",
          file("tiled16.tif")});
    put("wide-pixels.tif", fuzzfindings::widePixelTiff());

    struct Case {
        const char* file;
        int32_t answer;      // of identification
        const char* reason;  // identification's, and the read's text
        int32_t code;        // of the exception a read raises
    };
    const Case cases[] = {
        {"rle.bmp", 1, "BMP run-length compression is not read", 5},
        {"fields8.bmp", 1, "BMP bit fields with 8 bits per pixel are not read", 5},
        {"rgb16.tif", 1, "TIFF samples above 8 bits are not read (3 samples of 16 bits a pixel)", 5},
        {"lab.tif", 1, "TIFF photometric interpretation 8 (CIE L*a*b*) is not read", 5},
        {"ojpeg.tif", 1, "old-style JPEG TIFF is not read", 5},
        {"signed.tif", 1, "TIFF signed samples are not read", 5},
        {"gray-alpha.tga", 1, "Targa gray with alpha is not read", 5},
        {"deep.pcx", 1, "PCX of 2 planes of 8 bits is not read", 5},
        {"narrow.pcx", 1, "PCX header gives 2 bytes a line, fewer than the 4 its width of 4 pixels needs", 5},
        {"bit2.bmp", 1, "BMP of 2 bits a pixel is not read", 5},
        {"jpeg.bmp", 1, "BMP holding JPEG data (compression 4) is not read", 5},
        {"png.bmp", 1, "BMP holding PNG data (compression 5) is not read", 5},
        {"alpha.bmp", 1, "BMP alpha bit fields (compression 6) are not read", 5},
        {"type2.cal", 1, "CALS raster type 2 is not read", 5},
        {"filter1.png", 1, "PNG filter method 1 is not read", 5},
        // Identified, and damaged in its image data: libpng's reason.
        {"damaged.png", 0, "PNG data is damaged: IDAT: incorrect header check", 8},
        // Identified, and cut short in its image data: where it ends.
        {"cut.png", 0, "PNG file ends inside its IDAT chunk, before IEND", 8},
        // 16-bit samples are read uncompressed or PackBits, from strips.
        {"deflate16.tif", 1, "TIFF 16-bit samples compressed with Deflate are not read", 5},
        {"lzw16.tif", 1, "TIFF 16-bit samples compressed with LZW are not read", 5},
        {"tiled16.tif", 1, "TIFF 16-bit samples in tiles are not read", 5},
        // 65,535 samples of 65,535 bits a pixel, counted without overflow.
        {"wide-pixels.tif", 1, "TIFF photometric interpretation 256 is not read", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = file(c.file);
        StringBuffer reason;
        EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(path), nullptr, &reason), c.answer);
        EXPECT_EQ(textOf(reason), c.answer == 0 ? "" : c.reason);
        const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(path); });
        EXPECT_EQ(raised.code, c.code);
        EXPECT_EQ(raised.message, c.reason);
    }
    // Identified, but its frame has no pixels: an IG4 file without its strip
    // table.
    Bytes noTable = trailerfile::ig4File(dir, bitonal::checkerboard(16, 8, 2), 8);
    putLe16(noTable.data() + noTable.size() - 344 + 24, 0);
    const codectest::Raised empty = codectest::raisedBy([&] { readAsTexture(put("table.ig4", noTable)); });
    EXPECT_EQ(empty.code, 2);
    EXPECT_EQ(empty.message, "IG4 file not read (its image 1 has no pixels)");

    // A file no codec takes, and the chosen codec asked itself.
    const std::string text = put("notes.txt", Bytes{'n', 'o', 't', 'e', 's', '\n'});
    StringBuffer reason;
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(text), nullptr, &reason), kIdentifyNotThisFormat);
    EXPECT_EQ(textOf(reason), "no codec reads this file");
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(text), &codec(kPngCodec), &reason),
              kIdentifyNotThisFormat);
    EXPECT_EQ(textOf(reason), "not a PNG file");
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(file("rle.bmp")), &codec(kBmpCodec), &reason),
              kIdentifyUnsupported);
    EXPECT_EQ(textOf(reason), "BMP run-length compression is not read");
    // A file that cannot be opened is told so, not taken for one of no
    // format, with a codec or without.
    for (ImageFormatCodec* chosen : {static_cast<ImageFormatCodec*>(nullptr), &codec(kPngCodec)}) {
        EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(file("missing.png")), chosen, &reason),
                  kIdentifyNotThisFormat);
        EXPECT_EQ(textOf(reason), "it cannot be opened: No such file or directory");
    }
    // A BMP cut short in its pixels: 16 rows of 4 bytes from byte 62 in a
    // file of 78 bytes.
    Bytes cut = bmpOf(1, 0);
    cut.resize(62 + 16, 0);
    putLe32(&cut[10], 62);
    putLe32(&cut[18], 32);
    putLe32(&cut[22], 16);
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(put("short.bmp", cut)), nullptr, &reason),
              kIdentifyTruncated);
    EXPECT_EQ(textOf(reason), "BMP file of 78 bytes ends inside its pixels: 16 rows of 4 bytes from byte 62");
    // 2^28 rows of 4 bytes, of which the file holds the bottom one.
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(put("rows-past-end.bmp",
                                                                      fuzzfindings::rowsPastEndBmp())),
                                               nullptr, &reason),
              kIdentifyTruncated);
    EXPECT_EQ(textOf(reason), "BMP file of 66 bytes ends inside its pixels: 268435456 rows of 4 bytes from byte 62");
}

// Targa true-colour pixels are read at 15, 16, 24 and 32 bits; other
// depths are refused in words, not as a frame without rows.
TEST_F(SessionReadTest, TargaTrueColourDepthsAreRefusedInWords) {
    for (const uint8_t depth : {8, 20, 40}) {
        SCOPED_TRACE(int(depth));
        Bytes b = grayAlphaTarga();
        b[2] = 2;
        b[16] = depth;
        b[17] = 0;
        const std::string path = put("depth.tga", b);
        const std::string why = depth > 32 ? "Targa pixels of 40 bits are not read"
                                           : "Targa true-colour pixels of " + std::to_string(depth) + " bits are not read";
        StringBuffer reason;
        EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(path), nullptr, &reason), 1);
        EXPECT_EQ(textOf(reason), why);
        const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(path); });
        EXPECT_EQ(raised.code, 5);
        EXPECT_EQ(raised.message, why);
    }
}

// Files that end before a codec can judge them, and an empty file, say so
// at identification, with the session's choice and with the codec asked
// itself; a descriptor opened with the codec raises the same words.
TEST_F(SessionReadTest, FilesThatEndEarlyOrHoldNothingSayWhere) {
    ASSERT_TRUE(vextest::requireTool("convert"));
    const auto gray = [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    };
    const auto ramp = [](int32_t y, std::vector<uint8_t>& row) { row.assign(16, uint8_t(y * 16)); };
    // libtiff writes the directory after the pixels: the first directory's
    // offset is at byte 4 (at byte 8 in BigTIFF).
    struct Tiff {
        const char* name;
        const char* mode;
        size_t offsetAt;
    } tiffs[] = {{"little.tif", "w", 4}, {"big.tif", "wb", 4}, {"bigtiff.tif", "w8", 8}};
    struct Case {
        std::string file;
        FormatCodecIndex codec;
        std::string reason;
    };
    std::vector<Case> cases;
    for (const Tiff& t : tiffs) {
        const std::string path = dir.file(t.name);
        ASSERT_TRUE(tifftest::writeTiff(path, 16, 16, gray, ramp, t.mode));
        const Bytes whole = vextest::readFile(path);
        uint64_t directory = 0;
        for (size_t k = 0; k < (t.offsetAt == 4 ? 4u : 8u); ++k) {
            const size_t byte = t.mode[1] == 'b' ? t.offsetAt + 3 - k : t.offsetAt + k;
            directory |= uint64_t{whole[byte]} << (8 * k);
        }
        ASSERT_GT(directory, 200u) << t.name;
        const std::string before = std::string("before.") + t.name;
        put(before, Bytes(whole.begin(), whole.begin() + 200));
        cases.push_back({before, kTiffCodec,
                         "TIFF file of 200 bytes ends before its directory at byte " + std::to_string(directory)});
        const std::string inside = std::string("inside.") + t.name;
        const size_t cut = size_t(directory) + 20;
        put(inside, Bytes(whole.begin(), whole.begin() + ptrdiff_t(cut)));
        const uint32_t entries = t.mode[1] == 'b' ? be16(&whole[size_t(directory)])
                                                  : le16(&whole[size_t(directory)]);
        cases.push_back({inside, kTiffCodec,
                         "TIFF file of " + std::to_string(cut) + " bytes ends inside its directory at byte " +
                             std::to_string(directory) + ", which holds " + std::to_string(entries) + " entries"});
    }
    vextest::writeFile(dir.file("rgb8.ppm"), rastertool::ppmOf(colourPicture(20, 12)));
    tool({"convert", dir.file("rgb8.ppm"), dir.file("good.png")});
    const Bytes png = vextest::readFile(dir.file("good.png"));
    const auto cutPng = [&](const std::string& name, size_t length) {
        put(name, Bytes(png.begin(), png.begin() + ptrdiff_t(length)));
        return name;
    };
    cases.push_back({cutPng("signature.png", 8), kPngCodec, "PNG file ends before its first chunk"});
    cases.push_back({cutPng("in-ihdr.png", 20), kPngCodec,
                     "PNG file ends inside its IHDR chunk, before its image data (IDAT)"});
    cases.push_back({cutPng("after-ihdr.png", 33), kPngCodec,
                     "PNG file ends after its IHDR chunk, before its image data (IDAT)"});
    // A text chunk of 14 bytes after the header, cut after 4 of them.
    Bytes inText(png.begin(), png.begin() + 33);
    for (const char c : std::string("\0\0\0\x0etEXtcomm", 12))
        inText.push_back(uint8_t(c));
    put("in-text.png", inText);
    cases.push_back({"in-text.png", kPngCodec,
                     "PNG file ends inside its tEXt chunk, before its image data (IDAT)"});
    for (const char* empty : {"empty.png", "empty.tif", "empty.gif"}) {
        put(empty, Bytes());
        cases.push_back({empty, kPngCodec, "it is empty"});
    }
    // BMP files shorter than their 14-byte file header and the 40 header
    // bytes read after it: a 40-byte information header, a 124-byte
    // version 5 one, and a 12-byte core header (whose 4 x 2 pixels of 24
    // bits start at byte 26).
    const Bytes bmp = bmpOf(24, 0);
    Bytes v5 = bmp;
    putLe32(&v5[14], 124);
    Bytes core(26 + 2 * 12, 0);
    core[0] = 'B';
    core[1] = 'M';
    putLe32(&core[10], 26);
    putLe32(&core[14], 12);
    putLe16(&core[18], 4);
    putLe16(&core[20], 2);
    putLe16(&core[22], 1);
    putLe16(&core[24], 24);
    const auto cutBmp = [&](const Bytes& whole, const std::string& name, size_t length, const std::string& where) {
        put(name, Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)));
        cases.push_back({name, kBmpCodec, "BMP file of " + std::to_string(length) + " bytes ends inside its " + where});
    };
    cutBmp(bmp, "signature.bmp", 2, "header");
    cutBmp(bmp, "file-header.bmp", 10, "header");
    cutBmp(bmp, "header-size.bmp", 17, "header");
    cutBmp(bmp, "info-header.bmp", 30, "header, which ends at byte 54");
    cutBmp(bmp, "last-header-byte.bmp", 53, "header, which ends at byte 54");
    cutBmp(v5, "v5-header.bmp", 40, "header, which ends at byte 138");
    cutBmp(core, "core-header.bmp", 20, "header, which ends at byte 26");
    cutBmp(core, "core-pixels.bmp", 40, "pixels: 2 rows of 12 bytes from byte 26");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const FileSpecifier file = imratest::fileSpec(dir.file(c.file));
        StringBuffer reason;
        EXPECT_EQ(FileReadDescriptor::identifyFile(file, nullptr, &reason), kIdentifyNotThisFormat);
        EXPECT_EQ(textOf(reason), c.reason);
        EXPECT_EQ(FileReadDescriptor::identifyFile(file, &codec(c.codec), &reason), kIdentifyNotThisFormat);
        EXPECT_EQ(textOf(reason), c.reason);
        const codectest::Raised raised = codectest::raisedBy([&] {
            FileReadDescriptorImp rep;
            rep.openWithCodec(file, &codec(c.codec), nullptr);
        });
        EXPECT_EQ(raised.code, 4);
        EXPECT_EQ(raised.message, c.reason);
    }
    // The BMP reader's frame tells a header cut in the same words.
    for (const char* name : {"file-header.bmp", "info-header.bmp", "core-header.bmp"}) {
        SCOPED_TRACE(name);
        const auto told = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.file == name; });
        std::unique_ptr<ReadImageFileInterface> reader(codec(kBmpCodec).openReadFile(imratest::fileSpec(dir.file(name))));
        ASSERT_TRUE(reader);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_TRUE(frame);
        std::string reason;
        EXPECT_TRUE(tellsReadFailure(frame.get(), reason));
        EXPECT_EQ(reason, told->reason);
    }
    // A file that is not of the format is not told as one cut short.
    StringBuffer reason;
    EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(put("notes.tif", Bytes{'I', 'I', 'x'})),
                                               &codec(kTiffCodec), &reason),
              kIdentifyNotThisFormat);
    EXPECT_EQ(textOf(reason), "not a TIFF file");
}

// Frames a codec finds but cannot read, or cannot find at all, are refused
// with the codec's reason: a size beyond the reader's limits or below one
// pixel, a GIF file without a readable first image.
TEST_F(SessionReadTest, FramesThatCannotBeReadSayWhy) {
    const Bytes wide = tifftest::directoryFirstTiff(67108864, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1,
                                                    {Bytes(16, 0)});
    // 127 pixels of 24 bits in rows of 384 bytes, two of them.
    Bytes negative = bmpOf(24, 0);
    putLe32(&negative[18], uint32_t(-127));
    negative.resize(54 + 2 * 384, 0);
    putLe32(&negative[2], uint32_t(negative.size()));
    Bytes flat = bmpOf(24, 0);
    putLe32(&flat[22], 0);
    // GIF: the header and screen descriptor (a global table of 256 colours
    // when the flags say so), then blocks.
    const auto gif = [](uint8_t flags, const Bytes& rest) {
        Bytes b{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, flags, 0, 0};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    const auto image = [](uint16_t width, uint16_t height, uint8_t codeSize) {
        return Bytes{0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0,
                     codeSize, 1, 0x44, 0, 0x3B};
    };
    struct Case {
        const char* name;
        Bytes bytes;
        codectest::Raised read;
    };
    const Case cases[] = {
        {"wide.tif", wide, {2, "TIFF image 1 is 67108864 pixels wide, beyond the limit of 67108863"}},
        {"tall.tif", fuzzfindings::tallTiff(),
         {2, "TIFF image 1 is 2147483648 pixels high, beyond the limit of 2147483647"}},
        // Found by fuzzing: 132 bytes of pixels of 10,753 one-bit samples,
        // whose stored rows would take 80 MB each.
        {"samples.tif", vextest::readFile(vextest::dataPath("tiff/samples-10753-60000x2000016384.tif")),
         {2, "TIFF image 1 has 10753 samples a pixel; no data model reads a pixel of more than 64 samples"}},
        {"negative.bmp", negative, {2, "BMP header gives a width of -127 pixels"}},
        {"flat.bmp", flat, {2, "BMP header gives a height of 0 pixels"}},
        {"no-image.gif", gif(0, {0x3B}), {8, "GIF file holds no image"}},
        {"no-end.gif", gif(0, {0x21, 0xFE, 3, 'a', 'b'}),
         {8, "GIF file ends inside an extension block, before its first image"}},
        {"cut-table.gif", gif(0xF7, Bytes(30, 7)), {8, "GIF file ends inside its global colour table"}},
        {"cut-descriptor.gif", gif(0, {0x2C, 0, 0}), {8, "GIF file ends inside the descriptor of its first image"}},
        {"no-data.gif", gif(0, {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0}),
         {8, "GIF file ends before the data of its first image"}},
        {"zero-wide.gif", gif(0, image(0, 2, 2)), {8, "GIF first image has no pixels: its size is 0 x 2"}},
        {"code-size.gif", gif(0, image(4, 2, 12)), {8, "GIF first image gives an LZW code size of 12, more than 11"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(c.name, c.bytes);
        StringBuffer reason;
        EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(path), nullptr, &reason), kIdentifyReadable)
            << textOf(reason);
        const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(path); });
        EXPECT_EQ(raised.code, c.read.code);
        EXPECT_EQ(raised.message, c.read.message);
        // A frame refused for its size offers no access of any kind, and
        // tells why.
        if (c.read.code != 2)
            continue;
        ImageFormatCodec* chosen = nullptr;
        IMRASession::getSession()->chooseCodec(imratest::fileSpec(path), chosen);
        ASSERT_NE(chosen, nullptr);
        std::unique_ptr<ReadImageFileInterface> reader(chosen->openReadFile(imratest::fileSpec(path)));
        ASSERT_NE(reader, nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        for (const int32_t mode : {kAccessSequential, kAccessDirectTile, kAccessRegion, kAccessReserved})
            EXPECT_FALSE(frame->supportsAccess(mode)) << "mode " << mode;
        std::string told;
        EXPECT_TRUE(tellsReadFailure(frame.get(), told));
        EXPECT_EQ(told, c.read.message);
    }
}

// An image of a file that the paging files have no room for is refused
// naming the format and the cause, with the construction's code. A PNG or
// TIFF file too small to hold its frame is told so instead: deflate data
// gives at most 1032 bytes a byte, and a TIFF strip at most what its
// coding gives from the whole file. Valid files at their coding's best
// ratio, and codings of no known ratio, keep the paging files' words.
TEST_F(SessionReadTest, ImagesThePagingFilesHaveNoRoomForAreRefusedInWords) {
    ASSERT_TRUE(IMRASession::getSession()->getTemporaryPagingSystem()->setMaximumSize(0, 4096, 0));
    constexpr uint32_t kTall = uint32_t{1} << 28;
    // 68 bytes: a gray PNG of 1 x 2^28 pixels whose data is 3 zero bytes
    // deflated.
    Bytes tallPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk :
         {rastertest::pngChunk("IHDR", {0, 0, 0, 1, 0x10, 0, 0, 0, 8, 0, 0, 0, 0}),
          rastertest::pngChunk("IDAT", {0x78, 0xDA, 0x63, 0x60, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01}),
          rastertest::pngChunk("IEND", {})})
        tallPng.insert(tallPng.end(), chunk.begin(), chunk.end());
    // TIFFs of 1 x 2^28 pixels in one strip of 64 bytes (186 bytes in all)
    // whose coded data starts as a file of the coding would: 3 zero bytes
    // deflated, or compressed by LZMA (whose ratio nothing bounds); LZW's
    // clear code, 0 and its end code.
    const auto tallTiff = [&](uint16_t bits, uint16_t photometric, uint16_t compression) {
        std::vector<uint8_t> strip;
        switch (compression) {
        case COMPRESSION_ADOBE_DEFLATE:
            strip = {0x78, 0xDA, 0x63, 0x60, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01};
            break;
        case COMPRESSION_LZW:
            strip = {0x80, 0x00, 0x20, 0x20};
            break;
        case COMPRESSION_LZMA:
            strip = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, 0x00, 0x04, 0xE6, 0xD6, 0xB4, 0x46, 0x02, 0x00, 0x21,
                     0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2F, 0xE5, 0xA3, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x46, 0xDB, 0xD9, 0x70, 0xC6, 0x5F, 0xF9, 0xEA, 0x00, 0x01, 0x1B, 0x03, 0x0B,
                     0x2F, 0xB9, 0x10, 0x1F, 0xB6, 0xF3, 0x7D, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x59, 0x5A};
            break;
        default:
            break;
        }
        strip.resize(64, 0);
        const std::vector<uint8_t> tiff =
            tifftest::directoryFirstTiff(1, kTall, bits, photometric, compression, kTall, {strip});
        return Bytes(tiff.begin(), tiff.end());
    };
    // Valid files of all-zero (all-white) rows, as small as their coding
    // makes them: a PNG and Deflate, PackBits and Group 4 TIFFs.
    const auto zeros = [&](const std::string& name, int32_t height, uint16_t compression) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(tifftest::writeTiff(path, height, 1, [&](TIFF* t) {
            const bool fax = compression == COMPRESSION_CCITTFAX4;
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
            if (compression == COMPRESSION_ADOBE_DEFLATE)
                TIFFSetField(t, TIFFTAG_ZIPQUALITY, 9);
        }, [](int32_t, std::vector<uint8_t>& row) { row.assign(1, 0); }));
        return vextest::readFile(path);
    };
    constexpr int32_t kZeroRows = 1 << 20;
    uLongf packedSize = compressBound(2 * kZeroRows);
    Bytes packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, Bytes(2 * kZeroRows, 0).data(), 2 * kZeroRows, 9), Z_OK);
    packed.resize(packedSize);
    Bytes zeroPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {rastertest::pngChunk("IHDR", {0, 0, 0, 1, 0, 0x10, 0, 0, 8, 0, 0, 0, 0}),
                               rastertest::pngChunk("IDAT", packed), rastertest::pngChunk("IEND", {})})
        zeroPng.insert(zeroPng.end(), chunk.begin(), chunk.end());

    const std::string tooFew = "its frame of 1 x 268435456 pixels needs more data than its ";
    const std::string noRoom = "no room in the paging files for its frame of ";
    struct Case {
        const char* name;
        Bytes bytes;
        std::string words;
    };
    const Case cases[] = {
        {"rgb.bmp", bmpOf(24, 0), "BMP file not read (" + noRoom + "4 x 2 pixels)"},
        {"tall.png", tallPng, "PNG file not read (" + tooFew + "68 bytes hold)"},
        {"deflate.tif", tallTiff(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE),
         "TIFF file not read (" + tooFew + "186 bytes hold)"},
        {"lzw.tif", tallTiff(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW),
         "TIFF file not read (" + tooFew + "186 bytes hold)"},
        {"plain.tif", tallTiff(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE),
         "TIFF file not read (" + tooFew + "186 bytes hold)"},
        {"lzma.tif", tallTiff(8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZMA),
         "TIFF file not read (" + noRoom + "1 x 268435456 pixels)"},
        {"zeros.png", zeroPng, "PNG file not read (" + noRoom + "1 x 1048576 pixels)"},
        {"zeros-deflate.tif", zeros("zd.tif", kZeroRows, COMPRESSION_ADOBE_DEFLATE),
         "TIFF file not read (" + noRoom + "1 x 1048576 pixels)"},
        {"zeros-packbits.tif", zeros("zp.tif", kZeroRows, COMPRESSION_PACKBITS),
         "TIFF file not read (" + noRoom + "1 x 1048576 pixels)"},
        {"zeros-g4.tif", zeros("zg.tif", kZeroRows, COMPRESSION_CCITTFAX4),
         "TIFF file not read (" + noRoom + "1 x 1048576 pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileReadDescriptor descriptor(imratest::fileSpec(put(c.name, c.bytes)));
        const codectest::Raised raised = codectest::raisedBy([&] { Image image(descriptor, 5); });
        EXPECT_EQ(raised.code, 5);
        EXPECT_EQ(raised.message, c.words);
    }
}

// TIFF pixels of 9 to 16 bits, one sample or several small ones, are read
// from plain or PackBits strips only: tiled or otherwise compressed, they
// are refused as 16-bit samples are, at identification and at the read.
TEST_F(SessionReadTest, TiffPixelsOfNineToSixteenBitsAreReadFromPlainStripsOnly) {
    ASSERT_TRUE(vextest::requireTool("convert"));
    const auto file = [&](const std::string& name) { return dir.file(name); };
    const std::string gray = "gradient:";
    const std::string colour = "gradient:red-blue";
    struct Case {
        const char* file;
        std::string source;
        std::vector<std::string> options;
        const char* reason;  // empty: read
    };
    const Case cases[] = {
        {"gray12.tif", gray, {"-depth", "12"}, ""},
        {"gray12-packbits.tif", gray, {"-depth", "12", "-compress", "RLE"}, ""},
        {"gray12-lzw.tif", gray, {"-depth", "12", "-compress", "LZW"},
         "TIFF 12-bit samples compressed with LZW are not read"},
        {"gray12-tiled.tif", gray, {"-depth", "12", "-define", "tiff:tile-geometry=16x16"},
         "TIFF 12-bit samples in tiles are not read"},
        {"gray10-deflate.tif", gray, {"-depth", "10", "-compress", "Zip"},
         "TIFF 10-bit samples compressed with Deflate are not read"},
        {"rgb4.tif", colour, {"-depth", "4"}, ""},
        {"rgb4-deflate.tif", colour, {"-depth", "4", "-compress", "Zip"},
         "TIFF 12-bit pixels compressed with Deflate are not read"},
        {"rgb4-tiled.tif", colour, {"-depth", "4", "-define", "tiff:tile-geometry=16x16"},
         "TIFF 12-bit pixels in tiles are not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> argv = {"convert", "-size", "40x30", c.source};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(file(c.file));
        tool(argv);
        StringBuffer reason;
        EXPECT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(file(c.file)), nullptr, &reason),
                  *c.reason == 0 ? 0 : 1);
        EXPECT_EQ(textOf(reason), c.reason);
        if (*c.reason != 0) {
            EXPECT_EQ(codectest::raisedBy([&] { readAsTexture(file(c.file)); }).message, c.reason);
            continue;
        }
        // Read: one 16-bit word a pixel; a gray sample is the value
        // ImageMagick reads, at 12 bits.
        std::unique_ptr<ReadImageFileInterface> reader(
            codec(kTiffCodec).openReadFile(imratest::fileSpec(file(c.file))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->getRowBytes(), 80);
        std::vector<uint16_t> words;
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t y = 0; y < rows->getNumRows(); ++y, rows->next()) {
            rows->getRow(row);
            for (int32_t x = 0; x < 40; ++x)
                words.push_back(le16(row.getData() + 2 * x));
        }
        rows->finish();
        EXPECT_EQ(codectest::readFailureOf(*rows), "");
        if (c.source != gray)
            continue;
        const std::string theirs =
            rastertool::runTool({"convert", file(c.file), "-depth", "16", "-endian", "LSB", "GRAY:-"});
        ASSERT_EQ(theirs.size(), 2 * words.size());
        for (size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i], (le16(reinterpret_cast<const uint8_t*>(theirs.data()) + 2 * i) * 4095 + 32767) / 65535)
                << i;
    }
}

// A bitonal picture held by the core, written by each of our writers of
// bitonal files, is the picture other tools decode from the file.
TEST_F(SessionReadTest, BitonalPicturesWrittenByOurWritersDecodeAsTheCoreHoldsThem) {
    for (const char* program : {"convert", "pcxtoppm"})
        ASSERT_TRUE(vextest::requireTool(program));
    const RgbImage picture = rastertool::parsePnm(pbmOf(45, 23));
    // The core's rows: a set bit is white.
    std::vector<std::vector<uint8_t>> rows(size_t(picture.height), std::vector<uint8_t>((picture.width + 7) / 8));
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (picture.at(y, x)[0] == 255)
                rows[size_t(y)][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    const BitonalModel bitonal;
    struct Case {
        FormatCodecIndex codec;
        const char* file;
        const char* decoder;  // "convert" or a netpbm program
    };
    const Case cases[] = {
        {kBmpCodec, "ours.bmp", "convert"},   {kPngCodec, "ours.png", "convert"},
        {kTiffCodec, "ours.tif", "convert"},  {kCalsCodec, "ours.cal", "convert"},
        {kPcxCodec, "ours.pcx", "pcxtoppm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        {
            FileWriteDescriptor out(&codec(c.codec));
            ASSERT_TRUE(out.setFile(imratest::fileSpec(path)));
            out.createImageFrame(bitonal, Size(picture.width, picture.height));
            ASSERT_TRUE(out.isReadyToWrite());
            out.writeImage(new imratest::MemoryRows(bitonal, picture.width, rows));
        }
        const RgbImage decoded =
            std::string(c.decoder) == "convert"
                ? rastertool::parsePnm(rastertool::runTool({"convert", path + "[0]", "-alpha", "off", "ppm:-"}))
                : rastertool::toolDecode(c.decoder, path);
        EXPECT_EQ(decoded, picture);
        // And read back through the session as it was held.
        EXPECT_EQ(readAsTexture(path), picture);
    }
}

// Inputs found by fuzzing that once read for minutes: a GIF declaring
// 52137 x 59881 pixels, and a TIFF of 65535 x 900 pixels of 65535 samples
// whose strips are all missing.
const char* const kEndlessGif = "Q0FQRSsApywAAADp6YSPqcs4D2MrAKcsPwAAAKnL6ekAADs=";
const char* const kEndlessTiff =
    "SUkqAAgAAAANAAABAwABAAAA//8AAAEBAwABAAAAhAMAAAJONEltcmEyN1RpZmZSb3dJdGVyYXRvclVDMzJCaXRGbG9hdEUBAwABAAAACAAACf3+"
    "/P/+//8AsoAAAAYBAwABAAAAAQAAAAoBAwABAAAAAQAAABEBBAABAAAArgAAABIBAwABAAAAAQAAABUBAwABAAAA//8AABYBAwABAAAAKAAAABcB"
    "BAABAAAAWAAAABwBAwABAAAAAQAAAFMBAwABAAAAAQAAAAAAAADQAQEAeJztwQENAAAAwqCs71/CHg4oAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA4M0AMuW1gA==";

// Every row the codec's iterator gives, counted.
int32_t rowsDelivered(ImageFormatCodec& codec, const std::string& path) {
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(imratest::fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader ? reader->openFrame(0) : nullptr);
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->createRowIterator() : nullptr);
    if (!rows)
        return 0;
    DataBuffer row(rows->getRowBytes());
    rows->start();
    int32_t count = 0;
    for (; count < rows->getNumRows(); ++count) {
        rows->getRow(row);
        rows->next();
    }
    rows->finish();
    return count;
}

// The inputs end at once with no rows, read by their codec (at the
// library's limit and at the fuzz targets' lower one), and are refused by
// the session read as a texture, naming what is beyond the limits.
TEST_F(SessionReadTest, InputsThatOnceReadForMinutesEndAtOnceWithoutRows) {
    struct Case {
        const char* name;
        const char* base64;
        FormatCodecIndex codec;
        codectest::Raised read;  // by the session
        const char* signature = nullptr;  // put over the first bytes
    };
    const Case cases[] = {
        // Not a GIF file by its signature: no codec takes it.
        {"endless.gif", kEndlessGif, kGifCodec, {8, "FileReadDescriptorImp::construct"}},
        // A GIF frame is limited as a whole.
        {"signed.gif", kEndlessGif, kGifCodec,
         {8, "GIF frame of 52137 x 59881 pixels is beyond the limit of 268435456 pixels"}, "GIF89a"},
        // Pixels of 65535 samples are more than a data model reads: the
        // frame is refused before its rows are asked for.
        {"endless.tif", kEndlessTiff, kTiffCodec,
         {2, "TIFF image 1 has 65535 samples a pixel; no data model reads a pixel of more than 64 samples"}},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = fuzzfindings::fromBase64(c.base64);
        if (c.signature != nullptr)
            std::memcpy(bytes.data(), c.signature, std::strlen(c.signature));
        const std::string path = put(c.name, bytes);
        EXPECT_EQ(rowsDelivered(codec(c.codec), path), 0);
        {
            codectest::PixelLimit fuzzLimit(int64_t{1} << 20);
            EXPECT_EQ(rowsDelivered(codec(c.codec), path), 0);
        }
        const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(path); });
        EXPECT_EQ(raised.code, c.read.code);
        EXPECT_EQ(raised.message, c.read.message);
    }
}

// The rows of SIZE as the core holds them (a set bit white), as a page (a
// set bit black).
bitonal::Page pageOfRows(RowProviderInterface& rows, const Size& size) {
    bitonal::Page page = bitonal::blankPage(size.width, size.height);
    DataBuffer row(int32_t(rows.getBytesPerRow()));
    for (int32_t y = 0; y < size.height; ++y) {
        rows.getNextRow(row);
        for (int32_t b = 0; b < page.rowBytes(); ++b)
            page.row(y)[b] = uint8_t(~row.getData()[b]);
        if (size.width % 8 != 0)
            page.row(y)[page.rowBytes() - 1] &= uint8_t(0xFF << (8 - size.width % 8));
    }
    return page;
}

// The page of PATH's frame 0 as the session holds it (a set bit white),
// turned back into a page (a set bit black).
bitonal::Page readBitonal(const std::string& path) {
    FileReadDescriptor descriptor(imratest::fileSpec(path));
    Image image(descriptor, 5);
    const Size size = *image.getSize();
    EXPECT_EQ(image.getDataModel().getKind(), kBitonalKind) << path;
    std::unique_ptr<RowProviderInterface> rows(image.read(size, Offset(0, 0)));
    return pageOfRows(*rows, size);
}

// A rectangle of PATH's frame 0 through the frame's region iterator; an
// empty page when the frame reads no regions.
bitonal::Page readRegion(const std::string& path, const Offset& origin, const Size& size) {
    FileReadDescriptor descriptor(imratest::fileSpec(path));
    auto& imp = static_cast<FileReadDescriptorImp&>(*descriptor.getRep());
    if (!imp.supportsCapability(kCapabilityAnyRow))
        return {};
    std::unique_ptr<RowProviderInterface> rows(imp.createRegionRowProvider(size, origin));
    EXPECT_NE(rows, nullptr) << path;
    return rows ? pageOfRows(*rows, size) : bitonal::Page{};
}

bitonal::Page cutOf(const bitonal::Page& page, const Offset& origin, const Size& size) {
    bitonal::Page cut = bitonal::blankPage(size.width, size.height);
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x)
            if (page.pixel(origin.x + x, origin.y + y))
                cut.set(x, y);
    return cut;
}

// With the pixel limit lowered to 10^6, a bitonal frame of 2000 x 1000
// pixels is read whole by the codecs that stream it (TIFF strips and tiles
// of every compression, IG4, RLC, PNG rows), equal to its source, through
// the session and through the region iterators of the frames that offer
// them; every codec that holds or decodes a whole frame refuses it at the
// read naming its size and the limit. None gives no rows and success.
TEST_F(SessionReadTest, FramesBeyondThePixelLimitStreamOrAreRefusedAtTheRead) {
    for (const char* program : {"convert", "pamtotiff", "tiffcp", "pnmtopng", "ppmtobmp", "ppmtopcx"})
        ASSERT_TRUE(vextest::requireTool(program));
    const auto file = [&](const std::string& name) { return dir.file(name); };
    bitonal::Page page = bitonal::textLike(2000, 1000, 49);
    for (int32_t y = 0; y < page.height; ++y)
        page.set(3, y), page.set(page.width - 2, y);
    bitonal::writePbm(file("page.pbm"), page);
    tool({"pamtotiff", "-miniswhite", file("page.pbm")}, file("plain.tif"));
    struct Layout {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Layout layouts[] = {{"strip", {"-r", "1000"}}, {"strips", {"-r", "64"}}, {"tiles", {"-t", "-w", "512", "-l", "512"}}};
    std::vector<std::string> tiffs;
    for (const char* compression : {"none", "packbits", "g4"}) {
        for (const Layout& layout : layouts) {
            const std::string name = std::string(compression) + "-" + layout.name + ".tif";
            std::vector<std::string> argv = {"tiffcp", "-c", compression};
            argv.insert(argv.end(), layout.arguments.begin(), layout.arguments.end());
            argv.insert(argv.end(), {file("plain.tif"), file(name)});
            tool(argv);
            tiffs.push_back(name);
        }
    }
    put("strips.ig4", trailerfile::ig4File(dir, page, 64));
    put("strip.ig4", trailerfile::ig4File(dir, page, 1000));
    put("page.rlc", trailerfile::rlcRaster(page.height, page.width, trailerfile::runsOf(page)));
    tool({"pnmtopng", file("page.pbm")}, file("page.png"));
    tool({"pnmtopng", "-interlace", file("page.pbm")}, file("interlaced.png"));
    tool({"convert", file("page.pbm"), "GIF:" + file("page.gif")});
    tool({"ppmtobmp", file("page.pbm")}, file("page.bmp"));
    tool({"ppmtopcx", file("page.pbm")}, file("page.pcx"));
    tool({"convert", file("page.pbm"), "TGA:" + file("page.tga")});
    tool({"convert", file("page.pbm"), "PICT:" + file("page.pct")});
    tool({"convert", file("page.pbm"), "JPG:" + file("page.jpg")});
    tool({"convert", file("page.pbm"), "CALS:" + file("page.cal")});
    put("page.flc", codectest::flicHeader(2000, 1000));

    codectest::PixelLimit limit(1000000);
    const std::string beyond = " frame of 2000 x 1000 pixels is beyond the limit of 1000000 pixels";
    struct Case {
        std::string file;
        std::string refusal;  // empty: read whole
    };
    std::vector<Case> cases;
    for (const std::string& tiff : tiffs)
        cases.push_back({tiff, ""});
    const std::vector<Case> others = {
        {"strips.ig4", ""},
        {"strip.ig4", ""},
        {"page.rlc", ""},
        {"page.png", ""},
        {"interlaced.png", "PNG" + beyond},
        {"page.gif", "GIF" + beyond},
        {"page.bmp", "BMP" + beyond},
        {"page.pcx", "PCX" + beyond},
        {"page.tga", "Targa" + beyond},
        {"page.jpg", "JPEG" + beyond},
        {"page.cal", "CALS" + beyond},
        {"page.flc", "FLIC" + beyond},
        // ImageMagick writes 32-bit pixels.
        {"page.pct", "PICT frame of 2000 x 1000 pixels: its pixel data holds 8000000 bytes, beyond the limit of 1000000 "
                     "bytes"},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    const Offset origin(703, 517);
    const Size region(1200, 400);
    std::vector<std::string> regions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = file(c.file);
        StringBuffer reason;
        ASSERT_EQ(FileReadDescriptor::identifyFile(imratest::fileSpec(path), nullptr, &reason), kIdentifyReadable)
            << textOf(reason);
        if (!c.refusal.empty()) {
            const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(path); });
            EXPECT_EQ(raised.code, 8);
            EXPECT_EQ(raised.message, c.refusal);
            continue;
        }
        EXPECT_EQ(readBitonal(path), page);
        const bitonal::Page cut = readRegion(path, origin, region);
        if (cut.width == 0)
            continue;
        regions.push_back(c.file);
        EXPECT_EQ(cut, cutOf(page, origin, region));
    }
    // Uncompressed strips are read by regions, which the session pages in
    // as they are needed.
    EXPECT_EQ(regions, (std::vector<std::string>{"none-strip.tif", "none-strips.tif"}));
}

// A PackBits run that reaches past the end of its strip or tile is no
// damage: the session reads each such file, whatever its layout, as the
// same samples stored uncompressed, where it once left the picture out.
TEST_F(SessionReadTest, APackBitsRunPastTheEndOfItsStripOrTileReadsWhole) {
    codectest::DiagnosticCapture quiet;
    for (const packbitstest::PackBitsImage& c : packbitstest::overshootingImages()) {
        // Samples of 16 bits have no colour model to show as a picture.
        if (c.bits == 16)
            continue;
        SCOPED_TRACE(c.name);
        const std::string packed = put("over.tif", c.packedFile()), stored = put("stored.tif", c.storedFile());
        const codectest::Raised raised = codectest::raisedBy([&] {
            EXPECT_EQ(readAsTexture(packed), readAsTexture(stored));
        });
        EXPECT_EQ(raised.message, "");
    }
}

// A TIFF whose stored data cannot be read (a strip or tile past the end of
// the file, a file cut inside its data, data that does not decode) is never
// a picture: the read fails naming TIFF and what is missing, through the
// rows of the session, the tiles it reads directly and the regions it pages
// in.
TEST_F(SessionReadTest, TiffDataThatCannotBeReadFailsTheReadNamingWhatIsMissing) {
    for (const char* program : {"pamtotiff", "tiffcp"})
        ASSERT_TRUE(vextest::requireTool(program));
    const auto file = [&](const std::string& name) { return dir.file(name); };
    const auto gray = [&](const std::string& name, const tifftest::TagSetter& more) {
        ASSERT_TRUE(tifftest::writeTiff(file(name), 64, 64, [&](TIFF* t) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            more(t);
        }, [](int32_t y, std::vector<uint8_t>& row) {
            row.resize(64);
            for (int32_t x = 0; x < 64; ++x)
                row[size_t(x)] = uint8_t(x * 4 + y);
        }));
    };
    const auto cut = [&](const std::string& name, size_t keep) {
        Bytes bytes = vextest::readFile(file(name));
        ASSERT_LT(keep, bytes.size());
        bytes.resize(keep);
        put(name, bytes);
    };
    const auto dataOffset = [&](const std::string& name, uint32_t tag) {
        const Bytes bytes = vextest::readFile(file(name));
        return bitonal::tiffTagValues(bytes, tag).value(bytes, 0);
    };
    Bytes ramp;
    for (int32_t i = 0; i < 64 * 64; ++i)
        ramp.push_back(uint8_t(i % 64 * 4 + i / 64));
    put("past.tif", tifftest::directoryFirstTiff(64, 64, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 64, {ramp}));
    bitonal::moveTiffData(file("past.tif"), 273, 0, 1u << 30);
    put("cut.tif", tifftest::directoryFirstTiff(64, 64, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 64, {ramp}));
    // Its first strip past the end, the other three whole.
    put("first.tif", tifftest::directoryFirstTiff(64, 64, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 16,
                                                  {Bytes(ramp.begin(), ramp.begin() + 1024),
                                                   Bytes(ramp.begin() + 1024, ramp.begin() + 2048),
                                                   Bytes(ramp.begin() + 2048, ramp.begin() + 3072),
                                                   Bytes(ramp.begin() + 3072, ramp.end())}));
    bitonal::moveTiffData(file("first.tif"), 273, 0, 1u << 30);
    cut("cut.tif", dataOffset("cut.tif", 273) + 2000);
    gray("tiled8.tif", [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 32);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 32);
    });
    bitonal::moveTiffData(file("tiled8.tif"), 324, 1, 1u << 30);
    gray("deflate.tif", [](TIFF* t) { TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); });
    {
        Bytes bytes = vextest::readFile(file("deflate.tif"));
        std::fill(bytes.begin() + dataOffset("deflate.tif", 273), bytes.begin() + dataOffset("deflate.tif", 273) + 6, 0xEE);
        put("deflate.tif", bytes);
    }

    bitonal::Page page = bitonal::textLike(2000, 1000, 5);
    bitonal::writePbm(file("page.pbm"), page);
    tool({"pamtotiff", "-miniswhite", file("page.pbm")}, file("plain.tif"));
    tool({"tiffcp", "-c", "none", "-r", "64", file("plain.tif"), file("strips.tif")});
    bitonal::moveTiffData(file("strips.tif"), 273, 10, 1u << 30);
    const auto g4 = bitonal::libtiffStrips(dir, page, {"-c", "g4"}, 1000);
    ASSERT_EQ(g4.size(), 1u);
    put("g4.tif", tifftest::directoryFirstTiff(2000, 1000, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1000, g4));
    cut("g4.tif", dataOffset("g4.tif", 273) + g4[0].size() / 2);
    tool({"tiffcp", "-c", "g4", "-t", "-w", "512", "-l", "512", file("plain.tif"), file("tiled.tif")});
    bitonal::moveTiffData(file("tiled.tif"), 324, 1, 1u << 30);
    // Strips the file holds whole whose byte counts are too few for their
    // rows: three planes in one strip each, and two strips of 32 gray rows.
    put("planes.tif", tifftest::shortPlanesTiff());
    put("few.tif", tifftest::directoryFirstTiff(64, 64, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 32,
                                                {Bytes(1000, 7), Bytes(1000, 7)}));
    // Coded strips whose data ends before their rows: their byte counts
    // halved, the file holding every byte.
    std::map<std::string, uint32_t> halved;
    for (const auto& [name, compression] : {std::pair{"lzw.tif", COMPRESSION_LZW},
                                            std::pair{"zip.tif", COMPRESSION_ADOBE_DEFLATE},
                                            std::pair{"packbits.tif", COMPRESSION_PACKBITS}}) {
        gray(name, [compression = compression](TIFF* t) { TIFFSetField(t, TIFFTAG_COMPRESSION, compression); });
        Bytes bytes = vextest::readFile(file(name));
        const bitonal::TiffTagValues counts = bitonal::tiffTagValues(bytes, 279);
        ASSERT_EQ(counts.at.size(), 1u) << name;
        halved[name] = static_cast<uint32_t>(counts.value(bytes, 0) / 2);
        counts.set(bytes, 0, halved[name]);
        put(name, bytes);
    }
    const auto endsEarly = [&](const std::string& name, const char* coding) {
        return "TIFF data for rows 0 to 63 ends before its rows: its " + std::to_string(halved[name]) + " bytes of " +
               coding + " data decode to fewer than the 4096 bytes its rows need";
    };

    struct Case {
        const char* file;
        std::string message;  // what it starts with
    };
    const Case cases[] = {
        {"past.tif", "TIFF data for rows 0 to 63 lies past the end of the file"},
        {"cut.tif", "TIFF file ends inside the data for rows 0 to 63"},
        {"first.tif", "TIFF data for rows 0 to 15 lies past the end of the file"},
        // Bands of tiles, through the rows.
        {"tiled8.tif", "TIFF data for the tile at column 32, row 0 lies past the end of the file"},
        {"deflate.tif", "TIFF data for rows 0 to 63 does not decode: "},
        // Regions paged in as the image is read.
        {"strips.tif", "TIFF data for rows 640 to 703 lies past the end of the file"},
        // One strip whose byte count runs past the end is decoded as far as
        // the data goes.
        {"g4.tif", "TIFF file ends inside the data for rows 0 to 999"},
        // The file's own tiles, read directly.
        {"tiled.tif", "TIFF data for the tile at column 512, row 0 lies past the end of the file"},
        // Bytes held and needed, uncompressed; data that ends before its
        // rows, coded.
        {"planes.tif", "TIFF data for rows 0 to 373 of plane 0 holds 8062 bytes, fewer than the 103972 its rows need"},
        {"few.tif", "TIFF data for rows 0 to 31 holds 1000 bytes, fewer than the 2048 its rows need"},
        {"lzw.tif", endsEarly("lzw.tif", "LZW")},
        {"zip.tif", endsEarly("zip.tif", "Deflate")},
        {"packbits.tif", endsEarly("packbits.tif", "PackBits")},
    };
    codectest::DiagnosticCapture quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const codectest::Raised raised = codectest::raisedBy([&] { readAsTexture(file(c.file)); });
        EXPECT_EQ(raised.code, 8);
        EXPECT_EQ(raised.message.find(c.message), 0u) << raised.message;
        // Read failures of libtiff's own text add it after the words.
        if (c.message.find("does not decode") == std::string::npos) {
            EXPECT_EQ(raised.message, c.message);
        }
    }
    // A frame of more tiles than an image holds (declared by a file of a
    // few bytes) is refused before anything is held for it.
    put("huge.tif", tifftest::directoryFirstTiff(60000, 2000000000, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE,
                                                 2000000000, {Bytes(10, 0)}));
    const codectest::Raised huge = codectest::raisedBy([&] { readAsTexture(file("huge.tif")); });
    EXPECT_EQ(huge.code, 5);
    EXPECT_EQ(huge.message, "TIFF file not read (its frame of 60000 x 2000000000 pixels needs 460937500 tiles, more "
                            "than the 1048576 an image holds)");

    // Releasing the file under a delay-loaded image pages every tile in: it
    // fails the same way and leaves the image to be read and destroyed.
    FileReadDescriptor descriptor(imratest::fileSpec(file("strips.tif")));
    Image image(descriptor, 5);
    for (int pass = 0; pass < 2; ++pass) {
        const codectest::Raised raised =
            codectest::raisedBy([&] { IMRASession::getSession()->releaseSourceFile(image); });
        EXPECT_EQ(raised.message, "TIFF data for rows 640 to 703 lies past the end of the file");
    }
}

}  // namespace
