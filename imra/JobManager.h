#pragma once

#include <cstdint>

namespace Imra {

class Job;

// Lends jobs the memory their bands live in, within a budget; jobs that
// cannot be served wait until another job is unregistered.
class JobManager {
public:
    virtual ~JobManager() = default;
    // Sets the budget in kilobytes (0 or less: a default from the machine's
    // memory); answers the high mark in 16 KB units.
    virtual int32_t setMemoryBudget(int32_t kilobytes) = 0;
    // The budget in kilobytes.
    virtual int32_t getMemoryBudget() = 0;
    virtual void registerJob(Job* job) = 0;
    // Frees the job's memory and wakes the first waiting job.
    virtual void unregisterJob(Job* job) = 0;
    // Grants the job its band (through Job::setBand) and answers the tiles
    // granted; a job already holding a grant gets it again at once.
    virtual int32_t acquireBand(Job* job) = 0;
    virtual void releaseBand(Job* job) = 0;
    // The tiles of BYTES_PER_TILE that a band of TILES_REQUESTED would be
    // granted while no other job holds memory.
    virtual int32_t tilesGrantedAlone(int32_t tilesRequested, int32_t bytesPerTile) = 0;
};

}  // namespace Imra
