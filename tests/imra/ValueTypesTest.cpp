// Texts, file names, byte blocks, vectors, pixel-type functions and the id
// list.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/Geometry.h"
#include "imra/IdList.h"
#include "imra/PixelType.h"
#include "imra/StringBuffer.h"
#include "imra/Vector2d.h"

using namespace Imra;

namespace {

constexpr double kPi = 3.14159265358979323846;

// AsciiStringBuffer's length counts the terminating zero, so "abc" has length 4. The != operator
// compares length, encoding and bytes, and each buffer below differs from abc in only one of
// these.
TEST(StringBufferTest, AsciiTextCountsItsZeroAndComparesWithEncoding) {
    AsciiStringBuffer abc("abc");
    EXPECT_EQ(abc.getLength(), 4);
    EXPECT_EQ(abc.getEncoding(), StringBuffer::kAscii);
    EXPECT_STREQ(abc.getBytes(), "abc");

    const StringBuffer sameBytes(4, "abc", StringBuffer::kAscii);
    const StringBuffer otherEncoding(4, "abc", StringBuffer::kAnsi);
    const StringBuffer otherByte(4, "abd", StringBuffer::kAscii);
    // This has the same bytes and encoding as abc, but it is one byte shorter, so only the length
    // differs.
    const StringBuffer shorter(3, "abc", StringBuffer::kAscii);
    EXPECT_FALSE(abc != sameBytes);
    EXPECT_TRUE(abc != otherEncoding);
    EXPECT_TRUE(abc != otherByte);
    EXPECT_TRUE(abc != shorter);
    // A side without bytes is never equal, not even to another empty one.
    EXPECT_TRUE(StringBuffer() != StringBuffer());

    abc.assignText("longer text");
    // "longer text" has 11 characters, plus the zero, giving 12.
    EXPECT_EQ(abc.getLength(), 12);
    EXPECT_EQ(textOf(abc), "longer text");
}

TEST(StringBufferTest, EmptinessAndCopies) {
    const uint8_t zeros[4] = {0, 0, 0, 0};
    // A buffer counts as empty when it has no bytes, or when its four bytes are all zero.
    EXPECT_TRUE(StringBuffer(4, zeros, 0).isEmpty());
    EXPECT_TRUE(StringBuffer().isEmpty());
    EXPECT_TRUE(AsciiStringBuffer("").isEmpty());
    EXPECT_FALSE(AsciiStringBuffer("x").isEmpty());

    // The length is in bytes: u"ab" is two 16-bit units plus a 16-bit zero, 3 x 2 = 6.
    StringBuffer wide(6, u"ab", StringBuffer::kWide);
    StringBuffer copy(wide);
    EXPECT_FALSE(copy != wide);
    // The copy has its own storage: the pointers differ while the contents compare equal.
    EXPECT_NE(copy.getBytes(), wide.getBytes());
    copy.assign(copy);  // assigning to itself keeps the content
    EXPECT_FALSE(copy != wide);
    // setData from the buffer's own bytes copies before freeing.
    copy.setData(2, copy.getBytes(), StringBuffer::kWide);
    EXPECT_EQ(copy.getLength(), 2);
    EXPECT_EQ(copy.getBytes()[0], 'a');
    // A negative length leaves no bytes and length 0, yet the encoding still takes the new value.
    copy.setData(-3, "xyz", StringBuffer::kAnsi);
    EXPECT_EQ(copy.getLength(), 0);
    EXPECT_EQ(copy.getBytes(), nullptr);
    EXPECT_EQ(copy.getEncoding(), StringBuffer::kAnsi);
}

TEST(FileSpecifierTest, EqualityNeedsKindEncodingAndBytes) {
    const AsciiStringBuffer path("/tmp/a.png");
    const FileSpecifier plain(path, 0);
    EXPECT_EQ(plain.getKind(), 0);
    EXPECT_TRUE(plain.equals(FileSpecifier(path, 0)));
    EXPECT_FALSE(plain.equals(FileSpecifier(path, 1)));
    // Length 11 is the ten path characters plus the zero, the same as the ASCII buffer's length,
    // so only the encoding differs.
    EXPECT_TRUE(plain.notEquals(FileSpecifier(StringBuffer(11, "/tmp/a.png", StringBuffer::kAnsi), 0)));
    EXPECT_TRUE(plain.notEquals(FileSpecifier(AsciiStringBuffer("/tmp/b.png"), 0)));

    const FileSpecifier empty;
    // A default FileSpecifier has kind 1, not 0.
    EXPECT_EQ(empty.getKind(), 1);
    EXPECT_TRUE(empty.equals(FileSpecifier()));

    FileSpecifier target;
    target.assign(plain);
    EXPECT_TRUE(target.equals(plain));
    target.set(AsciiStringBuffer("other"), 4);
    EXPECT_EQ(target.getKind(), 4);
    EXPECT_EQ(textOf(target.getPath()), "other");
    // assign copied the path: setting target afterwards leaves plain unchanged.
    EXPECT_EQ(textOf(plain.getPath()), "/tmp/a.png");
}

TEST(DataBufferTest, ResizeAndAssign) {
    DataBuffer buffer(16);
    EXPECT_EQ(buffer.getSize(), 16);
    std::memset(buffer.getData(), 7, 16);
    DataBuffer copy;
    EXPECT_EQ(copy.getSize(), 0);
    EXPECT_EQ(copy.getData(), nullptr);
    copy.assign(buffer);
    ASSERT_EQ(copy.getSize(), 16);
    // assign copies into separate storage rather than sharing the source's pointer.
    EXPECT_NE(copy.getData(), buffer.getData());
    EXPECT_EQ(copy.getData()[15], 7);
    copy.assign(copy);
    EXPECT_EQ(copy.getData()[0], 7);
    buffer.resize(0);
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.getData(), nullptr);
    // A negative size gives size 0, the same as resize(0).
    buffer.resize(-5);
    EXPECT_EQ(buffer.getSize(), 0);
}

