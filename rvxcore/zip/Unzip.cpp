/*
 * Reads a ZIP archive's central directory from an input stream. Opening finds the end record in
 * the last 64 KiB and accepts only a single-disk archive. It then walks every central header once
 * and builds an index sorted by name. The walk position, kept in UnzArchive as the current entry
 * and its header offset relative to the ZIP data, is moved by firstEntry and nextEntry; every
 * absolute read adds bytesBefore to that offset.
 */
#include "rvxcore/zip/Unzip.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/zip/ZipFormat.h"

namespace RVXCore {

using namespace ZipFormat;

namespace {

// The end record is searched in the last 64 KiB of the archive, read
// backwards in windows that overlap by the length of its signature.
constexpr int64_t kEndSearchLimit = 0xFFFF;
constexpr int64_t kEndSearchStep = 1024;
constexpr size_t kIndexNameSize = 256;
constexpr int64_t kNotFound = -1;

// Deletes the input only when OWN is set, so a caller's stream outlives the archive that reads it.
struct InputDeleter {
    bool own;
    void operator()(RVXInputStream* input) const {
        if (own) delete input;
    }
};
using InputHolder = std::unique_ptr<RVXInputStream, InputDeleter>;

}  // namespace

struct UnzArchive {
    InputHolder input{nullptr, InputDeleter{false}};
    uint32_t entries = 0;
    uint32_t commentLength = 0;
    int64_t bytesBefore = 0;
    uint32_t currentEntry = 0;
    int64_t currentPosition = 0;  // of the current central header, relative to the ZIP data
    // False after a failed move or on an empty archive; nextEntry then reports the end of the
    // list.
    bool currentValid = false;
    int64_t endRecordPosition = 0;
    uint32_t centralDirectorySize = 0;
    uint32_t centralDirectoryOffset = 0;
    UnzEntryInfo current;
    std::vector<UnzIndexItem> index;

