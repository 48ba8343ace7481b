// The DXF writer: section, table and block framing, table records and the
// entity writers, with a current layer, line type, colour, text style and
// dimension style as a DXF file groups them per entity; and the save of a
// whole drawing through them.
//
// Every group is two lines, the code and the value, each ended by CR LF.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "addin/dxf/DxfDimension.h"
#include "addin/dxf/DxfHandles.h"
#include "addin/dxf/DxfInternal.h"
#include "addin/dxf/DxfPaintInternal.h"
#include "addin/dxf/DxfPainter.h"

namespace dxf_detail {
namespace {

// What a save writes of the stored entity, or the layer, in hand beyond the
// arguments of the writer's primitives: the save sets it before the entity
// or layer and clears it after, and the primitives write each group only
// where it differs from the format's default. A writer used on its own
// holds the defaults and writes what its primitives always wrote.
struct Carried {
    bool entity = false;       // a stored entity is being written
    int colour = 256;          // its own colour: 62 0 and 420 go with it
    uint32_t trueColour = 0;   // 420, as 0x01RRGGBB (0: none); a layer's too
    bool invisible = false;    // 60 1
    bool paperSpace = false;   // 67 1
    double extrusion[3] = {0, 0, 1};  // 210, 220, 230
    // The z of its points in its plane (30): that of a CIRCLE's or ARC's
    // centre, a TEXT's points, an INSERT's and a 2-D POLYLINE's; a SOLID's
    // four corners each.
    double z[4] = {};
    uint8_t generation = 0;    // a TEXT's 71
    double zScale = 1;         // an INSERT's 43
    bool storedVertices = false;  // a POLYLINE's, held last first: written from the end, with their bulges (42)
    uint8_t layerFlags = 0;    // a LAYER's 70
};

struct WriterState {
    std::FILE* file = nullptr;
    std::string layer = "0";
    std::string ltype;
    std::string textStyle;
    std::string dimstyle = "ClosedFilled";
    int colour = 256;
    Carried carried;
    uint32_t writtenSections = 0;
    uint32_t openSection = 0;
    bool blockOpen = false;
    uint32_t writtenTables = 0;
    uint32_t openTable = 0;
    std::vector<dxf_dimstyle_read> dimstyles;
    // The blocks of the dimensions being drawn out, outermost first.
    std::vector<int32_t> dimensionBlocks;
    // The layer a save writes definition points on.
    std::string definitionPoints = "DEFPOINTS";
    // Whether each block met as a dimension's arrow holds an entity a save
    // writes, by key.
    std::unordered_map<int32_t, bool> holdsWritten;
    bool failed = false;  // a write failed; sticky until close

    ~WriterState() {
        if (file) std::fclose(file);
    }

    bool put(const char* bytes, size_t n) {
        if (n != 0 && std::fwrite(bytes, 1, n, file) != n) failed = true;
        return !failed;
    }
    bool lineEnd() { return put("\r\n", 2); }

    // A value is cut at a CR or LF, so it cannot start groups of its own.
    bool group(int code, const char* value) {
        char codeText[16];
        const int n = std::snprintf(codeText, sizeof codeText, "%d", code);
        const size_t length = std::strcspn(value, "\r\n");
        return put(codeText, static_cast<size_t>(n)) && lineEnd() && put(value, length) && lineEnd();
    }
    bool group(int code, const std::string& value) { return group(code, value.c_str()); }
    bool groupInt(int code, int value) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        return group(code, text);
    }
    bool groupReal(int code, double value) { return group(code, formatReal(value)); }

    bool canWriteEntity() const { return openSection == DXF_SECTION_ENTITIES || blockOpen; }

    // 0 keyword, 8 layer, 62 colour when an index (or 0 where the stored
    // entity's own colour is by block), 420 with the stored entity's own
    // colour, 6 line type when set, then the marks and plane it carries: 60
    // 1 when invisible, 67 1 in paper space, 210, 220, 230 off the
    // drawing's plane.
    bool beginEntity(const char* keyword) {
        const bool own = carried.entity && colour == carried.colour;
        bool ok = group(0, keyword) && group(8, layer);
        if ((colour >= 1 && colour <= 255) || (own && colour == 0)) ok = ok && groupInt(62, colour);
        if (own && carried.trueColour != 0) ok = ok && groupInt(420, static_cast<int>(carried.trueColour & 0xFFFFFF));
        if (!ltype.empty()) ok = ok && group(6, ltype);
        if (carried.invisible) ok = ok && groupInt(60, 1);
        if (carried.paperSpace) ok = ok && groupInt(67, 1);
        const double* e = carried.extrusion;
        if ((e[0] != 0 || e[1] != 0 || e[2] != 1) &&
            !(writtenAs(e[0], "0.000000") && writtenAs(e[1], "0.000000") && writtenAs(e[2], "1.000000"))) {
            ok = ok && groupReal(210, e[0]) && groupReal(220, e[1]) && groupReal(230, e[2]);
        }
        return ok;
    }

    // Whether V is written as TEXT, and so reads back as that: a value
    // written only where it is not its default is left out where it would
    // read back as the default, so that a save of the saved file is alike.
    static bool writtenAs(double v, const char* text) { return formatReal(v) == text; }

    // The carried z of point I as written, empty where it reads back as 0
    // (0, not a number, or 0 in 6 decimals).
    std::string zText(int i) const {
        const double z = carried.z[i];
        if (z == 0 || !std::isfinite(z)) return {};
        std::string text = formatReal(z);
        if (text == "0.000000") text.clear();
        return text;
    }

    // Group CODE with the carried z of point I where that is not 0.
    bool carriedZ(int code, int i = 0) {
        const std::string z = zText(i);
        return z.empty() || group(code, z);
    }

    const dxf_dimstyle_read* dimstyleCopy(const std::string& name) const {
        for (const dxf_dimstyle_read& style : dimstyles) {
            if (name == style.name) return &style;
        }
        return nullptr;
    }
};

using WriterTable = HandleTable<WriterState, 3>;

WriterState* resolveWriter(dxf_writer writer) {
    return WriterTable::instance().resolve(static_cast<uint64_t>(writer));
}

// Appends "\U+XXXX", the format's code of the UTF-16 unit C in a text
// value, which reads alike whatever code page a reader takes the file in.
void appendUnicodeCode(std::string& out, char16_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += {'\\', 'U', '+', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
}

// Appends C as itself where it is ASCII, else as its "\U+XXXX" code.
void appendAsciiOrCode(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        appendUnicodeCode(out, c);
    }
}

// A line of text as a TEXT value that reads back as it: the degree,
// plus-minus and diameter signs as their %% codes, a percent sign before
// another written "%%%" and a caret before what would make a caret code
// "^ ", a backslash that would start a "\U+XXXX" code as the code of a
// backslash, other characters below a space left out, the rest outside
// ASCII as their "\U+XXXX" codes (a character beyond U+FFFF as its two
// UTF-16 halves, each so written); an underlined line opens with "%%u".
std::string textValue(const std::u16string& text, bool underscore) {
    std::string out = underscore ? "%%u" : "";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        if (c == 0xB0) {
            out += "%%d";
        } else if (c == 0xB1) {
            out += "%%p";
        } else if (c == 0xD8) {
            out += "%%c";
        } else if (c == '%') {
            out += next == u'%' ? "%%%" : "%";
        } else if (c == '^') {
            out += next == u' ' || (next >= u'@' && next <= u'_') ? "^ " : "^";
        } else if (c == '\\' && unicodeCodeAt(text, i) >= 0) {
            appendUnicodeCode(out, c);
        } else if (c >= 0x20) {
            appendAsciiOrCode(out, c);
        }
    }
    return out;
}

