/*
 * Contours are one or more closed loops whose sizes are kept in a vector and whose points all sit
 * in one point set. Writing first checks that the sizes add up to the point count. It then uses
 * the binary opcode 'k' or 0x0B when the stream takes binary opcodes and every count fits the
 * binary limit, and the "(Contour" text form otherwise. Reading can resume: stage_,
 * loops_expected_ and total_expected_ carry progress from one call to the next, and set() puts
 * stage_ back to 0.
 */
#include "y2d/YT_Contour.h"

#include <cstring>

YT_Contour::YT_Contour(YT_Stream& stream, int count, const YT_Logical_Point* points)
    : incarnation_(stream.incarnation++), sizes_{count > 0 ? count : 0}, set_(count, points) {}

void YT_Contour::set(int incarnation, int loop_count, const int32_t* loop_sizes, int total,
                     const YT_Logical_Point* points) {
    incarnation_ = incarnation;
    // A negative LOOP_COUNT leaves no loops, and write_contour then refuses the contour with
    // Bad_Data.
    sizes_.assign(loop_sizes, loop_sizes + (loop_count > 0 ? loop_count : 0));
    set_.set_points(total, points);
    stage_ = 0;
}

bool YT_Contour::operator==(const YT_Contour& other) const {
    // A matching incarnation counts as equal without looking at the points; otherwise the loop
    // sizes and the points are compared.
    return incarnation_ == other.incarnation_ || (sizes_ == other.sizes_ && set_ == other.set_);
}

YT_Result::Enum YT_Contour::write_contour(YT_Stream& stream, bool nested) {
    int64_t sum = 0;
    bool counts_fit = !sizes_.empty();
    for (int32_t size : sizes_) {
        sum += size;
        // counts_fit only chooses between binary and ASCII, so a size of 0 or above the limit is
        // still written, in ASCII. Example: sizes {3, 4} with 7 points pass both checks.
        counts_fit = counts_fit && size >= 1 && size <= YT_Point_Set::kMaxBinaryCount;
    }
    if (sum != set_.count() || sizes_.empty())
        return YT_Result::Bad_Data;  // the loop sizes must add up to the points
    if (!nested) {
        YT_TRY(stream.flush_pending());
        YT_TRY(stream.desired_state.sync(stream, 0x2ca51f));
    }
    try {
        // transform_points reports a refusal by throwing a YT_Result value, which is returned as
        // the result.
        set_.transform_points(stream);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
    if (stream.binary_opcodes && counts_fit && loop_count() <= YT_Point_Set::kMaxBinaryCount &&
        total() <= YT_Point_Set::kMaxBinaryCount) {
        bool use16 = false;
        YT_TRY(set_.prepare_binary(stream, use16));
        // prepare_binary picks 16-bit deltas (opcode 0x0B) or 32-bit ones ('k').
        YT_TRY(stream.write_byte(use16 ? 0x0B : 'k'));
        YT_TRY(stream.write_count(loop_count()));
        for (int32_t size : sizes_)
            YT_TRY(stream.write_count(size));
        return set_.write_binary_points(stream, use16);
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(Contour "));
    YT_TRY(stream.write_ascii_int(loop_count()));
    for (int32_t size : sizes_) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_int(size));
    }
    for (int i = 0; i < total(); ++i) {
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_point(set_[i]));
    }
    return stream.write_byte(')');
}

// Stages: 0 the loop count, 1 the loop sizes, 2 the points, 3 the closing
// parenthesis of the ASCII form.
YT_Result::Enum YT_Contour::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool ascii = opcode.is_keyword("(Contour");
    bool binary = opcode.is_byte('k') || opcode.is_byte(0x0B);
    if (!ascii && !binary)
        return YT_Result::Unexpected_Opcode;
    auto fail = [&](YT_Result::Enum r) { return yt_end_stage(r, stage_); };
    YT_Result::Enum r = YT_Result::Ok;
    if (stage_ == 0) {
        int32_t loops = 0;
        if (ascii) {
            r = stream.read_ascii_int(loops);
            if (r == YT_Result::Ok && loops < 1)
                r = YT_Result::Bad_Data;
        } else {
            int n = 0;
            r = stream.read_count(n);
            loops = n;
        }
        if (r != YT_Result::Ok)
            return fail(r);
        loops_expected_ = loops;
        total_expected_ = 0;
        // sizes_ is emptied here so that loop_count() counts the sizes read so far; a resumed call
        // carries on the loop below from that count.
        sizes_.clear();  // filled as the sizes arrive
        stage_ = 1;
    }
    while (stage_ == 1 && loop_count() < loops_expected_) {
        int32_t size = 0;
        if (ascii) {
            r = stream.read_ascii_int(size);
            if (r == YT_Result::Ok && size < 0)
                r = YT_Result::Bad_Data;
        } else {
            int n = 0;
            r = stream.read_count(n);
            size = n;
        }
        if (r != YT_Result::Ok)
            return fail(r);
        total_expected_ += size;
        // The running total is 64-bit, so a sum past INT32_MAX is caught before begin_points
        // receives it as an int.
        if (total_expected_ > INT32_MAX)
            return fail(YT_Result::Bad_Data);
        sizes_.push_back(size);
    }
    if (stage_ == 1) {
        set_.begin_points(static_cast<int>(total_expected_));
        stage_ = 2;
    }
    if (stage_ == 2) {
        // For binary data the flag is true for 'k', the 32-bit form, and false for 0x0B.
        r = ascii ? set_.read_ascii_points(stream) : set_.read_binary_points(stream, opcode.opcode_byte() == 'k');
        if (r != YT_Result::Ok)
            return fail(r);
        stage_ = 3;
    }
    if (ascii) {
        // This is stage 3 for ASCII: skip consumes everything up to and including the closing
        // parenthesis. The binary forms end with the points.
        r = opcode.skip(stream);
        if (r != YT_Result::Ok)
            return fail(r);
    }
    stage_ = 0;
    // A contour read from a stream carries no incarnation.
    incarnation_ = -1;
    materialized = true;
    return YT_Result::Ok;
}
