/*
 * Maps tag indexes to keys through the dense entries_ vector, and keys back to indexes in two
 * ways. A probe table holds the one index noted for each key, or kSeveral once a key has had more
 * than one. Per-hash chains of KeyBlocks list every index ever added under that hash.
 * FindIndexOfKey uses the probe table and scans the chain only for keys marked kSeveral. Each
 * entry may own an EntityRecord of offset and length pairs, one per variant.
 */
#include "rvx/y3dtk/KeyTranslator.h"

#include <algorithm>
#include <climits>

OpcodeStatus KeyTranslator::AddKey(int32_t index, int32_t key) {
    // The upper limit leaves room for the 4096-entry growth below without overflow.
    if (index < 0 || index > INT32_MAX - 4096)
        return StatusFailed;
    // Growth goes to INDEX plus 4096 entries, so consecutive adds rarely resize: index 0 on an
    // empty table gives 4096 entries.
    if (index >= capacity())
        entries_.resize(static_cast<size_t>(index) + 4096);
    // Adding an index again replaces its key; the old key's chain still lists the index, so
    // lookups check the entry's key.
    KeyEntry& entry = entries_[index];
    entry.index = index;
    entry.key = key;
    KeyBlock*& head = buckets_[Hash(key)];
    // A full head block gets a new block in front of it, so each chain runs from the newest
    // indexes to the oldest.
    if (!head || head->count == kBlockIndexes) {
        KeyBlock* block = new KeyBlock;
        block->next = head;
        head = block;
    }
    head->indexes[head->count++] = index;
    NoteKey(key, index);
    return StatusOk;
}

KeyTranslator::Probe* KeyTranslator::ProbeOf(int32_t key) const {
    // Fibonacci hashing spreads the publisher's consecutive keys; linear
    // probing ends at the key's slot or the first vacant one.
    const size_t mask = probes_.size() - 1;
    size_t at = static_cast<size_t>((static_cast<uint32_t>(key) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    const Probe* probe = &probes_[at];
    // The table is kept at most half full, so a vacant slot always ends the probe.
    while (probe->index != kVacant && probe->key != key) {
        at = (at + 1) & mask;
        probe = &probes_[at];
    }
    return const_cast<Probe*>(probe);
}

void KeyTranslator::NoteKey(int32_t key, int32_t index) {
    // The table grows before it would be more than half full: adding a 33rd key to 64 slots gives
    // 66 > 64, and the table grows to 128.
    if (2 * (noted_ + 1) > probes_.size()) {
        std::vector<Probe> old(std::max<size_t>(64, 2 * probes_.size()), Probe{0, kVacant});
        old.swap(probes_);
        for (const Probe& p : old)
            if (p.index != kVacant)
                *ProbeOf(p.key) = p;
    }
    Probe* probe = ProbeOf(key);
    if (probe->index == kVacant) {
        *probe = Probe{key, index};
        ++noted_;
    } else if (probe->index != index) {
        // kSeveral never reverts, so every later lookup of that key scans its chain.
        probe->index = kSeveral;
    }
}

OpcodeStatus KeyTranslator::FindIndexOfKey(int32_t key, int32_t& index) const {
    // An empty probe table has no mask to probe with, and no keys.
    if (probes_.empty())
        return StatusNotFound;
    const Probe* probe = ProbeOf(key);
    if (probe->index == kSeveral)
        return ScanChain(key, index);
    // A key given one index is found there unless the entry has since gone
    // to another key.
    if (probe->index == kVacant || !InUse(probe->index) || entries_[probe->index].key != key)
        return StatusNotFound;
    index = probe->index;
    return StatusOk;
}

OpcodeStatus KeyTranslator::ScanChain(int32_t key, int32_t& index) const {
    for (const KeyBlock* block = buckets_[Hash(key)]; block; block = block->next)
        for (int32_t i = 0; i < block->count; ++i) {
            int32_t candidate = block->indexes[i];
            // The first index whose entry still holds KEY wins, starting with the newest block.
            if (InUse(candidate) && entries_[candidate].key == key) {
                index = candidate;
                return StatusOk;
            }
        }
    return StatusNotFound;
}

OpcodeStatus KeyTranslator::FindKeyOfIndex(int32_t index, int32_t& key) const {
    // Only an index that InUse accepts is read.
    if (!InUse(index))
        return StatusNotFound;
    key = entries_[index].key;
    return StatusOk;
}

KeyEntry* KeyTranslator::EntryOfKey(int32_t key) {
    int32_t index;
    return FindIndexOfKey(key, index) == StatusOk ? &entries_[index] : nullptr;
}

EntityRecord* KeyTranslator::Entity(int32_t key) {
    KeyEntry* entry = EntryOfKey(key);
    if (!entry)
        return nullptr;
    if (!entry->entity)
        entry->entity = std::make_unique<EntityRecord>();
    return entry->entity.get();
}

OpcodeStatus KeyTranslator::AddVariant(int32_t key, int32_t variant, int32_t offset, int32_t length) {
    KeyEntry* entry = EntryOfKey(key);
    if (!entry)
        return StatusNotFound;
    // A negative variant counts as variant 0.
    if (variant < 0)
        variant = 0;
    if (variant >= EntityRecord::kVariants)
        return StatusFailed;
    if (!entry->entity) {
        // With nothing to store and no record yet, no record is allocated.
        if (offset < 0 && length < 0)
            return StatusOk;
        entry->entity = std::make_unique<EntityRecord>();
    }
    // A negative offset or length leaves that field unchanged, so the two can be set in separate
    // calls.
    if (offset >= 0)
        entry->entity->variants[variant][0] = offset;
    if (length >= 0)
        entry->entity->variants[variant][1] = length;
    return StatusOk;
}

OpcodeStatus KeyTranslator::GetVariant(int32_t key, int32_t variant, int32_t& offset, int32_t& length) const {
    int32_t index;
    if (FindIndexOfKey(key, index) != StatusOk)
        return StatusNotFound;
    if (variant < 0)
        variant = 0;
    if (variant >= EntityRecord::kVariants)
        return StatusFailed;
    const EntityRecord* record = entries_[index].entity.get();
    // A key without a record reads as offset 0 and length 0, which FindEntity treats as not found.
    offset = record ? record->variants[variant][0] : 0;
    length = record ? record->variants[variant][1] : 0;
    return StatusOk;
}

void KeyTranslator::Clear() {
    for (KeyBlock*& head : buckets_) {
        while (head) {
            KeyBlock* next = head->next;
            delete head;
            head = next;
        }
    }
    // Swapping with empty vectors releases their memory, which clear() would keep.
    std::vector<KeyEntry>().swap(entries_);
    std::vector<Probe>().swap(probes_);
    noted_ = 0;
}

int32_t KeyTranslator::ChainBlocks(int32_t key) const {
    // Counts the blocks in the key's chain, not the keys in them.
    int32_t blocks = 0;
    for (const KeyBlock* block = buckets_[Hash(key)]; block; block = block->next)
        ++blocks;
    return blocks;
}
