#pragma once

#include <atomic>
#include <cstdint>

#include "imra/Locks.h"

namespace Imra {

// A registry of items, each known by a positive id. Removed nodes go to a
// free list and give their id to the next item added, so ids stay small;
// nodes are freed only when the list is destroyed. The operations do not
// lock: users call lock and unlock around changes that must not overlap.
class IdList {
public:
    IdList();
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    ~IdList();

    // Both lists empty, counts and last id 0, no lock. LARGEST is carried,
    // not enforced.
    void initialise(int32_t largest);
    // Stores ITEM and answers its id: a freed node's id when one is free,
    // else the last id plus one.
    int32_t add(void* item);
    // Moves the node of ID to the free list; an unknown id changes nothing.
    void remove(int32_t id);
    void removeItem(const void* item);
    void* findItem(int32_t id) const;
    int32_t getCount() const;
    // The item of the I-th active node from the head (most recent first);
    // null when I is out of range.
    void* getItem(int32_t i) const;
    int32_t getFreeCount() const;
    int32_t getLargestId() const;
    // The first lock creates the lock (a mutex lock from the current
    // session's run time, or a WinMutexLock without one).
    void lock();
    void unlock();
    // Frees every node and the lock.
    void destroy();

private:
    struct Node {
        void* item;
        int32_t id;
        Node* next;
        Node* previous;
    };

    static void pushFront(Node*& head, Node* node);
    static void freeNodes(Node* head);
    MutexLock* ensureLock();

    Node* _activeHead;
    Node* _freeHead;
    int32_t _activeCount;
    int32_t _freeCount;
    int32_t _largestId;
    int32_t _lastId;
    std::atomic<MutexLock*> _lock;
};

}  // namespace Imra
