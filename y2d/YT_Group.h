/*
 * Declares the begin and end bracket records. Both accept only the extended ASCII form when
 * reading or skipping. Only the begin record has an operand, its name: read_operands fills it and
 * then uses it to find or number the node.
 */
#pragma once

// Group brackets: the objects between (GroupBegin name) and (GroupEnd) form
// one named node of the drawing. Streams before version 6.00 only.

#include "y2d/YT_Dual_String.h"
#include "y2d/YT_Object.h"

class YT_Group_Begin : public YT_Record<YT_Group_Begin, YT_Object, YT_Class_Code::Group_Begin,
                                        YT_Category::Structural, YT_Handler_Index::Group_Begin> {
public:
    YT_Group_Begin() = default;
    explicit YT_Group_Begin(const YT_Dual_String& name) : name(name) {}

    YT_Dual_String name;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    // 0 until the name is read, 1 while the end of the record is still to come.
    int stage_ = 0;
};

class YT_Group_End : public YT_Record<YT_Group_End, YT_Object, YT_Class_Code::Group_End, YT_Category::Structural,
                                      YT_Handler_Index::Group_End> {
public:
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
};
