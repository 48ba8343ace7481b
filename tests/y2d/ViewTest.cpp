// The view: box or named view, written and read.

#include <gtest/gtest.h>

#include "tests/y2d/SheetRecordSupport.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_View.h"

using namespace y2dtest;

TEST(Y2DView, WrittenForms) {
    struct Case {
        std::function<YT_Result::Enum(YT_Stream&)> write;
        bool binary;
        std::string expected;
    };
    // A box given with its corners swapped is written with the minimum first, so (-5,9,3,-2)
    // becomes -5,-2 3,9. A named view is written as its quoted name, and the last case shows the
    // application transform applied before writing.
    const Case cases[] = {
        {[](YT_Stream& s) { return YT_View(0, 0, 1000, 700).write(s); }, true, "(View 0,0 1000,700)"},
        {[](YT_Stream& s) { return YT_View(1000, 700, 0, 0).write(s); }, true, "(View 0,0 1000,700)"},
        {[](YT_Stream& s) { return YT_View(-5, 9, 3, -2).write(s); }, false, "\r\n(View -5,-2 3,9)"},
        {[](YT_Stream& s) { return YT_View(YT_Dual_String("Plan")).write(s); }, true, "(View 'Plan')"},
        {[](YT_Stream& s) {
             s.apply_transform = true;
             s.transform_x_offset = 10;
             s.transform_y_scale = 2.0;
             s.transform_rotation = 90;
             return YT_View(0, 0, 100, 50).write(s);
         },
         true, "(View 2147483547,10 2147483647,110)"},
    };
    for (const Case& c : cases) {
        Written w = write_records(c.write, c.binary);
        EXPECT_EQ(YT_Result::Ok, w.result);
        EXPECT_EQ(c.expected, w.body);
    }
}

// write_if_changed writes the named view's definition before the View that names it. Writing the
// same view again adds nothing, and an unknown name gives Not_Found without writing.
TEST(Y2DView, WriteIfChangedWritesANamedViewFirstAndOnlyChanges) {
    const int32_t box[4] = {0, 0, 40, 30};
    Written w = write_records([&](YT_Stream& s) {
        s.desired_state.get<YT_Named_View_List>().add(YT_Named_View(box, "Plan"));
        YT_View named(YT_Dual_String("Plan"));
        named.set(0, 0, 40, 30);
        YT_TRY(named.write_if_changed(s));
        YT_TRY(named.write_if_changed(s));  // equal to the current view: nothing
        YT_View missing(YT_Dual_String("Nowhere"));
        EXPECT_EQ(YT_Result::Not_Found, missing.write_if_changed(s));
        return YT_Result::Ok;
    });
    EXPECT_EQ("(NamedView 0,0 40,30 Plan)(View 'Plan')", w.body);
}

TEST(Y2DView, ReadBack) {
    Reader r(y2d_header() + "(View 0,0 1000,700)(NamedView 5,6 7,8 'Plan')(View 'Plan')(View ' ')(EndOfRVX)");
    YT_View* view = r.next_as<YT_View>();
    // A View record updates the current state and marks View_Bit in drawing_settings_dirty.
    EXPECT_TRUE(view->equals(YT_View(0, 0, 1000, 700)));
    EXPECT_TRUE(r.stream.current_state().get<YT_View>().equals(YT_View(0, 0, 1000, 700)));
    EXPECT_NE(0u, r.stream.current_state().drawing_settings_dirty & YT_Attribute_State::View_Bit);
    r.next_as<YT_Named_View>();
    // A View by name resolves to the box of the NamedView read earlier, here (5,6)-(7,8).
    view = r.next_as<YT_View>();
    EXPECT_TRUE(view->named);
    EXPECT_TRUE(view->equals(YT_View(5, 6, 7, 8)));
    EXPECT_EQ(YT_Result::Bad_Data, r.next());  // no named view called " "

    Reader none(y2d_header() + "(View 'Plan')");
    EXPECT_EQ(YT_Result::Bad_Data, none.next());  // no named view read yet
    // The binary record is given to read_operands with a default opcode, which it rejects as
    // Unexpected_Opcode.
    Reader binary(y2d_header() + std::string("{\x07\0\0\0\x23\x01", 7));
    YT_View plain;
    EXPECT_EQ(YT_Result::Unexpected_Opcode, plain.read_operands(YT_Opcode(), binary.stream));
}

TEST(Y2DView, ReadWithTheApplicationTransform) {
    MemoryFile file;
    file.data = bytes_of(y2d_header() + "(View 0,0 10,20)");
    YT_Stream stream;
    use_memory(stream, file);
    stream.set_file_mode(YT_Stream::Read);
    stream.apply_transform = true;
    stream.transform_x_scale = 3.0;
    stream.transform_y_offset = -1;
    ASSERT_EQ(YT_Result::Ok, stream.open());
    // Two objects are read, and only the second is the View checked below.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(YT_Result::Ok, stream.read_next_object());
        ASSERT_EQ(YT_Result::Ok, stream.current_object()->read_operands(stream.current_opcode(), stream));
    }
    // x is scaled by 3 and y is shifted by -1, so (0,0)-(10,20) becomes (0,-1)-(30,19).
    EXPECT_TRUE(static_cast<YT_View*>(stream.current_object())->equals(YT_View(0, -1, 30, 19)));
    stream.transform_rotation = 45;
    // A rotation of 45 makes the write throw.
    EXPECT_THROW(YT_View(0, 0, 1, 1).write(stream), YT_Result::Enum);
}
