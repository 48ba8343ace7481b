/*
 * Maps volumes, which are grids of rows by columns of fixed-size pages, onto blocks of one or more
 * temporary paging files and moves page data to and from those blocks. allocateSlicedVolume places
 * a volume in the first file able to hold it, and asks the temporary file provider for more files
 * while none can. Each handle indexes a table of entries, and freed entries are reused. lookupPage
 * and releasePage count the pages in use, and the release that leaves none returns the block to
 * its file. Transfers copy a volume's placement under the recursive table lock, group consecutive
 * units into runs and then issue the file I/O after the lock is released; sliced pages move as
 * gathered pieces.
 */
#include "imra/WindowsTempPagingSystem.h"

#include <algorithm>
#include <memory>

#include "imra/ClientInterfaces.h"
#include "imra/IMRAException.h"

namespace Imra {

namespace {

// Joins a signed high word and an unsigned low word into one 64-bit value: low 0x80000000 with
// high 1 gives 0x180000000 (6 GiB), and high -1 with low 0 gives -4294967296.
int64_t joinWords(uint32_t low, int32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

}  // namespace

WindowsTempPagingSystem::WindowsTempPagingSystem(const FileSpecifier& file, WindowsRunTime& runTime)
    : _runTime(runTime), _firstFile(file), _provider(nullptr) {
    // The first file is made at construction, so placeVolume has a file to try before any provider
    // is asked.
    _files.emplace_back(new WinTemporaryPagingFile(file, runTime));
}

WindowsTempPagingSystem::~WindowsTempPagingSystem() = default;

bool WindowsTempPagingSystem::isWritable(const VolumeHandle&) { return true; }

VolumeHandle WindowsTempPagingSystem::nullVolume() { return kNullVolume; }

bool WindowsTempPagingSystem::isInvalidVolume(const VolumeHandle& volume) { return volume == kNullVolume; }

// A handle is the entry's index in _volumes. A handle out of range, or one naming a freed entry,
// yields null. Every caller here holds _tableLock.
WindowsTempPagingSystem::VolumeEntry* WindowsTempPagingSystem::findEntry(const VolumeHandle& volume) {
    if (volume < 0 || volume >= static_cast<VolumeHandle>(_volumes.size()))
        return nullptr;
    VolumeEntry* entry = _volumes[static_cast<size_t>(volume)].get();
    return entry->live ? entry : nullptr;
}

// Tries the files in order and takes the first that can allocate UNITS*SLICES units of
// bytesPerPage/slices bytes each; for example, 12 pages of 4096 bytes in 4 slices ask for 48 units
// of 1024. Answers kNullVolume when no file can. Expects _tableLock to be held.
VolumeHandle WindowsTempPagingSystem::placeVolume(int32_t rows, int32_t columns, int32_t bytesPerPage,
                                                  int32_t units, int32_t slices) {
    for (const std::unique_ptr<WinTemporaryPagingFile>& file : _files) {
        PagingBlock* block = nullptr;
        if (!file->allocate(units * slices, bytesPerPage / slices, block))
            continue;
        VolumeEntry* entry = nullptr;
        // A freed entry keeps its handle and is reused, so a released volume's handle can come
        // back naming a new volume. _volumes holds entries by pointer, so the pointers in
        // _freeEntries stay valid as the vector grows.
        if (!_freeEntries.empty()) {
            entry = _freeEntries.back();
            _freeEntries.pop_back();
        } else {
            _volumes.emplace_back(new VolumeEntry());
            entry = _volumes.back().get();
            entry->handle = static_cast<VolumeHandle>(_volumes.size() - 1);
        }
        entry->rows = rows;
        entry->columns = columns;
        entry->bytesPerPage = bytesPerPage;
        entry->pageCount = units;
        entry->slices = slices;
        entry->pages.resize(static_cast<size_t>(units));
        // Page i starts on unit i and is not in use.
        for (int32_t i = 0; i < units; ++i)
            entry->pages[static_cast<size_t>(i)] = PageRecord{i, i, false};
        entry->pagesInUse = 0;
        entry->live = true;
        entry->file = file.get();
        entry->block = block;
        return entry->handle;
    }
    return kNullVolume;
}

VolumeHandle WindowsTempPagingSystem::allocateVolume(int32_t rows, int32_t columns, int32_t bytesPerPage) {
    return allocateSlicedVolume(rows, columns, bytesPerPage, 0);
}

VolumeHandle WindowsTempPagingSystem::allocateSlicedVolume(int32_t rows, int32_t columns, int32_t bytesPerPage,
                                                           int32_t sliceBytes) {
    // Rows, columns or page size that are not positive, or more than INT32_MAX pages, answer
    // kNullVolume.
    const int64_t units = int64_t{rows} * columns;
    if (rows <= 0 || columns <= 0 || bytesPerPage <= 0 || units > INT32_MAX)
        return kNullVolume;
    // With bytesPerPage 4096, a sliceBytes of 1024 gives 4 slices. A sliceBytes of 0, of 3000 (not
    // a divisor) or of 4096 (not smaller) gives 1, as does a count that would push units*slices
    // past INT32_MAX.
    const int32_t slices =
        sliceBytes > 0 && sliceBytes < bytesPerPage && bytesPerPage % sliceBytes == 0 &&
                units * (bytesPerPage / sliceBytes) <= INT32_MAX
            ? bytesPerPage / sliceBytes
            : 1;
    // The lock is recursive because addTemporaryFile takes it again while this call holds it.
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeHandle handle = placeVolume(rows, columns, bytesPerPage, static_cast<int32_t>(units), slices);
    // While no file can hold the volume, the provider is asked for another file of the needed
    // size, clamped to UINT32_MAX bytes, and placement is retried with it. A refusal, or a null
    // provider, ends with kNullVolume.
    while (handle == kNullVolume && _provider != nullptr) {
        const int64_t needed = units * bytesPerPage;
        FileSpecifier file;
        int64_t maximum = 0;
        if (!_provider->supplyTemporaryFile(needed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(needed), file,
                                            maximum))
            break;
        // A file that cannot be added ends the request: asking again for
        // the same would never end.
        int32_t count = 0;
        // The provider's 64-bit maximum is split into words that addTemporaryFile joins back; 6
        // GiB passes as low 0x80000000, high 1.
        if (!addTemporaryFile(file, static_cast<uint32_t>(maximum), static_cast<int32_t>(maximum >> 32), count))
            break;
        handle = placeVolume(rows, columns, bytesPerPage, static_cast<int32_t>(units), slices);
    }
    return handle;
}

// Pages are indexed row-major: with 4 columns, row 2 column 1 is page 9. The first lookup of a
// page counts it as in use, and later lookups do not count it again. Out-of-range coordinates or a
// dead volume answer -1.
PageNumber WindowsTempPagingSystem::lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeEntry* entry = findEntry(volume);
    if (entry == nullptr || row < 0 || row >= entry->rows || column < 0 || column >= entry->columns)
        return -1;
    PageRecord& record = entry->pages[static_cast<size_t>(column + int64_t{row} * entry->columns)];
    if (!record.inUse) {
        record.inUse = true;
        ++entry->pagesInUse;
    }
    return record.page;
}

// Releasing a page that is not in use changes no count. Whenever the count is zero after this
// call, the block goes back to its file and the entry is marked dead and queued for reuse, so the
// handle stops working.
void WindowsTempPagingSystem::releasePage(const VolumeHandle& volume, const PageNumber& page) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeEntry* entry = findEntry(volume);
    if (entry == nullptr || page < 0 || page >= entry->pageCount)
        return;
    PageRecord& record = entry->pages[static_cast<size_t>(page)];
    if (record.inUse) {
        record.inUse = false;
        --entry->pagesInUse;
    }
    if (entry->pagesInUse > 0)
        return;
    entry->file->release(entry->block);
    entry->block = nullptr;
    entry->file = nullptr;
    entry->live = false;
    entry->pages.clear();
    _freeEntries.push_back(entry);
}

