/*
 * Runs a temporary file as a paging store of blocks, each a run of equal-sized units at a byte
 * offset. Blocks sit in two offset-sorted linked lists, used and free. allocate reuses a closely
 * fitting freed block or appends one at _end, and release moves a block to the free list. When
 * freed space grows large, allocate runs compact, which moves used blocks down and truncates the
 * file. The file lock guards the lists and sizes, while each block's lock is held shared for unit
 * I/O and exclusively while compact moves that block.
 */
#include "imra/WinTemporaryPagingFile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/SystemServices.h"
#include "imra/WindowsRunTime.h"

namespace Imra {

namespace {

// The exception code for the system's reason a file could not be created.
int32_t creationFailureCode(int error) {
    // ENOENT and ENOTDIR map to 0, the next six errors to 1, a read-only file system to 2, and
    // anything else to 3.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return 0;
    case EACCES:
    case EPERM:
    case EEXIST:
    case ELOOP:
    case EBUSY:
    case ETXTBSY:
        return 1;
    case EROFS:
        return 2;
    default:
        return 3;
    }
}

// A message stored without a terminating zero.
StringBuffer unterminated(const std::string& text) {
    // The size passed is the string's length, so the buffer holds no trailing zero.
    return StringBuffer(static_cast<int32_t>(text.size()), text.data(), StringBuffer::kAscii);
}

// Holds a block's lock shared or exclusively for one scope.
class BlockLock {
public:
    BlockLock(PagingBlock* block, bool exclusive) : _block(block), _exclusive(exclusive) {
        // Both waits are unbounded, so constructing a BlockLock blocks until the block's lock is
        // granted.
        if (_exclusive)
            _block->lock.lockWrite(kInfinite);
        else
            _block->lock.lockRead(kInfinite);
    }
    ~BlockLock() {
        if (_exclusive)
            _block->lock.unlockWrite();
        else
            _block->lock.unlockRead();
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    PagingBlock* _block;
    bool _exclusive;
};

// Gives a ticket back to the run time when the scope ends.
struct TicketRelease {
    WindowsRunTime& runTime;
    FileIOTicket* ticket;
    // The release runs on every exit, including when transfer throws after the wait.
    ~TicketRelease() { runTime.releaseTicket(ticket); }
};

}  // namespace

void WinTemporaryPagingFile::BlockList::insertSorted(PagingBlock* block) {
    PagingBlock* before = nullptr;
    PagingBlock* after = head;
    // The scan stops at the first block whose offset is not smaller, so a new block goes before
    // any block with an equal offset.
    while (after != nullptr && after->offset < block->offset) {
        before = after;
        after = after->next;
    }
    block->previous = before;
    block->next = after;
    if (before != nullptr)
        before->next = block;
    else
        head = block;
    if (after != nullptr)
        after->previous = block;
    ++count;
}

void WinTemporaryPagingFile::BlockList::unlink(PagingBlock* block) {
    if (block->previous != nullptr)
        block->previous->next = block->next;
    else
        head = block->next;
    if (block->next != nullptr)
        block->next->previous = block->previous;
    block->next = nullptr;
    block->previous = nullptr;
    --count;
}

void WinTemporaryPagingFile::BlockList::deleteAll() {
    while (head != nullptr) {
        PagingBlock* next = head->next;
        delete head;
        head = next;
    }
    count = 0;
}

WinTemporaryPagingFile::WinTemporaryPagingFile(const FileSpecifier& file, WindowsRunTime& runTime)
    : _runTime(runTime), _fileId(-1), _end(0), _maximumSize(kUnlimited), _cap(kUnlimited), _freeBytes(0) {
    const std::string path = textOf(file.getPath());
    // An empty path fails with code 0 before any file is created.
    if (path.empty())
        throw new TemporaryFilePagingSystemException(unterminated("Unable to create file."), 0);
    int error = 0;
    _fileId = _runTime.createTemporaryFile(&file, error);
    if (_fileId < 0) {
        throw new TemporaryFilePagingSystemException(unterminated("Unable to create file: " + path + "\n"),
                                                     creationFailureCode(error));
    }
    // The file can grow to the free space of its volume, and no further
    // than a FAT volume's largest file.
    VolumeInfo volume;
    // When the volume query fails, both limits stay kUnlimited.
    if (systemServices().volumeInfo(folderOf(path), volume))
        _cap = _maximumSize = usableVolumeBytes(volume);
}

WinTemporaryPagingFile::~WinTemporaryPagingFile() {
    // Deletes every block still in either list, so PagingBlock pointers handed out are invalid
    // after destruction.
    _used.deleteAll();
    _free.deleteAll();
    _runTime.closeFile(_fileId);
}

bool WinTemporaryPagingFile::allocate(int32_t unitCount, int32_t unitSize, PagingBlock*& block) {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    // Compaction runs when freed space exceeds kCompactionThreshold and is more than a quarter of
    // _end. Example: _end of 400 MB with 120 MB free gives a ratio of 3.3, which is below 4. The
    // check happens before the request is validated, so even an invalid request can trigger it.
    if (_freeBytes > kCompactionThreshold && static_cast<double>(_end) / static_cast<double>(_freeBytes) < 4.0 &&
        _free.head != nullptr)
        compact();

    const int64_t wanted = int64_t{unitCount} * unitSize;
    if (unitCount <= 0 || unitSize <= 0 || wanted > INT32_MAX)
        return false;

    // Best fit among the freed blocks; ties keep the lowest offset.
    PagingBlock* best = nullptr;
    for (PagingBlock* candidate = _free.head; candidate != nullptr; candidate = candidate->next) {
        const int64_t excess = candidate->length - wanted;
        // Example: wanting 96 bytes in 32-byte units, free blocks of 100 and 130 bytes leave
        // excesses of 4 and 34. The 100-byte block wins, and since 4 is below 32 it is reused.
        if (excess >= 0 && excess < INT32_MAX && (best == nullptr || excess < best->length - wanted))
            best = candidate;
    }
    // A fit is reused only when the leftover is smaller than one unit; otherwise the request is
    // appended at the end of the file.
    if (best != nullptr && best->length - wanted < unitSize) {
        _free.unlink(best);
        best->unitCount = unitCount;
        best->unitSize = unitSize;
        best->length = wanted;  // the excess stays behind, unaccounted
        _freeBytes -= wanted;
        _used.insertSorted(best);
        block = best;
        return true;
    }
    // Reaching exactly _maximumSize is refused too, so a file whose maximum setMaximumSize clamped
    // to _end can take no more appended blocks.
    if (_end + wanted >= _maximumSize)
        return false;
    block = new PagingBlock{_end, wanted, unitSize, unitCount, {}, nullptr, nullptr};
    _end += wanted;
    _used.insertSorted(block);
    return true;
}

void WinTemporaryPagingFile::release(PagingBlock* block) {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    // Freed blocks are not merged here; compact joins neighbouring ones later.
    _freeBytes += block->length;
    _used.unlink(block);
    _free.insertSorted(block);
}

bool WinTemporaryPagingFile::setMaximumSize(int64_t size) {
    // The cap check runs before the lock is taken; _cap is set only in the constructor.
    if (size > _cap)
        return false;
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    if (size > _end) {
        _maximumSize = size;
        _runTime.setFileSize(_fileId, size);
        return true;
    }
    // A size at or below the current end clamps the maximum to _end and answers false without
    // resizing the file.
    _maximumSize = _end;
    return false;
}

void WinTemporaryPagingFile::transfer(bool write, int64_t offset, int64_t bytes, void* buffer) {
    // The 64-bit offset is split into its low and high 32 bits, and the byte count is cast to 32
    // bits.
    FileIOTicket* ticket = write ? _runTime.writeAsync(buffer, static_cast<uint32_t>(bytes),
                                                       static_cast<uint32_t>(offset),
                                                       static_cast<int32_t>(offset >> 32), _fileId)
                                 : _runTime.readAsync(buffer, static_cast<uint32_t>(bytes),
                                                      static_cast<uint32_t>(offset),
                                                      static_cast<int32_t>(offset >> 32), _fileId);
    TicketRelease release{_runTime, ticket};
    if (ticket->waitForever() && ticket->getBytesTransferred() == bytes)
        return;
    // A short transfer with no error recorded is reported as kTicketEndOfFile.
    const int32_t error = ticket->getError() != kTicketNoError ? ticket->getError() : kTicketEndOfFile;
    throw new FileIOException(write ? "Unable to write temporary file" : "Unable to read temporary file", error);
}

void WinTemporaryPagingFile::readUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount, void* buffer) {
    // The shared lock lets unit I/O on one block run at the same time, while compact's exclusive
    // lock keeps I/O out during a move. Requests outside the block's units do nothing.
    BlockLock lock(block, false);
    if (firstUnit < 0 || unitCount <= 0 || int64_t{firstUnit} + unitCount > block->unitCount)
        return;
    transfer(false, block->offset + int64_t{firstUnit} * block->unitSize, int64_t{unitCount} * block->unitSize,
             buffer);
}

