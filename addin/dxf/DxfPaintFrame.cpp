// The frame of a drawing: the rectangle of drawing coordinates that its
// sheet shows. The header's extents when they are usable and current;
// otherwise the bounds of everything the painter draws, measured by painting
// the drawing on a target that only looks at where things go.

#include <cmath>
#include <limits>

#include "addin/dxf/DxfPaintInternal.h"

namespace dxf_detail {

namespace {

// A target that only looks at where things go: the points of its lines
// and areas go to MEASURE's add(x, y), attributes nowhere.
template <class Measure>
class PointsTarget : public dxf_paint_target {
public:
    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point* points, size_t count) override { addPoints(points, count); }
    void polygon(const dxf_logical_point* points, size_t count) override { addPoints(points, count); }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        for (size_t i = 0; i < loops; ++i) {
            addPoints(points, static_cast<size_t>(sizes[i]));
            points += sizes[i];
        }
    }
    bool measures_only() const override { return true; }

private:
    void addPoints(const dxf_logical_point* points, size_t count) {
        Measure& measure = static_cast<Measure&>(*this);
        for (size_t i = 0; i < count; ++i) measure.add(points[i].x, points[i].y);
    }
};

// Collects the bounds of the drawables in logical coordinates.
class MeasureTarget : public PointsTarget<MeasureTarget> {
public:
    // The points along an arc reach its ends and, between them, at most its
    // extremes along x and y, held to the logical range as its points are.
    void arc_polyline(const dxf_arc_points& arc) override {
        add(arc.first.x, arc.first.y);
        add(arc.last.x, arc.last.y);
        forArcExtremes(arc, [&](double x, double y) { add(logicalValue(x), logicalValue(y)); });
    }
    void past_logical_range() override { cut = true; }
    void ellipse(bool, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        const double a = std::fabs(double(major)), b = std::fabs(double(minor));
        const double t = tilt * (2 * M_PI / 65536);
        if (tilt == 0 && !(start == 0 && end == 0)) {
            // An arc of an upright ellipse: its ends and the quarter points it passes.
            const double s = start * (2 * M_PI / 65536);
            double e = end * (2 * M_PI / 65536);
            if (e <= s) e += 2 * M_PI;
            auto at = [&](double angle) { add(c.x + a * std::cos(angle), c.y + b * std::sin(angle)); };
            at(s);
            at(e);
            for (int q = 0; q < 8; ++q) {
                const double quarter = q * M_PI / 2;
                if (quarter > s && quarter < e) at(quarter);
            }
            return;
        }
        const double w = std::hypot(a * std::cos(t), b * std::sin(t));
        const double h = std::hypot(a * std::sin(t), b * std::cos(t));
        add(c.x - w, c.y - h);
        add(c.x + w, c.y + h);
    }
    // A text reaches the box it is drawn in (drawnTextBox); only its
    // insertion point counts when TEXT_EXTENT is off, and its box goes to
    // TEXTS, if any.
    void text(dxf_logical_point at, const std::u16string& value) override {
        add(at.x, at.y);
        MeasureTarget* box = textExtent ? this : texts;
        if (!box || value.empty()) return;
        for (const PlacedCorner& corner : drawnTextBox(font, at, value, text_width).corners)
            box->add(corner.x, corner.y);
    }

