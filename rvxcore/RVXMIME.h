#pragma once

namespace RVXCore {

// The MIME types of the parts a package holds, with the file extension of
// each (no leading full stop).
class RVXMIME {
public:
    // The extension of MIME_TYPE (exact, case-sensitive match), or null when
    // the type is unknown.
    static const char16_t* GetExtension(const char16_t* mimeType);
};

}  // namespace RVXCore
