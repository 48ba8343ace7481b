// The fourteen entity kinds as data: keyword, stored record, the groups each
// reads, what it owns, and the few kinds whose groups need more than a field
// (vertices, spline points, text chunks, hatch edges and pattern lines, arrow
// overrides).

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "addin/dxf/DxfBSpline.h"
#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

bool FieldList::store(void* record, int code, const char* value, uint16_t codePage) const {
    for (size_t i = 0; i < count; ++i) {
        const GroupField& f = fields[i];
        if (f.code != code) continue;
        unsigned char* at = static_cast<unsigned char*>(record) + f.offset;
        switch (f.type) {
        case FieldType::Real: {
            const double v = parseDouble(value);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case FieldType::Int32: {
            const int32_t v = parseInt(value);
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case FieldType::Int16: {
            const int16_t v = clampInt16(parseInt(value));
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case FieldType::UInt16: {
            const uint16_t v = static_cast<uint16_t>(static_cast<uint32_t>(parseInt(value)));
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case FieldType::Byte:
            *at = static_cast<uint8_t>(parseInt(value));
            break;
        case FieldType::LowByte:
        case FieldType::HighByte: {
            uint16_t v;
            std::memcpy(&v, at, sizeof v);
            const unsigned byte = static_cast<uint8_t>(parseInt(value));
            v = f.type == FieldType::LowByte ? static_cast<uint16_t>((v & 0xFF00u) | byte)
                                             : static_cast<uint16_t>((v & 0x00FFu) | (byte << 8));
            std::memcpy(at, &v, sizeof v);
            break;
        }
        case FieldType::Text:
            copyValue(reinterpret_cast<char*>(at), f.size, value, codePage);
            break;
        }
        return true;
    }
    return false;
}

// What a kind reader keeps while it reads one entity.
struct ReadContext {
    ReadContext(ReaderState& reader, void* out, char* endValue, bool lendArrays)
        : r(reader), record(out), end(endValue), lend(lendArrays) {
        ReaderState::Gathered& g = reader.gathered;
        g.vertices.clear();
        g.knots.clear();
        g.control.clear();
        g.fit.clear();
        g.chunks.clear();
        g.points.clear();
        g.bulges.clear();
        g.starts.clear();
        g.ends.clear();
        g.curves.clear();
        g.weights.clear();
        g.splines.clear();
        g.splineValues.clear();
        g.loopFlags.clear();
        g.patternLines.clear();
        g.dashes.clear();
    }

    ReaderState& r;
    void* record;
    char* end;
    bool lend;  // the record's arrays point into what was gathered
    std::vector<dxf_vertex>& vertices = r.gathered.vertices;
    std::vector<double>& knots = r.gathered.knots;
    std::vector<dxf_point3>& control = r.gathered.control;
    std::vector<dxf_point3>& fit = r.gathered.fit;
    std::vector<double>& weights = r.gathered.weights;
    std::vector<dxf_mtext_chunk>& chunks = r.gathered.chunks;
    std::vector<dxf_point3>& points = r.gathered.points;
    std::vector<double>& bulges = r.gathered.bulges;
    dxf_point3 pendingPoint{};
    std::vector<dxf_hatch_point>& starts = r.gathered.starts;
    std::vector<dxf_hatch_point>& ends = r.gathered.ends;
    std::vector<dxf_hatch_curve>& curves = r.gathered.curves;
    std::vector<dxf_hatch_spline>& splines = r.gathered.splines;
    std::vector<double>& splineValues = r.gathered.splineValues;
    std::vector<int32_t>& loopFlags = r.gathered.loopFlags;
    std::vector<dxf_hatch_pattern_line>& patternLines = r.gathered.patternLines;
    std::vector<double>& dashes = r.gathered.dashes;
    int32_t dashesDeclared = 0;  // by the 79 of the pattern line read last
    // Of an MTEXT: which of its direction (11), insertion point (10) and
    // reference width (41) it gives itself, and those its embedded object
    // gives (the direction in the object's 10, the point in its 11, the
    // width in its 40), each group set by the last of its kind.
    struct MtextParts {
        bool hasDirection = false, hasInsertion = false, hasWidth = false;
        double direction[3] = {}, insertion[3] = {}, width = 0;
    } ownMtext, embeddedMtext;

    // Gives up an array made by makeArray.
    template <class T>
    void release(T*& array) {
        if (!lend) std::free(array);
        array = nullptr;
    }

    template <class T>
    T& as() {
        return *static_cast<T*>(record);
    }

    // Reads the pair after the current one for a hook that takes it as a
    // value; false when that pair has code 0 (it then ends the entity).
    bool nextValue(char* value) {
        int code = 0;
        return nextPair(code, value);
    }
    // The same, keeping the pair's code; putBack returns to just before it.
    bool nextPair(int& code, char* value) {
        savePosition(r);
        readGroup(r, code, end);
        if (code == 0) return false;
        std::strcpy(value, end);
        return true;
    }
    void putBack() { restorePosition(r); }

    // An array of the entries read, at most COUNT of them (the declared
    // count is a cap, never a size to allocate): COUNT becomes the number
    // kept, so storage grows only with what the file holds. Lent, it is
    // what was gathered; else a copy the caller releases.
    template <class T>
    T* makeArray(int32_t& count, std::vector<T>& read) {
        const size_t n = std::min<size_t>(count < 0 ? 0 : static_cast<size_t>(count), read.size());
        count = static_cast<int32_t>(n);
        if (n == 0) return nullptr;
        if (lend) return read.data();
        T* array = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!array) {
            count = 0;
            return nullptr;
        }
        std::copy_n(read.begin(), n, array);
        return array;
    }
};

struct KindReader {
    uint32_t readSize;
    FieldList fields;
    bool thickness;  // reads groups 39 and 48
    void (*defaults)(void* record);
    // Sees every group; true when it read a pair of code 0 itself.
    bool (*group)(ReadContext& c, int code, const char* value);
    // Runs after the pair of code 0 that ended the entity's own groups.
    void (*after)(ReadContext& c);
    void (*finish)(ReadContext& c);
    // Sees each group of the entity's embedded object (101), up to another.
    void (*embedded)(ReadContext& c, int code, const char* value) = nullptr;
};

namespace {

// ---------------------------------------------------------------- fields

constexpr GroupField kCommonFields[] = {
    DXF_FIELD(8, Text, dxf_entity_common, layer),
    DXF_FIELD(6, Text, dxf_entity_common, ltype),
    DXF_FIELD(62, Int16, dxf_entity_common, colour),
    DXF_FIELD(67, UInt16, dxf_entity_common, flag),
    DXF_FIELD(210, Real, dxf_entity_common, extrusion[0]),
    DXF_FIELD(220, Real, dxf_entity_common, extrusion[1]),
    DXF_FIELD(230, Real, dxf_entity_common, extrusion[2]),
    DXF_FIELD(420, Int32, dxf_entity_common, true_colour),
    DXF_FIELD(60, Int32, dxf_entity_common, visibility),
};
constexpr GroupField kThicknessFields[] = {
    DXF_FIELD(39, Real, dxf_entity_common, thickness),
    DXF_FIELD(48, Real, dxf_entity_common, ltype_scale),
};

constexpr GroupField kLineFields[] = {
    DXF_FIELD(5, Text, dxf_line, handle), DXF_FIELD(10, Real, dxf_line, x1), DXF_FIELD(20, Real, dxf_line, y1),
    DXF_FIELD(30, Real, dxf_line, z1),    DXF_FIELD(11, Real, dxf_line, x2), DXF_FIELD(21, Real, dxf_line, y2),
    DXF_FIELD(31, Real, dxf_line, z2),
};
constexpr GroupField kPointFields[] = {
    DXF_FIELD(10, Real, dxf_point, x), DXF_FIELD(20, Real, dxf_point, y), DXF_FIELD(30, Real, dxf_point, z),
};
constexpr GroupField kCircleFields[] = {
    DXF_FIELD(5, Text, dxf_circle, handle), DXF_FIELD(10, Real, dxf_circle, cx), DXF_FIELD(20, Real, dxf_circle, cy),
    DXF_FIELD(30, Real, dxf_circle, cz),    DXF_FIELD(40, Real, dxf_circle, radius),
};
constexpr GroupField kArcFields[] = {
    DXF_FIELD(5, Text, dxf_arc, handle),      DXF_FIELD(10, Real, dxf_arc, cx),
    DXF_FIELD(20, Real, dxf_arc, cy),         DXF_FIELD(30, Real, dxf_arc, cz),
    DXF_FIELD(40, Real, dxf_arc, radius),     DXF_FIELD(50, Real, dxf_arc, start_angle),
    DXF_FIELD(51, Real, dxf_arc, end_angle),
};
constexpr GroupField kEllipseFields[] = {
    DXF_FIELD(5, Text, dxf_ellipse, handle),       DXF_FIELD(10, Real, dxf_ellipse, cx),
    DXF_FIELD(20, Real, dxf_ellipse, cy),          DXF_FIELD(30, Real, dxf_ellipse, cz),
    DXF_FIELD(11, Real, dxf_ellipse, mx),          DXF_FIELD(21, Real, dxf_ellipse, my),
    DXF_FIELD(31, Real, dxf_ellipse, mz),          DXF_FIELD(40, Real, dxf_ellipse, ratio),
    DXF_FIELD(41, Real, dxf_ellipse, start_param), DXF_FIELD(42, Real, dxf_ellipse, end_param),
};
constexpr GroupField kSolidFields[] = {
    DXF_FIELD(10, Real, dxf_solid, corners[0].x), DXF_FIELD(20, Real, dxf_solid, corners[0].y),
    DXF_FIELD(30, Real, dxf_solid, corners[0].z), DXF_FIELD(11, Real, dxf_solid, corners[1].x),
    DXF_FIELD(21, Real, dxf_solid, corners[1].y), DXF_FIELD(31, Real, dxf_solid, corners[1].z),
    DXF_FIELD(12, Real, dxf_solid, corners[2].x), DXF_FIELD(22, Real, dxf_solid, corners[2].y),
    DXF_FIELD(32, Real, dxf_solid, corners[2].z), DXF_FIELD(13, Real, dxf_solid, corners[3].x),
    DXF_FIELD(23, Real, dxf_solid, corners[3].y), DXF_FIELD(33, Real, dxf_solid, corners[3].z),
};
constexpr GroupField kTextFields[] = {
    DXF_FIELD(10, Real, dxf_text_read, x),
    DXF_FIELD(20, Real, dxf_text_read, y),
    DXF_FIELD(30, Real, dxf_text_read, z),
    DXF_FIELD(40, Real, dxf_text_read, height),
    DXF_FIELD(50, Real, dxf_text_read, rotation),
    DXF_FIELD(41, Real, dxf_text_read, width_factor),
    DXF_FIELD(72, LowByte, dxf_text_read, justification),
    DXF_FIELD(73, HighByte, dxf_text_read, justification),
    DXF_FIELD(11, Real, dxf_text_read, ax),
    DXF_FIELD(21, Real, dxf_text_read, ay),
    DXF_FIELD(31, Real, dxf_text_read, az),
    DXF_FIELD(7, Text, dxf_text_read, style),
    DXF_FIELD(1, Text, dxf_text_read, text),
    DXF_FIELD(71, Byte, dxf_text_read, generation),
};
// An ATTDEF: a TEXT's groups, but for its vertical justification, its 74
// (its 73 is the field's length), and its flags (70).
constexpr GroupField kAttdefFields[] = {
    DXF_FIELD(74, Byte, dxf_text_read, attribute_vertical),
    DXF_FIELD(70, Int32, dxf_text_read, attribute_flags),
};
constexpr GroupField kInsertFields[] = {
    DXF_FIELD(10, Real, dxf_insert, x),  DXF_FIELD(20, Real, dxf_insert, y),
    DXF_FIELD(30, Real, dxf_insert, z),  DXF_FIELD(41, Real, dxf_insert, sx),
    DXF_FIELD(42, Real, dxf_insert, sy), DXF_FIELD(43, Real, dxf_insert, sz),
    DXF_FIELD(50, Real, dxf_insert, rotation), DXF_FIELD(2, Text, dxf_insert, block),
};
constexpr GroupField kPolylineFields[] = {
    DXF_FIELD(5, Text, dxf_polyline, handle),
    DXF_FIELD(70, UInt16, dxf_polyline, flags),
    DXF_FIELD(71, Int32, dxf_polyline, mesh_m),
    DXF_FIELD(72, Int32, dxf_polyline, mesh_n),
    DXF_FIELD(30, Real, dxf_polyline, elevation),
};
constexpr GroupField kVertexFields[] = {
    DXF_FIELD(10, Real, dxf_vertex, x),
    DXF_FIELD(20, Real, dxf_vertex, y),
    DXF_FIELD(30, Real, dxf_vertex, z),
    DXF_FIELD(42, Real, dxf_vertex, bulge),
    DXF_FIELD(70, Int32, dxf_vertex, flags),
    DXF_FIELD(71, Int32, dxf_vertex, face[0]),
    DXF_FIELD(72, Int32, dxf_vertex, face[1]),
    DXF_FIELD(73, Int32, dxf_vertex, face[2]),
    DXF_FIELD(74, Int32, dxf_vertex, face[3]),
};
constexpr GroupField kDimensionFields[] = {
    DXF_FIELD(10, Real, dxf_dimension, def.x),       DXF_FIELD(20, Real, dxf_dimension, def.y),
    DXF_FIELD(30, Real, dxf_dimension, def.z),       DXF_FIELD(11, Real, dxf_dimension, text_mid.x),
    DXF_FIELD(21, Real, dxf_dimension, text_mid.y),  DXF_FIELD(31, Real, dxf_dimension, text_mid.z),
    DXF_FIELD(12, Real, dxf_dimension, insertion.x), DXF_FIELD(22, Real, dxf_dimension, insertion.y),
    DXF_FIELD(32, Real, dxf_dimension, insertion.z), DXF_FIELD(13, Real, dxf_dimension, def2.x),
    DXF_FIELD(23, Real, dxf_dimension, def2.y),      DXF_FIELD(33, Real, dxf_dimension, def2.z),
    DXF_FIELD(14, Real, dxf_dimension, def3.x),      DXF_FIELD(24, Real, dxf_dimension, def3.y),
    DXF_FIELD(34, Real, dxf_dimension, def3.z),      DXF_FIELD(15, Real, dxf_dimension, def4.x),
    DXF_FIELD(25, Real, dxf_dimension, def4.y),      DXF_FIELD(35, Real, dxf_dimension, def4.z),
    DXF_FIELD(16, Real, dxf_dimension, def5.x),      DXF_FIELD(26, Real, dxf_dimension, def5.y),
    DXF_FIELD(36, Real, dxf_dimension, def5.z),      DXF_FIELD(53, Real, dxf_dimension, angle53),
    DXF_FIELD(50, Real, dxf_dimension, angle50),     DXF_FIELD(2, Text, dxf_dimension, block),
    DXF_FIELD(3, Text, dxf_dimension, style),        DXF_FIELD(1, Text, dxf_dimension, text),
    DXF_FIELD(70, Int32, dxf_dimension, type),       DXF_FIELD(100, Text, dxf_dimension, subclass),
    DXF_FIELD(71, Int32, dxf_dimension, attachment), DXF_FIELD(40, Real, dxf_dimension, leader_length),
};
constexpr GroupField kSplineFields[] = {
    DXF_FIELD(5, Text, dxf_spline, handle),
    DXF_FIELD(70, Int32, dxf_spline, flags),
    DXF_FIELD(71, Int32, dxf_spline, degree),
    DXF_FIELD(72, Int32, dxf_spline, knot_count),
    DXF_FIELD(73, Int32, dxf_spline, control_count),
    DXF_FIELD(74, Int32, dxf_spline, fit_count),
    DXF_FIELD(42, Real, dxf_spline, knot_tolerance),
    DXF_FIELD(43, Real, dxf_spline, control_tolerance),
    DXF_FIELD(44, Real, dxf_spline, fit_tolerance),
    DXF_FIELD(12, Real, dxf_spline, start_tangent[0]),
    DXF_FIELD(22, Real, dxf_spline, start_tangent[1]),
    DXF_FIELD(32, Real, dxf_spline, start_tangent[2]),
    DXF_FIELD(13, Real, dxf_spline, end_tangent[0]),
    DXF_FIELD(23, Real, dxf_spline, end_tangent[1]),
    DXF_FIELD(33, Real, dxf_spline, end_tangent[2]),
};
constexpr GroupField kMtextFields[] = {
    DXF_FIELD(71, Int32, dxf_mtext, attachment),     DXF_FIELD(72, Int32, dxf_mtext, direction_kind),
    DXF_FIELD(73, Int32, dxf_mtext, spacing_style),  DXF_FIELD(10, Real, dxf_mtext, x),
    DXF_FIELD(20, Real, dxf_mtext, y),               DXF_FIELD(30, Real, dxf_mtext, z),
    DXF_FIELD(11, Real, dxf_mtext, dx),              DXF_FIELD(21, Real, dxf_mtext, dy),
    DXF_FIELD(31, Real, dxf_mtext, dz),              DXF_FIELD(40, Real, dxf_mtext, height),
    DXF_FIELD(41, Real, dxf_mtext, ref_width),       DXF_FIELD(42, Real, dxf_mtext, g42),
    DXF_FIELD(43, Real, dxf_mtext, g43),             DXF_FIELD(44, Real, dxf_mtext, spacing_factor),
    DXF_FIELD(50, Real, dxf_mtext, rotation),        DXF_FIELD(7, Text, dxf_mtext, style),
};
constexpr GroupField kLwpolylineFields[] = {
    DXF_FIELD(5, Text, dxf_lwpolyline, handle),       DXF_FIELD(90, Int32, dxf_lwpolyline, count),
    DXF_FIELD(70, Int32, dxf_lwpolyline, flags),      DXF_FIELD(40, Real, dxf_lwpolyline, start_width),
    DXF_FIELD(43, Real, dxf_lwpolyline, constant_width), DXF_FIELD(38, Real, dxf_lwpolyline, elevation),
};
constexpr GroupField kHatchFields[] = {
    // The elevation point (10, 20, 30) comes before the boundary, whose
    // points carry no 30.
    DXF_FIELD(30, Real, dxf_hatch, elevation),
    DXF_FIELD(75, Int32, dxf_hatch, style),
    DXF_FIELD(70, Int32, dxf_hatch, solid),
    DXF_FIELD(78, Int32, dxf_hatch, pattern_count),
};

// ---------------------------------------------------------------- hooks

void insertDefaults(void* record) {
    auto& insert = *static_cast<dxf_insert*>(record);
    insert.sx = insert.sy = insert.sz = 1.0;
}

// Whether the TEXT gives its alignment point: a justified text without one
// stays at its insertion point.
void textDefaults(void* record) { static_cast<dxf_text_read*>(record)->no_alignment = 1; }
bool textGroup(ReadContext& c, int code, const char*) {
    if (code == 11 || code == 21) c.as<dxf_text_read>().no_alignment = 0;
    return false;
}
bool attdefGroup(ReadContext& c, int code, const char* value) {
    fieldList(kAttdefFields).store(c.record, code, value, c.r.codePage);
    return textGroup(c, code, value);
}
void attdefFinish(ReadContext& c) {
    auto& text = c.as<dxf_text_read>();
    text.justification = static_cast<uint16_t>((text.justification & 0xFF) | (text.attribute_vertical << 8));
}

// Vertices follow the POLYLINE as VERTEX entities up to the first object of
// another kind (normally SEQEND). Each new vertex goes in front, so the array
// holds them last first.
void polylineVertices(ReadContext& c) {
    while (std::strcmp(c.end, "VERTEX") == 0) {
        dxf_vertex vertex{};
        readFields(c.r, fieldList(kVertexFields), &vertex, c.end);
        c.vertices.push_back(vertex);
    }
}
void polylineFinish(ReadContext& c) {
    auto& polyline = c.as<dxf_polyline>();
    std::reverse(c.vertices.begin(), c.vertices.end());
    polyline.count = static_cast<int32_t>(std::min<size_t>(c.vertices.size(), INT32_MAX));
    polyline.vertices = c.makeArray(polyline.count, c.vertices);
}

// A point of POINTS by the group of CODE: its x (AXIS 0) starts it, its y
// and z (a missing one is 0) set those of the point started last.
void pointGroup(std::vector<dxf_point3>& points, int axis, const char* value) {
    if (axis == 0) {
        points.push_back(dxf_point3{parseDouble(value), 0, 0});
    } else if (!points.empty()) {
        (axis == 1 ? points.back().y : points.back().z) = parseDouble(value);
    }
}

bool splineGroup(ReadContext& c, int code, const char* value) {
    switch (code) {
    case 10: case 20: case 30: pointGroup(c.control, code / 10 - 1, value); break;
    case 11: case 21: case 31: pointGroup(c.fit, code / 10 - 1, value); break;
    case 40: c.knots.push_back(parseDouble(value)); break;
    case 41: c.weights.push_back(parseDouble(value)); break;
    default: break;
    }
    return false;
}
void splineFinish(ReadContext& c) {
    auto& spline = c.as<dxf_spline>();
    spline.knots = c.makeArray(spline.knot_count, c.knots);
    spline.control_points = c.makeArray(spline.control_count, c.control);
    spline.fit_points = c.makeArray(spline.fit_count, c.fit);
    spline.weight_count = static_cast<int32_t>(std::min<size_t>(c.weights.size(), INT32_MAX));
    spline.weights = c.makeArray(spline.weight_count, c.weights);
}

bool mtextGroup(ReadContext& c, int code, const char* value) {
    // The record holds the values; which of its direction, insertion point
    // and width were given is kept.
    switch (code) {
    case 1:
    case 3:
        c.chunks.emplace_back();
        copyValue(c.chunks.back().text, value, c.r.codePage);
        break;
    case 10: case 20: case 30: c.ownMtext.hasInsertion = true; break;
    case 11: case 21: case 31: c.ownMtext.hasDirection = true; break;
    case 41: c.ownMtext.hasWidth = true; break;
    default: break;
    }
    return false;
}
// An MTEXT written from 2018 on may give its direction, insertion point and
// reference width only in its embedded object.
void mtextEmbedded(ReadContext& c, int code, const char* value) {
    ReadContext::MtextParts& parts = c.embeddedMtext;
    switch (code) {
    case 10: case 20: case 30:
        parts.hasDirection = true;
        parts.direction[code / 10 - 1] = parseDouble(value);
        break;
    case 11: case 21: case 31:
        parts.hasInsertion = true;
        parts.insertion[code / 10 - 1] = parseDouble(value);
        break;
    case 40:
        parts.hasWidth = true;
        parts.width = parseDouble(value);
        break;
    default: break;
    }
}
void mtextFinish(ReadContext& c) {
    auto& mtext = c.as<dxf_mtext>();
    const ReadContext::MtextParts &own = c.ownMtext, &embedded = c.embeddedMtext;
    // The embedded direction is taken before the rotation, as an own one
    // is.
    if (!own.hasDirection && embedded.hasDirection) {
        mtext.dx = embedded.direction[0];
        mtext.dy = embedded.direction[1];
        mtext.dz = embedded.direction[2];
    }
    if (!own.hasInsertion && embedded.hasInsertion) {
        mtext.x = embedded.insertion[0];
        mtext.y = embedded.insertion[1];
        mtext.z = embedded.insertion[2];
    }
    if (!own.hasWidth && embedded.hasWidth) mtext.ref_width = embedded.width;
    int32_t count = static_cast<int32_t>(std::min<size_t>(c.chunks.size(), INT32_MAX));
    for (dxf_mtext_chunk& chunk : c.chunks) chunk.count = count;
    mtext.chunks = c.makeArray(count, c.chunks);
}

bool lwpolylineGroup(ReadContext& c, int code, const char* value) {
    if (code == 10) {
        c.pendingPoint.x = parseDouble(value);
    } else if (code == 20) {
        c.pendingPoint.y = parseDouble(value);
        c.points.push_back(c.pendingPoint);
        c.bulges.push_back(0);
        c.pendingPoint = dxf_point3{};
    } else if (code == 42 && !c.bulges.empty()) {
        c.bulges.back() = parseDouble(value);
    }
    return false;
}
void lwpolylineFinish(ReadContext& c) {
    auto& lw = c.as<dxf_lwpolyline>();
    int32_t count = lw.count;
    lw.points = c.makeArray(lw.count, c.points);
    lw.bulges = c.makeArray(count, c.bulges);
    if (!lw.bulges || count != lw.count) c.release(lw.bulges);
}

// Boundary paths are read by their kind (group 92, bit 2): a polyline path
// (72 has bulges, 73 closed, 93 vertex count, then 10, 20 and 42 of each
// vertex) gives an edge between consecutive vertices, and a closing one when
// it is closed; an edge path gives its line edges (72 type 1: 10, 20, 11,
// 21), its arcs (type 2) and elliptic arcs (type 3) as edges with a curve,
// and its splines (type 4) as edges along them, counting those whose
// numbers make no B-spline, which are passed over. The first edge
// of each path is marked as the start of its loop. A group 72 of 1 outside a
// path starts a line edge of the next four values, whatever their codes; it
// continues the loop before it.
void addHatchEdge(ReadContext& c, double x1, double y1, double x2, double y2, double bulge) {
    c.as<dxf_hatch>().has_line_edges = 1;
    c.starts.push_back(dxf_hatch_point{x1, y1, bulge, 0, 0});
    c.ends.push_back(dxf_hatch_point{x2, y2, 0, 0, 0});
}

// Reads a polyline path after its group 92; true when a pair of code 0 ended the entity.
bool hatchPolylinePath(ReadContext& c) {
    char text[DXF_VALUE_SIZE];
    int code = 0;
    bool closed = false;
    std::vector<dxf_hatch_point> vertices;
    while (c.nextPair(code, text)) {
        if (code == 72 || code == 93) continue;
        if (code == 73) {
            closed = parseInt(text) != 0;
        } else if (code == 10) {
            vertices.push_back(dxf_hatch_point{parseDouble(text), 0, 0, 0, 0});
        } else if (code == 20 && !vertices.empty()) {
            vertices.back().y = parseDouble(text);
        } else if (code == 42 && !vertices.empty()) {
            vertices.back().bulge = parseDouble(text);
        } else {
            c.putBack();
            break;
        }
    }
    const size_t n = vertices.size();
    for (size_t i = 0; i + 1 < n; ++i)
        addHatchEdge(c, vertices[i].x, vertices[i].y, vertices[i + 1].x, vertices[i + 1].y, vertices[i].bulge);
    if (closed && n > 1) addHatchEdge(c, vertices[n - 1].x, vertices[n - 1].y, vertices[0].x, vertices[0].y,
                                      vertices[n - 1].bulge);
    return code == 0;
}

// Groups an edge other than a line may hold.
bool curveEdgeGroup(int code) {
    switch (code) {
    case 10: case 20: case 11: case 21: case 12: case 22: case 13: case 23: case 40: case 42: case 50: case 51:
    case 73: case 74: case 94: case 95: case 96: case 97: return true;
    default: return false;
    }
}

// Edge types of an edge path (group 72).
constexpr int kLineEdge = 1;
constexpr int kArcEdge = 2;
constexpr int kEllipseEdge = 3;
constexpr int kSplineEdge = 4;

// An edge of an edge path as read: its ends and, for an arc or an elliptic
// arc, its curve; for a spline, the index of its dxf_hatch_spline.
struct PathEdge {
    double x1, y1, x2, y2;
    bool curved;
    dxf_hatch_curve curve;
    int32_t spline = -1;
    bool reversed = false;

    void reverse() {
        std::swap(x1, x2);
        std::swap(y1, y2);
        curve.from += curve.sweep;
        curve.sweep = -curve.sweep;
        reversed = !reversed;
    }
};

// The groups of one edge of an edge path.
struct EdgeGroups {
    int type = 0;
    double v10 = 0, v20 = 0, v11 = 0, v21 = 0, v40 = 0, v50 = 0, v51 = 0;
    bool counterClockwise = true;  // 73; a curve without it runs counter-clockwise
    int have = 0;                  // bits of 10, 20, 11, 21 and 40 read
    // Of a spline: 94, and the counts 95 and 96 (its knots and control
    // points gather in the reader's KNOTS, CONTROL and WEIGHTS).
    int32_t degree = 0, knotCount = 0, controlCount = 0;

    bool take(int code, const char* text) {
        switch (code) {
        case 10: v10 = parseDouble(text); have |= 1; return true;
        case 20: v20 = parseDouble(text); have |= 2; return true;
        case 11: v11 = parseDouble(text); have |= 4; return true;
        case 21: v21 = parseDouble(text); have |= 8; return true;
        case 40: v40 = parseDouble(text); have |= 16; return true;
        case 50: v50 = parseDouble(text); return true;
        case 51: v51 = parseDouble(text); return true;
        case 73: counterClockwise = parseInt(text) != 0; return true;
        default: return false;
        }
    }
};

// Takes a group of a spline edge (type 4): 94 degree, 95 and 96 the counts
// of knots and control points, 40 a knot, 10 and 20 a control point, 42
// the weight of the next control point that has none, in file order; 73
// (rational), 74 (periodic) and the fit data (11/21 fit points, 12/22 and
// 13/23 tangents) are read past. False for a group of none of these.
bool splineEdgeGroup(ReadContext& c, EdgeGroups& g, int code, const char* text) {
    switch (code) {
    case 94: g.degree = parseInt(text); return true;
    case 95: g.knotCount = parseInt(text); return true;
    case 96: g.controlCount = parseInt(text); return true;
    case 40: c.knots.push_back(parseDouble(text)); return true;
    case 10: case 20: pointGroup(c.control, code / 10 - 1, text); return true;
    case 42: c.weights.push_back(parseDouble(text)); return true;
    case 73: case 74: case 11: case 21: case 12: case 22: case 13: case 23: return true;
    default: return false;
    }
}

// Keeps the spline edge read in G when its numbers make a B-spline, EDGE
// then running along it; else counts it as passed over. Its knots and
// control points are those read, up to the counts it gives.
bool splineEdge(ReadContext& c, const EdgeGroups& g, PathEdge& edge) {
    BSpline s;
    s.degree = g.degree;
    s.knots = c.knots.data();
    s.knotCount = std::min(c.knots.size(), static_cast<size_t>(std::max(g.knotCount, 0)));
    s.points = c.control.empty() ? nullptr : &c.control[0].x;
    s.pointCount = std::min(c.control.size(), static_cast<size_t>(std::max(g.controlCount, 0)));
    s.stride = 3;
    s.weights = c.weights.data();
    s.weightCount = c.weights.size();
    const size_t values = s.knotCount + 3 * s.pointCount;
    if (!s.valid() || c.splineValues.size() + values > INT32_MAX || c.splines.size() >= INT32_MAX) {
        int32_t& passed = c.as<dxf_hatch>().spline_edges;
        if (passed < INT32_MAX) passed += 1;
        return false;
    }
    s.ends(edge.x1, edge.y1, edge.x2, edge.y2);
    edge.spline = static_cast<int32_t>(c.splines.size());
    c.splines.push_back(dxf_hatch_spline{s.degree, static_cast<int32_t>(s.knotCount),
                                         static_cast<int32_t>(s.pointCount), 0,
                                         static_cast<int32_t>(c.splineValues.size())});
    c.splineValues.insert(c.splineValues.end(), s.knots, s.knots + s.knotCount);
    for (size_t i = 0; i < s.pointCount; ++i) {
        c.splineValues.push_back(c.control[i].x);
        c.splineValues.push_back(c.control[i].y);
    }
    for (size_t i = 0; i < s.pointCount; ++i) c.splineValues.push_back(s.weight(i));
    return true;
}

// The point of curve C at parameter T.
void curvePoint(const dxf_hatch_curve& c, double t, double& x, double& y) {
    const double cs = std::cos(t), sn = std::sin(t);
    x = c.cx + c.mx * cs - c.ratio * c.my * sn;
    y = c.cy + c.my * cs + c.ratio * c.mx * sn;
}

constexpr double kTurnRadians = 6.283185307179586;
constexpr double kDegree = 0.017453292519943295;

// The counter-clockwise turn from angle A to angle B, in degrees: none when
// they are the same, a whole turn when they differ by whole turns.
double turnBetween(double a, double b) {
    if (a == b) return 0;
    double turn = std::fmod(b - a, 360.0);
    if (turn < 0) turn += 360;
    return turn == 0 ? 360 : turn;
}

// The curve of an arc (type 2: centre 10/20, radius 40) or elliptic arc
// edge (type 3: centre 10/20, major axis 11/21 from it, ratio 40) from its
// angles 50 and 51 (degrees). A clockwise edge (73 = 0) holds 360 minus its
// angles: it runs clockwise from 360 - 50 to 360 - 51. An elliptic arc's
// angles are those of its points seen from the centre, the major axis at 0.
// False for an edge of no size or of values that are not numbers.
bool edgeCurve(const EdgeGroups& g, PathEdge& edge) {
    dxf_hatch_curve& c = edge.curve;
    c.cx = g.v10;
    c.cy = g.v20;
    if (g.type == kArcEdge) {
        c.mx = std::fabs(g.v40);
        c.my = 0;
        c.ratio = 1;
    } else {
        c.mx = g.v11;
        c.my = g.v21;
        c.ratio = g.v40;
    }
    if (!(c.ratio > 0) || (c.mx == 0 && c.my == 0)) return false;
    const double from = g.counterClockwise ? g.v50 : 360 - g.v50;
    const double to = g.counterClockwise ? g.v51 : 360 - g.v51;
    const double turn = g.counterClockwise ? turnBetween(from, to) : turnBetween(to, from);
    // An angle seen from the centre as the parameter of the point there.
    const auto parameter = [&](double degrees) {
        const double a = degrees * kDegree;
        return c.ratio == 1 ? a : std::atan2(std::sin(a) / c.ratio, std::cos(a));
    };
    c.from = parameter(from);
    if (turn == 0 || turn == 360) {
        c.sweep = turn == 0 ? 0 : kTurnRadians;
    } else {
        c.sweep = std::fmod(parameter(to) - c.from, kTurnRadians);
        if (g.counterClockwise ? c.sweep < 0 : c.sweep > 0) c.sweep += g.counterClockwise ? kTurnRadians : -kTurnRadians;
    }
    if (!g.counterClockwise) c.sweep = -std::fabs(c.sweep);
    const double values[] = {c.cx, c.cy, c.mx, c.my, c.ratio, c.from, c.sweep};
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    curvePoint(c, c.from, edge.x1, edge.y1);
    curvePoint(c, c.from + c.sweep, edge.x2, edge.y2);
    edge.curved = true;
    return true;
}

// Adds EDGE to the hatch, a whole turn as its two halves.
void addPathEdge(ReadContext& c, const PathEdge& edge) {
    if (edge.spline >= 0) {
        addHatchEdge(c, edge.x1, edge.y1, edge.x2, edge.y2, 0);
        c.starts.back().curve = -1 - edge.spline;
        c.splines[static_cast<size_t>(edge.spline)].reversed = edge.reversed ? 1 : 0;
        return;
    }
    if (!edge.curved) {
        addHatchEdge(c, edge.x1, edge.y1, edge.x2, edge.y2, 0);
        return;
    }
    if (std::fabs(edge.curve.sweep) >= kTurnRadians) {
        PathEdge half = edge;
        half.curve.sweep = edge.curve.sweep / 2;
        const double t = half.curve.from + half.curve.sweep;
        curvePoint(half.curve, t, half.x2, half.y2);
        addPathEdge(c, half);
        half.curve.from = t;
        half.x1 = half.x2;
        half.y1 = half.y2;
        half.x2 = edge.x2;
        half.y2 = edge.y2;
        addPathEdge(c, half);
        return;
    }
    addHatchEdge(c, edge.x1, edge.y1, edge.x2, edge.y2, 0);
    c.curves.push_back(edge.curve);
    c.starts.back().curve = static_cast<int32_t>(std::min<size_t>(c.curves.size(), INT32_MAX));
}

// Adds the edges of a loop to the hatch as they come, each turned to run
// one way: an edge whose end, not its start, meets the edge before it runs
// backwards, and so does a first edge whose start, not its end, meets the
// second. An end meets where it lies a thousand times nearer than the other
// end does: ends written apart by the rounding of their numbers still meet,
// and an edge after a gap in the loop keeps its way.
class LoopEdges {
public:
    explicit LoopEdges(ReadContext& c) : c_(c) {}

    void add(PathEdge edge) {
        if (count_++ == 0) {
            first_ = edge;  // its way waits for the second edge
            return;
        }
        if (count_ == 2) {
            const double start = std::min(apart(first_.x1, first_.y1, edge.x1, edge.y1),
                                          apart(first_.x1, first_.y1, edge.x2, edge.y2));
            const double end = std::min(apart(first_.x2, first_.y2, edge.x1, edge.y1),
                                        apart(first_.x2, first_.y2, edge.x2, edge.y2));
            if (meetsRather(start, end)) first_.reverse();
            take(first_);
        }
        if (meetsRather(apart(x_, y_, edge.x2, edge.y2), apart(x_, y_, edge.x1, edge.y1))) edge.reverse();
        take(edge);
    }
    void finish() {
        if (count_ == 1) take(first_);
    }

private:
    // Squared distances: they compare as the distances do.
    static double apart(double x1, double y1, double x2, double y2) {
        return (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1);
    }
    static bool meetsRather(double near, double far) { return near < far * 1e-6; }
    void take(const PathEdge& edge) {
        addPathEdge(c_, edge);
        x_ = edge.x2;
        y_ = edge.y2;
    }

    ReadContext& c_;
    size_t count_ = 0;
    PathEdge first_{};
    double x_ = 0, y_ = 0;  // where the loop has come to
};

// Reads an edge path after its group 92; true when a pair of code 0 ended the entity.
bool hatchEdgePath(ReadContext& c) {
    char text[DXF_VALUE_SIZE];
    int code = 0;
    EdgeGroups edge;
    LoopEdges edges(c);
    auto flushEdge = [&] {
        PathEdge read{};
        if (edge.type == kLineEdge) {
            if ((edge.have & 15) != 0) edges.add(PathEdge{edge.v10, edge.v20, edge.v11, edge.v21, false, {}});
        } else if (edge.type == kArcEdge || edge.type == kEllipseEdge) {
            if (edgeCurve(edge, read)) edges.add(read);
        } else if (edge.type == kSplineEdge) {
            // A spline edge that makes no B-spline is not drawn: the loop
            // runs straight across where it lies.
            if (splineEdge(c, edge, read)) edges.add(read);
            c.knots.clear();
            c.control.clear();
            c.weights.clear();
        }
        edge = EdgeGroups{};
    };
    while (c.nextPair(code, text)) {
        if (code == 93 && edge.type == 0) continue;
        if (code == 72) {
            flushEdge();
            edge.type = parseInt(text);
            continue;
        }
        if (edge.type == kLineEdge) {
            if ((code == 10 || code == 20 || code == 11 || code == 21) && edge.take(code, text)) continue;
        } else if (edge.type == kArcEdge || edge.type == kEllipseEdge) {
            if (edge.take(code, text)) continue;
            if (curveEdgeGroup(code)) continue;
        } else if (edge.type == kSplineEdge) {
            if (splineEdgeGroup(c, edge, code, text)) continue;
            if (code == 97) {
                // The count of the fit points when they follow; else the
                // loop's count of source objects, after its last edge.
                int next = 0;
                char after[DXF_VALUE_SIZE];
                c.nextPair(next, after);
                c.putBack();
                if (next == 11 || next == 12 || next == 13) continue;
                flushEdge();
                continue;
            }
        } else if (edge.type != 0 && curveEdgeGroup(code)) {
            continue;
        }
        c.putBack();
        break;
    }
    flushEdge();
    edges.finish();
    return code == 0;
}

// A hatch without its solid-fill flag is filled, as one that has it.
void hatchDefaults(void* record) { static_cast<dxf_hatch*>(record)->solid = 1; }

// Takes a group of the hatch's pattern: 53 starts a pattern line, 43 and
// 44 give its base point, 45 and 46 its offset, 79 the count of its dashes
// and each 49 one of them, up to that count. False for a group of none of
// these.
bool patternGroup(ReadContext& c, int code, const char* value) {
    if (code == 53) {
        c.patternLines.push_back(dxf_hatch_pattern_line{parseDouble(value), 0, 0, 0, 0, 0,
                                                        static_cast<int32_t>(std::min<size_t>(c.dashes.size(),
                                                                                              INT32_MAX))});
        c.dashesDeclared = 0;
        return true;
    }
    if (code != 43 && code != 44 && code != 45 && code != 46 && code != 79 && code != 49) return false;
    if (c.patternLines.empty()) return true;
    dxf_hatch_pattern_line& line = c.patternLines.back();
    switch (code) {
    case 43: line.x = parseDouble(value); break;
    case 44: line.y = parseDouble(value); break;
    case 45: line.dx = parseDouble(value); break;
    case 46: line.dy = parseDouble(value); break;
    case 79: c.dashesDeclared = parseInt(value); break;
    default:
        if (line.dash_count < c.dashesDeclared && c.dashes.size() < INT32_MAX) {
            c.dashes.push_back(parseDouble(value));
            line.dash_count += 1;
        }
        break;
    }
    return true;
}

bool hatchGroup(ReadContext& c, int code, const char* value) {
    if (patternGroup(c, code, value)) return false;
    if (code == 92) {
        // The first edge of the path marks where its loop starts; the
        // path's flags are kept for its loop.
        const size_t first = c.starts.size();
        const int32_t flags = parseInt(value);
        const bool ended = (flags & 2) != 0 ? hatchPolylinePath(c) : hatchEdgePath(c);
        if (c.starts.size() > first) {
            c.starts[first].path_start = 1;
            c.loopFlags.push_back(flags);
        }
        return ended;
    }
    if (code != 72 || parseInt(value) != 1) return false;
    double v[4];
    char text[DXF_VALUE_SIZE];
    for (double& each : v) {
        if (!c.nextValue(text)) return true;
        each = parseDouble(text);
    }
    addHatchEdge(c, v[0], v[1], v[2], v[3], 0);
    return false;
}
void hatchFinish(ReadContext& c) {
    auto& hatch = c.as<dxf_hatch>();
    int32_t count = static_cast<int32_t>(std::min<size_t>(c.starts.size(), INT32_MAX));
    hatch.starts = c.makeArray(count, c.starts);
    hatch.edge_count = count;
    hatch.ends = c.makeArray(count, c.ends);
    if (!hatch.starts || !hatch.ends) {
        c.release(hatch.starts);
        c.release(hatch.ends);
        hatch.edge_count = 0;
    }
    hatch.curve_count = static_cast<int32_t>(std::min<size_t>(c.curves.size(), INT32_MAX));
    hatch.curves = c.makeArray(hatch.curve_count, c.curves);
    hatch.spline_count = static_cast<int32_t>(std::min<size_t>(c.splines.size(), INT32_MAX));
    hatch.splines = c.makeArray(hatch.spline_count, c.splines);
    hatch.spline_value_count = static_cast<int32_t>(std::min<size_t>(c.splineValues.size(), INT32_MAX));
    hatch.spline_values = c.makeArray(hatch.spline_value_count, c.splineValues);
    hatch.loop_count = static_cast<int32_t>(std::min<size_t>(c.loopFlags.size(), INT32_MAX));
    hatch.loop_flags = c.makeArray(hatch.loop_count, c.loopFlags);
    hatch.pattern = c.makeArray(hatch.pattern_count, c.patternLines);
    hatch.dash_count = static_cast<int32_t>(std::min<size_t>(c.dashes.size(), INT32_MAX));
    hatch.dashes = c.makeArray(hatch.dash_count, c.dashes);
}

// The dimension's own values of its style's variables, in the extended
// data of the application ACAD: 1000 "DSTYLE", 1002 "{", then pairs of a
// 1070 naming a variable's group code and a pair holding its value, 1002
// "}". Taken only once the list is closed; values not drawn with, or of the
// wrong type, are passed over. True when a pair of code 0 ended the entity.
bool dimensionOverrides(ReadContext& c, dxf_dimension& dimension) {
    char text[DXF_VALUE_SIZE];
    int code = 0;
    auto is = [&](int wanted, const char* value) { return code == wanted && std::strcmp(text, value) == 0; };
    if (!c.nextPair(code, text)) return true;
    if (!is(1002, "{")) {
        c.putBack();
        return false;
    }
    dxf_dimension taken = dimension;
    int variable = -1;  // the variable a 1070 named, whose value comes next
    while (c.nextPair(code, text)) {
        if (is(1002, "}")) {
            dimension = taken;
            return false;
        }
        if (code == 1001 || code == 1002) {
            c.putBack();  // no closing brace: none is taken
            return false;
        }
        if (variable >= 0) {
            setDimensionOverride(taken, variable, code, text, c.r.codePage);
            variable = -1;
        } else if (code == 1070) {
            variable = parseInt(text);
        }
    }
    return true;
}

// Whether VALUE is the whole number N, blanks around it allowed.
bool isNumber(const char* value, int n) {
    const char* p = value + std::strspn(value, " \t");
    const size_t digits = std::strspn(p, "0123456789");
    return digits > 0 && p[digits + std::strspn(p + digits, " \t")] == 0 && parseInt(p) == n;
}

// A pair 1070 "6" or "7" of the extended data outside a DSTYLE list names
// the first or second arrow block by the value of the pair after it,
// whatever its code. One with no pair after it, or followed by a 1001 or
// 1002 pair (which it leaves), names none. True when a pair of code 0
// ended the entity.
bool bareArrowPair(ReadContext& c, dxf_dimension& dimension, const char* value) {
    char* target = isNumber(value, 6) ? dimension.arrow1_override
                   : isNumber(value, 7) ? dimension.arrow2_override
                                        : nullptr;
    if (!target) return false;
    char text[DXF_VALUE_SIZE];
    int code = 0;
    if (!c.nextPair(code, text)) return true;
    if (code == 1001 || code == 1002) {
        c.putBack();
        return false;
    }
    copyValue(target, sizeof dimension.arrow1_override, text, c.r.codePage);
    return false;
}

// Groups 11 and 53 are noted as read: without them the text goes where the
// dimension's kind puts it and turns with its line.
bool dimensionGroup(ReadContext& c, int code, const char* value) {
    auto& dimension = c.as<dxf_dimension>();
    if (code == 11 || code == 21) dimension.given |= DXF_DIMENSION_TEXT_POINT;
    if (code == 53) dimension.given |= DXF_DIMENSION_TEXT_ROTATION;
    if (code == 1070) return bareArrowPair(c, dimension, value);
    if (code != 1001 || std::strcmp(value, "ACAD") != 0) return false;
    char text[DXF_VALUE_SIZE];
    int next = 0;
    while (c.nextPair(next, text)) {
        if (next == 1001) {
            c.putBack();  // another application's
            return false;
        }
        if (next == 1070 && bareArrowPair(c, dimension, text)) return true;
        if (next == 1000 && std::strcmp(text, "DSTYLE") == 0 && dimensionOverrides(c, dimension)) return true;
    }
    return true;
}

// ---------------------------------------------------------------- arrays

template <class Record, int32_t Record::*Count>
int32_t countOf(const void* record) {
    return static_cast<const Record*>(record)->*Count;
}
int32_t mtextCount(const void* record) {
    const auto* mtext = static_cast<const dxf_mtext*>(record);
    return mtext->chunks ? mtext->chunks[0].count : 0;
}

// The text fields of each stored record and of the MTEXT chunk.
constexpr TextField kHandleOfLine[] = {DXF_TEXT(dxf_line, handle)};
constexpr TextField kHandleOfCircle[] = {DXF_TEXT(dxf_circle, handle)};
constexpr TextField kHandleOfArc[] = {DXF_TEXT(dxf_arc, handle)};
constexpr TextField kHandleOfEllipse[] = {DXF_TEXT(dxf_ellipse, handle)};
constexpr TextField kHandleOfPolyline[] = {DXF_TEXT(dxf_polyline, handle)};
constexpr TextField kHandleOfSpline[] = {DXF_TEXT(dxf_spline, handle)};
constexpr TextField kHandleOfLwpolyline[] = {DXF_TEXT(dxf_lwpolyline, handle)};
constexpr TextField kTextTexts[] = {DXF_TEXT(dxf_text, text)};
constexpr TextField kInsertTexts[] = {DXF_TEXT(dxf_insert, block)};
constexpr TextField kDimensionTexts[] = {
    DXF_TEXT(dxf_dimension, block),           DXF_TEXT(dxf_dimension, style),
    DXF_TEXT(dxf_dimension, text),            DXF_TEXT(dxf_dimension, subclass),
    DXF_TEXT(dxf_dimension, arrow2_override), DXF_TEXT(dxf_dimension, arrow1_override),
    DXF_TEXT(dxf_dimension, overrides.numbers.post), DXF_TEXT(dxf_dimension, overrides.arrows.block),
};
constexpr TextField kMtextTexts[] = {DXF_TEXT(dxf_mtext, style)};
constexpr TextField kChunkTexts[] = {DXF_TEXT(dxf_mtext_chunk, text)};

constexpr TextFields kNoTexts{nullptr, 0};

constexpr OwnedArray kPolylineArrays[] = {
    {offsetof(dxf_polyline, vertices), countOf<dxf_polyline, &dxf_polyline::count>, sizeof(dxf_vertex), kNoTexts},
};
constexpr OwnedArray kSplineArrays[] = {
    {offsetof(dxf_spline, knots), countOf<dxf_spline, &dxf_spline::knot_count>, sizeof(double), kNoTexts},
    {offsetof(dxf_spline, control_points), countOf<dxf_spline, &dxf_spline::control_count>, sizeof(dxf_point3),
     kNoTexts},
    {offsetof(dxf_spline, fit_points), countOf<dxf_spline, &dxf_spline::fit_count>, sizeof(dxf_point3), kNoTexts},
    {offsetof(dxf_spline, weights), countOf<dxf_spline, &dxf_spline::weight_count>, sizeof(double), kNoTexts},
};
constexpr OwnedArray kMtextArrays[] = {
    {offsetof(dxf_mtext, chunks), mtextCount, sizeof(dxf_mtext_chunk), textFields(kChunkTexts)},
};
constexpr OwnedArray kLwpolylineArrays[] = {
    {offsetof(dxf_lwpolyline, points), countOf<dxf_lwpolyline, &dxf_lwpolyline::count>, sizeof(dxf_point3),
     kNoTexts},
    {offsetof(dxf_lwpolyline, bulges), countOf<dxf_lwpolyline, &dxf_lwpolyline::count>, sizeof(double), kNoTexts},
};
constexpr OwnedArray kHatchArrays[] = {
    {offsetof(dxf_hatch, starts), countOf<dxf_hatch, &dxf_hatch::edge_count>, sizeof(dxf_hatch_point), kNoTexts},
    {offsetof(dxf_hatch, ends), countOf<dxf_hatch, &dxf_hatch::edge_count>, sizeof(dxf_hatch_point), kNoTexts},
    {offsetof(dxf_hatch, curves), countOf<dxf_hatch, &dxf_hatch::curve_count>, sizeof(dxf_hatch_curve), kNoTexts},
    {offsetof(dxf_hatch, splines), countOf<dxf_hatch, &dxf_hatch::spline_count>, sizeof(dxf_hatch_spline),
     kNoTexts},
    {offsetof(dxf_hatch, spline_values), countOf<dxf_hatch, &dxf_hatch::spline_value_count>, sizeof(double),
     kNoTexts},
    {offsetof(dxf_hatch, loop_flags), countOf<dxf_hatch, &dxf_hatch::loop_count>, sizeof(int32_t), kNoTexts},
    {offsetof(dxf_hatch, pattern), countOf<dxf_hatch, &dxf_hatch::pattern_count>, sizeof(dxf_hatch_pattern_line),
     kNoTexts},
    {offsetof(dxf_hatch, dashes), countOf<dxf_hatch, &dxf_hatch::dash_count>, sizeof(double), kNoTexts},
};

// ---------------------------------------------------------------- the table

template <class Read, size_t N>
constexpr KindReader plain(const GroupField (&fields)[N], bool thickness = true) {
    return KindReader{sizeof(Read), fieldList(fields), thickness, nullptr, nullptr, nullptr, nullptr};
}

constexpr KindReader kLineReader = plain<dxf_line>(kLineFields);
constexpr KindReader kPointReader = plain<dxf_point>(kPointFields);
constexpr KindReader kCircleReader = plain<dxf_circle>(kCircleFields);
constexpr KindReader kEllipseReader = plain<dxf_ellipse>(kEllipseFields);
constexpr KindReader kSplineReader = {sizeof(dxf_spline), fieldList(kSplineFields), true, nullptr,
                                      splineGroup, nullptr, splineFinish};
constexpr KindReader kTextReader = {sizeof(dxf_text_read), fieldList(kTextFields), true, textDefaults,
                                    textGroup, nullptr, nullptr};
constexpr KindReader kAttdefReader = {sizeof(dxf_text_read), fieldList(kTextFields), true, textDefaults,
                                      attdefGroup, nullptr, attdefFinish};
// A constant ATTDEF of a block, read as the TEXT it shows in every INSERT.
constexpr KindInfo kConstantAttdef = {DXF_ENTITY_TEXT, "ATTDEF", sizeof(dxf_text), nullptr, 0, &kAttdefReader,
                                      textFields(kTextTexts)};
constexpr KindReader kArcReader = plain<dxf_arc>(kArcFields);
constexpr KindReader kSolidReader = plain<dxf_solid>(kSolidFields);
constexpr KindReader kInsertReader = {sizeof(dxf_insert), fieldList(kInsertFields), false, insertDefaults,
                                      nullptr, nullptr, nullptr};
constexpr KindReader kPolylineReader = {sizeof(dxf_polyline), fieldList(kPolylineFields), true, nullptr,
                                        nullptr, polylineVertices, polylineFinish};
constexpr KindReader kDimensionReader = {sizeof(dxf_dimension), fieldList(kDimensionFields), true, nullptr,
                                         dimensionGroup, nullptr, nullptr};
constexpr KindReader kMtextReader = {sizeof(dxf_mtext), fieldList(kMtextFields), true, nullptr,
                                     mtextGroup, nullptr, mtextFinish, mtextEmbedded};
constexpr KindReader kLwpolylineReader = {sizeof(dxf_lwpolyline), fieldList(kLwpolylineFields), true, nullptr,
                                          lwpolylineGroup, nullptr, lwpolylineFinish};
constexpr KindReader kHatchReader = {sizeof(dxf_hatch), fieldList(kHatchFields), false, hatchDefaults,
                                     hatchGroup, nullptr, hatchFinish};

// One kind: its value, keyword, stored record (with its text fields), the
// arrays the record owns, and its reader.
template <class Stored>
constexpr KindInfo kind(uint16_t value, const char* keyword, TextFields texts, const KindReader& reader) {
    return KindInfo{value, keyword, sizeof(Stored), nullptr, 0, &reader, texts};
}
template <class Stored, size_t N>
constexpr KindInfo kind(uint16_t value, const char* keyword, TextFields texts, const KindReader& reader,
                        const OwnedArray (&arrays)[N]) {
    return KindInfo{value, keyword, sizeof(Stored), arrays, N, &reader, texts};
}

constexpr KindInfo kKinds[] = {
    kind<dxf_line>(DXF_ENTITY_LINE, "LINE", textFields(kHandleOfLine), kLineReader),
    kind<dxf_point>(DXF_ENTITY_POINT, "POINT", kNoTexts, kPointReader),
    kind<dxf_circle>(DXF_ENTITY_CIRCLE, "CIRCLE", textFields(kHandleOfCircle), kCircleReader),
    kind<dxf_ellipse>(DXF_ENTITY_ELLIPSE, "ELLIPSE", textFields(kHandleOfEllipse), kEllipseReader),
    kind<dxf_spline>(DXF_ENTITY_SPLINE, "SPLINE", textFields(kHandleOfSpline), kSplineReader, kSplineArrays),
    kind<dxf_text>(DXF_ENTITY_TEXT, "TEXT", textFields(kTextTexts), kTextReader),
    kind<dxf_arc>(DXF_ENTITY_ARC, "ARC", textFields(kHandleOfArc), kArcReader),
    kind<dxf_solid>(DXF_ENTITY_SOLID, "SOLID", kNoTexts, kSolidReader),
    kind<dxf_insert>(DXF_ENTITY_INSERT, "INSERT", textFields(kInsertTexts), kInsertReader),
    kind<dxf_polyline>(DXF_ENTITY_POLYLINE, "POLYLINE", textFields(kHandleOfPolyline), kPolylineReader,
                       kPolylineArrays),
    kind<dxf_dimension>(DXF_ENTITY_DIMENSION, "DIMENSION", textFields(kDimensionTexts), kDimensionReader),
    kind<dxf_mtext>(DXF_ENTITY_MTEXT, "MTEXT", textFields(kMtextTexts), kMtextReader, kMtextArrays),
    kind<dxf_lwpolyline>(DXF_ENTITY_LWPOLYLINE, "LWPOLYLINE", textFields(kHandleOfLwpolyline), kLwpolylineReader,
                         kLwpolylineArrays),
    kind<dxf_hatch>(DXF_ENTITY_HATCH, "HATCH", kNoTexts, kHatchReader, kHatchArrays),
};

const KindInfo* kindByKeyword(const char* keyword) {
    for (const KindInfo& info : kKinds) {
        if (std::strcmp(info.keyword, keyword) == 0) return &info;
    }
    return nullptr;
}

void** arrayPointer(void* record, const OwnedArray& array) {
    return reinterpret_cast<void**>(static_cast<unsigned char*>(record) + array.pointerOffset);
}

// An embedded object (group 101, which an MTEXT written from 2018 on
// carries after its own groups) repeats the codes of the entity's insertion
// point, direction and sizes for its own columns; it runs to the next group
// 0 or 1001, and none of its groups is the entity's. TAKE, where given,
// sees its groups (an object after it, from another 101 on, is passed
// over). True when a pair of code 0 ended it, and with it the entity.
bool readEmbeddedObject(ReadContext& c, void (*take)(ReadContext&, int, const char*)) {
    char text[DXF_VALUE_SIZE];
    int code = 0;
    while (c.nextPair(code, text)) {
        if (code == 1001) {
            c.putBack();  // extended data: the entity's again
            return false;
        }
        if (code == 101) take = nullptr;
        if (take) take(c, code, text);
    }
    return true;
}

// Reads the groups of one entity of a known kind; the pair of code 0 that
// ended it is left in END.
void readKind(ReaderState& r, const KindInfo& info, dxf_entity_common& common, void* record, char* end,
              bool lend) {
    const KindReader& k = *info.reader;
    std::memset(record, 0, k.readSize);
    if (k.defaults) k.defaults(record);
    ReadContext c(r, record, end, lend);
    try {
        readFields(r, k.fields, record, end, [&](int code, const char* value) {
            if (code == 101) return readEmbeddedObject(c, k.embedded);
            fieldList(kCommonFields).store(&common, code, value, r.codePage);
            if (k.thickness) fieldList(kThicknessFields).store(&common, code, value, r.codePage);
            return k.group ? k.group(c, code, value) : false;
        });
        if (k.after) k.after(c);
    } catch (const std::bad_alloc&) {
        // What was gathered so far makes the entity.
    }
    if (k.finish) k.finish(c);
}

bool endsObjects(const char* value) {
    return std::strcmp(value, "ENDBLK") == 0 || std::strcmp(value, "ENDSEC") == 0;
}

}  // namespace

const KindInfo* kindInfo(uint16_t kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) return &info;
    }
    return nullptr;
}

void freeArrays(const KindInfo& info, void* record) {
    for (size_t i = 0; i < info.arrayCount; ++i) {
        void** pointer = arrayPointer(record, info.arrays[i]);
        std::free(*pointer);
        *pointer = nullptr;
    }
}

}  // namespace dxf_detail

