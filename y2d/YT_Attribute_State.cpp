/*
 * Keeps a set of attribute objects, each addressed by a group and a single-bit place, with up to
 * 32 per group in members_. The constructor walks kStateRows and installs one default-built object
 * per row. install takes ownership, replaces what sat at that place and re-indexes. index_members
 * caches each member's YT_Attribute view and, for class codes below 128, the first place holding
 * that code, so find is a table lookup. store copies a read record into its member and sets that
 * member's bit; sync writes the members whose bits are set and clears those bits.
 */
#include "y2d/YT_Attribute_State.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "y2d/YT_Block_Ref.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Fill_Pattern.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Informational.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Line_Style.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_View.h"
#include "y2d/YT_Viewport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Pen_Pattern.h"
#include "y2d/YT_Plot_Info.h"
#include "y2d/YT_View.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_URL.h"
#include "y2d/YT_Units.h"
#include "y2d/YT_View.h"

namespace {

// Gives each table row a plain function pointer; a failed allocation surfaces as std::bad_alloc,
// which the constructor catches.
template <class T>
YT_Object* make_default() {
    return new T();
}

// Where each attribute class lives in the state. One row per class; each
// member starts as its class's default construction.
struct State_Row {
    // One of the Group values, or -1 in the closing row.
    int group;
    // A single set bit whose position is the member's index within its group; Unmasked rows use a
    // Place value the same way.
    uint32_t bit;
    // Null only in the closing row, which stops the constructor's loop.
    YT_Object* (*make)();
};

// Each group/bit pair must be distinct: install deletes whatever already sits at a place, so a
// repeated place keeps only the later row's object.
const State_Row kStateRows[] = {
    {YT_Attribute_State::Main, YT_Attribute_State::Dash_Pattern_Bit, make_default<YT_Dash_Pattern>},
    {YT_Attribute_State::Main, YT_Attribute_State::Font_Bit, make_default<YT_Font>},
    {YT_Attribute_State::Main, YT_Attribute_State::Line_Pattern_Bit, make_default<YT_Line_Pattern>},
    {YT_Attribute_State::Main, YT_Attribute_State::Line_Style_Bit, make_default<YT_Line_Style>},
    {YT_Attribute_State::Main, YT_Attribute_State::Viewport_Bit, make_default<YT_Viewport>},
    {YT_Attribute_State::Drawing_Settings, YT_Attribute_State::View_Bit, make_default<YT_View>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Author_Bit, make_default<YT_Author>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Comments_Bit, make_default<YT_Comments>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Copyright_Bit, make_default<YT_Copyright>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Created_Bit, make_default<YT_Created>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Creator_Bit, make_default<YT_Creator>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Description_Bit, make_default<YT_Description>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Keywords_Bit, make_default<YT_Keywords>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Modified_Bit, make_default<YT_Modified>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Named_Views_Bit, make_default<YT_Named_View_List>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Source_Created_Bit, make_default<YT_Source_Created>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Source_Filename_Bit, make_default<YT_Source_Filename>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Source_Modified_Bit, make_default<YT_Source_Modified>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Subject_Bit, make_default<YT_Subject>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Title_Bit, make_default<YT_Title>},
    {YT_Attribute_State::Drawing_Settings, YT_Attribute_State::Background_Bit, make_default<YT_Background>},
    {YT_Attribute_State::Main, YT_Attribute_State::Color_Bit, make_default<YT_Color>},
    {YT_Attribute_State::Main, YT_Attribute_State::Color_Map_Bit, make_default<YT_Color_Map>},
    {YT_Attribute_State::Main, YT_Attribute_State::Code_Page_Bit, make_default<YT_Code_Page>},
    {YT_Attribute_State::Main, YT_Attribute_State::Fill_Bit, make_default<YT_Fill>},
    {YT_Attribute_State::Main, YT_Attribute_State::Font_Extension_Bit, make_default<YT_Font_Extension>},
    {YT_Attribute_State::Main, YT_Attribute_State::Layer_Bit, make_default<YT_Layer>},
    {YT_Attribute_State::Main, YT_Attribute_State::Line_Weight_Bit, make_default<YT_Line_Weight>},
    {YT_Attribute_State::Main, YT_Attribute_State::Marker_Size_Bit, make_default<YT_Marker_Size>},
    {YT_Attribute_State::Main, YT_Attribute_State::Marker_Symbol_Bit, make_default<YT_Marker_Symbol>},
    {YT_Attribute_State::Main, YT_Attribute_State::Lines_Overwrite_Bit, make_default<YT_Lines_Overwrite>},
    {YT_Attribute_State::Main, YT_Attribute_State::Node_Bit, make_default<YT_Node>},
    {YT_Attribute_State::Unmasked, YT_Attribute_State::Projection_Place, make_default<YT_Projection>},
    {YT_Attribute_State::Main, YT_Attribute_State::Visibility_Bit, make_default<YT_Visibility>},
    {YT_Attribute_State::Drawing_Settings, YT_Attribute_State::Plot_Optimized_Bit, make_default<YT_Plot_Optimized>},
    {YT_Attribute_State::Drawing_Settings, YT_Attribute_State::Inked_Area_Bit, make_default<YT_Inked_Area>},
    {YT_Attribute_State::Unmasked, YT_Attribute_State::Plot_Info_Place, make_default<YT_Plot_Info>},
    {YT_Attribute_State::Unmasked, YT_Attribute_State::URL_List_Place, make_default<YT_URL_List>},
    {YT_Attribute_State::Main, YT_Attribute_State::URL_Bit, make_default<YT_URL>},
    {YT_Attribute_State::Informational, YT_Attribute_State::Units_Bit, make_default<YT_Units>},
    {YT_Attribute_State::Main, YT_Attribute_State::Block_Ref_Bit, make_default<YT_Block_Ref>},
    {YT_Attribute_State::Main, YT_Attribute_State::Fill_Pattern_Bit, make_default<YT_Fill_Pattern>},
    {YT_Attribute_State::Main, YT_Attribute_State::Pen_Pattern_Bit, make_default<YT_Pen_Pattern>},
    {YT_Attribute_State::Drawing_Settings, YT_Attribute_State::Pen_Pattern_Options_Bit, make_default<YT_Pen_Pattern_Options>},
    {-1, 0, nullptr}  // end of the table
};

}  // namespace

