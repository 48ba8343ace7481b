#pragma once

#include <memory>

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXOutputStream.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

struct ZipArchive;

// The archive a ZIP file descriptor writes, as its zipping streams see it:
// the descriptor empties the cell when it closes the archive, so a stream
// that outlives it finds no archive instead of a freed one.
using ZipArchiveCell = std::shared_ptr<ZipArchive*>;

// Writes one entry of an archive: bytes written are deflated (and encrypted
// when the entry has a password) into the archive. Only one entry of an
// archive is open at a time; opening another closes this one, after which
// this stream neither writes nor closes anything.
class RVXZippingOutputStream : public RVXCoreMemory, public RVXOutputStream {
public:
    RVXZippingOutputStream(ZipArchiveCell archive, int level);
    RVXZippingOutputStream(const RVXZippingOutputStream&) = delete;
    RVXZippingOutputStream& operator=(const RVXZippingOutputStream&) = delete;
    // Closes the entry when it is still this stream's open entry; failures
    // are not reported here (call close() to have them reported).
    ~RVXZippingOutputStream() override;

    // Opens the entry NAME; an empty PASSWORD means no encryption.
    void open(const RVXString& name, const RVXString& password);
    // Finishes the entry: the last compressed bytes, the data descriptor, the
    // sizes in the local header and the entry's central directory header.
    // RVXIOException when any of it fails. Does nothing when the entry is
    // already closed.
    void close();

    void flush() override;
    size_t write(const void* buffer, size_t bytes) override;

private:
    bool _ownsOpenEntry() const;

    bool _entryOpen = false;
    ZipArchiveCell _archive;
    int _level;
    uint32_t _serial = 0;  // of the entry this stream opened
};

}  // namespace RVXCore
