/*
 * Reads and writes the Embed record, which names an embedded or linked file by its MIME text,
 * description, file name and URL. read_operands reads the four quoted strings in order, possibly
 * over several calls, with stage_ marking which string comes next. The first string is passed to
 * set_mime_type, which cuts it into type, subtype and options. write produces only the ASCII form
 * and joins the three MIME parts again with '/' and ';'.
 */
#include "y2d/YT_Embed.h"

#include <string>

#include "y2d/YT_Stream.h"

namespace {

// A part of the MIME text, in the width the text is held in.
YT_Dual_String part(const YT_Dual_String& text, size_t from, size_t to) {
    // An empty or reversed range gives an empty string. For example, "text/;x" has slash 4 and
    // semicolon 5, so the subtype range 5..5 is empty.
    if (to <= from)
        return YT_Dual_String();
    if (text.is_ascii())
        return YT_Dual_String(text.ascii_text() + from, to - from);
    return YT_Dual_String(text.wide_text() + from, to - from);
}

}  // namespace

YT_Result::Enum YT_Embed::set_mime_type(const YT_Dual_String& text, YT_Stream& stream) {
    size_t n = static_cast<size_t>(text.length());
    size_t slash = n, semicolon = n;
    for (size_t i = 0; i < n; ++i) {
        // Each character is read in the width the text is stored in, so one loop handles both
        // ASCII and wide text.
        char16_t c = text.is_ascii() ? static_cast<char16_t>(text.ascii_text()[i]) : text.wide_text()[i];
        // A '/' only counts if it comes before any ';'. "a;b/c" therefore gives type "a", no
        // subtype and options "b/c".
        if (c == '/' && slash == n && semicolon == n)
            slash = i;
        if (c == ';' && semicolon == n)
            semicolon = i;
    }
    // Building the parts may allocate. Any exception becomes No_Memory, and the parts assigned
    // before it stay assigned.
    try {
        // With neither separator present both indexes equal n, so the whole text becomes the type.
        mime_type = part(text, 0, slash < semicolon ? slash : semicolon);
        // Each part takes the stream's next incarnation. After all three, incarnation holds the
        // last one taken and stream.incarnation has gone up by three.
        incarnation = stream.incarnation++;
        mime_subtype = slash < semicolon ? part(text, slash + 1, semicolon) : YT_Dual_String();
        incarnation = stream.incarnation++;
        mime_options = semicolon < n ? part(text, semicolon + 1, n) : YT_Dual_String();
        incarnation = stream.incarnation++;
    } catch (...) {
        return YT_Result::No_Memory;
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Embed::write(YT_Stream& stream) {
    YT_TRY(stream.flush_pending());
    YT_TRY(stream.sync_block_ref());
    YT_TRY(stream.new_line());
    YT_TRY(stream.write_text("(Embed '"));
    if (!mime_type.empty())
        YT_TRY(stream.write_dual_string(mime_type));
    // The separators are written even when the parts around them are empty, so an Embed with no
    // MIME text comes out as '/;'.
    YT_TRY(stream.write_byte('/'));
    if (!mime_subtype.empty())
        YT_TRY(stream.write_dual_string(mime_subtype));
    YT_TRY(stream.write_byte(';'));
    if (!mime_options.empty())
        YT_TRY(stream.write_dual_string(mime_options));
    YT_TRY(stream.write_text("' "));
    // An empty description or file name is written as '' so that a reader still finds a string in
    // that place.
    for (const YT_Dual_String* text : {&description, &filename}) {
        if (text->empty())
            YT_TRY(stream.write_text("'' "));
        else {
            YT_TRY(stream.write_dual_string(*text, text->is_ascii()));
            YT_TRY(stream.write_byte(' '));
        }
    }
    if (url.empty()) {
        YT_TRY(stream.write_text("''"));
    } else if (url.is_ascii()) {
        // The URL goes out as it is, not escaped.
        YT_TRY(stream.write_byte('\''));
        YT_TRY(stream.write_text(url.ascii_text()));
        YT_TRY(stream.write_text("' "));
    } else {
        YT_TRY(stream.write_dual_string(url));
        YT_TRY(stream.write_byte(' '));
    }
    return stream.write_byte(')');
}

// Stages: 0 MIME text, 1 description, 2 file name, 3 URL, 4 the rest.
YT_Result::Enum YT_Embed::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // This record has only an extended ASCII form.
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    for (;;) {
        YT_Result::Enum r = YT_Result::Ok;
        // Stages 0 to 3 each read one string into reading_. On More_Data_Needed stage_ is left as
        // it is, so the next call reads the same string again.
        if (stage_ <= 3) {
            r = stream.read_dual_string(reading_);
            if (r == YT_Result::Ok) {
                switch (stage_) {
                case 0: r = set_mime_type(reading_, stream); break;
                case 1: description = reading_; break;
                case 2: filename = reading_; break;
                default: url = reading_; break;
                }
            }
        } else if (stage_ == 4) {
            // After the URL, everything up to the record's end is skipped. stage_ then returns to
            // 0 so the object can read another record.
            r = opcode.skip(stream);
            if (r == YT_Result::Ok) {
                stage_ = 0;
                materialized = true;
                return r;
            }
        } else {
            r = YT_Result::Not_For_This_Object;
        }
        if (r != YT_Result::Ok) {
            // Any other failure sends stage_ back to 0, so the next read starts again at the MIME
            // text.
            if (r != YT_Result::More_Data_Needed)
                stage_ = 0;
            return r;
        }
        // A finished string moves to the next stage within the same call.
        ++stage_;
    }
}

YT_Result::Enum YT_Embed::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    // Resetting here means a later read begins again at the MIME text, even if a read was cut
    // short.
    stage_ = 0;
    if (opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Unexpected_Opcode;
    return opcode.skip(stream);
}
