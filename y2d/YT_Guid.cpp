/*
 * Writes and reads a GUID record and a list of GUID records, in binary and in ASCII. Both readers
 * are resumable: stage_ remembers the last completed step, so a call that returns early picks up
 * there. The list reads its count, then reads each entry's opcode into token_ and checks that it
 * is a GUID record. A fresh YT_Guid in reading_ then reads that record through its own stages and
 * is copied into guids_ when done. Writing nests one full GUID record per entry.
 */
#include "y2d/YT_Guid.h"

#include <cstring>

#include "y2d/YT_Binary_Record.h"

YT_Guid::YT_Guid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t d4[8]) : data1(d1), data2(d2), data3(d3) {
    // data4 is always 8 bytes, so D4 must hold at least that many.
    std::memcpy(data4, d4, sizeof data4);
}

bool YT_Guid::operator==(const YT_Guid& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof data4) == 0;
}

YT_Result::Enum YT_Guid::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    if (stream.binary_opcodes) {
        // 19 counts what follows the size: the 2-byte 330, 4 + 2 + 2 + 8 bytes of data and the
        // closing '}'. With '{' and the 4-byte size itself that makes 24 bytes.
        YT_TRY(yt_write_binary_head(stream, 19, 330));
        YT_TRY(stream.write_uint32(data1));
        YT_TRY(stream.write_uint16(data2));
        YT_TRY(stream.write_uint16(data3));
        YT_TRY(stream.write_raw(sizeof data4, data4));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(Guid "));
    YT_TRY(stream.write_ascii_uint(data1));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_ascii_ushort(data2));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_ascii_ushort(data3));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_hex_bytes(sizeof data4, data4));
    return stream.write_text(" )");
}

