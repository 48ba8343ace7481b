// The stream toolkit: defaults and reset, the last keys and pauses, bounds
// and external references, and reading from a file or an input stream.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"
#include "tests/testlib/TestSupport.h"

namespace {

// What a new stream starts with, after construction and after a reset.
void ExpectStreamState(const BStreamFileToolkit& t) {
    // Fields that every new stream and every reset start from; the publisher settings are checked
    // separately.
    EXPECT_EQ(0, t.file_version);
    EXPECT_EQ(1000, t.target_version);
    EXPECT_EQ(75, t.jpeg_quality);
    EXPECT_FALSE(t.header_seen);
    EXPECT_EQ(0, t.segment_depth);
    EXPECT_EQ(0, t.pauses_read);
    EXPECT_EQ(0, t.next_tag_index);
    EXPECT_TRUE(t.PauseOffsets().empty());
    EXPECT_EQ(0, t.LastKeyCount());
    // With no last keys, LastKey(0) answers -1.
    EXPECT_EQ(-1, t.LastKey(0));
    EXPECT_TRUE(t.ExternalReferences().empty());
    // No record is in progress: the current handler is the default one.
    EXPECT_EQ(t.DefaultHandler(), t.current_handler);
    EXPECT_FALSE(t.accumulator.active());
    EXPECT_EQ(0, t.key_translator.capacity());
}

// Publisher settings: write flags, bit counts, dictionary format and options, a last-key capacity
// of 1 and no global bounds.
TEST(StreamToolkit, DefaultsAfterConstruction) {
    BStreamFileToolkit t;
    ExpectStreamState(t);
    EXPECT_EQ(0u, t.write_flags);
    EXPECT_EQ(10, t.normal_bits);
    EXPECT_EQ(24, t.point_bits);
    EXPECT_EQ(24, t.parameter_bits);
    EXPECT_EQ(24, t.colour_bits);
    EXPECT_EQ(8, t.index_bits);
    EXPECT_EQ(2, t.dictionary_format);
    EXPECT_EQ(1, t.dictionary_options);
    EXPECT_EQ(1, t.LastKeyCapacity());
    EXPECT_FALSE(t.global_bounds.has_value());
}

TEST(StreamToolkit, ResetKeepsThePublisherSettingsAndRestoresTheRest) {
    BStreamFileToolkit t;
    // Publisher settings changed here must survive the reset: write flags, normal_bits,
    // dictionary_format and the global bounds.
    t.write_flags = 0x1A06;
    t.normal_bits = 24;
    t.dictionary_format = 1;
    const float bounds[6] = {0, 0, 0, 1, 1, 1};
    t.SetGlobalBounds(bounds);
    // Everything from here on must return to its starting value, including the open compression
    // and the stage of the 'Z' handler.
    t.target_version = 650;
    t.jpeg_quality = 20;
    t.file_version = 905;
    t.header_seen = true;
    t.segment_depth = 3;
    t.pauses_read = 2;
    t.next_tag_index = 9;
    t.RecordPause(100);
    t.append_last_key(4);
    t.key_translator.AddKey(0, 4);
    t.AddExternalReference("part.y3d", 3);
    t.current_handler = t.GetOpcodeHandler('Z');
    t.GetOpcodeHandler('Z')->stage = 1;
    t.accumulator.StartCompression();

    t.ResetToDefaults();
    ExpectStreamState(t);
    EXPECT_EQ(0x1A06u, t.write_flags);
    EXPECT_EQ(24, t.normal_bits);
    EXPECT_EQ(1, t.dictionary_format);
    EXPECT_TRUE(t.global_bounds.has_value());
    // Reset also rewinds the handlers, so a handler caught mid-record starts again at stage 0.
    EXPECT_EQ(0, t.GetOpcodeHandler('Z')->stage);
}

TEST(StreamToolkit, LastKeysAppendSetAndClear) {
    BStreamFileToolkit t;
    // 170 keys grow the list far beyond its starting capacity of 1.
    for (int32_t key = 0; key < 170; ++key)
        ASSERT_EQ(StatusOk, t.append_last_key(key));
    EXPECT_EQ(170, t.LastKeyCount());
    EXPECT_EQ(169, t.LastKey(169));
    // SetLastKey replaces the whole list with one key rather than appending.
    t.SetLastKey(77);
    EXPECT_EQ(1, t.LastKeyCount());
    EXPECT_EQ(77, t.LastKey(0));
    t.ClearLastKeys();
    EXPECT_EQ(0, t.LastKeyCount());
    EXPECT_EQ(-1, t.LastKey(0));
}

TEST(StreamToolkit, PausesBoundsAndExternalReferences) {
    BStreamFileToolkit t;
    // SetFirstPause replaces the first offset: {12}, then {12, 40} after RecordPause(40), then
    // {13, 40}.
    t.SetFirstPause(12);
    EXPECT_EQ((std::vector<int32_t>{12}), t.PauseOffsets());
    EXPECT_EQ(StatusOk, t.RecordPause(40));
    t.SetFirstPause(13);
    EXPECT_EQ((std::vector<int32_t>{13, 40}), t.PauseOffsets());
    // Offsets must fit in 32 bits, so 2^31 is refused.
    EXPECT_EQ(StatusFailed, t.RecordPause(int64_t(1) << 31));
    EXPECT_EQ("pause offset past the 32-bit range", t.LastError());
    // Fills the list to 65535 offsets, the most 16 bits can count; the next one is refused.
    while (t.PauseOffsets().size() < 0xFFFF)
        ASSERT_EQ(StatusOk, t.RecordPause(1));
    EXPECT_EQ(StatusFailed, t.RecordPause(1)) << "the dictionary counts pauses in 16 bits";

    const float centre[3] = {1, 2, 3};
    // A sphere of radius 2 around (1, 2, 3) gives the box from (-1, 0, 1) to (3, 4, 5).
    t.SetGlobalBoundsFromSphere(centre, 2);
    EXPECT_EQ((std::array<float, 6>{-1, 0, 1, 3, 4, 5}), *t.global_bounds);

    t.AddExternalReference("a", 1);
    t.AddExternalReference("b", 2);
    ASSERT_EQ(2u, t.ExternalReferences().size());
    EXPECT_EQ("b", t.ExternalReferences()[1].name);
    EXPECT_EQ(2, t.ExternalReferences()[1].key);
    // Releasing the instance lists drops the external references too.
    t.ReleaseInstanceLists();
    EXPECT_TRUE(t.ExternalReferences().empty());
}

// Reads what remains through ReadFromFile in pieces of 3 bytes.
std::string ReadRest(BStreamFileToolkit& t) {
    std::string text;
    char piece[3];
    int32_t read = 0;
    // Stops on the first failure or on a read of 0 bytes; the failure's message stays in LastError
    // for the caller to check.
    while (t.ReadFromFile(piece, 3, read) == StatusOk && read > 0)
        text.append(piece, read);
    return text;
}

TEST(StreamToolkit, FileReadingSeekingAndLength) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("stream.y3d");
    BStreamFileToolkit t;
    // Mode 1 opens for writing and mode 0 for reading.
    ASSERT_EQ(StatusOk, t.OpenStreamFile(path.c_str(), 1));
    ASSERT_EQ(StatusOk, t.WriteToFile("0123456789", 10));
    ASSERT_EQ(StatusOk, t.OpenStreamFile(path.c_str(), 0)) << "an open file is closed first";
    int64_t length = 0;
    ASSERT_EQ(StatusOk, t.FileLength(length));
    EXPECT_EQ(10, length);
    EXPECT_EQ("0123456789", ReadRest(t));
    EXPECT_EQ("read past end of file", t.LastError());
    // On a file the seek position counts from the start, so reading resumes at '2'.
    ASSERT_EQ(StatusOk, t.SeekFile(2));
    EXPECT_EQ("23456789", ReadRest(t));
    EXPECT_EQ(StatusFailed, t.SeekFile(-20));
    EXPECT_EQ("file position failure", t.LastError());
    EXPECT_EQ(StatusOk, t.CloseStreamFile());
}

