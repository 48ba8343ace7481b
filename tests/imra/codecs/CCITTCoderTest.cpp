// The fax coder: hand-built code streams for the decoder's paths and its
// damaged-input answers, the encoder's exact bits, round trips over modes,
// options and bit orders, and both directions judged by libtiff's and
// netpbm's own fax coders.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BitonalPages.h"
#include "CodecTestSupport.h"
#include "imra/codecs/CCITTCodes.h"
#include "imra/codecs/CCITTCoder.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using bitonal::Page;

namespace {

// Bits as transmitted, packed first bit first into bytes.
class BitString {
public:
    // Appends the low LENGTH bits of BITS, highest first, so add(0x5, 3) appends 1, 0, 1; a length
    // of zero appends nothing.
    BitString& add(uint32_t bits, int length) {
        for (int i = length - 1; i >= 0; --i)
            _bits.push_back(((bits >> i) & 1) != 0);
        return *this;
    }
    BitString& add(ccitt::Code code) { return add(code.bits, code.length); }
    // RUN indexes the terminating table directly, so it must lie inside that table; longer runs
    // are built by adding a make-up code first and then a terminating code, as the tests below do.
    BitString& white(int32_t run) { return add(ccitt::kWhiteTerminating[run]); }
    BitString& black(int32_t run) { return add(ccitt::kBlackTerminating[run]); }
    BitString& eol() { return add(ccitt::kEol); }

    // Rounds up to whole bytes and leaves the unused tail of the last byte zero, so 12 bits give
    // two bytes whose last four bits are 0. Bit i lands in byte i / 8 under mask 0x80 >> (i % 8),
    // so bit 9 sets 0x40 of byte 1.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out((_bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < _bits.size(); ++i)
            if (_bits[i])
                out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }

private:
    // Holds one entry per transmitted bit, in the order they were added.
    std::vector<bool> _bits;
};

// Codes the whole page with one encodeBlock call and keeps only the bytes it reports. Order 1 is
// the order the hand-built streams use; the other-order test shows that 0 and 7 both give the
// byte-reversed stream.
std::vector<uint8_t> encode(const Page& page, int32_t mode, int32_t bitOrder = 1, int32_t options = 0) {
    std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
    encoder->setup(mode, bitOrder, options, page.width);
    // A row's code takes at most three quarters of a byte a pixel, plus its
    // EOL and tag.
    std::vector<uint8_t> out(static_cast<size_t>(page.width + 8) * page.height + 64);
    int32_t produced = 0;
    // A failed call is recorded but does not stop the helper, so the caller still gets the bytes
    // produced up to that point.
    EXPECT_TRUE(encoder->encodeBlock(page.bits.data(), static_cast<int32_t>(page.bits.size()), out.data(),
                                     static_cast<int32_t>(out.size()), produced));
    out.resize(static_cast<size_t>(produced));
    return out;
}

// Pairs the decoded rows with decodeBlock's answer, which the tests show is false when the input
// ends early or EOFB arrives before the last row.
struct Decoded {
    Page page;
    bool complete = false;
};

// Decodes HEIGHT rows into a page first filled with FILL (the bits past
// the width keep it).
Decoded decode(const std::vector<uint8_t>& data, int32_t mode, int32_t bitOrder, int32_t width, int32_t height,
               uint8_t fill = 0) {
    Decoded decoded;
    decoded.page = bitonal::blankPage(width, height);
    // A non-zero FILL makes every byte the decoder leaves alone stand out from the bytes it paints
    // white.
    std::fill(decoded.page.bits.begin(), decoded.page.bits.end(), fill);
    std::unique_ptr<CCITTDecoder> decoder(createCCITTDecoder());
    decoder->setup(mode, bitOrder, width);
    decoded.complete = decoder->decodeBlock(data.data(), static_cast<int32_t>(data.size()), decoded.page.bits.data(),
                                            static_cast<int32_t>(decoded.page.bits.size()));
    return decoded;
}

// The page with the bits past its width cleared in every row.
Page trimmed(Page page) {
    // Keeps only the top width % 8 bits of each row's last byte: for width 101 that is 5 bits, and
    // the mask is 0xFF << 3, or 0xF8. Widths that are a multiple of 8 are returned as they are.
    // The samples may have set bits past the width, for example the all-black page, while decoded
    // rows have zeros there, so comparisons go through this helper.
    if (page.width % 8 != 0)
        for (int32_t r = 0; r < page.height; ++r)
            page.row(r)[page.rowBytes() - 1] &= static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    return page;
}

