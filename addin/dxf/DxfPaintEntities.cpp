// The entity painters: each turns one stored kind record into drawables on
// the target. The walk has already set the entity's colour, fill off and
// line pattern.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "addin/dxf/DxfPaintInternal.h"
#include "addin/dxf/DxfPaintPattern.h"
#include "y2d/YT_Text_Measurer.h"

namespace dxf_detail {

namespace {

size_t countOf(const void* array, int32_t count) {
    return array && count > 0 ? static_cast<size_t>(count) : 0;
}

// Radians to 1/65536 of a turn, as the font rotation holds it.
int32_t radiansToUnits(double radians) {
    return dxf_to_logical(radians * 65536 * 0.15915494309644432);
}

// A direction on the sheet, in logical units.
struct Vector {
    double x, y;
};

// Whether a placement that runs a baseline along (AX, AY) on the sheet
// draws it backward: to the left, or straight down.
bool runsBackward(double ax, double ay) {
    const double level = 1e-9 * std::hypot(ax, ay);
    return ax < -level || (std::fabs(ax) <= level && ay < 0);
}

// How the runs of one MTEXT are drawn: their heights in logical units and
// the colour set last.
struct MtextRuns {
    PaintWalk& w;
    double height;  // the MTEXT's own (group 40)
    double t;       // that height in logical units
    double factor;  // logical units per drawing unit of height
    // What a stretching placement adds: a factor of the runs' width
    // factors, and an oblique angle (degrees).
    double stretch = 1, shear = 0;
    // The colour the runs set last: -1 and -1 while the entity's own holds.
    int colour = -1;
    int32_t trueColour = -1;
    // What the runs drawn so far lost (TextLoss).
    unsigned loss = kTextDrawn;
    // The widths of the runs of the line being drawn, where they are known
    // (else -1).
    std::vector<double> widths{};

