// What an entity's header holds beside its kind record: a true colour
// (group 420), which leaves the arrays of the record where a walk of the
// list reads them, and the mark of an entity the file makes invisible
// (group 60), which is kept but neither drawn, nor framed, nor told as lost.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/addin/painter/PaintTestSupport.h"

namespace {

using painttest::concat;
using painttest::Groups;
using Calls = std::vector<std::string>;

// One entity of each kind whose record owns arrays, each after COMMON (its
// layer groups and what the case adds): an LWPOLYLINE with bulges, a
// POLYLINE, a SPLINE without and one with weights, a HATCH of a polyline
// path with a bulge and an edge path of a line, an arc and a spline, and an
// MTEXT of several chunks.
Groups arrayEntities(const Groups& common) {
    const Groups lwpolyline = {"0", "LWPOLYLINE"};
    const Groups lwpolylineRest = {"90", "3", "70", "1", "10", "0", "20", "0", "42", "0.5",
                                   "10", "10", "20", "0", "10", "10", "20", "10", "42", "-0.25"};
    const Groups polyline = {"0", "POLYLINE"};
    const Groups polylineRest = {"66", "1", "70", "0", "10", "0", "20", "0",
                                 "0", "VERTEX", "8", "0", "10", "0", "20", "20",
                                 "0", "VERTEX", "8", "0", "10", "5", "20", "25", "42", "1",
                                 "0", "VERTEX", "8", "0", "10", "10", "20", "20",
                                 "0", "SEQEND", "8", "0"};
    const Groups spline = {"0", "SPLINE"};
    const Groups splineRest = {"70", "8", "71", "3", "72", "8", "73", "4", "74", "0",
                               "40", "0", "40", "0", "40", "0", "40", "0", "40", "1", "40", "1", "40", "1", "40", "1",
                               "10", "20", "20", "0", "10", "25", "20", "10", "10", "30", "20", "-10", "10", "35",
                               "20", "0"};
    const Groups weightedRest = {"70", "12", "71", "2", "72", "6", "73", "3", "74", "0",
                                 "40", "0", "40", "0", "40", "0", "40", "1", "40", "1", "40", "1",
                                 "41", "1", "41", "3", "41", "1",
                                 "10", "40", "20", "0", "10", "45", "20", "10", "10", "50", "20", "0"};
    const Groups hatch = {"0", "HATCH"};
    const Groups hatchRest = {"10", "0", "20", "0", "30", "0", "2", "SOLID", "70", "1", "71", "0", "91", "2",
                              "92", "2", "72", "1", "73", "1", "93", "3",
                              "10", "0", "20", "30", "42", "0.5", "10", "10", "20", "30", "42", "0",
                              "10", "10", "20", "40", "42", "0", "97", "0",
                              "92", "1", "93", "3",
                              "72", "1", "10", "20", "20", "30", "11", "30", "21", "30",
                              "72", "2", "10", "30", "20", "35", "40", "5", "50", "270", "51", "450", "73", "1",
                              "72", "4", "94", "2", "73", "0", "74", "0", "95", "6", "96", "3",
                              "40", "0", "40", "0", "40", "0", "40", "1", "40", "1", "40", "1",
                              "10", "30", "20", "40", "10", "25", "20", "45", "10", "20", "20", "30",
                              "97", "0", "75", "0", "76", "1", "98", "0"};
    const Groups mtext = {"0", "MTEXT"};
    const Groups mtextRest = {"10", "60", "20", "0", "40", "2", "71", "7",
                              "3", std::string(250, 'a'), "3", std::string(250, 'b'), "1", "end"};
    return concat({lwpolyline, common, lwpolylineRest, polyline, common, polylineRest, spline, common, splineRest,
                   spline, common, weightedRest, hatch, common, hatchRest, mtext, common, mtextRest});
}

// The drawing of arrayEntities(COMMON), loaded.
void load(dxftest::Drawing& d, const Groups& common) {
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing({}, arrayEntities(common))), 1);
}

// Every array of every record that a walk of the main list unpacks: where
// it points into the list, it lies on its entries' alignment.
void expectArraysAligned(const dxftest::Drawing& d) {
    size_t arrays = 0;
    dxf_detail::forEachEntity(d.data()->main, [&](const dxf_entity_header& h, const void* record) {
        const dxf_detail::KindInfo* info = dxf_detail::kindInfo(h.kind);
        ASSERT_NE(info, nullptr);
        for (size_t i = 0; i < info->arrayCount; ++i) {
            const dxf_detail::OwnedArray& array = info->arrays[i];
            const void* entries;
            std::memcpy(&entries, static_cast<const unsigned char*>(record) + array.pointerOffset, sizeof entries);
            if (!entries) continue;
            arrays += 1;
            const uintptr_t alignment = array.entrySize % 8 == 0 ? 8 : 4;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(entries) % alignment, 0u)
                << dxf_kind_keyword(h.kind) << " array " << i;
        }
    });
    EXPECT_GE(arrays, 14u);
}

