#pragma once

// One Y2D file being written or read: its replaceable file actions, modes
// and settings, the desired and current attribute states, the pending
// drawable, the handler table that dispatch calls, and the encoding
// primitives every record class writes and reads its operands with.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "y2d/YT_Attribute_State.h"
#include "y2d/YT_Byte_Ring.h"
#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Logical_Point.h"
#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"

class YT_Compressor;
class YT_Directory;
class YT_Decompressor;
class YT_Layer_List;
class YT_Node_List;

typedef YT_Result::Enum (*YT_Handler)(YT_Object& object, YT_Stream& stream);

// The seven stream actions. An application may replace any of them before
// opening (to read or write memory, say); the toolkit reaches the file only
// through them.
struct YT_Stream_Actions {
    YT_Result::Enum (*close)(YT_Stream& stream);
    YT_Result::Enum (*end)(YT_Stream& stream);
    YT_Result::Enum (*open)(YT_Stream& stream);
    YT_Result::Enum (*read)(YT_Stream& stream, size_t count, size_t& got, void* buffer);
    YT_Result::Enum (*seek)(YT_Stream& stream, int64_t relative, int64_t& moved);
    YT_Result::Enum (*tell)(YT_Stream& stream, int64_t& position);
    YT_Result::Enum (*write)(YT_Stream& stream, size_t count, const void* buffer);
};


class YT_Stream {
public:
    enum File_Mode { Closed = 0, Read = 1, Write = 2, Write_Versioned = 3, Read_Directory = 4, Update = 5 };

    YT_Stream();
    ~YT_Stream();
    YT_Stream(const YT_Stream&) = delete;
    YT_Stream& operator=(const YT_Stream&) = delete;

    // --- file and settings ---------------------------------------------
    FILE* file_handle = nullptr;
    void* action_data = nullptr;  // for replaced actions
    YT_Handler handlers[YT_Handler_Index::Count];
    YT_Stream_Actions actions;
    YT_Stream_Actions saved_actions;  // while the look-ahead actions are in place

    bool compression = false;
    bool indexed_colors = true;
    bool binary_opcodes = true;
    bool merge_drawables = true;
    bool apply_transform = false;
    bool apply_rotation = true;
    int32_t transform_x_offset = 0;
    int32_t transform_y_offset = 0;
    double transform_x_scale = 1.0;
    double transform_y_scale = 1.0;
    int32_t transform_rotation = 0;
    bool keep_read_objects = false;
    bool written_by_creator = false;
    bool newer_header = false;

    YT_Attribute_State desired_state;
    YT_Attribute_State& current_state() { return *current_state_; }

    void set_filename(const char16_t* name);
    const YT_Dual_String& filename() const { return filename_; }
    // Throws Improper_Use for mode 5 at target version 6.00 or later (the
    // mode stays stored).
    void set_file_mode(int mode);
    int file_mode() const { return file_mode_; }
    // Target version, major * 100 + minor.
    void set_version(int version, YT_Stream* stream = nullptr);
    int version() const { return version_; }
    // Version read from the stream's header (major * 100 + minor).
    int read_version() const;

    YT_Result::Enum open();
    YT_Result::Enum close();
    // Reads the next token and creates its object (current_object()).
    YT_Result::Enum read_next_object();
    YT_Object* current_object() const { return current_object_; }
    const YT_Opcode& current_opcode() const { return opcode_; }
    // Forgets the current object without deleting it (keep-read-objects use).
    YT_Object* take_current_object();

    // --- writing drawables and attributes ------------------------------
    YT_Result::Enum flush_pending();
    YT_Result::Enum write_drawable(YT_Drawable& drawable);
    YT_Drawable* pending_drawable() const { return pending_; }
    // Makes DRAWABLE (owned from now on) the pending drawable.
    void set_pending(YT_Drawable* drawable);
    // Makes a copy of DRAWABLE the pending drawable. The pending drawable
    // written last is taken again when it is of the same class, so its
    // storage (a point set's array) serves record after record.
    template <class T>
    YT_Result::Enum defer_copy(const T& drawable) {
        if (spare_ && typeid(*spare_) == typeid(T)) {
            static_cast<T&>(*spare_) = drawable;
            set_pending(spare_.release());
            return YT_Result::Ok;
        }
        T* copy = new (std::nothrow) T(drawable);
        if (copy == nullptr)
            return YT_Result::No_Memory;
        set_pending(copy);
        return YT_Result::Ok;
    }
    // Bit 0x40000 of the desired state and its sync: a changed block
    // reference goes out before the record that follows.
    YT_Result::Enum sync_block_ref();
    // The first steps of every attribute and definition writer:
    // flush_pending, then sync_block_ref.
    YT_Result::Enum begin_record();

