#pragma once

// The ZIP archive reader: finds and checks the end of central directory
// record, builds an index of the entry names sorted without regard to case,
// and walks the central directory entry by entry. It reads any single-disk
// ZIP archive; bytes ahead of the ZIP data that its offsets do not count (a
// prefix) are measured and tolerated. Entry data is not read.
//
// The archive is outside data: every offset is computed in 64 bits, every
// read is bounded by the bytes present, and the index never holds more
// items than the central directory can describe.
//
// Results: 0 success, -1 a read that could not get its bytes, -100 end of
// the list of entries, -102 bad parameter, -103 bad ZIP file, -105 CRC-32
// mismatch.

#include <cstddef>
#include <cstdint>
#include <string>

#include "rvxcore/RVXInputStream.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

enum UnzResult {
    UNZ_OK = 0,
    UNZ_ERRNO = -1,
    UNZ_END_OF_LIST_OF_FILE = -100,
    UNZ_PARAMERROR = -102,
    UNZ_BADZIPFILE = -103,
    UNZ_CRCERROR = -105,
};

struct UnzArchive;

struct UnzArchiveInfo {
    uint32_t entries = 0;
    uint32_t commentLength = 0;
    int64_t bytesBefore = 0;  // prefix ahead of the ZIP data that its offsets do not count
    int64_t endRecordPosition = 0;
    uint32_t centralDirectorySize = 0;
    uint32_t centralDirectoryOffset = 0;
};

// Fields of a central directory header, with the DOS time broken down.
struct UnzEntryInfo {
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosDate = 0;  // date in the high half, time in the low half
    int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;  // month 0..11, full year
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t nameLength = 0;
    uint16_t extraLength = 0;
    uint16_t commentLength = 0;
    uint16_t diskNumberStart = 0;
    uint16_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
};

// One entry of the sorted name index.
struct UnzIndexItem {
    std::string name;       // without leading separators, '/' turned into '\', at most 255 bytes
    uint32_t entry = 0;     // entry number in central directory order
    int64_t position = 0;   // of its central directory header, relative to the ZIP data
};

// Open an archive and build its index; null when no end record is found or
// it cannot be read. A bad end record throws RVXInvalidTypeException
// "Bad zip file"; exceptions of the file or stream pass through.
UnzArchive* unzOpenArchiveFile(const RVXString& path);
UnzArchive* unzOpenArchiveStream(RVXInputStream* stream);

// Opens the archive read from STREAM, which the state owns when OWN is set
// (it is deleted also when the open fails). FUNCTION names the opener in the
// "Bad zip file" exception.
UnzArchive* unzLocal_OpenStream(RVXInputStream* stream, bool own, const char* function);

int unzGoToFirstEntry(UnzArchive* archive);
int unzGoToNextEntry(UnzArchive* archive);

int unzGetArchiveInfo(const UnzArchive* archive, UnzArchiveInfo* info);

// Fields of the current entry and its name, cut to NAME_SIZE bytes and
// zero-terminated when it fits.
int unzGetCurrentEntryInfo(UnzArchive* archive, UnzEntryInfo* info, char* name, size_t nameSize);

size_t unzIndexCount(const UnzArchive* archive);
const UnzIndexItem* unzIndexItem(const UnzArchive* archive, size_t index);

// The stream the archive is read from (raw access to its bytes).
RVXInputStream* unzStream(UnzArchive* archive);

// Releases the current entry's read state; no entry is ever opened for
// reading here, so this gives -102.
int unzCloseEntry(UnzArchive* archive);

int unzCloseArchive(UnzArchive* archive);

// Compares two names byte by byte with ASCII letters taken as lower case.
int unzCompareNames(const char* a, const char* b);

}  // namespace RVXCore
