#pragma once

#include <cstdint>

#include "imra/StringBuffer.h"

namespace Imra {

// A file name: the zero-terminated path bytes and a kind (0 a plain path on
// disk; 1 by default). The kind is carried and compared, not interpreted.
class FileSpecifier {
public:
    FileSpecifier();
    FileSpecifier(const StringBuffer& path, int32_t kind);
    FileSpecifier(const FileSpecifier& other);
    FileSpecifier& operator=(const FileSpecifier& other);
    virtual ~FileSpecifier();

    virtual int32_t getKind() const;
    virtual StringBuffer& getPath();
    virtual const StringBuffer& getPath() const;
    virtual void assign(const FileSpecifier& other);
    // Equal when kinds, path encodings, path lengths and path bytes agree.
    virtual bool equals(const FileSpecifier& other) const;
    virtual bool notEquals(const FileSpecifier& other) const;
    virtual void set(const StringBuffer& path, int32_t kind);

private:
    StringBuffer _path;
    int32_t _kind;
};

}  // namespace Imra
