/*
 * Writes a package to a temporary file beside the target and moves it over the target's name only
 * after the whole archive has been closed. Sections are queued through addSection and
 * addGlobalSection, which create the manifest on first use, give sections descriptor resources and
 * register them with it. write then runs once: the extension may veto it, the manifest entry is
 * serialized, each global section and then each ordinary section writes its descriptor and
 * resources, and the archive is closed and committed. The password is wiped on every way out of
 * write and again in the destructor.
 */
#include "rvx/package/writer/PackageWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rvx/package/GlobalSection.h"
#include "rvx/package/Resource.h"
#include "rvx/package/utility/Text.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/win32/RVXTempName.h"
#include "rvxcore/zip/Zip.h"

namespace RVXToolkit {

using RVXCore::RVXString;

namespace {

// Written into the manifest as the RVXToolkitVersion property on every write, whatever the caller
// passes.
const char16_t* const kToolkitVersion = u"7.0.1.155";
const char* const kWriteFunction = "RVXToolkit::RVXPackageWriter::write";
constexpr size_t kCopyBlock = 16384;

// Converts a UTF-16 string to UTF-8. Each UTF-16 unit needs at most three UTF-8 bytes, and a
// surrogate pair needs four for two units, so bytes/2*3 is enough; 4 is spare room. Example: 10
// units (20 bytes) gives a 34-byte buffer.
std::string ToUTF8(const RVXString& text)
{
    if (text.bytes() == 0) return std::string();
    std::vector<char> buffer(text.bytes() / 2 * 3 + 4, '\0');
    size_t n = text.getUTF8(buffer.data(), buffer.size());
    return std::string(buffer.data(), n);
}

// The file a package is written into before it takes the target's name, in
// the target's folder so that the final rename cannot cross file systems.
// Where the file system offers unnamed files (O_TMPFILE) it has no name
// until it is complete, so nothing is left behind whatever ends the process;
// elsewhere it is a hidden file created exclusively, removed on every path
// out, interrupting signals included.
class PackageTempFile {
public:
    // Builds the name pattern from the target. Example: "out/a.rvx" gives the folder "out/" and
    // the pattern "out/.a.rvx.XXXXXX"; "a.rvx" with no slash gives "./.a.rvx.XXXXXX".
    explicit PackageTempFile(const std::string& target)
    {
        const size_t slash = target.rfind('/');
        _folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
        if (_folder.empty()) _folder = "/";
        // Shortened so that the temporary name stays within the file
        // system's name limit wherever the target's name does.
        const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
        _pattern = (_folder.back() == '/' ? _folder : _folder + "/") + "." + base + ".XXXXXX";
        // Linking an unnamed file needs /proc unless the process may link
        // any open file.
        if (::access("/proc/self/fd", X_OK) == 0) _fd = ::open(_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // The unnamed file was created, so _named stays empty until Commit links it. If /proc is
        // not usable or O_TMPFILE fails, _fd is still negative and a named hidden file is made
        // instead.
        if (_fd >= 0) return;
        std::vector<char> name = Pattern();
        _fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (_fd < 0) ThrowWithReason(u"Failed to create a temporary file beside the package");
        _named = RVXCore::RVXTempPath(name.data(), RVXCore::RVXTempPath::File);
    }
    PackageTempFile(const PackageTempFile&) = delete;
    PackageTempFile& operator=(const PackageTempFile&) = delete;
    ~PackageTempFile()
    {
        if (_fd >= 0) ::close(_fd);
    }

    // A descriptor over the file for the archive, which closes it; this
    // object keeps its own handle to the file for the commit.
    RVXCore::RVXFileDescriptor* Descriptor(const RVXCore::RVXFile& file)
    {
        // The duplicate has close-on-exec set, and the archive may close it without touching _fd,
        // which Commit still needs for fchmod and the link.
        const int fd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) RVX_THROW(RVXIOException, u"Failed to create a temporary file beside the package", kWriteFunction);
        RVXCore::RVXFileDescriptor* descriptor = new (std::nothrow) RVXCore::RVXStreamFileDescriptor(file, fd, u"wb");
        if (!descriptor) {
            ::close(fd);
            RVX_THROW(RVXMemoryException, u"Failed to allocate file descriptor", kWriteFunction);
        }
        return descriptor;
    }

