// Texture images written by other programs, published end to end by the
// host program as the texture of a one-quad part. Those whose extension is
// converted give a JPEG texture as close to the picture as ImageMagick's
// own JPEG at quality 75 (less 2 dB); the others, pictures that cannot
// become 24-bit RGB, and files that are refused, cut short or empty, are
// left out with a line naming the file and the reason (the cause, and the
// format where the file has one), no image of them goes into the package,
// and the status stays 0. Two publishes of one model name its textures
// alike and write equal streams.

#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/addin/publish3d/Publish3DTestSupport.h"
#include "tests/imra/codecs/TiffTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace {

using Bytes = std::string;

void Put16(Bytes& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutBig32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += char((v >> shift) & 0xFF);
}

struct Rgb {
    uint8_t r, g, b;
};
using Picture = std::function<Rgb(int x, int y)>;

// Rings of ink on paper: edges in every direction, not aligned to blocks.
bool Ink(int x, int y) { return ((x * x + 2 * y * y) / 97) % 2 == 0; }
// Coarser rings: blue and lime differ mostly in chroma, which JPEG keeps
// at half resolution.
Rgb BlueLime(int x, int y) { return Ink(x / 3, y / 3) ? Rgb{0, 0, 255} : Rgb{0, 255, 0}; }
// Smooth colours over a W x H picture.
Picture Smooth(int w, int h) {
    return [w, h](int x, int y) {
        const int r = x * 255 / (w - 1), g = y * 255 / (h - 1);
        return Rgb{uint8_t(r), uint8_t(g), uint8_t(255 - r / 2 - g / 3)};
    };
}

// A PBM of the rings (1 is ink).
Bytes Pbm(int w, int h) {
    Bytes b = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; ++y)
        for (int x0 = 0; x0 < w; x0 += 8) {
            uint8_t byte = 0;
            for (int k = 0; k < 8 && x0 + k < w; ++k)
                if (Ink(x0 + k, y)) byte |= uint8_t(0x80 >> k);
            b += char(byte);
        }
    return b;
}

Bytes Ppm(int w, int h, const Picture& picture) {
    Bytes b = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture(x, y);
            b += char(c.r), b += char(c.g), b += char(c.b);
        }
    return b;
}

// The smooth picture with alpha rising from left to right.
Bytes RgbaPam(int w, int h) {
    Bytes b = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
              "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const Picture picture = Smooth(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture(x, y);
            b += char(c.r), b += char(c.g), b += char(c.b), b += char(40 + x * 215 / (w - 1));
        }
    return b;
}

Bytes BmpFileHeader(size_t fileSize, uint32_t pixelOffset) {
    Bytes b = "BM";
    Put32(b, uint32_t(fileSize));
    Put32(b, 0);
    Put32(b, pixelOffset);
    return b;
}

// A file header and the first 16 bytes of a 40-byte information header:
// W x H pixels of BITS bits in one plane.
Bytes BmpHeaders(size_t fileSize, uint32_t pixelOffset, int w, int h, int bits) {
    Bytes b = BmpFileHeader(fileSize, pixelOffset);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, uint16_t(bits));
    return b;
}

// An OS/2 2.x BMP whose information header has only its first 16 bytes:
// 8 bits a pixel, 256 palette entries of 4 bytes, six of them used.
Bytes Os2Bmp(int w, int h, Picture& picture) {
    static const Rgb palette[6] = {{200, 30, 30}, {30, 160, 60}, {20, 40, 210}, {240, 220, 40}, {90, 90, 90}, {250, 250, 250}};
    const auto index = [](int x, int y) { return (x / 4 + y / 3) % 6; };
    picture = [index](int x, int y) { return palette[index(x, y)]; };
    const int stride = (w + 3) & ~3;
    const uint32_t offset = 14 + 16 + 256 * 4;
    Bytes b = BmpFileHeader(offset + size_t(stride) * size_t(h), offset);
    Put32(b, 16);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, 8);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = palette[i % 6];
        b += char(c.b), b += char(c.g), b += char(c.r), b += char(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) b += char(index(x, y));
        b.append(size_t(stride - w), '\0');
    }
    return b;
}

