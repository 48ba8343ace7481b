#pragma once

#include <cstdint>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvx/package/writer/XMLSerializer.h"
#include "rvxcore/RVXOwner.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {
class RVXInputStream;
}

namespace RVXToolkit {

class RVXPackageReader;

// Roles of the parts a section stores.
namespace RVXRole {
inline constexpr const char16_t* Descriptor = u"descriptor";
inline constexpr const char16_t* Thumbnail = u"thumbnail";
inline constexpr const char16_t* Font = u"font";
inline constexpr const char16_t* Graphics2D = u"2d streaming graphics";
inline constexpr const char16_t* Graphics3D = u"3d streaming graphics";
inline constexpr const char16_t* Texture = u"texture";
inline constexpr const char16_t* Preview = u"preview";
inline constexpr const char16_t* ObjectDefinition = u"object definition";
inline constexpr const char16_t* MarkupObjectDefinition = u"markup object definition";
}  // namespace RVXRole

// One part of a section stored as an archive entry of its own: what the
// manifest and the descriptor say about it, and the stream of its bytes.
class RVXResource : public RVXXMLBuildable,
                    public RVXXMLSerializable,
                    public RVXPropertyContainer,
                    public RVXCore::RVXOwnable {
public:
    RVXResource();
    // Read from a package: the bytes come from PACKAGESOURCE.
    explicit RVXResource(RVXPackageReader* packageSource);
    RVXResource(const RVXCore::RVXString& title, const RVXCore::RVXString& role, const RVXCore::RVXString& mime,
                const RVXCore::RVXString& href);
    RVXResource(const RVXResource&) = delete;
    RVXResource& operator=(const RVXResource&) = delete;
    // Deletes a stream that was attached and never handed out.
    ~RVXResource() override;

    void parseAttributeList(const char** attributes) override;
    // The attached stream, once: the caller owns it and a second call
    // returns null. Without one, a resource read from a package asks its
    // package source for the stream of its entry.
    virtual RVXCore::RVXInputStream* getInputStream(bool shared = false);
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    // The resource owns STREAM; a SIZE of 0 asks the stream's available().
    void attachInputStream(RVXCore::RVXInputStream* stream, int32_t size);
    // Names the archive entry: SECTION, a backslash, IDENTIFIER and the
    // MIME type's extension; objectId becomes IDENTIFIER when empty.
    void setPackagePath(const RVXCore::RVXString& section, const RVXCore::RVXString& identifier);
    void setParent(const RVXResource* parent);

    int32_t size() const { return _size; }
    const RVXCore::RVXString& title() const { return _title; }
    const RVXCore::RVXString& role() const { return _role; }
    const RVXCore::RVXString& mime() const { return _mime; }
    const RVXCore::RVXString& href() const { return _href; }
    const RVXCore::RVXString& packagePath() const { return _packagePath; }
    const RVXCore::RVXString& objectId() const { return _objectId; }
    const RVXCore::RVXString& parentObjectId() const { return _parentObjectId; }
    RVXPackageReader* packageSource() const { return _packageSource; }

    void setTitle(const RVXCore::RVXString& title) { _title = title; }
    void setRole(const RVXCore::RVXString& role) { _role = role; }
    void setMime(const RVXCore::RVXString& mime) { _mime = mime; }
    void setHref(const RVXCore::RVXString& href) { _href = href; }
    void setObjectId(const RVXCore::RVXString& objectId) { _objectId = objectId; }

protected:
    // Role, mime, href, title, size, objectId, parentObjectId.
    void _writeBaseAttributes(RVXXMLSerializer& serializer) const;
    // The prefix of descriptor elements for FLAGS.
    RVXCore::RVXString _descriptorPrefix(unsigned flags) const { return elementPrefix(flags); }

private:
    int32_t _size = 0;
    RVXCore::RVXString _title;
    RVXCore::RVXString _role;
    RVXCore::RVXString _mime;
    RVXCore::RVXString _href;
    RVXCore::RVXString _packagePath;
    RVXCore::RVXString _objectId;
    RVXCore::RVXString _parentObjectId;
    RVXCore::RVXInputStream* _stream = nullptr;
    RVXPackageReader* _packageSource = nullptr;
};

// A graphic placed on the section: transform, extents, clip and display
// facts.
class RVXGraphicResource : public RVXResource {
public:
    RVXGraphicResource();
    explicit RVXGraphicResource(RVXPackageReader* packageSource);
    RVXGraphicResource(const RVXCore::RVXString& title, const RVXCore::RVXString& role, const RVXCore::RVXString& mime,
                       const RVXCore::RVXString& author, const RVXCore::RVXString& description,
                       const RVXCore::RVXString& creationTime, const RVXCore::RVXString& modificationTime);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    // Null arrays leave their values as they are. TRANSFORM is 16 values
    // row by row; EXTENTS and CLIP are 4 values each.
    void setGraphicAttributes(const double* transform, const double* extents, const double* clip, bool show,
                              int32_t zOrder, int32_t effectiveResolution, int32_t orientation);