    // Gives the finished file the permissions an ordinary new file (or the
    // file it replaces) would have, and moves it over TARGET. PLACED, when
    // set, is told of the move before an interrupting signal can be handled:
    // the signals are held off from before the move until it returns.
    void Commit(const std::string& target, const std::function<void()>& placed)
    {
        // An existing target keeps its permission bits, setuid, setgid and sticky included
        // (07777). A new one gets 0666 less the umask.
        struct stat existing;
        mode_t mode;
        if (::stat(target.c_str(), &existing) == 0) {
            mode = existing.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is set to 0 and restored at once.
            // Example: a mask of 022 gives 0644.
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(_fd, mode);
        // An unnamed file has no path to rename yet, so it first gets a hidden name in the same
        // folder.
        if (_named.empty()) LinkHidden();
        RVXCore::RVXInterruptHold hold;
        if (::rename(_named.path().c_str(), target.c_str()) != 0)
            ThrowWithReason(u"Failed to move the written package into place");
        // After the rename the path names the package itself, so it must no longer be handled as a
        // temporary file.
        _named.release();
        if (placed) {
            try {
                placed();
            } catch (...) {
                // The package is in place whatever the one told of it makes of that.
            }
        }
    }

private:
    // MESSAGE followed by the system's reason (errno).
    [[noreturn]] static void ThrowWithReason(const char16_t* message)
    {
        // errno is read first because building the message may change it.
        const int reason = errno;
        RVXString text(message);
        text.append(u": ");
        text.append(std::strerror(reason));
        RVX_THROW(RVXIOException, text.chars(), kWriteFunction);
    }

    std::vector<char> Pattern() const
    {
        std::vector<char> name(_pattern.begin(), _pattern.end());
        name.push_back('\0');
        return name;
    }

    // Gives the unnamed file a fresh hidden name beside the target.
    void LinkHidden()
    {
        const std::string self = "/proc/self/fd/" + std::to_string(_fd);
        // Up to 100 tries. mkostemp reserves a unique name, which is then freed so that linkat can
        // create it. EEXIST means another process took the name in between, so a new one is tried;
        // any other failure stops the loop and throws.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A unique name reserved by creating it, then freed for the link.
            std::vector<char> name = Pattern();
            const int placeholder = ::mkostemp(name.data(), O_CLOEXEC);
            if (placeholder < 0) break;
            ::close(placeholder);
            ::unlink(name.data());
            // AT_SYMLINK_FOLLOW resolves the /proc link to the open file itself, so the unnamed
            // file gains this name.
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW) == 0) {
                _named = RVXCore::RVXTempPath(name.data(), RVXCore::RVXTempPath::File);
                return;
            }
            if (errno != EEXIST) break;
        }
        RVX_THROW(RVXIOException, u"Failed to move the written package into place", kWriteFunction);
    }

    std::string _folder;
    std::string _pattern;
    int _fd = -1;
    RVXCore::RVXTempPath _named;  // the file's name while it has one of its own
};

// Decided by the section's dynamic type; the section's type string plays no part.
bool IsGlobal(RVXSection* section)
{
    return dynamic_cast<RVXGlobalSection*>(section) != nullptr;
}

}  // namespace

RVXPackageFileDescriptor::RVXPackageFileDescriptor(const RVXCore::RVXFile& file, int mode, uint16_t majorVersion,
                                                   uint16_t minorVersion, RVXCore::RVXFileDescriptor* output)
    : RVXCore::RVXZipFileDescriptor(file, mode), _majorVersion(majorVersion), _minorVersion(minorVersion), _output(output)
{
}

void RVXPackageFileDescriptor::open()
{
    static const char* const kFunction = "RVXToolkit::RVXPackageFileDescriptor::open";
    // Reading needs no new archive.
    if (mode() == kUnzipMode) return;
    if (isOpenForZipping()) RVX_THROW(RVXIOException, u"Zip archive already open for zipping", kFunction);
    // The output descriptor is opened here and its ownership passes to the archive, so _output is
    // empty afterwards.
    if (_output) {
        _output->open();
        _adoptArchive(RVXCore::zipCreatePackageArchiveOn(_output.release(), _majorVersion, _minorVersion),
                      u"Failed to open RVX package for writing", kFunction);
        return;
    }
    _adoptArchive(RVXCore::zipCreatePackageArchive(file().name(), _majorVersion, _minorVersion),
                  u"Failed to open RVX package for writing", kFunction);
}