// A 32-bit BI_BITFIELDS BMP with a 40-byte information header and the three
// masks after it; red in the low byte, blue in the third.
Bytes BitfieldsBmp(int w, int h, const Picture& picture) {
    const uint32_t offset = 14 + 40 + 12;
    Bytes b = BmpHeaders(offset + size_t(w) * size_t(h) * 4, offset, w, h, 32);
    Put32(b, 3);  // bit fields
    Put32(b, uint32_t(w * h * 4));
    for (int k = 0; k < 4; ++k) Put32(b, 0);
    Put32(b, 0x000000FF);
    Put32(b, 0x0000FF00);
    Put32(b, 0x00FF0000);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = picture(x, y);
            Put32(b, uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16);
        }
    return b;
}

// The 128-byte header of a FLIC of one W x H frame whose file is SIZE
// bytes long.
Bytes FlicHeader(int w, int h, size_t size = 128) {
    Bytes header;
    Put32(header, uint32_t(size));
    Put16(header, 0xAF12);
    Put16(header, 1);
    Put16(header, uint32_t(w));
    Put16(header, uint32_t(h));
    Put16(header, 8);
    header.resize(128, '\0');
    return header;
}

// A one-frame FLIC: a 256-colour chunk and a byte-run chunk, whole inside
// the file, in a frame chunk that declares one byte more than the file holds.
Bytes Flic(int w, int h) {
    Bytes colours;
    Put16(colours, 1);  // one packet: skip 0, all 256 entries
    colours += char(0), colours += char(0);
    for (int i = 0; i < 256; ++i) colours += char(i), colours += char(255 - i), colours += char(i / 2);
    Bytes run;
    for (int y = 0; y < h; ++y) {
        run += char(1);                      // packets of the line (not used)
        run += char(w), run += char(y * 9);  // W times index 9y
    }
    Bytes chunks;
    const auto chunk = [&chunks](uint16_t type, const Bytes& body) {
        Bytes c;
        Put32(c, uint32_t(6 + body.size()));
        Put16(c, type);
        chunks += c + body;
    };
    chunk(4, colours);
    chunk(15, run);
    Bytes frame;
    Put32(frame, uint32_t(16 + chunks.size() + 1));
    Put16(frame, 0xF1FA);
    Put16(frame, 2);
    frame.append(8, '\0');
    frame += chunks;
    return FlicHeader(w, h, 128 + frame.size()) + frame;
}

void PngChunk(Bytes& png, const char* type, const Bytes& body) {
    PutBig32(png, uint32_t(body.size()));
    const Bytes typed = std::string(type, 4) + body;
    png += typed;
    PutBig32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// One picture of four colours as a PNG with gAMA 1.0: RGBA (opaque) or a
// palette; PICTURE receives the colours a gamma of 1 / 2.2 makes of them.
Bytes GammaPng(bool palette, int w, int h, Picture& picture) {
    static const Rgb colours[4] = {{200, 30, 30}, {30, 160, 60}, {20, 40, 210}, {128, 128, 128}};
    const auto index = [](int x, int y) { return (x / 5 + 2 * (y / 4)) % 4; };
    const auto gamma = [](uint8_t v) { return uint8_t(std::lround(255.0 * std::pow(v / 255.0, 1 / 2.2))); };
    picture = [=](int x, int y) {
        const Rgb c = colours[index(x, y)];
        return Rgb{gamma(c.r), gamma(c.g), gamma(c.b)};
    };
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw += char(0);
        for (int x = 0; x < w; ++x) {
            const Rgb c = colours[index(x, y)];
            if (palette) raw += char(index(x, y));
            else raw += char(c.r), raw += char(c.g), raw += char(c.b), raw += char(255);
        }
    }
    uLongf packed = compressBound(uLong(raw.size()));
    Bytes idat(packed, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(&idat[0]), &packed, reinterpret_cast<const Bytef*>(raw.data()),
                       uLong(raw.size())),
              Z_OK);
    idat.resize(packed);
    Bytes png = "\x89PNG\r\n\x1a\n";
    Bytes ihdr;
    PutBig32(ihdr, uint32_t(w));
    PutBig32(ihdr, uint32_t(h));
    ihdr += char(8), ihdr += char(palette ? 3 : 6), ihdr += Bytes(3, '\0');
    PngChunk(png, "IHDR", ihdr);
    Bytes gama;
    PutBig32(gama, 100000);
    PngChunk(png, "gAMA", gama);
    if (palette) {
        Bytes plte;
        for (const Rgb& c : colours) plte += char(c.r), plte += char(c.g), plte += char(c.b);
        PngChunk(png, "PLTE", plte);
    }
    PngChunk(png, "IDAT", idat);
    PngChunk(png, "IEND", "");
    return png;
}

