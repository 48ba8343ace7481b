// An assembly of N components (N = 1,000 and 10,000), each placing one of
// five parts of 200 triangles along a row, published whole through the
// assembly publisher. The time of a publish should grow with N, not with
// its square: the counters give the host calls and the time per component.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addin/AddinModule.h"
#include "addin/Publishers/RVX3DPublisher.h"
#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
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

// A torus of AROUND x ACROSS quads whose radii depend on SEED.
std::shared_ptr<vexhost::HostModel> Ring(int seed, int around, int across) {
    auto model = std::make_shared<vexhost::HostModel>();
    model->name = "ring" + std::to_string(seed);
    model->typeText = "PRT";
    model->directory = Folder();
    model->solid = std::make_shared<vexhost::Solid>();
    vexhost::Feature mesh;
    mesh.id = 1;
    mesh.type = vexhost::kFeatureMesh;
    model->solid->features = {mesh};
    vexhost::Surface s;
    s.id = 10;
    s.feature = 1;
    const double big = 10.0 + seed, small = 2.0 + 0.5 * seed;
    for (int i = 0; i < around; ++i) {
        const double a = 2 * M_PI * i / around;
        for (int j = 0; j < across; ++j) {
            const double b = 2 * M_PI * j / across;
            s.points.insert(s.points.end(), {(big + small * std::cos(b)) * std::cos(a),
                                             (big + small * std::cos(b)) * std::sin(a), small * std::sin(b)});
        }
    }
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j) {
            const int p = i * across + j, q = ((i + 1) % around) * across + j;
            const int r = ((i + 1) % around) * across + (j + 1) % across, t = i * across + (j + 1) % across;
            s.triangles.insert(s.triangles.end(), {p, q, r, p, r, t});
        }
    model->solid->surfaces = {s};
    return model;
}

std::shared_ptr<vexhost::HostModel> Row(int count) {
    std::vector<std::shared_ptr<vexhost::HostModel>> parts;
    for (int i = 0; i < 5; ++i) parts.push_back(Ring(i, 10, 10));
    auto top = std::make_shared<vexhost::HostModel>();
    top->name = "row" + std::to_string(count);
    top->typeText = "ASM";
    top->directory = Folder();
    top->solid = std::make_shared<vexhost::Solid>();
    for (int i = 0; i < count; ++i) {
        vexhost::Feature f;
        f.id = i + 1;
        f.type = vexhost::kFeatureComponent;
        f.model = parts[static_cast<size_t>(i) % parts.size()];
        f.placement[3] = {30.0 * i, 0, 0, 1};
        top->solid->features.push_back(f);
    }
    return top;
}

void BM_PublishAssemblyOf(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::shared_ptr<vexhost::HostModel> top = Row(count);
    CountingSession session;
    vexhost::HostSession::setCurrent(&session);
    std::ostringstream quiet;
    vexui::setOutput(&quiet, false);
    AFX_MAINTAIN_STATE addinState{AddinModuleState()};
    const ProMdl handle = session.openModel(*top);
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
// Warmed up, so that both sizes are timed in a process whose memory is in
// use already (the smaller one runs many times, the larger one few).
BENCHMARK(BM_PublishAssemblyOf)
    ->Arg(1000)
    ->Arg(10000)
    ->MinWarmUpTime(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
