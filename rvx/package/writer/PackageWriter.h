#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "rvx/package/Section.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/Manifest.h"
#include "rvx/package/writer/PackageVersionExtension.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXString.h"
#include "rvxcore/RVXUUID.h"
#include "rvxcore/zip/RVXZipFileDescriptor.h"
#include "rvxcore/zip/RVXZippingOutputStream.h"

namespace RVXToolkit {

// The archive a package is written into: a ZIP archive behind the 12-byte
// package header "(RVX Vmm.nn)".
class RVXPackageFileDescriptor : public RVXCore::RVXZipFileDescriptor {
public:
    // MODE is the deflate level of the entries (-2 would mean reading).
    // With OUTPUT (owned) the archive is written into that descriptor, which
    // open() opens, instead of a file created at FILE's name.
    RVXPackageFileDescriptor(const RVXCore::RVXFile& file, int mode, uint16_t majorVersion, uint16_t minorVersion,
                             RVXCore::RVXFileDescriptor* output = nullptr);

    // Creates the archive with the package header.
    void open() override;

    // Opens entry NAME, lets FILL write its bytes into the entry's stream and
    // closes the entry, so that every failure of the entry is reported here.
    template <typename Fill>
    void writeEntry(const RVXCore::RVXString& name, const RVXCore::RVXString& password, Fill&& fill)
    {
        std::unique_ptr<RVXCore::RVXZippingOutputStream> entry(zip(name, password));
        fill(static_cast<RVXCore::RVXOutputStream&>(*entry));
        entry->close();
    }

    uint16_t majorVersion() const { return _majorVersion; }
    uint16_t minorVersion() const { return _minorVersion; }

private:
    uint16_t _majorVersion;
    uint16_t _minorVersion;
    std::unique_ptr<RVXCore::RVXFileDescriptor> _output;
};

// Turns a set of sections into one RVX package file: an optional
// type-information entry, "manifest.xml", then for each section its
// descriptor followed by its resources. The file appears at its name only
// when the whole package has been written; a failed write leaves any earlier
// file there untouched.
class RVXPackageWriter {
public:
    // An empty PASSWORD writes unencrypted entries. The writer owns
    // EXTENSION.
    RVXPackageWriter(const RVXCore::RVXFile& file, const RVXCore::RVXString& password,
                     RVXPackageVersionExtension* extension = nullptr);
    RVXPackageWriter(const RVXPackageWriter&) = delete;
    RVXPackageWriter& operator=(const RVXPackageWriter&) = delete;
    virtual ~RVXPackageWriter();

    // Queues SECTION; the writer's manifest takes charge of it.
    void addSection(RVXSection* section, RVXInterface* interface = nullptr);
    void addGlobalSection(RVXSection* section);
    RVXPropertyContainer& getManifestProperties();

    // Writes the package once. The password is wiped from memory afterwards,
    // whether the write succeeded or not.
    void write(const RVXCore::RVXString& sourceProductVendor, const RVXCore::RVXString& sourceProductName,
               const RVXCore::RVXString& sourceProductVersion, const RVXCore::RVXString& rvxProductVendor,
               const RVXCore::RVXString& rvxProductVersion, int compressionLevel);

    // PLACED is called once the written package has been moved over its
    // name, before SIGINT or SIGTERM can be handled: a handler that learns
    // from it knows for certain whether the package is in place.
    void setPlacedNotice(std::function<void()> placed) { _placed = std::move(placed); }

    const std::vector<RVXSection*>& sections() const { return _sections; }
    const std::vector<RVXSection*>& globalSections() const { return _globalSections; }
    RVXManifest* manifest() const { return _manifest; }

private:
    void _ensureManifest();
    RVXResource* _makeDescriptor(RVXSection& section, const char* function);
    void _writeContent(int compressionLevel);
    void _writeDescriptor(RVXSection& section);
    void _serializeResource(const RVXCore::RVXString& sectionName, RVXResource* resource);
    void _serializeResources(RVXSection& section);
    void _wipePassword();

    RVXCore::RVXFile _file;
    RVXCore::RVXString _password;
    RVXCore::RVXUUID _identifiers;
    RVXXMLSerializer* _serializer = nullptr;
    RVXPackageVersionExtension* _extension;
    RVXPackageFileDescriptor* _package = nullptr;
    RVXManifest* _manifest = nullptr;
    double _nextPlotOrder = 1.0;
    bool _eSheetGlobalSeen = false;
    bool _eBodyGlobalSeen = false;
    bool _written = false;
    std::vector<RVXSection*> _sections;
    std::vector<RVXSection*> _globalSections;
    std::function<void()> _placed;
};

}  // namespace RVXToolkit
