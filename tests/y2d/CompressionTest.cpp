// Stream compression: the seed table, the deflate and LZ sections, their
// markers, and reading compressed streams back.

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/testlib/TestSupport.h"
#include "tests/y2d/Y2DTestSupport.h"
#include "y2d/YT_Compression.h"

using namespace y2dtest;

namespace {

// A body of records no class reads (kept as they are), ASCII and binary.
std::string sample_body(int records) {
    // Every record carries quoted parentheses to test ASCII scanning. Every fifth record, i = 0,
    // 5, 10 and so on, is followed by a binary block: '{', a 4-byte little-endian count, two id
    // bytes, the payload and '}'. The count is payload + 3 because it covers the id, the payload
    // and the brace. With 200 records this adds 40 blocks.
    std::string body;
    for (int i = 0; i < records; ++i) {
        body += "(Note " + std::to_string(i * 37) + " 'line (" + std::to_string(i) + ")' x)";
        if (i % 5 == 0) {
            std::string payload = "bin" + std::to_string(i);
            uint32_t count = static_cast<uint32_t>(payload.size() + 3);
            body += '{';
            for (int k = 0; k < 4; ++k)
                body += static_cast<char>((count >> (8 * k)) & 0xFF);
            body += std::string("\x0A\0", 2) + payload + "}";
        }
    }
    return body;
}

std::vector<uint8_t> write_stream(const std::string& body, bool compress, int version = 600) {
    MemoryFile file;
    YT_Stream stream;
    open_for_writing(stream, file);
    stream.set_version(version);
    stream.compression = compress;  // set before open: the header still goes out raw
    EXPECT_EQ(YT_Result::Ok, stream.open());
    // The body goes out unparsed, so the readers see exactly the records built by sample_body.
    EXPECT_EQ(YT_Result::Ok, stream.write_raw(body.size(), body.data()));
    EXPECT_EQ(YT_Result::Ok, stream.close());
    return file.data;
}

// Records whose description starts with code 8 are the markers a compressed stream adds. Dropping
// them lets a compressed read be compared record for record with a plain one.
std::vector<std::string> without_markers(std::vector<std::string> records) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const std::string& r) { return r.rfind("8 ", 0) == 0; }),
                  records.end());
    return records;
}

// The compressor is driven straight onto a file marked open by hand, without stream.open, so the
// output is only the section: its marker, its tokens and the closing brace.
std::vector<uint8_t> lz_output(const std::vector<uint8_t>& input, int version = 600) {
    MemoryFile file;
    YT_Stream stream;
    use_memory(stream, file);
    file.is_open = true;
    stream.set_version(version);
    YT_LZ_Compressor lz(stream);
    EXPECT_EQ(YT_Result::Ok, lz.start());
    EXPECT_EQ(YT_Result::Ok, lz.write(input.size(), input.data()));
    EXPECT_EQ(YT_Result::Ok, lz.finish());
    return file.data;
}

// Each step of the linear congruential generator keeps its top 8 bits. The resulting bytes repeat
// too little for the compressor to find matches within the first 270 bytes, as the next test
// expects.
std::vector<uint8_t> scattered_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

}  // namespace

TEST(Y2DSeedTable, IsPinned) {
    // The checksums pin the exact contents of the table, so any edit to it fails here. The last
    // check shows the table opens with the current header text.
    EXPECT_EQ(0xad75726dul, crc32(0, YT_Seed_Table, static_cast<uInt>(kYT_Seed_Table_Size)));
    EXPECT_EQ(0xa06fd9a8ul, adler32(1, YT_Seed_Table, static_cast<uInt>(kYT_Seed_Dictionary_Size)));
    EXPECT_EQ(0, std::memcmp(YT_Seed_Table, "(Y2D V06.00)", 12));
}

