#pragma once

#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXChainedSkipList.h"
#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXCore {

// The key of the header node of RVXString-keyed lists.
struct tRVXStringDefinedEmpty {
    RVXString operator()() const { return RVXString(); }
};

// Skip list keyed by RVXString in the string order (an empty string first,
// then unsigned 16-bit code-unit order). Each node keeps its own copy of the
// key.
template <typename Value>
class RVXStringKeySkipList : public RVXSkipList<RVXString, Value, tRVXCompareEqual<RVXString>,
                                                tRVXCompareLess<RVXString>, tRVXStringDefinedEmpty> {
public:
    ~RVXStringKeySkipList() override {}
};

// Two-level map with RVXString keys on both levels; the property store of
// property containers (chains by category, entries by name).
template <typename V>
class RVXStringKeyChainedSkipList
    : public RVXChainedSkipList<RVXString, RVXString, V, tRVXCompareEqual<RVXString>, tRVXCompareEqual<RVXString>,
                                tRVXCompareLess<RVXString>, tRVXCompareLess<RVXString>, tRVXStringDefinedEmpty,
                                tRVXStringDefinedEmpty> {
public:
    ~RVXStringKeyChainedSkipList() override {}
};

}  // namespace RVXCore
