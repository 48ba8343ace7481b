#pragma once

// The DXF library: a group reader, the drawing database, the drawing load,
// dimension blocks and a DXF writer, as plain functions over handles.
// Nothing throws; results are a key or 1 for success and 0 for failure.

#include <string>
#include <vector>

#include "addin/dxf/DxfRecords.h"

// The resolved state of a drawing, used by the pinned forms while a caller
// already holds it (the writer, the painter).
struct dxf_drawing_data;

// ---------------------------------------------------------------- reader

dxf_reader dxf_reader_open(const char* path);
int dxf_reader_close(dxf_reader reader);
int dxf_reader_close(dxf_writer writer);
// Reads one line into DEST (at most SIZE-1 bytes kept, the rest of a longer
// line skipped); returns 1, 0 for a null handle.
int dxf_read_line(dxf_reader reader, char* dest, size_t size);
// Reads a code line and a value line (value buffer of DXF_VALUE_SIZE bytes).
// At the end of the file the pair is code 0 with an empty value. The pair
// 0 EOF ends the file: nothing after it is read.
int dxf_read_group(dxf_reader reader, int* code, char* value);
int dxf_save_position(dxf_reader reader);
int dxf_restore_position(dxf_reader reader);
int dxf_find_group(dxf_reader reader, int code, const char* value);
uint32_t dxf_next_section(dxf_reader reader);
uint32_t dxf_section_state(dxf_reader reader);
uint32_t dxf_next_table(dxf_reader reader);
uint32_t dxf_table_type(dxf_reader reader);
// 1 when the file ended inside a section (before its ENDSEC) or a pair.
int dxf_reader_cut_off(dxf_reader reader);

// Table records as read; the buffer for dxf_read_table_record.
struct dxf_layer_read {
    char name[DXF_NAME_SIZE];
    int32_t flags;
    int32_t colour;  // group 62; 7, the format's default, where the record gives none
    char ltype[DXF_NAME_SIZE];
    uint32_t true_colour;  // group 420 as 0x01RRGGBB; 0 when the layer gives none
};
struct dxf_ltype_read {
    char name[DXF_NAME_SIZE];
    int32_t flags;
    char description[DXF_NAME_SIZE];
    int32_t dash_count;
    double pattern_length;
    double dashes[DXF_MAX_DASHES];
};
struct dxf_style_read {
    char name[DXF_NAME_SIZE];
    char font_file[DXF_NAME_SIZE];
    int32_t flags;
    int32_t generation_flags;
    double fixed_height;
    double width_factor;
    double last_height;
    double oblique_angle;
    int32_t font_flags;  // group 1071 of its ACAD extended data: bold, italic, pitch, family
};
struct dxf_dimstyle_read {
    char name[DXF_NAME_SIZE];
    uint8_t flags;
    int32_t dimline_colour;
    double dimline_extension;
    int32_t extline_colour;
    double extline_extension;
    double extline_offset;
    char arrow1[DXF_NAME_SIZE];
    char arrow2[DXF_NAME_SIZE];
    double arrow_size;
    int32_t text_style_handle;
    int32_t text_colour;
    double text_height;
    int32_t text_vertical;
    double text_gap;
    // Name of the text style; used by the writer's copies, not read.
    char text_style[DXF_NAME_SIZE];
    dxf_dimension_numbers numbers;
    double tick_size;
    double scale;
    uint32_t sizes_given;
    dxf_dimension_arrows arrows;  // groups 5, 173, 342, 343, 344
    int32_t suppress_extline1;    // group 75 (DIMSE1)
    int32_t suppress_extline2;    // group 76 (DIMSE2)
    int32_t suppress_dimline1;    // group 281 (DIMSD1)
    int32_t suppress_dimline2;    // group 282 (DIMSD2)
};
// A BLOCK_RECORD: the block its handle (group 5, hexadecimal) stands for.
struct dxf_block_record_read {
    char name[DXF_NAME_SIZE];
    char handle[32];
};
struct dxf_block_read {
    char name[DXF_NAME_SIZE];
    uint8_t flags;
    double base_x, base_y, base_z;
    char layer[DXF_NAME_SIZE];
};
union dxf_table_read_buffer {
    dxf_layer_read layer;
    dxf_ltype_read ltype;
    dxf_style_read style;
    dxf_dimstyle_read dimstyle;
    dxf_block_record_read block_record;
};

