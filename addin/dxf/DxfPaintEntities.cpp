// The entity painters: each turns one stored kind record into drawables on
// the target. The walk has already set the entity's colour, fill off and
// line pattern.

#include <cmath>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

size_t countOf(const void* array, int32_t count) {
    return array && count > 0 ? static_cast<size_t>(count) : 0;
}

// The chunks of an MTEXT joined as written: the format cuts its text
// anywhere, so nothing goes between them.
std::string mtextText(const dxf_mtext& r) {
    std::string text;
    const size_t chunks = r.chunks && r.chunks[0].count > 0 ? static_cast<size_t>(r.chunks[0].count) : 0;
    for (size_t i = 0; i < chunks; ++i) text.append(r.chunks[i].text, strnlen(r.chunks[i].text, sizeof r.chunks[i].text));
    return text;
}

// Whether the only inline code of an MTEXT's TEXT (its chunks joined) is
// "\\P": no braces, no other backslash, no caret code.
bool plainMtext(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' || text[i] == '}') return false;
        if (text[i] == '\\' && (i + 1 >= text.size() || text[i + 1] != 'P')) return false;
        if (text[i] == '^' && i + 1 < text.size() && caretCode(static_cast<unsigned char>(text[i + 1]))) return false;
        if (text[i] == '\\') ++i;
    }
    return true;
}

// Radians to 1/65536 of a turn, as the font rotation holds it.
int32_t radiansToUnits(double radians) {
    return dxf_to_logical(radians * 65536 * 0.15915494309644432);
}

}  // namespace

void paintLine(PaintWalk& w, const dxf_entity_header&, const dxf_line& r, const dxf_ltype_record* ltype, bool found,
               const dxf_placement& p) {
    if (!found || !ltype || ltype->pattern_length == 0) {
        w.out.line_weight(0);
        w.out.line_pattern(1);
    }
    placedLine(w.out, p, r.x1, r.y1, r.x2, r.y2);
}

void paintCircle(PaintWalk& w, const dxf_circle& r, const dxf_placement& p) {
    w.out.fill(false);
    paintArc(w.out, p, false, r.cx, r.cy, r.radius, 0, 0, true);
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
        paintArc(w.out, p, false, r.cx, r.cy, r.radius, r.start_angle, r.end_angle, false);
        return;
    }
    const double from = r.start_angle * kToRadians, to = from + turn * kToRadians;
    const dxf_hatch_curve curve{r.cx, r.cy, r.radius, 0, 1, from, turn * kToRadians};
    paintCurveEdge(w, p, r.cx + r.radius * std::cos(from), r.cy + r.radius * std::sin(from),
                   r.cx + r.radius * std::cos(to), r.cy + r.radius * std::sin(to), curve, nullptr);
}

void paintSolid(PaintWalk& w, const dxf_solid& r, const dxf_placement& p) {
    dxf_logical_point c[4];
    for (int i = 0; i < 4; ++i) c[i] = toLogical(p, r.corners[i].x, r.corners[i].y);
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
        for (const auto& [a, b] : w.mesh.edges) placedLine(w.out, p, a->x, a->y, b->x, b->y);
        return true;
    case MeshRead::NoMesh: return false;
    case MeshRead::NotMesh: break;
    }
    const size_t n = countOf(r.vertices, r.count);
    if (n < 2) return true;
    const dxf_vertex* v = r.vertices;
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

// The edges, then the region they bound: each boundary path is a loop, and
// a bulged edge, an arc, an elliptic arc or a spline gives the loop the
// points along its curve.
void paintHatch(PaintWalk& w, const dxf_hatch& r, const dxf_placement& p) {
    w.out.fill(true);
    if (!r.has_line_edges || !r.starts || !r.ends || r.edge_count <= 0) return;
    std::vector<dxf_logical_point> outline;
    outline.reserve(static_cast<size_t>(r.edge_count));
    std::vector<size_t> loops;
    const size_t curves = countOf(r.curves, r.curve_count);
    const size_t splines = countOf(r.splines, r.spline_count);
    for (int32_t i = 0; i < r.edge_count; ++i) {
        const dxf_hatch_point& a = r.starts[i];
        const dxf_hatch_point& b = r.ends[i];
        if (a.path_start != 0 || loops.empty()) loops.push_back(0);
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
    }
    fillLoops(w.out, outline, loops);
}