// Copies, under the lock, what a transfer needs: the file, the block, the geometry and the unit of
// each page in the order given. A false answer may leave PLACEMENT partly filled.
bool WindowsTempPagingSystem::locate(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                     Placement& placement) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeEntry* entry = findEntry(volume);
    if (entry == nullptr || count <= 0 || pages == nullptr)
        return false;
    placement.file = entry->file;
    placement.block = entry->block;
    placement.bytesPerPage = entry->bytesPerPage;
    placement.columns = entry->columns;
    placement.slices = entry->slices;
    placement.units.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // A page outside the volume would reach into another volume's
        // space: the request is not carried out.
        if (pages[i] < 0 || pages[i] >= entry->pageCount)
            return false;
        placement.units[static_cast<size_t>(i)] = entry->pages[static_cast<size_t>(pages[i])].unit;
    }
    return true;
}

// Gives the length of the run of consecutive units from I: units 4,5,6,8 give 3. For sliced pages
// a run also stops at a unit that is a multiple of columns, so it stays in one row: with 4
// columns, units 2,3,4,5 give 2.
size_t WindowsTempPagingSystem::Placement::runFrom(size_t i) const {
    size_t run = 1;
    while (i + run < units.size() && units[i + run] == units[i + run - 1] + 1 &&
           (slices == 1 || units[i + run] % columns != 0))
        ++run;
    return run;
}

