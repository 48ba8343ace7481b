#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <mutex>

#include "imra/FileName.h"
#include "imra/WinLocks.h"

namespace Imra {

class WindowsRunTime;

// A run of units of one size in a paging file. Reads and writes hold its
// lock shared; compaction holds it exclusively while it moves the block.
struct PagingBlock {
    int64_t offset;
    int64_t length;
    int32_t unitSize;
    int32_t unitCount;
    WinReadWriteLock lock;
    PagingBlock* next;
    PagingBlock* previous;
};

// A temporary file cut into blocks. New blocks go to the end of the file;
// a freed block is reused only by a request that fits it within less than
// one unit, and the file is packed when freed space passes 512 KB and a
// quarter of its length. The file is created exclusively and removed from
// its folder at once.
class WinTemporaryPagingFile {
public:
    static constexpr int64_t kUnlimited = INT64_MAX;
    static constexpr int64_t kCompactionThreshold = 524288;
    static constexpr int64_t kMoveChunk = 1048576;

    // Throws TemporaryFilePagingSystemException (by pointer) when the file
    // cannot be created: code 0 path not found, 1 access denied (an
    // existing name or a symbolic link included), 2 write protected, 3 any
    // other failure.
    WinTemporaryPagingFile(const FileSpecifier& file, WindowsRunTime& runTime);
    WinTemporaryPagingFile(const WinTemporaryPagingFile&) = delete;
    WinTemporaryPagingFile& operator=(const WinTemporaryPagingFile&) = delete;
    ~WinTemporaryPagingFile();

    // UNIT_COUNT units of UNIT_SIZE bytes; false when they do not fit.
    bool allocate(int32_t unitCount, int32_t unitSize, PagingBlock*& block);
    void release(PagingBlock* block);
    // False when SIZE is above the cap; otherwise the maximum becomes SIZE
    // and the file is extended to it when SIZE is past the end, else the
    // maximum becomes the end and the answer is false.
    bool setMaximumSize(int64_t size);
    // Throw FileIOException "Unable to read temporary file" or "Unable to
    // write temporary file" (by pointer) when the transfer fails or comes
    // out short, with the ticket's error as code.
    void readUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount, void* buffer);
    void writeUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount, const void* buffer);
    // BYTES bytes of one unit from its byte OFFSET on; a part outside the
    // unit moves nothing.
    void readUnitPart(PagingBlock* block, int32_t unit, int32_t offset, int32_t bytes, void* buffer);
    void writeUnitPart(PagingBlock* block, int32_t unit, int32_t offset, int32_t bytes, const void* buffer);
    // Writes UNIT_COUNT whole units from FIRST_UNIT on in one request: BYTES
    // bytes of each at its byte OFFSET from DATA (each unit's BYTES after the
    // last's), and the bytes of FILL (a unit's worth) at the same places
    // around them. Where FILL is zeros and the file system can drop the
    // units' old bytes, the parts go one by one and the rest reads as zeros.
    void writeUnitsAround(PagingBlock* block, int32_t firstUnit, int32_t unitCount, int32_t offset, int32_t bytes,
                          const uint8_t* data, const uint8_t* fill);

    // Moves PIECE_COUNT pieces that lie one after another in the block from
    // unit FIRST_UNIT's byte OFFSET on, in one request; nothing moves when
    // they reach past the block. Throws as readUnits and writeUnits do.
    void transferPieces(bool write, PagingBlock* block, int32_t firstUnit, int32_t offset,
                        const struct iovec* pieces, int32_t pieceCount);
    // Makes UNIT_COUNT units from FIRST_UNIT on read as zeros without
    // writing them; false where the file system cannot.
    bool zeroUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount);

    int64_t getEnd();
    int64_t getMaximumSize();
    int64_t getCap();
    int64_t getFreeBytes();
    int32_t getUsedBlockCount();
    int32_t getFreeBlockCount();
    // The file's length on disk.
    int64_t getFileLength();
    int32_t getFileId() const { return _fileId; }

private:
    // A list of blocks sorted by offset.
    struct BlockList {
        PagingBlock* head = nullptr;
        int32_t count = 0;

        void insertSorted(PagingBlock* block);
        void unlink(PagingBlock* block);
        void deleteAll();
    };

    void compact();
    // Moves BYTES from SOURCE to TARGET (below it), chunk by chunk, copying
    // only what lies before the file's end.
    void moveDown(int64_t source, int64_t target, int64_t bytes, uint8_t* chunk);
    void transfer(bool write, int64_t offset, int64_t bytes, void* buffer);
    // One request of pieces from OFFSET on, BYTES in all.
    void transferGathered(bool write, int64_t offset, const struct iovec* pieces, int32_t pieceCount,
                          int64_t bytes);

    WindowsRunTime& _runTime;
    int32_t _fileId;
    int64_t _end;
    int64_t _maximumSize;
    int64_t _cap;
    int64_t _freeBytes;
    std::recursive_mutex _fileLock;
    BlockList _used;
    BlockList _free;
};

}  // namespace Imra
