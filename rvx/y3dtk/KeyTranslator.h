#pragma once

// Keys belong to the writer (the publisher's own object keys); the stream
// numbers objects by index, in the order of their Tag records. The
// translator maps one to the other, and keeps per index an optional entity
// record of variant offsets and a bounding box, which the dictionary
// writes out so that a reader can find objects by index.

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/y3dtk/BStream.h"

struct EntityRecord {
    static constexpr int kVariants = 8;
    int32_t variants[kVariants][2] = {};  // offset (0: absent), length
    uint8_t flags = 0;                    // bit 0: bounds present
    float bounds[6] = {};                 // minimum x, y, z, maximum x, y, z
};

struct KeyEntry {
    int32_t index = -1;  // the entry's position while in use, -1 when free
    int32_t key = -1;
    std::unique_ptr<EntityRecord> entity;
};

class KeyTranslator {
public:
    static constexpr int kBuckets = 1024;
    static constexpr int kBlockIndexes = 32;

    KeyTranslator() = default;
    KeyTranslator(const KeyTranslator&) = delete;
    KeyTranslator& operator=(const KeyTranslator&) = delete;
    ~KeyTranslator() { Clear(); }

    // Gives INDEX to KEY, growing the entries to INDEX + 4096 when INDEX is
    // beyond them. A negative INDEX fails. Memory that runs out throws
    // std::bad_alloc, which the handler adding the key reports.
    OpcodeStatus AddKey(int32_t index, int32_t key);
    // StatusNotFound when the key has no index; INDEX is then unchanged.
    OpcodeStatus FindIndexOfKey(int32_t key, int32_t& index) const;
    // StatusNotFound for an index beyond the entries or a free entry.
    OpcodeStatus FindKeyOfIndex(int32_t index, int32_t& key) const;
    // Stores a variant's offset and length (negative values leave the
    // field alone; a negative variant counts as 0). A record is created
    // unless both are negative. A variant above 7 fails.
    OpcodeStatus AddVariant(int32_t key, int32_t variant, int32_t offset, int32_t length);
    // Zeros when the entry has no record.
    OpcodeStatus GetVariant(int32_t key, int32_t variant, int32_t& offset, int32_t& length) const;
    // Frees every block, record and entry.
    void Clear();

    // The entity record of KEY's entry, created (all zero) when missing;
    // null when the key has no index.
    EntityRecord* Entity(int32_t key);

    int32_t capacity() const { return static_cast<int32_t>(entries_.size()); }
    bool InUse(int32_t index) const {
        return index >= 0 && index < capacity() && entries_[index].index == index;
    }
    const KeyEntry& entry(int32_t index) const { return entries_[index]; }
    // Blocks in the hash chain of KEY's bucket.
    int32_t ChainBlocks(int32_t key) const;

    static int32_t Hash(int32_t key) { return (key ^ (key >> 16)) & (kBuckets - 1); }

private:
    struct KeyBlock {
        KeyBlock* next = nullptr;
        int32_t count = 0;
        int32_t indexes[kBlockIndexes];
    };

    // Where the chains would answer. Each key added is also kept in an
    // open-addressed table with the one index it was given, or kSeveral
    // when it was given more than one; a lookup then costs one probe
    // instead of a walk of its whole chain (about keys / 1024 blocks), and
    // only a key given several indexes walks the chain to take the one the
    // chain order finds first.
    struct Probe {
        int32_t key;
        int32_t index;  // kVacant, kSeveral or the one index given to KEY
    };
    static constexpr int32_t kVacant = -1, kSeveral = -2;

    Probe* ProbeOf(int32_t key) const;
    void NoteKey(int32_t key, int32_t index);
    OpcodeStatus ScanChain(int32_t key, int32_t& index) const;
    KeyEntry* EntryOfKey(int32_t key);

    std::vector<KeyEntry> entries_;
    KeyBlock* buckets_[kBuckets] = {};
    std::vector<Probe> probes_;  // empty, or a power of two at most half full
    size_t noted_ = 0;
};
