#pragma once

#include <cstdint>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXOutputStream.h"

namespace RVXCore {

// Common part of the filters that encode what is written to them and pass
// the encoded bytes on to a target stream, owned when asked. Wide input is
// UTF-16; a high surrogate at the end of one write is held until the next
// write, so that a pair cut by a write boundary is still encoded as a pair.
class RVXEncodingOutputStream : public RVXCoreMemory, public RVXOutputStream {
public:
    RVXEncodingOutputStream(const RVXEncodingOutputStream&) = delete;
    RVXEncodingOutputStream& operator=(const RVXEncodingOutputStream&) = delete;
    ~RVXEncodingOutputStream() override;

    // Deletes the current target if owned, then takes TARGET (null allowed).
    void attach(RVXOutputStream* target, bool own);

    void flush() override;

protected:
    // Encodes IN (IN_BYTES) into OUT of OUT_BYTES; a null OUT asks the size.
    using Encoder = size_t (*)(const void* in, size_t inBytes, void* out, size_t outBytes);

    RVXEncodingOutputStream(RVXOutputStream* target, bool own, const char* writeFunction, const char* flushFunction);
    // Encodes and writes; returns what the target's write returns.
    size_t _encodeAndWrite(const void* buffer, size_t bytes, bool wide, Encoder encode, size_t terminatorBytes);

private:
    void _reserve(size_t bytes);

    RVXOutputStream* _target = nullptr;
    bool _ownsTarget = false;
    uint64_t _total = 0;
    unsigned char* _buffer = nullptr;
    size_t _bufferSize = 0;
    char16_t _pendingHigh = 0;
    const char* _writeFunction;
    const char* _flushFunction;
};

// Takes UTF-16 text and passes on its UTF-8 form.
class RVXUTF8EncodingOutputStream : public RVXEncodingOutputStream {
public:
    RVXUTF8EncodingOutputStream(RVXOutputStream* target, bool own);
    // BYTES is twice the number of UTF-16 code units; returns the bytes of
    // UTF-8 that the target accepted.
    size_t write(const void* buffer, size_t bytes) override;
};

// Takes text, wide (UTF-16) or bytes (UTF-8), and passes on its XML-escaped
// form in the same width.
class RVXXMLEncodingOutputStream : public RVXEncodingOutputStream {
public:
    RVXXMLEncodingOutputStream(RVXOutputStream* target, bool own, bool wide);
    size_t write(const void* buffer, size_t bytes) override;

private:
    bool _wide;
};

}  // namespace RVXCore
