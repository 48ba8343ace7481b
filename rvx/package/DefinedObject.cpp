/*
 * Reads and writes defined objects and their instances as XML elements, and keeps the containers
 * that own them. Writing an object emits an Object element with its id, a blank-separated list of
 * its children's ids and then its properties. Writing an instance adds the object it stands for
 * and its nodes. Ids that are still empty are filled from the serializer while writing, so
 * serializing changes the objects. An id filled this way stays the same on later writes. Each
 * container deletes what it holds. The object container indexes by id only the objects that
 * already have one when they are added.
 */
#include "rvx/package/DefinedObject.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// An identifier for an instance read without one: unique within the process
// (a high-resolution clock reading and a counter).
RVXString GeneratedInstanceId()
{
    // Shared by every call in the process; the pre-increment makes the first id end in 00000001,
    // and the value wraps after 2^32 calls.
    static std::atomic<uint32_t> counter{0};
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // With ticks 0x1A2B and counter 1 this gives "0000000000001A2B-00000001". The counter keeps
    // two calls within the same clock tick apart.
    return FormatText("%016llX-%08X", static_cast<unsigned long long>(ticks), unsigned(++counter));
}

}  // namespace

// The id may be empty; it is then filled when the object is written.
RVXDefinedObject::RVXDefinedObject(const RVXString& id) : _id(id) {}

RVXDefinedObject::~RVXDefinedObject() = default;

void RVXDefinedObject::parseAttributeList(const char** attributes)
{
    // A null attribute array throws rather than leaving the object half-read.
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXDefinedObject::parseAttributeList");
    static const char* const kNames[] = {"id"};
    // Only "id" is looked for, under any prefix, so the name index the callback receives is not
    // needed.
    ForEachAttribute(attributes, kNames, 1, kAllPrefixes, [&](size_t, const char* value) { _id.assign(value); });
}

RVXString RVXDefinedObject::_prefix(unsigned flags) const
{
    // Element prefixes apply only in descriptor mode; other modes write unprefixed names.
    return (flags & DescriptorMode) ? elementPrefix(flags) : RVXString();
}

// A multimap yields entries in ascending key order, with equal keys in insertion order. Children
// "a" and "b" give "a b ", including the trailing blank. A child without an id gets one from the
// serializer here and keeps it.
template <typename Children>
RVXString RVXDefinedObject::_childList(RVXXMLSerializer& serializer, Children& children)
{
    RVXString text;
    for (auto& entry : children) {
        if (entry.second->_id.bytes() == 0) entry.second->_id = serializer.nextUUID(true);
        text.append(entry.second->_id);
        text.append(u" ");
    }
    return text;
}

// Only the object's own id is written as it stands, possibly empty. _serializeObjects fills it
// before calling this, but instance() does not. The children list may assign ids to children as a
// side effect.
void RVXDefinedObject::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    serializer.startElement(u"Object", _prefix(flags));
    serializer.addAttribute(u"id", _id);
    serializer.addAttribute(u"children", _childList(serializer, _children));
    propertySerializer().serializeXML(serializer, flags);
    serializer.endElement();
}

// The instance is registered under its node string and records this object as its source. It
// starts with an empty id, which is filled when it is parsed or written. This object never deletes
// it.
RVXDefinedObjectInstance* RVXDefinedObject::instance(const RVXString& node)
{
    if (node.bytes() == 0) RVX_THROW(RVXInvalidArgumentException, u"Instance node must be specified", "RVXToolkit::RVXDefinedObject::instance");
    RVXDefinedObjectInstance* made = new (std::nothrow) RVXDefinedObjectInstance(this, node);
    if (!made) RVX_THROW(RVXMemoryException, u"Failed to allocate instance", "RVXToolkit::RVXDefinedObject::instance");
    _instances.insert(made->nodes().chars(), made, true);
    return made;
}

// Looks up an instance made by instance() for exactly NODE; returns null when there is none.
RVXDefinedObjectInstance* RVXDefinedObject::getInstance(const RVXString& node)
{
    if (node.bytes() == 0) RVX_THROW(RVXInvalidArgumentException, u"Instance node must be specified", "RVXToolkit::RVXDefinedObject::getInstance");
    RVXDefinedObjectInstance** found = _instances.find(node.chars());
    return found ? *found : nullptr;
}

// Several children may share a key; the pointer is kept but not owned.
void RVXDefinedObject::addChild(RVXDefinedObject* child, uint32_t key)
{
    if (child) _children.emplace(key, child);
}

// The text is copied into the list; null is skipped.
void RVXDefinedObject::addPropertyReference(const char* id)
{
    if (id) _propertyReferences.emplace_back(id);
}

// Used when an instance is built from parsed XML: it has no object pointer, and its fields come
// from parseAttributeList.
RVXDefinedObjectInstance::RVXDefinedObjectInstance() : RVXDefinedObject(RVXString()) {}

RVXDefinedObjectInstance::RVXDefinedObjectInstance(RVXDefinedObject* object, const RVXString& nodes)
    : RVXDefinedObject(RVXString()), _nodes(nodes), _object(object)
{
}

