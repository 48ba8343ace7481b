// The geometry, light, text and font records: their bytes, the forms their
// target version chooses, tagging, global bounds, and what reading refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvx/y3dtk/TK_PolyCylinder.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using y3dtest::ReadRecord;
using y3dtest::RecordOutcome;
using y3dtest::WireBytes;
using y3dtest::WriteRecord;

// Three floats from FIRST on, in steps of 0.5.
std::vector<float> Three(float first) { return {first, first + 0.5f, first + 1.0f}; }

// Writes first, first + 0.5 and first + 1 into the three floats at TO, so Set3(p, 3) leaves 3,
// 3.5, 4; TO must have room for three floats.
void Set3(float* to, float first) {
    std::vector<float> v = Three(first);
    std::memcpy(to, v.data(), 3 * sizeof(float));
}

// Cycles through the 26 lowercase letters, so 28 gives the whole alphabet followed by "ab"; a
// count of 0 gives an empty string.
std::string Letters(int32_t n) {
    std::string text(static_cast<size_t>(n), ' ');
    for (int32_t i = 0; i < n; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

// Sets the position to 1, 1.5, 2, the Three(1.0f) that TextBytes expects. SetLength returns the
// buffer that receives the N letters, and ENCODING defaults to 0.
void FillText(TK_Text& t, int32_t n, uint8_t encoding = 0) {
    Set3(t.position, 1.0f);
    t.encoding = encoding;
    std::memcpy(t.SetLength(n), Letters(n).data(), static_cast<size_t>(n));
}

// A text record's bytes: position, then FORM (length fields), then BODY.
std::vector<uint8_t> TextBytes(uint8_t opcode, const std::vector<uint8_t>& form, int32_t body) {
    // BODY counts the letters actually on the wire, which can differ from the length the handler
    // holds. A wide text of 9 carries 8 letters, and a text of 300 written for 600 carries 255. As
    // the cases show, FORM is one byte below 254, then 254 and a 16-bit length up to 65535, then
    // 255 and a 32-bit length. Written for 600, a text over 254 goes out cut to 255 with the
    // single byte 255.
    return WireBytes().u8(opcode).f32s(Three(1.0f)).raw(form).text(Letters(body));
}

// Two axis points, one radius, both vectors.
void FillPolyCylinder(TK_PolyCylinder& c) {
    // The axis points are 1, 1.5, 2 and 4, 4.5, 5. With flags 0x0D the record at target 1000
    // carries both vectors. Written for 800, the same fill gives flags byte 0x01 and no vectors,
    // and written for 704 it gives nothing at all.
    std::vector<float> points = Three(1);
    for (float v : Three(4))
        points.push_back(v);
    c.SetPoints(2, points.data());
    c.radius_count = 1;
    c.radii = {0.5f};
    c.flags = 0x0D;
    Set3(c.first_vector, 7);
    Set3(c.second_vector, 9);
}

// An empty EXPECTED means the write must succeed yet emit no bytes, and such a case is not read
// back. TARGET is the stream version the record is written for.
struct LayoutCase {
    const char* name;
    uint8_t opcode;
    std::function<void(BBaseOpcodeHandler&)> fill;
    std::vector<uint8_t> expected;
    int32_t target = 1000;
};

// The cast is not checked, so the handler the toolkit gives for a case's opcode must really be a
// T.
template <class T>
std::function<void(BBaseOpcodeHandler&)> Fill(std::function<void(T&)> fill) {
    return [fill](BBaseOpcodeHandler& h) { fill(static_cast<T&>(h)); };
}

const std::vector<LayoutCase>& LayoutCases() {
    // Built on the first call and shared by every later call.
    static const std::vector<LayoutCase> cases = {
        {"box", 'B', Fill<TK_Bounding>([](TK_Bounding& b) { Set3(b.values, -1), Set3(b.values + 3, 4); }),
         WireBytes().u8('B').u8(0).f32s(Three(-1)).f32s(Three(4))},
        {"sphere", 'b', Fill<TK_Bounding>([](TK_Bounding& b) {
             // values[4] = 99 checks that a sphere writes only its centre and radius, four floats
             // in all.
             b.type = TK_Bounding::kSphere;
             Set3(b.values, 2), b.values[3] = 7, b.values[4] = 99;
         }),
         WireBytes().u8('b').u8(1).f32s(Three(2)).f32(7)},
        {"local light", '.', Fill<TK_Point>([](TK_Point& p) { Set3(p.point, 3); }), WireBytes().u8('.').f32s(Three(3))},
        {"text path", '|', Fill<TK_Point>([](TK_Point& p) { Set3(p.point, 3); }), WireBytes().u8('|').f32s(Three(3))},
        {"line", 'l', Fill<TK_Line>([](TK_Line& l) { Set3(l.points, 0), Set3(l.points + 3, 5); }),
         WireBytes().u8('l').f32s(Three(0)).f32s(Three(5))},
        {"polygon", 'G', Fill<TK_Polypoint>([](TK_Polypoint& p) {
             std::vector<float> v = {1, 2, 3, 4, 5, 6};
             p.SetPoints(2, v.data());
         }),
         WireBytes().u8('G').i32(2).f32s({1, 2, 3, 4, 5, 6})},
        {"empty polyline", 'L', Fill<TK_Polypoint>([](TK_Polypoint& p) { p.SetPoints(0); }), WireBytes().u8('L').i32(0)},
        {"cutting plane", '/', Fill<TK_Cutting_Plane>([](TK_Cutting_Plane& c) { Set3(c.plane, 1), c.plane[3] = -8; }),
         WireBytes().u8('/').f32s(Three(1)).f32(-8)},
        {"circular wedge", 'w', Fill<TK_Circle>([](TK_Circle& c) { Set3(c.start, 1), Set3(c.middle, 2), Set3(c.end, 3); }),
         WireBytes().u8('w').f32s(Three(1)).f32s(Three(2)).f32s(Three(3))},
        {"ellipse", 'E', Fill<TK_Ellipse>([](TK_Ellipse& e) {
             // The limits are filled for both ellipse opcodes, but only 'e' writes them; 'E' stops
             // after the three points.
             Set3(e.centre, 1), Set3(e.major, 2), Set3(e.minor, 3);
             e.limits[0] = 0.25f, e.limits[1] = 0.5f;
         }),
         WireBytes().u8('E').f32s(Three(1)).f32s(Three(2)).f32s(Three(3))},
        {"elliptical arc", 'e', Fill<TK_Ellipse>([](TK_Ellipse& e) {
             Set3(e.centre, 1), Set3(e.major, 2), Set3(e.minor, 3);
             e.limits[0] = 0.25f, e.limits[1] = 0.5f;
         }),
         WireBytes().u8('e').f32s(Three(1)).f32s(Three(2)).f32s(Three(3)).f32(0.25f).f32(0.5f)},
        {"cylinder", 'Y', Fill<TK_Cylinder>([](TK_Cylinder& c) {
             // From 650 on, a flags byte follows the radius; the next case shows that for 649 the
             // cylinder emits nothing.
             Set3(c.axis, 0), Set3(c.axis + 3, 9), c.radius = 1.5f, c.flags = 2;
         }),
         WireBytes().u8('Y').f32s(Three(0)).f32s(Three(9)).f32(1.5f).u8(2), 650},
        {"cylinder before 650", 'Y', Fill<TK_Cylinder>([](TK_Cylinder& c) { c.radius = 1.5f; }), {}, 649},
        {"grid", 'g', Fill<TK_Grid>([](TK_Grid& g) {
             // The count of -1 goes out as a plain 32-bit integer, and the write succeeds.
             g.type = 2, Set3(g.origin, 0), Set3(g.ref1, 1), Set3(g.ref2, 2), g.counts[0] = 5, g.counts[1] = -1;
         }),
         WireBytes().u8('g').u8(2).f32s(Three(0)).f32s(Three(1)).f32s(Three(2)).i32(5).i32(-1)},
        {"area light", 'a', Fill<TK_Area_Light>([](TK_Area_Light& a) {
             std::vector<float> v = {1, 2, 3, 4, 5, 6};
             a.SetPoints(2, v.data());
             a.options = 9;
         }),
         WireBytes().u8('a').i32(2).f32s({1, 2, 3, 4, 5, 6}).u8(9)},
        {"spot light, all parameters", '^', Fill<TK_Spot_Light>([](TK_Spot_Light& s) {
             // Options 0x25 bring all three parameters. The next case, with 0x08, writes only the
             // middle one: 7.5, taken from Three(7) = 7, 7.5, 8.
             Set3(s.position, 1), Set3(s.target, 2), Set3(s.parameters, 7), s.options = 0x21 | 0x04;
         }),
         WireBytes().u8('^').f32s(Three(1)).f32s(Three(2)).u8(0x25).f32s(Three(7))},
        {"spot light, second parameter", '^', Fill<TK_Spot_Light>([](TK_Spot_Light& s) {
             Set3(s.position, 1), Set3(s.target, 2), Set3(s.parameters, 7), s.options = 0x08;
         }),
         WireBytes().u8('^').f32s(Three(1)).f32s(Three(2)).u8(0x08).f32(7.5f)},
        {"text", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 5); }), TextBytes('T', {5}, 5)},
        {"text of 253", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 253); }), TextBytes('T', {253}, 253)},
        {"text of 254", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 254); }),
         TextBytes('T', WireBytes().u8(254).u16(254), 254)},
        {"text of 300", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 300); }),
         TextBytes('T', WireBytes().u8(254).u16(300), 300)},
        {"text of 300 at 600", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 300); }), TextBytes('T', {255}, 255),
         600},
        {"text of 254 at 600", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 254); }), TextBytes('T', {254}, 254),
         600},
        {"text of 65535", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 65535); }),
         TextBytes('T', WireBytes().u8(254).u16(65535), 65535)},
        {"text of 65536", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 65536); }),
         TextBytes('T', WireBytes().u8(255).i32(65536), 65536)},
        {"wide text of odd length", 'x', Fill<TK_Text>([](TK_Text& t) { FillText(t, 9, TK_Text::kEncodingWide); }),
         TextBytes('x', {TK_Text::kEncodingWide, 9}, 8)},
        {"encoded text", 'x', Fill<TK_Text>([](TK_Text& t) { FillText(t, 9, 1); }), TextBytes('x', {1, 9}, 9)},
        {"wide encoding on a plain text", 'T', Fill<TK_Text>([](TK_Text& t) { FillText(t, 9, TK_Text::kEncodingWide); }),
         TextBytes('T', {9}, 9)},
        {"poly-cylinder", 'Q', Fill<TK_PolyCylinder>(FillPolyCylinder),
         WireBytes().u8('Q').i32(2).f32s(Three(1)).f32s(Three(4)).i32(1).f32(0.5f).u8(0x0D).f32s(Three(7)).f32s(Three(9))},
        {"poly-cylinder at 800", 'Q', Fill<TK_PolyCylinder>(FillPolyCylinder),
         WireBytes().u8('Q').i32(2).f32s(Three(1)).f32s(Three(4)).i32(1).f32(0.5f).u8(0x01), 800},
        {"poly-cylinder at 704", 'Q', Fill<TK_PolyCylinder>(FillPolyCylinder), {}, 704},
        {"font", 'f', Fill<TK_Font>([](TK_Font& f) {
             // SetNameLength returns the name buffer. The expected bytes are type 0, the name
             // length, the name, name_byte, a zero byte and the 32-bit data length, then the two
             // data bytes.
             std::memcpy(f.SetNameLength(3), "abc", 3);
             f.name_byte = 0x11;
             f.data_length = 2;
             f.data = {0xAA, 0xBB};
         }),
         WireBytes().u8('f').u8(0).u8(3).text("abc").u8(0x11).u8(0).i32(2).u8(0xAA).u8(0xBB)},
    };
    return cases;
}

