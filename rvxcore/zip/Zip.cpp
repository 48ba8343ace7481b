/*
 * Writes ZIP archives one entry at a time into a file descriptor that the archive state owns.
 * Opening an entry writes its local header at once and builds its central directory header in
 * memory; data is then fed in, and closing the entry writes the compressed bytes, patches CRC-32
 * and sizes into the local header, and appends the central header to the in-memory directory.
 * Closing the archive writes that directory and the end record. Deflated entries are gathered
 * whole for libdeflate, and fall back to a zlib stream written through a 16 KiB buffer when they
 * are small, too large or short of memory. Any failure after bytes reach the file marks the state
 * broken, so only closing it is left.
 */
#include "rvxcore/zip/Zip.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/zip/ZipCrypt.h"
#include "rvxcore/zip/ZipFormat.h"

namespace RVXCore {

using namespace ZipFormat;

namespace {

// Size of the output buffer that zlib output and stored bytes pass through; it is written out (and
// encrypted) each time it fills.
constexpr size_t kOutputBufferSize = 16384;
// Upper bound on a name's UTF-8 bytes; it also sizes the name buffer in zipOpenEntry.
constexpr size_t kMaxNameBytes = 4095;
// size_t(256) << 20 is 268435456 bytes, the 256 MiB default of the gathering limit.
constexpr size_t kDefaultWholeEntryLimit = size_t(256) << 20;

// Deflated entries are gathered in memory and compressed in one call by
// libdeflate, which writes the same raw deflate as zlib in about half of its
// time. Its level for each zlib level is the lowest whose output, over a mix
// of package XML and JPEG bytes, is no larger than zlib's at that level.
constexpr int kWholeEntryLevel[10] = {0, 1, 1, 1, 1, 1, 1, 1, 7, 7};

// Below this size an entry goes through zlib: libdeflate stores inputs this
// small uncompressed, and an empty entry keeps its 2-byte end block.
constexpr size_t kSmallEntry = 64;

// One limit shared by every archive in the process, read each time bytes are gathered.
size_t g_wholeEntryLimit = kDefaultWholeEntryLimit;
constexpr size_t kMaxCommentBytes = 1023;
constexpr size_t kMaxPasswordBytes = 1023;

// Default clock: the current time broken down in the local time zone by localtime_r.
std::tm systemClock() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Read only when zipOpenEntryUTF8 gets no time; replaced by zipSetClock.
ZipClock g_clock = systemClock;

// A buffer that grows with realloc and leaves its new bytes uninitialised.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { std::free(data_); }

    uint8_t* data() { return data_; }
    size_t capacity() const { return capacity_; }
    // Makes room for at least BYTES, keeping the content; false when the
    // memory cannot be had (the content stays as it was).
    bool reserve(size_t bytes) {
        // Capacity never shrinks, so a buffer reused across entries keeps its largest size.
        if (bytes <= capacity_) return true;
        // realloc keeps the old block intact when it fails, which is why data_ and capacity_
        // change only on success.
        void* grown = std::realloc(data_, bytes);
        if (!grown) return false;
        data_ = static_cast<uint8_t*>(grown);
        capacity_ = bytes;
        return true;
    }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace

// Whole writer state of one archive. Entry fields are reset by releaseEntry and set again by the
// next zipOpenEntryUTF8. The output, the central directory, the entry count, the serial counter
// and the two Bytes buffers persist until the archive closes.
struct ZipArchive {
    std::unique_ptr<RVXFileDescriptor> output;
    std::vector<uint8_t> centralDirectory;  // headers of the closed entries, in entry order
    bool entryOpen = false;
    bool broken = false;  // an earlier failure left bytes that no end record can describe

    // zlib stream, live only while streamReady is set; deflateEnd must run before it is reset.
    z_stream stream{};
    bool streamReady = false;
    uint8_t buffer[kOutputBufferSize];
    // Bytes in buffer not yet written; the next byte goes to buffer + buffered.
    size_t buffered = 0;

