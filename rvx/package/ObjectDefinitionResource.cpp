/*
 * A resource whose XML document is generated from its own objects rather than read from the
 * package. In ObjectDefinitionMode, serializeXML writes the root element with the section's
 * properties, then its objects, then its instances. getInputStream runs that writer into a memory
 * buffer and returns a stream over a copy that the resource keeps. In other modes it acts as a
 * plain resource.
 */
#include "rvx/package/ObjectDefinitionResource.h"

#include <memory>
#include <new>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "rvxcore/RVXUUID.h"

namespace RVXToolkit {

using RVXCore::RVXString;

// Title and href start empty and the mime type is text/xml. The check runs after the base classes
// are built, so an empty name throws from a complete but unused object.
RVXObjectDefinitionResource::RVXObjectDefinitionResource(const RVXString& elementName, const RVXString& role)
    : RVXResource(RVXString(), role, u"text/xml", RVXString()), _elementName(elementName)
{
    if (elementName.bytes() == 0) {
        RVX_THROW(RVXInvalidArgumentException, u"An object definition needs an element name",
                  "RVXToolkit::RVXObjectDefinitionResource::RVXObjectDefinitionResource");
    }
}

RVXObjectDefinitionResource::~RVXObjectDefinitionResource() = default;

void RVXObjectDefinitionResource::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Manifest and descriptor entries come from the plain resource writer.
    if (!(flags & ObjectDefinitionMode)) {
        RVXResource::serializeXML(serializer, flags);
        return;
    }
    RVXString prefix = (flags & DescriptorMode) ? elementPrefix(flags) : RVXString();
    serializer.startElement(_elementName, prefix);
    // Properties are written first, then objects, then instances; each container writes nothing
    // when it is empty.
    propertySerializer().serializeXML(serializer, flags);
    objectSerializer().serializeXML(serializer, flags);
    instanceSerializer().serializeXML(serializer, flags);
    serializer.endElement();
}

RVXCore::RVXInputStream* RVXObjectDefinitionResource::getInputStream(bool)
{
    static const char* const kFunction = "RVXToolkit::RVXObjectDefinitionResource::getInputStream";
    std::unique_ptr<RVXCore::RVXBufferOutputStream> buffer(new (std::nothrow) RVXCore::RVXBufferOutputStream(16384, 0));
    if (!buffer) RVX_THROW(RVXMemoryException, u"Failed to allocate stream", kFunction);
    // Each call uses a fresh generator, but ids filled on objects during an earlier write are
    // kept, so later documents repeat them.
    RVXCore::RVXUUID identifiers;
    std::unique_ptr<RVXXMLSerializer> serializer(new (std::nothrow) RVXXMLSerializer(identifiers));
    if (!serializer) RVX_THROW(RVXMemoryException, u"Failed to allocate serializer", kFunction);
    serializer->attach(*buffer);
    serializeXML(*serializer, ObjectDefinitionMode);
    serializer->detach();

    const char* bytes = static_cast<const char*>(buffer->data());
    // Every call appends another copy. A std::list never moves its elements, so streams handed out
    // earlier stay valid; the memory grows with each call.
    _documents.emplace_back();
    // With no buffer data, the stored document is empty and the stream has zero bytes.
    if (bytes) _documents.back().assign(bytes, bytes + buffer->bytes());
    const std::vector<char>& document = _documents.back();
    RVXCore::RVXInputStream* stream = new (std::nothrow) RVXCore::RVXBufferInputStream(document.data(), document.size());
    if (!stream) RVX_THROW(RVXMemoryException, u"Failed to allocate stream", kFunction);
    return stream;
}

}  // namespace RVXToolkit