// Maps each byte through ccitt::kReversedBytes; the tests use the result as the same stream in the
// other bit order.
std::vector<uint8_t> reversedBytes(std::vector<uint8_t> bytes) {
    for (uint8_t& byte : bytes)
        byte = ccitt::kReversedBytes[byte];
    return bytes;
}

// The three coding modes that every round-trip and bit-order test goes through.
constexpr int32_t kModes[] = {kCCITTOneDimensional, kCCITTTwoDimensional, kCCITTGroup4};

struct NamedPage {
    const char* name;
    Page page;
};

// Each page aims at a different coder path: isolated pixels, a width that is not a multiple of 8,
// dense and sparse noise, long runs, a page with no white at all, and a page only one pixel wide.
std::vector<NamedPage> samplePages() {
    Page black = bitonal::blankPage(37, 5);
    // This also sets the three bits past the 37-pixel width in each row, so it checks that
    // comparisons go through trimmed().
    std::fill(black.bits.begin(), black.bits.end(), 0xFF);
    // Long runs around the make-up boundaries (64, 1728, 1792, 2560, 2624).
    Page longRuns = bitonal::blankPage(6000, 4);
    // Span k of a row is black when k + r is even. Row 0 therefore runs black 64, white 1728,
    // black 2624, white 65, black 1519, and row 1 is the complement except for pixel 4480, which
    // no span covers and so stays white in every row.
    const int32_t edges[][2] = {{0, 64}, {64, 1792}, {1792, 4416}, {4416, 4480}, {4481, 6000}};
    for (int32_t r = 0; r < 4; ++r)
        for (const auto& edge : edges)
            if ((&edge - edges + r) % 2 == 0)
                for (int32_t x = edge[0]; x < edge[1]; ++x)
                    longRuns.set(x, r);
    // With a width of 1, each row is a single run, and seven padding bits follow it in the row's
    // byte.
    Page column = bitonal::blankPage(1, 6);
    column.set(0, 1);
    column.set(0, 2);
    column.set(0, 5);
    return {
        {"checkerboard 1", bitonal::checkerboard(64, 16, 1)},
        {"checkerboard 3, odd width", bitonal::checkerboard(101, 23, 3)},
        {"noise", bitonal::noise(203, 31, 7)},
        {"sparse noise", bitonal::noise(1728, 12, 9, 40)},
        {"text-like", bitonal::textLike(640, 120, 3)},
        {"all black", black},
        {"long runs", longRuns},
        {"one column", column},
    };
}

// A Group 4 row that is all white against the all-white first reference is a single V0, so the
// whole stream is that code, the end-of-block mark and the padding.
TEST(CCITTCoder, WhiteGroup4RowCodesToFourBytesAndBack) {
    const Page white = bitonal::blankPage(1728, 1);
    const std::vector<uint8_t> coded = encode(white, kCCITTGroup4);
    // V0, EOFB (two EOLs), zero fill.
    EXPECT_EQ(coded, (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));
    // The 0xFF fill proves that the decoder wrote all 216 bytes (1728 / 8) of the row.
    const Decoded decoded = decode(coded, kCCITTGroup4, 1, 1728, 1, 0xFF);
    EXPECT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.page.bits, std::vector<uint8_t>(216, 0));
}

TEST(CCITTCoder, LongRunTakesTheLargestMakeUpCodesFirst) {
    const Page white = bitonal::blankPage(5000, 1);
    BitString expected;
    // 5000 = 2560 + 2432 + 8: the largest make-up code that fits (index 12) is taken first, then
    // the largest that fits the remaining 2440 (index 10), and the remaining 8 is a terminating
    // code. kCCITTNoEol leaves out the EOL, so only run codes appear.
    expected.add(ccitt::kExtendedMakeUp[12]).add(ccitt::kExtendedMakeUp[10]).white(8);
    EXPECT_EQ(encode(white, kCCITTOneDimensional, 1, kCCITTNoEol), expected.bytes());

    // Runs of 64 and 1728 use their colour's make-up codes, 1792 the
    // shared ones; a black run follows a white run of 0.
    Page page = bitonal::blankPage(1792 + 64, 1);
    for (int32_t x = 0; x < 1792; ++x)
        page.set(x, 0);
    BitString runs;
    runs.white(0).add(ccitt::kExtendedMakeUp[0]).black(0).add(ccitt::kWhiteMakeUp[0]).white(0);
    EXPECT_EQ(encode(page, kCCITTOneDimensional, 1, kCCITTNoEol), runs.bytes());
}

