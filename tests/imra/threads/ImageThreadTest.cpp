// Images across threads: a read context sees another thread's committed
// tile at its next access, and writers on several threads, through
// contexts and through pastes, into shared tiles and copies, lose nothing.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "imra/ImageContexts.h"
#include "imra/TiledImage.h"
#include "tests/imra/ImageTestSupport.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::rowsOf;

namespace {

class ImageThreadTest : public imratest::SessionTest {
protected:
    static Grid readBack(const Image& image) {
        std::unique_ptr<RowProviderInterface> rows(image.read(*image.getSize(), Offset(0, 0)));
        return gridOf(*rows);
    }
    static TiledImage& tiledOf(const Image& image) { return *static_cast<TiledImage*>(image.getRep()); }
};

TEST_F(ImageThreadTest, ACommittedTileReachesAnotherThreadsReader) {
    const RgbModel rgb(32);
    Image image(Size(200, 200), rgb, PixelValue(kRgbaValue, 1), 0);
    std::promise<void> cached;
    std::promise<void> committed;
    std::thread reader([&] {
        std::unique_ptr<ImageContext> context(image.createContext(0, 4));
        ImageContextRep& r = *context->getRep();
        EXPECT_EQ(r.get32Bit(70, 70), 1u);
        cached.set_value();
        committed.get_future().wait();
        EXPECT_EQ(r.get32Bit(70, 70), 0xCAFEu);
        EXPECT_EQ(r.get32Bit(127, 127), 0xCAFEu);
        EXPECT_EQ(r.get32Bit(128, 70), 1u);
    });
    std::thread writer([&] {
        cached.get_future().wait();
        std::unique_ptr<ImageContext> context(image.createContext(1, 1));
        uint8_t* tile = nullptr;
        context->getRep()->lockTile(1, 1, tile);
        std::fill(reinterpret_cast<uint32_t*>(tile), reinterpret_cast<uint32_t*>(tile) + 64 * 64, 0xCAFEu);
        context->getRep()->commitTile();
        committed.set_value();
    });
    writer.join();
    reader.join();
}

// Each thread writes its own rows through a write context, all of them
// crossing the same tiles; half the threads write into a copy that shares
// the tiles until written.
TEST_F(ImageThreadTest, ContextWritersOnSeveralThreads) {
    const std::unique_ptr<DataModel> model = imratest::rawModel(kPixel16Bit);
    const Grid ground = imratest::noiseGrid(150, 96, kPixel16Bit, 3);
    Image image(rowsOf(ground, *model).release(), 1);
    Image copy(image);
    constexpr int32_t kThreads = 4;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Image& target = t % 2 == 0 ? image : copy;
            std::unique_ptr<ImageContext> context(target.createContext(1, 1));
            ImageContextRep& w = *context->getRep();
            for (int32_t y = t; y < 96; y += kThreads)
                for (int32_t x = 0; x < 150; ++x)
                    w.put16Bit(x, y, static_cast<uint16_t>(t * 1000 + x));
        });
    }
    for (std::thread& t : threads)
        t.join();
    Grid expectImage = ground;
    Grid expectCopy = ground;
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 150; ++x)
            ((y % kThreads) % 2 == 0 ? expectImage : expectCopy).at(x, y) =
                static_cast<uint64_t>(y % kThreads * 1000 + x);
    EXPECT_EQ(readBack(image), expectImage);
    EXPECT_EQ(readBack(copy), expectCopy);
}

// Pastes on several threads into one image, each into its own strip of
// rows that shares its tiles with the others, in several orientations.
TEST_F(ImageThreadTest, PastesOnSeveralThreads) {
    const std::unique_ptr<DataModel> model = imratest::rawModel(kPixel8Bit);
    const Image image(Size(300, 64), *model, PixelValue(kRaw8BitValue, 0), 1);
    constexpr int32_t kThreads = 4;
    std::vector<Grid> patches;
    for (int32_t t = 0; t < kThreads; ++t)
        patches.push_back(imratest::noiseGrid(16, 300, kPixel8Bit, 40 + static_cast<uint32_t>(t)));
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Orientations 0 to 3 lay the patch's rows down the image's
            // columns: a 300 x 16 strip.
            tiledOf(image).pasteOriented(rowsOf(patches[static_cast<size_t>(t)], *model).release(),
                                         Offset(0, t * 16), t);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int32_t t = 0; t < kThreads; ++t) {
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(300, 16), Offset(0, t * 16), t));
        EXPECT_EQ(gridOf(*rows), patches[static_cast<size_t>(t)]) << "thread " << t;
    }
}

}  // namespace