// A vector's components and its expected angle in radians.
struct AngleCase {
    double x, y, angle;
};

// angle() is measured counter-clockwise from +x into [0, 2pi): (1, -1) gives 7pi/4, not -pi/4.
// Components below the tolerance count as zero: (1, -1e-12) gives 0 rather than nearly 2pi, and
// (1e-11, -1) gives exactly 3pi/2.
TEST(Vector2dTest, Angles) {
    const AngleCase cases[] = {
        {0, -2, 3 * kPi / 2}, {-1, 0, kPi}, {1, -1e-12, 0}, {0, 3, kPi / 2},
        {1, 1, kPi / 4},      {1, -1, 7 * kPi / 4}, {-1, -1, 5 * kPi / 4}, {1e-11, -1, 3 * kPi / 2},
    };
    for (const AngleCase& c : cases)
        EXPECT_DOUBLE_EQ(Vector2d(c.x, c.y).angle(), c.angle) << c.x << ", " << c.y;

    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleTo(Vector2d(0, 5)), kPi / 2);
    EXPECT_DOUBLE_EQ(Vector2d(1, 0).angleTo(Vector2d(-3, 0)), kPi);
    EXPECT_EQ(Vector2d(2, 0).angleTo(Vector2d(7, 0)), 0.0);
    // Same direction but different lengths: the result is only within 1e-7 of zero, whereas (2,0)
    // against (7,0) is exactly 0.
    EXPECT_NEAR(Vector2d(2, 2).angleTo(Vector2d(1, 1)), 0.0, 1e-7);
    // Counter-clockwise from this to the other.
    EXPECT_NEAR(Vector2d(0, 1).relativeAngle(Vector2d(1, 0)), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(Vector2d(1, 0).relativeAngle(Vector2d(0, 1)), kPi / 2, 1e-12);
}