void WindowsTempPagingSystem::transferPages(bool write, const VolumeHandle& volume, int32_t count,
                                            const PageNumber* pages, uint8_t* buffer) {
    // Kept per thread so that a transfer allocates nothing once warm.
    thread_local Placement placement;
    thread_local std::vector<struct iovec> pieces;
    // An unknown volume or an out-of-range page transfers nothing and reports nothing. BUFFER
    // holds whole pages in the order of PAGES.
    if (!locate(volume, count, pages, placement))
        return;
    const size_t pageBytes = static_cast<size_t>(placement.bytesPerPage);
    for (size_t i = 0; i < placement.units.size();) {
        const size_t run = placement.runFrom(i);
        uint8_t* bytes = buffer + i * pageBytes;
        // An unsliced run moves as one contiguous transfer of RUN units.
        if (placement.slices == 1) {
            if (write)
                placement.file->writeUnits(placement.block, placement.units[i], static_cast<int32_t>(run), bytes);
            else
                placement.file->readUnits(placement.block, placement.units[i], static_cast<int32_t>(run), bytes);
            i += run;
            continue;
        }
        // Slice by slice: each slice of the run's pages lies together.
        const size_t sliceBytes = pageBytes / static_cast<size_t>(placement.slices);
        for (int32_t slice = 0; slice < placement.slices; ++slice) {
            pieces.clear();
            // With 4096-byte pages in 4 slices and a run of 3, slice 2 gathers the buffer's bytes
            // at 2048, 6144 and 10240, 1024 bytes each.
            for (size_t k = 0; k < run; ++k)
                pieces.push_back({bytes + k * pageBytes + static_cast<size_t>(slice) * sliceBytes, sliceBytes});
            placement.file->transferPieces(write, placement.block, placement.sliceUnit(placement.units[i], slice), 0,
                                           pieces.data(), static_cast<int32_t>(run));
        }
        i += run;
    }
}

// PAGE is passed as a list of one.
void WindowsTempPagingSystem::readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) {
    transferPages(false, volume, 1, &page, static_cast<uint8_t*>(buffer));
}

void WindowsTempPagingSystem::readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                        void* buffer) {
    transferPages(false, volume, count, pages, static_cast<uint8_t*>(buffer));
}