RVXPackageWriter::RVXPackageWriter(const RVXCore::RVXFile& file, const RVXString& password,
                                   RVXPackageVersionExtension* extension)
    : _file(file), _password(password), _extension(extension)
{
}

// The password is wiped before anything else is freed. The sections are left alone here because
// the manifest takes charge of them.
RVXPackageWriter::~RVXPackageWriter()
{
    _wipePassword();
    delete _extension;
    delete _serializer;
    delete _package;
    delete _manifest;
}

void RVXPackageWriter::_wipePassword()
{
    if (_password.bytes() != 0) {
        // The characters are overwritten in place before the string is destroyed, so the released
        // memory no longer holds the password.
        std::memset(const_cast<char16_t*>(_password.chars()), 0, _password.bytes());
        _password.destroy();
    }
}

void RVXPackageWriter::_ensureManifest()
{
    // Created lazily, with a fresh UUID as its objectId, by the first addSection, addGlobalSection
    // or getManifestProperties call. write refuses to run without it.
    if (_manifest) return;
    _manifest = new (std::nothrow) RVXManifest(_identifiers.uuid(true));
    if (!_manifest) RVX_THROW(RVXMemoryException, u"Failed to create manifest", "RVXToolkit::RVXPackageWriter::_ensureManifest");
}

RVXPropertyContainer& RVXPackageWriter::getManifestProperties()
{
    _ensureManifest();
    return *_manifest;
}

RVXResource* RVXPackageWriter::_makeDescriptor(RVXSection& section, const char* function)
{
    // The href matches the entry name _writeDescriptor uses. Example: section "S1" gives
    // "S1\descriptor.xml".
    RVXString href(section.name());
    href.append(u"\\descriptor.xml");
    RVXResource* descriptor = new (std::nothrow) RVXResource(RVXString(), RVXRole::Descriptor, u"text/xml", href);
    if (!descriptor) RVX_THROW(RVXMemoryException, u"Failed to allocate desriptor resource", function);
    // Any earlier descriptor resources are removed first, so the section holds only this one.
    section.removeResourcesByRole(RVXRole::Descriptor, true);
    section.addResource(descriptor, true, true, true, nullptr);
    return descriptor;
}

void RVXPackageWriter::addSection(RVXSection* section, RVXInterface* interface)
{
    if (!section) RVX_THROW(RVXInvalidArgumentException, u"No section provided", "RVXToolkit::RVXPackageWriter::addSection");
    // The extension can veto the section before anything is changed, global sections included.
    if (_extension && !_extension->preAddSection(section, interface)) return;
    if (IsGlobal(section)) {
        addGlobalSection(section);
        return;
    }
    _ensureManifest();
    // The interface goes to the manifest, which may replace it with one it already holds for the
    // same objectId; the section itself is not changed by this.
    if (!interface) interface = section->buildInterface();
    if (interface) _manifest->addInterface(interface);

    // A section that is not custom keeps this default-constructed behavior for naming and
    // descriptor.
    RVXCustomSection::Behavior behavior;
    if (auto* custom = dynamic_cast<RVXCustomSection*>(section)) behavior = custom->getBehavior();
    if (behavior.name) section->composeName(_identifiers.next(true));
    if (behavior.descriptor) {
        // Plot orders count 1, 2, 3 and so on, in the order that sections with a descriptor are
        // added.
        section->setPlotOrder(_nextPlotOrder);
        _nextPlotOrder += 1.0;
        _makeDescriptor(*section, "RVXToolkit::RVXPackageWriter::addSection");
    }
    _manifest->addSection(section);
    _sections.push_back(section);
}

void RVXPackageWriter::addGlobalSection(RVXSection* section)
{
    if (!section) RVX_THROW(RVXInvalidArgumentException, u"No section provided", "RVXToolkit::RVXPackageWriter::addGlobalSection");
    if (_extension && !_extension->preAddGlobalSection(section)) return;
    _ensureManifest();
    bool* seen = nullptr;
    // A writer takes at most one eSheet global section and one eBody global section; a second one
    // of either type throws. Global sections of any other type are not limited.
    if (TextEquals(section->type(), RVXSectionType::ESheetGlobal)) seen = &_eSheetGlobalSeen;
    else if (TextEquals(section->type(), RVXSectionType::EBodyGlobal)) seen = &_eBodyGlobalSeen;
    if (seen && *seen) {
        RVXString message(u"Global section already exists [");
        message.append(section->type());
        message.append(u"]");
        RVX_THROW(RVXUnexpectedException, message.chars(), "RVXToolkit::RVXPackageWriter::addGlobalSection");
    }
    if (seen) *seen = true;
    // Every global section gets a descriptor; no name is composed and no plot order is set.
    _makeDescriptor(*section, "RVXToolkit::RVXPackageWriter::addGlobalSection");
    _manifest->addSection(section);
    _globalSections.push_back(section);
}

