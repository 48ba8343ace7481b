#pragma once

// What the codec fuzz targets make of their input: files in a private
// folder, removed with everything in it at exit, and a stream over memory.

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imra/FileName.h"
#include "imra/StringBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"

namespace fuzzinput {

// The pixel limit the targets read with: SMALL, so that a run fuzzes the
// limits rather than memory; or, with IMRA_FUZZ_DEFAULT_PIXEL_LIMIT set in
// the environment, the library's own, for a run that watches what the
// readers allocate at it (with libFuzzer's -malloc_limit_mb).
constexpr int64_t kSmallPixelLimit = int64_t{1} << 22;
inline int64_t pixelLimit(int64_t small = kSmallPixelLimit) {
    static const bool libraryLimit = std::getenv("IMRA_FUZZ_DEFAULT_PIXEL_LIMIT") != nullptr;
    return libraryLimit ? Imra::kDefaultCodecPixelLimit : small;
}

// The most rows of ROW_BYTES bytes a read target reads from an input of
// SIZE bytes: a frame of that many bytes justifies kRowBytesPerInputByte
// bytes of rows a byte (4096 pixels of four bytes: more than run-length,
// PackBits or LZW coding expands a byte of 8-bit pixels), and at least one
// row. A small file that declares a huge frame, which a reader may rightly
// give whole, is read in part, so every input runs in seconds at either
// pixel limit. A row costs its reader a call and its bookkeeping whatever
// its size, so a short row counts as kLeastBytesPerRow bytes: a frame a few
// pixels wide does not make a few bytes read for hundreds of millions of
// rows. Rows are counted by their bytes, not their pixels: a wide pixel (a
// stored one of many samples) costs its bytes.
constexpr int64_t kRowBytesPerInputByte = 4096 * 4;
constexpr int64_t kLeastBytesPerRow = 256;
inline int32_t rowBudget(size_t size, int64_t rowBytes) {
    const int64_t bytes = static_cast<int64_t>(size) * kRowBytesPerInputByte;
    const int64_t rows = bytes / (rowBytes > kLeastBytesPerRow ? rowBytes : kLeastBytesPerRow);
    return static_cast<int32_t>(rows < 1 ? 1 : rows > INT32_MAX ? INT32_MAX : rows);
}

// Codec messages dropped and images kept small, once a run: the limits are
// what is fuzzed, not memory.
inline void quietSmallCodecs() {
    static const bool done = [] {
        Imra::setCodecDiagnosticSink([](const std::string&) {});
        Imra::setCodecPixelLimit(pixelLimit());
        return true;
    }();
    (void)done;
}

// The folder is never freed, so the exit handler can still name it.
inline const std::string& folder() {
    static const std::string* path = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                        "/imra-codecs-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        std::atexit([] {
            if (DIR* listing = opendir(folder().c_str())) {
                while (const dirent* entry = readdir(listing))
                    if (entry->d_name[0] != '.')
                        unlink((folder() + "/" + entry->d_name).c_str());
                closedir(listing);
            }
            rmdir(folder().c_str());
        });
        return pattern;
    }();
    return *path;
}

// Writes the bytes as NAME ("/image.tif") in the folder; answers its path.
inline std::string write(const char* name, const uint8_t* data, size_t size) {
    const std::string path = folder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}

inline Imra::FileSpecifier specifier(const char* name) {
    const std::string path = folder() + name;
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

// The bytes as a stream that hands out at most PIECE bytes a read, and can
// rewind.
class ByteStream : public Imra::DataStreamInterface {
public:
    ByteStream(const uint8_t* bytes, size_t size, int32_t piece = INT32_MAX)
        : _bytes(bytes), _size(size), _piece(piece) {}
    void read(int32_t length, void* buffer, int32_t& count) override {
        const size_t wanted = static_cast<size_t>(length < 0 ? 0 : length < _piece ? length : _piece);
        count = static_cast<int32_t>(wanted < _size - _at ? wanted : _size - _at);
        if (count > 0)
            std::memcpy(buffer, _bytes + _at, static_cast<size_t>(count));
        _at += static_cast<size_t>(count);
    }
    bool write(int32_t, const void*) override { return false; }
    bool open(int32_t) override { return true; }
    bool rewind() override {
        _at = 0;
        return true;
    }
    void close() override {}

private:
    const uint8_t* _bytes;
    size_t _size;
    int32_t _piece;
    size_t _at = 0;
};

}  // namespace fuzzinput