uint32_t dxf_read_table_record(dxf_reader reader, dxf_table_read_buffer* record);
int dxf_read_header_value(dxf_reader reader, dxf_header_values* values);
int dxf_read_block(dxf_reader reader, dxf_block_read* block);
// Reads the next entity of the ENTITIES section or of the open block into
// COMMON and RECORD. The arrays of RECORD belong to the caller: release them
// with dxf_kind_record_free.
int dxf_read_entity(dxf_reader reader, dxf_entity_common* common, dxf_entity_read_buffer* record);
// Releases the arrays owned by a kind record (as read or as stored) and
// clears its pointers.
void dxf_kind_record_free(uint16_t kind, void* record);
// Size of the stored kind record of KIND, 0 for an unknown kind.
size_t dxf_kind_record_size(uint16_t kind);
// Keyword of KIND ("LINE"...), null for an unknown kind.
const char* dxf_kind_keyword(uint16_t kind);

// ---------------------------------------------------------------- drawing

// Whether two symbol table names are the same: ASCII letters compare without
// regard to case, every other byte exactly; at most DXF_NAME_SIZE bytes.
bool dxf_same_name(const char* a, const char* b);

dxf_drawing dxf_drawing_create();
int dxf_drawing_destroy(dxf_drawing drawing);
// Resolves a handle; null for a null, stale or foreign handle. The data stays
// valid until the drawing is destroyed.
dxf_drawing_data* dxf_drawing_pin(dxf_drawing drawing);
dxf_view* dxf_drawing_view_pinned(dxf_drawing_data* data);

int32_t dxf_table_add(dxf_drawing drawing, uint32_t type, const void* record);
int dxf_table_remove(dxf_drawing drawing, uint32_t type, int32_t key);
int32_t dxf_table_find(dxf_drawing drawing, uint32_t type, uint32_t flags, void* query);
int32_t dxf_table_add_pinned(dxf_drawing_data* data, uint32_t type, const void* record);
int32_t dxf_table_find_pinned(dxf_drawing_data* data, uint32_t type, uint32_t flags, void* query);

int32_t dxf_block_add(dxf_drawing drawing, const dxf_block_record* block);
int dxf_block_remove(dxf_drawing drawing, int32_t key);
int32_t dxf_block_get(dxf_drawing drawing, uint32_t flags, dxf_block_record* query);
int32_t dxf_block_add_pinned(dxf_drawing_data* data, const dxf_block_record* block);
int32_t dxf_block_get_pinned(dxf_drawing_data* data, uint32_t flags, dxf_block_record* query);

int32_t dxf_entity_add(dxf_drawing drawing, int32_t block_key, const dxf_entity_header* header,
                       const void* record);
int32_t dxf_entity_add_pinned(dxf_drawing_data* data, int32_t block_key, const dxf_entity_header* header,
                              const void* record);
// HEADER carries the query key for DXF_BY_KEY; RECORD must hold any stored
// kind record (dxf_entity_record).
int32_t dxf_entity_get(dxf_drawing drawing, const char* block_name, dxf_entity_header* header,
                       void* record, uint32_t flags);
int32_t dxf_entity_get_pinned(dxf_drawing_data* data, const char* block_name, dxf_entity_header* header,
                              void* record, uint32_t flags, uint32_t* offset);
int dxf_entity_update(dxf_drawing drawing, const char* block_name, const dxf_entity_header* header,
                      const void* record);
int dxf_entity_hide(dxf_drawing drawing, const char* block_name, int32_t key);

