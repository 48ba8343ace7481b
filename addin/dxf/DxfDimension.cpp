// Dimension blocks: a DIMENSION that reaches the drawing without a block of
// its own gets one drawn from its points and its dimension style, built as
// for a linear dimension whatever its type.

#include "addin/dxf/DxfDimension.h"

#include <algorithm>
#include <cmath>

#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

namespace {

struct Point {
    double x, y;
};

// Foot of P on the dimension line through D with slope T (T not 0).
Point foot(Point p, Point d, double t) {
    const double u = 1.0 / t;
    const double x = (t * d.x + u * p.x + p.y - d.y) / (t + u);
    return Point{x, d.y + t * (x - d.x)};
}

struct ExtensionLine {
    Point nearEnd;  // at the origin, moved by the offset
    Point farEnd;   // beyond the foot, by the extension
};

ExtensionLine extensionLine(Point p, Point f, Point d, double t, double theta, double ext, double off) {
    if (t == 0) {
        return ExtensionLine{Point{p.x, p.y + std::copysign(off, d.y - p.y)},
                             Point{p.x, d.y + std::copysign(ext, d.y - p.y)}};
    }
    double ex;
    double ey;
    if (f.x == p.x && f.y == p.y) {
        // The origin lies on the dimension line: run across it.
        ex = -std::sin(theta);
        ey = std::cos(theta);
    } else {
        const double phi = std::atan((f.y - p.y) / (f.x - p.x));
        const double k = f.x > p.x ? 1.0 : -1.0;
        ex = k * std::cos(phi);
        ey = k * std::sin(phi);
    }
    return ExtensionLine{Point{p.x + off * ex, p.y + off * ey}, Point{f.x + ext * ex, f.y + ext * ey}};
}

// Characters of a text as shown: UTF-16 units of its decoded form.
size_t characterCount(const char* text) {
    return text ? dxf_text_to_utf16(text).size() : 0;
}

}  // namespace

void drawDimension(const DimensionInput& in, const DimensionStyle& style, DimensionSink& sink) {
    const Point p1{in.p1x, in.p1y};
    const Point p2{in.p2x, in.p2y};
    const Point d{in.dx, in.dy};
    const double theta = in.angle * kDegree;
    const double t = std::tan(theta);

    const Point f1 = t == 0 ? Point{p1.x, d.y} : foot(p1, d, t);
    const Point f2 = t == 0 ? Point{p2.x, d.y} : foot(p2, d, t);
    const ExtensionLine e1 = extensionLine(p1, f1, d, t, theta, style.extlineExtension, style.extlineOffset);
    const ExtensionLine e2 = extensionLine(p2, f2, d, t, theta, style.extlineExtension, style.extlineOffset);
    const Point m{(f1.x + f2.x) / 2, (f1.y + f2.y) / 2};

    sink.point(p1.x, p1.y);
    sink.point(p2.x, p2.y);

    sink.colour(style.dimlineColour);
    if (style.textVertical == 0) {
        const double w = 0.3 * style.textHeight * static_cast<double>(characterCount(in.text)) + 2 * style.textGap;
        const double s1 = f1.x - f2.x;
        const double s2 = f2.x - f1.x;
        const Point a1{m.x + w * std::copysign(std::cos(theta), s1), m.y + w * std::copysign(std::sin(theta), s1)};
        const Point a2{m.x + w * std::copysign(std::cos(theta), s2), m.y + w * std::copysign(std::sin(theta), s2)};
        sink.line(f1.x, f1.y, a1.x, a1.y);
        sink.line(a2.x, a2.y, f2.x, f2.y);
        sink.colour(style.textColour);
        sink.text(m.x, m.y, style.textHeight, in.angle);
    } else if (style.textVertical == 1) {
        sink.line(f1.x, f1.y, f2.x, f2.y);
        sink.colour(style.textColour);
        const double beta = (in.angle + 90) * kDegree;
        const double lift = style.textHeight / 2 + style.textGap;
        sink.text(m.x + lift * std::cos(beta), m.y + lift * std::sin(beta), style.textHeight, in.angle);
    }

    sink.colour(style.dimlineColour);
    const double dx = f2.x - f1.x;
    const double dy = f2.y - f1.y;
    double psi;
    if (dx != 0) {
        psi = std::atan(dy / dx);
    } else {
        // Vertical, or no length at all (then the arrowheads point along x).
        psi = dy > 0 ? kDimensionPi / 2 : dy < 0 ? -kDimensionPi / 2 : 0.0;
    }
    const double angle1 = f2.x >= f1.x ? psi + kDimensionPi : psi;
    const double angle2 = f2.x >= f1.x ? psi : psi + kDimensionPi;
    sink.arrowhead(f1.x, f1.y, angle1, style.arrowSize, style.arrow1, 1);
    sink.arrowhead(f2.x, f2.y, angle2, style.arrowSize, style.arrow2, 2);

    sink.colour(style.extlineColour);
    sink.line(e1.farEnd.x, e1.farEnd.y, e1.nearEnd.x, e1.nearEnd.y);
    sink.line(e2.farEnd.x, e2.farEnd.y, e2.nearEnd.x, e2.nearEnd.y);
}

namespace {

// Adds the pieces of a dimension to a block's entity list.
class BlockSink : public DimensionSink {
public:
    BlockSink(dxf_drawing_data& d, int32_t blockKey, const dxf_entity_header& header, const dxf_dimension& dimension,
              int32_t textStyleKey)
        : d_(d), blockKey_(blockKey), header_(header), dimension_(dimension), textStyleKey_(textStyleKey) {
        // The pieces are made from the dimension's points, which lie in the
        // drawing's own coordinates whatever its extrusion.
        header_.extrusion[0] = header_.extrusion[1] = 0;
        header_.extrusion[2] = 1;
    }

