/*
 * Implements the encoding filters. Each write splits UTF-16 input around surrogate pairs when the
 * input is wide, measures each piece with the encoder, encodes the pieces into a reused malloc'd
 * scratch buffer and passes the result to the target. A high surrogate that ends one write is kept
 * in _pendingHigh and placed before the next write's input, joined to that input's low surrogate
 * when the input starts with one. The byte XML filter skips this handling and sends its input as a
 * single piece. attach resets the running total and any pending surrogate.
 */
#include "rvxcore/RVXEncodingOutputStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// These wrappers adapt the RVXString encoders to the untyped Encoder signature by casting the
// buffers to the width each encoder takes.
size_t encodeUTF8(const void* in, size_t inBytes, void* out, size_t outBytes) {
    return RVXString::EncodeUTF8(static_cast<const char16_t*>(in), inBytes, static_cast<char*>(out), outBytes);
}

size_t encodeWideXML(const void* in, size_t inBytes, void* out, size_t outBytes) {
    return RVXString::EncodeXML(static_cast<const char16_t*>(in), inBytes, static_cast<char16_t*>(out), outBytes);
}

size_t encodeByteXML(const void* in, size_t inBytes, void* out, size_t outBytes) {
    return RVXString::EncodeXML(static_cast<const char*>(in), inBytes, static_cast<char*>(out), outBytes);
}

struct Piece {
    const void* data;
    size_t bytes;
};

}  // namespace

RVXEncodingOutputStream::RVXEncodingOutputStream(RVXOutputStream* target, bool own, const char* writeFunction,
                                                 const char* flushFunction)
    : _target(target), _ownsTarget(own), _writeFunction(writeFunction), _flushFunction(flushFunction) {}

RVXEncodingOutputStream::~RVXEncodingOutputStream() {
    if (_ownsTarget) delete _target;
    std::free(_buffer);
}

void RVXEncodingOutputStream::attach(RVXOutputStream* target, bool own) {
    // Attaching the same owned target again does not delete it.
    if (_ownsTarget && _target != target) delete _target;
    _target = target;
    _ownsTarget = own;
    _total = 0;
    _pendingHigh = 0;
}

void RVXEncodingOutputStream::flush() {
    if (!_target) throw RVXNullPointerException(u"No stream to flush", _flushFunction, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    _target->flush();
}

void RVXEncodingOutputStream::_reserve(size_t bytes) {
    // The buffer at least doubles each time it grows. Its contents need not survive a failed
    // realloc, because every caller zeroes the buffer and refills it.
    if (bytes <= _bufferSize) return;
    size_t size = std::max(bytes, 2 * _bufferSize);
    void* grown = std::realloc(_buffer, size);
    if (!grown) {
        std::free(_buffer);
        _buffer = nullptr;
        _bufferSize = 0;
        grown = std::malloc(size);
        if (!grown) throw RVXMemoryException(u"Failed to allocate buffer", _writeFunction, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    }
    _buffer = static_cast<unsigned char*>(grown);
    _bufferSize = size;
}

size_t RVXEncodingOutputStream::_encodeAndWrite(const void* buffer, size_t bytes, bool wide, Encoder encode,
                                                size_t terminatorBytes) {
    if (!_target) throw RVXNullPointerException(u"No stream to write to", _writeFunction, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    // A null buffer counts as an empty write, which can still emit a pending high surrogate on its
    // own.
    if (!buffer) bytes = 0;
    // Wide text: a pending high surrogate and what completes it come first,
    // and a high surrogate ending this write waits for the next one.
    char16_t head[2];
    Piece pieces[2] = {{head, 0}, {buffer, bytes}};
    char16_t pendingAfter = 0;
    if (wide) {
        const char16_t* in = static_cast<const char16_t*>(buffer);
        // An odd trailing byte is left out of the unit count and is not encoded.
        size_t units = bytes / 2;
        size_t headUnits = 0;
        if (_pendingHigh) {
            head[headUnits++] = _pendingHigh;
            // Example: a pending 0xD83D and input that starts with 0xDE00 give a head of {0xD83D,
            // 0xDE00}, which is encoded as one pair.
            if (units && isLowSurrogate(in[0])) {
                head[headUnits++] = in[0];
                ++in;
                --units;
            }
        }
        // Example: input that ends in 0xD83D holds that unit back for the next write, and only the
        // units before it are encoded now.
        if (units && isHighSurrogate(in[units - 1])) pendingAfter = in[--units];
        pieces[0].bytes = headUnits * 2;
        pieces[1] = {in, units * 2};
    }
    // Each encoding call needs room for its text and terminator, and at
    // least as many bytes as its input.
    size_t room[2], total = 0;
    for (int i = 0; i < 2; ++i) {
        // The room for a piece is the larger of its input size and its measured output plus
        // terminator; an empty piece takes no room.
        room[i] = pieces[i].bytes ? std::max(pieces[i].bytes, encode(pieces[i].data, pieces[i].bytes, nullptr, 0) + terminatorBytes) : 0;
        total += room[i];
    }
    // At least one byte is reserved so that the buffer exists even when both pieces are empty.
    _reserve(total ? total : 1);
    std::memset(_buffer, 0, total);
    size_t count = 0;
    for (int i = 0; i < 2; ++i) {
        // Each piece is encoded directly after the previous piece's output, into the room that is
        // still left.
        if (pieces[i].bytes) count += encode(pieces[i].data, pieces[i].bytes, _buffer + count, total - count);
    }
    // The held surrogate replaces the pending one only here, after the head that used the old one
    // has been encoded.
    _pendingHigh = pendingAfter;
    _total += count;
    // An empty result is not passed to the target, so a write that holds only a high surrogate
    // returns 0.
    if (count == 0) return 0;
    return _target->write(_buffer, count);
}

RVXUTF8EncodingOutputStream::RVXUTF8EncodingOutputStream(RVXOutputStream* target, bool own)
    : RVXEncodingOutputStream(target, own, "RVXCore::RVXUTF8EncodingOutputStream::write",
                              "RVXCore::RVXUTF8EncodingOutputStream::flush") {}

size_t RVXUTF8EncodingOutputStream::write(const void* buffer, size_t bytes) {
    // UTF-8 output reserves a one-byte terminator for each piece.
    return _encodeAndWrite(buffer, bytes, true, encodeUTF8, 1);
}

RVXXMLEncodingOutputStream::RVXXMLEncodingOutputStream(RVXOutputStream* target, bool own, bool wide)
    : RVXEncodingOutputStream(target, own, "RVXCore::RVXXMLEncodingOutputStream::write",
                              "RVXCore::RVXXMLEncodingOutputStream::flush"),
      _wide(wide) {}

size_t RVXXMLEncodingOutputStream::write(const void* buffer, size_t bytes) {
    // Wide XML reserves a two-byte terminator, while byte XML reserves one byte and skips the
    // surrogate handling.
    return _wide ? _encodeAndWrite(buffer, bytes, true, encodeWideXML, 2) : _encodeAndWrite(buffer, bytes, false, encodeByteXML, 1);
}

}  // namespace RVXCore
