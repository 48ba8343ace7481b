/*
 * Turns the element events of an object definition document into property sets, defined objects
 * and instances, and hands them to virtual receive operations whose defaults free them;
 * RVXObjectDefinition instead keeps them in skip lists keyed by id. _depth drives the reader: the
 * root gives the version, depth 1 opens a property set or an Objects or Instances list, and depth
 * 2 adds a property to the set or builds one object. Depths 3 and 4 attach property references and
 * properties to that object. Pieces under construction stay in the _current members until their
 * closing element passes them on, and _dropCurrent frees whatever was never passed.
 */
#include "rvx/package/reader/ObjectDefinitionReader.h"

#include <memory>
#include <string>

#include "rvx/package/DefinedObject.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/utility/Text.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

const char* const kRoots[] = {"PageObjectDefinition", "SpaceObjectDefinition", "ObjectDefinition"};

// The first value of attribute NAME (prefix stripped), or null.
const char* Attribute(const char** attributes, const char* name)
{
    const char* found = nullptr;
    const char* const names[] = {name};
    // Each match overwrites found, so if the callback runs more than once, the last value is the
    // one returned.
    ForEachAttribute(attributes, names, 1, kAllPrefixes, [&](size_t, const char* value) { found = value; });
    return found;
}

size_t WordCount(const char* text)
{
    size_t count = 0;
    ForEachWord(text, [&](const char*, size_t) { ++count; });
    return count;
}

// The list of ids of a "refs" attribute, or null when it names none.
std::unique_ptr<RVXObjectDefinitionReader::References> SplitReferences(const char* refs)
{
    std::unique_ptr<RVXObjectDefinitionReader::References> ids;
    ForEachWord(refs, [&](const char* word, size_t length) {
        // The list is made on the first word, so a refs attribute with no words gives null; for
        // example, "a b" gives {"a", "b"}.
        if (!ids) ids.reset(new RVXObjectDefinitionReader::References());
        ids->emplace_back();
        ids->back().assign(word, length);
    });
    return ids;
}

// Calls F with every value of LIST.
template <typename List, typename F>
void ForEachValue(List& list, F f)
{
    std::unique_ptr<typename List::Iterator> it(list.iterator());
    for (; it && it->valid(); it->next()) f(it->value());
}

// Records VALUE under ID, freeing a different value recorded there before.
template <typename List, typename T>
void Record(List& list, const RVXString& id, T* value)
{
    T** held = list.find(id);
    // Recording the same pointer again frees nothing, so the value just passed in is never
    // deleted.
    if (held && *held != value) delete *held;
    list.insert(id, value, true);
}

}  // namespace

RVXObjectDefinitionReader::RVXObjectDefinitionReader(RVXPackageReader* reader, uint8_t flags)
    : _packageReader(reader), _builder(&_ownBuilder), _configuredFlags(flags), _flags(flags)
{
}

RVXObjectDefinitionReader::~RVXObjectDefinitionReader()
{
    _dropCurrent();
}

void RVXObjectDefinitionReader::DeleteProperties(Properties* properties)
{
    if (!properties) return;
    for (RVXProperty* property : *properties) delete property;
    delete properties;
}

void RVXObjectDefinitionReader::_dropCurrent()
{
    delete _currentObject;
    _currentObject = nullptr;
    delete _currentReferences;
    _currentReferences = nullptr;
    DeleteProperties(_currentProperties);
    _currentProperties = nullptr;
    _currentId.destroy();
    _collection = Collection::None;
}

void RVXObjectDefinitionReader::beginDocument()
{
    RVXXMLCallback::beginDocument();
    _dropCurrent();
    _flags = _configuredFlags;
}

void RVXObjectDefinitionReader::endDocument()
{
    _dropCurrent();
}

