// Page reads and writes through the run time's tickets and through the
// temporary paging system, beside raw pread and pwrite of the same runs at
// the same offsets of the same file (a second descriptor on the paging
// file). Pages are 64 KB, the tiles of a 128 x 128 RGBA image; runs of 1, 4
// and 16 consecutive pages walk a 16 MB volume.
// Run: build-rel/bench/imra/imra_paging_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imra/RunTimeInterface.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"

namespace {

using namespace Imra;

// 128 x 128 RGBA pixels of 4 bytes each make 65536; 256 pages make the 16 MB volume.
constexpr int32_t kPageBytes = 65536;
constexpr int32_t kPages = 256;

struct PagingFixture {
    std::string folder;
    WindowsRunTime runTime;
    std::unique_ptr<WindowsTempPagingSystem> paging;
    VolumeHandle volume = kNullVolume;
    int32_t fileId = -1;
    int fd = -1;  // the same file, for the raw calls
    std::vector<uint8_t> buffer;
    std::vector<PageNumber> pages;

    // The buffer holds 16 pages, the longest run, so every transfer fits.
    PagingFixture() : buffer(static_cast<size_t>(kPageBytes) * 16, 0x3C), pages(kPages) {
        const char* base = std::getenv("TMPDIR");
        // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp rewrites the XXXXXX in place,
        // and failure aborts.
        folder = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/imra-bench-XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr)
            std::abort();
        const std::string name = folder + "/paging";
        paging.reset(new WindowsTempPagingSystem(
            FileSpecifier(StringBuffer(static_cast<int32_t>(name.size() + 1), name.c_str(), StringBuffer::kAnsi), 0),
            runTime));
        // The run time's file id, used by the ticket path.
        fileId = paging->getFile(0)->getFileId();
        // The paging file is already gone from the folder: find its
        // descriptor among this process's own.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            // On Linux a deleted file's link text ends in " (deleted)"; opening the link gives a
            // second descriptor on the same file.
            if (!error && target == name + " (deleted)")
                fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        }
        if (fd < 0)
            std::abort();
        // Page numbers are looked up once here, so the timed loop only indexes them.
        volume = paging->allocateVolume(1, kPages, kPageBytes);
        for (int32_t p = 0; p < kPages; ++p)
            pages[static_cast<size_t>(p)] = paging->lookupPage(volume, 0, p);
        // Every page is written once, in 16-page batches, so reads find data.
        for (int32_t p = 0; p < kPages; p += 16)
            paging->writePages(volume, &pages[static_cast<size_t>(p)], 16, buffer.data());
    }
    ~PagingFixture() {
        // The raw descriptor closes first, then the paging system; rmdir succeeds only if the
        // folder is empty.
        close(fd);
        paging.reset();
        rmdir(folder.c_str());
    }
};

PagingFixture& fixture() {
    static PagingFixture instance;
    return instance;
}

enum class Path { Raw, Tickets, Paging };

template <Path path, bool write>
void transferRuns(benchmark::State& state) {
    PagingFixture& f = fixture();
    const int32_t run = static_cast<int32_t>(state.range(0));
    // A run of 16 moves 16 x 65536 = 1 MB per iteration.
    const uint32_t bytes = static_cast<uint32_t>(run) * kPageBytes;
    int32_t first = 0;
    for (auto _ : state) {
        // The largest offset, 255 x 65536, stays below 2^32, so the uint32 casts for the tickets
        // hold.
        const int64_t offset = int64_t{first} * kPageBytes;
        switch (path) {
        case Path::Raw:
            if ((write ? pwrite(f.fd, f.buffer.data(), bytes, offset) : pread(f.fd, f.buffer.data(), bytes, offset)) !=
                static_cast<ssize_t>(bytes))
                state.SkipWithError("short transfer");
            break;
        case Path::Tickets: {
            FileIOTicket* ticket =
                write ? f.runTime.writeAsync(f.buffer.data(), bytes, static_cast<uint32_t>(offset), 0, f.fileId)
                      : f.runTime.readAsync(f.buffer.data(), bytes, static_cast<uint32_t>(offset), 0, f.fileId);
            // Each ticket is waited for before the next starts, so transfers never overlap.
            if (!ticket->waitForever())
                state.SkipWithError("ticket failed");
            f.runTime.releaseTicket(ticket);
            break;
        }
        case Path::Paging:
            if (write)
                f.paging->writePages(f.volume, &f.pages[static_cast<size_t>(first)], run, f.buffer.data());
            else
                f.paging->readPages(f.volume, run, &f.pages[static_cast<size_t>(first)], f.buffer.data());
            break;
        }
        benchmark::DoNotOptimize(f.buffer.data());
        // 256 is a multiple of 1, 4 and 16, so no run crosses the end: a run of 16 starts at 0,
        // 16, …, 240, then 0.
        first = (first + run) % kPages;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void runs(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(4)->Arg(16); }

BENCHMARK_TEMPLATE(transferRuns, Path::Raw, false)->Name("read/raw_pread")->Apply(runs);
BENCHMARK_TEMPLATE(transferRuns, Path::Tickets, false)->Name("read/tickets")->Apply(runs);
BENCHMARK_TEMPLATE(transferRuns, Path::Paging, false)->Name("read/paging")->Apply(runs);
BENCHMARK_TEMPLATE(transferRuns, Path::Raw, true)->Name("write/raw_pwrite")->Apply(runs);
BENCHMARK_TEMPLATE(transferRuns, Path::Tickets, true)->Name("write/tickets")->Apply(runs);
BENCHMARK_TEMPLATE(transferRuns, Path::Paging, true)->Name("write/paging")->Apply(runs);

}  // namespace