int dxf_drawing_set_header(dxf_drawing drawing, const dxf_header_values* values);
// Width and height of the drawing's frame; 0 for a null handle.
double dxf_drawing_width(dxf_drawing drawing);
double dxf_drawing_height(dxf_drawing drawing);
// The frame: the rectangle of drawing coordinates the sheet shows. The
// header's extents when both axes have a finite positive size; otherwise
// the bounds of everything painted (an axis without size gets 1, nothing
// painted gives 0, 0 to 1, 1).
int dxf_drawing_frame(dxf_drawing drawing, dxf_bounds* out);
// The bounds of everything the painter draws (texts by their insertion
// point and their height times their length, arcs and circles by their
// boxes, block contents through their inserts); 0 when nothing is drawn.
int dxf_drawing_painted_bounds(dxf_drawing drawing, dxf_bounds* out);
int32_t dxf_drawing_units(dxf_drawing drawing);

// What a paint of a drawing did not draw, counted over the model-space
// entities of the main list and the blocks their INSERTs and DIMENSIONs
// reach, each block once; entities that are hidden, that the file marks
// invisible (group 60), on a layer that is off or frozen, or that the paint
// or nesting limit cut are not counted by kind.
struct dxf_left_out {
    // Entities by their kind's keyword, most first (equal counts in keyword
    // order): objects of kinds the reader passes over (SEQEND, VERTEX, a
    // block's ATTDEF and VIEWPORT are not counted; an INSERT's ATTRIBs are
    // counted with it, where their layer shows them), and POINT (but the
    // definition points of dimensions: on the layer DEFPOINTS, or in a
    // generated dimension block), ELLIPSE and SPLINE given by fit points
    // only, which the painter does not draw.
    std::vector<std::pair<std::string, uint64_t>> kinds;
    uint64_t hatch_spline_edges = 0;  // spline edges of hatch boundaries
    // Pattern hatches filled because their pattern cannot be drawn: it has
    // no lines, an offset that does not reach across its lines or values
    // that are not numbers, would draw more than 100,000 marks, or has a
    // dashed line whose offset runs partly along its lines and whose base
    // point lies 2^52 or more lines away from the hatch; and,
    // once for each time it met one, those filled because the paint had
    // drawn as many pattern marks as it draws at most.
    uint64_t dense_hatch_patterns = 0;
    // TEXTs and MTEXTs a paint that draws left out, or some of whose lines
    // or runs it left out, because their font height on the sheet, at the
    // scale it draws at, is less than one logical unit: they would show
    // nothing, or seen edge on, flatten to a line shorter than one. And
    // those it drew shorter or longer than they are, because the width they
    // stretch or squeeze to lies past the stream's width scale (1/1024 to
    // 64 times their own width) by more than a part in 1024, or drew
    // shorter than their run, their upright strokes leaning past what the
    // font's oblique angle draws (a plane seen nearly edge on). Each text
    // once, however often its block is inserted, where any insertion loses
    // it; the measures of the frame, which do not know the sheet's scale,
    // count neither.
    uint64_t texts_too_small = 0;
    uint64_t texts_past_width_scale = 0;
    // Entities of blocks not painted because the paint had painted as many
    // block entities as it paints at most, once for each time it met one.
    uint64_t past_paint_limit = 0;
    // Entities of blocks not painted because the block lies inside itself
    // or nested deeper than the paint follows (64 blocks), once for each
    // time it met one.
    uint64_t past_nesting_limit = 0;
    // LINEs, and entities of blocks, not drawn because their place on the
    // sheet passes the largest double: lines placed that far wholly off
    // the sheet, blocks whose scale or position, through the INSERTs that
    // hold them, does (once for each time it met one).
    uint64_t past_largest_double = 0;
    // Entities naming a layer, line type, text style or dimension style the
    // drawing refused because its table was full (drawn without it).
    uint64_t past_table_limits = 0;

    bool empty() const {
        return kinds.empty() && hatch_spline_edges == 0 && dense_hatch_patterns == 0 && texts_too_small == 0 &&
               texts_past_width_scale == 0 && past_paint_limit == 0 && past_nesting_limit == 0 &&
               past_largest_double == 0 &&
               past_table_limits == 0;
    }
};
// What the last whole paint of DRAWING left out (dxf_drawing_paint, its
// other forms, and the measures of its frame, which draw no pattern marks:
// they tell the dense hatch patterns that have no lines or values that
// cannot be drawn, not those of too many marks); 0 for a null handle or a
// drawing not painted since it was made.
int dxf_drawing_left_out(dxf_drawing drawing, dxf_left_out* out);

