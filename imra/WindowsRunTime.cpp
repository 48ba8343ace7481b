/*
 * Carries out file work and hands out system objects. Open files live in a locked registry that
 * maps ids to descriptors, and reads and writes go through tickets from a fixed pool. Each
 * transfer claims a ticket, starts it, finds the descriptor and moves all its bytes with pread,
 * pwrite, preadv or pwritev before returning, leaving the outcome on the ticket. The caller then
 * waits on the ticket, reads its state, error and count, and hands it back with releaseTicket.
 * When the pool is empty and no release can come, a spare ticket from outside the pool is handed
 * out already failed.
 */
#include "imra/WindowsRunTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imra/SystemServices.h"
#include "imra/WinHeap.h"

namespace Imra {

WinFileIOTicket::WinFileIOTicket()
    : _buffer(nullptr), _offset(0), _state(kTicketPending), _error(kTicketNoError), _transferred(0),
      _claimed(false), _pooled(true) {}

WinFileIOTicket::~WinFileIOTicket() = default;

void* WinFileIOTicket::getBuffer() { return _buffer; }

bool WinFileIOTicket::wait(uint32_t timeout) {
    // A failed ticket answers false at once, without waiting.
    if (_error.load() != kTicketNoError)
        return false;
    // complete only sets the event. The state turns to done here, when a wait sees the event, so
    // getState reads pending until someone has waited.
    if (_state.load() == kTicketPending && _event && _event->wait(timeout))
        _state = kTicketDone;
    return _state.load() == kTicketDone;
}

bool WinFileIOTicket::waitForever() { return wait(kInfinite); }

int32_t WinFileIOTicket::getState() { return _state.load(); }

int32_t WinFileIOTicket::getError() { return _error.load(); }

int64_t WinFileIOTicket::getBytesTransferred() { return _transferred.load(); }

void WinFileIOTicket::begin(void* buffer, int64_t offset) {
    // The event is made on first use and reset for each request, so a ticket can be started again
    // after release.
    if (!_event)
        _event.reset(new WinEvent());
    _event->set(0);
    _buffer = buffer;
    _offset = offset;
    _state = kTicketPending;
    _error = kTicketNoError;
    _transferred = 0;
}

void WinFileIOTicket::complete(int64_t transferred) {
    _transferred = transferred;
    _event->set(1);
}

void WinFileIOTicket::fail(int32_t error, int64_t transferred) {
    _transferred = transferred;
    _error = error;
    // The event is reset, not set; wait returns false on the error before it looks at the event.
    _state = kTicketFailed;
    _event->set(0);
}

void WinFileIOTicket::clearRequest() {
    if (_event)
        _event->set(0);
    // State, error and count stay as they are until the next begin.
    _buffer = nullptr;
    _offset = 0;
}

WindowsRunTime::WindowsRunTime() : _tickets(new WinFileIOTicket[kTicketCount]) {
    _openFiles.initialise(2147483647);
}

WindowsRunTime::~WindowsRunTime() {
    // Descriptors still open, temporary files included, are closed here and their records deleted.
    _openFiles.lock();
    for (int32_t i = 0; i < _openFiles.getCount(); ++i) {
        auto* record = static_cast<FileRecord*>(_openFiles.getItem(i));
        ::close(record->fd);
        delete record;
    }
    _openFiles.unlock();
    _openFiles.destroy();
}

double WindowsRunTime::hypot(double x, double y) { return std::hypot(x, y); }

ReadManyWriteOneLock* WindowsRunTime::newReadWriteLock() { return new WinReadWriteLock(); }

MutexLock* WindowsRunTime::newMutexLock() { return new WinMutexLock(); }

Event* WindowsRunTime::newEvent() { return new WinEvent(); }

bool WindowsRunTime::getPhysicalMemory(uint32_t& total, uint32_t& available) {
    MemoryStatus status;
    systemServices().memoryStatus(status);
    total = status.totalPhysical >> 10;
    available = status.availablePhysical >> 10;
    return true;
}

Heap* WindowsRunTime::newHeap(int32_t pageSizeKb, int32_t pageCount) { return new WinHeap(pageSizeKb, pageCount); }

int64_t WindowsRunTime::getVolumeFreeSpace(const FileSpecifier* file) {
    if (file == nullptr)
        return 0;
    VolumeInfo volume;
    // Gives the free space of the volume that holds the file's folder, as usableVolumeBytes counts
    // it; 0 when there is no file or the volume cannot be read.
    if (!systemServices().volumeInfo(folderOf(textOf(file->getPath())), volume))
        return 0;
    return usableVolumeBytes(volume);
}

int32_t WindowsRunTime::addFile(int fd, const std::string& path) {
    // The record belongs to _openFiles until closeFile or the destructor deletes it.
    auto* record = new FileRecord{fd, path};
    _openFiles.lock();
    const int32_t id = _openFiles.add(record);
    _openFiles.unlock();
    return id;
}

int WindowsRunTime::findFile(int32_t fileId) {
    _openFiles.lock();
    auto* record = static_cast<FileRecord*>(_openFiles.findItem(fileId));
    // An unknown id gives -1, which each caller here takes as no file.
    const int fd = record != nullptr ? record->fd : -1;
    _openFiles.unlock();
    return fd;
}

int32_t WindowsRunTime::openFile(const FileSpecifier* file) {
    const std::string path = file != nullptr ? textOf(file->getPath()) : std::string();
    // An empty path or a failed read-only open gives -1 and registers nothing.
    if (path.empty())
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? -1 : addFile(fd, path);
}

int32_t WindowsRunTime::createFile(const FileSpecifier* file) {
    const std::string path = file != nullptr ? textOf(file->getPath()) : std::string();
    if (path.empty())
        return -1;
    // O_EXCL fails when the name already exists; the process umask can narrow the mode further.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : addFile(fd, path);
}

int32_t WindowsRunTime::createTemporaryFile(const FileSpecifier* file) {
    int error = 0;
    return createTemporaryFile(file, error);
}

int32_t WindowsRunTime::createTemporaryFile(const FileSpecifier* file, int& error) {
    const std::string path = file != nullptr ? textOf(file->getPath()) : std::string();
    if (path.empty()) {
        error = ENOENT;
        return -1;
    }
    // O_EXCL and O_NOFOLLOW make the open fail when the name exists or is a symbolic link, and
    // mode 0600 limits access to the owner.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Deleted on close: nothing is left behind, whatever ends the process.
    ::unlink(path.c_str());
    // The descriptor stays usable after the unlink, but the path kept in the record no longer
    // names a file.
    return addFile(fd, path);
}

int64_t WindowsRunTime::getFileSize(int32_t fileId) {
    const int fd = findFile(fileId);
    struct stat status;
    // An unknown id or a failed fstat reads as 0, the same as an empty file.
    if (fd < 0 || fstat(fd, &status) != 0)
        return 0;
    return status.st_size;
}

int64_t WindowsRunTime::setFileSize(int32_t fileId, int64_t size) {
    const int fd = findFile(fileId);
    if (fd < 0)
        return 0;
    // A negative size leaves the file alone. The length returned is the one on disk afterwards,
    // whatever ftruncate did.
    if (size >= 0)
        (void)ftruncate(fd, size);
    return getFileSize(fileId);
}

void WindowsRunTime::closeFile(int32_t fileId) {
    _openFiles.lock();
    auto* record = static_cast<FileRecord*>(_openFiles.findItem(fileId));
    // The record leaves the registry under the lock and is closed after it, so findFile gives -1
    // for it once it is removed.
    if (record != nullptr)
        _openFiles.remove(fileId);
    _openFiles.unlock();
    if (record == nullptr)
        return;
    ::close(record->fd);
    delete record;
}

int32_t WindowsRunTime::getOpenFileCount() {
    _openFiles.lock();
    const int32_t count = _openFiles.getCount();
    _openFiles.unlock();
    return count;
}

int32_t WindowsRunTime::getClaimedTicketCount() {
    std::lock_guard<std::mutex> lock(_ticketLock);
    int32_t claimed = 0;
    for (int i = 0; i < kTicketCount; ++i)
        claimed += _tickets[i]._claimed ? 1 : 0;
    return claimed;
}

WinFileIOTicket* WindowsRunTime::claimTicket() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(_ticketLock);
    for (;;) {
        for (int i = 0; i < kTicketCount; ++i) {
            WinFileIOTicket& ticket = _tickets[i];
            // The owner is recorded so that waiting threads can tell whether this ticket can still
            // be released.
            if (!ticket._claimed) {
                ticket._claimed = true;
                ticket._owner = self;
                return &ticket;
            }
        }
        // Every ticket is claimed. Wait for another thread to release one,
        // unless every holder is this thread or itself waiting here: then
        // no release can come, and the request fails at once on a ticket of
        // its own, outside the pool.
        bool releasable = false;
        for (int i = 0; i < kTicketCount && !releasable; ++i) {
            const std::thread::id owner = _tickets[i]._owner;
            releasable = owner != self && std::find(_poolWaiters.begin(), _poolWaiters.end(), owner) ==
                                              _poolWaiters.end();
        }
        if (!releasable) {
            auto* spare = new WinFileIOTicket();
            spare->_pooled = false;
            spare->_claimed = true;
            spare->_owner = self;
            return spare;
        }
        // releaseTicket notifies _ticketFreed. After waking, the whole pool is scanned again,
        // because another waiter may have taken the freed ticket.
        _poolWaiters.push_back(self);
        _ticketFreed.wait(lock);
        _poolWaiters.erase(std::find(_poolWaiters.begin(), _poolWaiters.end(), self));
    }
}

