// Identification: files written by ImageMagick and netpbm claimed through the
// imaging session's two-pass choice, every truncation of them, and crafted
// files at the edges of each codec's test.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "FuzzFindings.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRASession.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecIdentification.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using codectest::fileSpec;

namespace {

using Bytes = std::vector<uint8_t>;

// The outcome of one session choice: the key of the chosen codec's row, or "none" when the chosen
// pointer matches no codec in _codecs, together with the answer chooseCodec returned.
struct Claim {
    std::string codec;  // the key, or "none"
    int32_t answer;
};

// Both fields must match, so a test fails on the right codec with the wrong answer as well as on
// the wrong codec.
bool operator==(const Claim& a, const Claim& b) { return a.codec == b.codec && a.answer == b.answer; }

// Lets gtest print a failing claim as the key, a space and the answer, for example "BMP 3".
std::ostream& operator<<(std::ostream& out, const Claim& claim) { return out << claim.codec << " " << claim.answer; }

// Files made by the outside tools, each the first time a test asks for it
// (every test runs in a process of its own).
class IdentifyTest : public ::testing::Test {
protected:
    // The static scratch directory, and the fixtures written into it, are dropped once the suite
    // ends.
    static void TearDownTestSuite() { s_dir.reset(); }

    // Each test needs all three outside programs; a failed ASSERT ends the test before any session
    // exists.
    void SetUp() override {
        ASSERT_TRUE(vextest::requireTool("convert"));
        ASSERT_TRUE(vextest::requireTool("pamtotga"));
        ASSERT_TRUE(vextest::requireTool("tiffset"));
        // The directory is made once per process, so fixtures that path() already wrote are reused
        // rather than rebuilt.
        if (s_dir == nullptr)
            s_dir = std::make_unique<vextest::ScratchDir>();
        // The session keeps its paging file in the scratch directory.
        _session = IMRASession::createSession(fileSpec(s_dir->file("paging")), 0, 0);
        // The order of this vector matters: claim() turns a codec's index here into its row
        // through formatCodecRow, and the k...Codec constants index it directly.
        _codecs = createFormatCodecs(2);
        // A codec the session refuses could never be chosen, so every one must be accepted.
        for (const auto& codec : _codecs)
            ASSERT_TRUE(_session->addCodec(codec.get()));
    }
    // Pairs with createSession in SetUp, so each test starts with a new session.
    void TearDown() override { IMRASession::destroySession(); }

    // The fixture NAME: an ImageMagick output format written from its rose
    // image, or one of the variants below.
    static std::string path(const std::string& name) {
        // A fixture that already exists is returned as it stands, so each one is made at most once
        // in a process.
        const std::string file = s_dir->file("rose-" + name);
        if (std::filesystem::exists(file))
            return file;
        // Prepends the program name. A failed run is recorded as a non-fatal expectation carrying
        // the tool's error text, so path() still returns the file name.
        const auto convert = [](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), "convert");
            const vextest::CommandResult result = vextest::run(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.errors;
        };
        // Fixture names that need more than a bare format prefix. REDUCED and PAGE start as plain
        // TIFFs and are marked further down by tiffset.
        const std::vector<std::pair<std::string, std::vector<std::string>>> variants = {
            {"RGB565", {"rose:", "-define", "bmp:subtype=RGB565", "BMP:" + file}},
            {"RLE8", {"rose:", "-colors", "256", "-compress", "RLE", "BMP:" + file}},
            {"PBM", {"rose:", "-threshold", "50%", "PBM:" + file}},
            {"LZW", {"rose:", "-compress", "LZW", "TIFF:" + file}},
            {"LZW16", {"rose:", "-colorspace", "gray", "-depth", "16", "-compress", "LZW", "TIFF:" + file}},
            {"FLOAT", {"rose:", "-colorspace", "gray", "-depth", "32", "-define", "quantum:format=floating-point",
                       "-compress", "zip", "TIFF:" + file}},
            {"CMYK", {"rose:", "-colorspace", "CMYK", "TIFF:" + file}},
            {"JPEGTIFF", {"rose:", "-compress", "JPEG", "TIFF:" + file}},
            {"REDUCED", {"rose:", "TIFF:" + file}},
            {"PAGE", {"rose:", "TIFF:" + file}},
            {"PPM16", {"rose:", "-colors", "16", "PPM:" + file}},
        };
        // Records whether a variant matched. Otherwise the name itself is used as the format
        // prefix, for example "GIF87" becomes "GIF87:" followed by the file path.
        bool made = false;
        for (const auto& [variant, arguments] : variants) {
            if (variant == name) {
                convert(arguments);
                made = true;
            }
        }
        // CALS is converted from the PBM fixture, which path() makes first if needed. CMAP16 is
        // never produced by convert.
        if (name == "CALS")
            convert({path("PBM"), "CALS:" + file});
        else if (!made && name != "CMAP16")
            convert({"rose:", name + ":" + file});
        // A reduced-resolution image, and a page of a document.
        if (name == "REDUCED" || name == "PAGE")
            vextest::run({"tiffset", "-s", "254", name == "REDUCED" ? "1" : "2", file});
        // pamtotga writes its Targa to standard output. The 16-colour PPM fixture is converted
        // with a 16-bit colour map, and the captured output becomes the file.
        if (name == "CMAP16")
            vextest::writeFile(file, vextest::run({"pamtotga", "-cmap16", path("PPM16")}).output);
        // The path is returned even when a tool failed. In that case the later claims fail, not
        // this helper.
        return file;
    }
    // Reads the whole fixture, making it first if it does not exist yet.
    static Bytes bytes(const std::string& name) { return vextest::readFile(path(name)); }