void WinTemporaryPagingFile::writeUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount,
                                        const void* buffer) {
    BlockLock lock(block, false);
    if (firstUnit < 0 || unitCount <= 0 || int64_t{firstUnit} + unitCount > block->unitCount)
        return;
    transfer(true, block->offset + int64_t{firstUnit} * block->unitSize, int64_t{unitCount} * block->unitSize,
             const_cast<void*>(buffer));
}

namespace {

bool partInside(const PagingBlock* block, int32_t unit, int32_t offset, int32_t bytes) {
    // offset and bytes must lie within one unit. Example with 64-byte units: offset 60 with 4
    // bytes passes, but offset 60 with 5 bytes does not.
    return unit >= 0 && unit < block->unitCount && offset >= 0 && bytes > 0 &&
           int64_t{offset} + bytes <= block->unitSize;
}

}  // namespace

void WinTemporaryPagingFile::readUnitPart(PagingBlock* block, int32_t unit, int32_t offset, int32_t bytes,
                                          void* buffer) {
    BlockLock lock(block, false);
    if (!partInside(block, unit, offset, bytes))
        return;
    transfer(false, block->offset + int64_t{unit} * block->unitSize + offset, bytes, buffer);
}

void WinTemporaryPagingFile::writeUnitPart(PagingBlock* block, int32_t unit, int32_t offset, int32_t bytes,
                                           const void* buffer) {
    BlockLock lock(block, false);
    if (!partInside(block, unit, offset, bytes))
        return;
    transfer(true, block->offset + int64_t{unit} * block->unitSize + offset, bytes, const_cast<void*>(buffer));
}

