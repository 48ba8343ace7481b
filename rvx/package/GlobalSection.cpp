/*
 * Global sections own one bookmark tree and write their own descriptor: a Global element holding
 * objectId, name, the section content and then the bookmarks. The ESheet and EBody kinds differ
 * only in their section type and in the flag passed to _startDescriptor. Outside descriptor mode,
 * both hand over to the plain section writer.
 */
#include "rvx/package/GlobalSection.h"

#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXGlobalSection::RVXGlobalSection(const RVXString& type, const RVXString& name, const RVXString& title,
                                   RVXPackageReader* packageSource)
    : RVXDescribedSection(packageSource, type, name, title, packageSource)
{
}

RVXGlobalSection::~RVXGlobalSection()
{
    // Deleting the root deletes the whole tree; deleting null does nothing.
    delete _bookmarks;
}

RVXBookmark* RVXGlobalSection::receiveBookmark(RVXBookmark* bookmark)
{
    // Passing in the current root again must not delete the tree that is being kept. Passing null
    // deletes the old tree and leaves none.
    if (bookmark != _bookmarks) delete _bookmarks;
    _bookmarks = bookmark;
    return bookmark;
}

void RVXGlobalSection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    RVXSection::serializeXML(serializer, flags);
}

void RVXGlobalSection::_serializeGlobal(RVXXMLSerializer& serializer, unsigned flags, bool eSheet)
{
    // _startDescriptor opens the element and returns the flags used for the nested content;
    // endElement below closes it.
    flags = _startDescriptor(serializer, flags, u"Global", eSheet);
    serializer.addAttribute(u"objectId", objectId());
    serializer.addAttribute(u"name", name());
    _serializeContent(serializer, flags);
    // Bookmarks come after the content, inside the same Global element.
    if (_bookmarks) _bookmarks->serializeXML(serializer, flags);
    serializer.endElement();
}

RVXESheetGlobalSection::RVXESheetGlobalSection(const RVXString& name, const RVXString& title,
                                               RVXPackageReader* packageSource)
    : RVXGlobalSection(RVXSectionType::ESheetGlobal, name, title, packageSource)
{
}

void RVXESheetGlobalSection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    // The true flag selects the ESheet namespace in _startDescriptor; EBody passes false.
    if (flags & DescriptorMode) _serializeGlobal(serializer, flags, true);
    else RVXGlobalSection::serializeXML(serializer, flags);
}

RVXEBodyGlobalSection::RVXEBodyGlobalSection(const RVXString& name, const RVXString& title,
                                             RVXPackageReader* packageSource)
    : RVXGlobalSection(RVXSectionType::EBodyGlobal, name, title, packageSource)
{
}

void RVXEBodyGlobalSection::serializeXML(RVXXMLSerializer& serializer, unsigned flags)
{
    if (flags & DescriptorMode) _serializeGlobal(serializer, flags, false);
    else RVXGlobalSection::serializeXML(serializer, flags);
}

}  // namespace RVXToolkit
