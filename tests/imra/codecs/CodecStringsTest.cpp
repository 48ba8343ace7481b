// Codec texts: the text file, its loading once per process, and the
// placeholders of FormatString.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imra/codecs/CodecStringIds.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;

namespace {

// Builds the path of the text file in the source tree from VEX_SOURCE_DIR. The loader reads a
// different copy, the one codecStringsPath() names, and the first test checks that the two copies
// match byte for byte.
std::string sourceStringsPath() { return std::string(VEX_SOURCE_DIR) + "/imra/codecs/ImraFormatsRes.txt"; }

// Every id the codecs ask for: the named ones, the table's, and the
// property names the codec classes look up by number.
std::vector<int32_t> idsAskedFor() {
    // Starts from the named ids in CodecStrings::kAll. It then adds the ids of each of the
    // kFormatCodecCount table rows, so that one lookup loop covers every source of ids.
    std::vector<int32_t> ids(std::begin(CodecStrings::kAll), std::end(CodecStrings::kAll));
    for (int32_t index = 0; index < kFormatCodecCount; ++index) {
        const FormatCodecTableRow& row = formatCodecRow(index);
        ids.push_back(row.fileTypeOther);
        for (const int32_t id : row.fileTypeIds) {
            // A zero in fileTypeIds marks an unused slot, so it is skipped rather than looked up.
            if (id != 0)
                ids.push_back(id);
        }
        ids.push_back(row.nameId);
        ids.push_back(row.descriptionId);
        // Only a positive notice id is looked up. A notice id of zero or less asks the file for
        // nothing.
        if (row.noticeId > 0)
            ids.push_back(row.noticeId);
        // propertyNameIds is a pointer paired with a count, so it is appended as a range.
        ids.insert(ids.end(), row.propertyNameIds, row.propertyNameIds + row.propertyNameIdCount);
    }
    return ids;
}

TEST(CodecStringsTest, TheShippedFileHoldsEveryIdTheCodecsAskFor) {
    CodecStringTable table;
    ASSERT_TRUE(table.load(sourceStringsPath()));
    // gtest streams the message only when the expectation fails, so front() is reached only when
    // problems() is not empty.
    EXPECT_TRUE(table.problems().empty()) << table.problems().front();
    for (const int32_t id : idsAskedFor()) {
        // find gives a pointer to the stored text, or nullptr for an id the table lacks.
        const std::string* text = table.find(id);
        ASSERT_NE(text, nullptr) << "no text for id " << id;
        EXPECT_FALSE(text->empty()) << id;
    }
    // The numbered property names of TIFF, PNG and JFIF come through the
    // loader, which reads the copy beside this program.
    TiffFormatCodec tiff(0);
    PngFormatCodec png;
    JfifFormatCodec jfif;
    StringBuffer name;
    // Indexes 0 to 16 all answer true, but 0, 13 and 16 leave the name as it was, while every
    // other index writes a text over "unchanged". Index 17 is past the end and answers false.
    for (int32_t index = 0; index <= 16; ++index) {
        name = AsciiStringBuffer("unchanged");
        EXPECT_TRUE(tiff.getPropertyName(index, name));
        EXPECT_EQ(textOf(name) == "unchanged", index == 0 || index == 13 || index == 16) << index;
    }
    EXPECT_FALSE(tiff.getPropertyName(17, name));
    // Every PNG index below kPropertyCount must give a non-empty name, and index 16 must not count
    // as a property index.
    for (int32_t index = 0; index < PngFormatCodec::kPropertyCount; ++index) {
        EXPECT_TRUE(png.getPropertyName(index, name));
        EXPECT_FALSE(name.isEmpty()) << index;
    }
    EXPECT_FALSE(png.isPropertyIndex(16));
    EXPECT_TRUE(jfif.getPropertyName(1, name));
    EXPECT_EQ(textOf(name), "Progressive");
    EXPECT_FALSE(jfif.getPropertyName(2, name));
    // The copy beside the test program must equal the source file, so a stale copy fails here.
    EXPECT_EQ(vextest::readText(codecStringsPath()), vextest::readText(sourceStringsPath()));
}

TEST(CodecStringsTest, TableLinesEscapesAndProblems) {
    CodecStringTable table;
    const std::string longText(300, 'x');
    table.parse("# comment\n\n7\tline\\nnext\\ttab\\\\\r\n8\t\n9\t" + longText +
                "\nabc\ttext\n12 no tab\n13\tbad \\q escape\n7\tagain\n");
    ASSERT_NE(table.find(7), nullptr);
    // The \r before the newline is dropped, and the first text for id 7 is kept over "again".
    EXPECT_EQ(*table.find(7), "line\nnext\ttab\\");
    EXPECT_EQ(*table.find(8), "");
    EXPECT_EQ(*table.find(9), longText);
    // A line holding an unknown escape is rejected whole rather than stored in part.
    EXPECT_EQ(table.find(13), nullptr);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.problems(),
              std::vector<std::string>({"line 6 is not an id, a tab and a text", "line 7 is not an id, a tab and a text",
                                        "line 8 is not an id, a tab and a text", "line 9 repeats id 7"}));
    EXPECT_FALSE(table.load("/no/such/ImraFormatsRes.txt"));
}

