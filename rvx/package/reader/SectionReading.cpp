// The reading side of sections and global sections: factories, descriptor
// and object definition reading, and what the sections keep of a descriptor.
#include <memory>
#include <new>
#include <vector>

#include "rvx/package/GlobalSection.h"
#include "rvx/package/Section.h"
#include "rvx/package/reader/ObjectDefinitionReader.h"
#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXInputStream.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Allocates a section for a factory; FUNCTION names the factory.
template <typename Make>
RVXSection* MakeSection(const char* function, Make make)
{
    // make allocates with nothrow new, and a null result becomes an RVXMemoryException naming
    // FUNCTION, so the factories never return null.
    RVXSection* made = make();
    if (!made) throw RVXCore::RVXMemoryException(u"Failed to allocate new section", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    return made;
}

// Parses the stream of RESOURCE with READER; the stream is deleted after.
template <typename Reader>
void ParseResource(Reader& reader, RVXResource& resource)
{
    // The unique_ptr frees the stream after parsing, and also when parsing throws.
    std::unique_ptr<RVXCore::RVXInputStream> stream(resource.getInputStream(false));
    if (!stream) RVX_THROW(RVXDoesNotExistException, u"The resource has no content to read", "RVXToolkit::RVXSection::_parseDocument");
    RVXSection::_parseDocument(reader, *stream);
}

// A record delivered to a section: HELD becomes a copy of it (the one it
// replaces is freed), the delivered one is freed, and null goes back.
template <typename Record>
Record* KeepCopy(Record*& held, Record* delivered, const char* function)
{
    // A null delivery changes nothing.
    if (!delivered) return nullptr;
    // From here the delivered record is owned, and it is freed on return or if the copy throws.
    std::unique_ptr<Record> owned(delivered);
    Record* copy = new (std::nothrow) Record(*delivered);
    // If allocation fails, HELD is left as it was.
    if (!copy) throw RVXCore::RVXMemoryException(u"Failed to allocate record", function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    delete held;
    held = copy;
    // Null goes back so that, when this section is another reader's filter, that reader receives
    // null and not the freed record.
    return nullptr;
}

}  // namespace

// Factories -----------------------------------------------------------------

RVXSection::Factory::Factory(const RVXString& type) : _type(type) {}

RVXSection::Factory::~Factory() = default;

// The base factory makes a plain section carrying whatever type it is given.
RVXSection* RVXSection::Factory::build(const RVXString& type, const RVXString& name, const RVXString& title,
                                       RVXPackageReader* reader)
{
    return MakeSection("RVXToolkit::RVXSection::Factory::build",
                       [&] { return new (std::nothrow) RVXSection(type, name, title, reader); });
}

RVXSection* RVXSection::Factory::build(const RVXString& name, const RVXString& title, RVXPackageReader* reader)
{
    // Uses the type this factory was created with.
    return build(_type, name, title, reader);
}

// Each derived factory passes its section type to the base and builds its own section class.
RVXESheetSection::Factory::Factory() : RVXSection::Factory(RVXSectionType::ESheet) {}

RVXSection* RVXESheetSection::Factory::build(const RVXString& name, const RVXString& title, RVXPackageReader* reader)
{
    return MakeSection("RVXToolkit::RVXESheetSection::Factory::build",
                       [&] { return new (std::nothrow) RVXESheetSection(name, title, reader); });
}

RVXEBodySection::Factory::Factory() : RVXSection::Factory(RVXSectionType::EBody) {}

RVXSection* RVXEBodySection::Factory::build(const RVXString& name, const RVXString& title, RVXPackageReader* reader)
{
    return MakeSection("RVXToolkit::RVXEBodySection::Factory::build",
                       [&] { return new (std::nothrow) RVXEBodySection(name, title, reader); });
}

RVXESheetGlobalSection::Factory::Factory() : RVXGlobalSection::Factory(RVXSectionType::ESheetGlobal) {}

RVXSection* RVXESheetGlobalSection::Factory::build(const RVXString& name, const RVXString& title,
                                                   RVXPackageReader* reader)
{
    return MakeSection("RVXToolkit::RVXESheetGlobalSection::Factory::build",
                       [&] { return new (std::nothrow) RVXESheetGlobalSection(name, title, reader); });
}

RVXEBodyGlobalSection::Factory::Factory() : RVXGlobalSection::Factory(RVXSectionType::EBodyGlobal) {}

RVXSection* RVXEBodyGlobalSection::Factory::build(const RVXString& name, const RVXString& title,
                                                  RVXPackageReader* reader)
{
    return MakeSection("RVXToolkit::RVXEBodyGlobalSection::Factory::build",
                       [&] { return new (std::nothrow) RVXEBodyGlobalSection(name, title, reader); });
}

// Descriptors ---------------------------------------------------------------

void RVXSection::readDescriptor(RVXSectionDescriptorReader* reader, RVXCore::RVXInputStream* stream)
{
    if (!reader) RVX_THROW(RVXInvalidArgumentException, u"A section descriptor reader interface must be provided", "RVXToolkit::RVXSection::readDescriptor");
    if (!stream) RVX_THROW(RVXInvalidArgumentException, u"No descriptor stream provided", "RVXToolkit::RVXSection::readDescriptor");
    // The stream is parsed as given and is not deleted here.
    _parseDocument(*reader, *stream);
}

void RVXSection::readDescriptor(RVXSectionDescriptorReader* reader, RVXResource* resource)
{
    if (!reader) RVX_THROW(RVXInvalidArgumentException, u"A section descriptor reader interface must be provided", "RVXToolkit::RVXSection::readDescriptor");
    if (!resource) RVX_THROW(RVXInvalidArgumentException, u"No descriptor resource provided", "RVXToolkit::RVXSection::readDescriptor");
    // A descriptor may name its own href: the resource being read stays.
    struct Reading {
        RVXResource*& slot;
        RVXResource* previous;
        // Restores the outer value on return and on throw, so each nested descriptor read sees its
        // own resource.
        ~Reading() { slot = previous; }
    } reading{_readingResource, _readingResource};
    // While this is set, _keepResource drops a delivered resource whose href leads back to this
    // one, and _replacing will not remove it.
    _readingResource = resource;
    ParseResource(*reader, *resource);
}

RVXResource* RVXSection::readDescriptor(RVXSectionDescriptorReader* reader)
{
    // A null reader falls back to the section's own descriptor reader.
    if (!reader) reader = _ownDescriptorReader();
    if (!reader) RVX_THROW(RVXInvalidArgumentException, u"A section descriptor reader interface must be provided", "RVXToolkit::RVXSection::readDescriptor");
    // Only the first resource with the Descriptor role is read.
    std::unique_ptr<ResourceIterator> found(findResourcesByRole(RVXRole::Descriptor));
    if (!found || !found->valid()) RVX_THROW(RVXDoesNotExistException, u"This section does not have a descriptor", "RVXToolkit::RVXSection::readDescriptor");
    RVXResource* descriptor = found->get();
    // The iterator is released before parsing, because parsing can add and remove this section's
    // resources.
    found.reset();
    readDescriptor(reader, descriptor);
    return descriptor;
}

// Object definitions --------------------------------------------------------

void RVXSection::getObjectDefinition(RVXObjectDefinitionReader* reader, RVXCore::RVXInputStream* stream)
{
    if (!reader) RVX_THROW(RVXInvalidArgumentException, u"An object definition reader must be provided", "RVXToolkit::RVXSection::getObjectDefinition");
    if (!stream) RVX_THROW(RVXInvalidArgumentException, u"No object definition stream provided", "RVXToolkit::RVXSection::getObjectDefinition");
    _parseDocument(*reader, *stream);
}

void RVXSection::getObjectDefinition(RVXObjectDefinitionReader* reader, RVXResource* resource)
{
    if (!reader) RVX_THROW(RVXInvalidArgumentException, u"An object definition reader must be provided", "RVXToolkit::RVXSection::getObjectDefinition");
    if (resource) {
        // A resource that is given must carry the ObjectDefinition role; otherwise
        // RVXTypeMismatchException is thrown.
        if (!TextEquals(resource->role(), RVXRole::ObjectDefinition)) {
            RVX_THROW(RVXTypeMismatchException, u"Resource provided is not an object definition", "RVXToolkit::RVXSection::getObjectDefinition");
        }
        ParseResource(*reader, *resource);
        return;
    }
    // With no resource given, every ObjectDefinition resource is collected before any is parsed,
    // and each is then parsed with the same reader in iteration order.
    std::vector<RVXResource*> definitions;
    std::unique_ptr<ResourceIterator> found(findResourcesByRole(RVXRole::ObjectDefinition));
    for (; found && found->valid(); found->next()) definitions.push_back(found->get());
    found.reset();
    if (definitions.empty()) RVX_THROW(RVXDoesNotExistException, u"This section does not have a object definition", "RVXToolkit::RVXSection::getObjectDefinition");
    for (RVXResource* definition : definitions) ParseResource(*reader, *definition);
}

RVXObjectDefinition* RVXSection::getObjectDefinition()
{
    // The definition is built over the package source and is itself the reader that the definition
    // resources are parsed into.
    std::unique_ptr<RVXObjectDefinition> definition(new (std::nothrow) RVXObjectDefinition(packageSource()));
    if (!definition) RVX_THROW(RVXMemoryException, u"Failed to allocate instance tree", "RVXToolkit::RVXSection::getObjectDefinition");
    // The cast picks the resource overload, which reads all object definition resources; a bare
    // nullptr could not choose between the two overloads.
    getObjectDefinition(definition.get(), static_cast<RVXResource*>(nullptr));
    // The unique_ptr frees the definition if parsing throws; the caller owns the result.
    return definition.release();
}

// What a section keeps --------------------------------------------------------

RVXProperty* RVXSection::_keepProperty(RVXProperty* property)
{
    // Null is ignored. The same pointer goes back, so a reader after this one in the delivery
    // receives it too.
    if (property) addProperty(property, true);
    return property;
}

RVXResource* RVXSection::_keepResource(RVXResource* resource)
{
    if (!resource) return nullptr;
    // A resource whose href finds the descriptor being read is that descriptor listing itself. It
    // is deleted and null goes back, so the resource already held stays.
    if (_readingResource && findResourceByHREF(resource->href()) == _readingResource) {
        delete resource;
        return nullptr;
    }
    addResource(resource, true, true, true, nullptr);
    return resource;
}

template <typename T>
T* RVXSection::_replacing(T* built)
{
    // Runs when a resource element starts: an older resource with the same href is removed so the
    // one being built replaces it, unless the older one is the built one itself or the descriptor
    // being read.
    RVXResource* held = findResourceByHREF(built->href());
    if (held && held != built && held != _readingResource) removeResource(held, true);
    return built;
}

RVXResource* RVXSection::buildResource(const char** attributes, RVXPackageReader* reader)
{
    // Each of these builds as the element builder does and then applies _replacing.
    return _replacing(RVXXMLElementBuilder::buildResource(attributes, reader));
}

RVXFontResource* RVXSection::buildFontResource(const char** attributes, RVXPackageReader* reader)
{
    return _replacing(RVXXMLElementBuilder::buildFontResource(attributes, reader));
}

RVXImageResource* RVXSection::buildImageResource(const char** attributes, RVXPackageReader* reader)
{
    return _replacing(RVXXMLElementBuilder::buildImageResource(attributes, reader));
}

RVXGraphicResource* RVXSection::buildGraphicResource(const char** attributes, RVXPackageReader* reader)
{
    return _replacing(RVXXMLElementBuilder::buildGraphicResource(attributes, reader));
}

RVXString RVXESheetSection::receiveObjectId(const RVXString& objectId)
{
    // Each scalar receive operation stores the value and hands it back unchanged for the next
    // reader in the delivery.
    setObjectId(objectId);
    return objectId;
}

double RVXESheetSection::receiveOrder(double plotOrder)
{
    setPlotOrder(plotOrder);
    return plotOrder;
}

uint32_t RVXESheetSection::receiveColor(uint32_t color)
{
    _color = color;
    return color;
}

RVXPaper* RVXESheetSection::receivePaper(RVXPaper* paper)
{
    // The section keeps a copy and frees the delivered paper, as KeepCopy does.
    return KeepCopy(_paper, paper, "RVXToolkit::RVXESheetSection::receivePaper");
}

double RVXEBodySection::receiveOrder(double plotOrder)
{
    setPlotOrder(plotOrder);
    return plotOrder;
}

RVXUnits* RVXEBodySection::receiveUnits(RVXUnits* units)
{
    // The section keeps a copy of the units and frees the delivered ones.
    return KeepCopy(_units, units, "RVXToolkit::RVXEBodySection::receiveUnits");
}

}  // namespace RVXToolkit