void paintText(PaintWalk& w, const dxf_text& r, const dxf_placement& p) {
    // Colour, fill off and line pattern 1 are set by the walk, which leaves
    // the line type's pattern out for texts.
    char value[DXF_VALUE_SIZE];
    copyText(value, r.text);
    bool underscore = false;
    const std::u16string text = dxf_decode_unicode_escapes(
        dxf_decode_text_codes(dxf_text_to_utf16(value, w.d.codePage), &underscore, w.d.codePage));
    dxf_paint_font& font = w.out.font;
    if (underscore) font.underscore = 255;
    font.name = u"Arial";
    font.height = dxf_to_logical(drawingScale * (r.height * lengthFactor(p, r.rotation + 90)) * 1.3);
    font.spacing = 1200;
    font.oblique = dxf_to_logical(r.reserved);
    font.rotation = dxf_to_logical(placedDegrees(p, r.rotation) * kAngleUnits);
    w.out.text(toLogical(p, r.x, r.y), text);
    font.underscore = 0;
}

void paintMtext(PaintWalk& w, const dxf_mtext& r, const dxf_placement& p) {
    dxf_logical_point at = toLogical(p, r.x, r.y);
    dxf_paint_font& font = w.out.font;
    font.name = u"Arial";
    double a = r.rotation * kPaintPi * 0.005555555555555556;
    // Without a rotation the direction vector gives the angle; an absent one
    // (0, 0) is the x axis, as DXF defines it.
    if (a == 0 && (r.dx != 0 || r.dy != 0)) a = dxf_vector_angle(r.dx, r.dy);
    const double t = drawingScale * (r.height * lengthFactor(p, a * kToDegrees + 90));
    a = placedAngle(p, a);
    font.rotation = radiansToUnits(a);
    // Text whose only code is "\\P" keeps the spacing of its pieces; any
    // other is read by the format's inline codes.
    std::vector<std::u16string> lines;
    const std::string text = mtextText(r);
    if (plainMtext(text)) {
        for (const std::string& piece : dxf_mtext_pieces(r)) lines.push_back(dxf_text_to_utf16(piece.c_str(), w.d.codePage));
    } else {
        lines = dxf_mtext_lines(dxf_text_to_utf16(text.c_str(), w.d.codePage));
    }
    // Lines follow each other by the line spacing factor (44; absent, 0 or
    // outside 0.25 to 4 it is 1) times 5/3 of the text height, the format's
    // own spacing.
    const double factor = r.spacing_factor >= 0.25 && r.spacing_factor <= 4 ? r.spacing_factor : 1.0;
    const double step = t * factor * 5 / 3;
    // The attachment point (71) sets where the lines lie around the
    // insertion point: 1 to 3 with the top of the first line at it, 4 to 6
    // centred on it, 7 to 9 with the foot of the last line at it; 1, 4 and 7
    // start there, 2, 5 and 8 are centred on it, 3, 6 and 9 end there. Other
    // values count as 1.
    const int attachment = r.attachment >= 1 && r.attachment <= 9 ? r.attachment : 1;
    const int row = (attachment - 1) / 3, column = (attachment - 1) % 3;
    // How far the first line's foot lies below the point: one text height
    // for the top row, whose first line hangs from it, less half or all of
    // the block of lines (one height and the steps between them) for the
    // others.
    const double block = t + step * static_cast<double>(lines.empty() ? 0 : lines.size() - 1);
    const double down = t - row * block / 2;
    if (down != 0) {
        at.x = dxf_to_logical(at.x + down * std::sin(a));
        at.y = dxf_to_logical(at.y - down * std::cos(a));
    }
    for (std::u16string piece : lines) {
        // Drawn in the font height a TEXT of the same height takes.
        font.height = dxf_to_logical(t * 1.3);
        bool underscore = false;
        piece = dxf_decode_text_codes(piece, &underscore, w.d.codePage);
        if (!piece.empty()) {
            dxf_logical_point start = at;
            if (column != 0) {
                // The blanks the pieces carry around their text are left out:
                // the text itself is centred or ends at the point.
                const size_t first = std::min(piece.find_first_not_of(u' '), piece.size());
                const size_t last = first == piece.size() ? first : piece.find_last_not_of(u' ') + 1;
                const double back = dxf_text_width(font, piece.substr(0, first)) +
                                    column * 0.5 * dxf_text_width(font, piece.substr(first, last - first));
                start.x = dxf_to_logical(at.x - back * std::cos(a));
                start.y = dxf_to_logical(at.y - back * std::sin(a));
            }
            if (underscore) font.underscore = 255;
            w.out.text(start, piece);
            font.underscore = 0;
        }
        // The next line sits one step further along the perpendicular of
        // the text direction.
        at.x = dxf_to_logical(at.x + step * std::sin(a));
        at.y = dxf_to_logical(at.y - step * std::cos(a));
    }
}

}  // namespace dxf_detail

