/*
 * Reads and writes the simple geometry, light, text and font records. Each record is a constexpr
 * table of steps that one runner walks in both directions, so a table's step order is the field
 * order on the wire for reading and writing alike. A when step runs only if its test on the opcode
 * or the option bits passes, and an on_read step runs only when reading. Counts and lengths come
 * before the arrays they size, so a read knows how much follows. Handlers that hold lists, text or
 * data reset them in ClearState before reuse.
 */
#include "rvx/y3dtk/BOpcodeGeometry.h"

#include <climits>
#include <cstring>

#include "rvx/y3dtk/BGeometrySteps.h"

namespace {

// Tells apart the records that share one handler, since each handler writes the opcode it was
// built with.
template <class H>
bool IsOpcode(const H& h, uint8_t opcode) {
    return h.Opcode() == opcode;
}

// The point list of a record: count points of three floats.
template <class H>
OpcodeStatus PointArray(H& h, RecordIO& io) {
    // Moves count × 3 floats, so the count step must run before this one in the table; a count of
    // 2 moves 6 floats.
    return io.array(h.points, h.count * 3);
}

}  // namespace

// Bounding ---------------------------------------------------------------

TK_Bounding::TK_Bounding(uint8_t opcode_byte, const float minimum[3], const float maximum[3])
    : BBaseOpcodeHandler(opcode_byte) {
    // The minimum fills values[0..2] and the maximum fills values[3..5]; type keeps its default,
    // so this constructor always builds a box.
    std::memcpy(values, minimum, 3 * sizeof(float));
    std::memcpy(values + 3, maximum, 3 * sizeof(float));
}

namespace {

using SB = Steps<TK_Bounding>;

bool IsSphere(const TK_Bounding& h, const RecordIO&) { return h.type == TK_Bounding::kSphere; }

// The type field is moved before the values, so on reading the count here follows the type just
// read: 4 floats (centre and radius) for a sphere, 6 (minimum and maximum) otherwise.
OpcodeStatus BoundingValues(TK_Bounding& h, RecordIO& io) { return io.values(h.values, IsSphere(h, io) ? 4 : 6); }

// Runs after the values step, so on reading it sees the values just read; values[3] is the radius
// of a sphere.
OpcodeStatus GlobalBounds(TK_Bounding& h, RecordIO& io) {
    if (IsSphere(h, io))
        io.toolkit().SetGlobalBoundsFromSphere(h.values, h.values[3]);
    else
        io.toolkit().SetGlobalBounds(h.values);
    return StatusOk;
}

// Only Bounding_Info 'B' sets the toolkit's global bounds, on writing as well as on reading;
// Bounding 'b' carries the same fields and leaves the bounds alone.
constexpr RecordStep<TK_Bounding> kBoundingSteps[] = {
    SB::opcode(),
    SB::field<&TK_Bounding::type>(),
    SB::step(BoundingValues),
    SB::when([](const TK_Bounding& h, const RecordIO&) { return IsOpcode(h, 'B'); }, SB::step(GlobalBounds)),
};

}  // namespace

OpcodeStatus TK_Bounding::Write(BStreamFileToolkit& toolkit) {
    return RunRecordNamed(*this, toolkit, RecordIO::Writing, kBoundingSteps, "internal error in TK_Bounding::Write",
                          "internal error in TK_Bounding::Read");
}

OpcodeStatus TK_Bounding::Read(BStreamFileToolkit& toolkit) {
    return RunRecordNamed(*this, toolkit, RecordIO::Reading, kBoundingSteps, "internal error in TK_Bounding::Write",
                          "internal error in TK_Bounding::Read");
}

// Points and lines -------------------------------------------------------

namespace {

using SP = Steps<TK_Point>;
using GP = GeometrySteps<TK_Point>;

// Text_Path never tags its keys; the other point records tag only when GP::tagging allows it.
constexpr RecordStep<TK_Point> kPointSteps[] = {
    SP::opcode(),
    SP::field<&TK_Point::point>(),
    SP::when([](const TK_Point& h, const RecordIO& io) { return !IsOpcode(h, '|') && GP::tagging(h, io); }, GP::tag()),
};

using SL = Steps<TK_Line>;

constexpr RecordStep<TK_Line> kLineSteps[] = {
    SL::opcode(),
    SL::field<&TK_Line::points>(),
    GeometrySteps<TK_Line>::tag(),
};

}  // namespace

