/*
 * Builds sample streams of geometry, text, NURBS, poly-cylinder and image records, and helpers
 * that tests use to write, read and build bytes for single records. Fill helpers set floats from
 * counted sequences, so each value is distinct and predictable. Record tables are function-local
 * statics built on first use and returned by reference; Tagged and the streams work on copies.
 * WriteRecord runs one handler through a fresh toolkit into a BufferSink. ReadRecord drops the
 * opcode byte and feeds the operands back through ReadPieces. WireBytes assembles expected bytes
 * little-endian, and FillImage and FillTrim fill image and trim data for other tests.
 */
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"

#include <cstring>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/TK_PolyCylinder.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace y3dtest {

namespace {

template <class T>
T& As(BBaseOpcodeHandler& handler) {
    return static_cast<T&>(handler);
}

// N floats counting from FIRST in steps of STEP.
template <size_t N>
void Count(float (&values)[N], float first, float step = 0.5f) {
    for (size_t i = 0; i < N; ++i)
        values[i] = first + step * static_cast<float>(i);
}

// Same sequence as Count in a new vector, with a default step of 0.25.
std::vector<float> Counted(size_t n, float first, float step = 0.25f) {
    std::vector<float> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = first + step * static_cast<float>(i);
    return values;
}

// SetLength returns a buffer of LENGTH chars, filled with a to z repeating; for example, with
// length 300, index 26 is 'a' again.
void Text(BBaseOpcodeHandler& h, int32_t length, uint8_t encoding = 0) {
    TK_Text& text = As<TK_Text>(h);
    Count(text.position, -1.0f);
    text.encoding = encoding;
    char* bytes = text.SetLength(length);
    for (int32_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
}

// The four point opcodes share one fill that sets three floats from 0.75.
SampleRecord Points(uint8_t opcode) {
    return {opcode, [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Count(As<TK_Point>(h).point, 0.75f); }};
}

void Polypoint(BBaseOpcodeHandler& h, int32_t count) {
    // Writes COUNT * 3 floats from 2.0. COUNT 0 passes an empty vector.
    As<TK_Polypoint>(h).SetPoints(count, Counted(static_cast<size_t>(count) * 3, 2.0f).data());
}

void Circle(BBaseOpcodeHandler& h, BStreamFileToolkit&) {
    TK_Circle& c = As<TK_Circle>(h);
    Count(c.start, 1.0f);
    Count(c.middle, 2.0f);
    Count(c.end, 3.0f);
}

void Ellipse(BBaseOpcodeHandler& h, BStreamFileToolkit&) {
    TK_Ellipse& e = As<TK_Ellipse>(h);
    Count(e.centre, 0.0f);
    Count(e.major, 4.0f);
    Count(e.minor, -4.0f);
    e.limits[0] = 0.125f;
    e.limits[1] = 0.75f;
}

const std::vector<SampleRecord>& GeometryRecords() {
    // Built once on first call; GeometrySampleStreams and Tagged copy it rather than change it.
    static const std::vector<SampleRecord> records = {
        {'B',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Bounding& b = As<TK_Bounding>(h);
             Count(b.values, -3.0f, 1.25f);
             b.type = TK_Bounding::kBox;
         }},
        {'b',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Bounding& b = As<TK_Bounding>(h);
             Count(b.values, 1.0f);
             b.type = TK_Bounding::kSphere;
         }},
        Points('.'),
        Points('X'),
        Points('d'),
        Points('|'),
        {'l', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Count(As<TK_Line>(h).points, -1.0f, 0.75f); }},
        {'L', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Polypoint(h, 3); }},
        {'G', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Polypoint(h, 4); }},
        {'L', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Polypoint(h, 0); }},
        {'/', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Count(As<TK_Cutting_Plane>(h).plane, 0.0f, 0.5f); }},
        {'C', Circle},
        {'c', Circle},
        {'\\', Circle},
        {'w', Circle},
        {'E', Ellipse},
        {'e', Ellipse},
        {'Y',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Cylinder& c = As<TK_Cylinder>(h);
             Count(c.axis, 0.0f, 2.0f);
             c.radius = 0.375f;
             c.flags = 0x03;
         }},
        {'g',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Grid& g = As<TK_Grid>(h);
             g.type = 1;
             Count(g.origin, 0.0f);
             Count(g.ref1, 1.0f);
             Count(g.ref2, -1.0f);
             g.counts[0] = 10;
             // A negative count is written alongside a positive one.
             g.counts[1] = -4;
         }},
        {'a',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Area_Light& a = As<TK_Area_Light>(h);
             a.SetPoints(3, Counted(9, 5.0f).data());
             a.options = 0x01;
         }},
        {'^',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Spot_Light& s = As<TK_Spot_Light>(h);
             Count(s.position, 1.0f);
             Count(s.target, -1.0f);
             Count(s.parameters, 0.25f);
             s.options = 0x2D;
         }},
        {'^',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Spot_Light& s = As<TK_Spot_Light>(h);
             Count(s.position, 1.0f);
             Count(s.target, -1.0f);
             // Only parameters[1] is set here, so the other parameters keep their earlier values.
             s.options = 0x0C;
             s.parameters[1] = 0.5f;
         }},
        {'f',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_Font& f = As<TK_Font>(h);
             // Copies exactly four bytes with no terminator into the buffer SetNameLength returns.
             // The lookup name below works the same way.
             std::memcpy(f.SetNameLength(4), "Sans", 4);
             f.name_byte = 7;
             std::memcpy(f.SetLookupLength(9), "sans-bold", 9);
             // DATA_LENGTH matches the five bytes in DATA.
             f.data_length = 5;
             f.data = {0, 1, 2, 254, 255};
         }},
        {'f',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { std::memcpy(As<TK_Font>(h).SetNameLength(1), "x", 1); }},
    };
    return records;
}

