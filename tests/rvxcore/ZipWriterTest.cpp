/*
 * Checks the ZIP writer by writing archives into memory or into counting sinks, then reading their
 * bytes back at fixed format offsets: package header, local headers, data descriptors, central
 * directory and end record. Entry bodies are decrypted with the same key routines the writer uses.
 * They are then either inflated with zlib or compared byte for byte with zlib's streamed deflate
 * and libdeflate's one-shot deflate, which shows which path the writer took. The clock, random
 * source and whole-entry limit hooks are swapped in around tests and restored afterwards. Further
 * tests push the limits: 65535 entries, 4 GiB sizes and offsets, bad parameters, a failing random
 * source and outputs that fail at each stage.
 */
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/zip/Zip.h"
#include "rvxcore/zip/ZipCrypt.h"
#include "tests/rvxcore/ZipTestSupport.h"
#include "tests/testlib/TestSupport.h"

using namespace RVXCore;
using namespace ziptest;

namespace {

// Raw deflate of DATA as zlib streams it: level 9, window bits -15, memory
// level 8.
std::vector<uint8_t> zlibDeflate(const std::string& data) {
    z_stream s{};
    // Negative window bits give raw deflate with no zlib header or checksum, which is how ZIP
    // stores entry data.
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound sizes the buffer so one Z_FINISH call always completes the stream.
    std::vector<uint8_t> out(deflateBound(&s, data.size()));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Raw deflate of DATA in one call of libdeflate at LEVEL.
std::vector<uint8_t> libdeflateDeflate(const std::string& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
    // The call returns the number of bytes written, and the vector is trimmed to that count.
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Raw inflate of a whole deflate stream; a stream that does not end where
// its bytes do gives a marker text.
std::string rawInflate(const std::vector<uint8_t>& deflated) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    std::string out;
    char piece[16384];
    s.next_in = const_cast<Bytef*>(deflated.data());
    s.avail_in = static_cast<uInt>(deflated.size());
    int z = Z_OK;
    // Loops while inflate makes progress; Z_STREAM_END, a data error or Z_BUF_ERROR on a truncated
    // stream ends the loop.
    while (z == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(piece);
        s.avail_out = sizeof piece;
        z = inflate(&s, Z_NO_FLUSH);
        out.append(piece, sizeof piece - s.avail_out);
    }
    // Input left over after the end block also counts as failure, so trailing bytes are caught as
    // well as a short stream.
    bool whole = z == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    return whole ? out : "<not one whole deflate stream>";
}

// Decrypts an entry's data with PASSWORD and drops its encryption header.
std::vector<uint8_t> decrypt(std::vector<uint8_t> data, const std::string& password) {
    ZipCryptKeys keys;
    zipCrypt_InitKeys(reinterpret_cast<const uint8_t*>(password.data()), password.size(), keys);
    for (uint8_t& b : data) {
        // Traditional ZIP decryption XORs each byte with the key stream and then updates the keys
        // with the decrypted byte, so the two calls must stay in this order.
        b ^= zipCrypt_StreamByte(keys);
        zipCrypt_UpdateKeys(keys, b);
    }
    // The first 12 decrypted bytes are the encryption header; min keeps inputs shorter than 12
    // from erasing past the end.
    data.erase(data.begin(), data.begin() + std::min<size_t>(12, data.size()));
    return data;
}

// Sets the whole-entry limit for the lifetime of the object.
class WholeEntryLimit {
public:
    // zipSetWholeEntryLimit returns the limit it replaces, and the destructor restores it.
    explicit WholeEntryLimit(size_t bytes) : previous_(zipSetWholeEntryLimit(bytes)) {}
    ~WholeEntryLimit() { zipSetWholeEntryLimit(previous_); }

private:
    size_t previous_;
};

uint32_t crcOf(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

TEST(ZipWriter, PackageHeaderIsTwelveBytesAndRefusesVersionsAbove99) {
    // Each part of the version accepts 0 to 99 and prints as two digits; 100 in either part, or a
    // negative major, is refused.
    const struct {
        int major, minor;
        const char* header;
    } cases[] = {{6, 0, "(RVX V06.00)"}, {6, 1, "(RVX V06.01)"}, {0, 0, "(RVX V00.00)"}, {99, 99, "(RVX V99.99)"},
                 {100, 0, nullptr},      {6, 100, nullptr},      {-1, 0, nullptr}};
    for (const auto& c : cases) {
        char header[13] = {};
        bool ok = zipFormatPackageHeader(c.major, c.minor, header);
        EXPECT_EQ(ok, c.header != nullptr) << c.major << "." << c.minor;
        if (c.header) {
            EXPECT_STREQ(header, c.header);
        }
    }
}

TEST(ZipWriter, OffsetsCountThePackageHeader) {
    FixedSeams seams;
    std::vector<uint8_t> zip = writeArchive({{"manifest.xml", "<manifest/>"}}, "");
    ASSERT_GT(zip.size(), 12u);
    EXPECT_EQ(std::string(zip.begin(), zip.begin() + 12), "(RVX V06.01)");
    EXPECT_EQ(le32(zip, 12), 0x04034B50u);  // first local header right behind the header

    // With no archive comment, the end of central directory record is the last 22 bytes.
    size_t end = zip.size() - 22;
    ASSERT_EQ(le32(zip, end), 0x06054B50u);
    // The end record holds the central directory size at +12 and its offset at +16, so the
    // directory must end exactly where the end record starts.
    uint32_t cdSize = le32(zip, end + 12), cdOffset = le32(zip, end + 16);
    EXPECT_EQ(cdOffset + cdSize, end);
    EXPECT_EQ(le32(zip, cdOffset), 0x02014B50u);
    EXPECT_EQ(le32(zip, cdOffset + 42), 12u);  // local header offset counts the header
}

TEST(ZipWriter, ArchiveWithoutEntriesIsHeaderAndEndRecord) {
    std::vector<uint8_t> zip = writeArchive({}, "");
    // Header 12 + end record 22 = 34 bytes, with no local headers and no central directory.
    ASSERT_EQ(zip.size(), 12u + 22u);
    EXPECT_EQ(le32(zip, 12), 0x06054B50u);
    // The entry count on this disk (+8) and the total entry count (+10) are both 0.
    EXPECT_EQ(le16(zip, 12 + 8), 0u);
    EXPECT_EQ(le16(zip, 12 + 10), 0u);
    EXPECT_EQ(le32(zip, 12 + 12), 0u);
    // The central directory offset still points just past the package header, at 12.
    EXPECT_EQ(le32(zip, 12 + 16), 12u);
}

// Layout of one entry, with and without password, with and without data.
TEST(ZipWriter, EntryLayoutFollowsItsFlags) {
    FixedSeams seams;
    const std::string text = sampleText(40000);
    const struct {
        std::string name, data, password;
    } cases[] = {{"a.xml", text, ""}, {"a.xml", text, "pw"}, {"empty", "", ""}, {"empty", "", "pw"}, {"", "x", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.password);
        std::vector<uint8_t> zip = writeArchive({{c.name, c.data}}, c.password);
        const bool encrypted = !c.password.empty();
        // An empty name is stored as "-".
        const std::string stored = c.name.empty() ? "-" : c.name;
        const size_t local = 12;
        // The local header has 30 fixed bytes followed by the name and no extra field, so the
        // entry data starts right after the name.
        const size_t data = local + 30 + stored.size();
        // The compressed size at +18 includes the 12-byte encryption header when a password is
        // set.
        const uint32_t compressed = le32(zip, local + 18);
        ASSERT_LE(data + compressed, zip.size());
        std::vector<uint8_t> body(zip.begin() + data, zip.begin() + data + compressed);
        if (encrypted) body = decrypt(body, c.password);
        EXPECT_EQ(rawInflate(body), c.data);
        // An empty deflate stream is 2 bytes; encryption adds its 12-byte header, giving 14.
        if (c.data.empty()) {
            EXPECT_EQ(compressed, encrypted ? 14u : 2u);  // the end block alone
        }

        EXPECT_EQ(le16(zip, local + 4), 20u);
        // Flag bit 1 marks maximum compression; encrypted entries add bit 0 (encrypted) and bit 3
        // (data descriptor follows), giving 0x000B.
        EXPECT_EQ(le16(zip, local + 6), encrypted ? 0x000Bu : 0x0002u);
        EXPECT_EQ(le16(zip, local + 8), 8u);
        EXPECT_EQ(le32(zip, local + 14), crcOf(c.data));
        EXPECT_EQ(le32(zip, local + 22), c.data.size());
        EXPECT_EQ(le16(zip, local + 26), stored.size());
        EXPECT_EQ(std::string(zip.begin() + local + 30, zip.begin() + local + 30 + stored.size()), stored);

        const size_t after = data + compressed;
        // Only encrypted entries are followed by the 16-byte data descriptor: signature, CRC,
        // compressed size and uncompressed size.
        const size_t cd = after + (encrypted ? 16 : 0);
        if (encrypted) {
            EXPECT_EQ(le32(zip, after), 0x08074B50u);
            EXPECT_EQ(le32(zip, after + 4), crcOf(c.data));
            EXPECT_EQ(le32(zip, after + 8), compressed);
            EXPECT_EQ(le32(zip, after + 12), c.data.size());
        }
        ASSERT_EQ(le32(zip, cd), 0x02014B50u);
        EXPECT_EQ(le16(zip, cd + 4), 20u);
        EXPECT_EQ(le16(zip, cd + 8), le16(zip, local + 6));
        EXPECT_EQ(le32(zip, cd + 12), le32(zip, local + 10));  // DOS time and date
        EXPECT_EQ(le32(zip, cd + 16), crcOf(c.data));
        EXPECT_EQ(le32(zip, cd + 20), compressed);
        EXPECT_EQ(le32(zip, cd + 24), c.data.size());
        // External attributes 0x20 is the DOS archive bit.
        EXPECT_EQ(le32(zip, cd + 38), 0x20u);
        EXPECT_EQ(le32(zip, cd + 42), 12u);
        // 46 fixed central directory bytes, then the name, then the 22-byte end record account for
        // the whole file, so no extra fields or comments are written.
        EXPECT_EQ(zip.size(), cd + 46 + stored.size() + 22);
    }
}

// A deflated entry is gathered and compressed whole by libdeflate when it
// closes. Tiny entries go through zlib, and so does an entry that passes the
// whole-entry limit: what it gathered streams first, then the rest, so the
// bytes are zlib's deflate of the whole data. unzip and python's zipfile read
// both kinds, with and without a password.
TEST(ZipWriter, EntriesAreDeflatedWholeOrStreamedPastTheLimit) {
    if (!vextest::requireTool("unzip")) return;
    // With the limit at 1000, a 1000-byte entry is still gathered whole, while the crossing case
    // passes the limit on its second 700-byte write (1400 bytes).
    WholeEntryLimit limit(1000);
    const std::string text = sampleText(40000);
    const struct {
        const char* name;
        std::string data;
        size_t piece;  // bytes per write
        bool whole;
    } cases[] = {
        {"tiny", "a short entry", 16384, false},
        {"at-the-limit", text.substr(0, 1000), 300, true},
        {"past-the-limit", text, 16384, false},
        {"crossing-the-limit", text.substr(0, 5000), 700, false},
        {"noise", sampleNoise(900), 100, true},
    };
    vextest::ScratchDir dir;
    // Each pass writes the five entries into an archive with no package header, so the first local
    // header sits at offset 0.
    for (const std::string password : {"", "pw"}) {
        SCOPED_TRACE(password);
        std::vector<uint8_t> zip;
        ZipArchive* archive = zipCreateArchiveOn(new MemoryOutput(&zip), nullptr, 0);
        for (const auto& c : cases) {
            ASSERT_EQ(zipOpenEntryUTF8(archive, c.name, std::strlen(c.name), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                       0, 8, 9, password.data(), password.size()),
                      ZIP_OK);
            // Writes PIECE bytes at a time, with a shorter last piece, so some entries cross the
            // limit partway through.
            for (size_t at = 0; at < c.data.size(); at += c.piece)
                ASSERT_EQ(zipWriteEntryData(archive, c.data.data() + at, std::min(c.piece, c.data.size() - at)),
                          ZIP_OK);
            ASSERT_EQ(zipCloseEntry(archive), ZIP_OK);
        }
        ASSERT_EQ(zipCloseArchive(archive, nullptr), ZIP_OK);

        size_t local = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(le32(zip, local), 0x04034B50u);
            const size_t data = local + 30 + le16(zip, local + 26);
            const uint32_t compressed = le32(zip, local + 18);
            ASSERT_LE(data + compressed, zip.size());
            std::vector<uint8_t> body(zip.begin() + data, zip.begin() + data + compressed);
            if (!password.empty()) body = decrypt(body, password);
            // Gathered entries must match libdeflate at level 7 even though level 9 was passed,
            // and streamed ones must match zlib's single level-9 stream; this is what tells the
            // two paths apart.
            EXPECT_EQ(body, c.whole ? libdeflateDeflate(c.data, 7) : zlibDeflate(c.data));
            // The next local header follows the data, plus the 16-byte data descriptor when the
            // entry is encrypted.
            local = data + compressed + (password.empty() ? 0 : 16);
        }

        const std::string path = dir.file(password.empty() ? "plain.zip" : "locked.zip");
        vextest::writeFile(path, zip.data(), zip.size());
        std::vector<std::string> unzip = {"unzip", "-t", path};
        // -P passes the password on the command line, and -t tests every entry without extracting
        // it.
        if (!password.empty()) unzip = {"unzip", "-P", password, "-t", path};
        const vextest::CommandResult tested = vextest::run(unzip);
        EXPECT_EQ(tested.exitCode, 0) << tested.output << tested.errors;
        // An empty password becomes None; testzip prints None when every CRC matches, and the
        // second number is the total of all entry sizes.
        const vextest::CommandResult py = vextest::run(
            {vextest::kPython, "-c",
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "z.setpassword(sys.argv[2].encode() or None)\n"
             "print(z.testzip(), sum(len(z.read(i)) for i in z.infolist()))\n",
             path, password});
        size_t total = 0;
        for (const auto& c : cases) total += c.data.size();
        EXPECT_EQ(py.output, "None " + std::to_string(total) + "\n") << py.errors;
    }
}

TEST(ZipWriter, EncryptionHeaderEndsWithTheHighByteOfTheDosTime) {
    FixedSeams seams;
    std::vector<uint8_t> zip = writeArchive({{"a", "abc"}}, "secret");
    ZipCryptKeys keys;
    zipCrypt_InitKeys(reinterpret_cast<const uint8_t*>("secret"), 6, keys);
    uint8_t header[12];
    for (int i = 0; i < 12; ++i) {
        // The data begins at 12 + 31: 30 fixed local header bytes plus the one-letter name "a".
        header[i] = zip[12 + 31 + i] ^ zipCrypt_StreamByte(keys);
        zipCrypt_UpdateKeys(keys, header[i]);
    }
    uint8_t random[10];
    fixedRandom(random, 10);
    // The first 10 header bytes come straight from the random source, which gives A0 through A9
    // here.
    EXPECT_TRUE(std::equal(random, random + 10, header));
    // The DOS time sits at +10 of the local header; the header's last two bytes are its low byte
    // and then its high byte.
    const uint16_t dosTime = le16(zip, 12 + 10);
    EXPECT_EQ(header[10], dosTime & 0xFF);
    EXPECT_EQ(header[11], dosTime >> 8);
}

TEST(ZipWriter, DosDateTimeFromBrokenDownTime) {
    // Years may be tm offsets from 1900 or full years, and are stored counted from 1980, so 126
    // and 2026 both give 46 and 80 gives 0. Months are 0-based and stored plus one (11 gives 12),
    // and seconds are stored halved (44 gives 22, 1 gives 0).
    const struct {
        int year, month, day, hour, minute, second;
        uint32_t dos;
    } cases[] = {
        {126, 11, 14, 6, 30, 44, (46u << 25) | (12u << 21) | (14u << 16) | (6u << 11) | (30u << 5) | 22u},
        {2026, 11, 14, 6, 30, 44, (46u << 25) | (12u << 21) | (14u << 16) | (6u << 11) | (30u << 5) | 22u},
        {1980, 0, 1, 0, 0, 0, (1u << 21) | (1u << 16)},
        {80, 0, 1, 0, 0, 1, (1u << 21) | (1u << 16)},
        {1979, 0, 1, 0, 0, 0, (1u << 21) | (1u << 16)},  // before 1980 is held at 1980
        {2200, 0, 1, 0, 0, 0, (127u << 25) | (1u << 21) | (1u << 16)},  // past 2107 is held at 2107
    };
    for (const auto& c : cases) {
        ZipEntryTime t;
        t.year = c.year;
        t.month = c.month;
        t.day = c.day;
        t.hour = c.hour;
        t.minute = c.minute;
        t.second = c.second;
        EXPECT_EQ(zipLocal_DosDateTime(t), c.dos) << c.year;
    }
}

TEST(ZipWriter, GoldenArchivesAreByteIdentical) {
    FixedSeams seams;
    // Names with backslashes, incompressible data and an empty entry all feed into the golden
    // bytes.
    const std::vector<EntrySpec> entries = {{"manifest.xml", sampleText(3000)},
                                            {"com.norvalen.rvx.eSheet_x\\descriptor.xml", sampleText(700)},
                                            {"com.norvalen.rvx.eSheet_x\\thumb.jpg", sampleNoise(2000)},
                                            {"empty", ""}};
    const struct {
        const char* fixture;
        const char* password;
    } cases[] = {{"zip/golden-plain.rvx", ""}, {"zip/golden-encrypted.rvx", "secret"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> zip = writeArchive(entries, c.password);
        std::vector<uint8_t> golden;
        try {
            // A missing fixture leaves GOLDEN empty, so the comparison fails and the bytes written
            // now are saved for inspection.
            golden = vextest::readFile(vextest::dataPath(c.fixture));
        } catch (const std::exception&) {
        }
        if (zip != golden) {
            // substr(4) drops the "zip/" prefix, so the file is saved as golden-plain.rvx.actual
            // or golden-encrypted.rvx.actual in the binary directory.
            std::string actual = std::string(VEX_BINARY_DIR) + "/" + std::string(c.fixture).substr(4) + ".actual";
            vextest::writeFile(actual, zip.data(), zip.size());
            ADD_FAILURE() << c.fixture << " differs; the archive written now is " << actual;
        }
    }
}

TEST(ZipWriter, OpeningAnEntryClosesTheOpenOneAndGivesANewSerial) {
    std::vector<uint8_t> bytes;
    ZipArchive* archive = zipCreateArchiveOn(new MemoryOutput(&bytes), nullptr, 0);
    // Serial 0 means no entry is open.
    EXPECT_EQ(zipOpenEntrySerial(archive), 0u);
    ASSERT_EQ(zipOpenEntryUTF8(archive, "a", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 8, 9, nullptr, 0), ZIP_OK);
    uint32_t first = zipOpenEntrySerial(archive);
    EXPECT_NE(first, 0u);
    ASSERT_EQ(zipWriteEntryData(archive, "aaa", 3), ZIP_OK);
    // Opening "b" while "a" is open closes "a" first, so both entries end up in the archive.
    ASSERT_EQ(zipOpenEntryUTF8(archive, "b", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 8, 9, nullptr, 0), ZIP_OK);
    uint32_t second = zipOpenEntrySerial(archive);
    EXPECT_NE(second, first);
    EXPECT_EQ(zipCloseEntry(archive), ZIP_OK);
    EXPECT_EQ(zipOpenEntrySerial(archive), 0u);
    // With no entry open, both closing an entry and writing data are refused.
    EXPECT_EQ(zipCloseEntry(archive), ZIP_PARAMERROR);
    EXPECT_EQ(zipWriteEntryData(archive, "x", 1), ZIP_PARAMERROR);
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_OK);
    // The end record's total entry count at +10 counts both entries.
    EXPECT_EQ(le16(bytes, bytes.size() - 22 + 10), 2u);
}

TEST(ZipWriter, BadParametersAreRefused) {
    std::vector<uint8_t> bytes;
    ZipArchive* archive = zipCreateArchiveOn(new MemoryOutput(&bytes), nullptr, 0);
    const std::string longName(4096, 'n');
    // Each call changes one argument of an otherwise valid open: a null archive, method 12, a
    // 4096-byte name and level 42.
    EXPECT_EQ(zipOpenEntryUTF8(nullptr, "a", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 8, 9, nullptr, 0),
              ZIP_PARAMERROR);
    EXPECT_EQ(zipOpenEntryUTF8(archive, "a", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 12, 9, nullptr, 0),
              ZIP_PARAMERROR);
    EXPECT_EQ(zipOpenEntryUTF8(archive, longName.data(), longName.size(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                               0, 8, 9, nullptr, 0),
              ZIP_PARAMERROR);
    EXPECT_EQ(zipOpenEntryUTF8(archive, "a", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 8, 42, nullptr, 0),
              ZIP_PARAMERROR);
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_OK);
    // With no package header, the 22-byte end record is the whole file.
    EXPECT_EQ(bytes.size(), 22u);  // nothing but the end record was written
}

TEST(ZipWriter, RandomSourceFailureRefusesTheEncryptedEntry) {
    // The captureless lambda converts to the function pointer type; it fails every request.
    ZipRandomSource previous = zipSetRandomSource([](uint8_t*, size_t) { return false; });
    std::vector<uint8_t> bytes;
    ZipArchive* archive = zipCreateArchiveOn(new MemoryOutput(&bytes), nullptr, 0);
    EXPECT_EQ(zipOpenEntryUTF8(archive, "a", 1, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 8, 9, "pw", 2),
              ZIP_NORANDOM);
    // After the refused open, closing the archive no longer reports success.
    EXPECT_NE(zipCloseArchive(archive, nullptr), ZIP_OK);
    zipSetRandomSource(previous);
}

namespace {

// Discards the bytes and keeps only the position, which starts at BASE.
class CountingOutput : public RVXFileDescriptor {
public:
    // Starting at BASE lets a test reach offsets near 4 GiB without writing that many bytes.
    explicit CountingOutput(long base) : RVXFileDescriptor(RVXFile("counting")), pos_(base), end_(base) {}
    void open() override {}
    size_t size() override { return 0; }
    void flush() override {}
    size_t write(const void*, size_t n) override {
        pos_ += static_cast<long>(n);
        end_ = std::max(end_, pos_);
        return n;
    }
    long seek(int origin, long offset) override {
        long before = pos_;
        // End-relative seeks count from the highest position written, since nothing is stored.
        pos_ = (origin == 0 ? 0 : origin == 1 ? pos_ : end_) + offset;
        return before;
    }
    void close() override {}

private:
    long pos_, end_;
};

int openStored(ZipArchive* archive, const char* name) {
    // Method 0 with level 0 stores entries uncompressed, so the entry size equals the bytes
    // written.
    return zipOpenEntryUTF8(archive, name, std::strlen(name), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                            nullptr, 0);
}

}  // namespace

TEST(ZipWriter, EntryCountStopsAt65535) {
    ZipArchive* archive = zipCreateArchiveOn(new CountingOutput(0), nullptr, 0);
    // Each open closes the entry before it, so after the loop 65535 entries exist and the last one
    // is still open.
    for (int i = 0; i < 65535; ++i) ASSERT_EQ(openStored(archive, "e"), ZIP_OK) << i;
    EXPECT_EQ(zipCloseEntry(archive), ZIP_OK);
    // A 65536th entry would not fit the 16-bit entry counts in the end record.
    EXPECT_EQ(openStored(archive, "one too many"), ZIP_TOOLARGE);
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_OK);  // the 65535 entries still make an archive
}

TEST(ZipWriter, OffsetsPast4GiBFailInsteadOfWrapping) {
    // 0xFFFFFF00 is 256 bytes below 4 GiB: the first local header still fits, but its 1000 data
    // bytes carry the position past 2^32.
    ZipArchive* archive = zipCreateArchiveOn(new CountingOutput(0xFFFFFF00L), nullptr, 0);
    ASSERT_EQ(openStored(archive, "last"), ZIP_OK);
    std::string data(1000, 'd');
    EXPECT_EQ(zipWriteEntryData(archive, data.data(), data.size()), ZIP_OK);
    EXPECT_EQ(zipCloseEntry(archive), ZIP_OK);
    EXPECT_EQ(openStored(archive, "beyond"), ZIP_TOOLARGE);
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_TOOLARGE);  // the central directory would start past 4 GiB
}

