#pragma once

#include <map>
#include <vector>

#include "rvx/package/Section.h"
#include "rvx/package/reader/ManifestReader.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/utility/Text.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXToolkit {

// The package's table of contents ("manifest.xml"): objectId and version,
// the document interfaces, the package properties and one entry per section
// and global section. Owns the interfaces and the sections registered
// without an owner. Read back, it keeps what its reader part delivers.
class RVXManifest : public RVXManifestReader, public RVXXMLSerializable, public RVXPropertyContainer {
public:
    explicit RVXManifest(const RVXCore::RVXString& objectId);
    ~RVXManifest() override;

    double receiveVersion(double version) override;
    RVXCore::RVXString receiveObjectId(const RVXCore::RVXString& objectId) override;
    RVXDependency* receiveDependency(RVXDependency* dependency) override;
    RVXInterface* receiveInterface(RVXInterface* interface) override;
    RVXProperty* receiveProperty(RVXProperty* property) override;
    RVXSection* receiveSection(RVXSection* section) override;

    virtual void setVersion(double version);
    // UTF-8 text.
    virtual void setObjectId(const char* objectId);
    // The manifest keeps no dependencies: deletes DEPENDENCY, returns null.
    virtual RVXDependency* takeDependency(RVXDependency* dependency);
    // The interface now held: a duplicate objectId deletes INTERFACE and
    // returns the one already held. Null gives null.
    virtual RVXInterface* addInterface(RVXInterface* interface);
    // Adds with ownership; returns PROPERTY.
    virtual RVXProperty* addProperty(RVXProperty* property);
    using RVXPropertyContainer::addProperty;
    virtual RVXSection* addSection(RVXSection* section);

    void notifyOwnerChanged(RVXCore::RVXOwnable& ownable) override;
    void notifyOwnableDeletion(RVXCore::RVXOwnable& ownable) override;

    // Writes the Manifest element; needs at least one interface.
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    double version() const { return _version; }
    const RVXCore::RVXString& objectId() const { return _objectId; }
    const std::vector<RVXSection*>& sections() const { return _sections; }
    const std::vector<RVXSection*>& globalSections() const { return _globalSections; }
    size_t interfaceCount() const;
    // The interface held under OBJECTID, or null.
    RVXInterface* findInterface(const RVXCore::RVXString& objectId);
    RVXSection* findSection(const RVXCore::RVXString& name);
    // The first section registered with TYPE, or null.
    RVXSection* findSectionByType(const RVXCore::RVXString& type);

private:
    double _version = 6.0;
    RVXCore::RVXString _objectId;
    std::vector<RVXSection*> _sections;
    std::vector<RVXSection*> _globalSections;
    RVXCore::RVXWCharKeySkipList<RVXSection*> _byName;
    std::multimap<RVXCore::RVXString, RVXSection*, TextLess> _byType;
    RVXCore::RVXWCharKeySkipList<RVXInterface*> _interfaces;
};

}  // namespace RVXToolkit
