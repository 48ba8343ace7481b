// The painter's walk: colour, fill and line pattern of each entity, the
// dispatch by kind, INSERTs into blocks, and the view record.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>

#include "addin/dxf/DxfPaintInternal.h"

double drawingScale = 1.0;
double arrowSize = 0.0;
dxf_detail::CutBox dxf_detail::lineCut;

const uint32_t dxf_palette[256] = {
    0xffffff, 0xff0000, 0xffff00, 0x00ff00, 0x00ffff, 0x0000ff, 0xff00ff, 0xffffff,
    0x808080, 0xc0c0c0, 0xff0000, 0xff7f7f, 0xcc0000, 0xcc6666, 0x990000, 0x994c4c,
    0x7f0000, 0x7f3f3f, 0x4c0000, 0x4c2626, 0xff3f00, 0xff9f7f, 0xcc3300, 0xcc7f66,
    0x992600, 0x995f4c, 0x7f1f00, 0x7f4f3f, 0x4c1300, 0x4c2f26, 0xff7f00, 0xffbf7f,
    0xcc6600, 0xcc9966, 0x994c00, 0x99724c, 0x7f3f00, 0x7f5f3f, 0x4c2600, 0x4c3926,
    0xffbf00, 0xffdf7f, 0xcc9900, 0xccb266, 0x997200, 0x99854c, 0x7f5f00, 0x7f6f3f,
    0x4c3900, 0x4c4226, 0xffff00, 0xffff7f, 0xcccc00, 0xcccc66, 0x999900, 0x99994c,
    0x7f7f00, 0x7f7f3f, 0x4c4c00, 0x4c4c26, 0xbfff00, 0xdfff7f, 0x99cc00, 0xb2cc66,
    0x729900, 0x85994c, 0x5f7f00, 0x6f7f3f, 0x394c00, 0x424c26, 0x7fff00, 0xbfff7f,
    0x66cc00, 0x99cc66, 0x4c9900, 0x72994c, 0x3f7f00, 0x5f7f3f, 0x264c00, 0x394c26,
    0x3fff00, 0x9fff7f, 0x33cc00, 0x7fcc66, 0x269900, 0x5f994c, 0x1f7f00, 0x4f7f3f,
    0x134c00, 0x2f4c26, 0x00ff00, 0x7fff7f, 0x00cc00, 0x66cc66, 0x009900, 0x4c994c,
    0x007f00, 0x3f7f3f, 0x004c00, 0x264c26, 0x00ff3f, 0x7fff81, 0x00cc33, 0x66cc7f,
    0x009926, 0x4c995f, 0x007f1f, 0x3f7f4f, 0x004c13, 0x264c2f, 0x00ff7f, 0x7fffbf,
    0x00cc66, 0x66cc99, 0x00994c, 0x4c9972, 0x007f3f, 0x3f7f5f, 0x004c26, 0x264c39,
    0x00ffbf, 0x7fffdf, 0x00cc99, 0x66ccb2, 0x009972, 0x4c9985, 0x007f5f, 0x3f7f6f,
    0x004c39, 0x264c42, 0x00ffff, 0x7fffff, 0x00cccc, 0x66cccc, 0x009999, 0x4c9999,
    0x007f7f, 0x3f7f7f, 0x004c4c, 0x264c4c, 0x00bfff, 0x7fdfff, 0x0099cc, 0x66b2cc,
    0x007299, 0x4c8599, 0x005f7f, 0x3f6f7f, 0x00394c, 0x26424c, 0x007fff, 0x7fbfff,
    0x0066cc, 0x6699cc, 0x004c99, 0x4c7299, 0x003f7f, 0x3f5f7f, 0x00264c, 0x26394c,
    0x003fff, 0x7f9fff, 0x0033cc, 0x667fcc, 0x002699, 0x4c5f99, 0x001f7f, 0x3f4f7f,
    0x00134c, 0x262f4c, 0x0000ff, 0x7f7fff, 0x0000cc, 0x6666cc, 0x000099, 0x4c4c99,
    0x00007f, 0x3f3f7f, 0x00004c, 0x26264c, 0x3f00ff, 0x9f7fff, 0x3300cc, 0x7f66cc,
    0x260099, 0x5f4c99, 0x1f007f, 0x4f3f7f, 0x13004c, 0x2f264c, 0x7f00ff, 0xbf7fff,
    0x6600cc, 0x9966cc, 0x4c0099, 0x724c99, 0x3f007f, 0x5f3f7f, 0x26004c, 0x39264c,
    0xbf00ff, 0xdf7fff, 0x9900cc, 0xb266cc, 0x720099, 0x854c99, 0x5f007f, 0x6f3f7f,
    0x39004c, 0x42264c, 0xff00ff, 0xff7fff, 0xcc00cc, 0xcc66cc, 0x990099, 0x994c99,
    0x7f007f, 0x7f3f7f, 0x4c004c, 0x4c264c, 0xff00bf, 0xff7fdf, 0xcc0099, 0xcc66b2,
    0x990072, 0x994c85, 0x7f005f, 0x7f3f6f, 0x4c0039, 0x4c2642, 0xff007f, 0xff7fbf,
    0xcc0066, 0xcc6699, 0x99004c, 0x994c72, 0x7f003f, 0x7f3f5f, 0x4c0026, 0x4c2639,
    0xff003f, 0xff7f9f, 0xcc0033, 0xcc667f, 0x990026, 0x994c5f, 0x7f001f, 0x7f3f4f,
    0x4c0013, 0x4c262f, 0x333333, 0x5b5b5b, 0x848484, 0xadadad, 0xd6d6d6, 0xffffff,
};