    void point(double x, double y) override {
        dxf_point p{x, y, 0};
        add(DXF_ENTITY_POINT, header_.colour, &p);
    }
    void colour(int colour) override { colour_ = clampInt16(colour); }
    void line(double x1, double y1, double x2, double y2) override {
        dxf_line l{};
        l.x1 = x1;
        l.y1 = y1;
        l.x2 = x2;
        l.y2 = y2;
        add(DXF_ENTITY_LINE, colour_, &l);
    }
    // A dimension's text is an MTEXT, its inline codes read: attached at
    // its middle centre to the point.
    void text(double x, double y, double height, double rotation) override {
        dxf_mtext m{};
        m.attachment = 5;
        m.x = x;
        m.y = y;
        m.height = height;
        m.rotation = rotation;
        if (const dxf_style_record* style = styleByKey(d_, textStyleKey_)) copyText(m.style, style->name);
        // The text in chunks of the size an MTEXT record holds.
        const std::string_view text(dimension_.text, strnlen(dimension_.text, sizeof dimension_.text));
        constexpr size_t kChunk = sizeof(dxf_mtext_chunk::text) - 1;
        std::vector<dxf_mtext_chunk> chunks(std::max<size_t>(1, (text.size() + kChunk - 1) / kChunk));
        for (size_t i = 0; i < chunks.size(); ++i) {
            const std::string_view part = text.substr(std::min(text.size(), i * kChunk), kChunk);
            std::memcpy(chunks[i].text, part.data(), part.size());
            chunks[i].text[part.size()] = 0;
            chunks[i].count = static_cast<int32_t>(chunks.size());
        }
        m.chunks = chunks.data();
        add(DXF_ENTITY_MTEXT, colour_, &m);
    }
    void arrowhead(double x, double y, double angle, double scale, const char* name, int index) override {
        dxf_entity_header h = header_;
        h.colour = colour_;
        dxf_add_arrowhead(&d_, blockKey_, &h, x, y, angle, scale, name, index);
    }

private:
    void add(uint16_t kind, int16_t colour, const void* record) {
        dxf_entity_header h = header_;
        h.kind = kind;
        h.colour = colour;
        dxf_entity_add_pinned(&d_, blockKey_, &h, record);
    }

    dxf_drawing_data& d_;
    int32_t blockKey_;
    dxf_entity_header header_;
    const dxf_dimension& dimension_;
    int32_t textStyleKey_;
    int16_t colour_ = 256;
};

}  // namespace

}  // namespace dxf_detail

using namespace dxf_detail;

int dxf_dimension_make_block(dxf_drawing_data* d, int32_t blockKey, const dxf_entity_header* header,
                             const dxf_dimension* dimension, const dxf_dimstyle_record* style) {
    if (!d || !header || !dimension || !style || !blockByKey(*d, blockKey)) return 0;
    char arrow1[sizeof style->arrow1];
    char arrow2[sizeof style->arrow2];
    copyText(arrow1, style->arrow1);
    copyText(arrow2, style->arrow2);
    const DimensionInput in{dimension->def2.x, dimension->def2.y, dimension->def3.x, dimension->def3.y,
                            dimension->def.x,  dimension->def.y,  dimension->angle53, dimension->text};
    const DimensionStyle s{style->arrow_size,        arrow1,
                           arrow2,                   style->dimline_colour,
                           style->extline_colour,    style->text_colour,
                           style->extline_extension, style->extline_offset,
                           style->text_gap,          style->text_height,
                           style->text_vertical};
    BlockSink sink(*d, blockKey, *header, *dimension, style->text_style_key);
    drawDimension(in, s, sink);
    return 1;
}

int dxf_add_arrowhead(dxf_drawing_data* d, int32_t listKey, const dxf_entity_header* header, double x, double y,
                      double angle, double scale, const char* name, int index) {
    if (!d || !header) return 0;
    forEachArrowPrimitive(name, index, x, y, angle, scale, [&](bool solid, const double* xs, const double* ys) {
        dxf_entity_header h = *header;
        if (solid) {
            dxf_solid s{};
            for (int i = 0; i < 4; ++i) s.corners[i] = dxf_point3{xs[i], ys[i], 0};
            h.kind = DXF_ENTITY_SOLID;
            dxf_entity_add_pinned(d, listKey, &h, &s);
        } else {
            dxf_line l{};
            l.x1 = xs[0];
            l.y1 = ys[0];
            l.x2 = xs[1];
            l.y2 = ys[1];
            h.kind = DXF_ENTITY_LINE;
            dxf_entity_add_pinned(d, listKey, &h, &l);
        }
    });
    return 1;
}

int dxf_dimension_extents(dxf_drawing_data* d, const dxf_entity_header*, const dxf_dimension* dimension,
                          double box[4]) {
    if (!d || !dimension || !box) return 0;
    const double xs[3] = {dimension->def.x, dimension->def2.x, dimension->def3.x};
    const double ys[3] = {dimension->def.y, dimension->def2.y, dimension->def3.y};
    double top = ys[0], left = xs[0], bottom = ys[0], right = xs[0];
    for (int i = 1; i < 3; ++i) {
        top = std::max(top, ys[i]);
        bottom = std::min(bottom, ys[i]);
        left = std::min(left, xs[i]);
        right = std::max(right, xs[i]);
    }
    if (const dxf_dimstyle_record* style = dimstyleByKey(*d, dimension->style_key)) {
        const double grow = style->text_height + style->text_gap;
        top += grow;
        right += grow;
        left -= grow;
        bottom -= grow;
    }
    box[0] = top;
    box[1] = left;
    box[2] = bottom;
    box[3] = right;
    return 1;
}