// Input components, then the expected x and y.
struct VectorCase {
    double x, y, ex, ey;
};

TEST(Vector2dTest, NormalisationSnapsToAxes) {
    // (3,4) has length 5, giving (0.6, 0.8). A component below the tolerance snaps to 0 and the
    // other becomes +-1. When both are tiny, as in (1e-12, 1e-12), the vector is left as it was.
    const VectorCase normalize[] = {
        {3, 4, 0.6, 0.8}, {1e-11, 5, 0, 1}, {-7, 1e-12, -1, 0}, {1e-12, 1e-12, 1e-12, 1e-12},
    };
    for (const VectorCase& c : normalize) {
        Vector2d v(c.x, c.y);
        v.normalize();
        EXPECT_DOUBLE_EQ(v.x, c.ex);
        EXPECT_DOUBLE_EQ(v.y, c.ey);
    }
    const Vector2d n = Vector2d(1e-11, -5).normalized();
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, -1.0);
}

TEST(Vector2dTest, DominantAxis) {
    const double r2 = std::sqrt(2.0);
    // The whole length goes onto the axis of the larger component, with that component's sign; on
    // a tie x wins. So (-2,2) gives (-2*sqrt2, 0), (1,3) gives (0, sqrt10), and zero stays zero.
    const VectorCase cases[] = {
        {2, 2, 2 * r2, 0}, {-2, 2, -2 * r2, 0}, {1, -1, r2, 0}, {-1, -1, -r2, 0},
        {1, 3, 0, std::sqrt(10.0)}, {-1, -3, 0, -std::sqrt(10.0)}, {0, 0, 0, 0},
    };
    for (const VectorCase& c : cases) {
        const Vector2d axis = Vector2d(c.x, c.y).dominantAxis();
        EXPECT_DOUBLE_EQ(axis.x, c.ex) << c.x << ", " << c.y;
        EXPECT_DOUBLE_EQ(axis.y, c.ey) << c.x << ", " << c.y;
    }
}