namespace dxf_detail {

// Y2D target on an open stream (DxfY2DTarget.cpp).
std::unique_ptr<dxf_paint_target> makeY2DTarget(YT_Stream& stream);

namespace {

struct PatternName {
    const char* name;
    int32_t pattern;
};

// Line type names (exact) and the predefined Y2D pattern they are drawn with.
constexpr PatternName kPatterns[] = {
    {"BYBLOCK", 1}, {"BYLAYER", 1}, {"CONTINUOUS", 1}, {"CENTER", 13},
    {"HIDDEN", 1},  {"PHANTOM", 14}, {"DOT", 3},        {"DASHED", 2},
};

// The colour number an entity is painted in, or -1 when its layer is
// frozen or off, or its own colour is negative. Given OFF, an entity on a
// layer that is off has the colour it would have on it, and *OFF is set.
// A block's entities of colour 0 (by block) have taken their INSERT's
// colour before they come here: colour 0 here lies outside any block,
// where it is colour 7. Given LAYER_TRUE, an entity by layer sets it to its
// layer's true colour (0x01RRGGBB, 0 when the layer has none).
int resolveColour(const dxf_drawing_data& d, const dxf_entity_header& h, bool* off = nullptr,
                  uint32_t* layerTrue = nullptr) {
    int c = h.colour == 0 ? 7 : h.colour;
    if (const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(h.layer_key))) {
        if (frozenLayer(*layer)) return -1;
        const bool layerOff = layer->colour < 0;
        if (c == 256) {
            c = layerOff ? -layer->colour : layer->colour;
            if (layerTrue) *layerTrue = layer->true_colour;
        }
        if (c < 0) return -1;
        if (layerOff) {
            if (!off) return -1;
            *off = true;
        }
    }
    // A number past the palette (an own colour or a layer's) paints as 0.
    if (c < 0 || c > 255) c = 0;
    return c;
}

// Whether the layer of KEY is layer 0.
bool isLayerZero(const PaintWalk& w, uint32_t key) {
    return w.layerZero != 0 && key == static_cast<uint32_t>(w.layerZero);
}

// A product that skips a zero factor, so an infinite or NaN coordinate on
// one axis does not spoil the other under an axis-aligned placement.
double term(double factor, double value) {
    return factor == 0 ? 0.0 : factor * value;
}

// Whether the entity of H and RECORD is written in its plane's coordinates.
bool inOwnPlane(const dxf_entity_header& h, const void* record) {
    switch (h.kind) {
    case DXF_ENTITY_CIRCLE: case DXF_ENTITY_ARC: case DXF_ENTITY_SOLID: case DXF_ENTITY_TEXT:
    case DXF_ENTITY_INSERT: case DXF_ENTITY_LWPOLYLINE: case DXF_ENTITY_HATCH:
        return true;
    case DXF_ENTITY_POLYLINE:
        // 3-D polylines and meshes hold points of the drawing.
        return (static_cast<const dxf_polyline*>(record)->flags & (8 | 16 | 64)) == 0;
    default: return false;
    }
}

// The extrusion of the drawing's own plane.
constexpr double kUp[3] = {0, 0, 1};

// OUTER after the INSERT's own map: position + rotation * scale * (p - base),
// the rotation about its plane's z axis. Where OUTER gives z a direction on
// the sheet, the block's z goes along it, scaled by the INSERT's z scale.
dxf_placement insertPlacement(const dxf_placement& outer, const dxf_insert& insert, const dxf_block_record& block) {
    double s, c;
    sineCosine(insert.rotation, s, c);
    const double xx = term(c, insert.sx), xy = -term(s, insert.sy), yx = term(s, insert.sx), yy = term(c, insert.sy);
    const double tx = insert.x - (term(xx, block.base_x) + term(xy, block.base_y));
    const double ty = insert.y - (term(yx, block.base_x) + term(yy, block.base_y));
    dxf_placement p;
    p.xx = term(outer.xx, xx) + term(outer.xy, yx);
    p.xy = term(outer.xx, xy) + term(outer.xy, yy);
    p.yx = term(outer.yx, xx) + term(outer.yy, yx);
    p.yy = term(outer.yx, xy) + term(outer.yy, yy);
    p.x0 = term(outer.xx, tx) + term(outer.xy, ty) + outer.x0;
    p.y0 = term(outer.yx, tx) + term(outer.yy, ty) + outer.y0;
    if (outer.zx != 0 || outer.zy != 0) {
        // A height that is not a number stays at 0, as an elevation does.
        const double tz = insert.z - term(insert.sz, block.base_z);
        if (std::isfinite(tz)) {
            p.x0 += term(outer.zx, tz);
            p.y0 += term(outer.zy, tz);
        }
        p.zx = term(outer.zx, insert.sz);
        p.zy = term(outer.zy, insert.sz);
    }
    return p;
}

// Whether INNER, the placement of the block of INSERT through OUTER, passes
// the largest double where OUTER, the INSERT and BLOCK give numbers: its
// entities would lie past any sheet.
bool passesLargestDouble(const dxf_placement& outer, const dxf_insert& insert, const dxf_block_record& block,
                         const dxf_placement& inner) {
    bool innerFinite = true;
    for (const double v : {inner.xx, inner.xy, inner.yx, inner.yy, inner.x0, inner.y0, inner.zx, inner.zy})
        innerFinite = innerFinite && std::isfinite(v);
    // The usual placement is made of numbers, whatever gave it.
    if (innerFinite) return false;
    const bool tilted = outer.zx != 0 || outer.zy != 0;
    for (const double v : {outer.xx, outer.xy, outer.yx, outer.yy, outer.x0, outer.y0, outer.zx, outer.zy, insert.x,
                           insert.y, insert.sx, insert.sy, insert.rotation, block.base_x, block.base_y}) {
        if (!std::isfinite(v)) return false;
    }
    return !tilted || (std::isfinite(insert.z) && std::isfinite(insert.sz) && std::isfinite(block.base_z));
}

// P after the mirror x -> -x, z -> -z of an entity's own coordinates (a
// plane facing down): points, angles, bulges and an INSERT's block turn
// with it.
dxf_placement mirroredX(const dxf_placement& p) { return {-p.xx, p.xy, -p.yx, p.yy, p.x0, p.y0, -p.zx, -p.zy}; }

// P with its points raised to the height Z along its z axis: a plane's
// elevation. A height that is not a number stays at 0.
dxf_placement elevated(dxf_placement p, double z) {
    if (z == 0 || (p.zx == 0 && p.zy == 0) || !std::isfinite(z)) return p;
    p.x0 += term(p.zx, z);
    p.y0 += term(p.zy, z);
    return p;
}

// OUTER for the entity of H: through the axes of the plane it lies in, at
// its elevation. W keeps the axes of the extrusion met last.
dxf_placement entityPlacement(PaintWalk& w, const dxf_placement& outer, const dxf_entity_header& h,
                              const void* record) {
    const Extrusion kind = inOwnPlane(h, record) ? planeOf(w, h.extrusion) : Extrusion::Up;
    switch (kind) {
    case Extrusion::Up: return elevated(outer, elevationOf(h.kind, record));
    case Extrusion::Mirrored: return elevated(mirroredX(outer), elevationOf(h.kind, record));
    case Extrusion::Tilted: break;
    }
    return elevated(throughAxes(outer, w.plane), elevationOf(h.kind, record));
}

}  // namespace

bool onUndefinedDefpoints(const dxf_drawing_data& d, const dxf_entity_header& h) {
    const char* name = NamedLayers::isKey(h.layer_key) ? d.namedLayers.name(h.layer_key) : nullptr;
    return name && dxf_same_name(name, "DEFPOINTS");
}

bool shows(const dxf_drawing_data& d, uint32_t key, int16_t colour) {
    dxf_entity_header h{};
    h.layer_key = key;
    h.colour = colour;
    return resolveColour(d, h) >= 0;
}

bool scaledToLargest(double (&v)[3]) {
    const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    if (largest == 0) return false;
    for (double& c : v) c /= largest;
    return true;
}

