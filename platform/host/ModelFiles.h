#pragma once

// The model files of the stand-in host. A model is a folder holding
// "vexmodel.txt" (key = value lines, read one by one: the file may hold up
// to 256 MiB, a line up to 64 KiB), or a single mesh or DXF file.
//
// Drawings (type = DRW): see FolderSession.
// Parts (type = PRT):
//   mesh = FILE              an OBJ or STL file, relative to the folder; none: an empty part
//   units = LENGTH [MASS]    unit names (default "mm kg")
//   material = NAME, density = NUMBER
// Assemblies (type = ASM):
//   units, material and density as for parts, and per component
//   component ID = PATH [16 numbers] [unplaced]
//     PATH: a mesh file, a model folder, or NULLPRT (the host's empty
//     part), relative to the folder; in double quotes when it holds
//     blanks. The numbers are the placement matrix row by row, applied to
//     points as row vectors (translation in the last row; the last column
//     is 0 0 0 1); none: identity. "unplaced": the component is in the
//     assembly but not placed.
// A mesh file is a part named after the file; a DXF file is a one-sheet
// drawing named after the file.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/host/HostSession.h"

namespace vexhost {

// Reads a key the drawing's model file does not know: false when it is
// unknown here too. Throws std::runtime_error naming file and line.
using ModelKeyReader = std::function<bool(const std::string& key, const std::string& value, int line)>;

// Reads FOLDER's model file; keys it does not know itself go to MORE.
HostModel readModelFile(const std::string& folder, std::map<std::string, std::string>* options, int* mode,
                        const ModelKeyReader* more);

// Loads models with their components. One loader serves one model: a file
// reached twice is one model, a folder that reaches itself is refused, and
// two files may not give models of one name and type.
class ModelLoader {
public:
    HostModel folder(const std::string& folder, std::map<std::string, std::string>* options, int* mode);
    HostModel meshFile(const std::string& path);

    // What the host tells its user about the files it read, one line each:
    // "read from outside the model folder: PATH" once for each file of the
    // model (model files, meshes, MTL files, textures) that lies, its
    // symbolic links followed, outside the folder of the model loaded (a
    // mesh file's own folder), and the mesh readers' warnings.
    const std::vector<std::string>& notes() const { return notes_; }

    // Where a fault lies: a file and a line (0: the file as a whole).
    struct Place {
        std::string file;
        int line;
    };
    [[noreturn]] static void fail(const Place& place, const std::string& what);
    // The host's name buffers hold PRO_NAME_SIZE - 1 characters: longer names are refused.
    static void checkNameLength(const std::string& name, const Place& place);

private:
    HostModel readFolder(const std::string& canonical, std::map<std::string, std::string>* options, int* mode);
    std::shared_ptr<HostModel> component(const std::string& path, const std::string& base, const Place& place);
    void claimName(const HostModel& model, const std::string& canonical, const Place& place);
    // Reads the mesh file PATH as the kind of mesh NAME's extension gives
    // (NAME: the name PATH was given by, a link's own), noting it and the
    // files it names.
    std::shared_ptr<Solid> readMesh(const std::string& path, const std::string& name, const Place& place);
    void noteRead(const std::string& path);

    std::vector<std::string> reading_;  // folders being read, outermost first
    std::map<std::string, std::shared_ptr<HostModel>> loaded_;  // by canonical path
    std::map<std::string, std::string> names_;                  // "NAME.TYPE" -> canonical path
    std::shared_ptr<HostModel> nullPart_;
    std::string root_;               // the model's folder, canonical, ending in '/'
    std::set<std::string> outside_;  // files noted as read from outside it
    std::vector<std::string> notes_;
};

}  // namespace vexhost
