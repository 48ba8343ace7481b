// Loads arbitrary bytes as a DXF file, walks what was loaded, measures it and
// saves it again. Every path must end without a crash, hang or huge
// allocation.

#include <cstdint>
#include <cstdio>
#include <string>

#include "addin/dxf/DxfLibrary.h"
#include "fuzz/dxf/DxfFuzzInput.h"

namespace {

void walk(dxf_drawing drawing, const char* block) {
    dxf_entity_header header{};
    dxf_entity_record record;
    dxf_drawing_data* data = dxf_drawing_pin(drawing);
    for (uint32_t flags = DXF_FIRST; dxf_entity_get(drawing, block, &header, &record, flags) != 0; flags = DXF_NEXT) {
        dxf_bounds bounds;
        dxf_entity_bounds(data, header.kind, &record, &bounds);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dxffuzz::InputFile in(data, size);
    const std::string out = dxffuzz::InputFile::Create();
    if (in.path().empty() || out.empty()) return 0;
    const dxf_drawing drawing = dxf_drawing_create();
    dxf_drawing_load(drawing, 0, in.path().c_str());
    walk(drawing, nullptr);
    dxf_block_record block{};
    for (uint32_t flags = DXF_FIRST; dxf_block_get(drawing, flags, &block) != 0; flags = DXF_NEXT) {
        walk(drawing, block.name);
    }
    dxf_bounds extents;
    dxf_drawing_get_extents(drawing, &extents);
    dxf_drawing_width(drawing);
    dxf_drawing_height(drawing);
    dxf_drawing_save(drawing, out.c_str());
    dxf_drawing_destroy(drawing);
    std::remove(out.c_str());
    return 0;
}
