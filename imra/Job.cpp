/*
 * Job band plumbing: acquireBand asks the manager, which grants memory back through setBand, and
 * the job then reads its filled band record.
 */
#include "imra/Job.h"

#include "imra/JobManager.h"

namespace Imra {

const BandRecord& Job::acquireBand() {
    if (_manager != nullptr)
        _manager->acquireBand(this);
    return _band;
}

void Job::releaseBand() {
    if (_manager != nullptr)
        _manager->releaseBand(this);
}

void Job::setBand(int32_t unitCount, uint8_t* buffer) {
    _granted = buffer;
    _grantedUnits = unitCount;
    _band.unitCount = unitCount;
    _band.bytesPerUnit = bytesPerUnit();
    _band.buffer = buffer;
}

}  // namespace Imra
