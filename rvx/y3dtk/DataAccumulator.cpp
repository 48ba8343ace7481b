/*
 * Moves bytes between opcode handlers and the buffers the caller lends. A writer lends output with
 * PrepareBuffer and then calls PutData; bytes that do not fit are parked in the pending buffer and
 * go out on the next PrepareBuffer. A reader lends input with PrepareInput and then calls GetData;
 * a get that cannot finish either returns StatusNeedBuffer having taken nothing or, while
 * decompressing, parks what it produced and finishes on a later call. Between a start and a stop
 * one z_stream is active, and compressing_ chooses deflate or inflate. Each failure stores its
 * text in error_ and returns StatusFailed.
 */
#include "rvx/y3dtk/DataAccumulator.h"

#include <zlib.h>

#include <cstring>
#include <new>

DataAccumulator::DataAccumulator() = default;

// Reset ends an active zlib stream so zlib frees its state; the pending buffer and z_stream are
// freed with their owners.
DataAccumulator::~DataAccumulator() { Reset(); }

OpcodeStatus DataAccumulator::Failure(const char* message) {
    error_ = message;
    return StatusFailed;
}

OpcodeStatus DataAccumulator::ZlibFailure(const char* operation, int code) {
    error_ = operation;
    error_ += ": ";
    // zlib's own message is preferred; without one, zError turns the code into text.
    error_ += zlib_stream_ && zlib_stream_->msg ? zlib_stream_->msg : zError(code);
    return StatusFailed;
}

// Makes the pending buffer hold at least CAPACITY bytes with the pending
// bytes at its start.
bool DataAccumulator::Park(const uint8_t* bytes, int32_t n, int32_t capacity) {
    // Growth allocates exactly CAPACITY; if that fails, the old buffer and its pending bytes are
    // kept.
    if (pending_capacity_ < capacity) {
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
        if (!grown)
            return false;
        if (n > 0)
            std::memcpy(grown.get(), bytes, n);
        pending_buffer_ = std::move(grown);
        pending_capacity_ = capacity;
    } else if (n > 0) {
        // memmove because BYTES may lie inside the pending buffer itself, as when an unfinished
        // get is moved back to the start.
        std::memmove(pending_buffer_.get(), bytes, n);
    }
    // The pending bytes always begin at the start of the buffer afterwards.
    pending_read_ = pending_buffer_.get();
    pending_count_ = n;
    return true;
}

// One deflate call from INPUT into the lent buffer; INPUT and INPUT_COUNT
// take zlib's updated values.
OpcodeStatus DataAccumulator::Deflate(const uint8_t*& input, int32_t& input_count, int flush, int& result) {
    z_stream& z = *zlib_stream_;
    // zlib's next_in is not const, hence the cast; deflate only reads through it.
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(input_count);
    z.next_out = buffer_position_;
    z.avail_out = static_cast<uInt>(buffer_space_);
    result = deflate(&z, flush);
    // No room or nothing to do is no error: the caller sees the space left.
    if (result < 0 && result != Z_BUF_ERROR)
        return ZlibFailure("deflate", result);
    // Output is counted from the space deflate used: with 100 bytes of space and 40 left, 60 are
    // added.
    output_count_ += buffer_space_ - static_cast<int32_t>(z.avail_out);
    buffer_position_ = z.next_out;
    buffer_space_ = static_cast<int32_t>(z.avail_out);
    input = z.next_in;
    input_count = static_cast<int32_t>(z.avail_in);
    return StatusOk;
}

OpcodeStatus DataAccumulator::PrepareBuffer(uint8_t* buffer, int32_t size) {
    buffer_position_ = buffer;
    buffer_space_ = size;
    buffer_size_ = size;
    if (pending_count_ == 0)
        return StatusOk;
    if (compressing()) {
        const uint8_t* input = pending_read_;
        int result;
        // While compressing, the pending bytes are raw input that deflate had no room to take, so
        // they are deflated now, not copied.
        if (Deflate(input, pending_count_, Z_NO_FLUSH, result) != StatusOk)
            return StatusFailed;
        pending_read_ = const_cast<uint8_t*>(input);
        // A buffer that deflate fills up reports StatusNeedBuffer even when all pending input went
        // in.
        return buffer_space_ == 0 ? StatusNeedBuffer : StatusOk;
    }
    // Uncompressed pending bytes are already output and were counted when PutData parked them, so
    // they are copied without being counted again.
    if (pending_count_ > buffer_space_) {
        std::memcpy(buffer_position_, pending_read_, buffer_space_);
        pending_read_ += buffer_space_;
        pending_count_ -= buffer_space_;
        buffer_position_ += buffer_space_;
        buffer_space_ = 0;
        return StatusNeedBuffer;
    }
    std::memcpy(buffer_position_, pending_read_, pending_count_);
    buffer_position_ += pending_count_;
    buffer_space_ -= pending_count_;
    pending_count_ = 0;
    return StatusOk;
}

