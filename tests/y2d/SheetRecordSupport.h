#pragma once

// Helpers of the tests of the sheet records (informational and definition
// records, views, fonts, texts, line patterns): write records into memory
// and compare the bytes between header and end record; read records back.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"

namespace y2dtest {

struct Written {
    YT_Result::Enum result = YT_Result::Ok;
    std::string body;  // the bytes between the header and the end record
};

// Writes through BODY into a fresh stream (binary or ASCII, target version)
// and answers what came out between header and end record.
inline Written write_records(const std::function<YT_Result::Enum(YT_Stream&)>& body, bool binary = true,
                             int version = 600) {
    Written out;
    out.body = body_of(write_stream_with([&](YT_Stream& s) { out.result = body(s); }, binary, version));
    return out;
}

// A stream reading BYTES (a whole stream, header included).
struct Reader {
    MemoryFile file;
    YT_Stream stream;

    explicit Reader(const std::string& bytes) {
        file.data = bytes_of(bytes);
        use_memory(stream, file);
        stream.set_file_mode(YT_Stream::Read);
        EXPECT_EQ(YT_Result::Ok, stream.open());
        EXPECT_EQ(YT_Result::Ok, next());  // the header
    }
    // Reads, fills and dispatches the next record; the object stays the stream's.
    YT_Result::Enum next(YT_Object** object = nullptr) {
        YT_Result::Enum r = stream.read_next_object();
        if (r != YT_Result::Ok)
            return r;
        YT_Object* current = stream.current_object();
        if (object != nullptr)
            *object = current;
        r = current->read_operands(stream.current_opcode(), stream);
        if (r != YT_Result::Ok)
            return r;
        return current->dispatch(stream);
    }
    // Reads the next record, which must be of class T.
    template <class T>
    T* next_as(YT_Result::Enum expected = YT_Result::Ok) {
        YT_Object* object = nullptr;
        EXPECT_EQ(expected, next(&object));
        T* typed = dynamic_cast<T*>(object);
        EXPECT_NE(nullptr, typed);
        return typed;
    }
};

// Reads every record of WHOLE from a source that delivers one more byte each
// time a read asks for more; SEE gets each record after its dispatch.
// Answers the result that ended the reading (End_Of_Stream at the end record).
inline YT_Result::Enum read_in_drips(const std::string& whole, const std::function<void(YT_Object&)>& see) {
    MemoryFile file;
    file.data = bytes_of(whole);
    file.available = 0;
    YT_Stream stream;
    use_memory(stream, file);
    stream.set_file_mode(YT_Stream::Read);
    EXPECT_EQ(YT_Result::Ok, stream.open());
    auto retry = [&](const std::function<YT_Result::Enum()>& step) {
        YT_Result::Enum r;
        while ((r = step()) == YT_Result::More_Data_Needed && file.available < file.data.size())
            ++file.available;
        return r;
    };
    for (;;) {
        YT_Result::Enum r = retry([&] { return stream.read_next_object(); });
        if (r != YT_Result::Ok)
            return r;
        YT_Object* object = stream.current_object();
        r = retry([&] { return object->read_operands(stream.current_opcode(), stream); });
        if (r == YT_Result::Ok)
            r = object->dispatch(stream);
        if (r != YT_Result::Ok)
            return r;
        see(*object);
    }
}

inline std::string y2d_header() { return "(Y2D V06.00)"; }

}  // namespace y2dtest
