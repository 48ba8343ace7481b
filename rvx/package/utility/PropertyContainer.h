#pragma once

#include <vector>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/Iterator/RVXIterator.h"
#include "rvxcore/RVXOwner.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXStringKeySkipList.h"

namespace RVXToolkit {

class RVXProperty;

// Properties by category, then by name.
using RVXPropertyList = RVXCore::RVXStringKeyChainedSkipList<RVXProperty*>;

// One named, categorised value.
class RVXProperty : public RVXToolkitMemory,
                    public RVXXMLBuildable,
                    public RVXXMLSerializable,
                    public RVXCore::RVXOwnable {
public:
    RVXProperty();
    RVXProperty(const RVXCore::RVXString& name, const RVXCore::RVXString& value, const RVXCore::RVXString& category,
                const RVXCore::RVXString& type, const RVXCore::RVXString& units);
    // The copy starts with no owner.
    RVXProperty(const RVXProperty& other);
    RVXProperty& operator=(const RVXProperty&) = delete;
    ~RVXProperty() override;

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& name() const { return _name; }
    const RVXCore::RVXString& value() const { return _value; }
    const RVXCore::RVXString& category() const { return _category; }
    const RVXCore::RVXString& type() const { return _type; }
    const RVXCore::RVXString& units() const { return _units; }

    // Writes one Property element with prefix PREFIX.
    void writeElement(RVXXMLSerializer& serializer, const RVXCore::RVXString& prefix) const;

private:
    RVXCore::RVXString _name;
    RVXCore::RVXString _value;
    RVXCore::RVXString _category;
    RVXCore::RVXString _type;
    RVXCore::RVXString _units;
};

// A set of properties kept in order by category, then name, plus the
// containers it owns and the ones it only references.
class RVXPropertyContainer : public RVXCore::RVXOwner {
public:
    using ContainerList = std::vector<RVXPropertyContainer*>;
    using PropertyIterator = RVXCore::RVXKVIterator<RVXCore::RVXString, RVXProperty*>;

    explicit RVXPropertyContainer(const RVXCore::RVXString& id = RVXCore::RVXString());
    RVXPropertyContainer(const RVXPropertyContainer&) = delete;
    RVXPropertyContainer& operator=(const RVXPropertyContainer&) = delete;
    ~RVXPropertyContainer() override;

    void notifyOwnerChanged(RVXCore::RVXOwnable& ownable) override;
    void notifyOwnableDeletion(RVXCore::RVXOwnable& ownable) override;
    virtual const RVXCore::RVXString& id() const;
    virtual RVXProperty* findProperty(const RVXCore::RVXString& name, const RVXCore::RVXString& category) const;
    // Over one category, or over every property when CATEGORY is empty;
    // null for a category that does not exist. The caller deletes it.
    virtual PropertyIterator* getProperties(const RVXCore::RVXString& category) const;
    // Stores PROPERTY itself when OWN is set, else a copy; the container owns
    // what it stores. A property under the same category and name is replaced.
    virtual void addProperty(RVXProperty* property, bool own);
    virtual void addPropertyContainer(RVXPropertyContainer* container);
    virtual void referencePropertyContainer(RVXPropertyContainer* container);
    virtual void getOwnedPropertyContainers(ContainerList& list) const;
    virtual void getReferencedPropertyContainers(ContainerList& list) const;
    virtual void getAllPropertyContainers(ContainerList& list) const;
    virtual void removeOwnedPropertyContainers(ContainerList& list, bool keepAsReferences);
    virtual void removeReferencedPropertyContainers(ContainerList& list);
    virtual void removeAllPropertyContainers(ContainerList& list);
    virtual void copyProperties(RVXPropertyContainer& source, bool takeOwnedContainers, bool keepAsReferences);

    // Writes the owned containers, then this container's Properties element.
    RVXXMLSerializable& propertySerializer() { return _serializer; }
    size_t propertyCount() const;

protected:
    // The container's own id member, as the Properties element carries it.
    RVXCore::RVXString _containerId;

private:
    void _serializeProperties(RVXXMLSerializer& serializer, unsigned flags);

    RVXPropertyList _properties;
    ContainerList _owned;
    ContainerList _referenced;
    RVXXMLMemberSerializer<RVXPropertyContainer, &RVXPropertyContainer::_serializeProperties> _serializer;
};

}  // namespace RVXToolkit
