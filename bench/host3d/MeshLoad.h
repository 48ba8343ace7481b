#pragma once

// The stand-in host reading a mesh file once per iteration of a benchmark.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/publish3d/MeasuredRun.h"
#include "platform/host/MeshReaders.h"

// Reads PATH once per iteration; sets the counters triangles (the part's)
// and peak_MB (the process's peak resident memory).
inline void loadEachIteration(benchmark::State& state, const std::string& path) {
    size_t triangles = 0;
    for (auto _ : state) {
        const std::shared_ptr<vexhost::Solid> solid = vexhost::readMeshFile(path);
        triangles = 0;
        for (const vexhost::Surface& s : solid->surfaces) triangles += s.triangleCount();
        benchmark::DoNotOptimize(solid.get());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["peak_MB"] = peakMegabytes();
}
