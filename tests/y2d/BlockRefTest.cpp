// Block references, the directory, and the stream modes that use them:
// closing a stream before 6.00 rewrites every block reference with its final
// size, reopening finds the directory from the end, appending keeps it.

#include <gtest/gtest.h>

#include "tests/y2d/RecordTestSupport.h"
#include "y2d/YT_Block_Ref.h"
#include "y2d/YT_Directory.h"

using namespace y2dtest;

TEST(Y2DBlockRef, NullReferenceGoldenForms) {
    {
        // Arguments are binary, version and file mode. Write_Versioned is the mode these block
        // reference tests use for writing.
        Writer w(false, 500, YT_Stream::Write_Versioned);
        // The size before writing, so since(mark) returns just the bytes of this record.
        size_t mark = w.size();
        YT_Block_Ref null_ref;
        ASSERT_EQ(YT_Result::Ok, null_ref.write(w.stream));
        EXPECT_EQ("\r\n(BlockRef 'Null' 00000000000 0 0 )", w.since(mark));
        EXPECT_EQ(mark, null_ref.file_offset);  // the line break
    }
    {
        Writer w(true, 500, YT_Stream::Write_Versioned);
        size_t mark = w.size();
        YT_Block_Ref null_ref;
        null_ref.set_flag(7, true);
        ASSERT_EQ(YT_Result::Ok, null_ref.write(w.stream));
        // The explicit length keeps the embedded NULs. The literal is split because "\0" followed
        // directly by "10" would form the octal escape \010.
        EXPECT_EQ(std::string("{\x09\0\0\0\x5A\x01\0\0\0\0" "10}", 14), w.since(mark));
        EXPECT_EQ(mark, null_ref.file_offset);  // the brace
        // Writing the reference also adds one entry to the stream's directory.
        ASSERT_EQ(1u, w.stream.directory().entries.size());
    }
}

TEST(Y2DBlockRef, RecordLengthsFollowThePresenceTable) {
    EXPECT_EQ(171, YT_Block_Ref(YT_Block_Ref::Graphics_Hdr).record_length());
    // Each sum adds the record lengths of the rows the kind's presence table holds.
    EXPECT_EQ(5 + 2 + 4 + 4 + 1 + 1 + 1, YT_Block_Ref(YT_Block_Ref::Null).record_length());
    EXPECT_EQ(5 + 2 + 1, YT_Block_Ref(YT_Block_Ref::Unnamed).record_length());
    // Thumbnails carry the three numbers and the matrix.
    EXPECT_EQ(5 + 2 + 4 + 4 + 24 + 16 + 16 + 10 + 1 + 24 + 4 + 12 + 128 + 1,
              YT_Block_Ref(YT_Block_Ref::Thumbnail).record_length());
    YT_Block_Ref changed;
    changed.set_kind(YT_Block_Ref::Global);
    // set_kind yields the same length as constructing with that kind.
    EXPECT_EQ(YT_Block_Ref(YT_Block_Ref::Global).record_length(), changed.record_length());
    EXPECT_FALSE(YT_Block_Ref::has_row(YT_Block_Ref::Null, 3));
    EXPECT_TRUE(YT_Block_Ref::has_row(YT_Block_Ref::Global_Sheet, 12));
    EXPECT_FALSE(YT_Block_Ref::has_row(YT_Block_Ref::Unnamed, 1));
}

TEST(Y2DBlockRef, EqualityIgnoresOffsetAndSize) {
    YT_Block_Ref a, b;
    a.file_offset = 10;
    b.block_size = 99;
    // file_offset and block_size differ between a and b, yet they compare equal. Flags and the
    // kind are compared.
    EXPECT_TRUE(a.equals(b));
    b.set_flag(8, true);
    EXPECT_FALSE(a.equals(b));
    YT_Block_Ref other_kind(YT_Block_Ref::Unnamed);
    EXPECT_FALSE(a.equals(other_kind));
    // Rows absent from the kind are not compared.
    a.set_number(12, 5);
    b.set_flag(8, false);
    EXPECT_TRUE(a.equals(b));
}

