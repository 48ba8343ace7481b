#pragma once

#include <cstdint>
#include <memory>

#include "imra/FormatCodecPropertyInterface.h"

namespace Imra {

// Slots of owned property copies: what goes in is cloned, empty slots hold
// nothing, and the slots grow ten at a time when the last one is filled.
class PropertyArray {
public:
    static constexpr int32_t kGrowth = 10;

    PropertyArray() = default;
    explicit PropertyArray(int32_t capacity);
    // Clones every slot up to the capacity.
    PropertyArray(const PropertyArray& other);
    PropertyArray& operator=(const PropertyArray&) = delete;

    int32_t count() const { return _count; }
    int32_t capacity() const { return _capacity; }
    // The property in SLOT, or null for an empty or out-of-range slot.
    FormatCodecPropertyInterface* at(int32_t slot) const;
    // Ignored for a null property, a slot at or past the capacity, or one
    // past the count; else replaces the slot's property by a clone, counting
    // it when SLOT equals the count.
    void set(int32_t slot, const FormatCodecPropertyInterface* property);
    // Appends a clone, growing the slots when they are full.
    void add(const FormatCodecPropertyInterface* property);

private:
    std::unique_ptr<std::unique_ptr<FormatCodecPropertyInterface>[]> _slots;
    int32_t _count = 0;
    int32_t _capacity = 0;
};

// A property whose value is a list of member properties, any number of
// which apply. Only codec classes are made: clone stays theirs.
class FormatCodecInclusivePropertySetInterface : public FormatCodecPropertyInterface {
public:
    virtual int32_t getMemberCount() const;
    // The member itself, not a copy; null outside 0 .. count - 1.
    virtual FormatCodecPropertyInterface* getMember(int32_t index) const;

    void setMember(int32_t index, const FormatCodecPropertyInterface* property) { _members.set(index, property); }
    void addMember(const FormatCodecPropertyInterface* property) { _members.add(property); }
    int32_t getMemberCapacity() const { return _members.capacity(); }

protected:
    FormatCodecInclusivePropertySetInterface();
    explicit FormatCodecInclusivePropertySetInterface(int32_t capacity);
    FormatCodecInclusivePropertySetInterface(const FormatCodecInclusivePropertySetInterface& other) = default;

private:
    PropertyArray _members;
};

// A choice among its members: one is selected.
class FormatCodecExclusivePropertySetInterface : public FormatCodecInclusivePropertySetInterface {
public:
    virtual int32_t getDefaultIndex() const;
    virtual int32_t getSelectedIndex() const;
    // Stored as given, without a range test.
    virtual void setSelectedIndex(int32_t index);

protected:
    FormatCodecExclusivePropertySetInterface();
    explicit FormatCodecExclusivePropertySetInterface(int32_t capacity);
    FormatCodecExclusivePropertySetInterface(const FormatCodecExclusivePropertySetInterface& other) = default;

    int32_t _defaultIndex = 0;
    int32_t _selectedIndex = 0;
};

// An owned list of property copies with a cursor: start, then getCurrent
// and next until atEnd. What findById and getCurrent return belongs to the
// list; keep a clone.
class FormatCodecPropertySetIterator {
public:
    FormatCodecPropertySetIterator() = default;
    explicit FormatCodecPropertySetIterator(int32_t capacity);
    FormatCodecPropertySetIterator(const FormatCodecPropertySetIterator& other);
    FormatCodecPropertySetIterator& operator=(const FormatCodecPropertySetIterator&) = delete;
    virtual ~FormatCodecPropertySetIterator();

    virtual void start();
    // Moves forward unless at the end; answers the new position.
    virtual int32_t next();
    virtual bool atEnd() const;
    virtual int32_t getCount() const;
    // The first entry with that standard id, or null.
    virtual FormatCodecPropertyInterface* findById(int32_t id) const;
    virtual FormatCodecPropertyInterface* getCurrent() const;
    // Called when done with the current entry; nothing to release here.
    virtual void releaseCurrent();

    void setEntry(int32_t index, const FormatCodecPropertyInterface* property) { _entries.set(index, property); }
    void addEntry(const FormatCodecPropertyInterface* property) { _entries.add(property); }
    // The entry at INDEX whatever the cursor, or null.
    FormatCodecPropertyInterface* entryAt(int32_t index) const { return _entries.at(index); }
    // The first entry whose name matches NAME (codecNamesMatch), or null.
    FormatCodecPropertyInterface* findByName(const StringBuffer& name) const;
    int32_t getCapacity() const { return _entries.capacity(); }

private:
    PropertyArray _entries;
    int32_t _position = 0;
};

}  // namespace Imra
