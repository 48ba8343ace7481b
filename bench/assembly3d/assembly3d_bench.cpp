// An assembly of N components (N = 1,000 and 10,000), each placing one of
// five parts of 200 triangles along a row, published whole through the
// assembly publisher. The time of a publish should grow with N, not with
// its square: the counters give the host calls and the time per component.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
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