// Answers the position of the only set bit, or -1 for zero or for several bits: 0x100 gives 8, 0x3
// gives -1.
int YT_Attribute_State::bit_index(uint32_t bit) {
    for (int i = 0; i < 32; ++i)
        if (bit == (1u << i))
            return i;
    return -1;
}

// Only std::bad_alloc is caught here; the members built so far are deleted before it becomes
// No_Memory.
YT_Attribute_State::YT_Attribute_State() {
    try {
        for (const State_Row* row = kStateRows; row->make != nullptr; ++row)
            install(row->group, row->bit, row->make());
    } catch (const std::bad_alloc&) {
        release_all();
        throw YT_Result::No_Memory;
    }
}

// attributes_ and places_ start zeroed; they are rebuilt at the end because cached pointers must
// refer to this state's clones, not to the other state's members.
YT_Attribute_State::YT_Attribute_State(const YT_Attribute_State& other)
    : dirty(other.dirty),
      drawing_settings_dirty(other.drawing_settings_dirty),
      informational_dirty(other.informational_dirty),
      major_version(other.major_version),
      minor_version(other.minor_version) {
    for (int g = 0; g < Group_Count; ++g) {
        for (int i = 0; i < 32; ++i) {
            if (other.members_[g][i] == nullptr)
                continue;
            members_[g][i] = other.members_[g][i]->clone();
            // A null clone counts as out of memory; every member cloned so far is deleted before
            // the throw.
            if (members_[g][i] == nullptr) {
                release_all();
                throw YT_Result::No_Memory;
            }
        }
    }
    index_members();
}

YT_Attribute_State::~YT_Attribute_State() { release_all(); }

// Leaves every place null and the index empty, so find answers null for any code afterwards.
void YT_Attribute_State::release_all() {
    for (auto& group : members_) {
        for (YT_Object*& object : group) {
            delete object;
            object = nullptr;
        }
    }
    for (auto& group : attributes_)
        std::fill(std::begin(group), std::end(group), nullptr);
    std::fill(std::begin(places_), std::end(places_), 0);
}

// Answers a reference so callers can set bits in place, as store does. The Unmasked group and any
// out-of-range group share unmasked_scratch_, which sync never reads.
uint32_t& YT_Attribute_State::mask(int group) {
    switch (group) {
    case Main: return dirty;
    case Drawing_Settings: return drawing_settings_dirty;
    case Informational: return informational_dirty;
    default: return unmasked_scratch_;
    }
}

