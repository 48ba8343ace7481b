/*
 * Builds the readers-writer lock, the recursive mutex and the manual-reset event, each on one
 * std::mutex and one condition variable. In the readers-writer lock, readers and writers share a
 * single token flag. The first reader claims the token and opens the gate, and the last reader
 * gives it back. A writer must first become the owning thread and then claim the token, and its
 * two waits share one timeout through remaining().
 */
#include "imra/WinLocks.h"

#include <chrono>

namespace Imra {

namespace {

using Clock = std::chrono::steady_clock;

// The time left of a wait that began at START with TIMEOUT.
uint32_t remaining(Clock::time_point start, uint32_t timeout) {
    if (timeout == kInfinite)
        return kInfinite;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Example: a 100 ms timeout with 130 ms already spent leaves 0, so the next wait only checks
    // its predicate.
    return spent >= timeout ? 0 : static_cast<uint32_t>(timeout - spent);
}

}  // namespace

WinReadWriteLock::WinReadWriteLock()
    : _gateOpen(false), _tokenAvailable(true), _writerDepth(0), _readerCount(-1) {}

WinReadWriteLock::~WinReadWriteLock() = default;

bool WinReadWriteLock::lockRead(uint32_t timeout) {
    std::unique_lock<std::mutex> lock(_state);
    // A reader passes the open gate; with the gate closed the first one to
    // get the writer token opens it for the others.
    if (!waitWithTimeout(_changed, lock, timeout, [this] { return _gateOpen || _tokenAvailable; }))
        return false;
    if (!_gateOpen) {
        _tokenAvailable = false;
        _gateOpen = true;
        _changed.notify_all();
    }
    // The count starts at -1, so the first reader makes it 0.
    ++_readerCount;
    return true;
}

void WinReadWriteLock::unlockRead() {
    std::lock_guard<std::mutex> lock(_state);
    // An unlock while no reader holds the lock is ignored.
    if (_readerCount < 0)
        return;
    if (--_readerCount < 0) {
        _gateOpen = false;
        _tokenAvailable = true;
        _changed.notify_all();
    }
}

bool WinReadWriteLock::lockWrite(uint32_t timeout) {
    const Clock::time_point start = Clock::now();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(_state);
    if (!waitWithTimeout(_changed, lock, timeout,
                         [&] { return _writerDepth == 0 || _writerOwner == self; }))
        return false;
    _writerOwner = self;
    ++_writerDepth;
    if (!waitWithTimeout(_changed, lock, remaining(start, timeout), [this] { return _tokenAvailable; })) {
        // Giving up on the token undoes the ownership step, so other writers waiting on the owner
        // check can go on.
        if (--_writerDepth == 0) {
            _writerOwner = std::thread::id();
            _changed.notify_all();
        }
        return false;
    }
    _tokenAvailable = false;
    return true;
}

void WinReadWriteLock::unlockWrite() {
    std::lock_guard<std::mutex> lock(_state);
    if (_writerDepth == 0 || _writerOwner != std::this_thread::get_id())
        return;
    _tokenAvailable = true;
    if (--_writerDepth == 0)
        _writerOwner = std::thread::id();
    _changed.notify_all();
}

int32_t WinReadWriteLock::getReaderCount() const {
    std::lock_guard<std::mutex> lock(_state);
    return _readerCount;
}

void WinMutexLock::lock() { _mutex.lock(); }

void WinMutexLock::unlock() { _mutex.unlock(); }

bool WinEvent::wait(uint32_t timeout) {
    std::unique_lock<std::mutex> lock(_mutex);
    return waitWithTimeout(_changed, lock, timeout, [this] { return _signalled; });
}

bool WinEvent::waitForever() { return wait(kInfinite); }

void WinEvent::set(int32_t flag) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Any flag other than 1 resets the event; only signalling wakes the waiters.
    _signalled = flag == 1;
    if (_signalled)
        _changed.notify_all();
}

}  // namespace Imra
