#pragma once

// The byte channel between handlers and the caller's buffers. A put takes
// all of its bytes (parking what does not fit in the pending buffer) or
// none; a get delivers all requested bytes or none. Between the start and
// stop of compression the bytes pass through zlib: deflate at level 9 when
// writing, inflate when reading.

#include <cstdint>
#include <memory>
#include <string>

#include "rvx/y3dtk/BStream.h"

struct z_stream_s;

class DataAccumulator {
public:
    DataAccumulator();
    DataAccumulator(const DataAccumulator&) = delete;
    DataAccumulator& operator=(const DataAccumulator&) = delete;
    ~DataAccumulator();

    // Lends the writer's output buffer and moves pending bytes into it:
    // StatusNeedBuffer when it filled up before they were all out.
    OpcodeStatus PrepareBuffer(uint8_t* buffer, int32_t size);
    // Lends the reader's input; pending bytes of an unfinished get stay.
    void PrepareInput(const uint8_t* buffer, int32_t size);
    OpcodeStatus PutData(const void* bytes, int32_t n);
    OpcodeStatus GetData(void* buffer, int32_t n);

    OpcodeStatus StartCompression();
    // With FINISH the deflate stream is completed into the buffer
    // (StatusNeedBuffer until it all fits); without, it is abandoned.
    OpcodeStatus StopCompression(bool finish);
    OpcodeStatus StartDecompression();
    OpcodeStatus StopDecompression(bool end);

    // Ends an active stream and forgets pending bytes, the buffer and the count.
    void Reset();

    // Bytes delivered to the caller's buffers since the last reset, after
    // compression: the offset in the output of the next byte written.
    int64_t output_count() const { return output_count_; }
    int32_t buffer_size() const { return buffer_size_; }
    int32_t buffer_space() const { return buffer_space_; }
    int32_t pending_count() const { return pending_count_; }
    // The buffer's bytes already filled (writing) or consumed (reading).
    int32_t buffer_used() const { return buffer_size_ - buffer_space_; }
    bool active() const { return active_; }
    bool compressing() const { return active_ && compressing_; }
    bool decompressing() const { return active_ && !compressing_; }
    // zlib's text for the last failure, empty when it gave none.
    const std::string& error() const { return error_; }

private:
    OpcodeStatus Failure(const char* message);
    OpcodeStatus ZlibFailure(const char* operation, int code);
    bool Park(const uint8_t* bytes, int32_t n, int32_t capacity);
    OpcodeStatus Deflate(const uint8_t*& input, int32_t& input_count, int flush, int& result);
    OpcodeStatus StartStream(bool compress);
    OpcodeStatus EndStream();

    std::unique_ptr<uint8_t[]> pending_buffer_;
    int32_t pending_capacity_ = 0;
    uint8_t* pending_read_ = nullptr;
    int32_t pending_count_ = 0;
    uint8_t* buffer_position_ = nullptr;
    int32_t buffer_space_ = 0;
    int64_t output_count_ = 0;
    std::unique_ptr<z_stream_s> zlib_stream_;
    bool active_ = false;
    bool compressing_ = false;
    int32_t buffer_size_ = 0;
    std::string error_;
};
