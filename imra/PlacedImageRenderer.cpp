/*
 * Turns an image placed in a destination by an origin and two axis vectors into a chain of row
 * providers. Every stage takes the provider before it, and chains sit in unique_ptr, so a failing
 * path destroys what it holds. createRowProvider handles placements whose axes are perpendicular:
 * it clips the visible source region, reads it from a reduced-resolution file or the image,
 * resamples it through buildResamplePipeline, orients or rotates it, and aligns it into the
 * destination box. Sheared or tiny placements go through renderPixelByPixel. Orient applies an
 * orientation code by buffering the rows in an image.
 */
#include "imra/PlacedImageRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "imra/DataModel.h"
#include "imra/DeadmanImageRowProvider.h"
#include "imra/FileReadDescriptor.h"
#include "imra/IMRAException.h"
#include "imra/Image.h"
#include "imra/Matrix3.h"
#include "imra/ModelConverters.h"
#include "imra/NearestNeighborRotate.h"
#include "imra/PixelType.h"
#include "imra/Resampler.h"
#include "imra/Rotate.h"
#include "imra/Scale.h"
#include "imra/StaticImage.h"
#include "imra/TiledImage.h"

namespace Imra {

namespace {

// This is the largest int32 as a double. Scaled sizes are tested against it before any conversion
// to int32_t.
constexpr double kIntMax = 2147483647.0;

// These are supports for resampleWindow, indexed by the kernel kinds 1 to 6. Index 0 is never
// read, because kind 0 takes the Scale path.
constexpr double kSupports[] = {0, 1, 1, 1.5, 2, 3, 2};

enum class Family { kNone, kBitonal, kGray, kData16, kFloat32, kRgb };

// A gray model with a honoured, non-opaque alpha goes to the RGB family. A generic model maps to a
// family only for 1- or 8-bit, unsigned 16-bit or float 32-bit pixels. kNone makes
// buildResamplePipeline return nullptr.
Family familyOf(const DataModel& model, bool honourAlpha) {
    switch (model.getKind()) {
    case kBitonalKind:
        return Family::kBitonal;
    case kGrayKind:
        return honourAlpha && !static_cast<const RgbGrayModel&>(model).isOpaque() ? Family::kRgb : Family::kGray;
    case kPaletteKind:
    case kRgbKind:
        return Family::kRgb;
    case kGenericKind:
        if (model.getPixelType() == kPixel1Bit || model.getPixelType() == kPixel8Bit)
            return Family::kGray;
        if (model.getPixelType() == kPixel16Bit && model.getSampleFormat() == kSampleUnsigned)
            return Family::kData16;
        if (model.getPixelType() == kPixel32Bit && model.getSampleFormat() == kSampleFloat)
            return Family::kFloat32;
        return Family::kNone;
    default:
        return Family::kNone;
    }
}

// Returns a new horizontal filter reading IN. Any family not listed, kRgb included, gets the RGB
// resampler.
ImageFilter* horizontalPass(Family family, RowProviderInterface* in, int32_t width, int32_t kind, const float* noData) {
    switch (family) {
    case Family::kBitonal:
        return new BitonalXResampler(in, width, kind);
    case Family::kGray:
        return new GrayXResampler(in, width, kind);
    case Family::kData16:
        return new Data16XResampler(in, width, kind);
    case Family::kFloat32:
        return new Float32XResampler(in, width, kind, noData);
    default:
        return new RgbXResampler(in, width, kind);
    }
}

// Bitonal rows share the gray vertical resampler.
ImageFilter* verticalPass(Family family, RowProviderInterface* in, int32_t height, int32_t kind, const float* noData) {
    switch (family) {
    case Family::kBitonal:
    case Family::kGray:
        return new GrayYResampler(in, height, kind);
    case Family::kData16:
        return new Data16YResampler(in, height, kind);
    case Family::kFloat32:
        return new Float32YResampler(in, height, kind, noData);
    default:
        return new RgbYResampler(in, height, kind);
    }
}

bool sameSize(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

// Halves round upward: 2.5 gives 3 and -2.5 gives -2. The result then passes through limitToInt.
int32_t roundToInt(double x) { return limitToInt(std::floor(x + 0.5)); }

int32_t ceilToInt(double x) { return limitToInt(std::ceil(x)); }

// Owns INPUT from the first line. Every nullptr return destroys it, and every other return hands
// back a chain that contains it.
RowProviderInterface* buildResamplePipeline(RowProviderInterface* input, const Size& target, int32_t kind, bool draft,
                                            bool honourAlpha, bool keepGeneric, const float* noData) {
    std::unique_ptr<RowProviderInterface> chain(input);
    // A no-data value is accepted only for generic 32-bit float input.
    if (noData != nullptr) {
        const DataModel& m = input->getDataModel();
        if (m.getKind() != kGenericKind || m.getSampleFormat() != kSampleFloat || m.getPixelType() != kPixel32Bit)
            return nullptr;
    }
    const Size from = input->getSize();
    const int32_t w0 = from.width, h0 = from.height, w1 = target.width, h1 = target.height;
    if (w0 == w1 && h0 == h1)
        return chain.release();
    const bool changeX = w1 != w0, changeY = h1 != h0;
    const bool kernel = kind >= 1 && kind <= 6;
    // A change under 10% on both axes, such as 100 to 105 and 80 to 84, skips the kernels.
    const bool smallChange = std::fabs(double(w1 - w0)) / w0 < 0.1 && std::fabs(double(h1 - h0)) / h0 < 0.1;
    // Scale takes the whole change when the kind is no kernel, when a window would exceed the
    // source size, when the target is one pixel on an axis, or when the change is small.
    if (!kernel || resampleWindow(w0, w1, kSupports[kind]) > w0 || resampleWindow(h0, h1, kSupports[kind]) > h0 ||
        w1 == 1 || h1 == 1 || smallChange)
        return new Scale(chain.release(), target);

    // Draft: nearest neighbour takes moderate changes whole, halves strong
    // reductions first and doubles the last step of strong enlargements.
    int32_t pre[2] = {w0, h0};
    // pre is the size Scale reaches first, and mid is the size the resampler passes aim at.
    // Outside draft mode both start at the source and target sizes.
    int32_t mid[2] = {w1, h1};
    if (draft) {
        const int32_t from2[2] = {w0, h0}, to2[2] = {w1, h1};
        for (int a = 0; a < 2; ++a) {
            const double r = double(to2[a]) / from2[a];
            // For example, 1000 to 50 (r = 0.05) scales to 500 first, and 1000 to 20 (r = 0.02)
            // scales to 250. 100 to 2000 (r = 20) resamples to 1000 and lets Scale double it at
            // the end. Ratios from 0.1 to 0.3 and from 3 to 15 stay wholly with the resampler.
            if (r > 0.3 && r < 3) {
                pre[a] = to2[a];
            } else if (r < 0.1) {
                pre[a] = from2[a] / 2;
                if (r < 0.025)
                    pre[a] = pre[a] / 2;
            } else if (r > 15) {
                mid[a] = to2[a] / 2;
            }
        }
    }
    if (!keepGeneric)
        chain.reset(convertGenericModel(chain.release()));
    // The test compares against the chain's current size, so a pre equal to the source size adds
    // no Scale.
    if (!sameSize(chain->getSize(), Size(pre[0], pre[1]))) {
        chain.reset(new Scale(chain.release(), Size(pre[0], pre[1])));
        // Draft mode with moderate changes on both axes is finished by Scale alone.
        if (pre[0] == w1 && pre[1] == h1)
            return chain.release();
    }
    const Family family = familyOf(chain->getDataModel(), honourAlpha);
    if (family == Family::kNone)
        return nullptr;
    // The Float32 resamplers always get a no-data pointer, and zero stands in when none is given.
    const float zero = 0.0f;
    const float* value = noData != nullptr ? noData : &zero;
    // Passes run only on an axis whose size still changes: a resampler from
    // a width to the same width would only blur.
    const bool doX = changeX && chain->getSize().width != mid[0];
    const bool doY = changeY && chain->getSize().height != mid[1];
    // The vertical pass runs first when rows still widen, so it works on the narrower rows.
    // Bitonal chains always run horizontally first, so the bitonal resampler reads the bitonal
    // rows before the shared gray vertical pass.
    const bool verticalFirst = family != Family::kBitonal && doY && chain->getSize().width < mid[0];
    if (verticalFirst) {
        chain.reset(verticalPass(family, chain.release(), mid[1], kind, value));
        if (doX)
            chain.reset(horizontalPass(family, chain.release(), mid[0], kind, value));
    } else {
        if (doX)
            chain.reset(horizontalPass(family, chain.release(), mid[0], kind, value));
        if (doY)
            chain.reset(verticalPass(family, chain.release(), mid[1], kind, value));
    }
    // Only a draft enlargement leaves mid short of the target, and this Scale finishes it.
    if (mid[0] != w1 || mid[1] != h1)
        chain.reset(new Scale(chain.release(), target));
    return chain.release();
}

// Takes INPUT. Code 4 passes the rows through untouched. Any other code pastes the rows into an
// image and reads them back in that orientation.
Orient::Orient(RowProviderInterface* input, int32_t orientation) {
    std::unique_ptr<RowProviderInterface> owned(input);
    const Size size = input->getSize();
    const DataModel& model = input->getDataModel();
    if (orientation == 4) {
        RowProviderInterface* in = owned.release();
        addInput(in);
        _rowSource = in;
    } else {
        int32_t side = 0, unused = 0;
        tileSideForCode(model.getDefaultTileSize(), side, unused);
        // Images up to twice the default tile side on both axes are buffered whole. For size code
        // 2 the side is 256, so images up to 512 by 512 qualify. An unknown code leaves side at 0.
        if (size.width <= 2 * side && size.height <= 2 * side) {
            const int64_t bytes = input->getBytesPerRow() * size.height;
            _pixels.reset(new uint8_t[size_t(bytes)]);
            auto image = std::make_unique<StaticImage>();
            image->construct(_pixels.get(), size, model);
            _image = std::move(image);
        } else {
            auto image = std::make_unique<TiledImage>();
            image->construct(size, model, PixelValue(model.getPixelValueType(), 0), 5);
            _image = std::move(image);
        }
        _image->paste(owned.release(), Offset(0, 0), false);
        _ownedRows.reset(_image->read(size, Offset(0, 0), orientation));
        _rowSource = _ownedRows.get();
    }
    // The size comes from the oriented source, so it may have width and height exchanged.
    Init(_rowSource->getSize(), _rowSource->getDataModel());
    _remainingRows = _rowSource->getRemainingRows();
}

Orient::~Orient() = default;

// Returns the number of rows left after this one.
int32_t Orient::getNextRow(DataBuffer& row) {
    _rowSource->getNextRow(row);
    return --_remainingRows;
}

PlacedImageRenderer::PlacedImageRenderer(Image* image, const Size& destination)
    : _image(image), _destinationWidth(destination.width), _destinationHeight(destination.height) {
    if (image != nullptr && image->getSize() != nullptr) {
        _imageWidth = image->getSize()->width;
        _imageHeight = image->getSize()->height;
        _clearColour = *image->getRep()->getClearColor();
    }
    // By default the axes span the image's own width and height.
    _xAxis = Vector2d(_imageWidth, 0);
    _yAxis = Vector2d(0, _imageHeight);
}

void PlacedImageRenderer::setPlacement(const Position2d& origin, const Vector2d& xAxis, const Vector2d& yAxis) {
    _origin = origin;
    _xAxis = xAxis;
    _yAxis = yAxis;
}

// Maps every destination pixel back through the placement, rounds it to a source pixel, and copies
// it into a new image. Source pixels out of bounds read as the clear colour, because bounds are
// not strict.
RowProviderInterface* PlacedImageRenderer::renderPixelByPixel() {
    if (_image == nullptr || _destinationWidth < 1 || _destinationHeight < 1)
        return nullptr;
    Image copy(*_image);
    auto placed = std::make_unique<Image>(Size(_destinationWidth, _destinationHeight), _image->getDataModel(),
                                          _clearColour, 5);
    if (copy.getRep() == nullptr || placed->getRep() == nullptr || !placed->getRep()->isConstructed())
        return nullptr;
    Matrix3 toImage;
    toImage.setFrameMapping(_origin, _xAxis, _yAxis, Position2d(0.0, 0.0), Vector2d(_imageWidth, 0),
                            Vector2d(0, _imageHeight));
    {
        std::unique_ptr<ImageContext> from(copy.createContext(kReadOnlyAccess, 2));
        std::unique_ptr<ImageContext> to(placed->createContext(kReadWriteAccess, 2));
        from->setStrictBounds(false);
        from->setOutOfBoundsValue(_clearColour);
        PixelValue value(_clearColour);
        for (int32_t i = 0; i < _destinationWidth; ++i)
            for (int32_t j = 0; j < _destinationHeight; ++j) {
                Position2d p(i, j);
                p.transform(toImage);
                // trunc(p + 0.5) rounds toward zero after the shift, so -0.7 lands on pixel 0.
                from->getPixel(value, limitToInt(std::trunc(p.x + 0.5)), limitToInt(std::trunc(p.y + 0.5)));
                to->putPixel(i, j, value);
            }
        // Both contexts close and go out of scope before the row provider reads the new image.
        from->close();
        to->close();
    }
    auto* rows = new DeadmanImageRowProvider(placed.get());
    if (!rows->isReady()) {
        delete rows;
        return nullptr;
    }
    // On success the provider keeps the image. When the provider is not ready, both are deleted.
    placed.release();
    return rows;
}

RowProviderInterface* PlacedImageRenderer::createRowProvider(int32_t kind, bool draft, bool nearest) {
    if (_image == nullptr || _imageWidth < 1 || _imageHeight < 1)
        return nullptr;
    // Nothing is visible through a placement without area or off the
    // finite plane.
    const Vector2d& u = _xAxis;
    const Vector2d& v = _yAxis;
    const bool finite = std::isfinite(_origin.x) && std::isfinite(_origin.y) && std::isfinite(u.x) &&
                        std::isfinite(u.y) && std::isfinite(v.x) && std::isfinite(v.y);
    if (!finite || u.length() == 0 || v.length() == 0 || u.isParallel(v))
        return nullptr;
    const int32_t W = _imageWidth, H = _imageHeight, DW = _destinationWidth, DH = _destinationHeight;
    // Destinations of at most 2 pixels on a side are cheaper pixel by pixel.
    if (DW <= 2 || DH <= 2)
        return renderPixelByPixel();
    // n is u's perpendicular, sized like v and turned to v's side. v differs from n whenever the
    // axes are not perpendicular, and such a shear cannot be expressed by orientation plus
    // rotation.
    Vector2d n = u.perpendicular().normalized() * v.length();
    if (n.dot(v) < 0)
        n.negate();
    if (!n.isCodirectional(v))
        return renderPixelByPixel();

    int32_t q = 4;
    double theta = 0;
    // Nearest rendering keeps q at 4 (no orientation) and rotates by u's whole angle. Otherwise
    // decomposeAxes splits the axes into an orientation code and a remaining angle.
    if (nearest)
        theta = u.angle();
    else
        decomposeAxes(u, v, q, theta);
    // Codes 0 to 3 exchange the image axes, as the region switch below shows. Codes 5 to 7 flip x,
    // y or both.
    bool swapped = q <= 3;

    // e1 and e2 are the destination edges, and j runs from the image origin to the destination
    // origin. All three are turned back by theta into the unrotated frame.
    Vector2d e1(DW - 1, 0), e2(0, DH - 1), j(-_origin.x, -_origin.y);
    if (theta != 0) {
        e1.rotate(-theta);
        e2.rotate(-theta);
        j.rotate(-theta);
    }
    // These are destination pixels per oriented image pixel. When axes are exchanged, v's length
    // goes with the image height.
    const double sx = swapped ? v.length() / H : u.length() / W;
    const double sy = swapped ? u.length() / W : v.length() / H;
    const IntRect r{0, 0, (swapped ? H : W) - 1, (swapped ? W : H) - 1};
    Vector2d p0 = j;
    // This moves the reference to the corner that a flip or exchange brings to the start of the
    // oriented image.
    if (q == 5 || q == 7)
        p0.x += W * sx;
    if (q == 6 || q == 7)
        p0.y += H * sy;
    if (q == 2 || q == 3)
        p0.x += H * sx;
    if (q == 1 || q == 3)
        p0.y += W * sy;

    // The destination corners are mapped into oriented image pixels and clipped to r, giving b. A
    // false result means nothing overlaps. A single-pixel image skips the clip and keeps b at 0.
    IntRect b{0, 0, 0, 0};
    if (W > 1 || H > 1) {
        const Vector2d corners[4] = {p0, p0 + e1, p0 + e1 + e2, p0 + e2};
        double points[4][2];
        for (int c = 0; c < 4; ++c) {
            points[c][0] = corners[c].x / sx;
            points[c][1] = corners[c].y / sy;
        }
        if (!clipPolygon(r, 4, points, b))
            return nullptr;
    }
    const Size bs = rectSize(b);
    // t is the clipped region at destination scale, rounded up, and s is the destination origin
    // relative to that scaled region.
    Size t(ceilToInt(bs.width * sx), ceilToInt(bs.height * sy));
    if (t.width <= 0 || t.height <= 0)
        return nullptr;
    int32_t s[2] = {roundToInt(p0.x - b.left * sx), roundToInt(p0.y - b.top * sy)};

    const Vector2d axis = u.dominantAxis();
    const bool onX = std::fabs(axis.x) > std::fabs(axis.y);
    // big means the scale exceeds 1.5 times the destination on both axes, with the destination
    // sides exchanged when u lies nearer the y axis. Such a target is capped at the region scaled
    // by 1.5 times the larger destination side. For 100 by 50 that factor is 150.
    const bool big = onX ? (sx > 1.5 * DW && sy > 1.5 * DH) : (sx > 1.5 * DH && sy > 1.5 * DW);
    const bool overflow = bs.width * sx > kIntMax || bs.height * sy > kIntMax;
    if (big) {
        const double l = 1.5 * std::max(DW, DH);
        if (bs.width * l > kIntMax || bs.height * l > kIntMax)
            return nullptr;
        const Size capped(int32_t(bs.width * l), int32_t(bs.height * l));
        // When the full size would overflow, the destination is centred in the capped target.
        // Otherwise s moves by half the size lost, which keeps the same centre.
        if (overflow) {
            s[0] = (capped.width - DW) >> 1;
            s[1] = (capped.height - DH) >> 1;
        } else {
            s[0] -= (t.width - capped.width) / 2;
            s[1] -= (t.height - capped.height) / 2;
        }
        t = capped;
    } else if (overflow) {
        return nullptr;
    }

    // The source region in image coordinates.
    int32_t x0 = b.left, y0 = b.top, x1 = b.right, y1 = b.bottom;
    // Maps b from the oriented frame back to image coordinates. For example, with q = 5 and W =
    // 10, the columns 2 to 4 become 5 to 7.
    switch (q) {
    case 0: std::swap(x0, y0), std::swap(x1, y1); break;
    case 1: std::tie(x0, y0, x1, y1) = std::make_tuple(W - 1 - b.bottom, b.left, W - 1 - b.top, b.right); break;
    case 2: std::tie(x0, y0, x1, y1) = std::make_tuple(b.top, H - 1 - b.right, b.bottom, H - 1 - b.left); break;
    case 3:
        std::tie(x0, y0, x1, y1) = std::make_tuple(W - 1 - b.bottom, H - 1 - b.right, W - 1 - b.top, H - 1 - b.left);
        break;
    case 5: std::tie(x0, x1) = std::make_tuple(W - 1 - b.right, W - 1 - b.left); break;
    case 6: std::tie(y0, y1) = std::make_tuple(H - 1 - b.bottom, H - 1 - b.top); break;
    case 7:
        std::tie(x0, y0, x1, y1) = std::make_tuple(W - 1 - b.right, H - 1 - b.bottom, W - 1 - b.left, H - 1 - b.top);
        break;
    default: break;
    }
    const Size region(x1 - x0 + 1, y1 - y0 + 1);
    const Offset regionOrigin(x0, y0);

    std::unique_ptr<RowProviderInterface> chain;
    // A file that can deliver the region at a reduced resolution is asked
    // for it, at whichever of its two sizes is nearer the wanted width.
    FileReadDescriptor* file = _image->getRep()->isModified() ? nullptr : _image->getFileReadDescriptor();
    auto* reader = file != nullptr ? dynamic_cast<FileReadDescriptorImp*>(file->getRep()) : nullptr;
    if (reader != nullptr && reader->isOpen() && reader->supportsCapability(2)) {
        const Size wantedSize = swapped ? Size(t.height, t.width) : t;
        Size achievable, request;
        if (reader->chooseSubsampling(region, wantedSize, achievable, request)) {
            // Of the two sizes the reader offers, the one whose width lies nearer the wanted width
            // is requested.
            const bool nearer =
                std::abs(achievable.width - wantedSize.width) < std::abs(request.width - wantedSize.width);
            std::unique_ptr<RowProviderInterface> reduced(
                reader->createSubsampledRowProvider(region, regionOrigin, nearer ? achievable : request));
            if (reduced && reduced->isReady()) {
                chain = std::move(reduced);
                // Reduced rows are oriented now, so nothing later has to orient them.
                if (!nearest && q != 4) {
                    chain.reset(new Orient(chain.release(), q));
                    q = 4;
                    swapped = false;
                }
            }
        }
    }
    if (!chain && (region.width > 2 || region.height > 2)) {
        bool orientEarly = !nearest;
        // With exchanged axes, orienting at read time is kept only when the region is at most 1.25
        // times the target area. For example, a 1000 by 1000 region for a 500 by 500 target is
        // oriented after shrinking.
        if (!nearest && swapped)
            orientEarly = int64_t{region.width} * region.height <= 1.25 * (int64_t{t.width} * t.height);
        if (orientEarly) {
            chain.reset(_image->read(region, regionOrigin, q));
            q = 4;
            swapped = false;
        } else {
            chain.reset(_image->read(region, regionOrigin));
        }
    } else if (!chain) {
        Image copy(*_image);
        PixelValue first(_clearColour);
        {
            std::unique_ptr<ImageContext> context(copy.createContext(kReadOnlyAccess, 1));
            context->getPixel(first, x0, y0);
        }
        chain.reset(new BlankSource(t.width, t.height, first, _image->getDataModel()));
        s[0] = s[1] = 0;
    }
    if (!chain)
        return nullptr;
    chain.reset(convertGenericModel(chain.release()));
    // The resample target stays un-exchanged while an orientation is still pending, because the
    // orientation exchanges the sides afterwards.
    const Size wanted = swapped ? Size(t.height, t.width) : t;
    if (!sameSize(chain->getSize(), wanted)) {
        chain.reset(buildResamplePipeline(chain.release(), wanted, kind, draft, false, false, nullptr));
        if (!chain)
            return nullptr;
    }
    if (theta != 0) {
        // The rows leave the unique_ptr before the try, so the handler decides whether they are
        // deleted.
        RowProviderInterface* in = chain.release();
        try {
            if (nearest) {
                Matrix3 turn;
                turn.setRotationAbout(theta, Position2d(0.0, 0.0));
                auto* rotated = new NearestNeighborRotate(in, turn, _clearColour);
                // mapPoint carries the destination offset s into the rotated frame.
                rotated->mapPoint(s, s);
                chain.reset(rotated);
            } else if (q == 4) {
                auto* rotated = new Rotate(in, &theta, _clearColour, false);
                rotated->mapPoint(s, s);
                chain.reset(rotated);
            } else {
                auto* rotated = new OrientedRotate(in, q, &theta, _clearColour, false);
                rotated->mapPoint(s, s);
                chain.reset(rotated);
            }
        } catch (ImageFilterException* e) {
            // Rows no rotation takes stay ours: nothing can be shown.
            if (e->getCode() == kFilterNoValidInputs)
                delete in;
            delete e;
            return nullptr;
        }
    } else if (q != 4) {
        // An orientation still pending without rotation is applied here.
        chain.reset(new Orient(chain.release(), q));
    }
    const Size size = chain->getSize();
    // AlignToBox places the rows at s within a box of the destination size, filled with the clear
    // colour elsewhere. It is skipped when the chain already matches exactly.
    if (s[0] != 0 || s[1] != 0 || size.width != DW || size.height != DH) {
        const int32_t box[2] = {DW, DH};
        chain.reset(new AlignToBox(chain.release(), s, box, _clearColour));
    }
    return chain.release();
}

}  // namespace Imra