// A surface of 3 x 2 control points with weights and knots; TRIMS adds
// bit 0x04.
void Surface(TK_NURBS_Surface& s, bool trims) {
    // 3 x 2 control points give 18 floats and 6 weights. Knot counts follow degree + count + 1: u
    // is 2 + 3 + 1 = 6, and v is 1 + 2 + 1 = 4.
    std::vector<float> points = Counted(18, -2.0f, 0.5f), weights = Counted(6, 1.0f, 0.125f);
    std::vector<float> u_knots = Counted(6, 0.0f, 0.2f), v_knots = Counted(4, 0.0f, 1.0f / 3);
    s.AssignSurface(2, 1, 3, 2, points.data(), weights.data(), u_knots.data(), v_knots.data());
    if (trims)
        s.options |= TK_NURBS_Surface::kTrims;
}

// A collection of a polyline, a curve and a nested collection holding one
// polyline.
void Collection(HT_NURBS_Trim& collection) {
    // Trims form a list: sub_trims owns the first node and each node's next owns the one after it.
    collection.sub_trims.reset(new HT_NURBS_Trim(HT_NURBS_Trim::kPolyline));
    FillTrim(*collection.sub_trims, 3, 0.1f);
    // The node is stored into next, then a raw pointer is kept so the chain can be extended;
    // ownership stays with the list.
    HT_NURBS_Trim* curve = (collection.sub_trims->next = std::make_unique<HT_NURBS_Trim>(HT_NURBS_Trim::kCurve)).get();
    FillTrim(*curve, 4, 0.2f);
    HT_NURBS_Trim* nested = (curve->next = std::make_unique<HT_NURBS_Trim>(HT_NURBS_Trim::kCollection)).get();
    nested->sub_trims.reset(new HT_NURBS_Trim(HT_NURBS_Trim::kPolyline));
    FillTrim(*nested->sub_trims, 2, 0.3f);
}

const std::vector<SampleRecord>& NurbsRecords() {
    static const std::vector<SampleRecord> records = {
        {'N',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             // Degree 3 with 4 control points: 12 floats, 4 weights and 3 + 4 + 1 = 8 knots.
             std::vector<float> points = Counted(12, 0.0f), weights = Counted(4, 1.0f), knots = Counted(8, 0.0f);
             As<TK_NURBS_Curve>(h).AssignCurve(3, 4, points.data(), weights.data(), knots.data(), 0.25f, 0.75f);
         }},
        {'N',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             // Degree 1 with 3 points: 9 floats and 1 + 3 + 1 = 5 knots. The weights are passed as
             // nullptr.
             std::vector<float> points = Counted(9, 1.0f), knots = Counted(5, 0.0f, 0.5f);
             As<TK_NURBS_Curve>(h).AssignCurve(1, 3, points.data(), nullptr, knots.data(), 0.0f, 1.0f);
         }},
        {'A', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Surface(As<TK_NURBS_Surface>(h), false); }},
        {'A', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Surface(As<TK_NURBS_Surface>(h), true); }},
        // One trim only: a surface reverses its list on reading.
        {'A',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_NURBS_Surface& s = As<TK_NURBS_Surface>(h);
             Surface(s, true);
             Collection(*s.AddTrim(HT_NURBS_Trim::kCollection));
         }},
        {'A',
         [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
             TK_NURBS_Surface& s = As<TK_NURBS_Surface>(h);
             Surface(s, true);
             FillTrim(*s.AddTrim(HT_NURBS_Trim::kCurve), 5, 0.5f);
         }},
    };
    return records;
}