// The value of a TEXT of the drawing D as saved: as written, codes and
// all, but for its characters outside ASCII (read in the drawing's code
// page), each written as its "\U+XXXX" code, and so each "%%nnn" that
// names a character of that code page (130 to 255). VALUE itself where it
// is so written, else the value made in OUT.
const char* savedText(const dxf_drawing_data& d, const char* value, std::string& out) {
    // Without a byte outside ASCII or a "%%1" or "%%2", nothing changes.
    bool plain = true;
    for (const char* p = value; *p && plain; ++p) {
        plain = static_cast<unsigned char>(*p) < 0x80 && !(p[0] == '%' && p[1] == '%' && (p[2] == '1' || p[2] == '2'));
    }
    if (plain) return value;
    const std::u16string text = dxf_text_to_utf16(value, d.codePage);
    out.clear();
    out.reserve(text.size());
    auto digit = [&](size_t k) { return text[k] >= u'0' && text[k] <= u'9'; };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A "%%" code is read as the painter reads it: three characters,
        // or five for a number.
        if (c == u'%' && i + 4 < text.size() && text[i + 1] == u'%' && digit(i + 2) && digit(i + 3) && digit(i + 4)) {
            const int number = (text[i + 2] - u'0') * 100 + (text[i + 3] - u'0') * 10 + (text[i + 4] - u'0');
            if (number >= 130 && number <= 255) {
                const char byte[2] = {static_cast<char>(number), 0};
                for (const char16_t unit : dxf_text_to_utf16(byte, d.codePage)) appendUnicodeCode(out, unit);
            } else {
                for (size_t k = i; k < i + 5; ++k) out += static_cast<char>(text[k]);
            }
            i += 4;
            continue;
        }
        if (c == u'%' && i + 2 < text.size() && text[i + 1] == u'%') {
            out += "%%";
            appendAsciiOrCode(out, text[i + 2]);
            i += 2;
            continue;
        }
        appendAsciiOrCode(out, c);
    }
    return out.c_str();
}

// Where the MTEXT painter draws the texts and lines of an MTEXT: at a
// scale of its own, the MTEXT's insertion point at the logical origin.
class PaintedMtext : public dxf_paint_target {
public:
    struct Text {
        dxf_logical_point at;
        dxf_paint_font font;
        std::u16string value;
    };
    std::vector<Text> texts;
    std::vector<std::pair<dxf_logical_point, dxf_logical_point>> lines;

    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point* points, size_t count) override {
        for (size_t i = 0; i + 1 < count; ++i) lines.emplace_back(points[i], points[i + 1]);
    }
    void polygon(const dxf_logical_point*, size_t) override {}
    void contour(const dxf_logical_point*, const int32_t*, size_t) override {}
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override {}
    void text(dxf_logical_point at, const std::u16string& value) override { texts.push_back({at, font, value}); }
};

// The MTEXT M of D and extrusion EXTRUSION written as the MTEXT painter
// draws it: each text it draws (a line, a run of its own look, a part of a
// stack) a TEXT starting where that text starts, of its height, turn and
// width, in the writer's carried plane; and each line it draws (a stack's
// bar, an overline or a strike through) a LINE, its ends put into the
// drawing by LINE_ENDS. False when one could not be written.
template <class LineEnds>
bool writePaintedMtext(dxf_drawing_data& d, dxf_writer writer, const dxf_mtext& m, const double (&extrusion)[3],
                       const char* styleName, const LineEnds& lineEnds) {
    // Laid out a hundred thousand logical units to the text height, about
    // its insertion point, which keeps every place to a hundred thousandth
    // of the height.
    const double scale = 1e5 / m.height;
    PaintedMtext painted;
    {
        KeepPaintValues kept;
        drawingScale = scale;
        PaintWalk walk{d, painted, 0, {}, 0};
        paintMtext(walk, m, extrusion, {1, 0, 0, 1, -m.x, -m.y});
    }
    auto placed = [&](dxf_logical_point p, double& x, double& y) {
        x = m.x + p.x / scale;
        y = m.y + p.y / scale;
    };
    bool ok = true;
    for (const PaintedMtext::Text& t : painted.texts) {
        const std::string value = textValue(t.value, t.font.underscore != 0);
        if (value.empty()) continue;
        double x, y;
        placed(t.at, x, y);
        const double widthFactor = t.font.width_scale == 1024 ? 0 : t.font.width_scale / 1024.0;
        ok = dxf_write_text(writer, value.c_str(), x, y, x, y, t.font.height / 1.3 / scale,
                            t.font.rotation / kAngleUnits, 0, widthFactor, styleName) != 0 &&
             ok;
    }
    for (const auto& [from, to] : painted.lines) {
        double x1, y1, x2, y2;
        placed(from, x1, y1);
        placed(to, x2, y2);
        ok = lineEnds(x1, y1, x2, y2) && ok;
    }
    return ok;
}

// An MTEXT as the painter lays it out in its plane (the drawing's own where
// it is level): in that plane's coordinates, at its turn there and with no
// direction of its own, and where its plane lies.
struct MtextInPlane {
    dxf_mtext level;  // the MTEXT at its point and turn in its plane, without a direction (11)
    double z;         // the height of its point along the plane's normal
    PlaneAxes axes;   // the plane's axes in the drawing
    Extrusion kind;   // the plane's
};

