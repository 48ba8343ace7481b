/*
 * Implements named, categorised properties and the container that keeps them keyed by category,
 * then name, along with lists of child containers it owns or only references. Properties take the
 * container as owner through RVXOwnable. A deleted property tells its owner, which drops the
 * matching entry, and the container deletes on destruction only the properties whose owner is
 * still itself. Adding a property replaces any entry under the same keys and frees the displaced
 * one if this container owned it. Serialization writes the owned child containers first, then one
 * Properties element listing its properties and the ids of referenced containers, creating ids on
 * demand.
 */
#include "rvx/package/utility/PropertyContainer.h"

#include <memory>
#include <new>

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXProperty::RVXProperty() = default;

RVXProperty::RVXProperty(const RVXString& name, const RVXString& value, const RVXString& category,
                         const RVXString& type, const RVXString& units)
    : _name(name), _value(value), _category(category), _type(type), _units(units)
{
}

// Every base is default-constructed rather than copied, which is how the owner link is left
// behind; only the five text fields are copied.
RVXProperty::RVXProperty(const RVXProperty& other)
    : RVXToolkitMemory(),
      RVXXMLBuildable(),
      RVXXMLSerializable(),
      RVXCore::RVXOwnable(),
      _name(other._name),
      _value(other._value),
      _category(other._category),
      _type(other._type),
      _units(other._units)
{
}

RVXProperty::~RVXProperty()
{
    // Notifying owners first lets a container that holds this property erase its entry, so its
    // list does not keep a dangling pointer.
    _notifyOwnersOfDeletion();
}

void RVXProperty::parseAttributeList(const char** attributes)
{
    // Index i in kNames pairs with fields[i], in an order that differs from the constructor's
    // arguments, so the two arrays must change together. Names may carry any of the four prefixes:
    // for example, "rvx:units" fills _units. Only the first occurrence of a name counts, and
    // fields whose attribute is absent keep their value.
    static const char* const kNames[] = {"name", "value", "type", "units", "category"};
    RVXString* fields[] = {&_name, &_value, &_type, &_units, &_category};
    ForEachAttribute(attributes, kNames, 5, kAllPrefixes, [&](size_t i, const char* value) { fields[i]->assign(value); });
}

void RVXProperty::writeElement(RVXXMLSerializer& serializer, const RVXString& prefix) const
{
    serializer.startElement(u"Property", prefix);
    serializer.addAttribute(u"name", _name);
    serializer.addAttribute(u"value", _value);
    serializer.addAttribute(u"category", _category);
    serializer.addAttribute(u"type", _type);
    serializer.addAttribute(u"units", _units);
    serializer.endElement();
}

void RVXProperty::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // Outside descriptor mode the prefix is fixed at "rvx:", unlike the container's Properties
    // element, which then uses no prefix.
    writeElement(serializer, (flags & DescriptorMode) ? elementPrefix(flags) : RVXString(u"rvx:"));
}

RVXPropertyContainer::RVXPropertyContainer(const RVXString& id) : _containerId(id), _serializer(*this) {}

RVXPropertyContainer::~RVXPropertyContainer()
{
    // Only properties whose owner is this container are deleted; those owned elsewhere stay alive,
    // and each freed slot is cleared so the list holds no dangling pointer.
    std::unique_ptr<PropertyIterator> it(_properties.iterator());
    for (; it && it->valid(); it->next()) {
        RVXProperty*& property = it->value();
        if (property && property->owner() == this) {
            delete property;
            property = nullptr;
        }
    }
    // The iterator is released before the owned containers are destroyed; containers in
    // _referenced are not deleted here.
    it.reset();
    for (RVXPropertyContainer* container : _owned) delete container;
}

void RVXPropertyContainer::notifyOwnerChanged(RVXCore::RVXOwnable&) {}

void RVXPropertyContainer::notifyOwnableDeletion(RVXCore::RVXOwnable& ownable)
{
    RVXProperty* property = dynamic_cast<RVXProperty*>(&ownable);
    if (!property) return;
    // Only the entry that still holds this very property goes: a property
    // that replaced it under the same keys stays.
    RVXProperty** stored = _properties.find(property->category(), property->name());
    if (stored && *stored == property) _properties.erase(property->category(), property->name());
}

const RVXString& RVXPropertyContainer::id() const
{
    return _containerId;
}

RVXProperty* RVXPropertyContainer::findProperty(const RVXString& name, const RVXString& category) const
{
    // The list's lookups are non-const, hence the cast; the list is keyed category first, so the
    // arguments swap order here.
    RVXProperty** stored = const_cast<RVXPropertyList&>(_properties).find(category, name);
    return stored ? *stored : nullptr;
}

RVXPropertyContainer::PropertyIterator* RVXPropertyContainer::getProperties(const RVXString& category) const
{
    auto& properties = const_cast<RVXPropertyList&>(_properties);
    if (category.bytes() == 0) return properties.iterator();
    return properties.iterator(category);
}

size_t RVXPropertyContainer::propertyCount() const
{
    return const_cast<RVXPropertyList&>(_properties).size();
}

