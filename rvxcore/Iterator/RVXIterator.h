#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXException.h"

namespace RVXCore {

// Iterator over elements of one type. Collections create iterators with new
// and hand them to the caller, who deletes them. A walk reads:
//   while (it->valid()) { use(it->get()); it->next(); }
// get() returns a reference through which the element can be changed.
template <typename T>
class RVXIterator {
public:
    virtual ~RVXIterator() {}
    virtual void reset() = 0;
    virtual bool valid() = 0;
    // Advances and reports valid() afterwards.
    virtual bool next() = 0;
    virtual T& get() = 0;
};

// Iterator over key/value entries; same protocol as RVXIterator.
template <typename K, typename V>
class RVXKVIterator {
public:
    virtual ~RVXKVIterator() {}
    virtual void reset() = 0;
    virtual bool valid() = 0;
    virtual bool next() = 0;
    virtual K& key() = 0;
    virtual V& value() = 0;
};

// A growable array of element addresses that is filled with add() and then
// walked. The elements are not copied: each must stay alive and in place
// while the iterator is used.
template <typename T>
class RVXBasicIteratorImpl : public RVXCoreMemory, public RVXIterator<T> {
public:
    explicit RVXBasicIteratorImpl(uint16_t growthStep = 16) : _growthStep(growthStep ? growthStep : 1) {}
    RVXBasicIteratorImpl(const RVXBasicIteratorImpl&) = delete;
    RVXBasicIteratorImpl& operator=(const RVXBasicIteratorImpl&) = delete;
    ~RVXBasicIteratorImpl() override { delete[] _elements; }

    void reset() override { _position = _count > 0 ? 0 : -1; }
    bool valid() override { return _position != -1; }
    bool next() override {
        if (_position != -1 && ++_position >= static_cast<int64_t>(_count)) _position = -1;
        return valid();
    }
    T& get() override {
        if (_position == -1) RVX_THROW(RVXDoesNotExistException, u"No element", __PRETTY_FUNCTION__);
        return *_elements[_position];
    }

    // Records the element's address at the end. On allocation failure the
    // iterator is left as it was.
    virtual void add(T& element) {
        if (_count == _capacity) grow();
        _elements[_count++] = &element;
        if (_position == -1) _position = 0;
    }

    uint32_t size() const { return _count; }
    uint32_t capacity() const { return _capacity; }

private:
    void grow() {
        uint64_t wanted = static_cast<uint64_t>(_capacity) * 2;
        if (wanted < static_cast<uint64_t>(_capacity) + _growthStep) wanted = static_cast<uint64_t>(_capacity) + _growthStep;
        if (wanted > UINT32_MAX) wanted = UINT32_MAX;
        if (wanted == _capacity) RVX_THROW(RVXMemoryException, u"Failed to allocate buffer", __PRETTY_FUNCTION__);
        T** bigger = new (std::nothrow) T*[static_cast<size_t>(wanted)];
        if (!bigger) RVX_THROW(RVXMemoryException, u"Failed to allocate buffer", __PRETTY_FUNCTION__);
        for (uint32_t i = 0; i < _count; ++i) bigger[i] = _elements[i];
        delete[] _elements;
        _elements = bigger;
        _capacity = static_cast<uint32_t>(wanted);
    }

    T** _elements = nullptr;
    uint32_t _count = 0;
    uint32_t _capacity = 0;
    uint16_t _growthStep;
    // int64_t so that a full 32-bit count still fits; -1 when none is current.
    int64_t _position = -1;
};

}  // namespace RVXCore
