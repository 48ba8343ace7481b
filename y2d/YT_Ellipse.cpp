/*
 * Handles ellipses, circles and their arcs: a centre, two axes, and start, end and rotation angles
 * in units of 65536 per turn, with end_ kept above start_ by adding a full turn. write_ellipse
 * brings the fill state in line with the filled or outline form, applies the stream transform
 * once, and picks the smallest opcode for the shape. read_operands reads the binary forms in one
 * step and the ASCII forms through the staged read_ascii, then adjusts end_ for the stream's
 * version. stage_ 7 marks a finished read or a constructed shape. update_bounds extends the bounds
 * by the arc's endpoints and by the extreme points that fall inside the arc.
 */
#include "y2d/YT_Ellipse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Units.h"

namespace {

// Reads a little-endian 32-bit field at B, which is how the operands are laid out in the stream.
int32_t get32(const uint8_t* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

uint16_t get16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// True when V fits a signed 16-bit field, which the short circle form needs.
bool fits16(int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

YT_Ellipse::YT_Ellipse(int32_t x, int32_t y, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                       uint16_t rotation)
    : centre_(x, y), major_(major), minor_(minor), start_(start), end_(end), rotation_(rotation), stage_(7) {
    // Keeping end_ strictly above start_ lets an arc run across angle 0. Start 60000 with end 1000
    // becomes end 66536, and a start equal to the end becomes a full turn.
    if (end_ <= start_)
        end_ += 65536;
}

void YT_Ellipse::transform(const YT_Stream& stream) {
    // The transform is applied at most once per shape, so writing a shape already transformed on
    // read does not scale it again.
    if (transformed_)
        return;
    centre_ = centre_.transform(stream);
    major_ = yt_truncate(major_ * stream.transform_x_scale);
    minor_ = yt_truncate(minor_ * stream.transform_y_scale);
    // abs of INT32_MIN would overflow, so that value is taken as INT32_MAX instead.
    major_ = major_ == INT32_MIN ? INT32_MAX : std::abs(major_);
    minor_ = minor_ == INT32_MIN ? INT32_MAX : std::abs(minor_);
    // Only whole quarter turns of 16384 units are added. A rotation of 90 adds 16384 and 270 adds
    // 49152, while 45 adds nothing because of the integer division.
    rotation_ = static_cast<uint16_t>(rotation_ + (stream.transform_rotation / 90) * 16384);
    transformed_ = true;
}

bool YT_Ellipse::angle_in_arc(double u, double p, double q) {
    const double kTwoPi = 6.283185307179586;
    // U is moved into the turn that begins at P and then checked against Q. With P below Q, U is
    // brought into [P, P + 2π] and must not pass Q; otherwise it is brought into [P − 2π, P] and
    // must not fall below Q. Example: P = 3, Q = 4, U = −3 becomes about 3.28, which is inside.
    if (p < q) {
        while (u < p)
            u += kTwoPi;
        while (u - kTwoPi > p)
            u -= kTwoPi;
        return u <= q;
    }
    while (u > p)
        u -= kTwoPi;
    while (u + kTwoPi < p)
        u += kTwoPi;
    return q <= u;
}

void YT_Ellipse::update_bounds(YT_Stream& stream) {
    const double kPi = 3.141592653589793;
    // Converts angle units to radians through float, so 16384 gives about π/2.
    auto radians = [](double angle) { return static_cast<double>(static_cast<float>(angle) * 6.283185308f / 65536.0f); };
    double t = radians(rotation_), a = radians(start_), b = radians(end_);
    double c = std::cos(t), s = std::sin(t);
    double A = major_, B = minor_;
    // X and Y are the half widths, along x and y, of the box around the rotated ellipse.
    double X = std::sqrt((B * s) * (B * s) + (A * c) * (A * c));
    double Y = std::sqrt((B * c) * (B * c) + (A * s) * (A * s));
    auto offset = [&](double u) {
        // Gives the point of the rotated ellipse at parameter U, as an offset from the centre.
        return YT_Logical_Point(yt_truncate(A * c * std::cos(u) - B * s * std::sin(u)),
                                yt_truncate(B * c * std::sin(u) + A * s * std::cos(u)));
    };
    auto point = [&](double x, double y) { return YT_Logical_Point(yt_truncate(x), yt_truncate(y)); };
    double cx = centre_.m_x, cy = centre_.m_y;
    YT_Logical_Point pa = offset(a), pb = offset(b);
    for (const YT_Logical_Point& o : {pa, pb}) {
        extend_bounds(point(cx + o.m_x, cy + o.m_y), &stream);
        // Each endpoint is added together with the point one unit further in x and y.
        extend_bounds(point(cx + o.m_x + 1.0, cy + o.m_y + 1.0), &stream);
    }
    // h is the start angle brought into (−π, π], and g is the end moved by the same amount, so h
    // to g spans the arc.
    double h = std::atan2(std::sin(a), std::cos(a));
    double g = h - a + b;
    auto lowered = [&](double u) { return u - kPi <= -kPi ? u - kPi + 2 * kPi : u - kPi; };
    // um is the parameter of the largest x offset, X, and vm that of the largest y offset, Y.
    // lowered gives the parameter half a turn away, kept within (−π, π], where that offset is
    // smallest.
    double um = std::atan2(-B * s, A * c), vm = std::atan2(B * c, A * s);
    double xa = pa.m_x, ya = pa.m_y, tx = std::trunc(X), ty = std::trunc(Y);
    // For each extreme that lies inside the arc, a point at that extreme is added, paired with the
    // start point's other coordinate. The largest side gets one extra unit, as the endpoints do.
    if (angle_in_arc(um, h, g))
        extend_bounds(point(cx + tx + 1, cy + ya + 1), &stream);
    if (angle_in_arc(lowered(um), h, g))
        extend_bounds(point(cx - tx, cy + ya), &stream);
    if (angle_in_arc(vm, h, g))
        extend_bounds(point(cx + xa + 1, cy + ty + 1), &stream);
    if (angle_in_arc(lowered(vm), h, g))
        extend_bounds(point(cx + xa, cy - ty), &stream);
}

YT_Result::Enum YT_Ellipse::write_ellipse(YT_Stream& stream, bool filled) {
    YT_TRY(stream.flush_pending());
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Fill_Bit;
    bool fill_on = current.get<YT_Fill>().value() != 0;
    uint32_t mask = filled ? 0x27210d : 0x2fa53d;
    // When the current fill differs from the one this form needs, the desired fill is set to 255
    // or 0 and the fill bit joins the sync mask.
    if (fill_on != filled) {
        stream.desired_state.get<YT_Fill>().set_value(filled ? 255 : 0);
        stream.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
        mask |= YT_Attribute_State::Fill_Bit;
    }
    YT_TRY(stream.desired_state.sync(stream, mask));
    if (stream.apply_transform) {
        try {
            transform(stream);
        } catch (YT_Result::Enum refused) {
            return refused;
        }
    }
    // s and e fold the rotation into the angles, wrapped to 16 bits, for the circle forms, which
    // carry no rotation.
    uint16_t s = static_cast<uint16_t>(start_ + rotation_);
    uint16_t e = static_cast<uint16_t>(end_ + rotation_);
    if (stream.binary_opcodes) {
        // Binary operands hold the centre relative to the stream's reference point.
        YT_Logical_Point d = stream.relative_point(centre_);
        if (major_ != minor_) {
            YT_TRY(stream.write_byte('e'));
            YT_TRY(stream.write_int32(d.m_x));
            YT_TRY(stream.write_int32(d.m_y));
            YT_TRY(stream.write_int32(major_));
            YT_TRY(stream.write_int32(minor_));
            YT_TRY(stream.write_uint16(start_));
            // end_ is cut to 16 bits here, so an end of 65536 is written as 0.
            YT_TRY(stream.write_uint16(static_cast<uint16_t>(end_)));
            return stream.write_uint16(rotation_);
        }
        if (start_ == end_) {
            // A shape whose start equals its end takes the 0x12 form when both centre offsets and
            // the radius fit 16 bits, and 'r' otherwise.
            if (fits16(d.m_x) && fits16(d.m_y) && fits16(major_)) {
                YT_TRY(stream.write_byte(0x12));
                YT_TRY(stream.write_int16(static_cast<int16_t>(d.m_x)));
                YT_TRY(stream.write_int16(static_cast<int16_t>(d.m_y)));
                return stream.write_uint16(static_cast<uint16_t>(major_));
            }
            YT_TRY(stream.write_byte('r'));
            YT_TRY(stream.write_int32(d.m_x));
            YT_TRY(stream.write_int32(d.m_y));
            return stream.write_int32(major_);
        }
        YT_TRY(stream.write_byte(0x92));
        YT_TRY(stream.write_int32(d.m_x));
        YT_TRY(stream.write_int32(d.m_y));
        YT_TRY(stream.write_int32(major_));
        YT_TRY(stream.write_uint16(s));
        return stream.write_uint16(e);
    }
    YT_TRY(stream.new_line());
    if (major_ != minor_) {
        // The short "E" form carries no angles, so it is used only when start_ equals end_ and
        // there is no rotation.
        if (start_ == end_ && rotation_ == 0) {
            YT_TRY(stream.write_text("E "));
            YT_TRY(stream.write_ascii_point(centre_));
            YT_TRY(stream.write_byte(' '));
            return stream.write_ascii_point(YT_Logical_Point(major_, minor_));
        }
        YT_TRY(stream.write_text("(Ellipse "));
        YT_TRY(stream.write_ascii_point(centre_));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_point(YT_Logical_Point(major_, minor_)));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_int(start_));
        YT_TRY(stream.write_byte(','));
        // end_ is written in full, so it can exceed 65535, as in 0,65536.
        YT_TRY(stream.write_ascii_uint(static_cast<uint32_t>(end_)));
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_int(rotation_));
        return stream.write_byte(')');
    }
    // This compares the 16-bit folded angles, so start 0 with end 65536 wraps to equal values and
    // is written in the short "R" form.
    if (s == e) {
        YT_TRY(stream.write_text("R "));
        YT_TRY(stream.write_ascii_point(centre_));
        YT_TRY(stream.write_byte(' '));
        return stream.write_ascii_int(major_);
    }
    YT_TRY(stream.write_text("(Circle "));
    YT_TRY(stream.write_ascii_point(centre_));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_int(major_));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_point(YT_Logical_Point(s, e)));
    return stream.write_byte(')');
}

