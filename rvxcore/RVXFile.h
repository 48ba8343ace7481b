#pragma once

#include "rvxcore/RVXCoreMemory.h"
#include "rvxcore/RVXString.h"

namespace RVXCore {

// The name of a file; it opens nothing. Narrow names are UTF-8.
class RVXFile : public RVXCoreMemory {
public:
    RVXFile(const char* utf8Name);
    RVXFile(const RVXString& name);
    RVXFile(const RVXFile& other);
    RVXFile& operator=(const RVXFile& other);
    virtual ~RVXFile();

    virtual const RVXString& name() const;

private:
    RVXString _name;
};

}  // namespace RVXCore
