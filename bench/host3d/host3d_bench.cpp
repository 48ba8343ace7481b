// A torus of 1000 x 500 quads (10^6 triangles, 500,000 vertices with their
// normals), written once as OBJ and as binary STL, then loaded by the
// stand-in host. Each load reports the part's triangles and the process's
// peak resident memory; the shell-data stage copies the host's
// tessellation into the add-in's shell arrays. The publish stages run the
// host program on each file: the time of the whole publish and the peak
// resident memory of its process, with the package's size.
//
// Two discs of 10^6 segments put one vertex in nearly every triangle: one
// OBJ face of 10^6 corners (fanned from its first corner into 999,998
// triangles) and a fan of 10^6 triangles around the centre; a third makes
// the rim the waist of two such fans, one above and one below (2 x 10^6
// triangles, two vertices in 10^6 each, no open boundary). Their publishes are compared with the torus's
// per triangle (us_per_triangle) and in memory (peak_MB); an open disc
// also publishes its 10^6 boundary edges, one segment each. VEXHOST in the environment names
// another host program to publish with (an older build, for comparison).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "addin/Publishers/PublishProEData.h"
#include "bench/publish3d/GeneratedModels.h"
#include "bench/host3d/MeshLoad.h"
#include "bench/publish3d/MeasuredRun.h"
#include "platform/host/HostSession.h"
#include "platform/host/MeshReaders.h"

namespace {

constexpr int kAround = 1000, kAcross = 500;
constexpr int kDiscSegments = 1000000;

// The rim of a disc of radius 100 in the plane z = 0, as OBJ vertices
// (after the centre, when CENTRE), and its one normal.
void writeDiscPoints(std::ofstream& obj, bool centre) {
    char line[128];
    if (centre) obj << "v 0 0 0\n";
    for (int i = 0; i < kDiscSegments; ++i) {
        const double a = 2 * M_PI * i / kDiscSegments;
        std::snprintf(line, sizeof line, "v %.6f %.6f 0\n", 100 * std::cos(a), 100 * std::sin(a));
        obj << line;
    }
    obj << "vn 0 0 1\n";
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "vexlon-host3d-bench";
        std::filesystem::create_directories(p);
        const vexhost::Surface t = Torus("torus", kAround, kAcross)->solid->surfaces.at(0);
        {
            std::ofstream obj(p / "torus.obj");
            char line[128];
            for (size_t i = 0; i < t.points.size(); i += 3) {
                std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", t.points[i], t.points[i + 1], t.points[i + 2]);
                obj << line;
            }
            for (size_t i = 0; i < t.normals.size(); i += 3) {
                std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", t.normals[i], t.normals[i + 1], t.normals[i + 2]);
                obj << line;
            }
            for (size_t i = 0; i < t.triangles.size(); i += 3) {
                const int a = t.triangles[i] + 1, b = t.triangles[i + 1] + 1, c = t.triangles[i + 2] + 1;
                std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\n", a, a, b, b, c, c);
                obj << line;
            }
        }
        {
            std::ofstream face(p / "disc-face.obj");
            writeDiscPoints(face, false);
            face << "f";
            for (int i = 1; i <= kDiscSegments; ++i) face << ' ' << i << "//1";
            face << "\n";
            std::ofstream fan(p / "disc-fan.obj");
            writeDiscPoints(fan, true);
            for (int i = 0; i < kDiscSegments; ++i)
                fan << "f 1//1 " << 2 + i << "//1 " << 2 + (i + 1) % kDiscSegments << "//1\n";
            // The rim after two apexes, above and below.
            std::ofstream closed(p / "disc-closed.obj");
            closed << "v 0 0 10\nv 0 0 -10\n";
            writeDiscPoints(closed, false);
            for (int i = 0; i < kDiscSegments; ++i) {
                const int a = 3 + i, b = 3 + (i + 1) % kDiscSegments;
                closed << "f 1//1 " << a << "//1 " << b << "//1\nf 2//1 " << b << "//1 " << a << "//1\n";
            }
        }
        std::ofstream stl(p / "torus.stl", std::ios::binary);
        char header[80] = "torus";
        stl.write(header, sizeof header);
        const uint32_t count = static_cast<uint32_t>(t.triangles.size() / 3);
        stl.write(reinterpret_cast<const char*>(&count), 4);  // the bench runs on little-endian machines
        for (size_t i = 0; i < t.triangles.size(); i += 3) {
            float facet[12];
            const double* n = &t.normals[static_cast<size_t>(t.triangles[i]) * 3];
            for (int k = 0; k < 3; ++k) facet[k] = static_cast<float>(n[k]);
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 3; ++k)
                    facet[3 + 3 * v + k] = static_cast<float>(t.points[static_cast<size_t>(t.triangles[i + v]) * 3 + k]);
            stl.write(reinterpret_cast<const char*>(facet), sizeof facet);
            stl.write("\0\0", 2);
        }
        return p;
    }();
    return path;
}

void load(benchmark::State& state, const char* name) {
    const std::string path = (folder() / name).string();
    loadEachIteration(state, path);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_HostLoadObj(benchmark::State& state) { load(state, "torus.obj"); }
void BM_HostLoadStl(benchmark::State& state) { load(state, "torus.stl"); }

void BM_ShellData(benchmark::State& state) {
    vexhost::HostModel model;
    model.name = "torus";
    model.typeText = "PRT";
    model.solid = vexhost::readMeshFile((folder() / "torus.obj").string());
    vexhost::ScriptedSession session;
    vexhost::HostSession::setCurrent(&session);
    const ProMdl handle = session.openModel(model);
    const int surface = model.solid->surfaces.front().id;
    for (auto _ : state) {
        Pro_surf_tessellation t{};
        prodb_surface_tessellation(handle, surface, 0.1, 0.5, nullptr, &t);
        CPublishProEData data(handle);
        data.SetTessellation(t.n_facets, t.n_vertices, t.vertices, t.normals, t.facets, t.uv);
        benchmark::DoNotOptimize(data.FaceListLength());
    }
    state.counters["peak_MB"] = peakMegabytes();
    vexhost::HostSession::setCurrent(nullptr);
}

// Runs the host program on NAME, a part of TRIANGLES triangles, once per
// iteration, timed by hand; the peak is the largest of the runs'.
void publish(benchmark::State& state, const char* name, double triangles) {
    const PublishTimes times = publishEachIteration(state, VEX_VEXHOST, (folder() / name).string(),
                                                    (folder() / (std::string(name) + ".rvx")).string());
    state.counters["us_per_triangle"] = times.seconds * 1e6 / (static_cast<double>(state.iterations()) * triangles);
}

constexpr double kTorusTriangles = 2.0 * kAround * kAcross;

void BM_PublishObj(benchmark::State& state) { publish(state, "torus.obj", kTorusTriangles); }
void BM_PublishStl(benchmark::State& state) { publish(state, "torus.stl", kTorusTriangles); }
void BM_PublishDiscFace(benchmark::State& state) { publish(state, "disc-face.obj", kDiscSegments - 2); }
void BM_PublishDiscFan(benchmark::State& state) { publish(state, "disc-fan.obj", kDiscSegments); }
void BM_PublishDiscClosed(benchmark::State& state) { publish(state, "disc-closed.obj", 2.0 * kDiscSegments); }

BENCHMARK(BM_HostLoadObj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HostLoadStl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ShellData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PublishObj)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PublishStl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PublishDiscFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PublishDiscFan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PublishDiscClosed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
