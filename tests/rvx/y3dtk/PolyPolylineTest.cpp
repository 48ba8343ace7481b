// The poly-polyline record: collapsed axes, raw and quantised coordinates,
// leftovers, global quantisation, line-extend decoding and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/TK_PolyPolypoint.h"
#include "tests/rvx/y3dtk/support/Y3DPolyhedronSamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// Bytes, Le32, LeFloat, Join, ReadLe32 and the buffer helpers.
using namespace y3dtest;


// Loads a handler for writing. The point count is the float count divided by three, so one or two
// trailing floats are never counted. primitive_count is kept equal to the number of lengths, so a
// caller never sets the two apart.
void fill(TK_PolyPolypoint& p, const std::vector<float>& points, const std::vector<int32_t>& lengths,
          uint16_t suboptions) {
    p.SetPoints(static_cast<int32_t>(points.size() / 3), points.data());
    p.lengths = lengths;
    p.primitive_count = static_cast<int32_t>(lengths.size());
    p.suboptions = suboptions;
}

// The write status is checked with EXPECT rather than ASSERT, so a failed write still lets the
// caller go on with whatever bytes the sink holds.
Bytes write_record(BStreamFileToolkit& tk, TK_PolyPolypoint& p, size_t buffer = 4096) {
    y3dtest::BufferSink sink(tk, buffer);
    EXPECT_EQ(StatusOk, sink.write(p)) << tk.LastError();
    return sink.bytes();
}

// Reads back a record made by write_record.
OpcodeStatus read_record(BStreamFileToolkit& tk, TK_PolyPolypoint& p, const Bytes& record, size_t piece = 4096) {
    // The reader must see the same version the writer targeted, or version-dependent fields would
    // be parsed in another layout.
    tk.file_version = tk.target_version;
    // Drops the opcode byte, because the handler reads only the operands. They are lent PIECE
    // bytes at a time, so small pieces force the reader to stop and resume mid-record.
    return y3dtest::ReadPieces(p, tk, Bytes(record.begin() + 1, record.end()), piece);
}

// Polylines: (x, y, z) per point.
const std::vector<float> kInPlane = {0, 1, 0, 2, 3, 0, 4, 1, 0, 5, 5, 0, 6, 2, 0, 7, 7, 0, 8, 1, 0};
// y is 2 for the first three points and 7 for the last two. With lengths {3, 2}, each primitive
// therefore has one height while x and z vary per point.
const std::vector<float> kTwoHeights = {0, 2, 1, 1, 2, 3, 2, 2, 5, 0, 7, 1, 3, 7, 2};
// Four points whose coordinates differ on every axis, so nothing can collapse.
const std::vector<float> kEverywhere = {0, 1, 2, 3, 4, 5, 6, 7, 9, 1, 1, 1};
// y is 2.5 at every point, so it collapses to a single value for the whole record.
const std::vector<float> kOneHeight = {0, 2.5f, 1, 1, 2.5f, 3, 2, 2.5f, 5, 0, 2.5f, 1};
// Three points all at the origin, so every axis collapses and no coordinate needs to be written.
const std::vector<float> kOrigin = {0, 0, 0, 0, 0, 0, 0, 0, 0};

