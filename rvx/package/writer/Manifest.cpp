/*
 * Holds and writes a package manifest: its version, object id, interfaces keyed by object id,
 * manifest properties, and sections indexed by name and by type. The receive methods are the
 * reader's callbacks; they store the version and id, and pass each parsed object to the matching
 * add or take method, which decides who keeps it. Sections are kept in two lists, with global ones
 * written first, and a section deleted elsewhere is dropped from every index through
 * notifyOwnableDeletion. Writing requires at least one interface and emits Interfaces, Properties
 * and Sections, in that order, inside one Manifest element.
 */
#include "rvx/package/writer/Manifest.h"

#include <algorithm>
#include <memory>

#include "rvx/package/GlobalSection.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Skip-list keys must not be null: empty text is keyed as "".
const char16_t* Key(const RVXString& text)
{
    return text.chars() ? text.chars() : u"";
}

}  // namespace

RVXManifest::RVXManifest(const RVXString& objectId) : RVXManifestReader(nullptr, 0xFF), _objectId(objectId) {}

RVXManifest::~RVXManifest()
{
    // Interfaces are deleted here unconditionally; sections are deleted only when this manifest is
    // still their owner.
    std::unique_ptr<RVXCore::RVXKVIterator<const char16_t*, RVXInterface*>> it(_interfaces.iterator());
    for (; it && it->valid(); it->next()) delete it->value();
    it.reset();
    for (auto* list : {&_globalSections, &_sections}) {
        for (RVXSection* section : *list) {
            if (section->owner() == this) delete section;
        }
    }
}

void RVXManifest::setVersion(double version)
{
    _version = version;
}

void RVXManifest::setObjectId(const char* objectId)
{
    _objectId.assign(objectId);
}

RVXInterface* RVXManifest::addInterface(RVXInterface* interface)
{
    if (!interface) return nullptr;
    // A second interface whose object id is already held is deleted and the held one returned, so
    // callers must use the return value rather than their own pointer.
    RVXInterface** held = _interfaces.find(Key(interface->objectId()));
    if (held && *held != interface) {
        delete interface;
        return *held;
    }
    // Reached for a new id, or for the very pointer already held, which is then stored again.
    _interfaces.insert(Key(interface->objectId()), interface, true);
    return interface;
}

RVXProperty* RVXManifest::addProperty(RVXProperty* property)
{
    // The manifest takes the property itself, and the base class replaces and frees an owned
    // property with the same category and name.
    if (property) RVXPropertyContainer::addProperty(property, true);
    return property;
}

RVXSection* RVXManifest::addSection(RVXSection* section)
{
    // Null is returned without effect; otherwise global sections go to their own list so that
    // serializeXML writes them before the other sections.
    if (!section) return nullptr;
    (dynamic_cast<RVXGlobalSection*>(section) ? _globalSections : _sections).push_back(section);
    _byName.insert(Key(section->name()), section, true);
    _byType.emplace(section->type(), section);
    // A section that already has an owner is indexed but not adopted, so the destructor leaves it
    // alone.
    if (!section->owner()) section->own(*this);
    return section;
}

void RVXManifest::notifyOwnerChanged(RVXCore::RVXOwnable&) {}

void RVXManifest::notifyOwnableDeletion(RVXCore::RVXOwnable& ownable)
{
    if (RVXSection* section = dynamic_cast<RVXSection*>(&ownable)) {
        RVXSection** named = _byName.find(Key(section->name()));
        // The name entry is removed only if it still points at this section, so a different
        // section registered under the same name stays.
        if (named && *named == section) _byName.erase(Key(section->name()));
        for (auto* list : {&_globalSections, &_sections}) {
            list->erase(std::remove(list->begin(), list->end(), section), list->end());
        }
        // Every type entry pointing at the section is erased, not only the first one found.
        for (auto it = _byType.begin(); it != _byType.end();) {
            it = it->second == section ? _byType.erase(it) : std::next(it);
        }
    }
    // Forwarded so that a deleted property is dropped by the base class.
    RVXPropertyContainer::notifyOwnableDeletion(ownable);
}

double RVXManifest::receiveVersion(double version)
{
    setVersion(version);
    return version;
}

RVXString RVXManifest::receiveObjectId(const RVXString& objectId)
{
    _objectId = objectId;
    return objectId;
}

RVXDependency* RVXManifest::takeDependency(RVXDependency* dependency)
{
    // Dependencies are not kept: each one received is deleted, and null is returned to the reader.
    delete dependency;
    return nullptr;
}

RVXDependency* RVXManifest::receiveDependency(RVXDependency* dependency)
{
    return takeDependency(dependency);
}

RVXInterface* RVXManifest::receiveInterface(RVXInterface* interface)
{
    return addInterface(interface);
}

RVXProperty* RVXManifest::receiveProperty(RVXProperty* property)
{
    return addProperty(property);
}

RVXSection* RVXManifest::receiveSection(RVXSection* section)
{
    return addSection(section);
}

RVXInterface* RVXManifest::findInterface(const RVXString& objectId)
{
    RVXInterface** held = _interfaces.find(Key(objectId));
    return held ? *held : nullptr;
}

size_t RVXManifest::interfaceCount() const
{
    return const_cast<RVXCore::RVXWCharKeySkipList<RVXInterface*>&>(_interfaces).size();
}

RVXSection* RVXManifest::findSection(const RVXString& name)
{
    RVXSection** found = _byName.find(Key(name));
    return found ? *found : nullptr;
}

RVXSection* RVXManifest::findSectionByType(const RVXString& type)
{
    auto it = _byType.find(type);
    return it == _byType.end() ? nullptr : it->second;
}

void RVXManifest::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    serializer.startElement(u"Manifest", u"rvx:");
    // %#2.2g keeps two significant digits and the decimal point, so 1.0 gives "1.0"; the same text
    // forms the namespace value "RVX-Manifest:1.0".
    RVXString version = FormatText("%#2.2g", _version);
    RVXString space(u"RVX-Manifest:");
    space.append(version);
    serializer.addAttribute(u"rvx", space, u"xmlns:");
    serializer.addAttribute(u"version", version);
    serializer.addAttribute(u"objectId", _objectId);
    // The exception is thrown when no interface was added, before any child element is written.
    if (interfaceCount() == 0) {
        RVX_THROW(RVXDoesNotExistException, u"There must be at least one document interface", "RVXToolkit::RVXManifest::serializeXML");
    }

    serializer.startElement(u"Interfaces", u"rvx:");
    std::unique_ptr<RVXCore::RVXKVIterator<const char16_t*, RVXInterface*>> interfaces(_interfaces.iterator());
    for (; interfaces && interfaces->valid(); interfaces->next()) interfaces->value()->serializeXML(serializer, flags);
    serializer.endElement();

    serializer.startElement(u"Properties", u"rvx:");
    std::unique_ptr<PropertyIterator> properties(getProperties(RVXString()));
    for (; properties && properties->valid(); properties->next()) {
        // Manifest properties use their own serializeXML, so outside descriptor mode they carry
        // the "rvx:" prefix.
        if (properties->value()) properties->value()->serializeXML(serializer, flags);
    }
    serializer.endElement();

    serializer.startElement(u"Sections", u"rvx:");
    for (auto* list : {&_globalSections, &_sections}) {
        for (RVXSection* section : *list) section->serializeXML(serializer, flags);
    }
    serializer.endElement();
    // The second endElement closes the Manifest element opened at the top.
    serializer.endElement();
}

}  // namespace RVXToolkit