void RVXPropertyContainer::addProperty(RVXProperty* property, bool own)
{
    if (!property) RVX_THROW(RVXNullPointerException, u"Property was null", "RVXToolkit::RVXPropertyContainer::addProperty");
    // When OWN is false, the copy is held by a unique_ptr until after the insert, so it is freed
    // if own() or the insert throws.
    std::unique_ptr<RVXProperty> copy;
    if (!own) {
        copy.reset(new (std::nothrow) RVXProperty(*property));
        if (!copy) RVX_THROW(RVXMemoryException, u"Failed to allocate new property", "RVXToolkit::RVXPropertyContainer::addProperty");
        property = copy.get();
    }
    property->own(*this);
    // The lookup happens before the insert because the insert overwrites the entry under the same
    // category and name, after which the old pointer could no longer be found. For example, adding
    // a second ("width", "Layout") property returns the first one here.
    RVXProperty* displaced = findProperty(property->name(), property->category());
    _properties.insert(property->category(), property->name(), property, true);
    // From here the container holds the property, so the unique_ptr gives up the copy; re-adding a
    // pointer that is already stored finds itself as displaced, and the check below keeps it from
    // being deleted.
    copy.release();
    // A displaced property that this container owned is unreachable now.
    if (displaced && displaced != property && displaced->owner() == this) delete displaced;
}

void RVXPropertyContainer::addPropertyContainer(RVXPropertyContainer* container)
{
    if (!container) RVX_THROW(RVXNullPointerException, u"Property container was null", "RVXToolkit::RVXPropertyContainer::addPropertyContainer");
    // The container is deleted when this one is; nothing checks for duplicates or for a container
    // that is already referenced.
    _owned.push_back(container);
}

void RVXPropertyContainer::referencePropertyContainer(RVXPropertyContainer* container)
{
    if (!container) RVX_THROW(RVXNullPointerException, u"Property container was null", "RVXToolkit::RVXPropertyContainer::referencePropertyContainer");
    // Referenced containers only contribute their ids when serializing and are not deleted by this
    // container.
    _referenced.push_back(container);
}

void RVXPropertyContainer::getOwnedPropertyContainers(ContainerList& list) const
{
    list.insert(list.end(), _owned.begin(), _owned.end());
}

void RVXPropertyContainer::getReferencedPropertyContainers(ContainerList& list) const
{
    list.insert(list.end(), _referenced.begin(), _referenced.end());
}

void RVXPropertyContainer::getAllPropertyContainers(ContainerList& list) const
{
    getOwnedPropertyContainers(list);
    getReferencedPropertyContainers(list);
}

void RVXPropertyContainer::removeOwnedPropertyContainers(ContainerList& list, bool keepAsReferences)
{
    list.insert(list.end(), _owned.begin(), _owned.end());
    // With keepAsReferences the containers stay reachable here, but ownership leaves this
    // container either way and LIST receives them.
    if (keepAsReferences) _referenced.insert(_referenced.end(), _owned.begin(), _owned.end());
    _owned.clear();
}

void RVXPropertyContainer::removeReferencedPropertyContainers(ContainerList& list)
{
    getReferencedPropertyContainers(list);
    _referenced.clear();
}

void RVXPropertyContainer::removeAllPropertyContainers(ContainerList& list)
{
    removeOwnedPropertyContainers(list, false);
    removeReferencedPropertyContainers(list);
}

void RVXPropertyContainer::copyProperties(RVXPropertyContainer& source, bool takeOwnedContainers, bool keepAsReferences)
{
    // Each property is copied (own is false), so SOURCE keeps its own objects, and entries here
    // with equal keys are replaced.
    std::unique_ptr<PropertyIterator> it(source.getProperties(RVXString()));
    for (; it && it->valid(); it->next()) {
        if (it->value()) addProperty(it->value(), false);
    }
    ContainerList list;
    // Example: SOURCE owns A and references B. With takeOwnedContainers, A moves into this
    // container's owned list and B becomes a reference here. Without it, both A and B become
    // references here and SOURCE still owns A.
    if (takeOwnedContainers) {
        ContainerList taken;
        source.removeOwnedPropertyContainers(taken, keepAsReferences);
        _owned.insert(_owned.end(), taken.begin(), taken.end());
    } else {
        source.getOwnedPropertyContainers(list);
    }
    source.getReferencedPropertyContainers(list);
    _referenced.insert(_referenced.end(), list.begin(), list.end());
}

void RVXPropertyContainer::_serializeProperties(RVXXMLSerializer& serializer, unsigned flags)
{
    // Each owned container writes its own Properties element before this one, even when this
    // container then has nothing of its own to write.
    for (RVXPropertyContainer* owned : _owned) owned->_serializer.serializeXML(serializer, flags);
    if (propertyCount() == 0 && _referenced.empty()) return;

    RVXString prefix = (flags & RVXXMLSerializable::DescriptorMode) ? _serializer.elementPrefix(flags) : RVXString();
    serializer.startElement(u"Properties", prefix);
    // An empty id is replaced by a fresh UUID and kept, so later writes and other containers' refs
    // use the same value.
    if (_containerId.bytes() == 0) _containerId = serializer.nextUUID(true);
    serializer.addAttribute(u"id", _containerId);

    RVXString refs;
    for (RVXPropertyContainer* referenced : _referenced) {
        // Referenced containers get their ids assigned here too, so the value written in refs is
        // the one that container writes when it serializes. For example, ids "a" and "b" give refs
        // "a b ", with a trailing blank.
        if (referenced->id().bytes() == 0) referenced->_containerId = serializer.nextUUID(true);
        refs.append(referenced->id());
        refs.append(u" ");
    }
    serializer.addAttribute(u"refs", refs);

    std::unique_ptr<PropertyIterator> it(getProperties(RVXString()));
    for (; it && it->valid(); it->next()) {
        // Properties are written through writeElement rather than their own serializeXML, so they
        // share this element's prefix in every mode.
        if (it->value()) it->value()->writeElement(serializer, prefix);
    }
    serializer.endElement();
}

}  // namespace RVXToolkit