// Kept apart from the base class's children, and written by the instance's own serializeXML. This
// declaration hides the base addChild, so on an instance only instance children can be added.
void RVXDefinedObjectInstance::addChild(RVXDefinedObjectInstance* child, uint32_t key)
{
    if (child) _instanceChildren.emplace(key, child);
}

// The base pass runs first: it throws on null and reads "id". "children" ids are only stored as
// text; they are not resolved to instances here. For example, "c1 c2" stores "c1" and then "c2".
void RVXDefinedObjectInstance::parseAttributeList(const char** attributes)
{
    RVXDefinedObject::parseAttributeList(attributes);
    static const char* const kNames[] = {"object", "nodes", "children"};
    ForEachAttribute(attributes, kNames, 3, kAllPrefixes, [&](size_t i, const char* value) {
        if (i == 0) {
            _objectId.assign(value);
        } else if (i == 1) {
            _nodes.assign(value);
        } else {
            ForEachWord(value, [&](const char* word, size_t length) {
                RVXString id;
                id.assign(word, length);
                _childIds.push_back(id);
            });
        }
    });
    // Runs after both passes, so an id given in the XML always wins over a generated one.
    if (_id.bytes() == 0) _id = GeneratedInstanceId();
}

// An instance made through instance() reaches this point with an empty id and object id; both are
// filled here. The children attribute is built from instances added with addChild, not from the
// ids read into _childIds.
void RVXDefinedObjectInstance::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    serializer.startElement(u"Instance", _prefix(flags));
    if (_id.bytes() == 0) _id = serializer.nextUUID(true);
    serializer.addAttribute(u"id", _id);
    if (_objectId.bytes() == 0 && _object) _objectId = _object->id();
    serializer.addAttribute(u"object", _objectId);
    serializer.addAttribute(u"nodes", _nodes);
    serializer.addAttribute(u"children", _childList(serializer, _instanceChildren));
    propertySerializer().serializeXML(serializer, flags);
    serializer.endElement();
}

// Binds the member serializer to this container, so writing through objectSerializer() runs
// _serializeObjects.
RVXDefinedObjectContainer::RVXDefinedObjectContainer() : _serializer(*this) {}

// _byId holds the same pointers, so deleting them once here is enough.
RVXDefinedObjectContainer::~RVXDefinedObjectContainer()
{
    for (auto& entry : _objects) delete entry.second;
}

// The id index is keyed by the id at insertion time. An object added with an empty id, or renamed
// later, is not found by findObject.
void RVXDefinedObjectContainer::addObject(RVXDefinedObject* object, uint32_t key)
{
    if (!object) return;
    _objects.emplace(key, object);
    if (object->id().bytes() != 0) _byId.insert(object->id().chars(), object, true);
}

// An empty id returns null without a lookup.
RVXDefinedObject* RVXDefinedObjectContainer::findObject(const RVXString& id)
{
    if (id.bytes() == 0) return nullptr;
    RVXDefinedObject** found = _byId.find(id.chars());
    return found ? *found : nullptr;
}

// With no objects, nothing is written, not even the shared properties. Otherwise the shared
// properties come first, followed by one Objects element. Ids assigned here are not added to the
// index.
void RVXDefinedObjectContainer::_serializeObjects(RVXXMLSerializer& serializer, unsigned flags)
{
    if (_objects.empty()) return;
    _shared.propertySerializer().serializeXML(serializer, flags);
    serializer.startElement(u"Objects", (flags & RVXXMLSerializable::DescriptorMode) ? _serializer.elementPrefix(flags) : RVXString());
    for (auto& entry : _objects) {
        if (entry.second->id().bytes() == 0) entry.second->setId(serializer.nextUUID(true));
        entry.second->serializeXML(serializer, flags);
    }
    serializer.endElement();
}

// Binds the member serializer, so instanceSerializer() runs _serializeInstances.
RVXDefinedObjectInstanceContainer::RVXDefinedObjectInstanceContainer() : _serializer(*this) {}

// Every instance handed over through addInstance is deleted here.
RVXDefinedObjectInstanceContainer::~RVXDefinedObjectInstanceContainer()
{
    for (auto& entry : _instances) delete entry.second;
}

void RVXDefinedObjectInstanceContainer::addInstance(RVXDefinedObjectInstance* instance, uint32_t key)
{
    if (instance) _instances.emplace(key, instance);
}

// Writes nothing when empty. Each instance fills its own missing id and object id while it is
// written.
void RVXDefinedObjectInstanceContainer::_serializeInstances(RVXXMLSerializer& serializer, unsigned flags)
{
    if (_instances.empty()) return;
    serializer.startElement(u"Instances", (flags & RVXXMLSerializable::DescriptorMode) ? _serializer.elementPrefix(flags) : RVXString());
    for (auto& entry : _instances) entry.second->serializeXML(serializer, flags);
    serializer.endElement();
}

}  // namespace RVXToolkit