    // Whether a text of the logical height T is drawn in a font height the
    // logical range holds.
    static bool fits(double t) { return std::fabs(t) * 1.3 <= kLogicalHigh; }
    // The text height of RUN in logical units: a run of the MTEXT's own
    // height is drawn at exactly the height the MTEXT is. A height code
    // whose drawn size the logical range does not hold is ignored.
    double heightOf(const dxf_mtext_run& run) const {
        if (run.height == height) return t;
        const double drawn = drawingScale * (run.height * factor);
        if (fits(drawn)) return drawn;
        w.out.past_logical_range();
        return t;
    }
    // The height of the line DRAWN in logical units: its tallest run's.
    double heightOf(const dxf_mtext_line& drawn) const {
        if (drawn.height == height) return t;
        const double tallest = drawingScale * (drawn.height * factor);
        if (fits(tallest)) return tallest;
        double shown = 0;
        for (const dxf_mtext_run& run : drawn.runs) {
            if (!run.text.empty() || !run.lower.empty()) shown = std::max(shown, heightOf(run));
        }
        return shown > 0 ? shown : t;
    }
    // The font of RUN, but for its height: a width code whose drawn size
    // the logical range does not hold is ignored, and the run drawn at its
    // own width is past the width scale, as is one held to it.
    void setLook(const dxf_mtext_run& run, bool underscore) {
        dxf_paint_font& font = w.out.font;
        const bool wide = run.width != 1 && !fits(heightOf(run) * run.width);
        if (wide) w.out.past_logical_range();
        const double width = (run.width == 1 || wide ? 1 : run.width) * stretch;
        bool past = wide;
        font.width_scale = width == 1 ? 1024 : heldWidthScale(width * 1024, past);
        if (past) loss |= kTextPastWidthScale;
        font.oblique = run.oblique + shear == 0 ? 0 : degreesToUnits(run.oblique + shear);
        font.bold = run.bold;
        font.italic = run.italic;
        font.underscore = underscore || run.underline ? 255 : 0;
    }
    void setColour(const dxf_mtext_run& run) {
        if (run.colour == colour && run.true_colour == trueColour) return;
        colour = run.colour;
        trueColour = run.true_colour;
        setPartColour(w, colour, trueColour);
    }
};

// The line DRAWN of an MTEXT, its foot at AT along the direction A
// (radians): COLUMN 0 starts it there, 1 centres it on the point and 2 ends
// it there, the blanks around its text left out. Its runs follow each other
// by their widths, each in its own height, font and colour; a stack draws
// its upper part above its run's middle and its lower part below it, both
// at the stack's start and at 0.7 of the run's height, its bar ('/') or
// slash ('#') between them as wide as the wider part, and the text after it
// goes on past that part. A run overlined or struck through gets a line at
// its height or at half of it, as long as the run is wide. The blanks at
// the end of the line draw nothing: a measure is not handed them. UP is
// the way a logical unit of height goes from the baseline: square to it,
// or leaning with a placement that leans the glyphs' upright strokes.
void paintMtextLine(MtextRuns& m, const dxf_mtext_line& drawn, dxf_logical_point at, CosSin u, Vector up,
                    int column) {
    PaintWalk& w = m.w;
    dxf_paint_font& font = w.out.font;
    // Drawn in the font height a TEXT of the same height takes.
    auto textFont = [](double t) { return logicalValue(t * 1.3); };
    auto partFont = [](double t) { return logicalValue(t * kStackPart * 1.3); };
    // The width of LENGTH characters of TEXT from FROM.
    auto width = [&](int32_t height, const std::u16string& text, size_t from = 0, size_t length = SIZE_MAX) {
        font.height = height;
        length = std::min(length, text.size() - from);
        return static_cast<double>(std::clamp<int64_t>(textWidth(font, text.data() + from, length), INT32_MIN,
                                                       INT32_MAX));
    };
    // RUN's width, its look set.
    auto runWidth = [&](const dxf_mtext_run& run, double t) {
        if (run.stack == 0) return width(textFont(t), run.text);
        return std::max(width(partFont(t), run.text), width(partFont(t), run.lower));
    };
    const std::vector<dxf_mtext_run>& runs = drawn.runs;
    // The run that draws the line's last glyph, and how much of its text
    // that takes, where a measure is handed the line: the blanks after it
    // draw nothing.
    const bool measuring = w.out.measures_only();
    size_t lastRun = runs.size(), lastLength = 0;
    if (measuring) {
        for (size_t i = runs.size(); i-- > 0;) {
            if (runs[i].stack != 0) {
                lastRun = i;
                break;
            }
            const std::u16string& text = runs[i].text;
            size_t end = text.size();
            while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\u00A0')) --end;
            if (end > 0) {
                lastRun = i;
                lastLength = end;
                break;
            }
        }
        if (lastRun == runs.size()) lastRun = 0;  // blanks alone: none drawn
    }
    // How far back from the point the line starts.
    double back = 0;
    // The widths of the runs where they are known (else -1), and of the
    // last run without its trailing spaces (SHOWN_LENGTH of its characters).
    std::vector<double>& widths = m.widths;
    widths.assign(runs.size(), -1);
    size_t shownLength = SIZE_MAX;
    double shownLast = -1;
    if (column != 0 && !runs.empty()) {
        // The leading blanks of its first text and the trailing ones of its
        // last are left out: the text itself is centred or ends at the point.
        size_t first = 0, last = 0;
        if (runs.front().stack == 0) {
            const std::u16string& text = runs.front().text;
            first = std::min(text.find_first_not_of(u' '), text.size());
        }
        if (runs.back().stack == 0) {
            const std::u16string& text = runs.back().text;
            const size_t end = text.find_last_not_of(u' ');
            last = end == std::u16string::npos ? text.size() : text.size() - end - 1;
        }
        double shown = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const dxf_mtext_run& run = runs[i];
            m.setLook(run, drawn.underscore);
            const double t = m.heightOf(run);
            if (run.stack != 0) {
                shown += widths[i] = runWidth(run, t);
                continue;
            }
            const size_t from = i == 0 ? first : 0;
            const size_t to = i + 1 == runs.size() ? run.text.size() - std::min(last, run.text.size() - from)
                                                   : run.text.size();
            const double shownWidth = width(textFont(t), run.text, from, to - from);
            if (from == 0 && to == run.text.size()) widths[i] = shownWidth;
            if (from == 0 && i + 1 == runs.size()) {
                shownLength = to;
                shownLast = shownWidth;
            }
            shown += shownWidth;
        }
        if (runs.front().stack == 0 && first > 0) {
            m.setLook(runs.front(), drawn.underscore);
            back = width(textFont(m.heightOf(runs.front())), runs.front().text, 0, first);
        }
        back += column * 0.5 * shown;
    }
    // The point X along the line and Y above its foot.
    const double c = u.c, s = u.s;
    auto place = [&](double x, double y) {
        if (x == 0 && y == 0) return at;
        return dxf_logical_point{logicalValue(at.x + x * c + y * up.x), logicalValue(at.y + x * s + y * up.y)};
    };
    // The text VALUE of a run, of the width KNOWN where that is not below 0.
    auto text = [&](int32_t height, double x, double y, const std::u16string& value, double known = -1) {
        if (value.empty()) return;
        font.height = height;
        m.loss |= writeText(w.out, place(x, y), value, known);
    };
    double x = -back;
    for (size_t i = 0; i < runs.size(); ++i) {
        const dxf_mtext_run& run = runs[i];
        const double t = m.heightOf(run);
        const double middle = t / 2, gap = t * 0.1;
        m.setLook(run, drawn.underscore);
        if (!run.text.empty() || !run.lower.empty()) m.setColour(run);
        const bool lined = run.overline || run.strike;
        // The width of the last run is not needed unless it is a stack or
        // lined.
        const double advance =
            widths[i] >= 0 ? widths[i] : run.stack != 0 || lined || i + 1 < runs.size() ? runWidth(run, t) : 0;
        if (run.stack == 0) {
            // The width of the whole run, where it was measured.
            const double whole = widths[i] >= 0 || lined || i + 1 < runs.size() ? advance : -1;
            if (i < lastRun || lastRun == runs.size()) {
                text(textFont(t), x, 0, run.text, whole);
            } else if (i == lastRun && lastLength > 0) {
                const double known = lastLength == run.text.size() ? whole
                                     : lastLength == shownLength   ? shownLast
                                                                   : -1;
                text(textFont(t), x, 0, lastLength == run.text.size() ? run.text : run.text.substr(0, lastLength),
                     known);
            }
        } else {
            text(partFont(t), x, middle + gap, run.text);
            text(partFont(t), x, middle - gap - t * kStackPart, run.lower);
            if (advance > 0 && run.stack == u'/') line(w.out, place(x, middle), place(x + advance, middle));
            if (advance > 0 && run.stack == u'#')
                line(w.out, place(x, middle - gap), place(x + advance, middle + gap));
        }
        if (lined && advance > 0) {
            if (run.overline) line(w.out, place(x, t), place(x + advance, t));
            if (run.strike) line(w.out, place(x, middle), place(x + advance, middle));
        }
        x += advance;
    }
}

}  // namespace