    // Asks the session to choose, then finds the chosen pointer among _codecs by identity. Its
    // index picks the row key; a null or unknown pointer gives "none" with the session's answer
    // kept.
    Claim claim(const std::string& file) {
        ImageFormatCodec* chosen = nullptr;
        const int32_t answer = _session->chooseCodec(fileSpec(file), chosen);
        for (size_t i = 0; i < _codecs.size(); ++i) {
            if (_codecs[i].get() == chosen)
                return {formatCodecRow(static_cast<int32_t>(i)).key, answer};
        }
        return {"none", answer};
    }

    // Every crafted case is written to the same scratch name and judged through the session
    // exactly as a fixture would be.
    Claim claimBytes(const Bytes& content) {
        const std::string file = s_dir->file("crafted.img");
        vextest::writeFile(file, content.data(), content.size());
        return claim(file);
    }

    // Bypasses the session and asks one codec, chosen by its index in _codecs, to identify the
    // file.
    int32_t identifyWith(int32_t codec, const std::string& file) {
        return _codecs[codec]->identify(fileSpec(file), nullptr);
    }

    // Static, because path() and bytes() are static and have no fixture instance.
    static std::unique_ptr<vextest::ScratchDir> s_dir;
    IMRASession* _session = nullptr;
    std::vector<std::unique_ptr<ImageFormatCodec>> _codecs;
};

std::unique_ptr<vextest::ScratchDir> IdentifyTest::s_dir;

// One fixture: its name for path(), the codec key expected to claim it whole, and the expected
// answer.
struct Written {
    const char* name;
    const char* codec;
    int32_t answer;
};

// Besides the whole-file checks, the truncation loop looks up each name's codec here, so every
// name it lists must also appear in this table.
const Written kWritten[] = {
    {"BMP", "BMP", 0},    {"BMP2", "BMP", 0},     {"BMP3", "BMP", 0},   {"RGB565", "BMP", 0},  {"GIF", "GIF", 0},
    {"GIF87", "GIF", 0},  {"PCX", "PCX", 0},      {"PICT", "PICT", 0},  {"TGA", "TGA", 0},     {"TIFF", "TIFF", 0},
    {"TIFF64", "TIFF", 0}, {"PNG8", "PNG", 0},    {"PNG24", "PNG", 0},  {"PNG32", "PNG", 0},   {"PNG48", "PNG", 0},
    {"JPEG", "JFIF", 0},  {"CALS", "CALS", 0},    {"RLE8", "BMP", 1},   {"CMAP16", "TGA", 0},  {"LZW", "TIFF", 0},
    {"LZW16", "TIFF", 1}, {"FLOAT", "TIFF", 1},   {"CMYK", "TIFF", 1},  {"JPEGTIFF", "TIFF", 0}, {"REDUCED", "TIFF", 1},
    {"PAGE", "TIFF", 0},
};

