// Text values cut by a length limit are published as the whole characters
// they keep: TEXTs of 2,046 to 2,050 bytes ending in characters of two,
// three and four bytes of UTF-8 and in pairs of code page 932, a
// dimension's text cut by its record, a saved drawing loaded again,
// values whose bytes are damaged where the cut meets them, and values cut
// before the HEADER names their code page. What is judged
// is the text the Y2D file holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text.h"

namespace {

using painttest::concat;
using painttest::Groups;

template <class Text>
Text repeated(const Text& piece, size_t times) {
    Text out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}
std::string repeat(const std::string& piece, size_t times) { return repeated(piece, times); }
std::u16string repeat(const std::u16string& piece, size_t times) { return repeated(piece, times); }

const Groups kUtf8Header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1021",
                            "9", "$DWGCODEPAGE", "3", "ANSI_1252", "0", "ENDSEC"};
const Groups kCodePage932Header = {"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015",
                                   "9", "$DWGCODEPAGE", "3", "ANSI_932", "0", "ENDSEC"};

Groups textOf(const std::string& value) {
    return {"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1", value};
}

// The texts the Y2D file of the drawing D holds.
std::vector<std::u16string> published(const dxftest::Drawing& d) {
    std::vector<std::u16string> texts;
    const YT_Result::Enum result = painttest::readPainted(d, 10, [&](const YT_Object& o, YT_Stream&) {
        if (auto* t = dynamic_cast<const YT_Text*>(&o)) texts.push_back(t->text.wide_text());
    });
    EXPECT_EQ(result, YT_Result::End_Of_Stream);
    return texts;
}

// Loads into D the drawing of HEADER and ENTITIES; the load's result.
int load(const dxftest::Drawing& d, const Groups& header, const Groups& entities) {
    return dxftest::loadText(d, painttest::drawing({}, entities, concat({header, painttest::tables()})));
}

// The texts published of the drawing of HEADER and ENTITIES.
std::vector<std::u16string> published(const Groups& header, const Groups& entities) {
    dxftest::Drawing d;
    if (load(d, header, entities) != 1) return {u"load failed"};
    return published(d);
}

struct Character {
    const char* name;
    const Groups* header;
    std::string bytes;
    std::u16string drawn;
};

const Character kCharacters[] = {
    {"two bytes of UTF-8", &kUtf8Header, "\xC3\x84", u"\u00C4"},
    {"three bytes of UTF-8", &kUtf8Header, "\xE2\x82\xAC", u"\u20AC"},
    {"four bytes of UTF-8", &kUtf8Header, "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"a pair of code page 932", &kCodePage932Header, "\x82\xA0", u"\u3042"},
    // Its trail byte is a lead byte too: only a walk from the start tells
    // the pairs apart.
    {"a pair of code page 932 whose trail byte may lead", &kCodePage932Header, "\x81\x81", u"\uFF1D"},
};

// A value of LENGTH bytes, a few ASCII letters and then the character to
// the end, is published as the letters and as many whole characters as
// the reader's 2,047 bytes hold.
TEST(TextCut, ValuesAtTheLineLimitKeepWholeCharacters) {
    for (const Character& c : kCharacters) {
        const size_t k = c.bytes.size();
        for (size_t length = 2046; length <= 2050; ++length) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
            const size_t letters = length % k;
            const std::string value = std::string(letters, 'a') + repeat(c.bytes, length / k);
            const size_t whole = (std::min<size_t>(length, 2047) - letters) / k;
            const std::u16string expected = std::u16string(letters, u'a') + repeat(c.drawn, whole);
            EXPECT_EQ(published(*c.header, textOf(value)), std::vector<std::u16string>{expected});
        }
    }
}

