// The opcode table of the stream format, grouped by family. A row with a
// null factory names its byte but has no handler yet (the toolkit puts a
// TK_Unavailable there).

#include "rvx/y3dtk/BOpcodeTable.h"

#include <cstdio>

#include "rvx/y3dtk/BCompression.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeTags.h"

namespace {

constexpr Y3DOpcodeRow kRows[] = {
    // Stream layout and structure.
    {0x00, "Termination", Y3DMakeFor<TK_Terminator>},
    {0x01, "Pause", Y3DMakeFor<TK_Terminator>},
    {0x2C, "<Streaming_Mode>", Y3DMake<TK_Streaming>},
    {0x28, "Open_Segment", Y3DMake<TK_Open_Segment>},
    {0x29, "Close_Segment", Y3DMake<TK_Close_Segment>},
    {0x3B, "Comment", Y3DMake<TK_Comment>},
    {0x3C, "Include_Segment", Y3DMakeFor<TK_Referenced_Segment>},
    {0x49, "File_Info", Y3DMake<TK_File_Info>},
    {0x4B, "Renumber_Key_Global", Y3DMakeFor<TK_Renumber>},
    {0x6B, "Renumber_Key_Local", Y3DMakeFor<TK_Renumber>},
    {0x73, "Reopen_Segment", Y3DMake<TK_Reopen_Segment>},
    {0x7B, "Style_Segment", Y3DMakeFor<TK_Referenced_Segment>},

    // Compression.
    {0x5A, "Start_Compression", Y3DMakeFor<TK_Compression>},
    {0x7A, "Stop_Compression", Y3DMakeFor<TK_Compression>},

    // Keys, tags and dictionary.
    {0x26, "Repeat_Object", Y3DMake<TK_Instance>},
    {0x44, "Dictionary", Y3DMake<TK_Dictionary>},
    {0x71, "Tag", Y3DMake<TK_Tag>},

    // Colours.
    {0x08, "Color_By_Index", nullptr},
    {0x09, "Color_By_Index_16", nullptr},
    {0x0A, "Color_By_FIndex", nullptr},
    {0x0B, "Color_By_Value", nullptr},
    {0x0C, "Color_Map", nullptr},
    {0x22, "Color", nullptr},
    {0x7E, "Color_RGB", nullptr},

    // Rendering options.
    {0x52, "Rendering_Options", nullptr},

    // Heuristics, visibility, selectability and text font.
    {0x21, "Selectability", nullptr},
    {0x46, "Text_Font", nullptr},
    {0x48, "Heuristics", nullptr},
    {0x56, "Visibility", nullptr},

    // Matrices, sizes, enumerations and other simple attributes.
    {0x07, "Callback", nullptr},
    {0x0D, "Edge_Pattern", nullptr},
    {0x0E, "Edge_Weight", nullptr},
    {0x20, "Text_Spacing", nullptr},
    {0x23, "Window_Frame", nullptr},
    {0x24, "Texture_Matrix", nullptr},
    {0x25, "Modelling_Matrix", nullptr},
    {0x2A, "Text_Alignment", nullptr},
    {0x2B, "Marker_Size", nullptr},
    {0x2D, "Line_Pattern", nullptr},
    {0x3D, "Line_Weight", nullptr},
    {0x40, "Marker_Symbol", nullptr},
    {0x4F, "Clip_Region", nullptr},
    {0x50, "Face_Pattern", nullptr},
    {0x57, "Window", nullptr},
    {0x68, "Handedness", nullptr},
    {0x6F, "Clip_Rectangle", nullptr},
    {0x70, "Window_Pattern", nullptr},

    // User options, user data and references.
    {0x12, "External_Reference", nullptr},
    {0x15, "URL", nullptr},
    {0x16, "Unicode_Options", nullptr},
    {0x18, "XML", nullptr},
    {0x55, "User_Options", nullptr},
    {0x5B, "Start_User_Data", nullptr},
    {0x6E, "User_Index", nullptr},
    {0x76, "User_Value", nullptr},

    // Camera, texture and image announcements.
    {0x3E, "Camera", nullptr},
    {0x74, "Texture", nullptr},
    {0x7D, "View", nullptr},
    {0xE0, "Y3D_Image", nullptr},

    // Geometry records.
    {0x2E, "Local_Light", Y3DMakeFor<TK_Point>},
    {0x2F, "Cutting_Plane", Y3DMake<TK_Cutting_Plane>},
    {0x42, "Bounding_Info", Y3DMakeFor<TK_Bounding>},
    {0x43, "Circle", Y3DMakeFor<TK_Circle>},
    {0x45, "Ellipse", Y3DMakeFor<TK_Ellipse>},
    {0x47, "Polygon", Y3DMakeFor<TK_Polypoint>},
    {0x4C, "Polyline", Y3DMakeFor<TK_Polypoint>},
    {0x51, "PolyCylinder", nullptr},
    {0x54, "Text", Y3DMakeFor<TK_Text>},
    {0x58, "Marker", Y3DMakeFor<TK_Point>},
    {0x59, "Cylinder", Y3DMake<TK_Cylinder>},
    {0x5C, "Circular_Chord", Y3DMakeFor<TK_Circle>},
    {0x5E, "Spot_Light", Y3DMake<TK_Spot_Light>},
    {0x61, "Area_Light", Y3DMake<TK_Area_Light>},
    {0x62, "Bounding", Y3DMakeFor<TK_Bounding>},
    {0x63, "Circular_Arc", Y3DMakeFor<TK_Circle>},
    {0x64, "Distant_Light", Y3DMakeFor<TK_Point>},
    {0x65, "Elliprical_Arc", Y3DMakeFor<TK_Ellipse>},
    {0x66, "Font", Y3DMake<TK_Font>},
    {0x67, "Grid", Y3DMake<TK_Grid>},
    {0x6C, "Line", Y3DMake<TK_Line>},
    {0x77, "Circular_Wedge", Y3DMakeFor<TK_Circle>},
    {0x78, "Text_With_Encoding", Y3DMakeFor<TK_Text>},
    {0x7C, "Text_Path", Y3DMakeFor<TK_Point>},

    // Poly-polylines.
    {0x10, "PolyPolyline", nullptr},

    // NURBS.
    {0x41, "NURBS_Surface", Y3DMake<TK_NURBS_Surface>},
    {0x4E, "NURBS_Curve", Y3DMake<TK_NURBS_Curve>},

    // Images.
    {0x69, "Image", Y3DMake<TK_Image>},

    // Polyhedra.
    {0x4D, "Mesh", nullptr},
    {0x53, "Shell", nullptr},
};

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

constexpr bool EachOpcodeOnce() {
    bool seen[256] = {};
    for (const Y3DOpcodeRow& row : kRows) {
        if (seen[row.opcode])
            return false;
        seen[row.opcode] = true;
    }
    return true;
}
static_assert(EachOpcodeOnce(), "an opcode is registered twice");

struct NameTable {
    char placeholders[256][16];
    const char* names[256];

    NameTable() {
        for (int byte = 0; byte < 256; ++byte) {
            if (byte >= 0x20 && byte <= 0x7E)
                std::snprintf(placeholders[byte], sizeof placeholders[byte], "-- %c --", byte);
            else
                std::snprintf(placeholders[byte], sizeof placeholders[byte], "-- 0x%02X --", byte);
            names[byte] = placeholders[byte];
        }
        names[0xFF] = "<Extended>";
        for (const Y3DOpcodeRow& row : kRows)
            names[row.opcode] = row.name;
    }
};

const NameTable& Names() {
    static const NameTable table;
    return table;
}

}  // namespace

Y3DOpcodeRows Y3DRegisteredOpcodes() { return {kRows, kRowCount}; }

const char* Y3DOpcodeName(uint8_t opcode) { return Names().names[opcode]; }

std::string Y3DOpcodeDescription(uint8_t opcode) {
    char text[64];
    if (opcode >= 0x20 && opcode <= 0x7E)
        std::snprintf(text, sizeof text, "0x%02X (%c)    %-20s", opcode, opcode, Y3DOpcodeName(opcode));
    else
        std::snprintf(text, sizeof text, "0x%02X        %-20s", opcode, Y3DOpcodeName(opcode));
    return text;
}
