/*
 * Default behaviour of the object bases: skipping by reading into a throwaway clone, and writing
 * attributes only when the stream's current state differs. It also gives drawables their refusing
 * defer and merge and their bounding-box growth, and options their refusal of direct reading and
 * writing. The doubly linked item list is here too. write_if_changed keeps the current attribute
 * state in step with what has been written. extend_bounds reads the current line weight from the
 * stream, when one is given, to widen the box.
 */
#include "y2d/YT_Object.h"

#include <memory>

#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Units.h"

YT_Result::Enum YT_Object::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Reads into a clone so that skipping never changes this object's fields.
    std::unique_ptr<YT_Object> scratch(clone());
    if (!scratch)
        return YT_Result::No_Memory;
    return scratch->read_operands(opcode, stream);
}

YT_Result::Enum YT_Attribute::write_if_changed(YT_Stream& stream) {
    YT_Attribute_State& current = stream.current_state();
    YT_Attribute_State::Slot slot;
    YT_Object* held = current.find(class_code(), &slot);
    // A class with no slot in the current state is always written.
    if (held == nullptr)
        return write(stream);
    // The slot's bit is set even when nothing is written, marking the attribute as present in the
    // state.
    current.mask(slot.group) |= slot.bit;
    if (equals(*held))
        return YT_Result::Ok;
    // The state takes the new value before the record is written, so a later equal attribute is
    // not written again.
    if (!held->assign(*this))
        return YT_Result::Not_For_This_Object;
    return write(stream);
}

YT_Result::Enum YT_Drawable::defer(YT_Stream&) { return YT_Result::Not_For_This_Object; }

YT_Result::Enum YT_Drawable::write_deferred(YT_Stream&) { return YT_Result::Not_For_This_Object; }

// Throws rather than returning false; callers must catch or call merge only on mergeable
// drawables.
bool YT_Drawable::merge(const YT_Drawable&) { throw YT_Result::Not_For_This_Object; }

void YT_Drawable::update_bounds(YT_Stream&) {}

void YT_Drawable::extend_bounds(const YT_Logical_Point& point, YT_Stream* stream) {
    auto take = [this](const YT_Logical_Point& p) {
        // The first point sets both corners, so an empty box needs no sentinel values.
        if (!bounds_valid) {
            bounds_min = bounds_max = p;
            bounds_valid = true;
            return;
        }
        bounds_min.m_x = p.m_x < bounds_min.m_x ? p.m_x : bounds_min.m_x;
        bounds_min.m_y = p.m_y < bounds_min.m_y ? p.m_y : bounds_min.m_y;
        bounds_max.m_x = p.m_x > bounds_max.m_x ? p.m_x : bounds_max.m_x;
        bounds_max.m_y = p.m_y > bounds_max.m_y ? p.m_y : bounds_max.m_y;
    };
    int32_t weight = 0;
    if (stream != nullptr) {
        // Reading the line weight marks it dirty in the current state.
        stream->current_state().dirty |= YT_Attribute_State::Line_Weight_Bit;
        weight = stream->current_state().get<YT_Line_Weight>().value();
    }
    // A weight of zero or less adds the point itself.
    if (weight <= 0) {
        take(point);
        return;
    }
    // For example, weight 6 at point (10,10) adds (13,13) and (7,7).
    double h = weight / 2;
    take(YT_Logical_Point(yt_truncate(point.m_x + h), yt_truncate(point.m_y + h)));
    take(YT_Logical_Point(yt_truncate(point.m_x - h), yt_truncate(point.m_y - h)));
}

void YT_Drawable::extend_bounds_by_points(int count, const YT_Logical_Point* points, YT_Stream* stream) {
    for (int i = 0; i < count; ++i)
        extend_bounds(points[i], stream);
}

// Options are read only through their owner's read_option, never as records of their own.
YT_Result::Enum YT_Option::read_operands(const YT_Opcode&, YT_Stream&) { return YT_Result::Improper_Use; }

YT_Result::Enum YT_Option::write(YT_Stream&) { return YT_Result::Improper_Use; }

YT_Result::Enum YT_Option::skip_option(const YT_Optioncode& option, YT_Stream& stream) {
    // Only an option introduced by a parenthesised token has a closing part to skip; a zero-length
    // token skips nothing.
    if (option.token_length() > 0 && option.token_text()[0] == '(')
        return option.skip(stream);
    return YT_Result::Ok;
}

void YT_Item_List::add_front(YT_Item* item) {
    // Both links of the item are overwritten, so the item must not still be in another list.
    item->previous = nullptr;
    item->next = head;
    if (head != nullptr)
        head->previous = item;
    head = item;
    if (tail == nullptr)
        tail = item;
}

void YT_Item_List::add_back(YT_Item* item) {
    item->next = nullptr;
    item->previous = tail;
    if (tail != nullptr)
        tail->next = item;
    tail = item;
    if (head == nullptr)
        head = item;
}

// Walks the whole list on each call, so it takes time proportional to the length.
int YT_Item_List::count() const {
    int n = 0;
    for (YT_Item* item = head; item != nullptr; item = item->next)
        ++n;
    return n;
}

void YT_Item_List::clear() {
    YT_Item* item = head;
    // The list is emptied before any release, and each next link is read before its item is
    // released.
    head = tail = nullptr;
    while (item != nullptr) {
        YT_Item* next = item->next;
        item->release();
        item = next;
    }
}