TEST(Vector2dTest, RotationTransformAndArithmetic) {
    Vector2d v(1, 0);
    v.rotate(kPi / 2);
    EXPECT_EQ(v.x, 0.0);  // cos(pi/2) below the tolerance becomes 0
    EXPECT_DOUBLE_EQ(v.y, 1.0);
    Vector2d same(0.3, 0.4);
    same.rotate(0.0);
    // A zero rotation leaves the components exactly as they were.
    EXPECT_EQ(same.x, 0.3);

    // The matrix is row-major: x' = 2*1 + 1*1 = 3 and y' = 0*1 + 3*1 = 3. The 100 and 200 are not
    // added.
    const double affine[9] = {2, 1, 100, 0, 3, 200, 0, 0, 1};
    Vector2d t(1, 1);
    t.transform(affine);  // the translation is not applied to vectors
    EXPECT_EQ(t.x, 3.0);
    EXPECT_EQ(t.y, 3.0);
    // The third row gives w = 0*4 + 1*1 + 1 = 2, so (4,1) becomes (2, 0.5).
    const double projective[9] = {1, 0, 0, 0, 1, 0, 0, 1, 1};
    Vector2d p(4, 1);
    p.transform(projective);
    EXPECT_EQ(p.x, 2.0);
    EXPECT_EQ(p.y, 0.5);

    // isCodirectional needs the same direction; isParallel also accepts opposite directions.
    EXPECT_TRUE(Vector2d(1, 0).isCodirectional(Vector2d(5, 0)));
    EXPECT_FALSE(Vector2d(1, 0).isCodirectional(Vector2d(-5, 0)));
    EXPECT_TRUE(Vector2d(1, 1).isParallel(Vector2d(-2, -2)));
    EXPECT_FALSE(Vector2d(1, 1).isParallel(Vector2d(-2, 2)));
    // isEqualTo allows the tolerance itself, == does not.
    EXPECT_TRUE(Vector2d(0, 1).isEqualTo(Vector2d(1e-10, 1)));
    EXPECT_FALSE(Vector2d(0, 1).isEqualTo(Vector2d(2e-10, 1)));
    EXPECT_FALSE(Vector2d(0, 1) == Vector2d(1e-10, 1));
    // A difference of 1e-9 is beyond the tolerance, while the 1e-11 below it is within it.
    EXPECT_TRUE(Vector2d(0, 1) != Vector2d(0, 1 + 1e-9));
    EXPECT_TRUE(Vector2d(0, 1) == Vector2d(1e-11, 1));
    EXPECT_FALSE(Vector2d(0, 1) != Vector2d(1e-11, 1));

    const Vector2d a(3, 4);
    EXPECT_DOUBLE_EQ(a.length(), 5.0);
    // 3*2 + 4*(-1) = 2.
    EXPECT_EQ(a.dot(Vector2d(2, -1)), 2.0);
    // perpendicular turns the vector a quarter counter-clockwise: (3,4) becomes (-4,3).
    const Vector2d perp = a.perpendicular();
    EXPECT_EQ(perp.x, -4.0);
    EXPECT_EQ(perp.y, 3.0);
    // A vector plus or minus a position gives a Position2d.
    const Position2d q = a + Position2d(1.0, 2.0);
    EXPECT_EQ(q.x, 4.0);
    EXPECT_EQ(q.y, 6.0);
    const Position2d d = a - Position2d(1.0, 2.0);
    EXPECT_EQ(d.x, 2.0);
    EXPECT_EQ(d.y, 2.0);
    // (4,5)*2 = (8,10), then minus (0,2) gives (8,8).
    Vector2d b = (a + Vector2d(1, 1)) * 2.0 - Vector2d(0, 2);
    EXPECT_EQ(b.x, 8.0);
    EXPECT_EQ(b.y, 8.0);
    // (8,8)/4 = (2,2), then +(1,0) gives (3,2), -(0,1) gives (3,1), and *3 gives (9,3).
    b /= 4.0;
    b += Vector2d(1, 0);
    b -= Vector2d(0, 1);
    b *= 3.0;
    EXPECT_EQ(b.x, 9.0);
    EXPECT_EQ(b.y, 3.0);
    const Vector2d half = -(b / 2.0);
    EXPECT_EQ(half.x, -4.5);
    b.negate();
    EXPECT_EQ(b.y, -3.0);
}

TEST(PixelTypeTest, BitsRowsAndTiles) {
    struct RowCase {
        int64_t width;
        int32_t type;
        int64_t bytes;
    };
    // Bits per pixel come from the type, and rows round up to multiples of 8 bytes. For example,
    // 13 one-bit pixels need 2 bytes and become 8; 65 need 9 bytes and become 16; 3 pixels of 32
    // bits need 12 bytes and become 16. Unknown types and non-positive widths give 0.
    const RowCase rows[] = {
        {13, 0, 8},  {13, 1, 16}, {3, 3, 16},  {3, 4, 24}, {64, 0, 8},  {65, 0, 16}, {5, 2, 16},
        {8, 1, 8},   {9, 1, 16},  {1, 5, 0},   {1, -1, 0}, {0, 1, 0},   {-4, 3, 0},
        // Widths whose row passes 2^31 bytes are computed without wrapping.
        {0x7FFFFFFF, 4, int64_t{0x7FFFFFFF} * 8},
    };
    for (const RowCase& c : rows)
        EXPECT_EQ(bytesPerRow(c.width, c.type), c.bytes) << c.width << " " << c.type;

    const int32_t bits[] = {1, 8, 16, 32, 64, 0, 0};
    const int32_t types[] = {0, 1, 2, 3, 4, 5, -1};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(bitsPerPixel(types[i]), bits[i]);

    // Codes 0 to 4 give sides of 64 << code, from 64 up to 1024. Any other code leaves w and h
    // untouched, which the -7 and -9 reveal.
    for (int32_t code = -1; code <= 6; ++code) {
        int32_t w = -7, h = -9;
        tileSideForCode(code, w, h);
        if (code >= 0 && code <= 4) {
            EXPECT_EQ(w, 64 << code);
            EXPECT_EQ(h, 64 << code);
        } else {
            EXPECT_EQ(w, -7);
            EXPECT_EQ(h, -9);
        }
    }
}

