#pragma once

#include <chrono>
#include <cstdint>
#include <new>

#include "rvxcore/Iterator/RVXIterator.h"
#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/SkipList/RVXKeyPolicies.h"

namespace RVXCore {

// Ordered map with unique keys: a probabilistic skip list with up to 32
// forward pointers per node, ascending order under Less, and positional
// access by index. Keys and values are stored by value; the list never
// deletes what a pointer key or value points to.
//
// Iterators hold plain node pointers: insert does not disturb them, but
// erasing the entry an iterator stands on, clear() and destruction leave it
// dangling.
template <typename Key, typename Value, typename Equal, typename Less, typename Empty>
class RVXSkipList : public RVXCoreMemory {
public:
    static constexpr unsigned kMaxLevel = 31;
    static constexpr uint16_t kInitialLevelCap = 5;

    struct _Node : public RVXCoreMemory {
        // Walks level 0 from the node it was created on (possibly null).
        class _Iterator : public RVXIterator<_Node*> {
        public:
            explicit _Iterator(_Node* first) : _first(first), _current(first) {}
            void reset() override { _current = _first; }
            bool valid() override { return _current != nullptr; }
            bool next() override {
                if (!_current) return false;
                _current = _current->forward ? _current->forward[0] : nullptr;
                return valid();
            }
            _Node*& get() override { return _current; }

        private:
            _Node* _first;
            _Node* _current;
        };

        // Header node: carries the empty key, its value is never read.
        explicit _Node(unsigned level) : key(Empty()()), value() { allocateForward(level); }
        _Node(unsigned level, const Key& k, const Value& v) : key(k), value(v) { allocateForward(level); }
        _Node(const _Node&) = delete;
        _Node& operator=(const _Node&) = delete;
        ~_Node() { delete[] forward; }

        // level + 1 forward pointers, all null.
        _Node** forward = nullptr;
        Key key;
        Value value;

    private:
        void allocateForward(unsigned level) {
            forward = new (std::nothrow) _Node*[level + 1]();
            if (!forward) RVX_THROW(RVXMemoryException, u"Failed to allocate array", __PRETTY_FUNCTION__);
        }
    };

    // Key/value iterator over a run of entries. Constructed on a node
    // iterator that it owns; a null one makes an iterator that is never valid.
    class Iterator : public RVXCoreMemory, public RVXKVIterator<Key, Value> {
    public:
        explicit Iterator(typename _Node::_Iterator* nodes) : _nodes(nodes) {}
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator() override { delete _nodes; }

        void reset() override {
            _cache = nullptr;
            if (_nodes) _nodes->reset();
        }
        bool valid() override { return _nodes && _nodes->valid(); }
        bool next() override {
            _cache = nullptr;
            return _nodes && _nodes->next();
        }
        Key& key() override {
            if (!current()) RVX_THROW(RVXIllegalStateException, u"Cannot get key from iterator", __PRETTY_FUNCTION__);
            return _cache->key;
        }
        Value& value() override {
            if (!current()) RVX_THROW(RVXIllegalStateException, u"Cannot get value from iterator", __PRETTY_FUNCTION__);
            return _cache->value;
        }

    private:
        _Node* current() {
            if (!_cache && _nodes) _cache = _nodes->get();
            return _cache;
        }

        typename _Node::_Iterator* _nodes;
        _Node* _cache = nullptr;
    };

    RVXSkipList() : _header(makeHeader()) { _seed(defaultSeed()); }
    RVXSkipList(const RVXSkipList&) = delete;
    RVXSkipList& operator=(const RVXSkipList&) = delete;

    virtual ~RVXSkipList() { freeNodes(_header); }

    // Empties the list. The new header is made first, so a failed clear()
    // leaves the list as it was.
    virtual void clear() {
        _Node* fresh = makeHeader();
        freeNodes(_header);
        _header = fresh;
        _levelCap = kInitialLevelCap;
        _topLevel = 0;
        _count = 0;
    }

    virtual uint32_t size() { return _count; }

    // Iterator starting at the entry with that key and running to the end;
    // never valid when the key is absent. Null when it cannot be allocated.
    virtual Iterator* iterator(const Key& key) { return makeIterator(_findNode(key)); }
    virtual Iterator* iterator() { return makeIterator(_header->forward[0]); }

    // Address of the stored value (writable), or null.
    virtual Value* find(const Key& key) {
        _Node* node = _findNode(key);
        return node ? &node->value : nullptr;
    }

    // Entry at a position (0 = smallest); a linear walk.
    virtual Key& key(uint64_t index) { return nodeAt(index, __PRETTY_FUNCTION__)->key; }
    virtual Value& value(uint64_t index) { return nodeAt(index, __PRETTY_FUNCTION__)->value; }

    virtual bool erase(const Key& key) {
        _Node* node = search(key, true);
        if (!node) return false;
        for (unsigned i = 0; i <= _topLevel; ++i) {
            if (_update[i]->forward[i] != node) break;
            _update[i]->forward[i] = node->forward[i];
        }
        while (_topLevel > 0 && _header->forward[_topLevel] == nullptr) --_topLevel;
        --_count;
        delete node;
        return true;
    }

