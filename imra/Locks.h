#pragma once

#include <cstdint>

namespace Imra {

// Timeouts are in milliseconds; kInfinite waits for ever.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Any number of readers together, or one writer alone.
class ReadManyWriteOneLock {
public:
    virtual ~ReadManyWriteOneLock() = default;
    virtual bool lockRead(uint32_t timeout) = 0;
    virtual void unlockRead() = 0;
    virtual bool lockWrite(uint32_t timeout) = 0;
    virtual void unlockWrite() = 0;
};

// A mutual exclusion lock that its owner may take again.
class MutexLock {
public:
    virtual ~MutexLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// A manual-reset event.
class Event {
public:
    virtual ~Event() = default;
    // True when the event was signalled within the timeout.
    virtual bool wait(uint32_t timeout) = 0;
    virtual bool waitForever() = 0;
    // Signals the event when FLAG is exactly 1, resets it otherwise.
    virtual void set(int32_t flag) = 0;
};

}  // namespace Imra
