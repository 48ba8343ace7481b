#pragma once

// A font that travels inside the package. Its data comes from an
// implementation that the application supplies; the font only forwards.

#include <cstdint>

#include "rvx/package/RVXToolkitMemory.h"
#include "rvxcore/RVXInputStream.h"
#include "rvxcore/RVXString.h"

namespace RVXToolkit {

// Supplies the data of one embedded font.
class RVXEmbeddedFontImpl {
public:
    virtual ~RVXEmbeddedFontImpl() = default;
    // Prepares the font data; called before anything is read.
    virtual void embed() = 0;
    // A new stream over the font bytes; the caller owns it.
    virtual RVXCore::RVXInputStream* getInputStream() = 0;
    virtual RVXCore::RVXString getFaceName() = 0;
    virtual RVXCore::RVXString getLogfontName() = 0;
    virtual int32_t getRequest() = 0;
    virtual int32_t getPrivilege() = 0;
    virtual int32_t getCharacterCode() = 0;
};

class RVXEmbeddedFont : public RVXToolkitMemory {
public:
    // Takes IMPLEMENTATION (may be null) over.
    explicit RVXEmbeddedFont(RVXEmbeddedFontImpl* implementation);
    RVXEmbeddedFont(const RVXEmbeddedFont&) = delete;
    RVXEmbeddedFont& operator=(const RVXEmbeddedFont&) = delete;
    ~RVXEmbeddedFont();

    // Each forwards to the implementation; without one each throws
    // RVXCore::RVXNullPointerException.
    void embed();
    RVXCore::RVXInputStream* getInputStream();
    RVXCore::RVXString getFaceName();
    RVXCore::RVXString getLogfontName();
    int32_t getRequest();
    int32_t getPrivilege();
    int32_t getCharacterCode();

private:
    RVXEmbeddedFontImpl* _implementation;
};

}  // namespace RVXToolkit