// The shorter limits: a dimension's text of 1,024 bytes or more, cut by its
// record's 1,023 and drawn from its definition points; and an MTEXT's group
// of 1,000 bytes or more, cut by its chunk's 999. Each is drawn as the
// whole characters it keeps. An MTEXT whose chunks hold more than 2,047
// bytes is drawn whole.
TEST(TextCut, ShorterLimitsKeepWholeCharacters) {
    for (const Character& c : kCharacters) {
        SCOPED_TRACE(c.name);
        const size_t k = c.bytes.size();
        const auto over = [&](size_t limit) { return repeat(c.bytes, (limit + k - 1) / k); };
        const auto kept = [&](size_t limit) { return repeat(c.drawn, (limit - 1) / k); };
        const Groups dimension = {"0", "DIMENSION", "8", "0", "3", "STANDARD", "10", "0", "20", "5", "13", "0",
                                  "23", "0", "14", "10", "24", "0", "70", "0", "1", over(1024)};
        EXPECT_EQ(published(*c.header, dimension), std::vector<std::u16string>{kept(1024)});
        const Groups chunk = {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1", "3", over(1000), "1", "x"};
        EXPECT_EQ(published(*c.header, chunk), std::vector<std::u16string>{kept(1000) + u"x"});
        Groups chunks = {"0", "MTEXT", "8", "0", "10", "0", "20", "0", "40", "1"};
        for (int i = 0; i < 10; ++i) chunks = concat({chunks, {i < 9 ? "3" : "1", repeat(c.bytes, 250 / k)}});
        EXPECT_EQ(published(*c.header, chunks), std::vector<std::u16string>{repeat(c.drawn, 10 * (250 / k))});
    }
}

// A saved drawing writes a text's characters outside ASCII as "\U+XXXX"
// codes, which ezdxf reads as the characters the first load kept; loaded
// again, the longer value is cut before the first code the line does not
// hold whole, and before the first half of a character beyond U+FFFF whose
// second half it does not hold.
TEST(TextCut, SavedDrawingLoadedAgainKeepsWholeCharacters) {
    const std::u16string smile = u"\U0001F600";
    const struct {
        const char* why;
        const Groups* header;
        std::string value;
        std::u16string first, again;
    } cases[] = {
        {"two bytes of UTF-8", &kUtf8Header, repeat("\xC3\x84", 1024), repeat(u"\u00C4", 1023),
         repeat(u"\u00C4", 292)},
        {"a pair of code page 932", &kCodePage932Header, repeat("\x82\xA0", 1024),
         repeat(u"\u3042", 1023), repeat(u"\u3042", 292)},
        {"four bytes of UTF-8, cut inside a code", &kUtf8Header, repeat("\xF0\x9F\x98\x80", 512),
         repeat(smile, 511), repeat(smile, 146)},
        {"four bytes of UTF-8, cut after a first half", &kUtf8Header,
         std::string(10, 'a') + repeat("\xF0\x9F\x98\x80", 510),
         std::u16string(10, u'a') + repeat(smile, 509), std::u16string(10, u'a') + repeat(smile, 145)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dxftest::Drawing d;
        ASSERT_EQ(load(d, *c.header, textOf(c.value)), 1);
        EXPECT_EQ(published(d), std::vector<std::u16string>{c.first});
        vextest::ScratchDir dir;
        const std::string saved = dir.file("saved.dxf");
        ASSERT_EQ(dxf_drawing_save(d.get(), saved.c_str()), 1);
        painttest::expectEzdxfPrints({"-c",
                                      "import sys, ezdxf\n"
                                      "doc = ezdxf.readfile(sys.argv[1])\n"
                                      "for text in doc.modelspace().query('TEXT'):\n"
                                      "    sys.stdout.buffer.write(ezdxf.decode_dxf_unicode(text.dxf.text)"
                                      ".encode('utf-16-le', 'surrogatepass'))\n",
                                      saved},
                                     std::string(reinterpret_cast<const char*>(c.first.data()),
                                                 c.first.size() * sizeof(char16_t)));
        dxftest::Drawing again;
        ASSERT_EQ(dxf_drawing_load(again.get(), 0, saved.c_str()), 1);
        EXPECT_EQ(published(again), std::vector<std::u16string>{c.again});
    }
}

// Damaged bytes where the cut meets them: a lone lead byte that the cut
// leaves last, which the bytes after it do not complete, is a character of
// its own, as the value reads byte by byte; a value that is not UTF-8
// before the cut is a byte a character; a value of a double-byte code page
// is walked by its lead bytes all the same, a lead byte whose pair is no
// text of the page drawn U+FFFD and the pairs after it as they are; a
// value that ends in a lone lead byte and is not cut is drawn as before.
TEST(TextCut, DamagedValuesAtTheCut) {
    const struct {
        const char* why;
        const Groups* header;
        std::string value;
        std::u16string drawn;
    } cases[] = {
        {"a lone lead byte cut last", &kUtf8Header, std::string(2046, 'a') + "\xC3" "bc",
         std::u16string(2046, u'a') + u"\u00C3"},
        {"not UTF-8 before the cut", &kUtf8Header, "\xFF" + repeat("\xC3\x84", 1024),
         u"\u00FF" + repeat(u"\u00C3\u201E", 1023)},
        {"a lone lead byte last, not cut", &kUtf8Header, std::string(2046, 'a') + "\xC3",
         std::u16string(2046, u'a') + u"\u00C3"},
        {"a pair that is no text of code page 932", &kCodePage932Header,
         "\x82 " + repeat("\x82\xA0", 1024), u"\uFFFD " + repeat(u"\u3042", 1022)},
        {"only lead bytes of code page 932", &kCodePage932Header, std::string(2050, '\x82'),
         repeat(u"\uFF42", 1023)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(published(*c.header, textOf(c.value)), std::vector<std::u16string>{c.drawn});
    }
}

// A value is cut in the code page the HEADER has named by then and drawn in
// the one the drawing names: after the entities, the HEADER comes too late
// for the cut, which keeps a code page 932 pair's lead byte as a byte of
// its own, drawn U+FFFD.
TEST(TextCut, ValuesAreCutInTheCodePageNamedBeforeThem) {
    const std::string value = std::string(2046, 'A') + "\x82\xA0";
    const Groups entities = concat({{"0", "SECTION", "2", "ENTITIES"}, textOf(value), {"0", "ENDSEC"}});
    const struct {
        const char* why;
        Groups groups;
        std::u16string drawn;
    } cases[] = {
        {"the HEADER first", concat({kCodePage932Header, entities}), std::u16string(2046, u'A')},
        {"the HEADER after the entities", concat({entities, kCodePage932Header}),
         std::u16string(2046, u'A') + u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, dxftest::dxfText(concat({c.groups, {"0", "EOF"}}))), 1);
        EXPECT_EQ(published(d), std::vector<std::u16string>{c.drawn});
    }
}


}  // namespace