TEST(Y2DBlockRef, RefusedFromVersion600AndForUnnamedKindsInAscii) {
    Writer w(true, 600);
    YT_Block_Ref ref;
    // From version 600 both the block reference and the directory are refused with Improper_Use.
    EXPECT_EQ(YT_Result::Improper_Use, ref.write(w.stream));
    YT_Directory directory;
    EXPECT_EQ(YT_Result::Improper_Use, directory.write(w.stream));
    Writer ascii(false, 500, YT_Stream::Write_Versioned);
    size_t mark = ascii.size();
    YT_Block_Ref unnamed(YT_Block_Ref::Unnamed);
    EXPECT_EQ(YT_Result::Not_For_This_Object, unnamed.write(ascii.stream));
    EXPECT_EQ("", ascii.since(mark));  // refused before anything is written
}

TEST(Y2DBlockRef, UnknownKindWordIsSkippedToItsParenthesis) {
    // The unknown kind word and its nested parenthesis are skipped. The record still comes back as
    // a block reference at index 1, between the other two objects.
    Read_Back back = read_objects(bytes_of("(RVX V05.00)(BlockRef 'Nothing' 1 (x) 2)(EndOfRVX)\r\n"), false, 500);
    EXPECT_EQ(YT_Result::End_Of_Stream, back.result);
    ASSERT_EQ(3u, back.objects.size());
    EXPECT_EQ(YT_Class_Code::Block_Ref, back.objects[1]->class_code());
}

TEST(Y2DBlockRef, MissingClosingBraceIsBadData) {
    // The golden binary null record from above, with its closing brace replaced by X.
    std::string record("{\x09\0\0\0\x5A\x01\0\0\0\0" "10X", 14);
    Read_Back back = read_objects(bytes_of("(RVX V05.00)" + record), false, 500);
    EXPECT_EQ(YT_Result::Bad_Data, back.result);
}

TEST(Y2DDirectory, EmptyDirectoryAsciiForm) {
    Writer w(false, 500, YT_Stream::Write_Versioned);
    size_t mark = w.size();
    YT_Directory directory;
    ASSERT_EQ(YT_Result::Ok, directory.write(w.stream));
    char offset[16];
    // The stream offset where the directory starts, printed in eleven zero-padded digits, the
    // width of the field in the expected text.
    std::snprintf(offset, sizeof offset, "%011u", static_cast<unsigned>(mark));
    EXPECT_EQ("\r\n(Directory 00000000000  " + std::string(offset) + ")", w.since(mark));
    EXPECT_EQ(mark, directory.offset);
}

namespace {

// Writes a version 5.00 stream: "Null" block references
// with other records between them.
std::vector<uint8_t> write_blocks(bool binary, int count) {
    Writer w(binary, 500, YT_Stream::Write_Versioned);
    for (int i = 0; i < count; ++i) {
        YT_Block_Ref ref;
        // Flag 8 is set on every third reference, so the flags can be matched after reading back.
        ref.set_flag(8, i % 3 == 0);
        EXPECT_EQ(YT_Result::Ok, ref.write(w.stream));
        YT_Unknown filler;
        // ASCII fillers grow by 7 characters per index, so each block has a different size. The
        // binary filler has a fixed length of 10 with NULs inside.
        std::string text = binary ? std::string("{\x05\0\0\0\x0A\0abc}", 10) : "\r\n(Filler " + std::string(i * 7 + 1, 'x') + ")";
        filler.set_bytes(bytes_of(text));
        EXPECT_EQ(YT_Result::Ok, filler.write(w.stream));
    }
    // Closing is where every block reference gets its final size rewritten.
    EXPECT_EQ(YT_Result::Ok, w.stream.close());
    return w.data();
}

// Every block reference's size is the distance to the next one, the last
// one's the distance to the directory; each offset holds its record.
void expect_consistent(const std::vector<uint8_t>& data, const YT_Directory& directory, bool binary) {
    const auto& entries = directory.entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The last entry runs up to the directory's own offset.
        uint32_t next = i + 1 < entries.size() ? entries[i + 1]->file_offset : directory.offset;
        // The directory offsets are unsigned 32-bit values, and sizes are their differences.
        EXPECT_EQ(next - entries[i]->file_offset, entries[i]->block_size) << i;
        ASSERT_LT(entries[i]->file_offset, data.size());
        // Every offset points at the first byte of its record: a brace in binary, the carriage
        // return of the line break in ASCII.
        EXPECT_EQ(binary ? '{' : '\r', data[entries[i]->file_offset]);
    }
    ASSERT_LT(directory.offset, data.size());
    EXPECT_EQ(binary ? '{' : '\r', data[directory.offset]);
}

