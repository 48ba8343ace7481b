#pragma once

// The ZIP archive writer: a set of functions over an archive state, with
// integer results. The classes above it (the ZIP file descriptor and the
// zipping output stream) turn the results into exceptions. Failures of the
// file underneath are exceptions that pass through every function; the
// state stays consistent and can still be closed.
//
// Results: 0 success, -1 a write that did not take all bytes, -102 a bad
// parameter (no archive, no open entry, unknown method, oversized field),
// -104 no memory, -106 a size, offset or count past what the format holds,
// -107 no random bytes for an encryption header, -108 the archive is broken
// by an earlier failure and cannot be finished.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "rvxcore/RVXFileDescriptor.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

enum ZipResult {
    ZIP_OK = 0,
    ZIP_ERRNO = -1,
    ZIP_PARAMERROR = -102,
    ZIP_INTERNALERROR = -104,
    ZIP_TOOLARGE = -106,
    ZIP_NORANDOM = -107,
    ZIP_BROKEN = -108,
};

struct ZipArchive;

// Time information of an entry. A DOS date and time that is not 0 is taken
// as it stands; otherwise the broken-down fields are converted.
struct ZipEntryTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int day = 1;    // 1..31
    int month = 0;  // 0..11
    int year = 0;   // full year, or years since 1900
    uint32_t dosDate = 0;
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0x20;
};

// Source of the current local time of new entries. The default reads the
// system clock; tests install a fixed clock to write byte-identical archives.
using ZipClock = std::tm (*)();

// Installs CLOCK (null restores the default) and returns the previous one.
ZipClock zipSetClock(ZipClock clock);

// A deflated entry is gathered in memory and compressed in one call when it
// closes; an entry that grows past this many bytes (256 MiB by default), or
// for which the memory cannot be had, is deflated as it streams through zlib.
// Sets the limit (0 restores the default) and returns the previous one.
size_t zipSetWholeEntryLimit(size_t bytes);

// The 12-byte package header "(RVX V%02d.%02d)". False when a version lies
// outside 0..99 and the header would not be 12 bytes.
bool zipFormatPackageHeader(int major, int minor, char header[13]);

// Creates the archive file at PATH; HEADER bytes, when given, are written
// first and counted by every offset. Null when the header cannot be written
// or the state cannot be had; exceptions of the file descriptor pass through.
ZipArchive* zipCreateArchive(const RVXString& path, const void* header, size_t headerBytes);

// Creates a package archive whose file starts with "(RVX V%02d.%02d)".
ZipArchive* zipCreatePackageArchive(const RVXString& path, int major, int minor);
// The same over an opened file descriptor, which the state owns from this
// call on (also when the call fails).
ZipArchive* zipCreatePackageArchiveOn(RVXFileDescriptor* file, int major, int minor);

// Same as zipCreateArchive over an opened file descriptor, which the state
// owns from this call on (also when the call fails).
ZipArchive* zipCreateArchiveOn(RVXFileDescriptor* file, const void* header, size_t headerBytes);

int zipOpenEntry(ZipArchive* archive, const RVXString& name, const ZipEntryTime* time,
                 const void* localExtra, size_t localExtraBytes, const void* centralExtra,
                 size_t centralExtraBytes, const RVXString& comment, int method, int level,
                 const RVXString& password);

// The same with UTF-8 name, comment and password (null or empty for none).
int zipOpenEntryUTF8(ZipArchive* archive, const char* name, size_t nameBytes, const ZipEntryTime* time,
                     const void* localExtra, size_t localExtraBytes, const void* centralExtra,
                     size_t centralExtraBytes, const char* comment, size_t commentBytes, int method,
                     int level, const char* password, size_t passwordBytes);

int zipWriteEntryData(ZipArchive* archive, const void* data, size_t bytes);

int zipCloseEntry(ZipArchive* archive);

// Closes an open entry, writes the central directory and the end record,
// closes the file and frees the state whatever the result.
int zipCloseArchive(ZipArchive* archive, const char* comment);

// Serial of the entry that is open now, 0 when none is. Each entry opened in
// an archive gets a new serial, so a holder can tell its own entry from a
// later one.
uint32_t zipOpenEntrySerial(const ZipArchive* archive);

// DOS date (high half) and time (low half) of a broken-down time.
uint32_t zipLocal_DosDateTime(const ZipEntryTime& time);

}  // namespace RVXCore
