#pragma once

// Helpers that drive Y3D handlers through small buffers, as the stream
// writer and a stream reader do.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "rvx/y3dtk/BOpcodeHandler.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvxcore/RVXOutputStream.h"

namespace y3dtest {

// An output stream that appends to a vector.
class VectorOutput : public RVXCore::RVXOutputStream {
public:
    size_t write(const void* buffer, size_t bytes) override {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        data.insert(data.end(), p, p + bytes);
        return bytes;
    }
    void flush() override {}
    std::vector<uint8_t> data;
};

// Pieces of hand-made records, little-endian.
using Bytes = std::vector<uint8_t>;
inline Bytes Le32(int32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
inline Bytes LeFloat(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return Le32(v);
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline int32_t ReadLe32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// Collects what handlers write through a lent buffer of BUFFER_SIZE bytes,
// handing each full buffer on as the stream writer does.
class BufferSink {
public:
    BufferSink(BStreamFileToolkit& toolkit, size_t buffer_size);
    // Calls the handler's Write until it answers anything but
    // StatusNeedBuffer; returns that answer.
    OpcodeStatus write(BBaseOpcodeHandler& handler);
    // Hands on full buffers while OPERATION answers StatusNeedBuffer.
    template <class Operation>
    OpcodeStatus drive(Operation operation) {
        OpcodeStatus status = operation();
        while (status == StatusNeedBuffer) {
            if (flush() != StatusOk)
                return StatusFailed;
            status = operation();
        }
        return status;
    }
    // The bytes written so far: the used part of the buffer and the bytes
    // parked behind it are handed on first.
    std::vector<uint8_t> bytes();

private:
    OpcodeStatus flush();

    BStreamFileToolkit& toolkit_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> out_;
};

// N bytes of a fixed, irregular sequence.
std::vector<uint8_t> Sequence(size_t n);

// The bytes of the zlib stream at the start of DATA (what follows its end
// is ignored); empty when it is not one complete zlib stream.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t size);
inline std::vector<uint8_t> Inflate(const std::vector<uint8_t>& data) { return Inflate(data.data(), data.size()); }

// Reads one record's operands with HANDLER's Read over DATA, lent PIECE
// bytes at a time (the unconsumed tail lent again in front of the next
// piece). CONSUMED is the number of bytes the read took.
OpcodeStatus ReadPieces(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, const std::vector<uint8_t>& data,
                        size_t piece, size_t* consumed = nullptr);

}  // namespace y3dtest