    // --- the write buffer -------------------------------------------------
    // While the stream is open for writing, bytes for the write action
    // gather in a buffer and reach it in order, in pieces of up to
    // kWrite_Buffer_Size bytes: when the buffer fills, before every call of
    // the tell, seek and end actions (positions are read and records
    // rewritten while writing), and at close. A failure of the write action
    // is reported by the call that empties the buffer. A stream that is not
    // open hands every write to the action at once.
    static constexpr size_t kWrite_Buffer_Size = 65536;
    YT_Result::Enum write_out(size_t count, const void* bytes) {
        if (count <= write_limit_ - write_used_) {
            uint8_t* to = write_buffer_.get() + write_used_;
            // Most fields are a few bytes: a loop beats a call of memcpy.
            if (count <= 16) {
                for (size_t i = 0; i < count; ++i)
                    to[i] = static_cast<const uint8_t*>(bytes)[i];
            } else {
                std::memcpy(to, bytes, count);
            }
            write_used_ += count;
            return YT_Result::Ok;
        }
        return write_out_through(count, bytes);
    }
    // Hands the buffered bytes to the write action.
    YT_Result::Enum flush_output();
    // The tell, seek and end actions, after the buffered bytes.
    YT_Result::Enum tell_action(int64_t& position);
    YT_Result::Enum seek_action(int64_t relative, int64_t& moved);
    YT_Result::Enum end_action();

    // --- writers (used by every record class) --------------------------
    // The one writer the others go through: into the compressor while a
    // compressed section is open, else into the write buffer.
    YT_Result::Enum write_bytes(size_t count, const void* bytes) {
        if (compression || compressor_)
            return write_compressed(count, bytes);
        return write_out(count, bytes);
    }
    YT_Result::Enum write_text(const char* text);
    YT_Result::Enum write_raw(size_t count, const void* bytes);
    YT_Result::Enum write_byte(uint8_t value);
    YT_Result::Enum write_int16(int16_t value);
    YT_Result::Enum write_uint16(uint16_t value);
    YT_Result::Enum write_int32(int32_t value);
    YT_Result::Enum write_uint32(uint32_t value);
    YT_Result::Enum write_points32(size_t count, const YT_Logical_Point* points);
    YT_Result::Enum write_points16(size_t count, const YT_Logical_Point* points);
    YT_Result::Enum write_rgba(uint32_t rgba);
    // 1..255 as one byte, 256..65791 as 0 and a 16-bit count - 256; other
    // counts cannot be written (Bad_Data).
    YT_Result::Enum write_count(int count);
    YT_Result::Enum write_ascii_int(int32_t value);
    YT_Result::Enum write_ascii_uint(uint32_t value);
    YT_Result::Enum write_ascii_int11(int32_t value);
    YT_Result::Enum write_ascii_uint11(uint32_t value);
    YT_Result::Enum write_ascii_short6(int16_t value);
    YT_Result::Enum write_ascii_short(int16_t value);
    YT_Result::Enum write_ascii_ushort(uint16_t value);
    YT_Result::Enum write_ascii_double(double value);
    YT_Result::Enum write_ascii_double11(double value);
    YT_Result::Enum write_ascii_point(const YT_Logical_Point& point);
    YT_Result::Enum write_ascii_point11(const YT_Logical_Point& point);
    YT_Result::Enum write_ascii_points(size_t count, const YT_Logical_Point* points);
    YT_Result::Enum write_ascii_points11(size_t count, const YT_Logical_Point* points);
    YT_Result::Enum write_ascii_rgba(uint32_t rgba);
    YT_Result::Enum write_hex_byte(uint8_t value);
    YT_Result::Enum write_hex_bytes(size_t count, const uint8_t* bytes);
    YT_Result::Enum write_ascii_string(const char* text, bool force_quotes = false);
    YT_Result::Enum write_wide_string(const char16_t* text, size_t length);
    YT_Result::Enum write_dual_string(const YT_Dual_String& text, bool force_quotes = false);
    YT_Result::Enum new_line();
    YT_Result::Enum new_line_indented();

