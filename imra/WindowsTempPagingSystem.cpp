#include "imra/WindowsTempPagingSystem.h"

#include <algorithm>
#include <memory>

#include "imra/ClientInterfaces.h"
#include "imra/IMRAException.h"

namespace Imra {

namespace {

int64_t joinWords(uint32_t low, int32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

}  // namespace

WindowsTempPagingSystem::WindowsTempPagingSystem(const FileSpecifier& file, WindowsRunTime& runTime)
    : _runTime(runTime), _firstFile(file), _provider(nullptr) {
    _files.emplace_back(new WinTemporaryPagingFile(file, runTime));
}

WindowsTempPagingSystem::~WindowsTempPagingSystem() = default;

bool WindowsTempPagingSystem::isWritable(const VolumeHandle&) { return true; }

VolumeHandle WindowsTempPagingSystem::nullVolume() { return kNullVolume; }

bool WindowsTempPagingSystem::isInvalidVolume(const VolumeHandle& volume) { return volume == kNullVolume; }

WindowsTempPagingSystem::VolumeEntry* WindowsTempPagingSystem::findEntry(const VolumeHandle& volume) {
    if (volume < 0 || volume >= static_cast<VolumeHandle>(_volumes.size()))
        return nullptr;
    VolumeEntry* entry = _volumes[static_cast<size_t>(volume)].get();
    return entry->live ? entry : nullptr;
}

VolumeHandle WindowsTempPagingSystem::placeVolume(int32_t rows, int32_t columns, int32_t bytesPerPage,
                                                  int32_t units) {
    for (const std::unique_ptr<WinTemporaryPagingFile>& file : _files) {
        PagingBlock* block = nullptr;
        if (!file->allocate(units, bytesPerPage, block))
            continue;
        VolumeEntry* entry = nullptr;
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
        entry->pages.resize(static_cast<size_t>(units));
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
    const int64_t units = int64_t{rows} * columns;
    if (rows <= 0 || columns <= 0 || bytesPerPage <= 0 || units > INT32_MAX)
        return kNullVolume;
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeHandle handle = placeVolume(rows, columns, bytesPerPage, static_cast<int32_t>(units));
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
        if (!addTemporaryFile(file, static_cast<uint32_t>(maximum), static_cast<int32_t>(maximum >> 32), count))
            break;
        handle = placeVolume(rows, columns, bytesPerPage, static_cast<int32_t>(units));
    }
    return handle;
}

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

bool WindowsTempPagingSystem::locate(const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                                     Placement& placement) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    VolumeEntry* entry = findEntry(volume);
    if (entry == nullptr || count <= 0 || pages == nullptr)
        return false;
    placement.file = entry->file;
    placement.block = entry->block;
    placement.bytesPerPage = entry->bytesPerPage;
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

void WindowsTempPagingSystem::transferPages(bool write, const VolumeHandle& volume, int32_t count,
                                            const PageNumber* pages, uint8_t* buffer) {
    // Kept per thread so that a transfer allocates nothing once warm.
    thread_local Placement placement;
    if (!locate(volume, count, pages, placement))
        return;
    size_t i = 0;
    while (i < placement.units.size()) {
        size_t run = 1;
        while (i + run < placement.units.size() && placement.units[i + run] == placement.units[i + run - 1] + 1)
            ++run;
        uint8_t* bytes = buffer + i * static_cast<size_t>(placement.bytesPerPage);
        if (write)
            placement.file->writeUnits(placement.block, placement.units[i], static_cast<int32_t>(run), bytes);
        else
            placement.file->readUnits(placement.block, placement.units[i], static_cast<int32_t>(run), bytes);
        i += run;
    }
}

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

void WindowsTempPagingSystem::transferPart(bool write, const VolumeHandle& volume, const PageNumber& page,
                                           int32_t offset, int32_t bytes, uint8_t* buffer) {
    thread_local Placement placement;
    if (!locate(volume, 1, &page, placement))
        return;
    if (write)
        placement.file->writeUnitPart(placement.block, placement.units[0], offset, bytes, buffer);
    else
        placement.file->readUnitPart(placement.block, placement.units[0], offset, bytes, buffer);
}

void WindowsTempPagingSystem::readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                           int32_t bytes, void* buffer) {
    transferPart(false, volume, page, offset, bytes, static_cast<uint8_t*>(buffer));
}

void WindowsTempPagingSystem::writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset,
                                            int32_t bytes, const void* buffer) {
    transferPart(true, volume, page, offset, bytes, static_cast<uint8_t*>(const_cast<void*>(buffer)));
}

void WindowsTempPagingSystem::writePagesAround(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                               int32_t pageBytes, int32_t offset, int32_t bytes, const void* data,
                                               const void* fill) {
    thread_local Placement placement;
    if (!locate(volume, count, pages, placement) || pageBytes != placement.bytesPerPage)
        return;
    const auto* source = static_cast<const uint8_t*>(data);
    size_t i = 0;
    while (i < placement.units.size()) {
        size_t run = 1;
        while (i + run < placement.units.size() && placement.units[i + run] == placement.units[i + run - 1] + 1)
            ++run;
        placement.file->writeUnitsAround(placement.block, placement.units[i], static_cast<int32_t>(run), offset, bytes,
                                         source + i * static_cast<size_t>(bytes), static_cast<const uint8_t*>(fill));
        i += run;
    }
}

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

bool WindowsTempPagingSystem::setMaximumSize(int32_t fileIndex, uint32_t sizeLow, int32_t sizeHigh) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    if (fileIndex < 0 || fileIndex >= static_cast<int32_t>(_files.size()))
        return false;
    return _files[static_cast<size_t>(fileIndex)]->setMaximumSize(joinWords(sizeLow, sizeHigh));
}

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

WinTemporaryPagingFile* WindowsTempPagingSystem::getFile(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    return index >= 0 && index < static_cast<int32_t>(_files.size()) ? _files[static_cast<size_t>(index)].get()
                                                                       : nullptr;
}

int32_t WindowsTempPagingSystem::getVolumeCount() {
    std::lock_guard<std::recursive_mutex> lock(_tableLock);
    return static_cast<int32_t>(_volumes.size() - _freeEntries.size());
}

}  // namespace Imra
