#pragma once

#include <cstdint>

#include "imra/FileName.h"

namespace Imra {

// Supplies further paging files when the ones the paging system has are
// full.
class TemporaryFileProvider {
public:
    virtual ~TemporaryFileProvider() = default;
    // BYTES_NEEDED more bytes are wanted: fills the name of a file that does
    // not exist yet and its maximum size; false refuses.
    virtual bool supplyTemporaryFile(uint32_t bytesNeeded, FileSpecifier& file, int64_t& maximumSize) = 0;
};

// Told the progress of long copies; answering false asks them to stop.
class ProgressMonitor {
public:
    virtual ~ProgressMonitor() = default;
    virtual bool reportProgress(int32_t step, int32_t total) = 0;
};

}  // namespace Imra
