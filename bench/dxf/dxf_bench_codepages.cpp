// Publishing 10,000 TEXTs whose values are not UTF-8, read in the drawing's
// code page: Hebrew in ANSI_1255 and Japanese in ANSI_932, each beside its
// twin that holds the same bytes in an ANSI_1252 drawing (read by the
// built-in Windows-1252 table). Each value is a title block field of its
// own (its number differs). Each run loads a drawing and publishes its
// sheet as the drawing road does (frame, scale, Y2D file); the best of
// three runs is reported.
//
// With DXF_BENCH_SHEETS naming a folder, the drawings are written there
// (texts_1255.dxf, texts_1255_as_1252.dxf, texts_932.dxf,
// texts_932_as_1252.dxf) and kept, so that a whole publish of them through
// vexhost can be measured, by builds of other revisions too.
//
// Run: build-rel/bench/dxf/dxf_bench --benchmark_filter=CodePage
// Instructions of a whole publish: DXF_BENCH_SHEETS=DIR dxf_bench
//   --benchmark_filter=CodePage, then valgrind --tool=callgrind
//   build-rel/platform/vexhost --overwrite --output OUT.rvx DIR/FILE.dxf

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/dxf/DxfGroups.h"
#include "bench/dxf/LoadAndPublish.h"

namespace {

constexpr long kCodePageTexts = 10000;

struct CodePageSheet {
    const char* file;
    const char* codePage;
    const char* value;  // a printf format of the value's bytes, given the text's number
    const char* label;
};

// "שרטוט מס' N שלום" in Windows-1255; "図面番号 N 図面" in Shift-JIS.
#define VEX_HEBREW "\xF9\xF8\xE8\xE5\xE8 \xEE\xF1' %ld \xF9\xEC\xE5\xED"
#define VEX_JAPANESE "\x90\x7D\x96\xCA\x94\xD4\x8D\x86 %ld \x90\x7D\x96\xCA"
const CodePageSheet kCodePageSheets[] = {
    {"texts_1255.dxf", "ANSI_1255", VEX_HEBREW, "10,000 TEXTs, Hebrew in ANSI_1255"},
    {"texts_1255_as_1252.dxf", "ANSI_1252", VEX_HEBREW, "10,000 TEXTs, the same bytes in ANSI_1252"},
    {"texts_932.dxf", "ANSI_932", VEX_JAPANESE, "10,000 TEXTs, Japanese in ANSI_932"},
    {"texts_932_as_1252.dxf", "ANSI_1252", VEX_JAPANESE, "10,000 TEXTs, the same bytes in ANSI_1252"},
};
#undef VEX_HEBREW
#undef VEX_JAPANESE

// The drawing of SHEET: 10,000 TEXTs of height 1, 100 a row in cells of
// 20 x 10.
class CodePageDrawing : DxfGroupWriter {
public:
    CodePageDrawing(const std::string& path, const CodePageSheet& sheet) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) std::abort();
        header(2000, 1000, sheet.codePage);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        char value[128];
        for (long i = 0; i < kCodePageTexts; ++i) {
            std::snprintf(value, sizeof value, sheet.value, i);
            g(0, "TEXT"), g(8, "0"), gr(10, 20.0 * static_cast<double>(i % 100));
            gr(20, 10.0 * static_cast<double>(i / 100)), gr(30, 0), gr(40, 1), g(1, value);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }
};

// The drawings, written once per process: into DXF_BENCH_SHEETS and
// kept, else into a temporary folder removed at exit.
class CodePageSheets {
public:
    CodePageSheets() {
        for (const CodePageSheet& sheet : kCodePageSheets) CodePageDrawing(folder_.path() + "/" + sheet.file, sheet);
    }
    std::string path(int sheet) const { return folder_.path() + "/" + kCodePageSheets[sheet].file; }

private:
    SheetFolder folder_{"/tmp/dxf_codepages_XXXXXX"};
};

const CodePageSheets& codePageSheets() {
    static const CodePageSheets sheets;
    return sheets;
}

peak::Register codePageJob("codepages", loadAndPublish);

void BM_PublishCodePageTexts(benchmark::State& state) {
    const int sheet = static_cast<int>(state.range(0));
    reportBestOfThree(state, codePageSheets().path(sheet), kCodePageTexts, "text", "codepages");
    state.SetLabel(kCodePageSheets[sheet].label);
}

BENCHMARK(BM_PublishCodePageTexts)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
