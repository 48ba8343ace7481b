/*
 * Hands out band memory to registered jobs from one reserved arena. setMemoryBudget sizes the
 * budget, the marks and the arena; registerJob makes an entry for each job; acquireBand decides
 * how many tiles to grant, takes consecutive units and commits their chunks; unregisterJob frees
 * them and wakes the first waiting job. Two recursive mutexes guard separate state: _registryMutex
 * covers the registry, the wait queue, the blocked threads and the release count, and _arenaLock
 * covers the unit map, the chunk masks and the units in use. No method here holds both at once.
 */
#include "imra/WindowsJobManager.h"

#include <algorithm>

#include "imra/Job.h"
#include "imra/SystemServices.h"
#include "imra/VirtualMemory.h"

namespace Imra {

WindowsJobManager::WindowsJobManager()
    : _budget(0), _releases(0), _lowMark(0), _highMark(0), _base(nullptr), _reservedBytes(0), _chunkCount(0),
      _unitsInUse(0) {
    _registry.initialise(2147483647);
}

WindowsJobManager::~WindowsJobManager() {
    // Entries still registered give back only their outside grants here; arena units go with the
    // whole range in releaseArena.
    for (int32_t i = 0; i < _registry.getCount(); ++i) {
        auto* entry = static_cast<Entry*>(_registry.getItem(i));
        if (entry->outsideBytes != 0)
            releaseAddressSpace(entry->buffer, entry->outsideBytes);
        delete entry;
    }
    _registry.destroy();
    releaseArena();
}

// Returns the whole reserved range, committed chunks included, and empties the unit map, so
// allocateUnits finds no units until rebuildArena runs again.
void WindowsJobManager::releaseArena() {
    releaseAddressSpace(_base, _reservedBytes);
    _base = nullptr;
    _reservedBytes = 0;
    _unitInUse.clear();
    _chunkMasks.clear();
    _chunkCount = 0;
}

void WindowsJobManager::rebuildArena(int64_t kilobytes) {
    releaseArena();
    const int64_t chunkBytes = int64_t{kUnitBytes} * kUnitsPerChunk;
    // Rounds up to whole 64 KB chunks: 1008 KB is 1032192 bytes, which is 15.75 chunks, so 16
    // chunks and 64 units.
    const int64_t chunks = (kilobytes * 1024 + chunkBytes - 1) / chunkBytes;
    if (chunks <= 0)
        return;
    _reservedBytes = static_cast<size_t>(chunks * chunkBytes);
    // Only address space is reserved here; allocateUnits commits a chunk when its first unit is
    // taken. On failure the arena stays empty, so every request either waits or is granted beyond
    // the budget.
    _base = static_cast<uint8_t*>(reserveAddressSpace(_reservedBytes));
    if (_base == nullptr) {
        _reservedBytes = 0;
        return;
    }
    _chunkCount = static_cast<int32_t>(chunks);
    _unitInUse.assign(static_cast<size_t>(chunks * kUnitsPerChunk), 0);
    _chunkMasks.assign(static_cast<size_t>(chunks), 0);
}

int32_t WindowsJobManager::setMemoryBudget(int32_t kilobytes) {
    MemoryStatus status;
    systemServices().memoryStatus(status);
    int64_t request = kilobytes;
    // A request above physical memory is cut to what is available now; zero or less takes a
    // default from available memory of at most 10240 KB.
    if (request > int64_t{status.totalPhysical >> 10})
        request = status.availablePhysical >> 10;
    if (request <= 0)
        request = std::min<int64_t>(status.availablePhysical / 4048, 10240);
    // Requests under 24 KB become 39 and the others gain 15, so the division by 16 below rounds up
    // to whole 16 KB units. 1000 KB gives 1015, a budget of 63 units, a low mark of 47 and a high
    // mark of 78.
    const int64_t rounded = request < 24 ? 39 : request + 15;

    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    _budget = static_cast<int32_t>(std::min<int64_t>(rounded / 16, INT32_MAX));
    _lowMark = static_cast<int32_t>(0.75 * _budget);
    _highMark = static_cast<int32_t>(1.25 * _budget);
    // Units lent out stay where they are: the arena is rebuilt only when
    // none is in use.
    if (_unitsInUse == 0)
        rebuildArena(rounded / 16 * 16);
    // The answer is the high mark in units, not in kilobytes.
    return _highMark;
}

int32_t WindowsJobManager::getMemoryBudget() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    // Budget units times 16, in KB: 63 units read back as 1008.
    return _budget * 16;
}

