// Structure records: header, comments, File_Info, Termination and Pause,
// segments, renumbering and the streaming mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeTable.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// Copies the string's bytes, embedded zero bytes included, since std::string keeps its own length.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A 5-byte sink makes any longer record stop and resume during the write; the bytes returned are
// all that reached the sink.
std::vector<uint8_t> WriteOne(BBaseOpcodeHandler& handler, BStreamFileToolkit& toolkit, OpcodeStatus expected = StatusOk) {
    y3dtest::BufferSink sink(toolkit, 5);
    EXPECT_EQ(expected, sink.write(handler));
    return sink.bytes();
}

TEST(Header, VersionCommentThenTheWriteFlags) {
    struct Case {
        int32_t version;
        uint32_t flags;
        std::string expected;
    };
    const Case cases[] = {
        {1000, 0x1A06, std::string(";; HSF V10.00 \n") + std::string("I\x06\x1A\x00\x00", 5)},
        {905, 0, std::string(";; HSF V9.05 \n") + std::string("I\x00\x00\x00\x00", 5)},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        toolkit.target_version = c.version;
        toolkit.write_flags = c.flags;
        TK_Header header;
        EXPECT_EQ(Bytes(c.expected), WriteOne(header, toolkit));
        EXPECT_TRUE(toolkit.header_seen);
        EXPECT_EQ(nullptr, header.nested);
        // The header is write-only: reading it fails.
        EXPECT_EQ(StatusFailed, header.Read(toolkit));
    }
}

TEST(Comment, NewlineRulesAndRefusals) {
    struct Case {
        const char* name;
        std::string text;
        OpcodeStatus status;
        std::string expected;
        const char* message;
    };
    const Case cases[] = {
        {"plain", "plain", StatusOk, ";plain\n", ""},
        {"ends_with_newline", "line\n", StatusOk, ";line\n", ""},
        {"empty", "", StatusOk, ";\n", ""},
        {"newline_inside", "two\nlines", StatusFailed, "", "Comment: the text holds a newline before its end"},
        {"too_long", std::string(65537, 'x'), StatusFailed, "", "Comment: the text is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        TK_Comment comment(c.text.c_str());
        EXPECT_EQ(Bytes(c.expected), WriteOne(comment, toolkit, c.status)) << c.name;
        EXPECT_EQ(c.message, toolkit.LastError()) << c.name;
    }
}

TEST(Comment, TheFirstCommentReadIsTheHeader) {
    struct Case {
        const char* name;
        std::string comment;
        OpcodeStatus status;
        int32_t version;
        const char* message;
    };
    const Case cases[] = {
        {"version_10_00", "; HSF V10.00 ", StatusOk, 1000, ""},
        {"letter_in_the_version", "; HSF V10.0x ", StatusFailed, 0, "error reading version number"},
        {"overflowing_digits", "; HSF V99999999999.00 ", StatusFailed, 0, "error reading version number"},
        {"newer_version", "; HSF V10.50 ", StatusNewerVersion, 1050, "file version 1050 is newer than 1000"},
        {"not_this_format", "; XYZ V10.00 ", StatusFailed, 0, "file does not appear to be HSF format"},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        std::vector<uint8_t> stream = Bytes(";" + c.comment + "\n;second comment\n");
        // The walk feeds the stream one byte at a time.
        y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {1});
        EXPECT_EQ(c.status, walk.status) << c.name;
        EXPECT_EQ(c.message, walk.message) << c.name;
        EXPECT_EQ(c.version, toolkit.file_version) << c.name;
        EXPECT_TRUE(toolkit.header_seen) << c.name;
        // Both comments count as records only when the header passes; any other status stops the
        // walk before the second.
        EXPECT_EQ(c.status == StatusOk ? 2u : 0u, walk.records) << c.name << ": only the first comment is checked";
    }
}

TEST(FileInfo, TheOptionWordBecomesTheWriteFlags) {
    {
        BStreamFileToolkit toolkit;
        toolkit.file_version = 105;
        TK_File_Info info;
        // With file_version 105 the four bytes 06 1E 00 00 read back as 0x1E06 unchanged; Execute
        // then makes them the toolkit's write flags.
        ASSERT_EQ(StatusOk, y3dtest::ReadPieces(info, toolkit, {0x06, 0x1E, 0x00, 0x00}, 1));
        EXPECT_EQ(0x1E06u, info.flags) << "from version 1.05 on the bit is as it is";
        info.Execute(toolkit);
        EXPECT_EQ(0x1E06u, toolkit.write_flags);
    }
    BStreamFileToolkit toolkit;
    toolkit.write_flags = 0x1A06;
    TK_File_Info info;
    // Interpret goes the other way and takes the flags from the toolkit's write_flags.
    info.Interpret(toolkit, 0);
    EXPECT_EQ(0x1A06u, info.flags);
}

