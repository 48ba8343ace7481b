/*
 * Keeps a section's resources in several indexes at once: a skip list by href, multimaps by role
 * and by MIME type, a multimap from parent to child, and a record of each resource's role and MIME
 * entries. addResource files a resource in all of them and _remove takes it out of all of them;
 * the public changes and notifyOwnableDeletion all go through these two. The container deletes
 * only resources whose owner is itself, and a resource deleted elsewhere is dropped from the
 * indexes through notifyOwnableDeletion. Serialization walks the role index in role order, for
 * both the manifest and the descriptor.
 */
#include "rvx/package/ResourceContainer.h"

#include <memory>
#include <new>
#include <vector>

#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// The resources taken out by removeResourcesByRole: the iterator keeps its
// own copy of the pointers, since their index entries are gone.
class RemovedResources : public RVXCore::RVXIterator<RVXResource*> {
public:
    // Takes the pointers by value because the role-index entries they came from are erased right
    // after this is built.
    explicit RemovedResources(std::vector<RVXResource*> resources) : _resources(std::move(resources)) {}
    void reset() override { _position = 0; }
    bool valid() override { return _position < _resources.size(); }
    // Stops at the end instead of moving past it, so repeated calls keep returning false.
    bool next() override
    {
        if (valid()) ++_position;
        return valid();
    }
    RVXResource*& get() override
    {
        if (!valid()) RVX_THROW(RVXDoesNotExistException, u"No element", "RVXToolkit::RVXResourceContainer::removeResourcesByRole");
        return _resources[_position];
    }

private:
    std::vector<RVXResource*> _resources;
    size_t _position = 0;
};

// Erases only the first entry whose value is RESOURCE, by a linear walk, since the multimap is
// keyed by the other side of the pair.
template <typename Index>
void EraseValue(Index& index, RVXResource* resource)
{
    for (auto it = index.begin(); it != index.end(); ++it) {
        if (it->second == resource) {
            index.erase(it);
            return;
        }
    }
}

}  // namespace

template <class Interface>
RVXResourceContainer::RoleIndex::iterator RVXResourceContainer::RoleCursor<Interface>::_at(const char* function) const
{
    // Every access of both iterators goes through here, so reading past the end throws instead of
    // dereferencing the end iterator.
    if (_current == _end) RVX_THROW(RVXDoesNotExistException, u"No more elements", function);
    return _current;
}

RVXResource*& RVXResourceContainer::ResourceIterator::get()
{
    return _at("RVXToolkit::RVXResourceContainer::ResourceIterator::get")->second;
}

RVXString& RVXResourceContainer::ResourceKVIterator::key()
{
    // The key is const inside the multimap, so it is copied into _key to hand out the mutable
    // reference the interface asks for; editing it leaves the index unchanged.
    _key = _at("RVXToolkit::RVXResourceContainer::ResourceKVIterator::key")->first;
    return _key;
}

RVXResource*& RVXResourceContainer::ResourceKVIterator::value()
{
    return _at("RVXToolkit::RVXResourceContainer::ResourceKVIterator::value")->second;
}

RVXResourceContainer::RVXResourceContainer() : _serializer(*this) {}

RVXResourceContainer::~RVXResourceContainer()
{
    // Deletes only the resources this container owns; resources added without ownership are left
    // to their owner.
    for (auto& entry : _byRole) {
        if (entry.second->owner() == this) delete entry.second;
    }
}

void RVXResourceContainer::notifyOwnerChanged(RVXCore::RVXOwnable&) {}

void RVXResourceContainer::notifyOwnableDeletion(RVXCore::RVXOwnable& ownable)
{
    RVXResource* resource = dynamic_cast<RVXResource*>(&ownable);
    // The href check makes sure the dying object is the one held, not another resource under the
    // same href; remove is false because the object is already being deleted.
    if (resource && findResourceByHREF(resource->href()) == resource) _remove(resource, false);
}

RVXResource* RVXResourceContainer::findResourceByHREF(const RVXString& href)
{
    // addResource gives every held resource a non-empty href, so an empty href finds nothing.
    if (href.bytes() == 0) return nullptr;
    RVXResource** held = _byHref.find(href.chars());
    return held ? *held : nullptr;
}

RVXResource* RVXResourceContainer::addResource(RVXResource* resource, bool own, bool replace, bool deleteReplaced,
                                               RVXResource* parent)
{
    if (!resource) return nullptr;
    // A resource without an href gets a fresh identifier before the lookup, so it is filed under a
    // new key.
    if (resource->href().bytes() == 0) resource->setHref(_identifiers.next(true));
    RVXResource* held = findResourceByHREF(resource->href());
    // Adding a resource that is already held only updates ownership; it is not indexed twice and
    // nothing counts as replaced.
    if (held == resource) {
        if (own) resource->own(*this);
        return nullptr;
    }
    // The throw comes before any ownership change, so a refused add leaves RESOURCE untouched.
    if (held && !replace) {
        RVX_THROW(RVXInvalidArgumentException, u"A resource with this HREF is already held", "RVXToolkit::RVXResourceContainer::addResource");
    }
    if (own) resource->own(*this);
    // The old holder of the href leaves every index and is disowned before the new one is filed.
    RVXResource* replaced = held ? _remove(held, false) : nullptr;

    _byHref.insert(resource->href().chars(), resource, true);
    auto role = _byRole.emplace(resource->role(), resource);
    auto mime = _byMime.emplace(resource->mime(), resource);
    // std::multimap iterators stay valid while other entries come and go, so these two can be kept
    // until _remove erases exactly these entries.
    _indexEntries[resource] = {role, mime};
    if (parent) _byParent.emplace(parent, resource);

    // Example: with replace and deleteReplaced both set, the old resource is deleted and null is
    // returned; with replace alone the old, now disowned resource is returned to the caller.
    if (replaced && deleteReplaced) {
        delete replaced;
        return nullptr;
    }
    return replaced;
}