WinFileIOTicket* WindowsRunTime::startRequest(void* buffer, int64_t offset, int32_t fileId, int& fd) {
    WinFileIOTicket* ticket = claimTicket();
    ticket->begin(buffer, offset);
    fd = -1;
    // A spare fails at once with kTicketOtherError and fd -1, so the caller returns it without
    // touching the file.
    if (!ticket->_pooled) {
        ticket->fail(kTicketOtherError, 0);
        return ticket;
    }
    fd = findFile(fileId);
    if (fd < 0)
        ticket->fail(kTicketNoFile, 0);
    return ticket;
}

template <class Move>
void WindowsRunTime::carryOut(WinFileIOTicket* ticket, Direction direction, uint64_t bytes, Move move) {
    // Calls MOVE with the count already done until BYTES have gone; the ticket ends completed with
    // the count, or failed with the count reached.
    uint64_t done = 0;
    while (done < bytes) {
        const ssize_t moved = move(done);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            // Only a write that runs out of space or quota reports kTicketDiskFull; every other
            // failure is kTicketOtherError.
            const bool full = direction == Direction::Write && (errno == ENOSPC || errno == EDQUOT);
            ticket->fail(full ? kTicketDiskFull : kTicketOtherError, static_cast<int64_t>(done));
            return;
        }
        // Reading 4096 bytes at offset 10000 of a 12000-byte file: the first pread brings 2000 and
        // the next brings 0, so the ticket completes with 2000.
        if (moved == 0) {
            // The end of the file: nothing at all read is an error, a read
            // that straddles the end completes with what it got.
            if (direction == Direction::Read && done > 0)
                break;
            // A write that moves nothing fails with kTicketOtherError.
            ticket->fail(direction == Direction::Read ? kTicketEndOfFile : kTicketOtherError,
                         static_cast<int64_t>(done));
            return;
        }
        done += static_cast<uint64_t>(moved);
    }
    // A request for zero bytes completes at once with 0, without any call.
    ticket->complete(static_cast<int64_t>(done));
}

