/*
 * Implements two byte sources. RVXBufferInputStream either reads a caller's memory block, tracking
 * a position and the remaining bytes, or forwards every call to a chained stream it may own.
 * RVXFileInputStream reads through an attached descriptor. It keeps its own count of available
 * bytes, set from the descriptor's size at attach and after each seek, and reduced by each read.
 * Both turn seek targets into clamped positions with SeekPosition.
 */
#include <cstring>

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXSeekPosition.h"

namespace RVXCore {

RVXBufferInputStream::RVXBufferInputStream(const void* buffer, size_t bytes)
    : _buffer(static_cast<const unsigned char*>(buffer)), _size(buffer ? bytes : 0), _remaining(_size) {}

RVXBufferInputStream::RVXBufferInputStream(RVXInputStream* stream, bool own) : _chained(stream), _ownsChained(own) {}

RVXBufferInputStream::~RVXBufferInputStream() {
    if (_ownsChained) delete _chained;
}

void RVXBufferInputStream::chainInputStream(RVXInputStream* stream, bool own) {
    // Chaining the stream that is already chained must not delete it.
    if (_ownsChained && _chained != stream) delete _chained;
    _chained = stream;
    _ownsChained = own;
}

size_t RVXBufferInputStream::available() { return _chained ? _chained->available() : _remaining; }

size_t RVXBufferInputStream::read(void* buffer, size_t bytes) {
    if (_chained) return _chained->read(buffer, bytes);
    // Reads at most the remaining bytes. At the end count is 0, and memcpy is skipped so that no
    // copy is made with a zero count.
    size_t count = bytes < _remaining ? bytes : _remaining;
    if (count) std::memcpy(buffer, _buffer + _position, count);
    _position += count;
    _remaining -= count;
    return count;
}

long RVXBufferInputStream::seek(int origin, long offset) {
    if (_chained) return _chained->seek(origin, offset);
    long before = static_cast<long>(_position);
    // SeekPosition keeps _position within 0 … _size, so _remaining cannot wrap. Example: size 100,
    // seek(2, -30) moves to 70 and leaves 30 bytes remaining.
    _position = SeekPosition(origin, offset, _position, _size, "RVXCore::RVXBufferInputStream::seek");
    _remaining = _size - _position;
    return before;
}

RVXFileInputStream::RVXFileInputStream() = default;

RVXFileInputStream::~RVXFileInputStream() { _release(); }

void RVXFileInputStream::_release() {
    if (_ownsDescriptor) delete _descriptor;
    _descriptor = nullptr;
    _ownsDescriptor = false;
}

void RVXFileInputStream::attach(RVXFileDescriptor* descriptor, bool own) {
    if (!descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file provided", "RVXCore::RVXFileInputStream::attach");
    // The size is asked for before anything changes, so a descriptor that throws here leaves the
    // old attachment in place.
    size_t size = descriptor->size();
    if (descriptor != _descriptor) _release();
    _descriptor = descriptor;
    _ownsDescriptor = own;
    _available = size;
}

size_t RVXFileInputStream::available() {
    if (!_descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file currently attached", "RVXCore::RVXFileInputStream::available");
    return _available;
}

size_t RVXFileInputStream::read(void* buffer, size_t bytes) {
    if (!_descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file currently attached", "RVXCore::RVXFileInputStream::read");
    size_t count = _descriptor->read(buffer, bytes);
    // Subtracts at most what is left, so a read that returns more than the cached count leaves 0
    // rather than a wrapped value.
    _available -= count < _available ? count : _available;
    return count;
}

long RVXFileInputStream::seek(int origin, long offset) {
    static const char* const kFunction = "RVXCore::RVXFileInputStream::seek";
    if (!_descriptor) RVX_THROW(RVXInvalidArgumentException, u"No file currently attached", kFunction);
    long before = _descriptor->seek(origin, offset);
    size_t size = _descriptor->size();
    // The position the descriptor moved to, clamped to the file for counting.
    size_t position = SeekPosition(origin, offset, before < 0 ? 0 : static_cast<size_t>(before), size, kFunction);
    // Example: size 100, seek(1, 50) from position 80 counts from 80 to 130, clamped to 100, so 0
    // bytes are available.
    _available = size - position;
    return before;
}

}  // namespace RVXCore
