// The file layer, the shared guards and the reader, frame, row-iterator and
// writer bases, through a small made-up format.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imra/DataModel.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using codectest::fileSpec;
using codectest::raisedBy;

namespace {

// Whole rows of a frame with RLOWS rows and COLUMNS columns of BITS-bit
// pixels: byte b of row r is 16 r + b, and each decoded row is logged.
template <class Base>
class PatternRows : public Base {
public:
    // The row size is rounded up to whole bytes. For example, 5 columns of 8 bits take 5 bytes and
    // 20 one-bit columns take 3. The log is held by reference, so it must outlive the iterator.
    PatternRows(int32_t rows, int32_t columns, int32_t bits, std::vector<int32_t>& decoded)
        : Base(rows, columns, bits), _bytes((bits * columns + 7) / 8), _decoded(decoded) {}

protected:
    // Logs the row before filling it, so tests can tell which rows were decoded and how often. The
    // cast wraps 16 * row + b into one byte.
    void readRow(int32_t row, uint8_t* out) override {
        _decoded.push_back(row);
        for (int32_t b = 0; b < _bytes; ++b)
            out[b] = static_cast<uint8_t>(16 * row + b);
    }

private:
    int32_t _bytes;
    std::vector<int32_t>& _decoded;
};

using Rows = PatternRows<CodecRowIterator>;
using RegionRows = PatternRows<CodecSubRegionRowIterator>;

class PatternFrame : public CodecReadFrame {
public:
    explicit PatternFrame(int32_t index, const FormatCodecPropertySetIterator* correlations) : CodecReadFrame(index) {
        // Frame n is 3 + n rows by 10 columns, so frame 1 is 4 x 10. The palette holds two entries
        // of three bytes.
        setLayout({3 + index, 10, kGrayKind, kPixel8Bit, 8, 0});
        const uint8_t palette[] = {1, 2, 3, 4, 5, 6};
        setPalette(palette, 2);
        // Side-file correlations are added from the reader's set, which these tests leave null.
        addSideFileCorrelations(correlations);
    }
    // Each iterator logs into the frame's own decoded vector.
    RowIteratorInterface* createRowIterator() override { return new Rows(layout().height, 10, 8, decoded); }
    std::vector<int32_t> decoded;
};

// Frame 2 of a pattern file is damaged: making it reads past the end.
class PatternReadFile : public CodecReadFile {
public:
    PatternReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations)
        : CodecReadFile(nullptr, file, correlations) {
        setFrameCount(3);
    }

protected:
    // For frame 2, this reads a 64-byte header from a 7-byte file, so readAt raises an end-of-file
    // error. The reader test shows openFrame reports it and returns null.
    ReadImageFileFrameInterface* makeFrame(int32_t index) override {
        if (index == 2) {
            CodecFile file;
            openFile(file);
            uint8_t header[64];
            file.readAt(0, header, sizeof header, "pattern header");
        }
        return new PatternFrame(index, getCorrelations());
    }
};

// The buffer is sized from getRowBytes before start. Every row is copied out of it, because the
// same buffer is reused for the next row.
std::vector<std::vector<uint8_t>> pullRows(RowIteratorInterface& rows) {
    std::vector<std::vector<uint8_t>> pulled;
    DataBuffer buffer(rows.getRowBytes());
    rows.start();
    for (int32_t row = 0; row < rows.getNumRows(); ++row) {
        rows.getRow(buffer);
        pulled.emplace_back(buffer.getData(), buffer.getData() + buffer.getSize());
        rows.next();
    }
    rows.finish();
    return pulled;
}

