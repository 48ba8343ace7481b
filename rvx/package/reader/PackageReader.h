#pragma once

#include "rvx/package/RVXToolkitMemory.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {
class RVXInputStream;
}

namespace RVXToolkit {

class RVXSectionBuilder;

// The reader of one package. Here it is what resources read from a package
// are bound to (they get the bytes of their archive entry through it) and
// the owner of the section builder that makes sections by type name.
// Opening a package file is a subclass's business: this class reaches no
// archive, and its extractResource gives null.
class RVXPackageReader : public RVXToolkitMemory {
public:
    RVXPackageReader() = default;
    RVXPackageReader(const RVXPackageReader&) = delete;
    RVXPackageReader& operator=(const RVXPackageReader&) = delete;
    virtual ~RVXPackageReader();

    // A new stream over the archive entry HREF names (the caller deletes
    // it), or null.
    virtual RVXCore::RVXInputStream* extractResource(const RVXCore::RVXString& href, bool flag);

    // Made on first use, with the toolkit's four section factories.
    RVXSectionBuilder& getSectionBuilder();

    // The parser's event handlers; USERDATA is the parse in progress.
    static void _startElementHandler(void* userData, const char* name, const char** attributes);
    static void _endElementHandler(void* userData, const char* name);
    static void _characterDataHandler(void* userData, const char* data, int length);

protected:
    void _makeSectionBuilder();

private:
    RVXSectionBuilder* _sectionBuilder = nullptr;
};

}  // namespace RVXToolkit
