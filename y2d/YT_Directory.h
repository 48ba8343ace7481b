#pragma once

// The directory of a stream before version 6.00: every block reference the
// stream wrote, in directory form (with its file offset), and the
// directory's own offset, which the last bytes of the stream repeat so a
// reader can find it from the end.
//
//   ASCII   (Directory 00000000002 (BlockRef ...) (BlockRef ...)  00000001234)
//   binary  '{' size:u32 352:u16 n:u32 entries... offset:u32 '}'

#include <cstdint>
#include <memory>
#include <vector>

#include "y2d/YT_Block_Ref.h"

class YT_Directory : public YT_Record<YT_Directory, YT_Object, YT_Class_Code::Directory, YT_Category::Structural,
                                      YT_Handler_Index::Directory> {
public:
    static constexpr int kBinaryId = 352;

    YT_Directory() = default;
    YT_Directory(const YT_Directory& other) : YT_Record(other) { *this = other; }
    YT_Directory& operator=(const YT_Directory& other);

    std::vector<std::unique_ptr<YT_Block_Ref>> entries;
    uint32_t offset = 0;

    // Appends a copy of BLOCK_REF.
    YT_Result::Enum add(const YT_Block_Ref& block_ref);
    void clear() { entries.clear(); }

    YT_Result::Enum read_operands(const YT_Opcode& opcode, YT_Stream& stream) override;
    YT_Result::Enum write(YT_Stream& stream) override;
    YT_Result::Enum skip_operands(const YT_Opcode& opcode, YT_Stream& stream) override;

private:
    YT_Result::Enum read(const YT_Opcode& opcode, YT_Stream& stream, bool keep);

    std::unique_ptr<YT_Opcode> read_token_;
    std::unique_ptr<YT_Block_Ref> entry_;
    int stage_ = 0;
    int32_t count_ = 0;
    int32_t index_ = 0;
};

// Default handler of the directory record: the stream's directory becomes a
// copy of the record read.
YT_Result::Enum yt_default_directory_handler(YT_Object& object, YT_Stream& stream);
