/*
 * Bookmark tree node that owns its children through raw pointers. It reads its name and href from
 * an attribute list and writes the tree as nested Bookmark elements. Both teardown and
 * serialization walk the tree with explicit stacks, so their call depth stays the same however
 * deep the tree is.
 */
#include "rvx/package/Bookmark.h"

#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXBookmark::RVXBookmark() = default;

RVXBookmark::RVXBookmark(const RVXString& name, const RVXString& href) : _name(name), _href(href) {}

RVXBookmark::~RVXBookmark()
{
    // Each bookmark taken off the stack gives its children to the stack
    // before it is deleted, so its own destructor finds none.
    std::vector<RVXBookmark*> pending;
    // The children are moved out first, so this object's vector is empty while its descendants are
    // deleted.
    pending.swap(_children);
    while (!pending.empty()) {
        RVXBookmark* bookmark = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), bookmark->_children.begin(), bookmark->_children.end());
        bookmark->_children.clear();
        delete bookmark;
    }
}

void RVXBookmark::addChildBookmark(RVXBookmark* child)
{
    // A null child is ignored; an accepted child is deleted by this bookmark's destructor.
    if (child) _children.push_back(child);
}

void RVXBookmark::parseAttributeList(const char** attributes)
{
    if (!attributes) RVX_THROW(RVXInvalidArgumentException, u"No attributes provided", "RVXToolkit::RVXBookmark::parseAttributeList");
    static const char* const kNames[] = {"name", "href"};
    RVXString* fields[] = {&_name, &_href};
    // Each matched attribute value is assigned by its index in kNames, so index 0 goes to name and
    // index 1 to href.
    ForEachAttribute(attributes, kNames, 2, kAllPrefixes, [&](size_t i, const char* value) { fields[i]->assign(value); });
}

void RVXBookmark::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // A bookmark without children writes nothing at all.
    if (_children.empty()) return;
    RVXString prefix = elementPrefix(flags);
    serializer.startElement(u"Bookmark", prefix);

    struct Frame {
        const RVXBookmark* bookmark;
        size_t next;
    };
    // Each frame's next field indexes the next child to write. A root with one childless child
    // writes two starts and two ends: the root frame, then the child frame, which is exhausted at
    // once and closed, then the root frame is closed.
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.bookmark->_children.size()) {
            const RVXBookmark* child = top.bookmark->_children[top.next++];
            serializer.startElement(u"Bookmark", prefix);
            serializer.addAttribute(u"name", child->_name);
            serializer.addAttribute(u"href", child->_href);
            stack.push_back({child, 0});
        } else {
            serializer.endElement();
            stack.pop_back();
        }
    }
}

}  // namespace RVXToolkit
