// Reads arbitrary bytes as the model file of a folder that also holds a
// mesh ("a.obj", "b.stl") and a sub-assembly ("sub", which holds the folder
// itself as a component). Any input must end in a model or a
// std::runtime_error naming the fault, and the model must open in a session.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/host/HostSession.h"
#include "platform/host/ModelFiles.h"

namespace {

std::string gFolder;

void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
}

const std::string& folder() {
    if (!gFolder.empty()) return gFolder;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/model_file_fuzz_XXXXXX";
    if (!mkdtemp(&path[0])) std::abort();
    gFolder = path;
    std::atexit(removeFolder);
    std::ofstream(path + "/a.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n";
    std::ofstream(path + "/b.stl") << "solid b\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                      "vertex 0 1 0\nendloop\nendfacet\nendsolid b\n";
    std::filesystem::create_directory(path + "/sub");
    std::ofstream(path + "/sub/vexmodel.txt") << "type = ASM\ncomponent 1 = ../a.obj\ncomponent 2 = ..\n";
    return gFolder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = folder();
    {
        std::ofstream out(dir + "/vexmodel.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        vexhost::HostModel model = vexhost::readModelFolder(dir, nullptr, nullptr);
        vexhost::ScriptedSession session;
        session.openModel(model);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