TEST(StreamToolkit, InputStreamReadingSeekingAndLength) {
    const char text[] = "0123456789";
    RVXCore::RVXBufferInputStream stream(text, 10);
    BStreamFileToolkit t;
    t.attachInputStream(&stream);
    int64_t length = 0;
    ASSERT_EQ(StatusOk, t.FileLength(length));
    EXPECT_EQ(10, length);
    EXPECT_EQ("0123456789", ReadRest(t));
    EXPECT_EQ("end of stream", t.LastError());
    // On an input stream a negative position counts back from the end: -3 leaves 789.
    ASSERT_EQ(StatusOk, t.SeekFile(-3));
    EXPECT_EQ("789", ReadRest(t));
    // Once detached no source remains, so reading fails.
    t.detachInputStream();
    int32_t read;
    char byte;
    EXPECT_EQ(StatusFailed, t.ReadFromFile(&byte, 1, read));
    EXPECT_EQ("no file open for read", t.LastError());
}

// available and seek throw and read returns 0, so each toolkit call that reaches a throwing member
// must turn the exception into a failed status and a message.
class BrokenStream : public RVXCore::RVXInputStream {
public:
    size_t available() override { RVX_THROW(RVXIOException, u"broken", "BrokenStream::available"); }
    size_t read(void*, size_t) override { return 0; }
    long seek(int, long) override { RVX_THROW(RVXIOException, u"broken", "BrokenStream::seek"); }
};