FileIOTicket* WindowsRunTime::transfer(Direction direction, void* buffer, uint32_t count, uint32_t offsetLow,
                                       int32_t offsetHigh, int32_t fileId) {
    // The two halves join into one offset: a high half of 1 and a low half of 16 give 4294967312.
    const int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(offsetHigh)) << 32) |
                                                offsetLow);
    int fd = -1;
    WinFileIOTicket* ticket = startRequest(buffer, offset, fileId, fd);
    if (fd < 0)
        return ticket;
    const SystemServices& system = systemServices();
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Each call picks up where the last one stopped, at BUFFER and OFFSET moved on by DONE, for
    // what is left of COUNT.
    carryOut(ticket, direction, count, [&](uint64_t done) {
        const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
        return direction == Direction::Read ? system.pread(fd, bytes + done, count - done, at)
                                            : system.pwrite(fd, bytes + done, count - done, at);
    });
    return ticket;
}

bool WindowsRunTime::zeroRange(int64_t offset, int64_t bytes, int32_t fileId) {
    const int fd = findFile(fileId);
    struct stat status;
    // False for an unknown file, a negative offset, an empty range or a failed fstat.
    if (fd < 0 || offset < 0 || bytes <= 0 || fstat(fd, &status) != 0)
        return false;
    // Bytes below the file's end are dropped; the file grows over the rest,
    // which then reads as zeros too.
    const int64_t end = status.st_size;
    // For a 16 KB range at 96 KB in a 100 KB file, 4 KB is punched out with the size kept, then
    // the file is truncated up to 112 KB. A file system that cannot punch holes makes the answer
    // false.
    if (offset < end && systemServices().fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                                   static_cast<off_t>(offset),
                                                   static_cast<off_t>(std::min(bytes, end - offset))) != 0)
        return false;
    // A range that lies wholly past the end punches nothing and only grows the file.
    return offset + bytes <= end || ftruncate(fd, static_cast<off_t>(offset + bytes)) == 0;
}

