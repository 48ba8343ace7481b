// The DXF writer: section, table and block framing, table records and the
// entity writers, with a current layer, line type, colour, text style and
// dimension style as a DXF file groups them per entity; and the save of a
// whole drawing through them. What a save draws out of a dimension (its
// texts, its block's pieces and the arrowheads the painter draws itself) is
// in DxfSaveDrawnOut.cpp.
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
#include "addin/dxf/DxfWriterInternal.h"
#include "addin/dxf/DxfPainter.h"

namespace dxf_detail {
namespace {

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

}  // namespace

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

namespace {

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
    // A layer without a line type is drawn continuous.
    return ok && w->group(6, ltype && ltype[0] ? ltype : "CONTINUOUS") ? 1 : 0;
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
    // A block that names no layer lies on layer 0.
    const char* onLayer = layer && layer[0] ? layer : "0";
    return w->group(0, "BLOCK") && w->group(8, onLayer) && w->group(2, name) && w->groupInt(70, flags) &&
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

// The layer is named as the drawing names it, with or without its record;
// layer 0 where the drawing names none of its key.
void dxf_detail::setLayerAndColour(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h) {
    const char* layer = layerName(d, h.layer_key);
    dxf_write_set_layer(writer, layer && layer[0] ? layer : "0",
                        nameOrEmpty(ltypeByKey(d, static_cast<int32_t>(h.ltype_key))));
    dxf_write_set_colour(writer, h.colour);
}

namespace {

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
        // A dimension's text; the file's own MTEXTs are not written. Its
        // style is named as a TEXT's is: its record's spelling, none where
        // the table has no such record.
        if (dimensionTexts) {
            char name[sizeof r.mtext.style];
            copyText(name, r.mtext.style);
            const dxf_style_record* style = styleByKey(d, findKeyByName(d, DXF_TABLE_STYLE, name));
            writeDimensionText(d, writer, r.mtext, h.extrusion, style ? style->name : nullptr);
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

}  // namespace

// The entity is written by writeEntity.
void dxf_detail::writeStored(dxf_drawing_data& d, dxf_writer writer, WriterState& w, const dxf_entity_header& h,
                             const void* record, bool dimensionTexts, bool invisible) {
    const Carried outer = w.carried;
    w.carried = carriedBy(h, record);
    w.carried.invisible = invisible || h.invisible != 0;
    writeEntity(d, writer, h, record, dimensionTexts);
    w.carried = outer;
}

namespace {

void writeList(dxf_drawing_data& d, dxf_writer writer, const EntityList& list, bool dimensionTexts = false) {
    WriterState* w = resolveWriter(writer);
    if (!w) return;
    forEachEntity(list, [&](const dxf_entity_header& h, const void* record) {
        if (h.hidden) return;
        writeStored(d, writer, *w, h, record, dimensionTexts);
    });
}

// Whether a save of D writes definition points: the POINTs of a block the
// drawing generated for a dimension, drawn out with it.
bool writesDefinitionPoints(dxf_drawing_data& d) {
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

// Whether a save of D names layer 0 for what it names no layer of: an
// entity or block whose layer key names none, and the SEQEND of each
// POLYLINE, which lies on layer 0.
bool namesLayerZero(dxf_drawing_data& d) {
    bool named = false;
    const auto look = [&](const EntityList& list) {
        forEachEntity(list, [&](const dxf_entity_header& h, const void*) {
            named = named || (!h.hidden && (h.kind == DXF_ENTITY_POLYLINE || !layerName(d, h.layer_key)));
        });
    };
    look(d.main);
    for (const auto& slot : d.blocks.all()) {
        if (named) break;
        named = !layerName(d, static_cast<uint32_t>(slot->record.layer_key));
        look(slot->list);
    }
    return named;
}

// The LAYER records a save adds to the drawing's, each of colour 7 and the
// line type CONTINUOUS, as the format gives a layer without a record: layer
// 0 where the save names it and the drawing has no such layer; the layers
// the drawing names without a record (NamedLayers) that still have none,
// in the order it kept them; DEFPOINTS where the save writes definition
// points and the drawing has no such layer. A layer whose record the load
// refused, the table being full, gets its record after the table's 128,
// where a load refuses it again; any other gets one only while the table
// holds fewer than 128, as one past them would be refused where the
// drawing had none to refuse, and an entity on it told as past the table
// limits where the drawing's was not: without a record it is drawn alike.
// Sets W's layer of definition points to the drawing's DEFPOINTS, as it
// spells it, where it has one.
std::vector<const char*> addedLayers(dxf_drawing_data& d, WriterState* w) {
    std::vector<const char*> added;
    size_t records = d.layers.records.size();
    const auto add = [&](const char* name) {
        if (records < kMaxLayers) {
            ++records;
            added.push_back(name);
        } else if (namesRefusedRecord(d, DXF_TABLE_LAYER, name)) {
            added.push_back(name);
        }
    };
    if (layerZeroKey(d) == 0 && namesLayerZero(d)) add("0");
    for (const std::string& name : d.namedLayers.all()) {
        if (findKeyByName(d, DXF_TABLE_LAYER, name.c_str()) == 0) add(name.c_str());
    }
    const char* definitionPoints = layerName(d, static_cast<uint32_t>(findKeyByName(d, DXF_TABLE_LAYER, "DEFPOINTS")));
    if (!definitionPoints) definitionPoints = d.namedLayers.name(d.namedLayers.key("DEFPOINTS"));
    if (!definitionPoints && writesDefinitionPoints(d)) {
        definitionPoints = "DEFPOINTS";
        add(definitionPoints);
    }
    if (w && definitionPoints) w->definitionPoints = definitionPoints;
    return added;
}

// The line type a LAYER record of a save names where the layer has none it
// holds (one the save adds, or one whose line type record is gone): the
// drawing's CONTINUOUS as it spells it, else CONTINUOUS, whose record the
// save then adds (*ADD). A drawing of the 128 line types a table holds, none
// of them CONTINUOUS, has no room for it: its first line type is named.
const char* continuousLtype(dxf_drawing_data& d, bool* add) {
    *add = false;
    if (const dxf_ltype_record* own = ltypeByKey(d, findKeyByName(d, DXF_TABLE_LTYPE, "CONTINUOUS"))) return own->name;
    if (d.ltypes.records.size() >= kMaxLtypes) return d.ltypes.records.front().name;
    *add = true;
    return "CONTINUOUS";
}

void writeTables(dxf_drawing_data& d, dxf_writer writer) {
    dxf_write_begin_section(writer, DXF_SECTION_TABLES);
    WriterState* w = resolveWriter(writer);
    const std::vector<const char*> added = addedLayers(d, w);
    bool addContinuous = false;
    const char* continuous = continuousLtype(d, &addContinuous);
    const auto withoutLtype = [&](const dxf_layer_record& l) { return !ltypeByKey(d, l.ltype_key); };
    addContinuous = addContinuous && (!added.empty() || std::any_of(d.layers.records.begin(),
                                                                    d.layers.records.end(), withoutLtype));

    dxf_write_begin_table(writer, DXF_TABLE_LTYPE);
    for (const dxf_ltype_record& lt : d.ltypes.records) {
        auto r = std::make_unique<dxf_ltype_read>();
        ltypeFieldPairs(lt, *r, kSaveField);
        r->dash_count = lt.dash_count;
        dxf_write_ltype(writer, r.get());
    }
    if (addContinuous) {
        // A solid line, as the loader holds one a layer names without its
        // record.
        auto r = std::make_unique<dxf_ltype_read>();
        copyText(r->name, continuous);
        dxf_write_ltype(writer, r.get());
    }
    dxf_write_end_table(writer);

    dxf_write_begin_table(writer, DXF_TABLE_LAYER);
    for (const dxf_layer_record& layer : d.layers.records) {
        // Frozen and locked, and its true colour.
        if (w) {
            w->carried.layerFlags = layer.flags & (DXF_LAYER_FROZEN | DXF_LAYER_LOCKED);
            w->carried.trueColour = layer.true_colour;
        }
        const dxf_ltype_record* ltype = ltypeByKey(d, layer.ltype_key);
        dxf_write_layer(writer, layer.name, layer.colour, ltype ? ltype->name : continuous);
    }
    if (w) w->carried = Carried{};
    for (const char* name : added) dxf_write_layer(writer, name, 7, continuous);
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
            const char* layer = layerName(*d, static_cast<uint32_t>(block.record.layer_key));
            dxf_write_begin_block(writer, block.record.name, layer && layer[0] ? layer : "0", block.record.base_x,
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
