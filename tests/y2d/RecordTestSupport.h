#pragma once

// Helpers of the record-class tests: a stream writing into memory, and
// reading a stream back into the objects it holds, whole or one byte at a
// time (each More_Data_Needed answered by one more byte).

#include <memory>
#include <string>
#include <vector>

#include "tests/y2d/Y2DTestSupport.h"

namespace y2dtest {

// A stream open for writing into memory.
struct Writer {
    MemoryFile file;
    YT_Stream stream;
    explicit Writer(bool binary = true, int version = 600, int mode = YT_Stream::Write) {
        use_memory(stream, file);
        stream.binary_opcodes = binary;
        stream.set_version(version);
        stream.set_file_mode(mode);
        open_result = stream.open();
    }
    // The bytes written so far (the stream's buffer goes out first), and
    // those written since the header (or since MARK).
    const std::vector<uint8_t>& data() {
        stream.flush_output();
        return file.data;
    }
    std::string since(size_t mark) { return std::string(data().begin() + mark, data().end()); }
    size_t size() { return data().size(); }
    YT_Result::Enum open_result;
};

struct Read_Back {
    YT_Result::Enum result = YT_Result::Ok;
    std::vector<std::unique_ptr<YT_Object>> objects;  // header and end record included
};

// Reads every record of DATA; with BYTEWISE the source delivers one more
// byte each time a reader answers More_Data_Needed.
inline Read_Back read_objects(const std::vector<uint8_t>& data, bool bytewise = false, int version = 600) {
    Read_Back out;
    MemoryFile file;
    file.data = data;
    if (bytewise)
        file.available = 0;
    YT_Stream stream;
    use_memory(stream, file);
    stream.keep_read_objects = true;
    stream.set_version(version);
    stream.set_file_mode(YT_Stream::Read);
    out.result = stream.open();
    // A short read answers More_Data_Needed; asked again at the end of the
    // input, the reader reports End_Of_File.
    auto retry = [&](auto step) {
        YT_Result::Enum r = step();
        bool at_end = false;
        while (r == YT_Result::More_Data_Needed && !at_end) {
            if (file.available < file.data.size())
                ++file.available;
            else
                at_end = true;
            r = step();
        }
        return r;
    };
    while (out.result == YT_Result::Ok) {
        out.result = retry([&] { return stream.read_next_object(); });
        if (out.result != YT_Result::Ok)
            break;
        YT_Object* object = stream.current_object();
        out.objects.emplace_back(object);
        out.result = retry([&] { return object->read_operands(stream.current_opcode(), stream); });
        if (out.result == YT_Result::Ok)
            out.result = object->dispatch(stream);
    }
    stream.take_current_object();
    stream.close();
    return out;
}

// A 32-bit value as its four little-endian bytes.
inline std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

}  // namespace y2dtest
