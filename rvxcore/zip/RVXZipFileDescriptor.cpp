/*
 * Wraps a ZIP archive as a file descriptor. In kUnzipMode it opens the archive through the unzip
 * layer, from a chained stream when one is set and otherwise from the file by name, and read and
 * seek act on that layer's raw input. Any other mode creates the archive and shares its handle
 * with each zipping stream through a cell. Closing, by close() or the destructor, empties the cell
 * before finishing the archive, so streams still alive then find no archive.
 */
#include "rvxcore/zip/RVXZipFileDescriptor.h"

#include <memory>

#include "rvxcore/RVXException.h"
#include "rvxcore/zip/Unzip.h"
#include "rvxcore/zip/Zip.h"

namespace RVXCore {

RVXZipFileDescriptor::RVXZipFileDescriptor(const RVXFile& archive, int mode)
    : RVXFileDescriptor(archive), _mode(mode) {}

RVXZipFileDescriptor::~RVXZipFileDescriptor() {
    if (isOpenForZipping()) {
        // The cell is emptied first so that streams outliving the descriptor skip their own close;
        // any exception from finishing is swallowed here.
        ZipArchive* archive = *_zip;
        *_zip = nullptr;
        try {
            zipCloseArchive(archive, nullptr);
        } catch (...) {
        }
    }
    if (_unzip) unzCloseArchive(_unzip);
}

void RVXZipFileDescriptor::_adoptArchive(ZipArchive* archive, const char16_t* message, const char* function) {
    if (!archive) throw RVXIOException(message, function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
    // Each adoption makes a new cell, so streams handed out for an earlier archive never reach
    // this one.
    _zip = std::make_shared<ZipArchive*>(archive);
}

void RVXZipFileDescriptor::open() {
    static const char* const kFunction = "RVXCore::RVXZipFileDescriptor::open";
    if (_mode == kUnzipMode) {
        if (_unzip) RVX_THROW(RVXIOException, u"Zip archive already open for unzipping", kFunction);
        _unzip = _chained ? unzOpenArchiveStream(_chained) : unzOpenArchiveFile(_file.name());
        if (!_unzip) RVX_THROW(RVXIOException, u"Failed to open zip archive for unzipping", kFunction);
        return;
    }
    if (isOpenForZipping()) RVX_THROW(RVXIOException, u"Zip archive already open for zipping", kFunction);
    _adoptArchive(zipCreateArchive(_file.name(), nullptr, 0), u"Failed to open zip archive for zipping", kFunction);
}

void RVXZipFileDescriptor::close() {
    if (_unzip) {
        unzCloseArchive(_unzip);
        _unzip = nullptr;
    }
    if (!isOpenForZipping()) return;
    ZipArchive* archive = *_zip;
    *_zip = nullptr;
    // The cell is already empty if this fails, so the descriptor counts as closed and a second
    // close() does nothing.
    if (zipCloseArchive(archive, nullptr) != ZIP_OK)
        RVX_THROW(RVXIOException, u"Failed to close zip archive", "RVXCore::RVXZipFileDescriptor::close");
}

size_t RVXZipFileDescriptor::size() {
    RVX_THROW(RVXNotImplementedException, u"Not implemented yet", "RVXCore::RVXZipFileDescriptor::size");
}

size_t RVXZipFileDescriptor::read(void* buffer, size_t bytes) {
    if (_mode != kUnzipMode || !_unzip)
        RVX_THROW(RVXIOException, u"No archive open for unzipping", "RVXCore::RVXZipFileDescriptor::read");
    // Reads raw archive bytes from wherever the input was left; no entry data is inflated.
    return unzStream(_unzip)->read(buffer, bytes);
}

long RVXZipFileDescriptor::seek(int origin, long offset) {
    if (_mode != kUnzipMode || !_unzip)
        RVX_THROW(RVXIOException, u"No archive open for unzipping", "RVXCore::RVXZipFileDescriptor::seek");
    unzStream(_unzip)->seek(origin, offset);
    // The read position of the current entry; no entry is opened for reading.
    return UNZ_PARAMERROR;
}

RVXZippingOutputStream* RVXZipFileDescriptor::zip(const RVXString& name, const RVXString& password) {
    if (!isOpenForZipping())
        RVX_THROW(RVXIOException, u"No archive open for zipping", "RVXCore::RVXZipFileDescriptor::zip");
    // The unique_ptr frees the stream if open() fails; the descriptor's mode is passed on as the
    // deflate level.
    std::unique_ptr<RVXZippingOutputStream> stream(new RVXZippingOutputStream(_zip, _mode));
    stream->open(name, password);
    return stream.release();
}

int64_t RVXZipFileDescriptor::bytesBeforeZipData() const {
    UnzArchiveInfo info;
    // Gives 0 when no archive is open for reading, since the info call then fails.
    return unzGetArchiveInfo(_unzip, &info) == UNZ_OK ? info.bytesBefore : 0;
}

}  // namespace RVXCore
