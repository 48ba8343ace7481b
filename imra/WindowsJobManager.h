#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imra/IdList.h"
#include "imra/JobManager.h"
#include "imra/WinLocks.h"

namespace Imra {

// Band memory in 16 KB units from one reserved range, committed a 64 KB
// chunk at a time while a unit of the chunk is in use. A job gets all the
// tiles of a pass while the arena is below three quarters of the budget,
// half of them while it stays within the budget, one tile otherwise, and
// else waits first in, first out for another job to be unregistered.
//
// A job never waits when nothing else can free memory: when every other
// job holding units belongs to its own thread or to a thread that is
// itself waiting (or no other job holds any), and when one tile is larger
// than the budget, it is granted one tile beyond the budget.
class WindowsJobManager : public JobManager {
public:
    static constexpr int32_t kUnitBytes = 16384;
    static constexpr int32_t kUnitsPerChunk = 4;

    WindowsJobManager();
    WindowsJobManager(const WindowsJobManager&) = delete;
    WindowsJobManager& operator=(const WindowsJobManager&) = delete;
    ~WindowsJobManager() override;

    int32_t setMemoryBudget(int32_t kilobytes) override;
    int32_t getMemoryBudget() override;
    void registerJob(Job* job) override;
    void unregisterJob(Job* job) override;
    int32_t acquireBand(Job* job) override;
    void releaseBand(Job* job) override;
    int32_t tilesGrantedAlone(int32_t tilesRequested, int32_t bytesPerTile) override;

    // Budget figures in units, for tests and diagnostics.
    int32_t getBudgetUnits();
    int32_t getLowMark();
    int32_t getHighMark();
    int32_t getUnitsInUse();
    int32_t getArenaUnits();
    int32_t getWaitingCount();
    // Chunks committed now.
    int32_t getCommittedChunks();

private:
    struct Entry {
        Job* job;
        uint8_t* buffer;
        int64_t bytesGranted;
        int32_t bytesPerTile;
        int32_t tilesGranted;
        int32_t tilesRequested;
        int32_t units;            // units held in the arena
        size_t outsideBytes;      // a grant beyond the budget made outside the arena
        std::thread::id thread;   // the thread that registered the job
        std::unique_ptr<WinEvent> event;  // while the job waits
    };

    Entry* findEntry(Job* job);
    void rebuildArena(int64_t kilobytes);
    void releaseArena();
    // N consecutive units, or null; under the arena lock.
    uint8_t* allocateUnits(int32_t n);
    void freeUnits(uint8_t* address, int32_t n);
    // The tiles to grant now: all, half, one or none.
    int32_t decideGrant(int32_t tilesRequested, int32_t unitsPerTile, int64_t inUse);
    // True when some other job holds units and may still free them.
    bool othersCanFree(const Entry* waiting, std::thread::id self);
    void grant(Entry* entry, uint8_t* buffer, int32_t tiles, int32_t unitsPerTile, size_t outsideBytes);
    // One tile past the budget: from the arena when it has room, else from
    // memory of its own.
    int32_t grantBeyondBudget(Entry* entry, int32_t unitsPerTile);

    int32_t _budget;
    IdList _registry;
    std::deque<Entry*> _waiting;
    std::vector<std::thread::id> _blockedThreads;
    uint64_t _releases;  // unregistrations so far, to spot one that came before a wait
    std::recursive_mutex _registryMutex;
    int32_t _lowMark;
    int32_t _highMark;

    // Arena.
    std::recursive_mutex _arenaLock;
    uint8_t* _base;
    size_t _reservedBytes;
    std::vector<uint8_t> _unitInUse;
    std::vector<uint8_t> _chunkMasks;
    int32_t _chunkCount;
    int32_t _unitsInUse;
};

}  // namespace Imra
