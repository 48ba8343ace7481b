// Dimension blocks: a DIMENSION that reaches the drawing without a block of
// its own gets one drawn from its points and its dimension style, as its
// kind draws it, its text the measurement written by the style's numbers.

#include "addin/dxf/DxfDimension.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

namespace {

struct Point {
    double x, y;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double length(Point a) { return std::hypot(a.x, a.y); }
Point unitAt(double radians) { return {std::cos(radians), std::sin(radians)}; }
// The unit vector along A, or FALLBACK where A has no length.
Point unit(Point a, Point fallback = {1, 0}) {
    const double l = length(a);
    return l > 0 && std::isfinite(l) ? Point{a.x / l, a.y / l} : fallback;
}

constexpr double kRadiansPerDegree = M_PI / 180;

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

// Half the length a text of HEIGHT takes along its line, as the dimension
// geometry estimates it.
double halfTextLength(const char* text, double height) {
    return 0.3 * height * static_cast<double>(characterCount(text));
}

// The middle of a text attached at AT by ATTACHMENT (1 to 9: top, middle,
// bottom rows of left, centre and right), turned by ROTATION (degrees), of
// half length HALF and height HEIGHT.
Point textMiddle(Point at, int attachment, double rotation, double half, double height) {
    const int k = attachment >= 1 && attachment <= 9 ? attachment - 1 : 4;
    const double along = (1 - k % 3) * half;
    const double across = (k / 3 - 1) * height / 2;
    const Point u = unitAt(rotation * kRadiansPerDegree);
    return at + along * u + across * Point{-u.y, u.x};
}

// The angle of a text along a line of ANGLE degrees that reads from left to
// right or upwards: in (-90, 90].
double readable(double angle) {
    double a = std::fmod(angle, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    if (a > 90) a -= 180;
    if (a <= -90) a += 180;
    return a;
}

// The arrowhead of STYLE at (x, y) pointing at ANGLE: its arrow block, or
// an oblique tick where the style asks for ticks.
void arrowhead(const DimensionStyle& style, DimensionSink& sink, double x, double y, double angle, int index) {
    if (style.tickSize > 0) {
        sink.arrowhead(x, y, angle, 2 * style.tickSize, "Oblique", index);
    } else {
        sink.arrowhead(x, y, angle, style.arrowSize, index == 1 ? style.arrow1 : style.arrow2, index);
    }
}

// Whether STYLE keeps the half of the dimension line at its first end (or
// its second), with the arrowhead there.
bool keepsHalf(const DimensionStyle& style, bool firstEnd) {
    return (style.suppressed & (firstEnd ? kNoDimensionLine1 : kNoDimensionLine2)) == 0;
}

// The line A-B unbroken, of its halves (at A and at B, parted at its
// middle) those KEEP_A and KEEP_B keep.
void keptHalves(DimensionSink& sink, Point a, Point b, bool keepA, bool keepB) {
    if (keepA && keepB) {
        sink.line(a.x, a.y, b.x, b.y);
        return;
    }
    const Point middle = 0.5 * (a + b);
    if (keepA) sink.line(a.x, a.y, middle.x, middle.y);
    if (keepB) sink.line(middle.x, middle.y, b.x, b.y);
}

}  // namespace

void drawDimension(const DimensionInput& in, const DimensionStyle& style, DimensionSink& sink) {
    const Point p1{in.p1x, in.p1y};
    const Point p2{in.p2x, in.p2y};
    const Point d{in.dx, in.dy};
    const double theta = in.angle * (in.exact ? kRadiansPerDegree : kDegree);
    const double t = std::tan(theta);
    const double rotation = std::isnan(in.textRotation) ? in.angle : in.textRotation;

    Point f1, f2;
    ExtensionLine e1, e2;
    if (in.exact) {
        // The feet projected on the line, the extension lines from each
        // origin towards its foot (across the line where it lies on it).
        const Point u = unitAt(theta);
        f1 = d + dot(p1 - d, u) * u;
        f2 = d + dot(p2 - d, u) * u;
        auto extension = [&](Point p, Point f) {
            const Point e = unit(f - p, Point{-u.y, u.x});
            return ExtensionLine{p + style.extlineOffset * e, f + style.extlineExtension * e};
        };
        e1 = extension(p1, f1);
        e2 = extension(p2, f2);
    } else {
        f1 = t == 0 ? Point{p1.x, d.y} : foot(p1, d, t);
        f2 = t == 0 ? Point{p2.x, d.y} : foot(p2, d, t);
        e1 = extensionLine(p1, f1, d, t, theta, style.extlineExtension, style.extlineOffset);
        e2 = extensionLine(p2, f2, d, t, theta, style.extlineExtension, style.extlineOffset);
    }
    const Point m{(f1.x + f2.x) / 2, (f1.y + f2.y) / 2};
    // The ends of the dimension line: beyond the extension lines by the
    // dimension line extension where ticks end it.
    Point l1 = f1, l2 = f2;
    if (style.tickSize > 0 && style.dimlineExtension > 0) {
        const Point u = unit(f2 - f1, unitAt(theta));
        l1 = f1 - style.dimlineExtension * u;
        l2 = f2 + style.dimlineExtension * u;
    }

    sink.point(p1.x, p1.y);
    sink.point(p2.x, p2.y);

    sink.colour(style.dimlineColour);
    // The halves of the dimension line the style keeps: each runs from its
    // end to the text that breaks the line, else to its middle.
    const bool half1 = keepsHalf(style, true), half2 = keepsHalf(style, false);
    auto wholeLine = [&] { keptHalves(sink, l1, l2, half1, half2); };
    // The dimension line, broken for a text that sits on it at C.
    const double w = 0.3 * style.textHeight * static_cast<double>(characterCount(in.text)) + 2 * style.textGap;
    auto brokenLine = [&](Point c) {
        const double s1 = f1.x - f2.x;
        const double s2 = f2.x - f1.x;
        Point a1{c.x + w * std::copysign(std::cos(theta), s1), c.y + w * std::copysign(std::sin(theta), s1)};
        Point a2{c.x + w * std::copysign(std::cos(theta), s2), c.y + w * std::copysign(std::sin(theta), s2)};
        if (in.exact) {
            const Point towards2 = unit(f2 - f1, unitAt(theta));
            a1 = c - w * towards2;
            a2 = c + w * towards2;
        }
        if (half1) sink.line(l1.x, l1.y, a1.x, a1.y);
        if (half2) sink.line(a2.x, a2.y, l2.x, l2.y);
    };
    if (in.placed) {
        // The line is broken where the text, centred on it, lies between
        // its ends; otherwise drawn whole.
        const Point along = unit(f2 - f1, unitAt(theta));
        const Point c = textMiddle({in.textX, in.textY}, in.attachment, rotation,
                                   halfTextLength(in.text, style.textHeight), style.textHeight);
        const double at = dot(c - f1, along);
        const bool onLine = std::fabs(cross(along, c - f1)) < style.textHeight / 2 && at - w > 0 &&
                            at + w < length(f2 - f1);
        if (in.showText && style.textVertical == 0 && onLine) {
            brokenLine(f1 + at * along);
        } else {
            wholeLine();
        }
        if (in.showText) {
            sink.colour(style.textColour);
            sink.text(in.textX, in.textY, style.textHeight, rotation, in.attachment, in.text);
        }
    } else if (style.textVertical == 0) {
        if (in.showText) {
            brokenLine(m);
            sink.colour(style.textColour);
            sink.text(m.x, m.y, style.textHeight, rotation, 5, in.text);
        } else {
            wholeLine();
        }
    } else if (style.textVertical == 1) {
        wholeLine();
        if (in.showText) {
            sink.colour(style.textColour);
            const double beta = (rotation + 90) * (in.exact ? kRadiansPerDegree : kDegree);
            const double lift = style.textHeight / 2 + style.textGap;
            sink.text(m.x + lift * std::cos(beta), m.y + lift * std::sin(beta), style.textHeight, rotation, 5,
                      in.text);
        }
    }

    sink.colour(style.dimlineColour);
    const double dx = f2.x - f1.x;
    const double dy = f2.y - f1.y;
    double angle1, angle2;
    if (in.exact) {
        // Away from each other; along the line where they meet.
        const Point away = unit(f2 - f1, unitAt(theta));
        angle1 = std::atan2(-away.y, -away.x);
        angle2 = std::atan2(away.y, away.x);
    } else {
        double psi;
        if (dx != 0) {
            psi = std::atan(dy / dx);
        } else {
            // Vertical, or no length at all (then the arrowheads point along x).
            psi = dy > 0 ? kDimensionPi / 2 : dy < 0 ? -kDimensionPi / 2 : 0.0;
        }
        angle1 = f2.x >= f1.x ? psi + kDimensionPi : psi;
        angle2 = f2.x >= f1.x ? psi : psi + kDimensionPi;
    }
    if (half1) arrowhead(style, sink, f1.x, f1.y, angle1, 1);
    if (half2) arrowhead(style, sink, f2.x, f2.y, angle2, 2);

    sink.colour(style.extlineColour);
    if ((style.suppressed & kNoExtensionLine1) == 0) sink.line(e1.farEnd.x, e1.farEnd.y, e1.nearEnd.x, e1.nearEnd.y);
    if ((style.suppressed & kNoExtensionLine2) == 0) sink.line(e2.farEnd.x, e2.farEnd.y, e2.nearEnd.x, e2.nearEnd.y);
}

dxf_mtext dimensionMtext(double x, double y, double height, double rotation, int attachment,
                         std::vector<dxf_mtext_chunk>& chunks) {
    dxf_mtext m{};
    m.attachment = attachment;
    m.x = x;
    m.y = y;
    m.height = height;
    m.rotation = rotation;
    m.chunks = chunks.data();
    return m;
}

unsigned suppressedParts(int extline1, int extline2, int dimline1, int dimline2) {
    return (extline1 != 0 ? kNoExtensionLine1 : 0) | (extline2 != 0 ? kNoExtensionLine2 : 0) |
           (dimline1 != 0 ? kNoDimensionLine1 : 0) | (dimline2 != 0 ? kNoDimensionLine2 : 0);
}

// ---------------------------------------------------------------- the measurement

DimensionNumbers dimensionNumbers(const dxf_dimension_numbers& own, const dxf_dimension_numbers& style,
                                  const dxf_dimension_numbers& header) {
    auto pick = [&](uint32_t bit) -> const dxf_dimension_numbers* {
        return (own.given & bit) ? &own : (style.given & bit) ? &style : (header.given & bit) ? &header : nullptr;
    };
    DimensionNumbers n;
    if (const auto* g = pick(DXF_DIMNUM_DEC)) n.decimals = g->dec;
    if (const auto* g = pick(DXF_DIMNUM_ADEC)) n.angleDecimals = g->adec;
    if (const auto* g = pick(DXF_DIMNUM_ZIN)) n.zeros = g->zin;
    if (const auto* g = pick(DXF_DIMNUM_AZIN)) n.angleZeros = g->azin;
    if (const auto* g = pick(DXF_DIMNUM_DSEP)) {
        // A character code; 0 (or none that prints) is the point.
        n.separator = g->dsep >= 32 && g->dsep <= 126 ? static_cast<char>(g->dsep) : '.';
    }
    size_t factors = 0;
    for (const dxf_dimension_numbers* g : {&own, &style, &header}) {
        if (g->given & DXF_DIMNUM_LFAC) n.lengthFactors[factors++] = g->lfac;
    }
    if (const auto* g = pick(DXF_DIMNUM_RND)) n.rounding = g->rnd;
    if (const auto* g = pick(DXF_DIMNUM_POST)) n.post.assign(g->post, strnlen(g->post, sizeof g->post));
    return n;
}

// ---------------------------------------------------------------- the variables

namespace {

constexpr NumberGroup kNumberGroups[] = {
    {271, DXF_DIMNUM_DEC, "$DIMDEC", 70},    {179, DXF_DIMNUM_ADEC, "$DIMADEC", 70},
    {78, DXF_DIMNUM_ZIN, "$DIMZIN", 70},     {79, DXF_DIMNUM_AZIN, "$DIMAZIN", 70},
    {278, DXF_DIMNUM_DSEP, "$DIMDSEP", 70},  {144, DXF_DIMNUM_LFAC, "$DIMLFAC", 40},
    {45, DXF_DIMNUM_RND, "$DIMRND", 40},     {3, DXF_DIMNUM_POST, "$DIMPOST", 1},
};

// A size variable: its group in a DIMSTYLE record (and in a dimension's
// overrides), its header variable, its default in the imperial and in the
// metric system ($MEASUREMENT 0 and 1), and its field in a style record.
struct SizeVariable {
    int code;
    const char* variable;
    double imperial;
    double metric;
    double dxf_dimstyle_record::*field;
};
// In the order of dxf_dimension_size.
constexpr SizeVariable kSizeVariables[DXF_DIMSIZE_COUNT] = {
    {41, "$DIMASZ", 0.18, 2.5, &dxf_dimstyle_record::arrow_size},
    {42, "$DIMEXO", 0.0625, 0.625, &dxf_dimstyle_record::extline_offset},
    {44, "$DIMEXE", 0.18, 1.25, &dxf_dimstyle_record::extline_extension},
    {46, "$DIMDLE", 0, 0, &dxf_dimstyle_record::dimline_extension},
    {147, "$DIMGAP", 0.09, 0.625, &dxf_dimstyle_record::text_gap},
    {140, "$DIMTXT", 0.18, 2.5, &dxf_dimstyle_record::text_height},
    {142, "$DIMTSZ", 0, 0, &dxf_dimstyle_record::tick_size},
    {40, "$DIMSCALE", 1, 1, &dxf_dimstyle_record::scale},
};

// The integer variables a dimension's overrides hold besides its numbers.
struct IntegerOverride {
    int code;
    uint32_t bit;
    int16_t dxf_dimension_overrides::*field;
};
constexpr IntegerOverride kIntegerOverrides[] = {
    {176, DXF_DIMOVR_CLRD, &dxf_dimension_overrides::dimline_colour},
    {177, DXF_DIMOVR_CLRE, &dxf_dimension_overrides::extline_colour},
    {178, DXF_DIMOVR_CLRT, &dxf_dimension_overrides::text_colour},
    {77, DXF_DIMOVR_TAD, &dxf_dimension_overrides::text_vertical},
    {75, DXF_DIMOVR_SE1, &dxf_dimension_overrides::suppress_extline1},
    {76, DXF_DIMOVR_SE2, &dxf_dimension_overrides::suppress_extline2},
    {281, DXF_DIMOVR_SD1, &dxf_dimension_overrides::suppress_dimline1},
    {282, DXF_DIMOVR_SD2, &dxf_dimension_overrides::suppress_dimline2},
};

// The value of size WHICH, unscaled: the dimension's own, else the style's
// where it holds the group, else the header's, else the default. A size
// that is negative or not finite counts as absent; a scale that is not
// above 0 (0 stands for a viewport's, which a sheet has not) is 1.
double sizeValue(int which, const dxf_dimension& dimension, const dxf_dimstyle_record* style,
                 const dxf_header_values& header) {
    const SizeVariable& v = kSizeVariables[which];
    const uint32_t bit = 1u << which;
    const bool scale = which == DXF_DIMSCALE;
    auto usable = [&](double x) { return scale || (std::isfinite(x) && x >= 0); };
    double x;
    if ((dimension.overrides.sizes.given & bit) && usable(dimension.overrides.sizes.value[which])) {
        x = dimension.overrides.sizes.value[which];
    } else if (style && (style->sizes_given & bit) && usable(style->*v.field)) {
        x = style->*v.field;
    } else if ((header.dimension_sizes.given & bit) && usable(header.dimension_sizes.value[which])) {
        x = header.dimension_sizes.value[which];
    } else {
        x = header.measurement == 1 ? v.metric : v.imperial;
    }
    if (scale) return std::isfinite(x) && x > 0 ? x : 1;
    return x;
}

constexpr char kDefaultArrowhead[] = "ClosedFilled";

// Where the arrow block of an end comes from: a name or the handle of a
// block record; neither where the variable is not given.
struct ArrowSource {
    bool given = false;
    bool byHandle = false;
    uint64_t handle = 0;
    std::string_view name;
};

ArrowSource byHandle(uint64_t handle) { return {true, true, handle, {}}; }
template <size_t N>
ArrowSource byName(const char (&name)[N]) {
    return {true, false, 0, std::string_view(name, strnlen(name, N))};
}

// DIMBLK of ARROWS: its handle, else its name.
ArrowSource bothEnds(const dxf_dimension_arrows& arrows) {
    if (arrows.given & DXF_DIMARROW_BLOCK_HANDLE) return byHandle(arrows.handles[0]);
    if (arrows.given & DXF_DIMARROW_BLOCK) return byName(arrows.block);
    return {};
}

// DIMBLK1 or DIMBLK2 (END 1 or 2) of ARROWS: its handle, else the name
// NAME, which is not given when empty.
template <size_t N>
ArrowSource oneEnd(const dxf_dimension_arrows& arrows, int end, const char (&name)[N]) {
    if (arrows.given & (DXF_DIMARROW_BLOCK_HANDLE << end)) return byHandle(arrows.handles[end]);
    return name[0] ? byName(name) : ArrowSource{};
}

ArrowSource either(const ArrowSource& own, const ArrowSource& style) { return own.given ? own : style; }

// The name of the arrow block SOURCE names: a handle's block record among
// those of D; the format's default, the closed filled one, where it names
// none.
template <size_t N>
void arrowName(char (&into)[N], const ArrowSource& source, const dxf_drawing_data* d) {
    std::string_view name = source.name;
    if (source.byHandle) {
        name = {};
        if (d && source.handle != 0) {
            const auto found = d->blockRecordNames.find(source.handle);
            if (found != d->blockRecordNames.end()) name = found->second;
        }
    }
    if (name.empty()) name = kDefaultArrowhead;
    const size_t n = std::min(name.size(), N - 1);
    std::memcpy(into, name.data(), n);
    into[n] = 0;
}

// The arrow blocks of the two ends of DIMENSION in STYLE (null: none),
// each the dimension's own variable, else its style's: both ends DIMBLK
// unless DIMSAH is 1, then DIMBLK1 and DIMBLK2. Where neither gives DIMSAH,
// the ends are DIMBLK1 and DIMBLK2 unless one of them gives DIMBLK.
void arrowNames(char (&arrow1)[DXF_NAME_SIZE], char (&arrow2)[DXF_NAME_SIZE], const dxf_dimension& dimension,
                const dxf_dimstyle_record* style, const dxf_drawing_data* d) {
    static const dxf_dimstyle_record kNoStyle{};
    const dxf_dimstyle_record& s = style ? *style : kNoStyle;
    const dxf_dimension_arrows& own = dimension.overrides.arrows;
    const ArrowSource both = either(bothEnds(own), bothEnds(s.arrows));
    bool separate = !both.given;
    if (own.given & DXF_DIMARROW_SEPARATE) {
        separate = own.separate != 0;
    } else if (s.arrows.given & DXF_DIMARROW_SEPARATE) {
        separate = s.arrows.separate != 0;
    }
    if (!separate) {
        arrowName(arrow1, both, d);
        arrowName(arrow2, both, d);
        return;
    }
    arrowName(arrow1, either(oneEnd(own, 1, dimension.arrow1_override), oneEnd(s.arrows, 1, s.arrow1)), d);
    arrowName(arrow2, either(oneEnd(own, 2, dimension.arrow2_override), oneEnd(s.arrows, 2, s.arrow2)), d);
}

}  // namespace

const NumberGroup* numberGroupByCode(int code) {
    for (const NumberGroup& g : kNumberGroups) {
        if (g.code == code) return &g;
    }
    return nullptr;
}

const NumberGroup* numberGroupByVariable(const char* name) {
    for (const NumberGroup& g : kNumberGroups) {
        if (std::strcmp(name, g.variable) == 0) return &g;
    }
    return nullptr;
}

void setNumber(dxf_dimension_numbers& n, const NumberGroup& g, const char* value, uint16_t codePage) {
    switch (g.bit) {
    case DXF_DIMNUM_DEC: n.dec = parseInt(value); break;
    case DXF_DIMNUM_ADEC: n.adec = parseInt(value); break;
    case DXF_DIMNUM_ZIN: n.zin = parseInt(value); break;
    case DXF_DIMNUM_AZIN: n.azin = parseInt(value); break;
    case DXF_DIMNUM_DSEP: n.dsep = parseInt(value); break;
    case DXF_DIMNUM_LFAC: n.lfac = parseDouble(value); break;
    case DXF_DIMNUM_RND: n.rnd = parseDouble(value); break;
    default: copyValue(n.post, value, codePage); break;
    }
    n.given |= g.bit;
}

int dimensionSizeByCode(int code) {
    for (int i = 0; i < DXF_DIMSIZE_COUNT; ++i) {
        if (kSizeVariables[i].code == code) return i;
    }
    return -1;
}

int dimensionSizeByVariable(const char* name) {
    for (int i = 0; i < DXF_DIMSIZE_COUNT; ++i) {
        if (std::strcmp(kSizeVariables[i].variable, name) == 0) return i;
    }
    return -1;
}

bool setDimensionOverride(dxf_dimension& dimension, int variable, int valueCode, const char* value,
                          uint16_t codePage) {
    dxf_dimension_overrides& o = dimension.overrides;
    const bool real = valueCode == 1040;
    const bool integer = valueCode == 1070 || valueCode == 1071;
    if (const int size = dimensionSizeByCode(variable); size >= 0) {
        const double x = real ? parseDouble(value) : -1;
        if (!std::isfinite(x) || x < 0) return false;
        o.sizes.value[size] = x;
        o.sizes.given |= 1u << size;
        return true;
    }
    if (const NumberGroup* g = numberGroupByCode(variable)) {
        bool fits = g->variableCode == 70 ? integer : g->variableCode == 1 ? valueCode == 1000 : real;
        if (fits && real) {
            const double x = parseDouble(value);
            fits = std::isfinite(x) && (g->bit != DXF_DIMNUM_RND || x >= 0);
        }
        if (fits) setNumber(o.numbers, *g, value, codePage);
        return fits;
    }
    for (const IntegerOverride& i : kIntegerOverrides) {
        if (i.code != variable) continue;
        if (!integer) return false;
        o.*i.field = clampInt16(parseInt(value));
        o.given |= i.bit;
        return true;
    }
    // The arrow blocks, by name or by handle.
    if ((variable == 6 || variable == 7) && (valueCode == 1000 || valueCode == 1005)) {
        copyValue(variable == 6 ? dimension.arrow1_override : dimension.arrow2_override,
                 sizeof dimension.arrow1_override, value, codePage);
        return true;
    }
    const bool fits = variable == 5 ? valueCode == 1000 : variable == 173 ? integer : valueCode == 1005;
    return fits && setArrowVariable(o.arrows, variable, value, codePage);
}

bool setArrowVariable(dxf_dimension_arrows& arrows, int variable, const char* value, uint16_t codePage) {
    switch (variable) {
    case 5:
        copyValue(arrows.block, value, codePage);
        arrows.given |= DXF_DIMARROW_BLOCK;
        return true;
    case 173:
        arrows.separate = parseInt(value) != 0 ? 1 : 0;
        arrows.given |= DXF_DIMARROW_SEPARATE;
        return true;
    case 342:
    case 343:
    case 344:
        arrows.handles[variable - 342] = parseHandle(value);
        arrows.given |= DXF_DIMARROW_BLOCK_HANDLE << (variable - 342);
        return true;
    default: return false;
    }
}

uint64_t parseHandle(const char* text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (blank(*text)) ++text;
    uint64_t handle = 0;
    int digits = 0;
    for (;; ++text, ++digits) {
        const char c = *text;
        const int value = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (value < 0) break;
        if (digits == 16) return 0;
        handle = handle << 4 | static_cast<uint64_t>(value);
    }
    while (blank(*text)) ++text;
    return digits > 0 && *text == 0 ? handle : 0;
}

const dxf_dimstyle_record* dimensionStyleOf(dxf_drawing_data& d, const dxf_dimension& dimension) {
    if (const dxf_dimstyle_record* own = dimstyleByKey(d, dimension.style_key)) return own;
    return dimstyleByKey(d, findKeyByName(d, DXF_TABLE_DIMSTYLE, "STANDARD"));
}

double dimensionSize(const dxf_dimension& dimension, const dxf_dimstyle_record* style,
                     const dxf_header_values& header, dxf_dimension_size which) {
    const double x = sizeValue(which, dimension, style, header);
    return which == DXF_DIMSCALE ? x : x * sizeValue(DXF_DIMSCALE, dimension, style, header);
}

ResolvedStyle::ResolvedStyle(const dxf_dimension& dimension, const dxf_dimstyle_record* style,
                             const dxf_header_values& header, const dxf_drawing_data* drawing) {
    const double scale = sizeValue(DXF_DIMSCALE, dimension, style, header);
    double size[DXF_DIMSIZE_COUNT];
    for (int i = 0; i < DXF_DIMSCALE; ++i) size[i] = sizeValue(i, dimension, style, header) * scale;
    static const dxf_dimstyle_record kNoStyle{};
    const dxf_dimstyle_record& s = style ? *style : kNoStyle;
    arrowNames(arrow1, arrow2, dimension, style, drawing);
    const dxf_dimension_overrides& o = dimension.overrides;
    auto integer = [&](uint32_t bit, int16_t own, int fromStyle) { return (o.given & bit) ? own : fromStyle; };
    // Without a style, the text goes above the line in the metric system
    // and in it in the imperial one, as their defaults have it.
    const int vertical = style ? s.text_vertical : header.measurement == 1 ? 1 : 0;
    values = DimensionStyle{size[DXF_DIMASZ],
                            arrow1,
                            arrow2,
                            integer(DXF_DIMOVR_CLRD, o.dimline_colour, s.dimline_colour),
                            integer(DXF_DIMOVR_CLRE, o.extline_colour, s.extline_colour),
                            integer(DXF_DIMOVR_CLRT, o.text_colour, s.text_colour),
                            size[DXF_DIMEXE],
                            size[DXF_DIMEXO],
                            size[DXF_DIMGAP],
                            size[DXF_DIMTXT],
                            integer(DXF_DIMOVR_TAD, o.text_vertical, vertical),
                            size[DXF_DIMTSZ],
                            size[DXF_DIMDLE],
                            suppressedParts(integer(DXF_DIMOVR_SE1, o.suppress_extline1, s.suppress_extline1),
                                            integer(DXF_DIMOVR_SE2, o.suppress_extline2, s.suppress_extline2),
                                            integer(DXF_DIMOVR_SD1, o.suppress_dimline1, s.suppress_dimline1),
                                            integer(DXF_DIMOVR_SD2, o.suppress_dimline2, s.suppress_dimline2))};
    numbers = dimensionNumbers(o.numbers, s.numbers, header.dimension_numbers);
    textStyleKey = s.text_style_key;
}

namespace {

// VALUE with DECIMALS decimals (0 to 8) and SEPARATOR, its leading zero
// (before the separator) and trailing zeros (after it) dropped as asked.
std::string formatNumber(double value, int decimals, bool dropLeading, bool dropTrailing, char separator) {
    decimals = std::clamp(decimals, 0, 8);
    if (!std::isfinite(value)) value = 0;
    char buffer[400];  // the largest double in full, and 8 decimals
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string s = buffer;
    // A negative value that rounds to zero is written as zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    const size_t point = s.find('.');
    if (point != std::string::npos) {
        s[point] = separator;
        if (dropTrailing) {
            s.erase(s.find_last_not_of('0') + 1);
            if (s.back() == separator) s.pop_back();
        }
    }
    if (dropLeading) {
        const size_t digits = s[0] == '-' ? 1 : 0;
        if (s.size() > digits + 1 && s[digits] == '0' && s[digits + 1] == separator) s.erase(digits, 1);
    }
    return s;
}

}  // namespace

std::string formatMeasurement(const DimensionNumbers& n, Measure measure, double value) {
    if (measure == Measure::Angle) {
        const int decimals = n.angleDecimals == -1 ? n.decimals : n.angleDecimals;
        return formatNumber(value, decimals, (n.angleZeros & 1) != 0, (n.angleZeros & 2) != 0, n.separator) +
               "%%d";
    }
    // A factor whose product with the value leaves the range of doubles
    // counts as absent.
    double v = value;
    for (const double factor : n.lengthFactors) {
        if (std::isfinite(value * factor)) {
            v = value * factor;
            break;
        }
    }
    if (n.rounding > 0 && std::isfinite(n.rounding)) {
        const double rounded = std::round(v / n.rounding) * n.rounding;
        if (std::isfinite(rounded)) v = rounded;
    }
    const std::string number = formatNumber(v, n.decimals, (n.zeros & 4) != 0, (n.zeros & 8) != 0, n.separator);
    std::string prefix, suffix;
    const size_t mark = n.post.find("<>");
    if (mark == std::string::npos) {
        suffix = n.post;
    } else {
        prefix = n.post.substr(0, mark);
        suffix = n.post.substr(mark + 2);
    }
    if (prefix.empty() && measure == Measure::Radius) prefix = "R";
    if (prefix.empty() && measure == Measure::Diameter) prefix = "%%c";
    return prefix + number + suffix;
}

std::string shownText(const char* written, const std::string& measurement) {
    const std::string text = written ? written : "";
    if (text.empty()) return measurement;
    if (text == " ") return std::string();
    const size_t mark = text.find("<>");
    if (mark == std::string::npos) return text;
    // A text that writes the measurement's symbol itself ("R<>", "%%c<>")
    // keeps it once.
    std::string number = measurement;
    for (const char* symbol : {"R", "%%c", "%%C"}) {
        const size_t n = std::strlen(symbol);
        if (number.compare(0, n, symbol) == 0 && mark >= n && text.compare(mark - n, n, symbol) == 0) {
            number.erase(0, n);
            break;
        }
    }
    return text.substr(0, mark) + number + text.substr(mark + 2);
}

// ---------------------------------------------------------------- the kinds

namespace {

// One dimension being drawn: its record, style and sink, and the text it
// shows once its measurement is known.
struct KindDrawing {
    const dxf_dimension& r;
    const DimensionStyle& style;
    const DimensionNumbers& numbers;
    DimensionSink& sink;
    std::string text;

