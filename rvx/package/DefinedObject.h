#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXToolkit {

class RVXDefinedObjectInstance;

// A thing a section shows (a part, a component, a sheet's drawing), with its
// children, its instances at nodes of the graphics and its properties.
class RVXDefinedObject : public RVXXMLBuildable, public RVXXMLSerializable, public RVXPropertyContainer {
public:
    explicit RVXDefinedObject(const RVXCore::RVXString& id);
    ~RVXDefinedObject() override;

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;
    // The object's id (what references to it use).
    const RVXCore::RVXString& id() const override { return _id; }

    // A new instance of this object at NODE, entered for that node (the
    // caller hands it to an instance container, which owns it).
    RVXDefinedObjectInstance* instance(const RVXCore::RVXString& node);
    RVXDefinedObjectInstance* getInstance(const RVXCore::RVXString& node);
    // Children are not owned; null is ignored.
    void addChild(RVXDefinedObject* child, uint32_t key);
    void addPropertyReference(const char* id);

    void setId(const RVXCore::RVXString& id) { _id = id; }
    const std::vector<RVXCore::RVXString>& propertyReferences() const { return _propertyReferences; }

protected:
    // Appends each child's id and a blank (children without id get one).
    template <typename Children>
    static RVXCore::RVXString _childList(RVXXMLSerializer& serializer, Children& children);
    RVXCore::RVXString _prefix(unsigned flags) const;
    RVXCore::RVXString _id;

private:
    std::vector<RVXCore::RVXString> _propertyReferences;
    RVXCore::RVXWCharKeySkipList<RVXDefinedObjectInstance*> _instances;
    std::multimap<uint32_t, RVXDefinedObject*> _children;
};

// An object standing at one or more nodes of the graphics.
class RVXDefinedObjectInstance : public RVXDefinedObject {
public:
    RVXDefinedObjectInstance();
    RVXDefinedObjectInstance(RVXDefinedObject* object, const RVXCore::RVXString& nodes);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    void addChild(RVXDefinedObjectInstance* child, uint32_t key);

    uint32_t sequence() const { return _sequence; }
    void setSequence(uint32_t sequence) { _sequence = sequence; }
    const RVXCore::RVXString& nodes() const { return _nodes; }
    const RVXCore::RVXString& objectId() const { return _objectId; }
    const std::vector<RVXCore::RVXString>& childIds() const { return _childIds; }
    RVXDefinedObject* object() const { return _object; }

private:
    uint32_t _sequence = 0;
    RVXCore::RVXString _nodes;
    RVXCore::RVXString _objectId;
    std::vector<RVXCore::RVXString> _childIds;
    std::multimap<uint32_t, RVXDefinedObjectInstance*> _instanceChildren;
    RVXDefinedObject* _object = nullptr;
};

// Owns the defined objects of an object definition and the property sets
// they share.
class RVXDefinedObjectContainer {
public:
    RVXDefinedObjectContainer();
    RVXDefinedObjectContainer(const RVXDefinedObjectContainer&) = delete;
    RVXDefinedObjectContainer& operator=(const RVXDefinedObjectContainer&) = delete;
    virtual ~RVXDefinedObjectContainer();

    // Owned from now on; null is ignored.
    void addObject(RVXDefinedObject* object, uint32_t key);
    RVXDefinedObject* findObject(const RVXCore::RVXString& id);
    RVXPropertyContainer& getSharedPropertyContainer() { return _shared; }
    RVXXMLSerializable& objectSerializer() { return _serializer; }

private:
    void _serializeObjects(RVXXMLSerializer& serializer, unsigned flags);

    RVXXMLMemberSerializer<RVXDefinedObjectContainer, &RVXDefinedObjectContainer::_serializeObjects> _serializer;
    RVXCore::RVXWCharKeySkipList<RVXDefinedObject*> _byId;
    RVXPropertyContainer _shared;
    std::multimap<uint32_t, RVXDefinedObject*> _objects;
};

// Owns the instances of an object definition.
class RVXDefinedObjectInstanceContainer {
public:
    RVXDefinedObjectInstanceContainer();
    RVXDefinedObjectInstanceContainer(const RVXDefinedObjectInstanceContainer&) = delete;
    RVXDefinedObjectInstanceContainer& operator=(const RVXDefinedObjectInstanceContainer&) = delete;
    virtual ~RVXDefinedObjectInstanceContainer();

    // Owned from now on; null is ignored.
    void addInstance(RVXDefinedObjectInstance* instance, uint32_t key);
    RVXXMLSerializable& instanceSerializer() { return _serializer; }

private:
    void _serializeInstances(RVXXMLSerializer& serializer, unsigned flags);

    RVXXMLMemberSerializer<RVXDefinedObjectInstanceContainer, &RVXDefinedObjectInstanceContainer::_serializeInstances> _serializer;
    std::multimap<uint32_t, RVXDefinedObjectInstance*> _instances;
};

}  // namespace RVXToolkit
