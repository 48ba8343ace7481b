#pragma once

#include "rvx/package/Bookmark.h"
#include "rvx/package/Section.h"

namespace RVXToolkit {

// What belongs to all sections of one kind in a package: shared
// properties, shared resources and a bookmark tree.
class RVXGlobalSection : public RVXDescribedSection<RVXGlobalSectionDescriptorReader> {
public:
    // Makes plain sections of its type; the two kinds make their own class.
    class Factory : public RVXSection::Factory {
    public:
        using RVXSection::Factory::Factory;
    };

    RVXGlobalSection(const RVXCore::RVXString& type, const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                     RVXPackageReader* packageSource = nullptr);
    ~RVXGlobalSection() override;

    // The manifest entry; the descriptor is written by the two kinds.
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    // Keeps BOOKMARK as the root of the section's tree (a previous tree is
    // deleted); returns it.
    RVXBookmark* receiveBookmark(RVXBookmark* bookmark) override;
    RVXBookmark* bookmarks() const { return _bookmarks; }

protected:
    // Writes the Global root element with the kind's namespace around the
    // properties, the resources and the bookmark tree.
    void _serializeGlobal(RVXXMLSerializer& serializer, unsigned flags, bool eSheet);

private:
    RVXBookmark* _bookmarks = nullptr;
};

class RVXESheetGlobalSection : public RVXGlobalSection {
public:
    class Factory : public RVXGlobalSection::Factory {
    public:
        Factory();
        using RVXSection::Factory::build;
        RVXSection* build(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                          RVXPackageReader* reader) override;
    };

    RVXESheetGlobalSection(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                           RVXPackageReader* packageSource = nullptr);
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;
};

class RVXEBodyGlobalSection : public RVXGlobalSection {
public:
    class Factory : public RVXGlobalSection::Factory {
    public:
        Factory();
        using RVXSection::Factory::build;
        RVXSection* build(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                          RVXPackageReader* reader) override;
    };

    RVXEBodyGlobalSection(const RVXCore::RVXString& name, const RVXCore::RVXString& title,
                          RVXPackageReader* packageSource = nullptr);
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;
};

}  // namespace RVXToolkit