    // True when a new entry was added. An existing key keeps its entry; with
    // replace set, its stored key and value are overwritten.
    virtual bool insert(const Key& key, const Value& value, bool replace) {
        if (_Node* found = search(key, true)) {
            if (replace) {
                found->key = key;
                found->value = value;
            }
            return false;
        }
        const unsigned level = _randomLevel();
        if (level >= _levelCap) _levelCap = static_cast<uint16_t>(level + 1);
        if (level > _topLevel) {
            for (unsigned i = _topLevel + 1u; i <= level; ++i) _update[i] = _header;
            _topLevel = static_cast<uint16_t>(level);
        }
        _Node* node = new (std::nothrow) _Node(level, key, value);
        if (!node) RVX_THROW(RVXMemoryException, u"Failed to allocate node", __PRETTY_FUNCTION__);
        for (unsigned k = 0; k <= level; ++k) {
            node->forward[k] = _update[k]->forward[k];
            _update[k]->forward[k] = node;
        }
        ++_count;
        return true;
    }

    // Level of a new node: coin flips of probability one half, from 1 up to
    // min(31, level cap + 1). Each list draws from its own generator.
    unsigned _randomLevel() {
        unsigned level = 1;
        while (flipHeads()) {
            if (level > _levelCap || level >= kMaxLevel) break;
            ++level;
        }
        return level;
    }

    // The node whose key is Equal to key, or null.
    _Node* _findNode(const Key& key) { return search(key, false); }

    // Calls f(key, value) for every entry in ascending order; allocates
    // nothing, so destructors can use it. f must not insert or erase.
    template <typename F>
    void _forEach(F f) {
        for (_Node* node = _header->forward[0]; node; node = node->forward[0]) f(const_cast<const Key&>(node->key), node->value);
    }

    // Restarts this list's level generator; tests use it for repeatable shapes.
    void _seed(uint64_t seed) { _random = seed; }

    uint16_t levelCap() const { return _levelCap; }
    uint16_t topLevel() const { return _topLevel; }

private:
    static _Node* makeHeader() {
        _Node* header = new (std::nothrow) _Node(kMaxLevel);
        if (!header) RVX_THROW(RVXMemoryException, u"Failed to allocate header node", __PRETTY_FUNCTION__);
        return header;
    }

    static void freeNodes(_Node* header) {
        if (!header) return;
        _Node* node = header->forward[0];
        while (node) {
            _Node* following = node->forward[0];
            delete node;
            node = following;
        }
        delete header;
    }

    // Distinct lists made at the same instant still draw differently.
    uint64_t defaultSeed() const {
        const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return ticks ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 16);
    }

    // splitmix64; the top 15 bits give r in 0..32767 and heads is r < 16383.5,
    // exactly one half as with a 15-bit C library generator.
    bool flipHeads() {
        uint64_t z = (_random += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return (z >> 49) < 16384;
    }

    // Searches from the top level down, never comparing again the node at
    // which the level above stopped. With record set, fills the update path.
    // Returns the matching node or null.
    _Node* search(const Key& key, bool record) {
        _Node* x = _header;
        _Node* stop = nullptr;
        for (int i = _topLevel; i >= 0; --i) {
            _Node* n;
            while ((n = x->forward[i]) != nullptr && n != stop && _less(n->key, key)) x = n;
            if (record) _update[i] = x;
            stop = x->forward[i];
        }
        _Node* candidate = x->forward[0];
        return candidate && _equal(candidate->key, key) ? candidate : nullptr;
    }

    _Node* nodeAt(uint64_t index, const char* function) {
        if (index >= _count) RVX_THROW(RVXOverflowException, u"Index exceeds list size", function);
        _Node* node = _header->forward[0];
        for (uint64_t i = 0; i < index; ++i) node = node->forward[0];
        return node;
    }

    static Iterator* makeIterator(_Node* first) {
        typename _Node::_Iterator* nodes = new (std::nothrow) typename _Node::_Iterator(first);
        Iterator* it = new (std::nothrow) Iterator(nodes);
        if (!it) delete nodes;
        return it;
    }

    _Node* _header;
    _Node* _update[kMaxLevel + 1] = {};
    uint16_t _levelCap = kInitialLevelCap;
    uint16_t _topLevel = 0;
    uint32_t _count = 0;
    Equal _equal;
    Less _less;
    uint64_t _random = 0;
};

// Skip list keyed by zero-terminated wide texts, compared by code unit. The
// key is the caller's pointer: the characters are not copied and must
// outlive the entry.
template <typename Value>
class RVXWCharKeySkipList
    : public RVXSkipList<const char16_t*, Value, tRVXWCharCompareEqual, tRVXWCharCompareLess, tRVXDefinedEmpty<const char16_t*>> {
public:
    ~RVXWCharKeySkipList() override {}
};

}  // namespace RVXCore
