// Images: golden records, the group 3X coding judged by a decoder of its
// own (whose code tables netpbm's g3topbm judges in turn), round trips and
// bad records.

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/testlib/TestSupport.h"
#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Group3X.h"
#include "y2d/YT_Image.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"

using namespace y2dtest;

namespace {

// Takes the first two bytes of le32's output, so any value above 0xFFFF loses its high bytes.
std::string le16(uint32_t v) { return le32(v).substr(0, 2); }

// Builds a colour map by calling set with the entry count and values; the scratch stream only
// serves that call.
YT_Color_Map map_of(const std::vector<uint32_t>& entries) {
    YT_Stream scratch;
    YT_Color_Map map;
    map.set(static_cast<int>(entries.size()), entries.data(), scratch);
    return map;
}

// ---------------------------------------------------------------------------
// A group 3X decoder written from the description of the format: each row
// is 0, 0 and then runs, white first; bits are taken from each byte's lowest
// bit upwards; codes are the T.4 modified Huffman codes listed below.

const char* const kWhiteCodes[] = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111", "01000",
    "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100", "0001000", "0010111",
    "0000011", "0000100", "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011",
    "00011010", "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010", "00001011",
    "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000", "01011001", "01011010",
    "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
    // makeup 64..1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101", "01101000",
    "01100111", "011001100", "011001101", "011010010", "011010011", "011010100", "011010101", "011010110",
    "011010111", "011011000", "011011001", "011011010", "011011011", "010011000", "010011001", "010011010",
    "011000", "010011011"};
// Laid out like the white table: 64 terminating codes for runs 0 to 63, then 27 makeup codes for
// 64 to 1728, 91 entries in all.
const char* const kBlackCodes[] = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100", "0000101",
    "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000", "0000001000", "00001100111",
    "00001101000", "00001101100", "00000110111", "00000101000", "00000010111", "00000011000", "000011001010",
    "000011001011", "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101", "000011010110",
    "000011010111", "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101", "000001010010",
    "000001010011", "000000100100", "000000110111", "000000111000", "000000100111", "000000101000",
    "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
    // makeup 64..1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Thirteen makeup codes shared by both colours, for runs from 1792 up to 2560 in steps of 64.
const char* const kExtendedCodes[] = {"00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
                                      "000000010100", "000000010101", "000000010110", "000000010111",
                                      "000000011100", "000000011101", "000000011110", "000000011111"};

// Code text -> run length, per colour.
std::map<std::string, int> code_book(bool black) {
    // Keys are the codes written as '0' and '1' characters, so the decoder can look up the bits
    // read so far.
    std::map<std::string, int> book;
    const char* const* table = black ? kBlackCodes : kWhiteCodes;
    // Indexes below 64 are terminating runs equal to the index. Makeup entries map to (i − 63) ×
    // 64, so index 64 gives 64 and index 90 gives 1728.
    for (int i = 0; i < 91; ++i)
        book[table[i]] = i < 64 ? i : (i - 63) * 64;
    // Extended code i gives 1792 + 64 × i, so index 12 gives 2560.
    for (int i = 0; i < 13; ++i)
        book[kExtendedCodes[i]] = 1792 + 64 * i;
    return book;
}

