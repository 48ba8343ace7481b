#pragma once

// Helpers of the package reader tests: documents handed to readers from
// memory, packages read back entry by entry, and the comparisons of what was
// written with what was read.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "rvx/package/XMLBuildable.h"
#include "rvx/package/reader/PackageReader.h"
#include "rvx/package/utility/PropertyContainer.h"
#include "rvxcore/RVXInputStream.h"
#include "rvxcore/RVXString.h"

namespace readtest {

// An input stream over its own copy of TEXT; PIECE bounds each read, so
// that documents can reach the parser in small pieces.
class TextStream : public RVXCore::RVXInputStream {
public:
    explicit TextStream(std::string text, size_t piece = size_t(-1)) : _text(std::move(text)), _piece(piece) {}
    size_t available() override { return _text.size() - _at; }
    size_t read(void* buffer, size_t bytes) override;
    long seek(int, long) override { return long(_at); }

private:
    std::string _text;
    size_t _at = 0;
    size_t _piece;
};

// Parses TEXT with READER through the document parser.
void Parse(RVXToolkit::RVXXMLCallback& reader, const std::string& text);

// A package whose entries are held in memory, by entry name.
class MemoryPackage : public RVXToolkit::RVXPackageReader {
public:
    RVXCore::RVXInputStream* extractResource(const RVXCore::RVXString& href, bool flag) override;
    std::map<std::string, std::string> entries;
    std::vector<std::string> requested;
};

// Every entry of the package file at PATH, read with python's zipfile.
std::map<std::string, std::string> ReadEntries(const std::string& path);

std::string Utf8(const RVXCore::RVXString& text);

// "name=value;category;type;units" of each property, in container order.
std::vector<std::string> PropertyList(const RVXToolkit::RVXPropertyContainer& container);

// The message of an RVXCore exception as UTF-8.
std::string Message(const RVXCore::RVXException& e);

}  // namespace readtest
