/*
 * Keeps owned clones of codec properties in growable slot arrays, and builds two property kinds
 * and a cursor list on top of them. PropertyArray clones whatever it stores, so callers keep their
 * originals. Its set can only overwrite a filled slot or append at the count, while add can also
 * grow the slots. The inclusive and exclusive sets hold their members in such an array and tag the
 * property kind in their constructors. The iterator walks its entries by position, from start
 * until atEnd.
 */
#include "imra/codecs/FormatCodecPropertySets.h"

#include "imra/codecs/FormatCodecProperties.h"

namespace Imra {

// A negative or zero capacity leaves _slots null; at() and the copy loop stay safe because both
// are bounded by _capacity, which is then 0.
PropertyArray::PropertyArray(int32_t capacity) : _capacity(capacity > 0 ? capacity : 0) {
    if (_capacity > 0)
        _slots = std::make_unique<std::unique_ptr<FormatCodecPropertyInterface>[]>(static_cast<size_t>(_capacity));
}

// Delegating first allocates the same number of empty slots, so the copy has the same capacity and
// each filled slot gets its own clone.
PropertyArray::PropertyArray(const PropertyArray& other) : PropertyArray(other._capacity) {
    for (int32_t slot = 0; slot < _capacity; ++slot) {
        if (other._slots[slot] != nullptr)
            _slots[slot].reset(other._slots[slot]->clone());
    }
    // The count is copied after the loop because the delegated constructor leaves it at 0.
    _count = other._count;
}

FormatCodecPropertyInterface* PropertyArray::at(int32_t slot) const {
    return slot >= 0 && slot < _capacity ? _slots[slot].get() : nullptr;
}

void PropertyArray::set(int32_t slot, const FormatCodecPropertyInterface* property) {
    // Requiring slot <= _count keeps the filled slots contiguous from 0. With capacity 10 and
    // count 3, slots 0–2 are replaced, slot 3 appends, and slot 4 is ignored.
    if (property == nullptr || slot < 0 || slot >= _capacity || slot > _count)
        return;
    _slots[slot].reset(property->clone());
    // Only an append at the count raises it, so overwriting slot 1 of three leaves the count at 3.
    if (slot == _count)
        ++_count;
}

void PropertyArray::add(const FormatCodecPropertyInterface* property) {
    if (property == nullptr)
        return;
    // When full, the array grows by kGrowth: capacity 0 becomes 10, and 10 becomes 20. Existing
    // properties are moved into the new slots, not cloned again.
    if (_count == _capacity) {
        const int32_t capacity = _capacity + kGrowth;
        auto slots = std::make_unique<std::unique_ptr<FormatCodecPropertyInterface>[]>(static_cast<size_t>(capacity));
        for (int32_t slot = 0; slot < _capacity; ++slot)
            slots[slot] = std::move(_slots[slot]);
        _slots = std::move(slots);
        _capacity = capacity;
    }
    _slots[_count++].reset(property->clone());
}

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface() {
    _kind = kInclusiveSetValue;
    // The default constructor also sets _marker to 1; the exclusive set inherits this and changes
    // only _kind.
    _marker = 1;
}

FormatCodecInclusivePropertySetInterface::FormatCodecInclusivePropertySetInterface(int32_t capacity)
    : _members(capacity) {
    _kind = kInclusiveSetValue;
    _marker = 1;
}

int32_t FormatCodecInclusivePropertySetInterface::getMemberCount() const { return _members.count(); }

FormatCodecPropertyInterface* FormatCodecInclusivePropertySetInterface::getMember(int32_t index) const {
    // A negative index passes this test, but at() still returns null for it.
    return index < _members.count() ? _members.at(index) : nullptr;
}

// The base constructor runs first and sets the inclusive kind, which is overwritten here.
FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface() { _kind = kExclusiveSetValue; }

FormatCodecExclusivePropertySetInterface::FormatCodecExclusivePropertySetInterface(int32_t capacity)
    : FormatCodecInclusivePropertySetInterface(capacity) {
    _kind = kExclusiveSetValue;
}

int32_t FormatCodecExclusivePropertySetInterface::getDefaultIndex() const { return _defaultIndex; }

int32_t FormatCodecExclusivePropertySetInterface::getSelectedIndex() const { return _selectedIndex; }

void FormatCodecExclusivePropertySetInterface::setSelectedIndex(int32_t index) { _selectedIndex = index; }

FormatCodecPropertySetIterator::FormatCodecPropertySetIterator(int32_t capacity) : _entries(capacity) {}

// Only the entries are copied, so the copy's cursor starts at 0 whatever the source's position.
FormatCodecPropertySetIterator::FormatCodecPropertySetIterator(const FormatCodecPropertySetIterator& other)
    : _entries(other._entries) {}

FormatCodecPropertySetIterator::~FormatCodecPropertySetIterator() = default;

void FormatCodecPropertySetIterator::start() { _position = 0; }

int32_t FormatCodecPropertySetIterator::next() {
    // The position stops at the count. With 3 entries, repeated calls return 1, 2, 3, 3.
    if (_position < _entries.count())
        ++_position;
    return _position;
}

bool FormatCodecPropertySetIterator::atEnd() const { return _position >= _entries.count(); }

int32_t FormatCodecPropertySetIterator::getCount() const { return _entries.count(); }

FormatCodecPropertyInterface* FormatCodecPropertySetIterator::findById(int32_t id) const {
    for (int32_t index = 0; index < _entries.count(); ++index) {
        FormatCodecPropertyInterface* entry = _entries.at(index);
        if (entry != nullptr && entry->getId() == id)
            return entry;
    }
    return nullptr;
}

FormatCodecPropertyInterface* FormatCodecPropertySetIterator::findByName(const StringBuffer& name) const {
    for (int32_t index = 0; index < _entries.count(); ++index) {
        FormatCodecPropertyInterface* entry = _entries.at(index);
        if (entry != nullptr && codecNamesMatch(entry->getName(), name))
            return entry;
    }
    return nullptr;
}

FormatCodecPropertyInterface* FormatCodecPropertySetIterator::getCurrent() const {
    // At the end this returns null rather than reading the slot at the count.
    return atEnd() ? nullptr : _entries.at(_position);
}

void FormatCodecPropertySetIterator::releaseCurrent() {}

}  // namespace Imra