void RVXObjectDefinitionReader::onStartElement(const char* name, const char** attributes)
{
    const int d = _depth;
    const char* local = StripPrefix(name, kAllPrefixes);
    if (d == 0) {
        bool known = false;
        for (const char* root : kRoots) known = known || StringsEqual(local, root);
        // An unknown root clears the flags, and with them every later branch for this document.
        if (!known) _flags = 0;
        if (_flags & 0x01) {
            if (const char* version = Attribute(attributes, "version")) receiveVersion(RVXString::StringToDouble(version));
        }
    } else if (d == 1) {
        _dropCurrent();
        if ((_flags & 0x02) && StringsEqual(local, "Properties")) {
            const char* id = Attribute(attributes, "id");
            const char* refs = Attribute(attributes, "refs");
            // Each id in refs counts as one item; for example, refs="a b c" counts three.
            _countItems(WordCount(refs));
            _currentId.assign(id ? id : "");
            // The set is started here but handed on only when its Properties element closes, with
            // every Property child collected in between.
            _currentReferences = SplitReferences(refs).release();
            _collection = Collection::PropertySet;
        } else if ((_flags & 0x04) && StringsEqual(local, "Objects")) {
            _collection = Collection::Objects;
        } else if ((_flags & 0x08) && StringsEqual(local, "Instances")) {
            _collection = Collection::Instances;
        }
    } else if (d == 2) {
        if (_collection == Collection::PropertySet && StringsEqual(local, "Property")) {
            _countItem();
            std::unique_ptr<RVXProperty> property(_builder->buildProperty(attributes));
            if (!_currentProperties) _currentProperties = new Properties();
            // The unique_ptr frees the property if the vector cannot grow, so the list takes
            // ownership only after push_back succeeds.
            _currentProperties->push_back(property.get());
            property.release();
        } else if (_collection == Collection::Objects && StringsEqual(local, "Object")) {
            _countItem();
            delete _currentObject;
            // Cleared before the build, so a builder that throws cannot leave _currentObject
            // pointing at freed memory.
            _currentObject = nullptr;
            _currentObject = _builder->buildDefinedObject(attributes);
        } else if (_collection == Collection::Instances && StringsEqual(local, "Instance")) {
            // An instance counts one item, plus one for each id in its children attribute.
            _countItems(1 + WordCount(Attribute(attributes, "children")));
            delete _currentObject;
            _currentObject = nullptr;
            // The counter is incremented first, so the first instance over the reader's lifetime
            // gets 1. beginDocument does not reset it.
            _currentObject = _builder->buildDefinedObjectInstance(attributes, ++_instanceCounter);
        }
    } else if (d == 3) {
        if (_currentObject && (_flags & 0x02) && StringsEqual(local, "Properties")) {
            const char* refs = Attribute(attributes, "refs");
            _countItems(WordCount(refs));
            ForEachWord(refs, [&](const char* word, size_t length) {
                // A word arrives as a pointer and a length into refs rather than as a terminated
                // string, so it is copied into a std::string to give addPropertyReference a
                // terminated one.
                _currentObject->addPropertyReference(std::string(word, length).c_str());
            });
        }
    } else if (d == 4) {
        if (_currentObject && StringsEqual(local, "Property")) {
            _countItem();
            std::unique_ptr<RVXProperty> property(_builder->buildProperty(attributes));
            // The property stays in the unique_ptr until addProperty returns, so it is freed if
            // that call throws.
            _currentObject->addProperty(property.get(), true);
            property.release();
        }
    }
    ++_depth;
}

void RVXObjectDefinitionReader::onEndElement(const char*)
{
    const int e = _depth;
    if (_depth > 0) --_depth;
    if (e == 2) {
        if (_collection == Collection::PropertySet) {
            // The members are cleared before the call so that a later _dropCurrent cannot free
            // what the receiver now owns; the id is copied for the same reason.
            References* references = _currentReferences;
            Properties* properties = _currentProperties;
            _currentReferences = nullptr;
            _currentProperties = nullptr;
            RVXString id = _currentId;
            _currentId.destroy();
            receiveProperties(id, references, properties);
        }
        _collection = Collection::None;
    } else if (e == 3 && _currentObject) {
        RVXDefinedObject* object = _currentObject;
        _currentObject = nullptr;
        if (_collection == Collection::Instances) receiveInstance(static_cast<RVXDefinedObjectInstance*>(object));
        else if (_collection == Collection::Objects) receiveObject(object);
        else delete object;
    }
}

