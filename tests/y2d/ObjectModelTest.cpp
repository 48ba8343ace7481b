// The object model: text values, item lists, the attribute state with its
// dirty masks and sync, and the pending drawable.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"

using namespace y2dtest;

namespace {

// A small attribute and a small mergeable drawable, each writing one
// letter and its value, stand in for the record classes.
template <int Code, int Handler, char Letter>
class Test_Attribute : public YT_Record<Test_Attribute<Code, Handler, Letter>, YT_Attribute, Code,
                                        YT_Category::Attribute, Handler> {
public:
    // The single integer operand; writing and comparison both use only this value.
    int value = 0;
    explicit Test_Attribute(int v = 0) : value(v) {}
    // Reads one ASCII integer and marks the object as materialized; the token argument is ignored.
    YT_Result::Enum read_operands(const YT_Opcode&, YT_Stream& stream) override {
        int32_t v;
        YT_TRY(stream.read_ascii_int(v));
        value = v;
        this->materialized = true;
        return YT_Result::Ok;
    }
    YT_Result::Enum write(YT_Stream& stream) override {
        // Flushing first puts any deferred drawable in the output ahead of this attribute, which
        // keeps drawing order; AnAttributeBetweenTwoLinesFlushesTheFirst depends on it.
        YT_TRY(stream.flush_pending());
        YT_TRY(stream.write_byte(Letter));
        // The output is the letter followed by the digits, for example C7 or W3, and the expected
        // strings are built from these.
        return stream.write_ascii_int(value);
    }
    bool equals(const YT_Object& other) const override {
        // Each template instantiation is its own type, so a colour never equals a weight even when
        // both hold the same value.
        auto* same = dynamic_cast<const Test_Attribute*>(&other);
        return same != nullptr && same->value == value;
    }
};

using Test_Color = Test_Attribute<YT_Class_Code::Color, YT_Handler_Index::Color, 'C'>;
using Test_Weight = Test_Attribute<YT_Class_Code::Line_Weight, YT_Handler_Index::Line_Weight, 'W'>;
using Test_View = Test_Attribute<YT_Class_Code::View, YT_Handler_Index::View, 'V'>;

// A drawable written by deferral: write brings colour and weight up to date and hands the line to
// the stream, which may keep it pending and merge the next line into it.
class Test_Line : public YT_Record<Test_Line, YT_Drawable, YT_Class_Code::Polyline, YT_Category::Drawable,
                                   YT_Handler_Index::Polyline> {
public:
    std::vector<int> points;
    Test_Line(int a, int b) : points{a, b} {}
    // These lines are only written in the tests, so reading one reports Unexpected_Opcode.
    YT_Result::Enum read_operands(const YT_Opcode&, YT_Stream&) override { return YT_Result::Unexpected_Opcode; }
    YT_Result::Enum write(YT_Stream& stream) override {
        // Only colour and weight are asked for here; the view is left to sync's own handling of
        // drawing settings.
        YT_TRY(stream.desired_state.sync(stream, YT_Attribute_State::Color_Bit | YT_Attribute_State::Line_Weight_Bit));
        return stream.write_drawable(*this);
    }
    YT_Result::Enum defer(YT_Stream& stream) override {
        // The pending drawable is a clone, so the caller's temporary Test_Line may go away; a null
        // clone reports No_Memory.
        YT_Drawable* copy = static_cast<YT_Drawable*>(clone());
        if (copy == nullptr)
            return YT_Result::No_Memory;
        stream.set_pending(copy);
        return YT_Result::Ok;
    }
    YT_Result::Enum write_deferred(YT_Stream& stream) override {
        // The written form is L followed by each point after a blank; points 1, 2, 3 give "L 1 2
        // 3".
        YT_TRY(stream.write_byte('L'));
        for (int p : points) {
            YT_TRY(stream.write_byte(' '));
            YT_TRY(stream.write_ascii_int(p));
        }
        return YT_Result::Ok;
    }
    bool merge(const YT_Drawable& other) override {
        const auto& line = static_cast<const Test_Line&>(other);
        // Merging needs the next line to start where this one ends; (1,2) and (5,6) do not merge.
        if (line.points.front() != points.back())
            return false;
        // Skips the shared first point, so (1,2) merged with (2,3) gives 1, 2, 3 and not 1, 2, 2,
        // 3.
        points.insert(points.end(), line.points.begin() + 1, line.points.end());
        return true;
    }
};

// An option whose own reading and writing do nothing, used to see what the base option class does
// with the record-level calls.
class Test_Option : public YT_Record<Test_Option, YT_Option, YT_Class_Code::Pattern_Option, YT_Category::Option,
                                     YT_Handler_Index::None> {
public:
    YT_Result::Enum read_option(const YT_Optioncode&, YT_Stream&) override { return YT_Result::Ok; }
    YT_Result::Enum write_option(YT_Stream&) override { return YT_Result::Ok; }
};

// Both states of STREAM get the test attributes as members.
void install_test_members(YT_Stream& stream) {
    // Both the desired state and the current state need the members, because sync compares and
    // copies between them and get throws for a missing member.
    for (YT_Attribute_State* state : {&stream.desired_state, &stream.current_state()}) {
        state->install(YT_Attribute_State::Main, YT_Attribute_State::Color_Bit, new Test_Color(0));
        state->install(YT_Attribute_State::Main, YT_Attribute_State::Line_Weight_Bit, new Test_Weight(0));
        // The view goes into the drawing settings group, which sync handles through its own dirty
        // mask.
        state->install(YT_Attribute_State::Drawing_Settings, YT_Attribute_State::View_Bit, new Test_View(0));
    }
}

struct Writer {
    MemoryFile file;
    YT_Stream stream;
    Writer() {
        // Marking the memory file open directly skips stream.open(), so no header is written and
        // text() holds only the records under test.
        use_memory(stream, file);
        // ASCII opcodes keep the output readable text for the expected strings.
        stream.binary_opcodes = false;
        file.is_open = true;
        install_test_members(stream);
    }
    std::string text() const { return text_of(file.data); }
};

}  // namespace