    Point point(const dxf_point3& p) const { return {p.x, p.y}; }
    bool textPlaced() const { return (r.given & DXF_DIMENSION_TEXT_POINT) != 0; }
    int attachment() const { return r.attachment >= 1 && r.attachment <= 9 ? r.attachment : 5; }
    // The text's rotation for a line of ANGLE degrees: group 53 where given.
    double rotation(double angle) const {
        return (r.given & DXF_DIMENSION_TEXT_ROTATION) ? r.angle53 : readable(angle);
    }
    double half() const { return halfTextLength(text.c_str(), style.textHeight); }
    // Half the length a text on the line breaks it by.
    double breakHalf() const { return half() + 2 * style.textGap; }

    void measure(Measure kind, double value) { text = shownText(r.text, formatMeasurement(numbers, kind, value)); }

    void line(Point a, Point b) const { sink.line(a.x, a.y, b.x, b.y); }
    void points(std::initializer_list<Point> all) const {
        for (const Point p : all) sink.point(p.x, p.y);
    }
    void showText(Point at, double rotation, int attachment) const {
        if (text.empty()) return;
        sink.colour(style.textColour);
        sink.text(at.x, at.y, style.textHeight, rotation, attachment, text.c_str());
    }
    // An arrowhead at TIP pointing in DIRECTION.
    void arrowhead(Point tip, Point direction, int index) const {
        dxf_detail::arrowhead(style, sink, tip.x, tip.y, std::atan2(direction.y, direction.x), index);
    }
    // The middle of the text placed by group 11.
    Point placedMiddle(double rotation) const {
        return textMiddle(point(r.text_mid), attachment(), rotation, half(), style.textHeight);
    }
    // Where a line from FROM towards the text's MIDDLE (turned by ROTATION)
    // meets the box round the text; FROM itself when it lies inside it.
    Point towardsText(Point from, Point middle, double rotation) const {
        const Point d = middle - from;
        const double distance = length(d);
        if (!(distance > 0)) return from;
        const Point u = unitAt(rotation * kRadiansPerDegree);
        const Point e = (1 / distance) * d;
        const double along = std::fabs(dot(e, u)), across = std::fabs(cross(u, e));
        const double a = half() + style.textGap, b = style.textHeight / 2 + style.textGap;
        double reach = std::min(along > 0 ? a / along : HUGE_VAL, across > 0 ? b / across : HUGE_VAL);
        if (text.empty()) reach = 0;
        return reach < distance ? middle - reach * e : from;
    }
    // A text at the end of a leader that leaves its end at END in direction
    // U: beyond it by the text gap, starting there, turned along U.
    void textAtLeaderEnd(Point end, Point u) const {
        const double leaderAngle = std::atan2(u.y, u.x) / kRadiansPerDegree;
        const double turned = rotation(leaderAngle);
        const bool forwards = dot(unitAt(turned * kRadiansPerDegree), u) >= 0;
        showText(end + style.textGap * u, turned, forwards ? 4 : 6);
    }
    // The text lifted off a line of ANGLE degrees at M (on it for a text
    // inside the line), as a linear dimension places it.
    void textOnLine(Point m, double angle) const {
        const double turned = rotation(angle);
        if (style.textVertical == 0) {
            showText(m, turned, 5);
        } else {
            const Point up = unitAt((turned + 90) * kRadiansPerDegree);
            showText(m + (style.textHeight / 2 + style.textGap) * up, turned, 5);
        }
    }
    // Whether the style keeps the half of the dimension line at the first
    // end (or the second).
    bool keeps(bool firstEnd) const { return keepsHalf(style, firstEnd); }
    // The line A-B, broken about C by the text's break when BREAK_IT; of its
    // halves (at A and at B, parted by the break, else at the middle) those
    // KEEP_A and KEEP_B keep.
    void lineBrokenAt(Point a, Point b, Point c, bool breakIt, bool keepA, bool keepB) const {
        const Point u = unit(b - a);
        const double w = breakHalf();
        const double at = dot(c - a, u);
        if (!breakIt || text.empty() || at - w <= 0 || at + w >= length(b - a)) {
            keptHalves(sink, a, b, keepA, keepB);
            return;
        }
        if (keepA) line(a, a + (at - w) * u);
        if (keepB) line(a + (at + w) * u, b);
    }
    // Whether a text centred at MIDDLE sits on the line through A along U.
    bool onLine(Point middle, Point a, Point u) const {
        return style.textVertical == 0 && std::fabs(cross(u, middle - a)) < style.textHeight / 2;
    }
};

// Rotated (0) and aligned (1): the dimension line through group 10 at the
// angle of group 50, or parallel to 13-14; extension lines from 13 and 14.
void drawLinearKind(KindDrawing& k, bool aligned) {
    const Point p1 = k.point(k.r.def2), p2 = k.point(k.r.def3);
    const Point along = p2 - p1;
    const double angle = aligned ? (length(along) > 0 ? std::atan2(along.y, along.x) / kRadiansPerDegree : 0)
                                 : k.r.angle50;
    k.measure(Measure::Length, aligned ? length(along)
                                       : std::fabs(dot(along, unitAt(angle * kRadiansPerDegree))));
    DimensionInput in{p1.x, p1.y, p2.x, p2.y, k.r.def.x, k.r.def.y, std::isfinite(angle) ? angle : 0,
                      k.text.c_str()};
    in.placed = k.textPlaced();
    in.textX = k.r.text_mid.x;
    in.textY = k.r.text_mid.y;
    in.attachment = k.attachment();
    in.textRotation = k.rotation(in.angle);
    in.showText = !k.text.empty();
    in.exact = true;
    drawDimension(in, k.style, k.sink);
}

// Radius (4): centre 10, point 15 on the circle; a line from 15 towards
// the text, an arrowhead at 15. The line and its arrowhead are the first
// half of the dimension line.
void drawRadius(KindDrawing& k) {
    const Point c = k.point(k.r.def), p = k.point(k.r.def4);
    const double radius = length(p - c);
    const Point u = unit(p - c);
    const double angle = std::atan2(u.y, u.x) / kRadiansPerDegree;
    k.measure(Measure::Radius, radius);
    k.points({c, p});
    k.sink.colour(k.style.dimlineColour);
    const bool drawn = k.keeps(true);
    Point end = p;  // the other end of the line from 15
    const double leader = std::isfinite(k.r.leader_length) ? k.r.leader_length : 0;
    if (k.textPlaced()) {
        const double turned = k.rotation(angle);
        end = k.towardsText(p, k.placedMiddle(turned), turned);
        if (drawn && (end.x != p.x || end.y != p.y)) k.line(p, end);
        k.showText(k.point(k.r.text_mid), turned, k.attachment());
    } else if (leader > 0) {
        end = p + leader * u;
        if (drawn) k.line(p, end);
        k.textAtLeaderEnd(end, u);
    } else {
        // Inside, at the middle of the radius: the line reaches the text's
        // near end when the text sits on it, passes under it otherwise.
        const Point m = 0.5 * (c + p);
        const bool onTheLine = k.style.textVertical == 0 && !k.text.empty();
        const double reach = onTheLine ? -k.breakHalf() : k.half() + k.style.textGap;
        end = m - std::min(reach, radius / 2) * u;
        if (dot(p - end, u) > 0) {
            if (drawn) k.line(p, end);
        } else {
            end = p;  // the text covers 15
        }
        k.textOnLine(m, angle);
    }
    k.sink.colour(k.style.dimlineColour);
    if (drawn) k.arrowhead(p, end.x != p.x || end.y != p.y ? p - end : u, 1);
}

// Diameter (3): points 10 and 15 on the circle; the line between them,
// arrowheads at both ends. Its first half is the one at 15, the point a
// radius dimension measures to.
void drawDiameter(KindDrawing& k) {
    const Point a = k.point(k.r.def), b = k.point(k.r.def4);
    const Point u = unit(b - a);
    const Point m = 0.5 * (a + b);
    const double angle = std::atan2(u.y, u.x) / kRadiansPerDegree;
    k.measure(Measure::Diameter, length(b - a));
    k.points({a, b});
    k.sink.colour(k.style.dimlineColour);
    const bool keepA = k.keeps(false), keepB = k.keeps(true);
    const double leader = std::isfinite(k.r.leader_length) ? k.r.leader_length : 0;
    if (k.textPlaced()) {
        const double turned = k.rotation(angle);
        const Point middle = k.placedMiddle(turned);
        k.lineBrokenAt(a, b, middle, k.onLine(middle, a, u), keepA, keepB);
        // A text outside the circle is reached by a leader from the nearer end.
        if (length(middle - m) > length(b - a) / 2) {
            const bool nearA = length(middle - a) < length(middle - b);
            const Point from = nearA ? a : b;
            const Point end = k.towardsText(from, middle, turned);
            if ((nearA ? keepA : keepB) && (end.x != from.x || end.y != from.y)) k.line(from, end);
        }
        k.showText(k.point(k.r.text_mid), turned, k.attachment());
    } else if (leader > 0) {
        k.lineBrokenAt(a, b, m, false, keepA, keepB);
        const Point end = b + leader * u;
        if (keepB) k.line(b, end);
        k.textAtLeaderEnd(end, u);
    } else {
        k.lineBrokenAt(a, b, m, k.style.textVertical == 0, keepA, keepB);
        k.textOnLine(m, angle);
    }
    k.sink.colour(k.style.dimlineColour);
    if (keepA) k.arrowhead(a, a - b, 1);
    if (keepB) k.arrowhead(b, b - a, 2);
}

// Angle of A, in [0, 2 pi).
double turnOf(double a) {
    a = std::fmod(a, 2 * M_PI);
    return a < 0 ? a + 2 * M_PI : a;
}

// A leg of an angle: the ray from the vertex at ANGLE and the stretch
// [from, to] of it that the drawing's line covers; FIRST for the leg of the
// first extension line.
struct Leg {
    double angle;
    double from, to;
    bool first;
};

// Angular, two lines (2: 13-14 and 10-15, the arc through 16) and three
// points (5: vertex 15, legs through 13 and 14, the arc through 10): an arc
// about the vertex spanning the angle that holds the arc's point, extension
// lines from the legs to the arc where they stop short of it, arrowheads at
// the arc's ends.
void drawAngular(KindDrawing& k, bool threePoints) {
    Point vertex, through;
    Leg legs[2];
    bool defined = true;
    if (threePoints) {
        vertex = k.point(k.r.def4);
        through = k.point(k.r.def);
        const Point a = k.point(k.r.def2) - vertex, b = k.point(k.r.def3) - vertex;
        defined = length(a) > 0 && length(b) > 0;
        const double angleA = std::atan2(a.y, a.x), angleB = std::atan2(b.y, b.x);
        const double at = turnOf(std::atan2(through.y - vertex.y, through.x - vertex.x) - angleA);
        // The angle from A counter-clockwise to B, or from B to A.
        if (at <= turnOf(angleB - angleA)) {
            legs[0] = {angleA, 0, length(a), true};
            legs[1] = {angleB, 0, length(b), false};
        } else {
            legs[0] = {angleB, 0, length(b), false};
            legs[1] = {angleA, 0, length(a), true};
        }
        k.points({k.point(k.r.def2), k.point(k.r.def3), vertex});
    } else {
        const Point s1 = k.point(k.r.def2), e1 = k.point(k.r.def3);
        const Point s2 = k.point(k.r.def), e2 = k.point(k.r.def4);
        through = k.point(k.r.def5);
        const Point d1 = e1 - s1, d2 = e2 - s2;
        const double c = cross(d1, d2);
        defined = c != 0 && std::isfinite(c);
        vertex = defined ? s1 + (cross(s2 - s1, d2) / c) * d1 : e1;
        // The four rays of the two lines, in turn order; the angle is the
        // one between the two that hold the arc's point.
        struct Ray {
            double angle;
            Point a, b;  // the points of its line
            bool first;  // of the line 13-14
        };
        const double a1 = std::atan2(d1.y, d1.x), a2 = std::atan2(d2.y, d2.x);
        Ray rays[4] = {{turnOf(a1), s1, e1, true}, {turnOf(a1 + M_PI), s1, e1, true}, {turnOf(a2), s2, e2, false},
                       {turnOf(a2 + M_PI), s2, e2, false}};
        std::sort(std::begin(rays), std::end(rays), [](const Ray& x, const Ray& y) { return x.angle < y.angle; });
        const double at = turnOf(std::atan2(through.y - vertex.y, through.x - vertex.x));
        int first = 3;
        for (int i = 0; i < 3; ++i) {
            if (at >= rays[i].angle && at <= rays[i + 1].angle) first = i;
        }
        const Ray* bounds[2] = {&rays[first], &rays[(first + 1) % 4]};
        for (int i = 0; i < 2; ++i) {
            const Point e = unitAt(bounds[i]->angle);
            const double pa = dot(bounds[i]->a - vertex, e), pb = dot(bounds[i]->b - vertex, e);
            legs[i] = {bounds[i]->angle, std::min(pa, pb), std::max(pa, pb), bounds[i]->first};
        }
        k.points({s1, e1, s2, e2});
    }
    const double radius = length(through - vertex);
    const double start = legs[0].angle;
    const double span = turnOf(legs[1].angle - legs[0].angle);
    k.measure(Measure::Angle, defined ? span / kRadiansPerDegree : 0);
    if (!defined || !(radius > 0) || !std::isfinite(radius + span)) {
        k.showText(through, k.rotation(0), 5);
        return;
    }

    k.sink.colour(k.style.dimlineColour);
    const double middle = start + span / 2;
    const double tangent = middle / kRadiansPerDegree + 90;
    // The halves of the arc the style keeps, at the start and at the end.
    const bool keep0 = k.keeps(legs[0].first), keep1 = k.keeps(legs[1].first);
    // The arc, broken about the angle BREAK_AT by a text that sits on it;
    // its halves part there, else at its middle.
    auto arc = [&](double breakAt, bool breakIt) {
        const double half = k.breakHalf() / radius;
        const double from = turnOf(breakAt - start);
        if (!breakIt || k.text.empty() || from - half <= 0 || from + half >= span) {
            if (keep0 && keep1) {
                k.sink.arc(vertex.x, vertex.y, radius, start / kRadiansPerDegree, (start + span) / kRadiansPerDegree);
                return;
            }
            if (keep0) k.sink.arc(vertex.x, vertex.y, radius, start / kRadiansPerDegree, middle / kRadiansPerDegree);
            if (keep1) {
                k.sink.arc(vertex.x, vertex.y, radius, middle / kRadiansPerDegree, (start + span) / kRadiansPerDegree);
            }
            return;
        }
        if (keep0) {
            k.sink.arc(vertex.x, vertex.y, radius, start / kRadiansPerDegree,
                       (start + from - half) / kRadiansPerDegree);
        }
        if (keep1) {
            k.sink.arc(vertex.x, vertex.y, radius, (start + from + half) / kRadiansPerDegree,
                       (start + span) / kRadiansPerDegree);
        }
    };
    if (k.textPlaced()) {
        const Point at = k.point(k.r.text_mid);
        const Point fromVertex = at - vertex;
        const double turned = k.rotation(std::atan2(fromVertex.y, fromVertex.x) / kRadiansPerDegree + 90);
        const Point c = k.placedMiddle(turned);
        const double cAngle = std::atan2(c.y - vertex.y, c.x - vertex.x);
        arc(cAngle, k.style.textVertical == 0 && std::fabs(length(c - vertex) - radius) < k.style.textHeight / 2);
        k.showText(at, turned, k.attachment());
    } else {
        arc(middle, k.style.textVertical == 0);
        const double turned = k.rotation(tangent);
        const Point onArc = vertex + radius * unitAt(middle);
        if (k.style.textVertical == 0) {
            k.showText(onArc, turned, 5);
        } else {
            const Point up = unitAt((turned + 90) * kRadiansPerDegree);
            k.showText(onArc + (k.style.textHeight / 2 + k.style.textGap) * up, turned, 5);
        }
    }

    k.sink.colour(k.style.dimlineColour);
    const Point end0 = vertex + radius * unitAt(start), end1 = vertex + radius * unitAt(start + span);
    if (keep0) k.arrowhead(end0, unitAt(start - M_PI / 2), 1);
    if (keep1) k.arrowhead(end1, unitAt(start + span + M_PI / 2), 2);

    k.sink.colour(k.style.extlineColour);
    const double ext = k.style.extlineExtension, off = k.style.extlineOffset;
    for (const Leg& leg : legs) {
        if (k.style.suppressed & (leg.first ? kNoExtensionLine1 : kNoExtensionLine2)) continue;
        const Point e = unitAt(leg.angle);
        if (radius > leg.to) {
            k.line(vertex + (std::max(leg.to, 0.0) + off) * e, vertex + (radius + ext) * e);
        } else if (radius < leg.from) {
            k.line(vertex + (leg.from - off) * e, vertex + std::max(radius - ext, 0.0) * e);
        }
    }
}

// Ordinate (6): origin 10, feature 13, leader end 14; a leader from the
// feature to its end, the text at that end.
void drawOrdinate(KindDrawing& k) {
    const Point origin = k.point(k.r.def), feature = k.point(k.r.def2), end = k.point(k.r.def3);
    const bool alongX = (k.r.type & DXF_DIMENSION_ORDINATE_X) != 0;
    k.measure(Measure::Length, std::fabs(alongX ? feature.x - origin.x : feature.y - origin.y));
    k.points({feature, end});
    const Point u = unit(end - feature, alongX ? Point{0, 1} : Point{1, 0});
    k.sink.colour(k.style.extlineColour);
    if (length(end - feature) > k.style.extlineOffset) k.line(feature + k.style.extlineOffset * u, end);
    if (k.textPlaced()) {
        k.showText(k.point(k.r.text_mid), k.rotation(std::atan2(u.y, u.x) / kRadiansPerDegree), k.attachment());
    } else {
        k.textAtLeaderEnd(end, u);
    }
}

}  // namespace

void drawKindOfDimension(const dxf_dimension& dimension, const DimensionStyle& style,
                         const DimensionNumbers& numbers, DimensionSink& sink) {
    KindDrawing k{dimension, style, numbers, sink, {}};
    switch (dimension.type & DXF_DIMENSION_KIND) {
    case 1: drawLinearKind(k, true); break;
    case 2: drawAngular(k, false); break;
    case 3: drawDiameter(k); break;
    case 4: drawRadius(k); break;
    case 5: drawAngular(k, true); break;
    case 6: drawOrdinate(k); break;
    default: drawLinearKind(k, false); break;  // 0, and 7 which no kind takes
    }
}

namespace {

// Keeps the text of a dimension and nothing else.
class TextSink : public DimensionSink {
public:
    void point(double, double) override {}
    void colour(int) override {}
    void line(double, double, double, double) override {}
    void arc(double, double, double, double, double) override {}
    void text(double, double, double, double, int, const char* value) override { text_ = value ? value : ""; }
    void arrowhead(double, double, double, double, const char*, int) override {}
    std::string text_;
};

}  // namespace

std::string kindText(const dxf_dimension& dimension, const DimensionStyle& style, const DimensionNumbers& numbers) {
    TextSink sink;
    drawKindOfDimension(dimension, style, numbers, sink);
    return std::move(sink.text_);
}

namespace {

// Adds the pieces of a dimension to a block's entity list.
class BlockSink : public DimensionSink {
public:
    // Every piece also goes to ALSO, where given.
    BlockSink(dxf_drawing_data& d, int32_t blockKey, const dxf_entity_header& header, int32_t textStyleKey,
              DimensionSink* also = nullptr)
        : d_(d), blockKey_(blockKey), header_(header), textStyleKey_(textStyleKey), also_(also) {
        // The pieces are made from the dimension's points, which lie in the
        // drawing's own coordinates whatever its extrusion.
        header_.extrusion[0] = header_.extrusion[1] = 0;
        header_.extrusion[2] = 1;
    }

