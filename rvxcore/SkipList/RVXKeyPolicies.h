#pragma once

#include <functional>

namespace RVXCore {

// Key policies of the skip lists. Equal carries the one virtual operation;
// Less and Empty are stateless functors.

// Compares two zero-terminated wide texts by unsigned 16-bit code unit
// (not by code point: a surrogate sorts before U+E000). Negative, zero or
// positive like wcscmp. A null text sorts before every other one and
// equals only null, so a null key is never read.
inline int RVXCompareWide(const char16_t* a, const char16_t* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

template <typename T>
struct tRVXCompareEqual {
    virtual bool operator()(const T& a, const T& b) const { return a == b; }
};

// Equal text, not equal pointers.
struct tRVXWCharCompareEqual : tRVXCompareEqual<const char16_t*> {
    bool operator()(const char16_t* const& a, const char16_t* const& b) const override {
        return RVXCompareWide(a, b) == 0;
    }
};

// Signed order for integers, address order for pointers, operator< otherwise.
template <typename T>
struct tRVXCompareLess {
    bool operator()(const T& a, const T& b) const { return std::less<T>()(a, b); }
};

struct tRVXWCharCompareLess {
    bool operator()(const char16_t* a, const char16_t* b) const { return RVXCompareWide(a, b) < 0; }
};

// The key carried by a list's header node: 0 or a null pointer.
template <typename T>
struct tRVXDefinedEmpty {
    T operator()() const { return T(); }
};

}  // namespace RVXCore