TEST(StreamToolkit, FileAndStreamFailuresCarryTheirMessages) {
    vextest::ScratchDir dir;
    BrokenStream broken;
    struct Case {
        const char* name;
        OpcodeStatus (*call)(BStreamFileToolkit&, BrokenStream&, const std::string&);
        const char* message;
    };
    const Case cases[] = {
        {"open_missing", [](BStreamFileToolkit& t, BrokenStream&, const std::string& d) {
             return t.OpenStreamFile((d + "/missing/x").c_str(), 0); }, "file open failure"},
        {"close_none", [](BStreamFileToolkit& t, BrokenStream&, const std::string&) { return t.CloseStreamFile(); },
         "no file open to close"},
        {"write_none", [](BStreamFileToolkit& t, BrokenStream&, const std::string&) { return t.WriteToFile("x", 1); },
         "no file open for write"},
        {"seek_none", [](BStreamFileToolkit& t, BrokenStream&, const std::string&) { return t.SeekFile(0); },
         "no file open to position"},
        {"length_none", [](BStreamFileToolkit& t, BrokenStream&, const std::string&) {
             int64_t n;
             return t.FileLength(n); }, "no file open to query"},
        {"stream_read_throws", [](BStreamFileToolkit& t, BrokenStream& s, const std::string&) {
             t.attachInputStream(&s);
             char c;
             int32_t n;
             return t.ReadFromFile(&c, 1, n); }, "RVXException occured - i/o error"},
        {"stream_seek_throws", [](BStreamFileToolkit& t, BrokenStream& s, const std::string&) {
             t.attachInputStream(&s);
             return t.SeekFile(-5); }, "RVXException - i/o error"},
        {"stream_length_throws", [](BStreamFileToolkit& t, BrokenStream& s, const std::string&) {
             t.attachInputStream(&s);
             int64_t n;
             return t.FileLength(n); }, "RVXException - i/o error"},
    };
    for (const Case& c : cases) {
        // Each case starts with a fresh toolkit, so the message checked is the one its own call
        // left.
        BStreamFileToolkit t;
        EXPECT_EQ(StatusFailed, c.call(t, broken, dir.path())) << c.name;
        EXPECT_EQ(c.message, t.LastError()) << c.name;
    }
}

}  // namespace
