// The drawing database: keys, tables, blocks, entity lists and handles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/addin/dxf/DxfTestUtil.h"
#include "tests/y2d/FixedMeasurer.h"

namespace {

using dxftest::Drawing;

dxf_ltype_record ltype(const char* name) {
    // The record is zeroed first, and snprintf truncates a name longer than the field while always
    // ending it with a terminator, so every byte after the name stays zero.
    dxf_ltype_record r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    return r;
}

// ltypeKey must be the key of a line type already in the drawing; the refusals test shows a layer
// naming an unknown key is not added.
dxf_layer_record layer(const char* name, int32_t ltypeKey) {
    dxf_layer_record r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.colour = 7;
    r.ltype_key = ltypeKey;
    return r;
}

// Zero-initialised apart from kind, colour and line-type scale, so the key, hidden flag and
// prev_offset start at 0 and the drawing fills in what it owns.
dxf_entity_header header(uint16_t kind) {
    dxf_entity_header h{};
    h.kind = kind;
    h.colour = 256;
    h.ltype_scale = 1;
    return h;
}

// Adds a line from (x, 0) to (x + 1, 0) to the given block (0 is the drawing's own entity list)
// and returns its key, or 0 when the add is refused.
int32_t addLine(const Drawing& d, int32_t block, double x) {
    dxf_line line{};
    line.x1 = x;
    line.x2 = x + 1;
    const dxf_entity_header h = header(DXF_ENTITY_LINE);
    return dxf_entity_add(d.get(), block, &h, &line);
}

TEST(DxfDrawing, KeysStartAt16AndAreSharedByAllRecords) {
    Drawing d;
    const dxf_ltype_record lt = ltype("CONTINUOUS");
    EXPECT_EQ(dxf_table_add(d.get(), DXF_TABLE_LTYPE, &lt), 16);
    EXPECT_EQ(addLine(d, 0, 0), 17);
    dxf_block_record block{};
    std::snprintf(block.name, sizeof block.name, "B");
    EXPECT_EQ(dxf_block_add(d.get(), &block), 18);
    EXPECT_EQ(addLine(d, 18, 0), 19);
    EXPECT_EQ(addLine(d, 99, 0), 0);  // no such block
}

// Each refusal returns 0 and leaves the table as it was, which is why the count of 128 layers
// further down still holds after the two refused adds.
TEST(DxfDrawing, TableRefusals) {
    Drawing d;
    const dxf_ltype_record lt = ltype("CONTINUOUS");
    const int32_t ltKey = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &lt);
    dxf_layer_record l = layer("0", ltKey);
    ASSERT_NE(dxf_table_add(d.get(), DXF_TABLE_LAYER, &l), 0);
    // The layer is refused the second time because its name is already in the table, even though
    // the record is otherwise identical.
    EXPECT_EQ(dxf_table_add(d.get(), DXF_TABLE_LAYER, &l), 0);  // same name
    l = layer("missing ltype", 12345);
    EXPECT_EQ(dxf_table_add(d.get(), DXF_TABLE_LAYER, &l), 0);
    // Layer "0" plus L1..L127 fill the layer table to 128 entries, so the next add must fail.
    for (int i = 1; i < 128; ++i) {
        l = layer(("L" + std::to_string(i)).c_str(), ltKey);
        ASSERT_NE(dxf_table_add(d.get(), DXF_TABLE_LAYER, &l), 0) << i;
    }
    l = layer("L128", ltKey);
    EXPECT_EQ(dxf_table_add(d.get(), DXF_TABLE_LAYER, &l), 0);  // the 129th
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LAYER).size(), 128u);
    dxf_dimstyle_record ds{};
    // The dimension-style table fills at 64 records, half the layer table's size.
    for (int i = 0; i < 64; ++i) {
        std::snprintf(ds.name, sizeof ds.name, "D%d", i);
        ASSERT_NE(dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &ds), 0);
    }
    std::snprintf(ds.name, sizeof ds.name, "D64");
    EXPECT_EQ(dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &ds), 0);  // the 65th
    EXPECT_EQ(dxf_table_add(d.get(), 2, &ds), 0);                   // no such table
}

// Tables keep a cursor that DXF_FIRST/LAST/NEXT/PREVIOUS move. A removal closes the gap but does
// not move the cursor, so the next step must still land on a record or return 0.
TEST(DxfDrawing, RemoveKeepsOrderAndCursorsStayInside) {
    Drawing d;
    int32_t keys[3];
    for (int i = 0; i < 3; ++i) {
        const dxf_ltype_record lt = ltype(("T" + std::to_string(i)).c_str());
        keys[i] = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &lt);
    }
    dxf_table_record_buffer q{};
    // LAST puts the cursor on index 2. NEXT from there finds nothing and returns 0 instead of
    // wrapping to the first record.
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_LAST, &q), keys[2]);
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_NEXT, &q), 0);
    // Removing returns 1 once; a second removal of the same key finds nothing and returns 0.
    EXPECT_EQ(dxf_table_remove(d.get(), DXF_TABLE_LTYPE, keys[1]), 1);
    EXPECT_EQ(dxf_table_remove(d.get(), DXF_TABLE_LTYPE, keys[1]), 0);
    EXPECT_EQ(dxftest::names(d, DXF_TABLE_LTYPE), (std::vector<std::string>{"T0", "T2"}));
    // The cursor was left at index 2, past the end now.
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_LTYPE, DXF_LAST, &q), keys[2]);
    // With every record removed, each of the four cursor moves must return 0 rather than reach a
    // stale slot.
    dxf_table_remove(d.get(), DXF_TABLE_LTYPE, keys[0]);
    dxf_table_remove(d.get(), DXF_TABLE_LTYPE, keys[2]);
    for (uint32_t flags : {DXF_FIRST, DXF_LAST, DXF_NEXT, DXF_PREVIOUS}) {
        EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_LTYPE, flags, &q), 0) << flags;
    }
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_STYLE, DXF_LAST, &q), 0);  // never filled
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_STYLE, DXF_NEXT, &q), 0);
}

