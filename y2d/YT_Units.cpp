/*
 * Converts reals to saturating integers, maps points to logical coordinates, and implements the
 * 4x4 and 3x3 matrices' arithmetic and ASCII form. It also reads and writes the units record. The
 * matrix readers are resumable state machines: stage_, row_ and column_ hold their place when the
 * stream returns More_Data_Needed. The stream's depth rises with each '(' and falls as the closing
 * brackets are consumed. YT_Units::write offsets, scales and rotates a copy of its matrix, so the
 * stored one never changes.
 */
#include "y2d/YT_Units.h"

#include <cmath>
#include <cstring>

#include "y2d/YT_Stream.h"

int32_t yt_truncate(double value) {
    // NaN compares false with everything, so it is caught first. For example, 3.9 gives 3, -3.9
    // gives -3 and 1e10 gives INT32_MAX.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

YT_Logical_Point YT_Logical_Point::transform(const YT_Stream& stream) const {
    // Rotated points are mirrored against INT32_MAX, and the arithmetic is done in 64 bits so that
    // kE - b cannot overflow.
    const int64_t kE = 0x7FFFFFFF;
    int64_t a = yt_truncate(m_x * stream.transform_x_scale + stream.transform_x_offset);
    int64_t b = yt_truncate(m_y * stream.transform_y_scale + stream.transform_y_offset);
    // Wraps the value into 32 bits. For example, b = INT32_MIN makes kE - b equal 2^32 - 1, which
    // narrows to -1.
    auto narrow = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    switch (stream.transform_rotation) {
    case 0: return YT_Logical_Point(narrow(a), narrow(b));
    // With a = 10 and b = 20, a 90 degree rotation gives (INT32_MAX - 20, 10).
    case 90: return YT_Logical_Point(narrow(kE - b), narrow(a));
    case 180: return YT_Logical_Point(narrow(kE - a), narrow(kE - b));
    case 270: return YT_Logical_Point(narrow(b), narrow(kE - a));
    // Any other rotation throws the result value instead of returning it.
    default: throw YT_Result::Not_For_This_Object;
    }
}

// ---------------------------------------------------------------------------

void YT_Matrix_4x4::set_identity() {
    // Indices 0, 5, 10 and 15 form the diagonal of the row-major 4x4 array.
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void YT_Matrix_4x4::assign(const double values[16]) { std::memcpy(m, values, sizeof m); }

void YT_Matrix_4x4::transform(const double in[3], double out[3], double threshold, double* w_out) const {
    double x = in[0], y = in[1], z = in[2];
    // The point is a row vector times the matrix, so output j uses m[j], m[4+j] and m[8+j], with
    // the translation in m[12+j].
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    // With the default threshold of 0, a zero or negative w leaves the coordinates undivided. A w
    // of exactly 1 skips the division, which would change nothing.
    if (w > threshold && w != 1.0)
        for (int i = 0; i < 3; ++i)
            out[i] /= w;
    if (w_out != nullptr)
        *w_out = w;
}

YT_Matrix_4x4 YT_Matrix_4x4::rotate(int degrees) const {
    const double kE = 2147483647.0;
    // Starts from a copy, so the third and fourth columns carry over unchanged.
    YT_Matrix_4x4 r(*this);
    switch (degrees) {
    case 0: break;
    case 90:
        // Column 0 becomes minus column 1 and column 1 becomes column 0, translation row included,
        // and kE is then added to the new x offset. This matches YT_Logical_Point::transform,
        // where 90 degrees maps (a, b) to (kE - b, a).
        for (int i = 0; i < 4; ++i) {
            r.m[4 * i] = -m[4 * i + 1];
            r.m[4 * i + 1] = m[4 * i];
        }
        r.m[12] += kE;
        break;
    case 180:
        for (int i = 0; i < 4; ++i) {
            r.m[4 * i] = -m[4 * i];
            r.m[4 * i + 1] = -m[4 * i + 1];
        }
        // The loop negated both translation entries; these lines replace them with their mirror
        // against kE.
        r.m[12] = kE - m[12];
        r.m[13] = kE - m[13];
        break;
    case 270:
        for (int i = 0; i < 4; ++i) {
            r.m[4 * i] = m[4 * i + 1];
            r.m[4 * i + 1] = -m[4 * i];
        }
        // The loop set the new y offset to -m[12]; this line replaces it with kE - m[12], so (a,
        // b) maps to (b, kE - a).
        r.m[13] = kE - m[12];
        break;
    default:
        throw YT_Result::Not_For_This_Object;
    }
    return r;
}

void YT_Matrix_4x4::apply_offset_and_scale(int32_t dx, int32_t dy, double sx, double sy) {
    // The offsets go only into the translation row and the scales only into m[0] and m[5], so an
    // existing translation is not scaled.
    m[12] += dx;
    m[13] += dy;
    m[0] *= sx;
    m[5] *= sy;
}

bool YT_Matrix_4x4::equals(const YT_Matrix_4x4& other) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != other.m[i])
            return false;
    return true;
}