void DataAccumulator::PrepareInput(const uint8_t* buffer, int32_t size) {
    buffer_position_ = const_cast<uint8_t*>(buffer);
    buffer_space_ = size;
    buffer_size_ = size;
}

OpcodeStatus DataAccumulator::PutData(const void* data, int32_t n) {
    if (n <= 0)
        return n == 0 ? StatusOk : Failure("negative byte count");
    // A full buffer refuses the put before taking any byte, so the put takes all of its bytes or
    // none.
    if (buffer_space_ == 0)
        return StatusNeedBuffer;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (compressing()) {
        int result;
        if (Deflate(bytes, n, Z_NO_FLUSH, result) != StatusOk)
            return StatusFailed;
        // Space left over means deflate took all the input; with none left, the input it did not
        // take is parked raw and deflated by PrepareBuffer.
        if (buffer_space_ > 0 || n == 0)
            return StatusOk;
    } else {
        // All N bytes are counted here, including the part parked for PrepareBuffer.
        output_count_ += n;
        if (n <= buffer_space_) {
            std::memcpy(buffer_position_, bytes, n);
            buffer_position_ += n;
            buffer_space_ -= n;
            return StatusOk;
        }
        std::memcpy(buffer_position_, bytes, buffer_space_);
        buffer_position_ += buffer_space_;
        bytes += buffer_space_;
        n -= buffer_space_;
        buffer_space_ = 0;
    }
    // The leftover is parked in a buffer of exactly its size, or larger if one already exists.
    return Park(bytes, n, n) ? StatusOk : Failure("out of memory for pending bytes");
}