void paintLine(PaintWalk& w, const dxf_entity_header&, const dxf_line& r, const dxf_ltype_record* ltype, bool found,
               const dxf_placement& p) {
    if (!found || !ltype || ltype->pattern_length == 0) {
        w.out.line_weight(0);
        w.out.line_pattern(1);
    }
    placedLine(w.out, p, r.x1, r.y1, r.x2, r.y2, r.z1, r.z2);
}

void paintCircle(PaintWalk& w, const dxf_circle& r, const dxf_placement& p, bool filled) {
    w.out.fill(false);
    paintArc(w.out, p, false, r.cx, r.cy, r.radius, 0, 0, true, &w.ellipseMap);
    if (filled) paintArc(w.out, p, true, r.cx, r.cy, r.radius, 0, 0, true, &w.ellipseMap);
}

// An ARC runs counter-clockwise from its start angle to its end angle, by
// what the end lies past the start within a turn, however little: drawn as
// a hatch's arc edge is, so that it ends on its end points. Angles equal
// modulo a turn make the whole circle, and so do values that make no arc.
void paintArcEntity(PaintWalk& w, const dxf_arc& r, const dxf_placement& p) {
    double turn = remainderWithin(r.end_angle - r.start_angle, 360.0);
    if (turn < 0) turn += 360;
    const double values[] = {r.cx, r.cy, r.radius, r.start_angle, r.end_angle, turn};
    bool arc = r.radius > 0 && turn > 0 && turn < 360;
    for (double v : values) arc = arc && std::isfinite(v);
    if (!arc) {
        paintArc(w.out, p, false, r.cx, r.cy, r.radius, r.start_angle, r.end_angle, false, &w.ellipseMap);
        return;
    }
    const double from = r.start_angle * kToRadians, to = from + turn * kToRadians;
    const dxf_hatch_curve curve{r.cx, r.cy, r.radius, 0, 1, from, turn * kToRadians};
    const CosSin first = cosSin(from), last = cosSin(to);
    paintCurveEdge(w, p, r.cx + r.radius * first.c, r.cy + r.radius * first.s, r.cx + r.radius * last.c,
                   r.cy + r.radius * last.s, curve, nullptr);
}

void paintSolid(PaintWalk& w, const dxf_solid& r, const dxf_placement& p) {
    dxf_logical_point c[4];
    // Each corner lies at its own height in the solid's plane.
    for (int i = 0; i < 4; ++i) c[i] = toLogical(p, r.corners[i].x, r.corners[i].y, r.corners[i].z);
    w.out.fill(true);
    if (!(c[2] == c[3])) {
        line(w.out, c[0], c[1]);
        line(w.out, c[1], c[3]);
        line(w.out, c[3], c[2]);
        line(w.out, c[2], c[0]);
        const dxf_logical_point shape[4] = {c[1], c[0], c[2], c[3]};
        polygon(w.out, shape, 4);
    } else {
        line(w.out, c[1], c[0]);
        line(w.out, c[1], c[3]);
        line(w.out, c[0], c[3]);
        const dxf_logical_point shape[3] = {c[1], c[0], c[3]};
        polygon(w.out, shape, 3);
    }
    w.out.fill(false);
}

// A mesh is drawn as the straight edges it shows. Other polylines: vertices
// are stored last first, so the edge between stored vertices j and j + 1
// runs against the file's direction and its bulge (that of vertex j + 1)
// turns the other way; a closed polyline (70 bit 1) gets the edge from its
// last vertex back to its first.
bool paintPolyline(PaintWalk& w, const dxf_polyline& r, const dxf_placement& p) {
    switch (readMesh(r, w.mesh, true)) {
    case MeshRead::Mesh:
        for (const auto& [a, b] : w.mesh.edges) placedLine(w.out, p, a->x, a->y, b->x, b->y, a->z, b->z);
        return true;
    case MeshRead::NoMesh: return false;
    case MeshRead::NotMesh: break;
    }
    const size_t n = countOf(r.vertices, r.count);
    if (n < 2) return true;
    const dxf_vertex* v = r.vertices;
    if ((r.flags & 8) != 0 && (p.zx != 0 || p.zy != 0)) {
        // A 3-D polyline's vertices, each at its own height, seen along the
        // placement's z axis: straight edges.
        for (size_t j = 0; j + 1 < n; ++j)
            placedLine(w.out, p, v[j].x, v[j].y, v[j + 1].x, v[j + 1].y, v[j].z, v[j + 1].z);
        if ((r.flags & DXF_POLYLINE_CLOSED) != 0)
            placedLine(w.out, p, v[0].x, v[0].y, v[n - 1].x, v[n - 1].y, v[0].z, v[n - 1].z);
        return true;
    }
    for (size_t j = 0; j + 1 < n; ++j) paintEdge(w, p, v[j].x, v[j].y, v[j + 1].x, v[j + 1].y, -v[j + 1].bulge);
    if ((r.flags & DXF_POLYLINE_CLOSED) != 0) paintEdge(w, p, v[0].x, v[0].y, v[n - 1].x, v[n - 1].y, v[0].bulge);
    return true;
}

