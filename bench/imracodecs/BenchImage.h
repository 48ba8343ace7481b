#pragma once

// The image the codec benchmarks code: 4096 x 4096 red, green, blue, alpha
// pixels with smooth areas and edges, as photographs have, and its rows as
// the imaging core hands them to a writer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace benchimage {

constexpr int kSide = 4096;

inline const std::vector<uint8_t>& photoLikeRgba() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &rgba[(static_cast<size_t>(y) * kSide + x) * 4];
                p[0] = static_cast<uint8_t>(x / 16);
                p[1] = static_cast<uint8_t>(y / 16);
                p[2] = static_cast<uint8_t>((x / 64 + y / 64) % 2 == 0 ? 40 : 210);
                p[3] = static_cast<uint8_t>(255 - (x + y) / 32);
            }
        }
        return rgba;
    }();
    return image;
}

// The image's RGBA rows.
class ImageRows : public Imra::RowIteratorInterface {
public:
    int32_t getRowBytes() override { return kSide * 4; }
    void getRow(Imra::DataBuffer& row) override {
        std::memcpy(row.getData(), photoLikeRgba().data() + static_cast<size_t>(_row) * kSide * 4, kSide * 4);
    }
    bool next() override { return ++_row < kSide; }
    int32_t getNumRows() override { return kSide; }
    int32_t getNumColumns() override { return kSide; }
    void start() override { _row = 0; }
    void finish() override {}

private:
    int32_t _row = 0;
};

}  // namespace benchimage