// A BMP of 2 bits a pixel, as some tools write: 8 x 4 pixels, four colours.
Bytes TwoBitBmp() {
    const uint32_t offset = 14 + 40 + 4 * 4;
    Bytes b = BmpHeaders(offset + 4 * 4, offset, 8, 4, 2);
    b.append(24, '\0');
    for (uint32_t colour : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu}) Put32(b, colour);
    b.append(4 * 4, '\x1B');
    return b;
}

// A BMP of 78 bytes whose header gives 32 x 16 pixels of 1 bit: its pixels
// need 64 bytes from byte 62, and 16 follow.
Bytes ShortBmp() {
    const uint32_t offset = 14 + 40 + 2 * 4;
    Bytes b = BmpHeaders(offset + 16 * 4, offset, 32, 16, 1);
    b.append(24, '\0');
    Put32(b, 0x000000);
    Put32(b, 0xFFFFFF);
    b.append(16, '\x55');
    return b;
}

// A PCX of 8 bits a pixel, 40 x 4 pixels, whose header gives 5 bytes a
// line where the width needs 40.
Bytes NarrowPcx() {
    Bytes b(128, '\0');
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8, b[65] = 1;
    b[8] = 39, b[10] = 3, b[66] = 5;
    b.append(5 * 4, '\x07');
    return b;
}

// PNG with the check bits of its compressed data's header changed (and its
// CRC no longer holding): the data cannot be inflated.
Bytes DamagedIdat(Bytes png) {
    const size_t at = png.find("IDAT");
    EXPECT_NE(at, Bytes::npos);
    if (at != Bytes::npos) png[at + 4 + 1] = char(png[at + 4 + 1] ^ 0x01);
    return png;
}

// PNG cut halfway into the data of its first IDAT chunk.
Bytes CutInsideIdat(const Bytes& png) {
    const size_t at = png.find("IDAT");
    EXPECT_NE(at, Bytes::npos);
    if (at == Bytes::npos) return png;
    const auto* length = reinterpret_cast<const uint8_t*>(png.data() + at - 4);
    const uint32_t bytes = uint32_t(length[0]) << 24 | uint32_t(length[1]) << 16 | uint32_t(length[2]) << 8 | length[3];
    return png.substr(0, at + 4 + bytes / 2);
}

// A BMP whose pixels are a whole JPEG or PNG image, as COMPRESSION 4 or 5
// has them: the information header gives the image's size and byte count.
Bytes EmbeddingBmp(int w, int h, uint32_t compression, const Bytes& image) {
    const uint32_t offset = 14 + 40;
    Bytes b = BmpHeaders(offset + image.size(), offset, w, h, 0);
    Put32(b, compression);
    Put32(b, uint32_t(image.size()));
    b.append(16, '\0');
    return b + image;
}

// A 32-bit BMP of W x H pixels with alpha bit fields (compression 6): four
// masks after the 40-byte information header.
Bytes AlphaBitfieldsBmp(int w, int h) {
    const uint32_t offset = 14 + 40 + 16;
    Bytes b = BmpHeaders(offset + size_t(w) * size_t(h) * 4, offset, w, h, 32);
    Put32(b, 6);
    Put32(b, uint32_t(w * h * 4));
    b.append(16, '\0');
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(b, mask);
    b.append(size_t(w) * size_t(h) * 4, '\x7F');
    return b;
}

// A 64 x 64 gray ramp as an uncompressed TIFF whose directory comes first.
// In strips of ROWS_PER_STRIP rows.
Bytes RampTiff(uint32_t rowsPerStrip = 64) {
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 64 * 64; ++i) ramp.push_back(uint8_t(i % 64 * 4 + i / 64));
    std::vector<std::vector<uint8_t>> strips;
    for (size_t at = 0; at < ramp.size(); at += 64 * rowsPerStrip)
        strips.emplace_back(ramp.begin() + at, ramp.begin() + at + 64 * rowsPerStrip);
    const std::vector<uint8_t> tiff = tifftest::directoryFirstTiff(64, 64, 8, 1, 1, rowsPerStrip, strips);
    return Bytes(tiff.begin(), tiff.end());
}

