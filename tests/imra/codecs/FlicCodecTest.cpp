#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/FlicCodec.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterToolSupport.h"

using namespace Imra;
using rastertool::RgbImage;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kFli = 0xAF11;
constexpr uint16_t kFlc = 0xAF12;

void append16(Bytes& b, uint32_t value) {
    b.push_back(static_cast<uint8_t>(value));
    b.push_back(static_cast<uint8_t>(value >> 8));
}

// A chunk of TYPE holding PAYLOAD and PAD bytes of filling that its size
// counts.
Bytes chunk(uint16_t type, const Bytes& payload, size_t pad = 0) {
    Bytes b(6, 0);
    putLe32(b.data(), static_cast<uint32_t>(6 + payload.size() + pad));
    putLe16(b.data() + 4, type);
    b.insert(b.end(), payload.begin(), payload.end());
    b.insert(b.end(), pad, 0);
    return b;
}

Bytes frameChunk(const std::vector<Bytes>& subChunks) {
    Bytes body;
    append16(body, static_cast<uint32_t>(subChunks.size()));
    body.insert(body.end(), 8, 0);
    for (const Bytes& sub : subChunks)
        body.insert(body.end(), sub.begin(), sub.end());
    return chunk(0xF1FA, body);
}

Bytes flicFile(uint16_t magic, int32_t frames, int32_t width, int32_t height, const std::vector<Bytes>& chunks) {
    Bytes b(128, 0);
    putLe16(&b[4], magic);
    putLe16(&b[6], static_cast<uint32_t>(frames));
    putLe16(&b[8], static_cast<uint32_t>(width));
    putLe16(&b[10], static_cast<uint32_t>(height));
    putLe16(&b[12], 8);
    putLe32(&b[16], magic == kFli ? 5 : 70);
    if (magic == kFlc)
        putLe32(&b[80], 128);
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    putLe32(&b[0], static_cast<uint32_t>(b.size()));
    return b;
}

// Colour packets: skip, count (0 for 256) and the triples.
struct ColorPacket {
    uint8_t skip;
    uint8_t count;
    Bytes rgb;
};

Bytes colors(const std::vector<ColorPacket>& packets) {
    Bytes b;
    append16(b, static_cast<uint32_t>(packets.size()));
    for (const ColorPacket& p : packets) {
        b.push_back(p.skip);
        b.push_back(p.count);
        b.insert(b.end(), p.rgb.begin(), p.rgb.end());
    }
    return b;
}

// 256 colours with components below LIMIT.
Bytes palette(int32_t limit) {
    Bytes rgb;
    for (int32_t i = 0; i < 256; ++i)
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i % limit), static_cast<uint8_t>((i * 7 + 3) % limit),
                               static_cast<uint8_t>((255 - i) % limit)});
    return rgb;
}

// Indexes of a WIDTH x HEIGHT frame: runs along the rows, varied down.
Bytes indexes(int32_t width, int32_t height, int32_t seed) {
    Bytes pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint8_t>((x / 5) * 17 + y * 3 + seed + (x % 3 == 0 && y % 2 ? x : 0)));
    return pixels;
}

// The byte-run coding of PIXELS: runs of three or more equal bytes, other
// bytes as literal packets.
Bytes byteRun(const Bytes& pixels, int32_t width, int32_t height) {
    Bytes b;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * width;
        b.push_back(0);
        for (int32_t x = 0; x < width;) {
            int32_t run = 1;
            while (x + run < width && run < 127 && row[x + run] == row[x])
                ++run;
            if (run >= 3) {
                b.push_back(static_cast<uint8_t>(run));
                b.push_back(row[x]);
                x += run;
                continue;
            }
            int32_t literal = 0;
            while (x + literal < width && literal < 127 &&
                   !(x + literal + 2 < width && row[x + literal] == row[x + literal + 1] &&
                     row[x + literal] == row[x + literal + 2]))
                ++literal;
            b.push_back(static_cast<uint8_t>(-literal));
            b.insert(b.end(), row + x, row + x + literal);
            x += literal;
        }
    }
    return b;
}