TEST(CodecFileTest, HelpersFailWithAMessageNamingWhatWasRead) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("short.bin");
    vextest::writeFile(path, "0123456789");
    CodecFile file;
    ASSERT_TRUE(file.openRead(path));
    EXPECT_EQ(file.size(), 10);

    uint8_t bytes[14];
    // Reading 14 bytes at offset 2 of a 10-byte file raises code 5. The message names the part,
    // the byte count, the offset and the path.
    const codectest::Raised shortRead = raisedBy([&] { file.readAt(2, bytes, sizeof bytes, "BMP file header"); });
    EXPECT_EQ(shortRead.code, 5);
    EXPECT_EQ(shortRead.message, "Unexpected end of file reading BMP file header (14 bytes at offset 2) of " + path);
    const codectest::Raised badSeek = raisedBy([&] { file.seekTo(11, "palette"); });
    EXPECT_EQ(badSeek.code, 5);
    EXPECT_NE(badSeek.message.find("palette"), std::string::npos);
    const codectest::Raised readOnly = raisedBy([&] { file.write("x", 1, "row"); });
    EXPECT_EQ(readOnly.code, 5);

    // The quiet family answers instead; a seek to the very end is allowed.
    EXPECT_FALSE(file.tryReadAt(2, bytes, sizeof bytes));
    // Seeking to offset 10, the end itself, is allowed, and a read there yields 0 bytes. One byte
    // beyond, or a negative offset, is refused.
    EXPECT_TRUE(file.trySeek(10));
    EXPECT_EQ(file.tryReadSome(bytes, sizeof bytes), 0);
    EXPECT_FALSE(file.trySeek(-1));
    std::vector<uint8_t> whole;
    // The cap on a whole read is inclusive: a cap of 9 refuses the 10-byte file, and a cap of 10
    // reads it.
    EXPECT_FALSE(file.tryReadWhole(whole, 9));
    ASSERT_TRUE(file.tryReadWhole(whole, 10));
    EXPECT_EQ(std::string(whole.begin(), whole.end()), "0123456789");
}

