#pragma once

// Stream actions over a byte vector, and the step that reads one record,
// for tests, fuzz targets and benchmarks: the replaceable actions of
// YT_Stream let a stream read and write memory.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "y2d/YT_Stream.h"

namespace y2dtest {

struct MemoryFile {
    std::vector<uint8_t> data;
    size_t position = 0;
    // Bytes the source delivers so far (to stage input in pieces).
    size_t available = std::numeric_limits<size_t>::max();
    bool is_open = false;

    size_t limit() const { return std::min(available, data.size()); }
};

inline MemoryFile& memory_of(YT_Stream& s) { return *static_cast<MemoryFile*>(s.action_data); }

inline YT_Result::Enum memory_close(YT_Stream& s) {
    MemoryFile& f = memory_of(s);
    if (!f.is_open)
        return YT_Result::Not_Open;
    f.is_open = false;
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_end(YT_Stream& s) {
    memory_of(s).position = memory_of(s).data.size();
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_open(YT_Stream& s) {
    MemoryFile& f = memory_of(s);
    if (f.is_open)
        return YT_Result::Already_Open;
    if (s.file_mode() == YT_Stream::Write || s.file_mode() == YT_Stream::Write_Versioned)
        f.data.clear();
    f.position = 0;
    f.is_open = true;
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_read(YT_Stream& s, size_t count, size_t& got, void* buffer) {
    MemoryFile& f = memory_of(s);
    got = 0;
    if (f.position >= f.limit())  // staged input delivers nothing yet; the real end is the end
        return f.limit() < f.data.size() ? YT_Result::Ok : YT_Result::End_Of_File;
    got = std::min(count, f.limit() - f.position);
    std::memcpy(buffer, f.data.data() + f.position, got);
    f.position += got;
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_seek(YT_Stream& s, int64_t relative, int64_t& moved) {
    MemoryFile& f = memory_of(s);
    int64_t target = static_cast<int64_t>(f.position) + relative;
    target = std::max<int64_t>(0, std::min<int64_t>(target, static_cast<int64_t>(f.data.size())));
    moved = target - static_cast<int64_t>(f.position);
    f.position = static_cast<size_t>(target);
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_tell(YT_Stream& s, int64_t& position) {
    position = static_cast<int64_t>(memory_of(s).position);
    return YT_Result::Ok;
}

inline YT_Result::Enum memory_write(YT_Stream& s, size_t count, const void* buffer) {
    MemoryFile& f = memory_of(s);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    if (f.position + count > f.data.size())
        f.data.resize(f.position + count);
    std::memcpy(f.data.data() + f.position, bytes, count);
    f.position += count;
    return YT_Result::Ok;
}

inline void use_memory(YT_Stream& s, MemoryFile& f) {
    s.action_data = &f;
    s.actions = {memory_close, memory_end, memory_open, memory_read, memory_seek, memory_tell, memory_write};
}

// Opens STREAM for reading FILE, which holds BYTES.
inline YT_Result::Enum open_reader(YT_Stream& stream, MemoryFile& file, const std::vector<uint8_t>& bytes) {
    file.data = bytes;
    use_memory(stream, file);
    stream.set_file_mode(YT_Stream::Read);
    return stream.open();
}

// Reads the next record: its token, its operands, then its handler.
inline YT_Result::Enum next_record(YT_Stream& stream) {
    YT_Result::Enum r = stream.read_next_object();
    if (r == YT_Result::Ok)
        r = stream.current_object()->read_operands(stream.current_opcode(), stream);
    if (r == YT_Result::Ok)
        r = stream.current_object()->dispatch(stream);
    return r;
}

}  // namespace y2dtest
