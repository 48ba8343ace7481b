#pragma once

// Records, constants and handle types of the DXF library.
//
// The library is a set of plain functions over opaque handles. Records pass
// in and out by value through caller buffers; every stored record is a plain
// trivially copyable struct whose fields follow the order given here, so an
// entity header and its kind record can be copied byte for byte.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Handles: an index into a table of live objects plus a generation, so a
// handle that was closed, belongs to another kind of object or was never
// issued resolves to nothing. The zero value is the null handle.
enum class dxf_reader : uint64_t {};
enum class dxf_writer : uint64_t {};
enum class dxf_drawing : uint64_t {};

// Section states and written-section bits.
constexpr uint32_t DXF_SECTION_HEADER = 1;
constexpr uint32_t DXF_SECTION_TABLES = 4;
constexpr uint32_t DXF_SECTION_BLOCKS = 8;
constexpr uint32_t DXF_SECTION_ENTITIES = 16;
constexpr uint32_t DXF_SECTION_OTHER = 64;

// Table types.
constexpr uint32_t DXF_TABLE_DIMSTYLE = 4;
constexpr uint32_t DXF_TABLE_LAYER = 8;
constexpr uint32_t DXF_TABLE_LTYPE = 16;
constexpr uint32_t DXF_TABLE_STYLE = 32;
constexpr uint32_t DXF_TABLE_OTHER = 512;
// Read for the handles of its records only (a style's arrows name them); no
// table of the drawing holds it.
constexpr uint32_t DXF_TABLE_BLOCK_RECORD = 1024;

// Lookup flags of the table, block and entity queries.
constexpr uint32_t DXF_FIRST = 1;
constexpr uint32_t DXF_LAST = 2;
constexpr uint32_t DXF_NEXT = 4;
constexpr uint32_t DXF_PREVIOUS = 8;
constexpr uint32_t DXF_BY_NAME = 0x200;
constexpr uint32_t DXF_BY_KEY = 0x400;

// Entity kinds. The values are not contiguous.
constexpr uint16_t DXF_ENTITY_LINE = 1;
constexpr uint16_t DXF_ENTITY_POINT = 2;
constexpr uint16_t DXF_ENTITY_CIRCLE = 3;
constexpr uint16_t DXF_ENTITY_ELLIPSE = 5;
constexpr uint16_t DXF_ENTITY_SPLINE = 6;
constexpr uint16_t DXF_ENTITY_TEXT = 7;
constexpr uint16_t DXF_ENTITY_ARC = 8;
constexpr uint16_t DXF_ENTITY_SOLID = 11;
constexpr uint16_t DXF_ENTITY_INSERT = 14;
constexpr uint16_t DXF_ENTITY_POLYLINE = 19;
constexpr uint16_t DXF_ENTITY_DIMENSION = 23;
constexpr uint16_t DXF_ENTITY_MTEXT = 28;
constexpr uint16_t DXF_ENTITY_LWPOLYLINE = 37;
constexpr uint16_t DXF_ENTITY_HATCH = 38;

constexpr size_t DXF_NAME_SIZE = 512;
constexpr size_t DXF_HANDLE_SIZE = 128;
constexpr size_t DXF_VALUE_SIZE = 2048;
constexpr size_t DXF_MAX_DASHES = 30;

struct dxf_point3 {
    double x, y, z;
};

// ---------------------------------------------------------------- tables

// Every table record starts with its key and its name, so a query record of
// any table can be read through this head.
struct dxf_table_record_head {
    int32_t key;
    char name[DXF_NAME_SIZE];
};

// Bits of a layer's flags: a frozen layer's entities are not drawn; a
// locked one's are drawn as any (the bit of value 2, frozen in new
// viewports, changes nothing on a sheet either).
constexpr uint8_t DXF_LAYER_FROZEN = 1;
constexpr uint8_t DXF_LAYER_LOCKED = 4;

struct dxf_layer_record {
    int32_t key;
    char name[DXF_NAME_SIZE];
    uint8_t flags;       // group 70; DXF_LAYER_FROZEN
    int16_t colour;      // group 62; negative: layer off
    int32_t ltype_key;   // key of an LTYPE record
    uint32_t true_colour;  // group 420 as 0x01RRGGBB; 0 when the layer gives none
};

