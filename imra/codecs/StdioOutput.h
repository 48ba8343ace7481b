#pragma once

#include <cstdio>
#include <string>

namespace Imra {

class CodecFile;
class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;

// The C library's view of a writer's output file, for the coding libraries
// that write through a FILE (libjpeg, libpng). The writer keeps its own
// descriptor; this one is a duplicate. Failures raise FormatCodecException
// (code 8) naming the file and the cause.
class StdioOutput {
public:
    StdioOutput() = default;
    StdioOutput(const StdioOutput&) = delete;
    StdioOutput& operator=(const StdioOutput&) = delete;
    ~StdioOutput();

    void open(const CodecFile& output);
    // Flushes and closes; raises when the data did not all reach the file.
    void close();
    FILE* get() const { return _file; }

private:
    FILE* _file = nullptr;
    std::string _path;
};

// Copies of every correlation (valid or not) of FROM, added to TO.
void addCorrelationCopies(const FormatCodecPropertySetIterator& from, FormatCodecPropertySetIterator& to);
// A copy of the first correlation of FROM, or null.
FormatCodecPropertyInterface* firstCorrelationCopy(const FormatCodecPropertySetIterator& from);

}  // namespace Imra
