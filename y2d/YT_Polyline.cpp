/*
 * Stores point lists for polylines and polygons and moves them through a stream in 16-bit, 32-bit
 * or ASCII form. YT_Point_Set may keep free slots in points_ before begin_ so that prepend has
 * room in front. Its transformed and relative flags record whether the stream's transform and
 * relative coding have been applied, so each is applied at most once. Reads can resume: stage_ and
 * expected_ hold the count, and points read before a More_Data_Needed stay in the set. A refused
 * transform throws a result, which the writers and YT_Polyline::read_operands catch and return.
 */
#include "y2d/YT_Polyline.h"

#include <algorithm>
#include <typeinfo>

#include "y2d/YT_Simple_Attributes.h"

namespace {

// 4096 points of 8 bytes exactly fill the piece buffer in read_binary_points.
constexpr size_t kChunk = 4096;  // points read per call: allocation follows the bytes present

// Little-endian signed 16-bit: the bytes FE FF give -2.
int32_t widen16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }

// Little-endian 32-bit, assembled unsigned and then read as signed.
int32_t widen32(const uint8_t* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

}  // namespace

// ---------------------------------------------------------------------------
// YT_Point_Set

YT_Point_Set::YT_Point_Set(int count, const YT_Logical_Point* points, bool copy) { set_points(count, points, copy); }

void YT_Point_Set::set_points(int count, const YT_Logical_Point* points, bool) {
    // The copy flag is ignored and the points are always copied; a null pointer or a non-positive
    // count leaves the set empty.
    points_.assign(points, points + (count > 0 && points != nullptr ? count : 0));
    begin_ = 0;
    transformed = relative = false;
}

void YT_Point_Set::prepend(const YT_Logical_Point& point) {
    if (begin_ == 0) {
        size_t n = points_.size();
        // With no room in front, the points move up behind a gap of at least 16 slots. For 5
        // points the vector grows to 21, the points sit at 16..20, and the new point lands at 15.
        size_t slack = std::max<size_t>(16, n);
        std::vector<YT_Logical_Point> grown(slack + n);
        std::copy(points_.begin(), points_.end(), grown.begin() + static_cast<std::ptrdiff_t>(slack));
        points_.swap(grown);
        begin_ = slack;
    }
    points_[--begin_] = point;
}

void YT_Point_Set::transform_points(YT_Stream& stream) {
    // The transformed flag makes a second call do nothing, so points that were transformed on
    // reading are not transformed again.
    if (!stream.apply_transform || transformed)
        return;
    for (int i = 0; i < count(); ++i)
        points()[i] = points()[i].transform(stream);
    transformed = true;
}

void YT_Point_Set::make_relative(YT_Stream& stream) {
    if (relative)
        return;
    for (int i = 0; i < count(); ++i)
        points()[i] = stream.relative_point(points()[i]);
    relative = true;
}

void YT_Point_Set::make_absolute(YT_Stream& stream) {
    if (!relative)
        return;
    for (int i = 0; i < count(); ++i)
        points()[i] = stream.absolute_point(points()[i]);
    relative = false;
}

// Both fit checks are false until make_relative has run, so absolute points never choose the
// 16-bit form.
bool YT_Point_Set::first_fits_16() const { return relative && count() > 0 && points()[0].fits_in_16_bits(); }

bool YT_Point_Set::rest_fit_16() const {
    if (!relative)
        return false;
    for (int i = 1; i < count(); ++i)
        if (!points()[i].fits_in_16_bits())
            return false;
    return true;
}

bool YT_Point_Set::operator==(const YT_Point_Set& other) const {
    return count() == other.count() && std::equal(points(), points() + count(), other.points());
}

