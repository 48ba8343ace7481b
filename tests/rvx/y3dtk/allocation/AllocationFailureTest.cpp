// Record handlers when memory runs out. With every allocation from the
// k-th on failing while a record is written or read (k = 1, 2, ... until
// the record needs fewer than k), the handler answers StatusFailed with an
// out-of-memory report, and no exception leaves it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// While armed, counts allocations and fails every one from the failFrom-th on.
struct AllocationGate {
    bool armed = false;
    long count = 0;
    long failFrom = 0;
};
AllocationGate gGate;

void* Allocate(std::size_t size) {
    if (gGate.armed && ++gGate.count >= gGate.failFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using y3dtest::SampleRecord;
using y3dtest::SampleStream;

// Room for any sample record in one buffer: a write never waits for another.
std::vector<uint8_t>& Buffer() {
    static std::vector<uint8_t> buffer(size_t(8) << 20);
    return buffer;
}

struct Outcome {
    OpcodeStatus status = StatusOk;
    std::string message;
    long allocations = 0;      // attempted while armed
    std::string escaped;       // what left the handler, if anything
    std::vector<uint8_t> bytes;  // what a write gave
};

// Runs OPERATION with allocations from the FAIL_FROM-th on failing (never
// when 0).
template <class Operation>
Outcome Armed(long failFrom, BStreamFileToolkit& toolkit, Operation operation) {
    Outcome outcome;
    gGate = {true, 0, failFrom > 0 ? failFrom : 1L << 62};
    try {
        outcome.status = operation();
    } catch (const std::exception& e) {
        outcome.escaped = e.what();
    } catch (...) {
        outcome.escaped = "an exception";
    }
    outcome.allocations = gGate.count;
    gGate = {};
    outcome.message = toolkit.LastError();
    return outcome;
}

// A toolkit prepared as SAMPLE says, holding the records before INDEX.
void Prepare(BStreamFileToolkit& toolkit, const SampleStream& sample, size_t index, std::vector<uint8_t>& buffer) {
    if (sample.prepare)
        sample.prepare(toolkit);
    for (size_t i = 0; i < index; ++i) {
        const SampleRecord& record = sample.records[i];
        BBaseOpcodeHandler& handler = *toolkit.GetOpcodeHandler(record.opcode);
        if (record.fill)
            record.fill(handler, toolkit);
        toolkit.accumulator.PrepareBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
        handler.Write(toolkit);
        handler.ClearState();
    }
}

// Writes record INDEX of SAMPLE with allocations failing from FAIL_FROM on;
// TAGGED adds tagging and a key, so that the record also tags its key.
Outcome WriteRecord(const SampleStream& sample, size_t index, long failFrom, bool tagged) {
    std::vector<uint8_t>& buffer = Buffer();
    BStreamFileToolkit toolkit;
    Prepare(toolkit, sample, index, buffer);
    const SampleRecord& record = sample.records[index];
    BBaseOpcodeHandler& handler = *toolkit.GetOpcodeHandler(record.opcode);
    if (record.fill)
        record.fill(handler, toolkit);
    if (tagged)
        toolkit.write_flags |= kWriteFlagTagging;
    if (record.tag != 0 || tagged)
        toolkit.SetLastKey(record.tag != 0 ? record.tag : 4711);
    toolkit.accumulator.PrepareBuffer(buffer.data(), static_cast<int32_t>(buffer.size()));
    Outcome outcome = Armed(failFrom, toolkit, [&] { return handler.Write(toolkit); });
    outcome.bytes.assign(buffer.begin(), buffer.begin() + toolkit.accumulator.buffer_used());
    return outcome;
}

// Reads RECORD (as WriteRecord gave it) with the settings SAMPLE writes with.
Outcome ReadRecord(const SampleStream& sample, const std::vector<uint8_t>& record, long failFrom) {
    BStreamFileToolkit toolkit;
    if (sample.prepare)
        sample.prepare(toolkit);
    toolkit.file_version = toolkit.target_version;
    BBaseOpcodeHandler& handler = *toolkit.GetOpcodeHandler(record[0]);
    handler.ClearState();
    const std::vector<uint8_t> operands(record.begin() + 1, record.end());
    return Armed(failFrom, toolkit,
                 [&] { return y3dtest::ReadPieces(handler, toolkit, operands, operands.size() + 1); });
}

// An allocation failure as the handlers report it: the toolkit's own text,
// or a record's own text naming the allocation that failed.
bool OutOfMemoryReport(const std::string& message) {
    std::string lower = message;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("out of memory") != std::string::npos || lower.find("allocation fail") != std::string::npos;
}

// Runs ROUND(sample, index, failFrom, tagged) for the records of every
// sample stream whose opcode ACCEPT takes, as written and tagged: once
// without failure, then with each of the allocations it made failing in
// turn. Nothing may leave the handler, and each failure answers
// StatusFailed with a report that CHECK accepts. Returns the number of
// records that allocated at all.
// Runs ROUND(sample, index, failFrom, tagged) for one record: once without
// failure, then with each of the allocations it made failing in turn.
// Nothing may leave the handler, and each failure answers StatusFailed
// with a report that CHECK accepts. Whether the record allocated at all.
template <class Round, class Check>
bool EachAllocationOf(const SampleStream& sample, size_t index, bool tagged, Round round, Check check) {
    SCOPED_TRACE(std::string(sample.name) + " record " + std::to_string(index) + (tagged ? " tagged" : ""));
    const Outcome whole = round(sample, index, 0, tagged);
    if (whole.status != StatusOk)
        return false;  // not a record that this way can take alone
    for (long k = 1; k <= whole.allocations; ++k) {
        const Outcome failed = round(sample, index, k, tagged);
        if (!failed.escaped.empty()) {
            ADD_FAILURE() << failed.escaped << " left the handler at allocation " << k << " of "
                          << whole.allocations;
            break;
        }
        EXPECT_EQ(failed.status, StatusFailed) << "allocation " << k << " of " << whole.allocations;
        EXPECT_TRUE(check(failed.message))
            << "allocation " << k << " of " << whole.allocations << ": \"" << failed.message << "\"";
    }
    return whole.allocations > 0;
}

// EachAllocationOf for the records of every sample stream whose opcode
// ACCEPT takes, as written and tagged; the number that allocated.
template <class Accept, class Round, class Check>
int EveryAllocation(Accept accept, Round round, Check check) {
    int allocating = 0;
    for (const SampleStream& sample : y3dtest::Y3DSampleStreams())
        for (size_t index = 0; index < sample.records.size(); ++index)
            if (accept(sample.records[index].opcode))
                for (const bool tagged : {false, true})
                    allocating += EachAllocationOf(sample, index, tagged, round, check) ? 1 : 0;
    return allocating;
}

Outcome Write(const SampleStream& sample, size_t index, long failFrom, bool tagged) {
    return WriteRecord(sample, index, failFrom, tagged);
}

Outcome WriteThenRead(const SampleStream& sample, size_t index, long failFrom, bool tagged) {
    const Outcome written = WriteRecord(sample, index, 0, tagged);
    if (written.bytes.empty()) {
        Outcome nothing;
        nothing.status = StatusFailed;
        return nothing;
    }
    return ReadRecord(sample, written.bytes, failFrom);
}

bool AnyOpcode(uint8_t) { return true; }

TEST(AllocationFailure, PolypointPolyhedronSectionAndTextWritesReportOutOfMemory) {
    struct Family {
        const char* name;
        std::vector<uint8_t> opcodes;
    } families[] = {
        {"polypoint", {0x47, 0x4C, 0x10}},  // Polygon, Polyline, PolyPolyline
        // Mesh and PolyCylinder: a point grid and the polyhedron's
        // attribute sections. (A shell's face list and a reader's buffers
        // report without a text, as the record formats say: see below.)
        {"polyhedron sections", {0x4D, 0x51}},
        {"text", {0x54, 0x78}},  // Text, Text_With_Encoding
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        const auto accept = [&](uint8_t opcode) {
            return std::find(family.opcodes.begin(), family.opcodes.end(), opcode) != family.opcodes.end();
        };
        EXPECT_GT(EveryAllocation(accept, Write, [](const std::string& m) { return m == "out of memory"; }), 0)
            << "no write allocated: nothing was tried";
    }
}

// Reading, and every other record: nothing leaves a handler. A buffer that
// a reader or a face-list packer cannot get is reported without a text, as
// the record formats say; every other allocation failure as out of memory.
TEST(AllocationFailure, EveryRecordWrittenOrReadLetsNoExceptionOut) {
    const auto reported = [](const std::string& message) { return message.empty() || OutOfMemoryReport(message); };
    EXPECT_GT(EveryAllocation(AnyOpcode, Write, reported), 0);
    EXPECT_GT(EveryAllocation(AnyOpcode, WriteThenRead, reported), 0);
}

}  // namespace
