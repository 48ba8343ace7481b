// Reads arbitrary bytes as an OBJ file; the bytes after a line "%%mtl" are
// the text of every MTL file it names, and every texture it names exists.
// Any input must end in a part or a MeshError: never a crash, a hang or an
// allocation beyond what the input describes.

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/host/MeshReaders.h"

namespace {

class FuzzMaterials : public vexhost::MaterialSource {
public:
    explicit FuzzMaterials(std::string text) : text_(std::move(text)) {}
    bool read(const std::string& name, std::string& text, std::string& path, std::string&) override {
        path = name;
        text = text_;
        return true;
    }
    bool texture(const std::string& name, std::string& path, std::string&) override {
        path = "/fuzz/" + name;
        return true;
    }

private:
    std::string text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n%%mtl\n");
    std::istringstream obj(input.substr(0, split));
    FuzzMaterials materials(split == std::string::npos ? std::string() : input.substr(split + 7));
    vexhost::MeshReport report;
    try {
        vexhost::readObj(obj, materials, "fuzz.obj", &report);
    } catch (const vexhost::MeshError&) {
    }
    return 0;
}
