/*
 * Checks RVXSkipList with long keys and with char16_t pointer keys. The operations covered are
 * insert with keep or replace, find returning the stored value slot, erase, positional key and
 * value access, iterators, level generation, and a differential run against std::map. Order comes
 * from the Less policy, so iteration and positional indices follow ascending keys whatever the
 * insertion order. Wide keys are stored as pointers, so tests use separately allocated arrays with
 * equal text to see which pointer the list keeps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rvxcore/SkipList/RVXSkipList.h"
#include "tests/rvxcore/CollectionTestSupport.h"

using namespace RVXCore;

namespace {

typedef RVXSkipList<long, int, tRVXCompareEqual<long>, tRVXCompareLess<long>, tRVXDefinedEmpty<long>> LongList;
typedef RVXWCharKeySkipList<int> WideList;

// On an empty list, both a positioned and an unpositioned iterator come back non-null but invalid,
// and positional access at 0 throws RVXOverflowException.
TEST(RVXSkipList, EmptyListFindsNothing) {
    WideList list;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.find(u"a"), nullptr);
    EXPECT_FALSE(list.erase(u"a"));
    WideList::Iterator* it = list.iterator(u"a");
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->valid());
    delete it;
    it = list.iterator();
    EXPECT_FALSE(it->valid());
    delete it;
    EXPECT_THROW(list.key(0), RVXOverflowException);
}

// insert returns true only for a new key. With replace false, the first pointer and value stay.
// With replace true, both the value and the stored key pointer are swapped for the new ones, as
// key(0) shows, though insert still returns false.
TEST(RVXSkipList, ExistingKeyIsKeptOrReplaced) {
    const char16_t first[] = u"key";
    const char16_t second[] = u"key";  // equal text, another pointer
    WideList list;
    EXPECT_TRUE(list.insert(first, 1, false));
    EXPECT_FALSE(list.insert(second, 2, false));
    EXPECT_EQ(*list.find(u"key"), 1);
    EXPECT_EQ(list.key(0), first);
    EXPECT_FALSE(list.insert(second, 3, true));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(*list.find(first), 3);
    EXPECT_EQ(list.key(0), second);
    *list.find(u"key") = 4;  // find gives the stored slot
    EXPECT_EQ(list.value(0), 4);
}

TEST(RVXSkipList, IteratesInAscendingOrderWhateverTheInsertionOrder) {
    LongList longs;
    for (long k : {5L, -3L, 0L, 2147483647L, -2147483647L - 1, 7L}) longs.insert(k, 0, false);
    std::vector<long> seen;
    LongList::Iterator* it = longs.iterator();
    for (; it->valid(); it->next()) seen.push_back(it->key());
    delete it;
    EXPECT_EQ(seen, (std::vector<long>{-2147483647L - 1, -3, 0, 5, 7, 2147483647L}));

    // Code-unit order: surrogates (U+1F600 is D83D DE00) sort before U+E000,
    // units at and above 0x8000 after ASCII, a prefix before its extensions.
    const std::u16string ordered[] = {u"", u"a", u"ab", u"\u00E9", u"\u7FFF", u"\u8000", u"\xD800",
                                      u"\U0001F600", u"\xDFFF", u"\uE000", u"\uFFFD", u"\uFFFF"};
    WideList wide;
    // i*5 mod 12 visits each index 0 to 11 exactly once, because 5 and 12 share no factor. Going
    // down from i=11, the keys go in as indices 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5, 0, and key(i)
    // must still return ordered[i].
    for (int i = 11; i >= 0; --i) wide.insert(ordered[(i * 5) % 12].c_str(), i, false);
    ASSERT_EQ(wide.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(std::u16string(wide.key(i)), ordered[i]) << i;
}

// A null key is a distinct key that sorts before the empty string; inserting it twice keeps one
// entry, and find and erase both accept it.
TEST(RVXSkipList, NullWideKeySortsFirstAndIsNeverRead) {
    WideList list;
    EXPECT_TRUE(list.insert(u"b", 2, false));
    EXPECT_TRUE(list.insert(nullptr, 0, false));
    EXPECT_TRUE(list.insert(u"", 1, false));
    EXPECT_FALSE(list.insert(nullptr, 5, false));
    EXPECT_EQ(list.key(0), nullptr);
    EXPECT_EQ(std::u16string(list.key(1)), u"");
    EXPECT_EQ(*list.find(nullptr), 0);
    EXPECT_TRUE(list.erase(nullptr));
    EXPECT_EQ(list.find(nullptr), nullptr);
    EXPECT_EQ(list.size(), 2u);
}

TEST(RVXSkipList, PositionalAccessIsBounded) {
    LongList list;
    for (long k = 0; k < 10; ++k) list.insert(k * 3, static_cast<int>(k), false);
    EXPECT_EQ(list.key(0), 0);
    EXPECT_EQ(list.key(9), 27);
    EXPECT_EQ(list.value(9), 9);
    // Every index at or past the size must throw. 1<<32 and (1<<32)+1 would become 0 and 1, both
    // valid positions, if the index were cut to 32 bits.
    const uint64_t bad[] = {10, 11, 1ull << 32, (1ull << 32) + 1, UINT64_MAX};
    try {
        list.value(10);
        ADD_FAILURE() << "nothing thrown";
    } catch (const RVXOverflowException& e) {
        // The qualified name of the throwing member, template arguments included.
        EXPECT_NE(std::string(e.function).find("RVXCore::RVXSkipList<"), std::string::npos) << e.function;
        EXPECT_NE(std::string(e.function).find("::value("), std::string::npos) << e.function;
    }
    for (uint64_t index : bad) {
        EXPECT_EQ(thrownMessage([&] { list.key(index); }), u"Index exceeds list size") << index;
        EXPECT_THROW(list.value(index), RVXOverflowException) << index;
    }
}

TEST(RVXSkipList, ErasingEverythingEmptiesTheListAndItCanBeRefilled) {
    LongList list;
    // Seeding makes the level draws repeatable. After one insert the cap lies between 5 and 7.
    // Erasing every entry keeps the cap and drops topLevel to 0, while clear() resets the cap to
    // 5.
    list._seed(7);
    list.insert(1, 1, false);
    EXPECT_GE(list.levelCap(), 5);
    EXPECT_LE(list.levelCap(), 7);
    for (long k = 2; k <= 3000; ++k) list.insert(k, 0, false);
    // With a fair coin the top level reaches about log2(3000); a generator
    // that always gives level 1 would leave it at 1.
    EXPECT_GE(list.topLevel(), 8);
    EXPECT_GT(list.levelCap(), list.topLevel());
    const uint16_t cap = list.levelCap();
    for (long k = 1; k <= 3000; ++k) ASSERT_TRUE(list.erase(k)) << k;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.topLevel(), 0);
    EXPECT_EQ(list.levelCap(), cap);  // erase never lowers the cap
    EXPECT_EQ(list.find(1), nullptr);
    list.insert(4, 4, false);
    EXPECT_EQ(*list.find(4), 4);
    list.clear();
    EXPECT_EQ(list.levelCap(), 5);
    EXPECT_EQ(list.size(), 0u);
    list.insert(5, 5, false);
    EXPECT_EQ(list.key(0), 5);
}

// The iterator sits on 20 while every other even key is erased around it; it must go on over the
// odd keys above 20 and the new key 2100 inserted after its position.
TEST(RVXSkipList, ErasingAnotherEntryLeavesAnIteratorAlone) {
    LongList list;
    for (long k = 0; k < 50; ++k) list.insert(k, static_cast<int>(k), false);
    LongList::Iterator* it = list.iterator(20);
    ASSERT_TRUE(it->valid());
    EXPECT_EQ(it->key(), 20);
    for (long k = 0; k < 50; k += 2)
        if (k != 20) list.erase(k);
    list.insert(21 * 100, 0, false);  // sorts after the position: still visited
    std::vector<long> rest;
    for (; it->valid(); it->next()) rest.push_back(it->key());
    delete it;
    std::vector<long> expected{20};
    for (long k = 21; k < 50; k += 2) expected.push_back(k);
    expected.push_back(2100);
    EXPECT_EQ(rest, expected);
}

// With cap 5, _randomLevel gives 1 to 6. Levels up to 5 are expected with probability 1/2^L, and 6
// shares the last 1/32 with 5. Of 200000 draws, about 100000 should be level 1 and about 6250 each
// level 5 and level 6, each within 6 percent.
TEST(RVXSkipList, LevelsFollowTheCoinUpToTheCap) {
    LongList list;  // level cap 5: levels 1..6
    list._seed(12345);
    const int draws = 200000;
    std::vector<int> counts(33, 0);
    for (int i = 0; i < draws; ++i) ++counts[list._randomLevel()];
    EXPECT_EQ(counts[0], 0);
    for (int level = 1; level <= 6; ++level) {
        const double expected = draws / double(1 << std::min(level, 5));
        EXPECT_NEAR(counts[level], expected, expected * 0.06) << level;
    }
    for (int level = 7; level <= 32; ++level) EXPECT_EQ(counts[level], 0) << level;
}

TEST(RVXSkipList, DifferentialAgainstStdMapWithWideKeys) {
    // The key lambda returns a pointer into either texts or copies, so runDifferential can insert
    // equal text under a different pointer; the second lambda turns a key into the std::map key.
    const std::vector<std::u16string> texts = differentialKeyTexts(400, 99);
    // Two copies of each text, so that replace is seen to store the new pointer.
    const std::vector<std::u16string> copies = texts;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        runDifferential<WideList>(
            seed, texts.size(), [&](size_t i, bool copy) { return (copy ? copies : texts)[i].c_str(); },
            [](const char16_t* k) { return std::u16string(k); });
    }
}

TEST(RVXSkipList, DifferentialAgainstStdMapWithLongKeys) {
    // Keys run from -150 to 149 times 1000003, so they include negatives and stay far inside the
    // range of long.
    runDifferential<LongList>(
        4, 300, [](size_t i, bool) { return (static_cast<long>(i) - 150) * 1000003L; }, [](long k) { return k; });
}

}  // namespace
