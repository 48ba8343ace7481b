// Load speed and peak memory of the DXF library on a generated drawing of at
// least 52 MB (every entity kind, a tenth of them texts), beside its floor
// (the bare loop over the file's group pairs) and libdxflib parsing the same
// file.
//
// The file is generated at start-up into a temporary folder. Peak memory is
// the resident high-water mark of a child process that parses the file once;
// base_MB is the same for a child that parses nothing.

#include <benchmark/benchmark.h>

#include <string>

#include <dl_creationadapter.h>
#include <dl_dxf.h>

#include "addin/dxf/DxfLibrary.h"
#include "bench/dxf/GeneratedDrawing.h"
#include "bench/dxf/PeakMemory.h"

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
    void addPoint(const DL_PointData&) override { ++count; }
    void addEllipse(const DL_EllipseData&) override { ++count; }
    void addSpline(const DL_SplineData&) override { ++count; }
    void addKnot(const DL_KnotData&) override { ++count; }
    void addControlPoint(const DL_ControlPointData&) override { ++count; }
    void addSolid(const DL_SolidData&) override { ++count; }
    void addMText(const DL_MTextData&) override { ++count; }
    void addHatch(const DL_HatchData&) override { ++count; }
    void addHatchEdge(const DL_HatchEdgeData&) override { ++count; }
    long count = 0;
};

// The load alone: what the publish road does before painting.
long loadVexlon(const std::string& path) {
    const dxf_drawing drawing = dxf_drawing_create();
    const long loaded = dxf_drawing_load(drawing, 0, path.c_str());
    dxf_drawing_destroy(drawing);
    return loaded == 1 ? 1 : -1;
}

// Entities of the main list after a load, walked through the public reads.
long countLoaded(const std::string& path) {
    const dxf_drawing drawing = dxf_drawing_create();
    long count = 0;
    if (dxf_drawing_load(drawing, 0, path.c_str()) == 1) {
        dxf_entity_header header{};
        dxf_entity_record record;
        for (uint32_t flags = DXF_FIRST; dxf_entity_get(drawing, nullptr, &header, &record, flags); flags = DXF_NEXT)
            ++count;
    }
    dxf_drawing_destroy(drawing);
    return count;
}

long loadDxflib(const std::string& path) {
    Counter counter;
    DL_Dxf dxf;
    dxf.in(path, &counter);
    return counter.count;
}

peak::Register pairs("pairs", barePairLoop);
peak::Register vexlon("vexlon", loadVexlon);
peak::Register dxflib("dxflib", loadDxflib);

void run(benchmark::State& state, const char* job) {
    const Generated& file = generated();
    const peak::Job parse = peak::jobs()[job];
    long items = 0;
    for (auto _ : state) {
        items = parse(file.path());
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.counters["items"] = static_cast<double>(items);
    state.counters["peak_MB"] = peak::megabytes(job, file.path());
    state.counters["base_MB"] = peak::megabytes("nothing", file.path());
}

void BM_BarePairLoop(benchmark::State& state) { run(state, "pairs"); }
void BM_VexlonDxfLoad(benchmark::State& state) {
    run(state, "vexlon");
    state.counters["entities"] = static_cast<double>(countLoaded(generated().path()));
    state.counters["generated"] = static_cast<double>(generated().entities());
}
void BM_LibdxflibParse(benchmark::State& state) { run(state, "dxflib"); }

BENCHMARK(BM_BarePairLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VexlonDxfLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibdxflibParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return peak::main(argc, argv); }
