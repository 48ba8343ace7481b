#pragma once

#include <cstdint>
#include <new>

#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXCore {

// Ordered set: a skip list whose value is the element itself.
template <typename T, typename Equal = tRVXCompareEqual<T>, typename Less = tRVXCompareLess<T>,
          typename Empty = tRVXDefinedEmpty<T>>
class RVXSortedList : public RVXCoreMemory {
public:
    typedef RVXSkipList<T, T, Equal, Less, Empty> List;

    class Iterator : public RVXCoreMemory, public RVXIterator<T> {
    public:
        explicit Iterator(typename List::Iterator* inner) : _inner(inner) {}
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator() override { delete _inner; }

        void reset() override { _inner->reset(); }
        bool valid() override { return _inner->valid(); }
        bool next() override { return _inner->next(); }
        T& get() override { return _inner->key(); }

    private:
        typename List::Iterator* _inner;
    };

    RVXSortedList() {}
    RVXSortedList(const RVXSortedList&) = delete;
    RVXSortedList& operator=(const RVXSortedList&) = delete;
    virtual ~RVXSortedList() {}

    virtual void clear() { _list.clear(); }
    virtual uint32_t size() { return _list.size(); }
    // Starts at element; never valid when it is absent. Null when the
    // iterator cannot be allocated.
    virtual Iterator* iterator(const T& element) { return wrap(_list.iterator(element)); }
    virtual Iterator* iterator() { return wrap(_list.iterator()); }
    virtual bool contains(const T& element) { return _list.find(element) != nullptr; }
    virtual bool erase(const T& element) { return _list.erase(element); }
    // False when the element was already present.
    virtual bool insert(const T& element, bool replace) { return _list.insert(element, element, replace); }

    // Calls f(element) in ascending order without allocating.
    template <typename F>
    void _forEach(F f) {
        _list._forEach([&](const T& element, T&) { f(element); });
    }

private:
    static Iterator* wrap(typename List::Iterator* inner) {
        if (!inner) return nullptr;
        Iterator* it = new (std::nothrow) Iterator(inner);
        if (!it) delete inner;
        return it;
    }

    List _list;
};

}  // namespace RVXCore
