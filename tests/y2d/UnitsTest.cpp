// Units and transforms.

#include <gtest/gtest.h>

#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Units.h"

using namespace y2dtest;

namespace {

// Writes RECORD into a fresh stream and reads the first record back.
template <class T>
std::string write_record(T& record, bool binary, YT_Stream* settings = nullptr) {
    // Only apply_transform and transform_rotation are taken from settings. The file is marked open
    // before the write, and the written bytes are returned as text.
    MemoryFile file;
    YT_Stream stream;
    use_memory(stream, file);
    stream.binary_opcodes = binary;
    if (settings != nullptr) {
        stream.apply_transform = settings->apply_transform;
        stream.transform_rotation = settings->transform_rotation;
    }
    file.is_open = true;
    EXPECT_EQ(YT_Result::Ok, record.write(stream));
    return text_of(file.data);
}

}  // namespace

TEST(Y2DUnits, TransformToLogicalTruncatesTowardZero) {
    YT_Units units;
    // Each coordinate is truncated toward zero, so 10.7 becomes 10 and -3.7 becomes -3, not -4.
    EXPECT_EQ(YT_Logical_Point(10, -3), units.transform_to_logical(10.7, -3.7));
    YT_Matrix_4x4 big;
    big.m[0] = 1e12;
    // 5 * 1e12 does not fit in 32 bits, so x is held at INT32_MAX.
    EXPECT_EQ(INT32_MAX, YT_Units(big, "mm").transform_to_logical(5, 0).m_x);  // saturates
}

TEST(Y2DUnits, HomogeneousDivision) {
    YT_Matrix_4x4 m;
    // With the rest as the default matrix, m[15] = 2 yields w = 2, and the outputs are 4/2, 6/2,
    // 8/2.
    m.m[15] = 2.0;
    double in[3] = {4, 6, 8}, out[3];
    double w = 0;
    m.transform(in, out, 0.0, &w);
    EXPECT_EQ(2.0, w);
    EXPECT_EQ(2.0, out[0]);
    EXPECT_EQ(3.0, out[1]);
    EXPECT_EQ(4.0, out[2]);
    m.m[15] = -1.0;
    m.transform(in, out);
    EXPECT_EQ(4.0, out[0]);  // w <= 0: nothing divided
}

TEST(Y2DUnits, WrittenAndReadBack) {
    YT_Matrix_4x4 m;
    m.m[0] = 0.5;
    m.m[12] = 100.25;
    m.m[13] = -3;
    YT_Units units(m, "inch");
    for (bool binary : {false, true}) {
        // In binary the Units record is still text but on one line; the ASCII form breaks each
        // matrix row onto a tab-indented line. The translation 100.25, -3 sits in the fourth row.
        std::string text = write_record(units, binary);
        if (binary)
            EXPECT_EQ("(Units inch ((0.5 0 0 0)(0 1 0 0)(0 0 1 0)(100.25 -3 0 1)))", text);
        else
            EXPECT_EQ("\r\n(Units inch \r\n\t\t((0.5 0 0 0)\r\n\t\t(0 1 0 0)\r\n\t\t(0 0 1 0)\r\n\t\t(100.25 -3 0 1)))", text);
        auto check = [&](YT_Stream& reader) {
            EXPECT_TRUE(reader.current_state().get<YT_Units>().equals(units)) << text;
            // Reading a Units record sets exactly the Units_Bit in informational_dirty and no
            // other bit.
            EXPECT_EQ(YT_Attribute_State::Units_Bit, reader.current_state().informational_dirty);
        };
        EXPECT_EQ(YT_Result::End_Of_Stream, read_each(bytes_of("(Y2D V06.00)" + text + "(EndOfRVX)"), nullptr, check));
    }
    // The units name is compared case-sensitively.
    EXPECT_FALSE(YT_Units(m, "Inch").equals(units));
}

