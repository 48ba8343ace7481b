// Every record class of the toolkit: written, read back (whole and one byte
// at a time), and written again to the same bytes.

#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Block_Ref.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Embedded_Font.h"
#include "y2d/YT_Factory.h"
#include "y2d/YT_Gouraud.h"
#include "y2d/YT_Group.h"
#include "y2d/YT_Image.h"
#include "y2d/YT_Informational.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Line_Pattern.h"
#include "y2d/YT_Named_View.h"
#include "y2d/YT_Pen_Pattern.h"
#include "y2d/YT_Polymarker.h"
#include "y2d/YT_Polytriangle.h"
#include "y2d/YT_Sign_Data.h"
#include "y2d/YT_Trusted_Font_List.h"
#include "y2d/YT_User_Data.h"

using namespace y2dtest;

namespace {

// Records that frame or switch the stream rather than carry content.
bool framing(int class_code) {
    return class_code == YT_Class_Code::Header || class_code == YT_Class_Code::End_Of_Stream ||
           class_code == YT_Class_Code::Compression || class_code == YT_Class_Code::Directory;
}

// Writing may change a record (point sets become relative), so a copy is written.
YT_Result::Enum write_into(const YT_Object& record, bool binary, int version, std::string& bytes) {
    Writer w(binary, version, version < 600 ? YT_Stream::Write_Versioned : YT_Stream::Write);
    size_t mark = w.size();
    std::unique_ptr<YT_Object> copy(record.clone());
    YT_Result::Enum r = copy->write(w.stream);
    if (r == YT_Result::Ok)
        r = w.stream.flush_pending();
    bytes = w.since(mark);
    return r;
}

// One object of each class the factory makes, as its default construction
// when that can be written, plus configured objects of the classes whose
// defaults hold nothing to write.
std::vector<std::unique_ptr<YT_Object>> every_record(bool binary, int version) {
    std::vector<std::unique_ptr<YT_Object>> records;
    std::set<int> seen;
    auto keep = [&](YT_Object* record) {
        std::unique_ptr<YT_Object> owned(record);
        std::string bytes;
        if (!owned || framing(owned->class_code()) || seen.count(owned->class_code()))
            return;
        if (write_into(*owned, binary, version, bytes) != YT_Result::Ok || bytes.empty())
            return;
        seen.insert(owned->class_code());
        records.push_back(std::move(owned));
    };
    static const YT_Logical_Point kTriangle[] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    static const uint32_t kColors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080};
    static const uint8_t kPixels[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04};
    keep(new YT_Polymarker(3, kTriangle));
    keep(new YT_Polytriangle(4, kTriangle));
    keep(new YT_Gouraud_Polytriangle(4, kTriangle, kColors));
    keep(new YT_Gouraud_Polyline(3, kTriangle, kColors));
    keep(new YT_Image(1, 3, YT_Image::RGBA, 5, nullptr, 12, kPixels, {10, 10}, {40, 20}, true));
    keep(new YT_Group4_PNG_Image(2, 2, YT_Raster::Group4, 6, nullptr, 12, kPixels, {1, 1}, {9, 9}, true));
    keep(new YT_User_Data("note", {1, 2, 3}));
    auto* sign = new YT_Sign_Data();
    sign->data = {7, 7};
    keep(sign);
    auto* font = new YT_Embedded_Font();
    font->privilege = 1;
    font->character_code = 2;
    font->arrays[0] = {'x'};
    font->arrays[2] = {0xAB, 0xCD};
    keep(font);
    auto* fonts = new YT_Trusted_Font_List();
    fonts->add("Arial");
    keep(fonts);
    keep(new YT_Group_Begin("walls"));
    auto* pen = new YT_Pen_Pattern(4, 9);
    pen->has_color_map = true;
    pen->color_map = {0xFF000000, 0xFFFFFFFF};
    keep(pen);
    keep(new YT_Polyline(3, kTriangle));
    keep(new YT_Polygon(4, kTriangle));
    YT_Stream scratch;
    keep(new YT_Contour(scratch, 4, kTriangle));
    static const int32_t kBox[4] = {1, 2, 300, 400};
    keep(new YT_Named_View(kBox, "north"));
    static const int16_t kDashes[] = {10, 5};
    keep(new YT_Dash_Pattern(150, 2, kDashes));
    auto* unknown = new YT_Unknown();
    unknown->set_bytes(bytes_of(binary ? std::string("{\x05\0\0\0\x0A\x7F" "abc}", 10) : "(Whatever 'a )' (x))"));
    keep(unknown);

