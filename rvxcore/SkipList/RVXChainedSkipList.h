#pragma once

#include <cstdint>
#include <new>

#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXCore {

// Two-level map: an outer skip list from a first key to a chain, each chain
// a skip list from a second key to a value. The list owns its chains (a
// chain stays, empty, when its last entry is erased through the two-key
// form) but not what the keys and values point to. Walking everything
// visits chains in ascending K1 order and inside a chain ascending K2 order.
template <typename K1, typename K2, typename V, typename Equal1, typename Equal2, typename Less1, typename Less2,
          typename Empty1, typename Empty2>
class RVXChainedSkipList : public RVXCoreMemory {
public:
    typedef RVXSkipList<K2, V, Equal2, Less2, Empty2> Chain;
    typedef RVXSkipList<K1, Chain*, Equal1, Less1, Empty1> Outer;

    // Walks one chain (no outer iterator) or every chain in turn, passing
    // over empty ones. Derives from the chain iterator type with an empty
    // node iterator of its own.
    class Iterator : public Chain::Iterator {
    public:
        Iterator(typename Outer::Iterator* outer, typename Chain::Iterator* chain)
            : Chain::Iterator(nullptr), _outer(outer), _chain(chain) {}
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator() override {
            delete _chain;
            delete _outer;
        }

        void reset() override {
            if (!_outer) {
                if (_chain) _chain->reset();
                return;
            }
            _outer->reset();
            delete _chain;
            _chain = _outer->valid() ? _outer->value()->iterator() : nullptr;
        }
        bool valid() override {
            if (_outer) {
                while (_chain && !_chain->valid()) {
                    delete _chain;
                    _chain = _outer->next() ? _outer->value()->iterator() : nullptr;
                }
            }
            return _chain && _chain->valid();
        }
        bool next() override {
            if (!_chain) return false;
            if (_chain->next()) return true;
            return valid();
        }
        K2& key() override { return current(__PRETTY_FUNCTION__)->key(); }
        V& value() override { return current(__PRETTY_FUNCTION__)->value(); }

    private:
        typename Chain::Iterator* current(const char* function) {
            if (!_chain) RVX_THROW(RVXDoesNotExistException, u"No more elements", function);
            return _chain;
        }

        typename Outer::Iterator* _outer;
        typename Chain::Iterator* _chain;
    };

    RVXChainedSkipList() {}
    RVXChainedSkipList(const RVXChainedSkipList&) = delete;
    RVXChainedSkipList& operator=(const RVXChainedSkipList&) = delete;

    virtual ~RVXChainedSkipList() { deleteChains(); }

    virtual void clear() {
        deleteChains();
        _outer.clear();
    }

    virtual uint32_t size(const K1& key1) {
        Chain** chain = _outer.find(key1);
        return chain ? (*chain)->size() : 0;
    }

    // Entries of all chains; the chains themselves do not count.
    virtual uint32_t size() {
        uint32_t total = 0;
        forEachChain([&](Chain*& chain) { total += chain->size(); });
        return total;
    }

    // Iterator over the chain of key1 from key2 to the chain's end (never
    // valid when key2 is absent); null when there is no chain for key1.
    virtual Iterator* iterator(const K1& key1, const K2& key2) {
        Chain** chain = _outer.find(key1);
        return chain ? makeIterator(nullptr, (*chain)->iterator(key2)) : nullptr;
    }
    virtual Iterator* iterator(const K1& key1) {
        Chain** chain = _outer.find(key1);
        return chain ? makeIterator(nullptr, (*chain)->iterator()) : nullptr;
    }
    virtual Iterator* iterator() {
        typename Outer::Iterator* outer = _outer.iterator();
        if (!outer) return nullptr;
        typename Chain::Iterator* chain = outer->valid() ? outer->value()->iterator() : nullptr;
        return makeIterator(outer, chain);
    }

    virtual V* find(const K1& key1, const K2& key2) {
        Chain** chain = _outer.find(key1);
        return chain ? (*chain)->find(key2) : nullptr;
    }

    virtual bool erase(const K1& key1, const K2& key2) {
        Chain** chain = _outer.find(key1);
        return chain ? (*chain)->erase(key2) : false;
    }

    // Removes and deletes the chain of key1.
    virtual bool erase(const K1& key1) {
        Chain** found = _outer.find(key1);
        if (!found) return false;
        Chain* chain = *found;
        const bool erased = _outer.erase(key1);
        delete chain;
        return erased;
    }

    virtual bool insert(const K1& key1, const K2& key2, const V& value, bool replace) {
        if (Chain** chain = _outer.find(key1)) return (*chain)->insert(key2, value, replace);
        Chain* chain = new (std::nothrow) Chain();
        if (!chain) RVX_THROW(RVXMemoryException, u"Failed to allocate chain", __PRETTY_FUNCTION__);
        try {
            _outer.insert(key1, chain, true);
        } catch (...) {
            delete chain;
            throw;
        }
        return chain->insert(key2, value, replace);
    }

private:
    template <typename F>
    void forEachChain(F f) {
        _outer._forEach([&](const K1&, Chain*& chain) { f(chain); });
    }

    void deleteChains() {
        forEachChain([](Chain*& chain) {
            delete chain;
            chain = nullptr;
        });
    }

    // On allocation failure the parts are released and null returned.
    static Iterator* makeIterator(typename Outer::Iterator* outer, typename Chain::Iterator* chain) {
        Iterator* it = new (std::nothrow) Iterator(outer, chain);
        if (!it) {
            delete chain;
            delete outer;
        }
        return it;
    }

    Outer _outer;
};

}  // namespace RVXCore