void cross(const double (&a)[3], const double (&b)[3], double (&out)[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void sineCosine(double degrees, double& s, double& c) {
    const double turns = degrees / 90.0;
    if (std::isfinite(turns) && turns == std::floor(turns) && std::fabs(turns) < 1e9) {
        static constexpr double kSin[4] = {0, 1, 0, -1};
        const int quarter = static_cast<int>(std::fmod(std::fmod(turns, 4.0) + 4.0, 4.0));
        s = kSin[quarter];
        c = kSin[(quarter + 1) % 4];
        return;
    }
    const double r = degrees * 0.017453292519943295;
    s = std::sin(r);
    c = std::cos(r);
}

dxf_placement throughAxes(const dxf_placement& p, const PlaneAxes& a) {
    auto row = [](double px, double py, double pz, const double (&axis)[3]) {
        return term(px, axis[0]) + term(py, axis[1]) + term(pz, axis[2]);
    };
    return {row(p.xx, p.xy, p.zx, a.x), row(p.xx, p.xy, p.zx, a.y), row(p.yx, p.yy, p.zy, a.x),
            row(p.yx, p.yy, p.zy, a.y), p.x0, p.y0, row(p.xx, p.xy, p.zx, a.z), row(p.yx, p.yy, p.zy, a.z)};
}

dxf_placement withOrigin(dxf_placement q, const dxf_placement& p, double x, double y) {
    q.x0 = term(p.xx, x) + term(p.xy, y) + p.x0;
    q.y0 = term(p.yx, x) + term(p.yy, y) + p.y0;
    return q;
}

namespace {

// Counts the objects LIST does not hold as they would be drawn, those on
// layers that would show them: with OTHERS those on layers other than 0,
// with ZERO those on layer 0, which take the layer of LAYER_KEY.
void countUnkept(PaintWalk& w, const EntityList& list, bool others, bool zero, uint32_t layerKey) {
    LeftOutCount& count = *w.leftOut;
    for (const UnkeptObjects& objects : list.unkept) {
        const bool onZero = isLayerZero(w, objects.layerKey);
        if (!(onZero ? zero : others)) continue;
        if (!shows(w.d, onZero ? layerKey : objects.layerKey, objects.colour)) continue;
        if (objects.what == kRefusedRecord) {
            count.pastTableLimits += objects.count;
            continue;
        }
        if (count.passedOver.size() <= objects.what) count.passedOver.resize(size_t(objects.what) + 1);
        count.passedOver[objects.what] += objects.count;
    }
}

// Counts the ATTRIBs of the INSERT of H (on the layer it takes) that their
// layers would show: those on layer 0 take the INSERT's layer.
void countAttributes(PaintWalk& w, const dxf_entity_header& h) {
    const std::vector<InsertAttributes>& all = w.d.attributes;
    auto run = std::lower_bound(all.begin(), all.end(), h.key,
                                [](const InsertAttributes& a, int32_t key) { return a.insertKey < key; });
    for (; run != all.end() && run->insertKey == h.key; ++run) {
        if (shows(w.d, isLayerZero(w, run->layerKey) ? h.layer_key : run->layerKey, run->colour))
            w.leftOut->attributes += run->count;
    }
}

// Whether the POINT of H is a dimension's definition point, which no sheet
// shows: one on the layer DEFPOINTS (the layer it takes, defined or not), or
// one of a block the drawing generated for a DIMENSION.
bool definitionPoint(const PaintWalk& w, const dxf_entity_header& h) {
    if (w.inGeneratedBlock || w.onUndefinedDefpoints) return true;
    const dxf_layer_record* layer = layerByKey(w.d, static_cast<int32_t>(h.layer_key));
    return layer && dxf_same_name(layer->name, "DEFPOINTS");
}

// Notes LOSS (TextLoss), what the paint of the text of H lost, each text
// once. The measures of the frame draw at a scale of their own: theirs are
// not counted.
void countTextLoss(PaintWalk& w, const dxf_entity_header& h, unsigned loss) {
    if (loss == kTextDrawn || !w.leftOut || w.out.measures_only()) return;
    if (w.frame && w.frame->holding()) {
        // Counted with its entity where that is drawn.
        w.frame->textLosses.push_back({h.key, loss});
        return;
    }
    if (loss & kTextTooSmall) w.leftOut->textsTooSmall.insert(h.key);
    if (loss & kTextPastWidthScale) w.leftOut->textsPastWidthScale.insert(h.key);
}

// What COUNT tells, by keyword where it counts kinds.
dxf_left_out leftOutOf(const LeftOutCount& count, const dxf_drawing_data& d) {
    std::map<std::string, uint64_t> kinds;
    for (uint16_t kind = 0; kind < std::size(count.storedKinds); ++kind) {
        const char* keyword = dxf_kind_keyword(kind);
        if (count.storedKinds[kind] != 0 && keyword) kinds[keyword] += count.storedKinds[kind];
    }
    for (size_t i = 0; i < count.passedOver.size() && i < d.passedOverKinds.size(); ++i) {
        if (count.passedOver[i] != 0) kinds[d.passedOverKinds[i]] += count.passedOver[i];
    }
    if (count.attributes != 0) kinds["ATTRIB"] += count.attributes;
    dxf_left_out out;
    out.kinds.assign(kinds.begin(), kinds.end());
    std::stable_sort(out.kinds.begin(), out.kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    out.hatch_spline_edges = count.hatchSplineEdges;
    out.dense_hatch_patterns = count.denseHatchPatterns;
    out.texts_too_small = count.textsTooSmall.size();
    out.texts_past_width_scale = count.textsPastWidthScale.size();
    out.past_paint_limit = count.pastPaintLimit;
    out.past_nesting_limit = count.pastNestingLimit;
    out.past_largest_double = count.pastLargestDouble;
    out.past_table_limits = count.pastTableLimits;
    return out;
}

}  // namespace

Extrusion planeAxes(const double extrusion[3], PlaneAxes& a) {
    a = PlaneAxes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double x = extrusion[0], y = extrusion[1], z = extrusion[2];
    // No direction at all (none written, or not a number) is the default.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return Extrusion::Up;
    if (x == 0 && y == 0) {
        if (z >= 0) return Extrusion::Up;
        a.x[0] = -1;
        a.z[2] = -1;
        return Extrusion::Mirrored;
    }
    // A unit vector, whatever the size written.
    const auto unit = [](double(&v)[3]) {
        const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v) c /= length;
    };
    double n[3] = {x, y, z};
    scaledToLargest(n);
    unit(n);
    // The x axis: Wy x N near the z axis, else Wz x N.
    constexpr double kNear = 1.0 / 64;
    double ax[3];
    if (std::fabs(n[0]) < kNear && std::fabs(n[1]) < kNear) {
        ax[0] = n[2], ax[1] = 0, ax[2] = -n[0];
    } else {
        ax[0] = -n[1], ax[1] = n[0], ax[2] = 0;
    }
    unit(ax);
    double ay[3];
    cross(n, ax, ay);
    unit(ay);
    for (int i = 0; i < 3; ++i) {
        a.x[i] = ax[i];
        a.y[i] = ay[i];
        a.z[i] = n[i];
    }
    return Extrusion::Tilted;
}

Extrusion extrusionOf(const dxf_entity_header& h, const void* record, PlaneAxes* axes) {
    PlaneAxes own;
    if (!inOwnPlane(h, record)) {
        if (axes) planeAxes(kUp, *axes);
        return Extrusion::Up;
    }
    return planeAxes(h.extrusion, axes ? *axes : own);
}

double elevationOf(uint16_t kind, const void* record) {
    switch (kind) {
    case DXF_ENTITY_CIRCLE: return static_cast<const dxf_circle*>(record)->cz;
    case DXF_ENTITY_ARC: return static_cast<const dxf_arc*>(record)->cz;
    case DXF_ENTITY_TEXT: return static_cast<const dxf_text*>(record)->z;
    case DXF_ENTITY_MTEXT: return static_cast<const dxf_mtext*>(record)->z;
    case DXF_ENTITY_LWPOLYLINE: return static_cast<const dxf_lwpolyline*>(record)->elevation;
    case DXF_ENTITY_POLYLINE: {
        // 3-D polylines and meshes carry the z of each vertex.
        const auto& polyline = *static_cast<const dxf_polyline*>(record);
        return (polyline.flags & (8 | 16 | 64)) != 0 ? 0 : polyline.elevation;
    }
    case DXF_ENTITY_HATCH: return static_cast<const dxf_hatch*>(record)->elevation;
    default: return 0;
    }
}

std::pair<size_t, size_t> farthestApart(const PlacedPoint* points, size_t count) {
    std::pair<size_t, size_t> ends{0, 0};
    double farthest = -1;
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = i + 1; k < count; ++k) {
            const double d = std::hypot(points[i].x - points[k].x, points[i].y - points[k].y);
            if (d > farthest) farthest = d, ends = {i, k};
        }
    }
    return ends;
}