    // The whole-entry path: the entry's bytes until it closes, the
    // compressed form, and the compressor of the archive's level.
    bool gathering = false;
    // zlib level 0..9 of the open deflated entry (-1 becomes 6); it indexes kWholeEntryLevel.
    int level = 9;
    Bytes gathered;
    size_t gatheredBytes = 0;
    Bytes packed;
    libdeflate_compressor* compressor = nullptr;
    // libdeflate level the cached compressor was made for, so a later entry with the same level
    // reuses it.
    int compressorLevel = -1;

    // Where this entry's local header starts, used at close to patch its CRC-32 and sizes.
    int64_t localHeaderOffset = 0;
    std::vector<uint8_t> entryHeader;  // central directory header of the open entry
    uint16_t flags = 0;
    int method = kMethodDeflated;
    uint32_t dosDateTime = 0;
    uint32_t crc = 0;
    bool encrypted = false;
    ZipCryptKeys keys{};
    // Counts bytes written after the local header, including the 12-byte encryption header.
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;

    uint32_t entries = 0;
    // Last serial handed out; openSerial is 0 whenever no entry is open.
    uint32_t lastSerial = 0;
    uint32_t openSerial = 0;

    // Entry state goes first; the output descriptor is freed by its unique_ptr but is not flushed
    // or closed here.
    ~ZipArchive() {
        releaseEntry();
        if (compressor) libdeflate_free_compressor(compressor);
    }

    // Frees only per-entry state. The gathered and packed buffers keep their memory for later
    // entries, and the keys are wiped so no password-derived state stays in memory.
    void releaseEntry() {
        if (streamReady) deflateEnd(&stream);
        streamReady = false;
        gathering = false;
        gatheredBytes = 0;
        zipWipe(&keys, sizeof keys);
        entryHeader.clear();
        entryOpen = false;
        openSerial = 0;
    }

    int writeAll(const void* data, size_t bytes) {
        return output->write(data, bytes) == bytes ? ZIP_OK : ZIP_ERRNO;
    }

