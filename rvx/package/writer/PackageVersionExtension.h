#pragma once

#include <cstdint>

#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPackageWriter;
class RVXPackageFileDescriptor;
class RVXXMLSerializer;
class RVXSection;
class RVXInterface;

// Changes the package version a writer puts in the archive header and takes
// part in each step of adding sections and writing.
class RVXPackageVersionExtension {
public:
    virtual ~RVXPackageVersionExtension() = default;
    virtual uint16_t majorVersion() const = 0;
    virtual uint16_t minorVersion() const = 0;
    // False skips the section.
    virtual bool preAddSection(RVXSection* section, RVXInterface* interface) = 0;
    virtual bool preAddGlobalSection(RVXSection* section) = 0;
    // False writes nothing.
    virtual bool prewrite(const RVXCore::RVXString& sourceProductVendor, const RVXCore::RVXString& sourceProductName,
                          const RVXCore::RVXString& sourceProductVersion, const RVXCore::RVXString& rvxProductVendor,
                          const RVXCore::RVXString& rvxProductVersion, int compressionLevel) = 0;
    virtual void prewriteManifest(RVXPackageWriter& writer, RVXPackageFileDescriptor& package,
                                  RVXXMLSerializer& serializer, const RVXCore::RVXString& password) = 0;
    virtual void postwriteManifest(RVXPackageWriter& writer, RVXPackageFileDescriptor& package,
                                   RVXXMLSerializer& serializer, const RVXCore::RVXString& password) = 0;
    virtual void postwrite(RVXPackageWriter& writer, RVXPackageFileDescriptor& package, RVXXMLSerializer& serializer,
                           const RVXCore::RVXString& password) = 0;
};

}  // namespace RVXToolkit
