#pragma once

// What the raster codec benchmarks share: the test picture, writing a file,
// a codec's first frame pulled through its row iterator, and MagickCore
// reading the same file.

#include <benchmark/benchmark.h>
#include <magick/MagickCore.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace codecbench {

constexpr int kSide = 4096;

// Colour index of a pixel: runs of 8 along a row, varied from row to row.
inline uint8_t indexAt(int x, int y) {
    return static_cast<uint8_t>(((x / 8) * 13 + y * 7 + ((x * y) >> 9)) & 0xFF);
}
inline void colourOf(uint8_t i, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>(i * 37 + 11);
    rgb[1] = static_cast<uint8_t>(255 - i * 53);
    rgb[2] = static_cast<uint8_t>(i * 91 + 5);
}

inline void save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

inline Imra::FileSpecifier spec(const std::string& path) {
    return Imra::FileSpecifier(
        Imra::StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), Imra::StringBuffer::kAnsi), 0);
}

// Every row of PATH's first frame through a CODEC; PIXELS per iteration.
template <class Codec>
void decodeRows(benchmark::State& state, const std::string& path, int64_t pixels = int64_t{kSide} * kSide) {
    Imra::setCodecPixelLimit(int64_t{1} << 28);
    Codec codec;
    for (auto _ : state) {
        std::unique_ptr<Imra::ReadImageFileInterface> reader(codec.openReadFile(spec(path)));
        std::unique_ptr<Imra::ReadImageFileFrameInterface> frame(reader->openFrame(0));
        std::unique_ptr<Imra::RowIteratorInterface> rows(frame->createRowIterator());
        if (!rows) {
            state.SkipWithError("no image");
            return;
        }
        Imra::DataBuffer row(rows->getRowBytes());
        rows->start();
        uint32_t sum = 0;
        for (int32_t y = 0; y < rows->getNumRows(); ++y) {
            rows->getRow(row);
            sum += row.getData()[y % row.getSize()];
            rows->next();
        }
        rows->finish();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

// MagickCore reads the whole file into its pixel cache.
inline void magickDecode(benchmark::State& state, const std::string& path) {
    MagickCoreGenesis(nullptr, MagickFalse);
    for (auto _ : state) {
        ImageInfo* info = AcquireImageInfo();
        std::snprintf(info->filename, sizeof info->filename, "%s", path.c_str());
        ExceptionInfo* exception = AcquireExceptionInfo();
        Image* image = ReadImage(info, exception);
        if (image == nullptr || image->columns != kSide || image->rows != kSide)
            state.SkipWithError("MagickCore read no image");
        benchmark::DoNotOptimize(image);
        if (image != nullptr)
            DestroyImage(image);
        DestroyExceptionInfo(exception);
        DestroyImageInfo(info);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

}  // namespace codecbench