    // Reads exactly BYTES at absolute POSITION of the input.
    bool readAt(int64_t position, void* buffer, size_t bytes) {
        // seek takes a long, so a negative position or one beyond LONG_MAX fails instead of being
        // truncated.
        if (position < 0 || position > static_cast<int64_t>(LONG_MAX)) return false;
        input->seek(0, static_cast<long>(position));
        return input->read(buffer, bytes) == bytes;
    }
};

namespace {

int64_t findEndRecord(RVXInputStream& input) {
    input.seek(0, 0);
    // The bytes available from offset 0 are taken as the archive's size.
    const int64_t size = static_cast<int64_t>(input.available());
    const int64_t limit = std::min(size, kEndSearchLimit);
    uint8_t window[kEndSearchStep + 4];
    int64_t back = 4;
    while (back < limit) {
        // Example: for a 10000-byte input the first window covers bytes 8972 to 9999 and the next
        // 7948 to 8975, so a signature straddling 8972 is still found. An input shorter than 4
        // bytes never enters the loop.
        back = std::min(back + kEndSearchStep, limit);
        const int64_t start = size - back;
        const size_t length = static_cast<size_t>(std::min<int64_t>(kEndSearchStep + 4, size - start));
        input.seek(0, static_cast<long>(start));
        if (input.read(window, length) != length) return kNotFound;
        // Each window is scanned from its end, so the match nearest the end of the input wins; i
        // starts at length-4 so get32 stays inside the window.
        for (size_t i = length - 3; i-- > 0;) {
            if (get32(window + i) == kEndRecordSignature) return start + static_cast<int64_t>(i);
        }
    }
    return kNotFound;
}

// Reads the central directory header of the current entry into the state,
// its name into NAME (cut to NAME_SIZE bytes, terminated when it fits).
int readCurrentHeader(UnzArchive& a, char* name, size_t nameSize) {
    uint8_t h[kCentralHeaderSize];
    // Reading the header leaves the input just past it, where the name follows.
    if (!a.readAt(a.bytesBefore + a.currentPosition, h, sizeof h)) return UNZ_ERRNO;
    if (get32(h) != kCentralHeaderSignature) return UNZ_BADZIPFILE;
    UnzEntryInfo& e = a.current;
    e.versionMadeBy = get16(h + 4);
    e.versionNeeded = get16(h + 6);
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.dosDate = get32(h + 12);  // time in the low half, date in the high half
    e.crc = get32(h + 16);
    e.compressedSize = get32(h + 20);
    e.uncompressedSize = get32(h + 24);
    e.nameLength = get16(h + 28);
    e.extraLength = get16(h + 30);
    e.commentLength = get16(h + 32);
    e.diskNumberStart = get16(h + 34);
    e.internalAttributes = get16(h + 36);
    e.externalAttributes = get32(h + 38);
    e.localHeaderOffset = get32(h + 42);

    const uint32_t date = e.dosDate >> 16;
    const uint32_t time = e.dosDate & 0xFFFF;
    e.year = 1980 + static_cast<int>(date >> 9);
    // Example: a month field of 3 becomes 2, since months are 0-based; a seconds field of 15
    // becomes 30, since seconds are stored halved.
    e.month = static_cast<int>((date >> 5) & 0x0F) - 1;
    e.day = static_cast<int>(date & 0x1F);
    e.hour = static_cast<int>(time >> 11);
    e.minute = static_cast<int>((time >> 5) & 0x3F);
    e.second = static_cast<int>(time & 0x1F) * 2;

    if (name && nameSize) {
        const size_t take = std::min<size_t>(e.nameLength, nameSize);
        // A name of NAME_SIZE bytes or more gets no terminator; buildIndex adds its own and cuts
        // such names to 255 bytes.
        if (e.nameLength < nameSize) name[e.nameLength] = 0;
        if (take && a.input->read(name, take) != take) return UNZ_ERRNO;
    }
    return UNZ_OK;
}

int goToEntry(UnzArchive& a, uint32_t entry, int64_t position, char* name, size_t nameSize) {
    a.currentEntry = entry;
    a.currentPosition = position;
    int result = readCurrentHeader(a, name, nameSize);
    a.currentValid = result == UNZ_OK;
    return result;
}

int firstEntry(UnzArchive& a, char* name, size_t nameSize) {
    if (a.entries == 0) {
        a.currentValid = false;
        return UNZ_END_OF_LIST_OF_FILE;
    }
    return goToEntry(a, 0, a.centralDirectoryOffset, name, nameSize);
}

int nextEntry(UnzArchive& a, char* name, size_t nameSize) {
    // Stops at the stated entry count even when more headers follow.
    if (!a.currentValid || a.currentEntry + 1 >= a.entries) return UNZ_END_OF_LIST_OF_FILE;
    const UnzEntryInfo& e = a.current;
    // The walk advances by the full stated lengths, whatever was kept of the name.
    const int64_t next = a.currentPosition + static_cast<int64_t>(kCentralHeaderSize) + e.nameLength +
                         e.extraLength + e.commentLength;
    return goToEntry(a, a.currentEntry + 1, next, name, nameSize);
}

void buildIndex(UnzArchive& a) {
    // Each header takes at least 46 bytes, so the directory bounds the count.
    const uint64_t room = a.centralDirectorySize / kCentralHeaderSize + 1;
    a.index.reserve(static_cast<size_t>(std::min<uint64_t>(a.entries, room)));
    char name[kIndexNameSize];
    // The walk stops at the first header that fails to read or has a bad signature, so the index
    // then holds only the entries before it.
    for (int result = firstEntry(a, name, sizeof name); result == UNZ_OK; result = nextEntry(a, name, sizeof name)) {
        name[kIndexNameSize - 1] = 0;
        const char* start = name;
        while (*start == '/' || *start == '\\') ++start;
        UnzIndexItem item;
        item.name = start;
        // Leading separators are stripped and slashes become backslashes, so every indexed name
        // uses one separator.
        std::replace(item.name.begin(), item.name.end(), '/', '\\');
        item.entry = a.currentEntry;
        item.position = a.currentPosition;
        a.index.push_back(std::move(item));
    }
    std::sort(a.index.begin(), a.index.end(), [](const UnzIndexItem& x, const UnzIndexItem& y) {
        int order = unzCompareNames(x.name.c_str(), y.name.c_str());
        // Sorts case-insensitively by name and breaks ties by entry number, so duplicate names
        // keep their directory order.
        return order != 0 ? order < 0 : x.entry < y.entry;
    });
    // The walk ended on the last header read; this puts it back on the first entry.
    firstEntry(a, nullptr, 0);
}

}  // namespace

int unzCompareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        // Only ASCII letters are folded. Example: "ABc" against "abd" compares c with d and
        // returns -1.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    }
}