// A one-bit-per-pixel picture in the same layout as a binary PBM raster, so it can be filled from
// netpbm output or written back as PBM.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> bits;  // rows start on a new byte, 1 = black, most significant bit first
    // Each row takes (width + 7) / 8 bytes. For example, with width 10, pixel (9, 1) is in byte 1
    // × 2 + 1 = 3 at bit 7 − 1 = 6.
    bool pixel(int x, int y) const { return (bits[static_cast<size_t>(y) * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1; }
};

// Decodes ROWS rows of COLUMNS pixels; false on a code that is not in the books.
bool decode_group3x(const std::vector<uint8_t>& data, int rows, int columns, Bitmap& out) {
    // Index 0 holds the white codes and index 1 the black codes, so books[black] indexes the array
    // with the bool.
    const std::map<std::string, int> books[2] = {code_book(false), code_book(true)};
    out.width = columns;
    out.height = rows;
    // Starts all white; only black runs set bits below.
    out.bits.assign(static_cast<size_t>(rows) * ((columns + 7) / 8), 0);
    size_t bit = 0;
    // Reads bits from the lowest bit of each byte upwards and returns -1 once every byte has been
    // used.
    auto next = [&]() -> int {
        if (bit >= data.size() * 8)
            return -1;
        int b = (data[bit / 8] >> (bit % 8)) & 1;
        ++bit;
        return b;
    };
    for (int y = 0; y < rows; ++y) {
        // Each row must start with two zero bits; anything else fails the decode.
        if (next() != 0 || next() != 0)
            return false;
        int x = 0;
        bool black = false;
        while (x < columns) {
            int run = 0;
            for (;;) {  // makeup codes, then one terminating code
                std::string code;
                auto found = books[black].end();
                // Adds one bit at a time and stops at the first match. No code in the tables is
                // longer than 13 bits, so reaching 13 without a match means the data is bad.
                while (found == books[black].end() && code.size() < 13) {
                    int b = next();
                    if (b < 0)
                        return false;
                    code.push_back(b ? '1' : '0');
                    found = books[black].find(code);
                }
                if (found == books[black].end())
                    return false;
                run += found->second;
                // A terminating code (below 64) always ends the run; makeup codes add to it and
                // keep reading.
                if (found->second < 64)
                    break;
                // Without this check, a row that ends exactly on a makeup code would read one more
                // code from the bits that follow.
                if (x + run == columns)
                    break;  // a final run ends with its makeup code when its rest is 0
            }
            // A run that goes past the row is cut at the last column. White runs only move x,
            // because the bitmap starts cleared.
            for (int i = 0; i < run && x < columns; ++i, ++x)
                if (black)
                    out.bits[static_cast<size_t>(y) * ((columns + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            black = !black;
        }
    }
    return true;
}

// The same runs as standard group 3 (an end-of-line code before each row,
// codes most significant bit first), for netpbm's g3topbm.
std::string to_standard_group3(const Bitmap& bitmap) {
    // Builds the bit string as characters first, then packs it with the most significant bit
    // first, the opposite order from the group 3X form.
    std::string bits;
    auto put_run = [&](int n, bool black) {
        const char* const* table = black ? kBlackCodes : kWhiteCodes;
        // Runs of 2560 or more are sent as repeated copies of the largest extended code. The rest
        // is sent as one makeup code and one terminating code. For example, 2700 becomes 2560,
        // then makeup 2 (128, table[65]), then terminating 12.
        while (n >= 2560) {
            bits += kExtendedCodes[12];
            n -= 2560;
        }
        if (n >= 64) {
            int makeup = n / 64;
            // Makeup multiples up to 27 come from the colour's own table at index 63 + makeup; 28
            // to 39 use the shared extended codes from index 0.
            bits += makeup <= 27 ? table[63 + makeup] : kExtendedCodes[makeup - 28];
            n -= makeup * 64;
        }
        bits += table[n];
    };
    for (int y = 0; y < bitmap.height; ++y) {
        bits += "000000000001";
        // Every row starts in white. A row whose first pixel is black therefore emits a white run
        // of 0 before its first black run.
        bool black = false;
        int run = 0;
        for (int x = 0; x < bitmap.width; ++x) {
            if (bitmap.pixel(x, y) != black) {
                put_run(run, black);
                black = !black;
                run = 0;
            }
            ++run;
        }
        // Flushes the last run of the row, which the pixel loop never emits itself.
        put_run(run, black);
    }
    // Six end-of-line codes in a row close the page, as standard group 3 expects.
    for (int i = 0; i < 6; ++i)
        bits += "000000000001";
    // The final byte is padded with zero bits.
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

// Parses a binary PBM (P4).
bool parse_pbm(const std::string& pbm, Bitmap& out) {
    // Reads the magic and the two sizes as whitespace-separated words. It fails if the magic is
    // not P4 or any of them is missing.
    std::istringstream in(pbm);
    std::string magic;
    in >> magic >> out.width >> out.height;
    if (magic != "P4" || !in)
        return false;
    // Skips the single whitespace byte between the height and the raster.
    in.get();
    size_t size = static_cast<size_t>(out.height) * ((out.width + 7) / 8);
    out.bits.resize(size);
    in.read(reinterpret_cast<char*>(out.bits.data()), static_cast<std::streamsize>(size));
    // Succeeds only if the whole raster of height × row-bytes was present.
    return static_cast<size_t>(in.gcount()) == size;
}

// Writes the bits unchanged, because Bitmap's row layout is already the P4 layout.
std::string to_pbm(const Bitmap& b) {
    return "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n" +
           std::string(b.bits.begin(), b.bits.end());
}

// Compares pixel by pixel, so padding bits past the width in each row's last byte are ignored.
bool same_pixels(const Bitmap& a, const Bitmap& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// A picture whose rows hold runs of every length from 0 to 2700 of both colours.
Bitmap every_run_length() {
    // Two rows for each n from 0 to 2700 in steps of 9, which is 301 values and 602 rows. The
    // first row is white n, black 2899 − n, white 1. The second is white 0, black n + 1, white
    // 2899 − n.
    Bitmap b;
    b.width = 2900;
    std::vector<std::vector<int>> rows;
    for (int n = 0; n <= 2700; n += 9) {
        // At n = 2700 the black run is set to 1, so the row's runs total 2702 and the remaining
        // pixels stay white.
        rows.push_back({n, 2700 - n > 0 ? 2900 - n - 1 : 1, 1});
        rows.push_back({0, n + 1, 2900 - n - 1});
    }
    b.height = static_cast<int>(rows.size());
    size_t stride = (b.width + 7) / 8;
    b.bits.assign(stride * b.height, 0);
    for (int y = 0; y < b.height; ++y) {
        int x = 0;
        bool black = false;
        for (int run : rows[static_cast<size_t>(y)]) {
            // Runs are cut at the width, and pixels past the listed runs keep their cleared, white
            // value.
            for (int i = 0; i < run && x < b.width; ++i, ++x)
                if (black)
                    b.bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            black = !black;
        }
    }
    return b;
}

}  // namespace

// Checks the hand-written decoder's tables: the test picture is coded as standard group 3 and
// decoded by g3topbm, and the result must match. The test returns early if requireTool reports
// g3topbm missing.
TEST(Y2DGroup3X, TheDecodersTablesAgreeWithNetpbm) {
    if (!vextest::requireTool("g3topbm"))
        return;
    Bitmap source = every_run_length();
    vextest::CommandResult decoded = vextest::run({"g3topbm"}, to_standard_group3(source));
    ASSERT_EQ(0, decoded.exitCode) << decoded.errors;
    Bitmap back;
    ASSERT_TRUE(parse_pbm(decoded.output, back));
    EXPECT_TRUE(same_pixels(source, back));
}

TEST(Y2DGroup3X, NetpbmBitmapsDecodeBackToTheSameBits) {
    // Returns early if either netpbm tool is reported missing, since the picture list below needs
    // both.
    for (const char* tool : {"pbmmake", "pbmtext"})
        if (!vextest::requireTool(tool))
            return;
    std::vector<std::string> pictures = {
        vextest::run({"pbmmake", "-white", "37", "5"}).output,
        vextest::run({"pbmmake", "-black", "3000", "2"}).output,
        vextest::run({"pbmmake", "-gray", "65", "9"}).output,
        vextest::run({"pbmtext", "Group 3X: 0123456789 The quick brown fox"}).output,
        to_pbm(every_run_length()),
    };
    for (const std::string& pbm : pictures) {
        Bitmap source;
        ASSERT_TRUE(parse_pbm(pbm, source));
        std::vector<uint8_t> coded;
        // The encoder gets rows, then columns, then the raster and its byte count. The result is
        // judged by this file's own decoder, not by netpbm.
        ASSERT_EQ(YT_Result::Ok, yt_group3x_encode(source.height, source.width, source.bits.data(),
                                                   source.bits.size(), coded));
        Bitmap back;
        ASSERT_TRUE(decode_group3x(coded, source.height, source.width, back)) << source.width << "x" << source.height;
        EXPECT_TRUE(same_pixels(source, back)) << source.width << "x" << source.height;
    }
}

TEST(Y2DGroup3X, RowCodesFollowTheRuns) {
    // 8 white then 8 black: 00, white 8 (10011), black 8 (000101), packed
    // from each byte's lowest bit.
    std::vector<uint8_t> coded;
    uint8_t row[] = {0x00, 0xFF};
    // The codes take 2 + 5 + 6 = 13 bits, so the output is padded to two bytes.
    ASSERT_EQ(YT_Result::Ok, yt_group3x_encode(1, 16, row, 2, coded));
    EXPECT_EQ("6414", hex(coded));
    // A row beginning with black begins with the white code for 0 (00110101).
    uint8_t black_first[] = {0xF0};
    // With bits taken most significant first, 0xF0 makes all four pixels black.
    ASSERT_EQ(YT_Result::Ok, yt_group3x_encode(1, 4, black_first, 1, coded));
    // 00 00110101 011 (black 4)
    EXPECT_EQ("B01A", hex(coded));
    // Short data is refused.
    EXPECT_EQ(YT_Result::Bad_Data, yt_group3x_encode(3, 16, row, 2, coded));
    // Even very large dimensions with only two bytes of data must be refused, not encoded.
    EXPECT_EQ(YT_Result::Bad_Data, yt_group3x_encode(65535, 65535, row, 2, coded));
}

TEST(Y2DImage, JpegGoldenRecordAndPayload) {
    std::vector<uint8_t> jpeg = vextest::readFile(vextest::dataPath("y2d/photo-640x480.jpg"));
    ASSERT_EQ(20000u, jpeg.size());
    Writer w;
    size_t mark = w.size();
    // The record puts 640 before 480, while the constructor takes 480 first and rows() gives 480
    // on read-back. The head is 35 bytes and the whole record 20036. 20031 is that total less the
    // opening brace and the four size bytes.
    YT_Image image(480, 640, YT_Image::JPEG, 0, nullptr, 20000, jpeg.data(), YT_Logical_Point(0, 0),
                   YT_Logical_Point(640 * 1000, 480 * 1000), false);
    ASSERT_EQ(YT_Result::Ok, image.write(w.stream));
    std::string record = w.since(mark);
    std::string head = "{" + le32(20031) + le16(8) + le16(640) + le16(480) + le32(0) + le32(0) + le32(640000) +
                       le32(480000) + le32(0) + le32(20000);
    ASSERT_EQ(head.size() + 20000 + 1, record.size());
    EXPECT_EQ(hex(bytes_of(head)), hex(bytes_of(record.substr(0, head.size()))));
    EXPECT_EQ('}', record.back());

    vextest::ScratchDir dir;
    // The JPEG bytes sit between the fixed head and the closing brace. jpeginfo then checks them
    // as a stand-alone file.
    std::string payload = record.substr(head.size(), 20000);
    vextest::writeFile(dir.file("payload.jpg"), payload);
    if (!vextest::requireTool("jpeginfo"))
        return;
    vextest::CommandResult judged = vextest::run({"jpeginfo", "-c", dir.file("payload.jpg")});
    EXPECT_EQ(0, judged.exitCode) << judged.output << judged.errors;
    EXPECT_NE(std::string::npos, judged.output.find("OK")) << judged.output;

    // Read back, whole and one byte at a time.
    ASSERT_EQ(YT_Result::Ok, w.stream.close());
    for (bool bytewise : {false, true}) {
        Read_Back back = read_objects(w.data(), bytewise);
        ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
        auto* read = dynamic_cast<YT_Image*>(back.objects.at(1).get());
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(YT_Image::JPEG, read->format());
        EXPECT_EQ(480, read->rows());
        EXPECT_EQ(640, read->columns());
        EXPECT_EQ(YT_Logical_Point(640000, 480000), read->max_corner());
        ASSERT_EQ(20000u, read->data_size());
        EXPECT_EQ(0, std::memcmp(jpeg.data(), read->data(), 20000));
    }
}

TEST(Y2DImage, FormatsRoundTripInBothForms) {
    // 24 bytes of varied values (i × 37 + 1, wrapped to a byte) serve as the raster for every
    // image below.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 6; ++i)
        pixels.push_back(static_cast<uint8_t>(i * 37 + 1));
    YT_Color_Map two = map_of({0xFF000000, 0xFFFFFFFF});
    YT_Color_Map four = map_of({0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F000});
    std::vector<uint8_t> bitonal = {0x0F, 0xF0, 0xAA, 0x55, 0x00, 0xFF};
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        Writer w(binary);
        YT_Logical_Point lo(10, 20), hi(1010, 2020);
        YT_Image rgba(2, 3, YT_Image::RGBA, 7, nullptr, 24, pixels.data(), lo, hi, true);
        YT_Image rgb(2, 4, YT_Image::RGB, -3, nullptr, 24, pixels.data(), lo, hi, false);
        YT_Image indexed(3, 8, YT_Image::Indexed, 9, nullptr, 24, pixels.data(), lo, hi, false);
        YT_Group4_PNG_Image png(1, 1, YT_Raster::PNG, 4, nullptr, 24, pixels.data(), lo, hi, true);
        YT_Image coded(3, 16, YT_Image::Bitonal, 5, &two, 6, bitonal.data(), lo, hi, true);
        YT_Image mapped(2, 2, YT_Image::Mapped, 6, &four, 4, pixels.data(), lo, hi, false);
        YT_Group4_PNG_Image group4x(2, 2, YT_Raster::Group4X, 8, &four, 5, pixels.data(), lo, hi, false);
        YT_Group4_PNG_Image group4(2, 2, YT_Raster::Group4, 8, nullptr, 5, pixels.data(), lo, hi, false);
        // All eight rasters share one stream. Each is then compared with its read-back copy field
        // by field, in both forms and in both read modes.
        std::vector<YT_Raster*> images = {&rgba, &rgb, &indexed, &png, &coded, &mapped, &group4x, &group4};
        for (YT_Raster* image : images)
            ASSERT_EQ(YT_Result::Ok, image->write(w.stream)) << image->format();
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        for (bool bytewise : {false, true}) {
            Read_Back back = read_objects(w.data(), bytewise);
            ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
            // Two more objects than written: one before the first image and one after the last.
            ASSERT_EQ(images.size() + 2, back.objects.size());
            for (size_t i = 0; i < images.size(); ++i) {
                auto* read = dynamic_cast<YT_Raster*>(back.objects[i + 1].get());
                ASSERT_NE(nullptr, read);
                const YT_Raster& written = *images[i];
                EXPECT_EQ(written.class_code(), read->class_code());
                EXPECT_EQ(written.format(), read->format());
                EXPECT_EQ(written.identifier(), read->identifier());
                EXPECT_EQ(written.rows(), read->rows());
                EXPECT_EQ(written.columns(), read->columns());
                EXPECT_EQ(lo, read->min_corner());
                EXPECT_EQ(hi, read->max_corner());
                EXPECT_EQ(written.has_color_map(), read->has_color_map());
                EXPECT_EQ(written.color_map(), read->color_map());
                ASSERT_EQ(written.data_size(), read->data_size());
                EXPECT_EQ(0, std::memcmp(written.data(), read->data(), written.data_size())) << written.format();
            }
        }
    }
}

TEST(Y2DImage, RgbaPixelsTravelAsRedGreenBlueAlpha) {
    // The pixel is held in memory low byte first, so blue comes first. The record must carry red,
    // green, blue, alpha, as the expected 11 22 33 80 shows.
    uint32_t pixel = 0x80112233;  // alpha 0x80, red 0x11, green 0x22, blue 0x33
    uint8_t memory[4] = {0x33, 0x22, 0x11, 0x80};
    Writer w;
    size_t mark = w.size();
    YT_Image image(1, 1, YT_Image::RGBA, 0, nullptr, 4, memory, {}, {1, 1}, false);
    ASSERT_EQ(YT_Result::Ok, image.write(w.stream));
    std::string record = w.since(mark);
    // The last four data bytes sit just before the record's closing brace.
    EXPECT_EQ("11223380", hex(bytes_of(record.substr(record.size() - 5, 4))));
    ASSERT_EQ(YT_Result::Ok, w.stream.close());
    Read_Back back = read_objects(w.data());
    auto* read = dynamic_cast<YT_Image*>(back.objects.at(1).get());
    ASSERT_NE(nullptr, read);
    // Rebuilds the value from bytes read low first, matching how the pixel was laid out in memory.
    uint32_t value = read->data()[0] | read->data()[1] << 8 | read->data()[2] << 16 | uint32_t(read->data()[3]) << 24;
    EXPECT_EQ(pixel, value);
}

TEST(Y2DImage, AsciiRecordNamesItsFormat) {
    Writer w(false);
    size_t mark = w.size();
    uint8_t data[3] = {0xAB, 0x01, 0xFF};
    YT_Image image(1, 1, YT_Image::RGB, 12, nullptr, 3, data, {1, 2}, {3, 4}, false);
    ASSERT_EQ(YT_Result::Ok, image.write(w.stream));
    // The ASCII form names the format and lists the identifier, the size, both corners, then the
    // data count and the data in hex.
    EXPECT_EQ("\r\n(Image 'RGB' 12 1,1 1,2 3,4 (3 \r\n\tAB01FF))", w.since(mark));
}

TEST(Y2DImage, AsciiMappedImageNestsItsColourMap) {
    YT_Color_Map map = map_of({0xFF010203, 0x80FFFFFF});
    uint8_t data[2] = {0, 1};
    Writer w(false);
    size_t mark = w.size();
    YT_Image image(1, 2, YT_Image::Mapped, 3, &map, 2, data, {0, 0}, {2, 1}, false);
    ASSERT_EQ(YT_Result::Ok, image.write(w.stream));
    // Each colour map entry is printed as four components, with the top byte last: 0xFF010203
    // prints as 1,2,3,255.
    EXPECT_EQ("\r\n(Image 'mapped' 3 2,1 0,0 2,1 \r\n(ColorMap 2\r\n\t1,2,3,255 255,255,255,128) (2 \r\n\t0001))",
              w.since(mark));
    YT_Group4_PNG_Image counted(1, 2, YT_Raster::Group4X, 3, &map, 2, data, {0, 0}, {2, 1}, false);
    mark = w.size();
    ASSERT_EQ(YT_Result::Ok, counted.write(w.stream));
    EXPECT_EQ(0u, w.since(mark).find("\r\n(Group4PNGImage 'group 4X' 3 2,1 0,0 2,1 9 \r\n(ColorMap 2"));
}

TEST(Y2DImage, InvalidImagesAreRefusedBeforeWriting) {
    // Every image below must be refused with its own result before any byte reaches the stream.
    uint8_t data[4] = {};
    YT_Color_Map three = map_of({1, 2, 3});
    YT_Color_Map none = map_of({});
    YT_Color_Map too_many = map_of(std::vector<uint32_t>(257, 0));
    struct Case {
        YT_Image image;
        YT_Result::Enum expected;
    } cases[] = {
        {YT_Image(0, 1, YT_Image::RGB, 0, nullptr, 4, data, {}, {}, false), YT_Result::Improper_Use},
        {YT_Image(1, 1, YT_Image::RGB, 0, nullptr, 4, nullptr, {}, {}, false), YT_Result::Improper_Use},
        {YT_Image(1, 1, 9, 0, nullptr, 4, data, {}, {}, false), YT_Result::Not_For_This_Object},
        {YT_Image(1, 1, YT_Image::Mapped, 0, nullptr, 4, data, {}, {}, false), YT_Result::Write_Failed},
        {YT_Image(1, 1, YT_Image::Mapped, 0, &none, 4, data, {}, {}, false), YT_Result::Bad_Data},
        {YT_Image(1, 1, YT_Image::Mapped, 0, &too_many, 4, data, {}, {}, false), YT_Result::Bad_Data},
        {YT_Image(1, 1, YT_Image::Bitonal, 0, &three, 4, data, {}, {}, false), YT_Result::Improper_Use},
        {YT_Image(9, 8, YT_Image::Bitonal, 0, &too_many, 4, data, {}, {}, false), YT_Result::Improper_Use},
    };
    for (Case& c : cases) {
        Writer w;
        size_t mark = w.size();
        EXPECT_EQ(c.expected, c.image.write(w.stream));
        // A refused image leaves the stream exactly as it was.
        EXPECT_EQ("", w.since(mark));
    }
    YT_Color_Map two = map_of({0, 1});
    // Four bytes are too few for 9 rows of 8 columns, so this case is refused as Bad_Data.
    YT_Image short_data(9, 8, YT_Image::Bitonal, 0, &two, 4, data, {}, {}, false);
    Writer w;
    EXPECT_EQ(YT_Result::Bad_Data, short_data.write(w.stream));

    Writer rotated;
    rotated.stream.apply_transform = true;
    rotated.stream.transform_rotation = 45;
    YT_Image image(1, 1, YT_Image::RGB, 0, nullptr, 4, data, {}, {}, false);
    // A 45-degree rotation makes write throw a YT_Result::Enum instead of returning a result.
    EXPECT_THROW(image.write(rotated.stream), YT_Result::Enum);
}

TEST(Y2DImage, BadRecordsAreRefused) {
    // The 24 fixed bytes of a binary image record, from the first 16-bit size field up to the data
    // count.
    std::string body = le16(1) + le16(1) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
    struct Case {
        std::string record;
        YT_Result::Enum expected;
    } cases[] = {
        // data size 3 in a record that declares room for 4
        {"{" + le32(35) + le16(6) + body + le32(3) + "abc}", YT_Result::Bad_Data},
        // a huge data size that the record's own size matches, with nothing behind it
        {"{" + le32(0xFFFFFFFF) + le16(6) + body + le32(0xFFFFFFFF - 31), YT_Result::End_Of_File},
        {"{" + le32(34) + le16(6) + body + le32(3) + "abcX", YT_Result::Bad_Data},
        {"{" + le32(34) + le16(2) + body + le32(3) + "abc}", YT_Result::Bad_Data},  // bitonal is never read
        {"(Image 'sepia' 0 1,1 0,0 1,1 (1 00))", YT_Result::Unknown_Image_Format},
        {"(Image 'bitonal' 0 1,1 0,0 1,1 (1 00))", YT_Result::Bad_Data},
        {"(Image 'RGB' 0 1,1 0,0 1,1 1 00))", YT_Result::Bad_Data},
        {"(Image 'RGB' 0 70000,1 0,0 1,1 (1 00))", YT_Result::Bad_Data},
        {"(Image 'RGB' 0 1,1 0,0 1,1 (4000000000 00))", YT_Result::Bad_Data},
        {"(Image 'RGB' 0 1,1 0,0 1,1 (4000000000 00", YT_Result::End_Of_File},
    };
    for (const Case& c : cases) {
        // Each bad record is placed after a version 6.00 header, and reading stops with that
        // record's result.
        Read_Back back = read_objects(bytes_of("(Y2D V06.00)" + c.record));
        EXPECT_EQ(c.expected, back.result) << hex(bytes_of(c.record.substr(0, 40)));
    }
}

TEST(Y2DImage, ApplicationTransformMovesTheCorners) {
    uint8_t data[3] = {1, 2, 3};
    Writer w(false);
    w.stream.apply_transform = true;
    w.stream.transform_x_offset = 100;
    w.stream.transform_y_scale = 2.0;
    w.stream.transform_rotation = 180;
    size_t mark = w.size();
    YT_Image image(1, 1, YT_Image::RGB, 0, nullptr, 3, data, {10, 20}, {30, 40}, false);
    ASSERT_EQ(YT_Result::Ok, image.write(w.stream));
    // A = (110, 40), B = (130, 80) before the rotation; rotated by 180 the
    // corners swap: min is B's image, max A's.
    EXPECT_NE(std::string::npos, w.since(mark).find("2147483517,2147483567 2147483537,2147483607")) << w.since(mark);
    EXPECT_TRUE(image.transformed());
}

TEST(Y2DImage, BoundsAreTheCornersWithoutLineWeight) {
    const uint8_t pixels[5] = {1, 2, 3, 4, 5};
    YT_Logical_Point lo(10, 20), hi(300, 400);
    YT_Stream stream;
    // A line weight of 50 is set in the current state, but the bounds below must still equal the
    // image corners.
    stream.current_state().get<YT_Line_Weight>() = YT_Line_Weight(50);
    YT_Group4_PNG_Image image(2, 2, YT_Raster::Group4, 8, nullptr, 5, pixels, lo, hi, false);
    image.update_bounds(stream);
    EXPECT_TRUE(image.bounds_valid);
    EXPECT_EQ(lo, image.bounds_min);
    EXPECT_EQ(hi, image.bounds_max);
}