const std::vector<SampleRecord>& ImageRecords() {
    static const std::vector<SampleRecord> records = {
        {'i', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { FillImage(As<TK_Image>(h), 3, 0, 3, 2, "raw"); }},
        {'i', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { FillImage(As<TK_Image>(h), 0, 1, 40, 6); }},
        {'i', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { FillImage(As<TK_Image>(h), 2, 2, 16, 16, "jpeg"); }},
        // Without a code for the format: written raw.
        {'i', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { FillImage(As<TK_Image>(h), 1, 1, 2, 2); }},
        {'i', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { FillImage(As<TK_Image>(h), 4, 0, 0, 0); }},
    };
    return records;
}

// RECORDS submitted with tags 1, 2, ...: each is followed by a Tag record.
std::vector<SampleRecord> Tagged(std::vector<SampleRecord> records) {
    // RECORDS is taken by value, so the static table is untouched. Tags start at 1.
    int32_t tag = 0;
    for (SampleRecord& record : records)
        record.tag = ++tag;
    return records;
}

void Tagging(BStreamFileToolkit& toolkit) { toolkit.write_flags = kWriteFlagTagging; }

template <int32_t Version>
void Target(BStreamFileToolkit& toolkit) {
    toolkit.target_version = Version;
}

// A poly-cylinder of COUNT points with FLAGS; vectors and normals when its
// flags carry them.
void PolyCylinder(BBaseOpcodeHandler& h, int32_t count, uint8_t flags) {
    TK_PolyCylinder& c = As<TK_PolyCylinder>(h);
    c.SetPoints(count, Counted(static_cast<size_t>(count) * 3, -1.0f, 0.5f).data());
    // Two radii when there are more than one point; otherwise COUNT radii, that is 0 or 1.
    c.radius_count = count > 1 ? 2 : count;
    c.radii = Counted(static_cast<size_t>(c.radius_count), 0.25f);
    c.flags = flags;
    Count(c.first_vector, 0.0f, 1.0f);
    Count(c.second_vector, 1.0f, -1.0f);
    if (flags & TK_PolyCylinder::kAttributes) {
        std::vector<float> normals(static_cast<size_t>(count) * 3, 0.0f);
        for (int32_t i = 0; i < count; ++i)
            normals[static_cast<size_t>(i) * 3 + i % 3] = 1.0f;
        c.AssignVertexNormals(normals.data());
    }
}

const std::vector<SampleRecord>& PolyCylinderRecords() {
    static const std::vector<SampleRecord> records = {
        {'Q', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { PolyCylinder(h, 3, 0x0D); }},
        {'Q', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { PolyCylinder(h, 4, 0x1E); }},
        {'Q', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { PolyCylinder(h, 0, 0x00); }},
    };
    return records;
}

// Normals as cartesian floats come back exactly.
void FloatNormals(BStreamFileToolkit& toolkit) { toolkit.write_flags = kWriteFlagNormalsAsFloats; }

}  // namespace

RecordOutcome WriteRecord(BBaseOpcodeHandler& handler, int32_t target, uint32_t flags, size_t buffer,
                          int32_t last_key) {
    BStreamFileToolkit toolkit;
    toolkit.target_version = target;
    toolkit.write_flags = flags;
    if (last_key != 0)
        toolkit.SetLastKey(last_key);
    BufferSink sink(toolkit, buffer);
    RecordOutcome outcome;
    outcome.status = sink.write(handler);
    outcome.message = toolkit.LastError();
    outcome.bytes = sink.bytes();
    return outcome;
}

RecordOutcome ReadRecord(BBaseOpcodeHandler& handler, const std::vector<uint8_t>& record, int32_t version,
                         size_t piece) {
    BStreamFileToolkit toolkit;
    toolkit.file_version = version;
    // Clears earlier state so one handler can be read into again.
    handler.ClearState();
    // The record's first byte is the opcode and is dropped. An empty record gives empty operands.
    std::vector<uint8_t> operands(record.begin() + (record.empty() ? 0 : 1), record.end());
    RecordOutcome outcome;
    // PIECE 0 means one piece longer than all the operands, so everything arrives in a single
    // call.
    outcome.status = ReadPieces(handler, toolkit, operands, piece ? piece : operands.size() + 1);
    outcome.message = toolkit.LastError();
    return outcome;
}

WireBytes& WireBytes::u8(int value) {
    bytes.push_back(static_cast<uint8_t>(value));
    return *this;
}

// Low byte first: u16(0x1234) gives 0x34, 0x12. u8 keeps only the low 8 bits.
WireBytes& WireBytes::u16(int value) { return u8(value).u8(value >> 8); }

// Four bytes, low first: 0x01020304 gives 04 03 02 01.
WireBytes& WireBytes::i32(int32_t value) { return u16(value).u16(value >> 16); }

