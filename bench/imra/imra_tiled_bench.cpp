// An 8192 x 8192 RGBA image pasted from a generated row source and read
// back in a child process, whose peak resident memory is reported; then a
// 4096 x 4096 RGBA image pasted into tiles from rows held in memory and
// read back whole in each orientation, beside libvips doing the same flip
// or turn (vips_flip, vips_rot, concurrency 1) of the same pixels.
// Run: build-rel/bench/imra/imra_tiled_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileName.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PixelType.h"
#include "imra/RowProviderInterface.h"
#include "imra/StringBuffer.h"

namespace {

using namespace Imra;

constexpr int32_t kSide = 4096;

// Serves SIDE rows of SIDE RGBA pixels: from memory, or made up row by row
// when PIXELS is null.
class RgbaRows : public RowProviderInterface {
public:
    RgbaRows(int32_t side, const uint8_t* pixels) : _side(side), _pixels(pixels) {}
    int32_t getNextRow(DataBuffer& row) override {
        const size_t bytes = size_t(_side) * 4;
        if (_pixels != nullptr) {
            std::memcpy(row.getData(), _pixels + size_t(_next) * bytes, bytes);
        } else {
            auto* words = reinterpret_cast<uint32_t*>(row.getData());
            for (int32_t x = 0; x < _side; ++x)
                words[x] = 0xFF000000u | uint32_t(x * 7 + _next * 13);
        }
        return ++_next;
    }
    int32_t getRemainingRows() override { return _side - _next; }
    Size getSize() override { return Size(_side, _side); }
    const DataModel& getDataModel() override { return _model; }
    bool queryCapability() override { return false; }
    bool getColumnExtent(int32_t& first, int32_t& count) override {
        first = 0;
        count = _side;
        return true;
    }
    void notifyProvider() override {}
    int32_t isAvailable() override { return 1; }
    int64_t getBytesPerRow() override { return int64_t{_side} * 4; }
    bool isReady() override { return true; }

private:
    RgbModel _model{32};
    int32_t _side;
    const uint8_t* _pixels;
    int32_t _next = 0;
};

// One session for the process, paging into a private folder.
void sessionUp() {
    static const bool once = [] {
        const char* base = std::getenv("TMPDIR");
        static std::string folder = std::string(base != nullptr && *base ? base : "/tmp") + "/imra-bench-XXXXXX";
        if (mkdtemp(&folder[0]) == nullptr)
            std::abort();
        const std::string paging = folder + "/paging";
        IMRASession::createSession(
            FileSpecifier(StringBuffer(int32_t(paging.size() + 1), paging.c_str(), StringBuffer::kAnsi), 0), 0, 0);
        std::atexit([] {
            IMRASession::destroySession();
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)once;
}

std::vector<uint8_t>& pixels() {
    static std::vector<uint8_t> all = [] {
        std::vector<uint8_t> p(size_t{kSide} * kSide * 4);
        uint32_t state = 1;
        for (uint8_t& b : p) {
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 24);
        }
        return p;
    }();
    return all;
}

std::vector<uint8_t>& output() {
    static std::vector<uint8_t> out(size_t{kSide} * kSide * 4);
    return out;
}

Image& pasted() {
    static Image image(new RgbaRows(kSide, pixels().data()), 5);
    return image;
}

// 8192 x 8192 RGBA (256 MB of pixels) pasted from generated rows and read
// back as stored, in a process of its own: the program runs itself again
// with IMRA_PEAK_CHILD set, and that run does only this before main.
// peak_MB is its peak resident memory. A forked child starts with its
// parent's resident pages, so this runs first, while the parent holds
// none of the images below (parent_MB, its peak when forking).
const bool peakChild = [] {
    if (std::getenv("IMRA_PEAK_CHILD") == nullptr)
        return false;
    sessionUp();
    {
        Image image(new RgbaRows(8192, nullptr), 5);
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(8192, 8192), Offset(0, 0), 4));
        DataBuffer row(int32_t(rows->getBytesPerRow()));
        for (int32_t y = 0; y < 8192; ++y)
            rows->getNextRow(row);
    }
    std::exit(0);
}();

void BM_imraPeakMemory8192(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            setenv("IMRA_PEAK_CHILD", "1", 1);
            execl("/proc/self/exe", "imra_tiled_bench", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the child failed");
        state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        state.counters["parent_MB"] = double(self.ru_maxrss) / 1024.0;
    }
}
BENCHMARK(BM_imraPeakMemory8192)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_imraPaste(benchmark::State& state) {
    sessionUp();
    for (auto _ : state) {
        Image image(new RgbaRows(kSide, pixels().data()), 5);
        benchmark::DoNotOptimize(image.getRep());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_imraPaste)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: the orientation, 0 to 7 (4 as stored).
void BM_imraRead(benchmark::State& state) {
    sessionUp();
    Image& image = pasted();
    const auto orientation = int32_t(state.range(0));
    const size_t rowBytes = size_t{kSide} * 4;
    for (auto _ : state) {
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(kSide, kSide), Offset(0, 0), orientation));
        DataBuffer row(int32_t(rows->getBytesPerRow()));
        for (int32_t y = 0; y < kSide; ++y) {
            rows->getNextRow(row);
            std::memcpy(output().data() + y * rowBytes, row.getData(), rowBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_imraRead)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

// libvips at concurrency 1 without its operation cache, the result written
// to memory: the same transform of each orientation.
void BM_vipsOrient(benchmark::State& state) {
    static const bool once = [] {
        if (VIPS_INIT("imra_tiled_bench") != 0)
            std::abort();
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    (void)once;
    const auto orientation = int32_t(state.range(0));
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_memory(pixels().data(), pixels().size(), kSide, kSide, 4,
                                                   VIPS_FORMAT_UCHAR);
        VipsImage* turned = nullptr;
        VipsImage* out = nullptr;
        switch (orientation) {
        case 0:  // transpose: a clockwise turn mirrored
            vips_rot(in, &turned, VIPS_ANGLE_D90, nullptr);
            vips_flip(turned, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
            break;
        case 1:
            vips_rot(in, &out, VIPS_ANGLE_D270, nullptr);
            break;
        case 2:
            vips_rot(in, &out, VIPS_ANGLE_D90, nullptr);
            break;
        case 3:
            vips_rot(in, &turned, VIPS_ANGLE_D270, nullptr);
            vips_flip(turned, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
            break;
        case 4:
            vips_copy(in, &out, nullptr);
            break;
        case 5:
            vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
            break;
        case 6:
            vips_flip(in, &out, VIPS_DIRECTION_VERTICAL, nullptr);
            break;
        default:
            vips_rot(in, &out, VIPS_ANGLE_D180, nullptr);
            break;
        }
        if (out == nullptr)
            std::abort();
        size_t size = 0;
        void* memory = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(memory);
        g_free(memory);
        g_object_unref(out);
        if (turned != nullptr)
            g_object_unref(turned);
        g_object_unref(in);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_vipsOrient)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();


}  // namespace