// Lengths worth cutting at: every one through the fixed headers, around
// the end of the PICT preamble and through the CALS records, a sample of
// the rest.
bool cutAt(size_t length) {
    // Every length up to 140, and the two listed ranges, are always tried.
    if (length <= 140 || (length >= 505 && length <= 540) || (length >= 760 && length <= 900))
        return true;
    // Past those, a sample is taken. For example, 143 = 11 × 13 is tried because it is at most
    // 1100, and 1266 = 6 × 211 is tried; 1267 is not.
    return length <= 1100 ? length % 13 == 0 : length % 211 == 0;
}

// Whole files first: each must be claimed by the expected codec with the expected answer.
TEST_F(IdentifyTest, FilesOfOtherToolsAndEveryTruncationOfThem) {
    for (const Written& w : kWritten)
        EXPECT_EQ(claim(path(w.name)), (Claim{w.codec, w.answer})) << w.name;
    // Cut short, each is claimed by its codec or by none.
    for (const char* name : {"BMP", "BMP2", "BMP3", "RGB565", "GIF", "GIF87", "PCX", "PICT", "TGA", "TIFF", "TIFF64",
                             "PNG8", "PNG24", "PNG32", "PNG48", "JPEG", "CALS", "RLE8"}) {
        // The expected codec for the truncations; every name in the list above is present in
        // kWritten, so this never yields end().
        const auto written = std::find_if(std::begin(kWritten), std::end(kWritten),
                                          [&](const Written& w) { return std::strcmp(w.name, name) == 0; });
        const Bytes whole = bytes(name);
        // Length 0, the empty file, is included; the full length is not, as the whole file was
        // judged above.
        for (size_t length = 0; length < whole.size(); ++length) {
            if (!cutAt(length))
                continue;
            // A copy of the first LENGTH bytes, written and claimed through the session.
            const Claim got = claimBytes(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)));
            // Two outcomes pass: no codec with kIdentifyNotThisFormat, or the file's own codec
            // with any answer. Another codec taking a cut file fails.
            if (got.codec == "none") {
                EXPECT_EQ(got.answer, kIdentifyNotThisFormat) << name << " cut at " << length;
            } else {
                EXPECT_EQ(got.codec, written->codec) << name << " cut at " << length << ": " << got;
            }
        }
    }
}

// Cut anywhere before the image data, where no codec takes it, a TIFF, PNG
// or BMP file is told where it ends, not taken for a file of no format.
TEST_F(IdentifyTest, FilesCutBeforeTheirImageDataSayWhereTheyEnd) {
    // One scratch file is rewritten for every cut.
    const std::string file = s_dir->file("cut.img");
    for (const char* name : {"TIFF", "TIFF64", "PNG24", "BMP", "BMP2", "BMP3"}) {
        const Bytes whole = bytes(name);
        // The expected start of the reason is chosen by the first letter of the name: 'T' for
        // TIFF, 'P' for PNG, anything else for BMP.
        const std::string told = name[0] == 'T' ? "TIFF file of " : name[0] == 'P' ? "PNG file ends " : "BMP file of ";
        // Cuts start at 8 bytes, and the same sample of lengths as above is used.
        for (size_t length = 8; length < whole.size(); ++length) {
            if (!cutAt(length))
                continue;
            vextest::writeFile(file, whole.data(), length);
            StringBuffer reason;
            // Only cuts that no codec takes are checked. A cut still claimed by some codec is
            // skipped, whatever reason it would give.
            if (FileReadDescriptor::identifyFile(fileSpec(file), nullptr, &reason) != kIdentifyNotThisFormat)
                continue;
            // The reason must begin with the expected words; what follows them is not checked.
            EXPECT_EQ(textOf(reason).compare(0, told.size(), told), 0)
                << name << " cut at " << length << ": " << textOf(reason);
        }
    }
}