OpcodeStatus DataAccumulator::GetData(void* data, int32_t n) {
    if (n <= 0)
        return n == 0 ? StatusOk : Failure("negative byte count");
    uint8_t* out = static_cast<uint8_t*>(data);
    // Bytes left pending by an earlier decompressed get serve a request first.
    if (pending_count_ >= n) {
        std::memcpy(out, pending_read_, n);
        pending_read_ += n;
        pending_count_ -= n;
        return StatusOk;
    }
    if (decompressing()) {
        if (buffer_space_ == 0)
            return StatusNeedBuffer;
        // Pending bytes below N mean an earlier get stopped short, and those bytes are the start
        // of this request.
        bool unfinished = pending_count_ > 0;
        // An unfinished get continues in the pending buffer, which must hold
        // the whole request.
        if (unfinished && (pending_read_ - pending_buffer_.get()) + n > pending_capacity_ &&
            !Park(pending_read_, pending_count_, n + 1024))
            return Failure("out of memory for pending bytes");
        // A fresh get inflates straight into the caller's buffer; an unfinished one appends behind
        // its pending bytes.
        uint8_t* destination = unfinished ? pending_read_ + pending_count_ : out;
        int32_t wanted = unfinished ? n - pending_count_ : n;
        z_stream& z = *zlib_stream_;
        z.next_in = buffer_position_;
        z.avail_in = static_cast<uInt>(buffer_space_);
        z.next_out = destination;
        z.avail_out = static_cast<uInt>(wanted);
        int result = inflate(&z, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return ZlibFailure("inflate", result);
        int32_t produced = wanted - static_cast<int32_t>(z.avail_out);
        buffer_position_ = z.next_in;
        buffer_space_ = static_cast<int32_t>(z.avail_in);
        // Once zlib reports the end of its data, the section is closed and the rest of the input
        // is read uncompressed.
        bool ended = result == Z_STREAM_END;
        if (ended) {
            active_ = false;
            int end = inflateEnd(&z);
            if (end != Z_OK)
                return ZlibFailure("inflateEnd", end);
        }
        // The request is complete; for an unfinished get all N bytes now sit at pending_read_ and
        // are copied out.
        if (z.avail_out == 0) {
            if (unfinished) {
                std::memcpy(out, pending_read_, n);
                pending_count_ = 0;
            }
            return StatusOk;
        }
        if (unfinished) {
            pending_count_ += produced;
        } else if (!Park(out, produced, pending_capacity_ < n ? n + 1024 : pending_capacity_)) {
            return Failure("out of memory for pending bytes");
        }
        if (!ended)
            return buffer_space_ == 0 ? StatusNeedBuffer : Failure("inflate made no progress");
        // The zlib data ended inside this get: the rest follows uncompressed.
    }
    // The plain path takes all or none: pending bytes plus what remains of the input must cover N.
    if (pending_count_ + buffer_space_ < n)
        return StatusNeedBuffer;
    if (pending_count_ > 0)
        std::memcpy(out, pending_read_, pending_count_);
    int32_t rest = n - pending_count_;
    std::memcpy(out + pending_count_, buffer_position_, rest);
    buffer_position_ += rest;
    buffer_space_ -= rest;
    pending_count_ = 0;
    return StatusOk;
}

OpcodeStatus DataAccumulator::StartStream(bool compress) {
    // Only one compressed section can be open at a time.
    if (active_)
        return Failure("a compressed section is already open");
    if (!zlib_stream_)
        zlib_stream_ = std::make_unique<z_stream>();
    *zlib_stream_ = z_stream{};
    int result = compress ? deflateInit(zlib_stream_.get(), 9) : inflateInit(zlib_stream_.get());
    if (result != Z_OK)
        return ZlibFailure(compress ? "deflateInit" : "inflateInit", result);
    active_ = true;
    compressing_ = compress;
    return StatusOk;
}

OpcodeStatus DataAccumulator::StartCompression() { return StartStream(true); }

OpcodeStatus DataAccumulator::StopCompression(bool finish) {
    if (!active_ || !compressing_)
        return Failure("no compressed section is open");
    if (!finish) {
        // The section is abandoned; Z_DATA_ERROR from deflateEnd only reports output that was
        // thrown away, and is accepted.
        active_ = false;
        int result = deflateEnd(zlib_stream_.get());
        return result == Z_OK || result == Z_DATA_ERROR ? StatusOk : ZlibFailure("deflateEnd", result);
    }
    if (buffer_space_ == 0)
        return StatusNeedBuffer;
    // Z_FINISH with no new input completes the stream from what deflate still holds.
    const uint8_t* input = nullptr;
    int32_t input_count = 0;
    int result;
    if (Deflate(input, input_count, Z_FINISH, result) != StatusOk)
        return StatusFailed;
    // Until deflate reports the end, the caller lends a new buffer and calls again.
    if (result != Z_STREAM_END)
        return StatusNeedBuffer;
    return EndStream();
}

OpcodeStatus DataAccumulator::EndStream() {
    active_ = false;
    int result = compressing_ ? deflateEnd(zlib_stream_.get()) : inflateEnd(zlib_stream_.get());
    return result == Z_OK ? StatusOk : ZlibFailure("end of stream", result);
}

OpcodeStatus DataAccumulator::StartDecompression() { return StartStream(false); }

OpcodeStatus DataAccumulator::StopDecompression(bool end) {
    // Only an active inflate is ended, and its result is dropped; a section already closed by
    // GetData at the end of the zlib data leaves nothing to do.
    if (end && active_ && !compressing_)
        EndStream();
    return StatusOk;
}

void DataAccumulator::Reset() {
    if (active_) {
        if (compressing_)
            deflateEnd(zlib_stream_.get());
        else
            inflateEnd(zlib_stream_.get());
        active_ = false;
    }
    // The pending buffer and the z_stream stay allocated for reuse; only the counts and pointers
    // go back.
    pending_count_ = 0;
    pending_read_ = pending_buffer_.get();
    buffer_position_ = nullptr;
    buffer_space_ = 0;
    buffer_size_ = 0;
    output_count_ = 0;
}
