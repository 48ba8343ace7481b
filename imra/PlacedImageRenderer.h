#pragma once

// Placing an image in a destination raster: the chain of providers that
// reads only the visible part, scales it, turns it and aligns it into the
// destination box, and the resample pipeline builder it scales with.

#include <cstdint>
#include <memory>

#include "imra/Geometry.h"
#include "imra/ImageFilter.h"
#include "imra/PixelValue.h"
#include "imra/Position2d.h"
#include "imra/Vector2d.h"

namespace Imra {

class Image;
class ImageImp;

// The largest integer not above X + 0.5, held to the int range (0 for a
// value that is not a number).
int32_t roundToInt(double x);
// The smallest integer not below X, held to the int range (0 for a value
// that is not a number).
int32_t ceilToInt(double x);

// A provider of TARGET size over INPUT (which it owns), scaled by
// nearest neighbour and the kernel KIND (0: nearest only). Null, with INPUT
// deleted, when the input's model cannot be resampled. With DRAFT large
// changes are shared between nearest-neighbour steps and the kernel.
RowProviderInterface* buildResamplePipeline(RowProviderInterface* input, const Size& target, int32_t kind, bool draft,
                                            bool honourAlpha, bool keepGeneric, const float* noData);

// Reads its input in one of the eight orientations (4: unchanged) through
// an intermediate image.
class Orient : public ImageFilter {
public:
    Orient(RowProviderInterface* input, int32_t orientation);
    ~Orient() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _remainingRows; }

private:
    // In this order, so that the rows go before the image and the image
    // before the pixels a small image wraps.
    std::unique_ptr<uint8_t[]> _pixels;
    std::unique_ptr<ImageImp> _image;
    std::unique_ptr<RowProviderInterface> _ownedRows;
    RowProviderInterface* _rowSource = nullptr;
    int32_t _remainingRows = 0;
};

class PlacedImageRenderer {
public:
    // IMAGE stays the client's.
    PlacedImageRenderer(Image* image, const Size& destination);

    // Where the image's origin (the outer corner of its first pixel) lies,
    // and where its full width and height go. Destination pixel (i, j) has
    // its centre at (i, j).
    void setPlacement(const Position2d& origin, const Vector2d& xAxis, const Vector2d& yAxis);
    // The destination's rows (owned by the caller), or null when nothing
    // of the image is visible or the result cannot be represented.
    RowProviderInterface* createRowProvider(int32_t kind, bool draft, bool nearest);

private:
    RowProviderInterface* renderPixelByPixel();

    Image* _image;
    PixelValue _clearColour;
    Position2d _origin;
    Vector2d _xAxis;
    Vector2d _yAxis;
    int32_t _imageWidth = 0;
    int32_t _imageHeight = 0;
    int32_t _destinationWidth;
    int32_t _destinationHeight;
};

}  // namespace Imra