WindowsJobManager::Entry* WindowsJobManager::findEntry(Job* job) {
    auto* entry = static_cast<Entry*>(_registry.findItem(job->getJobId()));
    // The job pointer is checked as well as the id, so an entry under that id that was made for
    // another job gives null.
    return entry != nullptr && entry->job == job ? entry : nullptr;
}

void WindowsJobManager::registerJob(Job* job) {
    int32_t bands = 0;
    int32_t tiles = 0;
    job->bandGeometry(bands, tiles);
    // tilesRequested comes from the tiles of bandGeometry, and bytesPerTile comes from
    // bytesPerUnit.
    auto* entry = new Entry{job, nullptr, 0, job->bytesPerUnit(), 0, tiles, 0, 0, std::this_thread::get_id(), {}};
    std::lock_guard<std::recursive_mutex> lock(_registryMutex);
    // findEntry uses the id stored in the job for every later call.
    job->setJobId(_registry.add(entry));
    job->setJobManager(this);
}

void WindowsJobManager::unregisterJob(Job* job) {
    Entry* entry = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(_registryMutex);
        // The entry leaves the registry and the wait queue before its memory is freed, so
        // othersCanFree and a wake-up no longer see it.
        entry = findEntry(job);
        if (entry == nullptr)
            return;
        _registry.remove(job->getJobId());
        _waiting.erase(std::remove(_waiting.begin(), _waiting.end(), entry), _waiting.end());
    }
    {
        std::lock_guard<std::recursive_mutex> lock(_arenaLock);
        // grant sets units to 0 for an outside range, so an entry holds either an outside range or
        // arena units.
        if (entry->outsideBytes != 0)
            releaseAddressSpace(entry->buffer, entry->outsideBytes);
        else if (entry->units != 0)
            freeUnits(entry->buffer, entry->units);
    }
    delete entry;
    std::lock_guard<std::recursive_mutex> lock(_registryMutex);
    // Counted even when the job held nothing, so a job that decided before this call decides again
    // instead of waiting.
    ++_releases;
    // Only the oldest waiter is woken. The others stay queued until later unregistrations.
    if (!_waiting.empty()) {
        Entry* first = _waiting.front();
        _waiting.pop_front();
        first->event->set(1);
    }
}

uint8_t* WindowsJobManager::allocateUnits(int32_t n) {
    const int32_t total = static_cast<int32_t>(_unitInUse.size());
    int32_t run = 0;
    // First fit: RUN counts the free units that end at UNIT. With units 0 and 1 in use and N of 3,
    // the run reaches 3 at unit 4, so units 2 to 4 are taken and chunk 1 is committed on the way.
    for (int32_t unit = 0; unit < total; ++unit) {
        run = _unitInUse[static_cast<size_t>(unit)] ? 0 : run + 1;
        if (run < n)
            continue;
        const int32_t first = unit - n + 1;
        for (int32_t u = first; u <= unit; ++u) {
            const int32_t chunk = u / kUnitsPerChunk;
            uint8_t& mask = _chunkMasks[static_cast<size_t>(chunk)];
            // A chunk is committed while its mask is still empty; each mask bit is one of its four
            // units.
            if (mask == 0)
                commitPages(_base + int64_t{chunk} * kUnitsPerChunk * kUnitBytes, size_t{kUnitsPerChunk} * kUnitBytes);
            mask = static_cast<uint8_t>(mask | (1u << (u & 3)));
            _unitInUse[static_cast<size_t>(u)] = 1;
        }
        _unitsInUse += n;
        return _base + int64_t{first} * kUnitBytes;
    }
    return nullptr;
}