// A true colour leaves every array of a record on its alignment (the
// sanitizer build stops on a double read off it), and the list holds the
// entities in as many bytes; the entities draw alike, in their colour. So
// do entities whose header holds numbers of its own (thickness, extrusion).
TEST(TrueColour, EntitiesWithArraysLieAlignedAndDrawAlikeWithOrWithoutOne) {
    const Groups plain = {"8", "0"};
    dxftest::Drawing without;
    load(without, plain);
    expectArraysAligned(without);
    drawingScale = 10;
    painttest::RecordingTarget drawn;
    ASSERT_EQ(dxf_drawing_paint_target(without.get(), 0, drawn), 1);
    const Calls expected = drawn.drawables();
    ASSERT_GE(expected.size(), 6u);

    struct Case {
        const char* what;
        Groups common;
        const char* colour;
    };
    const Case cases[] = {
        {"true colour", {"8", "0", "420", "16744448"}, "colour 255 128 0"},
        {"true colour and scale", {"8", "0", "420", "255", "48", "2"}, "colour 0 0 255"},
        {"true colour and extrusion", {"8", "0", "420", "65280", "210", "0", "220", "0", "230", "1.0000001"},
         "colour 0 255 0"},
        {"visible and a true colour", {"8", "0", "60", "0", "420", "65280"}, "colour 0 255 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dxftest::Drawing d;
        load(d, c.common);
        expectArraysAligned(d);
        painttest::RecordingTarget target;
        ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
        EXPECT_EQ(target.drawables(), expected);
        for (const std::string& call : target.calls) {
            if (call.rfind("colour", 0) == 0) {
                EXPECT_EQ(call, c.colour);
            }
        }
    }
    // The true colour lies in the header's first 32 bytes: the list is no
    // longer for it.
    dxftest::Drawing coloured;
    load(coloured, cases[0].common);
    EXPECT_EQ(coloured.data()->main.used, without.data()->main.used);
}

// Entities the file makes invisible (group 60 of 1: a block's hidden lines,
// an invisible text, an INSERT, an object of a kind not drawn) are kept with
// their mark, and are neither painted, nor in the frame, nor told as left
// out; the extents of the entities' bounds take them as before.
TEST(Invisible, KeptButNeitherDrawnFramedNorToldAsLost) {
    const Groups blocks = {"0", "BLOCK", "8", "0", "2", "B", "70", "0", "10", "0", "20", "0",
                           "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "5", "21", "0",
                           "0", "LINE", "8", "0", "60", "1", "10", "0", "20", "0", "11", "50", "21", "50",
                           "0", "ENDBLK"};
    const Groups entities = {
        "0", "LINE", "8", "0", "10", "0", "20", "0", "11", "10", "21", "10",
        "0", "LINE", "8", "0", "60", "1", "10", "100", "20", "100", "11", "200", "21", "200",
        "0", "TEXT", "8", "0", "60", "1", "10", "300", "20", "300", "40", "5", "1", "Invisible text",
        "0", "INSERT", "8", "0", "2", "B", "10", "0", "20", "0",
        "0", "INSERT", "8", "0", "60", "1", "2", "B", "10", "500", "20", "500",
        "0", "3DFACE", "8", "0", "60", "1", "10", "0", "20", "0", "11", "900", "21", "0", "12", "900", "22", "900",
        "0", "LINE", "8", "0", "60", "0", "10", "10", "20", "10", "11", "10", "21", "0"};
    dxftest::Drawing d;
    ASSERT_EQ(dxftest::loadText(d, painttest::drawing(blocks, entities)), 1);
    std::vector<int> marks;
    for (const dxftest::Entity& e : dxftest::entities(d)) marks.push_back(e.header.invisible);
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 1, 0, 1, 0}));

    drawingScale = 10;
    painttest::RecordingTarget target;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, target), 1);
    EXPECT_EQ(target.drawables(), (Calls{"polyline 0,0 100,100", "polyline 0,0 50,0", "polyline 100,100 100,0"}));
    dxf_left_out left;
    ASSERT_EQ(dxf_drawing_left_out(d.get(), &left), 1);
    EXPECT_TRUE(left.empty());

    dxf_bounds frame;
    ASSERT_EQ(dxf_drawing_frame(d.get(), &frame), 1);
    EXPECT_NEAR(frame.left, 0, 0.01);
    EXPECT_NEAR(frame.bottom, 0, 0.01);
    EXPECT_NEAR(frame.right, 10, 0.01);
    EXPECT_NEAR(frame.top, 10, 0.01);
    dxf_bounds extents;
    ASSERT_EQ(dxf_drawing_get_extents(d.get(), &extents), 1);
    EXPECT_EQ(extents.right, 550);
    EXPECT_EQ(extents.top, 550);

    // An update keeps the mark; a hidden entity stays hidden beside it.
    dxf_entity_header h{};
    dxf_entity_record record;
    ASSERT_NE(dxf_entity_get(d.get(), nullptr, &h, &record, DXF_FIRST), 0);
    h.invisible = 1;
    ASSERT_EQ(dxf_entity_update(d.get(), nullptr, &h, &record), 1);
    ASSERT_EQ(dxf_entity_hide(d.get(), nullptr, dxftest::entities(d)[5].header.key), 1);
    const auto all = dxftest::entities(d);
    EXPECT_EQ(all[0].header.invisible, 1);
    EXPECT_EQ(all[0].header.hidden, 0u);
    EXPECT_EQ(all[5].header.invisible, 0);
    EXPECT_EQ(all[5].header.hidden, 1u);
    painttest::RecordingTarget after;
    ASSERT_EQ(dxf_drawing_paint_target(d.get(), 0, after), 1);
    EXPECT_EQ(after.drawables(), (Calls{"polyline 0,0 50,0"}));
}

}  // namespace
