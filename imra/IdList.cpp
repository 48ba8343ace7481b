/*
 * Keeps the id registry as two doubly linked lists, with nodes always pushed on the head. add
 * takes a node from the free list or makes one with the next id, and remove unlinks a node back to
 * the free list. Lookups walk the active list from the head. The lock is made lazily by ensureLock
 * and shared by lock and unlock; destroy frees both lists and the lock, and initialise calls it
 * first.
 */
#include "imra/IdList.h"

#include "imra/IMRASession.h"
#include "imra/WinLocks.h"
#include "imra/WindowsRunTime.h"

namespace Imra {

namespace {

// A mutex lock from the current session's run time, or one of our own
// before there is a session (the run time's own list).
MutexLock* newListLock() {
    // The run time is asked for only when it exists; while the session constructor runs, the
    // session is already visible but its run time may still be null.
    IMRASession* session = IMRASession::getSession();
    if (session != nullptr && session->getRunTime() != nullptr)
        return session->getRunTime()->newMutexLock();
    return new WinMutexLock();
}

}  // namespace

IdList::IdList()
    : _activeHead(nullptr), _freeHead(nullptr), _activeCount(0), _freeCount(0), _largestId(0), _lastId(0),
      _lock(nullptr) {}

IdList::~IdList() { destroy(); }

void IdList::initialise(int32_t largest) {
    destroy();
    _largestId = largest;
}

int32_t IdList::add(void* item) {
    Node* node = _freeHead;
    if (node != nullptr) {
        // A reused node keeps its old id: after adding A (1) and B (2) and removing 1, the next
        // add answers 1 again.
        _freeHead = node->next;
        if (_freeHead != nullptr)
            _freeHead->previous = nullptr;
        --_freeCount;
    } else {
        // Ids start at 1 because _lastId is 0 after construction or destroy.
        node = new Node{nullptr, ++_lastId, nullptr, nullptr};
    }
    node->item = item;
    pushFront(_activeHead, node);
    ++_activeCount;
    return node->id;
}

void IdList::remove(int32_t id) {
    Node* node = _activeHead;
    // Linear search; an id that is not active, a freed one included, returns with nothing changed.
    while (node != nullptr && node->id != id)
        node = node->next;
    if (node == nullptr)
        return;
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        _activeHead = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    // The item pointer is cleared before the node waits on the free list.
    node->item = nullptr;
    pushFront(_freeHead, node);
    ++_freeCount;
    --_activeCount;
}

void IdList::removeItem(const void* item) {
    for (Node* node = _activeHead; node != nullptr; node = node->next) {
        // Only the first node holding ITEM is removed; remove then searches again by its id.
        if (node->item == item) {
            remove(node->id);
            return;
        }
    }
}

void* IdList::findItem(int32_t id) const {
    for (Node* node = _activeHead; node != nullptr; node = node->next) {
        if (node->id == id)
            return node->item;
    }
    return nullptr;
}

int32_t IdList::getCount() const { return _activeCount; }

void* IdList::getItem(int32_t i) const {
    if (i < 0)
        return nullptr;
    Node* node = _activeHead;
    for (; node != nullptr && i > 0; --i)
        node = node->next;
    return node != nullptr ? node->item : nullptr;
}

int32_t IdList::getFreeCount() const { return _freeCount; }

int32_t IdList::getLargestId() const { return _largestId; }

MutexLock* IdList::ensureLock() {
    MutexLock* current = _lock.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    // Two first lockers may race: one lock wins, the other is discarded.
    MutexLock* made = newListLock();
    // On failure compare_exchange_strong writes the stored lock into CURRENT, and that is what
    // this caller answers.
    if (_lock.compare_exchange_strong(current, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return current;
}

void IdList::lock() { ensureLock()->lock(); }

void IdList::unlock() {
    // unlock never creates the lock; with none made yet it does nothing.
    if (MutexLock* current = _lock.load(std::memory_order_acquire))
        current->unlock();
}

void IdList::pushFront(Node*& head, Node* node) {
    node->previous = nullptr;
    node->next = head;
    if (head != nullptr)
        head->previous = node;
    head = node;
}

void IdList::freeNodes(Node* head) {
    while (head != nullptr) {
        Node* next = head->next;
        delete head;
        head = next;
    }
}

void IdList::destroy() {
    freeNodes(_activeHead);
    freeNodes(_freeHead);
    _activeHead = nullptr;
    _freeHead = nullptr;
    _activeCount = 0;
    _freeCount = 0;
    _lastId = 0;
    // exchange takes the lock out and clears the pointer in one step, so a later lock call makes a
    // fresh one.
    delete _lock.exchange(nullptr);
}

}  // namespace Imra