    // --- readers (resumable after More_Data_Needed) ----------------------
    YT_Result::Enum read_bytes(size_t count, void* buffer);
    YT_Result::Enum read_byte(uint8_t& value);
    YT_Result::Enum read_int16(int16_t& value);
    YT_Result::Enum read_uint16(uint16_t& value);
    YT_Result::Enum read_int32(int32_t& value);
    YT_Result::Enum read_uint32(uint32_t& value);
    YT_Result::Enum read_rgba(uint32_t& rgba);
    YT_Result::Enum read_rgba_array(size_t count, uint32_t* rgba);
    YT_Result::Enum read_points32(size_t count, YT_Logical_Point* points);
    YT_Result::Enum read_points16(size_t count, YT_Logical_Point* points);
    YT_Result::Enum read_wide_chars(size_t count, char16_t* chars);
    YT_Result::Enum read_count(int& count);
    YT_Result::Enum read_ascii_int(int32_t& value);
    YT_Result::Enum read_ascii_uint(uint32_t& value);
    YT_Result::Enum read_ascii_uint16(uint16_t& value);
    YT_Result::Enum read_ascii_int16(int16_t& value);
    YT_Result::Enum read_ascii_double(double& value);
    YT_Result::Enum read_ascii_point(YT_Logical_Point& point);
    YT_Result::Enum read_ascii_box(YT_Logical_Point& min, YT_Logical_Point& max);
    YT_Result::Enum read_ascii_rgba(uint32_t& rgba);
    YT_Result::Enum read_ascii_color(uint32_t& rgba, bool index_accepted, int& index);
    YT_Result::Enum read_ascii_rgba_array(size_t count, uint32_t* rgba);
    YT_Result::Enum read_hex_byte(uint8_t& value);
    YT_Result::Enum read_hex_bytes(size_t count, uint8_t* bytes);
    YT_Result::Enum read_ascii_string(size_t maximum, bool accept_paren, std::string& text);
    // Reads a YT_Dual_String in any of its three forms; an 8-bit or
    // hexadecimal text longer than MAXIMUM characters is Bad_Data.
    YT_Result::Enum read_dual_string(YT_Dual_String& text, size_t maximum = 65535);

    void unread(size_t count, const void* bytes);
    void unread(uint8_t byte) { unread(1, &byte); }
    void advance(int64_t count) { logical_position += count; }
    YT_Result::Enum skip_white_space();
    YT_Result::Enum skip_to_depth(int depth);
    YT_Logical_Point relative_point(const YT_Logical_Point& point);
    YT_Logical_Point absolute_point(const YT_Logical_Point& difference);
    YT_Result::Enum install_look_ahead(size_t count, const void* bytes);
    // Resets every resumable reader to its first stage.
    void reset_read_stages();

    // --- state of the reader and writer --------------------------------
    bool header_seen = false;
    YT_Logical_Point running_point;
    int incarnation = 1;
    int64_t physical_position = 0;
    int64_t logical_position = 0;
    int64_t opcode_start = 0;
    int64_t opcode_count = 0;
    int depth = 0;
    int tab_level = 0;
    uint8_t quote_char = 0;
    bool in_quotes = false;
    bool escape = false;
    // Bytes consumed by the last skip_to_depth (16 bits, as the format keeps it).
    uint16_t skip_count = 0;
    int compression_kind = 0;
    // The layers and nodes defined so far, newest first.
    YT_Layer_List& layer_list() { return *layer_list_; }
    YT_Node_List& node_list() { return *node_list_; }
    YT_Item_List dash_patterns;
    std::unique_ptr<YT_Opcode_Statistics> statistics;
    // The block references written so far (streams before version 6.00).
    YT_Directory& directory() { return *directory_; }
    // File position recorded by the directory record (modes 4 and 5).
    bool directory_position_known = false;
    int64_t directory_position = 0;