    bool textExtent = true;
    MeasureTarget* texts = nullptr;
    bool any = false;
    // Whether something lay past the logical range, cut off or left out.
    bool cut = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    void add(double x, double y) {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// Paints on a measuring target with drawingScale SCALE.
bool measure(dxf_drawing drawing, double scale, MeasureTarget& target) {
    drawingScale = scale;
    return dxf_drawing_paint_target(drawing, 0, target) == 1;
}

// Whether a measure reached the ends of the logical range: within a unit
// of them, where a line cut off there ends short of them by the rounding
// of where it crosses them, and is truncated.
bool saturated(const MeasureTarget& t) {
    constexpr double kEnd = kLogicalHigh - 1;
    return t.minX <= -kEnd || t.minY <= -kEnd || t.maxX >= kEnd || t.maxY >= kEnd;
}

// The bounds in drawing coordinates of what T measured at drawingScale
// SCALE. Logical coordinates are truncated toward zero: one unit more on
// each side holds what was cut off. Along an axis where nothing extends
// (one vertical line, a face seen edge on) they reach half a drawing unit
// to each side.
dxf_bounds boundsOf(const MeasureTarget& t, double scale) {
    dxf_bounds b{(t.maxY + 1) / scale, (t.minX - 1) / scale, (t.minY - 1) / scale, (t.maxX + 1) / scale};
    if (t.minX == t.maxX) {
        b.left = t.minX / scale - 0.5;
        b.right = t.minX / scale + 0.5;
    }
    if (t.minY == t.maxY) {
        b.bottom = t.minY / scale - 0.5;
        b.top = t.minY / scale + 0.5;
    }
    return b;
}

// The scale of a look: 2^-EXPONENT.
double lookScale(int exponent) { return std::ldexp(1.0, -exponent); }

// A look at the size of a drawing's coordinates: the scale it measured
// at, and the largest logical value it measured there.
struct Look {
    double scale = 1;
    double largest = 0;
};

// The largest scale a look takes: the scale of a sheet framed on what a
// look measures there stays a double.
constexpr int kClosestExponent = -970;

// A look at larger scales than unit scale, at coordinates that all lie
// within a unit of the origin, so that a tiny drawing is framed at its own
// size: at scale 2^32, where coordinates of 2^-10 and more measure 2^22
// units or more, the look at unit scale OUT (which a sheet frames them
// finely enough from) answers; smaller ones are looked at again at scales
// 2^64, 2^128 and on to 2^970, and at scales between, halved in binary
// places, until one measures them at 16 units or more (or the one before a
// scale at which they reach past the range). Past the last, coordinates
// below some 1e-291 are looked at there, and framed more roughly the
// smaller they are; those below some 1e-301 at one point. False where a
// measure fails.
bool lookCloser(dxf_drawing drawing, bool textExtent, Look& out) {
    constexpr double kTold = 16, kFine = 0x1p22;
    int exponent = -32, held = 0, past = 0;
    Look heldLook = out;
    for (;;) {
        MeasureTarget rough;
        rough.textExtent = textExtent;
        const double scale = lookScale(exponent);
        if (!measure(drawing, scale, rough)) return false;
        const Look look{scale, std::max({std::fabs(rough.minX), std::fabs(rough.maxX), std::fabs(rough.minY),
                                         std::fabs(rough.maxY)})};
        const bool reached = saturated(rough) || !rough.any;
        if (exponent == -32 && (reached || look.largest >= kFine)) return true;
        if (reached) {
            past = exponent;
        } else if (look.largest >= kTold) {
            out = look;
            return true;
        } else {
            held = exponent;
            heldLook = look;
        }
        if (past < 0 && held - past <= 1) {
            out = heldLook;
            return true;
        }
        if (past < 0) {
            exponent = (held + past) / 2;
        } else if (held == kClosestExponent) {
            out = heldLook;
            return true;
        } else {
            exponent = std::max(2 * held, kClosestExponent);
        }
    }
}

// Looks at the size of the coordinates the drawing paints: at unit scale,
// and where a measure reaches the ends of the logical range or holds
// nothing but what it cut off there, which tells that they reach past it
// but not how far, again at scales 2^-32, 2^-64, 2^-128 and on, to
// 2^-1022, the smallest of full precision, at which no finite coordinate
// reaches 4 logical units. A measure that holds them within 16 logical
// units at a scale more than 2^28 below the last that reached past the
// range tells too little of their size (its points are truncated, its
// bounds a unit wide): the scales between are halved, in binary places,
// until one measures them at 16 units or more, or holds them 2^28 or less
// below the last that reached past. The size so found is within a factor
// of two of the coordinates' own. Where every scale reaches past the range
// (coordinates that are not finite, or what no scale draws), the look at
// unit scale answers. Where the look at unit scale holds them all within a
// unit of the origin, lookCloser looks at larger scales.
// False where a measure fails or paints nothing.
bool lookAtSize(dxf_drawing drawing, bool textExtent, Look& out) {
    constexpr int kLastExponent = 1022, kFirstRetry = 32, kHeld = 28;
    constexpr double kTold = 16;
    // The exponents of the last scale that reached past the range and of
    // the last that held the coordinates too small to tell (HELD), if any.
    int exponent = 0, past = -1, within = -1;
    Look held;
    for (;;) {
        MeasureTarget rough;
        rough.textExtent = textExtent;
        const double scale = lookScale(exponent);
        if (!measure(drawing, scale, rough) || (!rough.any && !rough.cut)) return false;
        const Look look{scale, std::max({std::fabs(rough.minX), std::fabs(rough.maxX), std::fabs(rough.minY),
                                         std::fabs(rough.maxY)})};
        if (exponent == 0) out = look;
        // A measure that holds nothing but cut off what lay past the range
        // (a LINE far off) reached past it too; where it holds something,
        // what it left out there (a dimension's block) stays left out.
        if (saturated(rough) || !rough.any) {
            past = exponent;
            if (within >= 0 && within - past <= kHeld) {
                out = held;
                return true;
            }
            if (within < 0 && past == kLastExponent) return true;
            exponent = within < 0 ? std::min(std::max(2 * past, kFirstRetry), kLastExponent) : (past + within) / 2;
            continue;
        }
        if (exponent == 0 && look.largest < 1) return lookCloser(drawing, textExtent, out);
        if (look.largest >= kTold || exponent - past <= kHeld) {
            out = look;
            return true;
        }
        within = exponent;
        held = look;
        exponent = (past + within) / 2;
    }
}

// The bounds of what is painted, in drawing coordinates. LARGEST, when not
// 0, is the size of the coordinates expected (the header's); otherwise a
// look finds it (lookAtSize). The measure paints the coordinates as large
// as the logical range holds, so that small drawings are measured finely
// and every point painted lies within the bounds. With DRAWN (and texts by
// their insertion point), also the bounds with texts by their drawn box,
// where the same measure holds them; false in *DRAWN_FOUND where it does
// not.
int paintedBounds(dxf_drawing drawing, bool textExtent, double largest, dxf_bounds& out,
                  dxf_bounds* drawn = nullptr, bool* drawnFound = nullptr) {
    KeepPaintValues keep;
    lineCut = CutBox{};
    // Whether LARGEST is the size expected rather than one a look found.
    bool expected = largest > 0 && std::isfinite(largest);
    for (;;) {
        Look look;
        if (expected && largest < 0x1p-10) {
            // Extents within 2^-10 of the origin: looked at as closely as a
            // look would (lookCloser), their largest at 16 to 32 units.
            look.scale = lookScale(std::max(std::ilogb(largest) - 4, kClosestExponent));
            look.largest = largest * look.scale;
        } else if (expected) {
            look.largest = largest;
        } else if (!lookAtSize(drawing, textExtent, look)) {
            return 0;
        }
        const double scale = 1073741824.0 / (look.largest + 1.0) * look.scale;
        MeasureTarget fine, texts;
        fine.textExtent = textExtent;
        if (drawn) fine.texts = &texts;
        if (!measure(drawing, scale, fine) || !fine.any) return 0;
        // The size expected was too small where the measure reached past
        // the logical range, what lay there cut off or left out: a look
        // finds the size. Past the size a look found, what still reaches
        // the range's ends or is left out there (coordinates no finite
        // scale holds, a dimension's block beside what the look held)
        // stays so.
        if ((saturated(fine) || fine.cut) && expected) {
            expected = false;
            continue;
        }
        out = boundsOf(fine, scale);
        if (drawn) {
            if (texts.any) {
                fine.add(texts.minX, texts.minY);
                fine.add(texts.maxX, texts.maxY);
            }
            *drawnFound = !saturated(fine);
            *drawn = boundsOf(fine, scale);
        }
        return 1;
    }
}

// A measure taken once for each revision of the drawing (and arrow size):
// MEASURE(bounds) answers 1 when it measured; failures are not kept.
template <class Measure>
int keptMeasure(dxf_drawing_data& d, dxf_drawing_data::PaintedMeasure& kept, dxf_bounds& out, Measure&& measure) {
    if (kept.revision != d.revision || kept.arrowSize != arrowSize) {
        const double arrow = arrowSize;
        dxf_bounds bounds;
        if (!measure(bounds)) return 0;
        kept = {d.revision, arrow, bounds};
    }
    out = kept.bounds;
    return 1;
}

bool usable(double low, double extent) {
    return std::isfinite(low) && std::isfinite(extent) && extent > 0;
}

// Whether the header's extents H are current for a drawing whose painted
// bounds (texts by their drawn box) are DRAWN: they reach beyond them on no
// side by more than a quarter of the drawn extent along that axis, or
// TOLERANCE. Saving programs keep the extents as a copy of what the drawing
// holds, and some keep the paper's size or values long stale there.
bool currentExtents(const dxf_bounds& h, const dxf_bounds& drawn, double tolerance) {
    const double x = (drawn.right - drawn.left) / 4 + tolerance, y = (drawn.top - drawn.bottom) / 4 + tolerance;
    return h.left >= drawn.left - x && h.right <= drawn.right + x && h.bottom >= drawn.bottom - y &&
           h.top <= drawn.top + y;
}

// Half the width of a frame held to the largest double's: a little less
// than half of it, so that the sides of one about any middle between them
// stay doubles, and so does the width between them.
constexpr double kHeldHalfWidth = 0x1.fffffp+1022;

// Holds an extent from LOW to HIGH that passes the largest double (lines
// near -1e308 and 1e308), which no sheet's width holds, to the largest
// double's width about its middle; true where it did. A side found past
// the largest double (by the unit a measure adds) counts as that double.
bool heldToLargestDouble(double& low, double& high) {
    if (!(high > low) || std::isfinite(high - low)) return false;
    constexpr double kLargest = std::numeric_limits<double>::max();
    const double middle = std::clamp(low, -kLargest, kLargest) / 2 + std::clamp(high, -kLargest, kLargest) / 2;
    low = middle - kHeldHalfWidth;
    high = middle + kHeldHalfWidth;
    return true;
}

// Holds each axis of B whose extent passes the largest double
// (heldToLargestDouble); true where one was.
bool frameHeldToLargestDouble(dxf_bounds& b) {
    const bool across = heldToLargestDouble(b.left, b.right);
    return heldToLargestDouble(b.bottom, b.top) || across;
}

// The frame, measured; an extent past the largest double held to its width
// (heldToLargestDouble): its sheet cuts lines to it, and leaves out what
// else lies past it (FrameFilter).
int measureFrame(dxf_drawing drawing, dxf_drawing_data* d, dxf_bounds* out) {
    d->frameHeld = false;
    const dxf_header_values& h = d->header;
    const double width = h.extmax_x - h.extmin_x, height = h.extmax_y - h.extmin_y;
    if (usable(h.extmin_x, width) && usable(h.extmin_y, height)) {
        // Extents that leave out some of what is drawn are widened to hold
        // it, texts by the box they are drawn in.
        const dxf_bounds header{h.extmax_y, h.extmin_x, h.extmin_y, h.extmax_x};
        dxf_bounds b = header;
        const double largest =
            std::max({std::fabs(h.extmin_x), std::fabs(h.extmax_x), std::fabs(h.extmin_y), std::fabs(h.extmax_y)});
        dxf_bounds painted, drawn;
        bool drawnFound = false;
        // Measured coordinates carry the measure's rounding: only what lies
        // clearly outside widens the extents.
        const double tolerance = largest * 1e-8;
        const bool measured = paintedBounds(drawing, false, largest, painted, &drawn, &drawnFound) == 1;
        // Texts drawn far past the extents' scale: measured on their own.
        if (!drawnFound) drawnFound = dxf_drawing_painted_bounds(drawing, &drawn) == 1;
        if (measured || drawnFound) {
            const dxf_bounds& widen = drawnFound ? drawn : painted;
            if (widen.left < b.left - tolerance) b.left = widen.left;
            if (widen.bottom < b.bottom - tolerance) b.bottom = widen.bottom;
            if (widen.right > b.right + tolerance) b.right = widen.right;
            if (widen.top > b.top + tolerance) b.top = widen.top;
        }
        // A sheet that draws nothing keeps the header's extents.
        if (!drawnFound || currentExtents(header, drawn, tolerance)) {
            d->frameHeld = frameHeldToLargestDouble(b);
            *out = b;
            return 1;
        }
    }
    dxf_bounds b;
    if (!dxf_drawing_painted_bounds(drawing, &b)) {
        b = dxf_bounds{1, 0, 0, 1};
    } else {
        d->frameHeld = frameHeldToLargestDouble(b);
    }
    // An axis along which nothing extends gets one unit.
    if (!usable(b.left, b.right - b.left)) b.right = b.left + 1;
    if (!usable(b.bottom, b.top - b.bottom)) b.top = b.bottom + 1;
    if (!usable(b.left, b.right - b.left) || !usable(b.bottom, b.top - b.bottom)) b = dxf_bounds{1, 0, 0, 1};
    *out = b;
    return 1;
}

// Takes where the points painted on it lie along the line Q, the placement
// of a plane seen edge on, flattens them to: their own logical coordinates
// (laid out at the origin of their plane, unplaced, at drawingScale LAYOUT)
// mapped through Q at drawingScale SHEET. The two farthest apart end that
// line, which runs from the one met first. What reaches past the logical
// range there is told to OUTER, which draws the line.
class FlattenedMeasure : public PointsTarget<FlattenedMeasure> {
public:
    FlattenedMeasure(const dxf_placement& q, dxf_paint_target& outer, double layout, double sheet)
        : q_(q), outer_(outer), layout_(layout), sheet_(sheet) {
        // Along the longer of the axes Q leaves, brought near unit size
        // where it lies far from it (a block scaled by 1e300), so that
        // where a point lies along it stays a number.
        if (std::hypot(q.xx, q.yx) >= std::hypot(q.xy, q.yy)) {
            alongX_ = q.xx, alongY_ = q.yx;
        } else {
            alongX_ = q.xy, alongY_ = q.yy;
        }
        const int exponent = farAxesExponent(alongX_, alongY_, 0, 0);
        alongX_ = std::scalbn(alongX_, -exponent);
        alongY_ = std::scalbn(alongY_, -exponent);
    }
    void ellipse(bool, dxf_logical_point centre, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {
        add(centre.x, centre.y);
    }
    void past_logical_range() override { outer_.past_logical_range(); }
    // A text by the corners of its box (its point where it has none).
    void text(dxf_logical_point at, const std::u16string& value) override {
        if (drawsGlyph(value)) glyphs_ = true;
        if (value.empty()) {
            add(at.x, at.y);
            return;
        }
        for (const PlacedCorner& corner : drawnTextBox(font, at, value, text_width).corners) add(corner.x, corner.y);
    }
    // The line, where anything was painted: from the end met first. A line
    // that is a point is not drawn but on a measure: where glyphs flatten to
    // it, they are too small for the sheet (TextLoss).
    unsigned draw(dxf_paint_target& out) const {
        if (!any_) return kTextDrawn;
        const PlacedPoint& from = lowMet_ <= highMet_ ? low_ : high_;
        const PlacedPoint& to = lowMet_ <= highMet_ ? high_ : low_;
        const dxf_logical_point a = {dxf_to_logical(from.x), dxf_to_logical(from.y)};
        const dxf_logical_point b = {dxf_to_logical(to.x), dxf_to_logical(to.y)};
        if (a.x == b.x && a.y == b.y && !out.measures_only()) return glyphs_ ? kTextTooSmall : kTextDrawn;
        line(out, a, b);
        return kTextDrawn;
    }

    void add(double x, double y) {
        const PlacedPoint placed = placedPoint(q_, x / layout_, y / layout_, sheet_);
        const double at = alongX_ * placed.x + alongY_ * placed.y;
        if (!any_ || at < lowAt_) low_ = placed, lowAt_ = at, lowMet_ = met_;
        if (!any_ || at > highAt_) high_ = placed, highAt_ = at, highMet_ = met_;
        any_ = true;
        ++met_;
    }

private:
    dxf_placement q_;
    dxf_paint_target& outer_;
    double layout_, sheet_;
    double alongX_ = 0, alongY_ = 0;
    bool any_ = false;
    bool glyphs_ = false;  // a text that draws a glyph was painted
    PlacedPoint low_{}, high_{};
    double lowAt_ = 0, highAt_ = 0;
    // The points added, and where the two ends were among them.
    uint64_t met_ = 0, lowMet_ = 0, highMet_ = 0;
};

}  // namespace

unsigned paintFlattened(PaintWalk& w, const dxf_placement& q, const std::function<void(PaintWalk&)>& paint) {
    // Laid out at the sheet's scale times the power of two nearest the
    // length Q gives a unit along the longer of its axes: what a block
    // scales far up or down is laid out as finely as the sheet shows it.
    const double sheet = drawingScale;
    const double along = std::max(std::hypot(q.xx, q.yx), std::hypot(q.xy, q.yy));
    double layout = sheet;
    if (along > 0 && std::isfinite(along)) {
        const double fine = std::ldexp(sheet, std::ilogb(along * M_SQRT2));
        if (fine > 0 && std::isfinite(fine)) layout = fine;
    }
    FlattenedMeasure flat(q, w.out, layout, sheet);
    PaintWalk own{w.d, flat, w.value, {}, 0};
    {
        KeepPaintValues keep;
        drawingScale = layout;
        lineCut = CutBox{};
        paint(own);
    }
    return flat.draw(w.out);
}

FrameFilter::FrameFilter(dxf_paint_target& out, const CutBox& box)
    : out_(out), x0_(box.x0 - 1), y0_(box.y0 - 1), x1_(box.x1 + 1), y1_(box.y1 + 1) {}

void FrameFilter::colour(uint8_t r, uint8_t g, uint8_t b) {
    pass([=](dxf_paint_target& t) { t.colour(r, g, b); });
}
void FrameFilter::fill(bool on) {
    pass([=](dxf_paint_target& t) { t.fill(on); });
}
void FrameFilter::line_weight(int32_t weight) {
    pass([=](dxf_paint_target& t) { t.line_weight(weight); });
}
void FrameFilter::line_pattern(int32_t pattern) {
    pass([=](dxf_paint_target& t) { t.line_pattern(pattern); });
}
void FrameFilter::polyline(const dxf_logical_point* points, size_t count) {
    look(points, count);
    pass([v = std::vector<dxf_logical_point>(points, points + count)](dxf_paint_target& t) {
        t.polyline(v.data(), v.size());
    });
}
void FrameFilter::polygon(const dxf_logical_point* points, size_t count) {
    look(points, count);
    pass([v = std::vector<dxf_logical_point>(points, points + count)](dxf_paint_target& t) {
        t.polygon(v.data(), v.size());
    });
}
void FrameFilter::ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start,
                          uint16_t end, uint16_t tilt) {
    const double r = std::max(std::fabs(double(major)), std::fabs(double(minor)));
    lookAt(c.x - r, c.y - r);
    lookAt(c.x + r, c.y + r);
    pass([=](dxf_paint_target& t) { t.ellipse(filled, c, major, minor, start, end, tilt); });
}
void FrameFilter::text(dxf_logical_point at, const std::u16string& value) {
    lookAt(at.x, at.y);
    if (!value.empty()) {
        for (const PlacedCorner& corner : drawnTextBox(font, at, value, text_width).corners)
            lookAt(corner.x, corner.y);
    }
    pass([=, f = font, width = text_width](dxf_paint_target& t) {
        t.font = f;
        t.text_width = width;
        t.text(at, value);
    });
}
void FrameFilter::contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) {
    size_t count = 0;
    for (size_t i = 0; i < loops; ++i) count += static_cast<size_t>(sizes[i]);
    look(points, count);
    pass([v = std::vector<dxf_logical_point>(points, points + count),
          n = std::vector<int32_t>(sizes, sizes + loops)](dxf_paint_target& t) {
        t.contour(v.data(), n.data(), n.size());
    });
}
void FrameFilter::arc_polyline(const dxf_arc_points& arc) {
    lookAt(arc.first.x, arc.first.y);
    lookAt(arc.last.x, arc.last.y);
    forArcExtremes(arc, [&](double x, double y) { lookAt(x, y); });
    pass([=](dxf_paint_target& t) { t.arc_polyline(arc); });
}
bool FrameFilter::measures_only() const { return out_.measures_only(); }
void FrameFilter::past_logical_range() {
    cut_ = true;
    out_.past_logical_range();
}

