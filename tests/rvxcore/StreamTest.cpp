/*
 * Exercises the RVXCore streams. These are buffer and file input streams, a growable buffer output
 * stream that can chain to another output stream, file output streams over descriptors, and
 * encoding streams that turn UTF-16 into UTF-8 or escape XML before passing bytes on. Sink and
 * Source are minimal streams that record writes, flushes and their own deletion. They let the
 * tests see what a wrapping stream forwards and whether its ownership flag deletes the target.
 * Larger checks compare a file copied through a chain using cmp, and the UTF-8 encoder's output
 * against iconv.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXFileOutputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/RVXUTF8EncodingOutputStream.h"
#include "rvxcore/RVXXMLEncodingOutputStream.h"
#include "tests/rvxcore/CollectionTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;

namespace {

// An output stream that records what reaches it and whether it was deleted.
struct Sink : RVXOutputStream {
    // deleted may be null, in which case destruction is not reported anywhere.
    explicit Sink(bool* deleted = nullptr) : deleted(deleted) {}
    ~Sink() override {
        if (deleted) *deleted = true;
    }
    void flush() override { ++flushes; }
    // Records the size of each call separately, so tests can see how a buffer split its output,
    // and reports every byte as written.
    size_t write(const void* buffer, size_t bytes) override {
        bytesSeen.append(static_cast<const char*>(buffer), bytes);
        writes.push_back(bytes);
        return bytes;
    }
    std::string bytesSeen;
    std::vector<size_t> writes;
    int flushes = 0;
    bool* deleted;
};

// Fixed results (42 available, 7 read, 3 from seek) make forwarding by a wrapping stream
// recognisable; deleted must not be null, since the destructor writes through it.
struct Source : RVXInputStream {
    explicit Source(bool* deleted) : deleted(deleted) {}
    ~Source() override { *deleted = true; }
    size_t available() override { return 42; }
    size_t read(void*, size_t) override { return 7; }
    long seek(int, long) override { return 3; }
    bool* deleted;
};

TEST(RVXBufferInputStream, ReadsAndSeeksWithinTheBuffer) {
    const char data[] = "0123456789";
    RVXBufferInputStream s(data, 10);
    char out[32];
    EXPECT_EQ(s.read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(s.available(), 6u);
    EXPECT_EQ(s.read(out, 20), 6u);
    EXPECT_EQ(std::string(out, 6), "456789");
    EXPECT_EQ(s.available(), 0u);
    EXPECT_EQ(s.read(out, 20), 0u);

    // Each row gives origin, offset, the position seek must return before moving, and available()
    // afterwards. Positions are clamped to 0..10. From 6, offset -100 lands on 0 with 10
    // available. LONG_MAX from 0 lands on 10, and LONG_MIN from the start lands on 0 without
    // overflowing.
    const struct {
        int origin;
        long offset;
        long before;
        size_t available;
    } seeks[] = {
        {2, -3, 10, 3}, {0, -5, 7, 10}, {2, 5, 0, 0}, {0, 4, 10, 6}, {1, 2, 4, 4}, {1, -100, 6, 10},
        {1, LONG_MAX, 0, 0}, {0, LONG_MIN, 10, 10},
    };
    for (const auto& c : seeks) {
        EXPECT_EQ(s.seek(c.origin, c.offset), c.before) << c.origin << " " << c.offset;
        EXPECT_EQ(s.available(), c.available) << c.origin << " " << c.offset;
    }
    EXPECT_EQ(s.read(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "012");
    EXPECT_EQ(thrownMessage([&] { s.seek(3, 0); }), u"Invalid seek origin");
}

// With a stream in place of a buffer, available, read and seek go to the Source. chainInputStream
// replaces the chained stream and deletes the previous one when it was owned. A stream passed as
// not owned is never deleted, whether on rechaining or on destruction.
TEST(RVXBufferInputStream, ChainedStreamOwnership) {
    bool first = false, second = false, third = false;
    Source secondSource(&second);
    {
        RVXBufferInputStream s(new Source(&first), true);
        char out[8];
        EXPECT_EQ(s.available(), 42u);
        EXPECT_EQ(s.read(out, 8), 7u);
        EXPECT_EQ(s.seek(0, 0), 3);
        s.chainInputStream(&secondSource, false);
        EXPECT_TRUE(first);  // the owned first stream went with the chaining
    }
    EXPECT_FALSE(second);
    Source* notOwned = new Source(&third);
    { RVXBufferInputStream s(notOwned, false); }
    EXPECT_FALSE(third);
    delete notOwned;
}

// seek(2,-10) from position 30 returns 30 and lands on 90, so the next read gets 10 bytes starting
// with byte value 90; available() follows the distance to the end.
TEST(RVXFileInputStream, AvailableFollowsReadsAndSeeks) {
    vextest::ScratchDir dir;
    std::string content;
    for (int i = 0; i < 100; ++i) content += static_cast<char>(i);
    vextest::writeFile(dir.file("100"), content);
    auto* d = new RVXStreamFileDescriptor(RVXFile(dir.file("100").c_str()), u"rb");
    d->open();
    RVXFileInputStream s;
    s.attach(d, true);
    EXPECT_EQ(s.available(), 100u);
    char out[128];
    EXPECT_EQ(s.read(out, 30), 30u);
    EXPECT_EQ(s.available(), 70u);
    EXPECT_EQ(s.seek(2, -10), 30);
    EXPECT_EQ(s.available(), 10u);
    EXPECT_EQ(s.read(out, 128), 10u);
    EXPECT_EQ(out[0], 90);
    EXPECT_EQ(s.available(), 0u);
    EXPECT_EQ(s.seek(0, 0), 100);
    EXPECT_EQ(s.available(), 100u);
    EXPECT_EQ(s.seek(1, 5), 0);
    EXPECT_EQ(s.available(), 95u);

    // Past the end and before the start: available never wraps.
    s.seek(0, 250);
    EXPECT_EQ(s.available(), 0u);
    s.seek(1, -20);  // still past the end
    EXPECT_EQ(s.available(), 0u);
    EXPECT_EQ(s.read(out, 10), 0u);
    s.seek(2, 0);
    EXPECT_EQ(thrownMessage([&] { s.seek(1, -101); }), u"Failed to seek");
    EXPECT_EQ(s.available(), 0u);
}

// Without an attached descriptor, every operation throws, and attaching null is refused, for both
// the input and the output file stream.
TEST(RVXFileInputStream, WithoutADescriptor) {
    RVXFileInputStream s;
    char out[4];
    const std::function<void()> operations[] = {[&] { s.available(); }, [&] { s.read(out, 4); }, [&] { s.seek(0, 0); }};
    for (const auto& op : operations) EXPECT_EQ(thrownMessage(op), u"No file currently attached");
    EXPECT_EQ(thrownMessage([&] { s.attach(nullptr, true); }), u"No file provided");
    RVXFileOutputStream o;
    EXPECT_EQ(thrownMessage([&] { o.write(out, 4); }), u"No file currently attached");
    EXPECT_EQ(thrownMessage([&] { o.flush(); }), u"No file currently attached");
    EXPECT_EQ(thrownMessage([&] { o.attach(nullptr, true); }), u"No file provided");
}

// Initial size 4 with 0 as the second argument still grows to hold 3010 bytes. buffer(&copy)
// returns the byte count and stores a new allocation that the caller frees with operator delete;
// when the stream is empty, it stores null.
TEST(RVXBufferOutputStream, GrowsGeometricallyAndCopiesOut) {
    RVXBufferOutputStream s(4, 0);
    void* copy = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.buffer(&copy), 0u);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(s.write("0123456789", 10), 10u);
    EXPECT_EQ(s.bytes(), 10u);
    EXPECT_EQ(s.buffer(&copy), 10u);
    EXPECT_EQ(std::string(static_cast<char*>(copy), 10), "0123456789");
    ::operator delete(copy);
    EXPECT_EQ(std::string(static_cast<const char*>(s.data()), 10), "0123456789");
    std::string expected = "0123456789";
    for (int i = 0; i < 1000; ++i) {
        s.write("abc", 3);
        expected += "abc";
    }
    EXPECT_EQ(std::string(static_cast<const char*>(s.data()), s.bytes()), expected);
    s.flush();  // no chained stream: nothing happens
    EXPECT_EQ(s.bytes(), expected.size());
    EXPECT_EQ(thrownMessage([&] { s.buffer(nullptr); }), u"No buffer provided");
}

TEST(RVXBufferOutputStream, MaximumAndMissingInitialSize) {
    RVXBufferOutputStream bounded(4, 8);
    bounded.write("ab", 2);
    // The refused write leaves the two stored bytes untouched, and a later write that fits still
    // succeeds.
    EXPECT_EQ(thrownMessage([&] { bounded.write("cdefg", 5); }), u"Cannot resize stream buffer - exceeded requested maximum");
    EXPECT_EQ(bounded.bytes(), 2u);
    EXPECT_EQ(std::string(static_cast<const char*>(bounded.data()), 2), "ab");
    EXPECT_EQ(bounded.write("cd", 2), 2u);

    // With initial size 0 there is no buffer at all, and the first write throws.
    RVXBufferOutputStream none(0, 0);
    EXPECT_EQ(thrownMessage([&] { none.write("a", 1); }), u"No buffer provided");
}

// With block 16, a write that no longer fits pushes the held bytes on first, so the second
// ten-byte write sends the first ten. flush passes the rest and flushes the sink once. A 100-byte
// write is held by growing the buffer, and bytes still held at destruction are never sent, leaving
// 20+100+1 = 121.
TEST(RVXBufferOutputStream, ChainedBufferPassesBytesOnOverflowAndFlush) {
    Sink sink;
    bool deleted = false;
    {
        RVXBufferOutputStream s(&sink, false, 16);
        s.write("AAAAAAAAAA", 10);
        EXPECT_EQ(sink.bytesSeen, "");
        s.write("BBBBBBBBBB", 10);
        EXPECT_EQ(sink.bytesSeen, "AAAAAAAAAA");
        s.flush();
        EXPECT_EQ(sink.bytesSeen, "AAAAAAAAAABBBBBBBBBB");
        EXPECT_EQ(sink.flushes, 1);
        std::string big(100, 'C');
        s.write(big.data(), big.size());  // held by growing
        EXPECT_EQ(sink.bytesSeen.size(), 20u);
        s.write("D", 1);
        EXPECT_EQ(sink.bytesSeen.size(), 20u);
        s.flush();
        EXPECT_EQ(sink.bytesSeen, "AAAAAAAAAABBBBBBBBBB" + big + "D");
        s.write("lost", 4);  // destroyed without flush
    }
    EXPECT_EQ(sink.bytesSeen.size(), 121u);
    { RVXBufferOutputStream owner(new Sink(&deleted), true, 16); }
    EXPECT_TRUE(deleted);
}

// Copies a file through a file input stream, a chained buffer with a small
// block and a file output stream.
void copyThroughStreams(const std::string& from, const std::string& to, size_t block) {
    RVXFileInputStream in;
    auto* source = new RVXStreamFileDescriptor(RVXFile(from.c_str()), u"rb");
    source->open();
    in.attach(source, true);
    auto* file = new RVXFileOutputStream;
    auto* target = new RVXStreamFileDescriptor(RVXFile(to.c_str()), u"wb");
    target->open();
    file->attach(target, true);
    RVXBufferOutputStream buffer(file, true, block);
    std::vector<char> chunk(block * 3 / 2 + 1);
    std::mt19937 rng(5);
    while (in.available()) {
        size_t n = in.read(chunk.data(), 1 + rng() % chunk.size());
        buffer.write(chunk.data(), n);
    }
    buffer.flush();
    file->close();
}

TEST(RVXStreams, FileCopiedThroughChainedBufferIsIdentical) {
    if (!vextest::requireTool("cmp")) return;
    vextest::ScratchDir dir;
    const size_t block = 64;
    std::mt19937 rng(17);
    // Sizes cover empty, below, at and just past one block, and 3 MiB plus 17 bytes, so the tail
    // is not block aligned.
    for (size_t size : {size_t(0), size_t(1), block - 1, block, block + 1, size_t(3 << 20) + 17}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(rng());
        std::string from = dir.file("in" + std::to_string(size)), to = dir.file("out" + std::to_string(size));
        vextest::writeFile(from, data);
        copyThroughStreams(from, to, block);
        vextest::CommandResult r = vextest::run({"cmp", from, to});
        EXPECT_EQ(r.exitCode, 0) << size << ": " << r.output << r.errors;
    }
}

// write takes a byte count: 4 bytes are the two units é and A, and the return is the 3 UTF-8 bytes
// produced, not the 4 consumed.
TEST(RVXUTF8EncodingOutputStream, PassesOnUTF8) {
    Sink sink;
    RVXUTF8EncodingOutputStream s(&sink, false);
    EXPECT_EQ(s.write(u"\u00E9A", 4), 3u);
    EXPECT_EQ(sink.bytesSeen, "\xC3\xA9"
                              "A");
    s.flush();
    EXPECT_EQ(sink.flushes, 1);
}

// Random text from eight sample characters, including two outside the BMP that are stored as
// surrogate pairs, is encoded twice. iconv encodes it from little-endian UTF-16, and the stream
// encodes it in writes of 1 to 7 units that often split a pair. The bytes and the summed return
// values must match iconv.
TEST(RVXUTF8EncodingOutputStream, EqualsIconvAlsoWhenWritesCutPairs) {
    if (!vextest::requireTool("iconv")) return;
    std::u16string text;
    std::mt19937 rng(3);
    const char32_t samples[] = {U'a', U'<', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U00010000', U'\uFFFD', U'\u07FF'};
    for (int i = 0; i < 5000; ++i) {
        char32_t c = samples[rng() % 8];
        if (c >= 0x10000) {
            // For U+1F600, c-0x10000 is 0xF600, which gives the high unit 0xD800+0x3D = 0xD83D and
            // the low unit 0xDC00+0x200 = 0xDE00.
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
    }
    std::string le;
    for (char16_t c : text) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
    }
    vextest::CommandResult r = vextest::run({"iconv", "-f", "UTF-16LE", "-t", "UTF-8"}, le);
    ASSERT_EQ(r.exitCode, 0) << r.errors;

    Sink sink;
    RVXUTF8EncodingOutputStream s(&sink, false);
    size_t reported = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = std::min<size_t>(1 + rng() % 7, text.size() - i);
        reported += s.write(text.data() + i, n * 2);
        i += n;
    }
    EXPECT_EQ(sink.bytesSeen, r.output);
    EXPECT_EQ(reported, r.output.size());
}

// In wide mode, the 6-byte a&b becomes a&amp;b in UTF-16, 14 bytes, and the return counts output
// bytes. In byte mode, < and > are escaped, UTF-8 bytes pass through, and zero bytes are dropped,
// so four input bytes give one. A surrogate pair split across two writes still comes out whole.
TEST(RVXXMLEncodingOutputStream, EscapesWideAndByteText) {
    Sink wideSink;
    RVXXMLEncodingOutputStream wide(&wideSink, false, true);
    EXPECT_EQ(wide.write(u"a&b", 6), 14u);
    EXPECT_EQ(wideSink.bytesSeen, std::string(reinterpret_cast<const char*>(u"a&amp;b"), 14));

    Sink byteSink;
    RVXXMLEncodingOutputStream bytes(&byteSink, false, false);
    EXPECT_EQ(bytes.write("<\xC3\xA9>", 4), 10u);
    EXPECT_EQ(bytes.write(std::string("\0\0\0x", 4).data(), 4), 1u);  // zeros dropped
    EXPECT_EQ(byteSink.bytesSeen, "&lt;\xC3\xA9&gt;x");

    // A pair cut by the write boundary stays a pair.
    Sink pairSink;
    RVXXMLEncodingOutputStream pair(&pairSink, false, true);
    const std::u16string smile = u"\U0001F600";
    pair.write(smile.data(), 2);
    pair.write(smile.data() + 1, 2);
    EXPECT_EQ(pairSink.bytesSeen, std::string(reinterpret_cast<const char*>(smile.data()), 4));
}

// Without a target, write and flush each throw. attach replaces the target and deletes the old one
// because it was owned. The new one is attached unowned, so it survives the stream and holds the
// UTF-8 bytes.
TEST(RVXEncodingOutputStreams, TargetsAndOwnership) {
    RVXUTF8EncodingOutputStream utf8(nullptr, false);
    RVXXMLEncodingOutputStream xml(nullptr, false, true);
    EXPECT_EQ(thrownMessage([&] { utf8.write(u"a", 2); }), u"No stream to write to");
    EXPECT_EQ(thrownMessage([&] { utf8.flush(); }), u"No stream to flush");
    EXPECT_EQ(thrownMessage([&] { xml.write(u"a", 2); }), u"No stream to write to");
    EXPECT_EQ(thrownMessage([&] { xml.flush(); }), u"No stream to flush");

    bool firstDeleted = false, secondDeleted = false;
    auto* second = new Sink(&secondDeleted);
    {
        RVXUTF8EncodingOutputStream s(new Sink(&firstDeleted), true);
        s.attach(second, false);
        EXPECT_TRUE(firstDeleted);
        s.write(u"x", 2);
    }
    EXPECT_FALSE(secondDeleted);
    EXPECT_EQ(second->bytesSeen, "x");
    delete second;
}

}  // namespace