dxf_logical_point toLogical(const dxf_placement& p, double x, double y) {
    const double px = term(p.xx, x) + term(p.xy, y) + p.x0;
    const double py = term(p.yx, x) + term(p.yy, y) + p.y0;
    return {logicalValue(px * drawingScale), logicalValue(py * drawingScale)};
}

dxf_logical_point toLogical(const dxf_placement& p, double x, double y, double z) {
    if (p.zx == 0 && p.zy == 0) return toLogical(p, x, y);
    const double px = term(p.xx, x) + term(p.xy, y) + term(p.zx, z) + p.x0;
    const double py = term(p.yx, x) + term(p.yy, y) + term(p.zy, z) + p.y0;
    return {logicalValue(px * drawingScale), logicalValue(py * drawingScale)};
}

int32_t lengthToLogical(const dxf_placement& p, double length) {
    const double factor = p.yx == 0 ? std::fabs(p.xx) : std::hypot(p.xx, p.yx);
    return dxf_to_logical(drawingScale * (length * factor));
}

double placedAngle(const dxf_placement& p, double radians) {
    if (keepsAngles(p)) return radians;
    const double c = std::cos(radians), s = std::sin(radians);
    return std::atan2(p.yx * c + p.yy * s, p.xx * c + p.xy * s);
}

double placedDegrees(const dxf_placement& p, double degrees) {
    if (keepsAngles(p)) return degrees;
    return placedAngle(p, degrees * kToRadians) * kToDegrees;
}

double lengthFactor(const dxf_placement& p, double degrees) {
    if (keepsAngles(p)) return p.xx;
    const double c = std::cos(degrees * kToRadians), s = std::sin(degrees * kToRadians);
    return std::hypot(p.xx * c + p.xy * s, p.yx * c + p.yy * s);
}

uint16_t degreesToUnits(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    return static_cast<uint16_t>(dxf_to_logical(r * kAngleUnits) & 0xFFFF);
}

void line(dxf_paint_target& out, dxf_logical_point a, dxf_logical_point b) {
    const dxf_logical_point points[2] = {a, b};
    out.polyline(points, 2);
}