YT_Directory open_through_directory(const std::vector<uint8_t>& data, YT_Result::Enum& result) {
    MemoryFile file;
    file.data = data;
    YT_Stream stream;
    use_memory(stream, file);
    stream.set_version(500);
    // In Read_Directory mode, opening finds the directory from the end of the data.
    stream.set_file_mode(YT_Stream::Read_Directory);
    result = stream.open();
    // A copy is taken because the stream is local and closed before returning.
    YT_Directory copy = stream.directory();
    stream.close();
    return copy;
}

}  // namespace

TEST(Y2DDirectory, CloseRewritesSizesInPlaceAndReopeningFindsTheDirectory) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        std::vector<uint8_t> data = write_blocks(binary, 4);
        ASSERT_GT(data.size(), 12u);
        // The tail still ends with the end record, so the size rewrite changed bytes in place and
        // appended nothing.
        EXPECT_EQ("(EndOfRVX)\r\n", std::string(data.end() - 12, data.end()));  // nothing appended by the rewrite

        YT_Result::Enum opened = YT_Result::Ok;
        YT_Directory directory = open_through_directory(data, opened);
        ASSERT_EQ(YT_Result::Ok, opened);
        ASSERT_EQ(4u, directory.entries.size());
        expect_consistent(data, directory, binary);

        // The block references in the stream itself carry the same sizes,
        // also when read one byte at a time.
        for (bool bytewise : {false, true}) {
            Read_Back back = read_objects(data, bytewise, 500);
            EXPECT_EQ(YT_Result::End_Of_Stream, back.result);
            size_t seen = 0;
            for (const auto& object : back.objects)
                if (auto* ref = dynamic_cast<YT_Block_Ref*>(object.get())) {
                    ASSERT_LT(seen, directory.entries.size());
                    EXPECT_EQ(directory.entries[seen]->block_size, ref->block_size);
                    EXPECT_EQ(directory.entries[seen]->kind(), ref->kind());
                    EXPECT_EQ(directory.entries[seen]->flag(8), ref->flag(8));
                    ++seen;
                }
            EXPECT_EQ(4u, seen);
        }
    }
}

TEST(Y2DDirectory, AppendingKeepsTheStreamReadable) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        MemoryFile file;
        file.data = write_blocks(binary, 2);
        {
            YT_Stream stream;
            use_memory(stream, file);
            stream.set_version(500);
            // Update mode opens the existing stream for appending, and its directory is kept.
            stream.set_file_mode(YT_Stream::Update);
            ASSERT_EQ(YT_Result::Ok, stream.open());
            // Opening detects from the data whether the stream is binary.
            EXPECT_EQ(binary, stream.binary_opcodes);
            EXPECT_EQ(2u, stream.directory().entries.size());
            YT_Block_Ref added;
            added.set_flag(7, true);
            ASSERT_EQ(YT_Result::Ok, added.write(stream));
            ASSERT_EQ(YT_Result::Ok, stream.close());
        }
        YT_Result::Enum opened = YT_Result::Ok;
        YT_Directory directory = open_through_directory(file.data, opened);
        ASSERT_EQ(YT_Result::Ok, opened);
        // The reopened directory holds both old entries and the added one last.
        ASSERT_EQ(3u, directory.entries.size());
        EXPECT_TRUE(directory.entries[2]->flag(7));
        expect_consistent(file.data, directory, binary);
        Read_Back back = read_objects(file.data, false, 500);
        EXPECT_EQ(YT_Result::End_Of_Stream, back.result);
    }
}