// What a source row is made of and what becomes of it.
struct Row {
    const char* file;
    bool published;      // its extension is converted and it reads as 24-bit RGB
    const char* reason;  // of a texture left out, when it is fixed
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

const Row kRows[] = {
    {"bit1.png", true, nullptr},
    {"bit1.bmp", true, nullptr},
    {"bit1.pcx", false, nullptr},
    {"white.tif", true, nullptr},
    {"black.tif", true, nullptr},
    {"g4.tif", true, nullptr},
    {"g3.tif", true, nullptr},
    {"tiledblack.tif", true, nullptr},
    {"tiledg4.tif", true, nullptr},
    {"cals.cal", false, nullptr},
    {"bluelime.bmp", true, nullptr},
    {"ycbcr22.tif", true, nullptr},
    {"ycbcr11.tif", true, nullptr},
    {"rgba.tga", true, nullptr},
    {"rle.tga", true, nullptr},
    {"bf32magick.bmp", true, nullptr},
    {"bf32.bmp", true, nullptr},
    {"one.flc", false, nullptr},
    {"os2.bmp", true, nullptr},
    {"gamma-rgba.png", true, nullptr},
    {"gamma-palette.png", true, nullptr},
    {"g16.tif", false, "TIFF 16-bit samples cannot be converted to 24-bit RGB"},
    {"f32.tif", false, "TIFF 32-bit floating-point samples cannot be converted to 24-bit RGB"},
    {"rle8.bmp", false, "BMP run-length compression is not read"},
    {"deflate16.tif", false, "TIFF 16-bit samples compressed with Deflate are not read"},
    {"lzw16.tif", false, "TIFF 16-bit samples compressed with LZW are not read"},
    {"past.tif", false, "TIFF data for rows 0 to 63 lies past the end of the file"},
    {"cut.tif", false, "TIFF file ends inside the data for rows 0 to 63"},
    // Its first strip past the end, the others whole.
    {"first.tif", false, "TIFF data for rows 0 to 15 lies past the end of the file"},
    // PCX images under a Targa name: the format's name comes from the
    // codec texts that lie beside the add-in.
    {"deep.tga", false, "PCX of 2 planes of 8 bits is not read"},
    {"narrow.tga", false, "PCX header gives 5 bytes a line, fewer than the 40 its width of 40 pixels needs"},
    {"bit2.bmp", false, "BMP of 2 bits a pixel is not read"},
    {"short.bmp", false, "BMP file of 78 bytes ends inside its pixels: 16 rows of 4 bytes from byte 62"},
    {"damaged.png", false, "PNG data is damaged: IDAT: incorrect header check"},
    {"empty.png", false, "it is empty"},
    {"empty.gif", false, "it is empty"},
    {"cutidat.png", false, "PNG file ends inside its IDAT chunk, before IEND"},
    {"wide.tif", false, "TIFF image 1 is 67108864 pixels wide, beyond the limit of 67108863"},
    {"cutdir.tif", false, "TIFF file of 200 bytes ends before its directory at byte 264"},
    {"jpeg.bmp", false, "BMP holding JPEG data (compression 4) is not read"},
    {"png.bmp", false, "BMP holding PNG data (compression 5) is not read"},
    {"alpha.bmp", false, "BMP alpha bit fields (compression 6) are not read"},
    {"negative.bmp", false, "BMP header gives a width of -127 pixels"},
    {"cut.gif", false, "GIF file ends inside its global colour table"},
    {"wide.png", false, "PNG image of 65501 x 2 pixels exceeds JPEG's 65500 pixels a side"},
    // A FLIC header of a frame beyond JPEG's side, under a Targa name: left
    // out by its size before any row is read.
    {"flic.tga", false, "FLIC image of 65535 x 4096 pixels exceeds JPEG's 65500 pixels a side"},
    // FLIC files that hold no frame, under a Targa name: left out naming
    // where they end, before any row is read.
    {"noframe.tga", false, "FLIC file holds no frame: it ends before the header of its first frame"},
    {"noframewide.tga", false, "FLIC file holds no frame: it ends before the header of its first frame"},
    {"cutchunk.tga", false, "FLIC file holds no frame: it ends inside the header of its first frame"},
    // FLIC files cut inside their first frame, under a Targa name: after
    // its palette chunk, and a 134-byte file whose one chunk declares 4.
    {"cutframe.tga", false, "FLIC file ends before the header of chunk 2 of its first frame"},
    {"shortchunk.tga", false,
     "FLIC file holds no frame: a chunk before its first frame declares 4 bytes, fewer than its 6-byte header"},
    {"planes.tif", false, "TIFF data for rows 0 to 373 of plane 0 holds 8062 bytes, fewer than the 103972 its rows need"},
};

class TextureSourcePublish : public ::testing::TestWithParam<Row> {
protected:
    std::string file(const std::string& name) const { return dir.file(name); }