void WindowsTempPagingSystem::writePage(const VolumeHandle& volume, const PageNumber& page, const void* buffer) {
    transferPages(true, volume, 1, &page, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

void WindowsTempPagingSystem::writePages(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                         const void* buffer) {
    transferPages(true, volume, count, pages, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

// Moves bytes OFFSET to OFFSET+BYTES of each of the pages FIRST to FIRST+COUNT-1. BUFFER holds
// only those parts, BYTES per page, packed from FIRST's part on. A part that does not fit in the
// page moves nothing.
void WindowsTempPagingSystem::transferPlacedParts(bool write, const Placement& placement, size_t first,
                                                  size_t count, int32_t offset, int32_t bytes, uint8_t* buffer) {
    thread_local std::vector<struct iovec> pieces;
    if (offset < 0 || bytes <= 0 || int64_t{offset} + bytes > placement.bytesPerPage)
        return;
    const int32_t sliceBytes = placement.bytesPerPage / placement.slices;
    const int32_t end = offset + bytes;
    for (size_t i = first; i < first + count;) {
        // Runs are cut at FIRST+COUNT so the caller's range is not overrun.
        const size_t run = std::min(placement.runFrom(i), first + count - i);
        // The part slice by slice: a whole slice of the run's pages in one
        // request, a piece of one page by page.
        for (int32_t slice = offset / sliceBytes; slice * sliceBytes < end; ++slice) {
            const int32_t from = std::max(offset, slice * sliceBytes);
            const int32_t to = std::min(end, (slice + 1) * sliceBytes);
            // The slice's bytes sit FROM-OFFSET bytes into each page's part; for slice 1 above,
            // that is 24.
            uint8_t* at = buffer + (i - first) * static_cast<size_t>(bytes) + (from - offset);
            if (run > 1 && to - from == sliceBytes) {
                pieces.clear();
                for (size_t k = 0; k < run; ++k)
                    pieces.push_back({at + k * static_cast<size_t>(bytes), static_cast<size_t>(sliceBytes)});
                placement.file->transferPieces(write, placement.block,
                                               placement.sliceUnit(placement.units[i], slice), 0, pieces.data(),
                                               static_cast<int32_t>(run));
                continue;
            }
            for (size_t k = 0; k < run; ++k) {
                const int32_t unit = placement.sliceUnit(placement.units[i + k], slice);
                uint8_t* part = at + k * static_cast<size_t>(bytes);
                if (write)
                    placement.file->writeUnitPart(placement.block, unit, from - slice * sliceBytes, to - from, part);
                else
                    placement.file->readUnitPart(placement.block, unit, from - slice * sliceBytes, to - from, part);
            }
        }
        i += run;
    }
}

// Moves the same part of every page in PAGES. An unknown volume or a bad page moves nothing.
void WindowsTempPagingSystem::transferParts(bool write, const VolumeHandle& volume, int32_t count,
                                            const PageNumber* pages, int32_t offset, int32_t bytes, uint8_t* buffer) {
    thread_local Placement placement;
    if (!locate(volume, count, pages, placement))
        return;
    transferPlacedParts(write, placement, 0, placement.units.size(), offset, bytes, buffer);
}

void WindowsTempPagingSystem::readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                           int32_t bytes, void* buffer) {
    transferParts(false, volume, 1, &page, offset, bytes, static_cast<uint8_t*>(buffer));
}

void WindowsTempPagingSystem::writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                            int32_t bytes, const void* buffer) {
    transferParts(true, volume, 1, &page, offset, bytes, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

void WindowsTempPagingSystem::readPageParts(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                            int32_t offset, int32_t bytes, void* buffer) {
    transferParts(false, volume, count, pages, offset, bytes, static_cast<uint8_t*>(buffer));
}

void WindowsTempPagingSystem::writePageParts(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                             int32_t offset, int32_t bytes, const void* buffer) {
    transferParts(true, volume, count, pages, offset, bytes, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

// Writes whole pages. Each page's bytes OFFSET to OFFSET+BYTES come from DATA (BYTES per page,
// packed), and its other bytes come from FILL, one page image shared by every page. A PAGEBYTES
// unequal to the volume's page size, or a part outside the page, writes nothing.
void WindowsTempPagingSystem::writePagesAround(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                               int32_t pageBytes, int32_t offset, int32_t bytes, const void* data,
                                               const void* fill) {
    thread_local Placement placement;
    thread_local std::vector<struct iovec> pieces;
    if (!locate(volume, count, pages, placement) || pageBytes != placement.bytesPerPage || offset < 0 ||
        bytes <= 0 || int64_t{offset} + bytes > pageBytes)
        return;
    auto* source = static_cast<uint8_t*>(const_cast<void*>(data));
    auto* around = static_cast<uint8_t*>(const_cast<void*>(fill));
    // Only an all-zero fill can be replaced by dropping the old bytes.
    const bool zeros = std::all_of(around, around + pageBytes, [](uint8_t b) { return b == 0; });
    const int32_t sliceBytes = pageBytes / placement.slices;
    for (size_t i = 0; i < placement.units.size();) {
        const size_t run = placement.runFrom(i);
        uint8_t* parts = source + i * static_cast<size_t>(bytes);
        if (placement.slices == 1) {
            placement.file->writeUnitsAround(placement.block, placement.units[i], static_cast<int32_t>(run), offset,
                                             bytes, parts, around);
            i += run;
            continue;
        }
        // Zeros around the parts need not be written where the file system
        // can drop the slices' old bytes: the parts then go alone.
        // A whole row of pages is one range.
        const bool row = placement.units[i] % placement.columns == 0 && run == size_t(placement.columns);
        bool dropped = zeros;
        for (int32_t slice = 0; dropped && slice < (row ? 1 : placement.slices); ++slice)
            dropped = placement.file->zeroUnits(placement.block, placement.sliceUnit(placement.units[i], slice),
                                                static_cast<int32_t>(row ? run * placement.slices : run));
        // If any zeroing fails, none of it is relied on, because the full write below covers every
        // byte of the run.
        if (dropped) {
            transferPlacedParts(true, placement, i, run, offset, bytes, parts);
            i += run;
            continue;
        }
        for (int32_t slice = 0; slice < placement.slices; ++slice) {
            const int32_t start = slice * sliceBytes;
            // FROM and TO clamp the part into this slice. With 1024-byte slices, offset 1000 and
            // 1100 bytes, slice 0 gets fill 0-999 and part bytes 1000-1023, while slice 3 (start
            // 3072) gets from = to = 3072, so only its whole fill goes.
            const int32_t from = std::min(std::max(offset, start), start + sliceBytes);
            const int32_t to = std::max(from, std::min(offset + bytes, start + sliceBytes));
            pieces.clear();
            // Each page adds up to three pieces in file order: fill before, then the part, then
            // fill after. The fill pieces of every page point into the same FILL bytes.
            for (size_t k = 0; k < run; ++k) {
                if (from > start)
                    pieces.push_back({around + start, static_cast<size_t>(from - start)});
                if (to > from)
                    pieces.push_back({parts + k * static_cast<size_t>(bytes) + (from - offset),
                                      static_cast<size_t>(to - from)});
                if (start + sliceBytes > to)
                    pieces.push_back({around + to, static_cast<size_t>(start + sliceBytes - to)});
            }
            placement.file->transferPieces(true, placement.block, placement.sliceUnit(placement.units[i], slice), 0,
                                           pieces.data(), static_cast<int32_t>(pieces.size()));
        }
        i += run;
    }
}

// The file is constructed before the lock is taken. A construction failure thrown as a
// TemporaryFilePagingSystemException pointer is deleted here and answers false. A maximum of zero
// or less sets no maximum. FILECOUNT receives the number of files after the addition.
bool WindowsTempPagingSystem::addTemporaryFile(const FileSpecifier& file, uint32_t maximumLow,
                                               int32_t maximumHigh, int32_t& fileCount) {
    std::unique_ptr<WinTemporaryPagingFile> added;
    try {
        added.reset(new WinTemporaryPagingFile(file, _runTime));
    } catch (TemporaryFilePagingSystemException* failure) {
        delete failure;
        return false;
    }
    const int64_t maximum = joinWords(maximumLow, maximumHigh);
    if (maximum > 0)
        added->setMaximumSize(maximum);
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    _files.push_back(std::move(added));
    fileCount = static_cast<int32_t>(_files.size());
    return true;
}

// Answers false for an index outside the files; otherwise answers what the file's setMaximumSize
// answers.
bool WindowsTempPagingSystem::setMaximumSize(int32_t fileIndex, uint32_t sizeLow, int32_t sizeHigh) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    if (fileIndex < 0 || fileIndex >= static_cast<int32_t>(_files.size()))
        return false;
    return _files[static_cast<size_t>(fileIndex)]->setMaximumSize(joinWords(sizeLow, sizeHigh));
}

// Answers the provider it replaces. A null provider stops allocateSlicedVolume from asking for
// more files.
TemporaryFileProvider* WindowsTempPagingSystem::setTemporaryFileProvider(TemporaryFileProvider* provider) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    TemporaryFileProvider* previous = _provider;
    _provider = provider;
    return previous;
}

int32_t WindowsTempPagingSystem::getFileCount() {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    return static_cast<int32_t>(_files.size());
}

// The file stays owned by this system.
WinTemporaryPagingFile* WindowsTempPagingSystem::getFile(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    return index >= 0 && index < static_cast<int32_t>(_files.size()) ? _files[static_cast<size_t>(index)].get()
                                                                       : nullptr;
}

// Counts live volumes: table entries less those waiting for reuse.
int32_t WindowsTempPagingSystem::getVolumeCount() {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    return static_cast<int32_t>(_volumes.size() - _freeEntries.size());
}

}  // namespace Imra
