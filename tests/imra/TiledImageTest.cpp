// Tiled images: the constructions, reads and pastes in the eight
// orientations (whole bands and one tile per band), regions across tile
// borders, transparency, blending, column pastes, clearing, the settings
// and the reactors.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageTestSupport.h"
#include "imra/ClientInterfaces.h"
#include "imra/ImageContexts.h"
#include "imra/KeyColorMapper.h"
#include "imra/RowDecomposers.h"
#include "imra/TiledImage.h"

using namespace Imra;
using imratest::Grid;
using imratest::gridOf;
using imratest::noiseGrid;
using imratest::oriented;
using imratest::raised;
using imratest::rawModel;
using imratest::rowsOf;

namespace {

class TiledImageTest : public imratest::SessionTest {
protected:
    // An image built from GRID's rows in frame orientation FRAME.
    std::unique_ptr<Image> build(const Grid& grid, const DataModel& model, int32_t frame = 0, int32_t code = 5) {
        return std::make_unique<Image>(rowsOf(grid, model).release(), frame, code);
    }

    static Grid readBack(const Image& image, int32_t orientation) {
        std::unique_ptr<RowProviderInterface> rows(image.read(*image.getSize(), Offset(0, 0), orientation));
        return gridOf(*rows);
    }
};

// Sizes that are not multiples of the tile side, for each pixel type, with
// the tile-size code that cuts them into several tiles each way.
struct ShapeCase {
    int32_t pixelType;
    int32_t width;
    int32_t height;
    int32_t code;
};

constexpr ShapeCase kShapes[] = {
    {kPixel1Bit, 530, 600, 3}, {kPixel8Bit, 300, 270, 1},  {kPixel16Bit, 200, 150, 1},
    {kPixel32Bit, 150, 140, 0}, {kPixel64Bit, 130, 70, 0},
};

TEST_F(TiledImageTest, ReadsInEveryOrientation) {
    for (const bool chunked : {false, true}) {
        for (const ShapeCase& s : kShapes) {
            const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
            const Grid source = noiseGrid(s.width, s.height, s.pixelType, 7);
            const std::unique_ptr<Image> image = build(source, *model, 0, s.code);
            auto* tiled = static_cast<TiledImage*>(image->getRep());
            if (chunked)
                oneTilePerBand(tiled->getBytesPerTile());
            for (int32_t o = 0; o < 8; ++o)
                ASSERT_EQ(readBack(*image, o), oriented(source, o))
                    << "type " << s.pixelType << " orientation " << o << (chunked ? " chunked" : "");
        }
    }
}

TEST_F(TiledImageTest, BuildsInEveryFrameOrientation) {
    for (const bool chunked : {false, true}) {
        for (const ShapeCase& s : kShapes) {
            const std::unique_ptr<DataModel> model = rawModel(s.pixelType);
            const Grid source = noiseGrid(s.width, s.height, s.pixelType, 11);
            if (chunked) {
                int32_t side = 0;
                tileSideForCode(s.code, side, side);
                oneTilePerBand(static_cast<int32_t>(bytesPerRow(side, s.pixelType)) * side);
            }
            for (int32_t f = 0; f < 8; ++f) {
                const std::unique_ptr<Image> image = build(source, *model, f, s.code);
                // Reading in the frame's own orientation gives the rows back.
                EXPECT_EQ(readBack(*image, orientationOfFrame(f)), source)
                    << "type " << s.pixelType << " frame " << f << (chunked ? " chunked" : "");
            }
        }
    }
}

TEST_F(TiledImageTest, BitonalFramesCombineBitsOfOneByte) {
    // Bitonal rows that become columns are combined into the blank tiles.
    const BitonalModel model;
    const Grid source = noiseGrid(600, 700, kPixel1Bit, 3);
    for (int32_t f = 4; f < 8; ++f) {
        const std::unique_ptr<Image> image = build(source, model, f, 3);
        EXPECT_EQ(readBack(*image, orientationOfFrame(f)), source) << "frame " << f;
    }
}

TEST_F(TiledImageTest, FrameFiveTurnsTheProviderClockwise) {
    const std::unique_ptr<DataModel> model = rawModel(kPixel8Bit);
    const Grid source = noiseGrid(300, 200, kPixel8Bit, 5);
    const std::unique_ptr<Image> image = build(source, *model, 5, 1);
    ASSERT_EQ(image->getSize()->width, 200);
    ASSERT_EQ(image->getSize()->height, 300);
    const Grid stored = readBack(*image, kTopDown);
    for (int32_t j = 0; j < 300; ++j)
        ASSERT_EQ(stored.at(199, j), source.at(j, 0)) << j;
}

}  // namespace
