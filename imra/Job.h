#pragma once

#include <cstdint>

namespace Imra {

class JobManager;

// The memory a job works in: UNIT_COUNT tiles of BYTES_PER_UNIT bytes at
// BUFFER.
struct BandRecord {
    int32_t unitCount = 0;
    int32_t bytesPerUnit = 0;
    uint8_t* buffer = nullptr;
};

// A job that moves whole tiles between the paging system and memory, a
// band of tiles at a time, in memory lent by the job manager.
class Job {
public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;

    // Bytes of one tile.
    virtual int32_t bytesPerUnit() = 0;
    // The passes over the image and the tiles one pass needs.
    virtual void bandGeometry(int32_t& bands, int32_t& unitsPerBand) = 0;
    virtual bool isReversed() = 0;
    virtual void position(int32_t& done, int32_t& total) = 0;
    virtual void run() = 0;

    // Asks the job manager for this job's band (waiting until it grants
    // one) and answers the band record.
    const BandRecord& acquireBand();
    // Tells the manager the band is done; the memory stays the job's until
    // it is unregistered.
    void releaseBand();
    // Called by the manager with the tiles granted and their memory.
    void setBand(int32_t unitCount, uint8_t* buffer);

    JobManager* getJobManager() const { return _manager; }
    void setJobManager(JobManager* manager) { _manager = manager; }
    int32_t getJobId() const { return _jobId; }
    void setJobId(int32_t id) { _jobId = id; }
    const BandRecord& getBand() const { return _band; }

private:
    JobManager* _manager = nullptr;
    BandRecord _band;
    uint8_t* _granted = nullptr;
    int32_t _grantedUnits = 0;
    int32_t _jobId = 0;
};

}  // namespace Imra
