// NURBS curves and surfaces: option bits from the fillers, the record
// layouts, trim lists and collections, the version gate and bad input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

using y3dtest::FillTrim;
using y3dtest::ReadRecord;
using y3dtest::RecordOutcome;
using y3dtest::WireBytes;
using y3dtest::WriteRecord;

// Arithmetic run with step 0.5, e.g. Counted(4, 1) is 1, 1.5, 2, 2.5.
std::vector<float> Counted(size_t n, float first) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = first + 0.5f * static_cast<float>(i);
    return v;
}

// A surface of 2 x 1 control points without weights or knots, and its
// bytes up to the trims.
void PlainSurface(TK_NURBS_Surface& s, uint8_t options) {
    std::vector<float> points = Counted(6, 1.0f);
    // 2 x 1 control points of three floats each make 6 floats.
    ASSERT_EQ(StatusOk, s.AssignSurface(1, 0, 2, 1, points.data(), nullptr, nullptr, nullptr));
    // The options are set after AssignSurface, so they are exactly the given bits.
    s.options = options;
}

WireBytes PlainSurfaceBytes(uint8_t options) {
    // Opcode, options, two degree bytes, the u and v counts, then the points, matching
    // PlainSurface.
    return std::move(WireBytes().u8('A').u8(options).u8(1).u8(0).i32(2).i32(1).f32s(Counted(6, 1.0f)));
}

// A polyline trim has type, options, count and then count u,v pairs; the first value is `tag`,
// which Tags reads back.
WireBytes PolylineTrimBytes(int32_t count, float tag, uint8_t options = 0) {
    std::vector<float> points(static_cast<size_t>(count) * 2);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = tag + 0.125f * static_cast<float>(i);
    return std::move(WireBytes().u8(HT_NURBS_Trim::kPolyline).u8(options).i32(count).f32s(points));
}

// The first u of each trim of a list, in list order.
std::vector<float> Tags(const HT_NURBS_Trim* trim) {
    std::vector<float> tags;
    for (; trim; trim = trim->next.get())
        tags.push_back(trim->points.empty() ? -1.0f : trim->points[0]);
    return tags;
}

