#pragma once

#include <vector>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/XMLBuildable.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

// A named outline entry pointing into the package, with child bookmarks.
// The root of a tree is a container: only its descendants are written.
// Trees are walked with an explicit stack, so depth is bounded by memory
// only, never by the call stack.
class RVXBookmark : public RVXToolkitMemory, public RVXXMLBuildable, public RVXXMLSerializable {
public:
    RVXBookmark();
    RVXBookmark(const RVXCore::RVXString& name, const RVXCore::RVXString& href);
    RVXBookmark(const RVXBookmark&) = delete;
    RVXBookmark& operator=(const RVXBookmark&) = delete;
    // Deletes the whole subtree.
    ~RVXBookmark() override;

    // Appends CHILD and owns it; null is ignored.
    void addChildBookmark(RVXBookmark* child);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    const RVXCore::RVXString& name() const { return _name; }
    const RVXCore::RVXString& href() const { return _href; }
    const std::vector<RVXBookmark*>& children() const { return _children; }

private:
    RVXCore::RVXString _name;
    RVXCore::RVXString _href;
    std::vector<RVXBookmark*> _children;
};

}  // namespace RVXToolkit
