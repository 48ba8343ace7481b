// Streams that are cut short, corrupt or lie about their counts: each
// reading ends with a failure and its message, never a crash, a hang or an
// allocation the bytes present do not justify.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "rvx/y3dtk/BOpcodeTags.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/TestSupport.h"

namespace {

// Names one fixture file in the y3d test data folder, the status its walk must end with, and text
// the walk's message must begin with.
struct Case {
    const char* fixture;
    OpcodeStatus status;
    // An empty prefix, as in the user-data-without-end row, accepts any message, because rfind of
    // an empty string at position 0 always returns 0.
    const char* message;  // a prefix of the message
};

// Every row expects StatusFailed except newer-version, which expects StatusNewerVersion. Several
// rows claim huge counts or lengths but carry few bytes, so they must fail on the short stream
// rather than on the count.
const Case kCases[] = {
    {"no-header-prefix.y3d", StatusFailed, "file does not appear to be HSF format"},
    {"version-digits-overflow.y3d", StatusFailed, "error reading version number"},
    {"newer-version.y3d", StatusNewerVersion, "file version 1100 is newer than 1000"},
    {"truncated-zlib.y3d", StatusFailed, "the stream ends inside compressed data"},
    {"corrupt-zlib.y3d", StatusFailed, "inflate: "},
    {"unhandled-opcode.y3d", StatusFailed, "unhandled opcode 0x85        -- 0x85 --           read"},
    {"segment-name-truncated.y3d", StatusFailed, "the stream ends inside a record"},
    {"dictionary-negative-count.y3d", StatusFailed, "Dictionary: bad entry count -1"},
    {"dictionary-count-over-limit.y3d", StatusFailed, "Dictionary: bad entry count 2147483647"},
    {"dictionary-huge-count-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"dictionary-pauses-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"color-map-count-257.y3d", StatusFailed, "bad Color Map length"},
    {"rendering-option-count-9.y3d", StatusFailed, "bad Rendering Options count"},
    {"clip-region-count-over-limit.y3d", StatusFailed, "bad Clip Region count"},
    {"clip-region-huge-count-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"user-index-negative-count.y3d", StatusFailed, "bad User Index count"},
    {"xml-negative-length.y3d", StatusFailed, "bad XML length"},
    {"user-data-without-end.y3d", StatusFailed, ""},
    {"user-options-negative-length.y3d", StatusFailed, "bad User Options length"},
    {"callback-negative-length.y3d", StatusFailed, "bad Callback length"},
    {"external-reference-negative-length.y3d", StatusFailed, "bad External Reference length"},
    {"text-huge-length-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"image-size-over-32-bits.y3d", StatusFailed, "bad image size 65536 x 65536"},
    {"image-size-over-62-bits.y3d", StatusFailed, "bad image size 2147483647 x 2147483647"},
    {"image-format-5.y3d", StatusFailed, "bad image format 5"},
    {"image-data-length-beyond-record.y3d", StatusFailed, "the stream ends inside a record"},
    {"image-negative-data-length.y3d", StatusFailed, "bad image data length"},
    {"image-rle-short.y3d", StatusFailed, "RLE did not fill image"},
    {"image-jpeg-truncated.y3d", StatusFailed, "-- jpeg decompression failure"},
    {"image-jpeg-size-mismatch.y3d", StatusFailed, "-- jpeg decompression failure"},
    {"image-jpeg-header-20000-square.y3d", StatusFailed, "-- jpeg decompression failure"},
    {"nurbs-surface-negative-counts.y3d", StatusFailed, "bad NURBS Surface count"},
    {"nurbs-trims-nested-65.y3d", StatusFailed, "NURBS trim collections nested deeper than 64 levels"},
    {"nurbs-trim-type-4.y3d", StatusFailed, "Unknown trim type"},
    {"nurbs-curve-huge-count-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"font-type-1.y3d", StatusFailed, "Unknown font type"},
    {"font-huge-data-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"text-length-minus-1.y3d", StatusFailed, "bad Text length"},
    {"text-record-huge-length-short.y3d", StatusFailed, "the stream ends inside a record"},
    {"polyline-count-over-limit.y3d", StatusFailed, "bad Polypoint count"},
    {"area-light-negative-count.y3d", StatusFailed, "bad Area Light count"},
};

// Fetches the toolkit's handler for an opcode and casts it to T. The cast is static and unchecked,
// so each call must pair the opcode with that handler's real type.
template <class T>
const T& Handler(const BStreamFileToolkit& toolkit, uint8_t opcode) {
    return *static_cast<const T*>(toolkit.GetOpcodeHandler(opcode));
}

// The most memory the geometry, text, font and image records hold.
size_t LargestHolding(const BStreamFileToolkit& toolkit) {
    // The image is fetched once because two of its buffers are measured.
    const TK_Image& image = Handler<TK_Image>(toolkit, 'i');
    // Each entry is in bytes: float vectors multiply their capacity by sizeof(float). Capacity
    // rather than size is used so memory reserved up front counts even when reading stopped before
    // filling it.
    const size_t sizes[] = {
        image.pixels.capacity(),
        static_cast<size_t>(image.compressed_data.capacity()),
        Handler<TK_NURBS_Curve>(toolkit, 'N').control_points.capacity() * sizeof(float),
        Handler<TK_NURBS_Surface>(toolkit, 'A').control_points.capacity() * sizeof(float),
        Handler<TK_Font>(toolkit, 'f').data.capacity(),
        static_cast<size_t>(Handler<TK_Text>(toolkit, 'T').text.capacity()),
        Handler<TK_Polypoint>(toolkit, 'L').points.capacity() * sizeof(float),
        Handler<TK_Area_Light>(toolkit, 'a').points.capacity() * sizeof(float),
    };
    // Starting at 0 makes an untouched toolkit report 0.
    size_t largest = 0;
    for (size_t size : sizes)
        largest = size > largest ? size : largest;
    return largest;
}

// A fresh toolkit per walk keeps one fixture's leftovers from affecting the memory checks on the
// next.
TEST(BadInput, NamedFixturesFailWithTheirMessages) {
    for (const Case& c : kCases) {
        std::vector<uint8_t> stream = vextest::readFile(vextest::dataPath(std::string("y3d/") + c.fixture));
        // An empty read stops this test at once instead of checking every row against nothing.
        ASSERT_FALSE(stream.empty()) << c.fixture;
        // Each fixture is walked twice, with piece sizes 1 and 0, so the status and message must
        // not depend on how the input is split.
        for (size_t piece : {size_t(1), size_t(0)}) {
            BStreamFileToolkit toolkit;
            y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {piece});
            EXPECT_EQ(c.status, walk.status) << c.fixture;
            // rfind(prefix, 0) returns 0 only when the message starts with the prefix, and npos
            // otherwise. For example, "inflate: " matches any inflate error text after it.
            EXPECT_EQ(0u, walk.message.rfind(c.message, 0)) << c.fixture << ": " << walk.message;
            // A failed stream must never also be reported as finished.
            EXPECT_FALSE(walk.finished) << c.fixture;
            // The dictionary's pause list may hold at most 0x10000 entries, even for a fixture
            // that claims a count of 2147483647.
            const TK_Dictionary& dictionary = *static_cast<TK_Dictionary*>(toolkit.GetOpcodeHandler('D'));
            EXPECT_LE(dictionary.pauses.capacity(), 0x10000u) << c.fixture;
            // A few rows of a picture at most.
            EXPECT_LE(LargestHolding(toolkit), size_t(1) << 18) << c.fixture;
        }
    }
}

TEST(BadInput, ACommentWithoutNewlineStopsAtItsCap) {
    std::vector<uint8_t> stream(70000, 'c');
    stream[0] = ';';
    BStreamFileToolkit toolkit;
    y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {4096});
    EXPECT_EQ(StatusFailed, walk.status);
    EXPECT_EQ("Comment: no newline within 65536 bytes", walk.message);
    EXPECT_LE(walk.consumed, 65538u);
}

TEST(BadInput, InputEndingBetweenRecordsEndsTheWalkQuietly) {
    const std::vector<uint8_t> stream = {';', ';', ' ', 'H', 'S', 'F', ' ', 'V', '1', '0', '.', '0', '0', ' ', '\n', '(', 0};
    BStreamFileToolkit toolkit;
    y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {1});
    EXPECT_EQ(StatusOk, walk.status);
    EXPECT_FALSE(walk.finished);
    EXPECT_EQ(2u, walk.records);
    EXPECT_EQ(stream.size(), walk.consumed);
}

}  // namespace
