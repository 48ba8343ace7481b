#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imra/FileName.h"

namespace Imra {

// The file under a codec: an open descriptor with its path. Readers open
// existing files read-only; writers create new files only, so an existing
// file is never overwritten. Two families of calls:
// - try...: answer false (or a count) and never throw; identification and
//   probes use them;
// - read, readAt, seekTo, write...: throw FileIOException (code 5, by
//   pointer) whose message names what was being read or written, the bytes,
//   the offset and the path, so a short file is told apart from a bad one.
class CodecFile {
public:
    static constexpr int32_t kIOErrorCode = 5;

    CodecFile() = default;
    CodecFile(const CodecFile&) = delete;
    CodecFile& operator=(const CodecFile&) = delete;
    CodecFile(CodecFile&& other) noexcept;
    CodecFile& operator=(CodecFile&& other) noexcept;
    ~CodecFile();

    // The path of a plain-file specifier (kind 0, at least one character),
    // or an empty text for any other.
    static std::string pathOf(const FileSpecifier& file);

    bool openRead(const std::string& path);
    // As openRead, but a symbolic link is refused, and a FIFO is refused
    // without waiting for a writer: for files that a file names.
    bool openReadNoFollow(const std::string& path);
    // Creates PATH, failing when anything exists there already.
    bool createNew(const std::string& path);
    // Creates PATH or empties the file that is there (side files, which are
    // rewritten in place).
    bool createOrTruncate(const std::string& path);
    bool isOpen() const { return _fd >= 0; }
    const std::string& path() const { return _path; }
    int descriptor() const { return _fd; }
    // Closes the descriptor; false when the system reported a failure.
    bool close();

    // The file's size in bytes, -1 when it cannot be had.
    int64_t size() const;
    int64_t position() const { return _position; }

    // Up to COUNT bytes from the current position; answers the bytes read
    // (fewer at the end of the file), -1 on an error.
    int64_t tryReadSome(void* buffer, size_t count);
    // Up to COUNT bytes from OFFSET (none from past the end), without asking
    // the file's size first: for readers that already know it. Moves the
    // position past them.
    int64_t tryReadSomeAt(int64_t offset, void* buffer, size_t count);
    bool tryRead(void* buffer, size_t count);
    bool tryReadAt(int64_t offset, void* buffer, size_t count);
    // Moves to OFFSET, which may not lie beyond the end of a file being read.
    bool trySeek(int64_t offset);
    bool tryWrite(const void* bytes, size_t count);

    // WHAT names the field or block for the message ("BMP file header").
    void read(void* buffer, size_t count, const char* what);
    void readAt(int64_t offset, void* buffer, size_t count, const char* what);
    void seekTo(int64_t offset, const char* what);
    void write(const void* bytes, size_t count, const char* what);
    void writeAt(int64_t offset, const void* bytes, size_t count, const char* what);

    // The whole file, when it holds at most MAX_BYTES; false otherwise.
    bool tryReadWhole(std::vector<uint8_t>& bytes, int64_t maxBytes);

private:
    bool openWith(const std::string& path, int flags);
    [[noreturn]] void fail(const char* action, const char* what, size_t count, int64_t offset, int error) const;

    int _fd = -1;
    bool _writable = false;
    int64_t _position = 0;
    std::string _path;
};

// Whether a new file can be created at the specifier's path: creates it
// exclusively and removes it again. An existing file is left untouched.
bool probeCreateFile(const FileSpecifier& file);

}  // namespace Imra