void paintLwpolyline(PaintWalk& w, const dxf_lwpolyline& r, const dxf_placement& p) {
    const size_t n = countOf(r.points, r.count);
    if (n < 2) return;
    const bool bulged = r.bulges && (r.bulges[0] != 0 || r.bulges[1] != 0);
    if (r.constant_width != 0 && r.flags == 1 && n == 2 && !bulged) {
        // A closed wide two-point outline is the host's way of writing a
        // dot. One whose edges bulge is a ring (a donut, how DXF draws its
        // dot arrows and filled circles), drawn below as its two arcs with
        // its width.
        const int32_t radius = lengthToLogical(p, 0.04);
        w.out.ellipse(true, toLogical(p, (r.points[0].x + r.points[1].x) / 2, r.points[1].y), radius, radius, 0, 0,
                      0);
        return;
    }
    // A closed wide outline of more points is drawn with its width: the
    // vertices' own when the file gives one, else the constant width.
    const bool closed = (r.flags & 1) != 0;
    const bool wideOutline = closed && r.constant_width != 0 && r.start_width == 0;
    const int32_t width = lengthToLogical(p, wideOutline ? r.constant_width : r.start_width);
    for (size_t i = 1; i < n + (closed ? 1 : 0); ++i) {
        const dxf_point3& a = r.points[i - 1];
        const dxf_point3& b = r.points[i % n];
        w.out.line_weight(width);
        paintEdge(w, p, a.x, a.y, b.x, b.y, r.bulges ? r.bulges[i - 1] : 0);
        w.out.line_weight(0);
    }
}

bool paintSpline(PaintWalk& w, const dxf_spline& r, const dxf_placement& p) {
    return paintSplineCurve(w, p, splineOf(r), false, nullptr);
}

// A pattern hatch (70 = 0) is drawn as its pattern's lines, without fill
// or outline; one whose pattern cannot be drawn is filled as a solid one.
// A measure takes a pattern hatch as a solid one: its lines lie inside the
// loops it fills, which bound it; whether its pattern draws too many marks
// only a paint that draws them finds.
// A solid hatch: the edges, then the region they bound: each boundary path
// is a loop, and a bulged edge, an arc, an elliptic arc or a spline gives
// the loop the points along its curve. A loop the hatch's style leaves out
// is neither drawn nor filled; the loops kept fill even-odd.
HatchDrawn paintHatch(PaintWalk& w, const dxf_hatch& r, const dxf_placement& p) {
    HatchDrawn drawn = HatchDrawn::AsGiven;
    if (r.solid == 0 && w.out.measures_only()) {
        if (!patternUsable(r)) drawn = HatchDrawn::Dense;
    } else if (r.solid == 0) {
        drawn = paintHatchPattern(w, r, p);
        if (drawn == HatchDrawn::AsGiven) return drawn;
    }
    w.out.fill(true);
    if (!r.has_line_edges || !r.starts || !r.ends || r.edge_count <= 0) return drawn;
    std::vector<dxf_logical_point> outline;
    outline.reserve(static_cast<size_t>(r.edge_count));
    std::vector<size_t> loops;
    const size_t curves = countOf(r.curves, r.curve_count);
    const size_t splines = countOf(r.splines, r.spline_count);
    // The boundary is drawn with fill off: the stream fills a polyline of
    // more points than a line's that goes out while fill is asked for but
    // not yet on, so a spline or an arc drawn as points would come out as a
    // filled polygon over the hatch's holes. Straight edges alone keep the
    // request, which a line does not fill; fill goes on for the region.
    bool fillOff = false;
    forKeptEdges(r, [&](int32_t i, bool starts) {
        const dxf_hatch_point& a = r.starts[i];
        const dxf_hatch_point& b = r.ends[i];
        if (starts) loops.push_back(0);
        if (!fillOff && (a.curve != 0 || a.bulge != 0)) {
            w.out.fill(false);
            fillOff = true;
        }
        const size_t before = outline.size();
        BSpline spline;
        if (a.curve > 0 && static_cast<size_t>(a.curve) <= curves) {
            paintCurveEdge(w, p, a.x, a.y, b.x, b.y, r.curves[a.curve - 1], &outline);
        } else if (a.curve < 0 && static_cast<size_t>(-1 - int64_t(a.curve)) < splines &&
                   splineOf(r, r.splines[-1 - int64_t(a.curve)], spline)) {
            paintSplineCurve(w, p, spline, r.splines[-1 - int64_t(a.curve)].reversed != 0, &outline);
        } else {
            paintEdge(w, p, a.x, a.y, b.x, b.y, a.bulge, &outline);
        }
        loops.back() += outline.size() - before;
    });
    w.out.fill(true);
    fillLoops(w.out, outline, loops);
    return drawn;
}

