// The machinery under the shell codec: growable arrays, the corner array,
// the bit stream and its width ladders, the hash table, quantisation and
// the allocator table of each call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "rvx/y3dtk/ShellCodecSupport.h"
#include "tests/rvx/y3dtk/ShellCodecTestSupport.h"

using namespace shellcodec;

namespace {

// Shared by the container tests below, which take an allocator table in their constructors.
const AllocatorTable kHeap;

// Thirteen pushes onto a list set up with init(6) overflow 6 and then 12, so the capacity doubles
// twice: 6, 12, 24. A list never set up starts at capacity 0, takes 2 on its first push, and
// doubles to 4 on its third.
TEST(ShellCodecSupport, IntListGrowsByDoubling) {
    IntList stack(kHeap);
    ASSERT_TRUE(stack.init(6));
    std::vector<int> capacities;
    for (int i = 0; i < 13; ++i) {
        ASSERT_TRUE(stack.push(i));
        // Records the capacity only when it changes, so the vector holds each size the list passed
        // through, in order.
        if (capacities.empty() || capacities.back() != stack.capacity())
            capacities.push_back(stack.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{6, 12, 24}));

    IntList list(kHeap);
    EXPECT_EQ(list.capacity(), 0);
    ASSERT_TRUE(list.push(7));
    EXPECT_EQ(list.capacity(), 2);
    ASSERT_TRUE(list.push(8));
    ASSERT_TRUE(list.push(9));
    EXPECT_EQ(list.capacity(), 4);
}

// remove_at counts down from the top of the stack, and removing an entry keeps the others in their
// order.
TEST(ShellCodecSupport, IntListStackOperations) {
    IntList s(kHeap);
    ASSERT_TRUE(s.init(6));
    for (int v : {10, 20, 30, 40})
        ASSERT_TRUE(s.push(v));
    EXPECT_EQ(s.remove_at(0), 40);  // the top
    // After 40 is removed the stack is 10, 20, 30 with 30 on top, so index 2 reaches 10.
    EXPECT_EQ(s.remove_at(2), 10);  // two below the top
    EXPECT_EQ(s.count(), 2);
    // 20 is already held, so only 50 is added and the count goes from 2 to 3.
    ASSERT_TRUE(s.push_unique(20));
    ASSERT_TRUE(s.push_unique(50));
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.pop(), 50);
    EXPECT_EQ(s.pop(), 30);
    EXPECT_EQ(s.pop(), 20);
    // Releasing the list drops its storage, so its capacity reads 0 again.
    s.release();
    EXPECT_EQ(s.capacity(), 0);
}

// Each case fills the array to exactly its created capacity, so the next append has to grow it.
// The test expects the grown capacity listed beside each starting one.
TEST(ShellCodecSupport, CornerArrayGrowth) {
    struct Case {
        int capacity, grown;
    };
    for (Case c : {Case{3, 8}, Case{100, 120}, Case{5, 10}, Case{6, 7}}) {
        CornerArray corners(kHeap);
        ASSERT_TRUE(corners.create(c.capacity, true));
        for (int i = 0; i < c.capacity; ++i)
            corners.append()->vertex = i;
        CornerArray::Entry* e = corners.append();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(corners.capacity(), c.grown) << c.capacity;
        // A freshly grown entry reads EMPTY in both fields. The extra slot at the same index reads
        // EMPTY too.
        EXPECT_EQ(e->vertex, EMPTY);
        EXPECT_EQ(e->twin, EMPTY);
        EXPECT_EQ(corners.extra(c.capacity), EMPTY);
        EXPECT_EQ(corners[c.capacity - 1].vertex, c.capacity - 1);  // kept across the growth
    }
}

// ensure(10) allocates one and a half times the request, which is 15. ensure(12) already fits in
// 15, so nothing grows. element(20) lies past the capacity, so it grows the vector to 31 and the
// size to 21, and the entries skipped over read EMPTY.
TEST(ShellCodecSupport, OffsetVectorGrowsToOneAndAHalf) {
    OffsetVector v;
    ASSERT_TRUE(v.ensure(10));
    EXPECT_EQ(v.capacity(), 15);
    ASSERT_TRUE(v.ensure(12));
    EXPECT_EQ(v.capacity(), 15);
    int32_t* e = v.element(20);
    ASSERT_NE(e, nullptr);
    *e = 5;
    EXPECT_EQ(v.capacity(), 31);
    EXPECT_EQ(v.size(), 21);
    EXPECT_EQ(v.at(20), 5);
    EXPECT_EQ(v.at(19), EMPTY);
}