YT_Result::Enum YT_Matrix_4x4::write_rows(YT_Stream& stream, bool eleven) const {
    // Binary-opcode streams write the whole matrix on one line as ((a b c d)(...)...). ASCII
    // streams put each row on its own line after two tabs.
    if (!stream.binary_opcodes) {
        YT_TRY(stream.new_line());
        YT_TRY(stream.write_text("\t\t"));
    }
    YT_TRY(stream.write_text("(("));
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0) {
            if (stream.binary_opcodes) {
                YT_TRY(stream.write_text(")("));
            } else {
                YT_TRY(stream.write_byte(')'));
                YT_TRY(stream.new_line());
                YT_TRY(stream.write_text("\t\t("));
            }
        } else if (i > 0) {
            YT_TRY(stream.write_byte(' '));
        }
        // eleven selects write_ascii_double11 for every entry instead of write_ascii_double.
        YT_TRY(eleven ? stream.write_ascii_double11(m[i]) : stream.write_ascii_double(m[i]));
    }
    return stream.write_text("))");
}

YT_Result::Enum YT_Matrix_4x4::write(YT_Stream& stream) const { return write_rows(stream, false); }

YT_Result::Enum YT_Matrix_4x4::write11(YT_Stream& stream) const { return write_rows(stream, true); }

namespace {

// Reads '(' after white space and counts it in the stream's depth.
YT_Result::Enum read_open(YT_Stream& stream, int& stage) {
    // Stage 1 means the white space is already skipped, so resuming after the byte ran short does
    // not skip it again.
    if (stage == 0) {
        YT_TRY(stream.skip_white_space());
        stage = 1;
    }
    uint8_t b;
    YT_TRY(stream.read_byte(b));
    // The stage is reset before the byte is checked, so a wrong byte leaves the depth unchanged
    // and the helper ready to start fresh.
    stage = 0;
    if (b != '(')
        return YT_Result::Bad_Data;
    ++stream.depth;
    return YT_Result::Ok;
}

// The numbers of one row, COLUMN counting those already read.
YT_Result::Enum read_row(YT_Stream& stream, double* row, int size, int& column) {
    // column keeps its value across More_Data_Needed, so a row cut off between numbers resumes at
    // the next unread one.
    while (column < size) {
        YT_TRY(stream.read_ascii_double(row[column]));
        ++column;
    }
    return YT_Result::Ok;
}

}  // namespace

// Stages: 0-1 the matrix's '(' ; then per row 2-3 '(' , 4 the numbers, 5 the
// row's ')' ; 6 the matrix's ')'.
YT_Result::Enum YT_Matrix_4x4::read(YT_Stream& stream) {
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        int sub = 0;
        switch (stage_) {
        case 0:
        case 1:
            // sub carries read_open's own 0 or 1 stage, which this method keeps as stage 0 or 1,
            // or as 2 or 3 for a row.
            sub = stage_;
            r = read_open(stream, sub);
            if (r == YT_Result::Ok) {
                // open_depth_ is the depth before the matrix's '('. Depth open_depth_ + 1 is
                // inside the matrix, and open_depth_ is past its closing ')'.
                open_depth_ = stream.depth - 1;
                row_ = column_ = 0;
                stage_ = 2;
            } else if (r == YT_Result::More_Data_Needed) {
                stage_ = sub;
            }
            break;
        case 2:
        case 3:
            sub = stage_ - 2;
            r = read_open(stream, sub);
            if (r == YT_Result::Ok)
                stage_ = 4;
            else if (r == YT_Result::More_Data_Needed)
                stage_ = 2 + sub;
            break;
        case 4:
            r = read_row(stream, m + row_ * 4, 4, column_);
            if (r == YT_Result::Ok)
                stage_ = 5;
            break;
        case 5:
            // Skipping back to the matrix's inner depth consumes the row's ')' and anything else
            // left inside the row.
            r = stream.skip_to_depth(open_depth_ + 1);
            if (r == YT_Result::Ok) {
                column_ = 0;
                // Once the fourth row is done (row_ goes from 3 to 4), stage 6 closes the matrix.
                stage_ = ++row_ < 4 ? 2 : 6;
            }
            break;
        default:
            r = stream.skip_to_depth(open_depth_);
            if (r == YT_Result::Ok) {
                stage_ = 0;
                return YT_Result::Ok;
            }
            break;
        }
        if (r != YT_Result::Ok) {
            // Any other error makes the next call restart the whole matrix.
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
    }
}

