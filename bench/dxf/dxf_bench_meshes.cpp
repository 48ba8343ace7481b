// A drawing of 10,000 polyface meshes of 100 faces each, as CAD programs
// save them: each mesh a 10 x 10 grid of quads (121 vertices, then 100 face
// records naming four of them), its inner edges shared by two faces. One run
// loads the drawing and publishes its sheet as the drawing road does (frame,
// scale, Y2D file), from a fresh drawing; the best of three runs in one
// process is reported, with the time a mesh takes (on the clock and of the
// processor).
// peak_MB is the resident high-water mark of a fresh process that loads and
// publishes the drawing once.
//
// Run: build-release/bench/dxf/dxf_bench --benchmark_filter=Meshes

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include "addin/dxf/DxfPainter.h"
#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/PeakMemory.h"
#include "y2d/YT_Stream.h"

namespace {

constexpr long kMeshes = 10000;
constexpr long kSide = 10;  // quads along each side of a mesh

// The meshes in rows of 100, each mesh 10 x 10 units, 2 units apart.
class MeshDrawing : DxfGroupWriter {
public:
    explicit MeshDrawing(const std::string& path) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(1200, 1200);
        g(0, "SECTION"), g(2, "TABLES");
        continuousLtypeTable();
        tableStart("LAYER", 1);
        plainLayer("0");
        g(0, "ENDTAB"), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "ENTITIES");
        constexpr long kCorners = (kSide + 1) * (kSide + 1);
        for (long i = 0; i < kMeshes; ++i) {
            const double x0 = 12.0 * static_cast<double>(i % 100), y0 = 12.0 * static_cast<double>(i / 100);
            g(0, "POLYLINE"), g(8, "0"), gi(66, 1), gr(10, 0), gr(20, 0), gr(30, 0), gi(70, 64);
            gi(71, kCorners), gi(72, kSide * kSide);
            for (long v = 0; v < kCorners; ++v) {
                g(0, "VERTEX"), g(8, "0"), gr(10, x0 + static_cast<double>(v % (kSide + 1)));
                gr(20, y0 + static_cast<double>(v / (kSide + 1))), gr(30, 0.5 * static_cast<double>(v % 3));
                gi(70, 192);
            }
            for (long f = 0; f < kSide * kSide; ++f) {
                const long corner = f / kSide * (kSide + 1) + f % kSide + 1;  // from 1
                g(0, "VERTEX"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), gi(70, 128);
                gi(71, corner), gi(72, corner + 1), gi(73, corner + kSide + 2), gi(74, corner + kSide + 1);
            }
            g(0, "SEQEND"), g(8, "0");
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }
};

// The drawing, written once per process into a temporary folder that is
// removed at exit.
class Drawing {
public:
    Drawing() {
        char folder[] = "/tmp/dxf_meshes_XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        folder_ = folder;
        path_ = folder_ + "/meshes.dxf";
        MeshDrawing{path_};
    }
    ~Drawing() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Loads the drawing at PATH and publishes its sheet into a Y2D file beside
// it, as the drawing road does; the Y2D file's size, or -1.
long loadAndPublishMeshes(const std::string& path) {
    const dxf_drawing drawing = dxf_drawing_create();
    long size = -1;
    dxf_bounds frame;
    if (dxf_drawing_load(drawing, 0, path.c_str()) == 1 && dxf_drawing_frame(drawing, &frame) == 1) {
        drawingScale = 2727300.041911 / std::max(frame.right - frame.left, frame.top - frame.bottom);
        const std::string y2d = std::filesystem::path(path).replace_extension(".y2d").string();
        const std::u16string name(y2d.begin(), y2d.end());
        YT_Stream stream;
        stream.set_filename(name.c_str());
        stream.set_file_mode(YT_Stream::Write);
        stream.open();
        const int painted = dxf_drawing_paint_from(drawing, 0, &stream, frame.left, frame.bottom);
        stream.close();
        if (painted == 1) size = static_cast<long>(std::filesystem::file_size(y2d));
    }
    dxf_drawing_destroy(drawing);
    return size;
}

peak::Register meshJob("meshes", loadAndPublishMeshes);

double processorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_LoadAndPublishMeshes(benchmark::State& state) {
    static const Drawing drawing;
    const std::string& path = drawing.path();
    double best = 0, bestCpu = 0;
    long y2dSize = 0;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            malloc_trim(0);
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = processorSeconds();
            y2dSize = loadAndPublishMeshes(path);
            const double cpu = processorSeconds() - cpuStart;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (y2dSize < 0) {
                state.SkipWithError("the drawing does not load or paint");
                return;
            }
            if (run == 0 || seconds < best) best = seconds;
            if (run == 0 || cpu < bestCpu) bestCpu = cpu;
        }
    }
    state.counters["best_s"] = best;
    state.counters["us_per_mesh"] = best * 1e6 / static_cast<double>(kMeshes);
    state.counters["cpu_us_per_mesh"] = bestCpu * 1e6 / static_cast<double>(kMeshes);
    state.counters["dxf_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["y2d_MB"] = static_cast<double>(y2dSize) / 1e6;
    state.counters["peak_MB"] = peak::megabytes("meshes", path);
}

BENCHMARK(BM_LoadAndPublishMeshes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
