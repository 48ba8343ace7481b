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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"
#include "bench/dxf/PeakMemory.h"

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
        layerZeroTables();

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
        path_ = folder_.path() + "/meshes.dxf";
        MeshDrawing{path_};
    }
    const std::string& path() const { return path_; }

private:
    ScratchFolder folder_{"/tmp/dxf_meshes_XXXXXX"};
    std::string path_;
};

peak::Register meshJob("meshes", loadAndPublish);

void BM_LoadAndPublishMeshes(benchmark::State& state) {
    static const Drawing drawing;
    reportBestOfThree(state, drawing.path(), kMeshes, "mesh", "meshes");
}

BENCHMARK(BM_LoadAndPublishMeshes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