// Table 0 with DXF_BY_NAME searches all tables. Three records share the name "X", and the
// dimension style wins even though it was added last.
TEST(DxfDrawing, SearchAcrossTablesPrefersDimensionStyles) {
    Drawing d;
    const dxf_ltype_record lt = ltype("X");
    const int32_t ltKey = dxf_table_add(d.get(), DXF_TABLE_LTYPE, &lt);
    const dxf_layer_record l = layer("X", ltKey);
    dxf_table_add(d.get(), DXF_TABLE_LAYER, &l);
    dxf_dimstyle_record ds{};
    std::snprintf(ds.name, sizeof ds.name, "X");
    ds.arrow_size = 0.18;
    const int32_t dsKey = dxf_table_add(d.get(), DXF_TABLE_DIMSTYLE, &ds);
    dxf_table_record_buffer q{};
    // The query name goes in the buffer's common head; a hit overwrites the whole buffer with the
    // found record.
    std::snprintf(q.head.name, sizeof q.head.name, "X");
    EXPECT_EQ(dxf_table_find(d.get(), 0, DXF_BY_NAME, &q), dsKey);
    EXPECT_EQ(q.dimstyle.arrow_size, 0.18);
    // The name is written again before each search, so the query does not depend on what the
    // previous result left in the buffer.
    std::snprintf(q.head.name, sizeof q.head.name, "X");
    // Searching the layer table alone finds the layer. Keys are shared and the layer was added
    // straight after the line type, so its key is ltKey + 1 (17 after 16).
    EXPECT_EQ(dxf_table_find(d.get(), DXF_TABLE_LAYER, DXF_BY_NAME, &q), ltKey + 1);
    EXPECT_EQ(q.layer.ltype_key, ltKey);
    // A lookup by key across all tables finds the line type whose key is given.
    q.head.key = ltKey;
    EXPECT_EQ(dxf_table_find(d.get(), 0, DXF_BY_KEY, &q), ltKey);
    // A flags value of 0 asks for no kind of lookup and finds nothing.
    EXPECT_EQ(dxf_table_find(d.get(), 0, 0, &q), 0);
}

// Blocks use the same flags as tables. The first call shows that an empty block list answers 0 to
// DXF_FIRST.
TEST(DxfDrawing, BlocksByFlags) {
    Drawing d;
    dxf_block_record q{};
    EXPECT_EQ(dxf_block_get(d.get(), DXF_FIRST, &q), 0);
    int32_t keys[3];
    for (int i = 0; i < 3; ++i) keys[i] = dxftest::addBlock(d, "B" + std::to_string(i));
    dxf_block_record dup{};
    std::snprintf(dup.name, sizeof dup.name, "B1");
    // A second block named B1 is refused, so block names stay unique.
    EXPECT_EQ(dxf_block_add(d.get(), &dup), 0);
    EXPECT_EQ(dxf_block_get(d.get(), DXF_LAST, &q), keys[2]);
    // NEXT from the last block fails and leaves the cursor there, so the PREVIOUS that follows
    // steps back to keys[1].
    EXPECT_EQ(dxf_block_get(d.get(), DXF_NEXT, &q), 0);
    EXPECT_EQ(dxf_block_get(d.get(), DXF_PREVIOUS, &q), keys[1]);
    std::snprintf(q.name, sizeof q.name, "B0");
    EXPECT_EQ(dxf_block_get(d.get(), DXF_BY_NAME, &q), keys[0]);
    q.key = keys[2];
    EXPECT_EQ(dxf_block_get(d.get(), DXF_BY_KEY, &q), keys[2]);
    // Combining a lookup flag with a cursor move is refused, even when the key alone would be
    // found.
    EXPECT_EQ(dxf_block_get(d.get(), DXF_BY_KEY | DXF_FIRST, &q), 0);
    // The block removed next holds a line, which shows that a block with entities can still be
    // removed.
    addLine(d, keys[2], 0);
    EXPECT_EQ(dxf_block_remove(d.get(), keys[2]), 1);
    EXPECT_EQ(dxf_block_remove(d.get(), keys[2]), 0);
    EXPECT_EQ(dxf_block_get(d.get(), DXF_PREVIOUS, &q), keys[1]);  // cursor was past the end

    // Any number of blocks; a removal keeps the order of the rest, and a
    // lookup by name (in any case) or key sets the cursor where the block
    // stands in that order.
    std::vector<std::string> expected = {"B0", "B1"};
    // 400 more blocks make 402 in all. C150 is kept out of expected because it is removed below.
    for (int i = 0; i < 400; ++i) {
        const std::string name = "C" + std::to_string(i);
        ASSERT_NE(dxftest::addBlock(d, name), 0) << i;
        if (i != 150) expected.push_back(name);
    }
    // The name is refused because block names compare without regard to case and C399 already
    // exists.
    EXPECT_EQ(dxftest::addBlock(d, "c399"), 0);
    std::snprintf(q.name, sizeof q.name, "c150");
    const int32_t c150 = dxf_block_get(d.get(), DXF_BY_NAME, &q);
    ASSERT_NE(c150, 0);
    // A lookup in another case returns the name as it was stored.
    EXPECT_STREQ(q.name, "C150");
    EXPECT_EQ(dxf_block_remove(d.get(), c150), 1);
    EXPECT_EQ(dxftest::names(d, 0), expected);
    q.key = c150;
    // A removed block's key no longer resolves, even though keys are never handed out again.
    EXPECT_EQ(dxf_block_get(d.get(), DXF_BY_KEY, &q), 0);
    std::snprintf(q.name, sizeof q.name, "C149");
    ASSERT_NE(dxf_block_get(d.get(), DXF_BY_NAME, &q), 0);
    // The cursor sits on C149, and C150 is gone, so NEXT lands on C151.
    ASSERT_NE(dxf_block_get(d.get(), DXF_NEXT, &q), 0);
    EXPECT_STREQ(q.name, "C151");
    q.key = keys[1];
    ASSERT_EQ(dxf_block_get(d.get(), DXF_BY_KEY, &q), keys[1]);
    // Looking up B1 by key sets the cursor at index 1, so NEXT gives the first of the C blocks.
    ASSERT_NE(dxf_block_get(d.get(), DXF_NEXT, &q), 0);
    EXPECT_STREQ(q.name, "C0");
    // The name of the removed block is free again, and its block comes last.
    const int32_t again = dxftest::addBlock(d, "C150");
    ASSERT_NE(again, 0);
    EXPECT_EQ(dxf_block_get(d.get(), DXF_LAST, &q), again);
    EXPECT_STREQ(q.name, "C150");
}

