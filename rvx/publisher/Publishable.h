#pragma once

// What a publisher can publish: anything that gives a MIME type and its
// bytes, the resources that travel with a section (thumbnail, preview and
// texture images) and the sections themselves.

#include <cstdint>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvxcore/Iterator/RVXIterator.h"
#include "rvxcore/RVXInputStream.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

class RVXPublisher;
class RVXEmbeddedFont;

class RVXPublishable {
public:
    virtual ~RVXPublishable() = default;
    virtual const RVXCore::RVXString& mimeType() = 0;
    // A new stream over the published bytes; the caller owns it.
    virtual RVXCore::RVXInputStream* getInputStream() = 0;
};

// Everything that becomes a resource of a published section.
class RVXPublishableResource : public RVXToolkitMemory, public RVXPublishable {};

// A raster image carried with a section.
class RVXImage : public RVXPublishableResource {
public:
    // Kinds; any other value is a preview.
    static constexpr int32_t kTexture = 1;
    static constexpr int32_t kThumbnail = 2;

    // CLIP (four values or null) is kept as a pointer, not copied.
    RVXImage(const RVXCore::RVXString& mimeType, int32_t kind, int32_t colorDepth, double width, double height,
             const double* clip);
    RVXImage(const RVXImage&) = delete;
    RVXImage& operator=(const RVXImage&) = delete;
    // Deletes the bound stream when it owns it.
    ~RVXImage() override;

    const RVXCore::RVXString& mimeType() override { return _mimeType; }
    // A new pass-through stream over the bound stream, which stays with the
    // image: every stream handed out shares the bound stream's position.
    RVXCore::RVXInputStream* getInputStream() override;

    // Binds STREAM (null unbinds); an owned stream bound before is deleted
    // first. Binding the stream already bound only records OWN.
    void attachInputStream(RVXCore::RVXInputStream* stream, bool own);

    int32_t kind() const { return _kind; }
    int32_t colorDepth() const { return _colorDepth; }
    double width() const { return _width; }
    double height() const { return _height; }
    const double* clip() const { return _clip; }

private:
    bool _ownsStream = false;
    RVXCore::RVXInputStream* _stream = nullptr;
    RVXCore::RVXString _mimeType;
    int32_t _kind;
    int32_t _colorDepth;
    double _width;
    double _height;
    const double* _clip;
};

// A surface texture: an image of kind 1 under the name by which the stream
// refers to it.
class RVXTexture : public RVXImage {
public:
    RVXTexture(const RVXCore::RVXString& textureName, const RVXCore::RVXString& mimeType, int32_t colorDepth,
               double width, double height, const double* clip);

    const RVXCore::RVXString& textureName() const { return _textureName; }

private:
    RVXCore::RVXString _textureName;
};

// A section a publisher can publish. The three defaults refuse: a section
// that carries fonts or further resources overrides them.
class RVXPublishableSection : public RVXPublishable {
public:
    virtual void acceptPublisher(RVXPublisher& publisher) = 0;
    virtual void embedFont(RVXEmbeddedFont* font);
    virtual void addResource(RVXPublishableResource* resource);
    // A new iterator over the section's resources; the caller owns it.
    virtual RVXCore::RVXIterator<RVXPublishableResource*>* getResources();
};

}  // namespace RVXToolkit