    bool show() const { return _show; }
    int32_t zOrder() const { return _zOrder; }
    const double* clip() const { return _clip; }
    const double* extents() const { return _extents; }
    const double* transform() const { return _transform; }
    int32_t effectiveResolution() const { return _effectiveResolution; }
    int32_t orientation() const { return _orientation; }
    const RVXCore::RVXString& author() const { return _author; }
    const RVXCore::RVXString& description() const { return _description; }
    const RVXCore::RVXString& creationTime() const { return _creationTime; }
    const RVXCore::RVXString& modificationTime() const { return _modificationTime; }

protected:
    void _writeGraphicAttributes(RVXXMLSerializer& serializer) const;

private:
    bool _show = true;
    int32_t _zOrder = 0;
    double _clip[4] = {0, 0, 0, 0};
    double _extents[4] = {0, 0, 0, 0};
    double _transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t _effectiveResolution = 0;
    RVXCore::RVXString _author;
    RVXCore::RVXString _description;
    RVXCore::RVXString _creationTime;
    RVXCore::RVXString _modificationTime;
    int32_t _orientation = 0;
};

// A raster image: a graphic with colour depth and scanning facts.
class RVXImageResource : public RVXGraphicResource {
public:
    RVXImageResource();
    explicit RVXImageResource(RVXPackageReader* packageSource);
    RVXImageResource(const RVXCore::RVXString& title, const RVXCore::RVXString& role, const RVXCore::RVXString& mime,
                     const RVXCore::RVXString& author, const RVXCore::RVXString& description,
                     const RVXCore::RVXString& creationTime, const RVXCore::RVXString& modificationTime);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    void setImageAttributes(uint8_t colorDepth, bool invertColors, bool scanned, int32_t scannedResolution,
                            const double* originalExtents);

    uint8_t colorDepth() const { return _colorDepth; }
    bool invertColors() const { return _invertColors; }
    bool scanned() const { return _scanned; }
    int32_t scannedResolution() const { return _scannedResolution; }
    const double* originalExtents() const { return _originalExtents; }

private:
    uint8_t _colorDepth = 0;
    bool _invertColors = false;
    bool _scanned = false;
    int32_t _scannedResolution = 0;
    double _originalExtents[4] = {0, 0, 0, 0};
};

// An embedded font.
class RVXFontResource : public RVXResource {
public:
    RVXFontResource();
    explicit RVXFontResource(RVXPackageReader* packageSource);
    RVXFontResource(int32_t request, int32_t privilege, int32_t characterCode, const RVXCore::RVXString& canonicalName,
                    const RVXCore::RVXString& logfontName);

    void parseAttributeList(const char** attributes) override;
    void serializeXML(RVXXMLSerializer& serializer, unsigned flags) override;

    int32_t request() const { return _request; }
    int32_t privilege() const { return _privilege; }
    int32_t characterCode() const { return _characterCode; }
    const RVXCore::RVXString& logfontName() const { return _logfontName; }
    const RVXCore::RVXString& canonicalName() const { return _canonicalName; }

private:
    int32_t _request = 0;
    int32_t _privilege = 4;
    int32_t _characterCode = 1;
    RVXCore::RVXString _logfontName;
    RVXCore::RVXString _canonicalName;
};

}  // namespace RVXToolkit