TEST(CodecStringsTest, LoadedTextsCountTheirZeroAndAreMultibyte) {
    StringBuffer text;
    // Id 104 is BMP's name. Its length of 4 is "BMP" plus the terminating zero.
    ASSERT_TRUE(loadCodecString(104, text));
    EXPECT_EQ(textOf(text), "BMP");
    EXPECT_EQ(text.getLength(), 4);
    EXPECT_EQ(text.getEncoding(), StringBuffer::kAnsi);
    // An id the file does not hold: the empty text, and true.
    EXPECT_TRUE(loadCodecString(999999, text));
    EXPECT_EQ(text.getLength(), 1);
    EXPECT_EQ(text.getEncoding(), StringBuffer::kAnsi);
}

// The loader keeps what it read for the life of the process, so the cases
// without a file run in a fresh process of their own.
class CodecStringsProcessTest : public ::testing::Test {
protected:
    // In the "threadsafe" style, gtest re-runs the test binary for each death test, so every child
    // starts with a loader that has read nothing yet.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CodecStringsProcessTest, WithoutTheFileEveryTextIsEmptyUntilItAppears) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("ImraFormatsRes.txt");
    const auto check = [&] {
        // The variable names a file in the scratch folder that does not exist yet.
        setenv(kCodecStringsVariable, path.c_str(), 1);
        bool ok = true;
        for (const auto& codec : createFormatCodecs(2)) {
            StringBuffer text = AsciiStringBuffer("unchanged");
            // Without the file, each codec answers false and replaces "unchanged" with a text of
            // length 1 whose encoding is 0.
            ok = ok && !codec->getName(text) && text.getLength() == 1 && text.getEncoding() == 0;
            ok = ok && !codec->getDescription(text) && text.getLength() == 1;
            ok = ok && !codec->getFileTypeText(0, text) && text.getLength() == 1;
        }
        StringBuffer text;
        // A missing file makes loadCodecString answer false, unlike an absent id in a file that
        // loaded.
        ok = ok && !loadCodecString(104, text);
        // The next call looks again, and a text of any length comes whole.
        vextest::writeFile(path, "104\tBitmap\n105\t" + std::string(1000, 'd') + "\n");
        ok = ok && loadCodecString(104, text) && textOf(text) == "Bitmap";
        ok = ok && loadCodecString(105, text) && text.getLength() == 1001;
        // Once read, the file is kept.
        vextest::writeFile(path, "104\tChanged\n");
        ok = ok && loadCodecString(104, text) && textOf(text) == "Bitmap";
        // The child ends without unwinding: its folder goes first.
        std::error_code ignored;
        // std::exit does not unwind the lambda's frame, so ScratchDir would not remove its folder.
        // The error_code overload keeps remove_all from throwing.
        std::filesystem::remove_all(dir.path(), ignored);
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CodecStringsProcessTest, TheFileBesideTheProgramIsTheDefault) {
    const auto check = [] {
        // With the variable unset, codecStringsPath() must point into the tests' codecs folder. Id
        // 14100, TIFF's name, is read from that file.
        unsetenv(kCodecStringsVariable);
        StringBuffer text;
        const bool ok = codecStringsPath().find("/tests/imra/codecs/ImraFormatsRes.txt") != std::string::npos &&
                        loadCodecString(14100, text) && textOf(text) == "TIFF";
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

struct Step {
    // This field chooses which setter apply calls with value.
    const char* call;  // "int", "real", "text" or "verbatim"
    int32_t number;
    const char* value;
    bool answer;
    const char* after;  // the text afterwards; nullptr when none is held
};

struct FormatCase {
    std::string text;
    std::vector<Step> steps;
};

// "int" parses value with atoi and "real" with atof. "text" wraps value in an AsciiStringBuffer.
// Any other call passes the raw bytes to setArgumentText.
bool apply(FormatString& format, const Step& step) {
    const std::string call = step.call;
    if (call == "int")
        return format.setArgument(step.number, static_cast<int32_t>(std::atoi(step.value)));
    if (call == "real")
        return format.setArgument(step.number, std::atof(step.value));
    if (call == "text")
        return format.setArgument(step.number, AsciiStringBuffer(step.value));
    return format.setArgumentText(step.number, step.value);
}

TEST(FormatStringTest, PlaceholdersAreFilledOnlyWithFormatsThatFit) {
    const std::string long27(27, 'x');
    // A bare %N takes any argument type. %N!fmt! takes only an argument that fits its single
    // conversion, so a mismatch answers false and leaves the text unchanged. An unclosed "!",
    // length modifiers, "*", "n" and a second conversion are refused. In "%1!5.1f%%!", 2.25
    // becomes "  2.2%". %12 is not read as %1. A 40-wide field is cut short, so its 7 is lost.
    const FormatCase cases[] = {
        {"%1!d! x %2!d!", {{"int", 1, "42", true, "42 x %2!d!"}, {"int", 2, "16", true, "42 x 16"}}},
        {"%1!d! x %2!d!", {{"int", 3, "1", false, "%1!d! x %2!d!"}, {"int", 0, "1", false, "%1!d! x %2!d!"}}},
        {"[%1]", {{"verbatim", 1, "text", true, "[text]"}}},
        {"[%1]", {{"int", 1, "7", true, "[7]"}}},
        {"[%1]", {{"real", 1, "0.5", true, "[0.5]"}}},
        {"[%1]", {{"text", 1, "abc", true, "[abc]"}}},
        {"%1!d", {{"int", 1, "5", false, "%1!d"}, {"verbatim", 1, "5", false, "%1!d"}}},
        {"%1!.2f! mm", {{"int", 1, "5", false, "%1!.2f! mm"}, {"real", 1, "3.14159", true, "3.14 mm"}}},
        {"%1!s!", {{"int", 1, "5", false, "%1!s!"}, {"text", 1, "ok", true, "ok"}}},
        {"%1!-5s!|", {{"text", 1, "ab", true, "ab   |"}}},
        {"%1!d %d!", {{"int", 1, "5", false, "%1!d %d!"}}},
        {"%1!ld!", {{"int", 1, "5", false, "%1!ld!"}}},
        {"%1!*d!", {{"int", 1, "5", false, "%1!*d!"}}},
        {"%1!n!", {{"int", 1, "5", false, "%1!n!"}}},
        {"%1!5.1f%%!", {{"real", 1, "2.25", true, "  2.2%"}}},
        {"%1!40d!", {{"int", 1, "7", true, "                               "}}},
        {"%12 %1", {{"verbatim", 1, "a", true, "%12 a"}, {"verbatim", 12, "b", true, "b a"}}},
        {"%1!" + long27 + "!", {{"verbatim", 1, "", true, ""}}},
    };
    // Each case starts from a fresh FormatString. After every step, the held text must read as
    // expected and be kAnsi.
    for (const FormatCase& c : cases) {
        FormatString format;
        ASSERT_TRUE(format.setText(AsciiStringBuffer(c.text.c_str())));
        for (const Step& step : c.steps) {
            EXPECT_EQ(apply(format, step), step.answer) << c.text << " " << step.call << " " << step.number;
            StringBuffer out;
            ASSERT_TRUE(format.getText(out));
            EXPECT_EQ(textOf(out), step.after) << c.text;
            EXPECT_EQ(out.getEncoding(), StringBuffer::kAnsi);
        }
    }
    // One byte longer and the placeholder reaches 32 bytes.
    FormatString tooLong;
    // The placeholder "%1!" plus 28 bytes plus "!" is 32 bytes long, one more than the 31 that was
    // accepted above, so setting it fails.
    ASSERT_TRUE(tooLong.setText(AsciiStringBuffer(("%1!" + long27 + "x!").c_str())));
    EXPECT_FALSE(tooLong.setArgumentText(1, ""));
}

TEST(FormatStringTest, TextsAreTakenAsSingleByteOrMultibyteOnly) {
    FormatString format;
    StringBuffer out;
    // A FormatString with no text set refuses both getText and setArgumentText.
    EXPECT_FALSE(format.getText(out));
    EXPECT_FALSE(format.setArgumentText(1, "x"));
    const char16_t wide[] = u"%1";
    EXPECT_FALSE(format.setText(StringBuffer(sizeof wide, wide, StringBuffer::kWide)));
    // The length 3 counts the terminating zero of "%1".
    EXPECT_TRUE(format.setText(StringBuffer(3, "%1", StringBuffer::kAnsi)));
    EXPECT_TRUE(format.setText(StringBuffer()));  // no bytes: unchanged
    EXPECT_FALSE(format.setArgument(1, StringBuffer(sizeof wide, wide, StringBuffer::kWide)));
    EXPECT_FALSE(format.setText(AsciiStringBuffer("")));  // empty: dropped
    EXPECT_FALSE(format.getText(out));
}

}  // namespace
