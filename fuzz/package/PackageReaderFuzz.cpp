// Hands the input to a reader family of the package toolkit as a document,
// then writes what was read back out. Any input must end in a read object
// or an RVXCore exception: never a crash, a leak, a hang or an allocation
// beyond what the input can describe.
//
// VEX_READER_FAMILY: 0 section descriptors (the first byte picks eSheet,
// eBody or global), 1 manifests, 2 object definitions.
#include <cstddef>
#include <cstdint>

#include "rvx/package/GlobalSection.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvx/package/writer/Manifest.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXUUID.h"

namespace {

using namespace RVXToolkit;

// Small limits keep each run short; the bounds themselves are what is tested.
constexpr size_t kSizeLimit = 1 << 20;
constexpr size_t kItemLimit = 5000;

void Parse(RVXXMLCallback& reader, const uint8_t* data, size_t size)
{
    reader.setLimits(kSizeLimit, kItemLimit);
    RVXCore::RVXBufferInputStream stream(data, size);
    RVXSection::_parseDocument(reader, stream);
}

#if VEX_READER_FAMILY != 2
void WriteBack(RVXXMLSerializable& object, unsigned flags)
{
    RVXCore::RVXBufferOutputStream out(4096, 0);
    RVXCore::RVXUUID ids;
    RVXXMLSerializer serializer(ids);
    serializer.attach(out);
    object.serializeXML(serializer, flags);
    serializer.detach();
}
#endif

template <typename Section>
void ReadSection(const uint8_t* data, size_t size)
{
    Section section(u"S", u"", nullptr);
    try {
        Parse(section, data, size);
        WriteBack(section, RVXXMLSerializable::DescriptorMode);
    } catch (const RVXCore::RVXException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#if VEX_READER_FAMILY == 0
    if (size == 0) return 0;
    switch (data[0] % 3) {
    case 0: ReadSection<RVXESheetSection>(data + 1, size - 1); break;
    case 1: ReadSection<RVXEBodySection>(data + 1, size - 1); break;
    default: ReadSection<RVXESheetGlobalSection>(data + 1, size - 1); break;
    }
#elif VEX_READER_FAMILY == 1
    RVXManifest manifest{RVXCore::RVXString()};
    try {
        Parse(manifest, data, size);
        WriteBack(manifest, RVXXMLSerializable::ManifestMode);
    } catch (const RVXCore::RVXException&) {
    }
#else
    RVXObjectDefinition definition(nullptr);
    try {
        Parse(definition, data, size);
    } catch (const RVXCore::RVXException&) {
    }
#endif
    return 0;
}