OpcodeStatus TK_Point::Write(BStreamFileToolkit& toolkit) {
    return RunRecordNamed(*this, toolkit, RecordIO::Writing, kPointSteps, "internal error in TK_Point::Write",
                          "internal error in TK_Point::Read");
}

OpcodeStatus TK_Point::Read(BStreamFileToolkit& toolkit) {
    return RunRecordNamed(*this, toolkit, RecordIO::Reading, kPointSteps, "internal error in TK_Point::Write",
                          "internal error in TK_Point::Read");
}

Y3D_RECORD_READ_WRITE(TK_Line, kLineSteps)

// Polylines and polygons -------------------------------------------------

void Y3DPointList::SetPoints(int32_t n, const float* source) {
    // A negative count becomes 0, and the list is refilled with zeros, so without a source it
    // holds count zero points; n = 2 gives 6 floats.
    count = n < 0 ? 0 : n;
    points.assign(static_cast<size_t>(count) * 3, 0.0f);
    if (source)
        std::memcpy(points.data(), source, points.size() * sizeof(float));
}

// Only the count is reset; the point vector is left as it is.
void TK_Polypoint::ClearState() {
    BBaseOpcodeHandler::ClearState();
    count = 0;
}

namespace {

using SY = Steps<TK_Polypoint>;
using GY = GeometrySteps<TK_Polypoint>;
constexpr char kBadPolypointCount[] = "bad Polypoint count";

// The count step runs before PointArray so that a read knows how many points follow; a rejected
// count is reported with kBadPolypointCount.
constexpr RecordStep<TK_Polypoint> kPolypointSteps[] = {
    SY::opcode(),
    GY::count<&TK_Polypoint::count, kBadPolypointCount>(),
    SY::step(PointArray<TK_Polypoint>),
    GY::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Polypoint, kPolypointSteps)

// Cutting plane, circles, ellipses, cylinder, grid -----------------------

namespace {

using SCP = Steps<TK_Cutting_Plane>;
constexpr RecordStep<TK_Cutting_Plane> kCuttingPlaneSteps[] = {
    SCP::opcode(),
    SCP::field<&TK_Cutting_Plane::plane>(),
    GeometrySteps<TK_Cutting_Plane>::tag(),
};

using SC = Steps<TK_Circle>;
constexpr RecordStep<TK_Circle> kCircleSteps[] = {
    SC::opcode(),
    SC::field<&TK_Circle::start>(),
    SC::field<&TK_Circle::middle>(),
    SC::field<&TK_Circle::end>(),
    GeometrySteps<TK_Circle>::tag(),
};

using SE = Steps<TK_Ellipse>;
constexpr RecordStep<TK_Ellipse> kEllipseSteps[] = {
    SE::opcode(),
    SE::field<&TK_Ellipse::centre>(),
    SE::field<&TK_Ellipse::major>(),
    SE::field<&TK_Ellipse::minor>(),
    SE::when([](const TK_Ellipse& h, const RecordIO&) { return IsOpcode(h, 'e'); }, SE::field<&TK_Ellipse::limits>()),
    GeometrySteps<TK_Ellipse>::tag(),
};

using SZ = Steps<TK_Cylinder>;
constexpr RecordStep<TK_Cylinder> kCylinderSteps[] = {
    SZ::opcode(),
    SZ::field<&TK_Cylinder::axis>(),
    SZ::field<&TK_Cylinder::radius>(),
    SZ::field<&TK_Cylinder::flags>(),
    GeometrySteps<TK_Cylinder>::tag(),
};

using SG = Steps<TK_Grid>;
constexpr RecordStep<TK_Grid> kGridSteps[] = {
    SG::opcode(),
    SG::field<&TK_Grid::type>(),
    SG::field<&TK_Grid::origin>(),
    SG::field<&TK_Grid::ref1>(),
    SG::field<&TK_Grid::ref2>(),
    SG::field<&TK_Grid::counts>(),
    GeometrySteps<TK_Grid>::tag(),
};

}  // namespace

// Each macro gives the handler a Read and a Write that run its table; the cylinder's variant also
// takes 650, the target version below which nothing is written.
Y3D_RECORD_READ_WRITE(TK_Cutting_Plane, kCuttingPlaneSteps)
Y3D_RECORD_READ_WRITE(TK_Circle, kCircleSteps)
Y3D_RECORD_READ_WRITE(TK_Ellipse, kEllipseSteps)
Y3D_RECORD_READ_WRITE(TK_Grid, kGridSteps)

Y3D_RECORD_READ_WRITE_FROM(TK_Cylinder, kCylinderSteps, 650)

// Lights -----------------------------------------------------------------

void TK_Area_Light::ClearState() {
    // Only the count is reset; the options byte and the point vector keep their values.
    BBaseOpcodeHandler::ClearState();
    count = 0;
}

namespace {

using SA = Steps<TK_Area_Light>;
using GA = GeometrySteps<TK_Area_Light>;
constexpr char kBadAreaLightCount[] = "bad Area Light count";

// Same count-then-points order as the polypoints, with the options byte after the points and
// before the tag.
constexpr RecordStep<TK_Area_Light> kAreaLightSteps[] = {
    SA::opcode(),
    GA::count<&TK_Area_Light::count, kBadAreaLightCount>(),
    SA::step(PointArray<TK_Area_Light>),
    SA::field<&TK_Area_Light::options>(),
    GA::tag(),
};

using SS = Steps<TK_Spot_Light>;

template <int Index, uint8_t Bits>
constexpr RecordStep<TK_Spot_Light> SpotParameter() {
    // Builds a step that moves parameters[Index] only when the has test on options with Bits
    // passes, so options must travel before these steps. With options 0x21, parameters 0 and 2
    // travel and parameter 1 keeps its value.
    return SS::when(GeometrySteps<TK_Spot_Light>::has<&TK_Spot_Light::options, Bits>,
                    SS::step([](TK_Spot_Light& h, RecordIO& io) { return io.value(h.parameters[Index]); }));
}

constexpr RecordStep<TK_Spot_Light> kSpotLightSteps[] = {
    SS::opcode(),
    SS::field<&TK_Spot_Light::position>(),
    SS::field<&TK_Spot_Light::target>(),
    SS::field<&TK_Spot_Light::options>(),
    SpotParameter<0, 0x03>(),
    SpotParameter<1, 0x0C>(),
    SpotParameter<2, 0x20>(),
    GeometrySteps<TK_Spot_Light>::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Area_Light, kAreaLightSteps)
Y3D_RECORD_READ_WRITE(TK_Spot_Light, kSpotLightSteps)

// Text -------------------------------------------------------------------

char* TK_Text::SetLength(int32_t n) {
    // A negative length becomes 0. The growth test keeps room for two zeros after the text. With
    // capacity 20 and n 19, 18 < 19, so the buffer is released and 35 bytes are reserved, dropping
    // the old bytes; with n 18 the buffer and its bytes stay.
    if (n < 0)
        n = 0;
    if (text.capacity() - 2 < n) {
        text.Release();
        text.Reserve(n + 16);
    }
    // Capacity is now at least n + 2, so SetTextLength never reallocates here and writes the first
    // zero at n; the next line writes the second zero.
    text.SetTextLength(n);
    text.data()[n + 1] = '\0';
    return text.data();
}

void TK_Text::ClearState() {
    // Empties the text but keeps its buffer for the next record, and zeroes both travelling
    // lengths.
    BBaseOpcodeHandler::ClearState();
    text.Empty();
    length_byte = 0;
    wire_length = 0;
}

namespace {

using ST = Steps<TK_Text>;

// From version 601 on, 254 announces a u16 length and 255 an int32 length;
// before, the length byte is all there is.
constexpr EscapedLengthForm kTextLength = {1, 2, {254, 255}, {2, 4}};

bool LengthForms(const RecordIO& io) { return io.version() >= 601; }

OpcodeStatus TextLengthField(TK_Text& h, RecordIO& io) {
    // On writing, wire_length is the text's length, capped at 255 only below version 601. A
    // 300-byte text written for version 600 sends 255, and the body then moves only 255 bytes.
    // From 601 on, EscapedLength carries the length; before that a single byte is moved and, on
    // reading, becomes wire_length.
    if (io.writing())
        h.wire_length = LengthForms(io) || h.length() < 255 ? h.length() : 255;
    if (LengthForms(io))
        return EscapedLength(io, h.wire_length, kTextLength, "bad Text length");
    uint8_t byte = static_cast<uint8_t>(h.wire_length);
    OpcodeStatus status = io.value(byte);
    h.wire_length = byte;
    return status;
}

// Bytes that travel: whole 16-bit units for the wide encoding of
// Text_With_Encoding, every byte otherwise ('T' carries no encoding).
int32_t TravellingBytes(const TK_Text& h) {
    // For a wide text with wire_length 7, 6 bytes move; with any other 'x' encoding, or with 'T',
    // all 7 move.
    bool wide = IsOpcode(h, 'x') && h.encoding == TK_Text::kEncodingWide;
    return wide ? h.wire_length / 2 * 2 : h.wire_length;
}

OpcodeStatus TextBody(TK_Text& h, RecordIO& io) { return TextBytes(io, h.text, TravellingBytes(h)); }

// A text read holds its length; a byte that did not travel is zero.
OpcodeStatus TextLength(TK_Text& h, RecordIO&) {
    // Runs only when reading, after TextBody. Reserving wire_length + 2 first lets SetLength find
    // room and keep the bytes just read. The memset zeroes the byte that did not travel and the
    // two terminators: for a wide wire_length of 7, moved is 6 and bytes 6 to 8 become zero.
    int32_t moved = TravellingBytes(h);
    h.text.Reserve(h.wire_length + 2);
    std::memset(h.text.data() + moved, 0, static_cast<size_t>(h.wire_length - moved) + 2);
    h.SetLength(h.wire_length);
    return StatusOk;
}

// The encoding byte travels only for 'x' and comes before the length, so TravellingBytes sees it
// when the body moves.
constexpr RecordStep<TK_Text> kTextSteps[] = {
    ST::opcode(),
    ST::field<&TK_Text::position>(),
    ST::when([](const TK_Text& h, const RecordIO&) { return IsOpcode(h, 'x'); }, ST::field<&TK_Text::encoding>()),
    ST::step(TextLengthField),
    ST::step(TextBody),
    ST::on_read(ST::step(TextLength)),
    GeometrySteps<TK_Text>::tag(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Text, kTextSteps)

// Font -------------------------------------------------------------------

char* TK_Font::SetNameLength(int32_t n) {
    // SetTextLength replaces a buffer too small for n plus its terminator, and the old bytes are
    // not kept.
    name.SetTextLength(n);
    return name.data();
}

char* TK_Font::SetLookupLength(int32_t n) {
    lookup.SetTextLength(n);
    return lookup.data();
}

void TK_Font::ClearState() {
    // Frees both names and the data rather than emptying them, and zeroes the type, the byte after
    // the name and the data length.
    BBaseOpcodeHandler::ClearState();
    type = 0;
    name.Release();
    name_byte = 0;
    lookup.Release();
    data_length = 0;
    ReleaseArray(data);
}

namespace {

using SF = Steps<TK_Font>;

OpcodeStatus FontType(TK_Font& h, RecordIO& io) {
    // On writing, a nonzero type fails before any of it is moved; on reading, the byte is moved
    // first and then checked. Either way every type but 0 is refused.
    if (io.writing() && h.type != 0)
        return io.fail("Unknown font type");
    OpcodeStatus status = io.value(h.type);
    if (status == StatusOk && h.type != 0)
        return io.fail("Unknown font type");
    return status;
}

OpcodeStatus FontDataLength(TK_Font& h, RecordIO& io) {
    // Accepts any length up to INT32_MAX; the data array step that follows uses it as its size.
    return BoundedCount<int32_t>(io, h.data_length, INT32_MAX, "data length", "bad Font data length");
}

// Font has no tag step, so its keys are never tagged.
constexpr RecordStep<TK_Font> kFontSteps[] = {
    SF::opcode(),
    SF::step(FontType),
    SF::name<&TK_Font::name>(),
    SF::field<&TK_Font::name_byte>(),
    SF::name<&TK_Font::lookup>(),
    SF::step(FontDataLength),
    SF::array<&TK_Font::data, &TK_Font::data_length>(),
};

}  // namespace

Y3D_RECORD_READ_WRITE(TK_Font, kFontSteps)
