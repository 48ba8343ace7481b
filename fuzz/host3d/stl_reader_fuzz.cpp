// Reads arbitrary bytes as an STL file, binary or ASCII. Any input must end
// in a part or a MeshError: never a crash, a hang or an allocation beyond
// what the input holds.

#include <cstdint>

#include "platform/host/MeshReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vexhost::readStl(data, size, "fuzz.stl");
    } catch (const vexhost::MeshError&) {
    }
    return 0;
}