TEST_F(IdentifyTest, TheSharedEdgeCases) {
    const std::string lzw = path("LZW");
    // The two TIFF codecs differ only in their constructor argument, and the first two cases
    // expect different answers for the same LZW file.
    TiffFormatCodec tiffWithoutLzw(0);
    TiffFormatCodec tiffWithLzw(2);
    const Bytes bmp = bytes("BMP3");
    const std::string shortBmp = s_dir->file("short.bmp");
    // The first 2000 bytes of the BMP3 fixture, which the cases below describe as cut inside its
    // pixels.
    vextest::writeFile(shortBmp, bmp.data(), 2000);
    Bytes topDown(bmp.begin(), bmp.begin() + 2000);
    // Offset 22 of a BMP info header is the height. A negative height stores the rows top-down, so
    // the same cut is tried in the other row order.
    putLe32(&topDown[22], static_cast<uint32_t>(-46));
    const std::string shortTopDown = s_dir->file("short-top-down.bmp");
    vextest::writeFile(shortTopDown, topDown.data(), topDown.size());
    const Bytes core = bytes("BMP2");
    const std::string shortCore = s_dir->file("short-core.bmp");
    // The BMP2 fixture is the core-header case, cut at 3000 bytes.
    vextest::writeFile(shortCore, core.data(), 3000);

    struct Case {
        const char* what;
        ImageFormatCodec* codec;
        std::string file;
        int32_t answer;
    };
    // Each case asks one codec directly, bypassing the session's choice.
    const Case cases[] = {
        {"LZW TIFF, LZW not read", &tiffWithoutLzw, lzw, 1},
        {"LZW TIFF, LZW read", &tiffWithLzw, lzw, 0},
        {"16-bit LZW TIFF", &tiffWithLzw, path("LZW16"), 1},
        {"reduced-resolution only", &tiffWithLzw, path("REDUCED"), 1},
        {"BMP cut in its pixels", _codecs[kBmpCodec].get(), shortBmp, 3},
        {"top-down BMP cut in its pixels", _codecs[kBmpCodec].get(), shortTopDown, 3},
        {"core-header BMP cut in its pixels", _codecs[kBmpCodec].get(), shortCore, 3},
        {"BMP with run-length data", _codecs[kBmpCodec].get(), path("RLE8"), 1},
    };
    // The case's description is printed with any mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(c.codec->identify(fileSpec(c.file), nullptr), c.answer) << c.what;

    // An empty path, or a specifier other than a plain file, is no file.
    for (const auto& codec : _codecs) {
        // An empty path is refused by every codec.
        EXPECT_EQ(codec->identify(fileSpec(""), nullptr), kIdentifyNotThisFormat);
        // The same BMP path, in a specifier built with a second argument of 1 instead of through
        // fileSpec, must be refused.
        EXPECT_EQ(codec->identify(FileSpecifier(AsciiStringBuffer(path("BMP").c_str()), 1), nullptr),
                  kIdentifyNotThisFormat);
        // A path that does not exist is refused.
        EXPECT_EQ(codec->identify(fileSpec(s_dir->file("missing.img")), nullptr), kIdentifyNotThisFormat);
        // A directory is refused.
        EXPECT_EQ(codec->identify(fileSpec(s_dir->path()), nullptr), kIdentifyNotThisFormat);
    }
    // Through the session, the cut BMP gets the same codec and answer the BMP codec gave directly.
    EXPECT_EQ(claim(shortBmp), (Claim{"BMP", 3}));
}

// An 18-byte header with little-endian fields: map type at 1, image type at 2, map length at 5,
// entry bits at 7, width at 12, height at 14, depth at 16 and descriptor at 17. Every other byte
// is zero.
Bytes targaHeader(uint8_t mapType, uint8_t type, uint16_t mapLength, uint8_t entryBits, uint16_t width,
                  uint16_t height, uint8_t depth, uint8_t descriptor) {
    Bytes header(18, 0);
    header[1] = mapType;
    header[2] = type;
    putLe16(&header[5], mapLength);
    header[7] = entryBits;
    putLe16(&header[12], width);
    putLe16(&header[14], height);
    header[16] = depth;
    header[17] = descriptor;
    return header;
}

