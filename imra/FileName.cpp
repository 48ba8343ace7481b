/*
 * Holds a path and an integer kind and compares them byte for byte. Copy construction, assignment
 * and set all leave the same two fields, so equals sees the same state however a specifier was
 * made.
 */
#include "imra/FileName.h"

#include <cstring>

namespace Imra {

FileSpecifier::FileSpecifier() : _kind(1) {}

FileSpecifier::FileSpecifier(const StringBuffer& path, int32_t kind) : _path(path), _kind(kind) {}

FileSpecifier::FileSpecifier(const FileSpecifier& other) : _path(other._path), _kind(other._kind) {}

FileSpecifier& FileSpecifier::operator=(const FileSpecifier& other) {
    assign(other);
    return *this;
}

FileSpecifier::~FileSpecifier() = default;

int32_t FileSpecifier::getKind() const { return _kind; }

StringBuffer& FileSpecifier::getPath() { return _path; }

const StringBuffer& FileSpecifier::getPath() const { return _path; }

void FileSpecifier::assign(const FileSpecifier& other) {
    // Self-assignment returns early, so _path is never assigned from itself.
    if (&other == this)
        return;
    _path.assign(other._path);
    _kind = other._kind;
}

bool FileSpecifier::equals(const FileSpecifier& other) const {
    if (_kind != other._kind || _path.getEncoding() != other._path.getEncoding())
        return false;
    const int32_t length = _path.getLength();
    if (length != other._path.getLength())
        return false;
    // Two paths of equal kind and encoding whose length is zero or below are equal without their
    // bytes being read, and memcmp is never reached with such a length.
    if (length <= 0)
        return true;
    return std::memcmp(_path.getBytes(), other._path.getBytes(), static_cast<size_t>(length)) == 0;
}

bool FileSpecifier::notEquals(const FileSpecifier& other) const { return !equals(other); }

void FileSpecifier::set(const StringBuffer& path, int32_t kind) {
    _path.assign(path);
    _kind = kind;
}

}  // namespace Imra