WireBytes& WireBytes::f32(float value) {
    int32_t bits;
    // Writes the float's bit pattern unchanged as an i32.
    std::memcpy(&bits, &value, 4);
    return i32(bits);
}

WireBytes& WireBytes::f32s(const std::vector<float>& values) {
    for (float value : values)
        f32(value);
    return *this;
}

// Appends the characters alone, with no length or terminator.
WireBytes& WireBytes::text(const std::string& text) { return raw(std::vector<uint8_t>(text.begin(), text.end())); }

WireBytes& WireBytes::raw(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

std::vector<uint8_t> GradientPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // Red spans 0 to 255 across the width; the divisor falls back to 1 for width 1. For
            // example, width 3 gives 0, 127, 255.
            p[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
            // Blue rises with x + y and reaches 127 at the far corner.
            p[2] = static_cast<uint8_t>((x + y) * 127 / (width + height > 2 ? width + height - 2 : 1));
        }
    return rgb;
}

std::vector<uint8_t> BandPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Flat bands, a frame and a short stroke every few rows.
            uint8_t value = static_cast<uint8_t>(x * 4 / (width > 0 ? width : 1) * 60);
            if (y == 0 || x == 0)
                value = 255;
            // Rows 1, 4, 7 and so on, at columns 5 to 7, get value 17. Images narrower than 6 have
            // no stroke.
            if (y % 3 == 1 && x >= 5 && x < 8)
                value = 17;
            pixels[static_cast<size_t>(y) * width + x] = value;
        }
    return pixels;
}

void FillImage(TK_Image& image, uint8_t format, uint8_t compression, int32_t width, int32_t height, const char* name) {
    image.format = format;
    image.compression = compression;
    image.width = width;
    image.height = height;
    Count(image.position, 0.5f);
    // The name is copied by its strlen length, without the terminator.
    if (name)
        std::memcpy(image.SetNameLength(static_cast<int32_t>(std::strlen(name))), name, std::strlen(name));
    // Format 2 gets three bytes per pixel of gradient and format 0 one byte per pixel of bands.
    // Any other format gets a Sequence sized by BytesPerPixel.
    std::vector<uint8_t> pixels = format == 2   ? GradientPixels(width, height)
                                  : format == 0 ? BandPixels(width, height)
                                                : Sequence(static_cast<size_t>(width) * height * TK_Image::BytesPerPixel(format));
    image.pixels.assign(pixels.begin(), pixels.end());
}

void FillTrim(HT_NURBS_Trim& trim, int32_t count, float tag) {
    trim.count = count;
    trim.points = Counted(static_cast<size_t>(count) * 2, tag, 0.125f);
    // Only curve trims get degree 2, weights and knots: COUNT + 3 knots is count + degree + 1.
    if (trim.type == HT_NURBS_Trim::kCurve) {
        trim.degree = 2;
        trim.options = HT_NURBS_Trim::kWeights | HT_NURBS_Trim::kKnots;
        trim.weights = Counted(static_cast<size_t>(count), 1.0f);
        trim.knots = Counted(static_cast<size_t>(count) + 3, 0.0f);
    }
}

// Tagged streams repeat a table with tags and the tagging write flag. The numbered streams repeat
// records with Target setting the toolkit's target version first.
std::vector<SampleStream> GeometrySampleStreams() {
    return {
        {"geometry", GeometryRecords()},
        {"tagged_geometry", Tagged(GeometryRecords()), Tagging},
        {"text",
         {{'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 11); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 0); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 253); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 254); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 300); }},
          {'x', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 9, TK_Text::kEncodingWide); }},
          {'x', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 12, 1); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 7, TK_Text::kEncodingWide); }}}},
        {"text_600",
         {{'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 254); }},
          {'T', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 300); }},
          {'x', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Text(h, 301, TK_Text::kEncodingWide); }},
          // Cylinders and surfaces are not written before 650.
          {'Y'},
          {'A', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Surface(As<TK_NURBS_Surface>(h), true); }}},
         Target<600>},
        {"nurbs", NurbsRecords()},
        {"tagged_nurbs", Tagged(NurbsRecords()), Tagging},
        {"poly_cylinders", PolyCylinderRecords(), FloatNormals},
        {"poly_cylinders_800", PolyCylinderRecords(), Target<800>},
        {"poly_cylinders_700", PolyCylinderRecords(), Target<700>},
        {"tagged_poly_cylinders", Tagged(PolyCylinderRecords()),
         [](BStreamFileToolkit& t) { t.write_flags = kWriteFlagTagging | kWriteFlagNormalsAsFloats; }},
        {"image_records", ImageRecords()},
        {"tagged_image_records", Tagged(ImageRecords()), Tagging},
    };
}

}  // namespace y3dtest
