#pragma once

// Record layouts of the ZIP container shared by the archive writer and the
// archive reader (PKWARE APPNOTE.TXT, section 4.3). Every number is
// little-endian and is written and read field by field.
//
// An RVX package is a ZIP archive behind a 12-byte text header
// "(RVX V%02d.%02d)". Every offset stored in the archive counts from the first
// byte of the file, so the header is included in all of them:
//
//   [package header, 12 bytes]                  (packages only)
//   for each entry:
//     local file header        30 + n bytes
//     encryption header        12 bytes         (encrypted entries only)
//     deflate data
//     data descriptor          16 bytes         (encrypted entries only)
//   central directory header   46 + n bytes per entry
//   end of central directory   22 bytes
//
// Local file header           Central directory header     End of central directory
//  0 u32 signature 04034B50    0 u32 signature 02014B50      0 u32 signature 06054B50
//  4 u16 version needed        4 u16 version made by         4 u16 number of this disk
//  6 u16 flags                 6 u16 version needed          6 u16 disk of central directory
//  8 u16 method                8 u16 flags                   8 u16 entries on this disk
// 10 u16 DOS time             10 u16 method                 10 u16 entries in total
// 12 u16 DOS date             12 u16 DOS time               12 u32 central directory size
// 14 u32 CRC-32               14 u16 DOS date               16 u32 central directory offset
// 18 u32 compressed size      16 u32 CRC-32                 20 u16 comment length
// 22 u32 uncompressed size    20 u32 compressed size        22     comment
// 26 u16 name length          24 u32 uncompressed size
// 28 u16 extra length         28 u16 name length           Data descriptor
// 30     name, extra          30 u16 extra length            0 u32 signature 08074B50
//                             32 u16 comment length          4 u32 CRC-32
//                             34 u16 disk number start       8 u32 compressed size
//                             36 u16 internal attributes    12 u32 uncompressed size
//                             38 u32 external attributes
//                             42 u32 local header offset
//                             46     name, extra, comment

#include <cstddef>
#include <cstdint>

namespace RVXCore {
namespace ZipFormat {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kDataDescriptorSize = 16;
constexpr size_t kEncryptionHeaderSize = 12;

// Where the CRC-32 and the two sizes sit in a local header; they are patched
// there when the entry closes.
constexpr size_t kLocalCrcOffset = 14;

constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kVersionMadeBy = 20;  // host system 0 (MS-DOS)
constexpr uint32_t kArchiveAttribute = 0x20;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;

// The format has no ZIP64 form here: sizes and offsets are 32-bit fields and
// the entry count a 16-bit field.
constexpr uint64_t kMaxSize = 0xFFFFFFFFu;
constexpr uint32_t kMaxEntries = 0xFFFF;
constexpr size_t kMaxField16 = 0xFFFF;

// Little-endian field access, one byte at a time.
inline uint8_t* put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

inline uint8_t* put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
    return p + 4;
}

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }

}  // namespace ZipFormat
}  // namespace RVXCore