void WinTemporaryPagingFile::writeUnitsAround(PagingBlock* block, int32_t firstUnit, int32_t unitCount,
                                              int32_t offset, int32_t bytes, const uint8_t* data,
                                              const uint8_t* fill) {
    BlockLock lock(block, false);
    if (firstUnit < 0 || unitCount <= 0 || int64_t{firstUnit} + unitCount > block->unitCount ||
        !partInside(block, firstUnit, offset, bytes))
        return;
    const size_t unitSize = static_cast<size_t>(block->unitSize);
    // Example with 16-byte units, offset 4 and 8 bytes: each unit is 4 fill bytes, 8 data bytes
    // and the unit's last 4 fill bytes, so after is 4.
    const size_t after = unitSize - static_cast<size_t>(offset) - static_cast<size_t>(bytes);
    const int64_t start = block->offset + int64_t{firstUnit} * block->unitSize;
    // Zeros around the parts need not be written where the file system can
    // drop the units' old bytes: the parts then go alone.
    if (std::all_of(fill, fill + unitSize, [](uint8_t b) { return b == 0; }) &&
        _runTime.zeroRange(start, int64_t{unitCount} * block->unitSize, _fileId)) {
        // DATA holds unitCount parts of BYTES each, placed one after another.
        for (int32_t u = 0; u < unitCount; ++u)
            transfer(true, start + int64_t{u} * block->unitSize + offset, bytes,
                     const_cast<uint8_t*>(data) + static_cast<int64_t>(u) * bytes);
        return;
    }
    std::vector<struct iovec> pieces;
    // Each unit takes at most three pieces: the leading fill is skipped when offset is 0, and the
    // trailing fill when the part reaches the unit's end.
    pieces.reserve(static_cast<size_t>(unitCount) * 3);
    for (int32_t u = 0; u < unitCount; ++u) {
        if (offset > 0)
            pieces.push_back({const_cast<uint8_t*>(fill), static_cast<size_t>(offset)});
        pieces.push_back({const_cast<uint8_t*>(data) + static_cast<int64_t>(u) * bytes, static_cast<size_t>(bytes)});
        if (after > 0)
            pieces.push_back({const_cast<uint8_t*>(fill) + offset + bytes, after});
    }
    transferGathered(true, start, pieces.data(), static_cast<int32_t>(pieces.size()),
                     int64_t{unitCount} * block->unitSize);
}

void WinTemporaryPagingFile::transferGathered(bool write, int64_t offset, const struct iovec* pieces,
                                              int32_t pieceCount, int64_t bytes) {
    FileIOTicket* ticket = write ? _runTime.writePiecesAsync(pieces, pieceCount, offset, _fileId)
                                 : _runTime.readPiecesAsync(pieces, pieceCount, offset, _fileId);
    TicketRelease release{_runTime, ticket};
    if (ticket->waitForever() && ticket->getBytesTransferred() == bytes)
        return;
    const int32_t error = ticket->getError() != kTicketNoError ? ticket->getError() : kTicketEndOfFile;
    throw new FileIOException(write ? "Unable to write temporary file" : "Unable to read temporary file", error);
}

