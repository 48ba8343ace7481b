// What every writer does when its row iterator asks it to stop (a progress
// monitor that was cancelled), and how the JPEG and PNG writers refuse a
// frame they cannot write.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/WriteImageFileInterface.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/imra/codecs/RasterTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;

namespace {

constexpr int32_t kWidth = 21;

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Rows of one gray or bitonal picture whose next answers false when it
// would move onto row STOP_AT (never when STOP_AT is -1).
class StoppingRows : public RowIteratorInterface {
public:
    StoppingRows(int32_t rows, int32_t rowBytes, int32_t stopAt)
        : _rows(rows), _rowBytes(rowBytes), _stopAt(stopAt) {}

    int32_t getRowBytes() override { return _rowBytes; }
    void getRow(DataBuffer& row) override {
        for (int32_t i = 0; i < std::min(_rowBytes, row.getSize()); ++i)
            row.getData()[i] = static_cast<uint8_t>(i * 37 + _current * 11);
        ++rowsRead;
    }
    bool next() override {
        ++_current;
        return _current != _stopAt && _current < _rows;
    }
    int32_t getNumRows() override { return _rows; }
    int32_t getNumColumns() override { return kWidth; }
    void start() override { _current = 0; }
    void finish() override { ++finished; }

    int32_t rowsRead = 0;
    int32_t finished = 0;

private:
    int32_t _rows;
    int32_t _rowBytes;
    int32_t _stopAt;
    int32_t _current = 0;
};

struct Writer {
    const char* name;
    std::function<std::unique_ptr<ImageFormatCodec>()> codec;
    bool bitonal;
    int32_t answer;  // writeFrame's answer to a whole image
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"BMP", [] { return std::make_unique<BmpFormatCodec>(); }, false, 1},
        {"CALS", [] { return std::make_unique<CalsFormatCodec>(); }, true, 1},
        {"JFIF", [] { return std::make_unique<JfifFormatCodec>(); }, false, 0},
        {"PCX", [] { return std::make_unique<PcxFormatCodec>(); }, false, 1},
        {"PNG", [] { return std::make_unique<PngFormatCodec>(); }, false, 0},
        {"Targa", [] { return std::make_unique<TargaFormatCodec>(); }, false, 1},
        {"TIFF", [] { return std::make_unique<TiffFormatCodec>(0); }, false, 1},
    };
    return all;
}

// A frame of WRITER for a picture of ROWS rows: 8-bit gray, or bitonal.
std::unique_ptr<WriteImageFileFrameInterface> grayFrame(WriteImageFileInterface& writer, int32_t rows,
                                                        bool bitonal) {
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer.createFrame());
    if (frame == nullptr)
        return frame;
    frame->setSize(rows, kWidth);
    frame->setStorageBits(bitonal ? 1 : 8);
    frame->setBitsPerPixel(bitonal ? 1 : 8);
    frame->setDataModelKind(bitonal ? kBitonalKind : kGrayKind);
    return frame;
}

// Every writer stops where its row iterator asks it to, answers failure
// and leaves no file; an iterator that answers false only after the last
// row has its image written whole.
TEST(CodecWriters, StopWhenTheRowsAskAndLeaveNoFile) {
    vextest::ScratchDir dir;
    struct Run {
        const char* name;
        int32_t rows;
        int32_t stopAt;
        bool kept;
    };
    const Run runs[] = {
        {"whole image", 8, -1, true},
        {"stopped at row 3", 8, 3, false},
        {"false after the last row", 3, 3, true},
    };
    for (const Writer& w : writers()) {
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(w.name) + ", " + run.name);
            const std::string path = dir.file(std::string(w.name) + "-" + std::to_string(run.stopAt) + ".out");
            const std::unique_ptr<ImageFormatCodec> codec = w.codec();
            std::unique_ptr<WriteImageFileInterface> writer(codec->openWriteFile());
            ASSERT_NE(writer, nullptr);
            ASSERT_TRUE(writer->open(imratest::fileSpec(path)));
            auto frame = grayFrame(*writer, run.rows, w.bitonal);
            ASSERT_NE(frame, nullptr);
            StoppingRows rows(run.rows, w.bitonal ? (kWidth + 7) / 8 : kWidth, run.stopAt);
            const int32_t answer = writer->writeFrame(frame.get(), &rows);
            EXPECT_EQ(answer, run.kept ? w.answer : 0);
            EXPECT_EQ(rows.finished, 1);
            if (!run.kept) {
                EXPECT_EQ(rows.rowsRead, run.stopAt);
                EXPECT_FALSE(exists(path));
                // Nothing more can be written to a file that is gone.
                EXPECT_EQ(writer->createFrame(), nullptr);
            }
            frame.reset();
            writer.reset();
            EXPECT_EQ(exists(path), run.kept);
            if (run.kept) {
                // The image written reads back through the same codec.
                std::unique_ptr<ReadImageFileInterface> reader(codec->openReadFile(imratest::fileSpec(path)));
                ASSERT_NE(reader, nullptr);
                std::unique_ptr<ReadImageFileFrameInterface> back(reader->openFrame(0));
                ASSERT_NE(back, nullptr);
                int32_t height = 0, width = 0;
                back->getSize(height, width);
                EXPECT_EQ(height, run.rows);
                EXPECT_EQ(width, kWidth);
            }
        }
    }
}

