// Bad input: every prefix of small streams and a set of mutated streams
// read to a defined result, never a crash, a hang or a huge allocation.

#include <set>

#include <gtest/gtest.h>

#include "tests/testlib/TestSupport.h"
#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Contour.h"
#include "y2d/YT_Ellipse.h"
#include "y2d/YT_Layer.h"
#include "y2d/YT_Polyline.h"
#include "y2d/YT_Units.h"

using namespace y2dtest;
using namespace std::string_literals;

namespace {

// Every read here must end in one of these results. Ok is absent from the set, so a read that
// stops on Ok fails the check.
const std::set<YT_Result::Enum> kDefined = {
    YT_Result::More_Data_Needed, YT_Result::Bad_Data,          YT_Result::File_Error,
    YT_Result::End_Of_File,      YT_Result::Bad_Header,        YT_Result::Unknown_Opcode,
    YT_Result::Unknown_Image_Format, YT_Result::End_Of_Stream, YT_Result::Unexpected_Opcode,
    YT_Result::Header_Version_Mismatch, YT_Result::Not_For_This_Object,
};

// The body is raw bytes written after the header, not records built by classes. Compression is
// turned on only after open, so it takes effect for what is written next.
std::vector<uint8_t> small_stream(bool compress, int version, bool binary) {
    MemoryFile file;
    YT_Stream stream;
    open_for_writing(stream, file);
    stream.set_version(version);
    stream.binary_opcodes = binary;
    EXPECT_EQ(YT_Result::Ok, stream.open());
    stream.compression = compress;
    std::string body = "(Note 'a (b)' {\x02\0\0\0xy) (Other \"0041\")"s + "{\x05\0\0\0\x0A\0abc"s + "(Last)";
    EXPECT_EQ(YT_Result::Ok, stream.write_raw(body.size(), body.data()));
    EXPECT_EQ(YT_Result::Ok, stream.close());
    return file.data;
}

// A few records of every kind the toolkit reads.
std::vector<uint8_t> small_drawing(bool binary) {
    return write_stream_with([](YT_Stream& s) {
        YT_Units(YT_Matrix_4x4(), "mm").write(s);
        // The layer has a non-ASCII name. Layer and colour are only marked dirty here and go out
        // with the drawables that follow.
        s.desired_state.get<YT_Layer>().assign(YT_Layer(s, 2, u"L\u00e4yer"));
        s.desired_state.get<YT_Color>() = YT_Color(0xFF102030, 0);
        s.desired_state.dirty |= YT_Attribute_State::Layer_Bit | YT_Attribute_State::Color_Bit;
        // An x of 40000 is beyond 16 bits, so the far operand forms are written as well.
        YT_Logical_Point p[3] = {{5, 5}, {40000, 7}, {40010, 9}};
        YT_Polyline(3, p).write(s);
        YT_Polygon(3, p).write(s);
        YT_Filled_Ellipse(10, 10, 7, 3, 5, 9, 1).write(s);
        YT_Contour(s, 3, p).write(s);
    }, binary);
}

std::vector<std::vector<uint8_t>> samples() {
    // The samples are uncompressed binary and ASCII, compressed at versions 600 and 38, and the
    // drawing in both binary and ASCII.
    return {small_stream(false, 600, true), small_stream(false, 600, false), small_stream(true, 600, true),
            small_stream(true, 38, true), small_drawing(true), small_drawing(false)};
}

}  // namespace

TEST(Y2DRobustness, EveryPrefixReadsToADefinedResult) {
    for (const std::vector<uint8_t>& stream : samples()) {
        // A sample must first read whole to End_Of_Stream. Then every shorter prefix, the empty
        // one included, must end in a defined result.
        ASSERT_EQ(YT_Result::End_Of_Stream, read_all(stream).result);
        for (size_t n = 0; n < stream.size(); ++n) {
            std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
            ReadResult r = read_all(prefix);
            EXPECT_TRUE(kDefined.count(r.result)) << "prefix " << n << " gave " << r.result;
        }
    }
}

TEST(Y2DRobustness, PrefixesWrittenToFilesReadThroughTheDefaultActions) {
    // The file actions meet the end of the file rather than a short buffer.
    std::vector<uint8_t> stream = samples()[2];
    vextest::ScratchDir dir;
    // Sample 2 is the compressed binary stream at version 600. Every third length of it is written
    // to a real file and read through the stream's own file actions.
    for (size_t n = 0; n < stream.size(); n += 3) {
        std::string path = dir.file("p.y2d");
        vextest::writeFile(path, stream.data(), n);
        YT_Stream reader;
        std::u16string name(path.begin(), path.end());
        reader.set_filename(name.c_str());
        reader.set_file_mode(YT_Stream::Read);
        ASSERT_EQ(YT_Result::Ok, reader.open());
        YT_Result::Enum r = YT_Result::Ok;
        // The cap of 1000 records ends a reader that keeps answering Ok. Close must still succeed
        // after any stop.
        for (int i = 0; r == YT_Result::Ok && i < 1000; ++i) {
            r = next_record(reader);
        }
        EXPECT_TRUE(kDefined.count(r)) << "prefix " << n << " gave " << r;
        EXPECT_EQ(YT_Result::Ok, reader.close());
    }
}

