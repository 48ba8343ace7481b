/*
 * Reads and writes drawables that carry one RGBA colour per point, as a polytriangle or as a
 * polyline. YT_Colored_Point_Set holds the points and colours and does the work.
 * write_colored_points emits either the binary or the ASCII form. read_set is a resumable reader:
 * its stage_, expected_ and part_ survive a More_Data_Needed return until finish moves the
 * gathered values in. YT_Gouraud_Drawable picks the point format from the opcode and turns a
 * result thrown by transform_points into a return value. Each write first brings the stream's
 * attributes in line, forcing the fill on for triangles and off for lines, and then writes the
 * set.
 */
#include "y2d/YT_Gouraud.h"

#include <cstring>

#include "y2d/YT_Simple_Attributes.h"

YT_Colored_Point_Set::YT_Colored_Point_Set(int count, const YT_Logical_Point* points, const uint32_t* colors)
    : YT_Point_Set(count, points) {
    // Colours are copied only when both a count and an array are given. The resize below then pads
    // or cuts them to the base's own count, so a null COLORS gives every point 0xFFFFFFFF.
    if (count > 0 && colors != nullptr)
        colors_.assign(colors, colors + count);
    colors_.resize(static_cast<size_t>(this->count()), 0xFFFFFFFF);
}

YT_Result::Enum YT_Colored_Point_Set::write_colored_points(YT_Stream& stream, const char* keyword, uint8_t opcode32,
                                                           uint8_t opcode16) {
    int n = count();
    // Besides an empty set, a set whose colours do not match its points one to one is refused
    // before anything is written.
    if (n < 1 || static_cast<size_t>(n) != colors_.size())
        return YT_Result::Bad_Data;  // no form holds an empty set
    try {
        // transform_points reports a refusal by throwing a YT_Result::Enum, which becomes the
        // return value here.
        transform_points(stream);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
    // Binary needs binary opcodes and a count within kMaxBinaryCount; a larger set falls back to
    // the ASCII form. prepare_binary sets use16, which selects both the opcode and the width of
    // every point.
    if (stream.binary_opcodes && n <= kMaxBinaryCount) {
        bool use16 = false;
        YT_TRY(prepare_binary(stream, use16));
        YT_TRY(stream.write_byte(use16 ? opcode16 : opcode32));
        YT_TRY(stream.write_count(n));
        for (int i = 0; i < n; ++i) {
            // Each point is followed at once by its colour, one point per call, rather than all
            // points and then all colours.
            YT_TRY(use16 ? stream.write_points16(1, &points()[i]) : stream.write_points32(1, &points()[i]));
            YT_TRY(stream.write_rgba(colors_[static_cast<size_t>(i)]));
        }
        return YT_Result::Ok;
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_byte('('));
    YT_TRY(stream.write_text(keyword));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_int(n));
    for (int i = 0; i < n; ++i) {
        // Three points go to a line, each line indented four spaces. For example, n = 4 gives
        // "(Gouraud 4", then a line with points 0..2, then a line with point 3 followed by the
        // closing ')'.
        if (i % 3 == 0) {
            YT_TRY(stream.new_line());
            YT_TRY(stream.write_text("    "));
        } else {
            YT_TRY(stream.write_byte(' '));
        }
        YT_TRY(stream.write_ascii_point(points()[i]));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_rgba(colors_[static_cast<size_t>(i)]));
    }
    return stream.write_byte(')');
}

// Called once every colour is in. Each colour follows its point, so both reading vectors have the
// same length here. The swap moves the colours without a copy, and the clears and the stage_ reset
// make the next read start from a count.
YT_Result::Enum YT_Colored_Point_Set::finish(YT_Stream& stream) {
    set_points(static_cast<int>(reading_points_.size()), reading_points_.data());
    colors_.swap(reading_colors_);
    reading_points_.clear();
    reading_colors_.clear();
    stage_ = 0;
    // transform_points may throw here; YT_Gouraud_Drawable::read_operands catches it.
    transform_points(stream);
    return YT_Result::Ok;
}

// Stage 0 the count, 1 the points with their colours (part 0 a point, 1 its colour).
YT_Result::Enum YT_Colored_Point_Set::read_set(YT_Stream& stream, Format format) {
    // A result other than More_Data_Needed drops the partial read, so the next call starts over at
    // the count. More_Data_Needed keeps stage_ and part_ so the same call can be repeated when
    // more bytes arrive.
    auto fail = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed)
            stage_ = 0;
        return r;
    };
    if (stage_ == 0) {
        int32_t n = 0;
        if (format == Ascii) {
            YT_TRY(stream.read_ascii_int(n));
            if (n < 1)
                return YT_Result::Bad_Data;
        } else {
            int count = 0;
            YT_TRY(stream.read_count(count));
            n = count;
        }
        // expected_ bounds the loop below: the set is complete when that many colours are in.
        expected_ = n;
        reading_points_.clear();
        reading_colors_.clear();
        part_ = 0;
        stage_ = 1;
    }
    // The points are not reserved ahead: a huge count costs only what arrives.
    while (reading_colors_.size() < static_cast<size_t>(expected_)) {
        // part_ == 1 means the point of this pair was stored before a colour read ran short, so
        // the point is not read again.
        if (part_ == 0) {
            YT_Logical_Point p;
            YT_Result::Enum r = format == Ascii      ? stream.read_ascii_point(p)
                                : format == Binary32 ? stream.read_points32(1, &p)
                                                     : stream.read_points16(1, &p);
            if (r != YT_Result::Ok)
                return fail(r);
            // Binary points arrive relative and are made absolute by the stream as they are read;
            // ASCII points are stored as they stand.
            reading_points_.push_back(format == Ascii ? p : stream.absolute_point(p));
            part_ = 1;
        }
        uint32_t color = 0;
        YT_Result::Enum r = format == Ascii ? stream.read_ascii_rgba(color) : stream.read_rgba(color);
        if (r != YT_Result::Ok)
            return fail(r);
        reading_colors_.push_back(color);
        part_ = 0;
    }
    return finish(stream);
}

