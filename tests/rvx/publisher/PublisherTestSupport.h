#pragma once

// Helpers of the publisher model tests: the bytes of a model's stream, the
// records read back from them by the toolkit's walker, and checks of the
// exceptions the model throws.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rvx/publisher/model/Model.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXInputStream.h"
#include "rvx/package/DefinedObject.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvx/package/writer/Manifest.h"
#include "tests/rvx/package/ReadTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"

namespace pubtest {

// One record as the walker read it: its opcode, and the text it carries
// (a segment or image name, option or comment text); for a shell its option
// byte.
struct Record {
    uint8_t opcode = 0;
    std::string text;
    uint8_t options = 0;
    int32_t depth = 0;  // segments open around the record
};

struct ReadStream {
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
    y3dtest::WalkResult walk;
    int32_t depth = 0;  // segments left open at the end
};

// Every byte of STREAM; deletes it.
std::vector<uint8_t> Drain(RVXCore::RVXInputStream* stream);

// The closed model's stream, walked in pieces of 100 bytes.
ReadStream ReadModel(RVXToolkit::RVXModel& model);
ReadStream ReadBytes(const std::vector<uint8_t>& bytes);

// The records with OPCODE, in order.
std::vector<Record> Only(const std::vector<Record>& records, uint8_t opcode);

// Expects CALL to throw an RVXCore exception of TYPE with MESSAGE, naming
// FUNCTION.
void ExpectThrow(const std::function<void()>& call, const char16_t* type, const char16_t* message,
                 const char* function);

// Opens MODEL with right-handed, millimetre, no transform, default
// lighting and silhouette edges; PUBLISHEDGES as given.
void OpenModel(RVXToolkit::RVXModel& model, bool publishEdges = false);

// Fills SHELL with a tetrahedron (with normals and parameters when asked).
void FillTetrahedron(TK_Shell& shell, bool normalsAndParameters);

// An object definition read back that also lists its objects and instances
// in document order.
class ListedDefinition : public RVXToolkit::RVXObjectDefinition {
public:
    explicit ListedDefinition(RVXToolkit::RVXPackageReader* reader) : RVXToolkit::RVXObjectDefinition(reader) {}
    void receiveObject(RVXToolkit::RVXDefinedObject* object) override;
    void receiveInstance(RVXToolkit::RVXDefinedObjectInstance* instance) override;

    std::vector<RVXToolkit::RVXDefinedObject*> objects;
    std::vector<RVXToolkit::RVXDefinedObjectInstance*> instances;

    // The instance at NODE, or null.
    RVXToolkit::RVXDefinedObjectInstance* atNode(const std::string& node) const;
};

// An unprotected package read back with the package reader: the manifest,
// the first section's descriptor and its object definition.
struct ReadPackage {
    readtest::MemoryPackage package;
    std::unique_ptr<RVXToolkit::RVXManifest> manifest;
    RVXToolkit::RVXSection* section = nullptr;
    std::unique_ptr<ListedDefinition> definition;
};
std::unique_ptr<ReadPackage> ReadBack(const std::string& path);

}  // namespace pubtest
