// Painting a loaded drawing into a Y2D file, as one sheet of a publish.

#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "addin/dxf/DxfPainter.h"
#include "y2d/YT_Stream.h"

// Paints DRAWING into the file NAME; the painter's result.
inline int paintSheet(dxf_drawing drawing, const std::u16string& name) {
    YT_Stream stream;
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Write);
    stream.open();
    const int painted = dxf_drawing_paint(drawing, 0, &stream);
    stream.close();
    return painted;
}

// Paints the drawing at DXF into a Y2D file beside it per iteration, at
// drawingScale SCALE (0: the sheet's span over the drawing's larger side);
// reports the entities of its main list, per second too, and the size of
// the Y2D file.
inline void paintDrawing(benchmark::State& state, const std::string& dxf, double scale = 0) {
    const dxf_drawing drawing = dxf_drawing_create();
    if (dxf_drawing_load(drawing, 0, dxf.c_str()) != 1) {
        state.SkipWithError("the generated drawing does not load");
        dxf_drawing_destroy(drawing);
        return;
    }
    long entities = 0;
    dxf_entity_header header{};
    dxf_entity_record record;
    for (uint32_t flags = DXF_FIRST; dxf_entity_get(drawing, nullptr, &header, &record, flags); flags = DXF_NEXT) {
        ++entities;
    }
    drawingScale =
        scale > 0 ? scale : 2727300.041911 / std::max(dxf_drawing_width(drawing), dxf_drawing_height(drawing));
    const std::string path = std::filesystem::path(dxf).replace_extension(".y2d").string();
    const std::u16string name(path.begin(), path.end());
    for (auto _ : state) benchmark::DoNotOptimize(paintSheet(drawing, name));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * entities);
    state.counters["entities"] = static_cast<double>(entities);
    state.counters["entities_per_second"] =
        benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["y2d_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    dxf_drawing_destroy(drawing);
}