namespace {

// A TEXT's width factor (41) as the font's width scale, 1024 to 1.0:
// absent, 0, negative or not a number it is 1. PAST is set where the
// width scale does not reach it (heldWidthScale).
int32_t widthScale(double factor, bool& past) {
    if (!(factor > 0)) return 1024;
    return heldWidthScale(factor * 1024, past);
}

// The font height an aligned text is measured at where its own is less:
// its height is that its points give it, and its shape is measured finely
// at every scale (a measure rounds to whole logical units), so that the
// frame's measures and the sheet's paint draw it alike.
constexpr int32_t kAlignedMeasure = 1 << 20;

// Where a text's baseline starts: ALONG its direction and UP across it
// from its ANCHOR, the point it is placed by.
struct TextStart {
    PlacedPoint anchor;
    double along = 0, up = 0;
    bool insertion = false;  // the anchor is the insertion point (10)
    double span = 0;         // of an aligned or fit text: how long it runs
    double width = -1;       // the text's width as drawn, where it was found (logical units)
};

// The width of TEXT drawn in FONT in logical units, not held to 32 bits.
double widthIn(const dxf_paint_font& font, const std::u16string& text) {
    return static_cast<double>(textWidth(font, text.data(), text.size()));
}

// The start of the text R of justification HORIZONTAL (72) and VERTICAL
// (73), not both 0, and of alignment point (11), drawn in the font W holds
// for it at the direction DEGREES. Aligned (3) and fit (5) texts run from
// the insertion point (10) to the alignment point, mirrored halfway: their
// direction is that of the two points, and the font's height (aligned) or
// width scale (fit) is scaled so the text spans them; where the points
// coincide or the text has no width, the text stays at its insertion point.
// An aligned text is measured at kAlignedMeasure at least; a height the
// logical range does not hold is told (past_logical_range).
// PAST says whether a fit text's width scale is past what the stream takes.
// The others place the point of the text their justification names at the
// alignment point: 1 centre, 2 right, 4 middle (centred both ways on the
// text from its descender to its cap height); 73 1 bottom (the descender),
// 2 middle (half the cap height), 3 top (the cap height), 0 the baseline.
TextStart justifiedStart(PaintWalk& w, const dxf_text& r, const dxf_placement& p, int horizontal, int vertical,
                         const std::u16string& text, double& degrees, bool& past) {
    dxf_paint_font& font = w.out.font;
    if (horizontal == 3 || horizontal == 5) {
        const PlacedPoint from = placedPoint(p, r.x, r.y), to = placedPoint(p, r.ax, r.ay);
        const double span = std::hypot(to.x - from.x, to.y - from.y);
        if (!(span > 0) || !std::isfinite(span)) return {from, 0, 0, true};
        const int32_t own = font.height;
        if (horizontal == 3 && own < kAlignedMeasure && r.height > 0) font.height = kAlignedMeasure;
        const double width = widthIn(font, text);
        if (!(width > 0)) {
            font.height = own;
            return {from, 0, 0, true};
        }
        degrees = std::atan2(to.y - from.y, to.x - from.x) * kToDegrees;
        // Drawn between the two points, as far as the font's height and
        // width scale reach: its box runs that long.
        double drawn = span;
        if (horizontal == 3) {
            const double height = font.height, spanned = height * (span / width);
            font.height = dxf_to_logical(spanned);
            if (!(std::fabs(spanned) <= kLogicalHigh)) w.out.past_logical_range();
            drawn = width * (font.height / height);
        } else {
            // The width factor's own scale gives way to the one that fits.
            const double scale = font.width_scale;
            past = false;
            font.width_scale = heldWidthScale(scale * (span / width), past);
            drawn = width * (font.width_scale / scale);
        }
        TextStart start{from, 0, 0, false, span};
        start.width = drawn;
        return start;
    }
    TextStart start{placedPoint(p, r.ax, r.ay)};
    if (horizontal == 1 || horizontal == 2 || horizontal == 4) {
        start.width = widthIn(font, text);
        start.along = horizontal == 2 ? -start.width : -start.width / 2;
    }
    if (horizontal == 4 || vertical != 0) {
        double cap = 0, descender = 0;
        capAndDescender(font, cap, descender);
        if (horizontal == 4) {
            start.up = -(cap - descender) / 2;
        } else {
            start.up = vertical == 1 ? descender : vertical == 2 ? -cap / 2 : -cap;
        }
    }
    return start;
}

// A text of generation flags FLAGS (71) mirrored about its anchor (an
// aligned or fit text about the middle of its span) along its baseline
// (backward) and across it (upside down), drawn in the font W holds for it:
// mirrored both ways it is the text turned half a turn, which the font's
// rotation draws; mirrored one way, it takes the mirrored place, its glyphs
// drawn as they read.
void mirrorText(PaintWalk& w, uint8_t flags, const std::u16string& text, TextStart& start, double& degrees) {
    const bool backward = (flags & DXF_TEXT_BACKWARD) != 0, upsideDown = (flags & DXF_TEXT_UPSIDE_DOWN) != 0;
    if (backward && upsideDown) {
        start.along -= start.span;
        degrees += degrees < 180 ? 180 : -180;
        return;
    }
    if (backward) {
        if (start.width < 0) start.width = widthIn(w.out.font, text);
        start.along = start.span - start.along - start.width;
    }
    if (upsideDown) {
        double cap = 0, descender = 0;
        capAndDescender(w.out.font, cap, descender);
        start.up = -start.up - cap + descender;
    }
}

// The logical point of START of the text R placed by P at the direction
// DEGREES.
dxf_logical_point startPoint(const TextStart& start, const dxf_text& r, const dxf_placement& p, double degrees) {
    if (start.along == 0 && start.up == 0) {
        if (start.insertion) return toLogical(p, r.x, r.y);
        return {dxf_to_logical(start.anchor.x), dxf_to_logical(start.anchor.y)};
    }
    double c = std::cos(degrees * kToRadians), s = std::sin(degrees * kToRadians);
    // Along the axes, the offsets stay whole.
    const double quarters = degrees / 90;
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e9) {
        static constexpr double kSin[4] = {0, 1, 0, -1};
        const int quarter = static_cast<int>(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
        s = kSin[quarter];
        c = kSin[(quarter + 1) % 4];
    }
    return {dxf_to_logical(start.anchor.x + start.along * c - start.up * s),
            dxf_to_logical(start.anchor.y + start.along * s + start.up * c)};
}

}  // namespace

