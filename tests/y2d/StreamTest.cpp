// The stream object: empty streams, modes, opening and closing, the end
// record finder and the header rules.

#include <gtest/gtest.h>

#include "tests/testlib/TestSupport.h"
#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Image.h"
#include "y2d/YT_Font.h"
#include "y2d/YT_Text.h"

using namespace y2dtest;

namespace {

// Opens a stream on path in Write mode and closes it with no records written, then returns the
// file's bytes; each byte of path becomes one UTF-16 unit, so only ASCII paths carry over
// unchanged.
std::vector<uint8_t> write_empty_file(const std::string& path, bool binary) {
    YT_Stream stream;
    stream.binary_opcodes = binary;
    std::u16string name(path.begin(), path.end());
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Write);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(YT_Result::Ok, stream.open());
    EXPECT_EQ(YT_Result::Ok, stream.close());
    return vextest::readFile(path);
}

}  // namespace

// The binary form puts the end record right after the header, while the ASCII form puts a CRLF
// between them; both end in CRLF.
TEST(Y2DStream, EmptyStreamsAreExactlyHeaderAndEndRecord) {
    vextest::ScratchDir dir;
    EXPECT_EQ("(Y2D V06.00)(EndOfRVX)\r\n", text_of(write_empty_file(dir.file("binary.y2d"), true)));
    EXPECT_EQ("(Y2D V06.00)\r\n(EndOfRVX)\r\n", text_of(write_empty_file(dir.file("ascii.y2d"), false)));
}

// Both forms read back as the same two records and stop with End_Of_Stream, so the CRLF after an
// ASCII header is skipped rather than read as a record.
TEST(Y2DStream, EmptyStreamReadsBackAsHeaderThenEnd) {
    for (const char* text : {"(Y2D V06.00)(EndOfRVX)\r\n", "(Y2D V06.00)\r\n(EndOfRVX)\r\n"}) {
        ReadResult r = read_all(bytes_of(text));
        EXPECT_EQ(YT_Result::End_Of_Stream, r.result) << text;
        EXPECT_EQ((std::vector<std::string>{"16 6.0", "19"}), r.records) << text;
    }
}

// Uses the default file actions instead of a memory file; each record is read in three steps:
// read_next_object, read_operands, then dispatch.
TEST(Y2DStream, ReadsAFileThroughTheDefaultActions) {
    vextest::ScratchDir dir;
    write_empty_file(dir.file("a.y2d"), true);
    YT_Stream stream;
    std::string path = dir.file("a.y2d");
    std::u16string name(path.begin(), path.end());
    stream.set_filename(name.c_str());
    stream.set_file_mode(YT_Stream::Read);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    ASSERT_EQ(YT_Result::Ok, stream.read_next_object());
    ASSERT_EQ(YT_Result::Ok, stream.current_object()->read_operands(stream.current_opcode(), stream));
    // The header's operands set the version in current_state: "V06.00" gives major version 6.
    EXPECT_EQ(6, stream.current_state().major_version);
    ASSERT_EQ(YT_Result::Ok, stream.read_next_object());
    ASSERT_EQ(YT_Result::Ok, stream.current_object()->read_operands(stream.current_opcode(), stream));
    // Dispatching the end record reports End_Of_Stream, and after it only the trailing CRLF is
    // left, so the next read finds End_Of_File.
    EXPECT_EQ(YT_Result::End_Of_Stream, stream.current_object()->dispatch(stream));
    EXPECT_EQ(YT_Result::End_Of_File, stream.read_next_object());
    EXPECT_EQ(YT_Result::Ok, stream.close());
}

TEST(Y2DStream, NonAsciiFileNamesOpenAsUtf8) {
    vextest::ScratchDir dir;
    YT_Stream stream;
    std::string folder = dir.path();
    std::u16string name(folder.begin(), folder.end());
    name += u"/pl\u00e4n.y2d";
    stream.set_filename(name.c_str());
    // The name holds U+00E4, so the filename is no longer ASCII.
    EXPECT_FALSE(stream.filename().is_ascii());
    stream.set_file_mode(YT_Stream::Write);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    ASSERT_EQ(YT_Result::Ok, stream.close());
    // The file is found under the UTF-8 spelling of the name (U+00E4 as the bytes C3 A4), which
    // shows the name was encoded as UTF-8 when the file was opened.
    EXPECT_EQ("(Y2D V06.00)(EndOfRVX)\r\n", vextest::readText(folder + "/pl\xC3\xA4n.y2d"));
}

