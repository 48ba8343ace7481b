/*
 * Reads and writes a signature-data record: a byte block plus an optional nested GUID list. write
 * picks the binary or the ASCII form by the stream's binary_opcodes flag. read_operands is a
 * resumable stage machine whose stage lives in progress_: it reads the list flag, then the nested
 * list's token and operands, then hands the counted data to reading_. Copies clone the nested list
 * rather than share it.
 */
#include "y2d/YT_Sign_Data.h"

#include <cstring>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Nested_Record.h"
#include "y2d/YT_Stream.h"

// The base is copied first; the members, including a clone of the nested list, are then copied
// through operator=.
YT_Sign_Data::YT_Sign_Data(const YT_Sign_Data& other) : YT_Record(other) { *this = other; }

YT_Sign_Data& YT_Sign_Data::operator=(const YT_Sign_Data& other) {
    if (this != &other) {
        materialized = other.materialized;
        data = other.data;
        guids_ = yt_clone_nested(other.guids_.get());
        // A null clone of a non-null list is treated as running out of memory.
        if (other.guids_ && !guids_)
            throw YT_Result::No_Memory;
    }
    return *this;
}

bool YT_Sign_Data::set_guid_list(const YT_Object& list) {
    if (list.class_code() != YT_Class_Code::Guid_List)
        return false;
    // Replaces any earlier list; a failed clone leaves no list and answers false.
    guids_ = yt_clone_nested(&list);
    return guids_ != nullptr;
}

// An empty list is one whose binary record counts no GUID (12 bytes).
bool YT_Sign_Data::list_is_empty(std::vector<uint8_t>* binary) const {
    if (!guids_)
        return true;
    std::vector<uint8_t> bytes;
    // A list with no binary form counts as empty, so the writers leave it out.
    if (!yt_binary_form(*guids_, bytes))
        return true;
    bool empty = bytes.size() <= 12;
    // The bytes go to the caller even when the list is empty; the binary writer then ignores them.
    if (binary != nullptr)
        binary->swap(bytes);
    return empty;
}

YT_Result::Enum YT_Sign_Data::write(YT_Stream& stream) {
    // Streams of version 600 or later are refused before anything is written.
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    // Pending output and the block reference are written before this record, so it follows them in
    // the stream.
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    if (data.size() > 0x7FFFFFFFu)
        return YT_Result::Bad_Data;
    uint32_t count = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> list;
    bool empty = list_is_empty(&list);
    if (stream.binary_opcodes) {
        // The list's length is counted in full (it may exceed 16 bits).
        uint64_t size = (empty ? 0 : list.size()) + static_cast<uint64_t>(count) + 8;
        // The total must fit the 32-bit size field; a 40-byte list and 100 data bytes give 40 +
        // 100 + 8 = 148.
        if (size > 0xFFFFFFFFu)
            return YT_Result::Bad_Data;
        YT_TRY(yt_write_binary_head(stream, static_cast<uint32_t>(size), 358));
        YT_TRY(stream.write_byte(empty ? '0' : '1'));
        if (!empty)
            YT_TRY(stream.write_bytes(list.size(), list.data()));
        YT_TRY(yt_write_counted(stream, data));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(SignData "));
    YT_TRY(stream.write_byte(empty ? '0' : '1'));
    // In ASCII the nested list writes its own record in place.
    if (!empty)
        YT_TRY(guids_->write(stream));
    YT_TRY(stream.write_byte(' '));
    YT_TRY(yt_write_counted_hex(stream, data));
    return stream.write_text(" )");
}

// Stages: 0 list flag, 1 list token, 2 list operands, 3 data size, 4 data, 5 end.
YT_Result::Enum YT_Sign_Data::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Only extended tokens are read; single-byte opcodes are Unexpected_Opcode.
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    progress_.begin(stream);
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (progress_.stage) {
        case 0:
            if (binary) {
                uint8_t b;
                r = stream.read_byte(b);
                list_follows_ = b != '0';
            } else {
                int32_t n;
                r = stream.read_ascii_int(n);
                list_follows_ = n != 0;
            }
            // With no list, any earlier list is dropped and reading jumps straight to the data,
            // bypassing the increment at the end of the loop.
            if (r == YT_Result::Ok && !list_follows_) {
                guids_.reset();
                progress_.stage = 3;
                continue;
            }
            break;
        case 1:
            r = list_token_.read_token(stream, false);
            if (r == YT_Result::Ok) {
                // A fresh list object is made for each read; Bad_Data if it can't be made or if
                // the token names neither the binary id nor "(GuidList".
                guids_.reset(yt_create_nested(kGuidListId));
                bool list_token = list_token_.binary_id() == kGuidListId ||
                                  (list_token_.token_type() == YT_Opcode::Extended_Ascii &&
                                   std::strcmp(list_token_.token_text(), "(GuidList") == 0);
                if (!guids_ || !list_token)
                    r = YT_Result::Bad_Data;  // no GUID list where one belongs
            }
            break;
        case 2: r = guids_->read_operands(list_token_, stream); break;
        case 3:
        case 4:
        case 5:
            // Stages 3 to 5 become steps 0 to 2 of the byte field's tail.
            r = reading_.read_tail(progress_.stage - 3, opcode, stream, binary, data);
            // The last tail step ends the record, returning before the stage is advanced.
            if (r == YT_Result::Ok && progress_.stage == 3 + YT_Byte_Field::kTailSteps - 1) {
                materialized = true;
                return progress_.settle(r);
            }
            break;
        default: r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            // Only a final failure clears the helpers; More_Data_Needed keeps them and the stage
            // so the next call resumes.
            if (r != YT_Result::More_Data_Needed) {
                reading_.reset();
                list_token_.reset();
            }
            return progress_.settle(r);
        }
        ++progress_.stage;
    }
}

YT_Result::Enum YT_Sign_Data::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Skipping discards any partly read data before progress_ skips the operands.
    reading_.reset();
    return progress_.skip(opcode, stream);
}
