/*
 * Keeps section factories in a skip list keyed by type name, owning each one. It builds a section
 * from a Section element's attributes using the factory registered for its type, and falls back to
 * a plain RVXSection::Factory made for that type.
 */
#include "rvx/package/reader/SectionBuilder.h"

#include <memory>
#include <new>

#include "rvx/package/GlobalSection.h"
#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXSectionBuilder::~RVXSectionBuilder()
{
    std::unique_ptr<RVXCore::RVXStringKeySkipList<RVXSection::Factory*>::Iterator> it(_factories.iterator());
    for (; it && it->valid(); it->next()) delete it->value();
}

RVXSection::Factory* RVXSectionBuilder::addFactory(RVXSection::Factory* factory)
{
    if (!factory) {
        throw RVXCore::RVXInvalidArgumentException(u"No factory provided", "RVXToolkit::RVXSectionBuilder::addFactory",
                                                   u"rvx/package/SectionBuilder", __LINE__);
    }
    RVXSection::Factory** held = _factories.find(factory->type());
    // previous is the factory this call displaces. It is null when none was registered or when the
    // same factory is added again, and otherwise the caller takes ownership of it.
    RVXSection::Factory* previous = held && *held != factory ? *held : nullptr;
    _factories.insert(factory->type(), factory, true);
    return previous;
}

void RVXSectionBuilder::addToolkitFactories()
{
    // Each factory is the builder's as soon as it is registered.
    auto add = [this](RVXSection::Factory* factory) {
        std::unique_ptr<RVXSection::Factory> made(factory);
        if (!made) RVX_THROW(RVXMemoryException, u"Failed to allocate section factory", "RVXToolkit::RVXSectionBuilder::addToolkitFactories");
        // Any factory displaced by a toolkit factory is freed here.
        delete addFactory(made.release());
    };
    add(new (std::nothrow) RVXESheetSection::Factory());
    add(new (std::nothrow) RVXEBodySection::Factory());
    add(new (std::nothrow) RVXESheetGlobalSection::Factory());
    add(new (std::nothrow) RVXEBodyGlobalSection::Factory());
}

RVXSection* RVXSectionBuilder::build(const char** attributes, RVXPackageReader* reader)
{
    RVXString name, type, title;
    static const char* const kNames[] = {"name", "type", "title"};
    RVXString* fields[] = {&name, &type, &title};
    ForEachAttribute(attributes, kNames, 3, kPrefixRvx, [&](size_t i, const char* value) { fields[i]->assign(value); });
    // An empty type, or a type with no registered factory, falls through to the plain factory
    // below.
    if (type.bytes() != 0) {
        if (RVXSection::Factory** factory = _factories.find(type)) return (*factory)->build(name, title, reader);
    }
    // The plain factory is local and made on each call, and its build also receives the type.
    RVXSection::Factory plain(type);
    return plain.build(type, name, title, reader);
}

}  // namespace RVXToolkit
