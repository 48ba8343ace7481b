/*
 * Gives images their stream ownership and pass-through streams, and gives sections refusing
 * defaults for fonts and resources. An image either owns its bound stream or only borrows it.
 * attachInputStream switches between the two and frees an owned stream that it replaces, while
 * getInputStream wraps whatever is bound without giving it up. A texture is an image whose kind is
 * fixed to the texture kind.
 */
#include "rvx/publisher/Publishable.h"

#include <new>

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"

namespace RVXToolkit {

using RVXCore::RVXString;

RVXImage::RVXImage(const RVXString& mimeType, int32_t kind, int32_t colorDepth, double width, double height,
                   const double* clip)
    : _mimeType(mimeType), _kind(kind), _colorDepth(colorDepth), _width(width), _height(height), _clip(clip)
{
}

RVXImage::~RVXImage()
{
    // A borrowed stream is left to whoever lent it.
    if (_ownsStream) delete _stream;
}

void RVXImage::attachInputStream(RVXCore::RVXInputStream* stream, bool own)
{
    // Deleting the stream that is bound again would leave the image holding
    // freed memory.
    if (stream != _stream && _ownsStream) delete _stream;
    _stream = stream;
    // Ownership is recorded only for a real stream: binding null with OWN set leaves the image
    // owning nothing, so the destructor has nothing to delete.
    _ownsStream = stream && own;
}

RVXCore::RVXInputStream* RVXImage::getInputStream()
{
    static const char* const kFunction = "RVXToolkit::RVXImage::getInputStream";
    // With no bound stream there is nothing to wrap, so the call throws rather than hand out an
    // empty stream.
    if (!_stream) RVX_THROW(RVXNullPointerException, u"No stream bound to object", kFunction);
    RVXCore::RVXInputStream* stream = new (std::nothrow) RVXCore::RVXBufferInputStream(_stream, false);
    // The nothrow new lets an allocation failure surface as the toolkit's own memory exception.
    if (!stream) RVX_THROW(RVXMemoryException, u"Failed to allocate new stream", kFunction);
    return stream;
}

// A texture's kind is always kTexture; the caller cannot choose another.
RVXTexture::RVXTexture(const RVXString& textureName, const RVXString& mimeType, int32_t colorDepth, double width,
                       double height, const double* clip)
    : RVXImage(mimeType, kTexture, colorDepth, width, height, clip), _textureName(textureName)
{
}

void RVXPublishableSection::embedFont(RVXEmbeddedFont*)
{
    // The font is refused by an exception rather than ignored, so the caller learns that this
    // section drops it.
    RVX_THROW(RVXNotImplementedException, u"Font embedding not supported by this object",
              "RVXToolkit::RVXPublishableSection::embedFont");
}

void RVXPublishableSection::addResource(RVXPublishableResource*)
{
    RVX_THROW(RVXNotImplementedException, u"Additional resources are not supported by this object",
              "RVXToolkit::RVXPublishableSection::addResource");
}

RVXCore::RVXIterator<RVXPublishableResource*>* RVXPublishableSection::getResources()
{
    RVX_THROW(RVXNotImplementedException, u"Additional resources are not supported by this object",
              "RVXToolkit::RVXPublishableSection::getResources");
}

}  // namespace RVXToolkit
