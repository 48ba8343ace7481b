/*
 * Holds the add-in's own module state, finds the folder of its file and gives wide-text helpers
 * for paths and names. LastComponentCut keeps a path up to its last '/', which AddinFolder and
 * callers use to build sibling paths. The comparisons fold only ASCII letters A to Z.
 */
#include "addin/AddinModule.h"

#include <algorithm>

namespace {

// Only ASCII capitals are folded; every other code unit is compared as it stands.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

AFX_MODULE_STATE* AddinModuleState() {
    // Built once, on first call; the module is found from this function's own address, so it is
    // the add-in's file, not the host's.
    static AFX_MODULE_STATE state = [] {
        AFX_MODULE_STATE s;
        s.instance = ModuleFromAddress(reinterpret_cast<const void*>(&AddinModuleState));
        return s;
    }();
    return &state;
}

std::u16string AddinFolder() {
    char16_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(AddinModuleState()->instance, buffer, MAX_PATH);
    return LastComponentCut(std::u16string(buffer, length));
}

std::u16string LastComponentCut(const std::u16string& path) {
    // "/x/y/a.rvx" gives "/x/y/", and "a.rvx" gives "".
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

bool EqualIgnoringCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

bool EndsWithIgnoringCase(const std::u16string& text, const std::u16string& suffix) {
    // "a.RVX" ends with ".rvx"; a suffix longer than the text never matches.
    return text.size() >= suffix.size() && EqualIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}