namespace {

// textAxes for a placement that does not keep angles.
TextAxes placedTextAxes(const dxf_placement& p, double degrees) {
    // A placement that scales the block's axes alike and keeps them square
    // to each other keeps the text's shape (a plane seen tilted can give
    // axes alike in length that are not).
    const double size = p.xx * p.xx + p.yx * p.yx;
    if (std::fabs(size - (p.xy * p.xy + p.yy * p.yy)) <= 1e-9 * size &&
        std::fabs(p.xx * p.xy + p.yx * p.yy) <= 1e-9 * size) {
        return {placedDegrees(p, degrees), lengthFactor(p, degrees + 90), 1, 0};
    }
    // The baseline and the upright strokes, placed.
    const double radians = degrees * kToRadians;
    const double c = std::cos(radians), s = std::sin(radians);
    const double bx = p.xx * c + p.xy * s, by = p.yx * c + p.yy * s;
    const double ux = p.xy * c - p.xx * s, uy = p.yy * c - p.yx * s;
    TextAxes axes{std::atan2(by, bx) * kToDegrees, std::hypot(ux, uy), 1, 0};
    axes.shaped = true;
    // The upright strokes lean off the perpendicular of the placed baseline
    // (of the mirrored one where the placement mirrors: the glyphs are
    // drawn as they read) by the oblique angle; the height is taken square
    // to the baseline.
    const double along = std::hypot(bx, by);
    const double cross = bx * uy - by * ux, sense = cross < 0 ? -1.0 : 1.0;
    const double oblique = std::atan2(sense * (bx * ux + by * uy), sense * cross) * kToDegrees;
    if (!(along > 0) || !std::isfinite(oblique) || std::fabs(oblique) >= 89) return axes;
    axes.oblique = oblique;
    axes.across = sense * cross / along;
    if (axes.across > 0 && std::isfinite(along / axes.across)) axes.stretch = along / axes.across;
    if (oblique != 0) {
        axes.upX = ux / axes.across;
        axes.upY = uy / axes.across;
    }
    return axes;
}

}  // namespace

TextAxes textAxes(const dxf_placement& p, double degrees) {
    if (keepsAngles(p)) return {degrees, p.xx, 1, 0};
    // Kept by the placement's axes and the angle, each in the slot their
    // bits give.
    struct Kept {
        double key[5];
        TextAxes axes;
        bool used;
    };
    static Kept kept[64];
    const double key[5] = {p.xx, p.xy, p.yx, p.yy, degrees};
    uint64_t hash = 0;
    for (const double v : key) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 0x9E3779B97F4A7C15u;
    }
    Kept& slot = kept[hash >> 58];
    if (!(slot.used && std::memcmp(slot.key, key, sizeof key) == 0)) {
        std::memcpy(slot.key, key, sizeof key);
        slot.axes = placedTextAxes(p, degrees);
        slot.used = true;
    }
    return slot.axes;
}

