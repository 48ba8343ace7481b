/*
 * Shared point-set drawable for classes that write the same points under three opcodes of their
 * own: one ASCII, one with 32-bit and one with 16-bit coordinates. Reading picks the form by the
 * opcode byte. Deferring hands a copy to the stream, and write_deferred later writes the points
 * under the three opcodes.
 */
#pragma once

// The shared part of polymarkers and polytriangles: a point set written in
// the three point-set forms with the class's own opcodes, merged while
// pending, read back from any of the three.

#include "y2d/YT_Polyline.h"

// Ascii, Wide and Narrow are the single-byte opcodes of the derived class; the same three serve
// reading and writing.
template <class Derived, int Code, int Handler, uint8_t Ascii, uint8_t Wide, uint8_t Narrow>
class YT_Mergeable_Set : public YT_Record<Derived, YT_Drawable, Code, YT_Category::Drawable, Handler> {
public:
    YT_Mergeable_Set() = default;
    // COPY is passed to the point set, which decides whether it keeps its own copy of POINTS.
    YT_Mergeable_Set(int count, const YT_Logical_Point* points, bool copy) : set_(count, points, copy) {}

    const YT_Point_Set& point_set() const { return set_; }
    int count() const { return set_.count(); }
    const YT_Logical_Point* points() const { return set_.points(); }

    // Only single-byte opcodes are accepted. Any byte other than the three forms answers
    // Unexpected_Opcode without reading.
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override {
        if (opcode.token_type() != YT_Opcode::Single_Byte)
            return YT_Result::Unexpected_Opcode;
        YT_Result::Enum r = YT_Result::Unexpected_Opcode;
        try {
            switch (opcode.opcode_byte()) {
            case Narrow: r = set_.read_points_16(stream); break;
            case Wide: r = set_.read_points_32(stream); break;
            case Ascii: r = set_.read_points_ascii(stream); break;
            default: break;
            }
        } catch (YT_Result::Enum refused) {
            return refused;
        }
        // Only a complete read marks the set materialized.
        if (r == YT_Result::Ok)
            this->materialized = true;
        return r;
    }
    // The stream keeps a copy of the derived object, so this object stays free for the next
    // record.
    YT_Result::Enum defer(YT_Stream& stream) override { return stream.defer_copy(static_cast<const Derived&>(*this)); }
    YT_Result::Enum write_deferred(YT_Stream& stream) override { return set_.write_points(stream, Ascii, Wide, Narrow); }

protected:
    YT_Point_Set set_;
};
