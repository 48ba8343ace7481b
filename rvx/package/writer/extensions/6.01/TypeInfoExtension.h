#pragma once

#include "rvx/package/writer/PackageVersionExtension.h"

namespace RVXToolkit {

// Makes the package version 6.01 and writes an empty entry named by the
// document type and ".TYPEINFO" as the archive's first entry, so that a
// reader can tell the kind of document from the directory alone.
class RVXPackageVersionTypeInfoExtension : public RVXPackageVersionExtension {
public:
    explicit RVXPackageVersionTypeInfoExtension(const RVXCore::RVXString& documentType);

    uint16_t majorVersion() const override { return 6; }
    uint16_t minorVersion() const override { return 1; }
    bool preAddSection(RVXSection*, RVXInterface*) override { return true; }
    bool preAddGlobalSection(RVXSection*) override { return true; }
    bool prewrite(const RVXCore::RVXString&, const RVXCore::RVXString&, const RVXCore::RVXString&,
                  const RVXCore::RVXString&, const RVXCore::RVXString&, int) override
    {
        return true;
    }
    void prewriteManifest(RVXPackageWriter& writer, RVXPackageFileDescriptor& package, RVXXMLSerializer& serializer,
                          const RVXCore::RVXString& password) override;
    void postwriteManifest(RVXPackageWriter&, RVXPackageFileDescriptor&, RVXXMLSerializer&,
                           const RVXCore::RVXString&) override
    {
    }
    void postwrite(RVXPackageWriter&, RVXPackageFileDescriptor&, RVXXMLSerializer&, const RVXCore::RVXString&) override {}

    const RVXCore::RVXString& documentType() const { return _documentType; }

private:
    RVXCore::RVXString _documentType;
};

}  // namespace RVXToolkit
