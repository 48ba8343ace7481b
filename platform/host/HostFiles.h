#pragma once

// How the stand-in host reads a model's files and writes the files it is
// asked for. A model file is read only when it is a regular file (checked
// on the opened file, so that a symbolic link to a device, a FIFO or a folder
// is refused without blocking) and only up to a size limit. A file the host
// writes is created afresh, never opened over an existing one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexhost {

// Reads the whole regular file at PATH, of at most MAXBYTES bytes, into
// BYTES; false with WHY otherwise. Reasons name no file: the caller puts the
// name in front ("sheet2.dxf: a FIFO, not a regular file").
bool readRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes, std::string& why);

// Copies the regular file FROM, of 1 to MAXBYTES bytes, into a new file TO;
// false with WHY otherwise, and nothing is left at TO.
bool copyRegularFile(const std::string& from, const std::string& to, size_t maxBytes, std::string& why);

// Creates the new file PATH (it must not exist) holding BYTES; false with
// WHY otherwise, and nothing is left at PATH.
bool writeNewFile(const std::string& path, const void* bytes, size_t size, std::string& why);

}  // namespace vexhost
