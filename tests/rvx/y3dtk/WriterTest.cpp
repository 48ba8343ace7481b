// The stream writer and the camera value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DCamera.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXOutputStream.h"

namespace {

// Keeps every write as its own piece, counts flushes, and throws on demand.
class PieceStream : public RVXCore::RVXOutputStream {
public:
    // Throws before storing anything when throw_on_write is set, so a failed write leaves pieces
    // unchanged.
    size_t write(const void* buffer, size_t bytes) override {
        if (throw_on_write)
            RVX_THROW(RVXIOException, u"disk full", "PieceStream::write");
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        pieces.emplace_back(p, p + bytes);
        return bytes;
    }
    void flush() override { ++flushes; }

    std::vector<uint8_t> all() const {
        std::vector<uint8_t> bytes;
        for (const auto& piece : pieces)
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        return bytes;
    }

    std::vector<std::vector<uint8_t>> pieces;
    int flushes = 0;
    bool throw_on_write = false;
};

TEST(StreamWriter, ClosingAnEmptyBufferWritesNothingAndFlushes) {
    PieceStream out;
    BStreamFileToolkit toolkit;
    Y3DStreamWriter writer(&out, &toolkit);
    writer.open();
    writer.close();
    // With nothing buffered, close makes no write call but still flushes once.
    EXPECT_TRUE(out.pieces.empty());
    EXPECT_EQ(1, out.flushes);
}

TEST(StreamWriter, AFailedRecordFailsTheStream) {
    PieceStream out;
    BStreamFileToolkit toolkit;
    Y3DStreamWriter writer(&out, &toolkit);
    writer.open();
    TK_Open_Segment open;
    open.observer = &writer;
    open.AssignSegmentName(std::string(256, 'n').c_str());
    // The opcode '(' has reached the stream before the name is found too long; from then on the
    // writer is failed and refuses every record.
    EXPECT_EQ(StatusFailed, open.submit(0));
    EXPECT_EQ("Open_Segment: name of 256 bytes is longer than 255", toolkit.LastError());
    EXPECT_TRUE(writer.failed());
    open.AssignSegmentName("fine");
    EXPECT_EQ(StatusFailed, open.submit(0)) << "later records are refused";
    EXPECT_EQ("the stream failed at an earlier record", toolkit.LastError());
    writer.close();
    EXPECT_EQ((std::vector<uint8_t>{'('}), out.all()) << "nothing after the failure";
}

TEST(StreamWriter, OutputExceptionsPassThroughAfterClearingTheHandler) {
    PieceStream out;
    BStreamFileToolkit toolkit;
    // A buffer of 4 bytes makes the comment's write reach the stream, which throws.
    Y3DStreamWriter writer(&out, &toolkit, 4);
    writer.open();
    TK_Comment comment("longer than four bytes");
    comment.observer = &writer;
    out.throw_on_write = true;
    EXPECT_THROW(comment.submit(0), RVXCore::RVXIOException);
    // The exception propagates, but the handler is cleared first: stage back to 0, text emptied,
    // and the writer marked failed.
    EXPECT_EQ(0, comment.stage);
    EXPECT_EQ(0, comment.text.length());
    EXPECT_TRUE(writer.failed());
    // The destructor closes the open writer and swallows the exception.
}

TEST(Camera, DefaultsSettersAndCopies) {
    Y3DCamera camera;
    EXPECT_EQ((std::array<float, 3>{0, 0, 0}), camera.getPosition());
    EXPECT_EQ((std::array<float, 2>{0, 0}), camera.getField());
    // A new camera sits at the origin with a zero field and projection 1.
    EXPECT_EQ(1, camera.getProjection());
    camera.setPosition(1, 2, 3);
    camera.setTarget(4, 5, 6);
    camera.setUpVector(0, 0, 1);
    camera.setField(10, 20);
    camera.setProjection(0);
    Y3DCamera copy;
    // Copy assignment carries every setter's value over.
    copy = camera;
    EXPECT_EQ((std::array<float, 3>{1, 2, 3}), copy.getPosition());
    EXPECT_EQ((std::array<float, 3>{4, 5, 6}), copy.getTarget());
    EXPECT_EQ((std::array<float, 3>{0, 0, 1}), copy.getUpVector());
    EXPECT_EQ((std::array<float, 2>{10, 20}), copy.getField());
    EXPECT_EQ(0, copy.getProjection());
}

}  // namespace
