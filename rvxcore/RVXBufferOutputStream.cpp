/*
 * Collects written bytes in a malloc'd block that is allocated at the first write, with the
 * initial size. When a write does not fit and a chained stream is present, the held bytes go to
 * that stream first to empty the block. Otherwise the block is grown with realloc to twice the
 * larger of its capacity and what is needed, bounded by the optional maximum. flush hands the held
 * bytes to the chained stream and empties the block, and it does nothing when there is no chained
 * stream.
 */
#include "rvxcore/RVXBufferOutputStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rvxcore/RVXException.h"

namespace RVXCore {

RVXBufferOutputStream::RVXBufferOutputStream(size_t initial, int maximum) : _maximum(maximum), _initial(initial) {}

RVXBufferOutputStream::RVXBufferOutputStream(RVXOutputStream* stream, bool own, size_t initial)
    : _chained(stream), _ownsChained(own), _initial(initial) {}

RVXBufferOutputStream::~RVXBufferOutputStream() {
    std::free(_buffer);
    if (_ownsChained) delete _chained;
}

size_t RVXBufferOutputStream::write(const void* buffer, size_t bytes) {
    static const char* const kFunction = "RVXCore::RVXBufferOutputStream::write";
    // An initial size of 0 makes every write throw, even a write of 0 bytes.
    if (_initial == 0) RVX_THROW(RVXNullPointerException, u"No buffer provided", kFunction);
    if (!_buffer) {
        _buffer = static_cast<unsigned char*>(std::malloc(_initial));
        if (!_buffer) RVX_THROW(RVXMemoryException, u"Failed to allocate buffer", kFunction);
        _capacity = _free = _initial;
    }
    while (_free < bytes) {
        // Only a non-empty block is emptied into the chained stream; once it is empty, a write
        // still too large falls through to growing.
        if (_chained && _written) {
            _chained->write(_buffer, _written);
            _written = 0;
            _free = _capacity;
            continue;
        }
        // This bounds capacity plus bytes to a quarter of SIZE_MAX, so needed and its doubling
        // cannot overflow.
        if (bytes > SIZE_MAX / 4 - _capacity) RVX_THROW(RVXMemoryException, u"Failed to resize buffer", kFunction);
        size_t needed = _capacity + bytes - _free;
        // Example: capacity 16 with 10 bytes held (free 6) and a write of 20 bytes gives needed =
        // 16+20-6 = 30, a new capacity of 60, and free = 6+44 = 50.
        size_t capacity = 2 * (_capacity > needed ? _capacity : needed);
        if (_maximum > 0 && static_cast<size_t>(_maximum) < capacity)
            RVX_THROW(RVXIOException, u"Cannot resize stream buffer - exceeded requested maximum", kFunction);
        void* grown = std::realloc(_buffer, capacity);
        if (!grown) RVX_THROW(RVXMemoryException, u"Failed to resize buffer", kFunction);
        _buffer = static_cast<unsigned char*>(grown);
        _free += capacity - _capacity;
        _capacity = capacity;
    }
    if (bytes) std::memcpy(_buffer + _written, buffer, bytes);
    _written += bytes;
    _free -= bytes;
    return bytes;
}

void RVXBufferOutputStream::flush() {
    if (!_chained || !_buffer) return;
    if (_written) _chained->write(_buffer, _written);
    _chained->flush();
    // The flushed bytes are zeroed before the count is reset.
    std::memset(_buffer, 0, _written);
    _written = 0;
    _free = _capacity;
}

size_t RVXBufferOutputStream::bytes() { return _written; }

size_t RVXBufferOutputStream::buffer(void** out) {
    static const char* const kFunction = "RVXCore::RVXBufferOutputStream::buffer";
    if (!out) RVX_THROW(RVXInvalidArgumentException, u"No buffer provided", kFunction);
    if (!_buffer) {
        *out = nullptr;
        return 0;
    }
    // The caller owns the copy; when nothing is held it is a zero-size block.
    void* copy = ::operator new(_written, std::nothrow);
    if (!copy) RVX_THROW(RVXMemoryException, u"Failed to allocate new buffer", kFunction);
    if (_written) std::memcpy(copy, _buffer, _written);
    *out = copy;
    return _written;
}

const void* RVXBufferOutputStream::data() { return _buffer; }

}  // namespace RVXCore