// Appends 8 zero bytes, then the signature including its terminating zero, since sizeof counts it.
// That makes a 26-byte footer at the end of the file.
Bytes withFooter(Bytes file) {
    file.resize(file.size() + 8, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    file.insert(file.end(), signature, signature + sizeof signature);
    return file;
}

// Zero-fills to SIZE; a SIZE below the current length cuts the file instead, as with the 25-byte
// case.
Bytes padded(Bytes file, size_t size) {
    file.resize(size, 0);
    return file;
}

TEST_F(IdentifyTest, TargaFilesAreJudgedWithAndWithoutTheirFooter) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t answer;
    };
    // An 8-bit gray header of 4 × 4 pixels. The last three cases use it bare, cut to 17 bytes, and
    // padded to 25.
    const Bytes grayHeader = targaHeader(0, 3, 0, 0, 4, 4, 8, 0);
    const Case cases[] = {
        {"type 0 with footer", withFooter(padded(targaHeader(0, 0, 0, 0, 4, 4, 8, 0), 40)), 1},
        {"type 0 without footer", padded(targaHeader(0, 0, 0, 0, 4, 4, 8, 0), 40), 2},
        {"interleaved without footer", padded(targaHeader(0, 2, 0, 0, 4, 4, 24, 0xC0), 80), 1},
        {"mapped 16-bit pixels without footer", padded(targaHeader(1, 1, 16, 24, 4, 4, 16, 0), 120), 2},
        {"mapped 16-bit pixels with footer", withFooter(padded(targaHeader(1, 1, 16, 24, 4, 4, 16, 0), 120)), 1},
        {"gray 16-bit pixels with footer", withFooter(padded(targaHeader(0, 3, 0, 0, 4, 4, 16, 0), 60)), 1},
        {"colour map of 0 entries", padded(targaHeader(1, 1, 0, 24, 4, 4, 8, 0), 60), 1},
        {"colour map of 257 entries", padded(targaHeader(1, 9, 257, 24, 4, 4, 8, 0), 900), 1},
        {"colour map of 256 entries", padded(targaHeader(1, 9, 256, 24, 4, 4, 8, 0), 900), 0},
        {"15-bit colour map", padded(targaHeader(1, 1, 2, 15, 4, 4, 8, 0), 60), 0},
        {"12-bit colour map", padded(targaHeader(1, 1, 2, 12, 4, 4, 8, 0), 60), 2},
        {"true colour, 15 bits", padded(targaHeader(0, 2, 0, 0, 4, 4, 15, 0x20), 60), 0},
        {"true colour, 8 bits", padded(targaHeader(0, 2, 0, 0, 4, 4, 8, 0), 60), 2},
        // True-colour rows are read at 15, 16, 24 and 32 bits only.
        {"true colour, 8 bits with footer", withFooter(padded(targaHeader(0, 2, 0, 0, 4, 4, 8, 0), 60)), 1},
        {"true colour, 20 bits", padded(targaHeader(0, 2, 0, 0, 4, 4, 20, 0), 60), 1},
        {"true colour, 32 bits", padded(targaHeader(0, 2, 0, 0, 4, 4, 32, 0x28), 80), 0},
        {"depth 48 with footer", withFooter(padded(targaHeader(0, 2, 0, 0, 4, 4, 48, 0), 60)), 1},
        {"no width", padded(targaHeader(0, 3, 0, 0, 0, 4, 8, 0), 60), 2},
        {"header only", grayHeader, 0},
        {"header cut short", Bytes(grayHeader.begin(), grayHeader.begin() + 17), 2},
        {"shorter than a footer", padded(grayHeader, 25), 0},
    };
    // Every case overwrites the same file and is asked of the Targa codec alone.
    const std::string file = s_dir->file("crafted.tga");
    for (const Case& c : cases) {
        vextest::writeFile(file, c.file.data(), c.file.size());
        EXPECT_EQ(identifyWith(kTargaCodec, file), c.answer) << c.what;
    }
    // The engine leaves the file at its start.
    CodecFile opened;
    // A real Targa fixture, opened directly so its position can be checked afterwards.
    ASSERT_TRUE(opened.openRead(path("TGA")));
    EXPECT_EQ(identifyTargaFile(opened), 0);
    // Position 0 means a reader that uses the same open file after identification starts from the
    // first byte.
    EXPECT_EQ(opened.position(), 0);
    EXPECT_TRUE(canEncodeTarga(2, 8, 65534, 1));
    EXPECT_FALSE(canEncodeTarga(4, 8, 1, 1));
    EXPECT_FALSE(canEncodeTarga(1, 16, 1, 1));
    EXPECT_FALSE(canEncodeTarga(1, 24, 65535, 1));
}