TEST(Terminator, ReadingStopsAtTerminationAndGoesOnAfterPauses) {
    BStreamFileToolkit reader;
    // Two Pause records (0x01), open segment 'a', close, reopen segment 5, Termination, and one
    // trailing 0x00 that must stay unread.
    std::vector<uint8_t> stream = {0x01, 0x01, '(', 1, 'a', ')', 's', 5, 0, 0, 0, 0x00, 0x00};
    std::vector<OpcodeStatus> seen;
    y3dtest::WalkResult walk = y3dtest::WalkBytes(reader, stream, {1}, [&](BBaseOpcodeHandler&, OpcodeStatus status) {
        seen.push_back(status);
        if (seen.size() == 3) {
            // The third callback follows the open segment, so one segment is open there.
            EXPECT_EQ(1, reader.segment_depth);
        }
    });
    EXPECT_TRUE(walk.finished);
    EXPECT_EQ(12u, walk.consumed) << "the walk stops at the first Termination";
    EXPECT_EQ((std::vector<OpcodeStatus>{StatusPaused, StatusPaused, StatusOk, StatusOk, StatusOk, StatusFinished}), seen);
    EXPECT_EQ(2, reader.pauses_read);
    EXPECT_EQ(1, reader.segment_depth) << "open, close, reopen";
    // Executed on their own, the Termination handler fails and the Pause handler succeeds.
    EXPECT_EQ(StatusFailed, reader.GetOpcodeHandler(0x00)->Execute(reader));
    EXPECT_EQ(StatusOk, reader.GetOpcodeHandler(0x01)->Execute(reader));
}

TEST(Segments, NamesOfAtMost255Bytes) {
    // The three opcodes carry a name as a length byte then its bytes, so a written record is
    // length + 2 bytes; 256 and 1000 bytes are refused with a message that names the opcode.
    for (uint8_t opcode : {uint8_t('('), uint8_t('<'), uint8_t('{')}) {
        for (size_t length : {size_t(0), size_t(255), size_t(256), size_t(1000)}) {
            BStreamFileToolkit toolkit;
            TK_Named_Segment& segment = *static_cast<TK_Named_Segment*>(toolkit.GetOpcodeHandler(opcode));
            segment.AssignSegmentName(std::string(length, 'n').c_str());
            std::vector<uint8_t> bytes = WriteOne(segment, toolkit, length <= 255 ? StatusOk : StatusFailed);
            if (length <= 255) {
                ASSERT_EQ(length + 2, bytes.size());
                EXPECT_EQ(length, bytes[1]);
                BStreamFileToolkit reader;
                TK_Named_Segment& read = *static_cast<TK_Named_Segment*>(reader.GetOpcodeHandler(opcode));
                ASSERT_EQ(StatusOk, y3dtest::ReadPieces(read, reader, std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), 1));
                EXPECT_EQ(std::string(length, 'n'), read.name.c_str());
            } else {
                EXPECT_EQ(std::string(Y3DOpcodeName(opcode)) + ": name of " + std::to_string(length) +
                              " bytes is longer than 255",
                          toolkit.LastError());
            }
        }
    }
}

TEST(Segments, TaggingUnderWriteFlag0x20) {
    struct Case {
        uint8_t opcode;
        uint32_t flags;
        std::vector<uint8_t> expected;
        bool entity;  // the last key's entry receives a record
    };
    const Case cases[] = {
        {')', 0x20, {')', 'q'}, true},
        {')', 0x00, {')'}, false},
        {'<', 0x20, {'<', 0, 'q'}, false},
        {'{', 0x00, {'{', 0}, false},
        {'(', 0x20, {'(', 0}, false},
    };
    for (const Case& c : cases) {
        BStreamFileToolkit toolkit;
        toolkit.write_flags = c.flags;
        toolkit.SetLastKey(33);
        EXPECT_EQ(c.expected, WriteOne(*toolkit.GetOpcodeHandler(c.opcode), toolkit)) << c.opcode;
        int32_t index = -1;
        toolkit.FindIndexOfKey(33, index);
        EXPECT_EQ(c.expected.back() == 'q' ? 0 : -1, index);
        EXPECT_EQ(c.entity, index == 0 && toolkit.key_translator.entry(0).entity != nullptr) << c.opcode;
    }
}

TEST(Segments, ReopenAndRenumberCarryAnInt32) {
    BStreamFileToolkit toolkit;
    TK_Reopen_Segment reopen;
    EXPECT_EQ(-1, reopen.segment);
    // A new reopen names segment -1, written as the int32 FF FF FF FF.
    EXPECT_EQ((std::vector<uint8_t>{'s', 0xFF, 0xFF, 0xFF, 0xFF}), WriteOne(reopen, toolkit));
    TK_Renumber global('K');
    global.key = 0x01020304;
    // The key goes out little-endian after the opcode.
    EXPECT_EQ((std::vector<uint8_t>{'K', 4, 3, 2, 1}), WriteOne(global, toolkit));
    EXPECT_EQ(1, toolkit.objects_written) << "the reopen is counted, the renumbering not";
}

TEST(Streaming, WritesNothingAndPausesTheReader) {
    BStreamFileToolkit toolkit;
    TK_Streaming streaming;
    // Streaming puts no bytes on the wire, yet reading its ',' opcode pauses the walk before the
    // final 0x00 finishes it.
    EXPECT_TRUE(WriteOne(streaming, toolkit).empty());
    std::vector<uint8_t> stream = {',', 0x00};
    std::vector<OpcodeStatus> seen;
    y3dtest::WalkBytes(toolkit, stream, {}, [&](BBaseOpcodeHandler&, OpcodeStatus status) { seen.push_back(status); });
    EXPECT_EQ((std::vector<OpcodeStatus>{StatusPaused, StatusFinished}), seen);
}

}  // namespace
