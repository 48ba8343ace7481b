#pragma once

// The connectivity-compressed shell block: one table of constants shared by
// the compressor (ShellCompress) and the decompressor (ShellDecompress).
//
// The triangles are coded with the Edgebreaker method (J. Rossignac,
// "Edgebreaker: Connectivity compression for triangle meshes", IEEE TVCG
// 1999): one op-code per triangle, vertices numbered in the order the
// traversal meets them.
//
// Byte layout (all integers little-endian int32 unless stated; every section
// starts at a multiple of 4 from the start of the block, padded with zeros):
//
//   offset  width  field
//   0       u8     block version: 0, 1 or 2
//   1       u8     0
//   2       u8     points. v2: 3 when coordinates are in the geometry section,
//                  else 0. v0/v1: 1 when the point section is a bit stream,
//                  0 when it holds 16-bit residuals or is absent
//   3       u8     normals. v2: 3 when normals are in the geometry section,
//                  else 0. v0/v1: 0
//   4       i32    op-code count (triangles coded, hole fillers included)
//   8       i32    length of the auxiliary table in bytes
//   12      i32    v2: geometry section length; v0/v1: point section length
//   16      i32    vertex count of the decoded shell
//   20      i32    (v1, v2 only) v1: normal section length;
//                  v2: geometry section length when it carries normals, else 0
//
//   [op-codes: one byte per triangle]              pad to 4
//   [auxiliary table]                              pad to 4
//   v2:    [geometry section: one bit stream]
//   v0/v1: [point section] pad to 4 [normal section (v1)]
//
// Auxiliary table, int32 words in this order:
//   flags
//   count A            (flag A_PRESENT)
//   count B = count C  (flag BC_PRESENT)
//   count D            (flag D_PRESENT)
//   count E in words   (flag E_PRESENT; two words per pair)
//   list A, list B, list C
//   list D             each entry as the difference from the previous (first from 0)
//   list E             pairs (duplicate, final index); the first word of each pair
//                      as the difference from the previous pair's first word
//   box                6 floats: min x, y, z, max x, y, z    (flag BOX_PRESENT)
//   coordinate bits    3 words, default 11 each              (flag COORD_BITS_PRESENT)
//   normal bits        3 words, default 11 each              (flag NORMAL_BITS_PRESENT)
//
// Geometry section (v2), one bit stream of values coded with the width tables
// below: strips flag (W2); a, p (W16); a absolute coordinate triples (W16),
// p residual triples (W2); the same for normals; then, with the strips flag,
// s (W16), s first corners as differences (W16), s lengths - 3 (W2).

#include <cstdint>

namespace shellcodec {

// Op-codes: one per triangle. The gate is the boundary edge from the current
// node to the next one; the triangle on it is (gate start, gate end, third).
enum Op : uint8_t {
    OP_C = 0,       // third vertex is new
    OP_L = 1,       // third vertex is the one before the gate
    OP_E = 2,       // the triangle closes a loop of three
    OP_R = 3,       // third vertex is the one after the gate's end
    OP_S = 4,       // third vertex lies further along the loop: the loop splits
    OP_HOLE = 5,    // (v0/v1) third vertex starts a new loop of A[k] vertices
    OP_HANDLE = 6,  // (v0/v1) third vertex lies on a loop set aside earlier
};

// Marker values in corner, twin and slot tables (every byte 0x80 = empty).
constexpr int32_t EMPTY = int32_t(0x80808080u);
constexpr int32_t DUMMY = int32_t(0x80000003u);

// Header.
constexpr int HEADER_SIZE_V0 = 20;
constexpr int HEADER_SIZE = 24;
constexpr int OFF_VERSION = 0;
constexpr int OFF_POINTS = 2;
constexpr int OFF_NORMALS = 3;
constexpr int OFF_OP_COUNT = 4;
constexpr int OFF_AUX_LENGTH = 8;
constexpr int OFF_GEOMETRY_LENGTH = 12;
constexpr int OFF_VERTEX_COUNT = 16;
constexpr int OFF_NORMAL_LENGTH = 20;
constexpr uint8_t V2_PRESENT = 3;  // header bytes 2 and 3 in version 2

// Block version by the stream's target version.
constexpr int LAST_TARGET_V0 = 650;
constexpr int LAST_TARGET_V1 = 905;
constexpr int LAST_TARGET_16BIT_POINTS = 600;  // v0/v1 point section without bit stream
constexpr int DEFAULT_TARGET_VERSION = 100000;

inline int block_version_for(int target_version) {
    return target_version <= LAST_TARGET_V0 ? 0 : target_version <= LAST_TARGET_V1 ? 1 : 2;
}
inline int header_size_for(int block_version) {
    return block_version == 0 ? HEADER_SIZE_V0 : HEADER_SIZE;
}

// Auxiliary table flags.
enum AuxFlag : int32_t {
    AUX_A_PRESENT = 0x01,
    AUX_BC_PRESENT = 0x02,
    AUX_C_NOT_EMPTY = 0x04,
    AUX_D_PRESENT = 0x08,
    AUX_E_PRESENT = 0x10,
    AUX_BOX_PRESENT = 0x20,
    AUX_COORD_BITS_PRESENT = 0x40,
    AUX_NORMAL_BITS_PRESENT = 0x80,
};
constexpr int DEFAULT_BITS = 11;

// Width tables of the bit stream. A value that does not fit a width is
// written as that width's all-ones escape and tried again with the next.
constexpr int W16[] = {16, 31, 32};                              // counts, absolutes
constexpr int W2[] = {2, 6, 10, 14, 18, 22, 26, 31, 32};         // residuals
constexpr int W2_LEGACY[] = {2, 6, 10, 14, 18, 22, 26, 31};      // v0/v1 point residuals

struct WidthTable {
    const int* widths;
    int count;
};
constexpr WidthTable COUNT_WIDTHS{W16, int(sizeof W16 / sizeof W16[0])};
constexpr WidthTable RESIDUAL_WIDTHS{W2, int(sizeof W2 / sizeof W2[0])};
constexpr WidthTable LEGACY_WIDTHS{W2_LEGACY, int(sizeof W2_LEGACY / sizeof W2_LEGACY[0])};

// Compression option bits.
constexpr int OPTION_STRIPS = 0x20;  // the face list is triangle strips

// Bit counts accepted by the compressor, by target version.
constexpr int MAX_BITS_OLD = 16;     // target versions below 1000
constexpr int MAX_BITS = 32;
constexpr int FIRST_TARGET_WIDE_BITS = 1000;

// Corner arithmetic: corners 3t, 3t+1, 3t+2 form triangle t.
inline int next_corner(int c) { return c % 3 == 2 ? c - 2 : c + 1; }
inline int prev_corner(int c) { return c % 3 == 0 ? c + 2 : c - 1; }

inline int64_t pad4(int64_t n) { return (n + 3) & ~int64_t(3); }

}  // namespace shellcodec
