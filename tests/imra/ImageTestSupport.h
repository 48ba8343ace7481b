#pragma once

// Helpers of the image tests: a session per test, pixel grids with their
// packed rows, the eight orientations worked out pixel by pixel, and a
// paging system that counts the requests it passes on.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "ImraTestSupport.h"
#include "RowSource.h"
#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PixelType.h"
#include "imra/RowProviderInterface.h"
#include "imra/WindowsJobManager.h"
#include "imra/WindowsTempPagingSystem.h"
#include "tests/testlib/TestSupport.h"

namespace imratest {

// A session on a paging file in a scratch folder, with a budget that lets
// every band of the tests hold all its tiles.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        _session = Imra::IMRASession::createSession(fileSpec(_dir.file("paging")), 0, 0);
        _session->setMemoryBudget(16384);
    }
    void TearDown() override { Imra::IMRASession::destroySession(); }

    // A budget that grants one tile of BYTES_PER_TILE per band.
    void oneTilePerBand(int32_t bytesPerTile) {
        const int32_t units = (bytesPerTile + 16383) / 16384;
        _session->setMemoryBudget(16 * (units + 1));
    }

    vextest::ScratchDir _dir;
    Imra::IMRASession* _session = nullptr;
};

// Runs CALL and answers the code and message of the imaging exception it
// throws (code -1 when it throws none).
template <typename Call>
std::pair<int32_t, std::string> raised(Call call) {
    try {
        call();
    } catch (Imra::IMRAException* e) {
        std::unique_ptr<Imra::IMRAException> owned(e);
        return {e->getCode(), Imra::textOf(e->getMessage())};
    }
    return {-1, ""};
}

// Pixel grids: one value per pixel, rows top to bottom.
struct Grid {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint64_t> pixels;

    Grid() = default;
    Grid(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
    uint64_t& at(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint64_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Grid& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
};

// Shows a grid's size and its first pixels in failure messages.
inline void PrintTo(const Grid& g, std::ostream* os) {
    *os << g.width << "x" << g.height << " {";
    for (size_t i = 0; i < g.pixels.size() && i < 12; ++i)
        *os << (i ? " " : "") << std::hex << g.pixels[i] << std::dec;
    *os << (g.pixels.size() > 12 ? " ...}" : "}");
}

inline int32_t bitsOf(int32_t pixelType) { return Imra::bitsPerPixel(pixelType); }

// A row of PIXELS packed as the library stores it.
inline std::vector<uint8_t> packRow(const uint64_t* pixels, int32_t width, int32_t pixelType) {
    std::vector<uint8_t> row(static_cast<size_t>(Imra::bytesPerRow(width, pixelType)));
    const int32_t bits = bitsOf(pixelType);
    for (int32_t x = 0; x < width; ++x) {
        if (bits == 1) {
            if (pixels[x] & 1)
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
            std::memcpy(&row[static_cast<size_t>(x) * (bits / 8)], &pixels[x], static_cast<size_t>(bits / 8));
        }
    }
    return row;
}

inline void unpackRow(const uint8_t* row, int32_t width, int32_t pixelType, uint64_t* pixels) {
    const int32_t bits = bitsOf(pixelType);
    for (int32_t x = 0; x < width; ++x) {
        pixels[x] = 0;
        if (bits == 1)
            pixels[x] = row[x / 8] >> (7 - x % 8) & 1;
        else
            std::memcpy(&pixels[x], row + static_cast<size_t>(x) * (bits / 8), static_cast<size_t>(bits / 8));
    }
}

// A grid of noise that fills the pixel type's width.
inline Grid noiseGrid(int32_t width, int32_t height, int32_t pixelType, uint32_t seed) {
    Grid g(width, height);
    uint64_t state = seed * 2654435761u + 1;
    const int32_t bits = bitsOf(pixelType);
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    for (uint64_t& p : g.pixels) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        p = (state ^ (state >> 29)) & mask;
    }
    return g;
}

inline std::unique_ptr<MemoryRows> rowsOf(const Grid& g, const Imra::DataModel& model) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < g.height; ++y)
        rows.push_back(packRow(g.pixels.data() + static_cast<size_t>(y) * g.width, g.width, model.getPixelType()));
    return std::make_unique<MemoryRows>(model, g.width, std::move(rows));
}

// Pulls every row of PROVIDER into a grid.
inline Grid gridOf(Imra::RowProviderInterface& provider) {
    const Imra::Size size = provider.getSize();
    const int32_t type = provider.getDataModel().getPixelType();
    Grid g(size.width, size.height);
    Imra::DataBuffer row(static_cast<int32_t>(provider.getBytesPerRow()));
    for (int32_t y = 0; y < size.height; ++y) {
        provider.getNextRow(row);
        unpackRow(row.getData(), size.width, type, &g.pixels[static_cast<size_t>(y) * size.width]);
    }
    return g;
}