    // Runs a tool that writes its result on standard output into NAME.
    void toFile(const std::vector<std::string>& argv, const std::string& name) {
        if (!vextest::requireTool(argv[0])) return;
        const vextest::CommandResult r = vextest::run(argv);
        ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errors;
        vextest::writeFile(file(name), r.output);
    }
    void tool(const std::vector<std::string>& argv) {
        if (!vextest::requireTool(argv[0])) return;
        const vextest::CommandResult r = vextest::run(argv);
        ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.output << r.errors;
    }
    // ImageMagick's reading of SOURCE as the reference picture. It keeps a
    // Targa file's bottom-up rows as they are stored and notes the origin
    // as an orientation, which -auto-orient applies.
    void magickReference(const std::string& source) {
        tool({"convert", file(source) + "[0]", "-auto-orient", "-alpha", "off", file("reference.ppm")});
    }

    // Makes the row's source and, for a published one, reference.ppm.
    void make(const std::string& name) {
        constexpr int kW = 64, kH = 48;
        vextest::writeFile(file("bits.pbm"), Pbm(kW, kH));
        vextest::writeFile(file("rgb.ppm"), Ppm(200, 150, Smooth(200, 150)));
        vextest::writeFile(file("bluelime.ppm"), Ppm(48, 32, BlueLime));
        Picture own;
        if (name == "bit1.png") toFile({"pnmtopng", file("bits.pbm")}, name);
        else if (name == "bit1.bmp") toFile({"ppmtobmp", file("bits.pbm")}, name);
        else if (name == "bit1.pcx") toFile({"ppmtopcx", file("bits.pbm")}, name);
        else if (name == "white.tif") toFile({"pamtotiff", "-miniswhite", file("bits.pbm")}, name);
        else if (name == "black.tif") toFile({"pamtotiff", "-minisblack", file("bits.pbm")}, name);
        else if (name == "g4.tif" || name == "g3.tif") {
            toFile({"pamtotiff", "-miniswhite", file("bits.pbm")}, "plain.tif");
            tool({"tiffcp", "-c", name.substr(0, 2), file("plain.tif"), file(name)});
        } else if (name == "tiledblack.tif" || name == "tiledg4.tif") {
            vextest::writeFile(file("big.pbm"), Pbm(600, 520));
            toFile({"pamtotiff", "-minisblack", file("big.pbm")}, "big.tif");
            std::vector<std::string> argv{"tiffcp", "-t", "-w", "512", "-l", "512", file("big.tif"), file(name)};
            if (name == "tiledg4.tif") argv.insert(argv.begin() + 1, {"-c", "g4"});
            tool(argv);
        } else if (name == "cals.cal") tool({"convert", file("bits.pbm"), "CALS:" + file(name)});
        else if (name == "bluelime.bmp") toFile({"ppmtobmp", "-bpp", "1", file("bluelime.ppm")}, name);
        else if (name == "ycbcr22.tif") {
            toFile({"pamtotiff", file("rgb.ppm")}, "rgb8.tif");
            tool({"tiffcp", "-c", "jpeg", "-t", "-w", "64", "-l", "64", file("rgb8.tif"), file(name)});
        } else if (name == "ycbcr11.tif") {
            tool({"convert", file("rgb.ppm"), "-colorspace", "YCbCr", "-compress", "JPEG", "-define",
                  "tiff:tile-geometry=64x64", file(name)});
        } else if (name == "rgba.tga" || name == "rle.tga" || name == "bf32magick.bmp") {
            vextest::writeFile(file("rgba.pam"), RgbaPam(40, 30));
            tool({"convert", file("rgba.pam"), file("rgba.png")});
            if (name == "rgba.tga") tool({"convert", file("rgba.png"), file(name)});
            if (name == "rle.tga") tool({"convert", file("rgba.png"), "-compress", "RLE", file(name)});
            if (name == "bf32magick.bmp") tool({"convert", file("rgba.png"), "BMP:" + file(name)});
        } else if (name == "bf32.bmp") {
            own = Smooth(24, 16);
            vextest::writeFile(file(name), BitfieldsBmp(24, 16, own));
            vextest::writeFile(file("reference.ppm"), Ppm(24, 16, own));
        } else if (name == "one.flc") vextest::writeFile(file(name), Flic(16, 8));
        else if (name == "os2.bmp") {
            vextest::writeFile(file(name), Os2Bmp(20, 12, own));
            vextest::writeFile(file("reference.ppm"), Ppm(20, 12, own));
        } else if (name == "gamma-rgba.png" || name == "gamma-palette.png") {
            vextest::writeFile(file(name), GammaPng(name == "gamma-palette.png", 20, 16, own));
            vextest::writeFile(file("reference.ppm"), Ppm(20, 16, own));
        } else if (name == "g16.tif") {
            tool({"convert", file("rgb.ppm"), "-colorspace", "gray", "-depth", "16", "-compress", "none", file(name)});
        } else if (name == "f32.tif") {
            ASSERT_TRUE(tifftest::writeFloatGrayTiff(file(name), 48, 64,
                                                     [](int32_t x, int32_t y) { return float(x * y) / (63 * 47); }));
        } else if (name == "rle8.bmp") {
            tool({"convert", file("bluelime.ppm"), "-type", "Palette", "-compress", "RLE", "BMP3:" + file(name)});
        } else if (name == "deflate16.tif" || name == "lzw16.tif") {
            tool({"convert", file("rgb.ppm"), "-colorspace", "gray", "-depth", "16", "-compress",
                  name == "lzw16.tif" ? "lzw" : "zip", file(name)});
        } else if (name == "past.tif" || name == "cut.tif") {
            Bytes tiff = RampTiff();
            const size_t data = tiff.size() - 64 * 64;
            if (name == "past.tif") {
                const uint32_t far = 1u << 30;
                for (int i = 0; i < 4; ++i) tiff[8 + 2 + 12 * 5 + 8 + size_t(i)] = char(far >> (8 * i));
            } else {
                tiff.resize(data + 2000);
            }
            vextest::writeFile(file(name), tiff);
        } else if (name == "first.tif") {
            Bytes tiff = RampTiff(16);
            // The strips' offsets follow the directory of 9 entries.
            const uint32_t far = 1u << 30;
            for (int i = 0; i < 4; ++i) tiff[8 + 2 + 12 * 9 + 4 + size_t(i)] = char(far >> (8 * i));
            vextest::writeFile(file(name), tiff);
        } else if (name == "deep.tga") {
            Bytes pcx(128, '\0');  // 16 bits a pixel in two planes
            pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 2;
            vextest::writeFile(file(name), pcx);
        } else if (name == "narrow.tga") {
            vextest::writeFile(file(name), NarrowPcx());
        } else if (name == "bit2.bmp") {
            vextest::writeFile(file(name), TwoBitBmp());
        } else if (name == "short.bmp") {
            vextest::writeFile(file(name), ShortBmp());
        } else if (name == "damaged.png") {
            toFile({"pnmtopng", file("rgb.ppm")}, "good.png");
            vextest::writeFile(file(name), DamagedIdat(vextest::readText(file("good.png"))));
        } else if (name == "empty.png" || name == "empty.gif") {
            vextest::writeFile(file(name), "");
        } else if (name == "cutidat.png") {
            toFile({"pnmtopng", file("rgb.ppm")}, "good.png");
            vextest::writeFile(file(name), CutInsideIdat(vextest::readText(file("good.png"))));
        } else if (name == "wide.tif") {
            const std::vector<uint8_t> tiff =
                tifftest::directoryFirstTiff(67108864, 1, 8, 1, 1, 1, {std::vector<uint8_t>(16, 0)});
            vextest::writeFile(file(name), Bytes(tiff.begin(), tiff.end()));
        } else if (name == "cutdir.tif") {
            // 16 x 16 gray pixels from byte 8, the directory after them.
            ASSERT_TRUE(tifftest::writeTiff(file("whole.tif"), 16, 16, [](TIFF* t) {
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            }, [](int32_t y, std::vector<uint8_t>& row) { row.assign(16, uint8_t(y * 16)); }));
            vextest::writeFile(file(name), vextest::readText(file("whole.tif")).substr(0, 200));
        } else if (name == "jpeg.bmp" || name == "png.bmp") {
            const bool jpeg = name == "jpeg.bmp";
            toFile({jpeg ? "cjpeg" : "pnmtopng", file("bluelime.ppm")}, "inner");
            vextest::writeFile(file(name), EmbeddingBmp(48, 32, jpeg ? 4 : 5, vextest::readText(file("inner"))));
        } else if (name == "alpha.bmp") {
            vextest::writeFile(file(name), AlphaBitfieldsBmp(8, 4));
        } else if (name == "negative.bmp") {
            vextest::writeFile(file("narrow.ppm"), Ppm(127, 4, Smooth(127, 4)));
            toFile({"ppmtobmp", file("narrow.ppm")}, "narrow.bmp");
            Bytes bmp = vextest::readText(file("narrow.bmp"));
            for (int i = 0; i < 4; ++i) bmp[18 + size_t(i)] = char(uint32_t(-127) >> (8 * i));
            vextest::writeFile(file(name), bmp);
        } else if (name == "cut.gif") {
            // Cut inside the global colour table of 256 entries that follows
            // the 13-byte header.
            tool({"convert", file("rgb.ppm"), "-colors", "256", file("whole.gif")});
            vextest::writeFile(file(name), vextest::readText(file("whole.gif")).substr(0, 13 + 300));
        } else if (name == "wide.png") {
            // ImageMagick's policy refuses such a size: netpbm makes it.
            vextest::writeFile(file("wide.ppm"), Ppm(65501, 2, Smooth(65501, 2)));
            toFile({"pnmtopng", file("wide.ppm")}, name);
        } else if (name == "flic.tga") {
            vextest::writeFile(file(name), vextest::readText(vextest::dataPath("flic/header-65535x4096.flc")));
        } else if (name == "noframe.tga") {
            vextest::writeFile(file(name), FlicHeader(320, 200));
        } else if (name == "noframewide.tga") {
            vextest::writeFile(file(name), FlicHeader(65500, 4096));
        } else if (name == "cutchunk.tga") {
            vextest::writeFile(file(name), FlicHeader(320, 200, 131) + Bytes("\x30\0\0", 3));
        } else if (name == "cutframe.tga") {
            // The header, the frame's header and its palette chunk.
            vextest::writeFile(file(name), Flic(32, 16).substr(0, 128 + 16 + 6 + 4 + 768));
        } else if (name == "shortchunk.tga") {
            vextest::writeFile(file(name), FlicHeader(320, 200, 134) + Bytes("\x04\0\0\0\x00\xF1", 6));
        } else if (name == "planes.tif") {
            const std::vector<uint8_t> tiff = tifftest::shortPlanesTiff();
            vextest::writeFile(file(name), Bytes(tiff.begin(), tiff.end()));
        } else {
            FAIL() << "no source " << name;
        }
        if (GetParam().published && !own) magickReference(name);
    }