struct dxf_ltype_record {
    int32_t key;
    char name[DXF_NAME_SIZE];
    uint8_t flags;                          // group 70
    char description[DXF_NAME_SIZE];        // group 3
    uint16_t dash_count;                    // group 73
    double dashes[DXF_MAX_DASHES];          // group 49, in order
    double pattern_length;                  // group 40
};

struct dxf_style_record {
    int32_t key;
    char name[DXF_NAME_SIZE];
    uint8_t flags;              // group 70
    uint8_t generation_flags;   // group 71
    char font_file[DXF_NAME_SIZE];  // group 3
    double oblique_angle;       // group 50
    double fixed_height;        // group 40
    double width_factor;        // group 41
    double last_height;         // group 42
};

// The values that write a dimension's measurement, as a dimension style or
// the header's $DIM variables give them; GIVEN holds a DXF_DIMNUM_* bit for
// each value the record or header set (the others are not read).
constexpr uint32_t DXF_DIMNUM_DEC = 1;      // 271, $DIMDEC: decimals of a length
constexpr uint32_t DXF_DIMNUM_ADEC = 2;     // 179, $DIMADEC: decimals of an angle (-1: as DIMDEC)
constexpr uint32_t DXF_DIMNUM_ZIN = 4;      // 78, $DIMZIN: 4 drops leading zeros, 8 trailing
constexpr uint32_t DXF_DIMNUM_AZIN = 8;     // 79, $DIMAZIN: 1 drops leading zeros, 2 trailing
constexpr uint32_t DXF_DIMNUM_DSEP = 16;    // 278, $DIMDSEP: the decimal separator's character code
constexpr uint32_t DXF_DIMNUM_LFAC = 32;    // 144, $DIMLFAC: factor of a length
constexpr uint32_t DXF_DIMNUM_RND = 64;     // 45, $DIMRND: a length rounded to a multiple of it
constexpr uint32_t DXF_DIMNUM_POST = 128;   // 3, $DIMPOST: text around the number ("<>" is the number)

struct dxf_dimension_numbers {
    uint32_t given;
    int32_t dec;
    int32_t adec;
    int32_t zin;
    int32_t azin;
    int32_t dsep;
    double lfac;
    double rnd;
    char post[256];
};

// The size variables of a dimension, by their place in a
// dxf_dimension_sizes; each is given when its bit (1 << place) is set.
enum dxf_dimension_size : int {
    DXF_DIMASZ,    // 41: arrow size
    DXF_DIMEXO,    // 42: extension line offset
    DXF_DIMEXE,    // 44: extension line extension
    DXF_DIMDLE,    // 46: dimension line extension
    DXF_DIMGAP,    // 147: text gap
    DXF_DIMTXT,    // 140: text height
    DXF_DIMTSZ,    // 142: tick size (oblique ticks in place of arrowheads when above 0)
    DXF_DIMSCALE,  // 40: overall scale of the others
    DXF_DIMSIZE_COUNT
};

struct dxf_dimension_sizes {
    uint32_t given;
    double value[DXF_DIMSIZE_COUNT];
};

// The arrow blocks of a dimension style, or a dimension's own, by the
// groups that come with handles: DIMBLK by name (5) and by the handle of
// its BLOCK_RECORD (342), the arrow of both ends unless DIMSAH (173) is 1;
// then DIMBLK1 and DIMBLK2 (6 and 7 by name, 343 and 344 by handle) give
// the first and the second end. GIVEN holds a DXF_DIMARROW_* bit for each
// group read. A name is held to 63 bytes (names that files write in group
// 5 are at most 31 characters; later files give handles).
constexpr uint32_t DXF_DIMARROW_BLOCK = 1;          // 5
constexpr uint32_t DXF_DIMARROW_SEPARATE = 2;       // 173
constexpr uint32_t DXF_DIMARROW_BLOCK_HANDLE = 4;   // 342 (handles[0])
constexpr uint32_t DXF_DIMARROW_BLOCK1_HANDLE = 8;  // 343 (handles[1])
constexpr uint32_t DXF_DIMARROW_BLOCK2_HANDLE = 16; // 344 (handles[2])
struct dxf_dimension_arrows {
    uint32_t given;
    uint8_t separate;           // 173
    uint64_t handles[3];        // 342, 343, 344; 0 names none
    char block[64];             // 5
};