TEST(CodecFileTest, WritersCreateNewFilesOnly) {
    vextest::ScratchDir dir;
    const std::string existing = dir.file("existing.bmp");
    vextest::writeFile(existing, "keep");
    CodecFile file;
    // createNew refuses an existing file and leaves its contents alone.
    EXPECT_FALSE(file.createNew(existing));
    EXPECT_FALSE(file.openRead(dir.path()));  // a folder is no image file
    EXPECT_FALSE(file.openRead(""));
    ASSERT_TRUE(file.createNew(dir.file("new.bmp")));
    // Writing at offset 4 of a new file fills the gap before it with zero bytes.
    file.writeAt(4, "ab", 2, "row");
    EXPECT_TRUE(file.close());
    EXPECT_EQ(vextest::readText(dir.file("new.bmp")), std::string("\0\0\0\0ab", 6));
    EXPECT_EQ(vextest::readText(existing), "keep");

    // The creation probe leaves nothing behind and never touches a file.
    EXPECT_TRUE(probeCreateFile(fileSpec(dir.file("probe.tga"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("probe.tga")));
    EXPECT_FALSE(probeCreateFile(fileSpec(existing)));
    EXPECT_EQ(vextest::readText(existing), "keep");
    EXPECT_FALSE(probeCreateFile(fileSpec(dir.file("missing/probe.tga"))));
    // A non-plain specifier is refused by the probe even when its path could be created.
    EXPECT_FALSE(probeCreateFile(FileSpecifier(AsciiStringBuffer(dir.file("x.tga").c_str()), 1)));
}

TEST(CodecSupportTest, LimitsAndFileBoundsCountIn64Bits) {
    struct Case {
        int64_t height, width;
        bool fits;
    };
    // The default limit is 16384 x 16384 = 268435456 pixels. A nonpositive side fails, and 2^31 x
    // 2^31 is refused without overflowing.
    const Case sizes[] = {{1, 1, true},          {16384, 16384, true}, {16384, 16385, false},
                          {0, 5, false},         {5, -1, false},       {int64_t{1} << 31, int64_t{1} << 31, false}};
    for (const Case& c : sizes)
        EXPECT_EQ(fitsPixelLimit(c.height, c.width), c.fits) << c.height << " x " << c.width;
    {
        // The lowered limit of 100 holds only inside this scope. 10 x 10 = 100 fits and 10 x 11 =
        // 110 does not. The default returns afterwards.
        codectest::PixelLimit lowered(100);
        EXPECT_TRUE(fitsPixelLimit(10, 10));
        EXPECT_FALSE(fitsPixelLimit(10, 11));
    }
    EXPECT_EQ(codecPixelLimit(), kDefaultCodecPixelLimit);
    // Buffers of the streaming codecs count bytes against the same number.
    EXPECT_TRUE(fitsBufferLimit(kDefaultCodecPixelLimit));
    // The byte limit is inclusive, like the pixel limit, and a negative size is refused.
    EXPECT_FALSE(fitsBufferLimit(kDefaultCodecPixelLimit + 1));
    EXPECT_FALSE(fitsBufferLimit(-1));
    // The texts print width before height, so a height of 1000 and a width of 2000 read "2000 x
    // 1000".
    EXPECT_EQ(frameLimitText("GIF", 1000, 2000), "GIF frame of 2000 x 1000 pixels is beyond the limit of 268435456 pixels");
    EXPECT_EQ(bufferLimitText("TIFF", 1000, 2000, "one strip", 300000000),
              "TIFF frame of 2000 x 1000 pixels: one strip holds 300000000 bytes, beyond the limit of 268435456 bytes");

    // The values fit when an offset plus count times size stays within the file: 40 + 1 x 16 = 56
    // fits a 56-byte file, and 40 + 2 x 16 = 72 does not. An offset past the end, a count that
    // would overflow, or a negative count fails.
    EXPECT_TRUE(fitsInFile(40, 1, 16, 56));
    EXPECT_FALSE(fitsInFile(40, 2, 16, 56));
    EXPECT_FALSE(fitsInFile(57, 0, 16, 56));
    EXPECT_FALSE(fitsInFile(0, INT64_MAX / 2, 16, 1000));
    EXPECT_FALSE(fitsInFile(0, -1, 16, 1000));
}

TEST(CodecSupportTest, DiagnosticsGoToTheInstalledSink) {
    {
        codectest::DiagnosticCapture capture;
        // While a capture exists, formatted diagnostics go to it.
        codecDiagnosticf("skipped %d bytes of %s", 12, "a chunk");
        ASSERT_EQ(capture.messages.size(), 1u);
        EXPECT_EQ(capture.messages[0], "skipped 12 bytes of a chunk");
    }
    testing::internal::CaptureStderr();
    // With no capture installed, a diagnostic goes to standard error.
    codecDiagnostic("to standard error");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("to standard error"), std::string::npos);
}

TEST(ReadBasesTest, FramesAreOpenedByIndexAndDamagedOnesReportedNotThrown) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("pattern.pat");
    vextest::writeFile(path, "pattern");
    PatternReadFile reader(fileSpec(path), nullptr);
    EXPECT_EQ(reader.getNumFrames(), 3);
    EXPECT_EQ(reader.isValid(), 1);
    FileSpecifier copy;
    EXPECT_EQ(textOf(reader.copyFileSpecifier(copy).getPath()), path);

    // Indexes outside 0 to 2 give null before any frame is made.
    for (const int32_t index : {-1, 3})
        EXPECT_EQ(reader.openFrame(index), nullptr) << index;
    codectest::DiagnosticCapture capture;
    // The damaged frame's exception becomes a single diagnostic and a null frame, not a throw.
    EXPECT_EQ(reader.openFrame(2), nullptr);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_NE(capture.messages[0].find("Unexpected end of file reading pattern header"), std::string::npos);

    std::unique_ptr<ReadImageFileFrameInterface> frame(reader.openFrame(1));
    ASSERT_NE(frame, nullptr);
    int32_t height = 0, width = 0;
    frame->getSize(height, width);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(frame->getFrameIndex(), 1);
    EXPECT_TRUE(frame->supportsAccess(kAccessSequential));
    EXPECT_FALSE(frame->supportsAccess(kAccessRegion));

    // Palette copies: within 1 .. size only.
    uint8_t palette[6] = {};
    // getPalette copies only when the requested count is between 1 and the palette size. It
    // returns the bytes copied, 2 entries x 3 = 6, and 0 otherwise.
    EXPECT_EQ(frame->getPaletteSize(), 2);
    EXPECT_EQ(frame->getPalette(3, palette), 0);
    EXPECT_EQ(frame->getPalette(0, palette), 0);
    EXPECT_EQ(frame->getPalette(2, palette), 6);
    EXPECT_EQ(palette[5], 6);
}

