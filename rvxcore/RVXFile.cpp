/*
 * Holds a file name as an RVXString. Construction from UTF-8, copying and assignment only copy
 * that name, and name() returns a reference to it.
 */
#include "rvxcore/RVXFile.h"

namespace RVXCore {

RVXFile::RVXFile(const char* utf8Name) : _name(utf8Name) {}

RVXFile::RVXFile(const RVXString& name) : _name(name) {}

RVXFile::RVXFile(const RVXFile& other) : RVXCoreMemory(other), _name(other._name) {}

RVXFile& RVXFile::operator=(const RVXFile& other) {
    _name = other._name;
    return *this;
}

RVXFile::~RVXFile() = default;

const RVXString& RVXFile::name() const { return _name; }

}  // namespace RVXCore
