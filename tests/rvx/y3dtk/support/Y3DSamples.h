#pragma once

// Sample streams over the opcode registry: each row names records to fill
// and submit, framed as the publisher frames a model stream. The write ->
// read -> write test, the fuzz corpus and the benchmarks run over them;
// each new family of handlers adds rows for its records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"

namespace y3dtest {

struct SampleRecord {
    uint8_t opcode;
    // Fills the toolkit's handler of OPCODE; null leaves it as it is.
    void (*fill)(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit) = nullptr;
    int32_t tag = 0;  // the submission's tag
};

struct SampleStream {
    const char* name;
    std::vector<SampleRecord> records;
    // Applied to every toolkit that writes the stream (write flags, keys,
    // target version); null for none.
    void (*prepare)(BStreamFileToolkit& toolkit) = nullptr;
};

const std::vector<SampleStream>& Y3DSampleStreams();

// Keys of a dictionary: index 0 is key 100 with variants 0 (offset 40,
// length 8) and 5 (90, 3), flags 1 and bounds 0, 1.5, ... 7.5; index 2 is
// key 102 without a record; index 3 is key 103 with flags 2 only. Pauses
// at 11 and 22.
void AddSampleKeys(BStreamFileToolkit& toolkit);

struct Written {
    OpcodeStatus status = StatusOk;
    std::string message;
    std::vector<uint8_t> bytes;
};

// Writes SAMPLE between the publisher's head and end, compressed when
// asked, through a writer whose buffer has BUFFER_SIZE bytes.
Written WriteSample(const SampleStream& sample, size_t buffer_size, bool compressed);

// Reads STREAM with the walker (pieces as WalkBytes takes them) and writes
// every record read again into a toolkit prepared as SAMPLE says.
Written RewriteStream(const std::vector<uint8_t>& stream, const SampleStream& sample,
                      const std::vector<size_t>& pieces, WalkResult* walk = nullptr);

}  // namespace y3dtest