void WindowsJobManager::freeUnits(uint8_t* address, int32_t n) {
    // ADDRESS and N must be the result and the count of one allocateUnits call; the first unit is
    // worked out from the offset into the arena.
    const int32_t first = static_cast<int32_t>((address - _base) / kUnitBytes);
    for (int32_t u = first; u < first + n; ++u) {
        _unitInUse[static_cast<size_t>(u)] = 0;
        const int32_t chunk = u / kUnitsPerChunk;
        uint8_t& mask = _chunkMasks[static_cast<size_t>(chunk)];
        mask = static_cast<uint8_t>(mask & ~(1u << (u & 3)));
        // A chunk is decommitted as soon as its last unit in use is freed, so the committed size
        // follows the units in use.
        if (mask == 0)
            decommitPages(_base + int64_t{chunk} * kUnitsPerChunk * kUnitBytes, size_t{kUnitsPerChunk} * kUnitBytes);
    }
    _unitsInUse -= n;
}

int32_t WindowsJobManager::decideGrant(int32_t tilesRequested, int32_t unitsPerTile, int64_t inUse) {
    const int64_t wanted = int64_t{tilesRequested} * unitsPerTile;
    // With a budget of 63 and a low mark of 47, nothing in use and 8 tiles of 8 units: 64 is not
    // below 47 but 32 is below 63, so 4 tiles. With tiles of 20 units, half the request is 80, and
    // the last rule gives 47 / 20 = 2 tiles.
    if (wanted + inUse < _lowMark)
        return tilesRequested;
    if (tilesRequested > 1 && inUse + wanted / 2 < _budget)
        return tilesRequested / 2;
    // A pass too wide for half of it to fit still gets the tiles that fit
    // below the low mark, as a narrower one would: its job then moves a
    // window of lines of every tile instead of one tile at a time.
    if (unitsPerTile + inUse < _budget)
        return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(tilesRequested, (_lowMark - inUse) / unitsPerTile)));
    return 0;
}

bool WindowsJobManager::othersCanFree(const Entry* waiting, std::thread::id self) {
    // Called with _registryMutex held. The asking job, jobs holding nothing and jobs of the asking
    // thread are skipped; any other holder whose thread is not blocked in acquireBand can still
    // unregister.
    for (int32_t i = 0; i < _registry.getCount(); ++i) {
        const auto* entry = static_cast<const Entry*>(_registry.getItem(i));
        if (entry == waiting || entry->buffer == nullptr || entry->thread == self)
            continue;
        if (std::find(_blockedThreads.begin(), _blockedThreads.end(), entry->thread) == _blockedThreads.end())
            return true;
    }
    return false;
}

void WindowsJobManager::grant(Entry* entry, uint8_t* buffer, int32_t tiles, int32_t unitsPerTile,
                              size_t outsideBytes) {
    {
        std::lock_guard<std::recursive_mutex> lock(_registryMutex);
        // Written under the registry lock, because othersCanFree reads buffer under it.
        entry->buffer = buffer;
        entry->units = outsideBytes != 0 ? 0 : tiles * unitsPerTile;
        entry->outsideBytes = outsideBytes;
        entry->bytesGranted = int64_t{tiles} * unitsPerTile * kUnitBytes;
        entry->tilesGranted = tiles;
    }
    // setBand runs after the lock has been let go.
    entry->job->setBand(tiles, buffer);
}

