// A wavy sheet of 1000 x 500 quads (10^6 triangles, 501,501 vertices with
// normals and texture coordinates) in one surface of a host part, written
// by the geometry writer into an open model that is then closed: the
// shell arrays, the shell optimisation and compression and zlib. A second
// benchmark converts a 1024 x 1024 PNG texture to JPEG. Each reports the
// process's peak resident memory.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "addin/Publishers/ModelGeometryWriter.h"
#include "addin/Publishers/TextureConversion.h"
#include "platform/host/HostSession.h"
#include "platform/host/Model3D.h"
#include "rvx/publisher/model/Model.h"
#include "rvx/publisher/model/Segment.h"

namespace {

// A grid of 1000 x 500 quads has 1001 x 501 = 501,501 vertices and 2 x 1000 x 500 = 10^6
// triangles.
constexpr int kColumns = 1000, kRows = 500;

// Builds one mesh feature with id 1 and one surface with id 2 that names it through its feature
// field; the points sample z = sin x cos y every 0.1 units.
std::shared_ptr<vexhost::Solid> wavySheet() {
    auto solid = std::make_shared<vexhost::Solid>();
    vexhost::Feature mesh;
    mesh.id = 1;
    mesh.type = vexhost::kFeatureMesh;
    solid->features = {mesh};
    vexhost::Surface s;
    s.id = 2;
    s.feature = 1;
    s.hasAppearance = true;
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c) {
            const double x = c * 0.1, y = r * 0.1, z = std::sin(x) * std::cos(y);
            // The partial derivatives of z = sin x cos y, so (-dx, -dy, 1) over its length is the
            // unit normal; at the origin dx = 1, dy = 0 and the normal is about (-0.707, 0,
            // 0.707).
            const double dx = std::cos(x) * std::cos(y), dy = -std::sin(x) * std::sin(y);
            const double length = std::sqrt(dx * dx + dy * dy + 1);
            s.points.insert(s.points.end(), {x, y, z});
            s.normals.insert(s.normals.end(), {-dx / length, -dy / length, 1 / length});
            // The texture coordinates run from 0 to 1 across the grid, so column 1000 gets u = 1.
            s.uvs.insert(s.uvs.end(), {double(c) / kColumns, double(r) / kRows});
        }
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            // Vertices are numbered row by row: a is (r, c), b is the one to its right, d is the
            // one above in the next row and e is diagonal to a; for r = c = 0 these are 0, 1, 1001
            // and 1002. Each quad becomes two triangles sharing the diagonal a-e.
            const int a = r * (kColumns + 1) + c, b = a + 1, d = a + kColumns + 1, e = d + 1;
            s.triangles.insert(s.triangles.end(), {a, b, e, a, e, d});
        }
    solid->surfaces = {s};
    return solid;
}

// RUSAGE_SELF gives the high-water mark of the whole process so far, so it includes anything
// earlier benchmarks used; ru_maxrss is taken as kilobytes, as Linux reports it.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Hands the geometry writer the model to write into, a chord tolerance of 0.1 and an angle
// tolerance of 0.5, and a texture folder; model must be set before the writer runs.
class Source : public CGeometryWriterSource {
public:
    RVXToolkit::RVXModel* GetRVXModel() override { return model; }
    int GetTessellationTolerances(double& chord, double& angle) override {
        chord = 0.1;
        angle = 0.5;
        return 0;
    }
    std::u16string TextureFolder() override { return u"/tmp/"; }
    RVXToolkit::RVXModel* model = nullptr;
};

void BM_WriteSolid(benchmark::State& state) {
    vexhost::HostModel part;
    part.name = "sheet";
    part.typeText = "PRT";
    part.solid = wavySheet();
    vexhost::ScriptedSession session;
    // The session is made current before the part is opened and is cleared again after the loop.
    vexhost::HostSession::setCurrent(&session);
    const ProMdl handle = session.openModel(part);
    size_t bytes = 0;
    // Each iteration writes into a fresh model: the model opens, then its root segment, then the
    // writer runs; the segment closes before the model. Only the size of the last stream is kept.
    for (auto _ : state) {
        RVXToolkit::RVXModel model(u"", u"", u"");
        Source source;
        source.model = &model;
        model.open(0, 0, nullptr, true, true, true);
        RVXToolkit::RVXSegment root = model.openSegment();
        root.open(nullptr, false);
        CModelGeometryWriter writer(handle, &root, &source, CModelGeometryWriter::kPartDocument, nullptr);
        writer.Write(&source);
        root.close();
        model.close();
        std::unique_ptr<RVXCore::RVXInputStream> stream(model.getInputStream());
        bytes = stream->available();
    }
    state.counters["stream_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = peakMegabytes();
    vexhost::HostSession::setCurrent(nullptr);
}

// A 1024 x 1024 RGB PNG of plasma noise, by ImageMagick's convert.
bool makePng(const std::string& path) {
    const std::string target = "PNG24:" + path;
    // The fixed seed makes the same image on every run; the PNG24 prefix asks for 24-bit RGB.
    const char* argv[] = {"convert", "-size", "1024x1024", "-seed", "7", "plasma:fractal", target.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "convert", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    // Succeeds only if the child process exits normally with status 0.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ConvertTexture(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexlon-geometry-bench";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "plasma.png").string();
    // A PNG left in the folder from an earlier run is reused rather than made again.
    if (!std::filesystem::exists(png) && !makePng(png)) {
        state.SkipWithError("ImageMagick's convert is needed to make the texture");
        return;
    }
    for (auto _ : state) {
        std::string path = png;
        bool converted = false;
        ConvertTextureToJpeg(path, converted, folder.string() + "/");
        if (!converted) state.SkipWithError("conversion failed");
        std::filesystem::remove(path);
    }
    state.counters["peak_MB"] = peakMegabytes();
}

// Both benchmarks run a fixed number of iterations and time them on the wall clock.
BENCHMARK(BM_WriteSolid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ConvertTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