TEST(GeometryRecords, LayoutsAndReadingBack) {
    for (const LayoutCase& c : LayoutCases()) {
        // Each case gets a fresh toolkit, so no toolkit state from an earlier record, such as
        // global bounds, carries over.
        BStreamFileToolkit toolkit;
        BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(c.opcode);
        c.fill(h);
        RecordOutcome written = WriteRecord(h, c.target);
        ASSERT_EQ(StatusOk, written.status) << c.name << ": " << written.message;
        EXPECT_EQ(c.expected, written.bytes) << c.name;
        // A target at which the record writes nothing leaves nothing to read back.
        if (c.expected.empty())
            continue;
        // Read back at the version written, in one piece and byte by byte,
        // then written again.
        for (size_t piece : {size_t(0), size_t(1)}) {
            BStreamFileToolkit reader;
            BBaseOpcodeHandler& back = *reader.GetOpcodeHandler(c.opcode);
            // Piece 0 hands over the whole record at once and piece 1 one byte per call, so each
            // stage of the read must be able to stop and resume inside a field.
            RecordOutcome read = ReadRecord(back, c.expected, c.target, piece);
            ASSERT_EQ(StatusOk, read.status) << c.name << ": " << read.message;
            // Rewind resets the handler's progress, so the values just read are written from the
            // first stage.
            back.Rewind();
            EXPECT_EQ(c.expected, WriteRecord(back, c.target).bytes) << c.name << ", read in pieces of " << piece;
        }
    }
}