TEST(Y2DStream, OpenAndCloseRules) {
    YT_Stream stream;
    // Closing a stream that was never opened, and closing twice.
    EXPECT_EQ(YT_Result::Ok, stream.close());
    MemoryFile file;
    open_for_writing(stream, file);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    // Opening through the actions a second time is refused with Already_Open, while the stream
    // stays open.
    EXPECT_EQ(YT_Result::Already_Open, stream.actions.open(stream));
    EXPECT_EQ(YT_Result::Ok, stream.close());
    EXPECT_EQ(YT_Result::Ok, stream.close());
    // The first close writes the end record; the second close adds nothing.
    EXPECT_EQ("(Y2D V06.00)(EndOfRVX)\r\n", text_of(file.data));
    // A closed stream can be opened again.
    ASSERT_EQ(YT_Result::Ok, stream.open());
    EXPECT_EQ(YT_Result::Ok, stream.close());
    // After a second open and close the data is still one header and one end record, not two.
    EXPECT_EQ("(Y2D V06.00)(EndOfRVX)\r\n", text_of(file.data));

    YT_Stream missing;
    missing.set_filename(u"/nonexistent-folder/x.y2d");
    missing.set_file_mode(YT_Stream::Read);
    EXPECT_EQ(YT_Result::Open_Failed, missing.open());
    YT_Stream closed_mode;
    closed_mode.set_filename(u"x.y2d");
    // No file mode was set on this stream, and open fails.
    EXPECT_EQ(YT_Result::Open_Failed, closed_mode.open());
}

TEST(Y2DStream, UpdateModeNeedsAnOlderTargetVersion) {
    YT_Stream stream;
    // The throw still leaves Update stored as the mode (checked on the next line); a target
    // version of 500 (5.00) is then accepted.
    EXPECT_THROW(stream.set_file_mode(YT_Stream::Update), YT_Result::Enum);
    EXPECT_EQ(YT_Stream::Update, stream.file_mode());
    stream.set_version(500);
    EXPECT_NO_THROW(stream.set_file_mode(YT_Stream::Update));
}

TEST(Y2DStream, VersionedModesBelow055CannotClose) {
    YT_Stream stream;
    MemoryFile file;
    use_memory(stream, file);
    // Version 50 is written as V00.50, below 0.55.
    stream.set_version(50);
    stream.set_file_mode(YT_Stream::Write_Versioned);
    ASSERT_EQ(YT_Result::Ok, stream.open());
    // The refused close leaves the file open, so after raising the version the same stream can
    // close.
    EXPECT_EQ(YT_Result::Version_Too_Old, stream.close());
    EXPECT_TRUE(file.is_open);  // still open
    stream.set_version(60);
    EXPECT_EQ(YT_Result::Ok, stream.close());
    // Versions 0.55 to 5.99 close with the (empty) directory before the end record.
    EXPECT_EQ(std::string("(RVX V00.50){\x0B\0\0\0\x60\x01\0\0\0\0\x0C\0\0\0}(EndOfRVX)\r\n", 40),
              text_of(file.data));
}

