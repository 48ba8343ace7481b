// One OBJ face of many corners, read by the stand-in host and published by
// the host program: a star of 100,000 corners (50,000 points on a circle of
// radius 100 between as many on one of radius 40) and a ring of as many
// written across a bridge (round a circle of radius 100 back to its first
// corner, across to one of radius 40, round it the other way and back)
// against a round face of as many corners, and a round face of 2,000,000
// corners. The round faces' corners are written with every digit a double
// holds, so that they stay convex (and are split into a fan); the star is
// not convex and is cut into triangles that stay inside it, the ring, which
// touches itself along its bridge, into triangles that cover it round its
// hole. The same ring with a bridge of corners of its own (in through three
// corners, out through three others on the same line), turned about
// (1, 2, 3) by 37 degrees and about (3, -1, 2) by 71 degrees, at 10,000 and
// 100,000 corners: turned, its bridge's corners miss each other's edges by
// the last bits and it is cut on its snapped copy. The load stages time
// the reader alone;
// the publish stages the whole host program, with its peak resident memory
// and the package's size. VEXHOST in the environment names another host
// program to publish with (an older build, for comparison).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/host3d/MeshLoad.h"
#include "bench/publish3d/MeasuredRun.h"
#include "platform/host/MeshReaders.h"

namespace {

constexpr int kStarCorners = 100000;
constexpr int kBigRoundCorners = 2000000;

// One face of N corners around the origin in the plane z = 0: a round
// one, or a star whose every second corner lies at 0.4 of the radius.
void writeFace(const std::filesystem::path& path, int n, bool star) {
    std::ofstream obj(path);
    char line[128];
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double r = star && i % 2 ? 40.0 : 100.0;
        std::snprintf(line, sizeof line, "v %.17g %.17g 0\n", r * std::cos(a), r * std::sin(a));
        obj << line;
    }
    obj << "f";
    for (int i = 1; i <= n; ++i) obj << ' ' << i;
    obj << "\n";
}

// A ring of N corners in the plane z = 0: N / 2 - 1 on a circle of radius
// 100 and as many on one of radius 40, each circle closed by its first
// corner again.
void writeRing(const std::filesystem::path& path, int n) {
    std::ofstream obj(path);
    char line[128];
    const int perCircle = n / 2 - 1;
    for (int circle = 0; circle < 2; ++circle)
        for (int i = 0; i < perCircle; ++i) {
            const double a = (circle ? -2 : 2) * M_PI * i / perCircle, r = circle ? 40.0 : 100.0;
            std::snprintf(line, sizeof line, "v %.17g %.17g 0\n", r * std::cos(a), r * std::sin(a));
            obj << line;
        }
    obj << "f";
    for (int circle = 0; circle < 2; ++circle) {
        const int first = 1 + circle * perCircle;
        for (int i = 0; i < perCircle; ++i) obj << ' ' << first + i;
        obj << ' ' << first;
    }
    obj << "\n";
}