// The weights are 0.299, 0.587 and 0.114. The sum plus 0.5 is truncated: (10,20,30) gives 2.99 +
// 11.74 + 3.42 = 18.15, and 18.65 truncates to 18.
TEST(PixelTypeTest, GrayLevelRoundsHalfUp) {
    EXPECT_EQ(grayLevel(0, 0, 0), 0);
    EXPECT_EQ(grayLevel(255, 255, 255), 255);
    EXPECT_EQ(grayLevel(255, 0, 0), 76);   // 76.245 + 0.5
    EXPECT_EQ(grayLevel(0, 255, 0), 150);  // 149.685 + 0.5
    EXPECT_EQ(grayLevel(0, 0, 255), 29);   // 29.07 + 0.5
    EXPECT_EQ(grayLevel(10, 20, 30), 18);  // 18.15 + 0.5
}

TEST(GeometryTest, RegionBoundsAndInequality) {
    // The last coordinates are inclusive: 10 + 5 - 1 = 14 and 20 + 3 - 1 = 22.
    const RegionBounds bounds(Offset(10, 20), Size(5, 3));
    EXPECT_EQ(bounds.firstX, 10);
    EXPECT_EQ(bounds.firstY, 20);
    EXPECT_EQ(bounds.lastX, 14);
    EXPECT_EQ(bounds.lastY, 22);
    EXPECT_TRUE(Size(1, 2) != Size(1, 3));
    EXPECT_TRUE(Size(2, 2) != Size(1, 2));
    EXPECT_FALSE(Size(1, 2) != Size(1, 2));
    EXPECT_TRUE(Offset(0, 1) != Offset(1, 1));
    EXPECT_FALSE(Offset(4, 5) != Offset(4, 5));
}

TEST(IdListTest, FreedIdsAreReused) {
    int a = 0, b = 0, c = 0, d = 0;
    IdList list;
    list.initialise(2147483647);
    EXPECT_EQ(list.getLargestId(), 2147483647);
    // Ids start at 1. getItem, by contrast, takes a 0-based index into the live items.
    EXPECT_EQ(list.add(&a), 1);
    EXPECT_EQ(list.add(&b), 2);
    list.remove(1);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getFreeCount(), 1);
    EXPECT_EQ(list.findItem(1), nullptr);
    // The freed id 1 is given out again before a new id 3.
    EXPECT_EQ(list.add(&c), 1);
    EXPECT_EQ(list.getItem(0), &c);
    EXPECT_EQ(list.getItem(1), &b);
    EXPECT_EQ(list.getItem(2), nullptr);
    EXPECT_EQ(list.getItem(-1), nullptr);
    EXPECT_EQ(list.findItem(2), &b);

    // Unknown ids and items change nothing.
    list.remove(99);
    list.removeItem(&d);
    EXPECT_EQ(list.getCount(), 2);

    // Removing the middle and the head; freed ids come back most recent first.
    EXPECT_EQ(list.add(&d), 3);
    list.removeItem(&c);
    list.remove(3);
    EXPECT_EQ(list.getCount(), 1);
    EXPECT_EQ(list.getItem(0), &b);
    EXPECT_EQ(list.add(&a), 3);
    EXPECT_EQ(list.add(&a), 1);
    EXPECT_EQ(list.add(&a), 4);

    // Each lock by the owner needs a matching unlock.
    list.lock();
    list.lock();  // the owner may lock again
    list.unlock();
    list.unlock();
    // destroy empties the list, and numbering starts again at 1.
    list.destroy();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.add(&a), 1);
}

}  // namespace
