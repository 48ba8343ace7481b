/*
 * Gives the stream its default file actions over C stdio, its default handlers, and the order of
 * steps for opening, closing and reading. A read object flows from read_next_object, which reads a
 * token and creates the object. The caller then reads its operands and calls dispatch, which calls
 * the handler for its index; the handlers store the object into the current attribute state and,
 * for layers and nodes, into the stream's lists. Opening for writing writes a header. Opening in
 * directory or update mode reads the existing file to find its end record and directory. Close
 * flushes the pending drawable, writes the directory and the end record, rewrites the block
 * references in place, then empties the write buffer and closes through the close action.
 */
#include "y2d/YT_Stream.h"

#include <cerrno>
#include <cstring>

#include "y2d/YT_Color.h"
#include "y2d/YT_Compression.h"
#include "y2d/YT_Directory.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Header.h"
#include "y2d/YT_Informational.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Line_Style.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Plot_Info.h"
#include "y2d/YT_Polyline.h"

// ---------------------------------------------------------------------------
// Default actions: the C library's stdio calls on file_handle.

namespace {

// Closing with no handle is Not_Open; otherwise the handle is cleared whatever fclose returns, so
// a second close cannot close it again.
YT_Result::Enum default_close(YT_Stream& s) {
    if (s.file_handle == nullptr)
        return YT_Result::Not_Open;
    int rc = std::fclose(s.file_handle);
    s.file_handle = nullptr;
    return rc == 0 ? YT_Result::Ok : YT_Result::Write_Failed;
}

// A missing handle and a failed fseek both give File_Error; on success the stdio position is the
// end of the file.
YT_Result::Enum default_end(YT_Stream& s) {
    if (s.file_handle == nullptr || std::fseek(s.file_handle, 0, SEEK_END) != 0)
        return YT_Result::File_Error;
    return YT_Result::Ok;
}

// File names are UTF-8 on this platform: the wide name is encoded, a lone
// surrogate cannot be.
bool utf8_name(const YT_Dual_String& name, std::string& out) {
    // A name for which is_ascii holds, or whose form is None, is taken as its 8-bit text
    // unchanged; only the wide form is encoded below.
    if (name.is_ascii() || name.form() == YT_Dual_String::None) {
        out = name.ascii_text();
        return true;
    }
    const char16_t* w = name.wide_text();
    size_t n = static_cast<size_t>(name.length());
    out.clear();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = w[i];
        // A high surrogate followed by a low one becomes one code point, e.g. 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        // One to four bytes by range, e.g. 0xE9 gives 0xC3 0xA9 and 0x1F600 gives four bytes
        // starting with 0xF0.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

YT_Result::Enum default_open(YT_Stream& s) {
    if (s.file_handle != nullptr)
        return YT_Result::Already_Open;
    std::string name;
    // A name holding a NUL byte is refused, because fopen would stop at the first NUL and open a
    // different file.
    if (!utf8_name(s.filename(), name) || name.find('\0') != std::string::npos)
        return YT_Result::Improper_Use;
    const char* how = nullptr;
    switch (s.file_mode()) {
    case YT_Stream::Read:
    case YT_Stream::Read_Directory: how = "rb"; break;
    case YT_Stream::Write:
    // Writing uses text mode "w" when binary_opcodes is off; reading always opens in binary, and
    // Update's "r+b" needs the file to exist already.
    case YT_Stream::Write_Versioned: how = s.binary_opcodes ? "wb" : "w"; break;
    case YT_Stream::Update: how = "r+b"; break;
    // Closed and any value outside File_Mode end here, since set_file_mode accepts any int.
    default: return YT_Result::Open_Failed;
    }
    s.file_handle = std::fopen(name.c_str(), how);
    return s.file_handle != nullptr ? YT_Result::Ok : YT_Result::Open_Failed;
}

YT_Result::Enum default_read(YT_Stream& s, size_t count, size_t& got, void* buffer) {
    // got is zeroed first so a failure never leaves a stale count; a short read is Ok with got
    // below count, and only zero bytes means End_Of_File or File_Error.
    got = 0;
    if (s.file_handle == nullptr || std::ferror(s.file_handle))
        return YT_Result::File_Error;
    got = std::fread(buffer, 1, count, s.file_handle);
    if (got == 0)
        return std::ferror(s.file_handle) ? YT_Result::File_Error : YT_Result::End_Of_File;
    return YT_Result::Ok;
}

YT_Result::Enum default_seek(YT_Stream& s, int64_t relative, int64_t& moved) {
    moved = 0;
    // The move is relative to the current position, with fseeko and off_t so offsets beyond a long
    // fit; moved equals relative only on success, and callers compare the two.
    if (s.file_handle == nullptr || fseeko(s.file_handle, static_cast<off_t>(relative), SEEK_CUR) != 0)
        return YT_Result::File_Error;
    moved = relative;
    return YT_Result::Ok;
}

YT_Result::Enum default_tell(YT_Stream& s, int64_t& position) {
    // No handle gives -1, as does a failing ftello, so both are reported as File_Error.
    position = s.file_handle != nullptr ? static_cast<int64_t>(ftello(s.file_handle)) : -1;
    return position < 0 ? YT_Result::File_Error : YT_Result::Ok;
}

YT_Result::Enum default_write(YT_Stream& s, size_t count, const void* buffer) {
    // A short fwrite counts as a failure, so a partly written buffer is never reported as Ok.
    if (s.file_handle == nullptr || std::fwrite(buffer, 1, count, s.file_handle) != count)
        return YT_Result::Write_Failed;
    return YT_Result::Ok;
}

// ---------------------------------------------------------------------------
// Default handlers (the second column of YT_HANDLER_TABLE).

YT_Result::Enum handle_nothing(YT_Object&, YT_Stream&) { return YT_Result::Ok; }

YT_Result::Enum handle_store(YT_Object& object, YT_Stream& stream) {
    return stream.current_state().store(object);
}

// compression_kind stays at the marker's id until close resets it to 0, so a second marker before
// then is refused.
YT_Result::Enum handle_compression(YT_Object& object, YT_Stream& stream) {
    if (stream.compression_kind != 0)
        return YT_Result::Bad_Data;  // a marker inside a compressed section
    auto* marker = dynamic_cast<YT_Compression*>(&object);
    if (marker == nullptr)
        return YT_Result::Not_For_This_Object;
    stream.compression_kind = marker->id();
    return YT_Result::Ok;
}

// End_Of_Stream is the value open_update_mode's reading loop treats as the normal end.
YT_Result::Enum handle_end(YT_Object&, YT_Stream&) { return YT_Result::End_Of_Stream; }

// Layers and nodes are also entered into the stream's lists; a node keeps
// the number before it as its previous one.
YT_Result::Enum handle_layer(YT_Object& object, YT_Stream& stream) {
    auto* layer = dynamic_cast<YT_Layer*>(&object);
    if (layer == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_TRY(stream.current_state().store(object));
    // The list keeps the layer's number, name, incarnation and flag; nodes pass 0 for the flag.
    stream.layer_list().add(layer->number(), layer->name(), layer->incarnation(), layer->flag());
    return YT_Result::Ok;
}

YT_Result::Enum handle_node(YT_Object& object, YT_Stream& stream) {
    auto* node = dynamic_cast<YT_Node*>(&object);
    if (node == nullptr)
        return YT_Result::Not_For_This_Object;
    // The previous node number is taken from the state before this node is stored into it.
    node->set_previous(stream.current_state().get<YT_Node>().number());
    YT_TRY(stream.current_state().store(object));
    stream.node_list().add(node->number(), node->name(), node->incarnation(), 0);
    return YT_Result::Ok;
}

// The plot record is stored as read; for streams of the marked creator
// whose plot is not in inches the record handed on is corrected.
YT_Result::Enum handle_plot_info(YT_Object& object, YT_Stream& stream) {
    auto* plot = dynamic_cast<YT_Plot_Info*>(&object);
    if (plot == nullptr)
        return YT_Result::Not_For_This_Object;
    YT_TRY(stream.current_state().store(object));
    // The correction is made only when written_by_creator is set and the units are not Inches.
    if (stream.written_by_creator && plot->units != YT_Plot_Info::Inches)
        plot->correct_units();
    return YT_Result::Ok;
}

YT_Result::Enum handle_origin(YT_Object& object, YT_Stream& stream) {
    auto* origin = dynamic_cast<YT_Origin*>(&object);
    if (origin == nullptr)
        return YT_Result::Not_For_This_Object;
    // An origin is not stored in the state; it sets running_point, the base for later relative
    // points.
    stream.running_point = origin->point();
    return YT_Result::Ok;
}

// The directory handler is the one shared with the directory code, under the name the table's kind
// expects.
constexpr YT_Handler handle_directory = yt_default_directory_handler;

#define YT_KIND_Nothing handle_nothing
#define YT_KIND_Store handle_store
#define YT_KIND_Compression handle_compression
#define YT_KIND_Origin handle_origin
#define YT_KIND_End handle_end
#define YT_KIND_Directory handle_directory
#define YT_KIND_Informational yt_handle_informational
#define YT_KIND_Named_View yt_handle_named_view
#define YT_KIND_Font yt_handle_font
#define YT_KIND_Line_Style yt_handle_line_style
#define YT_KIND_Line_Pattern yt_handle_line_pattern
#define YT_KIND_Layer handle_layer
#define YT_KIND_Node handle_node
#define YT_KIND_Plot_Info handle_plot_info
// Each row of YT_HANDLER_TABLE gives a name and a kind; the kind is pasted onto YT_KIND_ to pick
// the function, so the array follows the table's order and index i serves YT_Handler_Index i.
#define YT_HANDLER_DEFAULT(name, kind) YT_KIND_##kind,
const YT_Handler kDefaultHandlers[YT_Handler_Index::Count] = {YT_HANDLER_TABLE(YT_HANDLER_DEFAULT)};
#undef YT_HANDLER_DEFAULT

}  // namespace

// The order must follow the fields of YT_Stream_Actions: close, end, open, read, seek, tell,
// write.
const YT_Stream_Actions YT_Stream::kDefaultActions = {default_close, default_end,  default_open, default_read,
                                                      default_seek,  default_tell, default_write};

YT_Handler YT_Stream::default_handler(int index) {
    // An index outside 0..Count-1 gives nullptr rather than reading past the array.
    return (index >= 0 && index < YT_Handler_Index::Count) ? kDefaultHandlers[index] : nullptr;
}

// ---------------------------------------------------------------------------

YT_Stream::YT_Stream() : actions(kDefaultActions), saved_actions(kDefaultActions) {
    // Each stream gets its own copy of the table, so an application can replace one stream's
    // handlers without touching another's.
    for (int i = 0; i < YT_Handler_Index::Count; ++i)
        handlers[i] = kDefaultHandlers[i];
    try {
        current_state_.reset(new YT_Attribute_State());
        layer_list_.reset(new YT_Layer_List());
        node_list_.reset(new YT_Node_List());
        directory_.reset(new YT_Directory());
        write_buffer_.reset(new uint8_t[kWrite_Buffer_Size]);
    } catch (const std::bad_alloc&) {
        // Allocation failure leaves the constructor as a thrown YT_Result::No_Memory value, not
        // std::bad_alloc, so callers must catch that enum.
        throw YT_Result::No_Memory;
    }
    // Passing this resets the current state's color map to the version 6.00 map and marks it
    // dirty.
    set_version(600, this);
}

YT_Stream::~YT_Stream() {
    // close's result is dropped here; a destructor has no way to report it.
    close();
    if (!keep_read_objects)
        delete current_object_;
    delete pending_;
    dash_patterns.clear();
}

void YT_Stream::set_filename(const char16_t* name) { filename_ = YT_Dual_String(name); }

void YT_Stream::set_file_mode(int mode) {
    file_mode_ = mode;
    // The mode is stored before the check, so a later open still sees Update after the throw.
    if (version_ >= 600 && mode == Update)
        throw YT_Result::Improper_Use;
}

void YT_Stream::set_version(int version, YT_Stream* stream) {
    version_ = version;
    if (stream != nullptr) {
        // The map goes into the current state, not desired_state, and Color_Map_Bit is set in the
        // current state's dirty bits.
        stream->current_state().get<YT_Color_Map>().assign(YT_Color_Map(version));
        stream->current_state().dirty |= YT_Attribute_State::Color_Map_Bit;
    }
}

int YT_Stream::read_version() const {
    // For example, major 6 and minor 0 give 600, and major 0 with minor 55 gives 55.
    return current_state_->major_version * 100 + current_state_->minor_version;
}

YT_Object* YT_Stream::take_current_object() {
    YT_Object* object = current_object_;
    current_object_ = nullptr;
    return object;
}

void YT_Stream::reset_read_stages() {
    // Clearing every stage keeps a new read from resuming a partial value left by an earlier one.
    int_stage_ = Int_Stage();
    double_stage_ = Double_Stage();
    point_stage_ = box_stage_ = rgba_stage_ = count_stage_ = hex_stage_ = 0;
    string_stage_ = dual_stage_ = skip_stage_ = 0;
    array_index_ = 0;
    skip_active_ = false;
    dual_wide_.clear();
    dual_hex_.clear();
    token_ring_.clear();
    opcode_.reset();
}

YT_Result::Enum YT_Stream::open() {
    running_point = YT_Logical_Point();
    opcode_count = 0;
    // A pending drawable from an earlier use is deleted unwritten before the stream is used again.
    delete pending_;
    pending_ = nullptr;
    flushing_ = false;
    header_seen = false;
    newer_header = false;
    reset_read_stages();
    put_back_.clear();
    logical_position = physical_position = opcode_start = 0;
    depth = 0;
    write_used_ = 0;

    // If the open action fails, open_ stays false, so close later does nothing.
    YT_TRY(actions.open(*this));
    open_ = true;
    // write_limit_ stays 0 when reading, so write_out's room test fails for any nonzero count and
    // such bytes go through write_out_through.
    if (file_mode_ == Write || file_mode_ == Write_Versioned || file_mode_ == Update)
        write_limit_ = kWrite_Buffer_Size;
    switch (file_mode_) {
    case Write:
    case Write_Versioned: {
        YT_Header header;
        // The header is the first record of every written stream, and its result is open's result.
        return header.write(*this);
    }
    case Read_Directory:
    case Update:
        statistics.reset(new (std::nothrow) YT_Opcode_Statistics());
        if (!statistics)
            return YT_Result::No_Memory;
        // These two modes read the existing file during open itself, with statistics gathered
        // while they do.
        return file_mode_ == Read_Directory ? open_directory_mode() : open_update_mode();
    default:
        statistics.reset(new (std::nothrow) YT_Opcode_Statistics());
        return statistics ? YT_Result::Ok : YT_Result::No_Memory;
    }
}

YT_Result::Enum YT_Stream::close() {
    if (!open_ || file_mode_ == Closed)
        return YT_Result::Ok;
    bool saved_compression = compression;
    // This returns before anything is closed, so the stream stays open with its file handle.
    if ((file_mode_ == Write_Versioned || file_mode_ == Read_Directory || file_mode_ == Update) && version_ < 55)
        return YT_Result::Version_Too_Old;

    YT_Result::Enum first = YT_Result::Ok;
    // Only the first failure is kept, and the later steps still run, so the file is closed even
    // after an earlier step fails.
    auto keep = [&first](YT_Result::Enum r) {
        if (first == YT_Result::Ok && r != YT_Result::Ok)
            first = r;
    };
    if (file_mode_ == Write || file_mode_ == Write_Versioned || file_mode_ == Update) {
        // The pending drawable goes out first, so it comes before the directory and the end
        // record.
        keep(flush_pending());
        if (version_ >= 55 && version_ < 600)
            keep(directory_->write(*this));
        // With compression off and the compressor gone, write_bytes sends the end record straight
        // to the write buffer; the application's setting returns from saved_compression
        // afterwards.
        compression = false;
        if (compressor_ && compressor_->is_active())
            keep(compressor_->finish());
        compressor_.reset();
        YT_End_Of_Stream end;
        keep(end.write(*this));
        // Block references are rewritten after the end record, when the size of every block is
        // known.
        if (version_ >= 55 && version_ < 600)
            keep(rewrite_block_refs());
    }
    compressor_.reset();
    // Buffered bytes must reach the write action before the close action releases the file.
    keep(flush_output());
    write_used_ = write_limit_ = 0;
    keep(actions.close(*this));
    open_ = false;

    file_mode_ = Closed;
    logical_position = opcode_start = physical_position = 0;
    depth = 0;
    if (!keep_read_objects)
        delete current_object_;
    current_object_ = nullptr;
    delete pending_;
    pending_ = nullptr;
    spare_.reset();
    try {
        // The next open starts from a fresh attribute state; desired_state is not reset here.
        current_state_.reset(new YT_Attribute_State());
    } catch (...) {
        keep(YT_Result::No_Memory);
    }
    statistics.reset();
    decompressor_.reset();
    compression = saved_compression;
    compression_kind = 0;
    directory_->clear();
    in_quotes = escape = false;
    quote_char = 0;
    put_back_.clear();
    reset_read_stages();
    // While look-ahead was installed, read, seek and end were replaced; the saved ones are put
    // back.
    if (look_ahead_installed_) {
        look_ahead_.clear();
        actions.read = saved_actions.read;
        actions.seek = saved_actions.seek;
        actions.end = saved_actions.end;
        look_ahead_installed_ = false;
    }
    return first;
}

YT_Result::Enum YT_Stream::read_next_object() {
    if (current_object_ != nullptr) {
        // An object whose operands were never read has them skipped, so the next token starts
        // where it should.
        if (!current_object_->materialized)
            YT_TRY(current_object_->skip_operands(opcode_, *this));
        if (!keep_read_objects)
            delete current_object_;
        current_object_ = nullptr;
    }
    // opcode_start is taken only when a token begins, not when a read resumes after
    // More_Data_Needed.
    if (!token_in_progress_)
        opcode_start = logical_position;
    token_in_progress_ = true;
    YT_Result::Enum result = opcode_.read_token(*this, false);
    if (result != YT_Result::Ok) {
        // More_Data_Needed leaves the token in progress, so the next call resumes it and keeps its
        // opcode_start.
        if (result != YT_Result::More_Data_Needed)
            token_in_progress_ = false;
        return result;
    }
    token_in_progress_ = false;
    ++opcode_count;
    // create_object may change result through its reference, and that value is what the caller
    // gets.
    current_object_ = opcode_.create_object(*current_state_, *this, result);
    return result;
}

// ---------------------------------------------------------------------------
// Pending drawable.

YT_Result::Enum YT_Stream::flush_pending() {
    // flushing_ stops a nested flush, since writing the drawable can reach begin_record and so
    // flush_pending again.
    if (pending_ == nullptr || flushing_)
        return YT_Result::Ok;
    flushing_ = true;
    YT_Result::Enum result = pending_->write_deferred(*this);
    flushing_ = false;
    // On failure the drawable stays pending and is not moved to spare_.
    if (result != YT_Result::Ok)
        return result;
    // The written drawable becomes spare_, deleting the previous spare, so defer_copy can reuse
    // it.
    spare_.reset(pending_);
    pending_ = nullptr;
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::write_drawable(YT_Drawable& drawable) {
    // With merging off, nothing is held back and the drawable is written at once.
    if (!merge_drawables)
        return drawable.write_deferred(*this);
    if (pending_ != nullptr) {
        // A drawable of the same class that merge accepts is absorbed into the pending one;
        // otherwise the pending one is written before this one is deferred.
        if (pending_->class_code() == drawable.class_code() && pending_->merge(drawable))
            return YT_Result::Ok;
        YT_TRY(flush_pending());
    }
    return drawable.defer(*this);
}

void YT_Stream::set_pending(YT_Drawable* drawable) {
    // The earlier pending drawable is deleted without being written.
    delete pending_;
    pending_ = drawable;
}

YT_Result::Enum YT_Stream::begin_record() {
    YT_TRY(flush_pending());
    return sync_block_ref();
}

YT_Result::Enum YT_Stream::sync_block_ref() {
    // The bit is forced dirty before sync is asked for that bit alone.
    desired_state.dirty |= YT_Attribute_State::Block_Ref_Bit;
    return desired_state.sync(*this, YT_Attribute_State::Block_Ref_Bit);
}

// ---------------------------------------------------------------------------
// Finding the end record and the modes that open an existing stream.

YT_Result::Enum YT_Stream::find_end_record(int64_t& distance) {
    struct Ending {
        const char* ascii;
        const char* binary;
    };
    // Three endings in two forms each; the first is 15 bytes, the longest 17, so tail's 32 bytes
    // hold any of them.
    static const Ending kEndings[] = {
        {")\r\n(EndOfRVX)\r\n", "}\r\n(EndOfRVX)\r\n"},
        {")\r\r\n(EndOfRVX)\r\r\n", "}\r\r\n(EndOfRVX)\r\r\n"},
        {")(EndOfRVX)\r\n", "}(EndOfRVX)\r\n"},
    };
    distance = 0;
    int64_t remembered = 0;
    if (tell_action(remembered) != YT_Result::Ok)
        return YT_Result::Open_Failed;
    // restore moves back to the position remembered on entry, so finding the end leaves the
    // caller's position unchanged.
    auto restore = [&]() -> YT_Result::Enum {
        int64_t now = 0, moved = 0;
        if (tell_action(now) != YT_Result::Ok)
            return YT_Result::Open_Failed;
        if (seek_action(remembered - now, moved) != YT_Result::Ok || moved != remembered - now)
            return YT_Result::Open_Failed;
        return YT_Result::Ok;
    };
    for (const Ending& ending : kEndings) {
        size_t n = std::strlen(ending.ascii);
        char tail[32] = {};
        int64_t moved = 0;
        size_t got = 0;
        if (end_action() != YT_Result::Ok)
            return YT_Result::Open_Failed;
        if (seek_action(-static_cast<int64_t>(n), moved) != YT_Result::Ok || moved != -static_cast<int64_t>(n))
            return YT_Result::Open_Failed;
        if (actions.read(*this, n, got, tail) != YT_Result::Ok || got != n)
            return YT_Result::Open_Failed;
        if (std::memcmp(tail, ending.ascii, n) == 0) {
            binary_opcodes = false;
            // For the first ending, n is 15, so the ASCII position starts 26 bytes before the end,
            // and the binary one 19 bytes before, room for its 4 bytes.
            distance = static_cast<int64_t>(n) + 11;
            return restore();
        }
        if (std::memcmp(tail, ending.binary, n) == 0) {
            binary_opcodes = true;
            distance = static_cast<int64_t>(n) + 4;
            return restore();
        }
    }
    // With no match, binary is assumed and distance stays 0, which open_directory_mode refuses.
    binary_opcodes = true;
    return restore();
}

YT_Result::Enum YT_Stream::return_to_directory_position() {
    if (!directory_position_known)
        return YT_Result::Not_For_This_Object;
    int64_t size = 0, moved = 0, now = 0;
    if (end_action() != YT_Result::Ok || tell_action(size) != YT_Result::Ok)
        return YT_Result::Not_For_This_Object;
    // Seeks are relative, so from the end the move is position minus size: size 1000 and position
    // 800 give -200, and tell then confirms 800.
    int64_t back = directory_position - size;
    if (seek_action(back, moved) != YT_Result::Ok || moved != back)
        return YT_Result::Not_For_This_Object;
    if (tell_action(now) != YT_Result::Ok || now != directory_position)
        return YT_Result::Not_For_This_Object;
    return YT_Result::Ok;
}

// Every block reference is written again where it stands, now that the
// size of its block is known; the record keeps its length.
YT_Result::Enum YT_Stream::rewrite_block_refs() {
    for (auto& entry : directory_->entries) {
        int64_t position = 0, moved = 0;
        YT_TRY(tell_action(position));
        // For example, at 5000 with an entry at offset 1200 the move is -3800; after the rewrite
        // the stream goes back to the end for the next entry.
        int64_t back = static_cast<int64_t>(entry->file_offset) - position;
        if (seek_action(back, moved) != YT_Result::Ok || moved != back)
            return YT_Result::Not_For_This_Object;
        YT_TRY(entry->write_record(*this, false, true));
        YT_TRY(end_action());
    }
    return YT_Result::Ok;
}

YT_Result::Enum YT_Stream::open_directory_mode() {
    YT_TRY(read_next_object());
    // The first object is read in full before the version is checked.
    YT_TRY(current_object_->read_operands(opcode_, *this));
    if (version_ < 55)
        return YT_Result::Open_Failed;
    int64_t distance = 0;
    YT_TRY(find_end_record(distance));
    int64_t moved = 0;
    if (distance == 0 || end_action() != YT_Result::Ok ||
        seek_action(-distance, moved) != YT_Result::Ok || moved != -distance)
        return YT_Result::Open_Failed;
    // The file position has jumped, so put-back bytes and both counters are reset before the
    // position is read.
    put_back_.clear();
    logical_position = physical_position = 0;
    uint32_t position = 0;
    if (binary_opcodes) {
        YT_TRY(read_uint32(position));
    } else {
        YT_TRY(read_ascii_uint(position));
        // The ASCII number is followed by one separator byte, counted here.
        advance(1);
    }
    int64_t size = 0;
    if (end_action() != YT_Result::Ok || tell_action(size) != YT_Result::Ok)
        return YT_Result::Open_Failed;
    int64_t back = static_cast<int64_t>(position) - size;
    if (seek_action(back, moved) != YT_Result::Ok || moved != back)
        return YT_Result::Open_Failed;
    put_back_.clear();
    // The counters now match the file position of the directory record read next.
    logical_position = physical_position = position;
    YT_TRY(read_next_object());
    YT_TRY(current_object_->read_operands(opcode_, *this));
    YT_TRY(current_object_->dispatch(*this));
    // Dispatch of the directory record runs its handler; return_to_directory_position fails unless
    // directory_position_known is set by the time it returns.
    return return_to_directory_position();
}

YT_Result::Enum YT_Stream::open_update_mode() {
    YT_Result::Enum result = YT_Result::Ok;
    // Every record is read and dispatched until a step is not Ok; End_Of_Stream from the end
    // handler is the normal stop.
    while (result == YT_Result::Ok) {
        result = read_next_object();
        if (result == YT_Result::Ok)
            result = current_object_->read_operands(opcode_, *this);
        if (result == YT_Result::Ok)
            result = current_object_->dispatch(*this);
    }
    if (version_ <= 54)
        return YT_Result::Open_Failed;
    if (result != YT_Result::End_Of_Stream)
        return result;
    YT_TRY(return_to_directory_position());
    int64_t distance = 0;
    // find_end_record sets binary_opcodes from the file's ending and restores the position, and
    // the last call checks the position against directory_position again.
    YT_TRY(find_end_record(distance));
    return return_to_directory_position();
}
