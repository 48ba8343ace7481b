#pragma once

// Units and transforms: the matrices the toolkit shares and the units
// record that maps application coordinates to logical ones.
//
//   (Units name ((m0 m1 m2 m3)(m4 m5 m6 m7)(m8 m9 m10 m11)(m12 m13 m14 m15)))
//
// A point is a row vector (x, y, z, 1) times the matrix; the translation is
// the fourth row. In ASCII form the rows stand on their own lines.

#include <cstdint>

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

struct YT_Logical_Point;

// Converts a real to a 32-bit integer by truncation toward zero; values
// beyond the range saturate, NaN gives 0.
int32_t yt_truncate(double value);

class YT_Matrix_4x4 {
public:
    double m[16];
    int32_t reserved[2] = {0, 0};

    YT_Matrix_4x4() { set_identity(); }
    void set_identity();
    void assign(const double values[16]);
    // Maps (x, y, z); divides by w when w > THRESHOLD and w != 1.
    void transform(const double in[3], double out[3], double threshold = 0.0, double* w_out = nullptr) const;
    // A copy rotated by 0, 90, 180 or 270 degrees; other angles throw Not_For_This_Object.
    YT_Matrix_4x4 rotate(int degrees) const;
    void apply_offset_and_scale(int32_t dx, int32_t dy, double sx, double sy);
    bool equals(const YT_Matrix_4x4& other) const;
    bool operator==(const YT_Matrix_4x4& other) const { return equals(other); }

    YT_Result::Enum write(YT_Stream& stream) const;
    YT_Result::Enum write11(YT_Stream& stream) const;
    // Resumable after More_Data_Needed.
    YT_Result::Enum read(YT_Stream& stream);

private:
    YT_Result::Enum write_rows(YT_Stream& stream, bool eleven) const;
    int stage_ = 0;
    int row_ = 0;
    int column_ = 0;
    int open_depth_ = 0;
};

class YT_Matrix_3x3 {
public:
    double m[9];

    YT_Matrix_3x3() { set_identity(); }
    void set_identity();
    bool operator==(const YT_Matrix_3x3& other) const;
    YT_Result::Enum write(YT_Stream& stream) const;
    YT_Result::Enum read(YT_Stream& stream);

private:
    int stage_ = 0;
    int row_ = 0;
    int column_ = 0;
};

class YT_Units : public YT_Record<YT_Units, YT_Object, YT_Class_Code::Units, YT_Category::Definition,
                                  YT_Handler_Index::Units> {
public:
    YT_Units() = default;
    YT_Units(const YT_Matrix_4x4& transform, const YT_Dual_String& name) : transform_(transform), name_(name) {}

    const YT_Matrix_4x4& application_to_logical() const { return transform_; }
    const YT_Dual_String& units_name() const { return name_; }

    void transform(const double in[3], double out[3]) const { transform_.transform(in, out, 0.0); }
    YT_Logical_Point transform_to_logical(double x, double y, double z = 0.0) const;
    bool equals(const YT_Units& other) const { return name_ == other.name_ && transform_ == other.transform_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;

private:
    YT_Matrix_4x4 transform_;
    YT_Matrix_4x4 second_;
    YT_Dual_String name_;
    uint8_t flag_ = 0;
    int stage_ = 0;
};