void FrameFilter::begin() {
    holding_ = true;
    past_ = cut_ = drawn_ = false;
    held_.clear();
    textLosses.clear();
}

bool FrameFilter::end(bool unplaced) {
    holding_ = false;
    const bool leftOut = past_ || ((cut_ || unplaced) && !drawn_);
    if (!leftOut) {
        for (const auto& call : held_) call(out_);
    }
    held_.clear();
    return leftOut;
}

// Passes CALL on to the target, or holds it back with the entity's.
void FrameFilter::pass(std::function<void(dxf_paint_target&)> call) {
    if (!holding_) {
        call(out_);
        return;
    }
    held_.push_back(std::move(call));
}

void FrameFilter::look(const dxf_logical_point* points, size_t count) {
    for (size_t i = 0; i < count; ++i) lookAt(points[i].x, points[i].y);
}

// Notes a point drawn, and whether it lies past the frame.
void FrameFilter::lookAt(double x, double y) {
    if (!(x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_)) past_ = true;
    drawn_ = true;
}

}  // namespace dxf_detail

using namespace dxf_detail;

int dxf_drawing_painted_bounds(dxf_drawing drawing, dxf_bounds* out) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!out || !d) return 0;
    return keptMeasure(*d, d->painted, *out, [&](dxf_bounds& b) { return paintedBounds(drawing, true, 0, b); });
}

int dxf_drawing_frame(dxf_drawing drawing, dxf_bounds* out) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !out) return 0;
    return keptMeasure(*d, d->frame, *out, [&](dxf_bounds& b) { return measureFrame(drawing, d, &b); });
}