// A null block name selects the drawing's own entity list. The list must keep growing past its
// first allocation and still walk in insertion order.
TEST(DxfDrawing, EntityListsGrowAndWalkInOrder) {
    Drawing d;
    const int n = 2000;  // well past the first 64 KB
    for (int i = 0; i < n; ++i) ASSERT_NE(addLine(d, 0, i), 0);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), size_t(n));
    for (int i = 0; i < n; ++i) EXPECT_EQ(all[i].record.line.x1, i);
    dxf_entity_header h{};
    dxf_entity_record r;
    EXPECT_NE(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_LAST), 0);
    EXPECT_EQ(r.line.x1, n - 1);
    // NEXT past the last entity returns 0, and after that PREVIOUS returns 0 as well. Entities
    // differ here from blocks, whose cursor stays on the last one.
    EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_NEXT), 0);
    EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_PREVIOUS), 0);
    // Entities have no names, so DXF_BY_NAME finds nothing; a block name with no such block fails
    // as well.
    EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_BY_NAME), 0);
    EXPECT_EQ(dxf_entity_get(d.get(), "no block", &h, &r, DXF_FIRST), 0);
    h.key = all[10].header.key;
    EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_BY_KEY), all[10].header.key);
    EXPECT_EQ(r.line.x1, 10);
    // A lookup by key also places the cursor, so NEXT continues from entity 10 to entity 11.
    EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_NEXT), all[11].header.key);
}

// Changes through an update and a hide must both show in a later walk of the list.
TEST(DxfDrawing, UpdateAndHide) {
    Drawing d;
    const int32_t key = addLine(d, 0, 5);
    dxf_entity_header h{};
    dxf_entity_record r;
    h.key = key;
    ASSERT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_BY_KEY), key);
    dxf_entity_header other = h;
    other.kind = DXF_ENTITY_CIRCLE;
    // An update whose header names a different kind than the stored entity is refused with 0.
    EXPECT_EQ(dxf_entity_update(d.get(), nullptr, &other, &r), 0);
    r.line.x2 = 42;
    h.colour = 3;
    EXPECT_EQ(dxf_entity_update(d.get(), nullptr, &h, &r), 1);
    EXPECT_EQ(dxf_entity_hide(d.get(), nullptr, key), 1);
    // Only one entity exists, so key + 1 names nothing and the hide returns 0.
    EXPECT_EQ(dxf_entity_hide(d.get(), nullptr, key + 1), 0);
    const auto all = dxftest::entities(d);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].record.line.x2, 42);
    EXPECT_EQ(all[0].header.colour, 3);
    EXPECT_EQ(all[0].header.hidden, 1u);
}

// The drawing keeps its own copy of an array passed in a record, so later changes to the caller's
// array do not reach it.
TEST(DxfDrawing, StoredArraysAreCopies) {
    Drawing d;
    dxf_vertex vertices[3] = {};
    for (int i = 0; i < 3; ++i) vertices[i].x = i;
    dxf_polyline p{};
    p.vertices = vertices;
    p.count = 3;
    const dxf_entity_header h = header(DXF_ENTITY_POLYLINE);
    ASSERT_NE(dxf_entity_add(d.get(), 0, &h, &p), 0);
    vertices[1].x = 99;
    const auto all = dxftest::entities(d);
    // The pointer handed back points at the drawing's copy, which still holds 1 after the caller
    // wrote 99.
    ASSERT_NE(all[0].record.polyline.vertices, vertices);
    EXPECT_EQ(all[0].record.polyline.vertices[1].x, 1);
    const dxf_entity_header bad = header(4);  // not one of the fourteen kinds
    EXPECT_EQ(dxf_entity_add(d.get(), 0, &bad, &p), 0);
}