TEST(GeometryRecords, EllipticalArcCarriesEightBytesMoreThanEllipse) {
    size_t sizes[2];
    for (uint8_t opcode : {'E', 'e'}) {
        TK_Ellipse e(opcode);
        // Indexing by opcode == 'e' puts the ellipse's size in sizes[0] and the arc's in sizes[1];
        // the 8 extra bytes are the two float limits.
        sizes[opcode == 'e'] = WriteRecord(e).bytes.size();
    }
    EXPECT_EQ(sizes[0] + 8, sizes[1]);
}

TEST(GeometryRecords, TextCutTo255BytesBefore601ReadsBackWhole) {
    TK_Text t('T');
    FillText(t, 300);
    // Written for 600, the 300 letters go out as 255, behind the single length byte 255.
    RecordOutcome written = WriteRecord(t, 600);
    TK_Text back('T');
    ASSERT_EQ(StatusOk, ReadRecord(back, written.bytes, 600).status);
    EXPECT_EQ(255, back.length());
    EXPECT_EQ(Letters(255), std::string(back.text.c_str()));
    // Bytes 255 and 256 are both zero: after the 255 letters the buffer holds two terminators.
    EXPECT_EQ(0, back.text.c_str()[256]) << "two terminating zeros";
}

TEST(GeometryRecords, WideTextOfOddLengthKeepsItsLengthWithAZeroLastByte) {
    TK_Text t('x');
    FillText(t, 9, TK_Text::kEncodingWide);
    TK_Text back('x');
    ASSERT_EQ(StatusOk, ReadRecord(back, WriteRecord(t).bytes).status);
    EXPECT_EQ(9, back.length());
    // The wire carried 8 bytes for length 9. Reading keeps the length 9 and makes the ninth byte
    // zero, with the terminator after it, hence the ten bytes compared.
    EXPECT_EQ(0, std::memcmp(back.text.c_str(), "abcdefgh\0\0", 10));
}

