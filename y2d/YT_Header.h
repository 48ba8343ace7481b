#pragma once

// The structural records that frame a stream: the header, the end record
// and the compression marker.
//
//   header      "(Y2D V" (version 6.00 and later) or "(RVX V", then the version
//               as two digits, '.', two digits, and ')': "(Y2D V06.00)"
//   end record  [new line] "(EndOfRVX)" CR LF   (the new line only in ASCII form)
//   marker      '{' 00 00 00 00 id:u16le        (see YT_Compression.h)

#include "y2d/YT_Object.h"

class YT_Header : public YT_Record<YT_Header, YT_Object, YT_Class_Code::Header, YT_Category::Structural,
                                   YT_Handler_Index::Header> {
public:
    int major = 0;
    int minor = 0;

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
};

class YT_End_Of_Stream : public YT_Record<YT_End_Of_Stream, YT_Object, YT_Class_Code::End_Of_Stream,
                                          YT_Category::Structural, YT_Handler_Index::End_Of_Stream> {
public:
    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
};

class YT_Compression : public YT_Record<YT_Compression, YT_Object, YT_Class_Code::Compression,
                                        YT_Category::Compression_Marker, YT_Handler_Index::Compression> {
public:
    explicit YT_Compression(int id = 0) : id_(id) {}
    int id() const { return id_; }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;

private:
    int id_;
};
