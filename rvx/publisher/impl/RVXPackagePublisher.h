#pragma once

// Publishes models into an RVX package: each model becomes an eBody
// section with its source and units, an object definition of its published
// objects and their instances, the Y3D stream as a graphic resource with the
// model's display properties, and its images and fonts; writeOutput writes
// the package file.

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/package/DefinedObject.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/PublishedObject.h"
#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/Section.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvx/publisher/Publisher.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXModel;

class RVXPackagePublisher : public RVXToolkitMemory,
                            public RVXPublisher,
                            public RVXPublishedObject::Visitor,
                            public RVXPropertyVisitor,
                            public RVXEmbeddedFontVisitor {
public:
    // An empty PASSWORD writes an unprotected package.
    RVXPackagePublisher(const RVXCore::RVXFile& file, const RVXCore::RVXString& password,
                        const RVXCore::RVXString& sourceProductVendor, const RVXCore::RVXString& sourceProductName,
                        const RVXCore::RVXString& sourceProductVersion, const RVXCore::RVXString& productVendor,
                        const RVXCore::RVXString& productVersion);
    RVXPackagePublisher(const RVXPackagePublisher&) = delete;
    RVXPackagePublisher& operator=(const RVXPackagePublisher&) = delete;
    // Writes nothing.
    ~RVXPackagePublisher() override;

    // The models published must stay alive until the package is written:
    // their resources read the model's stream file and images.
    void writeOutput() override;
    RVXPublishedObject::Visitor* visitorForObjects() override { return this; }
    RVXPropertyVisitor* visitorForProperties() override { return this; }
    RVXEmbeddedFontVisitor* visitorForFonts() override { return this; }
    void beginPublishable(RVXPublishable* publishable) override;
    void endPublishable(RVXPublishable* publishable) override;

    void visitPublishedObject(RVXPublishedObject* object) override;
    void visitPropertyContainer(RVXPropertyContainer* container) override;
    void visitProperties(RVXPropertyContainer* container) override;
    void visitEmbeddedFont(RVXEmbeddedFont* font) override;

    RVXPackageWriter& packageWriter() { return _writer; }

protected:
    void _preprocessModel(RVXModel& model);
    void _postprocessModel(RVXModel& model);
    // Defines OBJECT (and, first, its parents) in the object definition.
    // An include object gets no instance; any other gets one at the node of
    // its index, which goes to INSTANCE when asked.
    void _definePublishedObject(RVXPublishedObject* object, RVXDefinedObject** definition,
                                RVXDefinedObjectInstance** instance);

private:
    uint32_t _sectionCounter = 0;
    RVXCore::RVXString _sourceProductVendor;
    RVXCore::RVXString _sourceProductName;
    RVXCore::RVXString _sourceProductVersion;
    RVXCore::RVXString _productVendor;
    RVXCore::RVXString _productVersion;
    // Instances that a visit makes at an object's key node: kept alive with
    // the publisher, as the defined objects they belong to refer to them.
    std::vector<std::unique_ptr<RVXDefinedObjectInstance>> _keyInstances;
    RVXPackageWriter _writer;
    std::vector<RVXEmbeddedFont*> _fonts;
    RVXEBodySection* _section = nullptr;
    // Owned until the section takes it.
    RVXObjectDefinitionResource* _objectDefinition = nullptr;
};

}  // namespace RVXToolkit