TEST(ZipWriter, EntrySizesPast4GiBFailInsteadOfWrapping) {
    ZipArchive* archive = zipCreateArchiveOn(new CountingOutput(0), nullptr, 0);
    ASSERT_EQ(openStored(archive, "big"), ZIP_OK);
    // 64 MiB blocks; the 5 GiB bound ends the loop even if no write is refused.
    std::vector<uint8_t> block(64u << 20);
    int result = ZIP_OK;
    uint64_t written = 0;
    while (result == ZIP_OK && written < (5ull << 30)) {
        result = zipWriteEntryData(archive, block.data(), block.size());
        if (result == ZIP_OK) written += block.size();
    }
    EXPECT_EQ(result, ZIP_TOOLARGE);
    // 63 blocks (4 GiB - 64 MiB) are accepted; the 64th would bring the size to exactly 2^32,
    // which does not fit a 32-bit size field.
    EXPECT_EQ(written, (4ull << 30) - block.size()) << "the block that reaches 4 GiB is refused";
    EXPECT_EQ(zipCloseEntry(archive), ZIP_PARAMERROR);  // the failure ended the entry
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_BROKEN);
}

namespace {

// A file that fails after LIMIT bytes: by a short write, or by throwing as a
// file descriptor does.
class FailingOutput : public MemoryOutput {
public:
    FailingOutput(std::vector<uint8_t>* bytes, size_t limit, bool throws)
        : MemoryOutput(bytes), limit_(limit), throws_(throws) {}
    size_t write(const void* buffer, size_t n) override {
        // A write that would cross LIMIT fails as a whole, with none of its bytes kept, and total_
        // counts only accepted bytes.
        if (total_ + n > limit_) {
            if (throws_) RVX_THROW(RVXIOException, u"File write error", "RVXCore::RVXStreamFileDescriptor::write");
            return 0;
        }
        total_ += n;
        return MemoryOutput::write(buffer, n);
    }

private:
    size_t limit_, total_ = 0;
    bool throws_;
};

}  // namespace

