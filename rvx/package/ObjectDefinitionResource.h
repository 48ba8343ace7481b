#pragma once

#include <list>
#include <vector>

#include "rvx/package/DefinedObject.h"
#include "rvx/package/Resource.h"

namespace RVXToolkit {

// The object definitions of a section, stored as a stand-alone XML document
// (root element PageObjectDefinition or SpaceObjectDefinition).
class RVXObjectDefinitionResource : public RVXResource,
                                    public RVXDefinedObjectContainer,
                                    public RVXDefinedObjectInstanceContainer {
public:
    // An empty ELEMENTNAME is refused: the document needs a root element.
    RVXObjectDefinitionResource(const RVXCore::RVXString& elementName, const RVXCore::RVXString& role);
    ~RVXObjectDefinitionResource() override;

    // A new stream over the document, written afresh with identifiers of its
    // own; the caller deletes the stream, the bytes live with the resource.
    RVXCore::RVXInputStream* getInputStream(bool shared = false) override;
    // With ObjectDefinitionMode the document; otherwise the resource's
    // manifest and descriptor entries.
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& elementName() const { return _elementName; }

private:
    RVXCore::RVXString _elementName;
    std::list<std::vector<char>> _documents;
};

}  // namespace RVXToolkit
