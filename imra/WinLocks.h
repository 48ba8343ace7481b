#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "imra/Locks.h"

namespace Imra {

// Readers-writer lock made of a readers gate, a writer token, a writers
// mutex and a reader count. The first reader takes the writer token and
// opens the gate; later readers pass the open gate (a thread may read
// again while it reads); the last reader closes the gate and gives the
// token back. A writer takes the writers mutex, then the token. A wait
// that times out answers false and leaves the lock as it was.
class WinReadWriteLock : public ReadManyWriteOneLock {
public:
    WinReadWriteLock();
    WinReadWriteLock(const WinReadWriteLock&) = delete;
    WinReadWriteLock& operator=(const WinReadWriteLock&) = delete;
    ~WinReadWriteLock() override;

    bool lockRead(uint32_t timeout) override;
    void unlockRead() override;
    bool lockWrite(uint32_t timeout) override;
    void unlockWrite() override;

    // Readers holding the lock, minus one: -1 when no reader holds it.
    int32_t getReaderCount() const;

private:
    mutable std::mutex _state;
    std::condition_variable _changed;
    bool _gateOpen;
    bool _tokenAvailable;
    std::thread::id _writerOwner;
    int32_t _writerDepth;
    int32_t _readerCount;
};

// Recursive mutex: its owner may lock it again and unlocks it as often.
class WinMutexLock : public MutexLock {
public:
    WinMutexLock() = default;
    WinMutexLock(const WinMutexLock&) = delete;
    WinMutexLock& operator=(const WinMutexLock&) = delete;
    ~WinMutexLock() override = default;

    void lock() override;
    void unlock() override;

private:
    std::recursive_mutex _mutex;
};

// Manual-reset event, not signalled at creation.
class WinEvent : public Event {
public:
    WinEvent() = default;
    WinEvent(const WinEvent&) = delete;
    WinEvent& operator=(const WinEvent&) = delete;
    ~WinEvent() override = default;

    bool wait(uint32_t timeout) override;
    bool waitForever() override;
    void set(int32_t flag) override;

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _signalled = false;
};

// Waits on CV under LOCK until PRED holds or TIMEOUT milliseconds pass
// (kInfinite: no limit); answers PRED's last value.
template <class Lock, class Pred>
bool waitWithTimeout(std::condition_variable& cv, Lock& lock, uint32_t timeout, Pred pred) {
    if (timeout == kInfinite) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeout), pred);
}

}  // namespace Imra
