/*
 * Keeps the block references of a stream before 6.00 and writes and reads them as one directory
 * record, binary in braces or ASCII in parentheses. Entries are owned through unique_ptr and
 * deep-copied on assignment. The default handler relies on that copy to give the record read, and
 * its offset, to the stream. Writing fixes offset at the record's start and sets the last entry's
 * block size from it before the entries go out. Reading is a stage machine that keeps partial
 * state in read_token_, entry_, count_ and index_ across More_Data_Needed returns.
 */
#include "y2d/YT_Directory.h"

#include "y2d/YT_Binary_Record.h"

YT_Directory& YT_Directory::operator=(const YT_Directory& other) {
    // Without this guard, clearing entries would destroy the very entries that are about to be
    // copied.
    if (this == &other)
        return *this;
    materialized = other.materialized;
    offset = other.offset;
    entries.clear();
    for (const auto& entry : other.entries)
        entries.emplace_back(new YT_Block_Ref(*entry));
    return *this;
}

YT_Result::Enum YT_Directory::add(const YT_Block_Ref& block_ref) {
    try {
        entries.emplace_back(new YT_Block_Ref(block_ref));
    } catch (const std::bad_alloc&) {
        return YT_Result::No_Memory;
    } catch (YT_Result::Enum thrown) {
        return thrown;
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Directory::write(YT_Stream& stream) {
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    if (entries.size() > 0x7FFFFFFFu)
        return YT_Result::Bad_Data;
    int32_t n = static_cast<int32_t>(entries.size());
    YT_TRY(stream.flush_pending());
    bool saved = stream.compression;
    // Compression stays off for the whole record and is restored after body() returns, on success
    // or failure alike, because every early return of the lambda comes back here.
    stream.compression = false;
    auto body = [&]() -> YT_Result::Enum {
        int64_t position = 0;
        if (stream.binary_opcodes) {
            uint64_t sum = 0;
            for (const auto& entry : entries)
                sum += static_cast<uint64_t>(entry->record_length());
            // The size field holds the entries' record lengths plus 11 and has only 32 bits.
            if (sum + 11 > 0xFFFFFFFFu)
                return YT_Result::Bad_Data;  // does not fit the size field
            YT_TRY(stream.write_byte('{'));
            YT_TRY(stream.tell_action(position));
            // The position is taken after the '{', so one is taken off to make offset point at the
            // brace itself.
            offset = static_cast<uint32_t>(position - 1);
            YT_TRY(stream.write_uint32(static_cast<uint32_t>(sum + 11)));
            YT_TRY(stream.write_uint16(kBinaryId));
            YT_TRY(stream.write_int32(n));
            if (n > 0)
                entries.back()->block_size = offset - entries.back()->file_offset;
            for (auto& entry : entries)
                YT_TRY(entry->write_record(stream, true, false));
            YT_TRY(stream.write_uint32(offset));
            return stream.write_byte('}');
        }
        YT_TRY(stream.new_line());
        YT_TRY(stream.tell_action(position));
        // In ASCII the position after the new line is moved back by tab_level plus 2 bytes.
        offset = static_cast<uint32_t>(position - stream.tab_level - 2);
        YT_TRY(stream.write_text("(Directory "));
        // The count and the offset are written in the fixed 11-digit form, such as 00000000002, so
        // the record's length does not depend on their values.
        YT_TRY(stream.write_ascii_int11(n));
        YT_TRY(stream.write_byte(' '));
        if (n > 0)
            entries.back()->block_size = offset - entries.back()->file_offset;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0)
                YT_TRY(stream.write_byte(' '));
            YT_TRY(entries[i]->write_record(stream, true, false));
        }
        YT_TRY(stream.write_byte(' '));
        YT_TRY(stream.write_ascii_uint11(offset));
        return stream.write_byte(')');
    };
    YT_Result::Enum result = body();
    stream.compression = saved;
    return result;
}

