// The drawing road on one large sheet: a model folder whose only sheet is
// the generated large drawing of the DXF benchmark, published in process
// through the stand-in host. Each iteration is one whole publish; the
// counters split it into the DXF export and load (up to the stream), the
// Y2D stream (units, view and painting) and the rest, which is the package
// write (thumbnail, sections, archive).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "addin/AddinModule.h"
#include "addin/Publishers/RVX2DPublisher.h"
#include "bench/dxf/GeneratedDrawing.h"
#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiScript.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Notes when the Y2D stream of the sheet is begun and finished.
class TimedPublisher : public CRVX2DPublisher {
public:
    using CRVX2DPublisher::CRVX2DPublisher;
    RVXToolkit::RVXGraphicResource* AddY2DResource(RVXToolkit::RVXESheetSection& section,
                                                   std::unique_ptr<RVXToolkit::RVXGraphicResource> resource,
                                                   CSheetConverter& converter, int pass, bool currentOnly,
                                                   int currentSheet) override {
        paintStart = Clock::now();
        RVXToolkit::RVXGraphicResource* graphic = CRVX2DPublisher::AddY2DResource(
            section, std::move(resource), converter, pass, currentOnly, currentSheet);
        paintEnd = Clock::now();
        return graphic;
    }
    Clock::time_point paintStart, paintEnd;
};

void BM_PublishLargeSheet(benchmark::State& state) {
    const Generated& file = generated();
    const std::filesystem::path folder = std::filesystem::path(file.path()).parent_path() / "model";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(file.path(), folder / "sheet1.dxf", std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "vexmodel.txt") << "type = DRW\nname = large\nsheets = 1\n";
    const std::u16string output = vexplatform::toUtf16((folder / "large.rvx").string());

    std::ostream nowhere(nullptr);
    vexui::setOutput(&nowhere, false);
    AFX_MAINTAIN_STATE state_{AddinModuleState()};
    vexhost::FolderSession session;
    vexhost::HostSession::setCurrent(&session);
    const ProMdl model = session.openFolder(folder.string());

    double load = 0, paint = 0, write = 0;
    for (auto _ : state) {
        PublishOptions options;
        options.openAfterPublish = 0;
        TimedPublisher publisher(model, output, &options);
        const Clock::time_point start = Clock::now();
        if (publisher.PublishDoc() != 0) {
            state.SkipWithError("the publish failed");
            break;
        }
        const Clock::time_point end = Clock::now();
        load += Seconds(start, publisher.paintStart);
        paint += Seconds(publisher.paintStart, publisher.paintEnd);
        write += Seconds(publisher.paintEnd, end);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["load_s"] = load / n;
        state.counters["paint_s"] = paint / n;
        state.counters["write_s"] = write / n;
        state.counters["dxf_MB"] = static_cast<double>(file.size()) / 1e6;
        state.counters["rvx_MB"] = static_cast<double>(std::filesystem::file_size(folder / "large.rvx")) / 1e6;
    }
    vexhost::HostSession::setCurrent(nullptr);
    vexui::reset();
}

BENCHMARK(BM_PublishLargeSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