// A record is kept at its used length: a TEXT of a few characters takes a
// small part of its 2 KB record in the list (seen in the block's summary),
// and comes back whole, its text field zero past the text and its fields
// after it kept.
TEST(DxfDrawing, RecordsAreKeptAtTheirUsedLength) {
    // The key of the block is needed twice: to add the text and to read the block's summary of its
    // entity list.
    Drawing d;
    const int32_t block = dxftest::addBlock(d, "B");
    dxf_text text{};
    text.x = 1.5;
    text.height = 2.5;
    text.style_key = 7;
    std::snprintf(text.text, sizeof text.text, "short");
    // A nonzero value after the text field checks that fields past the short text are stored and
    // not cut off with it.
    text.generation = DXF_TEXT_BACKWARD | DXF_TEXT_UPSIDE_DOWN;
    const dxf_entity_header h = header(DXF_ENTITY_TEXT);
    ASSERT_NE(dxf_entity_add(d.get(), block, &h, &text), 0);
    dxf_block_record summary{};
    summary.key = block;
    ASSERT_EQ(dxf_block_get(d.get(), DXF_BY_KEY, &summary), block);
    // The used bytes of the list must stay below header plus everything up to the text plus 16.
    // That bound holds only if the list stores "short" and its terminator with little padding, not
    // the whole text field.
    EXPECT_LT(summary.entities.used, sizeof(dxf_entity_header) + offsetof(dxf_text, text) + 16);
    const auto all = dxftest::entities(d, "B");
    ASSERT_EQ(all.size(), 1u);
    // The record comes back equal byte for byte, zeros past "short" included.
    EXPECT_EQ(std::memcmp(&all[0].record.text, &text, sizeof text), 0);
}