// Stages: 0 data1, 1 data2, 2 data3, 3 data4, 4 the end of the record.
YT_Result::Enum YT_Guid::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool ascii = opcode.token_type() == YT_Opcode::Extended_Ascii;
    if (!ascii && opcode.token_type() != YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    // Each case falls through to the next. A fresh read can run every stage in one call, while a
    // resumed one starts at the first field not yet read.
    switch (stage_) {
    case 0:
        YT_STAGE(ascii ? stream.read_ascii_uint(data1) : stream.read_uint32(data1));
        stage_ = 1;
        // fall through
    case 1:
        YT_STAGE(ascii ? stream.read_ascii_uint16(data2) : stream.read_uint16(data2));
        stage_ = 2;
        // fall through
    case 2:
        YT_STAGE(ascii ? stream.read_ascii_uint16(data3) : stream.read_uint16(data3));
        stage_ = 3;
        // fall through
    case 3:
        YT_STAGE(ascii ? stream.read_hex_bytes(sizeof data4, data4) : stream.read_bytes(sizeof data4, data4));
        stage_ = 4;
        // fall through
    case 4:
        YT_STAGE(ascii ? opcode.skip(stream) : yt_read_closing_brace(stream));
        break;
    default:
        // An out-of-range stage_ is reset and refused.
        stage_ = 0;
        return YT_Result::Not_For_This_Object;
    }
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// Only the GUIDs are copied; the copy's reading state starts fresh.
YT_Guid_List::YT_Guid_List(const YT_Guid_List& other) : YT_Record(other), guids_(other.guids_) {}

// Assignment also drops any read in progress on this object.
YT_Guid_List& YT_Guid_List::operator=(const YT_Guid_List& other) {
    YT_Object::operator=(other);
    guids_ = other.guids_;
    stage_ = 0;
    reading_.reset();
    return *this;
}

// A failed allocation is swallowed, leaving the list as it was.
void YT_Guid_List::add(const YT_Guid& guid) {
    try {
        guids_.push_back(guid);
    } catch (const std::bad_alloc&) {
    }
}

YT_Result::Enum YT_Guid_List::write(YT_Stream& stream) {
    uint32_t n = static_cast<uint32_t>(guids_.size());
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    if (stream.binary_opcodes) {
        // 24n + 7 is the 2-byte id, the 4-byte count, n nested records of 24 bytes and the closing
        // '}'. For example, two GUIDs give 55.
        YT_TRY(yt_write_binary_head(stream, 24 * n + 7, 360));
        YT_TRY(stream.write_uint32(n));
        for (YT_Guid& guid : guids_)
            YT_TRY(guid.write(stream));
        return stream.write_byte('}');
    }
    YT_TRY(stream.new_line_indented());
    YT_TRY(stream.write_text("(GuidList "));
    YT_TRY(stream.write_ascii_uint(n));
    YT_TRY(stream.write_text(" "));
    // Each GUID is written as a complete nested record and followed by a space.
    for (YT_Guid& guid : guids_) {
        YT_TRY(guid.write(stream));
        YT_TRY(stream.write_text(" "));
    }
    return stream.write_text(")");
}

// Stages: 0 count, 1 next GUID token, 2 its operands, 3 the end of the record.
YT_Result::Enum YT_Guid_List::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    bool ascii = opcode.token_type() == YT_Opcode::Extended_Ascii;
    if (!ascii && opcode.token_type() != YT_Opcode::Extended_Binary)
        return YT_Result::Unexpected_Opcode;
    // Any result but More_Data_Needed abandons the list read and discards a GUID half read, so the
    // next call starts at the count. GUIDs already appended stay in guids_ until then.
    auto fail = [this](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            stage_ = 0;
            reading_.reset();
        }
        return r;
    };
    if (stage_ == 0) {
        guids_.clear();
        YT_Result::Enum r = ascii ? stream.read_ascii_int(expected_) : stream.read_int32(expected_);
        if (r != YT_Result::Ok)
            return fail(r);
        // Only a binary count is checked, against the record size from the opcode: a count of 2
        // must come with a size of 55. A negative ASCII count makes the loop below end at once
        // with no GUIDs.
        if (!ascii) {
            if (expected_ < 0)
                return fail(YT_Result::Not_For_This_Object);
            // The count must agree with the record's own size.
            if (static_cast<uint64_t>(expected_) * 24 + 7 != opcode.binary_count())
                return fail(YT_Result::Bad_Data);
        }
        stage_ = 1;
    }
    while (stage_ == 1 || stage_ == 2) {
        if (stage_ == 1) {
            if (static_cast<int32_t>(guids_.size()) >= expected_) {
                stage_ = 3;
                break;
            }
            // token_ is a member because reading_ reads its operands against it, possibly over
            // several calls.
            YT_Result::Enum r = token_.read_token(stream, false);
            if (r != YT_Result::Ok)
                return fail(r);
            bool is_guid = ascii ? std::strcmp(token_.token_text(), "(Guid") == 0
                                 : token_.token_type() == YT_Opcode::Extended_Binary && token_.binary_id() == 330;
            if (!is_guid)
                return fail(YT_Result::Bad_Data);
            // reading_ holds the GUID while its record may span calls; stage 2 resumes straight at
            // its operands.
            reading_.reset(new (std::nothrow) YT_Guid());
            if (!reading_)
                return fail(YT_Result::No_Memory);
            stage_ = 2;
        }
        YT_Result::Enum r = reading_->read_operands(token_, stream);
        if (r != YT_Result::Ok)
            return fail(r);
        try {
            guids_.push_back(*reading_);
        } catch (const std::bad_alloc&) {
            return fail(YT_Result::No_Memory);
        }
        reading_.reset();
        stage_ = 1;
    }
    // Stage 3 reads the list's own end: skip in ASCII, or the closing brace in binary.
    YT_Result::Enum r = ascii ? opcode.skip(stream) : yt_read_closing_brace(stream);
    if (r != YT_Result::Ok)
        return fail(r);
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}