TEST(Y2DCompression, DeflateSectionMatchesZlibWithTheSeedDictionary) {
    // The test is skipped when no Python interpreter is available.
    if (!vextest::requireTool(vextest::kPython))
        return;
    const std::string body = sample_body(200);
    std::vector<uint8_t> plain = write_stream(body, false);
    std::vector<uint8_t> packed = write_stream(body, true);
    EXPECT_EQ("(Y2D V06.00)" + body + "(EndOfRVX)\r\n", text_of(plain));

    const std::string head = "(Y2D V06.00)";
    // The compressed stream must be the raw header, this seven-byte opening marker, the deflate
    // data, then '}' and the raw end record.
    const std::string marker("{\0\0\0\0\x11\0", 7);
    const std::string tail = "}(EndOfRVX)\r\n";
    std::string text = text_of(packed);
    ASSERT_GT(text.size(), head.size() + marker.size() + tail.size());
    EXPECT_EQ(head + marker, text.substr(0, head.size() + marker.size()));
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
    std::string deflated = text.substr(head.size() + marker.size(), text.size() - head.size() - marker.size() - tail.size());
    EXPECT_LT(deflated.size(), body.size() / 4);

    vextest::ScratchDir dir;
    vextest::writeFile(dir.file("seed"), YT_Seed_Table, kYT_Seed_Table_Size);
    vextest::writeFile(dir.file("deflated"), deflated);
    vextest::writeFile(dir.file("body"), body);
    // Python's zlib inflates the section with the first 11476 table bytes as the preset
    // dictionary. It requires the data to end exactly at the stream's end with nothing left over,
    // and to match the body byte for byte.
    const char* script =
        "import sys, zlib\n"
        "seed = open(sys.argv[1], 'rb').read()\n"
        "d = zlib.decompressobj(zdict=seed[:11476])\n"
        "out = d.decompress(open(sys.argv[2], 'rb').read())\n"
        "assert d.eof and not d.unused_data, 'trailing bytes'\n"
        "print('same' if out == open(sys.argv[3], 'rb').read() else 'different')\n";
    vextest::CommandResult r =
        vextest::run({vextest::kPython, "-c", script, dir.file("seed"), dir.file("deflated"), dir.file("body")});
    EXPECT_EQ(0, r.exitCode) << r.errors;
    EXPECT_EQ("same\n", r.output);

    ReadResult a = read_all(plain), b = read_all(packed);
    EXPECT_EQ(YT_Result::End_Of_Stream, a.result);
    EXPECT_EQ(YT_Result::End_Of_Stream, b.result);
    // The 202 records are the 200 notes plus the header and the end record; the 40 are the binary
    // blocks.
    EXPECT_EQ(202u + 40u, a.records.size());
    EXPECT_EQ(a.records, without_markers(b.records));
}

TEST(Y2DCompression, LzSectionRoundTrips) {
    const std::string body = sample_body(300);
    std::vector<uint8_t> packed = write_stream(body, true, 38);
    std::string text = text_of(packed);
    // At version 38 the header is the older RVX form and the marker carries a different id from
    // the deflate section.
    EXPECT_EQ(std::string("(RVX V00.38){\0\0\0\0\x10\0", 19), text.substr(0, 19));
    EXPECT_EQ(std::string("\0}(EndOfRVX)\r\n", 14), text.substr(text.size() - 14));
    EXPECT_LT(text.size(), body.size() / 2);
    ReadResult a = read_all(write_stream(body, false, 38)), b = read_all(packed);
    EXPECT_EQ(YT_Result::End_Of_Stream, b.result);
    EXPECT_EQ(a.records, without_markers(b.records));
    // Version 0.36 and older prime the history from the table's byte 65 on;
    // the distances from the newest byte still agree with the reader.
    ReadResult c = read_all(write_stream(body, true, 36));
    EXPECT_EQ(YT_Result::End_Of_Stream, c.result);
    EXPECT_EQ(a.records.size(), without_markers(c.records).size());
}