TEST(NurbsCurve, AssignCurveSetsOptionsFromWhatItIsGiven) {
    struct Case {
        const char* name;
        bool weights, knots;
        float start, end;
        uint8_t options;
    };
    // Weights set 0x01, knots 0x02, a start other than 0 sets 0x04 and an end other than 1 sets
    // 0x08.
    const Case cases[] = {
        {"knots only", false, true, 0.0f, 1.0f, 0x02},
        {"weights only", true, false, 0.0f, 1.0f, 0x01},
        {"start", false, false, 0.25f, 1.0f, 0x04},
        {"end", false, false, 0.0f, 0.5f, 0x08},
        {"everything", true, true, 0.1f, 0.9f, 0x0F},
    };
    std::vector<float> points = Counted(12, 0), weights = Counted(4, 1), knots = Counted(8, 0);
    for (const Case& c : cases) {
        TK_NURBS_Curve curve;
        ASSERT_EQ(StatusOk, curve.AssignCurve(3, 4, points.data(), c.weights ? weights.data() : nullptr,
                                              c.knots ? knots.data() : nullptr, c.start, c.end));
        EXPECT_EQ(c.options, curve.options) << c.name;
        // Eight knots, 4 points plus degree 3 plus 1, with or without given knots.
        EXPECT_EQ(8, curve.knot_count) << c.name;
    }
    // Bits are added, never cleared.
    TK_NURBS_Curve curve;
    curve.AssignCurve(1, 2, nullptr, weights.data(), nullptr, 0.5f, 1.0f);
    // The second call passes no weights and a start of 0, yet 0x01 and 0x04 from the first call
    // remain.
    curve.AssignCurve(1, 2, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_EQ(0x05, curve.options);
    EXPECT_EQ(StatusFailed, curve.AssignCurve(1, -1, nullptr, nullptr, nullptr, 0, 1));
}

TEST(NurbsCurve, KnotsOnlyCurveCarriesEightKnotsAndNoParameters) {
    std::vector<float> points = Counted(12, 0), knots = Counted(8, 10);
    TK_NURBS_Curve curve;
    curve.AssignCurve(3, 4, points.data(), nullptr, knots.data(), 0.0f, 1.0f);
    RecordOutcome written = WriteRecord(curve);
    ASSERT_EQ(StatusOk, written.status) << written.message;
    // Degree 3, count 4, 12 point floats, 8 knots; start 0 and end 1 are not written.
    EXPECT_EQ(std::vector<uint8_t>(WireBytes().u8('N').u8(0x02).u8(3).i32(4).f32s(points).f32s(knots)), written.bytes);
}

TEST(NurbsCurve, ParametersThatDoNotTravelTakeTheirDefaults) {
    std::vector<float> points = Counted(6, 0), weights = {2, 3};
    TK_NURBS_Curve source;
    source.AssignCurve(1, 2, points.data(), weights.data(), nullptr, 0.0f, 0.75f);
    RecordOutcome written = WriteRecord(source);
    // 0x09 is weights plus end: the start of 0 is left out, the end of 0.75 follows the weights.
    EXPECT_EQ(std::vector<uint8_t>(WireBytes().u8('N').u8(0x09).u8(1).i32(2).f32s(points).f32s(weights).f32(0.75f)),
              written.bytes);
    TK_NURBS_Curve back;
    ASSERT_EQ(StatusOk, ReadRecord(back, written.bytes).status);
    EXPECT_EQ(weights, back.weights);
    EXPECT_EQ(0.0f, back.start);
    EXPECT_EQ(0.75f, back.end);

    // Read over a handler that held other values, without clearing it.
    TK_NURBS_Curve held;
    held.start = 3.0f;
    held.end = 5.0f;
    // Options 0, degree 1, 2 points, so neither start nor end is in the record.
    std::vector<uint8_t> operands = WireBytes().u8(0).u8(1).i32(2).f32s(points);
    BStreamFileToolkit toolkit;
    ASSERT_EQ(StatusOk, y3dtest::ReadPieces(held, toolkit, operands, 1));
    // Reading resets the absent parameters to 0 and 1 rather than keeping 3 and 5.
    EXPECT_EQ(0.0f, held.start);
    EXPECT_EQ(1.0f, held.end);
    EXPECT_EQ(points, held.control_points);
}

TEST(NurbsSurface, NothingIsWrittenBefore650) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, 0);
    // Targets below 650 succeed but put out no bytes.
    for (int32_t target : {600, 649}) {
        RecordOutcome written = WriteRecord(surface, target);
        EXPECT_EQ(StatusOk, written.status);
        EXPECT_TRUE(written.bytes.empty()) << target;
    }
    EXPECT_EQ(std::vector<uint8_t>(PlainSurfaceBytes(0)), WriteRecord(surface, 650).bytes);
}

TEST(NurbsSurface, WeightsAndKnotVectorsFollowThePoints) {
    // Degrees 2 and 1 with 3 x 2 points: 18 point floats, 6 weights, 3 + 2 + 1 = 6 u knots and 2 +
    // 1 + 1 = 4 v knots.
    std::vector<float> points = Counted(18, 0), weights = Counted(6, 1), u_knots = Counted(6, 0), v_knots = {0, 0.5f, 1, 2};
    TK_NURBS_Surface surface;
    ASSERT_EQ(StatusOk,
              surface.AssignSurface(2, 1, 3, 2, points.data(), weights.data(), u_knots.data(), v_knots.data()));
    EXPECT_EQ(0x03, surface.options);
    RecordOutcome written = WriteRecord(surface);
    const std::vector<uint8_t> expected =
        WireBytes().u8('A').u8(0x03).u8(2).u8(1).i32(3).i32(2).f32s(points).f32s(weights).f32s(u_knots).f32s(v_knots);
    EXPECT_EQ(expected, written.bytes);
    TK_NURBS_Surface back;
    ASSERT_EQ(StatusOk, ReadRecord(back, expected, 1000, 5).status);
    EXPECT_EQ(points, back.control_points);
    EXPECT_EQ(weights, back.weights);
    EXPECT_EQ(u_knots, back.u_knots);
    EXPECT_EQ(v_knots, back.v_knots);
}