// Bounds of one entity (1 when its kind has bounds) and the union over the
// main list. Walks through INSERTs stop at a depth of 64.
int dxf_entity_bounds(dxf_drawing_data* data, uint16_t kind, const void* record, dxf_bounds* out);
int dxf_drawing_get_extents(dxf_drawing drawing, dxf_bounds* out);

// ---------------------------------------------------------------- dimensions

int dxf_dimension_make_block(dxf_drawing_data* data, int32_t block_key, const dxf_entity_header* header,
                             const dxf_dimension* dimension, const dxf_dimstyle_record* style);
int dxf_add_arrowhead(dxf_drawing_data* data, int32_t list_key, const dxf_entity_header* header, double x,
                      double y, double angle, double scale, const char* name, int index);
int dxf_dimension_extents(dxf_drawing_data* data, const dxf_entity_header* header,
                          const dxf_dimension* dimension, double box[4]);

// ---------------------------------------------------------------- load, save

int dxf_drawing_load(dxf_drawing drawing, int32_t block_key, const char* path);
// Why the last dxf_drawing_load of DRAWING failed, with the line of the file
// where it stopped ("line 12: ..."); empty after a load that succeeded, null
// for a null handle.
const char* dxf_drawing_load_error(dxf_drawing drawing);
int dxf_drawing_save(dxf_drawing drawing, const char* path);

// ---------------------------------------------------------------- writer

dxf_writer dxf_writer_open(const char* path);
int dxf_write_begin_section(dxf_writer writer, uint32_t section);
int dxf_write_end_section(dxf_writer writer);
int dxf_write_begin_table(dxf_writer writer, uint32_t type);
int dxf_write_end_table(dxf_writer writer);
int dxf_write_ltype(dxf_writer writer, const dxf_ltype_read* record);
int dxf_write_layer(dxf_writer writer, const char* name, int colour, const char* ltype);
int dxf_write_style(dxf_writer writer, const dxf_style_read* record);
int dxf_write_dimstyle(dxf_writer writer, const dxf_dimstyle_read* record);
int dxf_write_begin_block(dxf_writer writer, const char* name, const char* layer, double x, double y, int flags);
int dxf_write_end_block(dxf_writer writer);
int dxf_write_set_layer(dxf_writer writer, const char* layer, const char* ltype);
int dxf_write_set_colour(dxf_writer writer, int colour);
int dxf_write_set_text_style(dxf_writer writer, const char* style);
int dxf_write_set_dimstyle(dxf_writer writer, const char* dimstyle);
int dxf_write_line(dxf_writer writer, double x1, double y1, double x2, double y2);
int dxf_write_point(dxf_writer writer, double x, double y, double thickness);
int dxf_write_circle(dxf_writer writer, double x, double y, double radius);
int dxf_write_arc(dxf_writer writer, double x, double y, double radius, double start, double end, double thickness);
int dxf_write_solid(dxf_writer writer, const double corners[8]);
int dxf_write_text(dxf_writer writer, const char* text, double x, double y, double ax, double ay, double height,
                   double rotation, int justification, double width_factor, const char* style);
int dxf_write_insert(dxf_writer writer, const char* block, double x, double y, double sx, double sy,
                     double rotation);
int dxf_write_polyline(dxf_writer writer, const dxf_vertex* vertices, int32_t count, int flags);
// A polygon or polyface mesh (FLAGS bit 16 or 64) whole: the POLYLINE with
// its M and N (71, 72), then its COUNT vertices, which VERTICES holds as a
// POLYLINE record does (the last of the file first), in file order, each
// with its z, flags and face indices.
int dxf_write_mesh(dxf_writer writer, const dxf_vertex* vertices, int32_t count, int flags, int32_t m, int32_t n);
int dxf_write_arrowhead(dxf_writer writer, double x, double y, double angle, double scale, const char* name,
                        int index);
