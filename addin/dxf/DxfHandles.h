#pragma once

// The table behind the library's opaque handles. A handle value holds a tag
// naming the kind of object (bits 56..63), a generation (bits 32..55) and a
// slot index (bits 0..31). A slot's generation changes whenever its object
// is released, so a stale handle, a handle of another kind or a value never
// issued resolves to null.

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace dxf_detail {

template <class T, uint8_t Tag>
class HandleTable {
public:
    static HandleTable& instance() {
        static HandleTable table;
        return table;
    }

    // Takes OBJECT over; 0 when no slot can be made.
    uint64_t insert(std::unique_ptr<T> object) {
        if (!object) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            uint32_t index;
            if (!free_.empty()) {
                index = free_.back();
                free_.pop_back();
            } else {
                if (slots_.size() >= UINT32_MAX) return 0;
                slots_.emplace_back();
                index = static_cast<uint32_t>(slots_.size() - 1);
            }
            Slot& slot = slots_[index];
            slot.object = std::move(object);
            return (uint64_t(Tag) << 56) | (uint64_t(slot.generation) << 32) | index;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }

    T* resolve(uint64_t handle) {
        if ((handle >> 56) != Tag) return nullptr;
        const uint32_t index = static_cast<uint32_t>(handle);
        const uint32_t generation = static_cast<uint32_t>(handle >> 32) & 0xFFFFFF;
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[index];
        if (slot.generation != generation || !slot.object) return nullptr;
        return slot.object.get();
    }

    // Hands the object back to the caller and retires the handle.
    std::unique_ptr<T> release(uint64_t handle) {
        if (!resolve(handle)) return nullptr;
        const uint32_t index = static_cast<uint32_t>(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_[index];
        std::unique_ptr<T> object = std::move(slot.object);
        slot.generation = (slot.generation + 1) & 0xFFFFFF;
        if (slot.generation == 0) slot.generation = 1;
        try {
            free_.push_back(index);
        } catch (const std::bad_alloc&) {
            // The slot is simply not reused.
        }
        return object;
    }

private:
    struct Slot {
        uint32_t generation = 1;
        std::unique_ptr<T> object;
    };
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

}  // namespace dxf_detail
