#pragma once

// Geometry of dimensions drawn out as points, lines, arcs, a text and
// arrowheads. The drawing database fills a generated block with it and the
// writer writes a linear one as entities; both pass a sink that receives the
// pieces.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "addin/dxf/DxfRecords.h"

struct dxf_drawing_data;

namespace dxf_detail {

// Pi and the degree factor the linear dimension geometry is defined with
// (not the exact values).
constexpr double kDimensionPi = 3.1415926535;
constexpr double kDegree = 0.017453292519444445;

struct DimensionInput {
    double p1x, p1y;  // first extension line origin
    double p2x, p2y;  // second extension line origin
    double dx, dy;    // definition point, on the dimension line
    double angle;     // angle of the dimension line, degrees
    const char* text;
    // Unless PLACED, the text goes where the dimension line puts it;
    // placed, it is attached at (textX, textY) by ATTACHMENT (1 to 9, as an
    // MTEXT's).
    bool placed = false;
    double textX = 0, textY = 0;
    int attachment = 5;
    // The text's rotation in degrees; as ANGLE when it is not a number.
    double textRotation = std::numeric_limits<double>::quiet_NaN();
    // False: no text, and the dimension line is not broken for one.
    bool showText = true;
    // True: the angle converted exactly and the feet projected on the line;
    // false: as the linear geometry is defined, which the writer keeps.
    bool exact = false;
};

// The parts of a dimension its style leaves out (DimensionStyle::suppressed):
// an extension line, or a half of the dimension line with the arrowhead at
// its end. A linear dimension's first end is that of its first extension
// line (13), an angular one's that of its first leg (13; the line 13-14 of
// one of two lines); a radius has the one half, at 15; a diameter's first
// end is 15, its second 10.
constexpr unsigned kNoExtensionLine1 = 1;  // DIMSE1
constexpr unsigned kNoExtensionLine2 = 2;  // DIMSE2
constexpr unsigned kNoDimensionLine1 = 4;  // DIMSD1
constexpr unsigned kNoDimensionLine2 = 8;  // DIMSD2
// The kNo* bits of the four variables' values, each left out when not 0.
unsigned suppressedParts(int extline1, int extline2, int dimline1, int dimline2);

struct DimensionStyle {
    double arrowSize;
    const char* arrow1;
    const char* arrow2;
    int dimlineColour;
    int extlineColour;
    int textColour;
    double extlineExtension;
    double extlineOffset;
    double textGap;
    double textHeight;
    int textVertical;
    // Above 0: an oblique tick of twice this size in place of every
    // arrowhead, and the dimension line of a linear dimension running
    // DIMLINE_EXTENSION beyond its extension lines.
    double tickSize = 0;
    double dimlineExtension = 0;
    unsigned suppressed = 0;  // kNo* bits
};

class DimensionSink {
public:
    virtual ~DimensionSink() = default;
    virtual void point(double x, double y) = 0;
    virtual void colour(int colour) = 0;
    virtual void line(double x1, double y1, double x2, double y2) = 0;
    // An arc about (cx, cy) counter-clockwise from START to END (degrees).
    virtual void arc(double cx, double cy, double radius, double start, double end) = 0;
    // The text VALUE at (x, y): the writer writes a TEXT with its insertion
    // and alignment point there, justification 4; a generated block holds
    // an MTEXT attached there by ATTACHMENT.
    virtual void text(double x, double y, double height, double rotation, int attachment, const char* value) = 0;
    virtual void arrowhead(double x, double y, double angle, double scale, const char* name, int index) = 0;
};

// The MTEXT of the text DimensionSink::text places at (x, y), of CHUNKS
// (which it points to), in no style.
dxf_mtext dimensionMtext(double x, double y, double height, double rotation, int attachment,
                         std::vector<dxf_mtext_chunk>& chunks);

// A linear dimension: points first, then the dimension line and text, the
// arrowheads and the extension lines, each preceded by the colour it is
// drawn in.
void drawDimension(const DimensionInput& in, const DimensionStyle& style, DimensionSink& sink);

// The numbers a measurement is written with: each the dimension style's,
// else the header's, else the format's default.
struct DimensionNumbers {
    int decimals = 4;
    int angleDecimals = 0;  // -1: as DECIMALS
    int zeros = 0;          // 4 drops leading zeros, 8 trailing ones
    int angleZeros = 0;     // 1 drops leading zeros, 2 trailing ones
    char separator = '.';
    // The length factors in the order a measurement takes them: the
    // dimension's own, its style's and the header's, those given, then 1;
    // the first whose product with the measurement is finite is taken.
    double lengthFactors[3] = {1, 1, 1};
    double rounding = 0;  // 0: none
    std::string post;     // "<>" stands for the number; without it, follows it
};
// (Each the dimension's own value where it gives one, else the style's.)
DimensionNumbers dimensionNumbers(const dxf_dimension_numbers& own, const dxf_dimension_numbers& style,
                                  const dxf_dimension_numbers& header);

// A variable of a measurement's numbers: its group in a DIMSTYLE record,
// its DXF_DIMNUM_* bit, its header variable and the code of that pair (70
// an integer, 40 a real, 1 a text).
struct NumberGroup {
    int code;
    uint32_t bit;
    const char* variable;
    int variableCode;
};
const NumberGroup* numberGroupByCode(int code);
const NumberGroup* numberGroupByVariable(const char* name);
// Sets the value of G in N from the text VALUE (a text cut to whole
// characters of CODE_PAGE), and marks it given.
void setNumber(dxf_dimension_numbers& n, const NumberGroup& g, const char* value, uint16_t codePage);

// The place (dxf_dimension_size) of the size variable of group CODE in a
// DIMSTYLE record, or of header variable NAME; -1 when none.
int dimensionSizeByCode(int code);
int dimensionSizeByVariable(const char* name);

// Takes the dimension's own value of the variable of group VARIABLE from a
// pair of code VALUE_CODE (1040 a real, 1070/1071 an integer, 1000 a text,
// 1005 a handle; texts cut to whole characters of CODE_PAGE); false, and
// nothing changed, for a variable not drawn with, a value of another type,
// one not finite or a negative size.
bool setDimensionOverride(dxf_dimension& dimension, int variable, int valueCode, const char* value,
                          uint16_t codePage);

// Takes the arrow variable of group VARIABLE (5 a block name, 173 an
// integer, 342 to 344 a block record's handle) from the text VALUE (a name
// cut to whole characters of CODE_PAGE) into ARROWS, and marks it given;
// false, and nothing changed, for another group.
bool setArrowVariable(dxf_dimension_arrows& arrows, int variable, const char* value, uint16_t codePage);

// The handle written in TEXT (1 to 16 hexadecimal digits, blanks around
// them allowed); 0, which names nothing, for any other text.
uint64_t parseHandle(const char* text);

// The dimension style a dimension is drawn with: the one it names, else
// the drawing's STANDARD; null when the drawing holds neither.
const dxf_dimstyle_record* dimensionStyleOf(dxf_drawing_data& d, const dxf_dimension& dimension);

// What a dimension is drawn with: each variable its own value, else its
// style's where STYLE (null: none) holds the group, else the header's, else
// the default of the drawing's measurement system; every size multiplied
// by the overall scale. The arrow of each end is named by its block, the
// handles of block records found among those of DRAWING (null: none).
struct ResolvedStyle {
    ResolvedStyle(const dxf_dimension& dimension, const dxf_dimstyle_record* style,
                  const dxf_header_values& header, const dxf_drawing_data* drawing = nullptr);
    ResolvedStyle(const ResolvedStyle&) = delete;
    char arrow1[DXF_NAME_SIZE];
    char arrow2[DXF_NAME_SIZE];
    DimensionStyle values;
    DimensionNumbers numbers;
    int32_t textStyleKey;
};
// One size variable of a dimension as ResolvedStyle resolves it, scaled.
double dimensionSize(const dxf_dimension& dimension, const dxf_dimstyle_record* style,
                     const dxf_header_values& header, dxf_dimension_size which);

enum class Measure { Length, Radius, Diameter, Angle };

// The measurement VALUE (drawing units, or degrees for an angle) as written
// by NUMBERS: a radius after "R", a diameter after "%%c" unless the post
// text has a prefix of its own, an angle before "%%d".
std::string formatMeasurement(const DimensionNumbers& numbers, Measure measure, double value);

// The text a dimension shows: WRITTEN empty is the measurement, "<>" in it
// stands for the measurement (without its "R" or diameter sign where the
// text writes that sign just before it), and a single space shows nothing.
std::string shownText(const char* written, const std::string& measurement);

// A dimension as its kind (the low bits of its type) draws it, its text
// the measurement as NUMBERS write it where the record asks for it.
void drawKindOfDimension(const dxf_dimension& dimension, const DimensionStyle& style,
                         const DimensionNumbers& numbers, DimensionSink& sink);
// The text drawKindOfDimension draws for DIMENSION; empty where it draws
// none.
std::string kindText(const dxf_dimension& dimension, const DimensionStyle& style, const DimensionNumbers& numbers);

// The primitives of the writer's arrowhead table for NAME and INDEX, rotated
// by ANGLE (radians), scaled and moved to (x, y): calls EMIT(solid, xs, ys)
// with 2 points for a LINE and 4 for a SOLID.
template <class Emit>
void forEachArrowPrimitive(const char* name, int index, double x, double y, double angle, double scale,
                           Emit&& emit);

}  // namespace dxf_detail

#include "addin/dxf/DxfArrowheads.inl"