// P turned about (1, 2, 3) by 37 degrees, then about (3, -1, 2) by 71.
std::array<double, 3> turned(std::array<double, 3> p) {
    const double axes[2][3] = {{1, 2, 3}, {3, -1, 2}}, degrees[2] = {37, 71};
    for (int t = 0; t < 2; ++t) {
        double k[3];
        const double length = std::sqrt(axes[t][0] * axes[t][0] + axes[t][1] * axes[t][1] + axes[t][2] * axes[t][2]);
        for (int i = 0; i < 3; ++i) k[i] = axes[t][i] / length;
        const double c = std::cos(degrees[t] * M_PI / 180), s = std::sin(degrees[t] * M_PI / 180);
        const double dot = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
        const double cross[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
        for (int i = 0; i < 3; ++i) p[i] = p[i] * c + cross[i] * s + k[i] * dot * (1 - c);
    }
    return p;
}

// A ring of N corners as writeRing writes it, its bridge from (100, 0) to
// (40, 0) in through corners at x = 85, 70 and 55 and out through corners
// at x = 47.5, 62.5 and 77.5, turned.
void writeTurnedRing(const std::filesystem::path& path, int n) {
    std::ofstream obj(path);
    char line[160];
    const int perCircle = (n - 8) / 2;
    auto vertex = [&](double x, double y) {
        const std::array<double, 3> p = turned({x, y, 0});
        std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p[0], p[1], p[2]);
        obj << line;
    };
    for (int circle = 0; circle < 2; ++circle)
        for (int i = 0; i < perCircle; ++i) {
            const double a = (circle ? -2 : 2) * M_PI * i / perCircle, r = circle ? 40.0 : 100.0;
            vertex(r * std::cos(a), r * std::sin(a));
        }
    for (const double x : {85.0, 70.0, 55.0, 47.5, 62.5, 77.5}) vertex(x, 0);
    const int bridge = 2 * perCircle + 1;  // the first bridge corner's number
    obj << "f";
    for (int i = 0; i < perCircle; ++i) obj << ' ' << 1 + i;
    obj << " 1 " << bridge << ' ' << bridge + 1 << ' ' << bridge + 2;
    for (int i = 0; i < perCircle; ++i) obj << ' ' << 1 + perCircle + i;
    obj << ' ' << 1 + perCircle << ' ' << bridge + 3 << ' ' << bridge + 4 << ' ' << bridge + 5 << "\n";
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "vexlon-host3d-faces-bench";
        std::filesystem::create_directories(p);
        writeFace(p / "star.obj", kStarCorners, true);
        writeRing(p / "ring.obj", kStarCorners);
        writeTurnedRing(p / "ring-turned-10k.obj", 10000);
        writeTurnedRing(p / "ring-turned.obj", kStarCorners);
        writeFace(p / "round.obj", kStarCorners, false);
        writeFace(p / "round-big.obj", kBigRoundCorners, false);
        return p;
    }();
    return path;
}

void load(benchmark::State& state, const char* name) { loadEachIteration(state, (folder() / name).string()); }

// Runs the host program on NAME once per iteration; cpu_s is the runs'
// mean processor time (which a loaded machine disturbs less).
void publish(benchmark::State& state, const char* name) {
    const PublishTimes times = publishEachIteration(state, VEX_VEXHOST, (folder() / name).string(),
                                                    (folder() / (std::string(name) + ".rvx")).string());
    state.counters["cpu_s"] = times.cpuSeconds / static_cast<double>(state.iterations());
}

void BM_LoadStarFace(benchmark::State& state) { load(state, "star.obj"); }
void BM_LoadRingFace(benchmark::State& state) { load(state, "ring.obj"); }
void BM_LoadTurnedRingFace10k(benchmark::State& state) { load(state, "ring-turned-10k.obj"); }
void BM_LoadTurnedRingFace(benchmark::State& state) { load(state, "ring-turned.obj"); }
void BM_LoadRoundFace(benchmark::State& state) { load(state, "round.obj"); }
void BM_LoadBigRoundFace(benchmark::State& state) { load(state, "round-big.obj"); }
void BM_PublishStarFace(benchmark::State& state) { publish(state, "star.obj"); }
void BM_PublishRingFace(benchmark::State& state) { publish(state, "ring.obj"); }
void BM_PublishTurnedRingFace(benchmark::State& state) { publish(state, "ring-turned.obj"); }
void BM_PublishRoundFace(benchmark::State& state) { publish(state, "round.obj"); }
void BM_PublishBigRoundFace(benchmark::State& state) { publish(state, "round-big.obj"); }

BENCHMARK(BM_LoadStarFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadRingFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadTurnedRingFace10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_LoadTurnedRingFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadRoundFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadBigRoundFace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PublishStarFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PublishRingFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PublishTurnedRingFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PublishRoundFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PublishBigRoundFace)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
