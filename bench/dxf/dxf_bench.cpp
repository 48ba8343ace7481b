// Load speed and peak memory of the DXF library on a generated drawing of
// about 35 MB (lines, arcs, lightweight polylines, texts, blocks with
// inserts, dimensions), beside libdxflib parsing the same file.
//
// The file is generated at start-up into a temporary folder. Peak memory is
// the resident high-water mark of a child process that parses the file once.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include "addin/dxf/DxfLibrary.h"
#include "bench/dxf/GeneratedDrawing.h"

namespace {

// Counts what libdxflib reports; it keeps nothing by itself.
class Counter : public DL_CreationAdapter {
public:
    void addLayer(const DL_LayerData&) override { ++count; }
    void addBlock(const DL_BlockData&) override { ++count; }
    void addLine(const DL_LineData&) override { ++count; }
    void addArc(const DL_ArcData&) override { ++count; }
    void addCircle(const DL_CircleData&) override { ++count; }
    void addPolyline(const DL_PolylineData&) override { ++count; }
    void addVertex(const DL_VertexData&) override { ++count; }
    void addText(const DL_TextData&) override { ++count; }
    void addInsert(const DL_InsertData&) override { ++count; }
    void addDimLinear(const DL_DimensionData&, const DL_DimLinearData&) override { ++count; }
    long count = 0;
};

long loadVexlon(const std::string& path) {
    const dxf_drawing drawing = dxf_drawing_create();
    long loaded = dxf_drawing_load(drawing, 0, path.c_str());
    dxf_entity_header header{};
    dxf_entity_record record;
    for (uint32_t flags = DXF_FIRST; dxf_entity_get(drawing, nullptr, &header, &record, flags); flags = DXF_NEXT) {
        ++loaded;
    }
    dxf_drawing_destroy(drawing);
    return loaded;
}

long loadDxflib(const std::string& path) {
    Counter counter;
    DL_Dxf dxf;
    dxf.in(path, &counter);
    return counter.count;
}

// Resident high-water mark, in MB, of a child that runs PARSE once.
double peakMegabytes(const std::function<long(const std::string&)>& parse, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        benchmark::DoNotOptimize(parse(path));
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run(benchmark::State& state, long (*parse)(const std::string&)) {
    const Generated& file = generated();
    long items = 0;
    for (auto _ : state) {
        items = parse(file.path());
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["items"] = static_cast<double>(items);
    state.counters["peak_MB"] = peakMegabytes(parse, file.path());
}

void BM_VexlonDxfLoad(benchmark::State& state) { run(state, loadVexlon); }
void BM_LibdxflibParse(benchmark::State& state) { run(state, loadDxflib); }

BENCHMARK(BM_VexlonDxfLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibdxflibParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