// Every kind comes back as it was added: text fields up to their ends (one
// filled to its last byte, without a terminator), every other byte, and the
// entries of its arrays, which the drawing holds copies of.
TEST(DxfDrawing, EveryKindComesBackAsAdded) {
    // The arrays are shared by the cases below. Each case names a kind and the offset of one
    // pointer field, so that the held copy of that array can be compared.
    Drawing d;
    dxf_point3 points[3] = {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}};
    double numbers[3] = {0.25, 0.5, 0.75};
    dxf_vertex vertices[2] = {};
    vertices[1].x = 9;
    vertices[1].bulge = 0.5;
    dxf_hatch_point ends[2] = {{1, 1, 0.1, 1, 0}, {2, 2, 0.2, 0, 0}};
    dxf_hatch_curve curves[1] = {{1, 2, 3, 4, 0.5, 0.25, -1.5}};
    dxf_hatch_spline splines[1] = {{2, 3, 0, 1, 0}};
    int32_t loopFlags[3] = {DXF_HATCH_LOOP_EXTERNAL, DXF_HATCH_LOOP_OUTERMOST, 0};
    dxf_hatch_pattern_line patternLines[2] = {{45, 1, 2, -3, 3, 2, 1}, {135, 0, 0, -3, -3, 0, 3}};
    dxf_mtext_chunk chunks[2] = {};
    std::snprintf(chunks[0].text, sizeof chunks[0].text, "first ");
    // The second chunk fills its text field to the last byte with no terminator, to check that a
    // full field comes back whole.
    std::memset(chunks[1].text, 'z', sizeof chunks[1].text);  // no terminator
    chunks[0].count = chunks[1].count = 2;
    struct ArrayCase {
        uint16_t kind;
        size_t pointer;  // offset of the array's pointer in the record
        const void* entries;
        size_t bytes;
    };
    const ArrayCase arrayCases[] = {
        {DXF_ENTITY_POLYLINE, offsetof(dxf_polyline, vertices), vertices, sizeof vertices},
        {DXF_ENTITY_SPLINE, offsetof(dxf_spline, knots), numbers, sizeof numbers},
        {DXF_ENTITY_SPLINE, offsetof(dxf_spline, control_points), points, sizeof points},
        {DXF_ENTITY_SPLINE, offsetof(dxf_spline, weights), numbers, sizeof numbers},
        {DXF_ENTITY_MTEXT, offsetof(dxf_mtext, chunks), chunks, sizeof chunks},
        {DXF_ENTITY_LWPOLYLINE, offsetof(dxf_lwpolyline, points), points, sizeof points},
        {DXF_ENTITY_LWPOLYLINE, offsetof(dxf_lwpolyline, bulges), numbers, sizeof numbers},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, starts), ends, sizeof ends},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, ends), ends, sizeof ends},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, curves), curves, sizeof curves},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, splines), splines, sizeof splines},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, spline_values), numbers, sizeof numbers},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, loop_flags), loopFlags, sizeof loopFlags},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, pattern), patternLines, sizeof patternLines},
        {DXF_ENTITY_HATCH, offsetof(dxf_hatch, dashes), numbers, sizeof numbers},
    };
    // Kinds 0..63 are tried, and a record size of 0 marks a number that is no kind. This covers
    // the fourteen kinds only if none is numbered above 63.
    for (int kind = 0; kind < 64; ++kind) {
        const size_t size = dxf_kind_record_size(static_cast<uint16_t>(kind));
        if (size == 0) continue;
        SCOPED_TRACE(dxf_kind_keyword(static_cast<uint16_t>(kind)));
        dxf_entity_record record;
        std::memset(&record, 0, sizeof record);
        auto* bytes = reinterpret_cast<unsigned char*>(&record);
        // The first eight bytes get distinct nonzero values, so whatever text or number a kind
        // keeps at its start must survive the round trip.
        for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);  // a text or number at the start
        switch (kind) {
        case DXF_ENTITY_LINE: std::memset(record.line.handle, 'h', sizeof record.line.handle); record.line.y2 = 7; break;
        case DXF_ENTITY_TEXT: std::snprintf(record.text.text, sizeof record.text.text, "%s", "value"); break;
        case DXF_ENTITY_DIMENSION:
            record.dimension.block_key = 99;  // no block to draw
            std::snprintf(record.dimension.text, sizeof record.dimension.text, "12.5");
            std::memset(record.dimension.arrow1_override, 'a', sizeof record.dimension.arrow1_override);
            break;
        case DXF_ENTITY_POLYLINE: record.polyline.vertices = vertices; record.polyline.count = 2; break;
        case DXF_ENTITY_SPLINE:
            record.spline.knots = numbers;
            record.spline.knot_count = 3;
            record.spline.control_points = points;
            record.spline.control_count = 3;
            record.spline.weights = numbers;
            record.spline.weight_count = 3;
            break;
        case DXF_ENTITY_MTEXT: record.mtext.chunks = chunks; std::snprintf(record.mtext.style, 8, "Std"); break;
        case DXF_ENTITY_LWPOLYLINE:
            record.lwpolyline.points = points;
            record.lwpolyline.bulges = numbers;
            record.lwpolyline.count = 3;
            break;
        case DXF_ENTITY_HATCH:
            record.hatch.starts = ends;
            record.hatch.ends = ends;
            record.hatch.edge_count = 2;
            record.hatch.curves = curves;
            record.hatch.curve_count = 1;
            record.hatch.splines = splines;
            record.hatch.spline_count = 1;
            record.hatch.spline_values = numbers;
            record.hatch.spline_value_count = 3;
            record.hatch.style = DXF_HATCH_IGNORE;
            record.hatch.loop_flags = loopFlags;
            record.hatch.loop_count = 3;
            record.hatch.pattern = patternLines;
            record.hatch.pattern_count = 2;
            record.hatch.dashes = numbers;
            record.hatch.dash_count = 3;
            break;
        default: break;
        }
        const dxf_entity_header h = header(static_cast<uint16_t>(kind));
        // The key is kept so the record can be read back by key rather than by position in the
        // list.
        const int32_t key = dxf_entity_add(d.get(), 0, &h, &record);
        ASSERT_NE(key, 0);
        dxf_entity_header got{};
        got.key = key;
        dxf_entity_record back;
        ASSERT_EQ(dxf_entity_get(d.get(), nullptr, &got, &back, DXF_BY_KEY), key);
        // Arrays: the entries, in copies of the drawing's own; then the
        // pointers are set back to compare the rest byte for byte.
        for (const ArrayCase& a : arrayCases) {
            if (a.kind != kind) continue;
            void* held;
            // The pointer is copied out through its offset, so one loop serves every record type
            // without naming its fields.
            std::memcpy(&held, reinterpret_cast<unsigned char*>(&back) + a.pointer, sizeof held);
            // The held array must be a copy, not the caller's array, and must match it entry for
            // entry.
            EXPECT_NE(held, a.entries);
            EXPECT_EQ(std::memcmp(held, a.entries, a.bytes), 0) << a.pointer;
            // The caller's pointer is written back into the returned record, so the byte
            // comparison below sees the other fields without the drawing's pointers getting in the
            // way.
            std::memcpy(reinterpret_cast<unsigned char*>(&back) + a.pointer, &a.entries, sizeof a.entries);
        }
        // Only the kind's own record size is compared, since bytes past it in the union are not
        // part of that kind's record.
        EXPECT_EQ(std::memcmp(&back, &record, size), 0);
    }
}

