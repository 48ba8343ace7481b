// The drawing road on one large sheet: a model folder whose only sheet is the
// generated large drawing of the DXF benchmark, published in process through
// the stand-in host; and the same for a sheet of 20,000 rounded rectangles
// and slots drawn with bulged edges, beside its twin drawn with LINE and ARC
// entities, and for a cutting sheet of 100,000 ARCs. Each iteration is one
// whole publish; the counters split it into the DXF export and load (up to
// the stream), the Y2D stream (units, view, frame and painting) and the rest,
// which is the package write (thumbnail, sections, archive). peak_MB is the
// resident high-water mark of a fresh process that publishes once.
//
// Beside it, the floors of the same work: the bare loop over the DXF file's
// group pairs, whole-buffer deflate of the sheet's Y2D bytes by libdeflate at
// the level package entries use, and writing the deflated bytes to a file.
// Painting is work of its own with no floor.

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "addin/AddinModule.h"
#include "addin/Publishers/RVX2DPublisher.h"
#include "bench/dxf/CncArcs.h"
#include "bench/dxf/GeneratedDrawing.h"
#include "bench/dxf/PeakMemory.h"
#include "bench/dxf/RoundedParts.h"
#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"
#include "platform/ui/UiScript.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The level of libdeflate that package entries are deflated at.
constexpr int kPackageLevel = 7;

// Notes when the Y2D stream of the sheet is begun and finished and its size,
// and keeps the stream's bytes when asked to.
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
        const std::string path = vexplatform::toUtf8(converter.GetY2DFileName(pass, currentOnly, currentSheet));
        std::error_code unknown;
        y2dSize = std::filesystem::file_size(path, unknown);
        if (y2d) {
            std::ifstream in(path, std::ios::binary);
            y2d->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return graphic;
    }
    Clock::time_point paintStart, paintEnd;
    uintmax_t y2dSize = 0;
    std::vector<char>* y2d = nullptr;
};

// A model folder beside the drawing DXF, its one sheet that drawing.
std::filesystem::path modelFolder(const std::string& dxf) {
    const std::filesystem::path folder = std::filesystem::path(dxf).parent_path() / "model";
    if (!std::filesystem::exists(folder / "vexmodel.txt")) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(dxf, folder / "sheet1.dxf", std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "vexmodel.txt") << "type = DRW\nname = large\nsheets = 1\n";
    }
    return folder;
}

std::filesystem::path modelFolder() { return modelFolder(generated().path()); }

// A host session on the model folder for the lifetime of the object.
class Session {
public:
    explicit Session(const std::filesystem::path& folder) : nowhere_(nullptr) {
        vexui::setOutput(&nowhere_, false);
        vexhost::HostSession::setCurrent(&session_);
        model = session_.openFolder(folder.string());
    }
    ~Session() {
        vexhost::HostSession::setCurrent(nullptr);
        vexui::reset();
    }
    ProMdl model = nullptr;

private:
    std::ostream nowhere_;
    AFX_MAINTAIN_STATE state_{AddinModuleState()};
    vexhost::FolderSession session_;
};

// One publish of the model in FOLDER into large.rvx there; 0 on success.
long publishFolder(const std::string& folder) {
    Session session(folder);
    PublishOptions options;
    options.openAfterPublish = 0;
    TimedPublisher publisher(session.model,
                             vexplatform::toUtf16((std::filesystem::path(folder) / "large.rvx").string()), &options);
    return publisher.PublishDoc() == 0 ? 0 : -1;
}

peak::Register publishJob("publish", publishFolder);

