#pragma once

// Helpers shared by the tests of the collections: the message of a thrown
// RVXCore exception, and a randomized comparison of a skip list with
// std::map for every key type.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rvxcore/RVXException.h"

// The message of the RVXCore exception that f throws.
template <typename F>
std::u16string thrownMessage(F f) {
    try {
        f();
    } catch (const RVXCore::RVXException& e) {
        return e.message;
    }
    return u"(nothing thrown)";
}

// Distinct texts of 0 to 4 code units drawn from the edges of every range
// where code-unit order and code-point or signed order disagree: ASCII,
// 0x7FFF/0x8000, the surrogates 0xD800..0xDFFF and 0xE000..0xFFFF.
inline std::vector<std::u16string> differentialKeyTexts(size_t count, uint32_t seed) {
    static const char16_t units[] = {u'a',   u'b',   0x00E9, 0x7FFF, 0x8000, 0xD7FF, 0xD800,
                                     0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xF8FF, 0xFFFD, 0xFFFF};
    std::mt19937 rng(seed);
    std::set<std::u16string> seen;
    std::vector<std::u16string> texts;
    while (texts.size() < count) {
        std::u16string text(rng() % 5, u'\0');
        for (char16_t& c : text) c = units[rng() % (sizeof units / sizeof units[0])];
        if (seen.insert(text).second) texts.push_back(text);
    }
    return texts;
}

// Runs random insert (keeping or replacing), find, erase, iterator(key) and
// positional access on a fresh List and on a std::map, and compares the
// full iteration after every few steps. makeKey(i, copy) gives key number
// i of the pool in one of two equal copies; modelKey turns a key into the
// map's key, whose order must be the one expected of the list.
template <typename List, typename MakeKey, typename ModelKey>
void runDifferential(uint32_t seed, size_t poolSize, MakeKey makeKey, ModelKey modelKey) {
    typedef decltype(makeKey(0, false)) Key;
    typedef decltype(modelKey(makeKey(0, false))) ModelKeyType;
    // Model value: the value and the key object last stored with it.
    std::map<ModelKeyType, std::pair<int, Key>> model;
    List list;
    list._seed(seed);
    std::mt19937 rng(seed);

    auto compareAll = [&](int step) {
        ASSERT_EQ(list.size(), model.size()) << "step " << step;
        typename List::Iterator* it = list.iterator();
        ASSERT_NE(it, nullptr);
        auto m = model.begin();
        for (; it->valid(); it->next(), ++m) {
            ASSERT_NE(m, model.end()) << "step " << step;
            ASSERT_TRUE(modelKey(it->key()) == m->first) << "step " << step;
            ASSERT_TRUE(it->key() == m->second.second) << "step " << step;
            ASSERT_EQ(it->value(), m->second.first) << "step " << step;
        }
        delete it;
        ASSERT_TRUE(m == model.end()) << "step " << step;
    };

    const int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        const size_t index = rng() % poolSize;
        const Key key = makeKey(index, rng() % 2 == 1);
        const ModelKeyType mk = modelKey(key);
        const int value = static_cast<int>(rng() % 100000);
        auto found = model.find(mk);
        switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
            const bool replace = rng() % 2 == 1;
            ASSERT_EQ(list.insert(key, value, replace), found == model.end()) << "step " << step;
            if (found == model.end())
                model.emplace(mk, std::make_pair(value, key));
            else if (replace)
                found->second = std::make_pair(value, key);
            break;
        }
        case 3:
        case 4:
            ASSERT_EQ(list.erase(key), found != model.end()) << "step " << step;
            if (found != model.end()) model.erase(found);
            break;
        case 5:
        case 6: {
            int* stored = list.find(key);
            ASSERT_EQ(stored != nullptr, found != model.end()) << "step " << step;
            if (stored) {
                ASSERT_EQ(*stored, found->second.first) << "step " << step;
            }
            break;
        }
        default: {
            typename List::Iterator* it = list.iterator(key);
            ASSERT_NE(it, nullptr);
            const size_t expected = found == model.end() ? 0 : std::distance(found, model.end());
            size_t walked = 0;
            for (; it->valid(); it->next()) ++walked;
            delete it;
            ASSERT_EQ(walked, expected) << "step " << step;
            if (!model.empty()) {
                const uint32_t position = static_cast<uint32_t>(rng() % model.size());
                ASSERT_TRUE(modelKey(list.key(position)) == std::next(model.begin(), position)->first);
            }
        }
        }
        if (step % 250 == 0) compareAll(step);
        if (::testing::Test::HasFatalFailure()) return;
    }
    compareAll(steps);
}
