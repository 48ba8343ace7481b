/*
 * These helpers turn a model into checkable records and read a written package back. A model's
 * stream is drained into bytes, taking ownership of the stream, and the toolkit's walker then
 * reads those bytes in 100-byte pieces. A callback turns each opcode handler into a Record holding
 * its text or shell options, and tracks segment nesting with a running depth kept in the result.
 * ReadBack parses the package's manifest, reads the first section's descriptor and fills a
 * ListedDefinition, which notes every object and instance before passing it on to its base. The
 * remaining helpers open a model with fixed settings, fill a shell with a tetrahedron and check
 * thrown RVXCore exceptions.
 */
#include "tests/rvx/publisher/PublisherTestSupport.h"

#include <memory>
#include <string>

#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeUserData.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvxcore/RVXUTF8Text.h"

namespace pubtest {

std::vector<uint8_t> Drain(RVXCore::RVXInputStream* stream)
{
    // The unique_ptr deletes the stream on return, and also if a read throws.
    std::unique_ptr<RVXCore::RVXInputStream> owned(stream);
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    // Reads until a call returns 0, appending each chunk in order.
    for (size_t got; (got = owned->read(buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

ReadStream ReadBytes(const std::vector<uint8_t>& bytes)
{
    ReadStream read;
    // The walker reads the copy kept in the result, so the result holds exactly the bytes that
    // were walked.
    read.bytes = bytes;
    BStreamFileToolkit toolkit;
    // The lambda captures the result by reference so it can append records and update the depth as
    // each opcode arrives.
    read.walk = y3dtest::WalkBytes(toolkit, read.bytes, {100}, [&read](BBaseOpcodeHandler& handler, OpcodeStatus) {
        Record record;
        record.opcode = handler.Opcode();
        switch (record.opcode) {
        // Segment opens, includes and style includes all come through the named-segment handler.
        // Each cast depends on this opcode-to-handler pairing.
        case '(':
        case '<':
        case '{':
            record.text = static_cast<TK_Named_Segment&>(handler).name.c_str();
            break;
        case 'U':
            record.text = static_cast<TK_User_Options&>(handler).text.c_str();
            break;
        case ';':
            record.text = static_cast<TK_Comment&>(handler).text.c_str();
            break;
        case 0xE0:
            record.text = static_cast<Y3D_Image&>(handler).name.c_str();
            break;
        case 'S':
            record.options = static_cast<TK_Shell&>(handler).options;
            break;
        }
        // A close is decremented before recording and an open incremented after. For example, "("
        // is recorded at depth 0, its contents at 1 and its ")" at 0 again. Only "(" and ")"
        // change the depth.
        if (record.opcode == ')') --read.depth;
        record.depth = read.depth;
        if (record.opcode == '(') ++read.depth;
        read.records.push_back(record);
    });
    return read;
}

ReadStream ReadModel(RVXToolkit::RVXModel& model)
{
    return ReadBytes(Drain(model.getInputStream()));
}

std::vector<Record> Only(const std::vector<Record>& records, uint8_t opcode)
{
    std::vector<Record> only;
    for (const Record& record : records)
        if (record.opcode == opcode) only.push_back(record);
    return only;
}

void ExpectThrow(const std::function<void()>& call, const char16_t* type, const char16_t* message,
                 const char* function)
{
    try {
        call();
        // Reached only if the call returned normally. Exceptions other than RVXCore ones are not
        // caught and leave this function.
        ADD_FAILURE() << "no exception; expected " << RVXCore::RVXUTF8Text(message);
    } catch (const RVXCore::RVXException& e) {
        EXPECT_EQ(std::u16string(e.type()), type) << RVXCore::RVXUTF8Text(message);
        EXPECT_EQ(std::u16string(e.message), message);
        EXPECT_STREQ(e.function, function);
    }
}

void OpenModel(RVXToolkit::RVXModel& model, bool publishEdges)
{
    model.open(1, 0, nullptr, true, publishEdges, true);
}

void FillTetrahedron(TK_Shell& shell, bool normalsAndParameters)
{
    static const float kPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float kNormals[] = {-1, -1, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float kParameters[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // Four triangles, each written as a vertex count of 3 followed by three point indices, give
    // the 16 entries passed below.
    static const int32_t kFaces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    shell.AssignPoints(4, kPoints);
    if (normalsAndParameters) {
        shell.AssignVertexNormals(kNormals);
        shell.AssignVertexParameters(kParameters);
    }
    shell.AssignFaceList(16, kFaces);
}

void ListedDefinition::receiveObject(RVXToolkit::RVXDefinedObject* object)
{
    objects.push_back(object);
    // Records the object first, then lets the base definition handle it as usual. The instance
    // hook below does the same.
    RVXObjectDefinition::receiveObject(object);
}

void ListedDefinition::receiveInstance(RVXToolkit::RVXDefinedObjectInstance* instance)
{
    instances.push_back(instance);
    RVXObjectDefinition::receiveInstance(instance);
}

RVXToolkit::RVXDefinedObjectInstance* ListedDefinition::atNode(const std::string& node) const
{
    for (RVXToolkit::RVXDefinedObjectInstance* instance : instances)
        if (readtest::Utf8(instance->nodes()) == node) return instance;
    return nullptr;
}

std::unique_ptr<ReadPackage> ReadBack(const std::string& path)
{
    std::unique_ptr<ReadPackage> read(new ReadPackage);
    read->package.entries = readtest::ReadEntries(path);
    read->manifest.reset(new RVXToolkit::RVXManifest(RVXCore::RVXString()));
    read->manifest->setPackageReader(&read->package);
    readtest::TextStream manifest(read->package.entries["manifest.xml"], 1000);
    RVXToolkit::RVXSection::_parseDocument(*read->manifest, manifest);
    // With no section in the manifest, the result keeps a null section and definition, so callers
    // must check before using them.
    if (read->manifest->sections().empty()) return read;
    read->section = read->manifest->sections()[0];
    read->section->readDescriptor(nullptr);
    read->definition.reset(new ListedDefinition(&read->package));
    // The section reads its own object definition into the listing subclass; no resource is
    // passed.
    read->section->getObjectDefinition(read->definition.get(), static_cast<RVXToolkit::RVXResource*>(nullptr));
    return read;
}

}  // namespace pubtest