TEST(Y2DDirectory, BadDirectoriesAreRefused) {
    struct Case {
        std::string record;
        YT_Result::Enum expected;
    } cases[] = {
        {std::string("{\x0B\0\0\0\x60\x01\xFF\xFF\xFF\xFF\0\0\0\0}", 16), YT_Result::Not_For_This_Object},
        {std::string("{\x0B\0\0\0\x60\x01\0\0\0\0\0\0\0\0X", 16), YT_Result::Bad_Data},
        // An entry token that is no block reference.
        {std::string("{\x0B\0\0\0\x60\x01\x01\0\0\0{\x05\0\0\0\x0A\0", 18), YT_Result::Bad_Data},
        // A huge count with nothing behind it ends with the input.
        {std::string("{\x0B\0\0\0\x60\x01\xFF\xFF\xFF\x7F", 11), YT_Result::End_Of_File},
    };
    // Each record follows a version 5.00 header and must end reading with its expected result.
    for (const Case& c : cases) {
        Read_Back back = read_objects(bytes_of("(RVX V05.00)" + c.record), false, 500);
        EXPECT_EQ(c.expected, back.result) << hex(bytes_of(c.record));
    }
}

TEST(Y2DBlockRef, EveryKindRoundTripsWithItsNestedRecords) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        Writer w(binary, 500, YT_Stream::Write_Versioned);
        std::vector<YT_Block_Ref> written;
        // Walks every kind from Graphics_Hdr through Signature. Rows from 3 on get values chosen
        // by their type.
        for (int kind = YT_Block_Ref::Graphics_Hdr; kind <= YT_Block_Ref::Signature; ++kind) {
            YT_Block_Ref ref(kind);
            for (int row = 3; row <= YT_Block_Ref::kRows; ++row) {
                switch (YT_Block_Ref::row_type(row)) {
                case YT_Block_Ref::Flag: ref.set_flag(row, row % 2 == 0); break;
                case YT_Block_Ref::I32: ref.set_number(row, -row * 1000); break;
                case YT_Block_Ref::Short: ref.set_number(row, row - 30); break;
                case YT_Block_Ref::Real: ref.set_real(row, row * 0.5); break;
                case YT_Block_Ref::Reals2: ref.set_real(row, 1.25, 1); break;
                case YT_Block_Ref::Points2: ref.set_point(row, 1, YT_Logical_Point(row, -row)); break;
                case YT_Block_Ref::Numbers3: ref.set_number(row, 7, 2); break;
                default: break;
                }
            }
            // A 4x4 matrix of scales and a translation, the same for every kind.
            double m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
            ref.set_matrix(m);
            ASSERT_EQ(YT_Result::Ok, ref.write(w.stream)) << kind;
            written.push_back(ref);
        }
        ASSERT_EQ(YT_Result::Ok, w.stream.close());
        if (!binary) {
            EXPECT_NE(std::string::npos, text_of(w.data()).find("(BlockRef 'Graphics_Hdr' "));
        }
        for (bool bytewise : {false, true}) {
            Read_Back back = read_objects(w.data(), bytewise, 500);
            ASSERT_EQ(YT_Result::End_Of_Stream, back.result);
            std::vector<const YT_Block_Ref*> read;
            for (const auto& object : back.objects)
                if (auto* ref = dynamic_cast<const YT_Block_Ref*>(object.get()))
                    read.push_back(ref);
            ASSERT_EQ(written.size(), read.size());
            for (size_t i = 0; i < read.size(); ++i)
                EXPECT_TRUE(written[i].equals(*read[i])) << read[i]->kind();
        }
        YT_Result::Enum opened = YT_Result::Ok;
        YT_Directory directory = open_through_directory(w.data(), opened);
        ASSERT_EQ(YT_Result::Ok, opened);
        ASSERT_EQ(written.size(), directory.entries.size());
        expect_consistent(w.data(), directory, binary);
        if (binary) {
            // The first entry is the Graphics_Hdr kind, so its length matches the 171 checked in
            // RecordLengthsFollowThePresenceTable.
            EXPECT_EQ(171, directory.entries[0]->record_length());
        }
    }
}
