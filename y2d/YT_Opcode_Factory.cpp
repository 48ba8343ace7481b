// The opcode factory: which object each opcode creates, and the reader
// statistics kept per opcode.

#include <cstring>

#include "y2d/YT_Block_Ref.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Directory.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Embed.h"
#include "y2d/YT_Embedded_Font.h"
#include "y2d/YT_Enumeration.h"
#include "y2d/YT_Factory.h"
#include "y2d/YT_Fill_Pattern.h"
#include "y2d/YT_File_Time.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Gouraud.h"
#include "y2d/YT_Group.h"
#include "y2d/YT_Guid.h"
#include "y2d/YT_Header.h"
#include "y2d/YT_Image.h"
#include "y2d/YT_Informational.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Line_Style.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Password.h"
#include "y2d/YT_Plot_Info.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Pen_Pattern.h"
#include "y2d/YT_Polymarker.h"
#include "y2d/YT_Polytriangle.h"
#include "y2d/YT_Sign_Data.h"
#include "y2d/YT_Simple_Attributes.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Text.h"
#include "y2d/YT_Trusted_Font_List.h"
#include "y2d/YT_URL.h"
#include "y2d/YT_Unknown.h"
#include "y2d/YT_Units.h"
#include "y2d/YT_Unknown.h"
#include "y2d/YT_User_Data.h"
#include "y2d/YT_View.h"
#include "y2d/YT_Viewport.h"

