// Reading the text of TEXT and MTEXT entities as the painters read it: the
// value's bytes to wide text, then its codes ("%%" and caret codes, and for
// MTEXT its inline codes, split into lines). The values are of the kinds
// drawings hold: dimension texts, notes, title block fields, a few with
// special characters.
//
// Run: build-release/bench/dxf/dxf_bench --benchmark_filter=Text

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "addin/dxf/DxfPainter.h"

namespace {

const char* const kTexts[] = {
    "12.50",  "%%c25",        "90%%d",           "%%p0.05",      "DETAIL A",    "SCALE 1:10",     "R5",
    "M8x1.25", "%%uSECTION B-B", "Drawn by J. Smith", "2x45%%d",  "100%",        "90%%127",        "A^IB",
    "%%1292.00", "Sheet 1 of 3", "MATERIAL: STEEL S235", "%%%",  "6 HOLES %%c8.5 EQ. SP.", "1.2", "NOTE:",
};

const char* const kMtexts[] = {
    "Line 1\\PLine 2",
    "{\\fArial|b0|i0|c0|p34;Title}\\P{\\H0.7x;subtitle}",
    "\\A1;%%c25\\P\\S+0.1^-0.1;",
    "All dimensions in mm\\Punless stated otherwise\\Pbreak sharp edges",
    "<>",
    "Alpha\\NBeta",
    "Up\\XDown",
    "\\pxqc;{\\C1;RED} note with \\~ no-break",
    "A^JB",
    "plain words of a longer note that runs on for a while without any code in it",
};

void BM_TextCodes(benchmark::State& state) {
    size_t characters = 0;
    for (auto _ : state) {
        for (const char* value : kTexts) {
            bool underscore = false;
            const std::u16string text = dxf_decode_text_codes(dxf_text_to_utf16(value, 1252), &underscore);
            characters += text.size();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (sizeof kTexts / sizeof *kTexts)));
    benchmark::DoNotOptimize(characters);
}

void BM_MtextCodes(benchmark::State& state) {
    size_t characters = 0;
    for (auto _ : state) {
        for (const char* value : kMtexts) {
            for (const dxf_mtext_line& line : dxf_mtext_lines(dxf_text_to_utf16(value, 1252), 1252)) {
                for (const dxf_mtext_run& run : line.runs) {
                    characters += run.text.size() + run.lower.size();
                    benchmark::DoNotOptimize(run.text.data());
                }
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (sizeof kMtexts / sizeof *kMtexts)));
    benchmark::DoNotOptimize(characters);
}

BENCHMARK(BM_TextCodes);
BENCHMARK(BM_MtextCodes);

}  // namespace