// The MTEXT M of extrusion EXTRUSION in its plane as the painter draws it:
// level, turned by its direction where that gives one, else by its
// rotation (a rotation that is no number is none); in a plane of its own,
// at its point in that plane's coordinates, turned from the plane's x axis
// to its baseline (mtextAxes).
MtextInPlane mtextInPlane(const dxf_mtext& m, const double (&extrusion)[3]) {
    MtextInPlane in{m, m.z, {}, Extrusion::Up};
    in.kind = planeAxes(extrusion, in.axes);
    if (in.kind != Extrusion::Up) {
        const PlaneAxes own = mtextAxes(m, in.axes);
        const double at[3] = {m.x, m.y, m.z};
        auto dot = [](const double (&a)[3], const double (&b)[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        in.level.x = dot(at, in.axes.x);
        in.level.y = dot(at, in.axes.y);
        in.z = dot(at, in.axes.z);
        in.level.rotation = std::atan2(dot(own.x, in.axes.y), dot(own.x, in.axes.x)) * kToDegrees;
    } else {
        static constexpr double kUpward[3] = {0, 0, 1};
        double x[3];
        in.level.rotation = mtextOwnDirection(m, kUpward, x) ? dxf_vector_angle(m.dx, m.dy) * kToDegrees
                            : std::isfinite(m.rotation)      ? m.rotation
                                                             : 0;
    }
    in.level.dx = in.level.dy = in.level.dz = 0;
    return in;
}

// The text of a dimension's block, an MTEXT there, written as the TEXT the
// dimension geometry makes: one TEXT where it is one line without MTEXT
// codes (no backslash, brace or "^J"), with the justification of its
// attachment (4 for the middle centre); otherwise a TEXT for each line the
// MTEXT draws (wrapped at its reference width where it has one), on the
// baseline where it lays that line out, starting, centred or ending there
// as it does. Either way the text is read in the drawing's code page, its
// codes with it, and written by textValue, so that its signs are the same
// codes whatever the file's code page. A text with stacks is written as the
// MTEXT painter draws it, each part of a stack a TEXT of its own where it
// lies (writePaintedMtext). Each TEXT lies where and at the turn the
// painter draws the MTEXT (mtextInPlane): in the MTEXT's plane where that
// is tilted (of its extrusion EXTRUSION, written as its 210), at its point
// in that plane's coordinates. Seen from below, the painter draws the
// MTEXT's mirrored box with its glyphs as they read, which no TEXT in that
// plane draws: each text it draws is written level where it draws it.
//
// STYLE_NAME names the text style (null: the current one). False when a
// TEXT could not be written.
bool writeDimensionText(dxf_drawing_data& d, dxf_writer writer, const dxf_mtext& stored,
                        const double (&extrusion)[3], const char* styleName) {
    WriterState* w = resolveWriter(writer);
    if (!w) return false;
    const MtextInPlane in = mtextInPlane(stored, extrusion);
    const dxf_mtext& m = in.level;
    // The TEXTs carry the plane and the height in it; what was carried
    // before is carried again afterwards.
    struct KeptCarried {
        WriterState& w;
        const Carried outer = w.carried;
        ~KeptCarried() { w.carried = outer; }
    } kept{*w};
    // A line of the text is written where it lies in the drawing.
    auto lineInDrawing = [&](double x1, double y1, double x2, double y2) {
        const Carried inPlane = w->carried;
        w->carried = kept.outer;
        const bool ok = dxf_write_line(writer, x1, y1, x2, y2) != 0;
        w->carried = inPlane;
        return ok;
    };
    if (in.kind == Extrusion::Mirrored) {
        w->carried.z[0] = stored.z;
        return !(stored.height > 0 && std::isfinite(1e5 / stored.height)) ||
               writePaintedMtext(d, writer, stored, extrusion, styleName, lineInDrawing);
    }
    if (in.kind == Extrusion::Tilted) std::copy(extrusion, extrusion + 3, w->carried.extrusion);
    w->carried.z[0] = in.z;
    const std::string text = mtextText(m);
    const int attachment = m.attachment >= 1 && m.attachment <= 9 ? m.attachment : 1;
    const int row = (attachment - 1) / 3, column = (attachment - 1) % 3;
    const std::vector<dxf_mtext_line> lines = mtextLayout(d, m);
    if (text.find_first_of("\\{}") == std::string::npos && text.find("^J") == std::string::npos &&
        lines.size() <= 1) {
        const int justification = attachment == 5 ? 4 : column | (3 - row) << 8;
        bool underscore = false;
        const std::string value =
            textValue(dxf_decode_text_codes(dxf_text_to_utf16(text.c_str(), d.codePage), &underscore, d.codePage),
                      underscore);
        return dxf_write_text(writer, value.c_str(), m.x, m.y, m.x, m.y, m.height, m.rotation, justification, 0,
                              styleName) != 0;
    }
    if (lines.empty()) return true;
    const bool stacked = std::any_of(lines.begin(), lines.end(), [](const dxf_mtext_line& line) {
        return std::any_of(line.runs.begin(), line.runs.end(), [](const dxf_mtext_run& run) { return run.stack != 0; });
    });
    if (stacked && m.height > 0 && std::isfinite(1e5 / m.height)) {
        // The lines of the stacks lie in the drawing's coordinates: their
        // ends are put back from the plane's, their height there left out.
        static constexpr double kUpward[3] = {0, 0, 1};
        const PlaneAxes& a = in.axes;
        return writePaintedMtext(d, writer, m, kUpward, styleName, [&](double x1, double y1, double x2, double y2) {
            return lineInDrawing(x1 * a.x[0] + y1 * a.y[0] + in.z * a.z[0], x1 * a.x[1] + y1 * a.y[1] + in.z * a.z[1],
                                 x2 * a.x[0] + y2 * a.y[0] + in.z * a.z[0], x2 * a.x[1] + y2 * a.y[1] + in.z * a.z[1]);
        });
    }
    bool ok = true;
    const MtextLineLayout layout =
        layOutMtextLines(m, lines, m.height, [](const dxf_mtext_line& line) { return line.height; });
    const double angle = m.rotation * kDegree;
    const double downX = std::sin(angle), downY = -std::cos(angle);
    double down = layout.down;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) down += layout.steps[i];
        std::u16string shown;
        for (const dxf_mtext_run& run : lines[i].runs) {
            shown += run.text;
            if (run.stack != 0) shown += (run.stack == u'^' ? u" " : u"/") + run.lower;
        }
        const std::string value = textValue(shown, lines[i].underscore);
        if (value.empty()) continue;
        const double x = m.x + down * downX, y = m.y + down * downY;
        ok = dxf_write_text(writer, value.c_str(), x, y, x, y, layout.heights[i], m.rotation, layout.column, 0,
                            styleName) != 0 &&
             ok;
    }
    return ok;
}

// Writes the pieces of a linear dimension as entities, its text as a TEXT
// with its insertion and alignment point at the middle (justification 4).
class WriterSink : public DimensionSink {
public:
    WriterSink(dxf_writer writer, const char* textStyle) : writer_(writer), textStyle_(textStyle) {}

    void point(double x, double y) override { note(dxf_write_point(writer_, x, y, 0)); }
    void colour(int colour) override { dxf_write_set_colour(writer_, colour); }
    void line(double x1, double y1, double x2, double y2) override {
        note(dxf_write_line(writer_, x1, y1, x2, y2));
    }
    void arc(double cx, double cy, double radius, double start, double end) override {
        note(dxf_write_arc(writer_, cx, cy, radius, start, end, 0));
    }
    void text(double x, double y, double height, double rotation, int, const char* value) override {
        note(dxf_write_text(writer_, value, x, y, x, y, height, rotation, 4, 0, textStyle_));
    }
    void arrowhead(double x, double y, double angle, double scale, const char* name, int index) override {
        note(dxf_write_arrowhead(writer_, x, y, angle, scale, name, index));
    }

    bool ok = true;

private:
    void note(int result) { ok = ok && result != 0; }
    dxf_writer writer_;
    const char* textStyle_;
};

