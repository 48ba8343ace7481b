#pragma once

// Named views: a box with a name that a view can refer to (YT_View), and
// the list of them kept in the informational group of an attribute state.
//
//   "(NamedView " x1,y1 " " x2,y2 " " name ")"      (ASCII only)

#include <cstdint>
#include <memory>
#include <deque>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

class YT_Named_View : public YT_Record<YT_Named_View, YT_Object, YT_Class_Code::Named_View,
                                       YT_Category::Definition, YT_Handler_Index::Named_View>,
                      public YT_Item {
public:
    YT_Dual_String name;
    bool written = false;

    YT_Named_View() = default;
    YT_Named_View(const int32_t box[4], const YT_Dual_String& view_name);
    // Copies keep box, name and the materialized flag; they are not written yet.
    YT_Named_View(const YT_Named_View& other);
    YT_Named_View& operator=(const YT_Named_View& other);

    // The box x1, y1, x2, y2, or null until set.
    const int32_t* box() const { return has_box_ ? box_ : nullptr; }
    void set_box(const int32_t box[4]);

    // Writes the record once: later calls write nothing.
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    // Both have a box, equal boxes and equal names.
    bool equals(const YT_Named_View& other) const;

private:
    int32_t box_[4] = {};
    bool has_box_ = false;
    int stage_ = 0;
    int32_t read_box_[4] = {};
};

class YT_Named_View_List : public YT_Record<YT_Named_View_List, YT_Object, YT_Class_Code::Named_View_List,
                                            YT_Category::Definition, YT_Handler_Index::None> {
public:
    // A deque: views keep their place (and written flag) as the list grows.
    std::deque<YT_Named_View> views;

    void add(const YT_Named_View& view) { views.push_back(view); }
    // The first view called NAME, or null.
    YT_Named_View* find(const YT_Dual_String& name);
    bool empty() const { return views.empty(); }

    // Writes every named view in order (each only once).
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
};

// Default handler of the named view: appends a copy to the current state's list.
YT_Result::Enum yt_handle_named_view(YT_Object& object, YT_Stream& stream);