namespace {

// Shared opcodes: the fill in force chooses the class, and the fill bit of
// the current state records that it was consulted.
template <class Filled, class Outline>
YT_Object* make_by_fill(const YT_Opcode&, YT_Attribute_State& state, int) {
    // The fill bit is set whether or not the filled class is chosen. A nonzero fill value picks
    // Filled and zero picks Outline. A failed nothrow new yields null, which create_object reports
    // as No_Memory.
    state.dirty |= YT_Attribute_State::Fill_Bit;
    if (state.get<YT_Fill>().value() != 0)
        return new (std::nothrow) Filled();
    return new (std::nothrow) Outline();
}

// The compression object takes its token's binary id, which is 16, 17 or 291 for the rows that use
// this creator.
YT_Object* make_compression(const YT_Opcode& opcode, YT_Attribute_State&, int) {
    return new (std::nothrow) YT_Compression(opcode.binary_id());
}

// Row fields in order: form, first key, last key, keyword, statistics index, name index, name,
// creator, argument. A single-byte row keys, counts and names by its byte, so 'L' counts at index
// 76.
#define S(byte, name, create, arg) {YT_Factory_Row::Single_Byte, byte, byte, nullptr, byte, byte, name, create, arg},
// Keyword rows have no numeric key. They are found by the full keyword, leading '(' included, and
// their count and name share the given index.
#define A(keyword, index, name, create, arg) {YT_Factory_Row::Keyword, 0, 0, keyword, index, index, name, create, arg},
// Binary rows cover one id each. find_row accepts a range from the first to the last key, but
// every row here sets both to the same id.
#define B(id, index, name, create, arg) {YT_Factory_Row::Binary, id, id, nullptr, index, index, name, create, arg},
// One id of a range whose ids all count under one index but carry their own names.
#define BN(id, index, name, create, arg) {YT_Factory_Row::Binary, id, id, nullptr, index, id, name, create, arg},

// find_row and YT_Opcode_Statistics::name both scan in order and take the first match. Several
// rows share a statistics index: both header keywords count at 268, the two pen pattern keywords
// at 357, ids 16, 17 and 291 at 301, and ids 335 to 350 at 350. Since name looks up by name index,
// name(301) returns the first compression row's name, while each block-reference id keeps its own
// name.
const YT_Factory_Row kRows[] = {
    // Single-byte opcodes: the statistics index is the byte.
    S(0x02, "SBBO_BEZIER_16R", yt_make<YT_Unknown>, 0)
    S('B', "SBAO_BEZIER_32R", yt_make<YT_Unknown>, 0)
    S('b', "SBBO_BEZIER_32", yt_make<YT_Unknown>, 0)
    S(0x03, "SBBO_SET_COLOR_RGBA", yt_make<YT_Color>, 0)             // YT_Color
    S('C', "SBAO_SET_COLOR_INDEXED", yt_make<YT_Color>, 0)           // YT_Color
    S('c', "SBBO_SET_COLOR_INDEXED", yt_make<YT_Color>, 0)           // YT_Color
    S(0x06, "SBBO_SET_FONT", yt_make<YT_Font>, 0)                   // YT_Font
    S(0x07, "SBBO_DRAW_GOURAUD_POLYTRIANGLE_16R", yt_make<YT_Gouraud_Polytriangle>, 0)  // YT_Gouraud_Polytriangle
    S('g', "SBBO_DRAW_GOURAUD_POLYTRIANGLE_32R", yt_make<YT_Gouraud_Polytriangle>, 0)
    S(0x0B, "SBBO_DRAW_CONTOUR_SET_16R", yt_make<YT_Contour>, 0)       // YT_Contour
    S('k', "SBBO_DRAW_CONTOUR_SET_32R", yt_make<YT_Contour>, 0)
    S(0x0C, "SBBO_DRAW_LINE_16R", yt_make<YT_Polyline>, 0)              // YT_Polyline
    S('L', "SBAO_DRAW_LINE", yt_make<YT_Polyline>, 0)
    S('l', "SBBO_DRAW_LINE_32R", yt_make<YT_Polyline>, 0)
    S(0x0E, "SBBO_OBJECT_NODE_AUTO", yt_make<YT_Node>, 0)           // YT_Node
    S('N', "SBBO_OBJECT_NODE_32", yt_make<YT_Node>, 0)
    S('n', "SBBO_OBJECT_NODE_16", yt_make<YT_Node>, 0)
    S(0x10, "SBBO_DRAW_POLYLINE_POLYGON_16R", (make_by_fill<YT_Polygon, YT_Polyline>), 0)  // YT_Polygon / YT_Polyline by the fill
    S('P', "SBAO_DRAW_POLYLINE_POLYGON", (make_by_fill<YT_Polygon, YT_Polyline>), 0)
    S('p', "SBBO_DRAW_POLYLINE_POLYGON_32R", (make_by_fill<YT_Polygon, YT_Polyline>), 0)
    S(0x11, "SBBO_DRAW_GOURAUD_POLYLINE_16R", yt_make<YT_Gouraud_Polyline>, 0)  // YT_Gouraud_Polyline
    S('q', "SBBO_DRAW_GOURAUD_POLYLINE_32R", yt_make<YT_Gouraud_Polyline>, 0)
    S(0x12, "SBBO_DRAW_CIRCLE_16R", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)            // YT_Filled_Ellipse / YT_Outline_Ellipse
    S('E', "SBAO_DRAW_ELLIPSE", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    S('R', "SBAO_DRAW_CIRCLE", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    S('e', "SBBO_DRAW_ELLIPSE_32R", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    S('r', "SBBO_DRAW_CIRCLE_32R", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    S(0x92, "SBBO_DRAW_CIRCULAR_ARC_32R", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    S(0x14, "SBBO_DRAW_POLYTRIANGLE_16R", yt_make<YT_Polytriangle>, 0)      // YT_Polytriangle
    S('T', "SBAO_DRAW_POLYTRIANGLE", yt_make<YT_Polytriangle>, 0)
    S('t', "SBBO_DRAW_POLYTRIANGLE_32R", yt_make<YT_Polytriangle>, 0)
    S(0x17, "SBBO_SET_LINE_WEIGHT", yt_make<YT_Line_Weight>, 0)            // YT_Line_Weight
    S(0x18, "SBBO_DRAW_TEXT_COMPLEX", yt_make<YT_Text>, 0)          // YT_Text
    S('x', "SBBO_DRAW_TEXT_BASIC", yt_make<YT_Text>, 0)
    S('F', "SBAO_SET_FILL_ON", yt_make<YT_Fill>, 0)                 // YT_Fill
    S('f', "SBAO_SET_FILL_OFF", yt_make<YT_Fill>, 0)
    S('G', "SBAO_SET_MARKER_SYMBOL", yt_make<YT_Marker_Symbol>, 0)           // YT_Marker_Symbol
    S('M', "SBAO_DRAW_POLYMARKER", yt_make<YT_Polymarker>, 0)             // YT_Polymarker
    S('m', "SBBO_DRAW_POLYMARKER_32R", yt_make<YT_Polymarker>, 0)
    S(0x8D, "SBBO_DRAW_POLYMARKER_16R", yt_make<YT_Polymarker>, 0)
    S('O', "SBBO_SET_ORIGIN_32", yt_make<YT_Origin>, 0)               // YT_Origin
    S('S', "SBAO_SET_MARKER_SIZE", yt_make<YT_Marker_Size>, 0)             // YT_Marker_Size
    S('s', "SBBO_SET_MARKER_SIZE", yt_make<YT_Marker_Size>, 0)
    S('V', "SBAO_SET_VISIBILITY_ON", yt_make<YT_Visibility>, 0)           // YT_Visibility
    S('v', "SBAO_SET_VISIBILITY_OFF", yt_make<YT_Visibility>, 0)
    S(0xAC, "SBBO_SET_LAYER", yt_make<YT_Layer>, 0)                  // YT_Layer
    S(0xCC, "SBBO_SET_LINE_PATTERN", yt_make<YT_Line_Pattern>, 0)           // YT_Line_Pattern

    // Extended ASCII keywords.
    A("(Author", 256, "EXAO_DEFINE_AUTHOR", yt_make<YT_Author>, 0)
    A("(Alignment", 328, "EXAO_ALIGNMENT", yt_make<YT_Alignment>, 0)
    A("(Background", 257, "EXAO_SET_BACKGROUND", yt_make<YT_Background>, 0)
    A("(BlockMeaning", 321, "EXAO_BLOCK_MEANING", yt_make<YT_Block_Meaning>, 0)
    A("(BlockRef", 351, "EXAO_BLOCKREF", yt_make<YT_Block_Ref>, 0)
    A("(Circle", 258, "EXAO_DRAW_CIRCLE", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    A("(Contour", 259, "EXAO_DRAW_CONTOUR", yt_make<YT_Contour>, 0)
    A("(Color", 260, "EXAO_SET_COLOR", yt_make<YT_Color>, 0)
    A("(ColorMap", 261, "EXAO_SET_COLOR_MAP", yt_make<YT_Color_Map>, 0)
    A("(Comment", 262, "EXAO_DEFINE_COMMENTS", yt_make<YT_Comments>, 0)  // any keyword beginning so
    A("(Copyright", 263, "EXAO_DEFINE_COPYRIGHT", yt_make<YT_Copyright>, 0)
    A("(Creator", 264, "EXAO_DEFINE_CREATOR", yt_make<YT_Creator>, 0)
    A("(Created", 265, "EXAO_DEFINE_CREATION_TIME", yt_make<YT_Created>, 0)
    A("(CodePage", 266, "EXAO_SET_CODE_PAGE", yt_make<YT_Code_Page>, 0)
    A("(DashPattern", 267, "EXAO_SET_DASH_PATTERN", yt_make<YT_Dash_Pattern>, 0)
    A("(RVX V", 268, "EXAO_DEFINE_RVX_HEADER", yt_make<YT_Header>, 0)
    A("(Description", 269, "EXAO_DEFINE_DESCRIPTION", yt_make<YT_Description>, 0)
    A("(Directory", 353, "EXAO_DIRECTORY", yt_make<YT_Directory>, 0)
    A("(Ellipse", 270, "EXAO_DRAW_ELLIPSE", (make_by_fill<YT_Filled_Ellipse, YT_Outline_Ellipse>), 0)
    A("(Embed", 271, "EXAO_DEFINE_EMBED", yt_make<YT_Embed>, 0)
    A("(EndOfRVX", 272, "EXAO_DEFINE_END_OF_RVX", yt_make<YT_End_Of_Stream>, 0)
    A("(Embedded_Font", 319, "EXAO_EMBEDDED_FONT", yt_make<YT_Embedded_Font>, 0)
    A("(Encryption", 324, "EXAO_ENCRYPTION", yt_make<YT_Encryption>, 0)
    A("(Font", 273, "EXAO_SET_FONT", yt_make<YT_Font>, 0)
    A("(FillPattern", 315, "EXAO_SET_FILL_PATTERN", yt_make<YT_Fill_Pattern>, 0)
    A("(FontExtension", 362, "EXAO_SET_FONT_EXTENSION", yt_make<YT_Font_Extension>, 0)
    A("(Gouraud", 364, "EXAO_GOURAUD_POLYTRIANGLE", yt_make<YT_Gouraud_Polytriangle>, 0)
    A("(GourLine", 367, "EXAO_GOURAUD_POLYLINE", yt_make<YT_Gouraud_Polyline>, 0)
    A("(Group4PNGImage", 307, "EXAO_DRAW_PNG_GROUP4_IMAGE", yt_make<YT_Group4_PNG_Image>, 0)
    A("(GroupBegin", 313, "EXAO_SET_GROUP_BEGIN", yt_make<YT_Group_Begin>, 0)
    A("(GroupEnd", 314, "EXAO_SET_GROUP_END", yt_make<YT_Group_End>, 0)
    A("(Guid", 332, "EXAO_GUID", yt_make<YT_Guid>, 0)
    A("(GuidList", 361, "EXAO_GUID_LIST", yt_make<YT_Guid_List>, 0)
    A("(Image", 274, "EXAO_DRAW_IMAGE", yt_make<YT_Image>, 0)
    A("(InkedArea", 316, "EXAO_SET_INKED_AREA", yt_make<YT_Inked_Area>, 0)
    A("(Keywords", 275, "EXAO_DEFINE_KEYWORDS", yt_make<YT_Keywords>, 0)
    A("(Layer", 276, "EXAO_SET_LAYER", yt_make<YT_Layer>, 0)
    A("(LinePattern", 277, "EXAO_SET_LINE_PATTERN", yt_make<YT_Line_Pattern>, 0)
    A("(LinesOverwrite", 308, "EXAO_SET_MERGE_CONTROL", yt_make<YT_Lines_Overwrite>, 0)
    A("(LineWeight", 278, "EXAO_SET_LINE_WEIGHT", yt_make<YT_Line_Weight>, 0)
    A("(LineStyle", 279, "EXAO_SET_LINE_STYLE", yt_make<YT_Line_Style>, 0)
    A("(Modified", 280, "EXAO_DEFINE_MODIFICATION_TIME", yt_make<YT_Modified>, 0)
    A("(NamedView", 281, "EXAO_DEFINE_NAMED_VIEW", yt_make<YT_Named_View>, 0)
    A("(Node", 366, "EXAO_OBJECT_NODE", yt_make<YT_Node>, 0)
    A("(Orientation", 326, "EXAO_ORIENTATION", yt_make<YT_Orientation>, 0)
    A("(PlotInfo", 282, "EXAO_DEFINE_PLOT_INFO", yt_make<YT_Plot_Info>, 0)
    A("(PlotOptimized", 312, "EXAO_SET_OPTIMIZED_FOR_PLOTTING", yt_make<YT_Plot_Optimized>, 0)
    A("(Psswd", 329, "EXAO_PASSWORD", yt_make<YT_Password>, 0)
    A("(PenPattern", 357, "EXAO_PEN_PATTERN", yt_make<YT_Pen_Pattern>, 0)
    A("(PenPat_Options", 357, "EXAO_PEN_PATTERN", yt_make<YT_Pen_Pattern_Options>, 0)  // counted under the pen pattern
    A("(Projection", 283, "EXAO_SET_PROJECTION", yt_make<YT_Projection>, 0)
    A("(SourceCreated", 284, "EXAO_DEFINE_SOURCE_CREATION_TIME", yt_make<YT_Source_Created>, 0)
    A("(SourceModified", 285, "EXAO_DEFINE_SOURCE_MODIFICATION_TIME", yt_make<YT_Source_Modified>, 0)
    A("(SourceFilename", 286, "EXAO_SOURCE_FILENAME", yt_make<YT_Source_Filename>, 0)
    A("(Subject", 304, "EXAO_DEFINE_SUBJECT", yt_make<YT_Subject>, 0)
    A("(SignData", 359, "EXAO_SIGNDATA", yt_make<YT_Sign_Data>, 0)
    A("(Text", 287, "EXAO_DRAW_TEXT", yt_make<YT_Text>, 0)
    A("(Title", 303, "EXAO_DEFINE_TITLE", yt_make<YT_Title>, 0)
    A("(TrustedFontList", 320, "EXAO_TRUSTED_FONT_LIST", yt_make<YT_Trusted_Font_List>, 0)
    A("(Time", 334, "EXAO_FILETIME", yt_make<YT_File_Time>, 0)
    A("(URL", 288, "EXAO_SET_URL", yt_make<YT_URL>, 0)
    A("(Units", 289, "EXAO_DEFINE_UNITS", yt_make<YT_Units>, 0)
    A("(UserData", 355, "EXAO_USERDATA", yt_make<YT_User_Data>, 0)
    A("(Viewport", 290, "EXAO_SET_VIEWPORT", yt_make<YT_Viewport>, 0)
    A("(View", 291, "EXAO_SET_VIEW", yt_make<YT_View>, 0)
    A("(Y2D V", 268, "EXAO_DEFINE_RVX_HEADER", yt_make<YT_Header>, 0)

    // Extended binary ids.
    B(1, 293, "EXBO_SET_COLOR_MAP", yt_make<YT_Color_Map>, 0)
    B(2, 294, "EXBO_DRAW_IMAGE_BITONAL_MAPPED", yt_make_with<YT_Image>, 2)  // YT_Image with its format
    B(3, 295, "EXBO_DRAW_IMAGE_GROUP3X_MAPPED", yt_make_with<YT_Image>, 3)
    B(4, 296, "EXBO_DRAW_IMAGE_INDEXED", yt_make_with<YT_Image>, 4)
    B(5, 297, "EXBO_DRAW_IMAGE_MAPPED", yt_make_with<YT_Image>, 5)
    B(6, 298, "EXBO_DRAW_IMAGE_RGB", yt_make_with<YT_Image>, 6)
    B(7, 299, "EXBO_DRAW_IMAGE_RGBA", yt_make_with<YT_Image>, 7)
    B(8, 300, "EXBO_DRAW_IMAGE_JPEG", yt_make_with<YT_Image>, 8)
    B(9, 306, "EXBO_DRAW_IMAGE_GROUP4", yt_make_with<YT_Group4_PNG_Image>, 9)           // YT_Group4_PNG_Image with its format
    B(12, 305, "EXBO_DRAW_IMAGE_PNG", yt_make_with<YT_Group4_PNG_Image>, 12)
    B(13, 317, "EXBO_DRAW_IMAGE_GROUP4X_MAPPED", yt_make_with<YT_Group4_PNG_Image>, 13)
    B(16, 301, "EXBO_NRVL_COMPRESSION", make_compression, 0)
    B(17, 301, "EXBO_NRVL_COMPRESSION", make_compression, 0)
    B(291, 301, "EXBO_NRVL_COMPRESSION", make_compression, 0)
    B(318, 318, "EXBO_EMBEDDED_FONT", yt_make<YT_Embedded_Font>, 0)
    B(322, 322, "EXBO_BLOCK_MEANING", yt_make<YT_Block_Meaning>, 0)
    B(323, 323, "EXBO_ENCRYPTION", yt_make<YT_Encryption>, 0)
    B(325, 325, "YD_EXBO_ORIENTATION", yt_make<YT_Orientation>, 0)
    B(327, 327, "YD_EXBO_ALIGNMENT", yt_make<YT_Alignment>, 0)
    B(330, 330, "YD_EXBO_GUID", yt_make<YT_Guid>, 0)
    B(331, 331, "YD_EXBO_PASSWORD", yt_make<YT_Password>, 0)
    B(333, 333, "YD_EXBO_FILETIME", yt_make<YT_File_Time>, 0)
    BN(335, 350, "EXBO_GRAPHICS_HDR", yt_make_with<YT_Block_Ref>, 335)           // YT_Block_Ref with the id as its kind
    BN(336, 350, "EXBO_OVERLAY_HDR", yt_make_with<YT_Block_Ref>, 336)
    BN(337, 350, "EXBO_REDLINE_HDR", yt_make_with<YT_Block_Ref>, 337)
    BN(338, 350, "EXBO_THUMBNAIL", yt_make_with<YT_Block_Ref>, 338)
    BN(339, 350, "EXBO_PREVIEW", yt_make_with<YT_Block_Ref>, 339)
    BN(340, 350, "EXBO_OVERLAY_PREVIEW", yt_make_with<YT_Block_Ref>, 340)
    BN(341, 350, "EXBO_FONT", yt_make_with<YT_Block_Ref>, 341)
    BN(342, 350, "EXBO_GRAPHICS", yt_make_with<YT_Block_Ref>, 342)
    BN(343, 350, "EXBO_OVERLAY", yt_make_with<YT_Block_Ref>, 343)
    BN(344, 350, "EXBO_REDLINE", yt_make_with<YT_Block_Ref>, 344)
    BN(345, 350, "EXBO_USER", yt_make_with<YT_Block_Ref>, 345)
    BN(346, 350, "EXBO_NULL", yt_make_with<YT_Block_Ref>, 346)
    BN(347, 350, "EXBO_GLOBAL_SHEET", yt_make_with<YT_Block_Ref>, 347)
    BN(348, 350, "EXBO_GLOBAL", yt_make_with<YT_Block_Ref>, 348)
    BN(349, 350, "EXBO_SIGNATURE", yt_make_with<YT_Block_Ref>, 349)
    BN(350, 350, "EXBO_BLOCKREF", yt_make_with<YT_Block_Ref>, 350)
    B(352, 352, "EXBO_DIRECTORY", yt_make<YT_Directory>, 0)
    B(354, 354, "EXBO_USERDATA", yt_make<YT_User_Data>, 0)
    B(356, 356, "EXBO_PEN_PATTERN", yt_make<YT_Pen_Pattern>, 0)
    B(358, 358, "EXBO_SIGNDATA", yt_make<YT_Sign_Data>, 0)
    B(360, 360, "EXBO_GUID_LIST", yt_make<YT_Guid_List>, 0)
};

#undef S
#undef A
#undef B
#undef BN

// Statistics names of the indices no row creates.
struct Extra_Name {
    // The statistics index this name belongs to.
    int index;
    const char* name;
};
// name consults these only when no row's name index matches. 292 and 302 are the indices
// create_object counts unmatched extended ASCII and binary tokens under.
const Extra_Name kExtraNames[] = {
    {292, "EXAO_UNKNOWN"},       {302, "EXBO_UNKNOWN"},      {363, "EXAO_PENPAT_OPTIONS"},
    {365, "EXAO_DRAWING_INFO"},  {368, "EXAO_BEZIER"},
};

// A linear scan of kRows limited to rows of the token's form. It returns null when nothing
// matches, and create_object then applies its own fallback.
const YT_Factory_Row* find_row(const YT_Opcode& opcode) {
    switch (opcode.token_type()) {
    case YT_Opcode::Single_Byte:
        // The token's byte is compared with each single-byte row's key; bytes that have no row
        // return null.
        for (const YT_Factory_Row& row : kRows)
            if (row.form == YT_Factory_Row::Single_Byte && row.key == opcode.opcode_byte())
                return &row;
        return nullptr;
    case YT_Opcode::Extended_Ascii: {
        // The token text includes the leading '(', as the keyword rows do, so the header token
        // stored by read_token matches the "(Y2D V" or "(RVX V" row.
        const char* text = opcode.token_text();
        // Any keyword whose first eight bytes are "(Comment", such as "(Comments", is matched as
        // "(Comment". Other keywords need an exact match, so "(View" never matches "(Viewport".
        if (std::strncmp(text, "(Comment", 8) == 0)
            text = "(Comment";
        for (const YT_Factory_Row& row : kRows)
            if (row.form == YT_Factory_Row::Keyword && std::strcmp(row.keyword, text) == 0)
                return &row;
        return nullptr;
    }
    case YT_Opcode::Extended_Binary: {
        // binary_id gives -1 for a token shorter than seven bytes, and no binary row key is below
        // 1, so such a token finds no row.
        int id = opcode.binary_id();
        for (const YT_Factory_Row& row : kRows)
            if (row.form == YT_Factory_Row::Binary && id >= row.key && id <= row.last_key)
                return &row;
        return nullptr;
    }
    // Bare keywords and close parentheses have no factory row.
    default:
        return nullptr;
    }
}

}  // namespace

// Hands out the table and stores its row count in COUNT, so the rows can be walked outside this
// file.
const YT_Factory_Row* yt_factory_rows(size_t& count) {
    count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

const char* YT_Opcode_Statistics::name(int index) {
    // Indices out of range, negative ones included, give the empty string.
    if (index < 0 || index >= kIndexCount)
        return "";
    // For example, name(350) returns "EXBO_BLOCKREF": the other block-reference rows count at 350
    // but use their own ids as name index.
    for (const YT_Factory_Row& row : kRows)
        if (row.name_at == index)
            return row.name;
    for (const Extra_Name& extra : kExtraNames)
        if (extra.index == index)
            return extra.name;
    // Single-byte indices whose byte has no row end here; name(0x41) gives "".
    return "";
}

// Each call closes the span of the previously recorded opcode, whose bytes are this start minus
// its start. With index 260 recorded at 100 and the next call at 130, bytes[260] grows by 30. The
// last opcode recorded gets no bytes until another call follows. INDEX must lie in 0..368;
// create_object passes a byte 0..255 or an index taken from the tables, all below 369.
void YT_Opcode_Statistics::record(int index, int64_t start) {
    if (previous_index >= 0)
        bytes[previous_index] += start - previous_start;
    previous_start = start;
    previous_index = index;
    // The occurrence is counted at once, while its byte size waits for the next call.
    ++counts[index];
}

YT_Object* YT_Opcode::create_object(YT_Attribute_State& state, YT_Stream& stream, YT_Result::Enum& result) const {
    // The result stays Ok unless one of the cases below changes it.
    result = YT_Result::Ok;
    int type = token_type();
    // Only the three main token forms create objects. Bare keywords and close parentheses answer
    // Not_For_This_Object without touching the statistics.
    if (type != Single_Byte && type != Extended_Ascii && type != Extended_Binary) {
        result = YT_Result::Not_For_This_Object;
        return nullptr;
    }
    const YT_Factory_Row* row = find_row(*this);
    // Single-byte tokens count under their byte even when no row knows them. Extended tokens count
    // under their row's index or, when unmatched, under 292 for keywords and 302 for binary ids.
    int index = 0;
    if (type == Single_Byte)
        index = opcode_byte();
    else if (row != nullptr)
        index = row->index;
    else
        index = type == Extended_Ascii ? YT_Opcode_Statistics::kUnknownAscii : YT_Opcode_Statistics::kUnknownBinary;
    // The statistics are optional and are recorded before the object is made, so an opcode counts
    // even when its creation then fails. stream.opcode_start is the position the span accounting
    // measures from.
    if (stream.statistics)
        stream.statistics->record(index, stream.opcode_start);

    YT_Object* object = nullptr;
    try {
        // The row's argument reaches the creator, for example the image format 2 to 13 or the
        // block-reference id.
        if (row != nullptr && row->create != nullptr)
            object = row->create(*this, state, row->argument);
        else if (type == Single_Byte) {
            // An unmatched single byte is refused with Unknown_Opcode, while an unmatched extended
            // token, or a row without a creator, gets a YT_Unknown object.
            result = YT_Result::Unknown_Opcode;
            return nullptr;
        } else
            object = new (std::nothrow) YT_Unknown();
    } catch (const std::bad_alloc&) {
        // An allocation failure that throws is folded into the null case below.
        object = nullptr;
    } catch (YT_Result::Enum thrown) {
        // A creator may throw a result code; it is handed back in RESULT with no object.
        result = thrown;
        return nullptr;
    }
    // Null from a nothrow allocation or from a creator becomes No_Memory.
    if (object == nullptr)
        result = YT_Result::No_Memory;
    return object;
}