TEST(Y2DRobustness, MutatedStreamsReadToADefinedResult) {
    // Each byte is replaced by each of these values in turn, among them the bracket and quote
    // characters of the ASCII syntax, and is then also dropped.
    const uint8_t kValues[] = {0x00, 0xFF, '(', ')', '{', '}', '\'', '\\', 0x7F, 0x80};
    for (const std::vector<uint8_t>& stream : samples()) {
        for (size_t at = 0; at < stream.size(); ++at) {
            for (uint8_t value : kValues) {
                std::vector<uint8_t> mutated = stream;
                mutated[at] = value;
                ReadResult r = read_all(mutated);
                EXPECT_TRUE(kDefined.count(r.result)) << "byte " << at << " = " << int(value) << " gave " << r.result;
            }
            std::vector<uint8_t> dropped = stream;
            dropped.erase(dropped.begin() + static_cast<std::ptrdiff_t>(at));
            EXPECT_TRUE(kDefined.count(read_all(dropped).result)) << "byte " << at << " dropped";
        }
    }
}

TEST(Y2DRobustness, HugeCountsAllocateNothingBeyondTheInput) {
    const std::string head = "(Y2D V06.00)";
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"huge binary record", std::string("{\xF0\xFF\xFF\xFF\x0A\0abc", 10)},
        {"huge embedded skip", "(Note {" + std::string("\xF0\xFF\xFF\xFF", 4) + "abc)"},
        {"huge skip in unknown record", "(Note {" + std::string("\xF0\xFF\xFF\xFF", 4) + ")"},
        {"one-byte binary record", std::string("{\x01\0\0\0\x0A\0", 7)},
        {"deflate garbage", std::string("{\0\0\0\0\x11\0garbage-data-here", 24)},
        {"lz garbage", std::string("{\0\0\0\0\x10\0\xFF\xFF\xFF\xFF\xFF\xFF", 13)},
        {"compression id 291", std::string("{\0\0\0\0\x23\x01\x0F\xFF", 9)},
        {"deep nesting", std::string(10000, '(')},
        {"unterminated quote", "(Note 'abc"},
    };
    for (const Case& c : cases) {
        // All cases share the header, so each body is read as the first record after it.
        ReadResult r = read_all(bytes_of(head + c.body));
        EXPECT_TRUE(kDefined.count(r.result)) << c.name << " gave " << r.result;
    }
}

TEST(Y2DRobustness, ReadersResumeWhenBytesArriveOneByOne) {
    std::vector<std::vector<uint8_t>> streams = samples();
    // A compressed stream holding a polygon and an ellipse is added to the samples.
    streams.push_back(write_stream_with([](YT_Stream& s) {
        s.compression = true;
        YT_Logical_Point p[3] = {{5, 5}, {40000, 7}, {40010, 9}};
        YT_Polygon(3, p).write(s);
        YT_Outline_Ellipse(1, 2, 3, 3, 0, 0, 0).write(s);
    }, true));
    for (const std::vector<uint8_t>& bytes : streams) {
        ReadResult whole = read_all(bytes);
        ASSERT_EQ(YT_Result::End_Of_Stream, whole.result);
        MemoryFile file;
        YT_Stream reader;
        ASSERT_EQ(YT_Result::Ok, open_reader(reader, file, bytes));
        file.available = 0;
        std::vector<std::string> records;
        bool operands = false;
        YT_Result::Enum r = YT_Result::Ok;
        // Reading alternates between read_next_object and read_operands. More_Data_Needed is
        // answered with one more byte while any remain, and the step cap stops a reader that never
        // finishes.
        for (size_t steps = 0; steps < 100000; ++steps) {
            r = operands ? reader.current_object()->read_operands(reader.current_opcode(), reader)
                         : reader.read_next_object();
            if (r == YT_Result::More_Data_Needed && file.available < bytes.size()) {
                ++file.available;
                continue;
            }
            if (r != YT_Result::Ok)
                break;
            if (operands) {
                r = reader.current_object()->dispatch(reader);
                records.push_back(describe(*reader.current_object()));
                if (r != YT_Result::Ok)
                    break;
            }
            // The switch flips only after Ok, so a short read retries the same step and resumes
            // inside the object being read.
            operands = !operands;
        }
        EXPECT_EQ(YT_Result::End_Of_Stream, r) << text_of(bytes);
        // The records must equal those of the whole read, in order.
        EXPECT_EQ(whole.records, records) << text_of(bytes);
    }
}
