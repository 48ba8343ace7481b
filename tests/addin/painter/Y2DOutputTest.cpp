// Drawings painted into Y2D files, read back with the Y2D reader to their
// end record: small fixtures and every drawing of Debian's librecad-data.

#include <gtest/gtest.h>

#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"
#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Stream.h"

namespace {

// Paints DRAWING into a Y2D file of DIR and reads the file back.
y2dtest::ReadResult paintToFile(const dxftest::Drawing& drawing, const vextest::ScratchDir& dir) {
    const std::string path = dir.file("sheet.y2d");
    const std::u16string name(path.begin(), path.end());
    {
        YT_Stream stream;
        stream.set_filename(name.c_str());
        stream.set_file_mode(YT_Stream::Write);
        EXPECT_EQ(stream.open(), YT_Result::Ok);
        EXPECT_EQ(dxf_drawing_paint(drawing.get(), 0, &stream), 1);
        EXPECT_EQ(stream.close(), YT_Result::Ok);
    }
    return y2dtest::read_all(vextest::readFile(path));
}

void expectReadsToEnd(const y2dtest::ReadResult& read, const std::string& what) {
    EXPECT_EQ(read.result, YT_Result::End_Of_Stream) << what;
    ASSERT_FALSE(read.records.empty()) << what;
    EXPECT_EQ(read.records.back(), std::to_string(YT_Class_Code::End_Of_Stream)) << what;
}

TEST(DxfPaintY2D, FixturesReadBackToTheEndRecord) {
    const painttest::Groups fixtures[] = {
        {"0", "LINE", "8", "0", "6", "PHANTOM", "10", "0", "20", "0", "11", "1", "21", "2",
         "0", "ARC", "8", "0", "10", "1", "20", "2", "40", "3", "50", "350", "51", "10",
         "0", "CIRCLE", "8", "Red", "10", "1", "20", "2", "40", "0.5",
         "0", "TEXT", "8", "0", "10", "1", "20", "2", "40", "2", "1", "%%c25",
         "0", "MTEXT", "8", "0", "10", "1", "20", "5", "40", "2", "1", "a\\Pb",
         "0", "SOLID", "8", "0", "10", "0", "20", "0", "11", "1", "21", "0", "12", "0", "22", "1", "13", "1", "23", "1"},
        {"0", "LINE", "8", "Off", "10", "0", "20", "0", "11", "1", "21", "2"},
        {"0", "LINE", "8", "0", "10", "nan", "20", "inf", "11", "-1e300", "21", "2"},
    };
    drawingScale = 1000;
    for (const painttest::Groups& entities : fixtures) {
        dxftest::Drawing d;
        ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, entities)), 1);
        vextest::ScratchDir dir;
        expectReadsToEnd(paintToFile(d, dir), entities[3]);
    }
}

TEST(DxfPaintY2D, NullStreamAndStaleHandle) {
    dxftest::Drawing d;
    EXPECT_EQ(dxf_drawing_paint(d.get(), 0, nullptr), 0);
    YT_Stream stream;
    EXPECT_EQ(dxf_drawing_paint(dxf_drawing{}, 0, &stream), 0);
    painttest::RecordingTarget target;
    EXPECT_EQ(dxf_drawing_paint_target(dxf_drawing{}, 0, target), 0);
}

std::vector<std::string> librecadDrawings() {
    const vextest::CommandResult list = vextest::run({"dpkg", "-L", "librecad-data"});
    EXPECT_EQ(list.exitCode, 0) << "librecad-data is not installed (scripts/install-deps installs it)";
    std::vector<std::string> files;
    std::string line;
    for (char c : list.output + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        const std::string ext = line.size() > 4 ? line.substr(line.size() - 4) : "";
        if (ext == ".dxf" || ext == ".DXF") files.push_back(line);
        line.clear();
    }
    return files;
}

TEST(DxfPaintY2D, EveryLibrecadDrawingThatLoadsPaintsAndReadsBack) {
    const std::vector<std::string> files = librecadDrawings();
    ASSERT_FALSE(files.empty());
    int painted = 0;
    for (const std::string& file : files) {
        dxftest::Drawing d;
        if (dxf_drawing_load(d.get(), 0, file.c_str()) != 1) continue;
        const double extent = std::max(dxf_drawing_width(d.get()), dxf_drawing_height(d.get()));
        drawingScale = 2727300.041911 / extent;
        vextest::ScratchDir dir;
        expectReadsToEnd(paintToFile(d, dir), file);
        painted += 1;
    }
    EXPECT_GT(painted, 0);
}

}  // namespace
