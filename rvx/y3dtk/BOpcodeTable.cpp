// The opcode table of the stream format, grouped by family. A row with a
// null factory names its byte but has no handler yet (the toolkit puts a
// TK_Unavailable there).

#include "rvx/y3dtk/BOpcodeTable.h"

#include <cstdio>

#include "rvx/y3dtk/BCompression.h"
#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeColor.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "rvx/y3dtk/BOpcodeRendering.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeTags.h"
#include "rvx/y3dtk/BOpcodeUserData.h"
#include "rvx/y3dtk/TK_Mesh.h"
#include "rvx/y3dtk/TK_PolyCylinder.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"

namespace {

// Rows need not be in byte order, and Y3DRegisteredOpcodes hands them out in this order. Classes
// serving several bytes use Y3DMakeFor so the handler knows its byte: 0x00 and 0x01 both build
// TK_Terminator, whose Read returns Finished or Paused by that byte. Names are stored as written
// here and are what Y3DOpcodeName returns.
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
    {0x08, "Color_By_Index", Y3DMakeFor<TK_Color_By_Index>},
    {0x09, "Color_By_Index_16", Y3DMakeFor<TK_Color_By_Index>},
    {0x0A, "Color_By_FIndex", Y3DMake<TK_Color_By_FIndex>},
    {0x0B, "Color_By_Value", Y3DMake<TK_Color_By_Value>},
    {0x0C, "Color_Map", Y3DMake<TK_Color_Map>},
    {0x22, "Color", Y3DMake<TK_Color>},
    {0x7E, "Color_RGB", Y3DMake<TK_Color_RGB>},

    // Rendering options.
    {0x52, "Rendering_Options", Y3DMake<TK_Rendering_Options>},

    // Heuristics, visibility, selectability and text font.
    {0x21, "Selectability", Y3DMake<TK_Selectability>},
    {0x46, "Text_Font", Y3DMake<TK_Text_Font>},
    {0x48, "Heuristics", Y3DMake<TK_Heuristics>},
    {0x56, "Visibility", Y3DMake<TK_Visibility>},

    // Matrices, sizes, enumerations and other simple attributes.
    {0x07, "Callback", Y3DMake<TK_Callback>},
    {0x0D, "Edge_Pattern", Y3DMakeFor<TK_Linear_Pattern>},
    {0x0E, "Edge_Weight", Y3DMakeFor<TK_Size>},
    {0x20, "Text_Spacing", Y3DMakeFor<TK_Size>},
    {0x23, "Window_Frame", Y3DMakeFor<TK_Enumerated>},
    {0x24, "Texture_Matrix", Y3DMakeFor<TK_Matrix>},
    {0x25, "Modelling_Matrix", Y3DMakeFor<TK_Matrix>},
    {0x2A, "Text_Alignment", Y3DMakeFor<TK_Enumerated>},
    {0x2B, "Marker_Size", Y3DMakeFor<TK_Size>},
    {0x2D, "Line_Pattern", Y3DMakeFor<TK_Linear_Pattern>},
    {0x3D, "Line_Weight", Y3DMakeFor<TK_Size>},
    {0x40, "Marker_Symbol", Y3DMakeFor<TK_Enumerated>},
    {0x4F, "Clip_Region", Y3DMake<TK_Clip_Region>},
    {0x50, "Face_Pattern", Y3DMakeFor<TK_Enumerated>},
    {0x57, "Window", Y3DMake<TK_Window>},
    {0x68, "Handedness", Y3DMakeFor<TK_Enumerated>},
    {0x6F, "Clip_Rectangle", Y3DMake<TK_Clip_Rectangle>},
    {0x70, "Window_Pattern", Y3DMakeFor<TK_Enumerated>},

    // User options, user data and references.
    {0x12, "External_Reference", Y3DMake<TK_External_Reference>},
    {0x15, "URL", Y3DMake<TK_URL>},
    {0x16, "Unicode_Options", Y3DMake<TK_Unicode_Options>},
    {0x18, "XML", Y3DMake<TK_XML>},
    {0x55, "User_Options", Y3DMake<TK_User_Options>},
    {0x5B, "Start_User_Data", Y3DMake<TK_User_Data>},
    {0x6E, "User_Index", Y3DMake<TK_User_Index>},
    {0x76, "User_Value", Y3DMake<TK_User_Value>},