// What reading SOURCE in ORIENTATION gives.
inline Grid oriented(const Grid& source, int32_t orientation) {
    const int32_t w = source.width;
    const int32_t h = source.height;
    const bool turned = orientation < 4;
    Grid out(turned ? h : w, turned ? w : h);
    for (int32_t k = 0; k < out.height; ++k) {
        for (int32_t j = 0; j < out.width; ++j) {
            int32_t x = 0;
            int32_t y = 0;
            switch (orientation) {
            case 0: x = k; y = j; break;
            case 1: x = w - 1 - k; y = j; break;
            case 2: x = k; y = h - 1 - j; break;
            case 3: x = w - 1 - k; y = h - 1 - j; break;
            case 4: x = j; y = k; break;
            case 5: x = w - 1 - j; y = k; break;
            case 6: x = j; y = h - 1 - k; break;
            default: x = w - 1 - j; y = h - 1 - k; break;
            }
            out.at(j, k) = source.at(x, y);
        }
    }
    return out;
}

inline Grid region(const Grid& g, int32_t x, int32_t y, int32_t w, int32_t h) {
    Grid out(w, h);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c)
            out.at(c, r) = g.at(x + c, y + r);
    return out;
}

// A generic model of each pixel type, so that every type is tried with the
// same tile rules.
inline std::unique_ptr<Imra::DataModel> rawModel(int32_t pixelType) {
    return std::make_unique<Imra::DataModel>(Imra::kSampleUnsigned, pixelType, bitsOf(pixelType));
}

// Passes every request on to the session's temporary paging system and
// counts them; READ_ONLY makes it refuse writes the way a file-backed
// system does.
class CountingPagingSystem : public Imra::PagingSystemInterface {
public:
    explicit CountingPagingSystem(Imra::PagingSystemInterface& inner, bool readOnly = false)
        : _inner(inner), _readOnly(readOnly) {}

    bool isWritable(const Imra::VolumeHandle& v) override { return !_readOnly && _inner.isWritable(v); }
    Imra::VolumeHandle nullVolume() override { return _inner.nullVolume(); }
    bool isInvalidVolume(const Imra::VolumeHandle& v) override { return _inner.isInvalidVolume(v); }
    Imra::VolumeHandle allocateVolume(int32_t rows, int32_t columns, int32_t bytes) override {
        return _inner.allocateVolume(rows, columns, bytes);
    }
    Imra::PageNumber lookupPage(const Imra::VolumeHandle& v, int32_t row, int32_t column) override {
        return _inner.lookupPage(v, row, column);
    }
    void releasePage(const Imra::VolumeHandle& v, const Imra::PageNumber& p) override {
        ++releases;
        _inner.releasePage(v, p);
    }
    void readPage(const Imra::VolumeHandle& v, const Imra::PageNumber& p, void* buffer) override {
        ++readRequests;
        ++pagesRead;
        readSizes.push_back(1);
        _inner.readPage(v, p, buffer);
    }
    void readPages(const Imra::VolumeHandle& v, int32_t count, const Imra::PageNumber* pages, void* buffer) override {
        ++readRequests;
        pagesRead += count;
        readSizes.push_back(count);
        _inner.readPages(v, count, pages, buffer);
    }
    void writePage(const Imra::VolumeHandle& v, const Imra::PageNumber& p, const void* buffer) override {
        ++writeRequests;
        ++pagesWritten;
        _inner.writePage(v, p, buffer);
    }
    void writePages(const Imra::VolumeHandle& v, const Imra::PageNumber* pages, int32_t count,
                    const void* buffer) override {
        ++writeRequests;
        pagesWritten += count;
        _inner.writePages(v, pages, count, buffer);
    }
    void readPagePart(const Imra::VolumeHandle& v, const Imra::PageNumber& p, int32_t offset, int32_t bytes,
                      void* buffer) override {
        ++partReads;
        partBytesRead += bytes;
        _inner.readPagePart(v, p, offset, bytes, buffer);
    }
    void writePagePart(const Imra::VolumeHandle& v, const Imra::PageNumber& p, int32_t offset, int32_t bytes,
                       const void* buffer) override {
        ++partWrites;
        partBytesWritten += bytes;
        _inner.writePagePart(v, p, offset, bytes, buffer);
    }
    void writePagesAround(const Imra::VolumeHandle& v, const Imra::PageNumber* pages, int32_t count,
                          int32_t pageBytes, int32_t offset, int32_t bytes, const void* data,
                          const void* fill) override {
        ++aroundWrites;
        pagesWrittenAround += count;
        _inner.writePagesAround(v, pages, count, pageBytes, offset, bytes, data, fill);
    }

    void reset() {
        readRequests = pagesRead = writeRequests = pagesWritten = releases = 0;
        partReads = partWrites = aroundWrites = pagesWrittenAround = 0;
        partBytesRead = partBytesWritten = 0;
        readSizes.clear();
    }

    int readRequests = 0;
    int pagesRead = 0;
    int writeRequests = 0;
    int pagesWritten = 0;
    int releases = 0;
    std::vector<int> readSizes;  // pages of each read request
    int partReads = 0;  // requests for part of a page
    int partWrites = 0;
    int64_t partBytesRead = 0;
    int64_t partBytesWritten = 0;
    int aroundWrites = 0;  // requests writing parts of pages with a fill around them
    int pagesWrittenAround = 0;

private:
    Imra::PagingSystemInterface& _inner;
    bool _readOnly;
};

}  // namespace imratest