TEST(Y2DCompression, LzTokensForLongLiteralRunsAndLongMatches) {
    std::vector<uint8_t> run = scattered_bytes(270, 7);
    std::vector<uint8_t> out = lz_output(run);
    // A run of 270 literals fits one token. The token's low nibble is 15, meaning 15 or more
    // literals, and the match nibble is 0. One extension byte adds 255, giving 15 + 255 = 270, and
    // the literals follow.
    std::vector<uint8_t> expected = {'{', 0, 0, 0, 0, 0x10, 0, 0x0F, 0xFF};
    expected.insert(expected.end(), run.begin(), run.end());
    expected.push_back(0);
    expected.push_back('}');
    EXPECT_EQ(hex(expected), hex(out));

    std::vector<uint8_t> twice = scattered_bytes(300, 11);
    twice.insert(twice.end(), twice.begin(), twice.end());
    out = lz_output(twice);
    // The 300 unique bytes become the 270-literal token above (7 + 2 + 270 bytes in) and a second
    // token for the remaining 30 literals. The 300 repeated bytes need two matches, 273 and 27
    // bytes long, since one extension byte caps a match at 18 + 255.
    size_t at = 7 + 2 + 270;
    ASSERT_GT(out.size(), at + 36);
    EXPECT_EQ(0xFF, out[at]);       // 15 literals or more, match code 15
    EXPECT_EQ(15, out[at + 1]);     // 30 literals
    EXPECT_EQ(255, out[at + 32]);   // match of 18 + 255 = 273 bytes
    EXPECT_EQ(299, out[at + 33] | (out[at + 34] << 8));  // 299 bytes back from the newest
    EXPECT_EQ(0xF0, out[at + 35]);  // the remaining 27 bytes: no literals, long match
    EXPECT_EQ(9, out[at + 36]);
}

TEST(Y2DCompression, LzHistoryStartsEmptyBefore023) {
    // Literals "(Ab)" then a match of 4 bytes at position 0.
    std::string section = std::string("\x14(Ab)\0\0\0}", 9);
    std::string early = "(RVX V00.22){" + std::string("\0\0\0\0\x10\0", 6) + section + "(EndOfRVX)";
    ReadResult r = read_all(bytes_of(early));
    EXPECT_EQ(YT_Result::End_Of_Stream, r.result);
    // The five records are the header, the marker, the literal "(Ab)", its copy and the end
    // record. Before 0.23, position 0 is the start of a history that begins empty, so the copy
    // repeats the literals exactly.
    ASSERT_EQ(5u, r.records.size());
    EXPECT_EQ(r.records[2], r.records[3]);
    EXPECT_EQ("0 28416229", r.records[2]);
    // From 0.23 on, the same position counts back from the newest byte.
    std::string later = "(RVX V00.23){" + std::string("\0\0\0\0\x10\0", 6) + section + "(EndOfRVX)";
    EXPECT_NE(YT_Result::End_Of_Stream, read_all(bytes_of(later)).result);
    // A position before the start of the history is refused.
    std::string outside = "(RVX V00.22){" + std::string("\0\0\0\0\x10\0", 6) + std::string("\x14(Ab)\x09\0\0}", 9);
    EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of(outside)).result);
}

TEST(Y2DCompression, RefusedBelowTheVersionReadersAgreeOn) {
    MemoryFile file;
    YT_Stream stream;
    open_for_writing(stream, file);
    stream.set_version(22);
    stream.compression = true;
    ASSERT_EQ(YT_Result::Ok, stream.open());
    // Opening succeeds, but the first write under compression at version 22 is refused.
    EXPECT_EQ(YT_Result::Improper_Use, stream.write_text("(Note)"));
    stream.compression = false;
    // With compression turned off, close writes a plain end record and no marker ever appears.
    EXPECT_EQ(YT_Result::Ok, stream.close());
    EXPECT_EQ("(RVX V00.22)(EndOfRVX)\r\n", text_of(file.data));
}

TEST(Y2DCompression, SecondMarkerInsideASectionIsBadData) {
    // The marker bytes are part of the body, so they end up inside the compressed section, where a
    // reader must reject them.
    std::string body = "(Note)" + std::string("{\0\0\0\0\x11\0", 7) + "(Note)";
    EXPECT_EQ(YT_Result::Bad_Data, read_all(write_stream(body, true)).result);
}

TEST(Y2DCompression, SectionWithoutItsClosingBraceIsBadData) {
    std::vector<uint8_t> packed = write_stream(sample_body(3), true);
    std::string text = text_of(packed);
    size_t brace = text.rfind("}(EndOfRVX)");
    ASSERT_NE(std::string::npos, brace);
    // Only the brace that closes the compressed section is replaced. The end record that follows
    // stays intact.
    text[brace] = ']';
    EXPECT_EQ(YT_Result::Bad_Data, read_all(bytes_of(text)).result);
}
