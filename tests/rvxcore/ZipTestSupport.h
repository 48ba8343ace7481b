/*
 * Supplies an in-memory seekable output and input so ZIP archives can be written and read back
 * without files, plus a pinned clock and random source that make archive bytes repeatable.
 * writeArchive ties these together. It builds an archive over a MemoryOutput that fills a caller's
 * vector, then opens, writes and closes each entry in order, and finally closes the archive. A
 * FixedSeams object must live across the whole write for its clock and random bytes to apply, and
 * it puts the previous hooks back when it ends. The little-endian readers and writers let tests
 * inspect and patch header fields by byte offset, and sampleText and sampleNoise give compressible
 * and incompressible payloads.
 */
#pragma once

// Byte channels and helpers shared by the ZIP writer and reader tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rvxcore/zip/Zip.h"
#include "rvxcore/zip/ZipCrypt.h"
#include "rvxcore/RVXFileDescriptor.h"
#include "rvxcore/RVXInputStream.h"

namespace ziptest {

// A seekable file image in memory.
class MemoryOutput : public RVXCore::RVXFileDescriptor {
public:
    // Clears the caller's vector so the image always starts empty; the vector stays the caller's
    // and must outlive this object.
    explicit MemoryOutput(std::vector<uint8_t>* bytes) : RVXFileDescriptor(RVXCore::RVXFile("memory")), bytes_(bytes) {
        bytes_->clear();
    }
    void open() override {}
    size_t size() override { return bytes_->size(); }
    void flush() override {}
    size_t write(const void* buffer, size_t n) override {
        // A write past the end grows the vector; after a seek beyond the end, resize zero-fills
        // the gap before the new bytes land.
        if (pos_ + n > bytes_->size()) bytes_->resize(pos_ + n);
        if (n) std::memcpy(bytes_->data() + pos_, buffer, n);
        pos_ += n;
        return n;
    }
    long seek(int origin, long offset) override {
        long before = static_cast<long>(pos_);
        // Origin 0 counts from the start, 1 from the current position and any other value from the
        // end; the position before the seek is returned, not the new one.
        long base = origin == 0 ? 0 : origin == 1 ? before : static_cast<long>(bytes_->size());
        pos_ = static_cast<size_t>(base + offset);
        return before;
    }
    void close() override { closed = true; }
    // Set by close so a test can tell whether the archive closed its output.
    bool closed = false;

private:
    std::vector<uint8_t>* bytes_;
    size_t pos_ = 0;
};

// Reads a memory image.
class MemoryInput : public RVXCore::RVXInputStream {
public:
    explicit MemoryInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t available() override { return bytes_.size() - pos_; }
    size_t read(void* buffer, size_t n) override {
        // Reads are cut short at the end of the image, so a read at the end returns 0.
        n = std::min(n, bytes_.size() - pos_);
        if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    long seek(int origin, long offset) override {
        long before = static_cast<long>(pos_);
        long base = origin == 0 ? 0 : origin == 1 ? before : static_cast<long>(bytes_.size());
        // The target is clamped to [0, size]: on a 10-byte image, seeking 5 past the end lands at
        // 10 and seeking 3 before the start lands at 0.
        long target = std::clamp<long>(base + offset, 0, static_cast<long>(bytes_.size()));
        pos_ = static_cast<size_t>(target);
        return before;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Fixed clock and random bytes for byte-identical archives.
inline std::tm fixedClock() {
    std::tm t{};
    t.tm_year = 126;  // 2026
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 6;
    t.tm_min = 30;
    t.tm_sec = 44;
    return t;
}

inline bool fixedRandom(uint8_t* buffer, size_t bytes) {
    // Byte i becomes 0xA0 + i, so ten bytes are always A0 through A9; it never reports failure.
    for (size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(0xA0 + i);
    return true;
}

// Installs the fixed clock and random source for the lifetime of the object.
class FixedSeams {
public:
    // Each setter returns the hook it replaces, and the members keep those hooks for the
    // destructor; the clock is swapped before the random source, in member order.
    FixedSeams()
        : clock_(RVXCore::zipSetClock(fixedClock)), random_(RVXCore::zipSetRandomSource(fixedRandom)) {}
    ~FixedSeams() {
        RVXCore::zipSetClock(clock_);
        RVXCore::zipSetRandomSource(random_);
    }

private:
    RVXCore::ZipClock clock_;
    RVXCore::ZipRandomSource random_;
};

// Reads fields little-endian, as ZIP headers store them; at() throws std::out_of_range when a
// field runs past the buffer.
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return le16(b, at) | (static_cast<uint32_t>(le16(b, at + 2)) << 16);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// Only the low 16 bits of V are written.
inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 2; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// Mixed content: text that compresses and bytes that do not.
inline std::string sampleText(size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "<rvx:Property name=\"Part\" value=\"" + std::to_string(s.size()) + "\"/>\n";
    s.resize(bytes);
    return s;
}

inline std::string sampleNoise(size_t bytes, uint32_t seed = 1) {
    std::string s(bytes, '\0');
    for (auto& c : s) {
        // A linear congruential step, of which only the top byte is kept; the same seed always
        // yields the same bytes.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

struct EntrySpec {
    std::string name;
    std::string data;
};

// Writes ENTRIES into a memory archive through the archive functions; the
// package header is left out when MAJOR is negative.
inline std::vector<uint8_t> writeArchive(const std::vector<EntrySpec>& entries, const std::string& password,
                                         int major = 6, int minor = 1, int level = 9) {
    using namespace RVXCore;
    std::vector<uint8_t> bytes;
    char header[13];
    // A refused version such as 100 drops the header just as a negative MAJOR does; the 13-byte
    // buffer holds the 12 header characters and a terminator, and only 12 bytes are written.
    bool withHeader = major >= 0 && zipFormatPackageHeader(major, minor, header);
    ZipArchive* archive = zipCreateArchiveOn(new MemoryOutput(&bytes), withHeader ? header : nullptr,
                                             withHeader ? 12 : 0);
    EXPECT_NE(archive, nullptr);
    for (const EntrySpec& e : entries) {
        // Method 8 is deflate; an empty password passes length 0, which leaves the entry
        // unencrypted.
        EXPECT_EQ(zipOpenEntryUTF8(archive, e.name.data(), e.name.size(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   0, 8, level, password.data(), password.size()),
                  ZIP_OK);
        EXPECT_EQ(zipWriteEntryData(archive, e.data.data(), e.data.size()), ZIP_OK);
        EXPECT_EQ(zipCloseEntry(archive), ZIP_OK);
    }
    // Closing writes the central directory and end record, so BYTES holds a complete archive only
    // after this call.
    EXPECT_EQ(zipCloseArchive(archive, nullptr), ZIP_OK);
    return bytes;
}

}  // namespace ziptest