void WinTemporaryPagingFile::transferPieces(bool write, PagingBlock* block, int32_t firstUnit, int32_t offset,
                                            const struct iovec* pieces, int32_t pieceCount) {
    BlockLock lock(block, false);
    int64_t bytes = 0;
    for (int32_t i = 0; i < pieceCount; ++i)
        bytes += static_cast<int64_t>(pieces[i].iov_len);
    const int64_t start = int64_t{firstUnit} * block->unitSize + offset;
    // The range is checked against the whole block, so the pieces may cross unit boundaries as
    // long as they end inside the block.
    if (firstUnit < 0 || firstUnit >= block->unitCount || offset < 0 || pieceCount <= 0 || bytes <= 0 ||
        start + bytes > int64_t{block->unitCount} * block->unitSize)
        return;
    transferGathered(write, block->offset + start, pieces, pieceCount, bytes);
}

bool WinTemporaryPagingFile::zeroUnits(PagingBlock* block, int32_t firstUnit, int32_t unitCount) {
    BlockLock lock(block, false);
    if (firstUnit < 0 || unitCount <= 0 || int64_t{firstUnit} + unitCount > block->unitCount)
        return false;
    return _runTime.zeroRange(block->offset + int64_t{firstUnit} * block->unitSize,
                              int64_t{unitCount} * block->unitSize, _fileId);
}

void WinTemporaryPagingFile::moveDown(int64_t source, int64_t target, int64_t bytes, uint8_t* chunk) {
    const int64_t fileEnd = _runTime.getFileSize(_fileId);
    for (int64_t done = 0; done < bytes; done += kMoveChunk) {
        // Each step copies at most kMoveChunk bytes through the one buffer. Copying forward while
        // the target lies below the source means no chunk is overwritten before it is read, even
        // when the ranges overlap.
        const int64_t present = std::min(std::min(kMoveChunk, bytes - done), fileEnd - (source + done));
        if (present <= 0)
            break;  // never written: nothing to carry over
        transfer(false, source + done, present, chunk);
        transfer(true, target + done, present, chunk);
    }
}

void WinTemporaryPagingFile::compact() {
    // Merge free blocks that touch or overlap into the first of each run.
    for (PagingBlock* block = _free.head; block != nullptr;) {
        PagingBlock* next = block->next;
        // Touching means the first block's end reaches the next offset. The merged length runs to
        // whichever end is further, and the loop stays on the same block to try the one after.
        if (next != nullptr && block->offset + block->length >= next->offset) {
            block->length = std::max(block->offset + block->length, next->offset + next->length) - block->offset;
            _free.unlink(next);
            delete next;
            continue;
        }
        block = next;
    }

    // Every used block past the first free one moves down to where the
    // free space begins; the space they leave behind ends up at the end.
    int64_t target = _free.head->offset;
    std::unique_ptr<uint8_t[]> chunk;
    for (PagingBlock* used = _used.head; used != nullptr; used = used->next) {
        // Used blocks below the first free space are already packed. Because the used list is
        // sorted, each block that moves has an offset of at least target, so every move goes down.
        if (used->offset < target)
            continue;
        if (!chunk)
            chunk.reset(new uint8_t[kMoveChunk]);
        BlockLock lock(used, true);
        moveDown(used->offset, target, used->length, chunk.get());
        used->offset = target;
        target += used->length;
    }
    // All freed space now lies past target, so the free list is dropped and the file is truncated
    // there.
    _free.deleteAll();
    _freeBytes = 0;
    _end = target;
    _runTime.setFileSize(_fileId, target);
}

int64_t WinTemporaryPagingFile::getEnd() {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    return _end;
}

int64_t WinTemporaryPagingFile::getMaximumSize() {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    return _maximumSize;
}

// _cap is read without the lock, since only the constructor changes it.
int64_t WinTemporaryPagingFile::getCap() { return _cap; }

int64_t WinTemporaryPagingFile::getFreeBytes() {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    return _freeBytes;
}

int32_t WinTemporaryPagingFile::getUsedBlockCount() {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    return _used.count;
}

int32_t WinTemporaryPagingFile::getFreeBlockCount() {
    std::lock_guard<std::recursive_mutex> lock(_fileLock);
    return _free.count;
}

// This is the physical file size, which can differ from _end, because allocate appends blocks
// without writing and setMaximumSize resizes the file.
int64_t WinTemporaryPagingFile::getFileLength() { return _runTime.getFileSize(_fileId); }

}  // namespace Imra