TEST(Y2DStream, HeaderVersionsAndForms) {
    struct Case {
        const char* text;
        YT_Result::Enum result;
    };
    // The label must fit the version: RVX with 06.00 is a mismatch, while RVX with 05.50 and Y2D
    // with 06.00 both read. A wrong digit layout, a missing ')' or another label is Bad_Header. No
    // input gives End_Of_File, and a cut-off header asks for more data.
    const Case cases[] = {
        {"(RVX V06.00)(EndOfRVX)", YT_Result::Header_Version_Mismatch},
        {"(RVX V05.50)(EndOfRVX)", YT_Result::End_Of_Stream},
        {"(Y2D V06.00)(EndOfRVX)", YT_Result::End_Of_Stream},
        {"(Y2D V6.000)(EndOfRVX)", YT_Result::Bad_Header},
        {"(Y2D V06.00(EndOfRVX)", YT_Result::Bad_Header},
        {"(DWF V06.00)(EndOfRVX)", YT_Result::Bad_Header},
        {"", YT_Result::End_Of_File},
        {"(Y2D", YT_Result::More_Data_Needed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, read_all(bytes_of(c.text)).result) << c.text;
}

TEST(Y2DStream, HeaderDigitsFollowTheTargetVersion) {
    // The version is counted in hundredths and split into two two-digit fields: 55 gives "V00.55"
    // under RVX, and 1234 gives "V12.34" under Y2D.
    for (auto [version, text] : {std::pair<int, const char*>{600, "(Y2D V06.00)"}, {55, "(RVX V00.55)"},
                                 {1234, "(Y2D V12.34)"}}) {
        MemoryFile file;
        YT_Stream stream;
        open_for_writing(stream, file);
        stream.set_version(version);
        ASSERT_EQ(YT_Result::Ok, stream.open());
        // Flushing right after open shows that open wrote the header and nothing else.
        ASSERT_EQ(YT_Result::Ok, stream.flush_output());
        EXPECT_EQ(text, text_of(file.data));
        stream.close();
    }
}

TEST(Y2DStream, FindsTheEndRecordInEachOfItsForms) {
    struct Case {
        const char* tail;
        bool binary;
        int64_t distance;
    };
    const Case cases[] = {
        {")\r\n(EndOfRVX)\r\n", false, 15 + 11},
        {")\r\r\n(EndOfRVX)\r\r\n", false, 17 + 11},
        {")(EndOfRVX)\r\n", false, 13 + 11},
        {"}\r\n(EndOfRVX)\r\n", true, 15 + 4},
        {"}(EndOfRVX)\r\n", true, 13 + 4},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", true, 0},
    };
    for (const Case& c : cases) {
        MemoryFile file;
        // Each expected distance is the tail's length plus 11 for an ASCII tail or 4 for a binary
        // one; the 11 matches the eleven digits before the tail. For example,
        // ")\r\n(EndOfRVX)\r\n" is 15 bytes, giving 26.
        file.data = bytes_of(std::string("(RVX V05.50)(Directory 00000000000") + c.tail);
        YT_Stream stream;
        use_memory(stream, file);
        // Starting from the opposite mode shows that find_end_record sets binary_opcodes from the
        // tail it finds: '}' for binary, ')' for ASCII.
        stream.binary_opcodes = !c.binary;
        file.is_open = true;
        file.position = 7;
        int64_t distance = -1;
        ASSERT_EQ(YT_Result::Ok, stream.find_end_record(distance)) << c.tail;
        EXPECT_EQ(c.distance, distance) << c.tail;
        EXPECT_EQ(c.binary, stream.binary_opcodes) << c.tail;
        // The search leaves the file position where it was.
        EXPECT_EQ(7u, file.position) << c.tail;
    }
    MemoryFile tiny;
    tiny.data = bytes_of("(EndOfRVX)");
    tiny.is_open = true;
    YT_Stream stream;
    use_memory(stream, tiny);
    int64_t distance = 0;
    // A file holding nothing but the end record makes the search fail with Open_Failed; the case
    // just above, with no end record at all, returns Ok, distance 0 and binary mode.
    EXPECT_EQ(YT_Result::Open_Failed, stream.find_end_record(distance));
}

TEST(Y2DStream, ReplacedHandlersReceiveTheRecords) {
    // A static local, so the capture-free lambda can reach it; it is reset on the next line so a
    // repeated run starts at zero.
    static int headers = 0;
    headers = 0;
    auto prepare = [](YT_Stream& stream) {
        stream.handlers[YT_Handler_Index::Header] = [](YT_Object& object, YT_Stream&) {
            headers += object.class_code() == YT_Class_Code::Header;
            return YT_Result::Ok;
        };
    };
    auto check = [](YT_Stream& stream) {
        // Two opcodes were read: the header and the end record.
        EXPECT_EQ(2, stream.opcode_count);
        ASSERT_TRUE(stream.statistics);
        EXPECT_EQ(1, stream.statistics->counts[268]);
        EXPECT_EQ(1, stream.statistics->counts[272]);
        EXPECT_EQ(12, stream.statistics->bytes[268]);  // the header record is 12 bytes long
    };
    EXPECT_EQ(YT_Result::End_Of_Stream, read_each(bytes_of("(Y2D V06.00)(EndOfRVX)"), nullptr, check, prepare));
    // The replaced Header handler was called once, for the one header in the input.
    EXPECT_EQ(1, headers);
}

namespace {

// A write action that keeps every call's bytes, over a memory file.
struct Recorded {
    MemoryFile file;
    // Each write call's bytes are kept apart, so the test can count the calls and check their
    // sizes.
    std::vector<std::vector<uint8_t>> calls;
};

// memory_write finds its MemoryFile through action_data, so the pointer is switched to the file
// for the call and then put back, letting the next call find the recorder again.
YT_Result::Enum record_write(YT_Stream& s, size_t count, const void* buffer) {
    Recorded& r = *static_cast<Recorded*>(s.action_data);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    r.calls.emplace_back(bytes, bytes + count);
    s.action_data = &r.file;
    YT_Result::Enum result = memory_write(s, count, buffer);
    s.action_data = &r;
    return result;
}

void use_recorder(YT_Stream& s, Recorded& r) {
    use_memory(s, r.file);
    // These are set after use_memory, because use_memory installs its own write action and
    // action_data and would replace them.
    s.actions.write = record_write;
    s.action_data = &r;
}

// Lines of growing length with a colour change every 50, an image whose
// bytes pass the buffer in one piece, text.
void write_content(YT_Stream& s) {
    std::vector<uint8_t> picture(100000);
    // A fixed seed makes both runs write the same picture; each byte is the top 8 bits of the
    // generator's state.
    uint32_t seed = 3;
    for (uint8_t& b : picture) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    for (int i = 0; i < 4000; ++i) {
        // Every 50 lines the colour changes through desired_state and its dirty bit, so a colour
        // record goes out before the next line.
        if (i % 50 == 0) {
            s.desired_state.get<YT_Color>() = YT_Color(0xFF000000u | static_cast<uint32_t>(i * 97), 0);
            s.desired_state.dirty |= YT_Attribute_State::Color_Bit;
        }
        std::vector<YT_Logical_Point> points;
        // Each line has 2 to 10 points; when i is a multiple of 3 the points are 70000 apart
        // instead of 5. For example, i = 3 gives x = 111, 70111 and 140111.
        for (int k = 0; k < 2 + i % 9; ++k) points.emplace_back(i * 37 % 90000 + k * (i % 3 ? 5 : 70000), i % 500 + k);
        ASSERT_EQ(YT_Result::Ok, YT_Polyline(static_cast<int>(points.size()), points.data()).write(s));
        if (i == 2000) {
            YT_Image image(100, 1000, YT_Image::JPEG, 0, nullptr, static_cast<uint32_t>(picture.size()),
                           picture.data(), YT_Logical_Point(0, 0), YT_Logical_Point(1000, 100), false);
            ASSERT_EQ(YT_Result::Ok, image.write(s));
        }
        if (i % 400 == 0) {
            ASSERT_EQ(YT_Result::Ok, YT_Text(YT_Logical_Point(i, i), YT_Dual_String(u"label")).write(s));
        }
    }
}

std::vector<uint8_t> joined(const std::vector<std::vector<uint8_t>>& calls) {
    std::vector<uint8_t> all;
    for (const auto& c : calls) all.insert(all.end(), c.begin(), c.end());
    return all;
}

}  // namespace

// The write action receives every byte the stream writes, in order, in far
// fewer calls: the same bytes as a stream that hands each field to the
// action at once (a stream that is not open does so), compressed or not.
TEST(Y2DStream, WriteActionReceivesEveryByteInOrder) {
    for (bool binary : {true, false}) {
        for (bool compression : {false, true}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "ascii") + (compression ? " compressed" : ""));
            Recorded direct;
            {
                YT_Stream s;
                use_recorder(s, direct);
                s.binary_opcodes = binary;
                // This stream is never opened, so the header and the end record are written by
                // hand.
                ASSERT_EQ(YT_Result::Ok, YT_Header().write(s));
                s.compression = compression;
                write_content(s);
                // Pending compressed bytes are flushed before compression is turned off, so the
                // end record that follows is not compressed.
                ASSERT_EQ(YT_Result::Ok, s.flush_pending());
                s.compression = false;
                ASSERT_EQ(YT_Result::Ok, YT_End_Of_Stream().write(s));
            }
            Recorded buffered;
            {
                YT_Stream s;
                use_recorder(s, buffered);
                s.binary_opcodes = binary;
                s.set_file_mode(YT_Stream::Write);
                ASSERT_EQ(YT_Result::Ok, s.open());
                s.compression = compression;
                write_content(s);
                ASSERT_EQ(YT_Result::Ok, s.close());
            }
            const std::vector<uint8_t> expected = joined(direct.calls);
            // The content must be larger than the write buffer, so the buffering really splits it.
            ASSERT_GT(expected.size(), YT_Stream::kWrite_Buffer_Size);
            EXPECT_TRUE(joined(buffered.calls) == expected);
            EXPECT_TRUE(buffered.file.data == expected);
            // The compressor hands over whole pieces of its own.
            if (compression) {
                EXPECT_LE(buffered.calls.size(), direct.calls.size());
            } else {
                // Without compression, buffering must cut the number of calls by more than a
                // factor of 100.
                EXPECT_LT(buffered.calls.size() * 100, direct.calls.size());
            }
            for (const auto& call : buffered.calls) {
                EXPECT_FALSE(call.empty());
                // Only the 100000-byte picture may go through in a single call larger than the
                // write buffer.
                EXPECT_TRUE(call.size() <= YT_Stream::kWrite_Buffer_Size || call.size() == 100000) << call.size();
            }
        }
    }
}
