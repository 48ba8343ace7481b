// The codec-side interfaces: a codec reaches its streaming interface by a
// cast between its two bases, and a region iterator is used through the
// plain row iterator.

#include <gtest/gtest.h>

#include <vector>

#include "FakeCodec.h"

using namespace Imra;

namespace {

// Rows of a 4 x 3 frame of bytes (row * 16 + column), limited to a region
// whose coordinates are clamped into the frame.
class GridRows : public SubRegionRowIteratorInterface {
public:
    // One byte per column, so a region of columns 0 to 2 needs a 3-byte buffer.
    int32_t getRowBytes() override { return _lastColumn - _firstColumn + 1; }
    // Each pixel goes at its offset from the first column, so the buffer must hold getRowBytes
    // bytes; row 1, columns 0 to 2 gives 16, 17, 18.
    void getRow(DataBuffer& row) override {
        for (int32_t c = _firstColumn; c <= _lastColumn; ++c)
            row.getData()[c - _firstColumn] = static_cast<uint8_t>(_row * 16 + c);
    }
    // Advances first and then compares, so it returns false once the cursor has passed the last
    // row and leaves the cursor one past it.
    bool next() override { return ++_row <= _lastRow; }
    // Start and end are clamped separately and never ordered against each other, so an end row
    // above the start row gives zero or fewer rows.
    int32_t getNumRows() override { return _lastRow - _firstRow + 1; }
    int32_t getNumColumns() override { return _lastColumn - _firstColumn + 1; }
    void start() override { _row = _firstRow; }
    void finish() override {}
    void resetRegion() override {
        _firstRow = _firstColumn = 0;
        _lastRow = kRows - 1;
        _lastColumn = kColumns - 1;
    }
    // Each coordinate is clamped into the frame on its own; a start of (1, -5) becomes (1, 0).
    void setRegionStart(int32_t row, int32_t column) override {
        _firstRow = clamp(row, kRows);
        _firstColumn = clamp(column, kColumns);
    }
    void getRegionStart(int32_t& row, int32_t& column) override {
        row = _firstRow;
        column = _firstColumn;
    }
    void setRegionEnd(int32_t row, int32_t column) override {
        _lastRow = clamp(row, kRows);
        _lastColumn = clamp(column, kColumns);
    }
    void getRegionEnd(int32_t& row, int32_t& column) override {
        row = _lastRow;
        column = _lastColumn;
    }

private:
    static constexpr int32_t kRows = 3;
    static constexpr int32_t kColumns = 4;
    // Values below 0 become 0 and values at or past count become count - 1; clamp(9, 3) gives 2.
    static int32_t clamp(int32_t value, int32_t count) { return value < 0 ? 0 : value >= count ? count - 1 : value; }

    // The defaults cover the whole frame; _row is the cursor that start() sets and next() moves.
    int32_t _firstRow = 0, _firstColumn = 0, _lastRow = kRows - 1, _lastColumn = kColumns - 1, _row = 0;
};

TEST(CodecInterfaceTest, StreamingInterfaceIsReachedByCrossCast) {
    imratest::FakeCodec codec("fake", kIdentifyReadable);
    ImageFormatCodec* asCodec = &codec;
    ASSERT_TRUE(asCodec->supportsFeature(kStreamingFeature));
    // The streaming interface is a second base of the codec, so it is reached by dynamic_cast, and
    // casting back must give the same ImageFormatCodec address.
    auto* streaming = dynamic_cast<ImageFormatCodecStreamingInterface*>(asCodec);
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(dynamic_cast<ImageFormatCodec*>(streaming), asCodec);
    StringBuffer name;
    EXPECT_TRUE(asCodec->getName(name));
    EXPECT_EQ(textOf(name), "fake");
}

TEST(CodecInterfaceTest, RegionIteratorDrivenAsPlainRows) {
    GridRows grid;
    // After clamping, the region is rows 1 to 2 and columns 0 to 2.
    grid.setRegionStart(1, -5);
    grid.setRegionEnd(9, 2);
    int32_t row = 0, column = 0;
    grid.getRegionEnd(row, column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);

    RowIteratorInterface& rows = grid;
    DataBuffer buffer(rows.getRowBytes());
    std::vector<uint8_t> seen;
    rows.start();
    // Both the row count and next() bound the loop, so it stops at whichever ends first.
    for (int32_t i = 0; i < rows.getNumRows(); ++i) {
        rows.getRow(buffer);
        seen.insert(seen.end(), buffer.getData(), buffer.getData() + rows.getRowBytes());
        if (!rows.next())
            break;
    }
    rows.finish();
    // Rows 1 and 2, columns 0 to 2, each byte being row * 16 + column.
    EXPECT_EQ(seen, (std::vector<uint8_t>{16, 17, 18, 32, 33, 34}));

    // An end before the start gives no rows to a caller counting them.
    grid.setRegionStart(2, 0);
    // Start row 2 and end row 1 give 1 - 2 + 1 = 0 rows.
    grid.setRegionEnd(1, 3);
    EXPECT_LE(grid.getNumRows(), 0);
    grid.resetRegion();
    EXPECT_EQ(grid.getNumRows(), 3);
    EXPECT_EQ(grid.getNumColumns(), 4);
}

}  // namespace
