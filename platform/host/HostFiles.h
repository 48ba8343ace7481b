#pragma once

// How the stand-in host reads a model's files and writes the files it is
// asked for. A model file is read only when it is a regular file (told by
// its status before it is opened, and checked again on the opened file, so
// that a device, a FIFO or a folder, or a link to one, is refused without
// being opened) and only up to a size limit. A file the host writes is
// created afresh, never opened over an existing one.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

namespace vexhost {

// Whether PATH (its links followed) is a regular file, told by its status
// alone: nothing is opened. WHY tells what it is otherwise (kMissingFile, "a
// FIFO, not a regular file", "unreadable: REASON").
constexpr const char kMissingFile[] = "missing";
bool isRegularFile(const std::string& path, std::string& why);

// Reads the whole regular file at PATH, of at most MAXBYTES bytes, into
// BYTES; false with WHY otherwise. Reasons name no file: the caller puts the
// name in front ("sheet2.dxf: a FIFO, not a regular file"). A file whose
// status gives no size is read to its end ("unreadable: Input/output
// error" for one whose read fails).
bool readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why);

// Copies the regular file FROM, of 1 to MAXBYTES bytes, into a new file TO;
// false with WHY otherwise, and nothing is left at TO.
bool copyRegularFile(const std::string& from, const std::string& to, size_t maxBytes, std::string& why);

// Creates the new file PATH (it must not exist) holding BYTES; false with
// WHY otherwise, and nothing is left at PATH.
bool writeNewFile(const std::string& path, const void* bytes, size_t size, std::string& why);

// A regular file of at most a given size held open by a reader, with the
// block the reader reads it into.
struct HeldFile {
    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Opens PATH when it is a regular file of at most MAXBYTES bytes, with a
    // block of BLOCK_BYTES; false with WHY otherwise.
    bool open(const std::string& path, size_t maxBytes, size_t blockBytes, std::string& why);
    // Reads the next bytes of the file, which lie AT bytes into it, into the
    // block: GOT of them, 0 at its end; false with WHY when the read fails or
    // the file has grown past its limit.
    bool readBlock(uint64_t at, size_t& got, std::string& why);

    int fd = -1;
    size_t maxBytes = 0;
    std::vector<char> block;
};

// A regular file of at most a given size read line by line, each line of at
// most a given length.
class LineReader {
public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens PATH when it is a regular file of at most MAXBYTES bytes; false
    // with WHY otherwise.
    bool open(const std::string& path, size_t maxBytes, std::string& why);
    // The next line, without its LF, in LINE: 1; 0 at the end of the file;
    // -1 with WHY when the file cannot be read, when the line is longer than
    // MAXLINE bytes, or when the file has grown past its limit meanwhile.
    int next(std::string& line, size_t maxLine, std::string& why);

private:
    HeldFile file_;
    size_t read_ = 0;  // bytes read so far
    size_t at_ = 0, end_ = 0;  // what is left of the block
};

// A regular file of at most a given size as a stream buffer, read block by
// block, that can seek back (for readers that go over a file twice). A
// read that fails, or a file grown past its limit meanwhile, ends the
// stream there: failure() tells why ("unreadable: Input/output error"),
// and what was read before it is no whole file.
class FileBuffer : public std::streambuf {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Opens PATH when it is a regular file of at most MAXBYTES bytes; false
    // with WHY otherwise.
    bool open(const std::string& path, size_t maxBytes, std::string& why);
    // Why the stream ended before the file did; empty while it has not.
    const std::string& failure() const { return failure_; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;

private:
    HeldFile file_;
    uint64_t start_ = 0;  // where in the file the block held begins
    std::string failure_;
};

}  // namespace vexhost
