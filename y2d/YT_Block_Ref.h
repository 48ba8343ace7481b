#pragma once

// Block references: the record that opens each block of a stream before
// version 6.00 and describes it. Which fields a reference carries depends
// on its kind, by the field-presence table in YT_Block_Ref.cpp.
//
//   ASCII   (BlockRef 'Graphics_Hdr' 00000000123 (Guid ...) ... )
//   binary  '{' size:u32 kind:u16 [file offset:u32] fields... '}'
//
// Row 1 (the file offset) is written only in the directory's form of the
// record. Nested rows (GUIDs, times, enumerations, the password) are complete
// records of their own classes, created through the opcode factory.

#include <cstdint>
#include <memory>

#include "y2d/YT_Object.h"
#include "y2d/YT_Opcode.h"
#include "y2d/YT_Stream.h"
#include "y2d/YT_Units.h"

class YT_Block_Ref : public YT_Item,
                     public YT_Record<YT_Block_Ref, YT_Attribute, YT_Class_Code::Block_Ref, YT_Category::Attribute,
                                      YT_Handler_Index::Block_Ref> {
public:
    enum Kind {
        Graphics_Hdr = 335, Overlay_Hdr, Redline_Hdr, Thumbnail, Preview, Overlay_Preview, EmbedFont, Graphics,
        Overlay, Redline, User, Null, Global_Sheet, Global, Signature, Unnamed = 350
    };
    static constexpr int kFirstKind = Graphics_Hdr;
    static constexpr int kLastKind = Unnamed;
    static constexpr int kRows = 36;

    // What a row holds.
    enum Row_Type { U32, I32, Flag, Real, Short, Reals2, Points2, Numbers3, Matrix, Nested };

    YT_Block_Ref() : YT_Block_Ref(Null) {}
    explicit YT_Block_Ref(int kind);
    YT_Block_Ref(const YT_Block_Ref& other);
    YT_Block_Ref& operator=(const YT_Block_Ref& other);
    ~YT_Block_Ref() override = default;

    int kind() const { return kind_; }
    void set_kind(int kind);
    // True when KIND carries ROW (1..36).
    static bool has_row(int kind, int row);
    static Row_Type row_type(int row);
    // The kind's name ("Graphics_Hdr" ...), or null for kinds without one.
    static const char* kind_name(int kind);

    // Bytes of the binary form after its size field.
    int binary_size(bool directory) const;
    int record_length() const { return record_length_; }

    uint32_t file_offset = 0;   // row 1
    uint32_t block_size = 0;    // row 2

    // Row fields. Which members of a row's value are used depends on its type.
    bool flag(int row) const { return rows_[row].flag; }
    void set_flag(int row, bool value) { rows_[row].flag = value; }
    int32_t number(int row, int index = 0) const { return rows_[row].numbers[index]; }
    void set_number(int row, int32_t value, int index = 0) { rows_[row].numbers[index] = value; }
    double real(int row, int index = 0) const { return rows_[row].reals[index]; }
    void set_real(int row, double value, int index = 0) { rows_[row].reals[index] = value; }
    YT_Logical_Point point(int row, int index) const { return rows_[row].points[index]; }
    void set_point(int row, int index, const YT_Logical_Point& p) { rows_[row].points[index] = p; }
    const double* matrix() const { return matrix_.m; }
    void set_matrix(const double values[16]);
    // The nested record of ROW, or null while it holds its class's default.
    const YT_Object* nested(int row) const { return rows_[row].nested.get(); }
    // Takes a copy of RECORD as the nested record of ROW; false when RECORD
    // is not of the row's class or cannot be copied.
    bool set_nested(int row, const YT_Object& record);

    // Common writer: DIRECTORY writes the directory's form (with row 1);
    // REWRITE writes the record again in place (no bookkeeping).
    YT_Result::Enum write_record(YT_Stream& stream, bool directory, bool rewrite);
    // Common reader (resumable).
    YT_Result::Enum read_record(const YT_Opcode& opcode, YT_Stream& stream, bool directory);

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override { return write_record(stream, false, false); }
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write_if_changed(YT_Stream& stream) override;
    bool equals(const YT_Object& other) const override;
    // Copies kind, offset, size and the rows present for OTHER's kind.
    bool assign(const YT_Object& other) override;

private:
    struct Row_Value {
        std::unique_ptr<YT_Object> nested;
        bool flag = false;
        int32_t numbers[3] = {0, 0, 0};
        double reals[2] = {0.0, 0.0};
        YT_Logical_Point points[2];
    };

    bool row_present(int row, bool directory) const;
    YT_Result::Enum write_row_binary(YT_Stream& stream, int row);
    YT_Result::Enum write_row_ascii(YT_Stream& stream, int row);
    YT_Result::Enum read_row(YT_Stream& stream, int row, bool binary);
    YT_Result::Enum read_nested(YT_Stream& stream, int row);
    YT_Object* nested_for_writing(YT_Stream& stream, int row);
    void copy_row(int row, const YT_Block_Ref& other);
    bool row_equals(int row, const YT_Block_Ref& other) const;

    int kind_ = Null;
    int record_length_ = 0;
    Row_Value rows_[kRows + 1];
    YT_Matrix_4x4 matrix_;
    std::unique_ptr<YT_Opcode> read_token_;
    int stage_ = 0;      // row being read; 0 before the first
    int sub_stage_ = 0;  // element of a row of several values, or nested token/operands
    int name_stage_ = 0;
    bool skipped_word_ = false;
};
