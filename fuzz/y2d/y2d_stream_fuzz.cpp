// Reads a Y2D stream from the fuzz input, record by record, until the
// reader answers anything but Ok; then writes the records read again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/y2d/MemoryActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    y2dtest::MemoryFile input;
    YT_Stream reader;
    // Set before open_reader so that the loop below can take ownership of each object read.
    reader.keep_read_objects = true;
    std::vector<std::unique_ptr<YT_Object>> records;
    YT_Result::Enum result = y2dtest::open_reader(reader, input, std::vector<uint8_t>(data, data + size));
    // The loop stops at the first answer that is not Ok, whether from reading, from operands or
    // from dispatch; an object already taken is still kept when it is materialized.
    while (result == YT_Result::Ok) {
        result = reader.read_next_object();
        if (result != YT_Result::Ok)
            break;
        std::unique_ptr<YT_Object> object(reader.take_current_object());
        result = object->read_operands(reader.current_opcode(), reader);
        if (result == YT_Result::Ok)
            result = object->dispatch(reader);
        // Headers are not kept here, and end-of-stream records are skipped when writing, so only
        // body records are written back.
        if (object->materialized && object->class_code() != YT_Class_Code::Header)
            records.push_back(std::move(object));
    }
    reader.close();

    y2dtest::MemoryFile output;
    YT_Stream writer;
    y2dtest::use_memory(writer, output);
    writer.set_file_mode(YT_Stream::Write);
    // When open fails, nothing is written, but close still runs; writing stops at the first record
    // that fails.
    if (writer.open() == YT_Result::Ok)
        for (auto& record : records)
            if (record->class_code() != YT_Class_Code::End_Of_Stream && record->write(writer) != YT_Result::Ok)
                break;
    writer.close();
    return 0;
}