TEST(GeometryRecords, TextLengthSetterGrowsOnlyWhenTwoZerosWouldNotFit) {
    TK_Text t('T');
    // Capacity becomes length + 16, so a length of 10 gives 26.
    t.SetLength(10);
    EXPECT_EQ(26, t.text.capacity());
    char* buffer = t.text.data();
    t.SetLength(24);
    EXPECT_EQ(buffer, t.text.data()) << "24 bytes and two zeros fit in 26";
    // 25 letters plus two zeros need 27 bytes, more than 26, so the buffer grows to 25 + 16 = 41.
    t.SetLength(25);
    EXPECT_EQ(41, t.text.capacity());
}

// Records tagged after a complete write under kWriteFlagTagging, and those
// never tagged.
TEST(GeometryRecords, TaggingFollowsTheRecordUnderTheWriteFlag) {
    // Each opcode is written once with no flags and then again under the flag. Each tagged opcode
    // gains one trailing 'q' byte; the untagged ones write the same bytes as before.
    const std::string tagged = ".XdlLG/Cc\\wEeYga^TxQ";
    const std::string untagged = "|Bbf";
    for (char opcode : tagged + untagged) {
        for (uint32_t flags : {0u, kWriteFlagTagging}) {
            BStreamFileToolkit toolkit;
            BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(static_cast<uint8_t>(opcode));
            RecordOutcome plain = WriteRecord(h, 1000, 0);
            // Returns the handler to its start, so the second write begins again from the first
            // stage.
            h.ClearState();
            RecordOutcome written = WriteRecord(h, 1000, flags, 4096, 42);
            ASSERT_EQ(StatusOk, written.status) << opcode;
            std::vector<uint8_t> expected = plain.bytes;
            if (flags && tagged.find(opcode) != std::string::npos)
                expected.push_back('q');
            EXPECT_EQ(expected, written.bytes) << Y3DOpcodeName(static_cast<uint8_t>(opcode)) << ", flags " << flags;
        }
    }
}

