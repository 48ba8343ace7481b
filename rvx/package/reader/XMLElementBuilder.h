#pragma once

#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/XMLBuildable.h"

namespace RVXToolkit {

class RVXPackageReader;
class RVXResource;
class RVXFontResource;
class RVXImageResource;
class RVXGraphicResource;
class RVXBookmark;
class RVXDefinedObject;
class RVXDefinedObjectInstance;
class RVXInterface;
class RVXPaper;
class RVXProperty;
class RVXSource;
class RVXUnits;

// A dependency listed by a manifest; it carries nothing.
class RVXDependency : public RVXToolkitMemory, public RVXXMLBuildable {
public:
    void parseAttributeList(const char** attributes) override;
};

// Makes the toolkit object for an element met while reading: allocates it
// and lets it fill itself from the element's attributes. Each object
// returned is new and the caller's. Resources are bound to READER, through
// which they later open their bytes.
class RVXXMLElementBuilder : public RVXToolkitMemory {
public:
    virtual ~RVXXMLElementBuilder() = default;

    virtual RVXResource* buildResource(const char** attributes, RVXPackageReader* reader);
    virtual RVXFontResource* buildFontResource(const char** attributes, RVXPackageReader* reader);
    virtual RVXImageResource* buildImageResource(const char** attributes, RVXPackageReader* reader);
    virtual RVXGraphicResource* buildGraphicResource(const char** attributes, RVXPackageReader* reader);
    virtual RVXBookmark* buildBookmark(const char** attributes);
    virtual RVXDefinedObject* buildDefinedObject(const char** attributes);
    virtual RVXDefinedObjectInstance* buildDefinedObjectInstance(const char** attributes, unsigned sequence);
    virtual RVXDependency* buildDependency(const char** attributes);
    virtual RVXInterface* buildInterface(const char** attributes);
    virtual RVXPaper* buildPaper(const char** attributes);
    virtual RVXProperty* buildProperty(const char** attributes);
    virtual RVXSource* buildSource(const char** attributes);
    virtual RVXUnits* buildUnits(const char** attributes);
};

}  // namespace RVXToolkit