    void point(double x, double y) override {
        if (also_) also_->point(x, y);
        dxf_point p{x, y, 0};
        add(DXF_ENTITY_POINT, header_.colour, &p);
    }
    void colour(int colour) override { colour_ = clampInt16(colour); }
    void line(double x1, double y1, double x2, double y2) override {
        if (also_) also_->line(x1, y1, x2, y2);
        dxf_line l{};
        l.x1 = x1;
        l.y1 = y1;
        l.x2 = x2;
        l.y2 = y2;
        add(DXF_ENTITY_LINE, colour_, &l);
    }
    void arc(double cx, double cy, double radius, double start, double end) override {
        if (also_) also_->arc(cx, cy, radius, start, end);
        dxf_arc a{};
        a.cx = cx;
        a.cy = cy;
        a.radius = radius;
        a.start_angle = start;
        a.end_angle = end;
        add(DXF_ENTITY_ARC, colour_, &a);
    }
    // A dimension's text is an MTEXT, its inline codes read: attached to the
    // point as ATTACHMENT says.
    void text(double x, double y, double height, double rotation, int attachment, const char* value) override {
        if (also_) also_->text(x, y, height, rotation, attachment, value);
        std::vector<dxf_mtext_chunk> chunks = mtextChunks(value ? value : "");
        dxf_mtext m = dimensionMtext(x, y, height, rotation, attachment, chunks);
        if (const dxf_style_record* style = styleByKey(d_, textStyleKey_)) copyText(m.style, style->name, d_.codePage);
        add(DXF_ENTITY_MTEXT, colour_, &m);
    }
    void arrowhead(double x, double y, double angle, double scale, const char* name, int index) override {
        if (also_) also_->arrowhead(x, y, angle, scale, name, index);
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
    int32_t textStyleKey_;
    DimensionSink* also_;
    int16_t colour_ = 256;
};

// The arrowhead NAME draws at end INDEX of a dimension of D (null: no
// drawing), as the format's arrow names name blocks: the block of D named
// so (names compare without regard to case), or, for a built-in name given
// without its underscore, the block of that name with it first; else the
// built-in shape of the name; else, an unknown name, the closed filled
// shape. A built-in name's block must hold entities (an empty one leaves
// the end to the shape); a block of another name is the arrow whatever it
// holds. Neither for no name or an end other than 1 or 2.
struct ChosenArrowhead {
    const BuiltInArrowhead* shape = nullptr;
    const BlockSlot* block = nullptr;
};
ChosenArrowhead chooseArrowhead(dxf_drawing_data* d, const char* name, int index) {
    if (!name || (index != 1 && index != 2)) return {};
    const BuiltInArrowhead* shape = builtInArrowhead(name);
    if (d && *name) {
        auto drawn = [&](const BlockSlot* block) { return block && (!shape || block->list.count > 0); };
        const ArrowNameBlocks::Named& blocks = arrowBlocks(*d, name);
        if (shape && drawn(blocks.underscored)) return {nullptr, blocks.underscored};
        if (drawn(blocks.named)) return {nullptr, blocks.named};
    }
    return {shape ? shape : &kBuiltInArrowheads[0], nullptr};
}

// The box of what a dimension draws: its lines, arcs and arrowheads, and
// its text by the box its estimated length and its height make. Definition
// points are not drawn.
class BoundsSink : public DimensionSink {
public:
    // The arrow blocks are those of D (null: none).
    explicit BoundsSink(dxf_drawing_data* d = nullptr) : d_(d) {}

