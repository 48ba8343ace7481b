/*
 * Builds records embedded in other records from the factory by their binary id, and compares them
 * by the bytes they write. A private stream whose write action appends to a byte vector captures a
 * record's output. Reads, seeks and other actions on that stream do nothing useful. Comparison
 * writes clones, so the records compared keep their written flags.
 */
#include "y2d/YT_Nested_Record.h"

#include <cstring>
#include <vector>

#include "y2d/YT_Factory.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Stream.h"

namespace {

// A stream that only collects what is written to it.
YT_Result::Enum collect_open(YT_Stream&) { return YT_Result::Ok; }
YT_Result::Enum collect_close(YT_Stream&) { return YT_Result::Ok; }
YT_Result::Enum collect_end(YT_Stream&) { return YT_Result::Ok; }
// The collecting stream has nothing to read and reports end of file at once.
YT_Result::Enum collect_read(YT_Stream&, size_t, size_t& got, void*) {
    got = 0;
    return YT_Result::End_Of_File;
}
// Seeking is refused, so the collector can only append.
YT_Result::Enum collect_seek(YT_Stream&, int64_t, int64_t& moved) {
    moved = 0;
    return YT_Result::File_Error;
}
YT_Result::Enum collect_tell(YT_Stream& s, int64_t& position) {
    // The position is the number of bytes collected so far.
    position = static_cast<int64_t>(static_cast<std::vector<uint8_t>*>(s.action_data)->size());
    return YT_Result::Ok;
}
YT_Result::Enum collect_write(YT_Stream& s, size_t count, const void* bytes) {
    auto* out = static_cast<std::vector<uint8_t>*>(s.action_data);
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    out->insert(out->end(), b, b + count);
    return YT_Result::Ok;
}

}  // namespace

// Clears OUT first, so a failed write leaves only the bytes produced before the failure.
bool yt_binary_form(const YT_Object& record, std::vector<uint8_t>& out) {
    out.clear();
    std::unique_ptr<YT_Object> copy(record.clone());  // writing may change a record (written flags)
    if (!copy)
        return false;
    YT_Stream stream;
    stream.action_data = &out;
    stream.actions = {collect_close, collect_end, collect_open, collect_read, collect_seek, collect_tell, collect_write};
    return copy->write(stream) == YT_Result::Ok;
}

YT_Object* yt_create_nested(int id) {
    size_t count = 0;
    const YT_Factory_Row* rows = yt_factory_rows(count);
    for (size_t i = 0; i < count; ++i) {
        const YT_Factory_Row& row = rows[i];
        // Takes the first binary row whose key range holds ID and which can create an object.
        if (row.form != YT_Factory_Row::Binary || id < row.key || id > row.last_key || row.create == nullptr)
            continue;
        // An extended binary token for ID with the id in its last two bytes, low byte first; for
        // example id 0x0123 gives 0x23 then 0x01.
        uint8_t token[7] = {'{', 0, 0, 0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
        YT_Opcode opcode;
        opcode.set_token(YT_Opcode::Extended_Binary, token, 7);
        try {
            // One scratch state is shared by every call, made on first use and passed to each
            // factory call.
            static YT_Attribute_State* const scratch = new YT_Attribute_State();
            return row.create(opcode, *scratch, row.argument);
        } catch (...) {
            return nullptr;
        }
    }
    return nullptr;
}

bool yt_nested_equal(int id, const YT_Object* a, const YT_Object* b) {
    // Two absent records are equal without consulting the factory.
    if (a == nullptr && b == nullptr)
        return true;
    std::unique_ptr<YT_Object> default_a, default_b;
    if (a == nullptr) {
        default_a.reset(yt_create_nested(id));
        a = default_a.get();
    }
    if (b == nullptr) {
        default_b.reset(yt_create_nested(id));
        b = default_b.get();
    }
    // If the factory cannot supply a default for ID, the records count as unequal.
    if (a == nullptr || b == nullptr)
        return false;
    std::vector<uint8_t> bytes_a, bytes_b;
    if (!yt_binary_form(*a, bytes_a) || !yt_binary_form(*b, bytes_b))
        return false;
    return bytes_a == bytes_b;
}