// The disk fills at every stage of the archive: each failure is reported and
// the archive can still be closed (reporting failure) without leaks.
TEST(ZipWriter, WriteFailuresAreReportedAtEveryStage) {
    const std::string data = sampleNoise(100000);
    size_t full = 0;
    {
        FixedSeams seams;
        // A reference run with the same entries, password and header version gives the full
        // archive length, and the limits below are placed from it.
        full = writeArchive({{"first", data}, {"second", data}}, "pw", 6, 0).size();
    }
    // Limits inside the header, a local header, the data, a data descriptor,
    // the second entry, the central directory and the end record.
    const size_t half = full / 2;
    const size_t limits[] = {0, 11, 20, 60, 20000, half - 40, half - 5, half + 40, full - 60, full - 1};
    for (bool throws : {false, true}) {
        for (size_t limit : limits) {
            SCOPED_TRACE(std::to_string(limit) + (throws ? " throws" : " short"));
            std::vector<uint8_t> bytes;
            char header[13];
            zipFormatPackageHeader(6, 0, header);
            int failures = 0;
            ZipArchive* archive = nullptr;
            try {
                archive = zipCreateArchiveOn(new FailingOutput(&bytes, limit, throws), header, 12);
            } catch (const RVXIOException&) {
                ++failures;
            }
            if (!archive) {
                // A short write makes creation return null with no exception, while a throw is
                // caught and counted once, so failures + 1 is 1 or 2.
                EXPECT_EQ(failures + 1, throws ? 2 : 1);
                // Only limits inside the 12-byte package header can make creation fail.
                EXPECT_LT(limit, 12u);
                continue;
            }
            // Counts both forms of failure, a non-OK result or a thrown RVXIOException, and checks
            // the thrown message.
            auto step = [&](auto op) {
                try {
                    if (op() != ZIP_OK) ++failures;
                } catch (const RVXIOException& e) {
                    EXPECT_EQ(std::u16string(e.message), u"File write error");
                    ++failures;
                }
            };
            // Every step runs even after an earlier failure, so each call must cope with an
            // archive that has already failed.
            for (const char* name : {"first", "second"}) {
                step([&] {
                    return zipOpenEntryUTF8(archive, name, std::strlen(name), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                            0, 8, 9, "pw", 2);
                });
                step([&] { return zipWriteEntryData(archive, data.data(), data.size()); });
                step([&] { return zipCloseEntry(archive); });
            }
            int closed = 1;  // stays when closing throws
            // The assignment inside the lambda keeps the close result whenever no exception
            // escapes.
            step([&] { return closed = zipCloseArchive(archive, nullptr); });
            EXPECT_GT(failures, 0);
            EXPECT_NE(closed, ZIP_OK);
        }
    }
}