TEST(Y2DDualString, FormsAndConversions) {
    YT_Dual_String ascii(u"Layer 1");
    EXPECT_TRUE(ascii.is_ascii());
    EXPECT_STREQ("Layer 1", ascii.ascii_text());
    // The accented letter is not ASCII, so the text is held in the wide form, and its length
    // counts four characters.
    YT_Dual_String wide(u"caf\u00e9");
    EXPECT_FALSE(wide.is_ascii());
    EXPECT_EQ(YT_Dual_String::Wide, wide.form());
    EXPECT_EQ(4, wide.length());
    EXPECT_EQ(std::u16string(u"caf\u00e9"), wide.wide_text());
    YT_Dual_String narrow("abc");
    EXPECT_EQ(std::u16string(u"abc"), narrow.wide_text());
    EXPECT_STREQ("abc", narrow.ascii_text());
    // A narrow string with a byte above 0x7F is refused with a thrown result code.
    EXPECT_THROW(YT_Dual_String("caf\xE9"), YT_Result::Enum);
    // A null wide pointer gives an empty string instead of failing.
    YT_Dual_String none(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(none.empty());
}

TEST(Y2DDualString, Equality) {
    YT_Dual_String a("Arial"), b(u"Arial"), c("ARIAL");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    // With false as the second argument the comparison ignores case, and the one-argument equals
    // behaves the same way; passing true makes it case-sensitive.
    EXPECT_TRUE(a.equals(c, false));
    EXPECT_TRUE(a.equals("arial"));
    EXPECT_FALSE(a.equals("arial", true));
    // An accented letter and its plain form are not equal.
    EXPECT_FALSE(YT_Dual_String(u"\u00e9") == YT_Dual_String("e"));
    YT_Dual_String copy;
    copy = YT_Dual_String(u"\u00e9t\u00e9");
    EXPECT_TRUE(copy == YT_Dual_String(u"\u00e9t\u00e9"));
}

TEST(Y2DItemList, HeadAndTailInsertion) {
    struct Counted : YT_Item {
        int* released;
        explicit Counted(int* r) : released(r) {}
        // Counts each release before deleting itself, so the test can see whether clear released
        // every item.
        void release() override {
            ++*released;
            delete this;
        }
    };
    int released = 0;
    YT_Item_List list;
    auto* a = new Counted(&released);
    auto* b = new Counted(&released);
    auto* c = new Counted(&released);
    list.add_front(a);
    EXPECT_EQ(a, list.head);
    EXPECT_EQ(a, list.tail);
    list.add_front(b);
    // After these three calls the order from head to tail is b, a, c.
    list.add_back(c);
    EXPECT_EQ(b, list.head);
    EXPECT_EQ(c, list.tail);
    EXPECT_EQ(a, b->next);
    EXPECT_EQ(b, a->previous);
    EXPECT_EQ(3, list.count());
    list.clear();
    // clear released all three items, each of them once.
    EXPECT_EQ(3, released);
    EXPECT_EQ(0, list.count());
}

TEST(Y2DObjectModel, HandlerTableHasItsDefaults) {
    YT_Stream stream;
    Test_Color color(5);
    Test_Line line(1, 2);
    EXPECT_EQ(YT_Result::Ok, line.dispatch(stream));
    YT_End_Of_Stream end;
    // The end-of-stream handler returns End_Of_Stream, which is how a reading loop learns to stop.
    EXPECT_EQ(YT_Result::End_Of_Stream, end.dispatch(stream));
    YT_Compression marker(17);
    EXPECT_EQ(YT_Result::Ok, marker.dispatch(stream));
    // The default compression handler records the marker value in compression_kind.
    EXPECT_EQ(17, stream.compression_kind);
    EXPECT_EQ(YT_Result::Bad_Data, marker.dispatch(stream));  // a marker inside a compressed section
    // The store handler copies into the current state when it has a member.
    Test_Attribute<YT_Class_Code::File_Time, YT_Handler_Index::File_Time, 'N'> no_member(3);
    // With no File_Time member installed, the store does nothing and still returns Ok.
    EXPECT_EQ(YT_Result::Ok, no_member.dispatch(stream));
    install_test_members(stream);
    EXPECT_EQ(YT_Result::Ok, color.dispatch(stream));
    EXPECT_EQ(5, stream.current_state().get<Test_Color>().value);
    // The store also marks the colour bit dirty in the current state.
    EXPECT_EQ(YT_Attribute_State::Color_Bit, stream.current_state().dirty & YT_Attribute_State::Color_Bit);
    // YT_Header has no member in the state, so get throws.
    EXPECT_THROW(stream.current_state().get<YT_Header>(), YT_Result::Enum);
}

TEST(Y2DObjectModel, OptionsAreReadOnlyThroughTheirOwner) {
    Test_Option option;
    YT_Stream stream;
    YT_Opcode token;
    // Direct calls to read_operands and write report Improper_Use, while dispatch just returns Ok.
    EXPECT_EQ(YT_Result::Improper_Use, option.read_operands(token, stream));
    EXPECT_EQ(YT_Result::Improper_Use, option.write(stream));
    EXPECT_EQ(YT_Result::Ok, option.dispatch(stream));
    EXPECT_EQ(YT_Category::Option, option.category());
}

TEST(Y2DObjectModel, DrawablesWithoutMergingRefuseIt) {
    class Plain : public YT_Record<Plain, YT_Drawable, YT_Class_Code::Text, YT_Category::Drawable,
                                   YT_Handler_Index::Text> {
    public:
        YT_Result::Enum read_operands(const YT_Opcode&, YT_Stream&) override { return YT_Result::Ok; }
        YT_Result::Enum write(YT_Stream&) override { return YT_Result::Ok; }
    };
    Plain a, b;
    YT_Stream stream;
    // The default merge throws instead of returning false, and the defaults of defer and
    // write_deferred report Not_For_This_Object.
    EXPECT_THROW(a.merge(b), YT_Result::Enum);
    EXPECT_EQ(YT_Result::Not_For_This_Object, a.defer(stream));
    EXPECT_EQ(YT_Result::Not_For_This_Object, a.write_deferred(stream));
}

TEST(Y2DAttributeState, SyncWritesChangedAttributesLowestBitFirst) {
    Writer w;
    w.stream.desired_state.get<Test_Weight>().value = 3;
    w.stream.desired_state.get<Test_Color>().value = 7;
    w.stream.desired_state.dirty |= YT_Attribute_State::Color_Bit | YT_Attribute_State::Line_Weight_Bit;
    w.stream.desired_state.get<Test_View>().value = 9;
    w.stream.desired_state.drawing_settings_dirty |= YT_Attribute_State::View_Bit;
    // Only the weight is asked for, yet the dirty view in the drawing settings is written too, and
    // it comes first.
    ASSERT_EQ(YT_Result::Ok, w.stream.desired_state.sync(w.stream, YT_Attribute_State::Line_Weight_Bit));
    EXPECT_EQ("V9W3", w.text());  // drawing settings first; colour not asked for
    // Colour was not asked for, so its bit stays dirty in the desired state for a later sync.
    EXPECT_EQ(YT_Attribute_State::Color_Bit, w.stream.desired_state.dirty);
    // The current state takes the written weight and its dirty bit; Color_Map_Bit is masked out so
    // that the check covers only the test members.
    EXPECT_EQ(YT_Attribute_State::Line_Weight_Bit, w.stream.current_state().dirty & ~YT_Attribute_State::Color_Map_Bit);
    EXPECT_EQ(3, w.stream.current_state().get<Test_Weight>().value);
    // A mask of all bits now writes the colour left over; V9 and W3 are not repeated because their
    // bits were cleared.
    ASSERT_EQ(YT_Result::Ok, w.stream.desired_state.sync(w.stream, 0xFFFFFFFF));
    EXPECT_EQ("V9W3C7", w.text());
}

TEST(Y2DAttributeState, UnchangedValuesAreNotWrittenAgain) {
    Writer w;
    Test_Color same(0);
    // Value 0 matches the current colour, so nothing is written, yet the current state's colour
    // bit is still marked dirty.
    ASSERT_EQ(YT_Result::Ok, same.write_if_changed(w.stream));
    EXPECT_EQ("", w.text());
    EXPECT_EQ(YT_Attribute_State::Color_Bit, w.stream.current_state().dirty & ~YT_Attribute_State::Color_Map_Bit);
    Test_Color other(4);
    ASSERT_EQ(YT_Result::Ok, other.write_if_changed(w.stream));
    // The second call finds the current colour already at 4 and writes nothing, so C4 appears only
    // once.
    ASSERT_EQ(YT_Result::Ok, other.write_if_changed(w.stream));
    EXPECT_EQ("C4", w.text());
}

TEST(Y2DAttributeState, CopiesAreDeep) {
    YT_Attribute_State state;
    state.install(YT_Attribute_State::Main, YT_Attribute_State::Color_Bit, new Test_Color(1));
    state.dirty = 0x11;
    // The copy clones its members and keeps the dirty mask, so changing the copy's colour leaves
    // the original at 1.
    YT_Attribute_State copy(state);
    copy.get<Test_Color>().value = 2;
    EXPECT_EQ(1, state.get<Test_Color>().value);
    EXPECT_EQ(0x11u, copy.dirty);
    // Installing with a mask of 0x3 throws.
    EXPECT_THROW(state.install(YT_Attribute_State::Main, 0x3, new Test_Color(1)), YT_Result::Enum);
}

TEST(Y2DPending, LinesSharingEndPointsMerge) {
    Writer merged;
    Test_Line(1, 2).write(merged.stream);
    Test_Line(2, 3).write(merged.stream);
    Test_Line(5, 6).write(merged.stream);
    EXPECT_EQ("L 1 2 3", merged.text());  // the last line is still pending
    ASSERT_EQ(YT_Result::Ok, merged.stream.flush_pending());
    EXPECT_EQ("L 1 2 3L 5 6", merged.text());

    Writer separate;
    // With merging off, each line is written when the next one arrives, even where the end points
    // match.
    separate.stream.merge_drawables = false;
    Test_Line(1, 2).write(separate.stream);
    Test_Line(2, 3).write(separate.stream);
    EXPECT_EQ("L 1 2L 2 3", separate.text());
}

TEST(Y2DPending, AnAttributeBetweenTwoLinesFlushesTheFirst) {
    Writer w;
    Test_Line(1, 2).write(w.stream);
    w.stream.desired_state.get<Test_Color>().value = 8;
    w.stream.desired_state.dirty |= YT_Attribute_State::Color_Bit;
    // The colour change makes this line's sync write C8, and its flush writes the pending first
    // line, so the two lines never merge.
    Test_Line(2, 3).write(w.stream);
    ASSERT_EQ(YT_Result::Ok, w.stream.flush_pending());
    EXPECT_EQ("L 1 2C8L 2 3", w.text());
}

TEST(Y2DPending, ClosingWritesThePendingDrawableBeforeTheEnd) {
    MemoryFile file;
    YT_Stream stream;
    // Unlike Writer, this stream is really opened, so the header appears in the output.
    open_for_writing(stream, file);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    install_test_members(stream);
    Test_Line(1, 2).write(stream);
    // close writes the pending line before the end record.
    ASSERT_EQ(YT_Result::Ok, stream.close());
    EXPECT_EQ("(Y2D V06.00)L 1 2(EndOfRVX)\r\n", text_of(file.data));
}
