#pragma once

#include <memory>
#include <string>

#include "rvxcore/RVXString.h"

namespace RVXCore {

// The UTF-8 form of TEXT, for the C library and the operating system.
inline std::string RVXUTF8Text(const RVXString& text) {
    char* bytes = nullptr;
    size_t n = text.getUTF8(&bytes);
    std::unique_ptr<char[]> owner(bytes);
    return std::string(bytes, n);
}

}  // namespace RVXCore