TEST(NurbsSurface, TrimBitWithoutTrimsWritesOneZeroByte) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    // With the trim bit set, an empty trim list still ends with its 0 byte.
    EXPECT_EQ(std::vector<uint8_t>(PlainSurfaceBytes(TK_NURBS_Surface::kTrims).u8(0)), WriteRecord(surface).bytes);
}

// A surface holds the trims it reads in the reverse of file order.
TEST(NurbsSurface, TrimsComeBackReversedAndTwoRoundTripsRestoreTheStream) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    // AddTrim puts each new trim at the head, so adding 3, 2, 1 gives the list 1, 2, 3.
    for (float tag : {3.0f, 2.0f, 1.0f})  // A (1), B (2), C (3): the last added comes first
        FillTrim(*surface.AddTrim(HT_NURBS_Trim::kPolyline), 2, tag);
    EXPECT_EQ((std::vector<float>{1, 2, 3}), Tags(surface.trims.get()));
    const std::vector<uint8_t> abc = PlainSurfaceBytes(TK_NURBS_Surface::kTrims)
                                         .raw(PolylineTrimBytes(2, 1))
                                         .raw(PolylineTrimBytes(2, 2))
                                         .raw(PolylineTrimBytes(2, 3))
                                         .u8(0);
    ASSERT_EQ(abc, WriteRecord(surface).bytes);

    TK_NURBS_Surface once;
    // Reading also adds each trim at the head, so file order 1, 2, 3 comes back as 3, 2, 1.
    ASSERT_EQ(StatusOk, ReadRecord(once, abc, 1000, 1).status);
    EXPECT_EQ((std::vector<float>{3, 2, 1}), Tags(once.trims.get()));
    // Rewind lets the same handler write after reading.
    once.Rewind();
    const std::vector<uint8_t> cba = WriteRecord(once).bytes;
    EXPECT_EQ(std::vector<uint8_t>(PlainSurfaceBytes(TK_NURBS_Surface::kTrims)
                                       .raw(PolylineTrimBytes(2, 3))
                                       .raw(PolylineTrimBytes(2, 2))
                                       .raw(PolylineTrimBytes(2, 1))
                                       .u8(0)),
              cba);

    // A second read reverses the order again, giving back the first stream.
    TK_NURBS_Surface twice;
    ASSERT_EQ(StatusOk, ReadRecord(twice, cba).status);
    twice.Rewind();
    EXPECT_EQ(abc, WriteRecord(twice).bytes);
}