// Null for a group out of range or a bit that is not a single bit.
YT_Object* YT_Attribute_State::member(int group, uint32_t bit) const {
    int index = bit_index(bit);
    if (group < 0 || group >= Group_Count || index < 0)
        return nullptr;
    return members_[group][index];
}

// Scans group 0 index 0 first, so when two members share a class code the lowest place wins. The
// stored place is one higher so that 0 means none: a Layer at Main bit 0x100 (index 8) is stored
// as 0*32+8+1 = 9. The largest place, 4*32 = 128, fits in uint8_t.
void YT_Attribute_State::index_members() {
    std::fill(std::begin(places_), std::end(places_), 0);
    for (int g = 0; g < Group_Count; ++g) {
        for (int i = 0; i < 32; ++i) {
            // Also assigned for empty places (the cast of null is null), so a slot that was
            // cleared drops its cached pointer.
            attributes_[g][i] = dynamic_cast<YT_Attribute*>(members_[g][i]);
            if (members_[g][i] == nullptr)
                continue;
            int code = members_[g][i]->class_code();
            if (code >= 0 && code < kIndexed_Codes && places_[code] == 0)
                places_[code] = static_cast<uint8_t>(g * 32 + i + 1);
        }
    }
}

// Codes 0 to 127 use the index: a stored place of 9 becomes 8, giving group 8/32 = 0 and bit 1<<8
// = 0x100. Any other code is found by a scan in the same order, so both paths answer the lowest
// place.
YT_Object* YT_Attribute_State::find(int class_code, Slot* slot) const {
    if (class_code >= 0 && class_code < kIndexed_Codes) {
        int place = places_[class_code];
        if (place == 0)
            return nullptr;
        --place;
        if (slot != nullptr) {
            slot->group = place / 32;
            slot->bit = 1u << (place % 32);
        }
        return members_[place / 32][place % 32];
    }
    for (int g = 0; g < Group_Count; ++g) {
        for (int i = 0; i < 32; ++i) {
            YT_Object* object = members_[g][i];
            if (object != nullptr && object->class_code() == class_code) {
                if (slot != nullptr) {
                    slot->group = g;
                    slot->bit = 1u << i;
                }
                return object;
            }
        }
    }
    return nullptr;
}

// The unique_ptr owns OBJECT before the place is checked, so OBJECT is deleted when Improper_Use
// is thrown and the state is left unchanged.
void YT_Attribute_State::install(int group, uint32_t bit, YT_Object* object) {
    std::unique_ptr<YT_Object> owned(object);
    int index = bit_index(bit);
    if (group < 0 || group >= Group_Count || index < 0)
        throw YT_Result::Improper_Use;
    delete members_[group][index];
    members_[group][index] = owned.release();
    index_members();
}

YT_Result::Enum YT_Attribute_State::sync(YT_Stream& stream, uint32_t wanted) {
    // Visits the set bits lowest first: bits &= bits - 1 clears the lowest set bit and
    // __builtin_ctz gives its index, so 0x105 visits 0, 2 and 8. Places without an attribute are
    // passed over.
    auto write_bits = [&](int group, uint32_t bits) -> YT_Result::Enum {
        for (; bits != 0; bits &= bits - 1) {
            YT_Attribute* attribute = attributes_[group][__builtin_ctz(bits)];
            if (attribute != nullptr)
                YT_TRY(attribute->write_if_changed(stream));
        }
        return YT_Result::Ok;
    };
    // Drawing settings are written whatever WANTED holds. The mask is copied and cleared before
    // the writes, and write_bits works from the copy.
    if (drawing_settings_dirty != 0) {
        uint32_t bits = drawing_settings_dirty;
        drawing_settings_dirty = 0;
        YT_TRY(write_bits(Drawing_Settings, bits));
    }
    // Only the wanted main bits are written and cleared; the rest stay set for a later sync. The
    // informational mask is never written here.
    uint32_t bits = wanted & dirty;
    dirty &= ~bits;
    return write_bits(Main, bits);
}

// A record whose class has no member answers Ok and changes nothing. When assign refuses, the mask
// is left alone. For an Unmasked member the bit lands in the scratch word.
YT_Result::Enum YT_Attribute_State::store(const YT_Object& record) {
    Slot slot;
    YT_Object* target = find(record.class_code(), &slot);
    if (target == nullptr)
        return YT_Result::Ok;
    if (!target->assign(record))
        return YT_Result::Not_For_This_Object;
    mask(slot.group) |= slot.bit;
    return YT_Result::Ok;
}