void YT_Matrix_3x3::set_identity() {
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

bool YT_Matrix_3x3::operator==(const YT_Matrix_3x3& other) const {
    for (int i = 0; i < 9; ++i)
        if (m[i] != other.m[i])
            return false;
    return true;
}

YT_Result::Enum YT_Matrix_3x3::write(YT_Stream& stream) const {
    YT_TRY(stream.write_text("(("));
    for (int i = 0; i < 9; ++i) {
        if (i > 0)
            YT_TRY(stream.write_text(i % 3 == 0 ? ")(" : " "));
        YT_TRY(stream.write_ascii_double(m[i]));
    }
    return stream.write_text("))");
}

// '(' '(' three numbers ')' then '(' three ')' twice, then to depth 1.
// Stages: 0-1 the matrix's '(' ; per row 2-3 '(' , 4 the numbers, 5 ')'.
YT_Result::Enum YT_Matrix_3x3::read(YT_Stream& stream) {
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        // stage_ % 2 is read_open's sub-stage. On More_Data_Needed, (stage_ & ~1) + sub stays
        // within the same pair, so stage 2 with sub 1 becomes 3.
        int sub = stage_ % 2;
        uint8_t b = 0;
        switch (stage_) {
        case 0:
        case 1:
        case 2:
        case 3:
            r = read_open(stream, sub);
            if (r == YT_Result::More_Data_Needed)
                stage_ = (stage_ & ~1) + sub;
            else if (r == YT_Result::Ok && stage_ < 2)
                row_ = 0, stage_ = 2;
            else if (r == YT_Result::Ok)
                column_ = 0, stage_ = 4;
            break;
        case 4:
            r = read_row(stream, m + row_ * 3, 3, column_);
            if (r == YT_Result::Ok)
                stage_ = 5;
            break;
        case 5:
            // Unlike the 4x4 reader, this one reads the row's ')' directly, without skipping white
            // space before it.
            r = stream.read_byte(b);
            if (r == YT_Result::Ok) {
                if (b != ')')
                    r = YT_Result::Bad_Data;
                --stream.depth;
                stage_ = ++row_ < 3 ? 2 : 6;
            }
            break;
        default:
            // Unlike the 4x4 reader, which returns to the depth it recorded, this one always skips
            // to depth 1.
            r = stream.skip_to_depth(1);
            if (r == YT_Result::Ok) {
                stage_ = 0;
                return YT_Result::Ok;
            }
            break;
        }
        if (r != YT_Result::Ok)
            return yt_end_stage(r, stage_);
    }
}

// ---------------------------------------------------------------------------

YT_Logical_Point YT_Units::transform_to_logical(double x, double y, double z) const {
    double in[3] = {x, y, z}, out[3];
    transform_.transform(in, out, 0.0);
    // z passes through the matrix, but only x and y are kept, each truncated toward zero.
    return YT_Logical_Point(yt_truncate(out[0]), yt_truncate(out[1]));
}

YT_Result::Enum YT_Units::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    YT_Result::Enum r = YT_Result::Ok;
    // Each step runs only after the one before it has succeeded. stage_ remembers how far the
    // steps got, and the matrix keeps its own stage, so a resumed call continues inside the
    // matrix.
    if (stage_ == 0) {
        r = stream.read_dual_string(name_);
        if (r == YT_Result::Ok)
            stage_ = 1;
    }
    if (r == YT_Result::Ok && stage_ == 1) {
        r = transform_.read(stream);
        if (r == YT_Result::Ok)
            stage_ = 2;
    }
    if (r == YT_Result::Ok && stage_ == 2) {
        // Skipping consumes whatever follows the matrix, up to the end of the record.
        r = opcode.skip(stream);
        if (r == YT_Result::Ok) {
            stage_ = 0;
            materialized = true;
        }
    }
    if (r != YT_Result::Ok && r != YT_Result::More_Data_Needed)
        stage_ = 0;
    return r;
}

YT_Result::Enum YT_Units::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Units "));
    YT_TRY(stream.write_dual_string(name_));
    YT_TRY(stream.write_byte(' '));
    YT_Matrix_4x4 copy(transform_);
    if (stream.apply_transform)
        copy.apply_offset_and_scale(stream.transform_x_offset, stream.transform_y_offset, stream.transform_x_scale,
                                    stream.transform_y_scale);
    // Rotation comes after the offset and scale, so rotate also mirrors the offset translation.
    if (stream.transform_rotation != 0 && stream.apply_rotation) {
        try {
            copy = copy.rotate(stream.transform_rotation);
        } catch (YT_Result::Enum refused) {
            return refused;
        }
    }
    YT_TRY(copy.write(stream));
    return stream.write_byte(')');
}