void RVXPackageWriter::write(const RVXString& sourceProductVendor, const RVXString& sourceProductName,
                             const RVXString& sourceProductVersion, const RVXString& rvxProductVendor,
                             const RVXString& rvxProductVersion, int compressionLevel)
{
    // The guard wipes the password on every exit: an extension veto, a thrown exception or
    // success.
    struct Wipe {
        RVXPackageWriter* writer;
        ~Wipe() { writer->_wipePassword(); }
    } wipe{this};

    if (_extension && !_extension->prewrite(sourceProductVendor, sourceProductName, sourceProductVersion,
                                            rvxProductVendor, rvxProductVersion, compressionLevel)) {
        return;
    }
    if (!_manifest) RVX_THROW(RVXNullPointerException, u"Cannot write package - no manifest exists", "RVXToolkit::RVXPackageWriter::write");
    // The password is gone after the first write: a second one would write
    // the package unencrypted.
    if (_written) RVX_THROW(RVXIllegalStateException, u"The package has already been written", "RVXToolkit::RVXPackageWriter::write");
    // The flag is set before any output, so a write that fails cannot be tried again on the same
    // writer.
    _written = true;

    if (!_serializer) {
        _serializer = new (std::nothrow) RVXXMLSerializer(_identifiers);
        if (!_serializer) RVX_THROW(RVXMemoryException, u"Failed to allocate serializer", "RVXToolkit::RVXPackageWriter::write");
    }

    std::string target = ToUTF8(_file.name());
    PackageTempFile temporary(target);
    // With no extension the archive header carries version 6.0.
    uint16_t major = _extension ? _extension->majorVersion() : 6;
    uint16_t minor = _extension ? _extension->minorVersion() : 0;
    // The compression level becomes the archive's mode, the deflate level of its entries.
    _package = new (std::nothrow) RVXPackageFileDescriptor(_file, compressionLevel, major, minor, temporary.Descriptor(_file));
    if (!_package) RVX_THROW(RVXMemoryException, u"Failed to allocate file descriptor", "RVXToolkit::RVXPackageWriter::write");

    try {
        _package->open();
        if (_extension) _extension->prewriteManifest(*this, *_package, *_serializer, _password);

        const RVXString* values[] = {&sourceProductVendor, &sourceProductName, &sourceProductVersion, &rvxProductVendor,
                                     &rvxProductVersion};
        static const char16_t* const kNames[] = {u"SourceProductVendor", u"SourceProductName", u"SourceProductVersion",
                                                 u"RVXProductVendor", u"RVXProductVersion", u"RVXToolkitVersion"};
        _package->writeEntry(u"manifest.xml", _password, [&](RVXCore::RVXOutputStream& entry) {
            // At most six properties are added; empty values are skipped. Example: with an empty
            // source product name, five are added. The toolkit version always goes in, and all of
            // them are added before the manifest is serialized so that they appear in it.
            for (size_t i = 0; i < 6; ++i) {
                RVXString value = i < 5 ? *values[i] : RVXString(kToolkitVersion);
                if (value.bytes() == 0) continue;
                RVXProperty* property = new (std::nothrow) RVXProperty(kNames[i], value, RVXString(), RVXString(), RVXString());
                if (!property) RVX_THROW(RVXMemoryException, u"Failed to allocate property", "RVXToolkit::RVXPackageWriter::write");
                _manifest->addProperty(property);
            }
            // The serializer is attached to each entry in turn and detached before the entry
            // closes, so its buffered text reaches the entry first.
            _serializer->attach(entry);
            _manifest->serializeXML(*_serializer, RVXXMLSerializable::ManifestMode);
            _serializer->detach();
        });
        if (_extension) _extension->postwriteManifest(*this, *_package, *_serializer, _password);

        // Global sections come before ordinary ones. The descriptor is written from the section's
        // XML, so the descriptor-role resource is skipped instead of being copied.
        for (RVXSection* section : _globalSections) {
            _writeDescriptor(*section);
            std::unique_ptr<RVXResourceContainer::ResourceKVIterator> it(section->getResourcesByRole());
            for (; it && it->valid(); it->next()) {
                if (!TextEquals(it->key(), RVXRole::Descriptor)) _serializeResource(section->name(), it->value());
            }
        }
        for (RVXSection* section : _sections) {
            auto* custom = dynamic_cast<RVXCustomSection*>(section);
            // A custom section whose behavior has no descriptor writes only its resources.
            if (!custom || custom->getBehavior().descriptor) _writeDescriptor(*section);
            _serializeResources(*section);
        }
        if (_extension) _extension->postwrite(*this, *_package, *_serializer, _password);
        // The archive must be complete before Commit gives it the target's name.
        _package->close();
    } catch (...) {
        // The serializer may still hold a document cut short in an entry
        // that is gone; it is not used again.
        delete _serializer;
        _serializer = nullptr;
        // Deleting the archive closes the temporary's duplicate descriptor; the temporary's
        // destructor then disposes of the partial file.
        delete _package;
        _package = nullptr;
        throw;
    }
    delete _package;
    _package = nullptr;
    // Only now does the target change; an earlier failure leaves any previous file there as it
    // was.
    temporary.Commit(target, _placed);
}

