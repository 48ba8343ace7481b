/*
 * Checks RVXChainedSkipList, whose first key picks a chain and second key an entry in it, and
 * RVXSortedList of pointers. The tests cover insert and find, iteration across chains including
 * emptied ones, the exceptions an exhausted iterator throws, erasing whole chains, and a
 * randomized comparison with a std::map keyed by string pairs. Every iterator is a heap object
 * that the test deletes.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rvxcore/SkipList/RVXChainedSkipList.h"
#include "rvxcore/SkipList/RVXSortedList.h"
#include "tests/rvxcore/CollectionTestSupport.h"

using namespace RVXCore;

namespace {

typedef RVXChainedSkipList<const char16_t*, const char16_t*, int, tRVXWCharCompareEqual, tRVXWCharCompareEqual,
                           tRVXWCharCompareLess, tRVXWCharCompareLess, tRVXDefinedEmpty<const char16_t*>,
                           tRVXDefinedEmpty<const char16_t*>>
    Chained;

typedef std::vector<std::pair<std::u16string, int>> Entries;

// Drains an iterator (deleting it) into (second key, value) pairs.
Entries drain(Chained::Iterator* it) {
    Entries out;
    if (!it) return out;
    for (; it->valid(); it->next()) out.emplace_back(it->key(), it->value());
    delete it;
    return out;
}

TEST(RVXChainedSkipList, FirstInsertMakesTheChain) {
    Chained list;
    // Before any insert no chain exists, so both iterator forms give null rather than an empty
    // iterator.
    EXPECT_EQ(list.iterator(u"c"), nullptr);
    EXPECT_EQ(list.iterator(u"c", u"n"), nullptr);
    EXPECT_EQ(list.find(u"c", u"n"), nullptr);
    EXPECT_TRUE(list.insert(u"c", u"n", 1, false));
    EXPECT_EQ(list.size(u"c"), 1u);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.size(u"d"), 0u);
    ASSERT_NE(list.find(u"c", u"n"), nullptr);
    EXPECT_EQ(*list.find(u"c", u"n"), 1);
    // Insert answers true only for a new key: without replace the value 1 stays, and with replace
    // it becomes 3 while insert still answers false.
    EXPECT_FALSE(list.insert(u"c", u"n", 2, false));
    EXPECT_EQ(*list.find(u"c", u"n"), 1);
    EXPECT_FALSE(list.insert(u"c", u"n", 3, true));
    EXPECT_EQ(*list.find(u"c", u"n"), 3);
    EXPECT_EQ(list.size(), 1u);
}

TEST(RVXChainedSkipList, WalksChainsInOrderAndPassesOverEmptyOnes) {
    Chained list;
    list.insert(u"b", u"z", 3, false);
    list.insert(u"a", u"y", 2, false);
    list.insert(u"a", u"x", 1, false);
    list.insert(u"ab", u"w", 9, false);
    EXPECT_EQ(list.size(), 4u);

    // Erasing the last key leaves the chain, so iterator(u"ab") is non-null but invalid, unlike a
    // chain never made.
    EXPECT_TRUE(list.erase(u"ab", u"w"));  // the chain stays, empty
    EXPECT_FALSE(list.erase(u"ab", u"w"));
    EXPECT_FALSE(list.erase(u"zz", u"w"));
    EXPECT_EQ(list.size(u"ab"), 0u);
    Chained::Iterator* empty = list.iterator(u"ab");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->valid());
    delete empty;

    // The full iterator gives second keys chain by chain (a, ab, b) and in key order within each,
    // passing over empty ab: x, y, z.
    Chained::Iterator* all = list.iterator();
    ASSERT_NE(all, nullptr);
    const Entries expected{{u"x", 1}, {u"y", 2}, {u"z", 3}};
    Entries seen;
    for (; all->valid(); all->next()) seen.emplace_back(all->key(), all->value());
    EXPECT_EQ(seen, expected);
    // Past the end the all-chains iterator throws RVXDoesNotExistException with this message.
    EXPECT_EQ(thrownMessage([&] { all->key(); }), u"No more elements");
    EXPECT_THROW(all->value(), RVXDoesNotExistException);
    all->reset();
    ASSERT_TRUE(all->valid());
    EXPECT_EQ(std::u16string(all->key()), u"x");
    // value() gives a reference to the stored value, so find sees the write.
    all->value() = 10;  // writes the stored value
    delete all;
    EXPECT_EQ(*list.find(u"a", u"x"), 10);

    // An iterator from a key stays within its chain (z of chain b is not reached), and a missing
    // key gives no entries.
    EXPECT_EQ(drain(list.iterator(u"a", u"y")), (Entries{{u"y", 2}}));
    EXPECT_EQ(drain(list.iterator(u"a", u"q")), Entries{});

    // One exhausted chain: the chain's own error.
    Chained::Iterator* one = list.iterator(u"b");
    // A single-chain iterator past its only entry throws RVXIllegalStateException with its own
    // message instead.
    EXPECT_FALSE(one->next());
    EXPECT_EQ(thrownMessage([&] { one->key(); }), u"Cannot get key from iterator");
    EXPECT_THROW(one->value(), RVXIllegalStateException);
    one->reset();
    EXPECT_EQ(std::u16string(one->key()), u"z");
    delete one;
}

TEST(RVXChainedSkipList, EraseOfAChainAndClear) {
    Chained list;
    EXPECT_FALSE(list.erase(u"c"));
    list.insert(u"c", u"n", 1, false);
    list.insert(u"c", u"m", 2, false);
    list.insert(u"d", u"n", 3, false);
    // Erasing a chain drops all its keys, so the size falls from 3 to 1.
    EXPECT_TRUE(list.erase(u"c"));
    EXPECT_EQ(list.find(u"c", u"n"), nullptr);
    EXPECT_EQ(list.find(u"c", u"m"), nullptr);
    EXPECT_EQ(list.size(), 1u);
    // After clear, iterator() still gives a non-null, invalid iterator, and inserting works again.
    list.clear();
    EXPECT_EQ(list.size(), 0u);
    Chained::Iterator* it = list.iterator();
    ASSERT_NE(it, nullptr);
    EXPECT_FALSE(it->valid());
    EXPECT_FALSE(it->next());
    EXPECT_THROW(it->key(), RVXDoesNotExistException);
    delete it;
    list.insert(u"c", u"n", 4, false);
    EXPECT_EQ(*list.find(u"c", u"n"), 4);
}

// CHAINS records every chain ever made, because erasing single keys leaves a chain and only a
// whole-chain erase removes it; keys include the empty string and surrogate and high code units.
TEST(RVXChainedSkipList, DifferentialAgainstStdMapOfPairs) {
    static const std::u16string firsts[] = {u"", u"a", u"b", u"\xD800", u"\uE000", u"\uFFFF"};
    static const std::u16string seconds[] = {u"", u"x", u"y", u"z", u"\xDC00", u"\uF000", u"\u8000"};
    std::map<std::pair<std::u16string, std::u16string>, int> model;
    std::map<std::u16string, bool> chains;
    Chained list;
    std::mt19937 rng(17);
    for (int step = 0; step < 2000; ++step) {
        const std::u16string& k1 = firsts[rng() % 6];
        const std::u16string& k2 = seconds[rng() % 7];
        const int value = static_cast<int>(rng() % 1000);
        const auto key = std::make_pair(k1, k2);
        const bool present = model.count(key) > 0;
        switch (rng() % 5) {
        case 0:
        case 1: {
            const bool replace = rng() % 2 == 1;
            ASSERT_EQ(list.insert(k1.c_str(), k2.c_str(), value, replace), !present);
            if (!present || replace) model[key] = value;
            chains[k1] = true;
            break;
        }
        case 2:
            ASSERT_EQ(list.erase(k1.c_str(), k2.c_str()), present);
            model.erase(key);
            break;
        case 3:
            if (rng() % 4 == 0) {
                // Chain erase answers true for any existing chain, even one whose keys were all
                // erased.
                ASSERT_EQ(list.erase(k1.c_str()), chains.erase(k1) > 0);
                for (auto it = model.begin(); it != model.end();) it = it->first.first == k1 ? model.erase(it) : std::next(it);
            }
            break;
        default: {
            int* stored = list.find(k1.c_str(), k2.c_str());
            ASSERT_EQ(stored != nullptr, present);
            if (stored) {
                ASSERT_EQ(*stored, model[key]);
            }
        }
        }
        if (step % 100 == 0 || step == 1999) {
            Entries expected;
            // Iteration must match the model's (second key, value) pairs in pair order, which puts
            // chains in std::u16string comparison order.
            for (const auto& e : model) expected.emplace_back(e.first.second, e.second);
            ASSERT_EQ(drain(list.iterator()), expected) << "step " << step;
            ASSERT_EQ(list.size(), model.size());
        }
    }
}

struct Item {};

// Pointers are kept once each in ascending address order; inserting an existing one answers false
// even with replace.
TEST(RVXSortedList, KeepsOneOfEachInAddressOrder) {
    Item items[5];
    RVXSortedList<Item*> set;
    for (int i : {3, 1, 4, 0, 2}) EXPECT_TRUE(set.insert(&items[i], false));
    EXPECT_FALSE(set.insert(&items[1], false));
    EXPECT_FALSE(set.insert(&items[1], true));
    EXPECT_EQ(set.size(), 5u);
    RVXSortedList<Item*>::Iterator* it = set.iterator();
    std::vector<Item*> seen;
    for (; it->valid(); it->next()) seen.push_back(it->get());
    delete it;
    EXPECT_EQ(seen, (std::vector<Item*>{&items[0], &items[1], &items[2], &items[3], &items[4]}));
    // Iterating from items[3] gives one next, to items[4], then none.
    it = set.iterator(&items[3]);
    EXPECT_EQ(it->get(), &items[3]);
    EXPECT_TRUE(it->next());
    EXPECT_FALSE(it->next());
    delete it;
    EXPECT_TRUE(set.erase(&items[2]));
    EXPECT_FALSE(set.erase(&items[2]));
    EXPECT_FALSE(set.contains(&items[2]));
    EXPECT_TRUE(set.contains(&items[4]));
    // Starting at an erased pointer gives an invalid iterator rather than the next element.
    it = set.iterator(&items[2]);
    EXPECT_FALSE(it->valid());
    delete it;
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(&items[4]));
}

}  // namespace
