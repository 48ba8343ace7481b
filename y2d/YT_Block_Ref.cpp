/*
 * Reads and writes block-reference records, in binary and in ASCII, for streams before version
 * 6.00. A kind chooses which rows a record carries through kPresence, and kRowTable gives each
 * row's type, binary size and, for nested rows, the id of the nested class. Writing a plain record
 * notes its offset, sets the previous directory entry's block size and adds this record to the
 * stream's directory. Reading can resume: stage_ holds the row, sub_stage_ the value within it and
 * name_stage_ the ASCII kind word, and More_Data_Needed keeps them so the next call continues.
 * write_if_changed compares with the current state; read_operands copies into the desired state.
 */
#include "y2d/YT_Block_Ref.h"

#include <cstring>

#include "y2d/YT_Binary_Record.h"
#include "y2d/YT_Directory.h"
#include "y2d/YT_Nested_Record.h"

namespace {

// One line per row: its type, its binary size, and for nested rows the
// binary id of the nested record's class.
struct Row_Description {
    // Decides how the row is read, written and compared.
    YT_Block_Ref::Row_Type type;
    // Bytes the row takes in binary form; binary_size adds these up.
    int binary_size;
    // Passed to yt_create_nested to build the row's nested record; 0 for other rows.
    int nested_id;
};

// Binary ids of nested classes, used by the Nested rows of kRowTable.
constexpr int kGuid = 330, kTime = 333, kEncryption = 323, kMeaning = 322, kOrientation = 325, kAlignment = 327,
              kPassword = 331;

using R = YT_Block_Ref;
// Indexed by row number, with entry 0 unused. The sizes follow what write_row_binary emits: 4 for
// a 32-bit value, 1 for a flag byte, 8 per double, 2 for a short, 12 for three ints and 16 doubles
// (128) for the matrix.
const Row_Description kRowTable[R::kRows + 1] = {
    {R::U32, 0, 0},                                                         // (no row 0)
    {R::U32, 4, 0},        {R::U32, 4, 0},        {R::Nested, 24, kGuid},   // 1-3
    {R::Nested, 16, kTime}, {R::Nested, 16, kTime}, {R::Nested, 10, kEncryption},  // 4-6
    {R::Flag, 1, 0},       {R::Flag, 1, 0},       {R::Nested, 10, kMeaning},       // 7-9
    {R::Nested, 24, kGuid}, {R::Nested, 24, kGuid}, {R::I32, 4, 0},                // 10-12
    {R::Nested, 16, kTime}, {R::Nested, 24, kGuid}, {R::Nested, 16, kTime},        // 13-15
    {R::Flag, 1, 0},       {R::Nested, 16, kTime}, {R::Nested, 24, kGuid},         // 16-18
    {R::Nested, 16, kTime}, {R::Nested, 24, kGuid}, {R::Nested, 16, kTime},        // 19-21
    {R::I32, 4, 0},        {R::Flag, 1, 0},       {R::Flag, 1, 0},                 // 22-24
    {R::Flag, 1, 0},       {R::Real, 8, 0},       {R::Nested, 10, kOrientation},   // 25-27
    {R::Short, 2, 0},      {R::Nested, 10, kAlignment}, {R::Reals2, 16, 0},        // 28-30
    {R::Short, 2, 0},      {R::Reals2, 16, 0},    {R::Points2, 16, 0},             // 31-33
    {R::Nested, 40, kPassword}, {R::Numbers3, 12, 0}, {R::Matrix, 128, 0},         // 34-36
};

// Field presence: one line per row, one character per kind from 335
// (Graphics_Hdr) to 349 (Signature). Kind 350 carries no field.
//                              33333333333333 3
//                              33333344444444 4
//                              56789012345678 9
const char* const kPresence[R::kRows + 1] = {
    "...............",  // (no row 0)
    "xxxxxxxxxxxxxxx",  // 1 file offset
    "xxxxxxxxxxxxxxx",  // 2 block size
    "xxxxxxxxxxx.xxx",  // 3
    "xxxxxxxxxxx.xxx",  // 4
    "xxxxxxxxxxx.xxx",  // 5
    "xxxxxx.........",  // 6
    "xxxxxxxxxxxxxxx",  // 7
    "xxx........x...",  // 8
    ".x.............",  // 9
    ".xxxxx....x...x",  // 10
    ".....x.........",  // 11
    "............x..",  // 12
    "............x..",  // 13
    ".............x.",  // 14
    ".............x.",  // 15
    ".............x.",  // 16
    ".............x.",  // 17
    ".............x.",  // 18
    ".............x.",  // 19
    ".............x.",  // 20
    ".............x.",  // 21
    "xxxxxx.........",  // 22
    "xxx............",  // 23
    "xxx............",  // 24
    "xxx............",  // 25
    "xxx............",  // 26
    "xxx............",  // 27
    "xxx............",  // 28
    "xxx............",  // 29
    "xxx............",  // 30
    "xxx............",  // 31
    "xxx............",  // 32
    "xxx............",  // 33
    ".xx............",  // 34
    "...xxx.........",  // 35
    "...xxx.........",  // 36
};

// Indexed by kind minus kFirstKind, so the order must follow the kind numbers; the ASCII form
// writes these words and matches them when read.
const char* const kKindNames[] = {"Graphics_Hdr", "Overlay_Hdr", "Redline_Hdr", "Thumbnail", "Preview",
                                  "Overlay_Preview", "EmbedFont", "Graphics", "Overlay", "Redline",
                                  "User", "Null", "Global_Sheet", "Global", "Signature"};

// Set while a block reference writes its nested records: those follow the
// attribute protocol and would otherwise bring the block reference up to
// date in the middle of the record.
thread_local int t_writing_block_ref = 0;

// A counter rather than a flag, so nested writes stack; the destructor lowers it on every early
// YT_TRY return.
struct Writing_Guard {
    Writing_Guard() { ++t_writing_block_ref; }
    ~Writing_Guard() { --t_writing_block_ref; }
};

// The stream's compression is off while a block reference or the directory
// is written, so they can be found and rewritten in place.
struct Uncompressed {
    // Restores the saved flag on every exit path of write_record.
    YT_Stream& stream;
    bool saved;
    explicit Uncompressed(YT_Stream& s) : stream(s), saved(s.compression) { s.compression = false; }
    ~Uncompressed() { stream.compression = saved; }
};

// Writes the low 32 bits and then the high 32 bits; read_double undoes this by taking b[0] as the
// lowest byte of the value.
YT_Result::Enum write_double(YT_Stream& stream, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    YT_TRY(stream.write_uint32(static_cast<uint32_t>(bits)));
    return stream.write_uint32(static_cast<uint32_t>(bits >> 32));
}

YT_Result::Enum read_double(YT_Stream& stream, double& value) {
    uint8_t b[8];
    YT_TRY(stream.read_bytes(8, b));
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[i];
    std::memcpy(&value, &bits, 8);
    return YT_Result::Ok;
}

// How many separate reads read_row makes for a row, with sub_stage_ counting them; the 16 matrix
// reads happen only in binary form, since ASCII reads the matrix whole.
int values_in_row(YT_Block_Ref::Row_Type type) {
    switch (type) {
    case R::Reals2:
    case R::Points2: return 2;
    case R::Numbers3: return 3;
    case R::Matrix: return 16;
    default: return 1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

YT_Block_Ref::YT_Block_Ref(int kind) { set_kind(kind); }

// After the bases are copied, rows_ holds defaults and operator= fills every row.
YT_Block_Ref::YT_Block_Ref(const YT_Block_Ref& other) : YT_Item(other), YT_Record(other) { *this = other; }

// Copies all rows whatever the kind, unlike assign. set_kind runs last to recompute
// record_length_. copy_row may throw No_Memory partway through.
YT_Block_Ref& YT_Block_Ref::operator=(const YT_Block_Ref& other) {
    if (this == &other)
        return *this;
    materialized = other.materialized;
    file_offset = other.file_offset;
    block_size = other.block_size;
    for (int row = 1; row <= kRows; ++row)
        copy_row(row, other);
    set_kind(other.kind_);
    return *this;
}

// A nested row is deep-cloned, and a null source gives null without error. All Matrix rows share
// the single matrix_, which is copied whole. Other rows copy every value array, since each type
// uses only part of them.
void YT_Block_Ref::copy_row(int row, const YT_Block_Ref& other) {
    Row_Value& to = rows_[row];
    const Row_Value& from = other.rows_[row];
    if (kRowTable[row].type == Nested) {
        to.nested = yt_clone_nested(from.nested.get());
        if (from.nested && !to.nested)
            throw YT_Result::No_Memory;
    } else if (kRowTable[row].type == Matrix) {
        matrix_.assign(other.matrix_.m);
    } else {
        to.flag = from.flag;
        std::memcpy(to.numbers, from.numbers, sizeof to.numbers);
        std::memcpy(to.reals, from.reals, sizeof to.reals);
        to.points[0] = from.points[0];
        to.points[1] = from.points[1];
    }
}

// Rows 1 and 2 (offset and size) are copied as fields; from row 3 on, only the rows of the other
// record's kind are copied, and the other rows keep their old values. materialized is not copied.
bool YT_Block_Ref::assign(const YT_Object& object) {
    const auto* other = dynamic_cast<const YT_Block_Ref*>(&object);
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    set_kind(other->kind_);
    file_offset = other->file_offset;
    block_size = other->block_size;
    for (int row = 3; row <= kRows; ++row)
        if (has_row(other->kind_, row))
            copy_row(row, *other);
    return true;
}

// record_length_ is the directory-form size plus 5: the '{' and the 4-byte size field, which does
// not count itself.
void YT_Block_Ref::set_kind(int kind) {
    kind_ = kind;
    record_length_ = binary_size(true) + 5;
}

void YT_Block_Ref::set_matrix(const double values[16]) { matrix_.assign(values); }

// Accepts RECORD only if its class code matches that of a probe built from the row's nested id;
// the row keeps its old value whenever false is answered.
bool YT_Block_Ref::set_nested(int row, const YT_Object& record) {
    if (row < 1 || row > kRows || kRowTable[row].type != Nested)
        return false;
    std::unique_ptr<YT_Object> probe(yt_create_nested(kRowTable[row].nested_id));
    if (!probe || probe->class_code() != record.class_code())
        return false;
    std::unique_ptr<YT_Object> copy(record.clone());
    if (!copy)
        return false;
    rows_[row].nested = std::move(copy);
    return true;
}

// Row 12 is marked only in column 12, so it belongs only to the kind at kFirstKind + 12
// (Global_Sheet).
bool YT_Block_Ref::has_row(int kind, int row) {
    if (kind < kFirstKind || kind > Signature || row < 1 || row > kRows)
        return false;
    return kPresence[row][kind - kFirstKind] == 'x';
}

// Rows out of range answer U32.
YT_Block_Ref::Row_Type YT_Block_Ref::row_type(int row) {
    return (row >= 1 && row <= kRows) ? kRowTable[row].type : U32;
}

const char* YT_Block_Ref::kind_name(int kind) {
    return (kind >= kFirstKind && kind <= Signature) ? kKindNames[kind - kFirstKind] : nullptr;
}

// The file offset (row 1) appears only in the directory form; the block size (row 2) appears in
// both forms.
bool YT_Block_Ref::row_present(int row, bool directory) const {
    if (row == 1 && !directory)
        return false;
    return has_row(kind_, row);
}

// For Null (column 11) the present rows are 1, 2, 7 and 8. That gives 3 + 4 + 1 + 1 = 9 bytes, 13
// in the directory form, and a record_length_ of 18.
int YT_Block_Ref::binary_size(bool directory) const {
    int size = 2 + 1;  // id and closing brace
    for (int row = 1; row <= kRows; ++row)
        if (row_present(row, directory))
            size += kRowTable[row].binary_size;
    return size;
}

// ---------------------------------------------------------------------------
// Writing.

YT_Object* YT_Block_Ref::nested_for_writing(YT_Stream&, int row) {
    // Builds a default nested record when the row has none; stays null when yt_create_nested knows
    // no class for the id.
    if (!rows_[row].nested)
        rows_[row].nested.reset(yt_create_nested(kRowTable[row].nested_id));
    return rows_[row].nested.get();
}

YT_Result::Enum YT_Block_Ref::write_row_binary(YT_Stream& s, int row) {
    const Row_Value& v = rows_[row];
    switch (kRowTable[row].type) {
    // Row 1 writes file_offset and row 2 block_size; only these two rows are U32.
    case U32: return s.write_uint32(row == 1 ? file_offset : block_size);
    case I32: return s.write_int32(v.numbers[0]);
    // A flag goes out as the character '1' or '0', not as a 0/1 byte.
    case Flag: return s.write_byte(v.flag ? '1' : '0');
    case Real: return write_double(s, v.reals[0]);
    case Short: return s.write_int16(static_cast<int16_t>(v.numbers[0]));
    case Reals2:
        YT_TRY(write_double(s, v.reals[0]));
        return write_double(s, v.reals[1]);
    case Points2: return s.write_points32(2, v.points);
    case Numbers3:
        for (int32_t n : v.numbers)
            YT_TRY(s.write_int32(n));
        return YT_Result::Ok;
    case Matrix:
        for (double d : matrix_.m)
            YT_TRY(write_double(s, d));
        return YT_Result::Ok;
    case Nested: {
        YT_Object* nested = nested_for_writing(s, row);
        if (nested == nullptr)
            return YT_Result::Not_For_This_Object;  // the toolkit has no class for this record
        return nested->write(s);
    }
    }
    return YT_Result::Not_For_This_Object;
}

// Each value is followed by a space so the next one starts a new token; the matrix and nested
// records get a space in front.
YT_Result::Enum YT_Block_Ref::write_row_ascii(YT_Stream& s, int row) {
    const Row_Value& v = rows_[row];
    switch (kRowTable[row].type) {
    case U32:
        YT_TRY(s.write_ascii_uint11(row == 1 ? file_offset : block_size));
        return s.write_byte(' ');
    case I32:
        YT_TRY(s.write_ascii_int11(v.numbers[0]));
        return s.write_byte(' ');
    case Flag: return s.write_text(v.flag ? "1 " : "0 ");
    case Real: return s.write_ascii_double11(v.reals[0]);
    case Short:
        YT_TRY(s.write_ascii_short6(static_cast<int16_t>(v.numbers[0])));
        return s.write_byte(' ');
    case Reals2:
        for (double d : v.reals) {
            YT_TRY(s.write_ascii_double11(d));
            YT_TRY(s.write_byte(' '));
        }
        return YT_Result::Ok;
    case Points2:
        for (const YT_Logical_Point& p : v.points) {
            YT_TRY(s.write_ascii_point11(p));
            YT_TRY(s.write_byte(' '));
        }
        return YT_Result::Ok;
    case Numbers3:
        for (int32_t n : v.numbers) {
            YT_TRY(s.write_ascii_int11(n));
            YT_TRY(s.write_byte(' '));
        }
        return YT_Result::Ok;
    case Matrix:
        YT_TRY(s.write_byte(' '));
        return matrix_.write11(s);
    case Nested: {
        YT_Object* nested = nested_for_writing(s, row);
        if (nested == nullptr)
            return YT_Result::Not_For_This_Object;
        YT_TRY(s.write_byte(' '));
        YT_TRY(nested->write(s));
        return s.write_byte(' ');
    }
    }
    return YT_Result::Not_For_This_Object;
}

// Refuses before writing anything: versions 600 and up, an ASCII kind without a name, or a present
// nested row whose class can't be built. Pending output is flushed first so that tell_action
// reports where this record starts.
YT_Result::Enum YT_Block_Ref::write_record(YT_Stream& stream, bool directory, bool rewrite) {
    if (stream.version() >= 600)
        return YT_Result::Improper_Use;
    YT_TRY(stream.flush_pending());
    bool binary = stream.binary_opcodes;
    const char* name = kind_name(kind_);
    if (!binary && name == nullptr)
        return YT_Result::Not_For_This_Object;  // refused before anything is written
    for (int row = 1; row <= kRows; ++row)      // a nested class the toolkit lacks: refused up front too
        if (row_present(row, directory) && kRowTable[row].type == Nested && !nested_for_writing(stream, row))
            return YT_Result::Not_For_This_Object;

    Uncompressed uncompressed(stream);
    Writing_Guard guard;
    // Directory copies and in-place rewrites must not move offsets or add entries; only a plain
    // record does bookkeeping.
    bool bookkeeping = !directory && !rewrite;
    YT_Directory& dir = stream.directory();
    // Gives this record its offset and makes the previous entry's block size reach up to it:
    // previous at 100, this at 160 gives 60.
    auto fix_previous = [&](uint32_t offset) -> YT_Result::Enum {
        file_offset = offset;
        if (dir.entries.empty())
            return YT_Result::Ok;
        YT_Block_Ref* last = dir.entries.back().get();
        if (last == nullptr)
            return YT_Result::Not_For_This_Object;
        last->block_size = offset - last->file_offset;
        return YT_Result::Ok;
    };

    if (binary) {
        // The size field follows the form being written, while record_length_ always uses the
        // directory form.
        int size = binary_size(directory);
        if (!directory)
            record_length_ = binary_size(true) + 5;
        YT_TRY(stream.write_byte('{'));
        if (bookkeeping) {
            int64_t position = 0;
            YT_TRY(stream.tell_action(position));
            // The position after '{' minus 1 is where the record starts.
            YT_TRY(fix_previous(static_cast<uint32_t>(position - 1)));
        }
        YT_TRY(stream.write_uint32(static_cast<uint32_t>(size)));
        YT_TRY(stream.write_uint16(static_cast<uint16_t>(kind_)));
        for (int row = 1; row <= kRows; ++row)
            if (row_present(row, directory))
                YT_TRY(write_row_binary(stream, row));
        YT_TRY(stream.write_byte('}'));
    } else {
        YT_TRY(stream.new_line());
        if (bookkeeping) {
            int64_t position = 0;
            YT_TRY(stream.tell_action(position));
            // The record is taken to start at its line break: the position after the break and the
            // indent, minus 2 for CR LF and minus tab_level.
            YT_TRY(fix_previous(static_cast<uint32_t>(position - 2 - stream.tab_level)));
        }
        YT_TRY(stream.write_text("(BlockRef "));
        YT_TRY(stream.write_ascii_string(name, true));
        YT_TRY(stream.write_byte(' '));
        for (int row = 1; row <= kRows; ++row)
            if (row_present(row, directory))
                YT_TRY(write_row_ascii(stream, row));
        YT_TRY(stream.write_byte(')'));
    }
    if (bookkeeping)
        return dir.add(*this);
    return YT_Result::Ok;
}

// The bit on the current state is set before anything else. Nested records written for a block
// reference stop here. equals ignores offsets, so a reference differing only in position is not
// written again. assign can throw No_Memory from copy_row, which is turned into a result.
YT_Result::Enum YT_Block_Ref::write_if_changed(YT_Stream& stream) {
    stream.current_state().dirty |= YT_Attribute_State::Block_Ref_Bit;
    if (t_writing_block_ref > 0)
        return YT_Result::Ok;  // a nested record of a block reference being written
    YT_Block_Ref& current = stream.current_state().get<YT_Block_Ref>();
    if (equals(current))
        return YT_Result::Ok;
    try {
        current.assign(*this);
    } catch (YT_Result::Enum thrown) {
        return thrown;
    }
    return write(stream);
}

// ---------------------------------------------------------------------------
// Equality.

bool YT_Block_Ref::row_equals(int row, const YT_Block_Ref& other) const {
    const Row_Value& a = rows_[row];
    const Row_Value& b = other.rows_[row];
    switch (kRowTable[row].type) {
    case U32: return true;
    case I32:
    case Short: return a.numbers[0] == b.numbers[0];
    case Flag: return a.flag == b.flag;
    case Real: return a.reals[0] == b.reals[0];
    case Reals2: return a.reals[0] == b.reals[0] && a.reals[1] == b.reals[1];
    case Points2: return a.points[0] == b.points[0] && a.points[1] == b.points[1];
    case Numbers3: return std::memcmp(a.numbers, b.numbers, sizeof a.numbers) == 0;
    case Matrix: return matrix_.equals(other.matrix_);
    case Nested: return yt_nested_equal(kRowTable[row].nested_id, a.nested.get(), b.nested.get());
    }
    return false;
}

// The class code is checked before the cast. The kinds must match, and only rows 3 and up present
// in the kind are compared.
bool YT_Block_Ref::equals(const YT_Object& object) const {
    if (object.class_code() != YT_Class_Code::Block_Ref)
        return false;
    const auto* other = dynamic_cast<const YT_Block_Ref*>(&object);
    if (other == nullptr || other->kind_ != kind_)
        return false;
    for (int row = 3; row <= kRows; ++row)
        if (has_row(kind_, row) && !row_equals(row, *other))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Reading. stage_ is the row being read (0: the kind name of the ASCII form).

YT_Result::Enum YT_Block_Ref::read_nested(YT_Stream& stream, int row) {
    if (!read_token_) {
        read_token_.reset(new (std::nothrow) YT_Opcode());
        if (!read_token_)
            return YT_Result::No_Memory;
    }
    if (sub_stage_ == 0) {
        YT_TRY(read_token_->read_token(stream, false));
        if (!rows_[row].nested)
            rows_[row].nested.reset(yt_create_nested(kRowTable[row].nested_id));
        if (!rows_[row].nested)
            return YT_Result::Not_For_This_Object;
        sub_stage_ = 1;
    }
    YT_Object* nested = rows_[row].nested.get();
    YT_Result::Enum r = nested->read_operands(*read_token_, stream);
    if (r == YT_Result::More_Data_Needed)
        return r;
    sub_stage_ = 0;
    return r;
}

// sub_stage_ is the index of the next value, so a More_Data_Needed after the first of two reals
// resumes at the second. The ASCII matrix is read whole by matrix_.read.
YT_Result::Enum YT_Block_Ref::read_row(YT_Stream& s, int row, bool binary) {
    Row_Value& v = rows_[row];
    Row_Type type = kRowTable[row].type;
    if (type == Nested)
        return read_nested(s, row);
    if (type == Matrix && !binary)
        return matrix_.read(s);
    int count = values_in_row(type);
    while (sub_stage_ < count) {
        int i = sub_stage_;
        if (binary) {
            switch (type) {
            case U32: YT_TRY(s.read_uint32(row == 1 ? file_offset : block_size)); break;
            case I32:
            case Numbers3: YT_TRY(s.read_int32(v.numbers[i])); break;
            case Flag: {
                uint8_t b;
                YT_TRY(s.read_byte(b));
                // A byte other than '1' or '0' is consumed but leaves the flag unchanged; the
                // ASCII branch does the same with 0 and 1.
                if (b == '1' || b == '0')
                    v.flag = b == '1';
                break;
            }
            case Short: {
                int16_t n;
                YT_TRY(s.read_int16(n));
                v.numbers[0] = n;
                break;
            }
            case Real:
            case Reals2: YT_TRY(read_double(s, v.reals[i])); break;
            case Points2: YT_TRY(s.read_points32(1, &v.points[i])); break;
            case Matrix: YT_TRY(read_double(s, matrix_.m[i])); break;
            default: return YT_Result::Not_For_This_Object;
            }
        } else {
            switch (type) {
            case U32: YT_TRY(s.read_ascii_uint(row == 1 ? file_offset : block_size)); break;
            case I32:
            case Numbers3: YT_TRY(s.read_ascii_int(v.numbers[i])); break;
            case Flag: {
                int32_t n;
                YT_TRY(s.read_ascii_int(n));
                if (n == 0 || n == 1)
                    v.flag = n == 1;
                break;
            }
            case Short: {
                int16_t n;
                YT_TRY(s.read_ascii_int16(n));
                v.numbers[0] = n;
                break;
            }
            case Real:
            case Reals2: YT_TRY(s.read_ascii_double(v.reals[i])); break;
            case Points2: YT_TRY(s.read_ascii_point(v.points[i])); break;
            default: return YT_Result::Not_For_This_Object;
            }
        }
        ++sub_stage_;
    }
    sub_stage_ = 0;
    return YT_Result::Ok;
}

// Only extended binary and extended ASCII tokens are accepted. fail keeps every stage on
// More_Data_Needed and resets them on any other result, so the next call starts afresh.
YT_Result::Enum YT_Block_Ref::read_record(const YT_Opcode& opcode, YT_Stream& stream, bool directory) {
    bool binary = opcode.token_type() == YT_Opcode::Extended_Binary;
    if (!binary && opcode.token_type() != YT_Opcode::Extended_Ascii)
        return YT_Result::Not_For_This_Object;
    auto fail = [&](YT_Result::Enum r) {
        if (r != YT_Result::More_Data_Needed) {
            stage_ = sub_stage_ = name_stage_ = 0;
            if (read_token_)
                read_token_->reset();
        }
        return r;
    };
    if (stage_ == 0) {
        skipped_word_ = false;
        if (binary) {
            // A binary record carries its kind as the opcode's binary id.
            set_kind(opcode.binary_id());
        } else {
            if (name_stage_ == 0) {
                std::string word;
                YT_Result::Enum r = stream.read_ascii_string(YT_Opcode::kMaxTokenLength, false, word);
                if (r != YT_Result::Ok)
                    return fail(r);
                // 0 means no name matched; name_stage_ 2 lets a resumed read pass over the word
                // already read.
                int kind = 0;
                for (int k = kFirstKind; k <= Signature; ++k)
                    if (word == kKindNames[k - kFirstKind])
                        kind = k;
                if (kind == 0) {
                    name_stage_ = 1;  // not a kind of ours: the record is skipped
                } else {
                    set_kind(kind);
                    name_stage_ = 2;
                }
            }
            // A word naming no kind makes the whole record skipped up to its end; skipped_word_
            // and materialized are set only when the skip succeeded.
            if (name_stage_ == 1) {
                YT_Result::Enum r = opcode.skip(stream);
                if (r == YT_Result::More_Data_Needed)
                    return r;
                stage_ = sub_stage_ = name_stage_ = 0;
                skipped_word_ = r == YT_Result::Ok;
                materialized = skipped_word_;
                return r;
            }
        }
        stage_ = 1;
    }
    // Absent rows are passed over, and stage_ moves on only after a row is read in full.
    while (stage_ <= kRows) {
        if (row_present(stage_, directory)) {
            YT_Result::Enum r = read_row(stream, stage_, binary);
            if (r != YT_Result::Ok)
                return fail(r);
        }
        ++stage_;
    }
    // A binary record must end with '}'; an ASCII one is skipped up to its closing parenthesis.
    YT_Result::Enum end = yt_read_record_end(opcode, stream, binary);
    if (end != YT_Result::Ok)
        return fail(end);
    stage_ = sub_stage_ = name_stage_ = 0;
    materialized = true;
    return YT_Result::Ok;
}

// Reads the non-directory form, then adds the record to the stream's directory, sets Block_Ref_Bit
// in the desired state and copies the record into the desired state's block reference.
YT_Result::Enum YT_Block_Ref::read_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    YT_TRY(read_record(opcode, stream, false));
    if (skipped_word_)
        return YT_Result::Ok;  // a kind word of no block reference: skipped, nothing to register
    YT_TRY(stream.directory().add(*this));
    stream.desired_state.dirty |= YT_Attribute_State::Block_Ref_Bit;
    try {
        stream.desired_state.get<YT_Block_Ref>().assign(*this);
    } catch (YT_Result::Enum thrown) {
        return thrown;
    }
    return YT_Result::Ok;
}

// Consumes the same operands as read_operands but registers nothing and leaves both states alone.
YT_Result::Enum YT_Block_Ref::skip_operands(const YT_Opcode& opcode, YT_Stream& stream) {
    return read_record(opcode, stream, false);
}