UnzArchive* unzLocal_OpenStream(RVXInputStream* stream, bool own, const char* function) {
    // The holder deletes an owned stream on every early return and on the throw below.
    InputHolder holder(stream, InputDeleter{own});
    if (!holder) return nullptr;

    const int64_t endPosition = findEndRecord(*holder);
    if (endPosition == kNotFound) return nullptr;
    uint8_t end[kEndRecordSize];
    holder->seek(0, static_cast<long>(endPosition));
    if (holder->read(end, sizeof end) != sizeof end) return nullptr;
    const uint16_t thisDisk = get16(end + 4);
    const uint16_t centralDisk = get16(end + 6);
    const uint16_t entriesHere = get16(end + 8);
    const uint16_t entriesTotal = get16(end + 10);
    const uint32_t centralSize = get32(end + 12);
    const uint32_t centralOffset = get32(end + 16);
    // Spanned or multi-disk archives, and a directory that would end past the end record, are
    // rejected as a bad zip file.
    if (entriesHere != entriesTotal || thisDisk != 0 || centralDisk != 0 ||
        endPosition < static_cast<int64_t>(centralOffset) + static_cast<int64_t>(centralSize))
        RVX_THROW(RVXInvalidTypeException, u"Bad zip file", function);

    std::unique_ptr<UnzArchive> archive(new (std::nothrow) UnzArchive);
    if (!archive) return nullptr;
    archive->input = std::move(holder);
    archive->entries = entriesTotal;
    archive->commentLength = get16(end + 20);
    archive->endRecordPosition = endPosition;
    archive->centralDirectorySize = centralSize;
    archive->centralDirectoryOffset = centralOffset;
    // Example: with a 100-byte stub ahead of the ZIP data, the end record sits at 5300 while the
    // stated offset is 5000 and the size 200, so bytesBefore is 100.
    archive->bytesBefore = endPosition - (static_cast<int64_t>(centralOffset) + centralSize);
    buildIndex(*archive);
    return archive.release();
}

UnzArchive* unzOpenArchiveStream(RVXInputStream* stream) {
    return unzLocal_OpenStream(stream, false, "unzLocal_OpenStream");
}

UnzArchive* unzOpenArchiveFile(const RVXString& path) {
    std::unique_ptr<RVXStreamFileDescriptor> file(new (std::nothrow) RVXStreamFileDescriptor(RVXFile(path), u"rb"));
    if (!file) RVX_THROW(RVXMemoryException, u"Failed to allocate file descriptor", "unzLocal_OpenFile");
    file->open();
    std::unique_ptr<RVXFileInputStream> stream(new (std::nothrow) RVXFileInputStream);
    if (!stream) RVX_THROW(RVXMemoryException, u"Failed to allocate file stream", "unzLocal_OpenFile");
    // The stream takes the descriptor with true, and the archive takes the stream as owned, so
    // unzCloseArchive deletes the stream.
    stream->attach(file.release(), true);
    return unzLocal_OpenStream(stream.release(), true, "unzLocal_OpenFile");
}

int unzGoToFirstEntry(UnzArchive* archive) {
    return archive ? firstEntry(*archive, nullptr, 0) : UNZ_PARAMERROR;
}

int unzGoToNextEntry(UnzArchive* archive) {
    return archive ? nextEntry(*archive, nullptr, 0) : UNZ_PARAMERROR;
}

int unzGetArchiveInfo(const UnzArchive* archive, UnzArchiveInfo* info) {
    if (!archive || !info) return UNZ_PARAMERROR;
    info->entries = archive->entries;
    info->commentLength = archive->commentLength;
    info->bytesBefore = archive->bytesBefore;
    info->endRecordPosition = archive->endRecordPosition;
    info->centralDirectorySize = archive->centralDirectorySize;
    info->centralDirectoryOffset = archive->centralDirectoryOffset;
    return UNZ_OK;
}

int unzGetCurrentEntryInfo(UnzArchive* archive, UnzEntryInfo* info, char* name, size_t nameSize) {
    if (!archive) return UNZ_PARAMERROR;
    if (!archive->currentValid) return UNZ_END_OF_LIST_OF_FILE;
    // The header is read again on each call; INFO stays unchanged when that read fails.
    int result = readCurrentHeader(*archive, name, nameSize);
    if (result == UNZ_OK && info) *info = archive->current;
    return result;
}

size_t unzIndexCount(const UnzArchive* archive) { return archive ? archive->index.size() : 0; }

const UnzIndexItem* unzIndexItem(const UnzArchive* archive, size_t index) {
    if (!archive || index >= archive->index.size()) return nullptr;
    return &archive->index[index];
}

// The raw archive input, positioned wherever the last read left it.
RVXInputStream* unzStream(UnzArchive* archive) { return archive ? archive->input.get() : nullptr; }

int unzCloseEntry(UnzArchive* archive) {
    (void)archive;
    return UNZ_PARAMERROR;
}

int unzCloseArchive(UnzArchive* archive) {
    // Deleting the state also deletes the input when it was opened as owned.
    delete archive;
    return UNZ_OK;
}

}  // namespace RVXCore
