/*
 * Reads back what the drawing publisher wrote, for the tests. TakeCensus runs a Python script over
 * the package and turns its tab-separated lines into sections and extracted entries. JudgePackage
 * then checks each listed entry: the whole zip with unzip, XML with xmllint, JPEG with identify,
 * and Y2D with ReadY2D. ReadY2D walks a Y2D stream record by record and keeps the class codes, the
 * units name, the translation and the view box for the tests to compare. JudgePackage only sees
 * the entries in the census it is given, so the census must be taken first.
 */
#include "tests/addin/publish/PublishTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/text/WideText.h"
#include "tests/testlib/TestSupport.h"
#include "y2d/YT_Stream.h"

#include "y2d/YT_Units.h"
#include "y2d/YT_View.h"

namespace publishtest {

namespace {

// Trailing tabs give no empty last field, so "a\tb\t" yields two fields, not three.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// Only these classes count as painted content; frame records such as Units, View, Color or Layer
// never do.
bool IsDrawable(int code) {
    static const int kDrawables[] = {YT_Class_Code::Polyline,        YT_Class_Code::Polygon,
                                     YT_Class_Code::Outline_Ellipse, YT_Class_Code::Filled_Ellipse,
                                     YT_Class_Code::Text,            YT_Class_Code::Contour};
    return std::find(std::begin(kDrawables), std::end(kDrawables), code) != std::end(kDrawables);
}

// The colour, layer 14 and the clip viewport go out with the first drawable.
void ExpectFrameBeforeFirstDrawable(const std::vector<int>& classes, const std::string& path) {
    const auto first = std::find_if(classes.begin(), classes.end(), IsDrawable);
    // A sheet with nothing drawn has no first drawable, so its frame records are not required.
    if (first == classes.end()) return;  // nothing painted: nothing but the frame
    for (int code : {YT_Class_Code::Color, YT_Class_Code::Layer, YT_Class_Code::Viewport})
        EXPECT_NE(std::find(classes.begin(), first, code), first) << path << ": no record of class " << code
                                                                  << " before the first drawable";
}

}  // namespace

Census TakeCensus(const std::string& package, const std::string& folder) {
    Census census;
    const vextest::CommandResult r =
        vextest::run({vextest::kPython, vextest::dataPath("publish/package_census.py"), package, folder});
    // A failing script is reported, but whatever output it did print is still parsed below.
    EXPECT_EQ(r.exitCode, 0) << "python's zipfile could not read " << package << ": " << r.errors;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = Fields(line);
        // Section lines carry four values after the tag and entry lines two; any other shape fails
        // the test, but parsing goes on.
        if (f.size() == 5 && f[0] == "section") census.sections.push_back({f[1], f[2], f[3], f[4]});
        else if (f.size() == 3 && f[0] == "entry") census.entries.push_back({f[1], f[2]});
        else ADD_FAILURE() << "unexpected census line: " << line;
    }
    return census;
}

void JudgePackage(const std::string& package, const Census& census) {
    // Each ASSERT here returns from JudgePackage only, so a missing tool ends the judging with a
    // fatal failure while the calling test carries on.
    ASSERT_TRUE(vextest::requireTool("unzip"));
    ASSERT_TRUE(vextest::requireTool("xmllint"));
    ASSERT_TRUE(vextest::requireTool("identify"));
    const vextest::CommandResult unzip = vextest::run({"unzip", "-t", package});
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output << unzip.errors;
    for (const Entry& e : census.entries) {
        if (e.kind == "xml") {
            const vextest::CommandResult r = vextest::run({"xmllint", "--noout", e.path});
            EXPECT_EQ(r.exitCode, 0) << e.path;
            EXPECT_EQ(r.errors, "") << e.path;
        } else if (e.kind == "jpg") {
            const vextest::CommandResult r = vextest::run({"identify", e.path});
            EXPECT_EQ(r.exitCode, 0) << e.path << ": " << r.errors;
            EXPECT_NE(r.output.find(" JPEG "), std::string::npos) << r.output;
        } else if (e.kind == "y2d") {
            const Y2DRead read = ReadY2D(e.path);
            EXPECT_TRUE(read.ok) << e.path << ": " << read.failure;
            // Two records is the least that can hold both Header and End_Of_Stream.
            ASSERT_GE(read.classes.size(), 2u) << e.path;
            EXPECT_EQ(read.classes.front(), YT_Class_Code::Header);
            EXPECT_EQ(read.classes.back(), YT_Class_Code::End_Of_Stream);
            // Checked separately so index 2 is in range: Header, Units, View and End_Of_Stream
            // give at least four records.
            ASSERT_GE(read.classes.size(), 4u) << e.path;
            EXPECT_EQ(read.classes[1], YT_Class_Code::Units) << e.path;
            EXPECT_EQ(read.units, "mm") << e.path;
            EXPECT_EQ(read.classes[2], YT_Class_Code::View) << e.path;
            ExpectFrameBeforeFirstDrawable(read.classes, e.path);
        }
    }
}

Y2DRead ReadY2D(const std::string& path) {
    Y2DRead read;
    YT_Stream stream;
    const std::u16string name = vexplatform::toUtf16(path);
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Read);
    YT_Result::Enum result = stream.open();
    if (result != YT_Result::Ok) {
        read.failure = "open answered " + std::to_string(result);
        return read;
    }
    // Caps the walk at 4,194,304 records so a stream that never ends cannot loop forever; reaching
    // the cap leaves ok false with an empty failure.
    constexpr int kMaxRecords = 1 << 22;
    for (int i = 0; i < kMaxRecords; ++i) {
        result = stream.read_next_object();
        if (result != YT_Result::Ok) {
            read.failure = "reading record " + std::to_string(i) + " answered " + std::to_string(result);
            break;
        }
        YT_Object* object = stream.current_object();
        if (!object) {
            read.failure = "record " + std::to_string(i) + " made no object";
            break;
        }
        result = object->read_operands(stream.current_opcode(), stream);
        if (result != YT_Result::Ok) {
            read.failure = "operands of record " + std::to_string(i) + " answered " + std::to_string(result);
            break;
        }
        read.classes.push_back(object->class_code());
        if (auto* units = dynamic_cast<YT_Units*>(object)) {
            read.units = vexplatform::toUtf8(units->units_name().wide_text());
            // Elements 12 and 13 of the application-to-logical matrix are read as the x and y
            // offset.
            read.translation[0] = units->application_to_logical().m[12];
            read.translation[1] = units->application_to_logical().m[13];
        }
        if (auto* view = dynamic_cast<YT_View*>(object)) std::copy(view->box, view->box + 4, read.view);
        // Only End_Of_Stream sets ok; every earlier break leaves it false with its failure text.
        if (object->class_code() == YT_Class_Code::End_Of_Stream) {
            read.ok = true;
            break;
        }
    }
    // Reached on every path after a successful open, including each break.
    stream.close();
    return read;
}

}  // namespace publishtest