using namespace dxf_detail;

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "%%nnn": the character of that number where the format defines one (the
// symbols CAD fonts keep at 127 to 129, ASCII, and the drawing's code page
// from 130 on, read as a lone byte of the value is read); false for the
// numbers that stand for nothing, which stay as written.
bool numberedCharacter(int number, uint16_t codePage, std::u16string& out) {
    switch (number) {
    case 127: out += u'\u00B0'; return true;
    case 128: out += u'\u00B1'; return true;
    case 129: out += u'\u00D8'; return true;
    default: break;
    }
    if (number >= 32 && number <= 126) {
        out += static_cast<char16_t>(number);
        return true;
    }
    if (number < 130 || number > 255) return false;
    const char byte[2] = {static_cast<char>(number), 0};
    out += dxf_text_to_utf16(byte, codePage);
    return true;
}

}  // namespace

std::u16string dxf_decode_text_codes(const std::u16string& text, bool* underscore, uint16_t codePage) {
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // The text up to the next code is copied as one run.
        size_t code = i;
        while (code < n && text[code] != u'%' && text[code] != u'^') ++code;
        out.append(text, i, code - i);
        if (code == n) break;
        i = code;
        if (text[i] == u'%' && i + 4 < n && text[i + 1] == u'%' && isDigit(text[i + 2]) && isDigit(text[i + 3]) &&
            isDigit(text[i + 4])) {
            const int number = (text[i + 2] - u'0') * 100 + (text[i + 3] - u'0') * 10 + (text[i + 4] - u'0');
            if (!numberedCharacter(number, codePage, out)) out.append(text, i, 5);
            i += 5;
        } else if (text[i] == u'%' && i + 2 < n && text[i + 1] == u'%') {
            switch (text[i + 2]) {
            case u'c': case u'C': out += u'\u00D8'; break;
            case u'd': case u'D': out += u'\u00B0'; break;
            case u'p': case u'P': out += u'\u00B1'; break;
            case u'o': case u'O': case u'u': case u'U':
                if (underscore) *underscore = true;
                break;
            default: out += text[i + 2]; break;  // %%% and unknown codes keep the character
            }
            i += 3;
        } else if (text[i] == u'^' && i + 1 < n && caretCode(text[i + 1])) {
            // A control character: a tab is drawn as a space, the others
            // (an MTEXT's new line is taken before) draw nothing; "^ " is
            // the caret itself.
            if (text[i + 1] == u' ') out += u'^';
            else if (text[i + 1] == u'I') out += u' ';
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::vector<std::string> dxf_mtext_pieces(const dxf_mtext& r) {
    constexpr size_t kLimit = 2047;
    std::string buffer = mtextText(r);
    if (!buffer.empty()) buffer += ' ';
    if (buffer.size() > kLimit) buffer.resize(kLimit);
    for (size_t i = 0; i + 1 < buffer.size(); ++i) {
        if (buffer[i] == '\\') buffer[i + 1] = ' ';
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < buffer.size()) {
        const size_t end = std::min(buffer.find('\\', start), buffer.size());
        if (end > start) pieces.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}