// Updating a record to a longer or a shorter one moves the records after
// it: the walk, the last record, the previous-record offsets and lookups by
// key still find each where it is, with what it holds.
TEST(DxfDrawing, UpdatesThatChangeTheLengthKeepTheListWhole) {
    // Six texts are added to the drawing's own list, with x set to each one's index, so that a
    // moved record can still be told by position as well as by key.
    Drawing d;
    std::vector<int32_t> keys;
    for (int i = 0; i < 6; ++i) {
        dxf_text text{};
        text.x = i;
        std::snprintf(text.text, sizeof text.text, "text %d", i);
        const dxf_entity_header h = header(DXF_ENTITY_TEXT);
        keys.push_back(dxf_entity_add(d.get(), 0, &h, &text));
    }
    // The updates grow an entry in the middle, shrink the first, grow the last, shrink the grown
    // middle one to empty, and give one 2000 characters, more than its text field holds.
    const std::string longer(1500, 'L');
    const struct {
        int index;
        std::string text;
    } updates[] = {{2, longer}, {0, "x"}, {5, longer}, {2, ""}, {3, longer + longer.substr(0, 500)}};
    std::vector<std::string> expected = {"text 0", "text 1", "text 2", "text 3", "text 4", "text 5"};
    for (const auto& u : updates) {
        dxf_entity_header h{};
        h.key = keys[u.index];
        dxf_entity_record r;
        ASSERT_EQ(dxf_entity_get(d.get(), nullptr, &h, &r, DXF_BY_KEY), keys[u.index]);
        std::snprintf(r.text.text, sizeof r.text.text, "%s", u.text.c_str());
        ASSERT_EQ(dxf_entity_update(d.get(), nullptr, &h, &r), 1);
        // snprintf cut the stored text to the field's size less the terminator, so the expectation
        // is cut the same way.
        expected[u.index] = u.text.substr(0, sizeof r.text.text - 1);
        const auto all = dxftest::entities(d);
        ASSERT_EQ(all.size(), expected.size());
        // previous carries the offset of the entry before, so each entry's prev_offset can be
        // checked against where that entry really is.
        uint32_t previous = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i].header.key, keys[i]);
            EXPECT_EQ(all[i].record.text.x, double(i));
            EXPECT_EQ(all[i].record.text.text, expected[i]) << i;
            uint32_t offset = 0;
            dxf_entity_header byKey{};
            byKey.key = keys[i];
            dxf_entity_record r2;
            // The pinned lookup also reports the byte offset of the entry it found within the
            // list.
            ASSERT_EQ(dxf_entity_get_pinned(d.data(), nullptr, &byKey, &r2, DXF_BY_KEY, &offset), keys[i]);
            if (i > 0) {
                EXPECT_EQ(all[i].header.prev_offset, previous) << i;
            }
            previous = offset;
        }
        dxf_entity_header last{};
        dxf_entity_record r3;
        // After every update, DXF_LAST must still reach the sixth text, wherever its record has
        // moved.
        EXPECT_EQ(dxf_entity_get(d.get(), nullptr, &last, &r3, DXF_LAST), keys.back());
    }
}

// Measures of a drawing are kept until it changes: the bounds of the
// entities and the frame follow an added entity, a hidden one and a new
// header.
TEST(DxfDrawing, MeasuresFollowChanges) {
    Drawing d;
    // The line from (2, 0) to (3, 0) makes the painted bounds 2..3 along x.
    addLine(d, 0, 2);  // (2, 0) to (3, 0)
    dxf_bounds b;
    ASSERT_EQ(dxf_drawing_get_extents(d.get(), &b), 1);
    EXPECT_EQ(b.right, 3);
    EXPECT_NEAR(dxf_drawing_width(d.get()), 1, 1e-6);
    // The second line reaches 10..11, so the right bound becomes 11 and the width 11 − 2 = 9.
    const int32_t far = addLine(d, 0, 10);
    ASSERT_EQ(dxf_drawing_get_extents(d.get(), &b), 1);
    EXPECT_EQ(b.right, 11);
    EXPECT_NEAR(dxf_drawing_width(d.get()), 9, 1e-6);
    ASSERT_EQ(dxf_entity_hide(d.get(), nullptr, far), 1);
    // The hidden line no longer counts, so the width falls back to the first line's 1.
    EXPECT_NEAR(dxf_drawing_width(d.get()), 1, 1e-6);
    dxf_circle c{};
    c.cx = 2.5;
    c.radius = 0.5;
    const dxf_entity_header h = header(DXF_ENTITY_CIRCLE);
    dxf_entity_add(d.get(), 0, &h, &c);
    // The circle paints 2..3 by −0.5..0.5. The header reaches past that by 0.1 on each side, less
    // than a quarter (0.25) of either extent, so the header's 1.9..3.1 gives the width 1.2.
    dxf_header_values v{};
    v.extmin_x = 1.9;
    v.extmin_y = -0.6;
    v.extmax_x = 3.1;
    v.extmax_y = 0.6;
    dxf_drawing_set_header(d.get(), &v);
    EXPECT_NEAR(dxf_drawing_width(d.get()), 1.2, 1e-6);
}

