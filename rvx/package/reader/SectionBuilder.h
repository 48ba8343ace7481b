#pragma once

#include "rvx/package/RVXToolkitMemory.h"
#include "rvx/package/Section.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/SkipList/RVXStringKeySkipList.h"

namespace RVXToolkit {

class RVXPackageReader;

// Makes sections of the right class from the type name of a manifest's
// Section element. Owns its factories.
class RVXSectionBuilder : public RVXToolkitMemory {
public:
    RVXSectionBuilder() = default;
    RVXSectionBuilder(const RVXSectionBuilder&) = delete;
    RVXSectionBuilder& operator=(const RVXSectionBuilder&) = delete;
    virtual ~RVXSectionBuilder();

    // Registers FACTORY under its type, replacing; returns the factory held
    // before under that type (now the caller's) or null.
    RVXSection::Factory* addFactory(RVXSection::Factory* factory);
    // A new section (the caller's) from a Section element's "name", "type"
    // and "title"; a type no factory knows gives a plain section.
    RVXSection* build(const char** attributes, RVXPackageReader* reader);

    // Registers the toolkit's factories: eSheet, eBody and their global kinds.
    void addToolkitFactories();

private:
    RVXCore::RVXStringKeySkipList<RVXSection::Factory*> _factories;
};

}  // namespace RVXToolkit
