// The part and assembly roads on generated models held by the stand-in
// host: a torus part of 1000 x 500 quads (10^6 triangles, with normals),
// and an assembly placing a 100 x 50 torus (10^4 triangles) 100 times, with
// a sub-assembly holding one more. Each run publishes into a fresh package
// and reports its stages and the process's peak resident memory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "addin/AddinModule.h"
#include "addin/Publishers/PartAssemblyWriters.h"
#include "addin/Publishers/RVX3DPublisher.h"
#include "bench/publish3d/GeneratedModels.h"
#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiScript.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes; it is the high-water
// mark of this whole process, so it also holds the static models and anything an earlier benchmark
// in the same run touched.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Publishes MODEL stage by stage as the road does.
template <typename Publisher, typename Writer>
void PublishStages(benchmark::State& state, const vexhost::HostModel& model, const char* rootName) {
    // The session is made current before the model is opened and stays current for every publish;
    // it is cleared at the end.
    vexhost::HostSession session;
    vexhost::HostSession::setCurrent(&session);
    // Text the UI writes goes into this stream and is dropped; the output is reset at the end.
    std::ostringstream quiet;
    vexui::setOutput(&quiet, false);
    AFX_MAINTAIN_STATE addinState{AddinModuleState()};
    // The model is opened once, outside the timed loop; each iteration builds a fresh publisher on
    // the same handle and rewrites the same package path.
    const ProMdl handle = session.openModel(model);
    const std::string output = (std::filesystem::temp_directory_path() / "vexlon-publish3d-bench.rvx").string();
    double setUp = 0, walk = 0, finish = 0;
    for (auto _ : state) {
        PublishOptions options;
        options.openAfterPublish = 0;
        Publisher publisher(handle, vexplatform::toUtf16(output), &options);
        // Three stages are timed apart: setting up the model, walking it into an open root
        // segment, and finishing the package.
        const Clock::time_point t0 = Clock::now();
        publisher.SetUpModel();
        const Clock::time_point t1 = Clock::now();
        RVXToolkit::RVXSegment root = publisher.GetRVXModel()->openSegment();
        const RVXCore::RVXString name(vexplatform::toUtf16(rootName).c_str());
        // An empty root name, as the part passes, opens the root unnamed; the assembly passes its
        // own name.
        root.open(*rootName ? &name : nullptr, false);
        if (Writer(&publisher, &root).Write() != 0) state.SkipWithError("the walk failed");
        root.close();
        const Clock::time_point t2 = Clock::now();
        if (publisher.FinishModel() != 0) state.SkipWithError("the package was not written");
        const Clock::time_point t3 = Clock::now();
        setUp += Seconds(t0, t1);
        walk += Seconds(t1, t2);
        finish += Seconds(t2, t3);
    }
    // Each stage is averaged over the iterations; the package measured is the one the last
    // iteration left, and file_size throws if it is missing.
    const double runs = static_cast<double>(state.iterations());
    state.counters["setup_s"] = setUp / runs;
    state.counters["walk_s"] = walk / runs;
    state.counters["close_write_s"] = finish / runs;
    state.counters["package_MB"] = std::filesystem::file_size(output) / 1e6;
    state.counters["peak_MB"] = PeakMegabytes();
    std::filesystem::remove(output);
    vexui::setOutput(nullptr, false);
    vexhost::HostSession::setCurrent(nullptr);
}

void BM_PublishPart(benchmark::State& state) {
    // Static, so the torus is generated once, before timing, and kept across repetitions: 1000 x
    // 500 quads at two triangles each gives the 10^6 triangles reported.
    static const std::shared_ptr<vexhost::HostModel> part = Torus("torus", 1000, 500);
    PublishStages<PartDocumentPublisher, RVXxPartWriter>(state, *part, "");
    state.counters["triangles"] = 1e6;
}
BENCHMARK(BM_PublishPart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishAssembly(benchmark::State& state) {
    static const std::shared_ptr<vexhost::HostModel> top = [] {
        auto ring = Torus("ring", 100, 50);
        auto pin = Torus("pin", 100, 50);
        std::vector<vexhost::Feature> components;
        // Components 1 to 100 share one ring model at x = 0, 300, ..., 29700; component 200 places
        // the sub-assembly holding the pin at x = -300.
        for (int i = 0; i < 100; ++i) components.push_back(Component(i + 1, ring, 300.0 * i));
        components.push_back(Component(200, Assembly("sub", {Component(201, pin, 0)}), -300));
        return Assembly("rack", components);
    }();
    PublishStages<AssemblyDocumentPublisher, RVXxAssemblyWriter>(state, *top, "rack.ASM.1");
}
BENCHMARK(BM_PublishAssembly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
