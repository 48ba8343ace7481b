/*
 * Writes and reads the ASCII-only informational records: one that holds a single string and a time
 * record that holds a number and two strings. Reading can resume, and the stage_ values mark which
 * operands are already complete. Handling a read record stores it in the stream's current state
 * and, for the Creator record, sets the stream's written_by_creator flag when the text contains
 * one of the release texts. Those texts live in one process-wide list that every stream shares.
 */
#include "y2d/YT_Informational.h"

#include "y2d/YT_Binary_Record.h"

namespace {

// A function-local static, so the list exists on first use and is shared by all streams.
std::vector<std::string>& release_texts() {
    static std::vector<std::string> texts;
    return texts;
}

// "(" keyword " " operands ")", after the pending drawable and a changed
// block reference.
YT_Result::Enum begin_record(YT_Stream& stream, const char* keyword) {
    // The pending drawable and any changed block reference are written first, so they come before
    // this record.
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("("));
    YT_TRY(stream.write_text(keyword));
    return stream.write_text(" ");
}



}  // namespace

YT_Result::Enum YT_Informational_String::write(YT_Stream& stream) {
    // An empty string writes no record at all.
    if (text.empty())
        return YT_Result::Ok;
    YT_TRY(begin_record(stream, keyword()));
    YT_TRY(stream.write_dual_string(text));
    return stream.write_text(")");
}

YT_Result::Enum YT_Informational_String::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    // Stage 1 means the string is complete, so a resumed call goes straight to skipping the rest
    // of the record.
    if (stage_ == 0) {
        YT_TRY(yt_settle(stream.read_dual_string(text), stage_));
        stage_ = 1;
    }
    YT_TRY(yt_settle(opcode.skip(stream), stage_));
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Informational_String::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}

YT_Result::Enum YT_Time_Record::write(YT_Stream& stream) {
    YT_TRY(begin_record(stream, keyword()));
    YT_TRY(stream.write_ascii_int(number));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_dual_string(first));
    YT_TRY(stream.write_text(" "));
    YT_TRY(stream.write_dual_string(second));
    return stream.write_text(")");
}

YT_Result::Enum YT_Time_Record::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    // Each case falls through to the next, so a resumed call starts at the first operand not yet
    // complete.
    switch (stage_) {
    case 0:
        YT_TRY(yt_settle(stream.read_ascii_int(number), stage_));
        stage_ = 1;
        // fall through
    case 1:
        YT_TRY(yt_settle(stream.read_dual_string(first), stage_));
        stage_ = 2;
        // fall through
    case 2:
        YT_TRY(yt_settle(stream.read_dual_string(second), stage_));
        stage_ = 3;
        // fall through
    default:
        YT_TRY(yt_settle(opcode.skip(stream), stage_));
    }
    stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Time_Record::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}

void yt_set_creator_release_texts(std::vector<std::string> texts) { release_texts() = std::move(texts); }

const std::vector<std::string>& yt_creator_release_texts() { return release_texts(); }

YT_Result::Enum yt_note_creator(const YT_Object& record, YT_Stream& stream) {
    if (record.class_code() != YT_Class_Code::Creator)
        return YT_Result::Ok;
    // The class code check above makes this cast valid only for Creator records.
    const YT_Dual_String& text = static_cast<const YT_Informational_String&>(record).text;
    if (text.empty())
        return YT_Result::Ok;
    // The text in 8-bit characters: Latin-1 where it fits, '?' elsewhere.
    std::string narrow;
    const char16_t* wide = text.wide_text();
    narrow.reserve(static_cast<size_t>(text.length()));
    for (int i = 0; i < text.length(); ++i)
        narrow.push_back(wide[i] <= 0xFF ? static_cast<char>(wide[i]) : '?');
    // Any non-empty release text found anywhere in the narrowed text sets the flag. Nothing here
    // clears it.
    for (const std::string& release : release_texts())
        if (!release.empty() && narrow.find(release) != std::string::npos)
            stream.written_by_creator = true;
    return YT_Result::Ok;
}

YT_Result::Enum yt_handle_informational(YT_Object& object, YT_Stream& stream) {
    YT_TRY(stream.current_state().store(object));
    // The result is ignored; for records other than Creator the call does nothing.
    yt_note_creator(object, stream);
    return YT_Result::Ok;
}