    void point(double, double) override {}
    void colour(int) override {}
    void line(double x1, double y1, double x2, double y2) override {
        add(x1, y1);
        add(x2, y2);
    }
    void arc(double cx, double cy, double radius, double start, double end) override {
        const double from = start * kRadiansPerDegree;
        double to = end * kRadiansPerDegree;
        while (to < from) to += 2 * M_PI;
        add(cx + radius * std::cos(from), cy + radius * std::sin(from));
        add(cx + radius * std::cos(to), cy + radius * std::sin(to));
        // The quarter points the arc passes.
        for (double q = std::ceil(from / (M_PI / 2)) * (M_PI / 2); q < to; q += M_PI / 2) {
            add(cx + radius * std::cos(q), cy + radius * std::sin(q));
        }
    }
    void text(double x, double y, double height, double rotation, int attachment, const char* value) override {
        const double half = halfTextLength(value, height);
        const Point c = textMiddle({x, y}, attachment, rotation, half, height);
        const Point u = unitAt(rotation * kRadiansPerDegree);
        const Point v{-u.y, u.x};
        for (const double i : {-1.0, 1.0}) {
            for (const double j : {-1.0, 1.0}) {
                const Point corner = c + (i * half) * u + (j * height / 2) * v;
                add(corner.x, corner.y);
            }
        }
    }
    // A block of the drawing's own by the box of the arrow size about its
    // tip; an unknown name draws the closed filled arrow.
    void arrowhead(double x, double y, double angle, double scale, const char* name, int index) override {
        const ChosenArrowhead chosen = chooseArrowhead(d_, name, index);
        if (chosen.block) {
            line(x - scale, y - scale, x + scale, y + scale);
            return;
        }
        if (!chosen.shape) return;
        forEachArrowheadPiece(*chosen.shape, x, y, angle, scale, [&](const PlacedArrowPiece& piece) {
            switch (piece.kind) {
            case ArrowPieceKind::Line: line(piece.x[0], piece.y[0], piece.x[1], piece.y[1]); break;
            case ArrowPieceKind::Solid:
                for (int i = 0; i < 4; ++i) add(piece.x[i], piece.y[i]);
                break;
            case ArrowPieceKind::Circle: arc(piece.x[0], piece.y[0], piece.radius, 0, 360); break;
            default: arc(piece.x[0], piece.y[0], piece.radius, piece.start, piece.end); break;
            }
        });
    }