// The frame is the header's extents when both axes can serve and they
// reach past what is painted on no side by more than a quarter of its
// extent along that axis; otherwise the bounds of what is painted (the
// circle reaches 8..12, the line 2..3 at y = 0: a quarter is 2.5 along x,
// 3 along y). Nothing painted frames 0, 0 to 1, 1.
TEST(DxfDrawing, FrameIsTheHeaderOrWhatIsPainted) {
    Drawing d;
    dxf_bounds f;
    // An empty drawing still has a frame: 0, 0 to 1, 1.
    ASSERT_EQ(dxf_drawing_frame(d.get(), &f), 1);
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.bottom, 0);
    EXPECT_EQ(dxf_drawing_width(d.get()), 1.0);  // nothing at all
    addLine(d, 0, 2);  // (2, 0) to (3, 0)
    dxf_circle c{};
    c.cx = 10;
    c.cy = 10;
    c.radius = 2;
    const dxf_entity_header h = header(DXF_ENTITY_CIRCLE);
    dxf_entity_add(d.get(), 0, &h, &c);
    // The painted bounds are 2..12 by 0..12. Each case sets the header's extents and gives the
    // frame expected: the header itself only in the case a quarter wider, and the painted bounds
    // in every other case.
    const struct {
        const char* what;
        double minX, minY, maxX, maxY;
        double left, bottom, right, top;
    } cases[] = {
        {"no header", 0, 0, 0, 0, 2, 0, 12, 12},
        {"header a quarter wider on each side", -0.5, -3, 14.5, 15, -0.5, -3, 14.5, 15},
        {"header within what is painted, widened to it", 3, 1, 11, 11, 2, 0, 12, 12},
        {"header past a quarter on its left", -0.6, 0, 12, 12, 2, 0, 12, 12},
        {"header past a quarter on its top", 2, 0, 12, 15.1, 2, 0, 12, 12},
        {"header of a paper far larger", -5, -6, 100, 50, 2, 0, 12, 12},
        {"header beside what is painted", 13, 0, 23, 12, 2, 0, 12, 12},
        {"height not a number", 0, 0, 100, NAN, 2, 0, 12, 12},
        {"inverted defaults", 1e20, 1e20, -1e20, -1e20, 2, 0, 12, 12},
        {"zero width", 3, 0, 3, 10, 2, 0, 12, 12},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        dxf_header_values v{};
        v.extmin_x = k.minX;
        v.extmin_y = k.minY;
        v.extmax_x = k.maxX;
        v.extmax_y = k.maxY;
        // insunits is set in every case, and after the loop dxf_drawing_units must report the same
        // value.
        v.insunits = 4;
        dxf_drawing_set_header(d.get(), &v);
        ASSERT_EQ(dxf_drawing_frame(d.get(), &f), 1);
        EXPECT_NEAR(f.left, k.left, 1e-6);
        EXPECT_NEAR(f.bottom, k.bottom, 1e-6);
        EXPECT_NEAR(f.right, k.right, 1e-6);
        EXPECT_NEAR(f.top, k.top, 1e-6);
        EXPECT_NEAR(dxf_drawing_width(d.get()), k.right - k.left, 1e-6);
        EXPECT_NEAR(dxf_drawing_height(d.get()), k.top - k.bottom, 1e-6);
    }
    EXPECT_EQ(dxf_drawing_units(d.get()), 4);
    // A default-constructed handle names no drawing, and the frame call returns 0 for it.
    EXPECT_EQ(dxf_drawing_frame(dxf_drawing{}, &f), 0);
}

// Extents a saving program left stale give way to what is drawn, texts by
// their drawn box: a border beside the header's box, a text the header
// holds whole; a sheet that draws nothing keeps the header's.
TEST(DxfDrawing, StaleExtentsGiveWayToWhatIsDrawn) {
    // Only the extents are set, so any other header value stays zero in each call.
    const auto setHeader = [](const Drawing& d, double x0, double y0, double x1, double y1) {
        dxf_header_values v{};
        v.extmin_x = x0;
        v.extmin_y = y0;
        v.extmax_x = x1;
        v.extmax_y = y1;
        dxf_drawing_set_header(d.get(), &v);
    };
    const auto expectFrame = [](const Drawing& d, double left, double bottom, double right, double top) {
        dxf_bounds f;
        ASSERT_EQ(dxf_drawing_frame(d.get(), &f), 1);
        EXPECT_NEAR(f.left, left, 1e-6);
        EXPECT_NEAR(f.bottom, bottom, 1e-6);
        EXPECT_NEAR(f.right, right, 1e-6);
        EXPECT_NEAR(f.top, top, 1e-6);
    };
    {
        SCOPED_TRACE("nothing drawn");
        Drawing d;
        // With nothing drawn there is nothing for the header to yield to, so its box is the frame
        // even where it starts at x = 421.
        setHeader(d, 421, 0, 841, 297);
        expectFrame(d, 421, 0, 841, 297);
    }
    {
        SCOPED_TRACE("a border beside the header's box");
        Drawing d;
        const double corners[][4] = {{0, 0, 420, 0}, {420, 0, 420, 297}, {420, 297, 0, 297}, {0, 297, 0, 0}};
        for (const auto& c : corners) {
            dxf_line line{};
            line.x1 = c[0], line.y1 = c[1], line.x2 = c[2], line.y2 = c[3];
            const dxf_entity_header h = header(DXF_ENTITY_LINE);
            dxf_entity_add(d.get(), 0, &h, &line);
        }
        setHeader(d, 421, 0, 841, 297);
        // The lines paint 0..420 and the header box starts at 421, beside them, so the frame is
        // the border.
        expectFrame(d, 0, 0, 420, 297);
        EXPECT_NEAR(dxf_drawing_width(d.get()), 420, 1e-6);
        // The border's own box, as a saving program keeps it.
        setHeader(d, 0, 0, 420, 297);
        expectFrame(d, 0, 0, 420, 297);
    }
    {
        SCOPED_TRACE("a text the header holds");
        // Each letter as wide as the text is high; the font 1.3 times the
        // text's height, 0.3 of it below the baseline.
        y2dtest::Fixed_Measurer measurer(1000, 1300);
        y2dtest::Measurer_Scope scope(&measurer);
        Drawing d;
        addLine(d, 0, 0);  // (0, 0) to (1, 0)
        // Ten letters of height 10, drawn from 3 below the baseline to 10
        // above it and 100 long.
        dxf_text t{};
        t.height = 10;
        std::snprintf(t.text, sizeof t.text, "ABCDEFGHIJ");
        const dxf_entity_header h = header(DXF_ENTITY_TEXT);
        dxf_entity_add(d.get(), 0, &h, &t);
        // The header's box matches the text's drawn box, 0..100 by −3..10, so the frame is that
        // box.
        setHeader(d, 0, -3, 100, 10);
        expectFrame(d, 0, -3, 100, 10);
        // Past a quarter of the drawn box above it.
        setHeader(d, 0, -3, 100, 20);
        dxf_bounds f;
        ASSERT_EQ(dxf_drawing_frame(d.get(), &f), 1);
        EXPECT_NEAR(f.top, 10, 0.01);
        EXPECT_NEAR(f.right, 100, 0.01);
        EXPECT_NEAR(f.bottom, -3, 0.01);
    }
}