namespace {

// R's justification (72 and 73) as it is drawn: those outside the format's
// own are its first, left on the baseline, which a text takes at its
// insertion point; an aligned or fit text has no vertical one.
struct Justification {
    int horizontal, vertical;
    bool placed;  // by its alignment point (11)
};
Justification justificationOf(const dxf_text& r) {
    int horizontal = r.justification & 0xFF, vertical = r.justification >> 8;
    if (horizontal > 5) horizontal = 0;
    if (vertical > 3 || horizontal >= 3) vertical = 0;
    return {horizontal, vertical, (horizontal != 0 || vertical != 0) && r.no_alignment == 0};
}

// Sets the font W draws the text R in through P, of generation flags
// GENERATION, and answers where its baseline starts; WIDTH, where given,
// takes the text's drawn width where it was found (logical units), else -1,
// and PAST whether its width is past what the width scale reaches.
dxf_logical_point layOutText(PaintWalk& w, const dxf_text& r, const dxf_placement& p, uint8_t generation,
                             const std::u16string& text, double* width = nullptr, bool* past = nullptr) {
    dxf_paint_font& font = w.out.font;
    font.name = u"Arial";
    // A stretching placement draws the text as it maps its axes.
    const TextAxes axes = textAxes(p, r.rotation);
    const double height = drawingScale * (r.height * axes.across) * 1.3;
    font.height = dxf_to_logical(height);
    if (!(std::fabs(height) <= kLogicalHigh) && std::isfinite(height)) w.out.past_logical_range();
    font.spacing = 1200;
    bool pastWidthScale = false;
    font.width_scale = widthScale((r.width_factor > 0 ? r.width_factor : 1) * axes.stretch, pastWidthScale);
    font.oblique = axes.oblique == 0 ? dxf_to_logical(r.reserved) : degreesToUnits(axes.oblique);
    double degrees = axes.degrees;
    const Justification j = justificationOf(r);
    TextStart start;
    if (j.placed) {
        start = justifiedStart(w, r, p, j.horizontal, j.vertical, text, degrees, pastWidthScale);
    } else {
        start = {placedPoint(p, r.x, r.y), 0, 0, true};
    }
    if ((generation & (DXF_TEXT_BACKWARD | DXF_TEXT_UPSIDE_DOWN)) != 0) mirrorText(w, generation, text, start, degrees);
    font.rotation = dxf_to_logical(degrees * kAngleUnits);
    if (width) *width = start.width;
    if (past) *past = pastWidthScale;
    return startPoint(start, r, p, degrees);
}

// P after the reflection (x, y) -> L (x, y) + (ox, oy).
dxf_placement reflected(const dxf_placement& p, const double (&l)[2][2], double ox, double oy) {
    dxf_placement q = p;
    q.xx = p.xx * l[0][0] + p.xy * l[1][0];
    q.xy = p.xx * l[0][1] + p.xy * l[1][1];
    q.yx = p.yx * l[0][0] + p.yy * l[1][0];
    q.yy = p.yx * l[0][1] + p.yy * l[1][1];
    q.x0 = p.xx * ox + p.xy * oy + p.x0;
    q.y0 = p.yx * ox + p.yy * oy + p.y0;
    return q;
}

// A placement P that mirrors (an INSERT of a negative scale, a plane facing
// down) places the text R as a text mirrored by its own flags is placed: P
// is P after the mirror that one of its flags makes, about its anchor
// along or across its baseline, and the flag GENERATION holds is turned
// over. Of the two, the one whose glyphs read more nearly left to right
// (else upwards): a backward text where P runs the baseline to the left.
void unmirror(const dxf_text& r, dxf_placement& p, uint8_t& generation) {
    // The anchor the flags mirror about, and the baseline's direction, in
    // the block: the alignment point of a text placed by it, the middle of
    // an aligned or fit text's two points, else the insertion point.
    const Justification j = justificationOf(r);
    double anchorX = r.x, anchorY = r.y, radians = r.rotation * kToRadians;
    if (j.placed && (j.horizontal == 3 || j.horizontal == 5)) {
        if (r.ax != r.x || r.ay != r.y) {
            anchorX = (r.x + r.ax) / 2;
            anchorY = (r.y + r.ay) / 2;
            radians = std::atan2(r.ay - r.y, r.ax - r.x);
        }
    } else if (j.placed) {
        anchorX = r.ax;
        anchorY = r.ay;
    }
    const double ux = std::cos(radians), uy = std::sin(radians);
    if (!std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(anchorX) || !std::isfinite(anchorY)) return;
    // Where P runs the baseline.
    const bool backward = runsBackward(p.xx * ux + p.xy * uy, p.yx * ux + p.yy * uy);
    // The mirror along the baseline (backward) runs it the other way; the
    // one across it (upside down) turns its upright.
    const double mx = backward ? ux : -uy, my = backward ? uy : ux;
    const double l[2][2] = {{1 - 2 * mx * mx, -2 * mx * my}, {-2 * mx * my, 1 - 2 * my * my}};
    const double along = 2 * (anchorX * mx + anchorY * my);
    p = reflected(p, l, along * mx, along * my);
    generation ^= backward ? DXF_TEXT_BACKWARD : DXF_TEXT_UPSIDE_DOWN;
}

// Whether P flattens what it places onto a line (a plane seen edge on).
bool flattens(const dxf_placement& p) { return flatAxes(p.xx, p.yx, p.xy, p.yy); }

// The text R seen edge on through P: the line its box, laid out in its
// own plane, flattens to.
void paintFlattenedText(PaintWalk& w, const dxf_text& r, const dxf_placement& p, uint8_t generation,
                        const std::u16string& text) {
    if (text.empty()) return;
    // Laid out near the origin of its plane, which the logical range holds.
    const dxf_placement own = {1, 0, 0, 1, -r.x, -r.y};
    paintFlattened(w, withOrigin(p, p, r.x, r.y), [&](PaintWalk& flat) {
        writeText(flat.out, layOutText(flat, r, own, generation, text), text);
    });
}

}  // namespace

unsigned writeText(dxf_paint_target& out, dxf_logical_point at, const std::u16string& value, double width) {
    if (out.font.height == 0 && !out.measures_only()) {
        const bool glyph = std::any_of(value.begin(), value.end(),
                                       [](char16_t c) { return c != u' ' && c != u'\t' && c != u'\u00A0'; });
        return glyph ? kTextTooSmall : kTextDrawn;
    }
    out.text_width = width;
    out.text(at, value);
    out.text_width = -1;
    return kTextDrawn;
}

unsigned paintText(PaintWalk& w, const dxf_text& r, const dxf_placement& placement) {
    // Colour, fill off and line pattern 1 are set by the walk, which leaves
    // the line type's pattern out for texts.
    char value[DXF_VALUE_SIZE];
    copyText(value, r.text);
    bool underscore = false;
    const std::u16string text = dxf_decode_unicode_escapes(
        dxf_decode_text_codes(dxf_text_to_utf16(value, w.d.codePage), &underscore, w.d.codePage));
    dxf_paint_font& font = w.out.font;
    if (underscore) font.underscore = 255;
    dxf_placement p = placement;
    uint8_t generation = r.generation;
    if (p.xx * p.yy - p.xy * p.yx < 0) unmirror(r, p, generation);
    unsigned loss = kTextDrawn;
    if (flattens(p)) {
        paintFlattenedText(w, r, p, generation, text);
    } else {
        double width = -1;
        bool past = false;
        const dxf_logical_point at = layOutText(w, r, p, generation, text, &width, &past);
        loss = writeText(w.out, at, text, width);
        if (loss == kTextDrawn && past && !text.empty()) loss = kTextPastWidthScale;
    }
    font.underscore = 0;
    font.width_scale = 1024;
    font.oblique = 0;
    return loss;
}

