/*
 * Checks RVXBasicIteratorImpl, a growable list of element references with a cursor. It also covers
 * RVXPointer's deletion of single objects versus arrays, the skip list's node and list iterators,
 * and the key comparison policies. The iterators share one protocol. valid() tells whether the
 * cursor is on an element, and next() advances and returns whether it still is. reset() goes back
 * to the first element, and reading past the end throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvxcore/Iterator/RVXIterator.h"
#include "rvxcore/RVXPointer.h"
#include "rvxcore/SkipList/RVXSkipList.h"
#include "tests/rvxcore/CollectionTestSupport.h"

using namespace RVXCore;

namespace {

typedef RVXSkipList<long, int, tRVXCompareEqual<long>, tRVXCompareLess<long>, tRVXDefinedEmpty<long>> LongList;

TEST(RVXBasicIteratorImpl, EmptyIsNotValidAndGetThrows) {
    RVXBasicIteratorImpl<int> it;
    EXPECT_FALSE(it.valid());
    EXPECT_FALSE(it.next());
    it.reset();
    EXPECT_FALSE(it.valid());
    EXPECT_THROW(it.get(), RVXDoesNotExistException);
    EXPECT_EQ(thrownMessage([&] { it.get(); }), u"No element");
}

// Capacity is 16 for 1 to 16 elements, 32 for 17 to 32, and 64 at 33 and 40; size always equals
// the number added so far.
TEST(RVXBasicIteratorImpl, GrowsByStepThenDoublesAndKeepsInsertionOrder) {
    std::vector<int> values(40);
    RVXBasicIteratorImpl<int> it;
    const struct {
        int added;
        uint32_t capacity;
    } steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {40, 64}};
    int added = 0;
    for (const auto& step : steps) {
        while (added < step.added) {
            values[added] = added * 10;
            it.add(values[added]);
            ++added;
        }
        EXPECT_EQ(it.capacity(), step.capacity) << step.added;
        EXPECT_EQ(it.size(), static_cast<uint32_t>(step.added));
    }
    // The first element became current with the first add.
    ASSERT_TRUE(it.valid());
    // Changing the vector after the add shows that the iterator holds a reference: the walk sees
    // -1, not 0.
    values[0] = -1;  // elements are referenced, not copied
    std::vector<int> seen;
    for (; it.valid(); it.next()) seen.push_back(it.get());
    ASSERT_EQ(seen.size(), 40u);
    EXPECT_EQ(seen[0], -1);
    for (int i = 1; i < 40; ++i) EXPECT_EQ(seen[i], i * 10);
    EXPECT_THROW(it.get(), RVXDoesNotExistException);
    it.reset();
    ASSERT_TRUE(it.valid());
    it.get() = 7;  // writes through to the element
    EXPECT_EQ(values[0], 7);
}

// Counts live instances so the test can tell whether RVXPointer ran every destructor; the virtual
// destructor lets deletion through a Counted pointer reach DerivedCounted.
struct Counted {
    static int alive;
    Counted() { ++alive; }
    virtual ~Counted() { --alive; }
};
int Counted::alive = 0;
struct DerivedCounted : Counted {
    std::vector<int> payload = std::vector<int>(100);
};

// The array flag makes RVXPointer destroy all three Counted elements. With the one derived object,
// four are alive, and all are gone once both pointers leave scope.
TEST(RVXPointer, DeletesObjectOrArrayAndIgnoresNull) {
    { RVXPointer<Counted> none(nullptr, false); }
    {
        RVXPointer<Counted> one(new DerivedCounted, false);  // through the virtual destructor
        RVXPointer<Counted> many(new Counted[3], true);
        EXPECT_EQ(Counted::alive, 4);
        EXPECT_TRUE(many.isArray());
    }
    EXPECT_EQ(Counted::alive, 0);
    RVXPointer<char> text(new char[4]{'a', 'b', 'c', 0}, true);
    EXPECT_STREQ(text.get(), "abc");
}

TEST(RVXSkipListNodeIterator, OnNullNodeIsNeverValid) {
    LongList::_Node::_Iterator it(nullptr);
    EXPECT_FALSE(it.valid());
    EXPECT_FALSE(it.next());
    EXPECT_EQ(it.get(), nullptr);
    it.reset();
    EXPECT_FALSE(it.valid());
}

// Keys go in out of order, but the iterator starts at the smallest, 10. key() and value() read
// without advancing, and value() is a reference into the list, so assigning 99 is visible to find.
TEST(RVXSkipListIterator, KeyDoesNotAdvanceAndThrowsPastTheEnd) {
    LongList list;
    for (long k : {30L, 10L, 20L}) list.insert(k, static_cast<int>(k) + 1, false);
    LongList::Iterator* it = list.iterator();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->key(), 10);
    EXPECT_EQ(it->key(), 10);
    EXPECT_EQ(it->value(), 11);
    EXPECT_TRUE(it->next());
    EXPECT_EQ(it->key(), 20);
    it->value() = 99;  // changes the stored value in place
    EXPECT_EQ(*list.find(20), 99);
    EXPECT_TRUE(it->next());
    EXPECT_FALSE(it->next());
    EXPECT_FALSE(it->valid());
    EXPECT_EQ(thrownMessage([&] { it->key(); }), u"Cannot get key from iterator");
    EXPECT_EQ(thrownMessage([&] { it->value(); }), u"Cannot get value from iterator");
    EXPECT_THROW(it->key(), RVXIllegalStateException);
    it->reset();
    EXPECT_EQ(it->key(), 10);
    delete it;

    // Without a node iterator it is never valid and key() throws.
    LongList::Iterator empty(nullptr);
    EXPECT_FALSE(empty.valid());
    EXPECT_FALSE(empty.next());
    EXPECT_THROW(empty.key(), RVXIllegalStateException);
}

// The Equal policy is called through a base reference, so the overridden comparison runs and
// compares the text of two distinct arrays holding "same". The Less policy puts "same" before
// "samf" and is false for equal text.
TEST(RVXKeyPolicies, WideEqualityComparesTextNotPointers) {
    const char16_t a[] = u"same";
    const char16_t b[] = u"same";
    const char16_t c[] = u"samf";
    tRVXWCharCompareEqual equal;
    const tRVXCompareEqual<const char16_t*>& base = equal;  // through the virtual call
    EXPECT_TRUE(base(a, b));
    EXPECT_FALSE(base(a, c));
    EXPECT_TRUE(tRVXWCharCompareLess()(a, c));
    EXPECT_FALSE(tRVXWCharCompareLess()(a, b));
    EXPECT_TRUE(tRVXCompareLess<long>()(-5, 3));
    EXPECT_EQ(tRVXDefinedEmpty<const char16_t*>()(), nullptr);
}

}  // namespace