TEST(NurbsSurface, CollectionKeepsItsMembersInOrderAndEndsWithItsOwnZero) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    FillTrim(*surface.AddTrim(HT_NURBS_Trim::kPolyline), 1, 9.0f);
    // The collection is added last, so it heads the list and is written before the polyline 9.
    HT_NURBS_Trim* collection = surface.AddTrim(HT_NURBS_Trim::kCollection);
    collection->sub_trims = std::make_unique<HT_NURBS_Trim>(HT_NURBS_Trim::kPolyline);
    FillTrim(*collection->sub_trims, 2, 1.0f);
    collection->sub_trims->next = std::make_unique<HT_NURBS_Trim>(HT_NURBS_Trim::kPolyline);
    FillTrim(*collection->sub_trims->next, 3, 2.0f);
    // A collection's members are written in their own order, followed by a 0 that closes the
    // collection before the next top-level trim.
    const std::vector<uint8_t> expected = PlainSurfaceBytes(TK_NURBS_Surface::kTrims)
                                              .u8(HT_NURBS_Trim::kCollection)
                                              .u8(0)
                                              .raw(PolylineTrimBytes(2, 1))
                                              .raw(PolylineTrimBytes(3, 2))
                                              .u8(0)  // the collection's end
                                              .raw(PolylineTrimBytes(1, 9))
                                              .u8(0);  // the surface's end
    ASSERT_EQ(expected, WriteRecord(surface, 1000, 0, 3).bytes);

    TK_NURBS_Surface back;
    ASSERT_EQ(StatusOk, ReadRecord(back, expected, 1000, 1).status);
    // The top level comes back reversed (9 first, then the collection as -1), while the members
    // keep their order.
    EXPECT_EQ((std::vector<float>{9, -1}), Tags(back.trims.get()));
    const HT_NURBS_Trim* read_collection = back.trims->next.get();
    ASSERT_EQ(HT_NURBS_Trim::kCollection, read_collection->type);
    EXPECT_EQ((std::vector<float>{1, 2}), Tags(read_collection->sub_trims.get()));
}

TEST(NurbsSurface, CurveTrimCarriesDegreeWeightsAndKnotsPolylineNone) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    HT_NURBS_Trim* polyline = surface.AddTrim(HT_NURBS_Trim::kPolyline);
    FillTrim(*polyline, 2, 4.0f);
    // These bits are written as 0x06 for the polyline, but no degree, weights or knots follow
    // them.
    polyline->options = HT_NURBS_Trim::kWeights | HT_NURBS_Trim::kKnots;
    polyline->degree = 3;
    HT_NURBS_Trim* curve = surface.AddTrim(HT_NURBS_Trim::kCurve);
    FillTrim(*curve, 3, 5.0f);
    // The curve trim, added last, comes first: options 0x06, 3 points, degree 2, 3 weights and 3 +
    // 2 + 1 = 6 knots.
    const std::vector<uint8_t> expected = PlainSurfaceBytes(TK_NURBS_Surface::kTrims)
                                              .u8(HT_NURBS_Trim::kCurve)
                                              .u8(0x06)
                                              .i32(3)
                                              .f32s({5.0f, 5.125f, 5.25f, 5.375f, 5.5f, 5.625f})
                                              .u8(2)
                                              .f32s({1.0f, 1.25f, 1.5f})
                                              .f32s({0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f})
                                              .raw(PolylineTrimBytes(2, 4, 0x06))
                                              .u8(0);
    EXPECT_EQ(expected, WriteRecord(surface).bytes);
}