    // Publishes a one-quad part whose material's texture is SOURCE.
    vextest::CommandResult publish(const std::string& source, const std::string& output) {
        vextest::writeFile(file("quad.obj"),
                           "mtllib quad.mtl\nv 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl skin\nf 1/1 2/2 3/3 4/4\n");
        vextest::writeFile(file("quad.mtl"), "newmtl skin\nKd 0.8 0.8 0.8\nmap_Kd " + source + "\n");
        vextest::ScratchDir tmp;
        return vextest::run({"env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--overwrite", "--output", output,
                             file("quad.obj")});
    }

    // The PSNR of IMAGE against the reference, as compare prints it.
    double psnr(const std::string& image) {
        const vextest::CommandResult r =
            vextest::run({"compare", "-metric", "PSNR", file("reference.ppm"), image, "null:"});
        EXPECT_NE(r.exitCode, 2) << r.errors;
        try {
            return std::stod(r.errors);
        } catch (const std::exception&) {
            ADD_FAILURE() << "compare printed " << r.errors;
            return 0;
        }
    }

    vextest::ScratchDir dir;
};

TEST_P(TextureSourcePublish, ConvertsOrLeavesOutAndTells) {
    if (!vextest::requireTool("convert") || !vextest::requireTool("compare")) return;
    const Row& row = GetParam();
    make(row.file);
    if (HasFatalFailure()) return;
    const std::string output = file("quad.rvx");
    const vextest::CommandResult run = publish(row.file, output);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("vexhost: published " + output), std::string::npos) << run.errors;