    // Camera, texture and image announcements.
    {0x3E, "Camera", Y3DMakeFor<TK_Camera>},
    {0x74, "Texture", Y3DMake<TK_Texture>},
    {0x7D, "View", Y3DMakeFor<TK_Camera>},
    {0xE0, "Y3D_Image", Y3DMake<Y3D_Image>},

    // Geometry records.
    {0x2E, "Local_Light", Y3DMakeFor<TK_Point>},
    {0x2F, "Cutting_Plane", Y3DMake<TK_Cutting_Plane>},
    {0x42, "Bounding_Info", Y3DMakeFor<TK_Bounding>},
    {0x43, "Circle", Y3DMakeFor<TK_Circle>},
    {0x45, "Ellipse", Y3DMakeFor<TK_Ellipse>},
    {0x47, "Polygon", Y3DMakeFor<TK_Polypoint>},
    {0x4C, "Polyline", Y3DMakeFor<TK_Polypoint>},
    {0x51, "PolyCylinder", Y3DMake<TK_PolyCylinder>},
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
    {0x10, "PolyPolyline", Y3DMake<TK_PolyPolypoint>},

    // NURBS.
    {0x41, "NURBS_Surface", Y3DMake<TK_NURBS_Surface>},
    {0x4E, "NURBS_Curve", Y3DMake<TK_NURBS_Curve>},

    // Images.
    {0x69, "Image", Y3DMake<TK_Image>},

    // Polyhedra.
    {0x4D, "Mesh", Y3DMake<TK_Mesh>},
    {0x53, "Shell", nullptr},
};

// The row count is derived from the array, so adding a row needs no other change.
constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Being constexpr, this runs at compile time under the static_assert, so a second row for a byte
// already used stops the build. Only bytes are checked, not names; a uint8_t always indexes within
// the 256 flags.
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

// Holds one name pointer per byte. Unregistered bytes point into this table's own placeholder
// buffers, registered ones point to the string literals in the rows.
struct NameTable {
    // The longest placeholder, "-- 0xFF --", needs 10 characters plus the terminating zero, so 16
    // bytes suffice.
    char placeholders[256][16];
    const char* names[256];

    NameTable() {
        for (int byte = 0; byte < 256; ++byte) {
            // Printable bytes show their character: 0x41 gives "-- A --" and 0x05 gives "-- 0x05
            // --".
            if (byte >= 0x20 && byte <= 0x7E)
                std::snprintf(placeholders[byte], sizeof placeholders[byte], "-- %c --", byte);
            else
                std::snprintf(placeholders[byte], sizeof placeholders[byte], "-- 0x%02X --", byte);
            // Every byte first gets a placeholder, so no entry is ever null.
            names[byte] = placeholders[byte];
        }
        // Set before the rows are applied, so a row for 0xFF would replace this name.
        names[0xFF] = "<Extended>";
        // A row without a factory still gives its byte its name.
        for (const Y3DOpcodeRow& row : kRows)
            names[row.opcode] = row.name;
    }
};

// Built once, on the first call, under the language rule for function-local statics. It lives
// until the program ends, so the returned name pointers stay valid.
const NameTable& Names() {
    static const NameTable table;
    return table;
}

}  // namespace

// The view points into the static array and needs no freeing.
Y3DOpcodeRows Y3DRegisteredOpcodes() { return {kRows, kRowCount}; }

// Any uint8_t is in range of the 256 entries, and the result is never null.
const char* Y3DOpcodeName(uint8_t opcode) { return Names().names[opcode]; }

// Both formats put 12 characters before the name, leaving 51 for it in the 64-byte buffer; a
// longer name is cut by snprintf. 0x28 gives "0x28 (()    Open_Segment" padded to 20; 0x00 gives
// "0x00        Termination".
std::string Y3DOpcodeDescription(uint8_t opcode) {
    char text[64];
    if (opcode >= 0x20 && opcode <= 0x7E)
        std::snprintf(text, sizeof text, "0x%02X (%c)    %-20s", opcode, opcode, Y3DOpcodeName(opcode));
    else
        std::snprintf(text, sizeof text, "0x%02X        %-20s", opcode, Y3DOpcodeName(opcode));
    // The local buffer is copied into the returned string.
    return text;
}