TEST(Y2DUnits, RotationFoldsIntoTheWrittenMatrix) {
    YT_Units units(YT_Matrix_4x4(), "mm");
    YT_Stream settings;
    settings.transform_rotation = 90;
    // A rotation of 90 is folded in, so the first two rows become (0 1)(-1 0) and the x
    // translation becomes 2147483647.
    EXPECT_EQ("(Units mm ((0 1 0 0)(-1 0 0 0)(0 0 1 0)(2147483647 0 0 1)))", write_record(units, true, &settings));
    settings.transform_rotation = 45;
    MemoryFile file;
    YT_Stream stream;
    use_memory(stream, file);
    file.is_open = true;
    stream.transform_rotation = 45;
    // A rotation that is not a multiple of 90 is refused when writing, and rotating a matrix by it
    // throws.
    EXPECT_EQ(YT_Result::Not_For_This_Object, units.write(stream));
    EXPECT_THROW(YT_Matrix_4x4().rotate(45), YT_Result::Enum);
}

TEST(Y2DUnits, ApplicationTransformOfLogicalPoints) {
    YT_Stream s;
    s.transform_rotation = 90;
    // At 90, (10,20) maps to (0x7FFFFFFF - 20, 10).
    EXPECT_EQ(YT_Logical_Point(0x7FFFFFFF - 20, 10), YT_Logical_Point(10, 20).transform(s));
    s.transform_rotation = 180;
    s.transform_x_scale = 2;
    s.transform_x_offset = 5;
    // At 180 with x scale 2 and x offset 5, x becomes 10 * 2 + 5 = 25 and is mirrored to
    // 0x7FFFFFFF - 25, while y is mirrored to 0x7FFFFFFF - 20.
    EXPECT_EQ(YT_Logical_Point(0x7FFFFFFF - 25, 0x7FFFFFFF - 20), YT_Logical_Point(10, 20).transform(s));
    s.transform_rotation = 30;
    EXPECT_THROW(YT_Logical_Point(1, 1).transform(s), YT_Result::Enum);
}

TEST(Y2DUnits, MalformedMatrixIsBadData) {
    // The three texts are a single pair of parentheses, a non-list and a non-number entry, and
    // each must read as Bad_Data.
    for (const char* text : {"(Units mm (1 0 0 0)))", "(Units mm x)", "(Units mm ((1 0 0 0)(0 1 0 0)(0 0 1 0)(0 0 0 x)))"}) {
        std::vector<uint8_t> data = bytes_of(std::string("(Y2D V06.00)") + text + "(EndOfRVX)");
        EXPECT_EQ(YT_Result::Bad_Data, read_all(data).result) << text;
    }
}

TEST(Y2DUnits, ThreeByThreeMatrixRoundTrip) {
    YT_Matrix_3x3 m;
    // This fills the matrix with -2, -0.5, 1, 2.5 and so on up to 10.
    for (int i = 0; i < 9; ++i)
        m.m[i] = i * 1.5 - 2;
    MemoryFile file;
    YT_Stream writer;
    use_memory(writer, file);
    file.is_open = true;
    ASSERT_EQ(YT_Result::Ok, m.write(writer));
    EXPECT_EQ("((-2 -0.5 1)(2.5 4 5.5)(7 8.5 10))", text_of(file.data));
    MemoryFile in;
    YT_Stream reader;
    // The ") next" after the matrix stands for the rest of the enclosing record.
    ASSERT_EQ(YT_Result::Ok, open_reader(reader, in, bytes_of(" " + text_of(file.data) + ") next")));
    reader.header_seen = true;
    reader.depth = 1;  // inside the record that holds the matrix
    in.available = 9;  // arrives in two pieces
    YT_Matrix_3x3 read;
    EXPECT_EQ(YT_Result::More_Data_Needed, read.read(reader));
    in.available = 1000;
    ASSERT_EQ(YT_Result::Ok, read.read(reader));
    EXPECT_TRUE(read == m);
    // The depth is back at 1: the matrix consumed its own parentheses and nothing past them.
    EXPECT_EQ(1, reader.depth);
    MemoryFile bad;
    YT_Stream broken;
    // The middle row has four numbers, so the read is Bad_Data.
    ASSERT_EQ(YT_Result::Ok, open_reader(broken, bad, bytes_of("((1 2 3)(4 5 6 7)(7 8 9)))")));
    broken.header_seen = true;
    EXPECT_EQ(YT_Result::Bad_Data, YT_Matrix_3x3().read(broken));
}
