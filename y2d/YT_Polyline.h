#pragma once

// Point sets and the drawables built on them: polylines (merged while they
// share end points), polygons, and the origin record.
//
//   0x0C dx1 dy1 dx2 dy2 (i16)     two-point line, relative     L x,y x,y   (ASCII)
//   'l'  dx1 dy1 dx2 dy2 (i32)     two-point line, relative
//   0x10 count (dx dy i16)*        point set, relative          P n x,y x,y ...
//   'p'  count (dx dy i32)*        point set, relative
//   'O'  x y (i32)                 origin: the new running point
//
// Relative points are differences from the stream's running point, each
// becoming the new running point. 0x10, 'p' and 'P' are polygons while the
// fill is on, polylines while it is off.

#include <cstdint>
#include <vector>

#include "y2d/YT_Object.h"
#include "y2d/YT_Stream.h"

class YT_Point_Set {
public:
    static constexpr int kMaxBinaryCount = 65791;

    YT_Point_Set() = default;
    // Keeps every point (the array is always copied).
    YT_Point_Set(int count, const YT_Logical_Point* points, bool copy = true);
    virtual ~YT_Point_Set() = default;

    int count() const { return static_cast<int>(points_.size() - begin_); }
    const YT_Logical_Point* points() const { return points_.data() + begin_; }
    YT_Logical_Point* points() { return points_.data() + begin_; }
    const YT_Logical_Point& operator[](int i) const { return points()[i]; }
    void set_points(int count, const YT_Logical_Point* points, bool copy = true);
    // Joins without copying the whole set again at each step.
    void append(const YT_Logical_Point& point) { points_.push_back(point); }
    void prepend(const YT_Logical_Point& point);

    bool transformed = false;
    bool relative = false;

    void transform_points(YT_Stream& stream);
    void make_relative(YT_Stream& stream);
    void make_absolute(YT_Stream& stream);
    bool first_fits_16() const;
    bool rest_fit_16() const;

    // Writes the set as ASCII (A), 32-bit (W) or 16-bit (N) relative points.
    YT_Result::Enum write_points(YT_Stream& stream, uint8_t ascii_opcode, uint8_t opcode32, uint8_t opcode16);

    virtual YT_Result::Enum read_points_32(YT_Stream& stream);
    virtual YT_Result::Enum read_points_ascii(YT_Stream& stream);
    virtual YT_Result::Enum read_points_16(YT_Stream& stream);

    bool operator==(const YT_Point_Set& other) const;

    // The pieces of the forms, for records that put more between the opcode
    // and the points (contours).
    // Makes the set relative and tells whether the 16-bit form fits; writes
    // the origin record that form needs when the first point is far.
    YT_Result::Enum prepare_binary(YT_Stream& stream, bool& use16);
    YT_Result::Enum write_binary_points(YT_Stream& stream, bool use16);
    // Announces COUNT points, then reads them (resumable).
    void begin_points(int count);
    YT_Result::Enum read_binary_points(YT_Stream& stream, bool wide);
    YT_Result::Enum read_ascii_points(YT_Stream& stream);

private:
    YT_Result::Enum read_binary(YT_Stream& stream, bool wide);

    std::vector<YT_Logical_Point> points_;
    size_t begin_ = 0;  // free places before the first point
    int expected_ = 0;  // points announced by the count being read
    int stage_ = 0;
};

class YT_Origin : public YT_Record<YT_Origin, YT_Object, YT_Class_Code::Origin, YT_Category::Drawable,
                                   YT_Handler_Index::Origin> {
public:
    YT_Origin() = default;
    explicit YT_Origin(const YT_Logical_Point& point) : point_(point) {}
    const YT_Logical_Point& point() const { return point_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override { return write_origin(stream, true); }
    // MOVE false: the writer of relative points has already moved the running point.
    YT_Result::Enum write_origin(YT_Stream& stream, bool move);

private:
    YT_Logical_Point point_;
};

// The shared part of polylines and polygons: a point set and its readers.
template <class Derived, int Code, int Handler>
class YT_Point_Set_Drawable : public YT_Record<Derived, YT_Drawable, Code, YT_Category::Drawable, Handler> {
public:
    YT_Point_Set_Drawable() = default;
    YT_Point_Set_Drawable(int count, const YT_Logical_Point* points, bool copy) : set_(count, points, copy) {}

    const YT_Point_Set& point_set() const { return set_; }
    // Replaces the points, reusing the storage of those before.
    void set_points(int count, const YT_Logical_Point* points) { set_.set_points(count, points); }
    int count() const { return set_.count(); }
    const YT_Logical_Point* points() const { return set_.points(); }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    void update_bounds(YT_Stream& stream) override { this->extend_bounds_by_points(set_.count(), set_.points(), &stream); }

protected:
    // Reads the forms of the point-set opcodes (and, for polylines, the lines).
    YT_Result::Enum read_set(const YT_Opcode& opcode, YT_Stream& stream, bool lines);

    YT_Point_Set set_;
};

class YT_Polyline : public YT_Point_Set_Drawable<YT_Polyline, YT_Class_Code::Polyline, YT_Handler_Index::Polyline> {
public:
    YT_Polyline() = default;
    YT_Polyline(int count, const YT_Logical_Point* points, bool copy = true) : YT_Point_Set_Drawable(count, points, copy) {}

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum defer(YT_Stream& stream) override;
    YT_Result::Enum write_deferred(YT_Stream& stream) override;
    bool merge(const YT_Drawable& other) override;
};

class YT_Polygon : public YT_Point_Set_Drawable<YT_Polygon, YT_Class_Code::Polygon, YT_Handler_Index::Polygon> {
public:
    YT_Polygon() = default;
    YT_Polygon(int count, const YT_Logical_Point* points, bool copy = true) : YT_Point_Set_Drawable(count, points, copy) {}

    YT_Result::Enum write(YT_Stream& stream) override;
};
