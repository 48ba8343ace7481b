#pragma once

// PackBits data for the tests and benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codectest {

// BYTES packed by PackBits as one sequence, wherever rows end (as writers
// that pack a whole strip at once do): runs of 2 to 128 equal bytes
// repeated, the other bytes as literals of up to 128.
inline std::vector<uint8_t> packBitsOf(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < bytes.size();) {
        size_t run = 1;
        while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i])
            ++run;
        if (run > 1) {
            packed.push_back(static_cast<uint8_t>(257 - run));
            packed.push_back(bytes[i]);
            i += run;
            continue;
        }
        const size_t start = i;
        while (i < bytes.size() && i - start < 128 && (i + 1 == bytes.size() || bytes[i + 1] != bytes[i]))
            ++i;
        packed.push_back(static_cast<uint8_t>(i - start - 1));
        packed.insert(packed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                      bytes.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return packed;
}

}  // namespace codectest