TEST(GeometryRecords, BoundingInfoSetsTheGlobalBoundsBoundingNever) {
    struct Case {
        uint8_t opcode;
        uint8_t type;
        std::vector<float> values;
        std::vector<float> bounds;  // empty: none
    };
    // A sphere of centre 0 and radius 2 gives bounds from -2 to 2 on each axis; a box gives its
    // corners unchanged. Only 'B' sets the toolkit's global bounds.
    const Case cases[] = {
        {'B', TK_Bounding::kSphere, {0, 0, 0, 2, 0, 0}, {-2, -2, -2, 2, 2, 2}},
        {'B', TK_Bounding::kBox, {-1, -2, -3, 4, 5, 6}, {-1, -2, -3, 4, 5, 6}},
        {'b', TK_Bounding::kSphere, {0, 0, 0, 2, 0, 0}, {}},
        {'b', TK_Bounding::kBox, {-1, -2, -3, 4, 5, 6}, {}},
    };
    for (const Case& c : cases) {
        TK_Bounding h(c.opcode);
        h.type = c.type;
        // Each case holds the six floats copied here.
        std::memcpy(h.values, c.values.data(), sizeof h.values);
        BStreamFileToolkit writer;
        y3dtest::BufferSink sink(writer, 4096);
        ASSERT_EQ(StatusOk, sink.write(h));
        std::vector<uint8_t> bytes = sink.bytes();
        BStreamFileToolkit reader;
        TK_Bounding back(c.opcode);
        // The first byte is the opcode; the handler reads only what follows it.
        bytes.erase(bytes.begin());
        ASSERT_EQ(StatusOk, y3dtest::ReadPieces(back, reader, bytes, 1));
        // Writing a 'B' sets the writer's bounds just as reading it sets the reader's, so both
        // toolkits are checked.
        for (BStreamFileToolkit* toolkit : {&writer, &reader}) {
            if (c.bounds.empty()) {
                EXPECT_FALSE(toolkit->global_bounds.has_value()) << c.opcode;
            } else {
                ASSERT_TRUE(toolkit->global_bounds.has_value()) << c.opcode;
                EXPECT_EQ(c.bounds, std::vector<float>(toolkit->global_bounds->begin(), toolkit->global_bounds->end()));
            }
        }
    }
}