FileIOTicket* WindowsRunTime::writePiecesAsync(const struct iovec* pieces, int32_t count, int64_t offset,
                                               int32_t fileId) {
    return transferPieces(Direction::Write, pieces, count, offset, fileId);
}

FileIOTicket* WindowsRunTime::readPiecesAsync(const struct iovec* pieces, int32_t count, int64_t offset,
                                              int32_t fileId) {
    return transferPieces(Direction::Read, pieces, count, offset, fileId);
}

FileIOTicket* WindowsRunTime::transferPieces(Direction direction, const struct iovec* pieces, int32_t count,
                                             int64_t offset, int32_t fileId) {
    int fd = -1;
    // The first piece's address is recorded as the ticket's buffer; with no pieces it is null.
    WinFileIOTicket* ticket = startRequest(count > 0 ? pieces[0].iov_base : nullptr, offset, fileId, fd);
    if (fd < 0)
        return ticket;
    // The count is checked only after the file lookup, so an unknown file still reports
    // kTicketNoFile.
    if (count < 0) {
        ticket->fail(kTicketOtherError, 0);
        return ticket;
    }
    // Pieces that follow one another in memory go as one.
    std::vector<struct iovec> left;
    left.reserve(static_cast<size_t>(count));
    uint64_t bytes = 0;
    for (int32_t i = 0; i < count; ++i) {
        bytes += pieces[i].iov_len;
        // Pieces {p,100}, {p+100,50} and {q,10} become {p,150} and {q,10}, 160 bytes in all. LEFT
        // is a copy, so the caller's array is never changed.
        if (!left.empty() && static_cast<uint8_t*>(left.back().iov_base) + left.back().iov_len == pieces[i].iov_base)
            left.back().iov_len += pieces[i].iov_len;
        else
            left.push_back(pieces[i]);
    }
    // A transfer that stops short goes on from the first piece it did not
    // finish.
    const SystemServices& system = systemServices();
    size_t first = 0;
    carryOut(ticket, direction, bytes, [&](uint64_t done) {
        // Pieces of no length are skipped, and at most IOV_MAX go in one call; the rest follow in
        // later calls.
        while (first < left.size() && left[first].iov_len == 0)
            ++first;
        const int n = static_cast<int>(std::min<size_t>(left.size() - first, IOV_MAX));
        const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
        const ssize_t moved = direction == Direction::Read ? system.preadv(fd, left.data() + first, n, at)
                                                           : system.pwritev(fd, left.data() + first, n, at);
        // After a call that moved 170 bytes of {p,150}, {q,10}, {r,40}, the first two pieces are
        // dropped and the third becomes {r+10,30}.
        for (size_t rest = moved > 0 ? static_cast<size_t>(moved) : 0; first < left.size() && rest > 0;) {
            if (rest >= left[first].iov_len) {
                rest -= left[first].iov_len;
                ++first;
                continue;
            }
            // Part of this piece went.
            left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + rest;
            left[first].iov_len -= rest;
            rest = 0;
        }
        // A failure returns -1 unchanged, and carryOut decides what it means.
        return moved;
    });
    return ticket;
}