// Where two images of one size first differ, for the failure message.
std::string firstDifference(const RgbImage& a, const RgbImage& b) {
    for (size_t i = 0; i < std::min(a.rgb.size(), b.rgb.size()); ++i)
        if (a.rgb[i] != b.rgb[i])
            return "pixel " + std::to_string(i / 3 % a.width) + "," + std::to_string(i / 3 / a.width) + " component " +
                   std::to_string(i % 3) + ": " + std::to_string(a.rgb[i]) + " against " + std::to_string(b.rgb[i]);
    return "no pixel";
}

class FlicCodecTest : public rastertool::CodecFileTest<FlicFormatCodec> {
protected:
    RgbImage decode(const std::string& path) { return rastertool::codecDecode(codec, path); }
    // Whether Pillow loads the first frame of each of FILES.
    std::vector<bool> pillowReads(const std::vector<std::string>& files) {
        std::vector<std::string> argv = {vextest::kPython, "-c",
                                         "import sys\nfrom PIL import Image\nfor name in sys.argv[1:]:\n"
                                         "    try:\n        Image.open(name).load()\n        print('read')\n"
                                         "    except Exception as e:\n        print('refused')\n"};
        argv.insert(argv.end(), files.begin(), files.end());
        const std::string out = rastertool::runTool(argv);
        std::vector<bool> reads;
        for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
            reads.push_back(out.compare(at, 4, "read") == 0);
        EXPECT_EQ(reads.size(), files.size());
        return reads;
    }
    // ffmpeg's first frame of FILE, every component masked by MASK.
    RgbImage ffmpegFirstFrame(const std::string& file, uint8_t mask) {
        const std::string out = dir.file("first.ppm");
        ::unlink(out.c_str());
        rastertool::runTool({"ffmpeg", "-v", "error", "-nostdin", "-f", "flic", "-i", file, "-frames:v", "1",
                             "-pix_fmt", "rgb24", out});
        const Bytes bytes = vextest::readFile(out);
        RgbImage image = rastertool::parsePnm(std::string(bytes.begin(), bytes.end()));
        for (uint8_t& v : image.rgb)
            v &= mask;
        return image;
    }
};

// Files scripted from the chunk layout decode to ffmpeg's first frame.
TEST_F(FlicCodecTest, FirstFramesDecodeAsFfmpegDecodesThem) {
    ASSERT_TRUE(vextest::requireTool("ffmpeg"));
    // Copy chunks hold width x height bytes; ffmpeg takes their rows as
    // padded to four bytes, so the widths here are multiples of four.
    const int32_t w = 36, h = 23;
    const Bytes first = indexes(w, h, 0);
    std::vector<Bytes> later;
    for (int32_t i = 1; i < 20; ++i)
        later.push_back(frameChunk({chunk(16, indexes(w, h, i * 11))}));

    // Byte delta: lines 3 and 4 from the top, a column skip, a copy and a
    // repeat each.
    Bytes lc;
    append16(lc, 3);
    append16(lc, 2);
    for (int line = 0; line < 2; ++line)
        lc.insert(lc.end(), {2, 4, 3, 200, 201, 202, 1, static_cast<uint8_t>(-5), static_cast<uint8_t>(77 + line)});

    // Word delta on a 64-wide frame: one changed line, two skipped, the
    // last pixel of a line set, then a line with a copy and a repeat.
    const int32_t ww = 64, wh = 9;
    Bytes wd;
    append16(wd, 2);
    append16(wd, 1);
    wd.insert(wd.end(), {10, 2, 1, 2, 3, 4});
    append16(wd, 0xFFFE);
    append16(wd, 0x8000 | 99);
    append16(wd, 2);
    wd.insert(wd.end(), {0, 1, 9, 8, 6, static_cast<uint8_t>(-3), 5, 6});

    struct Case {
        const char* name;
        int32_t width, height;
        uint8_t mask;
        Bytes file;
    };
    std::vector<Case> cases;
    {
        std::vector<Bytes> chunks = {chunk(0xF100, Bytes(20, 1)),
                                     frameChunk({chunk(4, colors({{0, 0, palette(256)}})),
                                                 chunk(15, byteRun(first, w, h), 5)})};
        chunks.insert(chunks.end(), later.begin(), later.end());
        cases.push_back({"FLC prefix, padded byte run, 20 frames", w, h, 0xFF, flicFile(kFlc, 20, w, h, chunks)});
    }
    {
        std::vector<Bytes> chunks = {frameChunk({chunk(11, colors({{0, 0, palette(64)}})), chunk(16, first)})};
        chunks.insert(chunks.end(), later.begin(), later.end());
        cases.push_back({"FLI 64 levels and copy", w, h, 0xFC, flicFile(kFli, 20, w, h, chunks)});
    }
    {
        cases.push_back({"colours by packet, black, byte delta", w, h, 0xFF,
                         flicFile(kFlc, 2, w, h,
                                  {frameChunk({chunk(4, colors({{0, 0, palette(256)}})), chunk(16, first),
                                               chunk(4, colors({{1, 2, {9, 8, 7, 6, 5, 4}}, {200, 1, {1, 2, 3}}})),
                                               chunk(13, {}), chunk(12, lc)}),
                                   later[0]})});
    }
    {
        const Bytes base = indexes(ww, wh, 5);
        cases.push_back({"padded colours, copy, word delta", ww, wh, 0xFF,
                         flicFile(kFlc, 1, ww, wh,
                                  {frameChunk({chunk(4, colors({{0, 0, palette(256)}}), 3), chunk(16, base),
                                               chunk(7, wd)})})});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put(std::string(c.name) + ".flc", c.file);
        RgbImage ours = decode(path);
        ASSERT_EQ(ours.width, c.width);
        ASSERT_EQ(ours.height, c.height);
        const RgbImage theirs = ffmpegFirstFrame(path, c.mask);
        EXPECT_EQ(ours, theirs) << firstDifference(ours, theirs);
    }
}

