// The writer's state and what the save shares between the file that writes
// records and entities and the one that draws a dimension out as entities.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "addin/dxf/DxfHandles.h"
#include "addin/dxf/DxfInternal.h"

namespace dxf_detail {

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
    // Whether each block met as a dimension's arrow holds only pieces a
    // save writes, by key.
    std::unordered_map<int32_t, bool> holdsWritten;
    bool failed = false;  // a write failed; sticky until close

    ~WriterState() {
        if (file) std::fclose(file);
    }

    bool put(const char* bytes, size_t n) {
        // The file is this writer's alone: written without taking its lock.
        if (n != 0 && fwrite_unlocked(bytes, 1, n, file) != n) failed = true;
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

inline WriterState* resolveWriter(dxf_writer writer) {
    return WriterTable::instance().resolve(static_cast<uint64_t>(writer));
}

// A line of text as a TEXT value that reads back as it (see DxfWriter.cpp).
std::string textValue(const std::u16string& text, bool underscore);

// The value of a TEXT of the drawing D as saved (see DxfWriter.cpp).
const char* savedText(const dxf_drawing_data& d, const char* value, std::string& out);

template <class Record>
const char* nameOrEmpty(const Record* record) {
    return record ? record->name : "";
}

// Makes the layer, line type and colour of the stored entity of H the
// writer's current ones.
void setLayerAndColour(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h);

// Writes the stored entity of H and RECORD through W, the state of WRITER,
// with the groups it carries, marked invisible where it is or where
// INVISIBLE says; the state in hand before is restored after.
void writeStored(dxf_drawing_data& d, dxf_writer writer, WriterState& w, const dxf_entity_header& h,
                 const void* record, bool dimensionTexts, bool invisible = false);

// The text of a dimension's block, an MTEXT there, written as TEXTs (see
// DxfSaveDrawnOut.cpp). STYLE_NAME names the text style (null: the current
// one). False when a TEXT could not be written.
bool writeDimensionText(dxf_drawing_data& d, dxf_writer writer, const dxf_mtext& stored,
                        const double (&extrusion)[3], const char* styleName);

// What a dimension's arrow drawn out writes of the regions REGIONS the
// painter fills of it, each the loops of one fill filled together even-odd:
// the SOLIDs (corners as dxf_write_solid takes them) that fill them; or,
// where a corner is not a number or the sides of its regions cross more
// often than the larger of kArrowCrossings and the number of their corners,
// the LINEs (x1, y1, x2, y2) of the sides of its loops, but those with an
// end that is no number. Found before anything is written (see
// DxfSaveDrawnOut.cpp).
using ArrowPoint = std::array<double, 2>;
using ArrowOutline = std::vector<ArrowPoint>;
constexpr size_t kArrowCrossings = 4096;
struct ArrowFills {
    std::vector<std::array<double, 8>> solids;
    std::vector<std::array<double, 4>> lines;
};
ArrowFills arrowFills(std::vector<std::vector<ArrowOutline>> regions);

// A DIMENSION drawn out as the painter draws it (see DxfSaveDrawnOut.cpp).
void writeDimensionDrawn(dxf_drawing_data& d, dxf_writer writer, const dxf_entity_header& h,
                         const dxf_dimension& r);

}  // namespace dxf_detail
