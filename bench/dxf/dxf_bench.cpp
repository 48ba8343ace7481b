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

namespace {

class Generated {
public:
    Generated() {
        char folder[] = "/tmp/dxf_bench_XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        folder_ = folder;
        path_ = folder_ + "/large.dxf";
        write();
        size_ = std::filesystem::file_size(path_);
    }
    ~Generated() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }

private:
    void write() {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        std::mt19937 random(42);
        std::uniform_real_distribution<double> coordinate(0, 1000);
        auto g = [&](int code, const char* value) { std::fprintf(f, "%d\r\n%s\r\n", code, value); };
        auto gi = [&](int code, long value) { std::fprintf(f, "%d\r\n%ld\r\n", code, value); };
        auto gr = [&](int code, double value) { std::fprintf(f, "%d\r\n%.3f\r\n", code, value); };
        auto xy = [&](int code) {
            gr(code, coordinate(random));
            gr(code + 10, coordinate(random));
        };
        auto layer = [&](int i) {
            char name[16];
            std::snprintf(name, sizeof name, "L%d", i % 10);
            g(8, name);
        };

        g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015");
        g(9, "$EXTMIN"), gr(10, 0), gr(20, 0), gr(30, 0), g(9, "$EXTMAX"), gr(10, 1000), gr(20, 1000), gr(30, 0);
        g(9, "$INSUNITS"), gi(70, 4), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "TABLES");
        g(0, "TABLE"), g(2, "LTYPE"), gi(70, 1);
        g(0, "LTYPE"), g(2, "CONTINUOUS"), gi(70, 0), g(3, "Solid line"), gi(72, 65), gi(73, 0), gr(40, 0);
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "LAYER"), gi(70, 11);
        g(0, "LAYER"), g(2, "0"), gi(70, 0), gi(62, 7), g(6, "CONTINUOUS");
        for (int i = 0; i < 10; ++i) {
            g(0, "LAYER"), layer(i), gi(70, 0), gi(62, i + 1), g(6, "CONTINUOUS");
        }
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "STYLE"), gi(70, 1);
        g(0, "STYLE"), g(2, "STANDARD"), gi(70, 0), gr(40, 0), gr(41, 1), gr(42, 2.5), g(3, "txt");
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "DIMSTYLE"), gi(70, 1);
        g(0, "DIMSTYLE"), g(2, "STANDARD"), gi(70, 0), gr(41, 2.5), gr(42, 0.625), gr(44, 1.25), gr(140, 2.5);
        gr(147, 0.625), gi(77, 1), g(6, "ClosedFilled"), g(7, "ClosedFilled");
        g(0, "ENDTAB"), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "BLOCKS");
        for (int b = 0; b < 200; ++b) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d", b);
            g(0, "BLOCK"), g(8, "0"), g(2, name), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0), g(3, name);
            for (int i = 0; i < 10; ++i) {
                g(0, "LINE"), layer(i), xy(10), gr(30, 0), xy(11), gr(31, 0);
            }
            g(0, "CIRCLE"), g(8, "0"), xy(10), gr(30, 0), gr(40, 5);
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "ENTITIES");
        for (int i = 0; i < 100000; ++i) {
            g(0, "LINE"), layer(i), xy(10), gr(30, 0), xy(11), gr(31, 0);
        }
        for (int i = 0; i < 100000; ++i) {
            g(0, "ARC"), layer(i), xy(10), gr(30, 0), gr(40, 10), gr(50, 15), gr(51, 270);
        }
        for (int i = 0; i < 100000; ++i) {
            g(0, "LWPOLYLINE"), layer(i), gi(90, 4), gi(70, 0);
            for (int k = 0; k < 4; ++k) xy(10);
        }
        for (int i = 0; i < 10000; ++i) {
            g(0, "TEXT"), layer(i), xy(10), gr(30, 0), gr(40, 2.5), g(1, "Sample text"), g(7, "STANDARD");
        }
        for (int i = 0; i < 5000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d", i % 200);
            g(0, "INSERT"), layer(i), g(2, name), xy(10), gr(30, 0), gr(41, 1), gr(42, 1), gr(50, 0);
        }
        // Dimensions without a block: the library draws one for each.
        for (int i = 0; i < 2000; ++i) {
            g(0, "DIMENSION"), layer(i), g(3, "STANDARD"), xy(10), gr(30, 0), xy(13), gr(33, 0), xy(14);
            gr(34, 0), gr(53, 0), gi(70, 0), g(1, "12.5");
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f) != 0) std::abort();
    }

    std::string folder_;
    std::string path_;
    uint64_t size_ = 0;
};

const Generated& generated() {
    static Generated file;
    return file;
}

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
