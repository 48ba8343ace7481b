/*
 * Writes one archive entry through a shared archive cell. open() starts the entry and records the
 * archive's serial for it. write() and close() act only while the cell still holds an archive
 * whose open entry carries that serial, and check() turns each non-OK result into an
 * RVXIOException.
 */
#include "rvxcore/zip/RVXZippingOutputStream.h"

#include "rvxcore/RVXException.h"
#include "rvxcore/zip/Zip.h"

namespace RVXCore {

namespace {

// Turns a failed archive result into the exception of the operation.
void check(int result, const char16_t* message, const char* function) {
    if (result == ZIP_OK) return;
    const char16_t* text = message;
    // These two results get their own text in place of MESSAGE.
    if (result == ZIP_TOOLARGE) text = u"Zip archive limit exceeded (65535 entries, 4 GiB)";
    if (result == ZIP_NORANDOM) text = u"Failed to obtain random bytes for encryption";
    throw RVXIOException(text, function, RVX_WIDEN_LITERAL(__FILE__), __LINE__);
}

}  // namespace

RVXZippingOutputStream::RVXZippingOutputStream(ZipArchiveCell archive, int level)
    : _archive(std::move(archive)), _level(level) {}

RVXZippingOutputStream::~RVXZippingOutputStream() {
    if (!_ownsOpenEntry()) return;
    try {
        zipCloseEntry(*_archive);
    } catch (...) {
    }
}

bool RVXZippingOutputStream::_ownsOpenEntry() const {
    // Opening a later entry on the same archive changes the serial, so a stream whose entry was
    // closed that way stops writing and closing.
    return _entryOpen && _archive && *_archive && zipOpenEntrySerial(*_archive) == _serial;
}

void RVXZippingOutputStream::open(const RVXString& name, const RVXString& password) {
    static const char* const kFunction = "RVXCore::RVXZippingOutputStream::open";
    if (!_archive || !*_archive) RVX_THROW(RVXIOException, u"No archive open for zipping", kFunction);
    // Cleared first so that a failed open leaves the stream owning no entry.
    _entryOpen = false;
    // Method 8 is deflate.
    int result = zipOpenEntry(*_archive, name, nullptr, nullptr, 0, nullptr, 0, RVXString(), 8, _level, password);
    check(result, u"Failed to open new file in archive", kFunction);
    _serial = zipOpenEntrySerial(*_archive);
    _entryOpen = true;
}

void RVXZippingOutputStream::close() {
    if (!_ownsOpenEntry()) {
        _entryOpen = false;
        return;
    }
    // Cleared before the result is checked, so the destructor never retries a failed close.
    _entryOpen = false;
    check(zipCloseEntry(*_archive), u"Failed to close file in archive", "RVXCore::RVXZippingOutputStream::close");
}

void RVXZippingOutputStream::flush() {}

size_t RVXZippingOutputStream::write(const void* buffer, size_t bytes) {
    static const char* const kFunction = "RVXCore::RVXZippingOutputStream::write";
    if (!_ownsOpenEntry()) RVX_THROW(RVXIOException, u"No file open for zipping", kFunction);
    check(zipWriteEntryData(*_archive, buffer, bytes), u"Failed to deflate bytes", kFunction);
    // A successful write always reports the full count.
    return bytes;
}

}  // namespace RVXCore
