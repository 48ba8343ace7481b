/*
 * Implements the client handles for images and for their pixel access contexts. Each Image owns
 * one ImageImp: constructors build a TiledImage, adopt registers it with the current session and
 * stores the registry key, and release unregisters and deletes it. Copying builds a new TiledImage
 * from the source. ImageContext owns an ImageContextRep and forwards pixel calls to it; close
 * deletes the representation and reports a failed close afterwards. Errors are thrown as
 * IMRAException pointers through the raise helpers.
 */
#include "imra/Image.h"

#include <memory>

#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/RowProviderInterface.h"
#include "imra/TiledImage.h"

namespace Imra {

void raiseImageException(const std::string& message, int32_t code) {
    // The static_cast makes the thrown type IMRAException*, so a handler written for
    // ImageException* does not match it.
    throw static_cast<IMRAException*>(new ImageException(message.c_str(), code));
}

void raiseConstructionException(const std::string& message, int32_t code) {
    throw static_cast<IMRAException*>(new ImageConstructionException(message.c_str(), code));
}

void raiseContextException(const std::string& message, int32_t code) {
    throw static_cast<IMRAException*>(new ImageContextException(message.c_str(), code));
}

// SITE names the caller: "Image::read" gives "Image::read: Region Out Of Bounds" with code 0.
void raiseRegionOutOfBounds(const std::string& site) { raiseImageException(site + ": Region Out Of Bounds", 0); }

// Context handle

ImageContext::ImageContext(ImageContextRep* representation) : _rep(representation) {}

ImageContext::~ImageContext() {
    // The destructor must not throw, so a failure reported by close is caught and deleted here.
    try {
        close();
    } catch (IMRAException* failure) {
        delete failure;
    }
}

void ImageContext::close() {
    ImageContextRep* rep = _rep;
    // Clearing _rep first makes a second close, or the destructor after an explicit close, do
    // nothing.
    _rep = nullptr;
    if (rep == nullptr)
        return;
    bool failed = false;
    // Only implementation contexts have a close step. The representation is deleted whatever that
    // step did, and only then is the failure reported.
    if (auto* imp = dynamic_cast<ImageContextImp*>(rep)) {
        try {
            imp->close();
        } catch (IMRAException* failure) {
            delete failure;
            failed = true;
        } catch (...) {
            failed = true;
        }
    }
    delete rep;
    if (failed)
        raiseContextException("Invalid implementation. The image has been deleted.", 3);
}

// These forwarders need an open context; after close, _rep is null.
void ImageContext::getPixel(PixelValue& value, int32_t x, int32_t y) { _rep->getPixel(value, x, y); }

void ImageContext::putPixel(int32_t x, int32_t y, const PixelValue& value) { _rep->putPixel(x, y, value); }

void ImageContext::setStrictBounds(bool strict) { _rep->setStrictBounds(strict); }

void ImageContext::setOutOfBoundsValue(const PixelValue& value) { _rep->setOutOfBoundsValue(value); }

// Image handle

namespace {

IMRASession& session() {
    IMRASession* current = IMRASession::getSession();
    // An image cannot be registered without a session.
    if (current == nullptr)
        throw static_cast<IMRAException*>(new SystemException("Invalid Page Volume", 2));
    return *current;
}

}  // namespace

void Image::adopt(ImageImp* rep) {
    if (rep == nullptr)
        return;
    // The unique_ptr deletes the representation if registration throws, so the handle takes it
    // only once it has a key.
    std::unique_ptr<ImageImp> owned(rep);
    owned->setRegistryKey(session().registerImage(owned.get()));
    _rep = owned.release();
}

void Image::release() {
    if (_rep == nullptr)
        return;
    // The image leaves the registry only while a session exists; the representation is deleted
    // either way.
    if (IMRASession* current = IMRASession::getSession())
        current->unregisterImage(_rep);
    delete _rep;
    _rep = nullptr;
}

Image::Image(RowProviderInterface* provider, int32_t tileSizeCode) : Image(provider, 0, tileSizeCode) {}

Image::Image(RowProviderInterface* provider, int32_t frameOrientation, int32_t tileSizeCode) {
    auto rep = std::make_unique<TiledImage>();
    rep->construct(provider, frameOrientation, tileSizeCode);
    adopt(rep.release());
}

Image::Image(const FileReadDescriptor& file, int32_t tileSizeCode) {
    auto rep = std::make_unique<TiledImage>();
    rep->construct(file, tileSizeCode);
    adopt(rep.release());
}

Image::Image(const Size& size, const DataModel& model, const PixelValue& clearColor, int32_t tileSizeCode) {
    auto rep = std::make_unique<TiledImage>();
    rep->construct(size, model, clearColor, tileSizeCode);
    adopt(rep.release());
}

Image::Image(ImageImp* representation) { adopt(representation); }

Image::Image(const Image& other) {
    if (other._rep == nullptr)
        return;
    // Only tiled representations can be copied; any other throws ImageConstructionException code
    // 3, while an empty source gives an empty handle.
    if (dynamic_cast<TiledImage*>(other._rep) == nullptr)
        raiseConstructionException("Image::Image", 3);
    auto rep = std::make_unique<TiledImage>();
    rep->construct(*other._rep);
    adopt(rep.release());
}

Image& Image::operator=(const Image& other) {
    ImageImp* old = _rep;
    IMRASession* current = IMRASession::getSession();
    // The old representation leaves the registry first; the catch below registers it again under a
    // new key if the copy fails.
    if (old != nullptr && current != nullptr)
        current->unregisterImage(old);
    if (other._rep == nullptr) {
        delete old;
        _rep = nullptr;
        return *this;
    }
    try {
        if (dynamic_cast<TiledImage*>(other._rep) == nullptr)
            raiseConstructionException("Image::operator=", 3);
        // Built from the source before the old representation goes, so
        // that assigning a handle to itself is safe.
        auto rep = std::make_unique<TiledImage>();
        rep->construct(*other._rep);
        // _rep is cleared before adopt, so a failure inside it leaves the handle empty until the
        // catch puts the old representation back.
        _rep = nullptr;
        adopt(rep.release());
    } catch (...) {
        // A failed assignment keeps the old representation, registered
        // again.
        _rep = old;
        if (old != nullptr && current != nullptr)
            old->setRegistryKey(current->registerImage(old));
        throw;
    }
    // The old representation is deleted only after the new one is registered.
    delete old;
    return *this;
}

Image::~Image() { release(); }

ImageContext* Image::createContext(int32_t accessMode, const Size& size, const Offset& origin, int32_t cacheSize) {
    if (_rep == nullptr)
        return nullptr;
    std::unique_ptr<ImageContextRep> context(_rep->createContext(accessMode, size, origin, cacheSize));
    // If making the handle throws, the unique_ptr still deletes the context representation; it
    // lets go only once the handle owns it.
    auto* handle = new ImageContext(context.get());
    context.release();
    return handle;
}

ImageContext* Image::createContext(int32_t accessMode, int32_t cacheSize) {
    if (_rep == nullptr)
        return nullptr;
    // The context covers the whole image: its full size from the origin.
    return createContext(accessMode, *_rep->getSize(), Offset(0, 0), cacheSize);
}

// These accessors need a non-empty handle, since they use _rep without a test.
const Size* Image::getSize() const { return _rep->getSize(); }

const DataModel& Image::getDataModel() const { return _rep->getDataModel(); }

FileReadDescriptor* Image::getFileReadDescriptor() const { return _rep->getFileReadDescriptor(); }

RowProviderInterface* Image::read(const Size& size, const Offset& origin, int32_t orientation) const {
    return _rep->read(size, origin, orientation);
}

RowProviderInterface* Image::read(const Size& size, const Offset& origin) const { return _rep->read(size, origin); }

}  // namespace Imra