YT_Result::Enum YT_Point_Set::write_points(YT_Stream& stream, uint8_t ascii_opcode, uint8_t opcode32,
                                           uint8_t opcode16) {
    if (count() < 1)
        return YT_Result::Bad_Data;  // no form holds an empty set
    try {
        transform_points(stream);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
    int n = count();
    if (stream.binary_opcodes && n <= kMaxBinaryCount) {
        bool use16 = false;
        YT_TRY(prepare_binary(stream, use16));
        YT_TRY(stream.write_byte(use16 ? opcode16 : opcode32));
        YT_TRY(stream.write_count(n));
        return write_binary_points(stream, use16);
    }
    // ASCII, also for sets beyond the binary count: every point is kept.
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_byte(ascii_opcode));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(stream.write_ascii_int(n));
    for (int i = 0; i < n; ++i) {
        // Four points per line: the first four follow the count, and points 4, 8, 12 and so on
        // each start an indented new line.
        if (i % 4 == 0 && i != 0) {
            YT_TRY(stream.new_line());
            YT_TRY(stream.write_text("    "));
        } else {
            YT_TRY(stream.write_byte(' '));
        }
        YT_TRY(stream.write_ascii_point(points()[i]));
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Point_Set::prepare_binary(YT_Stream& stream, bool& use16) {
    // The absolute first point is saved before make_relative changes it, for use in the origin
    // record.
    YT_Logical_Point first = points()[0];
    make_relative(stream);
    // The 16-bit form needs every later difference to fit. A first point that does not fit is
    // still allowed once there are at least three points, at the cost of an origin record; two
    // points with a far first point stay 32-bit.
    use16 = rest_fit_16() && (first_fits_16() || count() >= 3);
    if (use16 && !first_fits_16()) {
        // An origin record lets the rest use 16-bit differences.
        YT_TRY(YT_Origin(first).write_origin(stream, false));
        // The origin is written without moving running_point, and the first point becomes a zero
        // difference.
        points()[0] = YT_Logical_Point(0, 0);
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Point_Set::write_binary_points(YT_Stream& stream, bool use16) {
    size_t n = static_cast<size_t>(count());
    return use16 ? stream.write_points16(n, points()) : stream.write_points32(n, points());
}

void YT_Point_Set::begin_points(int count) {
    expected_ = count;
    points_.clear();
    begin_ = 0;
    transformed = relative = false;
    // Stage 1 means the count is known and expected_ points are awaited.
    stage_ = 1;
}

// Stage 0 the count, 1 the points, which arrive in pieces and are made
// absolute as they come.
YT_Result::Enum YT_Point_Set::read_binary(YT_Stream& stream, bool wide) {
    if (stage_ == 0) {
        int n = 0;
        YT_TRY(stream.read_count(n));
        begin_points(n);
    }
    return read_binary_points(stream, wide);
}

YT_Result::Enum YT_Point_Set::read_binary_points(YT_Stream& stream, bool wide) {
    const size_t size = wide ? 8 : 4;
    uint8_t piece[kChunk * 8];
    // The loop reads chunks of at most kChunk points, each chunk whole; points pushed from earlier
    // chunks remain when a later chunk waits for data.
    while (count() < expected_) {
        size_t n = std::min<size_t>(kChunk, static_cast<size_t>(expected_ - count()));
        YT_Result::Enum r = stream.read_bytes(n * size, piece);
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* b = piece + i * size;
            YT_Logical_Point d = wide ? YT_Logical_Point(widen32(b), widen32(b + 4))
                                      : YT_Logical_Point(widen16(b), widen16(b + 2));
            // Each difference goes through stream.absolute_point in arrival order before it is
            // stored.
            points_.push_back(stream.absolute_point(d));
        }
    }
    stage_ = 0;
    // The set ends absolute and, where the stream applies a transform, transformed.
    transform_points(stream);
    return YT_Result::Ok;
}

YT_Result::Enum YT_Point_Set::read_points_32(YT_Stream& stream) { return read_binary(stream, true); }

YT_Result::Enum YT_Point_Set::read_points_16(YT_Stream& stream) { return read_binary(stream, false); }

YT_Result::Enum YT_Point_Set::read_points_ascii(YT_Stream& stream) {
    if (stage_ == 0) {
        int32_t n = 0;
        YT_TRY(stream.read_ascii_int(n));
        // Only the ASCII form rejects a count below 1 here.
        if (n < 1)
            return YT_Result::Bad_Data;
        begin_points(n);
    }
    return read_ascii_points(stream);
}

YT_Result::Enum YT_Point_Set::read_ascii_points(YT_Stream& stream) {
    while (count() < expected_) {
        YT_Logical_Point p;
        YT_Result::Enum r = stream.read_ascii_point(p);
        if (r != YT_Result::Ok) {
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        points_.push_back(p);
    }
    stage_ = 0;
    transform_points(stream);
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// YT_Origin

YT_Result::Enum YT_Origin::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Single_Byte || opcode.opcode_byte() != 'O')
        return YT_Result::Unexpected_Opcode;
    YT_TRY(stream.read_points32(1, &point_));
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Origin::write_origin(YT_Stream& stream, bool move) {
    YT_TRY(stream.begin_record());
    YT_TRY(stream.write_byte('O'));
    YT_TRY(stream.write_points32(1, &point_));
    // move also makes the origin the stream's running point; prepare_binary passes false.
    if (move)
        stream.running_point = point_;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// Polylines and polygons

template <class Derived, int Code, int Handler>
YT_Result::Enum YT_Point_Set_Drawable<Derived, Code, Handler>::read_operands(const YT_Opcode& opcode,
                                                                              YT_Stream& stream) {
    return read_set(opcode, stream, false);
}

template <class Derived, int Code, int Handler>
YT_Result::Enum YT_Point_Set_Drawable<Derived, Code, Handler>::read_set(const YT_Opcode& opcode, YT_Stream& stream,
                                                                         bool lines) {
    if (opcode.token_type() != YT_Opcode::Single_Byte)
        return YT_Result::Unexpected_Opcode;
    YT_Result::Enum r = YT_Result::Ok;
    switch (opcode.opcode_byte()) {
    // 0x10 and 'p' are 16-bit and 32-bit point lists and 'P' is ASCII. 0x0C, 'l' and 'L' are
    // two-point lines, allowed only when lines is true, which YT_Polyline::read_operands passes.
    case 0x10: r = set_.read_points_16(stream); break;
    case 'p': r = set_.read_points_32(stream); break;
    case 'P': r = set_.read_points_ascii(stream); break;
    case 0x0C:
    case 'l':
    case 'L': {
        if (!lines)
            return YT_Result::Unexpected_Opcode;
        YT_Logical_Point p[2];
        if (opcode.opcode_byte() == 'L') {
            // The first point is kept while the second is still missing.
            if (set_.count() != 1) {
                YT_TRY(stream.read_ascii_point(p[0]));
                set_.set_points(1, p);
            }
            YT_TRY(stream.read_ascii_point(p[1]));
            // The first point is taken back from the set, because on a resumed call p[0] holds
            // nothing that was read.
            p[0] = set_[0];
            set_.set_points(2, p);
        } else {
            bool wide = opcode.opcode_byte() == 'l';
            uint8_t b[16];
            // 'l' carries two 32-bit pairs in 16 bytes, and 0x0C carries two 16-bit pairs in 8.
            YT_TRY(stream.read_bytes(wide ? 16 : 8, b));
            for (int i = 0; i < 2; ++i) {
                YT_Logical_Point d = wide ? YT_Logical_Point(widen32(b + 8 * i), widen32(b + 8 * i + 4))
                                          : YT_Logical_Point(widen16(b + 4 * i), widen16(b + 4 * i + 2));
                p[i] = stream.absolute_point(d);
            }
            set_.set_points(2, p);
        }
        set_.transform_points(stream);
        break;
    }
    default:
        return YT_Result::Unexpected_Opcode;
    }
    if (r == YT_Result::Ok)
        this->materialized = true;
    return r;
}

template class YT_Point_Set_Drawable<YT_Polyline, YT_Class_Code::Polyline, YT_Handler_Index::Polyline>;
template class YT_Point_Set_Drawable<YT_Polygon, YT_Class_Code::Polygon, YT_Handler_Index::Polygon>;

YT_Result::Enum YT_Polyline::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    try {
        return read_set(opcode, stream, true);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
}

YT_Result::Enum YT_Polyline::write(YT_Stream& stream) {
    if (count() < 1)
        return YT_Result::Bad_Data;
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Fill_Bit;
    // A polyline is drawn without fill: if the current fill is on, the desired state asks for 0
    // before syncing.
    if (current.get<YT_Fill>().value() != 0) {
        stream.desired_state.get<YT_Fill>().set_value(0);
        stream.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
    }
    YT_TRY(stream.desired_state.sync(stream, 0x2fa53f));
    return stream.write_drawable(*this);
}

YT_Result::Enum YT_Polyline::defer(YT_Stream& stream) { return stream.defer_copy(*this); }

YT_Result::Enum YT_Polyline::write_deferred(YT_Stream& stream) {
    // Only two-point polylines use the line opcodes; anything else is written as a point list.
    if (count() != 2)
        return set_.write_points(stream, 'P', 'p', 0x10);
    try {
        set_.transform_points(stream);
    } catch (YT_Result::Enum refused) {
        return refused;
    }
    if (stream.binary_opcodes) {
        set_.make_relative(stream);
        // After make_relative, both differences must fit in 16 bits to use 0x0C; otherwise 'l'
        // with 32-bit pairs is written.
        if (set_[0].fits_in_16_bits() && set_[1].fits_in_16_bits()) {
            YT_TRY(stream.write_byte(0x0C));
            return stream.write_points16(2, set_.points());
        }
        YT_TRY(stream.write_byte('l'));
        return stream.write_points32(2, set_.points());
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("L "));
    YT_TRY(stream.write_ascii_point(set_[0]));
    YT_TRY(stream.write_byte(' '));
    return stream.write_ascii_point(set_[1]);
}

bool YT_Polyline::merge(const YT_Drawable& other_drawable) {
    // The stream merges drawables of one class code only; a type check by
    // name would cost more than the merge.
    auto* other = typeid(other_drawable) == typeid(YT_Polyline) ? static_cast<const YT_Polyline*>(&other_drawable)
                                                                 : nullptr;
    // typeid matches the exact class only, so objects derived from YT_Polyline are not merged.
    // Empty sets and sets already made relative are refused as well.
    if (other == nullptr || other->count() < 1 || count() < 1 || set_.relative || other->set_.relative)
        return false;
    const YT_Point_Set& b = other->set_;
    int nb = b.count();
    YT_Logical_Point first = set_[0], last = set_[count() - 1];
    // The other set joins at a shared endpoint and the shared point is dropped. With this set
    // A-B-C and other C-D-E, last equals b[0], so D and E are appended. With other E-D-C they are
    // appended in reverse as D, E. With other A-X-Y, X and then Y are prepended, giving Y-X-A-B-C.
    if (first == b[0]) {
        for (int i = 1; i < nb; ++i)
            set_.prepend(b[i]);
    } else if (last == b[0]) {
        for (int i = 1; i < nb; ++i)
            set_.append(b[i]);
    } else if (last == b[nb - 1]) {
        for (int i = nb - 2; i >= 0; --i)
            set_.append(b[i]);
    } else if (first == b[nb - 1]) {
        for (int i = nb - 2; i >= 0; --i)
            set_.prepend(b[i]);
    } else {
        return false;
    }
    return true;
}

YT_Result::Enum YT_Polygon::write(YT_Stream& stream) {
    if (count() < 1)
        return YT_Result::Bad_Data;
    YT_TRY(stream.flush_pending());
    YT_Attribute_State& current = stream.current_state();
    current.dirty |= YT_Attribute_State::Fill_Bit;
    uint32_t mask = 0x2f210d;
    // A polygon is filled: a current fill of 0 makes the desired state ask for 255 and widens the
    // sync mask.
    if (current.get<YT_Fill>().value() == 0) {
        stream.desired_state.get<YT_Fill>().set_value(255);
        stream.desired_state.dirty |= YT_Attribute_State::Fill_Bit;
        mask = 0x2f210f;
    }
    YT_TRY(stream.desired_state.sync(stream, mask));
    // Polygons have no line opcodes, so even two points go out as a point list.
    return set_.write_points(stream, 'P', 'p', 0x10);
}