// The tag bit after each EOL of a mode-1 stream, and whether the EOL ends
// on a byte boundary.
struct Tag {
    // The bit that follows the EOL's final 1.
    int bit;
    // True when the EOL's final 1 is the last bit of its byte.
    bool aligned;
};

// Scans the stream bit by bit and counts zeros; a 1 that follows at least eleven zeros is taken as
// the end of an EOL, and the next bit is read as its tag. The loop stops one bit short of the end
// so that the tag bit always exists. Fill zeros placed before an EOL add to the count, which is
// why the test is "at least" rather than exactly eleven.
std::vector<Tag> tagsOf(const std::vector<uint8_t>& coded) {
    std::vector<Tag> tags;
    int zeros = 0;
    const size_t bits = coded.size() * 8;
    for (size_t i = 0; i + 1 < bits; ++i) {
        const bool one = (coded[i / 8] & (0x80 >> (i % 8))) != 0;
        if (one && zeros >= 11)
            tags.push_back({(coded[(i + 1) / 8] & (0x80 >> ((i + 1) % 8))) != 0 ? 1 : 0, i % 8 == 7});
        zeros = one ? 0 : zeros + 1;
    }
    return tags;
}

// Six rows must give six EOLs, with tag 1 on the even rows and 0 on the odd ones. With
// kCCITTAlignEol every EOL must also end on a byte boundary.
TEST(CCITTCoder, TwoDimensionalRowsAlternateWithOneDimensionalRows) {
    const Page page = bitonal::noise(96, 6, 11);
    for (const int32_t options : {0, kCCITTAlignEol}) {
        SCOPED_TRACE(options);
        const std::vector<Tag> tags = tagsOf(encode(page, kCCITTTwoDimensional, 1, options));
        ASSERT_EQ(tags.size(), 6u);
        for (size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(tags[i].bit, i % 2 == 0 ? 1 : 0) << i;
            if (options == kCCITTAlignEol) {
                EXPECT_TRUE(tags[i].aligned) << i;
            }
        }
    }
}

TEST(CCITTCoder, OtherBitOrderReversesEveryByte) {
    for (const NamedPage& sample : samplePages()) {
        for (const int32_t mode : kModes) {
            for (const int32_t options : {0, kCCITTAlignEol | kCCITTWordAlign}) {
                SCOPED_TRACE(std::string(sample.name) + " mode " + std::to_string(mode));
                // The stream in order 1 is the reference that the other orders must equal once
                // each byte is reversed.
                const std::vector<uint8_t> first = encode(sample.page, mode, 1, options);
                EXPECT_EQ(encode(sample.page, mode, 0, options), reversedBytes(first));
                EXPECT_EQ(encode(sample.page, mode, 7, options), reversedBytes(first));
                // The decoder takes any non-zero order as most significant
                // bit first.
                EXPECT_EQ(decode(reversedBytes(first), mode, 0, sample.page.width, sample.page.height).page,
                          trimmed(sample.page));
                EXPECT_EQ(decode(first, mode, -3, sample.page.width, sample.page.height).page, trimmed(sample.page));
            }
        }
    }
}

TEST(CCITTCoder, RoundTripsEveryModeAndOption) {
    // Each option alone, plus the combination of EOL and word alignment.
    const int32_t optionSets[] = {0, kCCITTAlignEol, kCCITTByteAlign, kCCITTWordAlign, kCCITTAlignEol | kCCITTWordAlign};
    for (const NamedPage& sample : samplePages()) {
        for (const int32_t mode : kModes) {
            for (const int32_t options : optionSets) {
                SCOPED_TRACE(std::string(sample.name) + " mode " + std::to_string(mode) + " options " +
                             std::to_string(options));
                // Collects the coder's diagnostics for the scope, so any message during a clean
                // round trip fails the test.
                codectest::DiagnosticCapture quiet;
                const Decoded decoded =
                    decode(encode(sample.page, mode, 1, options), mode, 1, sample.page.width, sample.page.height);
                EXPECT_TRUE(decoded.complete);
                EXPECT_EQ(decoded.page, trimmed(sample.page));
                // gtest builds the text after << only when the expectation fails, so front() is
                // read only from a non-empty list.
                EXPECT_TRUE(quiet.messages.empty()) << quiet.messages.front();
            }
        }
    }
}

