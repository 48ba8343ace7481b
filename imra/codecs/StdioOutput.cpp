/*
 * Gives coding libraries that write through a C FILE a stream of their own, opened on a duplicate
 * of the writer's descriptor. Failures to open or close raise FormatCodecException with the path
 * and strerror text. Two helpers pick out the correlation entries of a property set by a
 * dynamic_cast to FormatCodecCorrelation.
 */
#include "imra/codecs/StdioOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imra/IMRAException.h"
#include "imra/codecs/CodecFile.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

namespace {

[[noreturn]] void raiseOutputError(const std::string& path, int error) {
    const std::string message = "Cannot write " + path + ": " + std::strerror(error);
    // The exception is thrown as a pointer made with new, so handlers must catch
    // FormatCodecException*.
    throw new FormatCodecException(message.c_str(), CodecErrors::kCorruptImageFile.code);
}

}  // namespace

StdioOutput::~StdioOutput() {
    if (_file != nullptr)
        std::fclose(_file);
}

void StdioOutput::open(const CodecFile& output) {
    _path = output.path();
    // Closing the duplicate with fclose leaves the CodecFile's own descriptor open.
    const int copy = ::dup(output.descriptor());
    _file = copy < 0 ? nullptr : ::fdopen(copy, "wb");
    if (_file != nullptr)
        return;
    // errno is saved before close can change it. When fdopen fails, no FILE owns the duplicate, so
    // it is closed here.
    const int error = errno;
    if (copy >= 0)
        ::close(copy);
    raiseOutputError(_path, error);
}

void StdioOutput::close() {
    FILE* file = _file;
    // The member is cleared before fclose, so a raised error leaves no stream for the destructor
    // to close a second time.
    _file = nullptr;
    if (file != nullptr && std::fclose(file) != 0)
        raiseOutputError(_path, errno);
}

void addCorrelationCopies(const FormatCodecPropertySetIterator& from, FormatCodecPropertySetIterator& to) {
    for (int32_t i = 0; i < from.getCount(); ++i) {
        if (dynamic_cast<const FormatCodecCorrelation*>(from.entryAt(i)) != nullptr)
            to.addEntry(from.entryAt(i));
    }
}

FormatCodecPropertyInterface* firstCorrelationCopy(const FormatCodecPropertySetIterator& from) {
    for (int32_t i = 0; i < from.getCount(); ++i) {
        if (dynamic_cast<const FormatCodecCorrelation*>(from.entryAt(i)) != nullptr)
            return from.entryAt(i)->clone();
    }
    return nullptr;
}

}  // namespace Imra