    // Encrypts (when needed) and writes the compressed bytes held in the buffer.
    int flushBuffer() {
        // With an empty buffer nothing is written, so calling this twice is harmless.
        if (buffered == 0) return ZIP_OK;
        if (encrypted) zipCrypt_EncryptBuffer(buffer, buffered, keys);
        int result = writeAll(buffer, buffered);
        // Counted even when the write fails; the caller then breaks the archive, so the count no
        // longer matters.
        compressedSize += buffered;
        buffered = 0;
        // zlib's output pointer is moved back to the buffer start so deflate refills it from the
        // beginning.
        stream.next_out = buffer;
        stream.avail_out = kOutputBufferSize;
        if (result == ZIP_OK && compressedSize > kMaxSize) result = ZIP_TOOLARGE;
        return result;
    }
};

namespace {

// Runs OP on ARCHIVE; an exception from the file underneath leaves the entry
// released and the archive marked broken before it passes on.
template <typename Op>
int guarded(ZipArchive* archive, Op op) {
    // Integer failures come back as results; only exceptions are caught, and they are rethrown
    // after the state is made closable.
    try {
        return op();
    } catch (...) {
        archive->releaseEntry();
        archive->broken = true;
        throw;
    }
}

// A failure after bytes reached the file: the archive cannot be finished.
int breakArchive(ZipArchive* archive, int result) {
    // ZIP_OK passes through untouched, so every return path can be wrapped in this call.
    if (result != ZIP_OK) {
        archive->releaseEntry();
        archive->broken = true;
    }
    return result;
}

// Deflates (or, for stored entries, copies) BYTES into the output buffer,
// which is written out each time it fills.
int streamData(ZipArchive& a, const uint8_t* in, size_t left) {
    // Example for a stored entry of 40000 bytes with an empty buffer: it copies 16384 bytes,
    // flushes, copies 16384, flushes, and leaves 7232 bytes buffered for later.
    int result = ZIP_OK;
    while (left > 0 && result == ZIP_OK) {
        if (a.buffered == kOutputBufferSize) {
            result = a.flushBuffer();
            if (result != ZIP_OK) break;
        }
        size_t room = kOutputBufferSize - a.buffered;
        if (a.method == kMethodDeflated) {
            a.stream.next_in = const_cast<Bytef*>(in);
            // avail_in is a uInt, so input beyond UINT_MAX is fed over further turns of the loop.
            a.stream.avail_in = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
            a.stream.next_out = a.buffer + a.buffered;
            a.stream.avail_out = static_cast<uInt>(room);
            int z = deflate(&a.stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only reports that no progress was possible this turn, so it is not a
            // failure.
            if (z != Z_OK && z != Z_BUF_ERROR) result = z;
            // Progress is measured from next_in, since deflate may take input without producing
            // output.
            size_t used = static_cast<size_t>(a.stream.next_in - in);
            in += used;
            left -= used;
            a.buffered += room - a.stream.avail_out;
        } else {
            size_t n = left < room ? left : room;
            std::memcpy(a.buffer + a.buffered, in, n);
            a.buffered += n;
            in += n;
            left -= n;
        }
    }
    return result;
}

// Leaves the whole-entry path for the zlib stream, which then takes the
// bytes gathered so far.
int startStream(ZipArchive& a) {
    // Cleared first, so later writes and the close go straight to the stream.
    a.gathering = false;
    // Raw deflate (no zlib header), 32 KiB window, memory level 8.
    if (deflateInit2(&a.stream, a.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return ZIP_INTERNALERROR;
    // Set before the gathered bytes are fed, so a failure in streamData still leads to deflateEnd.
    a.streamReady = true;
    // gatheredBytes is zeroed before feeding; the gathered buffer itself is kept for reuse.
    size_t n = a.gatheredBytes;
    a.gatheredBytes = 0;
    return streamData(a, a.gathered.data(), n);
}

// Adds BYTES to the gathered entry; false when the entry would pass the
// whole-entry limit or the memory cannot be had.
bool gather(ZipArchive& a, const uint8_t* in, size_t bytes) {
    // Written as a subtraction so that gatheredBytes + bytes cannot overflow size_t.
    if (a.gatheredBytes > g_wholeEntryLimit || bytes > g_wholeEntryLimit - a.gatheredBytes) return false;
    size_t need = a.gatheredBytes + bytes;
    if (need > a.gathered.capacity()) {
        // Growth doubles with a 64 KiB floor, capped at the limit but never below what is needed.
        // From capacity 0 with need 100 it reserves 65536; from 65536 with need 70000 it reserves
        // 131072.
        size_t grown = std::max(need, std::min(g_wholeEntryLimit, std::max<size_t>(a.gathered.capacity() * 2, 65536)));
        // When the doubled size cannot be had, the exact size is tried before giving up.
        if (!a.gathered.reserve(grown) && !a.gathered.reserve(need)) return false;
    }
    if (bytes) std::memcpy(a.gathered.data() + a.gatheredBytes, in, bytes);
    a.gatheredBytes = need;
    return true;
}

// Compresses the gathered entry in one call and writes it (encrypted when
// needed). Without memory for the compressor or its output the entry goes
// through the zlib stream instead.
int packWholeEntry(ZipArchive& a) {
    // Example: zlib levels 1 to 7 map to libdeflate level 1, and levels 8 and 9 map to level 7.
    const int level = kWholeEntryLevel[a.level];
    if (a.compressor && a.compressorLevel != level) {
        libdeflate_free_compressor(a.compressor);
        a.compressor = nullptr;
    }
    if (!a.compressor) {
        a.compressor = libdeflate_alloc_compressor(level);
        a.compressorLevel = level;
    }
    // On every fallback the gathered bytes go into the zlib stream; zipCloseEntry then finishes
    // that stream because streamReady is set.
    if (!a.compressor) return startStream(a);
    // The bound is the most output libdeflate can produce for this input, so the call below has
    // room for any result.
    const size_t bound = libdeflate_deflate_compress_bound(a.compressor, a.gatheredBytes);
    if (!a.packed.reserve(bound)) return startStream(a);
    const size_t n =
        libdeflate_deflate_compress(a.compressor, a.gathered.data(), a.gatheredBytes, a.packed.data(), bound);
    // libdeflate returns 0 when the output did not fit; the entry is then deflated by zlib
    // instead.
    if (n == 0) return startStream(a);
    a.gathering = false;
    a.gatheredBytes = 0;
    // Encryption runs over the finished compressed bytes in one pass, in the same order a stream
    // would have taken them.
    if (a.encrypted) zipCrypt_EncryptBuffer(a.packed.data(), n, a.keys);
    int result = a.writeAll(a.packed.data(), n);
    a.compressedSize += n;
    if (result == ZIP_OK && a.compressedSize > kMaxSize) result = ZIP_TOOLARGE;
    return result;
}

// Bits 1 and 2 of the general purpose flags record the deflate option: 8 or 9 give maximum
// (0x0002), 2 gives fast (0x0004), 1 gives super fast (0x0006), and others give normal. Encryption
// adds the data descriptor flag, which makes zipCloseEntry write a descriptor.
uint16_t flagsFor(int level, bool encrypted) {
    uint16_t flags = 0;
    if (level == 8 || level == 9) flags = 0x0002;
    else if (level == 2) flags = 0x0004;
    else if (level == 1) flags = 0x0006;
    if (encrypted) flags |= kFlagEncrypted | kFlagDataDescriptor;
    return flags;
}

// Years since 1980 from a full year or from years since 1900, held to the
// 1980..2107 range that the seven bits of a DOS date can hold.
int clampDosYear(int year) {
    // Examples: 2024 gives 44; 124 (years since 1900) gives 124 - 80 = 44; 1950 gives 0; 70 gives
    // -10, held to 0; 2200 gives 220, held to 127.
    if (year >= 1980) year -= 1980;
    else if (year >= 1900) year = 0;
    else if (year >= 80) year -= 80;
    if (year < 0) return 0;
    return year > 127 ? 127 : year;
}

}  // namespace

// The new limit applies to bytes gathered after this call, including an entry that is already
// open.
size_t zipSetWholeEntryLimit(size_t bytes) {
    size_t previous = g_wholeEntryLimit;
    g_wholeEntryLimit = bytes ? bytes : kDefaultWholeEntryLimit;
    return previous;
}

ZipClock zipSetClock(ZipClock clock) {
    ZipClock previous = g_clock;
    g_clock = clock ? clock : systemClock;
    return previous;
}

// Example: 14:30:45 on 5 March 2024 (month 2) gives time 14*2048 + 30*32 + 45/2 = 29654 and date
// 44*512 + 3*32 + 5 = 22629. The seconds are stored halved.
uint32_t zipLocal_DosDateTime(const ZipEntryTime& t) {
    uint32_t year = static_cast<uint32_t>(clampDosYear(t.year));
    uint32_t time = static_cast<uint32_t>(t.hour * 2048 + t.minute * 32 + t.second / 2) & 0xFFFF;
    uint32_t date = (year * 512 + static_cast<uint32_t>(t.month + 1) * 32 + static_cast<uint32_t>(t.day)) & 0xFFFF;
    return (date << 16) | time;
}

// The format "(RVX V%02d.%02d)" has 12 characters when both versions have two digits, and the 13th
// byte holds the terminator.
bool zipFormatPackageHeader(int major, int minor, char header[13]) {
    if (major < 0 || major > 99 || minor < 0 || minor > 99) return false;
    std::snprintf(header, 13, "(RVX V%02d.%02d)", major, minor);
    return true;
}

uint32_t zipOpenEntrySerial(const ZipArchive* archive) { return archive ? archive->openSerial : 0; }

// Taken into a unique_ptr first, so every null return also deletes the descriptor.
ZipArchive* zipCreateArchiveOn(RVXFileDescriptor* file, const void* header, size_t headerBytes) {
    std::unique_ptr<RVXFileDescriptor> owned(file);
    if (!owned) return nullptr;
    std::unique_ptr<ZipArchive> archive(new (std::nothrow) ZipArchive);
    if (!archive) return nullptr;
    // A header write that comes up short returns null before the state takes the output.
    if (header && headerBytes && owned->write(header, headerBytes) != headerBytes) return nullptr;
    archive->output = std::move(owned);
    return archive.release();
}

ZipArchive* zipCreateArchive(const RVXString& path, const void* header, size_t headerBytes) {
    std::unique_ptr<RVXStreamFileDescriptor> file(new (std::nothrow) RVXStreamFileDescriptor(RVXFile(path), u"wb"));
    if (!file) return nullptr;
    // open() is not wrapped, so its exceptions leave this call with the file freed by the
    // unique_ptr.
    file->open();
    return zipCreateArchiveOn(file.release(), header, headerBytes);
}

ZipArchive* zipCreatePackageArchive(const RVXString& path, int major, int minor) {
    char header[13];
    if (!zipFormatPackageHeader(major, minor, header)) return nullptr;
    // Only the 12 header characters are written, not the terminator.
    return zipCreateArchive(path, header, 12);
}

ZipArchive* zipCreatePackageArchiveOn(RVXFileDescriptor* file, int major, int minor) {
    // Owned at once so the descriptor is deleted when the version check fails.
    std::unique_ptr<RVXFileDescriptor> owned(file);
    char header[13];
    if (!zipFormatPackageHeader(major, minor, header)) return nullptr;
    return zipCreateArchiveOn(owned.release(), header, 12);
}

int zipOpenEntry(ZipArchive* archive, const RVXString& name, const ZipEntryTime* time, const void* localExtra,
                 size_t localExtraBytes, const void* centralExtra, size_t centralExtraBytes,
                 const RVXString& comment, int method, int level, const RVXString& password) {
    // The buffers bound the UTF-8 forms: a longer name, comment or password
    // fails with the string's "Buffer too small".
    char nameBytes[kMaxNameBytes + 1];
    char commentBytes[kMaxCommentBytes + 1];
    char passwordBytes[kMaxPasswordBytes + 1];
    // The destructor clears the password copy on every exit, including exceptions thrown from
    // getUTF8.
    struct Wipe {
        char* secret;
        ~Wipe() { zipWipe(secret, kMaxPasswordBytes + 1); }
    } wipe{passwordBytes};
    size_t n = name.getUTF8(nameBytes, sizeof nameBytes);
    size_t c = comment.getUTF8(commentBytes, sizeof commentBytes);
    size_t p = password.getUTF8(passwordBytes, sizeof passwordBytes);
    return zipOpenEntryUTF8(archive, nameBytes, n, time, localExtra, localExtraBytes, centralExtra, centralExtraBytes,
                            commentBytes, c, method, level, passwordBytes, p);
}

int zipOpenEntryUTF8(ZipArchive* archive, const char* name, size_t nameBytes, const ZipEntryTime* time,
                     const void* localExtra, size_t localExtraBytes, const void* centralExtra,
                     size_t centralExtraBytes, const char* comment, size_t commentBytes, int method,
                     int level, const char* password, size_t passwordBytes) {
    // The checks up to the broken test write nothing, so a failure here leaves the archive as it
    // was.
    if (!archive || (method != kMethodStored && method != kMethodDeflated)) return ZIP_PARAMERROR;
    if (nameBytes > kMaxNameBytes || commentBytes > kMaxCommentBytes || passwordBytes > kMaxPasswordBytes ||
        localExtraBytes > kMaxField16 || centralExtraBytes > kMaxField16)
        return ZIP_PARAMERROR;
    if ((nameBytes && !name) || (commentBytes && !comment) || (passwordBytes && !password) ||
        (localExtraBytes && !localExtra) || (centralExtraBytes && !centralExtra))
        return ZIP_PARAMERROR;
    // Opening a new entry closes the one still open; if that close fails, its result is returned
    // and no entry opens.
    if (archive->entryOpen) {
        int closed = zipCloseEntry(archive);
        if (closed != ZIP_OK) return closed;
    }
    if (archive->broken) return ZIP_BROKEN;
    if (archive->entries >= kMaxEntries) return ZIP_TOOLARGE;

    return guarded(archive, [&]() -> int {
        ZipArchive& a = *archive;
        // An empty name is written as "-".
        if (nameBytes == 0) {
            name = "-";
            nameBytes = 1;
        }
        ZipEntryTime now;
        if (time) {
            now = *time;
        } else {
            std::tm local = g_clock();
            now.second = local.tm_sec;
            now.minute = local.tm_min;
            now.hour = local.tm_hour;
            now.day = local.tm_mday;
            now.month = local.tm_mon;
            now.year = local.tm_year;
        }
        // A nonzero dosDate from the caller wins over the broken-down fields.
        a.dosDateTime = now.dosDate ? now.dosDate : zipLocal_DosDateTime(now);
        a.encrypted = passwordBytes > 0;
        a.flags = flagsFor(level, a.encrypted);
        a.method = method;
        a.crc = 0;
        a.compressedSize = a.uncompressedSize = 0;
        a.buffered = 0;

        // The current write position becomes the local header's offset; the central header stores
        // it in 32 bits, hence the size check.
        int64_t offset = a.output->seek(1, 0);
        if (offset < 0 || static_cast<uint64_t>(offset) > kMaxSize) return ZIP_TOOLARGE;
        a.localHeaderOffset = offset;

        // Reset only after any earlier deflateEnd (via releaseEntry at the last close), so no zlib
        // state is lost.
        a.stream = z_stream{};
        a.stream.next_out = a.buffer;
        a.stream.avail_out = kOutputBufferSize;
        if (method == kMethodDeflated) {
            // The level is checked only for deflated entries, and before anything is written. For
            // stored entries the level still chooses the flag bits.
            if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) return ZIP_PARAMERROR;
            a.level = level == Z_DEFAULT_COMPRESSION ? 6 : level;
            a.gathering = true;
        }

        try {
            // Zero-filled to full size; the CRC-32 and sizes at offset 16 are filled in by
            // zipCloseEntry.
            a.entryHeader.assign(kCentralHeaderSize + nameBytes + centralExtraBytes + commentBytes, 0);
        } catch (const std::bad_alloc&) {
            a.releaseEntry();
            return ZIP_INTERNALERROR;
        }
        uint8_t* c = a.entryHeader.data();
        c = put32(c, kCentralHeaderSignature);
        c = put16(c, kVersionMadeBy);
        c = put16(c, kVersionNeeded);
        c = put16(c, a.flags);
        c = put16(c, static_cast<uint32_t>(method));
        // Time comes before date, as ZIP stores them, taken from the low and high halves.
        c = put16(c, a.dosDateTime & 0xFFFF);
        c = put16(c, a.dosDateTime >> 16);
        c = put32(c, 0);  // CRC-32, compressed and uncompressed size come at close
        c = put32(c, 0);
        c = put32(c, 0);
        c = put16(c, static_cast<uint32_t>(nameBytes));
        c = put16(c, static_cast<uint32_t>(centralExtraBytes));
        c = put16(c, static_cast<uint32_t>(commentBytes));
        c = put16(c, 0);  // disk number start
        c = put16(c, time ? time->internalAttributes : 0);
        c = put32(c, time ? time->externalAttributes : kArchiveAttribute);
        c = put32(c, static_cast<uint32_t>(offset));
        std::memcpy(c, name, nameBytes);
        if (centralExtraBytes) std::memcpy(c + nameBytes, centralExtra, centralExtraBytes);
        if (commentBytes) std::memcpy(c + nameBytes + centralExtraBytes, comment, commentBytes);

        uint8_t local[kLocalHeaderSize];
        uint8_t* l = local;
        l = put32(l, kLocalHeaderSignature);
        l = put16(l, kVersionNeeded);
        l = put16(l, a.flags);
        l = put16(l, static_cast<uint32_t>(method));
        l = put16(l, a.dosDateTime & 0xFFFF);
        l = put16(l, a.dosDateTime >> 16);
        l = put32(l, 0);
        l = put32(l, 0);
        l = put32(l, 0);
        l = put16(l, static_cast<uint32_t>(nameBytes));
        // Last field; the header has reached kLocalHeaderSize, so the returned pointer is not
        // needed.
        put16(l, static_cast<uint32_t>(localExtraBytes));
        int result = a.writeAll(local, sizeof local);
        if (result == ZIP_OK) result = a.writeAll(name, nameBytes);
        if (result == ZIP_OK && localExtraBytes) result = a.writeAll(localExtra, localExtraBytes);

        // The keys are built from the password, and the 12-byte header is encrypted with them
        // before any entry data, so later bytes continue the same key sequence.
        if (result == ZIP_OK && a.encrypted) {
            uint8_t header[kEncryptionHeaderSize];
            zipCrypt_InitKeys(reinterpret_cast<const uint8_t*>(password), passwordBytes, a.keys);
            if (!zipCrypt_MakeHeader(a.dosDateTime, a.keys, header)) result = ZIP_NORANDOM;
            if (result == ZIP_OK) result = a.writeAll(header, sizeof header);
            a.compressedSize = kEncryptionHeaderSize;
        }
        // Part of the entry may already be in the file, so the archive is broken rather than
        // simply failed.
        if (result != ZIP_OK) return breakArchive(archive, result);

        a.entryOpen = true;
        // Serials start at 1, so 0 can mean that no entry is open.
        a.openSerial = ++a.lastSerial;
        return ZIP_OK;
    });
}

int zipWriteEntryData(ZipArchive* archive, const void* data, size_t bytes) {
    if (!archive || !archive->entryOpen || (bytes && !data)) return ZIP_PARAMERROR;
    if (archive->broken) return ZIP_BROKEN;
    return guarded(archive, [&]() -> int {
        ZipArchive& a = *archive;
        // kMaxSize - uncompressedSize cannot underflow, since uncompressedSize never passes
        // kMaxSize.
        if (bytes > kMaxSize - a.uncompressedSize) return breakArchive(archive, ZIP_TOOLARGE);
        a.uncompressedSize += bytes;
        // The CRC-32 covers the raw input, whichever path compresses it.
        a.crc = libdeflate_crc32(a.crc, data, bytes);
        const uint8_t* in = static_cast<const uint8_t*>(data);
        if (a.gathering) {
            // When gathering stops, the bytes gathered earlier are streamed first and this call's
            // bytes follow, keeping their order.
            if (gather(a, in, bytes)) return ZIP_OK;
            int result = startStream(a);
            if (result != ZIP_OK) return breakArchive(archive, result);
        }
        return breakArchive(archive, streamData(a, in, bytes));
    });
}

int zipCloseEntry(ZipArchive* archive) {
    if (!archive || !archive->entryOpen) return ZIP_PARAMERROR;
    // A broken entry is only released; nothing more goes to the file.
    if (archive->broken) {
        archive->releaseEntry();
        return ZIP_BROKEN;
    }
    return guarded(archive, [&]() -> int {
        ZipArchive& a = *archive;
        int result = ZIP_OK;
        // Entries under 64 bytes, including empty ones, go through zlib; larger ones are packed
        // whole.
        if (a.gathering) result = a.gatheredBytes < kSmallEntry ? startStream(a) : packWholeEntry(a);
        if (result == ZIP_OK && a.streamReady) {
            int z = Z_OK;
            // Under Z_FINISH, deflate returns Z_OK while output remains and Z_STREAM_END once the
            // stream is complete; any other code stops the loop and becomes the result.
            while (z == Z_OK && result == ZIP_OK) {
                if (a.buffered == kOutputBufferSize) {
                    result = a.flushBuffer();
                    if (result != ZIP_OK) break;
                }
                size_t room = kOutputBufferSize - a.buffered;
                a.stream.next_in = nullptr;
                a.stream.avail_in = 0;
                a.stream.next_out = a.buffer + a.buffered;
                a.stream.avail_out = static_cast<uInt>(room);
                z = deflate(&a.stream, Z_FINISH);
                a.buffered += room - a.stream.avail_out;
            }
            if (result == ZIP_OK && z != Z_STREAM_END) result = z;
        }
        // Writes the last partial buffer. On the whole-entry path the buffer is empty, so this
        // does nothing.
        if (result == ZIP_OK) result = a.flushBuffer();
        if (a.streamReady) deflateEnd(&a.stream);
        a.streamReady = false;
        if (result == ZIP_OK && (a.compressedSize > kMaxSize || a.uncompressedSize > kMaxSize))
            result = ZIP_TOOLARGE;

        // CRC-32, compressed size and uncompressed size, in the order of both headers and the
        // descriptor.
        uint8_t values[12];
        put32(put32(put32(values, a.crc), static_cast<uint32_t>(a.compressedSize)),
              static_cast<uint32_t>(a.uncompressedSize));
        // The flag is set only for encrypted entries, so only those get a descriptor.
        if (result == ZIP_OK && (a.flags & kFlagDataDescriptor)) {
            uint8_t descriptor[kDataDescriptorSize];
            put32(descriptor, kDataDescriptorSignature);
            std::memcpy(descriptor + 4, values, sizeof values);
            result = a.writeAll(descriptor, sizeof descriptor);
        }
        if (result == ZIP_OK) {
            // Offset 16 of the central header is where the CRC-32 field starts.
            std::memcpy(a.entryHeader.data() + 16, values, sizeof values);
            try {
                a.centralDirectory.insert(a.centralDirectory.end(), a.entryHeader.begin(), a.entryHeader.end());
            } catch (const std::bad_alloc&) {
                result = ZIP_INTERNALERROR;
            }
        }
        // The local header is patched in place, then the position returns to the end so the next
        // entry follows the data.
        if (result == ZIP_OK) {
            long here = a.output->seek(1, 0);
            a.output->seek(0, static_cast<long>(a.localHeaderOffset + kLocalCrcOffset));
            result = a.writeAll(values, sizeof values);
            a.output->seek(0, here);
        }
        if (result != ZIP_OK) return breakArchive(archive, result);
        // Counted only once the entry is complete in both the file and the directory.
        ++a.entries;
        a.releaseEntry();
        return ZIP_OK;
    });
}

int zipCloseArchive(ZipArchive* archive, const char* comment) {
    if (!archive) return ZIP_PARAMERROR;
    // Owned at once, so the state is freed on every return.
    std::unique_ptr<ZipArchive> owned(archive);
    size_t commentBytes = comment ? std::strlen(comment) : 0;
    int result = ZIP_OK;
    // An entry that fails to close sets broken, so the directory is not written after it.
    if (owned->entryOpen) result = zipCloseEntry(archive);
    if (result == ZIP_OK && owned->broken) result = ZIP_BROKEN;
    if (result == ZIP_OK && commentBytes > kMaxField16) result = ZIP_PARAMERROR;
    if (result == ZIP_OK) {
        ZipArchive& a = *owned;
        int64_t start = a.output->seek(1, 0);
        uint64_t size = a.centralDirectory.size();
        // The end record holds the directory's size and offset in 32 bits.
        if (start < 0 || static_cast<uint64_t>(start) > kMaxSize || size > kMaxSize) result = ZIP_TOOLARGE;
        if (result == ZIP_OK && !a.centralDirectory.empty())
            result = a.writeAll(a.centralDirectory.data(), a.centralDirectory.size());
        // Swapping with an empty vector frees the directory's memory, not just its contents.
        std::vector<uint8_t>().swap(a.centralDirectory);
        if (result == ZIP_OK) {
            uint8_t end[kEndRecordSize];
            uint8_t* e = put32(end, kEndRecordSignature);
            e = put16(e, 0);
            e = put16(e, 0);
            // The entry count appears twice, for this disk and in total; it is bounded by the
            // kMaxEntries check in zipOpenEntryUTF8.
            e = put16(e, a.entries);
            e = put16(e, a.entries);
            e = put32(e, static_cast<uint32_t>(size));
            e = put32(e, static_cast<uint32_t>(start));
            put16(e, static_cast<uint32_t>(commentBytes));
            result = a.writeAll(end, sizeof end);
            if (result == ZIP_OK && commentBytes) result = a.writeAll(comment, commentBytes);
        }
    }
    // The file is flushed and closed whatever the result, including after a failure.
    owned->output->flush();
    owned->output->close();
    return result;
}

}  // namespace RVXCore
