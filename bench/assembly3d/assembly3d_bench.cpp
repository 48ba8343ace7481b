// An assembly of N components (N = 1,000 and 10,000), each placing one of
// five parts of 200 triangles along a row, published whole through the
// assembly publisher. The time of a publish should grow with N, not with
// its square: the counters give the host calls and the time per component.
// The same row of 20,000 components is also read from a model folder whose
// model file places them to 17 digits (about 4 MB), then published; its
// counters add the time the folder took to read.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "addin/AddinModule.h"
#include "addin/Publishers/RVX3DPublisher.h"
#include "bench/publish3d/GeneratedModels.h"
#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
#include "platform/host/ModelFiles.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiScript.h"

namespace {

// Counts the toolkit calls; asks for no argument text, as a host without
// a trace does.
class CountingSession : public vexhost::HostSession {
public:
    int beforeCall(const char* function, const std::string& arguments) override {
        ++calls;
        return HostSession::beforeCall(function, arguments);
    }
    long calls = 0;
};

std::string Folder() { return std::filesystem::temp_directory_path().string() + "/"; }

// COUNT components along the x axis placing five tori of 200 triangles in turn.
std::shared_ptr<vexhost::HostModel> Row(int count) {
    std::vector<std::shared_ptr<vexhost::HostModel>> parts;
    for (int i = 0; i < 5; ++i) parts.push_back(Torus("ring" + std::to_string(i), 10, 10));
    std::vector<vexhost::Feature> components;
    for (int i = 0; i < count; ++i)
        components.push_back(Component(i + 1, parts[static_cast<size_t>(i) % parts.size()], 300.0 * i));
    return Assembly("row" + std::to_string(count), std::move(components));
}

// A model folder of COUNT components placing five OBJ tori of 200
// triangles in turn along a slanted row, each turned a little, every value
// written to 17 digits.
std::string RowFolder(int count) {
    const std::string folder = Folder() + "vexlon-assembly3d-bench-" + std::to_string(count);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 5; ++i) {
        const vexhost::Surface t = Torus("ring" + std::to_string(i), 10, 10)->solid->surfaces.at(0);
        std::ofstream obj(folder + "/ring" + std::to_string(i) + ".obj");
        char line[128];
        for (size_t p = 0; p < t.points.size(); p += 3) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", t.points[p], t.points[p + 1], t.points[p + 2]);
            obj << line;
        }
        for (size_t f = 0; f < t.triangles.size(); f += 3)
            obj << "f " << t.triangles[f] + 1 << ' ' << t.triangles[f + 1] + 1 << ' ' << t.triangles[f + 2] + 1 << "\n";
    }
    std::ofstream model(folder + "/" + vexhost::kModelFileName);
    model << "type = ASM\nname = row" << count << "\n";
    char line[400];
    for (int i = 0; i < count; ++i) {
        const double a = 1e-4 * i, c = std::cos(a), s = std::sin(a);
        std::snprintf(line, sizeof line,
                      "component %d = ring%d.obj %.16e %.16e 0 0 %.16e %.16e 0 0 0 0 1 0 %.16e %.16e 0 1\n", i + 1,
                      i % 5, c, s, -s, c, 300.0 * i + 1.0 / 3.0, 2.0 / 3.0 * i);
        model << line;
    }
    return folder;
}

// Publishes TOP whole once per iteration; the counters per component.
void PublishTimed(benchmark::State& state, const vexhost::HostModel& top, int count) {
    CountingSession session;
    vexhost::HostSession::setCurrent(&session);
    std::ostringstream quiet;
    vexui::setOutput(&quiet, false);
    AFX_MAINTAIN_STATE addinState{AddinModuleState()};
    const ProMdl handle = session.openModel(top);
    const std::string output = Folder() + "vexlon-assembly3d-bench.rvx";
    long calls = 0;
    double seconds = 0;
    for (auto _ : state) {
        PublishOptions options;
        options.openAfterPublish = 0;
        session.calls = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            AssemblyDocumentPublisher publisher(handle, vexplatform::toUtf16(output), &options);
            if (publisher.PublishDoc() != 0) state.SkipWithError("the publish failed");
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        calls = session.calls;
    }
    state.counters["components"] = count;
    state.counters["host_calls_per_component"] = static_cast<double>(calls) / count;
    state.counters["us_per_component"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * count);
    std::filesystem::remove(output);
    vexui::setOutput(nullptr, false);
    vexhost::HostSession::setCurrent(nullptr);
}

void BM_PublishAssemblyOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    PublishTimed(state, *Row(count), count);
}

void BM_PublishModelFileOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string folder = RowFolder(count);
    const auto start = std::chrono::steady_clock::now();
    const vexhost::HostModel top = vexhost::readModelFolder(folder, nullptr, nullptr);
    const double reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (top.solid->features.size() != static_cast<size_t>(count)) state.SkipWithError("components were lost");
    PublishTimed(state, top, count);
    state.counters["model_file_MB"] =
        static_cast<double>(std::filesystem::file_size(folder + "/" + vexhost::kModelFileName)) / 1e6;
    state.counters["read_ms"] = reading * 1e3;
    std::filesystem::remove_all(folder);
}
// Warmed up, so that both sizes are timed in a process whose memory is in
// use already (the smaller one runs many times, the larger one few).
BENCHMARK(BM_PublishAssemblyOf)
    ->Arg(1000)
    ->Arg(10000)
    ->MinWarmUpTime(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PublishModelFileOf)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
