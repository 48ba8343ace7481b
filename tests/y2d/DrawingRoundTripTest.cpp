// A generated drawing of a few thousand mixed records, written and read
// back in binary, ASCII and compressed form.

#include <sstream>

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Units.h"

using namespace y2dtest;

namespace {

// The generator keeps bits 8 to 31 of each state and reduces them modulo bound. A fixed seed makes
// every call to draw produce the same drawing.
struct Lcg {
    uint32_t state;
    int next(int bound) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};

// Writes the drawing; DRAWN receives the drawables in writing order.
void draw(YT_Stream& s, std::vector<std::string>* drawn) {
    Lcg rng{12345};
    YT_Units units(YT_Matrix_4x4(), "mm");
    units.write(s);
    // Colour changes every 50 drawables with a random opaque RGB and mapping 0. Layer changes
    // every 300, numbered 1 to 10. Line weight changes every 70, from 0 to 39.
    for (int i = 0; i < 3000; ++i) {
        if (i % 50 == 0) {
            s.desired_state.get<YT_Color>() = YT_Color(0xFF000000u | static_cast<uint32_t>(rng.next(0xFFFFFF)), 0);
            s.desired_state.dirty |= YT_Attribute_State::Color_Bit;
        }
        if (i % 300 == 0) {
            s.desired_state.get<YT_Layer>().assign(YT_Layer(s, 1 + i / 300, u"Layer"));
            s.desired_state.dirty |= YT_Attribute_State::Layer_Bit;
        }
        if (i % 70 == 0) {
            s.desired_state.get<YT_Line_Weight>().set_value(rng.next(40));
            s.desired_state.dirty |= YT_Attribute_State::Line_Weight_Bit;
        }
        int x = rng.next(1000000), y = rng.next(1000000);
        std::vector<YT_Logical_Point> pts;
        // The points stay within 300 units of x,y, except that every third point may move up to
        // 90000 in x.
        for (int k = 0, n = 2 + rng.next(6); k < n; ++k)
            pts.emplace_back(x + rng.next(k % 3 == 2 ? 90000 : 300), y + rng.next(300));
        std::unique_ptr<YT_Object> o;
        // Values 0 and 1 both give polylines, so polylines are about twice as common as each of
        // the other kinds.
        switch (rng.next(5)) {
        case 0:
        case 1: o.reset(new YT_Polyline(static_cast<int>(pts.size()), pts.data())); break;
        case 2: o.reset(new YT_Polygon(static_cast<int>(pts.size()), pts.data())); break;
        case 3: {
            int r = 1 + rng.next(50000);
            if (rng.next(2))
                o.reset(new YT_Outline_Ellipse(x, y, r, r, 0, 0, 0));
            else
                o.reset(new YT_Filled_Ellipse(x, y, r, r / 2 + 1, static_cast<uint16_t>(rng.next(65536)),
                                              static_cast<uint16_t>(rng.next(65536)), 0));
            break;
        }
        default: o.reset(new YT_Contour(s, static_cast<int>(pts.size()), pts.data())); break;
        }
        // Each drawable is described before it is written, so the list follows writing order.
        if (drawn)
            drawn->push_back(describe(*o));
        ASSERT_EQ(YT_Result::Ok, o->write(s));
    }
}

std::vector<std::string> read_back(const std::vector<uint8_t>& bytes, YT_Result::Enum& result) {
    std::vector<std::string> out;
    result = read_each(bytes, [&](YT_Stream&, YT_Object& o) {
        // Compression markers and origin records belong to an encoding, not to the drawing.
        if (o.class_code() != YT_Class_Code::Compression && o.class_code() != YT_Class_Code::Origin)
            out.push_back(describe(o));
    });
    return out;
}

std::vector<std::string> drawables_of(const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const std::string& r : records) {
        // stoi reads the leading class code of a description, and only the five drawable classes
        // are kept.
        int code = std::stoi(r);
        if (code == YT_Class_Code::Polyline || code == YT_Class_Code::Polygon || code == YT_Class_Code::Contour ||
            code == YT_Class_Code::Filled_Ellipse || code == YT_Class_Code::Outline_Ellipse)
            out.push_back(r);
    }
    return out;
}

}  // namespace

TEST(Y2DDrawing, WriteReadCompareInEveryForm) {
    std::vector<std::string> drawn;
    auto binary = write_stream_with([&](YT_Stream& s) {
        // The three writes differ only in form and compression, so their record lists can be
        // compared directly.
        s.merge_drawables = false;
        draw(s, &drawn);
    }, true);
    auto ascii = write_stream_with([](YT_Stream& s) {
        s.merge_drawables = false;
        draw(s, nullptr);
    }, false);
    auto packed = write_stream_with([](YT_Stream& s) {
        s.merge_drawables = false;
        s.compression = true;
        draw(s, nullptr);
    }, true);
    YT_Result::Enum rb, ra, rp;
    std::vector<std::string> from_binary = read_back(binary, rb), from_ascii = read_back(ascii, ra),
                             from_packed = read_back(packed, rp);
    EXPECT_EQ(YT_Result::End_Of_Stream, rb);
    EXPECT_EQ(YT_Result::End_Of_Stream, ra);
    EXPECT_EQ(YT_Result::End_Of_Stream, rp);
    // The binary read must hold the drawables in writing order, and the other two forms must match
    // it in full, attribute records included.
    EXPECT_EQ(drawn, drawables_of(from_binary));
    EXPECT_EQ(from_binary, from_ascii);
    EXPECT_EQ(from_binary, from_packed);
    // The count exceeds 3000 because the units, colour, layer and weight records are counted along
    // with the 3000 drawables.
    EXPECT_GT(from_binary.size(), 3000u);
    EXPECT_LT(packed.size(), binary.size());
}
