#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "imra/PagingSystemInterface.h"
#include "imra/WinTemporaryPagingFile.h"

namespace Imra {

class WindowsRunTime;

// Pages in temporary files. Each volume is one block of one paging file,
// one unit per page, or for a sliced volume one unit per slice of a page,
// the slices of a row of pages laid out slice by slice (every page's first
// slice, then every page's second, ...), so that the same lines of a row of
// tiles lie together and move in one request. The volume table maps handles to blocks and keeps
// removed entries for reuse (a reused entry keeps its handle). More files
// come from addTemporaryFile or from the client's provider when the ones
// there are full.
class WindowsTempPagingSystem : public TemporaryFilePagingSystemInterface {
public:
    // Creates the first paging file; throws its
    // TemporaryFilePagingSystemException (by pointer) when that fails.
    WindowsTempPagingSystem(const FileSpecifier& file, WindowsRunTime& runTime);
    WindowsTempPagingSystem(const WindowsTempPagingSystem&) = delete;
    WindowsTempPagingSystem& operator=(const WindowsTempPagingSystem&) = delete;
    ~WindowsTempPagingSystem() override;

    bool isWritable(const VolumeHandle& volume) override;
    VolumeHandle nullVolume() override;
    bool isInvalidVolume(const VolumeHandle& volume) override;
    VolumeHandle allocateVolume(int32_t rows, int32_t columns, int32_t bytesPerPage) override;
    PageNumber lookupPage(const VolumeHandle& volume, int32_t row, int32_t column) override;
    void releasePage(const VolumeHandle& volume, const PageNumber& page) override;
    void readPage(const VolumeHandle& volume, const PageNumber& page, void* buffer) override;
    void readPages(const VolumeHandle& volume, int32_t count, const PageNumber* pages, void* buffer) override;
    void writePage(const VolumeHandle& volume, const PageNumber& page, const void* buffer) override;
    void writePages(const VolumeHandle& volume, const PageNumber* pages, int32_t count,
                    const void* buffer) override;
    // Sliced where SLICE_BYTES cuts a page into two or more equal slices.
    VolumeHandle allocateSlicedVolume(int32_t rows, int32_t columns, int32_t bytesPerPage,
                                      int32_t sliceBytes) override;
    void readPagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                      void* buffer) override;
    void writePagePart(const VolumeHandle& volume, const PageNumber& page, int32_t offset, int32_t bytes,
                       const void* buffer) override;
    // The parts of pages whose units follow one another go in one request
    // where each is a whole slice of a sliced volume, else part by part.
    void readPageParts(const VolumeHandle& volume, int32_t count, const PageNumber* pages, int32_t offset,
                       int32_t bytes, void* buffer) override;
    void writePageParts(const VolumeHandle& volume, const PageNumber* pages, int32_t count, int32_t offset,
                        int32_t bytes, const void* buffer) override;
    // Pages whose units follow one another go in one request (one a slice
    // in a sliced volume).
    void writePagesAround(const VolumeHandle& volume, const PageNumber* pages, int32_t count, int32_t pageBytes,
                          int32_t offset, int32_t bytes, const void* data, const void* fill) override;
    bool addTemporaryFile(const FileSpecifier& file, uint32_t maximumLow, int32_t maximumHigh,
                          int32_t& fileCount) override;
    bool setMaximumSize(int32_t fileIndex, uint32_t sizeLow, int32_t sizeHigh) override;
    TemporaryFileProvider* setTemporaryFileProvider(TemporaryFileProvider* provider) override;

    const FileSpecifier& getFirstFile() const { return _firstFile; }
    int32_t getFileCount();
    WinTemporaryPagingFile* getFile(int32_t index);
    // Volumes in the table.
    int32_t getVolumeCount();

private:
    struct PageRecord {
        PageNumber page;
        int32_t unit;
        bool inUse;
    };

    struct VolumeEntry {
        VolumeHandle handle;
        int32_t rows;
        int32_t columns;
        int32_t bytesPerPage;
        int32_t pageCount;
        int32_t slices;  // units a page, 1 unsliced
        std::vector<PageRecord> pages;
        int32_t pagesInUse;
        bool live;
        WinTemporaryPagingFile* file;
        PagingBlock* block;
    };

    // What a transfer needs of a volume, copied out under the table lock.
    struct Placement {
        WinTemporaryPagingFile* file;
        PagingBlock* block;
        int32_t bytesPerPage;
        int32_t columns;
        int32_t slices;
        std::vector<int32_t> units;  // one a page: its slices' units are sliceUnit's

        // The unit holding slice SLICE of the page whose first unit it would
        // be unsliced.
        int32_t sliceUnit(int32_t unit, int32_t slice) const {
            return slices == 1 ? unit : ((unit / columns) * slices + slice) * columns + unit % columns;
        }
        // Pages from I on whose units follow one another (in one row of
        // pages when sliced).
        size_t runFrom(size_t i) const;
    };

    VolumeEntry* findEntry(const VolumeHandle& volume);
    VolumeHandle placeVolume(int32_t rows, int32_t columns, int32_t bytesPerPage, int32_t units, int32_t slices);
    bool locate(const VolumeHandle& volume, int32_t count, const PageNumber* pages, Placement& placement);
    // BYTES bytes from OFFSET on of COUNT pages, one part after another in
    // BUFFER.
    void transferParts(bool write, const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                       int32_t offset, int32_t bytes, uint8_t* buffer);
    // The same for the pages of PLACEMENT from FIRST on, COUNT of them.
    void transferPlacedParts(bool write, const Placement& placement, size_t first, size_t count, int32_t offset,
                             int32_t bytes, uint8_t* buffer);
    // Reads or writes runs of pages whose units follow one another with
    // one request per run.
    void transferPages(bool write, const VolumeHandle& volume, int32_t count, const PageNumber* pages,
                       uint8_t* buffer);

    WindowsRunTime& _runTime;
    FileSpecifier _firstFile;
    std::vector<std::unique_ptr<WinTemporaryPagingFile>> _files;
    TemporaryFileProvider* _provider;
    std::vector<std::unique_ptr<VolumeEntry>> _volumes;  // indexed by handle
    std::vector<VolumeEntry*> _freeEntries;
    std::recursive_mutex _tableLock;
};

}  // namespace Imra
