/*
 * Checks the string-keyed skip list and its two-level chained form. Keys must sort with the empty
 * string first and then by UTF-16 code unit. Insert returns true only for a new key, and with the
 * replace flag it overwrites the value of an existing key. A seeded run of operations must match
 * std::map through the shared differential helper. The chained store is keyed by category and then
 * by name, and its iterator walks the names of every category in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rvxcore/SkipList/RVXStringKeySkipList.h"
#include "tests/rvxcore/CollectionTestSupport.h"

using namespace RVXCore;

namespace {

// Copies by length rather than up to a terminator, and turns the null chars() of an empty string
// into an empty std::u16string.
std::u16string text(const RVXString& s) { return s.length() ? std::u16string(s.chars(), s.length()) : std::u16string(); }

TEST(RVXStringKeySkipList, EmptyStringFirstThenCodeUnitOrder) {
    // U+1F600 is stored as D83D DE00, so it sorts before U+E000: the order is by code unit, not by
    // code point.
    const std::u16string ordered[] = {u"", u"a", u"ab", u"\u8000", u"\U0001F600", u"\uE000", u"\uFFFF"};
    RVXStringKeySkipList<int> list;
    // Keys go in shuffled order, so the sorted positions checked below come from the list itself;
    // each key's index is both its rank and its value.
    for (int i : {4, 0, 6, 2, 5, 1, 3}) EXPECT_TRUE(list.insert(RVXString(ordered[i].c_str()), i, false));
    ASSERT_EQ(list.size(), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(text(list.key(i)), ordered[i]) << i;
        EXPECT_EQ(list.value(i), static_cast<int>(i));
    }
    // The node holds its own copy of the key.
    {
        RVXString temporary(u"zz");
        list.insert(temporary, 9, false);
    }
    EXPECT_EQ(*list.find(RVXString(u"zz")), 9);
    // Replacing an existing key returns false but still overwrites: the empty key's value goes
    // from 0 to 10.
    EXPECT_FALSE(list.insert(RVXString(u""), 10, true));
    EXPECT_EQ(list.value(0), 10);
    // A default RVXString equals u"", so erasing it removes the empty key and "a" moves to
    // position 0.
    EXPECT_TRUE(list.erase(RVXString()));
    EXPECT_EQ(text(list.key(0)), u"a");
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

TEST(RVXStringKeySkipList, DifferentialAgainstStdMap) {
    const std::vector<std::u16string> texts = differentialKeyTexts(400, 7);
    for (uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        runDifferential<RVXStringKeySkipList<int>>(
            seed, texts.size(), [&](size_t i, bool) { return RVXString(texts[i].c_str()); },
            [](const RVXString& k) { return text(k); });
    }
}

TEST(RVXStringKeyChainedSkipList, PropertyStoreByCategoryAndName) {
    RVXStringKeyChainedSkipList<int> store;
    EXPECT_TRUE(store.insert(RVXString(u"Size"), RVXString(u"Width"), 1, false));
    EXPECT_TRUE(store.insert(RVXString(u""), RVXString(u"Name"), 2, false));
    EXPECT_TRUE(store.insert(RVXString(u"Size"), RVXString(u"Height"), 3, false));
    // The duplicate (Size, Width) returns false with replace set, and its value goes from 1 to 4
    // while the count stays 3.
    EXPECT_FALSE(store.insert(RVXString(u"Size"), RVXString(u"Width"), 4, true));
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(store.size(RVXString(u"Size")), 2u);
    EXPECT_EQ(*store.find(RVXString(u"Size"), RVXString(u"Width")), 4);
    std::vector<std::pair<std::u16string, int>> seen;
    RVXStringKeyChainedSkipList<int>::Iterator* it = store.iterator();
    // Category "" comes before "Size", and names sort within a category, so Height precedes Width;
    // key() gives only the name.
    for (; it->valid(); it->next()) seen.emplace_back(text(it->key()), it->value());
    delete it;
    EXPECT_EQ(seen, (std::vector<std::pair<std::u16string, int>>{{u"Name", 2}, {u"Height", 3}, {u"Width", 4}}));
    // The single-argument erase removes the whole category, both of its names included.
    EXPECT_TRUE(store.erase(RVXString(u"Size")));
    EXPECT_EQ(store.find(RVXString(u"Size"), RVXString(u"Width")), nullptr);
    EXPECT_EQ(store.size(), 1u);
}

}  // namespace
