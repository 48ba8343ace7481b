/*
 * Visitors pass each call on to an optional next visitor, so several can be chained. A derived
 * visitor overrides a call and may invoke the base to continue the chain. Published objects own
 * their Reference records and build a key path by following parent pointers.
 */
#include "rvx/package/PublishedObject.h"

#include <vector>

#include "rvx/package/utility/Text.h"

namespace RVXToolkit {

using RVXCore::RVXString;

void RVXPropertyVisitor::visitPropertyContainer(RVXPropertyContainer* container)
{
    // Forwards only; with no next visitor the call ends here.
    if (_next) _next->visitPropertyContainer(container);
}

void RVXPropertyVisitor::visitProperties(RVXPropertyContainer* container)
{
    if (_next) _next->visitProperties(container);
}

void RVXPublishedObject::Visitor::visitPublishedObject(RVXPublishedObject* object)
{
    if (_next) _next->visitPublishedObject(object);
}

RVXPublishedObject::RVXPublishedObject(int32_t key, const RVXString& name) : _key(key), _name(name) {}

RVXPublishedObject::~RVXPublishedObject()
{
    // Only the records are owned; the objects they point to are not deleted.
    for (Reference* reference : _references) delete reference;
}

void RVXPublishedObject::addReference(RVXPublishedObject* object, int32_t key, const RVXString* name,
                                      bool copyProperties)
{
    if (copyProperties) {
        // In this mode a null object does nothing, and neither KEY nor NAME is used.
        if (object) this->copyProperties(*object, false, false);
        return;
    }
    // The record's index stays 0; its name stays empty when NAME is null.
    Reference* reference = new Reference;
    reference->key = key;
    reference->object = object;
    if (name) reference->name = *name;
    _references.push_back(reference);
}

void RVXPublishedObject::appendPath(RVXString& text) const
{
    // Walk up first, then write downwards; a chain of parents never recurses.
    std::vector<const RVXPublishedObject*> chain;
    for (const RVXPublishedObject* o = this; o; o = o->_parent) {
        chain.push_back(o);
        if (chain.size() > 1u << 20) break;  // a cycle would otherwise never end
    }
    // The chain runs from this object up to the top, so reading it backwards writes the top first.
    // Parent key 5 with child key -1 gives "5/4294967295".
    for (size_t i = chain.size(); i-- > 0;) {
        text.append(FormatText("%u", static_cast<unsigned>(static_cast<uint32_t>(chain[i]->_key))));
        if (i) text.append(u"/");
    }
}

int32_t AtomicIncrement(int32_t* counter)
{
    // GCC/Clang builtin with sequentially consistent ordering; it returns the value after the add.
    return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

}  // namespace RVXToolkit
