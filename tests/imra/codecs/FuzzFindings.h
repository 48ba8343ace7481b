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

// 368 bytes: a bilevel Group 4 TIFF of 520,000 x 4,000 pixels in one strip
// (260,000,000 bytes decoded) without StripByteCounts, whose data codes
// 2,000 white rows and then ends.
inline std::vector<uint8_t> wideGroup4StripTiff() {
    return fromBase64(
        "SUkqAAgAAAAIAAABBAABAAAAQO8HAAEBBAABAAAAoA8AAAIBAwABAAAAAQAAAAMBAwABAAAABAAAAAYBAwABAAAAAAAAABEBBAABAAAAbgAA"
        "ABUBAwABAAAAAQAAABYBBAABAAAAoA8AAAAAAAD/////////////////////////////////////////////////////////////////////"
        "////////////////////////////////////////////////////////////////////////////////////////////////////////////"
        "////////////////////////////////////////////////////////////////////////////////////////////////////////////"
        "////////////////////////////////////////////////AAAAAAAAAAA=");
}

// 368 bytes of the same shape, with a ninth, empty directory entry of tag
// 0, whose Group 4 data (zeros) its decoder rejects at the first row.
inline std::vector<uint8_t> wideGroup4StripRejectedTiff() {
    return fromBase64(
        "SUkqAAgAAAAJAAAAAAAAAAAAAAAAAAABBAABAAAAQO8HAAEBBAABAAAAoA8AAAIBAwABAAAAAQAAAAMBAwABAAAABAAAAAYBAwABAAAAAAAA"
        "ABEBBAABAAAAegAAABUBAwABAAAAAQAAABYBBAABAAAAoA8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
}

// 66 bytes: a BMP of 1 x 268,435,456 pixels of 1 bit, stored bottom up,
// with the 4 bytes of its bottom row only.
inline std::vector<uint8_t> rowsPastEndBmp() {
    return fromBase64("Qk1CAAAAAAAAAD4AAAAoAAAAAQAAAAAAABABAAEAAAAAAAAAAAATCwAAEwsAAAIAAAAAAAAAAAAAAP///wAAAAAA");
}

// 586 bytes: a picture of 16 x 1 pixels whose one BitsRect stores one
// unpacked row and copies its row 1000 (past the row it stores).
inline std::vector<uint8_t> sourceBelowBitmapRowsPict() {
    return fromBase64(
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAQABEC/wwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAJAAAgAAAAAAAQAQA+gA"
        "AAPpABAAAAAAAAEAEAAAAAAA/w==");
}

// 928 bytes: a picture of 2300 x 1536 pixels whose one PackBitsRect stores
// six packed rows and copies from row 13056 on (past the rows it stores),
// into a destination of no pixels.
inline std::vector<uint8_t> sourceBelowPackedRowsPict() {
    return fromBase64(
        "AAwCAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAJyAAAAAAQGAAkAEQIMAP////8AAAAAAAAAAAAJAAoAAAAAAAYACQCYgAkAAAAAAAYACQAAAAAA"
        "AAAAAEgAAABIAAAAAQAIAAEACAAAAAAAAAAAAAAAAAAAAAAAAAAk0dExMQAs1dU6OjAwAC3o6D4+PDwALunpLS0nJwAv6elNTUFBADDFxUJC"
        "OTkAMbS0Pj4vLwAy7Ow3Nzk5ADPHx0JCMjIANNraMjIrKwA12to2NgAAAAAAAAAAAAAAAAD/CggHCwEfBiwYAwIA/xfh4T09MTEAGM/PNzcs"
        "LAAZvb06OjExABr09EREQUEAG9DQMTEnJwAcvb1HRz4+AB3i4kBANzcAHuLiSUlGRgAfvr41NSMjACDj4zQ0Li4AIePjNjYwMAAi0dE4ODMz"
        "ACPj4yEK7Ow3Nzk5ADPHx0JCMjIANNraMjIrKwA12to2NjMAAAYACQAAAAAABgAAAAAAAAAAAAAAAAAAAAAKCBoIKzMkIx4RIQoIBwsBHwYs"
        "GAMCAP8ANdraNjYzAAAGAAkAAAAAAAYAAAAAAAAAAAAAAAAA/w==");
}

}  // namespace fuzzfindings