// The model's bounding cube goes into the stream as the publisher writes
// it: a Bounding_Info box built from its corners, submitted to the writer.
TEST(GeometryRecords, SubmittedBoundingCubeReachesWriterAndReader) {
    const float minimum[3] = {-10, -20, -30}, maximum[3] = {10, 20, 30};
    // Built as a box from the two corners, so the expected bounds are the minimum followed by the
    // maximum.
    TK_Bounding cube('B', minimum, maximum);
    BStreamFileToolkit toolkit;
    RVXCore::RVXBufferOutputStream output(4096, 0);
    Y3DStreamWriter writer(&output, &toolkit);
    writer.open();
    ASSERT_EQ(StatusOk, Y3DWriteStreamHead(writer, toolkit, true));
    // With the writer as observer, submit hands the cube to it, and the cube is written into the
    // stream between head and end.
    cube.observer = &writer;
    ASSERT_EQ(StatusOk, cube.submit(0));
    ASSERT_EQ(StatusOk, Y3DWriteStreamEnd(writer, toolkit, true));
    writer.close();
    const std::vector<float> expected = {-10, -20, -30, 10, 20, 30};
    ASSERT_TRUE(toolkit.global_bounds.has_value());
    EXPECT_EQ(expected, std::vector<float>(toolkit.global_bounds->begin(), toolkit.global_bounds->end()));
    BStreamFileToolkit reader;
    const uint8_t* bytes = static_cast<const uint8_t*>(output.data());
    // The fresh reader walks the whole output, so its bounds can come only from the submitted
    // record.
    y3dtest::WalkResult walk = y3dtest::WalkBytes(reader, bytes, output.bytes(), {7});
    ASSERT_EQ(StatusOk, walk.status) << walk.message;
    ASSERT_TRUE(reader.global_bounds.has_value());
    EXPECT_EQ(expected, std::vector<float>(reader.global_bounds->begin(), reader.global_bounds->end()));
}

// A reader takes the optional parts by the flags whatever the stream's
// version; the attribute sections see the axis points as the polyhedron's.
TEST(GeometryRecords, PolyCylinderReadsWhatItsFlagsAnnounce) {
    TK_PolyCylinder source;
    FillPolyCylinder(source);
    // Only the first vector and the attributes are announced, so the second vector from the fill
    // is not written.
    source.flags = TK_PolyCylinder::kFirstVector | TK_PolyCylinder::kAttributes;
    const std::vector<float> normals = {0, 0, 1, 0, 1, 0};
    // Two normals, one for each axis point; a return of 0 is taken as success.
    ASSERT_EQ(0, source.AssignVertexNormals(normals.data()));
    RecordOutcome written = WriteRecord(source, 1000, kWriteFlagNormalsAsFloats);
    ASSERT_EQ(StatusOk, written.status) << written.message;
    // Reading at 700 and at 1000, in pieces of three bytes, must give the same result.
    for (int32_t version : {700, 1000}) {
        TK_PolyCylinder back;
        ASSERT_EQ(StatusOk, ReadRecord(back, written.bytes, version, 3).status) << version;
        EXPECT_EQ(2, back.axis.count);
        EXPECT_EQ(2, back.point_count) << "the polyhedron's point count";
        EXPECT_TRUE(back.points.empty()) << "the polyhedron holds no points of its own";
        EXPECT_EQ(Three(7), std::vector<float>(back.first_vector, back.first_vector + 3));
        ASSERT_EQ(normals.size(), back.normals.size());
        // Normals are compared within 1e-6 rather than exactly, since they pass through another
        // form on the wire.
        for (size_t i = 0; i < normals.size(); ++i)
            EXPECT_NEAR(normals[i], back.normals[i], 1e-6) << "polar floats from 907 on";
    }
}