struct dxf_dimstyle_record {
    int32_t key;
    char name[DXF_NAME_SIZE];
    uint8_t flags;                 // group 70
    double arrow_size;             // group 41
    char arrow1[16];               // group 6
    char arrow2[16];               // group 7
    int16_t dimline_colour;        // group 176
    int16_t extline_colour;        // group 177
    int16_t text_colour;           // group 178
    double dimline_extension;      // group 46
    double extline_extension;      // group 44
    double extline_offset;         // group 42
    double text_gap;               // group 147
    double text_height;            // group 140
    uint8_t text_vertical;         // group 77
    int32_t text_style_key;        // key of a STYLE record, 0 when none
    dxf_dimension_numbers numbers; // groups 271, 179, 78, 79, 278, 144, 45, 3
    double tick_size;              // group 142
    double scale;                  // group 40
    uint32_t sizes_given;          // 1 << dxf_dimension_size of each size group the record holds
    dxf_dimension_arrows arrows;   // groups 5, 173, 342, 343, 344
    // Parts left out where not 0: the first and second extension line
    // (DIMSE1, DIMSE2), the first and second half of the dimension line
    // with its arrowhead (DIMSD1, DIMSD2).
    int16_t suppress_extline1;     // group 75
    int16_t suppress_extline2;     // group 76
    int16_t suppress_dimline1;     // group 281
    int16_t suppress_dimline2;     // group 282
};

// Large enough for a record of any table (type-0 searches copy out whichever
// table's record matched).
union dxf_table_record_buffer {
    dxf_table_record_head head;
    dxf_layer_record layer;
    dxf_ltype_record ltype;
    dxf_style_record style;
    dxf_dimstyle_record dimstyle;
};

// Summary of an entity list, as seen in a block record copied out.
struct dxf_entity_list {
    uint32_t capacity;  // bytes reserved
    uint32_t used;      // bytes used
    uint32_t last;      // offset of the last record
    uint32_t cursor;    // offset of the next record to read
    uint32_t count;     // number of records
};

struct dxf_block_record {
    int32_t key;
    char name[DXF_NAME_SIZE];
    uint8_t flags;          // group 70; 1 for generated dimension blocks
    double base_x, base_y, base_z;
    int32_t layer_key;
    dxf_entity_list entities;
};

struct dxf_header_values {
    double extmax_x, extmax_y, extmax_z;
    double extmin_x, extmin_y, extmin_z;
    int32_t insunits;
    dxf_dimension_numbers dimension_numbers;  // $DIMDEC, $DIMADEC, ... $DIMPOST
    dxf_dimension_sizes dimension_sizes;      // $DIMASZ, $DIMEXO, ... $DIMSCALE
    int32_t measurement;                      // $MEASUREMENT: 0 imperial, 1 metric
};

// The view record of the painting operations; it lives at the end of a
// drawing. Only the state is kept by the database itself.
struct dxf_view {
    int32_t state;  // 1 after create, 0 once destroy has begun
    int32_t x0, y0, x1, y1;
    int32_t reserved;
    double origin_x, origin_y;
    double max_x, max_y;
    double unit_factor;
    double zoom;
};

// ---------------------------------------------------------------- entities

struct dxf_entity_header {
    uint16_t kind;
    int32_t key;
    uint32_t layer_key;
    uint32_t ltype_key;
    uint32_t hidden;
    int16_t colour;          // 0 by block, 256 by layer, 1..255 index
    double thickness;        // group 39
    double ltype_scale;      // group 48
    double extrusion[3];     // groups 210, 220, 230; default (0, 0, 1)
    uint16_t flag;           // group 67; 1: the entity lies in paper space
    uint32_t prev_offset;
    int32_t next_offset;
    uint32_t true_colour;    // group 420 as 0x01RRGGBB; 0 when the entity gives none
    uint8_t invisible;       // group 60 not 0: kept and written, not drawn
};