// ASCII operands, one stage per operand: 0 centre, 1 axes or radius, 2 the
// angle pair, 3 the rotation, 4 the closing parenthesis.
YT_Result::Enum YT_Ellipse::read_ascii(const YT_Opcode& opcode, YT_Stream& stream) {
    bool single = opcode.token_type() == YT_Opcode::Single_Byte;
    bool ellipse = opcode.is_byte('E') || opcode.is_keyword("(Ellipse");
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (stage_) {
        case 0:
            r = stream.read_ascii_point(centre_);
            if (r == YT_Result::Ok) {
                // Angles and rotation are cleared first so that the forms without them get zero.
                start_ = 0;
                end_ = 0;
                rotation_ = 0;
                stage_ = 1;
            }
            break;
        case 1:
            if (ellipse) {
                r = stream.read_ascii_point(pair_);
                major_ = pair_.m_x;
                minor_ = pair_.m_y;
            } else {
                r = stream.read_ascii_int(major_);
                minor_ = major_;
            }
            if (r == YT_Result::Ok)
                stage_ = single ? 5 : 2;
            break;
        case 2:
            r = stream.read_ascii_point(pair_);
            if (r == YT_Result::Ok) {
                if (pair_.m_x < 0 || pair_.m_y < 0)
                    return YT_Result::Bad_Data;  // angles are not negative
                start_ = static_cast<uint16_t>(pair_.m_x);
                // end_ keeps 17 bits, so values up to 131071 survive, which covers an end past a
                // full turn.
                end_ = pair_.m_y & 0x1FFFF;
                // Circles have no rotation operand.
                stage_ = ellipse ? 3 : 4;
            }
            break;
        case 3: {
            int32_t rotation = 0;
            r = stream.read_ascii_int(rotation);
            if (r == YT_Result::Ok) {
                rotation_ = static_cast<uint16_t>(rotation);
                stage_ = 4;
            }
            break;
        }
        case 4:
            r = opcode.skip(stream);
            if (r == YT_Result::Ok)
                stage_ = 5;
            break;
        default:
            // Stage 5 is the end of the operands.
            return YT_Result::Ok;
        }
        // More_Data_Needed or a failure returns with stage_ left where it is, and read_operands
        // decides whether the next call resumes.
        if (r != YT_Result::Ok)
            return r;
    }
}

