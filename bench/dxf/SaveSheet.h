// Saving a loaded drawing as a DXF file, as the DXF library's save does.

#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "addin/dxf/DxfLibrary.h"

// Loads the drawing at DXF once and saves it beside it per iteration;
// reports ITEMS items an iteration and the size of the saved file.
inline void saveDrawing(benchmark::State& state, const std::string& dxf, int64_t items) {
    const dxf_drawing drawing = dxf_drawing_create();
    if (dxf_drawing_load(drawing, 0, dxf.c_str()) != 1) {
        state.SkipWithError("the generated drawing does not load");
        dxf_drawing_destroy(drawing);
        return;
    }
    const std::string saved = std::filesystem::path(dxf).replace_extension(".saved.dxf").string();
    for (auto _ : state) {
        if (dxf_drawing_save(drawing, saved.c_str()) != 1) {
            state.SkipWithError("the drawing does not save");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
    std::error_code error;
    state.counters["saved_MB"] = static_cast<double>(std::filesystem::file_size(saved, error)) / 1e6;
    dxf_drawing_destroy(drawing);
}
