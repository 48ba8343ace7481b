#pragma once

// The simple geometry and light records: bounding volumes, points, lines,
// polylines and polygons, cutting planes, circles and arcs, ellipses,
// cylinders, grids, area and spot lights, text strings and fonts. One
// handler serves each family and writes the opcode it was built with.
//
// Record layouts after the opcode (int32 and float32 little-endian; a point
// is three floats):
//   Bounding_Info 'B', Bounding 'b'   type u8 (1 sphere, else box);
//                                     sphere: centre, radius; box: min, max
//   Local_Light '.', Marker 'X', Distant_Light 'd', Text_Path '|'   point
//   Line 'l'                          two points
//   Polyline 'L', Polygon 'G'         count i32, count points
//   Cutting_Plane '/'                 a, b, c, d
//   Circle 'C', Circular_Arc 'c', Circular_Chord '\\', Circular_Wedge 'w'
//                                     start, middle, end
//   Ellipse 'E', Elliprical_Arc 'e'   centre, major, minor; 'e': start, end
//   Cylinder 'Y'                      axis (two points), radius, flags u8
//   Grid 'g'                          type u8, origin, two reference points,
//                                     two counts i32
//   Area_Light 'a'                    count i32, count points, options u8
//   Spot_Light '^'                    position, target, options u8, then
//                                     parameter 0 if options & 0x03,
//                                     parameter 1 if & 0x0C, 2 if & 0x20
//   Text 'T', Text_With_Encoding 'x'  position, ['x': encoding u8], length
//                                     (see TK_Text), text bytes
//   Font 'f'                          type u8, name, a byte, lookup name,
//                                     data length i32, data
// ("name" is a length byte and that many bytes.) Every record but the
// bounding records, Text_Path and Font tags its keys after it when the
// write flags have kWriteFlagTagging.

#include <cstdint>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"

class TK_Bounding : public BBaseOpcodeHandler {
public:
    static constexpr uint8_t kSphere = 1;
    static constexpr uint8_t kBox = 0;

    explicit TK_Bounding(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    // A box record.
    TK_Bounding(uint8_t opcode, const float minimum[3], const float maximum[3]);
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    // A Bounding_Info record, once written or read, gives the toolkit its
    // global bounds.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float values[6] = {};  // box: minimum, maximum; sphere: centre, radius
    uint8_t type = kBox;
};

// Local_Light, Marker, Distant_Light and Text_Path.
class TK_Point : public BBaseOpcodeHandler {
public:
    explicit TK_Point(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float point[3] = {};
};

class TK_Line : public BBaseOpcodeHandler {
public:
    TK_Line() : BBaseOpcodeHandler('l') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float points[6] = {};
};

// A counted point list that the records below own.
struct Y3DPointList {
    // COUNT points, copied from POINTS when given.
    void SetPoints(int32_t count, const float* points = nullptr);

    int32_t count = 0;
    std::vector<float> points;  // count x (x, y, z)
};

// Polyline and Polygon.
class TK_Polypoint : public BBaseOpcodeHandler, public Y3DPointList {
public:
    explicit TK_Polypoint(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;
};

class TK_Cutting_Plane : public BBaseOpcodeHandler {
public:
    TK_Cutting_Plane() : BBaseOpcodeHandler('/') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float plane[4] = {};  // a, b, c, d
};

// Circle, Circular_Arc, Circular_Chord and Circular_Wedge.
class TK_Circle : public BBaseOpcodeHandler {
public:
    explicit TK_Circle(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float start[3] = {};
    float middle[3] = {};
    float end[3] = {};
};

// Ellipse and Elliprical_Arc; only the arc carries its start and end.
class TK_Ellipse : public BBaseOpcodeHandler {
public:
    explicit TK_Ellipse(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float centre[3] = {};
    float major[3] = {};
    float minor[3] = {};
    float limits[2] = {};  // start and end, as fractions of the full turn
};

class TK_Cylinder : public BBaseOpcodeHandler {
public:
    TK_Cylinder() : BBaseOpcodeHandler('Y') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    // Writes nothing for target versions below 650.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float axis[6] = {};
    float radius = 0;
    uint8_t flags = 0;
};

class TK_Grid : public BBaseOpcodeHandler {
public:
    TK_Grid() : BBaseOpcodeHandler('g') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    uint8_t type = 0;
    float origin[3] = {};
    float ref1[3] = {};
    float ref2[3] = {};
    int32_t counts[2] = {};
};

class TK_Area_Light : public BBaseOpcodeHandler, public Y3DPointList {
public:
    TK_Area_Light() : BBaseOpcodeHandler('a') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    uint8_t options = 0;
};

class TK_Spot_Light : public BBaseOpcodeHandler {
public:
    TK_Spot_Light() : BBaseOpcodeHandler('^') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;

    float position[3] = {};
    float target[3] = {};
    float parameters[3] = {};  // travel by options 0x03, 0x0C and 0x20
    uint8_t options = 0;
};

// Text and Text_With_Encoding. The length travels in a byte; from target
// version 601 on, 254 announces a u16 length and 255 an int32 length
// (reading: from stream version 601 on). Below 601 the byte is the length
// capped at 255, and a longer text is cut to 255 bytes.
class TK_Text : public BBaseOpcodeHandler {
public:
    // Encoding whose text is 16-bit units: an odd last byte does not travel.
    static constexpr uint8_t kEncodingWide = 5;

    explicit TK_Text(uint8_t opcode) : BBaseOpcodeHandler(opcode) {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Makes the buffer hold N bytes and two terminating zeros, growing it to
    // N + 16 bytes when its capacity minus 2 is below N; returns it.
    char* SetLength(int32_t n);
    int32_t length() const { return text.length(); }

    float position[3] = {};
    uint8_t encoding = 0;  // carried by Text_With_Encoding only
    Y3DText text;

    // The pass: the length byte and the length as they travel.
    uint8_t length_byte = 0;
    int32_t wire_length = 0;
};

class TK_Font : public BBaseOpcodeHandler {
public:
    TK_Font() : BBaseOpcodeHandler('f') {}
    OpcodeStatus Read(BStreamFileToolkit& toolkit) override;
    // Names longer than 255 bytes and types other than 0 are refused.
    OpcodeStatus Write(BStreamFileToolkit& toolkit) override;
    void ClearState() override;

    // Buffers of N bytes and a terminating zero, returned for filling.
    char* SetNameLength(int32_t n);
    char* SetLookupLength(int32_t n);

    uint8_t type = 0;  // 0, the only type known
    Y3DText name;
    uint8_t name_byte = 0;  // the byte after the name, carried as it is
    Y3DText lookup;
    int32_t data_length = 0;
    std::vector<uint8_t> data;
};