// The first frame's pixels and palette of BYTES.
struct Decoded {
    bool frame = false;
    Bytes pixels;
    Bytes palette;
};

TEST_F(FlicCodecTest, ChunkDecodingCorners) {
    const int32_t w = 6, h = 4;
    const auto decodeBytes = [&](const Bytes& file) {
        Decoded d;
        auto frame = frameOf(put("c.flc", file));
        if (!frame)
            return d;
        d.frame = true;
        d.palette = rastertool::paletteOf(*frame);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t y = 0; y < rows->getNumRows(); ++y) {
            rows->getRow(row);
            d.pixels.insert(d.pixels.end(), row.getData(), row.getData() + row.getSize());
            rows->next();
        }
        rows->finish();
        return d;
    };
    const Bytes picture = indexes(w, h, 1);
    const auto withFrame = [&](const std::vector<Bytes>& subChunks, int32_t frames = 1) {
        return flicFile(kFlc, frames, w, h, {frameChunk(subChunks)});
    };

    // A byte-run frame and a copy frame of one picture are the same.
    EXPECT_EQ(decodeBytes(withFrame({chunk(15, byteRun(picture, w, h))})).pixels, picture);
    EXPECT_EQ(decodeBytes(withFrame({chunk(16, picture)})).pixels, picture);

    // 64 levels: components 0 to 252 in steps of 4; count 0 sets all 256.
    const Decoded levels = decodeBytes(withFrame({chunk(11, colors({{0, 0, palette(64)}}))}));
    Bytes shifted = palette(64);
    for (uint8_t& v : shifted)
        v = static_cast<uint8_t>(v << 2);
    EXPECT_EQ(levels.palette, shifted);
    EXPECT_EQ(*std::max_element(levels.palette.begin(), levels.palette.end()), 252);

    struct Case {
        const char* name;
        Bytes file;
        Bytes pixels;  // empty: all zero
    };
    Bytes wordDelta;
    append16(wordDelta, 1);
    append16(wordDelta, 0xFFFE);  // skip 2 lines
    append16(wordDelta, 1);
    wordDelta.insert(wordDelta.end(), {1, 1, 7, 0});
    Bytes twoSkipped(size_t(w) * h, 0);
    twoSkipped[2 * w + 1] = 7;
    Bytes lastPixel;
    append16(lastPixel, 1);
    append16(lastPixel, 0x8000 | 5);
    append16(lastPixel, 0);
    Bytes lastSet(size_t(w) * h, 0);
    lastSet[w - 1] = 5;
    // Byte delta far outside the frame: lines past the bottom, a column
    // past the right edge, a run across it.
    Bytes outside;
    append16(outside, 3);
    append16(outside, 3);
    outside.insert(outside.end(), {2, 4, static_cast<uint8_t>(-9), 9, 250, 1, 3});
    outside.insert(outside.end(), {1, 0, 2, 1, 2});
    outside.insert(outside.end(), {1, 0, 1, 5});
    Bytes outsideSet(size_t(w) * h, 0);
    outsideSet[3 * w + 4] = 9;
    outsideSet[3 * w + 5] = 9;
    Bytes runPast;
    runPast.insert(runPast.end(), {0, 100, 3});  // a run of 100 in a row of 6
    for (int32_t y = 1; y < h; ++y)
        runPast.insert(runPast.end(), {0, static_cast<uint8_t>(-6), 1, 2, 3, 4, 5, 6});
    Bytes runPastSet(size_t(w) * h, 0);
    std::fill(runPastSet.begin(), runPastSet.begin() + w, 3);
    for (int32_t y = 1; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            runPastSet[y * w + x] = static_cast<uint8_t>(x + 1);
    // A copy chunk that ends inside row 1: the rest of the frame stays 0.
    const Bytes partCopied(picture.begin(), picture.begin() + w + w / 2);
    Bytes partCopiedSet(size_t(w) * h, 0);
    std::copy(partCopied.begin(), partCopied.end(), partCopiedSet.begin());
    Bytes badSize = withFrame({chunk(16, picture)});
    putLe32(&badSize[128 + 16], 5);
    Bytes pastEnd = withFrame({chunk(16, picture)});
    putLe32(&pastEnd[128 + 16], 1000);
    const std::vector<Case> cases = {
        {"word delta skips 2 lines", withFrame({chunk(7, wordDelta)}), twoSkipped},
        {"word delta sets the last pixel", withFrame({chunk(7, lastPixel)}), lastSet},
        {"byte delta clipped to the frame", withFrame({chunk(12, outside)}), outsideSet},
        {"byte run clipped to the row", withFrame({chunk(15, runPast)}), runPastSet},
        {"black after copy", withFrame({chunk(16, picture), chunk(13, {})}), {}},
        {"copy of a row and a half", withFrame({chunk(16, partCopied)}), partCopiedSet},
        {"black between copies", withFrame({chunk(16, picture), chunk(13, {}), chunk(16, partCopied)}),
         partCopiedSet},
        {"prefix chunk uses no frame budget",
         flicFile(kFlc, 1, w, h, {chunk(0xF100, Bytes(10, 0)), frameChunk({chunk(16, picture)})}), picture},
        {"unknown chunks are passed over", withFrame({chunk(0x55, Bytes(7, 1)), chunk(16, picture)}), picture},
        {"an empty copy chunk changes nothing", withFrame({chunk(16, picture), chunk(16, {})}), picture},
        {"chunk size below 6 cuts the frame", badSize, {}},
        {"chunk past the end of the file ends the walk", pastEnd, {}},
        {"second frame never applied", flicFile(kFlc, 2, w, h, {frameChunk({}), frameChunk({chunk(16, picture)})}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decodeBytes(c.file);
        ASSERT_TRUE(d.frame);
        EXPECT_EQ(d.pixels, c.pixels.empty() ? Bytes(size_t(w) * h, 0) : c.pixels);
    }

    // Colour indexes past 255 are dropped.
    const Decoded high =
        decodeBytes(withFrame({chunk(4, colors({{250, 0, Bytes(3 * 256, 40)}, {3, 2, {1, 2, 3, 4, 5, 6}}}))}));
    EXPECT_EQ(high.palette[3 * 249], 0);
    EXPECT_EQ(high.palette[3 * 250], 40);
    EXPECT_EQ(high.palette[3 * 255 + 2], 40);
}

// A first frame chunk that declares one byte more than the file holds: its
// colour and byte-run chunks lie whole inside the file and are applied.
TEST_F(FlicCodecTest, FrameChunkPastTheEndKeepsItsWholeSubChunks) {
    const int32_t w = 9, h = 5;
    const Bytes picture = indexes(w, h, 7);
    const Bytes rgb = palette(256);
    Bytes file = flicFile(kFlc, 1, w, h,
                          {frameChunk({chunk(4, colors({{0, 0, rgb}})), chunk(15, byteRun(picture, w, h))})});
    putLe32(&file[128], le32(&file[128]) + 1);
    auto frame = frameOf(put("long.flc", file));
    ASSERT_TRUE(frame);
    EXPECT_EQ(rastertool::paletteOf(*frame), rgb);
    EXPECT_EQ(static_cast<FlicReadFileFrame*>(frame.get())->pixels(), picture);

    // A sub-chunk that itself reaches past the end is not applied, and
    // what came before it stays.
    Bytes cut = flicFile(kFlc, 1, w, h, {frameChunk({chunk(4, colors({{0, 0, rgb}})), chunk(16, picture)})});
    cut.pop_back();
    frame = frameOf(put("cut.flc", cut));
    ASSERT_TRUE(frame);
    EXPECT_EQ(rastertool::paletteOf(*frame), rgb);
    EXPECT_EQ(static_cast<FlicReadFileFrame*>(frame.get())->pixels(), Bytes(size_t(w) * h, 0));
}

TEST_F(FlicCodecTest, FramesSizesAndProperties) {
    const Bytes picture = indexes(5, 3, 2);
    std::vector<Bytes> chunks;
    for (int32_t i = 0; i < 20; ++i)
        chunks.push_back(frameChunk({chunk(16, i == 0 ? picture : indexes(5, 3, i))}));
    auto frame = frameOf(put("f.fli", flicFile(kFli, 20, 5, 3, chunks)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(reader->getNumFrames(), 20);
    EXPECT_EQ(reader->openFrame(1), nullptr);
    EXPECT_EQ(frame->getFrameIndex(), 0);
    EXPECT_EQ(frame->getDataModelKind(), kPaletteKind);
    EXPECT_EQ(frame->getPixelType(), kPixel8Bit);
    EXPECT_EQ(frame->getBitsPerPixel(), 8);
    EXPECT_EQ(frame->getPaletteSize(), 256);
    EXPECT_TRUE(frame->supportsAccess(kAccessSequential));
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));
    EXPECT_EQ(static_cast<FlicReadFileFrame*>(frame.get())->pixels(), picture);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    EXPECT_NE(dynamic_cast<FlicPropertySetIterator*>(set.get()), nullptr);
    EXPECT_EQ(set->getCount(), 0);
    EXPECT_EQ(frame->getPropertyById(kDensityProperty), nullptr);
    EXPECT_EQ(codec.openWriteFile(), nullptr);

    struct Case {
        const char* name;
        Bytes file;
        int32_t frames;
        bool frame;
    };
    const Bytes good = flicFile(kFlc, 1, 5, 3, {frameChunk({chunk(16, picture)})});
    const std::vector<Case> cases = {
        {"header cut", Bytes(good.begin(), good.begin() + 100), 0, false},
        {"width 0", flicFile(kFlc, 1, 0, 3, {}), 1, false},
        {"height 0", flicFile(kFlc, 1, 5, 0, {}), 1, false},
        {"no frames", flicFile(kFlc, 0, 5, 3, {}), 0, false},
        // Described, not decoded: its rows are refused.
        {"65535 x 65535 pixels", flicFile(kFlc, 1, 65535, 65535, {}), 1, true},
        {"header only", flicFile(kFlc, 3, 5, 3, {frameChunk({})}), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = frameOf(put("s.flc", c.file));
        EXPECT_EQ(reader->getNumFrames(), c.frames);
        EXPECT_EQ(f != nullptr, c.frame);
        if (f == nullptr)
            continue;
        std::unique_ptr<RowIteratorInterface> rows(f->createRowIterator());
        const bool huge = std::string(c.name) == "65535 x 65535 pixels";
        EXPECT_EQ(rows->getNumRows(), huge ? 0 : 3);
        EXPECT_EQ(codectest::readFailureOf(*rows),
                  huge ? "FLIC frame of 65535 x 65535 pixels is beyond the limit of 268435456 pixels" : "");
    }
}

// A file that ends before its first frame's header, or before that
// frame's first chunk, holds no frame: its rows tell so, whatever size its
// header declares. One that ends before a chunk the first frame counts is
// whole, or whose chunk before or inside that frame declares less than its
// header, is cut there and says so. The next frame chunk ends the first
// frame, whatever its budget; a frame of no chunks, and a file that ends
// after the chunks its frame counts, are read. Pillow refuses what is
// refused here and reads the rest, but for three cases it reads otherwise
// (marked): it takes a copy chunk's pixels whatever size the chunk
// declares, does not take a file whose frame counts more chunks than it
// holds, and refuses a black chunk.
TEST_F(FlicCodecTest, FilesWithoutAWholeFirstFrameAreRefused) {
    const std::string noFrame = "FLIC file holds no frame: ";
    const Bytes picture = indexes(4, 2, 3);
    const Bytes framed = flicFile(kFlc, 1, 4, 2, {frameChunk({chunk(16, picture), chunk(13, {})})});
    const auto cut = [](const Bytes& file, size_t size) { return Bytes(file.begin(), file.begin() + size); };
    // A chunk whose size field says SIZE.
    const auto declaring = [](Bytes c, uint32_t size) {
        putLe32(c.data(), size);
        return c;
    };
    // The first frame's chunks: the palette, then the copy chunk (cut
    // after the palette, as a file cut in its first frame is).
    const Bytes colorChunk = chunk(4, colors({{0, 0, palette(256)}}));
    const Bytes colored = flicFile(kFlc, 2, 4, 2, {frameChunk({colorChunk, chunk(16, picture)}), frameChunk({})});
    const size_t afterColors = 128 + 16 + colorChunk.size();
    Bytes shortFrame = flicFile(kFlc, 1, 4, 2, {frameChunk({chunk(16, picture)})});
    putLe32(&shortFrame[128], 10);
    // Three chunks counted, one present, then the next frame.
    Bytes overCounted = flicFile(kFlc, 2, 4, 2, {frameChunk({chunk(16, picture)}), frameChunk({})});
    putLe16(&overCounted[128 + 6], 3);
    struct Case {
        const char* name;
        Bytes file;
        std::string failure;  // empty: read
        bool pillowJudges = true;
    };
    const std::vector<Case> cases = {
        {"320 x 200 header", codectest::flicHeader(320, 200), noFrame + "it ends before the header of its first frame"},
        {"65500 x 4096 header", codectest::flicHeader(65500, 4096),
         noFrame + "it ends before the header of its first frame"},
        {"inside the first chunk header", cut(framed, 131), noFrame + "it ends inside the header of its first frame"},
        {"inside the frame's own header", cut(framed, 140), noFrame + "it ends inside the header of its first frame"},
        {"before the first chunk of the frame", cut(framed, 144),
         noFrame + "it ends before the header of the first chunk of its first frame"},
        {"inside the header of the frame's first chunk", cut(framed, 147),
         noFrame + "it ends inside the header of the first chunk of its first frame"},
        {"inside a chunk before the frame", cut(flicFile(kFlc, 1, 4, 2, {chunk(0xF100, Bytes(20, 1))}), 140),
         noFrame + "it ends inside a chunk before its first frame"},
        {"after a whole chunk before the frame", flicFile(kFlc, 1, 4, 2, {chunk(0xF100, Bytes(20, 1))}),
         noFrame + "it ends before the header of its first frame"},
        {"a chunk of 4 bytes before the frame", flicFile(kFlc, 1, 4, 2, {declaring(chunk(0xF100, {}), 4)}),
         noFrame + "a chunk before its first frame declares 4 bytes, fewer than its 6-byte header"},
        {"a frame chunk of 10 bytes", shortFrame,
         noFrame + "its first frame chunk declares 10 bytes, fewer than its 16-byte header"},
        {"the frame's first chunk of 5 bytes", flicFile(kFlc, 1, 4, 2, {frameChunk({declaring(chunk(16, picture), 5)})}),
         noFrame + "the first chunk of its first frame declares 5 bytes, fewer than its 6-byte header", false},
        {"inside the frame's first chunk", cut(framed, 150), "FLIC file ends inside a chunk of its first frame"},
        {"after the palette, before the next chunk", cut(colored, afterColors),
         "FLIC file ends before the header of chunk 2 of its first frame"},
        {"after the palette, inside the next chunk's header", cut(colored, afterColors + 3),
         "FLIC file ends inside the header of chunk 2 of its first frame"},
        {"after the palette, inside the next chunk", cut(colored, afterColors + 9),
         "FLIC file ends inside a chunk of its first frame"},
        {"the frame's second chunk of 0 bytes",
         flicFile(kFlc, 1, 4, 2, {frameChunk({colorChunk, declaring(chunk(16, picture), 0)})}),
         "FLIC file is cut at chunk 2 of its first frame: it declares 0 bytes, fewer than its 6-byte header"},
        {"after the frame's chunks, inside the next frame", cut(colored, colored.size() - 3), ""},
        {"the next frame chunk ends the frame", overCounted, "", false},
        {"a next frame chunk of 0 bytes", flicFile(kFlc, 2, 4, 2, {frameChunk({chunk(16, picture)}),
                                                                   declaring(chunk(0xF1FA, {}), 0)}),
         ""},
        {"a frame of no chunks", flicFile(kFlc, 1, 4, 2, {frameChunk({})}), ""},
        {"a whole frame", framed, "", false},
        {"a whole frame of a palette and a copy", colored, ""},
    };
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paths.push_back(put("n" + std::to_string(paths.size()) + ".flc", c.file));
        auto frame = frameOf(paths.back());
        ASSERT_TRUE(frame);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(codectest::readFailureOf(*rows), c.failure);
    }
    const std::vector<bool> pillow = pillowReads(paths);
    for (size_t i = 0; i < cases.size() && i < pillow.size(); ++i) {
        if (cases[i].pillowJudges) {
            EXPECT_EQ(pillow[i], cases[i].failure.empty()) << cases[i].name;
        }
    }
}

// Every cut of each scripted file reads to a defined result.
TEST_F(FlicCodecTest, EveryTruncationReads) {
    const int32_t w = 7, h = 5;
    const Bytes picture = indexes(w, h, 4);
    Bytes lc;
    append16(lc, 1);
    append16(lc, 2);
    lc.insert(lc.end(), {1, 2, 2, 9, 9, 1, 0, static_cast<uint8_t>(-3), 4});
    Bytes wd;
    append16(wd, 1);
    append16(wd, 0xFFFF);
    append16(wd, 1);
    wd.insert(wd.end(), {1, static_cast<uint8_t>(-2), 3, 4});
    const std::vector<Bytes> files = {
        flicFile(kFlc, 2, w, h,
                 {chunk(0xF100, Bytes(4, 0)),
                  frameChunk({chunk(4, colors({{0, 0, palette(256)}})), chunk(15, byteRun(picture, w, h))}),
                  frameChunk({chunk(16, picture)})}),
        flicFile(kFli, 1, w, h,
                 {frameChunk({chunk(11, colors({{2, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}}})), chunk(16, picture, 2),
                              chunk(12, lc), chunk(7, wd)})}),
    };
    for (const Bytes& whole : files) {
        for (size_t cut = 0; cut <= whole.size(); ++cut) {
            auto frame = frameOf(put("t.flc", Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))));
            ASSERT_EQ(frame != nullptr, cut >= 128) << cut;
            if (frame) {
                EXPECT_EQ(static_cast<FlicReadFileFrame*>(frame.get())->pixels().size(), size_t(w) * h);
            }
        }
    }
}

}  // namespace