// Writes the text, 32-bit integer and real fields of RECORD in the order of
// FIELDS; false at the first group that fails or a field of another type.
bool writeFields(WriterState& w, const FieldList& fields, const void* record) {
    const char* base = static_cast<const char*>(record);
    for (size_t i = 0; i < fields.count; ++i) {
        const GroupField& f = fields.fields[i];
        bool ok = false;
        switch (f.type) {
        case FieldType::Text: ok = w.group(f.code, base + f.offset); break;
        case FieldType::Int32: {
            int32_t v;
            std::memcpy(&v, base + f.offset, sizeof v);
            ok = w.groupInt(f.code, v);
            break;
        }
        case FieldType::Real: {
            double v;
            std::memcpy(&v, base + f.offset, sizeof v);
            ok = w.groupReal(f.code, v);
            break;
        }
        default: break;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int closeWriter(uint64_t handle) {
    WriterState* w = WriterTable::instance().resolve(handle);
    if (!w || w->openSection != 0) return 0;
    bool ok = w->group(0, "EOF");
    std::unique_ptr<WriterState> state = WriterTable::instance().release(handle);
    ok = std::fclose(state->file) == 0 && ok && !state->failed;
    state->file = nullptr;
    return ok ? 1 : 0;
}

}  // namespace dxf_detail

using namespace dxf_detail;

int dxf_reader_close(dxf_writer writer) {
    return closeWriter(static_cast<uint64_t>(writer));
}

dxf_writer dxf_writer_open(const char* path) {
    if (!path) return dxf_writer{};
    try {
        auto state = std::make_unique<WriterState>();
        state->file = std::fopen(path, "wb");
        if (!state->file) return dxf_writer{};
        return dxf_writer{WriterTable::instance().insert(std::move(state))};
    } catch (const std::bad_alloc&) {
        return dxf_writer{};
    }
}

int dxf_write_begin_section(dxf_writer writer, uint32_t section) {
    WriterState* w = resolveWriter(writer);
    const char* name = keywordOf(kSectionNames, section);
    if (!w || !name || w->openSection != 0 || (w->writtenSections & section)) return 0;
    w->openSection = section;
    return w->group(0, "SECTION") && w->group(2, name) ? 1 : 0;
}

int dxf_write_end_section(dxf_writer writer) {
    WriterState* w = resolveWriter(writer);
    if (!w || w->openSection == 0 || w->blockOpen || w->openTable != 0) return 0;
    w->writtenSections |= w->openSection;
    w->openSection = 0;
    return w->group(0, "ENDSEC") ? 1 : 0;
}

int dxf_write_begin_table(dxf_writer writer, uint32_t type) {
    WriterState* w = resolveWriter(writer);
    const char* name = keywordOf(kTableNames, type);
    if (!w || !name || w->openSection != DXF_SECTION_TABLES || w->openTable != 0 || (w->writtenTables & type)) {
        return 0;
    }
    w->openTable = type;
    return w->group(0, "TABLE") && w->group(2, name) ? 1 : 0;
}

int dxf_write_end_table(dxf_writer writer) {
    WriterState* w = resolveWriter(writer);
    if (!w || w->openTable == 0) return 0;
    w->writtenTables |= w->openTable;
    w->openTable = 0;
    return w->group(0, "ENDTAB") ? 1 : 0;
}

int dxf_write_ltype(dxf_writer writer, const dxf_ltype_read* r) {
    WriterState* w = resolveWriter(writer);
    if (!w || !r || w->openTable != DXF_TABLE_LTYPE) return 0;
    bool ok = w->group(0, "LTYPE") && w->group(2, r->name) && w->groupInt(70, r->flags) &&
              w->group(3, r->description) && w->groupInt(72, 65) && w->groupInt(73, r->dash_count) &&
              w->groupReal(40, r->pattern_length);
    const int dashes = std::min<int>(std::max(r->dash_count, 0), static_cast<int>(DXF_MAX_DASHES));
    for (int i = 0; i < dashes; ++i) ok = ok && w->groupReal(49, r->dashes[i]);
    return ok ? 1 : 0;
}

int dxf_write_layer(dxf_writer writer, const char* name, int colour, const char* ltype) {
    WriterState* w = resolveWriter(writer);
    if (!w || !name || w->openTable != DXF_TABLE_LAYER) return 0;
    bool ok = w->group(0, "LAYER") && w->group(2, name) && w->groupInt(70, w->carried.layerFlags) &&
              w->groupInt(62, colour);
    if (w->carried.trueColour != 0) ok = ok && w->groupInt(420, static_cast<int>(w->carried.trueColour & 0xFFFFFF));
    return ok && w->group(6, ltype ? ltype : "") ? 1 : 0;
}

int dxf_write_style(dxf_writer writer, const dxf_style_read* r) {
    WriterState* w = resolveWriter(writer);
    if (!w || !r || w->openTable != DXF_TABLE_STYLE) return 0;
    return w->group(0, "STYLE") && writeFields(*w, fieldList(kStyleFields), r) ? 1 : 0;
}

int dxf_write_dimstyle(dxf_writer writer, const dxf_dimstyle_read* r) {
    WriterState* w = resolveWriter(writer);
    if (!w || !r || w->openTable != DXF_TABLE_DIMSTYLE) return 0;
    try {
        w->dimstyles.push_back(*r);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int dxf_write_begin_block(dxf_writer writer, const char* name, const char* layer, double x, double y, int flags) {
    WriterState* w = resolveWriter(writer);
    if (!w || !name || w->openSection != DXF_SECTION_BLOCKS || w->blockOpen) return 0;
    w->blockOpen = true;
    return w->group(0, "BLOCK") && w->group(8, layer ? layer : "") && w->group(2, name) && w->groupInt(70, flags) &&
                   w->groupReal(10, x) && w->groupReal(20, y) && w->group(3, name)
               ? 1
               : 0;
}

int dxf_write_end_block(dxf_writer writer) {
    WriterState* w = resolveWriter(writer);
    if (!w || !w->blockOpen) return 0;
    w->blockOpen = false;
    return w->group(0, "ENDBLK") ? 1 : 0;
}

int dxf_write_set_layer(dxf_writer writer, const char* layer, const char* ltype) {
    WriterState* w = resolveWriter(writer);
    if (!w || !layer) return 0;
    try {
        w->layer = layer;
        w->ltype = ltype ? ltype : "";
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int dxf_write_set_colour(dxf_writer writer, int colour) {
    WriterState* w = resolveWriter(writer);
    if (!w) return 0;
    w->colour = colour;
    return 1;
}

int dxf_write_set_text_style(dxf_writer writer, const char* style) {
    WriterState* w = resolveWriter(writer);
    if (!w) return 0;
    try {
        w->textStyle = style ? style : "";
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int dxf_write_set_dimstyle(dxf_writer writer, const char* dimstyle) {
    WriterState* w = resolveWriter(writer);
    if (!w || !dimstyle || !w->dimstyleCopy(dimstyle)) return 0;
    try {
        w->dimstyle = dimstyle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

namespace {

// Resolves the writer and checks that an entity may be written now.
WriterState* entityWriter(dxf_writer writer) {
    WriterState* w = resolveWriter(writer);
    return w && w->canWriteEntity() ? w : nullptr;
}

}  // namespace

int dxf_write_line(dxf_writer writer, double x1, double y1, double x2, double y2) {
    WriterState* w = entityWriter(writer);
    if (!w) return 0;
    return w->beginEntity("LINE") && w->groupReal(10, x1) && w->groupReal(20, y1) && w->groupReal(11, x2) &&
                   w->groupReal(21, y2)
               ? 1
               : 0;
}

int dxf_write_point(dxf_writer writer, double x, double y, double thickness) {
    WriterState* w = entityWriter(writer);
    if (!w) return 0;
    bool ok = w->beginEntity("POINT") && w->groupReal(10, x) && w->groupReal(20, y);
    if (thickness != 0) ok = ok && w->groupReal(39, thickness);
    return ok ? 1 : 0;
}

int dxf_write_circle(dxf_writer writer, double x, double y, double radius) {
    WriterState* w = entityWriter(writer);
    if (!w) return 0;
    return w->beginEntity("CIRCLE") && w->groupReal(10, x) && w->groupReal(20, y) && w->carriedZ(30) &&
                   w->groupReal(40, radius)
               ? 1
               : 0;
}

int dxf_write_arc(dxf_writer writer, double x, double y, double radius, double start, double end, double thickness) {
    WriterState* w = entityWriter(writer);
    if (!w) return 0;
    bool ok = w->beginEntity("ARC");
    if (thickness > 0) ok = ok && w->groupReal(39, thickness);
    ok = ok && w->groupReal(10, x) && w->groupReal(20, y) && w->carriedZ(30) && w->groupReal(40, radius) &&
         w->groupReal(50, start) && w->groupReal(51, end);
    return ok ? 1 : 0;
}

int dxf_write_solid(dxf_writer writer, const double corners[8]) {
    WriterState* w = entityWriter(writer);
    if (!w || !corners) return 0;
    bool ok = w->beginEntity("SOLID");
    for (int i = 0; i < 4; ++i) {
        const std::string z = w->zText(i);
        ok = ok && w->groupReal(10 + i, corners[2 * i]) && w->groupReal(20 + i, corners[2 * i + 1]) &&
             (z.empty() ? w->groupInt(30 + i, 0) : w->group(30 + i, z));
    }
    return ok ? 1 : 0;
}

int dxf_write_text(dxf_writer writer, const char* text, double x, double y, double ax, double ay, double height,
                   double rotation, int justification, double width_factor, const char* style) {
    WriterState* w = entityWriter(writer);
    if (!w || !text) return 0;
    bool ok = w->beginEntity("TEXT");
    if (style) {
        ok = ok && w->group(7, style);
    } else if (!w->textStyle.empty()) {
        ok = ok && w->group(7, w->textStyle);
    }
    ok = ok && w->groupReal(10, x) && w->groupReal(20, y) && w->carriedZ(30);
    if (w->carried.generation != 0) ok = ok && w->groupInt(71, w->carried.generation);
    if (justification != 0) {
        ok = ok && w->groupInt(72, justification & 0xFF) && w->groupInt(73, (justification >> 8) & 0xFF) &&
             w->groupReal(11, ax) && w->groupReal(21, ay) && w->carriedZ(31);
    }
    ok = ok && w->groupReal(40, height);
    if (width_factor != 0) ok = ok && w->groupReal(41, width_factor);
    ok = ok && w->groupReal(50, rotation) && w->group(1, text);
    return ok ? 1 : 0;
}

int dxf_write_insert(dxf_writer writer, const char* block, double x, double y, double sx, double sy,
                     double rotation) {
    WriterState* w = entityWriter(writer);
    if (!w || !block) return 0;
    bool ok = w->beginEntity("INSERT") && w->group(2, block) && w->groupReal(10, x) && w->groupReal(20, y) &&
              w->carriedZ(30) && w->groupReal(41, sx) && w->groupReal(42, sy);
    const double sz = w->carried.zScale;
    if (sz != 1 && std::isfinite(sz) && !WriterState::writtenAs(sz, "1.000000")) ok = ok && w->groupReal(43, sz);
    return ok && w->groupReal(50, rotation) ? 1 : 0;
}

int dxf_write_polyline(dxf_writer writer, const dxf_vertex* vertices, int32_t count, int flags) {
    WriterState* w = entityWriter(writer);
    if (!w || (count > 0 && !vertices)) return 0;
    bool ok = w->beginEntity("POLYLINE") && w->groupInt(70, flags) && w->group(66, " 1") && w->group(10, "0.0") &&
              w->group(20, "0.0") && w->carriedZ(30);
    const bool stored = w->carried.storedVertices;
    for (int32_t k = 0; k < count && ok; ++k) {
        const dxf_vertex& v = vertices[stored ? count - 1 - k : k];
        ok = w->group(0, "VERTEX") && w->group(8, w->layer) && w->groupReal(10, v.x) && w->groupReal(20, v.y);
        if (stored && v.bulge != 0 && std::isfinite(v.bulge) && !WriterState::writtenAs(v.bulge, "0.000000")) {
            ok = ok && w->groupReal(42, v.bulge);
        }
    }
    ok = ok && w->group(0, "SEQEND") && w->group(8, "0");
    return ok ? 1 : 0;
}

int dxf_write_mesh(dxf_writer writer, const dxf_vertex* vertices, int32_t count, int flags, int32_t m, int32_t n) {
    WriterState* w = entityWriter(writer);
    if (!w || (count > 0 && !vertices)) return 0;
    bool ok = w->beginEntity("POLYLINE") && w->groupInt(70, flags) && w->groupInt(71, m) && w->groupInt(72, n) &&
              w->group(66, " 1") && w->group(10, "0.0") && w->group(20, "0.0") && w->group(30, "0.0");
    for (int32_t i = count; i-- > 0 && ok;) {
        const dxf_vertex& v = vertices[i];
        ok = w->group(0, "VERTEX") && w->group(8, w->layer) && w->groupReal(10, v.x) && w->groupReal(20, v.y) &&
             w->groupReal(30, v.z) && w->groupInt(70, v.flags);
        for (int k = 0; k < 4 && ok; ++k) {
            if (v.face[k] != 0) ok = w->groupInt(71 + k, v.face[k]);
        }
    }
    ok = ok && w->group(0, "SEQEND") && w->group(8, "0");
    return ok ? 1 : 0;
}

int dxf_write_arrowhead(dxf_writer writer, double x, double y, double angle, double scale, const char* name,
                        int index) {
    if (!entityWriter(writer)) return 0;
    bool ok = true;
    forEachArrowPrimitive(name, index, x, y, angle, scale, [&](bool solid, const double* xs, const double* ys) {
        if (solid) {
            const double corners[8] = {xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], xs[3], ys[3]};
            ok = dxf_write_solid(writer, corners) && ok;
        } else {
            ok = dxf_write_line(writer, xs[0], ys[0], xs[1], ys[1]) && ok;
        }
    });
    return ok ? 1 : 0;
}

namespace {

// The dimension of IN drawn out with the writer's current dimension style,
// leaving out the parts that style leaves out.
int writeDimension(dxf_writer writer, const DimensionInput& in) {
    WriterState* w = entityWriter(writer);
    if (!w) return 0;
    const dxf_dimstyle_read* found = w->dimstyleCopy(w->dimstyle);
    if (!found) return 0;
    const dxf_dimstyle_read style = *found;
    const int savedColour = w->colour;
    std::string savedTextStyle;
    try {
        savedTextStyle = w->textStyle;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    char arrow1[16];
    char arrow2[16];
    copyText(arrow1, style.arrow1);
    copyText(arrow2, style.arrow2);
    DimensionStyle s{style.arrow_size,        arrow1,
                     arrow2,                  style.dimline_colour,
                     style.extline_colour,    style.text_colour,
                     style.extline_extension, style.extline_offset,
                     style.text_gap,          style.text_height,
                     style.text_vertical};
    s.suppressed = suppressedParts(style.suppress_extline1, style.suppress_extline2, style.suppress_dimline1,
                                   style.suppress_dimline2);
    WriterSink sink(writer, style.text_style[0] ? style.text_style : nullptr);
    drawDimension(in, s, sink);
    w->colour = savedColour;
    w->textStyle.swap(savedTextStyle);
    return sink.ok ? 1 : 0;
}

}  // namespace

int dxf_write_dimension(dxf_writer writer, double p1x, double p1y, double p2x, double p2y, double dx, double dy,
                        double angle, const char* text) {
    return writeDimension(writer, DimensionInput{p1x, p1y, p2x, p2y, dx, dy, angle, text ? text : ""});
}

// ---------------------------------------------------------------- save

namespace {

template <class Record>
const char* nameOrEmpty(const Record* record) {
    return record ? record->name : "";
}

void writeDimensionDrawn(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h,
                         const dxf_dimension& r);

// Makes the layer, line type and colour of the stored entity of H the
// writer's current ones. One loaded on a layer DEFPOINTS the drawing lacks
// goes on the one the save defines.
void setLayerAndColour(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h) {
    const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(h.layer_key));
    const char* layerName = layer ? layer->name : "0";
    if (!layer && onUndefinedDefpoints(d, h)) {
        if (const WriterState* w = resolveWriter(writer)) layerName = w->definitionPoints.c_str();
    }
    dxf_write_set_layer(writer, layerName, nameOrEmpty(ltypeByKey(d, static_cast<int32_t>(h.ltype_key))));
    dxf_write_set_colour(writer, h.colour);
}

// RECORD is a record unpacked by a list walk; DIMENSION_TEXTS, whether its
// MTEXTs are the texts of a dimension (those of a block the drawing
// generated for one, or of a dimension drawn out), which are written as
// TEXTs.
void writeEntity(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h, const void* record,
                 bool dimensionTexts) {
    setLayerAndColour(d, writer, h);
    const dxf_entity_record& r = *static_cast<const dxf_entity_record*>(record);
    switch (h.kind) {
    case DXF_ENTITY_LINE:
        dxf_write_line(writer, r.line.x1, r.line.y1, r.line.x2, r.line.y2);
        break;
    case DXF_ENTITY_POINT:
        dxf_write_point(writer, r.point.x, r.point.y, h.thickness);
        break;
    case DXF_ENTITY_CIRCLE:
        dxf_write_circle(writer, r.circle.cx, r.circle.cy, r.circle.radius);
        break;
    case DXF_ENTITY_ARC:
        dxf_write_arc(writer, r.arc.cx, r.arc.cy, r.arc.radius, r.arc.start_angle, r.arc.end_angle, h.thickness);
        break;
    case DXF_ENTITY_SOLID: {
        const double corners[8] = {r.solid.corners[0].x, r.solid.corners[0].y, r.solid.corners[1].x,
                                   r.solid.corners[1].y, r.solid.corners[2].x, r.solid.corners[2].y,
                                   r.solid.corners[3].x, r.solid.corners[3].y};
        dxf_write_solid(writer, corners);
        break;
    }
    case DXF_ENTITY_TEXT: {
        const dxf_style_record* style = styleByKey(d, r.text.style_key);
        // A text without its alignment point is drawn at its insertion
        // point, which it then gets as its alignment point.
        const bool aligned = r.text.no_alignment == 0;
        std::string converted;
        const char* value = savedText(d, r.text.text, converted);
        dxf_write_text(writer, value, r.text.x, r.text.y, aligned ? r.text.ax : r.text.x,
                       aligned ? r.text.ay : r.text.y, r.text.height, r.text.rotation, r.text.justification,
                       r.text.width_factor, style ? style->name : nullptr);
        break;
    }
    case DXF_ENTITY_INSERT:
        if (const BlockSlot* block = blockByKey(d, r.insert.block_key)) {
            dxf_write_insert(writer, block->record.name, r.insert.x, r.insert.y, r.insert.sx, r.insert.sy,
                             r.insert.rotation);
        }
        break;
    case DXF_ENTITY_POLYLINE: {
        const dxf_polyline& p = r.polyline;
        const int32_t count = p.vertices ? p.count : 0;
        if ((p.flags & (DXF_POLYLINE_POLYGON_MESH | DXF_POLYLINE_POLYFACE)) != 0) {
            dxf_write_mesh(writer, p.vertices, count, p.flags, p.mesh_m, p.mesh_n);
        } else {
            dxf_write_polyline(writer, p.vertices, count, p.flags);
        }
        break;
    }
    case DXF_ENTITY_DIMENSION: writeDimensionDrawn(d, writer, h, r.dimension); break;
    case DXF_ENTITY_MTEXT:
        // A dimension's text; the file's own MTEXTs are not written.
        if (dimensionTexts) {
            char style[sizeof r.mtext.style];
            copyText(style, r.mtext.style);
            writeDimensionText(d, writer, r.mtext, h.extrusion, style[0] ? style : nullptr);
        }
        break;
    default:
        // ELLIPSE, SPLINE, LWPOLYLINE and HATCH are not written.
        break;
    }
}

// What the entity of H and RECORD carries beyond the primitives' arguments.
Carried carriedBy(const dxf_entity_header& h, const void* record) {
    Carried c;
    c.entity = true;
    c.colour = h.colour;
    c.trueColour = h.true_colour;
    c.invisible = h.invisible != 0;
    c.paperSpace = h.flag != 0;
    if (extrusionOf(h, record) != Extrusion::Up) std::copy(h.extrusion, h.extrusion + 3, c.extrusion);
    const dxf_entity_record& r = *static_cast<const dxf_entity_record*>(record);
    switch (h.kind) {
    case DXF_ENTITY_SOLID:
        for (int i = 0; i < 4; ++i) c.z[i] = r.solid.corners[i].z;
        break;
    case DXF_ENTITY_INSERT:
        c.z[0] = r.insert.z;
        c.zScale = r.insert.sz;
        break;
    case DXF_ENTITY_TEXT:
        c.z[0] = r.text.z;
        c.generation = r.text.generation;
        break;
    case DXF_ENTITY_POLYLINE:
        c.storedVertices = true;
        c.z[0] = elevationOf(h.kind, record);
        break;
    case DXF_ENTITY_CIRCLE:
    case DXF_ENTITY_ARC:
        c.z[0] = elevationOf(h.kind, record);
        break;
    default:
        break;
    }
    return c;
}

// Writes the stored entity of H and RECORD (writeEntity) through W, the
// state of WRITER, with the groups it carries, marked invisible where it is
// or where INVISIBLE says; the state in hand before is restored after.
void writeStored(dxf_drawing_data& d, dxf_writer writer, WriterState& w, const dxf_entity_header& h,
                 const void* record, bool dimensionTexts, bool invisible = false) {
    const Carried outer = w.carried;
    w.carried = carriedBy(h, record);
    w.carried.invisible = invisible || h.invisible != 0;
    writeEntity(d, writer, h, record, dimensionTexts);
    w.carried = outer;
}

void writeList(dxf_drawing_data& d, dxf_writer writer, const EntityList& list, bool dimensionTexts = false) {
    WriterState* w = resolveWriter(writer);
    if (!w) return;
    forEachEntity(list, [&](const dxf_entity_header& h, const void* record) {
        if (h.hidden) return;
        writeStored(d, writer, *w, h, record, dimensionTexts);
    });
}

// Writes the arrowhead shapes the painter draws itself as entities in the
// writer's current layer, line type and colour (a failed write fails the
// save): a filled polygon as a
// SOLID, a filled circle as a CIRCLE and the solids of the polygon of 16
// corners inscribed in it (as a built-in dot is written), and the lines of
// an arrowhead that do not run along the sides of its SOLIDs as LINEs.
class WrittenArrowShapes : public ArrowShapeSink {
public:
    explicit WrittenArrowShapes(dxf_writer writer) : writer_(writer) {}

    void fill(bool) override {}
    void line(double x1, double y1, double x2, double y2) override { lines_.push_back({x1, y1, x2, y2}); }
    void polygon(const double (*corners)[2], int count) override {
        // A SOLID's third and fourth corners lie across from its first two.
        const int order[4] = {0, 1, count == 4 ? 3 : 2, 2};
        double solid[8];
        for (int i = 0; i < 4; ++i) {
            solid[2 * i] = corners[order[i]][0];
            solid[2 * i + 1] = corners[order[i]][1];
        }
        dxf_write_solid(writer_, solid);
        for (int i = 0; i < count; ++i) solidCorners_.push_back({corners[i][0], corners[i][1]});
    }
    void circle(double cx, double cy, double radius, bool filled) override {
        if (!filled) {
            dxf_write_circle(writer_, cx, cy, radius);
            return;
        }
        const ArrowPiece disc = arrowhead_pieces::disc(radius);
        forEachArrowheadPiece(BuiltInArrowhead{"", &disc, 1}, cx, cy, 0, 1, [&](const PlacedArrowPiece& piece) {
            if (piece.kind == ArrowPieceKind::Circle) {
                dxf_write_circle(writer_, piece.x[0], piece.y[0], piece.radius);
                return;
            }
            const double solid[8] = {piece.x[0], piece.y[0], piece.x[1], piece.y[1],
                                     piece.x[2], piece.y[2], piece.x[3], piece.y[3]};
            dxf_write_solid(writer_, solid);
        });
    }
    void arc(double cx, double cy, double radius, double angle, uint16_t start, uint16_t end) override {
        const double turned = angle * (180 / M_PI);
        const double from = start / kAngleUnits;
        double to = end / kAngleUnits;
        if (to <= from) to += 360;
        dxf_write_arc(writer_, cx, cy, radius, from + turned, to + turned, 0);
    }

    // Writes the lines of the arrowhead drawn last.
    void finish() {
        auto corner = [&](double x, double y) {
            return std::any_of(solidCorners_.begin(), solidCorners_.end(),
                               [&](const std::array<double, 2>& c) { return c[0] == x && c[1] == y; });
        };
        for (const std::array<double, 4>& l : lines_) {
            if (!(corner(l[0], l[1]) && corner(l[2], l[3]))) dxf_write_line(writer_, l[0], l[1], l[2], l[3]);
        }
        lines_.clear();
        solidCorners_.clear();
    }

private:
    dxf_writer writer_;
    std::vector<std::array<double, 4>> lines_;
    std::vector<std::array<double, 2>> solidCorners_;
};

// What the painter draws of an INSERT, in the coordinates the INSERT lies
// in: the lines it strokes and the outlines it fills. Painted at a scale of
// its own about the INSERT's point, which keeps every place to a hundred
// thousandth of the INSERT's scale.
class StrokedInsert : public dxf_paint_target {
public:
    std::vector<std::vector<std::array<double, 2>>> lines, fills;

    StrokedInsert(double x, double y, double scale) : x_(x), y_(y), scale_(scale) {}

    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool on) override { fill_ = on; }
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    // A polyline of more points than a line's is filled while fill is on.
    void polyline(const dxf_logical_point* points, size_t count) override {
        add(fill_ && count > 2 ? fills : lines, points, count, false);
    }
    void polygon(const dxf_logical_point* points, size_t count) override {
        add(fill_ ? fills : lines, points, count, !fill_);
    }
    void contour(const dxf_logical_point* points, const int32_t* sizes, size_t loops) override {
        for (size_t l = 0; l < loops; ++l) {
            polygon(points, static_cast<size_t>(sizes[l]));
            points += sizes[l];
        }
    }
    void ellipse(bool filled, dxf_logical_point c, int32_t major, int32_t minor, uint16_t start, uint16_t end,
                 uint16_t tilt) override {
        // Along the ellipse in steps of at most a 64th of a turn.
        const double turn = kTurn / 65536, t = tilt * turn, from = start * turn;
        double to = end * turn;
        if (to <= from) to += kTurn;
        const int steps = std::max(1, static_cast<int>(std::ceil((to - from) / (kTurn / 64))));
        std::vector<dxf_logical_point> along;
        for (int k = 0; k <= steps; ++k) {
            const double a = from + (to - from) * k / steps, ex = major * std::cos(a), ey = minor * std::sin(a);
            along.push_back({dxf_to_logical(c.x + ex * std::cos(t) - ey * std::sin(t)),
                             dxf_to_logical(c.y + ex * std::sin(t) + ey * std::cos(t))});
        }
        if (filled) along.pop_back();
        add(filled ? fills : lines, along.data(), along.size(), false);
    }
    void text(dxf_logical_point, const std::u16string&) override {}

private:
    void add(std::vector<std::vector<std::array<double, 2>>>& into, const dxf_logical_point* points, size_t count,
             bool closed) {
        std::vector<std::array<double, 2>> placed;
        placed.reserve(count + 1);
        for (size_t i = 0; i < count; ++i) placed.push_back({x_ + points[i].x / scale_, y_ + points[i].y / scale_});
        if (closed && count > 0) placed.push_back(placed.front());
        into.push_back(std::move(placed));
    }
    double x_, y_, scale_;
    bool fill_ = false;
};

// The triangles that fill the simple polygon OUTLINE, cut off it an ear at
// a time; an outline of more corners than kEarCorners, as a fan.
constexpr size_t kEarCorners = 64;
std::vector<std::array<std::array<double, 2>, 3>> filledTriangles(std::vector<std::array<double, 2>> outline) {
    using Point = std::array<double, 2>;
    auto turn = [](const Point& a, const Point& b, const Point& c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    outline.erase(std::unique(outline.begin(), outline.end()), outline.end());
    while (outline.size() > 1 && outline.front() == outline.back()) outline.pop_back();
    std::vector<std::array<Point, 3>> triangles;
    if (outline.size() < 3) return triangles;
    if (outline.size() > kEarCorners) {
        for (size_t i = 1; i + 1 < outline.size(); ++i) triangles.push_back({outline[0], outline[i], outline[i + 1]});
        return triangles;
    }
    double area = 0;
    for (size_t i = 0; i < outline.size(); ++i) area += turn({0, 0}, outline[i], outline[(i + 1) % outline.size()]);
    if (area < 0) std::reverse(outline.begin(), outline.end());
    auto inside = [&](const Point& p, const Point& a, const Point& b, const Point& c) {
        return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
    };
    std::vector<Point> left = outline;
    while (left.size() > 3) {
        const size_t n = left.size();
        size_t ear = n;
        for (size_t i = 0; i < n && ear == n; ++i) {
            const Point &a = left[(i + n - 1) % n], &b = left[i], &c = left[(i + 1) % n];
            if (turn(a, b, c) <= 0) continue;
            bool empty = true;
            for (size_t k = 0; k < n && empty; ++k) {
                if (k != i && k != (i + 1) % n && k != (i + n - 1) % n) empty = !inside(left[k], a, b, c);
            }
            if (empty) ear = i;
        }
        // Without an ear (an outline that crosses itself), the first
        // corner goes.
        if (ear == n) ear = 0;
        triangles.push_back({left[(ear + n - 1) % n], left[ear], left[(ear + 1) % n]});
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(ear));
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

// Whether BLOCK holds an entity shown of a kind a save writes (found once a
// save for each block, in W).
bool holdsWrittenEntity(WriterState& w, const BlockSlot& block) {
    const auto known = w.holdsWritten.find(block.record.key);
    if (known != w.holdsWritten.end()) return known->second;
    bool found = false;
    forEachEntity(block.list, [&](const dxf_entity_header& h, const void*) {
        if (found) return;
        switch (h.kind) {
        case DXF_ENTITY_MTEXT: case DXF_ENTITY_ELLIPSE: case DXF_ENTITY_SPLINE: case DXF_ENTITY_LWPOLYLINE:
        case DXF_ENTITY_HATCH:
            break;
        default: found = !h.hidden && !h.invisible; break;
        }
    });
    w.holdsWritten.emplace(block.record.key, found);
    return found;
}

// Writes the arrow INSERT of PIECE and INSERT, one of a dimension's block
// whose block holds entities but none a save writes, as the painter draws
// it: each line it strokes a LINE, each outline it fills the SOLIDs of its
// triangles, with the layer, colour and marks of the INSERT; false where it
// is not such an INSERT.
bool writeStrokedArrow(dxf_drawing_data& d, dxf_writer writer, WriterState& w, const dxf_entity_header& piece,
                       const dxf_insert& insert, bool invisible) {
    const BlockSlot* block = blockByKey(d, insert.block_key);
    if (!block || block->list.count == 0 || holdsWrittenEntity(w, *block)) return false;
    const double size = std::max(std::fabs(insert.sx), std::fabs(insert.sy));
    const double scale = size > 0 && std::isfinite(1e5 / size) ? 1e5 / size : 1e5;
    StrokedInsert stroked(insert.x, insert.y, scale);
    {
        KeepPaintValues kept;
        drawingScale = scale;
        PaintWalk walk{d, stroked, 0, {}, 0};
        // Drawn whatever its layer and mark: those go with what is written.
        dxf_entity_header shown = piece;
        shown.layer_key = 0;
        shown.invisible = 0;
        shown.colour = 7;
        paintEntity(walk, shown, &insert, {1, 0, 0, 1, -insert.x, -insert.y});
    }
    const Carried outer = w.carried;
    w.carried = Carried{};
    w.carried.entity = true;
    w.carried.colour = piece.colour;
    w.carried.trueColour = piece.true_colour;
    w.carried.invisible = invisible || piece.invisible != 0;
    w.carried.paperSpace = piece.flag != 0;
    setLayerAndColour(d, writer, piece);
    for (const auto& line : stroked.lines) {
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            dxf_write_line(writer, line[i][0], line[i][1], line[i + 1][0], line[i + 1][1]);
        }
    }
    for (const auto& outline : stroked.fills) {
        for (const auto& t : filledTriangles(outline)) {
            const double corners[8] = {t[0][0], t[0][1], t[1][0], t[1][1], t[2][0], t[2][1], t[2][0], t[2][1]};
            dxf_write_solid(writer, corners);
        }
    }
    w.carried = outer;
    return true;
}

// The header a piece of the block of the DIMENSION of H is written with,
// as the painter draws it: of colour BYBLOCK, the dimension's colour (its
// layer's where the dimension is by layer and the piece lies on another
// layer); on layer 0 (where the drawing defines it), the dimension's layer;
// on the dimension's layer whatever its own where that layer is off or
// frozen, as the painter then draws none of the dimension; in the space
// (model or paper) of the dimension.
dxf_entity_header pieceHeader(const dxf_drawing_data& d, const dxf_entity_header& h, const dxf_entity_header& stored,
                              int32_t layerZero, bool dimensionHidden) {
    dxf_entity_header piece = stored;
    piece.flag = h.flag;
    if (dimensionHidden || (layerZero != 0 && piece.layer_key == static_cast<uint32_t>(layerZero))) {
        piece.layer_key = h.layer_key;
    }
    if (stored.colour == 0) {
        piece.colour = h.colour;
        piece.true_colour = h.true_colour;
        const dxf_layer_record* layer = layerByKey(d, static_cast<int32_t>(h.layer_key));
        if (h.colour == 256 && piece.layer_key != h.layer_key && layer) {
            piece.colour = static_cast<int16_t>(std::abs(layer->colour));
            if (piece.true_colour == 0) piece.true_colour = layer->true_colour;
        }
    }
    return piece;
}

// A DIMENSION drawn out as the painter draws it: the arrowheads the painter
// draws itself (at the arrow INSERTs of its block whose blocks are missing
// or empty), then the pieces of its block, the file's own or the one the
// drawing generated for it from its points, kind and style, each as
// pieceHeader places and colours it, an arrow INSERT whose block holds
// nothing a save writes as the painter strokes it (writeStrokedArrow); the
// texts of its block as TEXTs. The
// definition points of a generated block lie on the layer DEFPOINTS (as the
// drawing spells it), which no sheet shows. A dimension without a block draws nothing; one drawn inside
// its own drawing out draws no more.
void writeDimensionDrawn(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h,
                         const dxf_dimension& r) {
    WriterState* w = resolveWriter(writer);
    BlockSlot* block = blockByKey(d, r.block_key);
    if (!w || !block) return;
    std::vector<int32_t>& active = w->dimensionBlocks;
    if (active.size() >= static_cast<size_t>(kMaxBlockDepth) ||
        std::find(active.begin(), active.end(), block->record.key) != active.end()) {
        return;
    }
    active.push_back(block->record.key);
    WrittenArrowShapes shapes(writer);
    forEachPainterArrowhead(d, r, *block, [&](const PainterArrowhead& a) {
        drawPainterArrowhead(a, shapes);
        shapes.finish();
    });
    const bool hidden = !shows(d, h.layer_key);
    const int32_t layerZero = findKeyByName(d, DXF_TABLE_LAYER, "0");
    const bool invisible = h.invisible != 0 || w->carried.invisible;
    forEachEntity(block->list, [&](const dxf_entity_header& stored, const void* record) {
        if (stored.hidden) return;
        const dxf_entity_header piece = pieceHeader(d, h, stored, layerZero, hidden);
        if (block->generated && piece.kind == DXF_ENTITY_POINT) {
            const auto& point = *static_cast<const dxf_point*>(record);
            dxf_write_set_layer(writer, w->definitionPoints.c_str(), nullptr);
            dxf_write_set_colour(writer, piece.colour);
            const bool outer = w->carried.invisible;
            w->carried.invisible = invisible;
            dxf_write_point(writer, point.x, point.y, 0);
            w->carried.invisible = outer;
            return;
        }
        if (piece.kind == DXF_ENTITY_INSERT &&
            writeStrokedArrow(d, writer, *w, piece, *static_cast<const dxf_insert*>(record), invisible)) {
            return;
        }
        writeStored(d, writer, *w, piece, record, true, invisible);
    });
    active.pop_back();
}

// Whether a save of D writes definition points: the POINTs of a block the
// drawing generated for a dimension, drawn out with it, or entities loaded
// on a layer DEFPOINTS the drawing does not define.
bool writesDefinitionPoints(dxf_drawing_data& d) {
    if (!d.undefinedDefpoints.empty()) return true;
    for (const auto& slot : d.blocks.all()) {
        if (!slot->generated) continue;
        bool found = false;
        forEachEntity(slot->list, [&](const dxf_entity_header& h, const void*) {
            found = found || (h.kind == DXF_ENTITY_POINT && !h.hidden);
        });
        if (found) return true;
    }
    return false;
}

void writeTables(dxf_drawing_data& d, dxf_writer writer) {
    dxf_write_begin_section(writer, DXF_SECTION_TABLES);

    dxf_write_begin_table(writer, DXF_TABLE_LTYPE);
    for (const dxf_ltype_record& lt : d.ltypes.records) {
        auto r = std::make_unique<dxf_ltype_read>();
        ltypeFieldPairs(lt, *r, kSaveField);
        r->dash_count = lt.dash_count;
        dxf_write_ltype(writer, r.get());
    }
    dxf_write_end_table(writer);

    dxf_write_begin_table(writer, DXF_TABLE_LAYER);
    WriterState* w = resolveWriter(writer);
    for (const dxf_layer_record& layer : d.layers.records) {
        // Frozen and locked, and its true colour.
        if (w) {
            w->carried.layerFlags = layer.flags & (DXF_LAYER_FROZEN | DXF_LAYER_LOCKED);
            w->carried.trueColour = layer.true_colour;
        }
        dxf_write_layer(writer, layer.name, layer.colour, nameOrEmpty(ltypeByKey(d, layer.ltype_key)));
    }
    if (w) w->carried = Carried{};
    // Definition points go on the drawing's own layer DEFPOINTS, in
    // whatever case it names it; where it has none and the save writes any,
    // on a layer DEFPOINTS of colour 7 written here, of line type
    // CONTINUOUS where the drawing has it, else layer 0's.
    if (const dxf_layer_record* own = layerByKey(d, findKeyByName(d, DXF_TABLE_LAYER, "DEFPOINTS"))) {
        if (w) w->definitionPoints = own->name;
    } else if (writesDefinitionPoints(d)) {
        const dxf_ltype_record* ltype = ltypeByKey(d, findKeyByName(d, DXF_TABLE_LTYPE, "CONTINUOUS"));
        if (!ltype) {
            const dxf_layer_record* zero = layerByKey(d, findKeyByName(d, DXF_TABLE_LAYER, "0"));
            if (zero) ltype = ltypeByKey(d, zero->ltype_key);
        }
        dxf_write_layer(writer, "DEFPOINTS", 7, nameOrEmpty(ltype));
    }
    dxf_write_end_table(writer);

    dxf_write_begin_table(writer, DXF_TABLE_STYLE);
    for (const dxf_style_record& style : d.styles.records) {
        auto r = std::make_unique<dxf_style_read>();
        styleFieldPairs(style, *r, kSaveField);
        dxf_write_style(writer, r.get());
    }
    dxf_write_end_table(writer);

    dxf_write_begin_table(writer, DXF_TABLE_DIMSTYLE);
    for (const dxf_dimstyle_record& ds : d.dimstyles.records) {
        auto r = std::make_unique<dxf_dimstyle_read>();
        dimstyleFieldPairs(ds, *r, kSaveField);
        copyText(r->text_style, nameOrEmpty(styleByKey(d, ds.text_style_key)));
        dxf_write_dimstyle(writer, r.get());
    }
    dxf_write_end_table(writer);

    dxf_write_end_section(writer);
}

}  // namespace

int dxf_drawing_save(dxf_drawing drawing, const char* path) {
    dxf_drawing_data* d = dxf_drawing_pin(drawing);
    if (!d || !path) return 0;
    const dxf_writer writer = dxf_writer_open(path);
    WriterState* w = resolveWriter(writer);
    if (!w) return 0;
    try {
        dxf_write_begin_section(writer, DXF_SECTION_HEADER);
        dxf_write_end_section(writer);
        writeTables(*d, writer);
        dxf_write_begin_section(writer, DXF_SECTION_BLOCKS);
        for (const auto& slot : d->blocks.all()) {
            const BlockSlot& block = *slot;
            const dxf_layer_record* layer = layerByKey(*d, block.record.layer_key);
            dxf_write_begin_block(writer, block.record.name, layer ? layer->name : "", block.record.base_x,
                                  block.record.base_y, block.record.flags);
            writeList(*d, writer, block.list, block.generated);
            dxf_write_end_block(writer);
        }
        dxf_write_end_section(writer);
        dxf_write_begin_section(writer, DXF_SECTION_ENTITIES);
        writeList(*d, writer, d->main);
        dxf_write_end_section(writer);
    } catch (const std::bad_alloc&) {
        w->failed = true;
        w->blockOpen = false;
        w->openTable = 0;
        w->openSection = 0;
    }
    return closeWriter(static_cast<uint64_t>(writer));
}