TEST(GeometryRecords, ReadingRefusesBadCountsTypesAndLengths) {
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        const char* message;
    };
    // 0x1000001 is 16777217, one above the 16777216 that writing allows, as the area light case
    // below shows. Negative counts and lengths fail with the same messages as counts that are too
    // large.
    const Case cases[] = {
        {"polyline of 0x1000001 points", WireBytes().u8('L').i32(0x1000001), "bad Polypoint count"},
        {"polygon of -1 points", WireBytes().u8('G').i32(-1), "bad Polypoint count"},
        {"area light of -5 points", WireBytes().u8('a').i32(-5), "bad Area Light count"},
        {"text of length -1", WireBytes().u8('T').f32s(Three(0)).u8(255).i32(-1), "bad Text length"},
        {"encoded text of length -7", WireBytes().u8('x').f32s(Three(0)).u8(1).u8(255).i32(-7), "bad Text length"},
        {"font of type 1", WireBytes().u8('f').u8(1).u8(0), "Unknown font type"},
        {"poly-cylinder of 0x1000001 points", WireBytes().u8('Q').i32(0x1000001), "bad TK_PolyCylinder count"},
        {"poly-cylinder of -1 radii", WireBytes().u8('Q').i32(0).i32(-1), "bad TK_PolyCylinder radius_count"},
        {"font data of length -1", WireBytes().u8('f').u8(0).u8(0).u8(0).u8(0).i32(-1), "bad Font data length"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(c.record[0]);
        RecordOutcome read = ReadRecord(h, c.record);
        EXPECT_EQ(StatusFailed, read.status) << c.name;
        EXPECT_EQ(c.message, read.message) << c.name;
    }
}

// Lengths the stream cannot carry are refused before anything is written.
TEST(GeometryRecords, WritingRefusesWhatCannotBeReadBack) {
    struct Case {
        const char* name;
        uint8_t opcode;
        std::function<void(BBaseOpcodeHandler&)> fill;
        const char* message;
    };
    // The lookup case reports itself as a name, as its message shows. A font of type 2 fails on
    // writing just as type 1 fails on reading.
    const Case cases[] = {
        {"font name of 256 bytes", 'f', Fill<TK_Font>([](TK_Font& f) { f.SetNameLength(256); }),
         "Font: name of 256 bytes is longer than 255"},
        {"font lookup of 300 bytes", 'f', Fill<TK_Font>([](TK_Font& f) { f.SetLookupLength(300); }),
         "Font: name of 300 bytes is longer than 255"},
        {"font of type 2", 'f', Fill<TK_Font>([](TK_Font& f) { f.type = 2; }), "Unknown font type"},
        {"font data shorter than its length", 'f', Fill<TK_Font>([](TK_Font& f) { f.data_length = 4; }),
         "array shorter than its count"},
        {"font data of length -1", 'f', Fill<TK_Font>([](TK_Font& f) { f.data_length = -1; }),
         "Font: data length -1 cannot be written (0 to 2147483647)"},
        {"polyline of more points than held", 'L', Fill<TK_Polypoint>([](TK_Polypoint& p) { p.count = 3; }),
         "array shorter than its count"},
        {"area light of 0x1000001 points", 'a', Fill<TK_Area_Light>([](TK_Area_Light& a) { a.count = 0x1000001; }),
         "Area_Light: count 16777217 cannot be written (0 to 16777216)"},
    };
    // The message is compared as well as the status, so each refusal must come from its own check.
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(c.opcode);
        c.fill(h);
        RecordOutcome written = WriteRecord(h);
        EXPECT_EQ(StatusFailed, written.status) << c.name;
        EXPECT_EQ(c.message, written.message) << c.name;
    }
}

// A write or read entered at a stage the record does not have.
TEST(GeometryRecords, StagesThatDoNotExistFail) {
    struct Case {
        uint8_t opcode;
        bool writing;
        const char* message;
    };
    // 'l' and 'T' fail at an unknown stage without setting any message.
    const Case cases[] = {
        {'B', true, "internal error in TK_Bounding::Write"},
        {'b', false, "internal error in TK_Bounding::Read"},
        {'X', true, "internal error in TK_Point::Write"},
        {'|', false, "internal error in TK_Point::Read"},
        {'l', true, ""},
        {'T', false, ""},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(c.opcode);
        y3dtest::BufferSink sink(toolkit, 4096);
        // 99 is a stage that none of these records has.
        h.stage = 99;
        // A write goes through the sink, while a read calls the handler directly with the toolkit.
        OpcodeStatus status = c.writing ? sink.write(h) : h.Read(toolkit);
        EXPECT_EQ(StatusFailed, status) << c.opcode;
        EXPECT_EQ(c.message, toolkit.LastError()) << c.opcode;
    }
}

}  // namespace
