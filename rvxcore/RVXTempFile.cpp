/*
 * Creates a temporary file, opens it for writing and hands it out as an output stream, then
 * reopens the same file for reading once writing ends. Create checks the prefix, has the name made
 * and the file created, then builds a descriptor and a stream and opens the descriptor, removing
 * the file on each failure after creation. getInputStream flushes, closes and deletes the output
 * stream for good. After that, getOutputStream throws and the destructor has no stream left to
 * flush. The destructor removes the file only when delete on close was asked for.
 */
#include "rvxcore/RVXTempFile.h"

#include <memory>
#include <new>
#include <string>

#include "rvxcore/RVXException.h"
#include "rvxcore/RVXStreamFileDescriptor.h"
#include "rvxcore/RVXUTF8Text.h"
#include "rvxcore/win32/RVXTempName.h"

namespace RVXCore {

RVXTempFile::RVXTempFile(const RVXFile& file, RVXFileOutputStream* output, bool deleteOnClose)
    : _file(file), _output(output), _deleteOnClose(deleteOnClose) {}

RVXTempFile* RVXTempFile::Create(const RVXString& prefix, bool deleteOnClose) {
    static const char* const kFunction = "RVXCore::RVXTempFile::Create";
    // The prefix is checked in its UTF-8 form, the same bytes that go into the file name.
    std::string fragment = RVXUTF8Text(prefix);
    if (fragment.find('/') != std::string::npos || fragment.find("..") != std::string::npos)
        RVX_THROW(RVXInvalidArgumentException, u"Invalid temporary file prefix", kFunction);
    // An empty name is the only failure signal from the name maker; any non-empty name is taken to
    // be a file that now exists.
    std::string name = CreateTempFileName(fragment);
    if (name.empty()) RVX_THROW(RVXIOException, u"Failed to create temporary file", kFunction);
    // From here on the file exists and is removed on every failure.
    RVXFile file(name.c_str());
    std::unique_ptr<RVXStreamFileDescriptor> descriptor(new (std::nothrow) RVXStreamFileDescriptor(file, u"wb"));
    if (!descriptor) {
        RemoveTempFile(name);
        RVX_THROW(RVXMemoryException, u"Failed to allocate file descriptor", kFunction);
    }
    std::unique_ptr<RVXFileOutputStream> output(new (std::nothrow) RVXFileOutputStream);
    if (!output) {
        RemoveTempFile(name);
        RVX_THROW(RVXMemoryException, u"Failed to allocate new stream", kFunction);
    }
    try {
        descriptor->open();
    } catch (...) {
        RemoveTempFile(name);
        throw;
    }
    // release gives the descriptor up to the stream, so the unique_ptr no longer deletes it.
    output->attach(descriptor.release(), true);
    RVXTempFile* temp = new (std::nothrow) RVXTempFile(file, output.get(), deleteOnClose);
    if (!temp) {
        // The stream, with its descriptor, is deleted before the file is removed.
        output.reset();
        RemoveTempFile(name);
        RVX_THROW(RVXMemoryException, u"Failed to allocate new temporary file object", kFunction);
    }
    output.release();
    // The interruption guard is set only with delete on close; without it the file outlives the
    // object and any signal.
    if (deleteOnClose) temp->_interrupted = RVXTempPath(name, RVXTempPath::File);
    return temp;
}

RVXTempFile::~RVXTempFile() {
    if (_output) {
        try {
            _output->flush();
        } catch (...) {
            // Nothing can be reported from here; getInputStream reports.
        }
        delete _output;
    }
    // An empty name means no file is known, so nothing is removed.
    if (_deleteOnClose && _file.name().length()) RemoveTempFile(RVXUTF8Text(_file.name()));
    // The guard is released only after the file has been removed or kept as asked.
    _interrupted.release();
}

RVXFileOutputStream* RVXTempFile::getOutputStream() {
    if (!_output) RVX_THROW(RVXIOException, u"No valid output stream is available", "RVXCore::RVXTempFile::getOutputStream");
    // With an empty name, the name is taken from the stream's descriptor, so that getInputStream
    // can reopen the file.
    if (_file.name().length() == 0 && _output->descriptor()) _file = _output->descriptor()->file();
    return _output;
}

RVXFileInputStream* RVXTempFile::getInputStream() {
    static const char* const kFunction = "RVXCore::RVXTempFile::getInputStream";
    if (_output) {
        // The stream is moved into the unique_ptr and the member cleared first. If flush or close
        // throws, the stream is still deleted, and neither a later call nor the destructor touches
        // it again.
        std::unique_ptr<RVXFileOutputStream> output(_output);
        _output = nullptr;
        output->flush();
        output->close();
    }
    std::unique_ptr<RVXFileInputStream> input(new (std::nothrow) RVXFileInputStream);
    if (!input) RVX_THROW(RVXMemoryException, u"Failed to allocate input stream", kFunction);
    // Each call opens a new read stream from the start of the same file.
    std::unique_ptr<RVXStreamFileDescriptor> descriptor(new (std::nothrow) RVXStreamFileDescriptor(_file, u"rb"));
    if (!descriptor) RVX_THROW(RVXMemoryException, u"Failed to allocate new stream file descriptor", kFunction);
    descriptor->open();
    input->attach(descriptor.release(), true);
    return input.release();
}

}  // namespace RVXCore