RVXResource* RVXResourceContainer::_remove(RVXResource* resource, bool remove)
{
    // The href check leaves in place a different resource that holds this href in the skip list.
    if (findResourceByHREF(resource->href()) == resource) _byHref.erase(resource->href().chars());
    auto entries = _indexEntries.find(resource);
    if (entries != _indexEntries.end()) {
        _byRole.erase(entries->second.first);
        _byMime.erase(entries->second.second);
        _indexEntries.erase(entries);
    }
    // Two passes over the parent links: first the links from RESOURCE to its children, then one
    // link that names it as a child.
    _byParent.erase(resource);
    EraseValue(_byParent, resource);
    // Deletion happens only when this container is the owner; otherwise the resource is disowned
    // and handed back, even when REMOVE is set.
    if (remove && resource->owner() == this) {
        delete resource;
        return nullptr;
    }
    resource->disown(*this, true);
    return resource;
}

RVXResource* RVXResourceContainer::removeResource(RVXResource* resource, bool remove)
{
    if (!resource) return nullptr;
    RVXResource* held = findResourceByHREF(resource->href());
    if (!held) return nullptr;
    // A different object under the same href is an error, not a miss, so the wrong resource is
    // never taken out.
    if (held != resource) {
        RVX_THROW(RVXTypeMismatchException, u"Resource with matching HREF was found but was not the same object",
                  "RVXToolkit::RVXResourceContainer::removeResource");
    }
    return _remove(resource, remove);
}

RVXCore::RVXIterator<RVXResource*>* RVXResourceContainer::removeResourcesByRole(const RVXString& role, bool remove)
{
    auto range = _byRole.equal_range(role);
    if (range.first == range.second) return nullptr;
    std::vector<RVXResource*> taken;
    // Pointers are gathered first because _remove erases role entries, which would invalidate the
    // range being walked.
    for (auto it = range.first; it != range.second; ++it) taken.push_back(it->second);
    std::unique_ptr<RemovedResources> removed;
    // The iterator is built only when the resources survive; with REMOVE the result is null.
    // Building it before anything is removed means that a failed allocation throws with the
    // container unchanged.
    if (!remove) {
        removed.reset(new (std::nothrow) RemovedResources(taken));
        if (!removed) RVX_THROW(RVXMemoryException, u"Failed to allocate memory", "RVXToolkit::RVXResourceContainer::removeResourcesByRole");
    }
    for (RVXResource* resource : taken) _remove(resource, remove);
    return removed.release();
}

RVXResourceContainer::ResourceIterator* RVXResourceContainer::findResourcesByRole(const RVXString& role)
{
    auto range = _byRole.equal_range(role);
    // The caller owns the result, which is null if allocation fails. It walks the live index, so
    // taking out resources of this role while it is in use invalidates it.
    return new (std::nothrow) ResourceIterator(range.first, range.second);
}

RVXResourceContainer::ResourceKVIterator* RVXResourceContainer::getResourcesByRole()
{
    return new (std::nothrow) ResourceKVIterator(_byRole.begin(), _byRole.end());
}

void RVXResourceContainer::_serializeResources(RVXXMLSerializer& serializer, unsigned flags)
{
    // Each manifest write draws new identifiers for the archive paths, so two writes give
    // different paths; a resource of the descriptor role keeps the path it already has.
    if (flags & RVXXMLSerializable::ManifestMode) {
        serializer.startElement(u"Toc", u"rvx:");
        for (auto& entry : _byRole) {
            RVXResource* resource = entry.second;
            if (!TextEquals(entry.first, RVXRole::Descriptor)) {
                resource->setPackagePath(_name, serializer.nextUUID(true));
                auto children = _byParent.equal_range(resource);
                // Children learn their parent right after the parent's path is set, whether they
                // come earlier or later in role order.
                for (auto it = children.first; it != children.second; ++it) it->second->setParent(resource);
            }
            resource->serializeXML(serializer, flags);
        }
        serializer.endElement();
    } else if (flags & RVXXMLSerializable::DescriptorMode) {
        serializer.startElement(u"Resources", _serializer.elementPrefix(flags));
        for (auto& entry : _byRole) entry.second->serializeXML(serializer, flags);
        serializer.endElement();
    }
}

}  // namespace RVXToolkit
