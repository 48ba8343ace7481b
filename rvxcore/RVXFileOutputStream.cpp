/*
 * Sends writes and flushes to an attached descriptor and manages its lifetime. attach swaps
 * descriptors, _release deletes an owned one and clears the link, and close lets the descriptor
 * report a failed close before releasing it. Every write or flush before attach throws
 * RVXInvalidArgumentException. The destructor releases without calling close().
 */
#include "rvxcore/RVXFileOutputStream.h"

#include "rvxcore/RVXException.h"

namespace RVXCore {

RVXFileOutputStream::RVXFileOutputStream() = default;

RVXFileOutputStream::~RVXFileOutputStream() { _release(); }

void RVXFileOutputStream::_release() {
    if (_ownsDescriptor) delete _descriptor;
    _descriptor = nullptr;
    _ownsDescriptor = false;
}

void RVXFileOutputStream::attach(RVXFileDescriptor* descriptor, bool own) {
    if (!descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file provided", "RVXCore::RVXFileOutputStream::attach");
    // Attaching the same pointer again must not delete it; only the ownership flag changes.
    if (descriptor != _descriptor) _release();
    _descriptor = descriptor;
    _ownsDescriptor = own;
}

size_t RVXFileOutputStream::write(const void* buffer, size_t bytes) {
    if (!_descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file currently attached", "RVXCore::RVXFileOutputStream::write");
    return _descriptor->write(buffer, bytes);
}

void RVXFileOutputStream::flush() {
    if (!_descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file currently attached", "RVXCore::RVXFileOutputStream::flush");
    _descriptor->flush();
}

void RVXFileOutputStream::close() {
    if (!_descriptor) return;
    try {
        _descriptor->close();
    } catch (...) {
        // The descriptor is released even when its close fails, so the stream never keeps a
        // descriptor it cannot use. The failure is then rethrown.
        _release();
        throw;
    }
    _release();
}

}  // namespace RVXCore