// Covers an empty range, a single element and long runs of values from -25 to 24, so duplicates
// are common. sort_ints takes a half-open pointer range.
TEST(ShellCodecSupport, SortIsAscending) {
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 3, 17, 100, 1000}) {
        std::vector<int32_t> v(static_cast<size_t>(n));
        for (auto& x : v)
            x = int32_t(random() % 50) - 25;  // many equal values
        std::vector<int32_t> expected = v;
        std::sort(expected.begin(), expected.end());
        sort_ints(v.data(), v.data() + n);
        EXPECT_EQ(v, expected) << n;
    }
}

// The bits written, most significant first.
std::string bits_of(const std::vector<uint8_t>& words, int count) {
    // Bit i lies in 32-bit word i / 32, and the bits of a word run from the most significant down.
    // For example, i = 33 is bit 30 of word 1. Each word is read through get_i32.
    std::string s;
    for (int i = 0; i < count; ++i) {
        const int word = i / 32, bit = 31 - i % 32;
        const uint32_t w = uint32_t(get_i32(&words[4 * size_t(word)]));
        s += (w >> bit) & 1 ? '1' : '0';
    }
    return s;
}

TEST(ShellCodecSupport, ResidualLadderPatterns) {
    struct Case {
        int32_t value;
        const char* bits;
    };
    // The table shows the first rung is 2 bits holding value + 1 for -1..1, with 11 as its escape.
    // The next rung is 6 bits offset by 31, and its all-ones pattern 111111 escapes to 10 bits
    // offset by 511.
    const Case cases[] = {
        {0, "01"},
        {1, "10"},
        {-1, "00"},
        {5, "11100100"},               // escape, then 5 + 31 in 6 bits
        {-31, "11000000"},
        {32, "11111111" "1000011111"},  // two escapes, then 32 + 511 in 10 bits
    };
    for (const Case& c : cases) {
        // Sixteen zeroed bytes hold four words, so any bits the writer never touches read 0.
        std::vector<uint8_t> buffer(16, 0);
        BitWriter out(16, buffer.data());
        ASSERT_TRUE(out.put_signed(c.value, RESIDUAL_WIDTHS));
        // finish flushes the partly filled word into the buffer before the bits are compared and
        // read back.
        out.finish();
        EXPECT_EQ(bits_of(buffer, int(std::string(c.bits).size())), c.bits) << c.value;
        BitReader in(16, buffer.data());
        int32_t back;
        ASSERT_TRUE(in.get_signed(RESIDUAL_WIDTHS, &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(ShellCodecSupport, LadderLimits) {
    struct Case {
        WidthTable table;
        int32_t value;
        bool codable;
    };
    // The residual ladder reaches ±2147483647 but not INT32_MIN. The legacy ladder stops at ±(2^30
    // - 1). The count ladder still codes 100000.
    const Case cases[] = {
        {RESIDUAL_WIDTHS, 2147483647, true},   {RESIDUAL_WIDTHS, -2147483647, true},
        {RESIDUAL_WIDTHS, INT32_MIN, false},   {LEGACY_WIDTHS, (1 << 30) - 1, true},
        {LEGACY_WIDTHS, -((1 << 30) - 1), true}, {LEGACY_WIDTHS, 1 << 30, false},
        {COUNT_WIDTHS, 65535 / 2, true},       {COUNT_WIDTHS, 100000, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(64, 0);
        BitWriter out(64, buffer.data());
        EXPECT_EQ(out.put_signed(c.value, c.table), c.codable) << c.value;
        // put_signed returned false, so nothing was written to read back.
        if (!c.codable)
            continue;
        out.finish();
        BitReader in(64, buffer.data());
        int32_t back;
        ASSERT_TRUE(in.get_signed(c.table, &back));
        EXPECT_EQ(back, c.value);
    }
}

TEST(ShellCodecSupport, BitStreamWords) {
    // 32 one-bit values fill exactly one word.
    std::vector<uint8_t> buffer(16, 0);
    BitWriter out(16, buffer.data());
    for (int i = 0; i < 32; ++i)
        out.put(i % 3 == 0, 1);
    // finish returns the bytes written so far: 4 for one full word here, then 8 after the next.
    EXPECT_EQ(out.finish(), 4);
    // A 32-bit value after a full word goes wholly into the next one.
    out.put(0xDEADBEEF, 32);
    EXPECT_EQ(out.finish(), 8);
    EXPECT_EQ(uint32_t(get_i32(&buffer[4])), 0xDEADBEEFu);
    // A value that straddles two words: its high bits end one word, its
    // low bits start the next.
    out.put(0x5, 3);
    out.put(0x3FFFFFFF, 30);
    EXPECT_EQ(out.finish(), 16);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(uint32_t(get_i32(&buffer[8])), 0xBFFFFFFFu);
    EXPECT_EQ(uint32_t(get_i32(&buffer[12])), 0x80000000u);

    BitReader in(16, buffer.data());
    uint32_t v;
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(in.get(1, &v));
        EXPECT_EQ(v, uint32_t(i % 3 == 0));
    }
    ASSERT_TRUE(in.get(32, &v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    ASSERT_TRUE(in.get(3, &v));
    EXPECT_EQ(v, 5u);
    ASSERT_TRUE(in.get(30, &v));
    EXPECT_EQ(v, 0x3FFFFFFFu);
    // Only one bit of the fourth word has been read, so these 31 bits take the reader exactly to
    // the end of the 16 bytes.
    ASSERT_TRUE(in.get(31, &v));  // the rest of the last word
    EXPECT_FALSE(in.get(1, &v)) << "the section ends after its last word";
    // The first word's first bit is its most significant, stored little-endian.
    EXPECT_EQ(buffer[3] & 0x80, 0x80);
}

// Four bytes hold exactly one word, so the 33rd bit has nowhere to go and ok() turns false. A
// 3-byte buffer cannot hold even one word, so that writer is unusable from the start.
TEST(ShellCodecSupport, BitWriterOverflowIsUnusable) {
    std::vector<uint8_t> buffer(4, 0);
    BitWriter out(4, buffer.data());
    out.put(0xFFFFFFFF, 32);
    EXPECT_TRUE(out.ok());
    out.put(1, 1);  // needs a second word
    EXPECT_FALSE(out.ok());
    BitWriter none(3, buffer.data());
    EXPECT_FALSE(none.ok());
}

TEST(ShellCodecSupport, HashTable) {
    HashTable table;
    ASSERT_TRUE(table.create(4));
    int32_t v = 0;
    // Lookup fails at once on an empty table.
    EXPECT_FALSE(table.lookup(3, &v)) << "no entry in use: not found at once";
    ASSERT_TRUE(table.insert(-1, 10));  // negative keys probe from their unsigned value
    ASSERT_TRUE(table.insert(3, 30));
    // Key 7 lands on the same start as key 3, so its probe wraps past the end of the 4 slots.
    ASSERT_TRUE(table.insert(7, 70));  // 7 mod 4 == 3: probes on, wrapping
    EXPECT_EQ(table.capacity(), 4);
    // Three of the 4 slots are in use before this insert, which is more than half, so the table
    // grows to 8 before adding key 11.
    ASSERT_TRUE(table.insert(11, 110));  // more than half in use: doubled first
    EXPECT_EQ(table.capacity(), 8);
    for (auto [key, value] : {std::pair{-1, 10}, {3, 30}, {7, 70}, {11, 110}}) {
        ASSERT_TRUE(table.lookup(key, &v)) << key;
        EXPECT_EQ(v, value);
    }
    EXPECT_FALSE(table.lookup(15, &v));
    ASSERT_TRUE(table.rebuild(2));  // never below the entries in use
    EXPECT_EQ(table.capacity(), 4);
    // Entries are still found after the rebuild shrinks the table from 8 to 4.
    ASSERT_TRUE(table.lookup(11, &v));
    EXPECT_EQ(v, 110);
}

TEST(ShellCodecSupport, Quantisation) {
    const float box[6] = {-1.0f, 0.0f, 2.0f, 3.0f, 0.0f, 2.5f};  // y has no extent
    const int bits[3] = {11, 8, 16};
    const float points[] = {3.0f, 0.0f, 2.5f, -1.0f, 0.0f, 2.0f, 1.0f, 0.0f, 2.25f, 9.0f, 0.0f, -7.0f};
    int32_t q[12];
    // The box holds the minimum x, y, z and then the maximum. So x spans -1..3 over 2047 steps, y
    // has no span, and z spans 2..2.5 over 65535 steps. Point 3 lies outside the box on x and z.
    quantise(4, points, nullptr, box, bits, q);
    EXPECT_EQ(q[0], 2047);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 65535);
    EXPECT_EQ(q[3], 0);
    EXPECT_EQ(q[5], 0);
    EXPECT_EQ(q[6], 1024);  // 2 * 2047 / 4 + 0.5, truncated
    EXPECT_EQ(q[9], 2047) << "beyond the box: held to the last step";
    EXPECT_EQ(q[11], 0);
    float back[12];
    dequantise(4, q, box, bits, back);
    EXPECT_EQ(back[0], 3.0f) << "the box maximum comes back exactly";
    EXPECT_EQ(back[2], 2.5f);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_EQ(back[3], -1.0f);
    // One x step is 4 / 2047 units, so the middle point comes back within a single step.
    EXPECT_NEAR(back[6], 1.0f, 4.0f / 2047);

    // At 32 bits the middle of the box, 2^31, cannot be coded: it moves by
    // one step.
    const int wide[3] = {32, 32, 32};
    const float middle[3] = {1.0f, 0.0f, 2.25f};
    // In single precision, 2^31 steps of 4 / (2^32 - 1) from -1 land exactly on 1.0. The expected
    // 0x7FFFFFFF therefore comes from quantise itself.
    ASSERT_EQ(float(0x80000000u) * ((3.0f + 1.0f) / float(0xFFFFFFFFu)) - 1.0f, 1.0f);
    quantise(1, middle, nullptr, box, wide, q);
    EXPECT_EQ(uint32_t(q[0]), 0x7FFFFFFFu);
}

// --- the allocator table of each call ------------------------------------

// Counts the allocations of one call. The compressor allocates its table's
// record with user data 0: that allocation counts on the active counter.
struct CountingAllocator {
    int allocations = 0;
    int live = 0;
    // Allocations are numbered from 0. The value -1 never fails.
    int fail_at = -1;  // the allocation number that fails
    int null_user = 0;  // allocations made with user data 0
    static CountingAllocator* active;

    // The most recently constructed counter becomes active, so a second counter takes over calls
    // made with user data 0.
    CountingAllocator() { active = this; }
    static CountingAllocator* of(void* user) {
        // Allocations with no user data are counted as null_user and are charged to the active
        // counter.
        return user ? static_cast<CountingAllocator*>(user) : (++active->null_user, active);
    }
    static void* allocate(size_t size, void* user) {
        auto* self = of(user);
        // A failed allocation still takes its number but adds nothing to live.
        if (self->fail_at >= 0 && self->allocations == self->fail_at) {
            ++self->allocations;
            return nullptr;
        }
        ++self->allocations;
        ++self->live;
        return std::malloc(size);
    }
    static void release(void* p, void* user) {
        // A release with user data 0 is charged to the active counter, which matches the
        // allocation in of().
        --(user ? static_cast<CountingAllocator*>(user) : active)->live;
        std::free(p);
    }
    // Installed to show that a normal compression or decompression never calls the hook.
    static void hook(void*) { ADD_FAILURE() << "the hook is never called"; }
};
CountingAllocator* CountingAllocator::active = nullptr;

TEST(ShellCodecSupport, EveryWorkArrayGoesThroughTheCallersAllocator) {
    meshkit::Mesh mesh = meshkit::uv_sphere(6, 8);
    meshkit::add_vertex_normals(mesh);
    CountingAllocator counter;
    CompressParams params;
    params.allocate = CountingAllocator::allocate;
    params.release = CountingAllocator::release;
    params.hook = CountingAllocator::hook;
    params.user_data = &counter;
    const auto coded = shelltest::compress(mesh, params);
    ASSERT_EQ(coded.result, 1);
    // A sphere gives more than 10 allocations, so the counts cover many work arrays, not just one.
    EXPECT_GT(counter.allocations, 10);
    EXPECT_EQ(counter.null_user, 1) << "only the table's record is allocated with user data 0";
    EXPECT_EQ(counter.live, 0) << "every allocation is released";

    // Decompression passes its user data for the record too.
    CountingAllocator decoding;
    DecompressParams dp;
    dp.allocate = CountingAllocator::allocate;
    dp.release = CountingAllocator::release;
    dp.hook = CountingAllocator::hook;
    dp.user_data = &decoding;
    int vertices = 0, normals = 0, faces = 0;
    // The header's counts size the output arrays that decompress_shell fills.
    ASSERT_EQ(read_block_header(int64_t(coded.block.size()), coded.block.data(), &vertices, &normals, &faces), 1);
    std::vector<float> coords(3 * size_t(vertices)), nout(3 * size_t(normals));
    std::vector<int32_t> list(static_cast<size_t>(faces));
    bool strips = false;
    int length = faces, count = 0;
    ASSERT_EQ(decompress_shell(int64_t(coded.block.size()), coded.block.data(), &count, coords.data(), nout.data(),
                               &strips, &length, list.data(), &dp),
              1);
    EXPECT_GT(decoding.allocations, 5);
    EXPECT_EQ(decoding.null_user, 0) << "the record takes the caller's user data";
    EXPECT_EQ(decoding.live, 0);
}

TEST(ShellCodecSupport, AllocationFailuresFailTheCallCleanly) {
    meshkit::Mesh mesh = meshkit::torus(8, 6, true);  // handles: several passes
    meshkit::add_vertex_normals(mesh);
    const auto reference = shelltest::compress(mesh);
    ASSERT_EQ(reference.result, 1);
    // Unlike the test above, this leaves the hook unset.
    auto make_params = [](CountingAllocator& c) {
        CompressParams p;
        p.allocate = CountingAllocator::allocate;
        p.release = CountingAllocator::release;
        p.user_data = &c;
        return p;
    };
    {
        CountingAllocator all;
        ASSERT_EQ(shelltest::compress(mesh, make_params(all)).result, 1);
        int fallbacks = 0;
        // Fails each allocation of the full run in turn, one per compression. Only the first
        // failing returns -1, and a failure anywhere else returns 0. One of them is absorbed by a
        // retry and still yields 1. Every case must leave nothing allocated.
        for (int k = 0; k < all.allocations; ++k) {
            CountingAllocator failing;
            failing.fail_at = k;
            const int result = shelltest::compress(mesh, make_params(failing)).result;
            if (result == 1)
                ++fallbacks;
            else
                EXPECT_EQ(result, k == 0 ? -1 : 0) << "allocation " << k;
            EXPECT_EQ(failing.live, 0) << "allocation " << k;
        }
        EXPECT_EQ(fallbacks, 1) << "only the corner table has a smaller second try";
    }
    {
        int vertices = 0, normals = 0, faces = 0;
        const auto& block = reference.block;
        ASSERT_EQ(read_block_header(int64_t(block.size()), block.data(), &vertices, &normals, &faces), 1);
        std::vector<float> coords(3 * size_t(vertices)), nout(3 * size_t(normals));
        std::vector<int32_t> list(static_cast<size_t>(faces));
        auto decode = [&](CountingAllocator& c) {
            DecompressParams dp;
            dp.allocate = CountingAllocator::allocate;
            dp.release = CountingAllocator::release;
            dp.user_data = &c;
            bool strips = false;
            int length = faces, count = 0;
            return decompress_shell(int64_t(block.size()), block.data(), &count, coords.data(), nout.data(), &strips,
                                    &length, list.data(), &dp);
        };
        CountingAllocator all;
        ASSERT_EQ(decode(all), 1);
        // Decompression has no retry, so failing any one of its allocations returns 0 and leaves
        // nothing allocated.
        for (int k = 0; k < all.allocations; ++k) {
            CountingAllocator failing;
            failing.fail_at = k;
            EXPECT_EQ(decode(failing), 0) << "allocation " << k;
            EXPECT_EQ(failing.live, 0) << "allocation " << k;
        }
    }
}

}  // namespace