int32_t WindowsJobManager::acquireBand(Job* job) {
    Entry* entry = nullptr;
    uint64_t releasesSeen = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(_registryMutex);
        entry = findEntry(job);
        if (entry == nullptr)
            return 0;
        // A job that already has a grant gets the same grant again; nothing more is allocated.
        if (entry->buffer != nullptr)
            return entry->tilesGranted;
        releasesSeen = _releases;
    }
    const int32_t unitsPerTile =
        static_cast<int32_t>(std::max<int64_t>(1, (int64_t{entry->bytesPerTile} + kUnitBytes - 1) / kUnitBytes));
    const int32_t requested = std::max<int32_t>(1, entry->tilesRequested);
    const std::thread::id self = std::this_thread::get_id();

    for (;;) {
        int32_t tiles = 0;
        uint8_t* buffer = nullptr;
        bool tileTooLarge = false;
        {
            std::lock_guard<std::recursive_mutex> arena(_arenaLock);
            tiles = decideGrant(requested, unitsPerTile, _unitsInUse);
            buffer = tiles > 0 ? allocateUnits(tiles * unitsPerTile) : nullptr;
            // Several tiles fail to fit only when no run of free units is long enough, so one tile
            // is tried before waiting.
            if (buffer == nullptr && tiles > 1) {
                tiles = 1;
                buffer = allocateUnits(unitsPerTile);
            }
            // A tile of at least the whole budget can never fit within it, so waiting would not
            // help.
            tileTooLarge = unitsPerTile >= _budget;
        }
        if (buffer != nullptr) {
            grant(entry, buffer, tiles, unitsPerTile, 0);
            return tiles;
        }

        std::unique_lock<std::recursive_mutex> lock(_registryMutex);
        // The count is bumped, and a waiter popped, in one hold of this lock, so a release is
        // either seen here or finds this entry queued.
        if (_releases != releasesSeen) {
            // Memory came back since the decision: decide again.
            releasesSeen = _releases;
            continue;
        }
        // When no holder is left that could unregister, waiting would never end, so one tile goes
        // past the budget.
        if (tileTooLarge || !othersCanFree(entry, self)) {
            lock.unlock();
            return grantBeyondBudget(entry, unitsPerTile);
        }
        // Each wait gets a fresh event. unregisterJob sets it after taking the entry off _waiting.
        entry->event.reset(new WinEvent());
        _waiting.push_back(entry);
        _blockedThreads.push_back(self);
        WinEvent* event = entry->event.get();
        lock.unlock();
        event->waitForever();
        lock.lock();
        // The thread no longer counts as blocked, so othersCanFree sees its jobs again.
        _blockedThreads.erase(std::find(_blockedThreads.begin(), _blockedThreads.end(), self));
        entry->event.reset();
        releasesSeen = _releases;
    }
}

int32_t WindowsJobManager::grantBeyondBudget(Entry* entry, int32_t unitsPerTile) {
    uint8_t* buffer = nullptr;
    {
        // The arena may still have room past the budget's last unit.
        std::lock_guard<std::recursive_mutex> arena(_arenaLock);
        buffer = allocateUnits(unitsPerTile);
    }
    size_t outside = 0;
    // When the arena has no room, a range of its own is reserved and committed. If either step
    // fails, the job gets no band and 0 comes back.
    if (buffer == nullptr) {
        outside = static_cast<size_t>(unitsPerTile) * kUnitBytes;
        buffer = static_cast<uint8_t*>(reserveAddressSpace(outside));
        if (buffer == nullptr || !commitPages(buffer, outside)) {
            releaseAddressSpace(buffer, outside);
            return 0;
        }
    }
    // outsideBytes marks the grant, so unregisterJob and the destructor release the range rather
    // than pass it to freeUnits.
    grant(entry, buffer, 1, unitsPerTile, outside);
    return 1;
}

// Band memory stays with the job until unregisterJob; this call gives nothing back.
void WindowsJobManager::releaseBand(Job*) {}

int32_t WindowsJobManager::tilesGrantedAlone(int32_t tilesRequested, int32_t bytesPerTile) {
    const int32_t unitsPerTile =
        static_cast<int32_t>(std::max<int64_t>(1, (int64_t{bytesPerTile} + kUnitBytes - 1) / kUnitBytes));
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    // Gives what a lone job would get with no units in use, without taking any.
    return decideGrant(std::max<int32_t>(1, tilesRequested), unitsPerTile, 0);
}

int32_t WindowsJobManager::getBudgetUnits() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    return _budget;
}

int32_t WindowsJobManager::getLowMark() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    return _lowMark;
}

int32_t WindowsJobManager::getHighMark() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    return _highMark;
}

int32_t WindowsJobManager::getUnitsInUse() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    return _unitsInUse;
}

int32_t WindowsJobManager::getArenaUnits() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    return static_cast<int32_t>(_unitInUse.size());
}

int32_t WindowsJobManager::getWaitingCount() {
    std::lock_guard<std::recursive_mutex> lock(_registryMutex);
    return static_cast<int32_t>(_waiting.size());
}

int32_t WindowsJobManager::getCommittedChunks() {
    std::lock_guard<std::recursive_mutex> lock(_arenaLock);
    // A chunk counts as committed while any bit of its mask is set.
    return static_cast<int32_t>(std::count_if(_chunkMasks.begin(), _chunkMasks.end(), [](uint8_t m) { return m != 0; }));
}

}  // namespace Imra