// What every entity reader fills; converted to a header by the load.
struct dxf_entity_common {
    uint16_t kind;
    char layer[DXF_NAME_SIZE];   // group 8
    char ltype[DXF_NAME_SIZE];   // group 6
    int16_t colour;              // group 62, default 256
    double thickness;            // group 39
    double ltype_scale;          // group 48, default 1
    double extrusion[3];         // groups 210, 220, 230, default (0, 0, 1)
    uint16_t flag;               // group 67
    int32_t true_colour;         // group 420 (0xRRGGBB), default -1 (none)
    int32_t visibility;          // group 60: 0 visible, else invisible
};

struct dxf_line {
    char handle[DXF_HANDLE_SIZE];
    double x1, y1, z1;
    double x2, y2, z2;
};

struct dxf_point {
    double x, y, z;
};

struct dxf_circle {
    char handle[DXF_HANDLE_SIZE];
    double cx, cy, cz;
    double radius;
};

struct dxf_arc {
    char handle[DXF_HANDLE_SIZE];
    double cx, cy, cz;
    double radius;
    double start_angle;  // degrees
    double end_angle;    // degrees
};

struct dxf_ellipse {
    char handle[DXF_HANDLE_SIZE];
    double cx, cy, cz;
    double mx, my, mz;  // end of the major axis, relative to the centre
    double ratio;
    double start_param;
    double end_param;
};

struct dxf_solid {
    dxf_point3 corners[4];
};

// TEXT as read: the style by name.
struct dxf_text_read {
    double x, y, z;
    double height;          // 40
    double rotation;        // 50
    double width_factor;    // 41; 0 when absent
    double reserved;
    uint8_t no_alignment;   // 1 when the entity gives neither group 11 nor 21
    uint16_t justification; // low byte group 72, high byte group 73
    double ax, ay, az;      // 11, 21, 31
    char style[DXF_NAME_SIZE];
    char text[DXF_VALUE_SIZE];
    uint8_t generation;     // 71: DXF_TEXT_BACKWARD, DXF_TEXT_UPSIDE_DOWN
    int32_t attribute_flags;  // an ATTDEF's 70: DXF_ATTRIBUTE_INVISIBLE, DXF_ATTRIBUTE_CONSTANT
    uint8_t attribute_vertical;  // an ATTDEF's 74, its vertical justification
};

// TEXT as stored: the style by key.
struct dxf_text {
    double x, y, z;
    double height;
    double rotation;
    double width_factor;
    double reserved;
    uint8_t no_alignment;  // 1: a justified text stays at its insertion point
    uint16_t justification;
    double ax, ay, az;
    int32_t style_key;
    char text[DXF_VALUE_SIZE];
    uint8_t generation;  // 71: DXF_TEXT_BACKWARD, DXF_TEXT_UPSIDE_DOWN
};

// Bits of a TEXT's generation flags (71): mirrored along its baseline
// (right to left) and across it (upside down), about its alignment point.
constexpr uint8_t DXF_TEXT_BACKWARD = 2;
constexpr uint8_t DXF_TEXT_UPSIDE_DOWN = 4;
// Bits of an ATTDEF's flags (70): shown nowhere; the same value in every
// INSERT of its block.
constexpr int32_t DXF_ATTRIBUTE_INVISIBLE = 1;
constexpr int32_t DXF_ATTRIBUTE_CONSTANT = 2;

struct dxf_insert {
    double x, y, z;
    double sx, sy, sz;     // 41, 42, 43; default 1
    double rotation;       // 50
    char block[DXF_NAME_SIZE];
    int32_t block_key;     // 0 when the block was not found (as read: 0)
};

// Bits of a POLYLINE's flags (70) that make it a mesh, and how its mesh is
// drawn.
constexpr uint16_t DXF_POLYLINE_CLOSED = 1;         // a polygon mesh: closed in M
constexpr uint16_t DXF_POLYLINE_SMOOTHED = 4;       // a polygon mesh: a smoothed surface
constexpr uint16_t DXF_POLYLINE_POLYGON_MESH = 16;  // M x N vertices, row by row (71 M, 72 N)
constexpr uint16_t DXF_POLYLINE_CLOSED_N = 32;      // a polygon mesh: closed in N
constexpr uint16_t DXF_POLYLINE_POLYFACE = 64;      // vertices, then face records naming them