// ---------------------------------------------------------------------------

template <class Derived, int Code, int Handler>
YT_Result::Enum YT_Gouraud_Drawable<Derived, Code, Handler>::read_operands(const YT_Opcode& opcode,
                                                                           YT_Stream& stream) {
    YT_Result::Enum r = YT_Result::Unexpected_Opcode;
    // read_set can throw through finish's transform_points. A thrown result is returned as it is,
    // and only Ok marks the object materialized.
    try {
        r = read_set(opcode, stream);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
    if (r == YT_Result::Ok)
        this->materialized = true;
    return r;
}

template <class Derived, int Code, int Handler>
YT_Result::Enum YT_Gouraud_Drawable<Derived, Code, Handler>::read_set(const YT_Opcode& opcode, YT_Stream& stream) {
    // Code selects the opcodes: 0x07 and 'g' for polytriangles, 0x11 and 'q' for polylines, with
    // 16-bit and 32-bit points respectively.
    bool triangles = Code == YT_Class_Code::Gouraud_Polytriangle;
    switch (opcode.token_type()) {
    case YT_Opcode::Single_Byte: {
        uint8_t byte = opcode.opcode_byte();
        if (byte == (triangles ? 0x07 : 0x11))
            return set_.read_points_16(stream);
        if (byte == (triangles ? 'g' : 'q'))
            return set_.read_points_32(stream);
        return YT_Result::Unexpected_Opcode;
    }
    case YT_Opcode::Extended_Ascii: {
        if (std::strcmp(opcode.token_text(), triangles ? "(Gouraud" : "(GourLine") != 0)
            return YT_Result::Unexpected_Opcode;
        // ascii_read_ keeps the points from being read twice when skipping to the record's end
        // needs more data. Any other result clears it, so the next record reads its own points.
        if (!ascii_read_) {
            YT_TRY(set_.read_points_ascii(stream));
            ascii_read_ = true;
        }
        YT_Result::Enum r = opcode.skip(stream);
        if (r != YT_Result::More_Data_Needed)
            ascii_read_ = false;
        return r;
    }
    default: return YT_Result::Unexpected_Opcode;
    }
}

// The template's members are defined only in this file, so each type used elsewhere needs an
// instantiation here.
template class YT_Gouraud_Drawable<YT_Gouraud_Polytriangle, YT_Class_Code::Gouraud_Polytriangle,
                                   YT_Handler_Index::Gouraud_Polytriangle>;
template class YT_Gouraud_Drawable<YT_Gouraud_Polyline, YT_Class_Code::Gouraud_Polyline,
                                   YT_Handler_Index::Gouraud_Polyline>;

YT_Result::Enum YT_Gouraud_Polytriangle::write(YT_Stream& stream) {
    // Below version 600 a polytriangle writes nothing, not even the pending flush, and the call
    // still succeeds.
    if (stream.version() < 600)
        return YT_Result::Ok;  // older readers know no shaded triangles
    YT_TRY(stream.flush_pending());
    // A set of fewer than three points writes nothing and succeeds.
    if (set_.count() < 3)
        return YT_Result::Ok;
    // Visibility, URL, layer, viewport, fill pattern, lines overwrite, block
    // reference, node; and the fill, which must be on.
    stream.current_state().dirty |= YT_Attribute_State::Fill_Bit;
    uint32_t mask = 0x27210c;
    // When the current fill is off, the desired fill is set to 255 and the mask widens to include
    // the fill; otherwise the narrower mask is synced.
    if (stream.current_state().get<YT_Fill>().value() == 0) {
        stream.desired_state.get<YT_Fill>().set_value(255);
        stream.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
        mask = 0x27210e;
    }
    YT_TRY(stream.desired_state.sync(stream, mask));
    return set_.write_colored_points(stream, "Gouraud", 'g', 0x07);
}

YT_Result::Enum YT_Gouraud_Polyline::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    // Visibility, URL, line weight, line style, layer, line pattern,
    // viewport, dash pattern, fill pattern, lines overwrite, block reference,
    // pen pattern, node; and the fill, which must be off.
    stream.current_state().dirty |= YT_Attribute_State::Fill_Bit;
    uint32_t mask = 0x2fa53c;
    // This is the reverse of the polytriangle: a fill that is on is turned off in the desired
    // state, with the wider mask. No version or count check is made here; an empty set comes back
    // as Bad_Data from write_colored_points.
    if (stream.current_state().get<YT_Fill>().value() != 0) {
        stream.desired_state.get<YT_Fill>().set_value(0);
        stream.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
        mask = 0x2fa53e;
    }
    YT_TRY(stream.desired_state.sync(stream, mask));
    return set_.write_colored_points(stream, "GourLine", 'q', 0x11);
}
