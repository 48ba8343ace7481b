// Decodes arbitrary bytes as UTF-8 and checks what the text encoders promise:
// the decoded text re-encodes to UTF-8 that decodes to the same text, and
// its XML escaping carries no character that XML 1.0 forbids.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rvxcore/RVXString.h"

using RVXCore::RVXString;

namespace {

std::vector<char16_t> decode(const char* in, size_t bytes) {
    size_t needed = RVXString::DecodeUTF8(in, bytes, nullptr, 0);
    std::vector<char16_t> out(needed / 2 + 1);
    if (RVXString::DecodeUTF8(in, bytes, out.data(), out.size() * 2) != needed) std::abort();
    out.resize(needed / 2);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);  // exact size: reads past it are caught
    std::vector<char16_t> text = decode(input.data(), input.size());
    if (text.size() > size) std::abort();

    size_t utf8Bytes = RVXString::EncodeUTF8(text.data(), text.size() * 2, nullptr, 0);
    std::vector<char> utf8(utf8Bytes + 1);
    RVXString::EncodeUTF8(text.data(), text.size() * 2, utf8.data(), utf8.size());
    if (decode(utf8.data(), utf8Bytes) != text) std::abort();

    if (!text.empty()) {
        size_t escapedBytes = RVXString::EncodeXML(text.data(), text.size() * 2, nullptr, 0);
        std::vector<char16_t> escaped(escapedBytes / 2 + text.size() + 1);
        RVXString::EncodeXML(text.data(), text.size() * 2, escaped.data(), escaped.size() * 2);
        for (size_t i = 0; i < escapedBytes / 2; ++i) {
            char16_t c = escaped[i];
            bool forbidden = (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
            if (forbidden) std::abort();
            if (c >= 0xD800 && c <= 0xDBFF && !(i + 1 < escapedBytes / 2 && escaped[i + 1] >= 0xDC00 && escaped[i + 1] <= 0xDFFF)) std::abort();
            if (c >= 0xD800 && c <= 0xDBFF) ++i;
            else if (c >= 0xDC00 && c <= 0xDFFF) std::abort();
        }
    }
    return 0;
}