TEST_F(IdentifyTest, AnEarlierCodecWinsOverAPlausibleTargaHeader) {
    // Rows 1 and columns 0x900 of a run-length raster, one row of three
    // runs; the same 18 bytes read as a footerless colour-mapped Targa
    // header of 3 entries, 1 x 2 pixels of 8 bits.
    const Bytes raster = {0x00, 0x01, 0x09, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x08, 0x20};
    const std::string file = s_dir->file("both.img");
    vextest::writeFile(file, raster.data(), raster.size());
    // Each codec on its own takes the 18 bytes with the same answer.
    EXPECT_EQ(identifyWith(kTargaCodec, file), 0);
    EXPECT_EQ(identifyWith(kRlcCodec, file), 0);
    // The session must settle the tie, and the expected winner is RLC.
    EXPECT_EQ(claim(file), (Claim{"RLC", 0}));
}

// Zero bytes for the 512-byte preamble, then a 2-byte size and a frame of four big-endian words.
// Top is at 514 and bottom at 518. Equal top and bottom, 10 and 10, make the empty frame of the
// "upside down" case. AFTERFRAME follows.
Bytes pictFile(std::vector<uint8_t> afterFrame, uint16_t top = 0, uint16_t bottom = 10) {
    Bytes file(512, 0);
    const uint8_t frame[] = {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 10};
    file.insert(file.end(), frame, frame + sizeof frame);
    putBe16(&file[514], top);
    putBe16(&file[518], bottom);
    file.insert(file.end(), afterFrame.begin(), afterFrame.end());
    return file;
}

// Each value becomes two big-endian bytes. For example, {2, 10} gives 00 02 00 0A.
Bytes rlcRaster(std::vector<uint16_t> values) {
    Bytes file;
    for (const uint16_t value : values) {
        file.push_back(static_cast<uint8_t>(value >> 8));
        file.push_back(static_cast<uint8_t>(value));
    }
    return file;
}

// A zero-filled file whose last 344 bytes hold the trailer: its signature first, then TYPE as
// little-endian at offset 26 within the trailer. SIZE must be at least 344; at 344 the trailer is
// the whole file.
Bytes ig4File(uint16_t type, size_t size = 400) {
    Bytes file(size, 0);
    uint8_t* trailer = &file[size - 344];
    std::memcpy(trailer, kIg4TrailerSignature, sizeof kIg4TrailerSignature);
    putLe16(trailer + 26, type);
    return file;
}

// 1024 spaces with three texts placed at 0, 128 and 768, copied without their terminating zeros.
// An empty text leaves that place all spaces.
Bytes calsFile(const char* first, const char* second, const char* rtype) {
    Bytes file(1024, ' ');
    std::memcpy(&file[0], first, std::strlen(first));
    std::memcpy(&file[128], second, std::strlen(second));
    std::memcpy(&file[768], rtype, std::strlen(rtype));
    return file;
}

// Byte 0 is the PCX manufacturer mark 10, followed by version, encoding and bits per pixel. Planes
// are at 65, and the low byte of the line length is at 66. SIZE defaults to the 128-byte header.
Bytes pcxHeader(uint8_t version, uint8_t encoding, uint8_t bits, uint8_t planes, size_t size = 128) {
    Bytes file(size, 0);
    file[0] = 10;
    file[1] = version;
    file[2] = encoding;
    file[3] = bits;
    file[65] = planes;
    file[66] = 1;  // bytes a line, for one pixel
    return file;
}