TEST(NurbsSurface, ReadingRefusesBadCountsTypesAndNesting) {
    // Builds `depth` nested empty collections, then one 0 for each collection plus one for the
    // surface.
    auto nested = [](int depth) {
        WireBytes bytes = PlainSurfaceBytes(TK_NURBS_Surface::kTrims);
        for (int i = 0; i < depth; ++i)
            bytes.u8(HT_NURBS_Trim::kCollection).u8(0);
        for (int i = 0; i <= depth; ++i)
            bytes.u8(0);
        return std::move(bytes.bytes);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        OpcodeStatus status;
        const char* message;
    };
    // 0x1001 x 0x1000 is 0x1001000, just over the 16777216-point limit; 0x10000 x 0x10001
    // overflows 32 bits and must still fail; 0x1000001 trim points is one over the limit.
    const Case cases[] = {
        {"negative u and v", WireBytes().u8('A').u8(0).u8(1).u8(1).i32(-2).i32(-3), StatusFailed,
         "bad NURBS Surface count"},
        {"u x v over the limit", WireBytes().u8('A').u8(0).u8(1).u8(1).i32(0x1001).i32(0x1000), StatusFailed,
         "bad NURBS Surface count"},
        {"u x v past 32 bits", WireBytes().u8('A').u8(0).u8(1).u8(1).i32(0x10000).i32(0x10001), StatusFailed,
         "bad NURBS Surface count"},
        {"trim type 4 in the list", PlainSurfaceBytes(TK_NURBS_Surface::kTrims).u8(4), StatusFailed,
         "Unknown trim type"},
        {"trim type 4 in a collection", PlainSurfaceBytes(TK_NURBS_Surface::kTrims).u8(3).u8(0).u8(4), StatusFailed,
         "Unknown trim type"},
        {"trim of 0x1000001 points", PlainSurfaceBytes(TK_NURBS_Surface::kTrims).u8(1).u8(0).i32(0x1000001),
         StatusFailed, "bad NURBS Trim count"},
        {"curve of -1 points", WireBytes().u8('N').u8(0).u8(2).i32(-1), StatusFailed, "bad NURBS Curve count"},
        {"collections 64 deep", nested(64), StatusOk, ""},
        {"collections 65 deep", nested(65), StatusFailed, "NURBS trim collections nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        // The first byte picks the handler, so one loop tests curves and surfaces.
        BBaseOpcodeHandler& h = *toolkit.GetOpcodeHandler(c.record[0]);
        RecordOutcome read = ReadRecord(h, c.record);
        EXPECT_EQ(c.status, read.status) << c.name;
        EXPECT_EQ(c.message, read.message) << c.name;
        // Accepted records must write back byte for byte.
        if (c.status == StatusOk) {
            h.Rewind();
            EXPECT_EQ(c.record, WriteRecord(h).bytes) << c.name;
        }
    }
}

TEST(NurbsSurface, WritingRefusesWhatCannotBeReadBack) {
    TK_NURBS_Surface surface;
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    surface.u_count = -2;
    surface.v_count = -3;
    RecordOutcome written = WriteRecord(surface);
    EXPECT_EQ(StatusFailed, written.status);
    EXPECT_EQ("NURBS_Surface: counts -2 x -3 cannot be written (0 to 16777216 points)", written.message);
    EXPECT_TRUE(written.bytes.empty());

    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    // Trim type 0 has no layout, so writing stops with the same message a reader gives.
    surface.AddTrim(0);
    written = WriteRecord(surface);
    EXPECT_EQ("Unknown trim type", written.message);

    // A hand-built chain of collections one level deeper than a reader takes.
    surface.ClearState();
    PlainSurface(surface, TK_NURBS_Surface::kTrims);
    HT_NURBS_Trim* trim = surface.AddTrim(HT_NURBS_Trim::kCollection);
    // This adds kMaxLevel more collections below the first, one level past what the reader allows.
    for (int level = 2; level <= HT_NURBS_Trim::kMaxLevel + 1; ++level) {
        trim->sub_trims = std::make_unique<HT_NURBS_Trim>(HT_NURBS_Trim::kCollection);
        trim = trim->sub_trims.get();
    }
    written = WriteRecord(surface);
    EXPECT_EQ(StatusFailed, written.status);
    EXPECT_EQ("NURBS trim collections nested deeper than 64 levels", written.message);
}

// A stream may hold any number of trims; destroying the list must not take
// one nested call per trim.
TEST(NurbsSurface, LongTrimListIsReadAndFreed) {
    const int32_t kTrimCount = 200000;
    WireBytes bytes = PlainSurfaceBytes(TK_NURBS_Surface::kTrims);
    // Each trim is six bytes: type, options and a point count of 0.
    for (int32_t i = 0; i < kTrimCount; ++i)
        bytes.u8(HT_NURBS_Trim::kPolyline).u8(0).i32(0);
    bytes.u8(0);
    TK_NURBS_Surface surface;
    ASSERT_EQ(StatusOk, ReadRecord(surface, bytes).status);
    int32_t count = 0;
    for (const HT_NURBS_Trim* t = surface.trims.get(); t; t = t->next.get())
        ++count;
    EXPECT_EQ(kTrimCount, count);
    // Freeing 200000 trims here must not recurse once per trim.
    surface.ClearState();
    EXPECT_EQ(nullptr, surface.trims);
}

}  // namespace
