#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imra/FileName.h"

namespace Imra {

class TemporaryFileProvider;

// A volume is the set of pages one image allocates at once, named by a
// 64-bit handle; both words -1 is the null volume. Pages are numbered
// column + row x columns.
using VolumeHandle = int64_t;
using PageNumber = int64_t;

constexpr VolumeHandle kNullVolume = -1;

// Where tiles live while they are not in memory.
class PagingSystemInterface {
public:
    virtual ~PagingSystemInterface() = default;
    virtual bool isWritable(const VolumeHandle& volume) = 0;
    virtual VolumeHandle nullVolume() = 0;
    virtual bool isInvalidVolume(const VolumeHandle& volume) = 0;
    virtual VolumeHandle allocateVolume(int32_t rows, int32_t columns, int32_t bytesPerPage) = 0;
    // Marks the page in use and answers its number.
    virtual PageNumber lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) = 0;
    virtual void releasePage(const VolumeHandle& volume, const PageNumber& page) = 0;
    virtual void readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) = 0;
    virtual void readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages, void* buffer) = 0;
    virtual void writePage(const VolumeHandle& volume, const PageNumber& page, const void* buffer) = 0;
    virtual void writePages(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                            const void* buffer) = 0;
    // Operations after these add to the interface; the slots above keep
    // their order.
    // A volume whose rows of pages are read and written SLICE_BYTES of each
    // page at a time (the same lines of a row of tiles) as often as whole:
    // a paging system may keep each such slice of a row's pages together.
    // This one keeps pages whole.
    virtual VolumeHandle allocateSlicedVolume(int32_t rows, int32_t columns, int32_t bytesPerPage, int32_t) {
        return allocateVolume(rows, columns, bytesPerPage);
    }
    // BYTES bytes of a page from its byte OFFSET on: the lines of a tile
    // that a reader or writer of a few rows needs. A part is written only
    // into a page whose whole content is there to keep (written before, or
    // written whole afterwards).
    virtual void readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                              void* buffer) = 0;
    virtual void writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                               const void* buffer) = 0;
    // The same part of COUNT pages, one after another in BUFFER: a window of
    // lines of a pass of tiles. A paging system may move them together; this
    // one moves them a page at a time.
    virtual void readPageParts(const VolumeHandle& volume, int32_t count, const PageNumber* pages, int32_t offset,
                               int32_t bytes, void* buffer) {
        for (int32_t i = 0; i < count; ++i)
            readPagePart(volume, pages[i], offset, bytes, static_cast<uint8_t*>(buffer) + int64_t{i} * bytes);
    }
    virtual void writePageParts(const VolumeHandle& volume, const PageNumber* pages, int32_t count, int32_t offset,
                                int32_t bytes, const void* buffer) {
        for (int32_t i = 0; i < count; ++i)
            writePagePart(volume, pages[i], offset, bytes, static_cast<const uint8_t*>(buffer) + int64_t{i} * bytes);
    }
    // Writes COUNT whole pages of PAGE_BYTES: BYTES bytes from their byte
    // OFFSET on out of DATA (each page's after the one before), the rest of
    // each page out of FILL, a page's worth of bytes: a tile written for the
    // first time in a few of its lines gets the rest of its lines with it.
    // Pages that follow one another may go in one request; this one writes
    // them one at a time.
    virtual void writePagesAround(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                                  int32_t pageBytes, int32_t offset, int32_t bytes, const void* data,
                                  const void* fill) {
        if (count <= 0 || pageBytes <= 0 || offset < 0 || bytes <= 0 || int64_t{offset} + bytes > pageBytes)
            return;
        std::vector<uint8_t> page(static_cast<size_t>(pageBytes));
        for (int32_t i = 0; i < count; ++i) {
            std::memcpy(page.data(), fill, page.size());
            std::memcpy(page.data() + offset, static_cast<const uint8_t*>(data) + int64_t{i} * bytes, size_t(bytes));
            writePage(volume, pages[i], page.data());
        }
    }
};

// A paging system over temporary files that the client names.
class TemporaryFilePagingSystemInterface : public PagingSystemInterface {
public:
    // Adds a paging file; a maximum size above 0 limits it. FILE_COUNT
    // receives the number of files.
    virtual bool addTemporaryFile(const FileSpecifier& file, uint32_t maximumLow, int32_t maximumHigh,
                                  int32_t& fileCount) = 0;
    virtual bool setMaximumSize(int32_t fileIndex, uint32_t sizeLow, int32_t sizeHigh) = 0;
    virtual TemporaryFileProvider* setTemporaryFileProvider(TemporaryFileProvider* provider) = 0;
};

}  // namespace Imra
