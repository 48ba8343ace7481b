#pragma once

#include <map>
#include <unordered_map>
#include <utility>

#include "rvx/package/Resource.h"
#include "rvx/package/utility/Text.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/Iterator/RVXIterator.h"
#include "rvxcore/RVXOwner.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/RVXUUID.h"
#include "rvxcore/SkipList/RVXSkipList.h"

namespace RVXToolkit {

// Owns a section's resources and indexes them by href, role, MIME type and
// parent. Its serializer writes the table of contents of the manifest (and
// names every resource's archive entry while doing so) and the resource list
// of the descriptor.
class RVXResourceContainer : public RVXCore::RVXOwner {
public:
    using RoleIndex = std::multimap<RVXCore::RVXString, RVXResource*, TextLess>;

    // The walk over a range of the role index that both iterators share;
    // INTERFACE is the iterator protocol handed out.
    template <class Interface>
    class RoleCursor : public Interface {
    public:
        RoleCursor(RoleIndex::iterator begin, RoleIndex::iterator end) : _begin(begin), _end(end), _current(begin) {}
        void reset() override { _current = _begin; }
        bool valid() override { return _current != _end; }
        bool next() override
        {
            if (_current != _end) ++_current;
            return valid();
        }

    protected:
        // The current entry; past the end, fails naming FUNCTION.
        RoleIndex::iterator _at(const char* function) const;

    private:
        RoleIndex::iterator _begin, _end, _current;
    };

    // Walks resources of one role, or of all roles, in role-index order.
    class ResourceIterator : public RoleCursor<RVXCore::RVXIterator<RVXResource*>> {
    public:
        using RoleCursor::RoleCursor;
        RVXResource*& get() override;
    };

    class ResourceKVIterator : public RoleCursor<RVXCore::RVXKVIterator<RVXCore::RVXString, RVXResource*>> {
    public:
        using RoleCursor::RoleCursor;
        RVXCore::RVXString& key() override;
        RVXResource*& value() override;

    private:
        RVXCore::RVXString _key;
    };

    RVXResourceContainer();
    RVXResourceContainer(const RVXResourceContainer&) = delete;
    RVXResourceContainer& operator=(const RVXResourceContainer&) = delete;
    ~RVXResourceContainer() override;

    void notifyOwnerChanged(RVXCore::RVXOwnable& ownable) override;
    void notifyOwnableDeletion(RVXCore::RVXOwnable& ownable) override;

    // Adds RESOURCE (null is ignored); an empty href becomes a fresh
    // identifier. With REPLACE a resource held under the same href leaves
    // first: deleted with DELETEREPLACED, else returned.
    RVXResource* addResource(RVXResource* resource, bool own, bool replace, bool deleteReplaced,
                             RVXResource* parent = nullptr);
    RVXResource* removeResource(RVXResource* resource, bool remove);
    RVXCore::RVXIterator<RVXResource*>* removeResourcesByRole(const RVXCore::RVXString& role, bool remove);
    ResourceIterator* findResourcesByRole(const RVXCore::RVXString& role);
    ResourceKVIterator* getResourcesByRole();
    RVXResource* findResourceByHREF(const RVXCore::RVXString& href);

    size_t resourceCount() const { return _byRole.size(); }
    const RVXCore::RVXString& containerName() const { return _name; }
    void setContainerName(const RVXCore::RVXString& name) { _name = name; }
    RVXXMLSerializable& resourceSerializer() { return _serializer; }

private:
    void _serializeResources(RVXXMLSerializer& serializer, unsigned flags);

    // Takes RESOURCE out of every index; deletes it when REMOVE is set and
    // this container owns it (returning null), else disowns and returns it.
    RVXResource* _remove(RVXResource* resource, bool remove);

    RVXCore::RVXUUID _identifiers;
    RVXCore::RVXWCharKeySkipList<RVXResource*> _byHref;
    RoleIndex _byRole;
    RoleIndex _byMime;
    // Each held resource's entries in the role and MIME indexes, so that
    // taking one out does not walk the indexes.
    std::unordered_map<RVXResource*, std::pair<RoleIndex::iterator, RoleIndex::iterator>> _indexEntries;
    std::multimap<RVXResource*, RVXResource*> _byParent;
    RVXCore::RVXString _name;
    RVXXMLMemberSerializer<RVXResourceContainer, &RVXResourceContainer::_serializeResources> _serializer;
};

}  // namespace RVXToolkit
