#pragma once

// Files the codec read fuzz targets found at the library's own pixel
// limit, kept as they were found.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzfindings {

// The bytes of TEXT in base64 (standard alphabet, padding optional).
inline std::vector<uint8_t> fromBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int held = 0;
    for (const char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return bytes;
}

// 90 bytes: a TIFF of 1 x 1 pixels of 65,535 samples of 65,535 bits, of a
// photometric interpretation (256) libtiff does not know.
inline std::vector<uint8_t> widePixelTiff() {
    return fromBase64(
        "SUkqAAgAAAAGAAABBAABAAAAAQAAAAEBBAABAAAAAQAAAAIBAwABAAAA//8AAAYBAwABAAAAAAEAABEBBAABAAAAVgAAABUBAwABAAAA//"
        "8AAAAAAAD/////");
}

// 54 bytes: a TIFF of 1 x 2,147,483,648 pixels, which libtiff opens.
inline std::vector<uint8_t> tallTiff() {
    return fromBase64("SUkqAAgAAAADAAABBAABAAAAAQAAAAEBBAABAAAAAAAAgBEBBAABAAAAMgAAAAAAAAD/////");
}

// 66 bytes: a BMP of 1 x 268,435,456 pixels of 1 bit, stored bottom up,
// with the 4 bytes of its bottom row only.
inline std::vector<uint8_t> rowsPastEndBmp() {
    return fromBase64("Qk1CAAAAAAAAAD4AAAAoAAAAAQAAAAAAABABAAEAAAAAAAAAAAATCwAAEwsAAAIAAAAAAAAAAAAAAP///wAAAAAA");
}

}  // namespace fuzzfindings