TEST(CCITTCoder, WordAlignedRowsEndOnEvenBytes) {
    const Page page = bitonal::noise(75, 8, 3);
    for (const int32_t mode : {kCCITTOneDimensional, kCCITTTwoDimensional}) {
        std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
        encoder->setup(mode, 1, kCCITTWordAlign, page.width);
        std::vector<uint8_t> out(4096);
        // The same 4096-byte buffer serves every row; restartOutput after each row lets the next
        // row write from the buffer's start again.
        encoder->setOutput(out.data(), static_cast<int32_t>(out.size()));
        int32_t total = 0;
        for (int32_t r = 0; r < page.height; ++r) {
            int32_t produced = 0;
            ASSERT_TRUE(encoder->encodeRows(page.row(r), page.rowBytes(), produced));
            encoder->restartOutput();
            // TOTAL is the running byte count of the stream, so an even value means the stream so
            // far ends on a 16-bit boundary.
            total += produced;
            // Two-dimensional rows of mode 1 are not aligned.
            if (mode == kCCITTOneDimensional || r % 2 == 0) {
                EXPECT_EQ(total % 2, 0) << "mode " << mode << " row " << r;
            }
        }
    }
}

TEST(CCITTCoder, IncrementalCodingMatchesOneBlock) {
    const Page page = bitonal::textLike(300, 40, 2);
    for (const int32_t mode : kModes) {
        // The single-call result that the row-by-row pieces must match byte for byte.
        const std::vector<uint8_t> whole = encode(page, mode);
        std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
        encoder->setup(mode, 1, 0, page.width);
        // Room for three rows of raw bytes, 3 * 38 = 114 for width 300, and the buffer is emptied
        // into PIECES after every row.
        std::vector<uint8_t> buffer(page.rowBytes() * 3);
        encoder->setOutput(buffer.data(), static_cast<int32_t>(buffer.size()));
        std::vector<uint8_t> pieces;
        for (int32_t r = 0; r < page.height; ++r) {
            int32_t produced = 0;
            ASSERT_TRUE(encoder->encodeRows(page.row(r), page.rowBytes(), produced));
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + produced);
            encoder->restartOutput();
        }
        int32_t produced = 0;
        // finish writes what remains of the stream (for Group 4 this includes the end-of-block
        // mark) into the buffer, and those bytes are appended as the last piece.
        EXPECT_EQ(encoder->finish(produced), produced);
        pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + produced);
        EXPECT_EQ(pieces, whole) << "mode " << mode;
    }
}

TEST(CCITTCoder, FullOutputIsReportedAndNothingIsWrittenPastIt) {
    const Page page = bitonal::noise(200, 10, 1);
    const std::vector<uint8_t> whole = encode(page, kCCITTGroup4);
    std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
    encoder->setup(kCCITTGroup4, 1, 0, page.width);
    // Half the full stream's size, so the encoder must run out of room partway through.
    std::vector<uint8_t> small(whole.size() / 2);
    int32_t produced = -1;
    EXPECT_FALSE(encoder->encodeBlock(page.bits.data(), static_cast<int32_t>(page.bits.size()), small.data(),
                                      static_cast<int32_t>(small.size()), produced));
    // PRODUCED starts at -1, so this shows the encoder sets it to the full buffer size, and the
    // next check shows those bytes are the true start of the stream.
    EXPECT_EQ(produced, static_cast<int32_t>(small.size()));
    EXPECT_TRUE(std::equal(small.begin(), small.end(), whole.begin()));
}

TEST(CCITTCoder, ShortOneDimensionalRowIsPaddedWhiteAndTheNextRowResynchronises) {
    // Row 1 ends after 10 white pixels of 16; row 2 is 4 white, 8 black, 4
    // white.
    BitString stream;
    // Row 1 has only 10 of its 16 pixels before the next EOL; row 2 is complete.
    stream.eol().white(10).eol().white(4).black(8).white(4).eol();
    codectest::DiagnosticCapture capture;
    const Decoded decoded = decode(stream.bytes(), kCCITTOneDimensional, 1, 16, 2, 0xFF);
    EXPECT_TRUE(decoded.complete);
    // Row 1's missing pixels 10 to 15 are painted white, so the row is 0x00 0x00. Row 2 decodes as
    // 0x0F 0xF0, which shows decoding picks up again at the EOL that follows. One BadLength
    // message names the short row.
    EXPECT_EQ(decoded.page.bits, (std::vector<uint8_t>{0x00, 0x00, 0x0F, 0xF0}));
    EXPECT_EQ(capture.messages, std::vector<std::string>{"BadLength: (x 10) : 16"});
}

