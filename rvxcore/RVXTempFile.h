#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXFile.h"
#include "rvxcore/RVXFileInputStream.h"
#include "rvxcore/RVXFileOutputStream.h"
#include "rvxcore/win32/RVXTempName.h"

namespace RVXCore {

// A temporary file, created atomically (mode 0600, a unique name beginning
// with the prefix, in $TMPDIR, else $TMP, else /tmp), written through its
// output stream, read back through an input stream and, when asked, removed
// when the object is destroyed, or when SIGINT or SIGTERM interrupts the
// process before that.
class RVXTempFile : public RVXCoreMemory {
public:
    // A new temporary file open for writing; the caller owns it. PREFIX is a
    // plain name fragment: a '/' or ".." in it throws
    // RVXInvalidArgumentException "Invalid temporary file prefix".
    static RVXTempFile* Create(const RVXString& prefix, bool deleteOnClose);

    RVXTempFile(const RVXTempFile&) = delete;
    RVXTempFile& operator=(const RVXTempFile&) = delete;
    // Flushes and deletes the output stream (failures are swallowed), then
    // removes the file when delete on close is set.
    virtual ~RVXTempFile();

    // The output stream, still owned by the temporary file.
    RVXFileOutputStream* getOutputStream();
    // Ends writing (flushes and closes the output stream, reporting
    // failures) and opens the file for reading; the caller owns the stream.
    RVXFileInputStream* getInputStream();

private:
    RVXTempFile(const RVXFile& file, RVXFileOutputStream* output, bool deleteOnClose);

    RVXFile _file;
    RVXFileOutputStream* _output;
    bool _deleteOnClose;
    RVXTempPath _interrupted;  // removes the file on an interruption, with delete on close
};

}  // namespace RVXCore