// Bits of a VERTEX's flags (70).
constexpr int32_t DXF_VERTEX_CONTROL_POINT = 16;  // of a smoothed mesh's control net
constexpr int32_t DXF_VERTEX_MESH = 64;           // a vertex of a mesh
constexpr int32_t DXF_VERTEX_FACE = 128;          // without DXF_VERTEX_MESH: a polyface's face record

struct dxf_vertex {
    double x, y, z;
    int32_t flags;     // 70
    // 71 to 74, of a polyface's face record: the vertices of the face, by
    // their number among the mesh's vertices (from 1, in file order, face
    // records not counted); a negative number makes the edge that starts at
    // that vertex invisible, 0 names none.
    int32_t face[4];
    int32_t reserved1;
    double bulge;      // 42
    double reserved2;
};

struct dxf_polyline {
    char handle[DXF_HANDLE_SIZE];
    dxf_vertex* vertices;  // owned; the last vertex of the file first
    int32_t count;
    uint16_t flags;        // 70
    int32_t mesh_m;        // 71: a polygon mesh's M (a polyface's vertex count)
    int32_t mesh_n;        // 72: a polygon mesh's N (a polyface's face count)
    double elevation;      // 30 of its own point: the plane's z of a polyline of 2-D vertices
};

// A dimension's own values of its style's variables (the overrides of its
// extended data): sizes, numbers, and the colours, text place and left-out
// parts whose DXF_DIMOVR_* bits GIVEN holds. The arrow names are the
// dimension's arrow overrides.
constexpr uint32_t DXF_DIMOVR_CLRD = 1;   // 176: dimension line colour
constexpr uint32_t DXF_DIMOVR_CLRE = 2;   // 177: extension line colour
constexpr uint32_t DXF_DIMOVR_CLRT = 4;   // 178: text colour
constexpr uint32_t DXF_DIMOVR_TAD = 8;    // 77: text vertical position
constexpr uint32_t DXF_DIMOVR_SE1 = 16;   // 75: first extension line left out
constexpr uint32_t DXF_DIMOVR_SE2 = 32;   // 76: second extension line left out
constexpr uint32_t DXF_DIMOVR_SD1 = 64;   // 281: first half of the dimension line left out
constexpr uint32_t DXF_DIMOVR_SD2 = 128;  // 282: second half of the dimension line left out
struct dxf_dimension_overrides {
    dxf_dimension_sizes sizes;
    uint32_t given;
    int16_t dimline_colour;
    int16_t extline_colour;
    int16_t text_colour;
    int16_t text_vertical;
    int16_t suppress_extline1;
    int16_t suppress_extline2;
    int16_t suppress_dimline1;
    int16_t suppress_dimline2;
    dxf_dimension_numbers numbers;
    dxf_dimension_arrows arrows;  // 5, 173, 342, 343, 344 (the name last: a record is packed)
};

struct dxf_dimension {
    dxf_point3 def;        // 10
    dxf_point3 text_mid;   // 11
    dxf_point3 insertion;  // 12
    dxf_point3 def2;       // 13: first extension line origin
    dxf_point3 def3;       // 14: second extension line origin
    dxf_point3 def4;       // 15
    dxf_point3 def5;       // 16
    double angle53;        // 53: angle of the dimension line (degrees)
    double angle50;        // 50
    char block[160];       // 2
    char style[DXF_NAME_SIZE];  // 3
    char text[1024];       // 1
    int32_t type;          // 70
    int32_t block_key;
    int32_t style_key;
    char subclass[30];     // last group 100
    char arrow2_override[20];
    char arrow1_override[20];
    int32_t attachment;      // 71: how the text is attached at its point (0 when absent)
    double leader_length;    // 40: a radius or diameter dimension's leader
    int32_t given;           // DXF_DIMENSION_* bits of the groups read
    dxf_dimension_overrides overrides;  // its own values of its style's variables
};