TEST(CCITTCoder, InputEndingInsideARowCompletesItWhite) {
    // Two whole bytes: 4 white, 4 black, then VL2 to 14, where the input
    // ends in a black run.
    BitString stream;
    // Against the white first reference, VL2 puts the next change at 16 - 2 = 14. Pixels 8 to 13
    // are therefore white, and the stream ends with the black run that starts at 14.
    stream.add(ccitt::kHorizontal).white(4).black(4).add(ccitt::kVertical[1]);
    codectest::DiagnosticCapture capture;
    const Decoded decoded = decode(stream.bytes(), kCCITTGroup4, 1, 16, 2, 0xFF);
    EXPECT_FALSE(decoded.complete);
    // The second row is never reached.
    EXPECT_EQ(decoded.page.bits, (std::vector<uint8_t>{0x0F, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(capture.messages, (std::vector<std::string>{"PrematureEOF:: 14", "BadLength: (x 14) : 16"}));

    // In the one-dimensional modes the input may end before a row's EOL:
    // that row is white, without a message.
    BitString oneD;
    // Row 1 is whole but is never closed by an EOL, and rows 2 and 3 have no code at all.
    oneD.eol().white(4).black(12);
    codectest::DiagnosticCapture quiet;
    const Decoded rows = decode(oneD.bytes(), kCCITTOneDimensional, 1, 16, 3, 0xFF);
    EXPECT_FALSE(rows.complete);
    // Row 1 is 4 white and 12 black, row 2 is painted white, and row 3 keeps the fill; decodeBlock
    // reports the block incomplete.
    EXPECT_EQ(rows.page.bits, (std::vector<uint8_t>{0x0F, 0xFF, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_TRUE(quiet.messages.empty()) << quiet.messages.front();
}

TEST(CCITTCoder, EndOfBlockStopsGroup4Decoding) {
    const Page page = bitonal::noise(40, 3, 4);
    // Three coded rows are decoded into a five-row page filled with 0xA5, so the end-of-block mark
    // arrives while the page still expects rows.
    Decoded decoded = decode(encode(page, kCCITTGroup4), kCCITTGroup4, 1, 40, 5, 0xA5);
    EXPECT_FALSE(decoded.complete);
    for (int32_t r = 0; r < 3; ++r)
        EXPECT_TRUE(std::equal(page.row(r), page.row(r) + 5, decoded.page.row(r))) << r;
    // The row that meets EOFB is painted white; the one after is untouched.
    EXPECT_EQ(std::vector<uint8_t>(decoded.page.row(3), decoded.page.row(3) + 5), std::vector<uint8_t>(5, 0));
    EXPECT_EQ(std::vector<uint8_t>(decoded.page.row(4), decoded.page.row(4) + 5), std::vector<uint8_t>(5, 0xA5));
}

TEST(CCITTCoder, DamagedCodesAreReportedAndDecodingGoesOn) {
    struct Case {
        const char* name;
        int32_t mode;
        BitString stream;
        std::vector<uint8_t> rows;
        std::vector<std::string> messages;
    };
    // Every case decodes 16-pixel rows filled with 0xFF, two bytes a row. The expected messages
    // are a prefix of what the decoder reports, so messages that follow them do not fail the case.
    std::vector<Case> cases;
    // A black lookup that is no code (twelve bits 0000 0000 1111 do not
    // start a black code), then a good row after the next EOL.
    cases.push_back({"bad black code", kCCITTOneDimensional,
                     BitString().eol().white(4).add(0x00F, 12).eol().white(8).black(8),
                     {0x00, 0x00, 0x00, 0xFF},
                     {"Bad code word in BlackTable at scanline (x 4)", "BadLength: (x 4) : 16"}});
    // The uncompressed-mode extension: the rest of the row keeps its colour.
    cases.push_back({"extension", kCCITTGroup4,
                     BitString().add(ccitt::kHorizontal).white(2).black(2).add(ccitt::kExtension).add(0, 3),
                     {0x30, 0x00},
                     {"Unsupported extentsion (x 4)"}});
    // An EOL inside a Group 4 row whose four following bits are not zero.
    cases.push_back({"bad EOL", kCCITTGroup4,
                     BitString().add(ccitt::kHorizontal).white(3).black(1).add(0, 7).add(0xF, 4),
                     {0x10, 0x00},
                     {"Bad code word in EOL at scanline (x 16)"}});
    // A vertical code that would move left of a0.
    cases.push_back({"vertical left of a0", kCCITTGroup4,
                     BitString().add(ccitt::kHorizontal).white(14).black(1).add(ccitt::kVertical[0]),
                     {0x00, 0x02},
                     {"Bad code word in MainTable at scanline (x 15)", "BadLength: (x 15) : 16"}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        codectest::DiagnosticCapture capture;
        // Two bytes a row for width 16, so the row count comes from the expected bytes.
        const int32_t rows = static_cast<int32_t>(c.rows.size() / 2);
        const Decoded decoded = decode(c.stream.bytes(), c.mode, 1, 16, rows, 0xFF);
        EXPECT_EQ(decoded.page.bits, c.rows);
        // Asserting the size first keeps the prefix taken below within the list.
        ASSERT_GE(capture.messages.size(), c.messages.size());
        EXPECT_EQ(std::vector<std::string>(capture.messages.begin(), capture.messages.begin() + c.messages.size()),
                  c.messages);
    }
}

TEST(CCITTCoder, GarbageGivesAFewMessagesPerBlockAndNoCrash) {
    std::vector<uint8_t> garbage(4000);
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 random(1);
    for (uint8_t& byte : garbage)
        byte = static_cast<uint8_t>(random());
    for (const int32_t mode : kModes) {
        for (const int32_t width : {1, 13, 1728}) {
            codectest::DiagnosticCapture capture;
            std::unique_ptr<CCITTDecoder> decoder(createCCITTDecoder());
            decoder->setup(mode, 1, width);
            // Room for 300 rows at the width being tried, so the decoder runs out of input before
            // it runs out of rows.
            std::vector<uint8_t> rows(static_cast<size_t>((width + 7) / 8) * 300);
            for (int block = 0; block < 2; ++block)
                decoder->decodeBlock(garbage.data() + block, 2000, rows.data(), static_cast<int32_t>(rows.size()));
            // Eight messages in total across both blocks is the limit checked for each mode and
            // width.
            EXPECT_LE(capture.messages.size(), 8u) << "mode " << mode << " width " << width;
        }
    }
}

TEST(CCITTCoder, EachBlockStartsFromAWhiteReference) {
    const Page first = bitonal::noise(50, 4, 8);
    const Page second = bitonal::noise(50, 4, 9);
    std::unique_ptr<CCITTDecoder> decoder(createCCITTDecoder());
    decoder->setup(kCCITTGroup4, 1, 50);
    // One decoder serves three blocks, and the first page is decoded again after the second. Every
    // block has to match, so no reference row carries over from the block before.
    for (const Page* page : {&first, &second, &first}) {
        const std::vector<uint8_t> coded = encode(*page, kCCITTGroup4);
        Page out = bitonal::blankPage(50, 4);
        EXPECT_TRUE(decoder->decodeBlock(coded.data(), static_cast<int32_t>(coded.size()), out.bits.data(),
                                         static_cast<int32_t>(out.bits.size())));
        EXPECT_EQ(out, trimmed(*page));
    }
}

TEST(CCITTCoder, RefusedWidthsCodeNothing) {
    for (const int32_t width : {0, -5, kCCITTMaximumWidth + 1}) {
        std::unique_ptr<CCITTDecoder> decoder(createCCITTDecoder());
        decoder->setup(kCCITTGroup4, 1, width);
        // The all-white Group 4 row from the first test, which any accepted width could decode.
        uint8_t source[4] = {0x80, 0x08, 0x00, 0x80};
        uint8_t rows[16] = {};
        EXPECT_FALSE(decoder->decodeBlock(source, 4, rows, sizeof rows));
        std::unique_ptr<CCITTEncoder> encoder(createCCITTEncoder());
        encoder->setup(kCCITTGroup4, 1, 0, width);
        uint8_t out[16];
        encoder->setOutput(out, sizeof out);
        int32_t produced = -1;
        // PRODUCED starts at -1, so the check below shows that a refused width sets it to 0.
        EXPECT_FALSE(encoder->encodeRows(rows, sizeof rows, produced));
        EXPECT_EQ(produced, 0);
    }
}

TEST(CCITTCoder, BlockStreamServesItsBytesOnce) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    // The stream serves the five bytes; each step below checks one rule of the read-only stream.
    DecodeBlockStream stream(bytes, 5);
    uint8_t buffer[8] = {};
    int32_t count = -1;
    stream.read(2, buffer, count);
    EXPECT_EQ(count, 0);  // not open yet
    // A write open is refused, a read open succeeds once, and a second open is refused.
    EXPECT_FALSE(stream.open(DataStreamInterface::kWrite));
    EXPECT_TRUE(stream.open(DataStreamInterface::kRead));
    EXPECT_FALSE(stream.open(DataStreamInterface::kRead));
    stream.read(3, buffer, count);
    EXPECT_EQ(count, 3);
    // Asking for 8 bytes when only 2 remain returns 2, and the two reads together give back all
    // five bytes in order.
    stream.read(8, buffer + 3, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>(bytes, bytes + 5));
    stream.read(1, buffer, count);
    EXPECT_EQ(count, 0);
    // A negative count reads nothing.
    stream.read(-1, buffer, count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(stream.write(1, bytes));
    EXPECT_TRUE(stream.rewind());
    // A null buffer reads nothing and leaves the position where it was, so the next read still
    // returns the first byte.
    stream.read(1, nullptr, count);
    EXPECT_EQ(count, 0);
    stream.read(1, buffer, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(buffer[0], 1);
    stream.close();
    // Closing twice is allowed. After close, rewind fails and reads return nothing.
    stream.close();
    EXPECT_FALSE(stream.rewind());
    stream.read(1, buffer, count);
    EXPECT_EQ(count, 0);
}

// Pages made by netpbm, and a checkerboard of our own.
std::vector<NamedPage> toolPages(const vextest::ScratchDir& dir) {
    // The netpbm pages are added only when their tool runs; the two generated pages are always
    // present.
    std::vector<NamedPage> pages;
    const std::string text = dir.file("text.pbm");
    if (bitonal::runToolInto({"pbmtext", "-builtin", "fixed", "Group 4 fax: 0123456789 Vexlon"}, text))
        pages.push_back({"pbmtext", bitonal::readPbm(text)});
    const std::string gray = dir.file("gray.pbm");
    if (bitonal::runToolInto({"pbmmake", "-gray", "203", "37"}, gray))
        pages.push_back({"pbmmake", bitonal::readPbm(gray)});
    pages.push_back({"checkerboard", bitonal::checkerboard(1728, 40, 5)});
    pages.push_back({"text-like", bitonal::textLike(2480, 200, 6)});
    for (const NamedPage& page : pages)
        EXPECT_GT(page.page.width, 0) << page.name;
    return pages;
}

// PAGE as a one-strip TIFF made by libtiff's tools with the given
// compression and fill-order arguments: its strip.
std::vector<uint8_t> libtiffStrip(const vextest::ScratchDir& dir, const Page& page,
                                  const std::vector<std::string>& coding) {
    // Asks for one strip holding every row, so exactly one strip is expected. An empty result lets
    // callers stop with their own ASSERT.
    const std::vector<std::vector<uint8_t>> strips = bitonal::libtiffStrips(dir, page, coding, page.height);
    EXPECT_EQ(strips.size(), 1u);
    return strips.empty() ? std::vector<uint8_t>() : strips.front();
}

TEST(CCITTCoderTools, Group4CodeIsLibtiffsStrip) {
    vextest::ScratchDir dir;
    for (const NamedPage& sample : toolPages(dir)) {
        SCOPED_TRACE(sample.name);
        const std::vector<uint8_t> strip = libtiffStrip(dir, sample.page, {"-c", "g4"});
        ASSERT_FALSE(strip.empty());
        // The Group 4 stream must equal libtiff's strip byte for byte, not just decode to the same
        // page.
        EXPECT_EQ(encode(sample.page, kCCITTGroup4), strip);
    }
}

TEST(CCITTCoderTools, DecodesLibtiffStripsInEveryCodingAndFillOrder) {
    struct Coding {
        const char* compression;
        int32_t mode;
    };
    const Coding codings[] = {{"g3:1d", kCCITTOneDimensional},
                              {"g3:2d", kCCITTTwoDimensional},
                              {"g3:2d:fill", kCCITTTwoDimensional},
                              {"g4", kCCITTGroup4}};
    vextest::ScratchDir dir;
    for (const NamedPage& sample : toolPages(dir)) {
        for (const Coding& coding : codings) {
            // libtiff's lsb2msb fill order is decoded with order 0, and the default order with
            // order 1.
            for (const bool lsbFirst : {false, true}) {
                SCOPED_TRACE(std::string(sample.name) + " " + coding.compression + (lsbFirst ? " lsb2msb" : ""));
                std::vector<std::string> arguments = {"-c", coding.compression};
                if (lsbFirst)
                    arguments.insert(arguments.end(), {"-f", "lsb2msb"});
                const std::vector<uint8_t> strip = libtiffStrip(dir, sample.page, arguments);
                ASSERT_FALSE(strip.empty());
                codectest::DiagnosticCapture quiet;
                const Decoded decoded =
                    decode(strip, coding.mode, lsbFirst ? 0 : 1, sample.page.width, sample.page.height);
                EXPECT_EQ(decoded.page, trimmed(sample.page));
                EXPECT_TRUE(quiet.messages.empty()) << quiet.messages.front();
            }
        }
    }
}

TEST(CCITTCoderTools, DecodesPbmtog3) {
    vextest::ScratchDir dir;
    for (const NamedPage& sample : toolPages(dir)) {
        const std::string pbm = dir.file("page.pbm");
        bitonal::writePbm(pbm, sample.page);
        // Plain output, bytes in the other bit order, and EOLs aligned to 8 or 16 bits; the
        // alignments are decoded with no option, so the decoder has to accept the fill bits as
        // they come.
        const std::vector<std::vector<std::string>> variants = {{}, {"-reversebits"}, {"-align8"}, {"-align16"}};
        for (const std::vector<std::string>& options : variants) {
            SCOPED_TRACE(std::string(sample.name) + (options.empty() ? "" : " " + options.front()));
            std::vector<std::string> argv = {"pbmtog3", "-nofixedwidth"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(pbm);
            std::string coded;
            ASSERT_TRUE(bitonal::runTool(argv, &coded));
            // Only -reversebits changes the bit order; the alignment variants keep order 1.
            const bool reversed = !options.empty() && options.front() == "-reversebits";
            codectest::DiagnosticCapture quiet;
            const Decoded decoded = decode(std::vector<uint8_t>(coded.begin(), coded.end()), kCCITTOneDimensional,
                                           reversed ? 0 : 1, sample.page.width, sample.page.height);
            EXPECT_TRUE(decoded.complete);
            EXPECT_EQ(decoded.page, trimmed(sample.page));
        }
    }
}

// fax2tiff counts the row of EOFB as one more white row, for libtiff's own
// strips as for ours: both are judged the same way.
TEST(CCITTCoderTools, Fax2tiffReadsOurGroup4Back) {
    vextest::ScratchDir dir;
    // Runs a raw Group 4 stream through fax2tiff, makes the result uncompressed with tiffcp and
    // converts it to PBM. An empty Page stands for any tool failing, and the ASSERT on height
    // below catches it.
    auto throughFax2tiff = [&](const std::vector<uint8_t>& coded, int32_t width) {
        const std::string raw = dir.file("page.g4");
        const std::string fax = dir.file("fax.tif");
        const std::string plain = dir.file("plain.tif");
        const std::string back = dir.file("back.pbm");
        vextest::writeFile(raw, coded.data(), coded.size());
        if (!bitonal::runTool({"fax2tiff", "-4", "-M", "-X", std::to_string(width), "-o", fax, raw}) ||
            !bitonal::runTool({"tiffcp", "-c", "none", fax, plain}) || !bitonal::runToolInto({"tifftopnm", plain}, back))
            return Page();
        return bitonal::readPbm(back);
    };
    for (const NamedPage& sample : toolPages(dir)) {
        SCOPED_TRACE(sample.name);
        // Our stream and libtiff's go through the same chain, so the extra white row appears in
        // both and the two pages can be compared directly.
        const Page ours = throughFax2tiff(encode(sample.page, kCCITTGroup4), sample.page.width);
        const Page theirs = throughFax2tiff(libtiffStrip(dir, sample.page, {"-c", "g4"}), sample.page.width);
        ASSERT_GT(ours.height, 0);
        EXPECT_EQ(ours, theirs);
        // The copy is cut to the sample's height and byte count, which drops the extra row, and is
        // then compared with the trimmed original.
        Page rows = ours;
        rows.height = sample.page.height;
        rows.bits.resize(sample.page.bits.size());
        EXPECT_EQ(rows, trimmed(sample.page));
    }
}

}  // namespace