    const std::string leftOut = "vexhost: texture " + file(row.file) + " left out: ";
    const size_t told = run.errors.find(leftOut);
    vextest::ScratchDir extracted;
    const std::vector<p3dtest::Image> textures = p3dtest::Textures(output, extracted.path());
    if (!row.published) {
        ASSERT_NE(told, std::string::npos) << run.errors;
        const size_t end = run.errors.find('\n', told);
        EXPECT_GT(end, told + leftOut.size()) << "no reason: " << run.errors;
        if (row.reason != nullptr) {
            EXPECT_EQ(run.errors.substr(told + leftOut.size(), end - told - leftOut.size()), row.reason);
        }
        EXPECT_TRUE(textures.empty());
        return;
    }
    EXPECT_EQ(told, std::string::npos) << run.errors;
    ASSERT_EQ(textures.size(), 1u);
    const std::string size = vextest::run({"identify", "-format", "%w %h", textures[0].file}).output;
    EXPECT_EQ(size, vextest::run({"identify", "-format", "%w %h", file("reference.ppm")}).output);
    tool({"convert", file("reference.ppm"), "-quality", "75", file("q75.jpg")});
    const double ours = psnr(textures[0].file), magick = psnr(file("q75.jpg"));
    EXPECT_GE(ours, magick - 2.0) << "ImageMagick's quality 75 gives " << magick << " dB";
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.file; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sources, TextureSourcePublish, ::testing::ValuesIn(kRows), RowName);

