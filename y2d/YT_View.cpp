/*
 * Reads and writes the view attribute as an ASCII record that holds either a box or the name of a
 * named view. write emits the quoted name, or the two corners reordered to lower-left and
 * upper-right after the stream's optional transform. read_operands parses in stages and keeps its
 * position in stage_, so a later call resumes at the stage it reached. write_if_changed compares
 * this view with the copy held in the stream's current state. When they differ it writes the
 * referenced named view first, then stores this view in the state and writes it.
 */
#include "y2d/YT_View.h"

#include <algorithm>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Named_View.h"

void YT_View::set(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    box[0] = x1;
    box[1] = y1;
    box[2] = x2;
    box[3] = y2;
}

bool YT_View::equals(const YT_Object& other) const {
    if (other.class_code() != YT_Class_Code::View)
        return false;
    const auto& view = static_cast<const YT_View&>(other);
    // Only the four coordinates are compared, so a named view and a box view with the same box are
    // equal.
    return std::equal(box, box + 4, view.box);
}

YT_Result::Enum YT_View::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(View "));
    // A named view writes only its name, in forced quotes; the box is not written.
    if (named) {
        YT_TRY(stream.write_dual_string(name, true));
        return stream.write_text(")");
    }
    YT_Logical_Point a(box[0], box[1]), b(box[2], box[3]);
    if (stream.apply_transform) {
        a = a.transform(stream);
        b = b.transform(stream);
    }
    // The corners are reordered, so a stored box (10,5,2,8) is written as 2,5 then 10,8, whatever
    // order the transform leaves them in.
    YT_TRY(stream.write_ascii_point(YT_Logical_Point(std::min(a.m_x, b.m_x), std::min(a.m_y, b.m_y))));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_ascii_point(YT_Logical_Point(std::max(a.m_x, b.m_x), std::max(a.m_y, b.m_y))));
    return stream.write_text(")");
}

// Stages: 0 white space, 1 the first byte decides, 2 name or box, 3 the end.
// A name is resolved against the named views read so far (the current
// state's list): those are the views the reader has seen.
YT_Result::Enum YT_View::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    if (stage_ == 0) {
        YT_STAGE(stream.skip_white_space());
        stage_ = 1;
    }
    if (stage_ == 1) {
        uint8_t first = 0;
        YT_STAGE(stream.read_byte(first));
        // The byte is pushed back, so stage 2 reads the name or the box from its first byte.
        stream.unread(first);
        named = first == '\'';
        stage_ = 2;
    }
    if (stage_ == 2) {
        if (named) {
            YT_Attribute_State& current = stream.current_state();
            current.informational_dirty |= YT_Attribute_State::Named_Views_Bit;
            auto& list = current.get<YT_Named_View_List>();
            // An empty list is rejected before the name is read, and stage_ is reset so the next
            // call starts afresh.
            if (list.empty()) {
                stage_ = 0;
                return YT_Result::Bad_Data;  // no named view to refer to
            }
            YT_STAGE(stream.read_dual_string(name));
            // An empty name leaves the box as it was.
            if (!name.empty()) {
                YT_Named_View* view = list.find(name);
                if (view == nullptr || view->box() == nullptr) {
                    stage_ = 0;
                    return YT_Result::Bad_Data;
                }
                const int32_t* b = view->box();
                set(b[0], b[1], b[2], b[3]);
            }
        } else {
            YT_Logical_Point low, high;
            YT_STAGE(stream.read_ascii_box(low, high));
            set(low.m_x, low.m_y, high.m_x, high.m_y);
        }
        stage_ = 3;
    }
    // Stage 3 consumes the rest of the record up to its close.
    YT_STAGE(opcode.skip(stream));
    // The transform also applies to a box copied from a named view.
    if (stream.apply_transform) {
        YT_Logical_Point a = (YT_Logical_Point(box[0], box[1])).transform(stream);
        YT_Logical_Point b = (YT_Logical_Point(box[2], box[3])).transform(stream);
        set(a.m_x, a.m_y, b.m_x, b.m_y);
    }
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_View::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}

YT_Result::Enum YT_View::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    current.drawing_settings_dirty |= YT_Attribute_State::View_Bit;
    YT_View& held = current.get<YT_View>();
    // Because names are not compared, a view whose box matches the held one writes nothing, even
    // when it is named.
    if (equals(held))
        return YT_Result::Ok;
    if (named) {
        stream.desired_state.informational_dirty |= YT_Attribute_State::Named_Views_Bit;
        YT_Named_View* view = stream.desired_state.get<YT_Named_View_List>().find(name);
        if (view == nullptr)
            return YT_Result::Not_Found;
        view->write(stream);  // written once; its result does not stop the view
    }
    current.drawing_settings_dirty |= YT_Attribute_State::View_Bit;
    // The held copy is replaced before the write runs, whatever its result.
    held = *this;
    return write(stream);
}