// Stages: 0 count, 1 entry token, 2 entry operands, 3 offset, 4 closing brace
// or the rest of the ASCII record.
YT_Result::Enum YT_Directory::read(const YT_Opcode& opcode, YT_Stream& stream, bool keep) {
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    auto fail = [&](YT_Result::Enum r) {
        // More_Data_Needed keeps all progress so the next call resumes at the same stage. Any
        // other failure drops the half-read entry and token and restarts at stage 0.
        if (r != YT_Result::More_Data_Needed) {
            stage_ = 0;
            entry_.reset();
            if (read_token_)
                read_token_->reset();
        }
        return r;
    };
    if (!read_token_) {
        // The token reader is created on first use and kept for later calls, since a partly read
        // token must survive a More_Data_Needed return.
        read_token_.reset(new (std::nothrow) YT_Opcode());
        if (!read_token_)
            return YT_Result::No_Memory;
    }
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        switch (stage_) {
        case 0:
            r = binary ? stream.read_int32(count_) : stream.read_ascii_int(count_);
            if (r != YT_Result::Ok)
                return fail(r);
            if (count_ < 0)
                return fail(YT_Result::Not_For_This_Object);
            // Only a keeping read replaces the entries; a skip leaves the existing ones untouched.
            if (keep)
                entries.clear();
            index_ = 0;
            // A count of 0 goes straight to the offset.
            stage_ = index_ < count_ ? 1 : 3;
            break;
        case 1:
            r = read_token_->read_token(stream, false);
            if (r != YT_Result::Ok)
                return fail(r);
            try {
                entry_.reset(new YT_Block_Ref());
            } catch (...) {
                return fail(YT_Result::No_Memory);
            }
            if (binary) {
                int id = read_token_->binary_id();
                // In binary each entry must itself be an extended binary record whose id lies in
                // the block-reference kind range. That id sets the entry's kind before its
                // operands are read.
                if (read_token_->token_type() != YT_Opcode::Extended_Binary || id < YT_Block_Ref::kFirstKind ||
                    id > YT_Block_Ref::kLastKind)
                    return fail(YT_Result::Bad_Data);
                entry_->set_kind(id);
            }
            stage_ = 2;
            break;
        case 2:
            r = entry_->read_record(*read_token_, stream, true);
            if (r != YT_Result::Ok)
                return fail(r);
            // When skipping, the parsed entry is dropped at once.
            if (keep)
                entries.push_back(std::move(entry_));
            entry_.reset();
            ++index_;
            stage_ = index_ < count_ ? 1 : 3;
            break;
        case 3:
            r = binary ? stream.read_uint32(offset) : stream.read_ascii_uint(offset);
            if (r != YT_Result::Ok)
                return fail(r);
            stage_ = 4;
            break;
        case 4:
            r = yt_read_record_end(opcode, stream, binary);
            if (r != YT_Result::Ok)
                return fail(r);
            stage_ = 0;
            materialized = true;
            return YT_Result::Ok;
        default:
            // stage_ only holds 0 to 4, so any other value is refused.
            return fail(YT_Result::Not_For_This_Object);
        }
    }
}

YT_Result::Enum YT_Directory::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    return read(opcode, stream, true);
}

YT_Result::Enum YT_Directory::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // An ASCII record can be skipped by its parentheses alone; a binary one is parsed entry by
    // entry, with nothing kept.
    if (opcode.token_type() == YT_Opcode::Extended_Ascii)
        return opcode.skip(stream);
    return read(opcode, stream, false);
}

YT_Result::Enum yt_default_directory_handler(YT_Object& object, YT_Stream& stream) {
    auto* directory = dynamic_cast<YT_Directory*>(&object);
    if (directory == nullptr)
        return YT_Result::Not_For_This_Object;
    try {
        // Failures while copying arrive as a thrown YT_Result or bad_alloc and are turned into
        // results.
        stream.directory() = *directory;
    } catch (YT_Result::Enum thrown) {
        return thrown;
    } catch (const std::bad_alloc&) {
        return YT_Result::No_Memory;
    }
    // The stream is told where the directory begins.
    stream.directory_position = directory->offset;
    stream.directory_position_known = true;
    return YT_Result::Ok;
}