    // Finds the end record of an existing stream (six possible endings): sets
    // the binary setting from its form and DISTANCE to how far before the
    // end of the file the directory's position starts (0 when none matched).
    YT_Result::Enum find_end_record(int64_t& distance);

    // Defaults of the actions and handlers, for applications that restore them.
    static const YT_Stream_Actions kDefaultActions;
    static YT_Handler default_handler(int index);

    // Source read of read_bytes: through the decompressor when one is active.
    YT_Result::Enum read_source(size_t count, size_t& got, uint8_t* buffer);

    // Capture of the bytes consumed (the unknown-record reader keeps them).
    std::vector<uint8_t>* capture = nullptr;

private:
    friend class YT_Compressor;
    YT_Result::Enum skip_source(int64_t count, int64_t& skipped);
    YT_Result::Enum write_out_through(size_t count, const void* bytes);
    YT_Result::Enum write_compressed(size_t count, const void* bytes);
    YT_Result::Enum read_closing_brace(size_t delivered);
    YT_Result::Enum format_and_write(bool decimal, const char* format, ...);
    YT_Result::Enum open_directory_mode();
    YT_Result::Enum open_update_mode();
    YT_Result::Enum return_to_directory_position();
    YT_Result::Enum rewrite_block_refs();

    YT_Dual_String filename_;
    int file_mode_ = Closed;
    int version_ = 600;
    std::unique_ptr<YT_Attribute_State> current_state_;
    std::unique_ptr<YT_Layer_List> layer_list_;
    std::unique_ptr<YT_Node_List> node_list_;
    YT_Opcode opcode_;
    YT_Object* current_object_ = nullptr;
    YT_Drawable* pending_ = nullptr;
    std::unique_ptr<YT_Drawable> spare_;  // the pending drawable written last
    bool flushing_ = false;
    YT_Byte_Ring put_back_;
    YT_Byte_Ring token_ring_;
    YT_Byte_Ring look_ahead_;
    bool look_ahead_installed_ = false;
    std::unique_ptr<YT_Compressor> compressor_;
    std::unique_ptr<YT_Decompressor> decompressor_;
    std::unique_ptr<YT_Directory> directory_;
    std::unique_ptr<uint8_t[]> write_buffer_;
    size_t write_used_ = 0;
    size_t write_limit_ = 0;  // kWrite_Buffer_Size while open for writing
    std::vector<uint8_t> skip_scratch_;

    // Stages and partial values of the resumable readers.
    struct Int_Stage { int stage = 0; int sign = 1; uint64_t value = 0; };
    struct Double_Stage { int stage = 0; int sign = 1; double value = 0; double scale = 0.1; int32_t exponent = 0; };
    Int_Stage int_stage_;
    Double_Stage double_stage_;
    int point_stage_ = 0;
    YT_Logical_Point point_partial_;
    int box_stage_ = 0;
    YT_Logical_Point box_partial_;
    int rgba_stage_ = 0;
    int32_t rgba_parts_[4] = {};
    int count_stage_ = 0;
    int hex_stage_ = 0;
    uint8_t hex_high_ = 0;
    size_t array_index_ = 0;
    int string_stage_ = 0;
    int dual_stage_ = 0;
    uint32_t dual_count_ = 0;
    std::u16string dual_wide_;
    int skip_stage_ = 0;
    bool skip_active_ = false;
    uint32_t skip_remaining_ = 0;
    std::string dual_hex_;
    bool open_ = false;
    bool token_in_progress_ = false;

    friend YT_Result::Enum look_ahead_read(YT_Stream&, size_t, size_t&, void*);
    friend YT_Result::Enum look_ahead_seek(YT_Stream&, int64_t, int64_t&);
    friend YT_Result::Enum look_ahead_end(YT_Stream&);
};

template <class Derived, class Base, int Code, int Category, int Handler>
YT_Result::Enum YT_Record<Derived, Base, Code, Category, Handler>::dispatch(YT_Stream& stream) {
    if constexpr (Handler < 0)
        return YT_Result::Ok;
    else
        return stream.handlers[Handler](*this, stream);
}