// Publishes the one sheet of FOLDER per iteration, with the counters below.
void publishSheet(benchmark::State& state, const std::filesystem::path& folder, double dxfMegabytes) {
    const std::u16string output = vexplatform::toUtf16((folder / "large.rvx").string());
    Session session(folder);
    double load = 0, paint = 0, write = 0;
    uintmax_t y2dSize = 0;
    for (auto _ : state) {
        PublishOptions options;
        options.openAfterPublish = 0;
        TimedPublisher publisher(session.model, output, &options);
        const Clock::time_point start = Clock::now();
        if (publisher.PublishDoc() != 0) {
            state.SkipWithError("the publish failed");
            break;
        }
        const Clock::time_point end = Clock::now();
        load += Seconds(start, publisher.paintStart);
        paint += Seconds(publisher.paintStart, publisher.paintEnd);
        write += Seconds(publisher.paintEnd, end);
        y2dSize = publisher.y2dSize;
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["load_s"] = load / n;
        state.counters["paint_s"] = paint / n;
        state.counters["write_s"] = write / n;
        state.counters["dxf_MB"] = dxfMegabytes;
        state.counters["y2d_MB"] = static_cast<double>(y2dSize) / 1e6;
        state.counters["rvx_MB"] = static_cast<double>(std::filesystem::file_size(folder / "large.rvx")) / 1e6;
        state.counters["peak_MB"] = peak::megabytes("publish", folder.string());
    }
}

void BM_PublishLargeSheet(benchmark::State& state) {
    publishSheet(state, modelFolder(), static_cast<double>(generated().size()) / 1e6);
}

BENCHMARK(BM_PublishLargeSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The 20,000 rounded rectangles and slots as bulged LWPOLYLINEs (0),
// their twin of LINE and ARC entities (1), solid hatches of line and arc
// edges (2) and their twin of bulged polyline paths (3).
void BM_PublishRoundedParts(benchmark::State& state) {
    const std::string& dxf = roundedParts(static_cast<int>(state.range(0))).path();
    publishSheet(state, modelFolder(dxf), static_cast<double>(std::filesystem::file_size(dxf)) / 1e6);
    state.SetLabel(roundedPartsLabel(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_PublishRoundedParts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// A cutting sheet of 100,000 ARCs as CNC programs write them.
void BM_PublishCncArcs(benchmark::State& state) {
    const std::string& dxf = cncArcs().path();
    publishSheet(state, modelFolder(dxf), static_cast<double>(std::filesystem::file_size(dxf)) / 1e6);
}

BENCHMARK(BM_PublishCncArcs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The sheet's Y2D bytes, as one publish writes them.
const std::vector<char>& sheetY2D() {
    static const std::vector<char> bytes = [] {
        std::vector<char> y2d;
        const std::filesystem::path folder = modelFolder();
        Session session(folder);
        PublishOptions options;
        options.openAfterPublish = 0;
        TimedPublisher publisher(session.model, vexplatform::toUtf16((folder / "large.rvx").string()), &options);
        publisher.y2d = &y2d;
        publisher.PublishDoc();
        return y2d;
    }();
    return bytes;
}

void BM_PublishFloors(benchmark::State& state) {
    const std::vector<char>& y2d = sheetY2D();
    if (y2d.empty()) {
        state.SkipWithError("no Y2D bytes");
        return;
    }
    const std::string dxf = generated().path();
    const std::string out = (modelFolder() / "floor.bin").string();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kPackageLevel);
    std::vector<char> deflated(libdeflate_deflate_compress_bound(compressor, y2d.size()));
    double pairs = 0, deflate = 0, write = 0;
    size_t packed = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(barePairLoop(dxf));
        const Clock::time_point parsed = Clock::now();
        packed = libdeflate_deflate_compress(compressor, y2d.data(), y2d.size(), deflated.data(), deflated.size());
        const Clock::time_point compressed = Clock::now();
        std::FILE* f = std::fopen(out.c_str(), "wb");
        std::fwrite(deflated.data(), 1, packed, f);
        std::fclose(f);
        const Clock::time_point written = Clock::now();
        pairs += Seconds(start, parsed);
        deflate += Seconds(parsed, compressed);
        write += Seconds(compressed, written);
    }
    libdeflate_free_compressor(compressor);
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["pairs_s"] = pairs / n;
        state.counters["deflate_s"] = deflate / n;
        state.counters["write_s"] = write / n;
        state.counters["y2d_MB"] = static_cast<double>(y2d.size()) / 1e6;
        state.counters["deflated_MB"] = static_cast<double>(packed) / 1e6;
    }
}

BENCHMARK(BM_PublishFloors)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return peak::main(argc, argv); }