    bool any = false;
    bool unbounded = false;  // a point was not finite (and is not in the box)
    double top = 0, left = 0, bottom = 0, right = 0;

private:
    dxf_drawing_data* d_;
    void add(double x, double y) {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            unbounded = true;
            return;
        }
        if (!any) {
            left = right = x;
            top = bottom = y;
            any = true;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
};

// DIMENSION as drawn: its text point (11) lies in the plane its extrusion
// (that of HEADER, if any) is normal to, its other points in the drawing.
dxf_dimension withTextInDrawing(const dxf_dimension& dimension, const dxf_entity_header* header) {
    dxf_dimension placed = dimension;
    PlaneAxes axes;
    if (header && planeAxes(header->extrusion, axes) != Extrusion::Up)
        placed.text_mid = inDrawing(axes, placed.text_mid);
    return placed;
}

// The definition points a dimension of its kind is drawn from.
std::vector<Point> definitionPoints(const dxf_dimension& r) {
    auto p = [](const dxf_point3& q) { return Point{q.x, q.y}; };
    switch (r.type & DXF_DIMENSION_KIND) {
    case 2: return {p(r.def2), p(r.def3), p(r.def), p(r.def4), p(r.def5)};
    case 3:
    case 4: return {p(r.def), p(r.def4)};
    case 5: return {p(r.def2), p(r.def3), p(r.def4), p(r.def)};
    case 6: return {p(r.def2), p(r.def3)};
    default: return {p(r.def), p(r.def2), p(r.def3)};
    }
}

}  // namespace

}  // namespace dxf_detail

using namespace dxf_detail;

int dxf_dimension_make_block(dxf_drawing_data* d, int32_t blockKey, const dxf_entity_header* header,
                             const dxf_dimension* dimension, const dxf_dimstyle_record* style) {
    if (!d || !header || !dimension || !blockByKey(*d, blockKey)) return 0;
    const ResolvedStyle resolved(*dimension, style, d->header, d);
    BoundsSink bounds(d);
    BlockSink sink(*d, blockKey, *header, resolved.textStyleKey, &bounds);
    drawKindOfDimension(withTextInDrawing(*dimension, header), resolved.values, resolved.numbers, sink);
    blockByKey(*d, blockKey)->drawn =
        DrawnBox{bounds.any, bounds.unbounded, bounds.left, bounds.bottom, bounds.right, bounds.top};
    return 1;
}

int dxf_add_arrowhead(dxf_drawing_data* d, int32_t listKey, const dxf_entity_header* header, double x, double y,
                      double angle, double scale, const char* name, int index) {
    if (!d || !header) return 0;
    dxf_entity_header h = *header;
    const ChosenArrowhead chosen = chooseArrowhead(d, name, index);
    if (const BlockSlot* block = chosen.block) {
        // Drawn at the tip, scaled by the arrow size and turned along the
        // line.
        dxf_insert insert{};
        insert.x = x;
        insert.y = y;
        insert.sx = insert.sy = insert.sz = scale;
        insert.rotation = angle * (180 / M_PI);
        copyText(insert.block, block->record.name);
        insert.block_key = block->record.key;
        h.kind = DXF_ENTITY_INSERT;
        dxf_entity_add_pinned(d, listKey, &h, &insert);
        return 1;
    }
    if (!chosen.shape) return 1;
    // The records of a dot drawn into a block are kept with its list, so
    // that the painter fills the dot's circle in place of its solids.
    BlockSlot* block = listKey != 0 ? blockByKey(*d, listKey) : nullptr;
    DotRecords dot{0, 0, 0};
    bool dotWhole = false;
    forEachArrowheadPiece(*chosen.shape, x, y, angle, scale, [&](const PlacedArrowPiece& piece) {
        if (block && piece.dot && piece.kind == ArrowPieceKind::Circle) {
            dot = {block->list.used, 0, 0};
            dotWhole = true;
        }
        dxf_entity_record record;
        switch (piece.kind) {
        case ArrowPieceKind::Line:
            record.line = dxf_line{};
            record.line.x1 = piece.x[0];
            record.line.y1 = piece.y[0];
            record.line.x2 = piece.x[1];
            record.line.y2 = piece.y[1];
            h.kind = DXF_ENTITY_LINE;
            break;
        case ArrowPieceKind::Solid:
            record.solid = dxf_solid{};
            for (int i = 0; i < 4; ++i) record.solid.corners[i] = dxf_point3{piece.x[i], piece.y[i], 0};
            h.kind = DXF_ENTITY_SOLID;
            break;
        case ArrowPieceKind::Circle:
            record.circle = dxf_circle{};
            record.circle.cx = piece.x[0];
            record.circle.cy = piece.y[0];
            record.circle.radius = piece.radius;
            h.kind = DXF_ENTITY_CIRCLE;
            break;
        default:
            record.arc = dxf_arc{};
            record.arc.cx = piece.x[0];
            record.arc.cy = piece.y[0];
            record.arc.radius = piece.radius;
            record.arc.start_angle = piece.start;
            record.arc.end_angle = piece.end;
            h.kind = DXF_ENTITY_ARC;
            break;
        }
        const bool added = dxf_entity_add_pinned(d, listKey, &h, &record) != 0;
        if (!block || !piece.dot) return;
        dotWhole = dotWhole && added;
        if (piece.kind == ArrowPieceKind::Solid) dot.solids += 1;
        if (dotWhole && dot.solids == kDotSolids) {
            dot.end = block->list.used;
            block->list.dots.push_back(dot);
        }
    });
    return 1;
}

int dxf_dimension_extents(dxf_drawing_data* d, const dxf_entity_header* header, const dxf_dimension* dimension,
                          double box[4]) {
    if (!d || !dimension || !box) return 0;
    // The box of what its generated block draws; where that is nothing,
    // the box of its definition points.
    BoundsSink bounds(d);
    {
        dxf_dimension terminated = withTextInDrawing(*dimension, header);
        terminated.text[sizeof terminated.text - 1] = 0;
        const ResolvedStyle resolved(terminated, dimensionStyleOf(*d, terminated), d->header, d);
        drawKindOfDimension(terminated, resolved.values, resolved.numbers, bounds);
    }
    if (!bounds.any) {
        for (const Point p : definitionPoints(*dimension)) bounds.line(p.x, p.y, p.x, p.y);
    }
    box[0] = bounds.top;
    box[1] = bounds.left;
    box[2] = bounds.bottom;
    box[3] = bounds.right;
    return 1;
}
