#pragma once

#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imra/IdList.h"
#include "imra/RunTimeInterface.h"
#include "imra/WinLocks.h"

namespace Imra {

class WindowsRunTime;

// A ticket of the run time's pool. The request is carried out when it is
// issued (a positioned read or write, resumed after interruptions and
// partial transfers); the ticket stays pending until the caller's wait
// marks it done. A failed request keeps its ticket claimed, with state
// failed and its error, until releaseTicket.
class WinFileIOTicket : public FileIOTicket {
public:
    WinFileIOTicket();
    WinFileIOTicket(const WinFileIOTicket&) = delete;
    WinFileIOTicket& operator=(const WinFileIOTicket&) = delete;
    ~WinFileIOTicket() override;

    void* getBuffer() override;
    bool wait(uint32_t timeout) override;
    bool waitForever() override;
    int32_t getState() override;
    int32_t getError() override;
    int64_t getBytesTransferred() override;

    // The offset of the request in progress.
    int64_t getOffset() const { return _offset; }

private:
    friend class WindowsRunTime;

    void begin(void* buffer, int64_t offset);
    void complete(int64_t transferred);
    void fail(int32_t error, int64_t transferred);
    void clearRequest();

    void* _buffer;
    int64_t _offset;
    std::unique_ptr<WinEvent> _event;  // made on first use, signalled on completion
    std::atomic<int32_t> _state;
    std::atomic<int32_t> _error;
    std::atomic<int64_t> _transferred;
    // Pool bookkeeping, under the run time's ticket lock.
    bool _claimed;
    bool _pooled;
    std::thread::id _owner;
};

// The run time on POSIX: files are descriptors kept in an id list, I/O goes
// through a pool of 200 tickets, memory and volume figures come from the
// system services (which tests may replace).
class WindowsRunTime : public RunTimeInterface {
public:
    static constexpr int kTicketCount = 200;

    WindowsRunTime();
    WindowsRunTime(const WindowsRunTime&) = delete;
    WindowsRunTime& operator=(const WindowsRunTime&) = delete;
    ~WindowsRunTime() override;

    double hypot(double x, double y) override;
    ReadManyWriteOneLock* newReadWriteLock() override;
    MutexLock* newMutexLock() override;
    Event* newEvent() override;
    bool getPhysicalMemory(uint32_t& total, uint32_t& available) override;
    Heap* newHeap(int32_t pageSizeKb, int32_t pageCount) override;
    int64_t getVolumeFreeSpace(const FileSpecifier* file) override;
    int32_t openFile(const FileSpecifier* file) override;
    int32_t createFile(const FileSpecifier* file) override;
    int32_t createTemporaryFile(const FileSpecifier* file) override;
    int64_t setFileSize(int32_t fileId, int64_t size) override;
    void closeFile(int32_t fileId) override;
    FileIOTicket* readAsync(void* buffer, uint32_t count, uint32_t offsetLow, int32_t offsetHigh,
                            int32_t fileId) override;
    // One write of COUNT pieces that lie one after another in the file from
    // OFFSET on; the ticket tells the bytes written as writeAsync's does.
    // readPiecesAsync reads such pieces; its ticket tells the bytes read, as
    // readAsync's does.
    // Makes BYTES bytes of the file from OFFSET on read as zeros without
    // writing them, the file's size unchanged; false where its file system
    // cannot.
    bool zeroRange(int64_t offset, int64_t bytes, int32_t fileId);
    FileIOTicket* writePiecesAsync(const struct iovec* pieces, int32_t count, int64_t offset, int32_t fileId);
    FileIOTicket* readPiecesAsync(const struct iovec* pieces, int32_t count, int64_t offset, int32_t fileId);
    FileIOTicket* writeAsync(const void* buffer, uint32_t count, uint32_t offsetLow, int32_t offsetHigh,
                             int32_t fileId) override;
    void releaseTicket(FileIOTicket* ticket) override;
    [[noreturn]] void assertFailed(const char* expression, const char* file, int32_t line) override;
    void reservedOne(intptr_t argument) override;
    int32_t reservedTwo(intptr_t first, intptr_t second) override;
    int32_t reservedThree(intptr_t argument) override;
    void reservedFour(intptr_t first, intptr_t second, intptr_t third, intptr_t fourth) override;
    bool isLoggingEnabled() override;
    // A fifth operation kept for clients; it does nothing.
    virtual void reservedFive(intptr_t argument);

    // Creates a temporary file as createTemporaryFile does: exclusively (an
    // existing name or a symbolic link is refused), mode 0600, and removed
    // from its folder at once, so it disappears with its last descriptor.
    // On failure answers -1 and sets ERROR to the system's error number.
    int32_t createTemporaryFile(const FileSpecifier* file, int& error);
    // The file's current size; 0 for an unknown id.
    int64_t getFileSize(int32_t fileId);
    // Open files and claimed tickets, for tests and diagnostics.
    int32_t getOpenFileCount();
    int32_t getClaimedTicketCount();

private:
    struct FileRecord {
        int fd;
        std::string path;
    };

    enum class Direction { Read, Write };

    int32_t addFile(int fd, const std::string& path);
    // The descriptor of FILE_ID, or -1.
    int findFile(int32_t fileId);
    WinFileIOTicket* claimTicket();
    FileIOTicket* transfer(Direction direction, void* buffer, uint32_t count, uint32_t offsetLow,
                           int32_t offsetHigh, int32_t fileId);
    FileIOTicket* transferPieces(Direction direction, const struct iovec* pieces, int32_t count, int64_t offset,
                                 int32_t fileId);
    // Claims a ticket for a request of BUFFER at OFFSET and finds FILE_ID's
    // descriptor FD: -1, the ticket failed, where the pool has no ticket or
    // there is no such file.
    WinFileIOTicket* startRequest(void* buffer, int64_t offset, int32_t fileId, int& fd);
    // Carries out a request of BYTES by calls of MOVE(done), each one system
    // call for the bytes from DONE on answering what it answered, resumed
    // after interruptions and partial transfers, and ends TICKET.
    template <class Move>
    void carryOut(WinFileIOTicket* ticket, Direction direction, uint64_t bytes, Move move);

    std::mutex _ticketLock;
    std::condition_variable _ticketFreed;
    std::unique_ptr<WinFileIOTicket[]> _tickets;
    std::vector<std::thread::id> _poolWaiters;
    IdList _openFiles;
};

}  // namespace Imra