// The TIFF writer stopped on its second frame removes the file with the
// first frame in it: the file it created is incomplete.
TEST(CodecWriters, StoppedTiffFrameRemovesTheWholeFile) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("two.tif");
    TiffFormatCodec codec(0);
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(imratest::fileSpec(path)));
    auto first = grayFrame(*writer, 6, false);
    StoppingRows whole(6, kWidth, -1);
    EXPECT_EQ(writer->writeFrame(first.get(), &whole), 1);
    auto second = grayFrame(*writer, 6, false);
    ASSERT_NE(second, nullptr);
    StoppingRows stopped(6, kWidth, 3);
    EXPECT_EQ(writer->writeFrame(second.get(), &stopped), 0);
    EXPECT_FALSE(exists(path));
    second.reset();
    first.reset();
    writer.reset();
    EXPECT_FALSE(exists(path));
}

// The JPEG and PNG writers answer 0 and write nothing, without raising, for
// no frame, a frame of another writer's class, no row iterator, or a second
// frame; to a stream they write nothing either.
TEST(CodecWriters, JfifAndPngRefuseWithoutRaising) {
    vextest::ScratchDir dir;
    BmpFormatCodec bmp;
    std::unique_ptr<WriteImageFileInterface> other(bmp.openWriteFile());
    ASSERT_TRUE(other->open(imratest::fileSpec(dir.file("other.bmp"))));
    auto foreign = grayFrame(*other, 4, false);
    ASSERT_NE(foreign, nullptr);
    for (const Writer& w : writers()) {
        if (std::string(w.name) != "JFIF" && std::string(w.name) != "PNG")
            continue;
        SCOPED_TRACE(w.name);
        const std::unique_ptr<ImageFormatCodec> codec = w.codec();
        auto* streaming = dynamic_cast<ImageFormatCodecStreamingInterface*>(codec.get());
        ASSERT_NE(streaming, nullptr);
        rastertest::MemoryStream stream;
        std::unique_ptr<WriteImageFileInterface> writer(streaming->openWriteStream(&stream));
        ASSERT_NE(writer, nullptr);
        auto frame = grayFrame(*writer, 4, false);
        StoppingRows rows(4, kWidth, -1);
        struct Case {
            const char* name;
            WriteImageFileFrameInterface* frame;
            RowIteratorInterface* rows;
        };
        const Case cases[] = {
            {"no frame", nullptr, &rows},
            {"a BMP frame", foreign.get(), &rows},
            {"no row iterator", frame.get(), nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const codectest::Raised raised =
                codectest::raisedBy([&] { EXPECT_EQ(writer->writeFrame(c.frame, c.rows), 0); });
            EXPECT_EQ(raised.code, -1) << raised.message;
            EXPECT_TRUE(stream.bytes.empty());
            EXPECT_EQ(rows.rowsRead, 0);
        }
        EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 0);
        const size_t written = stream.bytes.size();
        EXPECT_GT(written, 0u);
        StoppingRows again(4, kWidth, -1);
        EXPECT_EQ(writer->writeFrame(frame.get(), &again), 0);
        EXPECT_EQ(stream.bytes.size(), written);
        EXPECT_EQ(again.rowsRead, 0);
    }
}

}  // namespace