    size_t count = 0;
    const YT_Factory_Row* rows = yt_factory_rows(count);
    for (size_t i = 0; i < count; ++i) {
        const YT_Factory_Row& row = rows[i];
        if (row.create == nullptr)
            continue;
        uint8_t token[8] = {};
        YT_Opcode opcode;
        if (row.form == YT_Factory_Row::Single_Byte) {
            token[0] = static_cast<uint8_t>(row.key);
            opcode.set_token(YT_Opcode::Single_Byte, token, 1);
        } else if (row.form == YT_Factory_Row::Keyword) {
            opcode.set_token(YT_Opcode::Extended_Ascii, row.keyword, static_cast<int>(std::strlen(row.keyword)));
        } else {
            uint8_t head[7] = {'{', 2, 0, 0, 0, static_cast<uint8_t>(row.key), static_cast<uint8_t>(row.key >> 8)};
            opcode.set_token(YT_Opcode::Extended_Binary, head, 7);
        }
        YT_Attribute_State state;
        try {
            YT_Object* record = row.create(opcode, state, row.argument);
            // The text records write nothing while their text is empty.
            if (auto* text = dynamic_cast<YT_Informational_String*>(record))
                text->text = "some text";
            keep(record);
        } catch (...) {
        }
    }
    return records;
}

std::vector<uint8_t> write_stream(const std::vector<YT_Object*>& records, bool binary, int version) {
    Writer w(binary, version, version < 600 ? YT_Stream::Write_Versioned : YT_Stream::Write);
    for (YT_Object* record : records)
        EXPECT_EQ(YT_Result::Ok, std::unique_ptr<YT_Object>(record->clone())->write(w.stream)) << record->class_code();
    EXPECT_EQ(YT_Result::Ok, w.stream.close());
    return w.data();
}

}  // namespace

TEST(Y2DEveryClass, WriteReadWriteGivesTheSameBytes) {
    std::set<int> covered;
    for (int version : {600, 500}) {
        for (bool binary : {true, false}) {
            SCOPED_TRACE(std::to_string(version) + (binary ? " binary" : " ascii"));
            std::vector<std::unique_ptr<YT_Object>> records = every_record(binary, version);
            std::vector<YT_Object*> first;
            for (auto& record : records)
                first.push_back(record.get());
            std::vector<uint8_t> bytes = write_stream(first, binary, version);
            for (bool bytewise : {false, true}) {
                Read_Back back = read_objects(bytes, bytewise, version);
                ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
                // Each record comes back, in order, as an object that writes
                // the same record; between them stand the attributes that
                // the records brought up to date before themselves.
                size_t at = 0;
                for (YT_Object* record : first) {
                    while (at < back.objects.size() && back.objects[at]->class_code() != record->class_code())
                        ++at;
                    ASSERT_LT(at, back.objects.size()) << "class " << record->class_code() << " did not come back";
                    const YT_Object& read = *back.objects[at];
                    if (auto* ref = dynamic_cast<const YT_Block_Ref*>(record)) {
                        EXPECT_TRUE(ref->equals(read));  // its block size is the file's
                    } else if (auto* node = dynamic_cast<const YT_Node*>(record)) {
                        // Its binary form depends on the node before it.
                        EXPECT_EQ(node->number(), static_cast<const YT_Node&>(read).number());
                        EXPECT_EQ(node->name(), static_cast<const YT_Node&>(read).name());
                    } else {
                        std::string written, again;
                        ASSERT_EQ(YT_Result::Ok, write_into(*record, binary, version, written));
                        ASSERT_EQ(YT_Result::Ok, write_into(read, binary, version, again));
                        EXPECT_EQ(hex(bytes_of(written)), hex(bytes_of(again))) << "class " << record->class_code();
                    }
                    covered.insert(record->class_code());
                    ++at;
                }
            }
        }
    }
    // Every class of the toolkit but the framing records, the option and
    // list classes, which travel inside their owners, and a few classes whose
    // default construction holds nothing to write (their own tests cover them).
    std::set<int> expected;
    for (int code = 1; code <= YT_Class_Code::Pen_Pattern_Options; ++code)
        expected.insert(code);
    for (int code : {0, 1, 15, 16, 19, 8, 97, 29, 30, 31, 34, 39, 40, 43, 46, 47, 64, 67, 22, 26, 33, 50, 63, 66})
        expected.erase(code);
    for (int code = YT_Class_Code::Font_Option_Name; code <= YT_Class_Code::Text_Option_Last; ++code)
        expected.erase(code);
    std::string missing;
    for (int code : expected)
        if (!covered.count(code))
            missing += std::to_string(code) + " ";
    EXPECT_EQ("", missing);
}

TEST(Y2DEveryClass, EveryPrefixAndMutationReadsToADefinedResult) {
    // Cut short or with a byte changed anywhere, a stream of every class
    // reads to a result, never a crash or a hang.
    for (int version : {600, 500}) {
        for (bool binary : {true, false}) {
            std::vector<std::unique_ptr<YT_Object>> records = every_record(binary, version);
            std::vector<YT_Object*> all;
            for (auto& record : records)
                all.push_back(record.get());
            std::vector<uint8_t> bytes = write_stream(all, binary, version);
            for (size_t n = 0; n < bytes.size(); n += 7) {
                Read_Back back = read_objects(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), false, version);
                EXPECT_NE(YT_Result::Ok, back.result);
            }
            uint32_t seed = 12345;
            for (int i = 0; i < 100; ++i) {
                std::vector<uint8_t> mutated = bytes;
                seed = seed * 1103515245 + 12345;
                mutated[seed % mutated.size()] = static_cast<uint8_t>(seed >> 16);
                Read_Back back = read_objects(mutated, false, version);
                EXPECT_NE(YT_Result::Ok, back.result);
            }
        }
    }
}
