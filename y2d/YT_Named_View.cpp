/*
 * Implements named views and their list. A view writes itself once as an ASCII record with its box
 * corners ordered low then high, and reads back in three stages: box, name, end of record. The
 * stream's transform is applied on both paths. A copy keeps the value but is marked unwritten. The
 * default handler appends a copy of each view read to the current attribute state's list.
 */
#include "y2d/YT_Named_View.h"

#include <algorithm>
#include <cstring>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Units.h"

YT_Named_View::YT_Named_View(const int32_t box[4], const YT_Dual_String& view_name) : name(view_name) {
    set_box(box);
}

// Bases are copied first, then assignment copies the fields, so copying and assigning behave
// alike.
YT_Named_View::YT_Named_View(const YT_Named_View& other) : YT_Record(other), YT_Item(other) { *this = other; }

YT_Named_View& YT_Named_View::operator=(const YT_Named_View& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    name = other.name;
    has_box_ = other.has_box_;
    std::memcpy(box_, other.box_, sizeof box_);
    // A copy starts unwritten and at stage 0, so it writes itself once and reads from the start.
    written = false;
    stage_ = 0;
    return *this;
}

void YT_Named_View::set_box(const int32_t box[4]) {
    std::memcpy(box_, box, sizeof box_);
    has_box_ = true;
}

bool YT_Named_View::equals(const YT_Named_View& other) const {
    // Two views without a box are never equal, even with equal names.
    return has_box_ && other.has_box_ && std::memcmp(box_, other.box_, sizeof box_) == 0 && name == other.name;
}

YT_Result::Enum YT_Named_View::write(YT_Stream& stream) {
    if (written)
        return YT_Result::Ok;
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(NamedView "));
    // Both corners are transformed before ordering, because a transform may swap them; for example
    // a box (10,20,0,5) writes low (0,5) and high (10,20).
    YT_Logical_Point a(box_[0], box_[1]), b(box_[2], box_[3]);
    if (stream.apply_transform) {
        a = a.transform(stream);
        b = b.transform(stream);
    }
    YT_Logical_Point low(std::min(a.m_x, b.m_x), std::min(a.m_y, b.m_y));
    YT_Logical_Point high(std::max(a.m_x, b.m_x), std::max(a.m_y, b.m_y));
    YT_TRY(stream.write_ascii_point(low));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_ascii_point(high));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_dual_string(name));
    YT_TRY(stream.write_text(")"));
    written = true;
    return YT_Result::Ok;
}

// Stages: 0 the box, 1 the name, 2 the end of the record.
YT_Result::Enum YT_Named_View::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        YT_Logical_Point low, high;
        YT_STAGE(stream.read_ascii_box(low, high));
        int32_t box[4] = {low.m_x, low.m_y, high.m_x, high.m_y};
        // Each coordinate becomes (v + offset) * scale, truncated. For example v 10, offset 5 and
        // scale 2 give 30.
        if (stream.apply_transform) {
            // Offsets and scales only; the rotation is not applied here.
            auto map = [](int32_t v, int32_t offset, double scale) {
                return yt_truncate((static_cast<double>(v) + offset) * scale);
            };
            for (int i = 0; i < 4; i += 2) {
                box[i] = map(box[i], stream.transform_x_offset, stream.transform_x_scale);
                box[i + 1] = map(box[i + 1], stream.transform_y_offset, stream.transform_y_scale);
            }
        }
        // The box waits in read_box_ until the name is read, so a record cut short never changes
        // the view's box.
        std::memcpy(read_box_, box, sizeof box);
        stage_ = 1;
    }
    if (stage_ == 1) {
        YT_STAGE(stream.read_dual_string(name));
        // Box and name are committed together only after both have been read.
        set_box(read_box_);
        stage_ = 2;
    }
    // Skips whatever remains of the record up to its end.
    YT_STAGE(opcode.skip(stream));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Named_View::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    // Skipping needs no parsing, because the opcode can pass over the whole record itself.
    return opcode.skip(stream);
}

YT_Named_View* YT_Named_View_List::find(const YT_Dual_String& name) {
    // Linear search; with duplicate names the earliest added view wins.
    for (YT_Named_View& view : views)
        if (view.name == name)
            return &view;
    return nullptr;
}

YT_Result::Enum YT_Named_View_List::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    for (YT_Named_View& view : views)
        YT_TRY(view.write(stream));
    return YT_Result::Ok;
}

YT_Result::Enum YT_Named_View_List::read_operands(const YT_Opcode&, YT_Stream&) {
    // Views are read one by one, so a list-level opcode is always refused.
    return YT_Result::Unexpected_Opcode;  // the list has no record of its own
}

YT_Result::Enum yt_handle_named_view(YT_Object& object, YT_Stream& stream) {
    auto* view = dynamic_cast<YT_Named_View*>(&object);
    if (view == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_Attribute_State& state = stream.current_state();
    // Marks the named views as changed in the informational group before the view is appended.
    state.informational_dirty |= YT_Attribute_State::Named_Views_Bit;
    try {
        // Copies the view into the list; a failed allocation answers No_Memory and leaves the mask
        // bit set.
        state.get<YT_Named_View_List>().add(*view);
    } catch (const std::bad_alloc&) {
        return YT_Result::No_Memory;
    }
    return YT_Result::Ok;
}
