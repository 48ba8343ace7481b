#pragma once

#include <cstdint>

#include "imra/FileName.h"
#include "imra/Locks.h"

namespace Imra {

class Heap;

// States of an I/O ticket.
constexpr int32_t kTicketFailed = 0;
constexpr int32_t kTicketDone = 1;
constexpr int32_t kTicketPending = 2;

// Errors of an I/O ticket.
constexpr int32_t kTicketNoError = 0;
constexpr int32_t kTicketNoFile = 1;      // no open file with that id
constexpr int32_t kTicketEndOfFile = 2;   // a read at or past the end
constexpr int32_t kTicketDiskFull = 3;
constexpr int32_t kTicketOtherError = 4;

// One asynchronous read or write. The caller waits on it and then gives it
// back with RunTimeInterface::releaseTicket.
class FileIOTicket {
public:
    virtual ~FileIOTicket() = default;
    virtual void* getBuffer() = 0;
    // True when the request completed within the timeout (state done).
    virtual bool wait(uint32_t timeout) = 0;
    virtual bool waitForever() = 0;
    virtual int32_t getState() = 0;
    virtual int32_t getError() = 0;
    // Bytes moved by the request: fewer than asked when a read reached the
    // end of the file or a write failed part way.
    virtual int64_t getBytesTransferred() = 0;
};

// The imaging library's door to the operating system: locks and events,
// memory and disk figures, files by small integer ids and their
// asynchronous reads and writes.
class RunTimeInterface {
public:
    virtual ~RunTimeInterface() = default;
    virtual double hypot(double x, double y) = 0;
    virtual ReadManyWriteOneLock* newReadWriteLock() = 0;
    virtual MutexLock* newMutexLock() = 0;
    virtual Event* newEvent() = 0;
    // Total and available physical memory in kilobytes.
    virtual bool getPhysicalMemory(uint32_t& total, uint32_t& available) = 0;
    virtual Heap* newHeap(int32_t pageSizeKb, int32_t pageCount) = 0;
    // Bytes free to the caller on the volume of the file.
    virtual int64_t getVolumeFreeSpace(const FileSpecifier* file) = 0;
    // Each answers a file id, or -1.
    virtual int32_t openFile(const FileSpecifier* file) = 0;
    virtual int32_t createFile(const FileSpecifier* file) = 0;
    virtual int32_t createTemporaryFile(const FileSpecifier* file) = 0;
    // Moves the file's end; answers the size afterwards (0 for an unknown id).
    virtual int64_t setFileSize(int32_t fileId, int64_t size) = 0;
    virtual void closeFile(int32_t fileId) = 0;
    virtual FileIOTicket* readAsync(void* buffer, uint32_t count, uint32_t offsetLow, int32_t offsetHigh,
                                    int32_t fileId) = 0;
    virtual FileIOTicket* writeAsync(const void* buffer, uint32_t count, uint32_t offsetLow, int32_t offsetHigh,
                                     int32_t fileId) = 0;
    virtual void releaseTicket(FileIOTicket* ticket) = 0;
    // Reports a failed assertion and ends the process.
    [[noreturn]] virtual void assertFailed(const char* expression, const char* file, int32_t line) = 0;
    // Four operations kept for clients of the interface; the library
    // itself does not use them.
    virtual void reservedOne(intptr_t argument) = 0;
    virtual int32_t reservedTwo(intptr_t first, intptr_t second) = 0;
    virtual int32_t reservedThree(intptr_t argument) = 0;
    virtual void reservedFour(intptr_t first, intptr_t second, intptr_t third, intptr_t fourth) = 0;
    // True when IMRALOGGING is "1".
    virtual bool isLoggingEnabled() = 0;
};

}  // namespace Imra
