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

    // Walks resources of one role, or of all roles, in role-index order.
    class ResourceIterator : public RVXCore::RVXIterator<RVXResource*> {
    public:
        ResourceIterator(RoleIndex::iterator begin, RoleIndex::iterator end);
        void reset() override;
        bool valid() override;
        bool next() override;
        RVXResource*& get() override;

    private:
        RoleIndex::iterator _begin, _end, _current;
    };

    class ResourceKVIterator : public RVXCore::RVXKVIterator<RVXCore::RVXString, RVXResource*> {
    public:
        ResourceKVIterator(RoleIndex::iterator begin, RoleIndex::iterator end);
        void reset() override;
        bool valid() override;
        bool next() override;
        RVXCore::RVXString& key() override;
        RVXResource*& value() override;

    private:
        RoleIndex::iterator _begin, _end, _current;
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
    class _Serializer : public RVXXMLSerializable {
    public:
        explicit _Serializer(RVXResourceContainer& container) : _container(container) {}
        void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    private:
        RVXResourceContainer& _container;
    };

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
    _Serializer _serializer;
};

}  // namespace RVXToolkit
