// Texts in Arial are measured in the face fontconfig gives for Arial: with
// the fonts scripts/install-deps installs, Liberation Sans, which has
// Arial's advances. A character that face lacks is measured in the face
// fontconfig gives for that character, at the same cell height. fc-match
// names the faces and Pillow, reading the same files, judges the advances.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/testlib/TestSupport.h"
#include "y2d/YT_Text_Measurer.h"

namespace {

// What fc-match prints in FORMAT for PATTERN.
std::string fcMatch(const std::string& format, const std::string& pattern) {
    const vextest::CommandResult found = vextest::run({"fc-match", "-f", format, pattern});
    EXPECT_EQ(found.exitCode, 0) << "fc-match failed (fontconfig is installed by scripts/install-deps): "
                                 << found.errors;
    return found.output;
}

// The widths Pillow gives TEXTS (UTF-8) in the font at FILE: each
// character's advance summed, without kerning, taken to a cell (ascender to
// descender) of HEIGHT.
std::vector<double> judgedWidths(const std::string& file, const std::vector<std::string>& texts, double height) {
    std::vector<std::string> argv = {vextest::kPython, "-c",
                                     "import sys\n"
                                     "from PIL import ImageFont\n"
                                     "font = ImageFont.truetype(sys.argv[1], 2048)\n"
                                     "ascent, descent = font.getmetrics()\n"
                                     "for text in sys.argv[3:]:\n"
                                     "    advances = sum(font.getlength(c) for c in text)\n"
                                     "    print(repr(advances * float(sys.argv[2]) / (ascent + descent)))\n",
                                     file, std::to_string(height)};
    argv.insert(argv.end(), texts.begin(), texts.end());
    const vextest::CommandResult judged = vextest::run(argv);
    EXPECT_EQ(judged.exitCode, 0) << "Pillow failed (python3-pil is installed by scripts/install-deps): "
                                  << judged.errors;
    std::vector<double> widths;
    std::istringstream lines(judged.output);
    for (double width = 0; lines >> width;) widths.push_back(width);
    return widths;
}

// The width of TEXT in Arial at a cell height of the face's em size, as the
// toolkit measures it (in whole units at that size).
int64_t measured(const std::u16string& text) {
    YT_Font_Description arial;
    arial.face = u"Arial";
    int32_t em = 0;
    EXPECT_TRUE(yt_freetype_text_measurer().em_size(arial, em)) << "no face found through fontconfig";
    int64_t width = 0, high = 0;
    EXPECT_TRUE(yt_measure_text(&yt_freetype_text_measurer(), arial, em, text.data(), text.size(), width, high));
    return width;
}

// The em size of the face fontconfig gives for Arial.
double arialEm() {
    YT_Font_Description arial;
    arial.face = u"Arial";
    int32_t em = 0;
    EXPECT_TRUE(yt_freetype_text_measurer().em_size(arial, em)) << "no face found through fontconfig";
    return em;
}

// Whether fontconfig gives Liberation Sans for Arial; a failure where not.
bool arialIsLiberation() {
    if (!vextest::requireTool("fc-match") || !vextest::requireTool(vextest::kPython)) return false;
    const std::string family = fcMatch("%{family[0]}", "Arial");
    EXPECT_EQ(family, "Liberation Sans")
        << "fontconfig gives another face for Arial: scripts/install-deps installs fonts-liberation2";
    return family == "Liberation Sans";
}

TEST(Y2DTextFace, ArialIsMeasuredWithLiberationSansAdvances) {
    if (!arialIsLiberation()) return;
    const std::vector<std::string> texts = {"ABC DEF", "Drawn by J. Smith", "0123456789", "WAVE iiii ||",
                                            "\xC3\x98 25 \xC2\xB1 0.1 90\xC2\xB0"};
    const std::vector<std::u16string> wide = {u"ABC DEF", u"Drawn by J. Smith", u"0123456789", u"WAVE iiii ||",
                                              u"\u00D8 25 \u00B1 0.1 90\u00B0"};
    const std::vector<double> judged = judgedWidths(fcMatch("%{file}", "Arial"), texts, arialEm());
    ASSERT_EQ(judged.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_NEAR(double(measured(wide[i])), judged[i], 1.0);
    }
}

// U+2200 (for all), U+2713 (check mark) and U+1F600 (a face, written as a
// surrogate pair): Liberation Sans has none of them, and fontconfig gives
// another face for each. Beside Liberation's own letters, each takes that
// face's advance at Liberation's cell height, not the box Liberation draws
// for a character it lacks.
TEST(Y2DTextFace, CharactersTheFaceLacksAreMeasuredInTheFaceThatHasThem) {
    if (!arialIsLiberation()) return;
    const std::string arial = fcMatch("%{file}", "Arial");
    const std::vector<double> letters = judgedWidths(arial, {"A"}, arialEm());
    ASSERT_EQ(letters.size(), 1u);
    struct Case {
        const char* charset;
        const char* utf8;
        std::u16string text;
    };
    const Case cases[] = {{"2200", "\xE2\x88\x80", u"\u2200"},
                          {"2713", "\xE2\x9C\x93", u"\u2713"},
                          {"1f600", "\xF0\x9F\x98\x80", u"\U0001F600"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string other = fcMatch("%{file}", std::string("Arial:charset=") + c.charset);
        ASSERT_NE(other, arial) << "fontconfig gives no face holding U+" << c.charset;
        const std::vector<double> judged = judgedWidths(other, {c.utf8}, arialEm());
        ASSERT_EQ(judged.size(), 1u);
        EXPECT_NEAR(double(measured(c.text)), judged[0], 2.0);
        EXPECT_NEAR(double(measured(u"A" + c.text + u"A")), judged[0] + 2 * letters[0], 2.0);
    }
}

// Halves of surrogate pairs that stand alone are characters no face holds,
// each measured as the face's box for a missing character: alike, high or
// low, and a pair of them is not the character the pair would make.
TEST(Y2DTextFace, LoneSurrogatesAreMissingCharacters) {
    const int64_t high = measured(u"\xD83D"), low = measured(u"\xDE00");
    EXPECT_GT(high, 0);
    EXPECT_EQ(high, low);
    EXPECT_NEAR(double(measured(u"\xDE00\xD83D")), 2.0 * double(high), 1.0);
    EXPECT_NEAR(double(measured(u"A\xD83D")), double(measured(u"A")) + double(high), 1.0);
}

}  // namespace