FileIOTicket* WindowsRunTime::readAsync(void* buffer, uint32_t count, uint32_t offsetLow, int32_t offsetHigh,
                                        int32_t fileId) {
    return transfer(Direction::Read, buffer, count, offsetLow, offsetHigh, fileId);
}

FileIOTicket* WindowsRunTime::writeAsync(const void* buffer, uint32_t count, uint32_t offsetLow,
                                         int32_t offsetHigh, int32_t fileId) {
    // The buffer loses const only so that it can share transfer; the write path only reads it,
    // through pwrite.
    return transfer(Direction::Write, const_cast<void*>(buffer), count, offsetLow, offsetHigh, fileId);
}

void WindowsRunTime::releaseTicket(FileIOTicket* ticket) {
    auto* own = static_cast<WinFileIOTicket*>(ticket);
    // Null is ignored, and a spare is deleted at once without the pool lock.
    if (own == nullptr)
        return;
    if (!own->_pooled) {
        delete own;
        return;
    }
    std::lock_guard<std::mutex> lock(_ticketLock);
    own->clearRequest();
    own->_claimed = false;
    own->_owner = std::thread::id();
    // All waiters wake and scan the pool again. One takes the ticket; the rest wait again, or get
    // a spare if no holder can release any more.
    if (!_poolWaiters.empty())
        _ticketFreed.notify_all();
}

// Reports to stderr and flushes so the message reaches it, then aborts; the call never returns.
void WindowsRunTime::assertFailed(const char* expression, const char* file, int32_t line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression != nullptr ? expression : "",
                 file != nullptr ? file : "", static_cast<int>(line));
    std::fflush(stderr);
    std::abort();
}

// The reserved entries do nothing; those that return a value answer 0.
void WindowsRunTime::reservedOne(intptr_t) {}

int32_t WindowsRunTime::reservedTwo(intptr_t, intptr_t) { return 0; }

int32_t WindowsRunTime::reservedThree(intptr_t) { return 0; }

void WindowsRunTime::reservedFour(intptr_t, intptr_t, intptr_t, intptr_t) {}

void WindowsRunTime::reservedFive(intptr_t) {}

bool WindowsRunTime::isLoggingEnabled() {
    const char* value = std::getenv("IMRALOGGING");
    if (value == nullptr || std::strlen(value) > 256)
        return false;
    // Only the exact value 1 turns logging on; a value longer than 256 characters is turned down
    // before the comparison.
    return std::strcmp(value, "1") == 0;
}

}  // namespace Imra