TEST_F(IdentifyTest, CraftedFilesAtTheEdgesOfEachTest) {
    Bytes png = bytes("PNG24");
    Bytes pngCompression = png;
    // In the PNG header chunk, byte 26 is the compression method and byte 27 the filter method.
    pngCompression[26] = 1;
    Bytes pngFilter = png;
    pngFilter[27] = 64;
    Bytes pngBadCrc = png;
    pngBadCrc[17] ^= 0xFF;  // the width, under an unchanged checksum
    // A text chunk claiming 822 MB right after the header: judged without
    // taking that memory.
    Bytes pngHugeText(png.begin(), png.begin() + 33);
    const uint8_t hugeText[] = {0x31, 0x00, 0x00, 0x25, 't', 'E', 'X', 't', 'a', 'b', 'c', 0};
    pngHugeText.insert(pngHugeText.end(), hugeText, hugeText + sizeof hugeText);
    Bytes bmp = bytes("BMP3");
    Bytes bmpFields32 = bmp;
    // Offset 30 is the BMP compression field, set to bit fields. Offset 28 is the bits per pixel.
    putLe32(&bmpFields32[30], 3);
    putLe16(&bmpFields32[28], 32);
    Bytes bmpFields8 = bmp;
    putLe32(&bmpFields8[30], 3);
    putLe16(&bmpFields8[28], 8);
    Bytes bmpRle4 = bmp;
    // Compression 2, run-length coding of 4-bit pixels, on a file whose pixels are not 4-bit.
    putLe32(&bmpRle4[30], 2);
    Bytes bmpHuge = bmp;  // rows times row bytes beyond 64 bits
    // Width at 18 and height at 22 are set to their extremes.
    putLe32(&bmpHuge[18], 0x7FFFFFFF);
    putLe32(&bmpHuge[22], 0x80000001);
    putLe16(&bmpHuge[28], 32);
    Bytes bmp2 = bmp;
    // 2 bits per pixel.
    putLe16(&bmp2[28], 2);
    Bytes pcxNarrow = pcxHeader(5, 1, 8, 1);  // 16 pixels wide, 8 bytes a line
    // Offset 8 is the last column, Xmax; with Xmin 0 the width is 15 − 0 + 1 = 16 pixels. Offset
    // 66 is the line length, set to 8 bytes.
    putLe16(&pcxNarrow[8], 15);
    putLe16(&pcxNarrow[66], 8);
    Bytes calsCut = calsFile("srcdocid: x", "", "rtype: 1");
    // Cut to 800 bytes, past the record at 768 but short of the 1024 the other CALS files have.
    calsCut.resize(800);

    struct Case {
        const char* what;
        Bytes file;
        Claim claim;
    };
    // Every case goes through the session, so both the codec chosen and its answer are checked.
    const Case cases[] = {
        {"empty file", {}, {"none", 2}},
        {"PNG, compression method 1", pngCompression, {"PNG", 1}},
        {"PNG, filter method 64", pngFilter, {"PNG", 1}},
        {"PNG, damaged header", pngBadCrc, {"none", 2}},
        {"PNG, text chunk longer than the file", pngHugeText, {"none", 2}},
        {"PNG signature alone", Bytes(png.begin(), png.begin() + 8), {"none", 2}},
        // Read, but its rows of 24-bit pixels are too few for 32 bits.
        {"BMP, 32-bit bit fields", bmpFields32, {"BMP", 3}},
        {"BMP, 8-bit bit fields", bmpFields8, {"BMP", 1}},
        {"BMP, 4-bit run lengths", bmpRle4, {"BMP", 1}},
        {"BMP of the largest sizes", bmpHuge, {"BMP", 3}},
        {"BMP of 2 bits", bmp2, {"BMP", 1}},
        {"BMP header cut", Bytes(bmp.begin(), bmp.begin() + 53), {"none", 2}},
        // 2^28 rows of 1 bit, with the pixels of the bottom one.
        {"BMP whose rows lie past its end", fuzzfindings::rowsPastEndBmp(), {"BMP", 3}},
        // 65,535 samples of 65,535 bits: their product is counted in 64 bits.
        {"TIFF of the widest pixels", fuzzfindings::widePixelTiff(), {"TIFF", 1}},
        // Refused at the read, for its height.
        {"TIFF of 2^31 rows", fuzzfindings::tallTiff(), {"TIFF", 0}},
        {"PICT version 1", pictFile({0x11, 0x01}), {"PICT", 0}},
        {"PICT version 2", pictFile({0x00, 0x00, 0x11, 0x02, 0xFF, 0x0C}), {"PICT", 0}},
        {"PICT version 2 without 0xFF", pictFile({0x11, 0x02, 0x00}), {"none", 2}},
        {"PICT frame upside down", pictFile({0x11, 0x01}, 10, 10), {"none", 2}},
        {"PICT cut before its version", pictFile({0x00, 0x00}), {"none", 2}},
        {"CALS type 1", calsFile("srcdocid: x", "dstdocid: y", "rtype: 1"), {"CALS", 0}},
        {"CALS type 4", calsFile("srcdocid: x", "dstdocid: y", "rtype: 4"), {"CALS", 1}},
        {"CALS from its second record", calsFile("other", "dstdocid: y", "rtype: 1"), {"CALS", 0}},
        {"CALS without rtype", calsFile("srcdocid: x", "", "rorient: 0"), {"none", 2}},
        {"CALS cut short", calsCut, {"none", 2}},
        {"FLIC", {0, 0, 0, 0, 0x11, 0xAF}, {"FLIC", 0}},
        {"FLC", {0, 0, 0, 0, 0x12, 0xAF}, {"FLIC", 0}},
        {"not FLIC", {0, 0, 0, 0, 0x13, 0xAF}, {"none", 2}},
        {"FLIC cut short", {0, 0, 0, 0, 0x11}, {"none", 2}},
        {"GIF of another version", {'G', 'I', 'F', '8', '8', 'a'}, {"none", 2}},
        {"IG4", ig4File(5), {"IG4", 0}},
        {"IG4 trailer alone", ig4File(5, 344), {"none", 2}},
        {"RLC in an IG4 trailer", ig4File(2), {"RLC", 0}},
        {"RLC raster", rlcRaster({2, 10, 1, 0, 5, 2, 1, 2, 4, 10}), {"RLC", 0}},
        {"RLC raster without runs", rlcRaster({2, 10, 0, 0}), {"none", 2}},
        {"RLC run past the columns", rlcRaster({1, 10, 1, 0, 11}), {"none", 2}},
        {"RLC runs out of order", rlcRaster({1, 10, 2, 4, 6, 5, 8}), {"none", 2}},
        {"RLC of more rows than bytes", rlcRaster({100, 10, 1, 0, 5}), {"none", 2}},
        {"RLC cut in a run", rlcRaster({1, 10, 2, 0, 5, 6}), {"none", 2}},
        {"PCX of 16 bits", pcxHeader(5, 1, 8, 2), {"PCX", 1}},
        {"PCX of 1 bit", pcxHeader(0, 1, 1, 1), {"PCX", 0}},
        {"PCX of fewer bytes a line than its width needs", pcxNarrow, {"PCX", 1}},
        {"PCX version 1", pcxHeader(1, 1, 8, 1), {"none", 2}},
        {"PCX not encoded", pcxHeader(5, 0, 8, 1), {"none", 2}},
        {"PCX header cut", pcxHeader(5, 1, 8, 1, 127), {"none", 2}},
        {"JPEG start alone", {0xFF, 0xD8, 0xFF}, {"none", 2}},
        {"JPEG without a marker", {0xFF, 0xD8, 0x00, 0xE0}, {"none", 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(claimBytes(c.file), c.claim) << c.what;
    // None of them took memory by what a length field claims.
    rusage usage{};
    // Peak memory of the whole process, including every case above and the fixtures made in this
    // test.
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    // On Linux, ru_maxrss is in kilobytes, so the ceiling is about 400 MB, below the roughly 822
    // MB the crafted text chunk claims.
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "peak kilobytes";
}

}  // namespace
