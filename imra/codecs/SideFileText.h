#pragma once

#include <cstdint>
#include <string>

namespace Imra {

// Names and numbers of the side files beside an image.

// A path cut into its folder (ending in '/', or empty), its name and its
// extension (with the dot, or empty).
struct SidePath {
    std::string folder;
    std::string name;
    std::string extension;
};
SidePath splitSidePath(const std::string& path);

// Reads a number the way "%lf" and "%ld" do, in the "C" locale whatever the
// program chose: white space is skipped, then an optional sign and the
// digits. P moves past what was read; false (P unchanged) when no number
// stands there, or, for reals, when it is not finite.
bool scanReal(const char*& p, const char* end, double& value);
bool scanInteger(const char*& p, const char* end, int32_t& value);

// VALUE with DECIMALS digits after the point, right-aligned in WIDTH
// characters, as "%WIDTH.DECIMALSlf" writes it in the "C" locale.
std::string fixedReal(double value, int decimals, int width);

}  // namespace Imra
