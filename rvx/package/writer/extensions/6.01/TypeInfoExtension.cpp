/*
 * Writes the type-info entry that the header's extension adds before the manifest, with the
 * entry's name built from the stored document type.
 */
#include "rvx/package/writer/extensions/6.01/TypeInfoExtension.h"

#include "rvx/package/writer/PackageWriter.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXPackageVersionTypeInfoExtension::RVXPackageVersionTypeInfoExtension(const RVXString& documentType)
    : _documentType(documentType)
{
}

void RVXPackageVersionTypeInfoExtension::prewriteManifest(RVXPackageWriter&, RVXPackageFileDescriptor& package,
                                                          RVXXMLSerializer&, const RVXString& password)
{
    // A document type of zero bytes is refused here, before any entry reaches the package.
    if (_documentType.bytes() == 0) {
        RVX_THROW(RVXInvalidTypeException, u"A document type must be specified",
                  "RVXToolkit::RVXPackageVersionTypeInfoExtension::prewriteManifest");
    }
    // For a type X the entry is named X.TYPEINFO; its body stays empty because the writer callback
    // writes nothing.
    RVXString name(_documentType);
    name.append(u".TYPEINFO");
    package.writeEntry(name, password, [](RVXCore::RVXOutputStream&) {});
}

}  // namespace RVXToolkit