void RVXObjectDefinitionReader::receiveVersion(double) {}

void RVXObjectDefinitionReader::receiveProperties(const RVXString&, References* references, Properties* properties)
{
    delete references;
    DeleteProperties(properties);
}

void RVXObjectDefinitionReader::receiveObject(RVXDefinedObject* object)
{
    delete object;
}

void RVXObjectDefinitionReader::receiveInstance(RVXDefinedObjectInstance* instance)
{
    delete instance;
}

// RVXObjectDefinition -------------------------------------------------------

RVXObjectDefinition::RVXObjectDefinition(RVXPackageReader* reader) : RVXObjectDefinitionReader(reader, 0xFF) {}

RVXObjectDefinition::~RVXObjectDefinition()
{
    // Sets are not freed through referencedSets. Each set is freed once, from _propertySets, which
    // also holds the sets made for references.
    ForEachValue(_propertySets, [](_tPropertySet* set) {
        DeleteProperties(set->properties);
        delete set;
    });
    ForEachValue(_objects, [](RVXDefinedObject* object) { delete object; });
    ForEachValue(_instances, [](RVXDefinedObjectInstance* instance) { delete instance; });
}

void RVXObjectDefinition::receiveVersion(double version)
{
    _version = version;
}

RVXObjectDefinition::_tPropertySet* RVXObjectDefinition::_recordedSet(const RVXString& id)
{
    if (_tPropertySet** held = _propertySets.find(id)) return *held;
    std::unique_ptr<_tPropertySet> made(new _tPropertySet());
    _propertySets.insert(id, made.get(), true);
    return made.release();
}

void RVXObjectDefinition::receiveProperties(const RVXString& id, References* references, Properties* properties)
{
    std::unique_ptr<References> ids(references);
    // A set with no properties records nothing, even if it lists references; those references are
    // freed along with ids.
    if (!properties || properties->empty()) {
        DeleteProperties(properties);
        return;
    }
    // Recorded before its references are followed, so a set naming itself
    // refers to itself.
    _tPropertySet* set = _recordedSet(id);
    // A set met again under the same id, or first made empty for a reference, has its properties
    // replaced, while the references from each definition are appended to referencedSets.
    DeleteProperties(set->properties);
    set->properties = properties;
    if (ids) {
        // An id that is not yet defined gets an empty set now. If set A names B before B appears,
        // A points at an empty B, which B's own definition later fills in place.
        for (const RVXString& referenced : *ids) set->referencedSets.push_back(_recordedSet(referenced));
    }
}

void RVXObjectDefinition::receiveObject(RVXDefinedObject* object)
{
    // Null objects are ignored, and a later object with the same id replaces and frees the earlier
    // one.
    if (object) Record(_objects, object->id(), object);
}

void RVXObjectDefinition::receiveInstance(RVXDefinedObjectInstance* instance)
{
    if (instance) Record(_instances, instance->id(), instance);
}

RVXObjectDefinition::_tPropertySet* RVXObjectDefinition::findPropertySet(const RVXString& id)
{
    _tPropertySet** held = _propertySets.find(id);
    return held ? *held : nullptr;
}

RVXDefinedObject* RVXObjectDefinition::findObject(const RVXString& id)
{
    RVXDefinedObject** held = _objects.find(id);
    return held ? *held : nullptr;
}

RVXDefinedObjectInstance* RVXObjectDefinition::findInstance(const RVXString& id)
{
    RVXDefinedObjectInstance** held = _instances.find(id);
    return held ? *held : nullptr;
}

}  // namespace RVXToolkit
