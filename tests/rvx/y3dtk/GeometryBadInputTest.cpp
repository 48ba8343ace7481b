// Geometry, NURBS, text, font and image records that are cut short,
// corrupt or lie about their sizes: each stream fails with its message,
// and no record holds more memory than the bytes present justify.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/testlib/TestSupport.h"

namespace {

struct Case {
    const char* fixture;
    const char* message;
};

const Case kCases[] = {
    {"image-size-over-32-bits.y3d", "bad image size 65536 x 65536"},
    {"image-format-5.y3d", "bad image format 5"},
    {"image-data-length-beyond-record.y3d", "the stream ends inside a record"},
    {"image-negative-data-length.y3d", "bad image data length"},
    {"image-rle-short.y3d", "RLE did not fill image"},
    {"image-jpeg-truncated.y3d", "-- jpeg decompression failure"},
    {"image-jpeg-size-mismatch.y3d", "-- jpeg decompression failure"},
    {"image-jpeg-header-20000-square.y3d", "-- jpeg decompression failure"},
    {"nurbs-surface-negative-counts.y3d", "bad NURBS Surface count"},
    {"nurbs-trims-nested-65.y3d", "NURBS trim collections nested deeper than 64 levels"},
    {"nurbs-trim-type-4.y3d", "Unknown trim type"},
    {"nurbs-curve-huge-count-short.y3d", "the stream ends inside a record"},
    {"font-type-1.y3d", "Unknown font type"},
    {"font-huge-data-short.y3d", "the stream ends inside a record"},
    {"text-length-minus-1.y3d", "bad Text length"},
    {"text-record-huge-length-short.y3d", "the stream ends inside a record"},
    {"polyline-count-over-limit.y3d", "bad Polypoint count"},
    {"area-light-negative-count.y3d", "bad Area Light count"},
};

template <class T>
const T& Handler(const BStreamFileToolkit& toolkit, uint8_t opcode) {
    return *static_cast<const T*>(toolkit.GetOpcodeHandler(opcode));
}

// The most memory any of the records here holds after the walk.
size_t LargestHolding(const BStreamFileToolkit& toolkit) {
    const TK_Image& image = Handler<TK_Image>(toolkit, 'i');
    const TK_NURBS_Curve& curve = Handler<TK_NURBS_Curve>(toolkit, 'N');
    const TK_NURBS_Surface& surface = Handler<TK_NURBS_Surface>(toolkit, 'A');
    const size_t sizes[] = {
        image.pixels.capacity(),
        static_cast<size_t>(image.compressed_data.capacity()),
        curve.control_points.capacity() * sizeof(float),
        surface.control_points.capacity() * sizeof(float),
        Handler<TK_Font>(toolkit, 'f').data.capacity(),
        static_cast<size_t>(Handler<TK_Text>(toolkit, 'T').text.capacity()),
        Handler<TK_Polypoint>(toolkit, 'L').points.capacity() * sizeof(float),
        Handler<TK_Area_Light>(toolkit, 'a').points.capacity() * sizeof(float),
    };
    size_t largest = 0;
    for (size_t size : sizes)
        largest = size > largest ? size : largest;
    return largest;
}

TEST(GeometryBadInput, NamedFixturesFailWithTheirMessages) {
    for (const Case& c : kCases) {
        std::vector<uint8_t> stream = vextest::readFile(vextest::dataPath(std::string("y3d/") + c.fixture));
        ASSERT_FALSE(stream.empty()) << c.fixture;
        for (size_t piece : {size_t(1), size_t(0)}) {
            BStreamFileToolkit toolkit;
            y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {piece});
            EXPECT_EQ(StatusFailed, walk.status) << c.fixture;
            EXPECT_EQ(c.message, walk.message) << c.fixture;
            EXPECT_FALSE(walk.finished) << c.fixture;
            // A few rows of a picture at most; no buffer sized by a count
            // or length the stream does not back.
            EXPECT_LE(LargestHolding(toolkit), size_t(1) << 18) << c.fixture;
        }
    }
}

}  // namespace