// Bits of a dimension's GIVEN and its type (70).
constexpr int32_t DXF_DIMENSION_TEXT_POINT = 1;     // group 11 was read
constexpr int32_t DXF_DIMENSION_TEXT_ROTATION = 2;  // group 53 was read
constexpr int32_t DXF_DIMENSION_KIND = 7;           // the low bits of 70: the kind
constexpr int32_t DXF_DIMENSION_ORDINATE_X = 64;    // an ordinate dimension measures along x

struct dxf_spline {
    char handle[DXF_HANDLE_SIZE];
    int32_t flags;          // 70
    int32_t degree;         // 71
    int32_t weight_count;   // weights read (41), one a control point in file order
    int32_t knot_count;     // 72
    int32_t control_count;  // 73
    int32_t fit_count;      // 74
    double knot_tolerance;    // 42
    double control_tolerance; // 43
    double fit_tolerance;     // 44
    double start_tangent[3];  // 12, 22, 32
    double end_tangent[3];    // 13, 23, 33
    double* knots;            // owned, knot_count entries
    dxf_point3* control_points;  // owned, control_count entries
    dxf_point3* fit_points;      // owned, fit_count entries
    double* weights;             // owned, weight_count entries; a control point past them weighs 1
};

struct dxf_mtext_chunk {
    char text[1000];
    int32_t count;  // total number of chunks of the entity
};

struct dxf_mtext {
    int32_t attachment;     // 71
    int32_t direction_kind; // 72
    int32_t spacing_style;  // 73
    double x, y, z;         // 10
    double dx, dy, dz;      // 11
    double height;          // 40
    double ref_width;       // 41
    double g42;
    double g43;
    double spacing_factor;  // 44
    double rotation;        // 50
    char style[256];        // 7
    dxf_mtext_chunk* chunks;  // owned; the count is in every chunk
};

struct dxf_lwpolyline {
    char handle[DXF_HANDLE_SIZE];
    int32_t count;          // 90
    int32_t flags;          // 70; bit 1: closed
    dxf_point3* points;     // owned, count entries, z = 0
    double start_width;     // 40, last value kept
    double constant_width;  // 43
    double* bulges;         // owned, count entries (42 of each point; 0: straight)
    double elevation;       // 38: the plane's z of its points
};

struct dxf_hatch_point {
    double x, y;
    double bulge;        // of the edge that starts here (0: a straight edge)
    int32_t path_start;  // 1 on the first edge of each boundary path
    // Of a start: 1 + the index of the edge's curve, -1 - the index of its
    // spline, 0 for neither.
    int32_t curve;
};

// The curve of an arc or elliptic arc edge: the point at parameter t is
// centre + major cos t + minor sin t, the minor axis being the major one
// turned a quarter turn counter-clockwise and times RATIO; the edge runs
// from FROM to FROM + SWEEP (radians, negative clockwise). Its ends are the
// edge's start and end points.
struct dxf_hatch_curve {
    double cx, cy;
    double mx, my;  // the major axis, from the centre
    double ratio;   // 1 for a circle's arc
    double from, sweep;
};

// A spline edge of a hatch boundary: from FIRST in the hatch's spline
// values, its KNOT_COUNT knots, then x and y of each of its CONTROL_COUNT
// control points, then their weights (1 where the edge gives none).
struct dxf_hatch_spline {
    int32_t degree;         // 94
    int32_t knot_count;
    int32_t control_count;
    int32_t reversed;       // 1 when its loop runs it from its end to its start
    int32_t first;
};

// A hatch's style (75): which of its loops it fills. Odd parity fills all
// of them even-odd; outermost only the external and outermost loops;
// ignore only the external ones.
constexpr int32_t DXF_HATCH_ODD_PARITY = 0;
constexpr int32_t DXF_HATCH_OUTERMOST = 1;
constexpr int32_t DXF_HATCH_IGNORE = 2;
// Bits of a loop's flags (92).
constexpr int32_t DXF_HATCH_LOOP_EXTERNAL = 1;
constexpr int32_t DXF_HATCH_LOOP_OUTERMOST = 16;