namespace {

// A * D - B * C, rounded once: the error of B * C, found with a fused
// multiply-add, is put back.
double exactCross(double a, double b, double c, double d) {
    const double bc = b * c;
    const double error = std::fma(-b, c, bc);
    return std::fma(a, d, -bc) + error;
}

// The power of two that brings values whose largest part is LARGEST below
// 2^128, so that products of two of them, and of those, stay doubles; 0
// where they lie below it already.
int bigExponent(double largest) { return largest > 0x1p128 ? std::ilogb(largest) : 0; }

// Liang-Barsky: the part T0 to T1 of the line from (SX, SY) along (DX, DY)
// (0 at its start, 1 at its end) that lies within LOW_X to HIGH_X and
// LOW_Y to HIGH_Y; false where none does. SIDES gets, for the sides low x,
// high x, low y and high y in turn, how fast the line comes nearer to that
// side along its way (negative: it comes in by it) and its room to it.
bool clipToBox(double sx, double sy, double dx, double dy, double lowX, double highX, double lowY, double highY,
               double (&sides)[4][2], double& t0, double& t1) {
    const double all[4][2] = {{-dx, sx - lowX}, {dx, highX - sx}, {-dy, sy - lowY}, {dy, highY - sy}};
    std::copy(&all[0][0], &all[0][0] + 8, &sides[0][0]);
    t0 = 0, t1 = 1;
    for (const auto& side : sides) {
        const double along = side[0], room = side[1];
        if (along == 0) {
            if (room < 0) return false;
            continue;
        }
        const double t = room / along;
        if (along < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Cuts the placed line from (AX, AY) to (BX, BY) to the logical range
// (lineCut) along its direction; false where it lies wholly past it.
bool cutPlaced(dxf_paint_target& out, double& ax, double& ay, double& bx, double& by) {
    out.past_logical_range();
    double sides[4][2], t0, t1;
    const double dx = bx - ax, dy = by - ay;
    const CutBox& box = lineCut;
    if (!clipToBox(ax, ay, dx, dy, box.x0, box.x1, box.y0, box.y1, sides, t0, t1)) return false;
    const double sx = ax, sy = ay;
    ax = sx + t0 * dx;
    ay = sy + t0 * dy;
    bx = sx + t1 * dx;
    by = sy + t1 * dy;
    return true;
}

// The line from (x1, y1, z1) to (x2, y2, z2) through P where a placed end
// lies past the logical range (or where placing it passed the largest
// double). Placed ends that far out have lost the line's course and the
// placement's offset, so the line is cut in the drawing's coordinates
// instead: against the logical range mapped back there, the crossings
// found from the line's equation, dy * X - dx * Y = K, whose constant K is
// the cross product of its ends, summed from exact 2x2 determinants of
// the block's coordinates. A line keeps there the course its own numbers
// give it, however far its ends lie. Values that far out are scaled by
// powers of two (exactly) so that no product leaves the doubles. AX to BY
// are the ends as placed, used where they lie within the range. False
// where nothing is drawn because the placement passes the largest double.
bool placedFarLine(dxf_paint_target& out, const dxf_placement& p, double x1, double y1, double x2, double y2,
                   double z1, double z2, double ax, double ay, double bx, double by) {
    const bool tilted = p.zx != 0 || p.zy != 0;
    if (!tilted) z1 = z2 = 0;
    bool finite = true;
    for (const double v : {x1, y1, z1, x2, y2, z2, p.xx, p.xy, p.yx, p.yy, p.zx, p.zy, p.x0, p.y0})
        finite = finite && std::isfinite(v);
    const bool placedFinite = std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by);
    if (!finite) {
        // Values that are not numbers, or infinite, as the file gives them:
        // drawn where they saturate, or, where the placement passes them
        // over, cut off along the line as placed.
        if (placedFinite && !cutPlaced(out, ax, ay, bx, by)) return true;
        line(out, {dxf_to_logical(ax), dxf_to_logical(ay)}, {dxf_to_logical(bx), dxf_to_logical(by)});
        return true;
    }
    out.past_logical_range();
    const double scale = drawingScale;
    const int k = bigExponent(std::max({std::fabs(x1), std::fabs(y1), std::fabs(z1), std::fabs(x2), std::fabs(y2),
                                        std::fabs(z2)}));
    const int j = bigExponent(
        std::max({std::fabs(p.xx), std::fabs(p.xy), std::fabs(p.yx), std::fabs(p.yy), std::fabs(p.zx), std::fabs(p.zy)}));
    const int shift = j + k;
    x1 = std::scalbn(x1, -k), y1 = std::scalbn(y1, -k), z1 = std::scalbn(z1, -k);
    x2 = std::scalbn(x2, -k), y2 = std::scalbn(y2, -k), z2 = std::scalbn(z2, -k);
    const double xx = std::scalbn(p.xx, -j), xy = std::scalbn(p.xy, -j), yx = std::scalbn(p.yx, -j),
                 yy = std::scalbn(p.yy, -j), zx = std::scalbn(p.zx, -j), zy = std::scalbn(p.zy, -j);
    const double ox = std::scalbn(p.x0, -shift), oy = std::scalbn(p.y0, -shift);
    // The logical range in the drawing's coordinates, scaled alike; a held
    // frame's box scaled first, its sides lying near the largest double.
    const CutBox& box = lineCut;
    double lowX, highX, lowY, highY;
    if (!box.frame) {
        lowX = lowY = std::scalbn(kLogicalLow / scale, -shift);
        highX = highY = std::scalbn(kLogicalHigh / scale, -shift);
    } else {
        lowX = std::scalbn(box.x0, -shift) / scale, highX = std::scalbn(box.x1, -shift) / scale;
        lowY = std::scalbn(box.y0, -shift) / scale, highY = std::scalbn(box.y1, -shift) / scale;
    }
    // The ends and the direction, in the drawing's (scaled) coordinates.
    const double sx = xx * x1 + xy * y1 + zx * z1 + ox, sy = yx * x1 + yy * y1 + zy * z1 + oy;
    const double ex = x2 - x1, ey = y2 - y1, ez = z2 - z1;
    const double dx = xx * ex + xy * ey + zx * ez, dy = yx * ex + yy * ey + zy * ez;
    // The cross product of the ends: that of their parts in the block,
    // each pair of the block's axes spanning its own area, and the offset's.
    const double spanned = exactCross(xx, xy, yx, yy) * exactCross(x1, y1, x2, y2) +
                           (tilted ? exactCross(xy, zx, yy, zy) * exactCross(y1, z1, y2, z2) +
                                         exactCross(zx, xx, zy, yx) * exactCross(z1, x1, z2, x2)
                                   : 0.0);
    const double constant = spanned + (ox * dy - oy * dx);
    const bool pastDouble = !placedFinite;
    if (!(std::isfinite(lowX) && std::isfinite(highX) && std::isfinite(lowY) && std::isfinite(highY) &&
          std::isfinite(sx) && std::isfinite(sy) && std::isfinite(dx) && std::isfinite(dy) &&
          std::isfinite(constant)))
        return !pastDouble;
    // Liang-Barsky on the ends as placed roughly: whether the line reaches
    // the range, and whether it starts or ends within it.
    double sides[4][2], t0, t1;
    if (!clipToBox(sx, sy, dx, dy, lowX, highX, lowY, highY, sides, t0, t1)) return !pastDouble;
    // Where the line crosses the sides, from its equation: it enters the
    // range where it crosses the last of the sides it comes in by, along
    // its direction, and leaves where it crosses the first of the others.
    // Ends placed so roughly cannot tell those apart near a corner.
    double enterX = 0, enterY = 0, leaveX = 0, leaveY = 0;
    double enterAt = -INFINITY, leaveAt = INFINITY;
    for (int side = 0; side < 4; ++side) {
        const double along = sides[side][0];
        if (along == 0) continue;
        const double edge = side == 0 ? lowX : side == 1 ? highX : side == 2 ? lowY : highY;
        const double x = side < 2 ? edge : (dx * edge + constant) / dy;
        const double y = side < 2 ? (dy * edge - constant) / dx : edge;
        const double at = dx * x + dy * y;
        if (along < 0 && at > enterAt) enterAt = at, enterX = x, enterY = y;
        if (along > 0 && at < leaveAt) leaveAt = at, leaveX = x, leaveY = y;
    }
    const auto logical = [&](double x, double y) -> dxf_logical_point {
        return {dxf_to_logical(std::scalbn(std::clamp(x, lowX, highX), shift) * scale),
                dxf_to_logical(std::scalbn(std::clamp(y, lowY, highY), shift) * scale)};
    };
    const dxf_logical_point a =
        t0 == 0 ? dxf_logical_point{dxf_to_logical(ax), dxf_to_logical(ay)} : logical(enterX, enterY);
    const dxf_logical_point b =
        t1 == 1 ? dxf_logical_point{dxf_to_logical(bx), dxf_to_logical(by)} : logical(leaveX, leaveY);
    line(out, a, b);
    return true;
}

}  // namespace

void placedLine(PaintWalk& w, const dxf_placement& p, double x1, double y1, double x2, double y2, double z1,
                double z2) {
    double ax = term(p.xx, x1) + term(p.xy, y1), ay = term(p.yx, x1) + term(p.yy, y1);
    double bx = term(p.xx, x2) + term(p.xy, y2), by = term(p.yx, x2) + term(p.yy, y2);
    if (p.zx != 0 || p.zy != 0) {
        ax += term(p.zx, z1);
        ay += term(p.zy, z1);
        bx += term(p.zx, z2);
        by += term(p.zy, z2);
    }
    ax = (ax + p.x0) * drawingScale;
    ay = (ay + p.y0) * drawingScale;
    bx = (bx + p.x0) * drawingScale;
    by = (by + p.y0) * drawingScale;
    const CutBox& box = lineCut;
    auto inside = [](double v, double low, double high) { return v >= low && v <= high; };
    if (!(inside(ax, box.x0, box.x1) && inside(ay, box.y0, box.y1) && inside(bx, box.x0, box.x1) &&
          inside(by, box.y0, box.y1))) {
        if (!placedFarLine(w.out, p, x1, y1, x2, y2, z1, z2, ax, ay, bx, by)) w.placedPastDouble = true;
        return;
    }
    line(w.out, {dxf_to_logical(ax), dxf_to_logical(ay)}, {dxf_to_logical(bx), dxf_to_logical(by)});
}

void polygon(dxf_paint_target& out, const dxf_logical_point* points, size_t count) {
    if (count >= 3) out.polygon(points, count);
}

PlacedEllipse placedEllipse(const dxf_placement& p, double cx, double cy, double radius, double start, double end,
                            bool full, EllipseMap* known) {
    if (p.xx * p.xy + p.yx * p.yy != 0) {
        // A map whose axes are not square to each other (a plane seen
        // tilted, a stretched block turned in another): the circle maps to
        // the ellipse of its singular values, R(phi) diag(sx, sy) R(theta),
        // along which the angles turn by theta (and run back where sy, the
        // map mirroring, is negative).
        EllipseMap own;
        EllipseMap& m = known ? *known : own;
        if (!(m.known && m.xx == p.xx && m.xy == p.xy && m.yx == p.yx && m.yy == p.yy)) {
            const double e = (p.xx + p.yy) / 2, f = (p.xx - p.yy) / 2, g = (p.yx + p.xy) / 2, h = (p.yx - p.xy) / 2;
            const double q = std::hypot(e, h), r = std::hypot(f, g);
            m = {p.xx, p.xy, p.yx, p.yy, q + r, q - r, (std::atan2(h, e) + std::atan2(g, f)) / 2 * kToDegrees,
                 (std::atan2(h, e) - std::atan2(g, f)) / 2 * kToDegrees, true};
        }
        double from = start + m.theta, to = end + m.theta;
        if (m.sy < 0) {
            from = -(end + m.theta);
            to = -(start + m.theta);
        }
        return {toLogical(p, cx, cy), dxf_to_logical(drawingScale * (radius * m.sx)),
                dxf_to_logical(drawingScale * (radius * std::fabs(m.sy))), full ? uint16_t(0) : degreesToUnits(from),
                full ? uint16_t(0) : degreesToUnits(to), degreesToUnits(m.phi)};
    }
    const double a = p.yx == 0 ? std::fabs(p.xx) : std::hypot(p.xx, p.yx);
    const double b = p.xy == 0 ? std::fabs(p.yy) : std::hypot(p.xy, p.yy);
    const bool mirrored = p.xx * p.yy - p.xy * p.yx < 0;
    const double tilt = (p.yx == 0 && p.xx >= 0) ? 0.0 : std::atan2(p.yx, p.xx) * kToDegrees;
    if (mirrored) {
        const double s = start;
        start = -end;
        end = -s;
    }
    const int32_t major = dxf_to_logical(drawingScale * (radius * a));
    const int32_t minor = a == b ? major : dxf_to_logical(drawingScale * (radius * b));
    return {toLogical(p, cx, cy), major, minor, full ? uint16_t(0) : degreesToUnits(start),
            full ? uint16_t(0) : degreesToUnits(end), degreesToUnits(tilt)};
}

void paintArc(dxf_paint_target& out, const dxf_placement& p, bool filled, double cx, double cy, double radius,
              double start, double end, bool full, EllipseMap* map) {
    const PlacedEllipse e = placedEllipse(p, cx, cy, radius, start, end, full, map);
    if (e.minor != 0 || e.major == 0) {
        out.ellipse(filled, e.centre, e.major, e.minor, e.start, e.end, e.tilt);
        return;
    }
    // Flat to less than a unit across (a plane seen edge on): the line it
    // covers along its major axis, from the least to the most its angles
    // reach along it.
    constexpr double kUnit = kTurn / 65536;
    const double from = e.start * kUnit;
    double to = e.end * kUnit;
    if (to <= from) to += kTurn;
    double low = std::min(std::cos(from), std::cos(to)), high = std::max(std::cos(from), std::cos(to));
    for (double turn = std::ceil(from / M_PI) * M_PI; turn < to; turn += M_PI) {
        const double c = std::cos(turn);
        low = std::min(low, c);
        high = std::max(high, c);
    }
    const double along = e.tilt * kUnit, ux = std::cos(along) * e.major, uy = std::sin(along) * e.major;
    line(out, {dxf_to_logical(e.centre.x + low * ux), dxf_to_logical(e.centre.y + low * uy)},
         {dxf_to_logical(e.centre.x + high * ux), dxf_to_logical(e.centre.y + high * uy)});
}

namespace {

// 0xRRGGBB, white painted black on the white sheet.
void setRgb(dxf_paint_target& out, uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (rgb == 0xFFFFFF) rgb = 0;
    out.colour(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// Palette colour C, or the true colour TRUE_COLOUR (0x01RRGGBB) where set.
void setColour(dxf_paint_target& out, int c, uint32_t trueColour) {
    if (trueColour != 0) {
        setRgb(out, trueColour);
    } else {
        setPaletteColour(out, c);
    }
}

}  // namespace

void setPaletteColour(dxf_paint_target& out, int c) { setRgb(out, dxf_palette[c & 0xFF]); }

void setPartColour(PaintWalk& w, int colour, int32_t trueColour) {
    if (trueColour >= 0) {
        setRgb(w.out, static_cast<uint32_t>(trueColour));
    } else if (colour == 0) {
        setColour(w.out, w.byBlockColour, w.byBlockTrueColour);
    } else if (colour == 256) {
        dxf_entity_header h{};
        h.layer_key = w.layerKey;
        h.colour = 256;
        bool off = false;
        uint32_t layerTrue = 0;
        const int c = resolveColour(w.d, h, &off, &layerTrue);
        setColour(w.out, c < 0 ? 0 : c, layerTrue);
    } else if (colour > 0 && colour < 256) {
        setPaletteColour(w.out, colour);
    } else {
        setColour(w.out, w.colour, w.trueColour);
    }
}

void paintBlock(PaintWalk& w, BlockSlot& block, int colour, uint32_t layerKey, const dxf_placement& p) {
    const int32_t key = block.record.key;
    // A block inside itself, or nested past the limit, paints nothing more:
    // its entities are counted, each time.
    if (w.active.size() >= static_cast<size_t>(kMaxBlockDepth) ||
        std::find(w.active.begin(), w.active.end(), key) != w.active.end()) {
        if (w.leftOut) w.leftOut->pastNestingLimit += block.list.count;
        return;
    }
    w.active.push_back(key);
    // A walk that counts what it leaves out counts each block once: its
    // entities on layer 0 the first time they take a layer that shows them.
    const bool outerCounting = w.counting, outerGenerated = w.inGeneratedBlock;
    const bool countOthers = w.leftOut && block.leftOutPaint != w.leftOut->paint;
    const bool countZero = w.leftOut && block.leftOutZeroPaint != w.leftOut->paint && shows(w.d, layerKey);
    if (countOthers) block.leftOutPaint = w.leftOut->paint;
    if (countZero) block.leftOutZeroPaint = w.leftOut->paint;
    if (countOthers || countZero) countUnkept(w, block.list, countOthers, countZero, layerKey);
    w.inGeneratedBlock = block.generated;
    const bool insertOnUndefinedDefpoints = w.onUndefinedDefpoints;
    // What the entities of colour 0 take: the colour of the INSERT or
    // DIMENSION painting the block, its true colour with it.
    const int outerByBlock = w.byBlockColour;
    const uint32_t outerByBlockTrue = w.byBlockTrueColour, byBlockTrue = w.trueColour;
    w.byBlockColour = colour;
    w.byBlockTrueColour = byBlockTrue;
    // An arrowhead's dot is painted as its circle, filled: the solids that
    // fill it in the block are not painted one by one.
    forEachEntityByDots(block.list, [&](const dxf_entity_header& stored, const void* record, const DotRecords* dot) {
        const uint64_t records = 1 + (dot ? dot->solids : 0);
        if (w.blockPaints >= kMaxBlockEntityPaints) {
            if (w.leftOut) w.leftOut->pastPaintLimit += records;
            return;
        }
        w.blockPaints += records;
        dxf_entity_header header = stored;
        if (header.colour == 0) {
            header.colour = static_cast<int16_t>(colour);
            header.true_colour = byBlockTrue;
        }
        const bool onZero = isLayerZero(w, header.layer_key);
        if (onZero) header.layer_key = layerKey;
        w.counting = onZero ? countZero : countOthers;
        w.onUndefinedDefpoints = onZero ? insertOnUndefinedDefpoints : onUndefinedDefpoints(w.d, stored);
        w.filledCircle = dot != nullptr;
        paintEntity(w, header, record, p);
        w.filledCircle = false;
    });
    w.counting = outerCounting;
    w.inGeneratedBlock = outerGenerated;
    w.onUndefinedDefpoints = insertOnUndefinedDefpoints;
    w.byBlockColour = outerByBlock;
    w.byBlockTrueColour = outerByBlockTrue;
    w.active.pop_back();
}

namespace {

// On a held frame's sheet each entity is drawn whole or left out and told,
// but an INSERT, whose entities are each on their own: once, where its
// painter has not told it already. Out of line: the usual paint passes it by.
[[gnu::noinline]] void paintHeld(PaintWalk& w, const dxf_entity_header& h, const void* record,
                                 const dxf_placement& outer) {
    const auto told = [&] {
        return w.leftOut ? w.leftOut->pastLargestDouble +
                               (h.kind < std::size(w.leftOut->storedKinds) ? w.leftOut->storedKinds[h.kind] : 0)
                         : 0;
    };
    const uint64_t before = told();
    w.placedPastDouble = false;
    w.frame->begin();
    paintEntity(w, h, record, outer);
    const bool leftOut = w.frame->end(w.placedPastDouble);
    w.placedPastDouble = false;
    if (!leftOut) {
        dxf_entity_header text = h;
        for (const auto& [key, loss] : w.frame->textLosses) {
            text.key = key;
            countTextLoss(w, text, loss);
        }
    }
    if (leftOut && w.leftOut && told() == before) w.leftOut->pastLargestDouble += 1;
}

// Tells once the entity of which something could not be placed
// (PaintWalk::placedPastDouble); on a held frame's sheet, paintHeld does.
[[gnu::noinline]] void tellUnplaced(PaintWalk& w) {
    if (w.frame && w.frame->holding()) return;
    w.placedPastDouble = false;
    if (w.leftOut) w.leftOut->pastLargestDouble += 1;
}

}  // namespace

void paintEntity(PaintWalk& w, const dxf_entity_header& h, const void* record, const dxf_placement& outer) {
    if (w.frame && !w.frame->holding() && h.kind != DXF_ENTITY_INSERT) {
        paintHeld(w, h, record, outer);
        return;
    }
    // Neither a hidden entity nor one the file marks invisible is drawn;
    // the latter is no loss either.
    if (h.hidden || h.invisible) return;
    // An INSERT on a layer that is off hides only what takes its layer: the
    // entities of its block on other layers are drawn.
    bool off = false;
    uint32_t layerTrue = 0;
    const int c = resolveColour(w.d, h, h.kind == DXF_ENTITY_INSERT ? &off : nullptr, &layerTrue);
    if (c < 0) return;
    const dxf_ltype_record* ltype = ltypeByKey(w.d, static_cast<int32_t>(h.ltype_key));
    dxf_paint_target& out = w.out;
    out.fill(false);
    out.line_pattern(1);
    // The entity's own true colour (group 420) is drawn as itself; one by
    // layer without its own takes its layer's, and what is by block in the
    // block it inserts takes it with it.
    w.colour = c;
    w.trueColour = h.true_colour != 0 ? h.true_colour : layerTrue;
    w.layerKey = h.layer_key;
    setColour(out, c, w.trueColour);
    if (ltype && h.kind != DXF_ENTITY_TEXT) out.line_pattern(dxf_line_pattern(ltype->name));

    const dxf_placement p = entityPlacement(w, outer, h, record);

    switch (h.kind) {
    case DXF_ENTITY_LINE: paintLine(w, h, *static_cast<const dxf_line*>(record), ltype, ltype != nullptr, p); break;
    case DXF_ENTITY_CIRCLE: paintCircle(w, *static_cast<const dxf_circle*>(record), p, w.filledCircle); break;
    case DXF_ENTITY_ARC: paintArcEntity(w, *static_cast<const dxf_arc*>(record), p); break;
    case DXF_ENTITY_SOLID: paintSolid(w, *static_cast<const dxf_solid*>(record), p); break;
    case DXF_ENTITY_POLYLINE:
        if (!paintPolyline(w, *static_cast<const dxf_polyline*>(record), p) && w.counting)
            w.leftOut->storedKinds[h.kind] += 1;
        break;
    case DXF_ENTITY_LWPOLYLINE: paintLwpolyline(w, *static_cast<const dxf_lwpolyline*>(record), p); break;
    case DXF_ENTITY_SPLINE: {
        if (!paintSpline(w, *static_cast<const dxf_spline*>(record), p) && w.counting)
            w.leftOut->storedKinds[h.kind] += 1;
        break;
    }
    case DXF_ENTITY_TEXT: countTextLoss(w, h, paintText(w, *static_cast<const dxf_text*>(record), p)); break;
    case DXF_ENTITY_MTEXT:
        countTextLoss(w, h, paintMtext(w, *static_cast<const dxf_mtext*>(record), h.extrusion, p));
        break;
    case DXF_ENTITY_HATCH: {
        const auto& hatch = *static_cast<const dxf_hatch*>(record);
        if (w.counting && hatch.spline_edges > 0) w.leftOut->hatchSplineEdges += uint64_t(hatch.spline_edges);
        // A hatch filled past the paint's share of marks is told each time,
        // as the paint's limits are.
        const HatchDrawn drawn = paintHatch(w, hatch, p);
        if (w.leftOut && (drawn == HatchDrawn::PastPaintShare || (drawn == HatchDrawn::Dense && w.counting)))
            w.leftOut->denseHatchPatterns += 1;
        break;
    }
    case DXF_ENTITY_DIMENSION: paintDimension(w, h, *static_cast<const dxf_dimension*>(record), c, p); break;
    case DXF_ENTITY_INSERT: {
        const auto& insert = *static_cast<const dxf_insert*>(record);
        if (w.counting && !w.d.attributes.empty()) countAttributes(w, h);
        BlockSlot* block = blockByName(w.d, insert.block);
        if (block) {
            const dxf_placement inner = insertPlacement(p, insert, block->record);
            if (!passesLargestDouble(p, insert, block->record, inner)) {
                paintBlock(w, *block, c, h.layer_key, inner);
            } else if (w.frame && w.frame->holding()) {
                // Inside an entity a held frame's sheet draws whole or
                // leaves out (a DIMENSION's arrow): told with it.
                w.placedPastDouble = true;
            } else if (w.leftOut) {
                w.leftOut->pastLargestDouble += block->list.count;
            }
        }
        break;
    }
    case DXF_ENTITY_POINT:  // not painted; a dimension's definition point goes untold
        if (w.counting && !definitionPoint(w, h)) w.leftOut->storedKinds[h.kind] += 1;
        break;
    default:  // ELLIPSE is not painted
        if (w.counting && h.kind < std::size(w.leftOut->storedKinds)) w.leftOut->storedKinds[h.kind] += 1;
        break;
    }
    // What could not be placed is told once for its entity.
    if (w.placedPastDouble) tellUnplaced(w);
}

}  // namespace dxf_detail

using namespace dxf_detail;

int32_t dxf_to_logical(double value) {
    return logicalValue(value);
}

int32_t dxf_line_pattern(const char* name) {
    if (!name) return 1;
    for (const PatternName& entry : kPatterns) {
        if (std::strcmp(entry.name, name) == 0) return entry.pattern;
    }
    return 1;
}

namespace {

// Paints the main list of D on TARGET through PLACEMENT; on a held frame's
// sheet through FRAME, TARGET.
int paintMain(dxf_drawing_data* d, int32_t value, dxf_paint_target& target, const dxf_placement& placement,
              FrameFilter* frame) {
    if (!d) return 0;
    if (d->view.state == 0) return 1;
    d->leftOutKnown = false;
    try {
        PaintWalk walk{*d, target, value, {}, 0};
        walk.frame = frame;
        LeftOutCount leftOut;
        leftOut.paint = ++d->paints;
        walk.leftOut = &leftOut;
        walk.counting = true;
        countUnkept(walk, d->main, true, true, static_cast<uint32_t>(walk.layerZero));
        forEachEntity(d->main, [&](const dxf_entity_header& header, const void* record) {
            if (inPaperSpace(header)) return;
            walk.onUndefinedDefpoints = onUndefinedDefpoints(*d, header);
            paintEntity(walk, header, record, placement);
        });
        d->leftOut = leftOutOf(leftOut, *d);
        d->leftOutKnown = true;
    } catch (...) {
        return 0;
    }
    return 1;
}

// The box in logical units of the frame of D, held to the largest double's
// width, on its sheet painted at drawingScale with the drawing coordinate
// (X, Y) at the logical origin; false where its frame is not held (or not
// current).
bool heldFrameBox(const dxf_drawing_data& d, double x, double y, CutBox& box) {
    if (!d.frameHeld || d.frame.revision != d.revision) return false;
    const dxf_bounds& f = d.frame.bounds;
    const double s = drawingScale;
    box = {(f.left - x) * s - 0.5, (f.bottom - y) * s - 0.5, (f.right - x) * s + 0.5, (f.top - y) * s + 0.5, true};
    for (const double v : {box.x0, box.y0, box.x1, box.y1}) {
        if (!std::isfinite(v)) return false;
    }
    return box.x0 <= box.x1 && box.y0 <= box.y1;
}

}  // namespace

int dxf_drawing_paint_target(dxf_drawing drawing, int32_t value, dxf_paint_target& target,
                             const dxf_placement& placement) {
    return paintMain(dxf_drawing_pin(drawing), value, target, placement, nullptr);
}

int dxf_drawing_left_out(dxf_drawing drawing, dxf_left_out* out) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !out || !d->leftOutKnown) return 0;
    try {
        *out = d->leftOut;
    } catch (...) {
        return 0;
    }
    return 1;
}

int dxf_drawing_paint(dxf_drawing drawing, int32_t value, YT_Stream* stream) {
    return dxf_drawing_paint_from(drawing, value, stream, 0, 0);
}

int dxf_drawing_paint_from(dxf_drawing drawing, int32_t value, YT_Stream* stream, double x, double y) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!stream || !d) return 0;
    try {
        std::unique_ptr<dxf_paint_target> target = makeY2DTarget(*stream);
        dxf_placement shifted = kDxfIdentityPlacement;
        shifted.x0 = 0.0 - x;
        shifted.y0 = 0.0 - y;
        // A frame held to the largest double's width cuts lines to itself
        // and leaves out what else lies past it.
        CutBox box;
        if (heldFrameBox(*d, x, y, box)) {
            KeepPaintValues keep;
            lineCut = box;
            FrameFilter frame(*target, box);
            return paintMain(d, value, frame, shifted, &frame);
        }
        return paintMain(d, value, *target, shifted, nullptr);
    } catch (...) {
        return 0;
    }
}