using namespace dxf_detail;

void dxf_kind_record_free(uint16_t kind, void* record) {
    const KindInfo* info = kindInfo(kind);
    if (info && record) freeArrays(*info, record);
}

size_t dxf_kind_record_size(uint16_t kind) {
    const KindInfo* info = kindInfo(kind);
    return info ? info->storedSize : 0;
}

const char* dxf_kind_keyword(uint16_t kind) {
    const KindInfo* info = kindInfo(kind);
    return info ? info->keyword : nullptr;
}

int dxf_read_entity(dxf_reader reader, dxf_entity_common* common, dxf_entity_read_buffer* record) {
    ReaderState* r = resolveReader(reader);
    if (!r || !common || !record) return 0;
    return readEntity(*r, *common, *record, false);
}

int dxf_detail::readEntity(ReaderState& state, dxf_entity_common& commonRecord, dxf_entity_read_buffer& read,
                           bool lend, PassedOverSink* passed) {
    ReaderState* r = &state;
    dxf_entity_common* common = &commonRecord;
    dxf_entity_read_buffer* record = &read;
    if (!(r->section == DXF_SECTION_ENTITIES || (r->section == DXF_SECTION_BLOCKS && r->inBlock))) return 0;

    char value[DXF_VALUE_SIZE];
    int code = 0;
    savePosition(*r);
    readGroup(*r, code, value);
    if (code != 0) {
        restorePosition(*r);
        return 0;
    }

    const auto defaults = [common] {
        std::memset(common, 0, sizeof *common);
        common->colour = 256;
        common->ltype_scale = 1.0;
        common->extrusion[2] = 1.0;
        common->true_colour = -1;
    };
    defaults();

    int result = 0;
    for (;;) {
        if (endsObjects(value) || r->section == 0) break;
        if (const KindInfo* info = kindByKeyword(value)) {
            common->kind = info->kind;
            readKind(*r, *info, *common, record, value, lend);
            result = 1;
            break;
        }
        // A block's ATTDEF is read whole: a constant one that is not
        // invisible shows its default value as a TEXT of the block.
        if (r->section == DXF_SECTION_BLOCKS && std::strcmp(value, kConstantAttdef.keyword) == 0) {
            readKind(*r, kConstantAttdef, *common, record, value, lend);
            const int32_t flags = record->text.attribute_flags;
            if ((flags & (DXF_ATTRIBUTE_CONSTANT | DXF_ATTRIBUTE_INVISIBLE)) == DXF_ATTRIBUTE_CONSTANT) {
                common->kind = DXF_ENTITY_TEXT;
                result = 1;
                break;
            }
            if (passed) passed->passedOver(kConstantAttdef.keyword, *common, flags);
            defaults();
            if (r->position >= r->length) break;
            continue;
        }
        // An object of another kind: its groups are skipped. Whoever is
        // told of it learns its layer, visibility, colour and space, and its
        // flags.
        char keyword[kCodeSize];
        copyValue(keyword, value, r->codePage);
        int32_t flags = 0;
        bool flagsRead = false;
        for (;;) {
            savePosition(*r);
            readGroup(*r, code, value);
            if (code == 0) break;
            if (passed && (code == 8 || code == 60 || code == 62 || code == 67)) {
                fieldList(kCommonFields).store(common, code, value, r->codePage);
            }
            if (passed && code == 70 && !flagsRead) {
                flags = parseInt(value);
                flagsRead = true;
            }
        }
        // The file's end is no object.
        if (passed && keyword[0] != 0) {
            passed->passedOver(keyword, *common, flags);
            defaults();
        }
        if (r->position >= r->length) break;
    }

    if (r->section == DXF_SECTION_BLOCKS && r->inBlock) {
        if (std::strcmp(value, "ENDBLK") != 0) {
            restorePosition(*r);
            return result;
        }
        r->inBlock = 0;
        do {
            savePosition(*r);
            readGroup(*r, code, value);
        } while (code != 0);
    }
    if (std::strcmp(value, "ENDSEC") == 0) {
        r->section = 0;
    } else {
        restorePosition(*r);
    }
    return result;
}