YT_Result::Enum YT_Ellipse::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // The previous read finished, so this one starts from the first stage.
    if (stage_ == 7)
        stage_ = 0;
    YT_Result::Enum r = YT_Result::Ok;
    if (opcode.token_type() == YT_Opcode::Single_Byte) {
        uint8_t b[22];
        switch (opcode.opcode_byte()) {
        case 0x12:
            // Each binary form has fixed-size operands that are read in one step. 0x12 holds two
            // signed 16-bit offsets and an unsigned 16-bit radius, and the centre is made absolute
            // from them.
            YT_TRY(stream.read_bytes(6, b));
            centre_ = stream.absolute_point(YT_Logical_Point(static_cast<int16_t>(get16(b)), static_cast<int16_t>(get16(b + 2))));
            major_ = minor_ = get16(b + 4);
            start_ = 0;
            // The full-circle forms give start 0 and end 65536, one whole turn.
            end_ = 65536;
            rotation_ = 0;
            break;
        case 'r':
            YT_TRY(stream.read_bytes(12, b));
            centre_ = stream.absolute_point(YT_Logical_Point(get32(b), get32(b + 4)));
            major_ = minor_ = get32(b + 8);
            start_ = 0;
            end_ = 65536;
            rotation_ = 0;
            break;
        case 0x92:
            YT_TRY(stream.read_bytes(16, b));
            centre_ = stream.absolute_point(YT_Logical_Point(get32(b), get32(b + 4)));
            major_ = minor_ = get32(b + 8);
            start_ = get16(b + 12);
            end_ = get16(b + 14);
            rotation_ = 0;
            break;
        case 'e':
            YT_TRY(stream.read_bytes(22, b));
            centre_ = stream.absolute_point(YT_Logical_Point(get32(b), get32(b + 4)));
            major_ = get32(b + 8);
            minor_ = get32(b + 12);
            start_ = get16(b + 16);
            end_ = get16(b + 18);
            rotation_ = get16(b + 20);
            break;
        case 'E':
        case 'R':
            r = read_ascii(opcode, stream);
            break;
        default:
            return YT_Result::Unexpected_Opcode;
        }
    } else if (opcode.is_keyword("(Ellipse") || opcode.is_keyword("(Circle")) {
        r = read_ascii(opcode, stream);
    } else {
        return YT_Result::Unexpected_Opcode;
    }
    if (r != YT_Result::Ok) {
        // Only More_Data_Needed keeps the stage, so that the next call resumes; after any other
        // result the next read starts again from the centre.
        if (r != YT_Result::More_Data_Needed)
            stage_ = 0;
        return r;
    }
    stage_ = 7;
    if (stream.apply_transform) {
        try {
            transform(stream);
        } catch (YT_Result::Enum refused) {
            return refused;
        }
    }
    materialized = true;
    bool old = stream.read_version() <= 30;
    // In streams of read version 30 and below, a start equal to the end is left unchanged, and
    // ends below 65536 are raised by one. After that, any end not above the start gains a full
    // turn: a 0x92 read with start 1000 and end 500 gets end 66036.
    if (!(old && start_ == end_)) {
        if (old && end_ < 65536)
            ++end_;
        if (end_ <= start_)
            end_ += 65536;
    }
    return YT_Result::Ok;
}