TEST(RowIteratorBaseTest, RowsComeOnceEachInOrder) {
    std::vector<int32_t> decoded;
    Rows rows(3, 5, 8, decoded);
    EXPECT_EQ(rows.getRowBytes(), 5);
    EXPECT_EQ(rows.getNumRows(), 3);
    DataBuffer early(5);
    std::memset(early.getData(), 0xAA, 5);
    // getRow before start writes zeros into the buffer and decodes nothing.
    rows.getRow(early);
    EXPECT_EQ(early.getData()[0], 0);  // nothing before start
    EXPECT_TRUE(decoded.empty());

    const auto pulled = pullRows(rows);
    EXPECT_EQ(decoded, std::vector<int32_t>({0, 1, 2}));
    ASSERT_EQ(pulled.size(), 3u);
    // Row 2 is 16 x 2 = 32 followed by 33 to 36.
    EXPECT_EQ(pulled[2], std::vector<uint8_t>({32, 33, 34, 35, 36}));
    EXPECT_FALSE(rows.next());
}

// A codec tells why rows were not read; the first reason stays. A frame
// the codec limits as a whole has no rows beyond the limit, and is never
// asked for one.
TEST(RowIteratorBaseTest, FailuresAreToldAndFramesBeyondTheLimitRefused) {
    class Failing : public PatternRows<CodecRowIterator> {
    public:
        // The constructor calls limitFrame, so the frame's size is checked against the pixel
        // limit.
        Failing(int32_t rows, std::vector<int32_t>& decoded) : PatternRows(rows, 5, 8, decoded) { limitFrame("TEST"); }

    protected:
        void readRow(int32_t row, uint8_t* out) override {
            PatternRows::readRow(row, out);
            if (row >= 1)
                failRead("TEST row " + std::to_string(row) + " not read");
        }
    };
    std::vector<int32_t> decoded;
    Failing rows(3, decoded);
    StringBuffer reason;
    EXPECT_FALSE(rows.getReadFailure(reason));
    EXPECT_EQ(pullRows(rows).size(), 3u);
    EXPECT_EQ(codectest::readFailureOf(rows), "TEST row 1 not read");

    // 5 x 3 = 15 pixels is over the limit of 10, so the iterator has no rows and readRow is never
    // called.
    codectest::PixelLimit limit(10);
    decoded.clear();
    Failing beyond(3, decoded);
    EXPECT_EQ(beyond.getNumRows(), 0);
    EXPECT_TRUE(pullRows(beyond).empty());
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(codectest::readFailureOf(beyond), "TEST frame of 5 x 3 pixels is beyond the limit of 10 pixels");
}

