/*
 * BufferSink lends one fixed buffer to the toolkit's accumulator for writing and copies it into
 * OUT_ whenever it is handed on. ReadPieces lends a byte vector to one handler's Read piece by
 * piece. Sequence and Inflate produce reference bytes to compare against. The sink's constructor
 * lends the first buffer, so it must exist before any handler writes.
 */
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

#include <zlib.h>

namespace y3dtest {

BufferSink::BufferSink(BStreamFileToolkit& toolkit, size_t buffer_size) : toolkit_(toolkit), buffer_(buffer_size) {
    toolkit_.accumulator.PrepareBuffer(buffer_.data(), static_cast<int32_t>(buffer_.size()));
}

// Copies the used part, then relends the buffer; each StatusNeedBuffer answer means the relent
// buffer came back full of held-back bytes, so the whole of it is copied and it is lent again.
OpcodeStatus BufferSink::flush() {
    int32_t used = toolkit_.accumulator.buffer_used();
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + used);
    OpcodeStatus status;
    while ((status = toolkit_.accumulator.PrepareBuffer(buffer_.data(), static_cast<int32_t>(buffer_.size()))) ==
           StatusNeedBuffer)
        out_.insert(out_.end(), buffer_.begin(), buffer_.end());
    return status;
}

OpcodeStatus BufferSink::write(BBaseOpcodeHandler& handler) {
    return drive([&] { return handler.Write(toolkit_); });
}

std::vector<uint8_t> BufferSink::bytes() {
    // Bytes parked behind a full buffer come out with the next buffer.
    flush();
    // The flush leaves held-back bytes in the relent buffer; they are copied and the buffer lent
    // once more, so a later write starts empty and nothing is copied twice.
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + toolkit_.accumulator.buffer_used());
    toolkit_.accumulator.PrepareBuffer(buffer_.data(), static_cast<int32_t>(buffer_.size()));
    return out_;
}

std::vector<uint8_t> Sequence(size_t n) {
    std::vector<uint8_t> bytes(n);
    // The added i / 13 breaks the plain step of 7; for example, i = 13 gives 92.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return bytes;
}

std::vector<uint8_t> Inflate(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    uint8_t piece[16384];
    // Inflate runs until it answers anything but Z_OK, keeping the filled part of PIECE each
    // round; only Z_STREAM_END keeps the output, so an init failure or truncated or corrupt input
    // gives an empty vector.
    while (result == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        out.clear();
    return out;
}

OpcodeStatus ReadPieces(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, const std::vector<uint8_t>& data,
                        size_t piece, size_t* consumed) {
    size_t start = 0;  // first byte not yet consumed
    size_t end = 0;    // end of what has been lent
    OpcodeStatus status;
    do {
        // END grows by PIECE up to the data's size, and each lend restarts at START so unconsumed
        // bytes come again first. For example, 10 bytes in pieces of 4 with 1 byte left unread
        // lend 0..4, then 3..8.
        end = end + piece < data.size() ? end + piece : data.size();
        toolkit.accumulator.PrepareInput(data.data() + start, static_cast<int32_t>(end - start));
        status = handler.Read(toolkit);
        start = end - toolkit.accumulator.buffer_space();
    } while (status == StatusNeedBuffer && end < data.size());
    if (consumed)
        *consumed = start;
    return status;
}

}  // namespace y3dtest