// Which axes collapse and how many floats the record writes.
TEST(PolyPolyline, CollapsedAxes) {
    // axes is the collapse bits expected in the suboption word, and floats is the expected
    // float_count. For example, kInPlane has 7 points with z = 0, so only x and y are kept: 7 x 2
    // = 14 floats.
    struct Case {
        const char* name;
        const std::vector<float>& points;
        std::vector<int32_t> lengths;
        uint16_t axes;
        int32_t floats;
    } cases[] = {
        {"three polylines in the plane z = 0", kInPlane, {2, 3, 2}, 0x1000, 14},
        {"two horizontal polylines at two heights", kTwoHeights, {3, 2}, 0x0C00, 10 + 2},
        {"points varying on every axis", kEverywhere, {2, 2}, 0x0000, 12},
        {"one height everywhere", kOneHeight, {3, 1}, 0x0800, 8 + 1},
        {"all at the origin", kOrigin, {1, 2}, 0x1500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        TK_PolyPolypoint p;
        fill(p, c.points, c.lengths, kPolyPolyCounted);
        Bytes b = write_record(tk, p);
        // 0x10 is the poly-polyline opcode.
        ASSERT_EQ(0x10, b[0]);
        // The suboption word is little-endian in bytes 1 and 2, and the counted flag the test
        // asked for must survive next to the collapse bits.
        EXPECT_EQ(c.axes | kPolyPolyCounted, b[1] | b[2] << 8);
        // The header is opcode, two suboption bytes, point count, primitive count and one 4-byte
        // length per primitive. For kInPlane that is 1 + 2 + 4 + 4 + 12 = 23 bytes, and adding 14
        // floats x 4 gives 79 bytes in all.
        const size_t head = 1 + 2 + 4 + 4 + 4 * c.lengths.size();
        EXPECT_EQ(head + 4 * size_t(c.floats), b.size());

        TK_PolyPolypoint r;
        // Three-byte pieces split the 4-byte fields, so every field must resume correctly.
        ASSERT_EQ(StatusOk, read_record(tk, r, b, 3)) << tk.LastError();
        EXPECT_EQ(c.points, r.points);
        EXPECT_EQ(c.lengths, r.lengths);
        // The reader must derive the same float count from the suboptions and lengths as the
        // writer did.
        EXPECT_EQ(c.floats, r.float_count);
    }
}

// Up to 65536 points may collapse on every axis; past that x stays per
// point, so that the record's bytes bound what a reader allocates.
TEST(PolyPolyline, PointsWithoutCoordinatesAreBounded) {
    // Tests one count at the limit of 65536 and one just past it.
    for (int32_t count : {0x10000, 0x10001}) {
        BStreamFileToolkit tk;
        TK_PolyPolypoint p;
        // A single primitive with the single flag writes no primitive count and no length.
        fill(p, std::vector<float>(size_t(count) * 3, 0.0f), {count}, kPolyPolySingle);
        Bytes b = write_record(tk, p);
        const bool bounded = count > 0x10000;
        // b[2] is the high byte of the suboptions. At the limit all three axes collapse (0x15),
        // while one point more keeps x per point (0x14).
        EXPECT_EQ(bounded ? 0x14 : 0x15, b[2]);
        // Header of opcode, suboptions and point count, plus one x float per point once bounded: 7
        // + 4 x 65537 bytes.
        EXPECT_EQ(1 + 2 + 4 + (bounded ? 4 * size_t(count) : 0), b.size());
        TK_PolyPolypoint r;
        ASSERT_EQ(StatusOk, read_record(tk, r, b)) << tk.LastError();
        // Even with no coordinates stored, the reader rebuilds three floats for every point.
        EXPECT_EQ(size_t(count) * 3, r.points.size());
    }
}

TEST(PolyPolyline, TwoHeightsWritePointsThenHeights) {
    BStreamFileToolkit tk;
    TK_PolyPolypoint p;
    fill(p, kTwoHeights, {3, 2}, kPolyPolyCounted);
    Bytes b = write_record(tk, p);
    // Data starts after opcode, suboptions, point count, primitive count and the two 4-byte
    // lengths: 1 + 2 + 4 + 4 + 8 = 19.
    const size_t data = 1 + 2 + 4 + 4 + 8;
    // The per-point part comes first: x and z of the first two points, (0, 1) and (1, 3).
    EXPECT_EQ(Join({LeFloat(0), LeFloat(1), LeFloat(1), LeFloat(3)}), Bytes(b.begin() + data, b.begin() + data + 16));
    // The two per-primitive heights, 2 and 7, close the record.
    EXPECT_EQ(Join({LeFloat(2), LeFloat(7)}), Bytes(b.end() - 8, b.end()));
}

TEST(PolyPolyline, NothingBeforeVersion702) {
    BStreamFileToolkit tk;
    // Below version 702 the record is not written at all, yet the write still reports success.
    tk.target_version = 701;
    TK_PolyPolypoint p;
    fill(p, kEverywhere, {4}, 0);
    y3dtest::BufferSink sink(tk, 4096);
    EXPECT_EQ(StatusOk, sink.write(p));
    EXPECT_TRUE(sink.bytes().empty());
}

// Quantised coordinates: sample bits from the toolkit's point bits; the
// 8-bit form takes three bytes per point; leftovers are one plain float or
// a packed block of their own.
TEST(PolyPolyline, QuantisedForms) {
    // point_bits is the toolkit's total for three axes, and data_length is the expected packed
    // byte count. For example, kEverywhere at 36 bits uses 12 bits x 12 samples = 144 bits, or 18
    // bytes, stored as 20 bytes (five 4-byte words). At 24 bits the same 12 samples take 96 bits,
    // exactly 12 bytes.
    struct Case {
        const char* name;
        const std::vector<float>& points;
        std::vector<int32_t> lengths;
        int32_t point_bits;
        int32_t data_length;
        Bytes tail;  // the record's last bytes
    } cases[] = {
        {"8 bits, no collapsed axis", kEverywhere, {2, 2}, 24, 12, {}},
        {"12 bits, no collapsed axis", kEverywhere, {2, 2}, 36, 20, {}},
        {"one leftover", kOneHeight, {3, 1}, 36, 12, LeFloat(2.5f)},
        {"leftovers of two heights", kTwoHeights, {3, 2}, 36, 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        tk.point_bits = c.point_bits;
        TK_PolyPolypoint p;
        // Counted lengths keep the header size a plain function of the primitive count, so offsets
        // below can be computed.
        fill(p, c.points, c.lengths, kPolyPolyQuantized | kPolyPolyCounted);
        // A 5-byte buffer makes the writer stop and resume inside the packed data.
        Bytes b = write_record(tk, p, 5);
        const size_t head = 1 + 2 + 4 + 4 + 4 * c.lengths.size();
        // Scheme byte 1 follows the lengths.
        ASSERT_EQ(1, b[head]) << "scheme";
        // The box holds a minimum and a maximum float for each component that still varies per
        // point. Read after the write, components reflects the collapsed axes: 3 for kEverywhere,
        // 2 for the others.
        const size_t box = 4 * 2 * size_t(p.components);
        // Sample bits are a third of point_bits: 24 gives 8 and 36 gives 12.
        EXPECT_EQ(c.point_bits / 3, ReadLe32(b, head + 1 + box));
        EXPECT_EQ(c.data_length, ReadLe32(b, head + 1 + box + 4));
        // Offset just past the packed per-point data, where any leftovers begin.
        const size_t after = head + 1 + box + 8 + c.data_length;
        if (!c.tail.empty()) {
            EXPECT_EQ(c.tail, Bytes(b.begin() + after, b.end()));
        }
        // Two leftovers (the heights 2 and 7 of kTwoHeights) get a packed block of their own: a
        // scheme byte, a box minimum and maximum, then the data length.
        if (p.leftover_count >= 2) {
            EXPECT_EQ(1, b[after]);
            EXPECT_EQ(LeFloat(2), Bytes(b.begin() + after + 1, b.begin() + after + 5)) << "leftover box minimum";
            // Two 12-bit leftovers make 24 bits, which fit in one 4-byte word.
            EXPECT_EQ(4, ReadLe32(b, after + 9)) << "two 12-bit leftovers in one word";
        }
        TK_PolyPolypoint r;
        // Two-byte pieces also cover resumption inside the leftover block.
        ASSERT_EQ(StatusOk, read_record(tk, r, b, 2)) << tk.LastError();
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_NEAR(c.points[i], r.points[i], 9.0 / ((1 << (c.point_bits / 3)) - 1) + 1e-6) << i;
    }
}

// Under global quantisation the per-point box is the global bounds of the
// axes that vary, and is not written; with two or more leftovers, which
// would have no box, the record does not claim it.
TEST(PolyPolyline, GlobalQuantisation) {
    // Global bounds are x in [-10, 10], y in [-20, 20] and z in [-30, 30].
    const float bounds[6] = {-10, -20, -30, 10, 20, 30};
    // global tells whether the written record keeps the global bit. kTwoHeights has two leftovers,
    // so it does not.
    struct Case {
        const std::vector<float>& points;
        std::vector<int32_t> lengths;
        bool global;
    } cases[] = {
        {kInPlane, {2, 3, 2}, true},
        {kOneHeight, {3, 1}, true},
        {kTwoHeights, {3, 2}, false},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit tk;
        tk.SetGlobalBounds(bounds);
        tk.point_bits = 36;
        TK_PolyPolypoint p;
        fill(p, c.points, c.lengths, kPolyPolyQuantized | kPolyPolyCounted | kPolyPolyGlobal);
        Bytes b = write_record(tk, p);
        // The global bit is read from the low suboption byte.
        EXPECT_EQ(c.global, (b[1] & kPolyPolyGlobal) != 0);
        if (c.global) {
            // The box used is the global one, so the first minimum is x's -10 rather than the
            // points' own minimum of 0.
            EXPECT_EQ(-10.0f, p.box[0]);
            // Minima come first, then maxima, so box[components + 1] is the second varying axis's
            // maximum. That is y's 20 when y varies (kInPlane), or z's 30 when y has collapsed
            // (kOneHeight).
            EXPECT_EQ(p.AxisMode(1) == kAxisVaries ? 20.0f : 30.0f, p.box[p.components + 1]);
        }
        TK_PolyPolypoint r;
        ASSERT_EQ(StatusOk, read_record(tk, r, b)) << tk.LastError();
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_NEAR(c.points[i], r.points[i], 60.0 / 4095) << i;

        // A toolkit with no global bounds must refuse a record that relies on them.
        BStreamFileToolkit bare;
        TK_PolyPolypoint unbounded;
        if (c.global) {
            EXPECT_EQ(StatusFailed, read_record(bare, unbounded, b));
            EXPECT_EQ(
                "error in TK_PolyPolypoint::read_compressed_points: global quantization requested without bounding",
                bare.LastError());
        }
    }
    // A stream that claims the global box for several leftovers gives no
    // box for them.
    BStreamFileToolkit bounded;
    bounded.SetGlobalBounds(bounds);
    TK_PolyPolypoint r;
    // Hand-built record that sets the global bit while its collapsed axes leave several leftovers.
    // The reader must fail on reaching the leftovers.
    Bytes foreign = Join({{0x10, 0x0B, 0x0E}, Le32(2), Le32(2), Le32(1), Le32(1), {1}, Le32(8), Le32(4), Le32(0), {1}});
    EXPECT_EQ(StatusFailed, read_record(bounded, r, foreign));
    EXPECT_EQ("error in TK_PolyPolypoint::read_trivial_leftovers: global quantization leaves no box",
              bounded.LastError());

    // An older target, or no bounds, writes the box after all.
    BStreamFileToolkit old;
    // At target 805 the written record drops the global bit even though bounds are set.
    old.target_version = 805;
    old.SetGlobalBounds(bounds);
    TK_PolyPolypoint p;
    fill(p, kEverywhere, {4}, kPolyPolyQuantized | kPolyPolyCounted | kPolyPolyGlobal);
    EXPECT_EQ(0, write_record(old, p)[1] & kPolyPolyGlobal);
}

// Lengths: one primitive writes none, a count is written when asked or
// when a reader stopping at the point count would lose empty primitives.
TEST(PolyPolyline, LengthForms) {
    // asked is the suboptions handed to the writer, written is the low nibble it actually emits,
    // and length_bytes is what sits between the point count and the 48 bytes of kEverywhere. The
    // trailing-empty case needs a count: an uncounted reader stops once the lengths reach the 4
    // points and would miss the final 0.
    struct Case {
        const char* name;
        std::vector<int32_t> lengths;
        uint16_t asked, written;
        size_t length_bytes;
    } cases[] = {
        {"one primitive", {4}, kPolyPolySingle | kPolyPolyCounted, kPolyPolySingle, 0},
        {"single asked for two", {1, 3}, kPolyPolySingle, 0, 8},
        {"counted", {1, 3}, kPolyPolyCounted, kPolyPolyCounted, 12},
        {"uncounted", {1, 3}, 0, 0, 8},
        {"trailing empty primitive", {4, 0}, 0, kPolyPolyCounted, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        TK_PolyPolypoint p;
        fill(p, kEverywhere, c.lengths, c.asked);
        Bytes b = write_record(tk, p);
        EXPECT_EQ(c.written, b[1] & 0x0F);
        // Opcode, suboptions and point count (7 bytes), plus the length bytes, plus 12 floats.
        EXPECT_EQ(1 + 2 + 4 + c.length_bytes + 48, b.size());
        TK_PolyPolypoint r;
        // One-byte pieces are the harshest resumption case.
        ASSERT_EQ(StatusOk, read_record(tk, r, b, 1)) << tk.LastError();
        EXPECT_EQ(c.lengths, r.lengths);
        EXPECT_EQ(kEverywhere, r.points);
        // Executing the read record must emit one key per primitive, empty ones included.
        EXPECT_EQ(StatusOk, r.Execute(tk));
        EXPECT_EQ(int32_t(c.lengths.size()), tk.LastKeyCount()) << "one key per primitive";
    }
}

// With the tagging flag the record's last keys are tagged after it; without
// it nothing follows the coordinates.
TEST(PolyPolyline, TaggedWhenAsked) {
    for (uint32_t flags : {0u, kWriteFlagTagging}) {
        BStreamFileToolkit tk;
        tk.write_flags = flags;
        // The tag that follows the record concerns the toolkit's last key, set here to 41.
        tk.SetLastKey(41);
        TK_PolyPolypoint p;
        fill(p, kEverywhere, {4}, kPolyPolySingle);
        Bytes b = write_record(tk, p);
        // The single form has no primitive count and no lengths: 7 header bytes plus 12 floats.
        const size_t record = 1 + 2 + 4 + 48;
        ASSERT_EQ(record + (flags ? 1 : 0), b.size()) << flags;
        if (flags) {
            // The one byte added after the record is 'q'.
            EXPECT_EQ('q', b.back());
        }
    }
}

// Scheme 6, line-extend coded: read as the format defines it.
TEST(PolyPolyline, LineExtendScheme) {
    std::vector<float> points;
    for (int i = 0; i < 9; ++i)
        points.insert(points.end(), {float(i), float(i * i) * 0.1f, 3.0f});
    // Box of x in [0, 8] and y in [0, 6.4], where 6.4 is 8 squared times 0.1.
    const float box[4] = {0, 0, 8, 6.4f};
    // Four bits is the coarsest case and 31 the widest, a shift that would overflow a plain int
    // below.
    for (int32_t bits : {4, 12, 31}) {
        std::vector<float> xy;
        for (int i = 0; i < 9; ++i)
            xy.insert(xy.end(), {points[i * 3], points[i * 3 + 1]});
        // Only x and y go through the line-extend coder, because z is stored apart as one float.
        Bytes data = y3dtest::EncodeLineExtend(xy.data(), 9, 2, box, bits);
        // The record is built by hand because, per the corpus notes, the toolkit's writer does not
        // produce scheme 6. It holds the point count 9, scheme 6, the 2-D box, sample bits, data
        // length and the data, with the collapsed z of 3.0 last.
        Bytes record = Join({{0x10}, {uint8_t(kPolyPolyQuantized | kPolyPolySingle), 0x20}, Le32(9), {6},
                            LeFloat(box[0]), LeFloat(box[1]), LeFloat(box[2]), LeFloat(box[3]), Le32(bits),
                            Le32(int32_t(data.size())),
                            data, LeFloat(3.0f)});
        BStreamFileToolkit tk;
        TK_PolyPolypoint r;
        // Three-byte pieces make the reader resume inside the coded data.
        ASSERT_EQ(StatusOk, read_record(tk, r, record, 3)) << bits << ": " << tk.LastError();
        ASSERT_EQ(points.size(), r.points.size());
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR(points[i], r.points[i], 8.0 / ((int64_t(1) << bits) - 1) + 1e-5) << bits << " " << i;
        // Index 24 is x of the ninth point, whose value 8 equals the box maximum and must come
        // back exactly.
        EXPECT_EQ(8.0f, r.points[24]) << "the largest sample is the box maximum";
    }
}

// Records a reader must refuse, with their messages.
TEST(PolyPolyline, BadInputIsRefused) {
    // record excludes the opcode, since ReadPieces is handed operands only.
    struct Case {
        const char* name;
        Bytes record;  // after the opcode
        const char* message;
    } cases[] = {
        {"negative counted length", Join({{0x02, 0}, Le32(3), Le32(2), Le32(4), Le32(-1)}),
         "TK_PolyPolypoint: negative primitive length"},
        {"counted lengths short of the points", Join({{0x02, 0}, Le32(3), Le32(2), Le32(1), Le32(1)}),
         "TK_PolyPolypoint: primitive lengths do not add up to the point count"},
        {"uncounted lengths past the points", Join({{0, 0}, Le32(3), Le32(2), Le32(2)}),
         "TK_PolyPolypoint: primitive lengths run past the point count"},
        {"negative uncounted length", Join({{0, 0}, Le32(3), Le32(-2)}), "TK_PolyPolypoint: negative primitive length"},
        {"no primitives", Join({{0x02, 0}, Le32(0), Le32(0)}),
         "internal error: m_primitive count must be initialized prior to calling "
         "TK_PolyPolypoint::figure_m_points_num_floats"},
        {"huge point count", Join({{0x04, 0}, Le32(0x7FFFFFFF)}), "PolyPolyline: bad point count 2147483647"},
        {"many points without coordinates", Join({{0x04, 0x15}, Le32(0x10001)}),
         "TK_PolyPolypoint: too many points without a coordinate in the record"},
        {"unknown scheme", Join({{0x05, 0}, Le32(1), {9}}), "unhandled compression scheme in TK_PolyPolypoint::Read"},
        {"line-extend samples of 33 bits",
         Join({{0x05, 0}, Le32(1), {6}, Bytes(24, 0), Le32(32), Le32(8), Bytes(8, 0)}),
         "bad line-extend sample layout in TK_PolyPolypoint::Read"},
        {"packed data shorter than its points",
         Join({{0x05, 0}, Le32(4), {1}, Bytes(24, 0), Le32(12), Le32(4), Le32(0)}),
         "packed data shorter than its sample count"},
        {"sample bits of zero", Join({{0x05, 0}, Le32(4), {1}, Bytes(24, 0), Le32(0), Le32(4), Le32(0)}),
         "bad quantized sample layout"},
        {"negative data length", Join({{0x05, 0}, Le32(4), {1}, Bytes(24, 0), Le32(12), Le32(-8)}),
         "PolyPolyline: bad data length -8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BStreamFileToolkit tk;
        TK_PolyPolypoint r;
        // These reads leave file_version as the toolkit sets it, unlike read_record, and use
        // 2-byte pieces.
        EXPECT_EQ(StatusFailed, y3dtest::ReadPieces(r, tk, c.record, 2));
        EXPECT_EQ(c.message, tk.LastError());
    }
}

}  // namespace
