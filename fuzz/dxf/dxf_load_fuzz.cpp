// Loads arbitrary bytes as a DXF file, walks what was loaded, measures it and
// saves it again. Every path must end without a crash, hang or huge
// allocation.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "addin/dxf/DxfLibrary.h"

namespace {

std::string tempPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/dxf_fuzz_" + tag + "_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::string();
    close(fd);
    return path;
}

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
    const std::string in = tempPath("in");
    const std::string out = tempPath("out");
    if (in.empty() || out.empty()) return 0;
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const dxf_drawing drawing = dxf_drawing_create();
    dxf_drawing_load(drawing, 0, in.c_str());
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
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