int dxf_write_dimension(dxf_writer writer, double p1x, double p1y, double p2x, double p2y, double dx, double dy,
                        double angle, const char* text);

// ---------------------------------------------------------------- text

// Decodes a DXF text value: UTF-8 when it is valid UTF-8, else text of the
// drawing's Windows code page CODE_PAGE (0 or an unknown one: 1252).
std::u16string dxf_text_to_utf16(const char* value, uint16_t code_page = 0);
// The code page a drawing's text that is not UTF-8 is written in, from its
// $DWGCODEPAGE ("ANSI_1251") and $ACADVER; 0 when none applies.
uint16_t dxf_code_page(const char* drawing_name, const char* version);
// Replaces each "\U+XXXX" (four hex digits) by the character it names.
std::u16string dxf_decode_unicode_escapes(const std::u16string& text);
// A piece of an MTEXT line: text, or a stack of an upper and a lower part
// ("\Sa/b;" a over b with a bar between them, "\Sa^b;" without one,
// "\Sa#b;" with a slash in place of the bar).
struct dxf_mtext_run {
    char16_t stack = 0;    // 0 for text, else '/', '^' or '#'
    std::u16string text;   // the text, or the stack's upper part
    std::u16string lower;  // the stack's lower part
    // How the run is drawn, as its codes set it.
    double height = 0;         // text height in drawing units ("\H"; a stack's, whose parts take 0.7 of it)
    int16_t colour = -1;       // palette colour of "\C" (0 BYBLOCK, 256 BYLAYER); -1: the entity's own
    int32_t true_colour = -1;  // 0xRRGGBB of "\c"; -1: none
    double width = 1;          // width factor ("\W")
    double oblique = 0;        // oblique angle in degrees ("\Q")
    bool bold = false;         // "\f...|b1"
    bool italic = false;       // "\f...|i1"
    bool underline = false;    // "\L" to "\l"
    bool overline = false;     // "\O" to "\o"
    bool strike = false;       // "\K" to "\k"
};
struct dxf_mtext_line {
    std::vector<dxf_mtext_run> runs;
    bool underscore = false;  // a "%%o" or "%%u" code in the line
    // The height of its tallest run that draws anything; of a line without
    // one, the height in force where it ends.
    double height = 0;
};
// The lines of an MTEXT text as the format defines its inline codes: "\P",
// the column break "\N" (columns are not laid out), "\X" (between a
// dimension text's upper and lower text) and the caret code "^J" end a line,
// "\~" is a no-break space, "\\", "\{" and "\}" are the characters
// themselves, "\U+XXXX" the character it names, "\S" starts a stack that
// runs to its ';' (or the end of the text) and parts at its first '/', '^'
// or '#' ("\/", "\^" and "\#" are those characters), and the formatting
// codes and braces are removed. The caret codes are read on the text as it
// is written ("^I" a space, "^ " a caret, the other control characters
// nothing), the "%%" codes then on each part as dxf_decode_text_codes reads
// them, with CODE_PAGE. The runs of a line part where their look changes:
// "\Hvalue;" sets the height (HEIGHT, the MTEXT's own, at the start;
// "\Hvaluex;" a factor of the height in force; a value not above 0 is
// ignored), "\Cn;" a palette colour, "\cvalue;" a true colour written
// 0xBBGGRR, "\Wvalue;" the width factor, "\Qangle;" the oblique angle,
// "\f...;" bold and italic by its "|b1" and "|i1", "\L", "\O" and "\K"
// (ended by "\l", "\o" and "\k") underline, overline and strike through;
// "{" keeps the look in force and "}" brings it back. "\T", "\A" and "\p"
// are read past. A numeric code ("\H", "\W", "\Q", "\C", "\c", "\T", "\A")
// not closed by ';' ends at the end of its number (its 'x' included), and
// one without a number is its letter alone.
std::vector<dxf_mtext_line> dxf_mtext_lines(const std::u16string& text, uint16_t code_page = 0,
                                            double height = 1.0);