// Whatever a codec checks, no row size is handed out that a 32-bit count
// cannot tell or that belongs to a frame without rows: such an iterator is
// refused with the limit's message and has rows of no bytes, for the whole
// frame and for any region of it. Rows that fit are told as they are.
TEST(RowIteratorBaseTest, RowSizesFitTheirFrame) {
    class Wide : public CodecSubRegionRowIterator {
    public:
        Wide(int32_t rows, int32_t columns, int32_t bits, bool limited)
            : CodecSubRegionRowIterator(rows, columns, bits) {
            if (limited)
                limitFrame("TEST");
        }

    protected:
        // Any decode fails the test, since only sizes and failures are checked here.
        void readRow(int32_t, uint8_t*) override { ADD_FAILURE() << "a row was decoded"; }
    };
    struct Case {
        const char* name;
        int32_t rows, columns, bits;
        int64_t limit;  // pixels; 0 the default
        bool limited;   // the codec asks limitFrame
        int32_t rowBytes;
        const char* failure;
    };
    // 2^28 pixels of 64 bits is 2^31 bytes, one more than INT32_MAX. Without limitFrame the
    // row-size refusal still happens, only without the codec's name. 2^28 - 1 pixels gives 2^31 -
    // 8 = INT32_MAX - 7 bytes and fits. INT32_MAX one-bit pixels round up to 2^28 bytes.
    const Case cases[] = {
        {"beyond the pixel limit", 3, 5, 8, 10, true, 0, "TEST frame of 5 x 3 pixels is beyond the limit of 10 pixels"},
        {"64-bit row of 2^28 pixels", 1, 1 << 28, 64, 0, true, 0,
         "TEST frame of 268435456 x 1 pixels: one row holds 2147483648 bytes, beyond the limit of 2147483647 bytes"},
        {"the same, the codec checking nothing", 1, 1 << 28, 64, 0, false, 0,
         "frame of 268435456 x 1 pixels: one row holds 2147483648 bytes, beyond the limit of 2147483647 bytes"},
        {"32-bit row of 2^31 - 1 pixels under a raised limit", 2, INT32_MAX, 32, int64_t{1} << 40, true, 0,
         "TEST frame of 2147483647 x 2 pixels: one row holds 8589934588 bytes, beyond the limit of 2147483647 "
         "bytes"},
        {"the longest 64-bit row", 1, (1 << 28) - 1, 64, 0, true, INT32_MAX - 7, ""},
        {"1-bit row of 2^31 - 1 pixels under a raised limit", 2, INT32_MAX, 1, int64_t{1} << 40, true, 1 << 28,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const codectest::PixelLimit limit(c.limit);
        Wide rows(c.rows, c.columns, c.bits, c.limited);
        EXPECT_EQ(rows.getRowBytes(), c.rowBytes);
        EXPECT_EQ(rows.getNumRows(), c.rowBytes > 0 ? c.rows : 0);
        EXPECT_EQ(codectest::readFailureOf(rows), c.failure);
        // The region runs from column c.columns / 3 to c.columns - 2. Its row size is recomputed
        // from those columns, and stays 0 for a refused iterator.
        rows.setRegionStart(0, c.columns / 3);
        rows.setRegionEnd(c.rows - 1, c.columns - 2);
        const int64_t columns = c.columns - 2 - c.columns / 3 + 1;
        EXPECT_EQ(rows.getRowBytes(), c.rowBytes > 0 ? (columns * c.bits + 7) / 8 : 0);
        if (c.rowBytes == 0) {
            EXPECT_TRUE(pullRows(rows).empty());
        }
    }
}

TEST(RowIteratorBaseTest, RegionsAreClampedIntoTheFrame) {
    struct Case {
        int32_t startRow, startColumn, endRow, endColumn;
        int32_t clampedStartRow, clampedStartColumn, clampedEndRow, clampedEndColumn;
        int32_t rows, columns;
    };
    // Starts and ends are each clamped into the 4 x 10 frame, so -5, -1 to 99, 99 covers it all.
    // An end before the start is kept as given, which yields negative counts, rows of 1 - 3 + 1 =
    // -1 and columns of 2 - 5 + 1 = -2, and no rows are pulled.
    const Case cases[] = {
        {1, 2, 2, 4, 1, 2, 2, 4, 2, 3},
        {-5, -1, 99, 99, 0, 0, 3, 9, 4, 10},
        {9, 20, 9, 20, 3, 9, 3, 9, 1, 1},
        {3, 5, 1, 2, 3, 5, 1, 2, -1, -2},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> decoded;
        RegionRows rows(4, 10, 8, decoded);
        rows.setRegionStart(c.startRow, c.startColumn);
        rows.setRegionEnd(c.endRow, c.endColumn);
        int32_t row = 0, column = 0;
        rows.getRegionStart(row, column);
        EXPECT_EQ(row, c.clampedStartRow);
        EXPECT_EQ(column, c.clampedStartColumn);
        rows.getRegionEnd(row, column);
        EXPECT_EQ(row, c.clampedEndRow);
        EXPECT_EQ(column, c.clampedEndColumn);
        EXPECT_EQ(rows.getNumRows(), c.rows);
        EXPECT_EQ(rows.getNumColumns(), c.columns);
        const auto pulled = pullRows(rows);
        if (c.rows <= 0) {
            EXPECT_TRUE(pulled.empty());
            EXPECT_TRUE(decoded.empty());
            continue;
        }
        ASSERT_EQ(static_cast<int32_t>(pulled.size()), c.rows);
        EXPECT_EQ(decoded.front(), c.clampedStartRow);
        // The first byte of the region is byte startColumn of row startRow. For example, the first
        // case gives 16 x 1 + 2 = 18.
        EXPECT_EQ(pulled[0][0], 16 * c.clampedStartRow + c.clampedStartColumn);
        EXPECT_EQ(static_cast<int32_t>(pulled[0].size()), c.columns);
    }
}

// A codec whose file ends before a row ends the rows there: that row is
// the last delivered, next answers false, later rows read as zeros, and a
// new start reads from the region's first row again. A region of rows of
// no bytes ends after its first row, decoding none.
TEST(RowIteratorBaseTest, RowsEndWhereTheCodecSaysItsFileEnds) {
    class Ending : public PatternRows<CodecSubRegionRowIterator> {
    public:
        Ending(int32_t rows, std::vector<int32_t>& decoded) : PatternRows(rows, 4, 8, decoded) {}

    protected:
        void readRow(int32_t row, uint8_t* out) override {
            PatternRows::readRow(row, out);
            if (row == 2) {
                // The short row is reported before the rows end, so the failure text names row 2
                // of 1000000.
                failShortRow("TEST", row);
                endRowsHere();
            }
        }
    };
    std::vector<int32_t> decoded;
    Ending rows(1000000, decoded);
    const auto pulled = [&] {
        std::vector<std::vector<uint8_t>> out;
        DataBuffer buffer(rows.getRowBytes());
        rows.start();
        do {
            rows.getRow(buffer);
            out.emplace_back(buffer.getData(), buffer.getData() + buffer.getSize());
        } while (rows.next());
        // The buffer is set to 0xAA first so that the following getRow can be shown to write
        // zeros. The guard skips a buffer of no bytes.
        if (buffer.getSize() > 0)
            std::memset(buffer.getData(), 0xAA, static_cast<size_t>(buffer.getSize()));
        rows.getRow(buffer);
        EXPECT_EQ(std::vector<uint8_t>(buffer.getData(), buffer.getData() + buffer.getSize()),
                  std::vector<uint8_t>(static_cast<size_t>(buffer.getSize()), 0));
        rows.finish();
        return out;
    };
    EXPECT_EQ(pulled().size(), 3u);
    EXPECT_EQ(decoded, std::vector<int32_t>({0, 1, 2}));
    EXPECT_EQ(codectest::readFailureOf(rows), "TEST file ends before the pixels of row 2 of 1000000");
    // A second pull decodes rows 0 to 2 again, making six decodes in all.
    EXPECT_EQ(pulled().size(), 3u);
    EXPECT_EQ(decoded.size(), 6u);

    decoded.clear();
    rows.setRegionStart(1, 3);
    // Columns 3 to 1 give a width of -1, so rows have no bytes. 999999 rows are counted, yet only
    // one is delivered and none is decoded.
    rows.setRegionEnd(999999, 1);
    EXPECT_EQ(rows.getNumRows(), 999999);
    EXPECT_EQ(rows.getRowBytes(), 0);
    EXPECT_EQ(pulled().size(), 1u);
    EXPECT_TRUE(decoded.empty());
}

TEST(RowIteratorBaseTest, OneBitRegionsStartAtAnyColumn) {
    std::vector<int32_t> decoded;
    // Row 1 of 20 one-bit columns is the bytes 0x10 0x11 0x12.
    RegionRows rows(2, 20, 1, decoded);
    rows.setRegionStart(1, 3);
    rows.setRegionEnd(1, 13);
    EXPECT_EQ(rows.getRowBytes(), 2);
    const auto pulled = pullRows(rows);
    ASSERT_EQ(pulled.size(), 1u);
    // Bits 3 .. 13 of 00010000 00010001 0001: 1000 0000 100, padded with 0.
    EXPECT_EQ(pulled[0], std::vector<uint8_t>({0x80, 0x80}));

    // The region may be started again once set anew.
    rows.resetRegion();
    EXPECT_EQ(rows.getNumColumns(), 20);
    EXPECT_EQ(pullRows(rows).size(), 2u);
}

// A writer of one-frame pattern files: a byte per pixel, rows as they come.
class PatternWriteFrame : public CodecWriteFrame {
public:
    PatternWriteFrame(const CodecWriteFile* writer, CorrelationPropertySetIterator* correlations)
        : CodecWriteFrame(writer, correlations) {}
    // The test toggles this flag to reach the required-properties check.
    bool requiredPropertiesSet() override { return required; }
    // Consistency also demands the gray kind, so a frame whose kind is unset fails with code 4.
    bool isConsistent() const override { return CodecWriteFrame::isConsistent() && _kind == kGrayKind; }
    bool required = true;
};

class OtherWriteFrame : public CodecWriteFrame {
public:
    // A write frame of another class, which writeFrame rejects as invalid frame attributes.
    OtherWriteFrame() : CodecWriteFrame(nullptr, nullptr) {}
};

class PatternWriteFile : public CodecWriteFileOf<PatternWriteFrame> {
public:
    // The multiple-frames error is the one this writer is given, which is why the second frame
    // below reports a PCX message.
    PatternWriteFile() : CodecWriteFileOf<PatternWriteFrame>(nullptr, &CodecErrors::kPcxSingleFrame) {}

protected:
    // Each frame gets a writing correlation set for the output file. Its world entry writes
    // out.ptw beside out.pat.
    CodecWriteFrame* makeFrame() override {
        return new PatternWriteFrame(this, new CorrelationPropertySetIterator(CorrelationPropertySetIterator::kForWriting,
                                                                             nullptr, getFileSpecifier(), nullptr));
    }
    // Copies each row's bytes straight to the output, so 3 rows x 5 bytes make a 15-byte file.
    // Side files are written only after the rows, then one frame is reported.
    int32_t writeImage(CodecWriteFrame& frame, RowIteratorInterface& rows) override {
        DataBuffer row(rows.getRowBytes());
        rows.start();
        for (int32_t i = 0; i < rows.getNumRows(); ++i) {
            rows.getRow(row);
            output().write(row.getData(), static_cast<size_t>(row.getSize()), "pattern row");
            rows.next();
        }
        rows.finish();
        frame.writeSideFiles(8);
        return 1;
    }
};

TEST(WriteBasesTest, WriteFrameChecksInOrderAndWritesOneFrame) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("out.pat");
    PatternWriteFile writer;
    EXPECT_EQ(writer.createFrame(), nullptr);  // no output yet
    // The writer refuses a non-plain specifier, then refuses a second open while one file is open.
    EXPECT_FALSE(writer.open(FileSpecifier(AsciiStringBuffer(path.c_str()), 1)));
    ASSERT_TRUE(writer.open(fileSpec(path)));
    EXPECT_FALSE(writer.open(fileSpec(dir.file("second.pat"))));
    EXPECT_EQ(writer.queryWriterFlag(), 1);

    std::unique_ptr<PatternWriteFrame> frame(static_cast<PatternWriteFrame*>(writer.createFrame()));
    ASSERT_NE(frame, nullptr);
    frame->setSize(3, 5);
    frame->setStorageBits(8);
    frame->setBitsPerPixel(8);
    std::vector<int32_t> decoded;
    Rows rows(3, 5, 8, decoded);
    Rows narrow(3, 4, 8, decoded);
    Rows none(0, 5, 8, decoded);
    OtherWriteFrame other;

    struct Case {
        const char* what;
        WriteImageFileFrameInterface* frame;
        RowIteratorInterface* rows;
        int32_t code;
        const char* message;
    };
    // Run with required properties unset, these cases show the order of the checks: null arguments
    // and a foreign frame class give code 0, before missing properties give code 1.
    frame->required = false;
    const Case beforeKind[] = {
        {"no frame", nullptr, &rows, 0, "NULL parameter"},
        {"no rows", frame.get(), nullptr, 0, "NULL parameter"},
        {"another class", &other, &rows, 0, "Invalid Frame Attributes"},
        {"properties missing", frame.get(), &rows, 1, "Required Properties Not Set"},
    };
    for (const Case& c : beforeKind) {
        const codectest::Raised raised = raisedBy([&] { writer.writeFrame(c.frame, c.rows); });
        EXPECT_EQ(raised.code, c.code) << c.what;
        EXPECT_EQ(raised.message, c.message) << c.what;
    }
    frame->required = true;
    // With properties set, an empty iterator gives code 2. Rows of 4 columns against a width of 5
    // give code 3, and an unset kind gives code 4.
    const Case afterProperties[] = {
        {"no rows to write", frame.get(), &none, 2, "Invalid RowIterator dimensions"},
        {"rows of another size", frame.get(), &narrow, 3, "RowIterator-Set Parameters mismatch"},
        {"kind not set", frame.get(), &rows, 4, "Parameters Set mismatch"},
    };
    for (const Case& c : afterProperties) {
        const codectest::Raised raised = raisedBy([&] { writer.writeFrame(c.frame, c.rows); });
        EXPECT_EQ(raised.code, c.code) << c.what;
        EXPECT_EQ(raised.message, c.message) << c.what;
    }
    frame->setDataModelKind(kGrayKind);

    // A valid world correlation set on the frame is written beside it.
    std::unique_ptr<FormatCodecPropertyInterface> world(frame->getPropertyById(kCorrelationProperty));
    ASSERT_NE(world, nullptr);
    // setProperty accepts the correlation only once it is valid, and refuses a property of another
    // kind.
    EXPECT_FALSE(frame->setProperty(world.get()));  // not valid until a value is set
    static_cast<FormatCodecCorrelation*>(world.get())->setOrigin(100, 180, 0);
    EXPECT_TRUE(frame->setProperty(world.get()));
    FormatCodecAssociation association(0, 0);
    EXPECT_FALSE(frame->setProperty(&association));

    EXPECT_EQ(writer.writeFrame(frame.get(), &rows), 1);
    EXPECT_EQ(vextest::readFile(path).size(), 15u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.ptw")));
    // Only the world correlation was set, so no resource file is written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.res")));

    // A second frame is refused with code 5, and the count of written frames stays at 1.
    const codectest::Raised second = raisedBy([&] { writer.writeFrame(frame.get(), &rows); });
    EXPECT_EQ(second.code, 5);
    EXPECT_EQ(second.message, "PCX does not support multiple frames");
    EXPECT_EQ(writer.framesWritten(), 1);
}

TEST(WriteBasesTest, AFileNeverWrittenIsRemoved) {
    vextest::ScratchDir dir;
    const std::string existing = dir.file("existing.pat");
    vextest::writeFile(existing, "keep");
    {
        PatternWriteFile writer;
        // The existing file is refused, and its contents are unchanged below.
        EXPECT_FALSE(writer.open(fileSpec(existing)));
        ASSERT_TRUE(writer.open(fileSpec(dir.file("unwritten.pat"))));
        EXPECT_TRUE(std::filesystem::exists(dir.file("unwritten.pat")));
    }
    // The writer was destroyed without writing a frame, so the file its open created is removed.
    EXPECT_FALSE(std::filesystem::exists(dir.file("unwritten.pat")));
    EXPECT_EQ(vextest::readText(existing), "keep");
}

}  // namespace
