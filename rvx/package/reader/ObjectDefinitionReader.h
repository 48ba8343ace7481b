#pragma once

#include <cstdint>
#include <vector>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/XMLElementBuilder.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXStringKeySkipList.h"

namespace RVXToolkit {

class RVXPackageReader;
class RVXProperty;
class RVXDefinedObject;
class RVXDefinedObjectInstance;

// Reads object definition documents (PageObjectDefinition,
// SpaceObjectDefinition or ObjectDefinition roots): shared property sets,
// defined objects and instances, each with its own properties, handed to
// virtual receive operations. The receive operations take what they are
// given; the defaults free it. Provider flags: 0x01 root version, 0x02
// property sets and the properties of objects and instances, 0x04 objects,
// 0x08 instances.
class RVXObjectDefinitionReader : public RVXXMLElementCallback {
public:
    using References = std::vector<RVXCore::RVXString>;
    using Properties = std::vector<RVXProperty*>;

    RVXObjectDefinitionReader(RVXPackageReader* reader, uint8_t flags);
    ~RVXObjectDefinitionReader() override;

    void onStartElement(const char* name, const char** attributes) override;
    void onEndElement(const char* name) override;
    void beginDocument() override;
    void endDocument() override;

    virtual void receiveVersion(double version);
    // REFERENCES and PROPERTIES (either may be null) become the receiver's.
    virtual void receiveProperties(const RVXCore::RVXString& id, References* references, Properties* properties);
    virtual void receiveObject(RVXDefinedObject* object);
    virtual void receiveInstance(RVXDefinedObjectInstance* instance);

    void setBuilder(RVXXMLElementBuilder* builder) { _builder = builder ? builder : &_ownBuilder; }
    // Instance elements met over the reader's lifetime.
    unsigned instanceSequence() const { return _instanceCounter; }

    // Frees an array of properties and the properties in it.
    static void DeleteProperties(Properties* properties);

private:
    enum class Collection { None, PropertySet, Objects, Instances };

    void _dropCurrent();

    RVXPackageReader* _packageReader;
    RVXXMLElementBuilder _ownBuilder;
    RVXXMLElementBuilder* _builder;
    uint8_t _configuredFlags;
    uint8_t _flags;
    Collection _collection = Collection::None;
    unsigned _instanceCounter = 0;
    RVXCore::RVXString _currentId;
    RVXDefinedObject* _currentObject = nullptr;
    References* _currentReferences = nullptr;
    Properties* _currentProperties = nullptr;
};

// The object definitions of a section, read from one or more documents:
// property sets by id (a set referenced before it is defined is made empty
// and filled later), defined objects and instances by id. Owns all of them.
class RVXObjectDefinition : public RVXToolkitMemory, public RVXObjectDefinitionReader {
public:
    struct _tPropertySet {
        Properties* properties = nullptr;           // owned with the properties in it
        std::vector<_tPropertySet*> referencedSets;  // not owned
    };

    explicit RVXObjectDefinition(RVXPackageReader* reader);
    ~RVXObjectDefinition() override;

    void receiveVersion(double version) override;
    void receiveProperties(const RVXCore::RVXString& id, References* references, Properties* properties) override;
    void receiveObject(RVXDefinedObject* object) override;
    void receiveInstance(RVXDefinedObjectInstance* instance) override;

    double version() const { return _version; }
    _tPropertySet* findPropertySet(const RVXCore::RVXString& id);
    RVXDefinedObject* findObject(const RVXCore::RVXString& id);
    RVXDefinedObjectInstance* findInstance(const RVXCore::RVXString& id);
    uint32_t propertySetCount() { return _propertySets.size(); }
    uint32_t objectCount() { return _objects.size(); }
    uint32_t instanceCount() { return _instances.size(); }

private:
    // The set recorded under ID, made empty when there is none yet.
    _tPropertySet* _recordedSet(const RVXCore::RVXString& id);

    double _version = 0;
    RVXCore::RVXStringKeySkipList<_tPropertySet*> _propertySets;
    RVXCore::RVXStringKeySkipList<RVXDefinedObject*> _objects;
    RVXCore::RVXStringKeySkipList<RVXDefinedObjectInstance*> _instances;
};

}  // namespace RVXToolkit
