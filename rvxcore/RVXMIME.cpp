/*
 * Maps MIME types to file extensions through a fixed table searched in order. The static_assert
 * rejects, at compile time, a table that lists one type twice, so each type has a single answer.
 * Extensions may repeat, as three types share rvx. GetExtension returns pointers into static
 * literals that live for the whole program.
 */
#include "rvxcore/RVXMIME.h"

#include <iterator>
#include <string_view>

namespace RVXCore {

namespace {

struct MIMEType {
    std::u16string_view type;
    const char16_t* extension;
};

// One line per type; a constant table needs no building, locking or freeing.
constexpr MIMEType kTypes[] = {
    {u"model/vnd.rvx", u"rvx"},
    {u"application/x-rvx", u"rvx"},
    {u"drawing/x-rvx", u"rvx"},
    {u"application/x-y2d", u"y2d"},
    {u"application/x-y3d", u"y3d"},
    {u"application/x-vgl", u"vgl"},
    {u"application/x-kdr-state", u"tqo"},
    {u"image/png", u"png"},
    {u"image/jpeg", u"jpg"},
    {u"text/plain", u"txt"},
    {u"text/xml", u"xml"},
    {u"application/x-font", u"ef_"},
};

constexpr bool typesAreDistinct() {
    for (size_t i = 0; i < std::size(kTypes); ++i)
        for (size_t j = i + 1; j < std::size(kTypes); ++j)
            if (kTypes[i].type == kTypes[j].type) return false;
    return true;
}
static_assert(typesAreDistinct(), "a MIME type is listed twice");

}  // namespace

const char16_t* RVXMIME::GetExtension(const char16_t* mimeType) {
    if (!mimeType) return nullptr;
    // The view compares whole strings code unit by code unit, so a prefix or a differently cased
    // type does not match.
    std::u16string_view wanted(mimeType);
    for (const MIMEType& t : kTypes)
        if (t.type == wanted) return t.extension;
    return nullptr;
}

}  // namespace RVXCore