void RVXPackageWriter::_writeDescriptor(RVXSection& section)
{
    RVXString name(section.name());
    name.append(u"\\descriptor.xml");
    _package->writeEntry(name, _password, [&](RVXCore::RVXOutputStream& entry) {
        _serializer->attach(entry);
        section.serializeXML(*_serializer, RVXXMLSerializable::DescriptorMode);
        _serializer->detach();
    });
}

// Resources of each listed role are written in the order of kOrder. The second pass skips those
// roles and the descriptor, so no resource is written twice.
void RVXPackageWriter::_serializeResources(RVXSection& section)
{
    // Thumbnails first, so that a reader of the archive's start finds them;
    // then fonts, the graphics streams and textures; then everything else.
    static const char16_t* const kOrder[] = {RVXRole::Thumbnail, RVXRole::Font, RVXRole::Graphics2D,
                                             RVXRole::Graphics3D, RVXRole::Texture};
    for (const char16_t* role : kOrder) {
        std::unique_ptr<RVXResourceContainer::ResourceIterator> it(section.findResourcesByRole(role));
        for (; it && it->valid(); it->next()) _serializeResource(section.name(), it->get());
    }
    std::unique_ptr<RVXResourceContainer::ResourceKVIterator> rest(section.getResourcesByRole());
    for (; rest && rest->valid(); rest->next()) {
        const RVXString& role = rest->key();
        bool listed = TextEquals(role, RVXRole::Descriptor);
        for (const char16_t* ordered : kOrder) listed = listed || TextEquals(role, ordered);
        if (!listed) _serializeResource(section.name(), rest->value());
    }
}

void RVXPackageWriter::_serializeResource(const RVXString& sectionName, RVXResource* resource)
{
    if (!_package) RVX_THROW(RVXNullPointerException, u"No package descriptor exists", "RVXToolkit::RVXPackageWriter::_serializeResource");
    // The resource's package path is used when it has one. Otherwise the name is the section's
    // name and the href. Example: "S1" and "img.png" give "S1\img.png".
    RVXString name(resource->packagePath());
    if (name.bytes() == 0) {
        name = sectionName;
        name.append(u"\\");
        name.append(resource->href());
    }
    _package->writeEntry(name, _password, [&](RVXCore::RVXOutputStream& entry) {
        std::unique_ptr<RVXCore::RVXInputStream> input(resource->getInputStream());
        if (!input) RVX_THROW(RVXUnexpectedException, u"Error acquiring resource streams", "RVXToolkit::RVXPackageWriter::_serializeResource");
        std::vector<char> block(kCopyBlock);
        // Copies in 16 KiB blocks for as long as the stream reports bytes available.
        while (input->available() > 0) {
            size_t n = input->read(block.data(), block.size());
            // A stream that promises bytes and gives none would loop for ever.
            if (n == 0) RVX_THROW(RVXIOException, u"Resource stream ended before its data", "RVXToolkit::RVXPackageWriter::_serializeResource");
            entry.write(block.data(), n);
        }
        // Flushed so that buffered bytes reach the entry before writeEntry closes it.
        entry.flush();
    });
}

}  // namespace RVXToolkit
