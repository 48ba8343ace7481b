#pragma once

#include <cstdint>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/XMLElementBuilder.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPackageReader;
class RVXSection;
class RVXSectionBuilder;
class RVXProperty;
class RVXInterface;
class RVXDependency;

// Reads a package manifest ("manifest.xml"): the root's version and
// objectId, and the dependencies, interfaces, properties and sections (with
// their source and resources) it lists, each handed to a virtual receive
// operation. Sections are made by the package reader's section builder from
// their type name. A receive operation takes the item and returns it; the
// defaults keep nothing. Provider flags: 0x01 version, 0x02 objectId, 0x04
// dependencies, 0x08 interfaces, 0x10 properties, 0x20 sections.
class RVXManifestReader : public RVXXMLElementCallback {
public:
    RVXManifestReader(RVXPackageReader* reader, uint8_t flags);
    ~RVXManifestReader() override;

    void onStartElement(const char* name, const char** attributes) override;
    void onEndElement(const char* name) override;
    void beginDocument() override;
    void endDocument() override;

    virtual double receiveVersion(double version);
    virtual RVXCore::RVXString receiveObjectId(const RVXCore::RVXString& objectId);
    virtual RVXDependency* receiveDependency(RVXDependency* dependency);
    virtual RVXInterface* receiveInterface(RVXInterface* interface);
    virtual RVXProperty* receiveProperty(RVXProperty* property);
    virtual RVXSection* receiveSection(RVXSection* section);

    void setBuilder(RVXXMLElementBuilder* builder) { _builder = builder ? builder : &_ownBuilder; }
    void setFilter(RVXManifestReader* filter) { _filter = filter; }
    // The package the sections and resources read are bound to.
    void setPackageReader(RVXPackageReader* reader) { _packageReader = reader; }
    RVXPackageReader* packageReader() const { return _packageReader; }

private:
    enum class Collection { None, Dependencies, Interfaces, Properties, Sections };

    RVXSectionBuilder& _sectionBuilder();
    void _deliverCurrent();
    void _dropCurrent();
    template <typename R, typename A>
    R _deliver(R (RVXManifestReader::*receive)(A), R item)
    {
        if (_filter) item = (_filter->*receive)(item);
        return (this->*receive)(item);
    }

    RVXPackageReader* _packageReader;
    RVXXMLElementBuilder _ownBuilder;
    RVXXMLElementBuilder* _builder;
    uint8_t _configuredFlags;
    uint8_t _flags;
    Collection _collection = Collection::None;
    RVXXMLBuildable* _current = nullptr;
    RVXManifestReader* _filter = nullptr;
    // Builds sections when no package reader is given.
    RVXSectionBuilder* _ownSectionBuilder = nullptr;
};

}  // namespace RVXToolkit
