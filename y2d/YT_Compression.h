#pragma once

// Stream compression: the compressor and decompressor interfaces, the
// deflate compressor and its inflater (zlib, preset dictionary), the LZ
// compressor and its decompressor, and the seed table they share.
//
// Compressed section on the wire:
//   '{' 00 00 00 00 id:u16le   marker, always written raw (id 0x11 deflate, 0x10 LZ)
//   ...compressed bytes...     ended by the compressor's own end mark
//   '}'
//
// LZ tokens:
//   T            T = 0 ends the data; L = T & 0x0F, M = T >> 4
//   [e]          when L = 15: L = 15 + e
//   L literals
//   [e]          when M = 15: length = 18 + e; else length = M + 3 (M = 0: no match)
//   P:u16le      for a match: distance back from the newest history byte
//                (streams before 0.23: absolute index into the history)

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "y2d/YT_Result.h"

class YT_Stream;

constexpr size_t kYT_Seed_Table_Size = 13523;
constexpr size_t kYT_Seed_Dictionary_Size = 11476;  // the deflate dictionary: the table's first bytes
extern const uint8_t YT_Seed_Table[kYT_Seed_Table_Size];

constexpr int kYT_LZ_Compression_Id = 16;
constexpr int kYT_Deflate_Compression_Id = 17;
// Lowest target version the LZ back-distance form is read with; compression
// is refused below it.
constexpr int kYT_Min_Compression_Version = 23;

class YT_Compressor {
public:
    virtual ~YT_Compressor() = default;
    virtual YT_Result::Enum start() = 0;
    virtual bool is_active() const = 0;
    virtual YT_Result::Enum finish() = 0;
    virtual YT_Result::Enum write(size_t count, const uint8_t* bytes) = 0;
};

class YT_Decompressor {
public:
    virtual ~YT_Decompressor() = default;
    virtual YT_Result::Enum start() = 0;
    // Delivers up to COUNT bytes; GOT tells how many. Compression_Ended when
    // the section's end mark was met (the bytes before it are delivered).
    virtual YT_Result::Enum read(size_t count, size_t& got, uint8_t* buffer) = 0;
};

// Writes the compression marker with the raw write action.
YT_Result::Enum yt_write_compression_marker(YT_Stream& stream, int id);

class YT_Deflate_Compressor : public YT_Compressor {
public:
    explicit YT_Deflate_Compressor(YT_Stream& stream) : stream_(stream) {}
    ~YT_Deflate_Compressor() override;
    YT_Result::Enum start() override;
    bool is_active() const override { return active_; }
    YT_Result::Enum finish() override;
    YT_Result::Enum write(size_t count, const uint8_t* bytes) override;

private:
    YT_Result::Enum run(int flush);

    YT_Stream& stream_;
    bool active_ = false;
    bool initialised_ = false;
    z_stream z_ = {};
    uint8_t out_[8192];
};

class YT_Inflater : public YT_Decompressor {
public:
    explicit YT_Inflater(YT_Stream& stream) : stream_(stream) {}
    ~YT_Inflater() override;
    YT_Result::Enum start() override;
    YT_Result::Enum read(size_t count, size_t& got, uint8_t* buffer) override;

private:
    YT_Stream& stream_;
    bool initialised_ = false;
    bool ended_ = false;
    z_stream z_ = {};
    uint8_t in_[512];
};

class YT_LZ_Compressor : public YT_Compressor {
public:
    static constexpr size_t kHistory = 65536;
    static constexpr size_t kMaxMatch = 273;
    static constexpr size_t kMaxLiterals = 270;
    static constexpr int kChainTries = 65;

    explicit YT_LZ_Compressor(YT_Stream& stream);
    YT_Result::Enum start() override;
    bool is_active() const override { return active_; }
    YT_Result::Enum finish() override;
    YT_Result::Enum write(size_t count, const uint8_t* bytes) override;

    static uint16_t hash(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

private:
    YT_Result::Enum process(bool final);
    void add_byte(uint8_t byte, bool literal);
    size_t match_length(int64_t node) const;
    // Walks a hash chain from NODE for a match longer than BEST_LENGTH.
    void search(int64_t node, int64_t& best_position, size_t& best_length, bool& growing);
    void emit_match();
    YT_Result::Enum flush_output();
    size_t pending_size() const { return pending_.size() - pending_head_; }
    uint8_t pending_at(size_t i) const { return pending_[pending_head_ + i]; }
    void drop_pending(size_t n);
    int64_t history_start() const { return total_ > static_cast<int64_t>(kHistory) ? total_ - static_cast<int64_t>(kHistory) : 0; }

    YT_Stream& stream_;
    std::vector<uint8_t> history_;
    std::vector<int64_t> chain_heads_;
    std::vector<int64_t> chain_next_;
    int64_t total_ = 0;
    std::vector<uint8_t> pending_;
    size_t pending_head_ = 0;
    std::vector<uint8_t> literals_;
    std::vector<uint8_t> out_;
    bool have_match_ = false;
    int64_t match_position_ = 0;
    size_t match_length_ = 0;
    int tried_ = 0;
    bool active_ = false;
};

class YT_LZ_Decompressor : public YT_Decompressor {
public:
    explicit YT_LZ_Decompressor(YT_Stream& stream) : stream_(stream), history_(YT_LZ_Compressor::kHistory) {}
    YT_Result::Enum start() override;
    YT_Result::Enum read(size_t count, size_t& got, uint8_t* buffer) override;

private:
    enum Stage { Read_Token, Extra_Literals, Copy_Literals, Decide_Match, Extra_Length, Position_Low, Position_High, Copy_Match, Ended };
    void append(uint8_t byte) {
        history_[static_cast<size_t>(total_ % YT_LZ_Compressor::kHistory)] = byte;
        ++total_;
    }

    YT_Stream& stream_;
    int stage_ = Read_Token;
    size_t literals_ = 0;
    size_t match_length_ = 0;
    int match_code_ = 0;
    uint16_t position_low_ = 0;
    int64_t match_position_ = 0;
    std::vector<uint8_t> history_;
    int64_t total_ = 0;
    uint8_t in_[512];
    size_t in_count_ = 0;
    size_t in_next_ = 0;
};
