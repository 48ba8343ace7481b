#pragma once

// A point of the logical plane: two signed 32-bit coordinates.

#include <cstdint>

class YT_Stream;

struct YT_Logical_Point {
    int32_t m_x = 0;
    int32_t m_y = 0;
    YT_Logical_Point() = default;
    YT_Logical_Point(int32_t x, int32_t y) : m_x(x), m_y(y) {}
    bool operator==(const YT_Logical_Point& o) const { return m_x == o.m_x && m_y == o.m_y; }
    bool operator!=(const YT_Logical_Point& o) const { return !(*this == o); }
    static bool fits_in_16_bits(int32_t v) { return v >= -32768 && v <= 32767; }
    bool fits_in_16_bits() const { return fits_in_16_bits(m_x) && fits_in_16_bits(m_y); }
    // The image under the stream's application transform (offsets, scales,
    // a right-angle rotation); another rotation throws Not_For_This_Object.
    YT_Logical_Point transform(const YT_Stream& stream) const;
};