namespace {

// How a mirroring placement has an MTEXT drawn: its box mirrored along its
// baseline (backward) or across it (upside down), its glyphs as they read.
enum class MtextMirror { None, Backward, UpsideDown };

// The MTEXT R drawn through P with its insertion point at AT and its
// baseline at A (radians) in the coordinates P places, its box mirrored by
// MIRROR about its insertion point: backward, each line lies where its
// mirror along the baseline does (a line that starts at the point ends
// there); upside down, where its mirror across the baseline does (the
// lines rise from the point, each its cap height less its descender
// higher). What it lost (TextLoss).
unsigned paintMtextAt(PaintWalk& w, const dxf_mtext& r, dxf_logical_point at, double a, const dxf_placement& p,
                      MtextMirror mirror) {
    dxf_paint_font& font = w.out.font;
    font.name = u"Arial";
    // A stretching placement draws the runs as it maps their axes.
    const TextAxes axes = textAxes(p, a * kToDegrees);
    const double factor = axes.across;
    MtextRuns runs{w, r.height, drawingScale * (r.height * factor), factor};
    runs.stretch = axes.stretch;
    runs.shear = axes.oblique;
    const double t = runs.t;
    if (!MtextRuns::fits(t) && std::isfinite(t)) w.out.past_logical_range();
    const double placed = axes.shaped ? axes.degrees * kToRadians : placedAngle(p, a);
    font.rotation = radiansToUnits(placed);
    const std::vector<dxf_mtext_line>& lines = mtextLayout(w.d, r);
    MtextLineLayout layout =
        layOutMtextLines(r, lines, t, [&](const dxf_mtext_line& line) { return runs.heightOf(line); });
    const CosSin u{std::cos(placed), std::sin(placed)};
    // A unit of height goes along the placed upright, which leans where the
    // placement shears the text.
    Vector up{-u.s, u.c};
    if (axes.oblique != 0 && std::isfinite(axes.upX) && std::isfinite(axes.upY)) up = {axes.upX, axes.upY};
    if (mirror == MtextMirror::Backward) layout.column = 2 - layout.column;
    if (mirror == MtextMirror::UpsideDown && !lines.empty()) {
        // Each line's foot at the height its mirrored box puts it: the
        // line's distance below the point, less its cap height, plus its
        // descender, above it.
        double below = layout.down, before = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) below += layout.steps[i];
            font.height = logicalValue(layout.heights[i] * 1.3);
            double cap = 0, descender = 0;
            capAndDescender(font, cap, descender);
            const double mirrored = -below + cap - descender;
            if (i == 0) {
                layout.down = mirrored;
            } else {
                layout.steps[i] = mirrored - before;
            }
            before = mirrored;
        }
    }
    const double down = layout.down;
    if (down != 0) {
        at.x = dxf_to_logical(at.x - down * up.x);
        at.y = dxf_to_logical(at.y - down * up.y);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // The next line sits one step further down.
            at.x = dxf_to_logical(at.x - layout.steps[i] * up.x);
            at.y = dxf_to_logical(at.y - layout.steps[i] * up.y);
        }
        paintMtextLine(runs, lines[i], at, u, up, layout.column);
    }
    // The next text starts from the plain font.
    font.height = dxf_to_logical(t * 1.3);
    font.underscore = 0;
    font.width_scale = 1024;
    font.oblique = 0;
    font.bold = false;
    font.italic = false;
    return runs.loss;
}

// The MTEXT R in a plane seen edge on through Q (its own placement): the
// line its lines, laid out in its plane, flatten to.
void paintFlattenedMtext(PaintWalk& w, const dxf_mtext& r, const dxf_placement& q) {
    paintFlattened(w, q, [&](PaintWalk& own) {
        paintMtextAt(own, r, {0, 0}, 0, kDxfIdentityPlacement, MtextMirror::None);
    });
}

}  // namespace

// An MTEXT level in its block, which its placement neither mirrors nor
// flattens, is drawn at the angle its direction (11) gives, else its
// rotation; one in a plane of its own or mirrored, in its own coordinates
// through where they lie (mtextPlacement), as a TEXT is.
unsigned paintMtext(PaintWalk& w, const dxf_mtext& r, const double (&extrusion)[3], const dxf_placement& p) {
    const Extrusion kind = planeOf(w, extrusion);
    if (kind == Extrusion::Up && p.xx * p.yy - p.xy * p.yx > 0 && !flattens(p)) {
        // A rotation that is no number is none.
        static constexpr double kUpward[3] = {0, 0, 1};
        double x[3];
        const double a = mtextOwnDirection(r, kUpward, x) ? dxf_vector_angle(r.dx, r.dy)
                         : std::isfinite(r.rotation)      ? r.rotation * kPaintPi * 0.005555555555555556
                                                          : 0;
        return paintMtextAt(w, r, toLogical(p, r.x, r.y), a, p, MtextMirror::None);
    }
    dxf_placement q = mtextPlacement(r, w.plane, p);
    if (flattens(q)) {
        // Seen edge on it is the line it flattens to: no glyph is lost.
        paintFlattenedMtext(w, r, q);
        return kTextDrawn;
    }
    MtextMirror mirror = MtextMirror::None;
    if (q.xx * q.yy - q.xy * q.yx < 0) {
        // Drawn as the mirror along or across its baseline, whichever
        // reads more nearly left to right, placed by Q after that mirror.
        if (runsBackward(q.xx, q.yx)) {
            mirror = MtextMirror::Backward;
            q.xx = -q.xx;
            q.yx = -q.yx;
        } else {
            mirror = MtextMirror::UpsideDown;
            q.xy = -q.xy;
            q.yy = -q.yy;
        }
    }
    return paintMtextAt(w, r, toLogical(q, 0, 0), 0, q, mirror);
}

}  // namespace dxf_detail