TEST(DxfDrawing, InsertBoundsEndOnBlocksThatInsertThemselves) {
    Drawing d;
    const int32_t key = dxftest::addBlock(d, "SELF");
    dxf_insert insert{};
    insert.sx = insert.sy = 1;
    insert.x = 1;
    insert.block_key = key;
    const dxf_entity_header h = header(DXF_ENTITY_INSERT);
    // The block inserts itself twice: walked naively, 2^64 paths.
    dxf_entity_add(d.get(), key, &h, &insert);
    dxf_entity_add(d.get(), key, &h, &insert);
    addLine(d, key, 0);
    insert.sx = -2;  // mirrored
    // The top-level insert mirrors along x and moves by 1, so the line at 0..1 maps to 1 and −1.
    dxf_entity_add(d.get(), 0, &h, &insert);
    dxf_bounds bounds;
    // Returning 1 shows the bounds walk finishes, even though SELF inserts itself.
    ASSERT_EQ(dxf_drawing_get_extents(d.get(), &bounds), 1);
    // The line 0..1, each side mapped by -2 and moved by 1 (no swap).
    EXPECT_EQ(bounds.left, 1);
    EXPECT_EQ(bounds.right, -1);
}

TEST(DxfDrawing, DestroyedHandlesResolveToNothing) {
    dxf_drawing d = dxf_drawing_create();
    ASSERT_NE(d, dxf_drawing{});
    // Destroy returns 1 once. After it, calls with the handle return 0, 0.0 or nullptr instead of
    // touching the freed drawing.
    ASSERT_EQ(dxf_drawing_destroy(d), 1);
    const dxf_ltype_record lt = ltype("X");
    EXPECT_EQ(dxf_table_add(d, DXF_TABLE_LTYPE, &lt), 0);
    // A second destroy of the same handle returns 0.
    EXPECT_EQ(dxf_drawing_destroy(d), 0);
    EXPECT_EQ(dxf_drawing_width(d), 0.0);
    EXPECT_EQ(dxf_drawing_pin(d), nullptr);
    // A new drawing in the same slot does not answer to the old handle.
    Drawing fresh;
    EXPECT_NE(fresh.get(), d);
    EXPECT_EQ(dxf_table_add(d, DXF_TABLE_LTYPE, &lt), 0);
    // The add through the stale handle left the fresh drawing's pinned state at 1.
    EXPECT_EQ(dxf_drawing_view_pinned(fresh.data())->state, 1);
    EXPECT_EQ(dxf_drawing_destroy(dxf_drawing{}), 0);
}

}  // namespace

namespace {

TEST(DxfKinds, TheKindTableNamesFourteenDistinctKinds) {
    std::vector<std::string> keywords;
    // Every kind number up to 255 is checked, so a kind table with an entry past 63 would also be
    // caught here.
    for (int kind = 0; kind < 256; ++kind) {
        const char* keyword = dxf_kind_keyword(static_cast<uint16_t>(kind));
        if (!keyword) {
            // A number with no keyword must also report a record size of 0, since other tests
            // treat size 0 as "not a kind".
            EXPECT_EQ(dxf_kind_record_size(static_cast<uint16_t>(kind)), 0u);
            continue;
        }
        keywords.push_back(keyword);
        const size_t size = dxf_kind_record_size(static_cast<uint16_t>(kind));
        EXPECT_GT(size, 0u) << keyword;
        // Each kind's record must fit in the dxf_entity_record union that reads hand back.
        EXPECT_LE(size, sizeof(dxf_entity_record)) << keyword;
        // Records are stored back to back after headers, so sizes that are multiples of a double's
        // alignment keep every record's doubles aligned.
        EXPECT_EQ(size % alignof(double), 0u) << keyword;  // records stay aligned in a list
    }
    EXPECT_EQ(keywords.size(), 14u);
    std::sort(keywords.begin(), keywords.end());
    // Sorting first puts any repeated keyword next to its twin, where unique finds it.
    EXPECT_EQ(std::unique(keywords.begin(), keywords.end()), keywords.end());
    // The header sits between records in a list, so its size must keep the same alignment.
    EXPECT_EQ(sizeof(dxf_entity_header) % alignof(double), 0u);
}

}  // namespace