// Two textures whose paths have the same letters and digits stay two
// images, and a second publish of the model names them alike and writes
// the same stream.
TEST(TextureNamesPublish, TwoPathsOfOneLettersGiveTwoImagesAndPublishesAgree) {
    if (!vextest::requireTool("convert")) return;
    vextest::ScratchDir dir;
    ASSERT_EQ(vextest::run({"convert", "-size", "16x8", "gradient:red-orange", dir.file("w-1.png")}).exitCode, 0);
    ASSERT_EQ(vextest::run({"convert", "-size", "8x16", "gradient:blue-cyan", dir.file("w1.png")}).exitCode, 0);
    vextest::writeFile(dir.file("two.obj"),
                       "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                       "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                       "usemtl red\nf 1/1 2/2 3/3 4/4\nusemtl blue\nf 2/1 5/2 6/3 3/4\n");
    vextest::writeFile(dir.file("two.mtl"), "newmtl red\nmap_Kd w-1.png\nnewmtl blue\nmap_Kd w1.png\n");
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> streams;
    for (const char* output : {"first.rvx", "second.rvx"}) {
        vextest::ScratchDir tmp;
        const vextest::CommandResult run = vextest::run(
            {"env", "TMPDIR=" + tmp.path(), VEX_VEXHOST, "--output", dir.file(output), dir.file("two.obj")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        vextest::ScratchDir extracted;
        std::vector<std::string> titles;
        for (const p3dtest::Image& image : p3dtest::Images(dir.file(output), extracted.path()))
            if (image.role != "thumbnail") titles.push_back(image.title + " " + image.extents);
        names.push_back(titles);
        streams.push_back(p3dtest::ReadPackage(dir.file(output)).stream);
    }
    std::string letters;
    for (char c : dir.file("w1.png"))
        if (std::isalnum(static_cast<unsigned char>(c))) letters += c;
    EXPECT_EQ(names[0], (std::vector<std::string>{letters + " 0 0 16 8", letters + "_2 0 0 8 16"}));
    EXPECT_EQ(names[1], names[0]);
    ASSERT_FALSE(streams[0].empty());
    EXPECT_TRUE(streams[1] == streams[0]) << "the two .y3d entries differ";
}

}  // namespace
