#pragma once

// One complete set of attribute values with its dirty masks. A stream holds
// two: the desired state, which the application fills, and the current state,
// which mirrors what the stream holds so far.
//
// Members live in four groups: the main attributes (mask `dirty`), the
// drawing settings, the informational records and a few members without a
// bit. Which class sits in which group under which bit is one row of the
// table in YT_Attribute_State.cpp; adding an attribute class is adding its row.

#include <cstdint>

#include "y2d/YT_Object.h"

class YT_Attribute_State {
public:
    enum Group { Main = 0, Drawing_Settings = 1, Informational = 2, Unmasked = 3, Group_Count = 4 };

    // Bits of the main mask `dirty`.
    enum Main_Bit : uint32_t {
        Color_Bit = 0x1, Fill_Bit = 0x2, Visibility_Bit = 0x4, URL_Bit = 0x8,
        Line_Weight_Bit = 0x10, Line_Style_Bit = 0x20, Marker_Size_Bit = 0x40,
        Marker_Symbol_Bit = 0x80, Layer_Bit = 0x100, Color_Map_Bit = 0x200,
        Line_Pattern_Bit = 0x400, Font_Bit = 0x1000, Viewport_Bit = 0x2000,
        Code_Page_Bit = 0x4000, Dash_Pattern_Bit = 0x8000, Fill_Pattern_Bit = 0x10000,
        Lines_Overwrite_Bit = 0x20000, Block_Ref_Bit = 0x40000, Pen_Pattern_Bit = 0x80000,
        Font_Extension_Bit = 0x100000, Node_Bit = 0x200000
    };
    // Bits of the drawing-settings mask.
    enum Drawing_Settings_Bit : uint32_t {
        View_Bit = 0x1, Background_Bit = 0x2, Plot_Optimized_Bit = 0x4, Inked_Area_Bit = 0x8,
        Pen_Pattern_Options_Bit = 0x10
    };
    // Bits of the informational mask.
    enum Informational_Bit : uint32_t {
        Description_Bit = 0x1, Author_Bit = 0x2, Comments_Bit = 0x4, Creator_Bit = 0x8,
        Created_Bit = 0x10, Modified_Bit = 0x20, Source_Filename_Bit = 0x40,
        Source_Created_Bit = 0x80, Source_Modified_Bit = 0x100, Named_Views_Bit = 0x200,
        Units_Bit = 0x400, Copyright_Bit = 0x800, Keywords_Bit = 0x1000, Title_Bit = 0x2000,
        Subject_Bit = 0x4000
    };
    // Places of the members that have no bit.
    enum Unmasked_Place : uint32_t { Plot_Info_Place = 0x1, URL_List_Place = 0x2, Projection_Place = 0x4 };

    uint32_t dirty = 0;
    uint32_t drawing_settings_dirty = 0;
    uint32_t informational_dirty = 0;
    // Version read from the stream's header.
    int major_version = 0;
    int minor_version = 0;

    // Builds every member with its class's default construction; throws
    // No_Memory when that fails.
    YT_Attribute_State();
    YT_Attribute_State(const YT_Attribute_State& other);
    YT_Attribute_State& operator=(const YT_Attribute_State&) = delete;
    ~YT_Attribute_State();

    struct Slot {
        int group = -1;
        uint32_t bit = 0;
    };

    // The mask of GROUP (the unmasked group has none and answers a scratch word).
    uint32_t& mask(int group);
    YT_Object* member(int group, uint32_t bit) const;
    // The member of class CODE, or null; SLOT receives where it sits.
    YT_Object* find(int class_code, Slot* slot = nullptr) const;
    // Puts MEMBER (owned from now on) at GROUP/BIT, replacing what was there.
    void install(int group, uint32_t bit, YT_Object* member);

    // Typed access to a member: state.get<YT_Color>(). Throws Not_Found when
    // the state has no member of that class.
    template <class T>
    T& get() const {
        YT_Object* object = find(T::kClassCode);
        if (object == nullptr)
            throw YT_Result::Not_Found;
        return static_cast<T&>(*object);
    }

    // Writes every changed drawing setting, then every changed main attribute
    // whose bit is in MASK, lowest bit first; stops at the first failure.
    YT_Result::Enum sync(YT_Stream& stream, uint32_t mask);

    // Copies RECORD into the member of its class and sets the member's bit.
    // Answers Ok and does nothing when the state has no such member.
    YT_Result::Enum store(const YT_Object& record);

private:
    static int bit_index(uint32_t bit);
    void release_all();
    // Rebuilds the class-code index after the members changed.
    void index_members();

    YT_Object* members_[Group_Count][32] = {};
    // The members that are attributes (what sync writes), found once.
    YT_Attribute* attributes_[Group_Count][32] = {};
    // Place (group * 32 + bit index + 1) of the first member of each class
    // code, 0 for none: find looks a member up without walking the groups.
    static constexpr int kIndexed_Codes = 128;
    uint8_t places_[kIndexed_Codes] = {};
    uint32_t unmasked_scratch_ = 0;
};
