// Drives the temporary-file paging system with allocations, writes,
// releases and reads decoded from the input (freed space past 512 KB packs
// the file), and checks after every step one live volume, and at the end
// all of them, for the bytes last written to each page.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imra/IMRAException.h"
#include "imra/WindowsRunTime.h"
#include "imra/WindowsTempPagingSystem.h"

namespace {

using namespace Imra;

// A private folder for the paging files, removed at exit (the files are
// gone from it as soon as they are made).
// The name is kept in a block that is never destroyed: the exit handler
// that removes the folder runs after the destructors of statics made
// before it was registered.
const std::string& scratchFolder() {
    static const std::string* const folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern =
            new std::string(std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/imra-paging-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        std::atexit([] { rmdir(scratchFolder().c_str()); });
        return pattern;
    }();
    return *folder;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

struct Volume {
    VolumeHandle handle;
    int32_t pages;
    int32_t bytesPerPage;
    std::vector<uint8_t> seeds;  // the pattern each page was last written with
};

// A page's bytes: a window of a fixed noise block whose start depends on
// the page's seed and index, so that a page moved or mixed up shows.
void fill(std::vector<uint8_t>& page, uint8_t seed, size_t index) {
    static const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> bytes(65536 + 32768);
        uint32_t state = 12345;
        for (uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 23);
        }
        return bytes;
    }();
    const size_t start = (seed * 257u + index * 4099u) % 65536u;
    std::copy(noise.begin() + static_cast<long>(start), noise.begin() + static_cast<long>(start + page.size()),
              page.begin());
}

// Reads the whole volume in one run and compares every page with the
// pattern it was last written with; a difference stops the fuzzer.
void check(WindowsTempPagingSystem& system, const Volume& volume, std::vector<uint8_t>& page) {
    std::vector<PageNumber> numbers;
    for (int32_t p = 0; p < volume.pages; ++p)
        numbers.push_back(p);
    static std::vector<uint8_t> all;
    all.resize(static_cast<size_t>(volume.pages) * static_cast<size_t>(volume.bytesPerPage));
    system.readPages(volume.handle, volume.pages, numbers.data(), all.data());
    page.resize(static_cast<size_t>(volume.bytesPerPage));
    for (int32_t p = 0; p < volume.pages; ++p) {
        fill(page, volume.seeds[static_cast<size_t>(p)], static_cast<size_t>(p));
        if (!std::equal(page.begin(), page.end(), all.begin() + static_cast<long>(p) * volume.bytesPerPage))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WindowsRunTime runTime;
    const std::string name = scratchFolder() + "/paging";
    WindowsTempPagingSystem system(FileSpecifier(StringBuffer(static_cast<int32_t>(name.size() + 1), name.c_str(),
                                                              StringBuffer::kAnsi),
                                                 0),
                                   runTime);
    Reader in{data, size};
    std::vector<Volume> live;
    std::vector<uint8_t> page;
    for (int step = 0; step < 64 && in.more(); ++step) {
        const uint8_t op = in.next();
        if (op % 4 == 0 || live.empty()) {
            const int32_t rows = 1 + in.next() % 4;
            const int32_t columns = 1 + in.next() % 4;
            // Page sizes from 512 bytes to 32 KB, not all multiples of 4 KB.
            const int32_t bytesPerPage = 512 * (1 + in.next() % 64);
            Volume volume{system.allocateVolume(rows, columns, bytesPerPage), rows * columns, bytesPerPage, {}};
            if (volume.handle == kNullVolume)
                continue;
            page.resize(static_cast<size_t>(bytesPerPage));
            for (int32_t p = 0; p < volume.pages; ++p) {
                system.lookupPage(volume.handle, p / columns, p % columns);
                volume.seeds.push_back(in.next());
                fill(page, volume.seeds.back(), static_cast<size_t>(p));
                system.writePage(volume.handle, p, page.data());
            }
            live.push_back(volume);
        } else if (op % 4 == 1) {
            Volume& volume = live[in.next() % live.size()];
            const int32_t p = in.next() % volume.pages;
            volume.seeds[static_cast<size_t>(p)] = in.next();
            page.resize(static_cast<size_t>(volume.bytesPerPage));
            fill(page, volume.seeds[static_cast<size_t>(p)], static_cast<size_t>(p));
            system.writePage(volume.handle, p, page.data());
        } else {
            const size_t index = in.next() % live.size();
            for (int32_t p = 0; p < live[index].pages; ++p)
                system.releasePage(live[index].handle, p);
            live.erase(live.begin() + static_cast<long>(index));
        }
        // The volume the next byte names keeps its bytes.
        if (!live.empty())
            check(system, live[in.next() % live.size()], page);
    }
    // And so does every volume at the end.
    for (const Volume& volume : live)
        check(system, volume, page);
    return 0;
}