int dxf_paint_entity(dxf_drawing drawing, int32_t value, dxf_paint_target& target, const dxf_entity_header& header,
                     const void* record, const dxf_placement& placement) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !record) return 0;
    try {
        PaintWalk walk{*d, target, value, {}, 0};
        paintEntity(walk, header, record, placement);
    } catch (...) {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- view

int dxf_view_set_area(dxf_drawing drawing, int32_t x, int32_t y, int32_t width, int32_t height) {
    dxf_view* v = dxf_drawing_view_pinned(dxf_drawing_pin(drawing));
    if (!v) return 0;
    // Sums wrap as the 32-bit fields do, without overflowing in C++.
    v->x0 = x;
    v->y0 = y;
    v->x1 = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width));
    v->y1 = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height));
    v->origin_x = 0;
    v->origin_y = 0;
    v->unit_factor = 20.0;
    v->zoom = 1.0;
    return 1;
}

int dxf_view_get(dxf_drawing drawing, dxf_view* out) {
    dxf_view* v = dxf_drawing_view_pinned(dxf_drawing_pin(drawing));
    if (!v || !out) return 0;
    *out = *v;
    return 1;
}

int dxf_view_set(dxf_drawing drawing, const dxf_view* in) {
    dxf_view* v = dxf_drawing_view_pinned(dxf_drawing_pin(drawing));
    if (!v || !in) return 0;
    *v = *in;
    v->max_y = v->origin_y + (double(v->y1) - double(v->y0)) / v->unit_factor / v->zoom;
    v->max_x = v->origin_x + (double(v->x1) - double(v->x0)) / v->unit_factor / v->zoom;
    return 1;
}

int dxf_view_fit(dxf_drawing drawing) {
    dxf_view* v = dxf_drawing_view_pinned(dxf_drawing_pin(drawing));
    dxf_bounds e;
    if (!v || !dxf_drawing_get_extents(drawing, &e)) return 0;
    const double h = double(v->y1) - double(v->y0);
    const double w = double(v->x1) - double(v->x0);
    const double zoom = std::min((h - 20) / ((e.top - e.bottom) * v->unit_factor),
                                 (w - 20) / (v->unit_factor * (e.right - e.left)));
    // Without bounded entities, or with extents of no size, there is nothing
    // to fit: the view stays as it is.
    if (!std::isfinite(zoom) || zoom <= 0) return 0;
    v->zoom = zoom;
    v->origin_y = e.bottom - (h / (v->unit_factor * zoom) - (e.top - e.bottom)) * 0.5;
    v->origin_x = e.left - (w / (v->unit_factor * zoom) - (e.right - e.left)) * 0.5;
    v->max_y = v->origin_y + h / zoom / v->unit_factor;
    v->max_x = v->origin_x + w / zoom / v->unit_factor;
    return 1;
}