// A line of a hatch's pattern: the family of parallel lines at ANGLE
// through the base point plus every whole multiple of the offset, each
// carrying the line's dashes from there both ways. Its values are the
// file's, already turned and scaled by the hatch's pattern angle (52) and
// scale (41).
struct dxf_hatch_pattern_line {
    double angle;         // 53, degrees
    double x, y;          // 43, 44: the base point
    double dx, dy;        // 45, 46: the offset from one line of the family to the next
    int32_t dash_count;   // 79: of the hatch's dashes, this line's
    int32_t first_dash;   // the index of its first
};

struct dxf_hatch {
    int32_t spline_edges;       // spline edges (type 4) that make no B-spline: not drawn
    int32_t edge_count;         // number of edges
    dxf_hatch_point* starts;    // owned, edge_count entries, each loop in the order it runs
    dxf_hatch_point* ends;      // owned, edge_count entries
    int32_t has_line_edges;     // 1 when at least one edge was read
    double elevation;           // 30 of its elevation point: the plane's z of its boundary
    int32_t curve_count;
    dxf_hatch_curve* curves;    // owned, curve_count entries
    int32_t spline_count;
    dxf_hatch_spline* splines;  // owned, spline_count entries
    int32_t spline_value_count;
    double* spline_values;      // owned, spline_value_count entries
    int32_t style;              // 75: DXF_HATCH_ODD_PARITY, DXF_HATCH_OUTERMOST or DXF_HATCH_IGNORE
    int32_t loop_count;
    int32_t* loop_flags;        // owned, loop_count entries: the 92 of each loop, in order (DXF_HATCH_LOOP_*)
    int32_t solid;              // 70: 0 drawn by its pattern, else filled; 1 when absent
    int32_t pattern_count;      // 78
    dxf_hatch_pattern_line* pattern;  // owned, pattern_count entries, in order
    int32_t dash_count;
    double* dashes;             // owned, dash_count entries (49): a dash (> 0), a gap (< 0) or a dot (0)
};

// The kind records that are the same as read and as stored, one line a
// kind: X(record type, member name). TEXT, read and stored apart, is not one.
#define DXF_SHARED_KIND_RECORDS(X) \
    X(dxf_line, line)              \
    X(dxf_point, point)            \
    X(dxf_circle, circle)          \
    X(dxf_arc, arc)                \
    X(dxf_ellipse, ellipse)        \
    X(dxf_solid, solid)            \
    X(dxf_insert, insert)          \
    X(dxf_polyline, polyline)      \
    X(dxf_dimension, dimension)    \
    X(dxf_spline, spline)          \
    X(dxf_mtext, mtext)            \
    X(dxf_lwpolyline, lwpolyline)  \
    X(dxf_hatch, hatch)
#define DXF_UNION_MEMBER(type, name) type name;

// Buffer for any kind record as read (dxf_read_entity).
union dxf_entity_read_buffer {
    DXF_SHARED_KIND_RECORDS(DXF_UNION_MEMBER)
    dxf_text_read text;
};

// Buffer for any kind record as stored (dxf_entity_get and friends).
union dxf_entity_record {
    DXF_SHARED_KIND_RECORDS(DXF_UNION_MEMBER)
    dxf_text text;
};

#undef DXF_UNION_MEMBER

static_assert(std::is_trivially_copyable_v<dxf_entity_record>, "records are copied byte for byte");
static_assert(std::is_trivially_copyable_v<dxf_entity_read_buffer>, "records are copied byte for byte");
static_assert(offsetof(dxf_layer_record, name) == offsetof(dxf_table_record_head, name) &&
              offsetof(dxf_ltype_record, name) == offsetof(dxf_table_record_head, name) &&
              offsetof(dxf_style_record, name) == offsetof(dxf_table_record_head, name) &&
              offsetof(dxf_dimstyle_record, name) == offsetof(dxf_table_record_head, name) &&
              offsetof(dxf_block_record, name) == offsetof(dxf_table_record_head, name),
              "table records start with key and name");

// Bounds of an entity: top (largest y), left, bottom, right.
struct dxf_bounds {
    double top, left, bottom, right;
};
