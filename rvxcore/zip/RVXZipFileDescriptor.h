#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXFileDescriptor.h"
#include "rvxcore/RVXInputStream.h"
#include "rvxcore/zip/RVXZippingOutputStream.h"

namespace RVXCore {

struct UnzArchive;

// A ZIP archive as a file descriptor. Mode -2 opens it for reading: the
// central directory is indexed and read and seek work on the raw bytes of
// the archive. Any other mode opens it for writing and is the deflate level
// of its entries; zip() hands out one stream per entry.
class RVXZipFileDescriptor : public RVXCoreMemory, public RVXFileDescriptor {
public:
    static constexpr int kUnzipMode = -2;

    RVXZipFileDescriptor(const RVXFile& archive, int mode);
    // Closes the archive when it is still open; failures are not reported
    // here (call close() to have them reported).
    ~RVXZipFileDescriptor() override;

    void open() override;
    // Writing: closes an open entry and writes the central directory and the
    // end record; RVXIOException "Failed to close zip archive" when the
    // archive could not be finished. Reading: releases the archive.
    void close() override;
    size_t size() override;
    size_t read(void* buffer, size_t bytes) override;
    long seek(int origin, long offset) override;

    // A new stream (owned by the caller) on the entry NAME; an empty PASSWORD
    // means no encryption. The caller closes and deletes it before asking for
    // the next entry.
    RVXZippingOutputStream* zip(const RVXString& name, const RVXString& password);

    // Reads the archive from STREAM (not owned) in place of the file.
    void chainInputStream(RVXInputStream* stream) { _chained = stream; }

    // Bytes ahead of the ZIP data that its offsets do not count, once open
    // for reading.
    int64_t bytesBeforeZipData() const;
    UnzArchive* unzipArchive() const { return _unzip; }

protected:
    int mode() const { return _mode; }
    bool isOpenForZipping() const { return _zip && *_zip; }
    // Takes the state of an archive created for writing (for example with a
    // package header); a null state fails with MESSAGE from FUNCTION.
    void _adoptArchive(ZipArchive* archive, const char16_t* message, const char* function);

private:
    int _mode;
    ZipArchiveCell _zip;
    UnzArchive* _unzip = nullptr;
    RVXInputStream* _chained = nullptr;
};

}  // namespace RVXCore
