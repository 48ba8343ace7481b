/*
 * Implements two row providers: one yields rows of a single colour, the other renders an affinely
 * placed image by nearest-neighbour sampling. The rotate constructor reads the whole input into a
 * tiled image. It sizes the output to the rounded bounding box of the placed corners and derives
 * an output-to-source mapping and a 16.16 fixed-point step per output column. Each getNextRow maps
 * the row's first pixel back into the source and clips the row's sample line to the source
 * rectangle. It then walks the samples with advance() and fills the clipped-off columns with the
 * clear colour. Rows come out in order, because _rowsDelivered chooses the row.
 */
#include "imra/NearestNeighborRotate.h"

#include "imra/PixelType.h"

namespace Imra {

// The model is cloned, so this source owns its own copy for getDataModel.
BlankSource::BlankSource(int32_t width, int32_t height, PixelValue colour, const DataModel& model)
    : _width(width),
      _rowsRemaining(height),
      _bytesPerRow(bytesPerRow(width, model.getPixelType())),
      _reportedWidth(width),
      _reportedHeight(height),
      _model(model.clone()),
      _copier(createPixelCopier(model.getPixelType(), false, nullptr)),
      _colour(colour) {}

int32_t BlankSource::getNextRow(DataBuffer& row) {
    _copier->fill(row.getData(), 0, _colour, _width);
    // Returns the rows left after this one: a height of 3 gives 2, 1, 0.
    return --_rowsRemaining;
}

bool BlankSource::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _width;
    return true;
}

}  // namespace Imra

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "imra/ImageContexts.h"
#include "imra/TiledImage.h"

namespace Imra {

namespace {

// 1.0 in 16.16 fixed point: steps and fractions are scaled by this.
constexpr int64_t kOne = 65536;

// Applies the affine part of M, taking its first two rows in row-major order: x' = m0*x + m1*y +
// m2.
Position2d apply(const Matrix3& m, double x, double y) {
    return Position2d(m.m[0] * x + m.m[1] * y + m.m[2], m.m[3] * x + m.m[4] * y + m.m[5]);
}

}  // namespace

NearestNeighborRotate::NearestNeighborRotate(RowProviderInterface* input, const Matrix3& placement,
                                             PixelValue background) {
    // Holds INPUT until the paste takes it, so an exception thrown before then still deletes it.
    std::unique_ptr<RowProviderInterface> owned(input);
    const Size in = input->getSize();
    const double w = in.width, h = in.height;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // The minimum placed corner becomes the output origin. For example, a 90° placement (x, y) ->
    // (-y, x) gives minX = -h, so the shift moves everything right by h.
    double minX = DBL_MAX, minY = DBL_MAX;
    for (const auto& c : corners) {
        const Position2d p = apply(placement, c[0], c[1]);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    Matrix3 shift;
    shift.setTranslation(Vector2d(-minX, -minY));
    Matrix3 q;
    q.setProduct(shift, placement);
    IntPoint rounded[4];
    Position2d mapped[4];
    for (int i = 0; i < 4; ++i) {
        mapped[i] = apply(q, corners[i][0], corners[i][1]);
        // floor(v + 0.5) rounds halves upward, so the output size comes from whole-pixel corners.
        rounded[i] = {limitToInt(std::floor(mapped[i].x + 0.5)), limitToInt(std::floor(mapped[i].y + 0.5))};
    }
    IntRect box;
    setBoundingBox(box, 4, rounded);
    const Size out = rectSize(box);
    _outputWidth = out.width;
    _outputHeight = out.height;
    // Pairs the placed frame (corner 0 and its edges to corners 1 and 3) with the source rectangle
    // (origin, width and height edges), so output points map back into source pixels.
    _outputToSource.setFrameMapping(mapped[0], Vector2d(mapped[1].x - mapped[0].x, mapped[1].y - mapped[0].y),
                                    Vector2d(mapped[3].x - mapped[0].x, mapped[3].y - mapped[0].y),
                                    Position2d(0.0, 0.0), Vector2d(w, 0), Vector2d(0, h));
    const DataModel& model = input->getDataModel();
    _bytesPerRow = bytesPerRow(_outputWidth, model.getPixelType());

    _sourceImage = std::make_unique<TiledImage>();
    _sourceImage->constructInternal(in, model, background, 6);
    _sourceImage->paste(owned.release(), Offset(0, 0), false);  // deletes the input
    _copier.reset(createPixelCopier(_sourceImage->getDataModel().getPixelType(), false, nullptr));

    int32_t tileRows = 0, tileColumns = 0;
    _sourceImage->getTileGrid(tileRows, tileColumns);
    // The source displacement across one output row decides how many tiles a row touches.
    const double dx = _outputToSource.m[0] * _outputWidth, dy = _outputToSource.m[3] * _outputWidth;
    // A row that runs mostly along source x crosses at most one tile per tile column, and one that
    // runs mostly along y crosses one per tile row. A slanted row, with both components nonzero,
    // gets twice that.
    int32_t cache = std::fabs(dx) > std::fabs(dy) ? tileColumns : tileRows;
    if (std::min(std::fabs(dx), std::fabs(dy)) != 0)
        cache *= 2;
    _sourceContext = std::make_unique<DirectTileContextImp>(*_sourceImage, cache);

    // Inclusive source bounds, used by inside() and by the clipping outcodes.
    _sourceRight = in.width - 1;
    _sourceBottom = in.height - 1;
    _clearColour = *_sourceImage->getClearColor();

    const Position2d p0 = apply(_outputToSource, 0, 1);
    const Position2d p1 = apply(_outputToSource, _outputWidth - 1, 1);
    // The per-column source displacement in 16.16. Sign and magnitude are stored apart so that
    // advance() only ever adds. abs(INT32_MIN) would overflow, so that value is clamped to
    // INT32_MAX.
    const int32_t stepX = limitToInt(std::floor((p1.x - p0.x) / _outputWidth * kOne + 0.5));
    const int32_t stepY = limitToInt(std::floor((p1.y - p0.y) / _outputWidth * kOne + 0.5));
    _signX = stepX < 0 ? -1 : 1;
    _signY = stepY < 0 ? -1 : 1;
    _stepX = stepX == INT32_MIN ? INT32_MAX : std::abs(stepX);
    _stepY = stepY == INT32_MIN ? INT32_MAX : std::abs(stepY);
}

NearestNeighborRotate::~NearestNeighborRotate() {
    _sourceContext.reset();  // before the image it reads
}

const DataModel& NearestNeighborRotate::getDataModel() { return _sourceImage->getDataModel(); }

bool NearestNeighborRotate::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    firstColumn = 0;
    columnCount = _outputWidth;
    return false;
}

// The inverse is rebuilt on each call. floor rounds negative coordinates downward, not toward
// zero.
void NearestNeighborRotate::mapPoint(const int32_t in[2], int32_t out[2]) const {
    Matrix3 sourceToOutput;
    _outputToSource.inverse(sourceToOutput);
    const Position2d p = apply(sourceToOutput, in[0], in[1]);
    out[0] = limitToInt(std::floor(p.x));
    out[1] = limitToInt(std::floor(p.y));
}

// Cohen-Sutherland clipping of the row's sample line, then the columns
// whose samples fall inside the source. Both searches stay within the
// row's columns; a row that only grazes the source counts as missing it.
bool NearestNeighborRotate::clipRow(int32_t& first, int32_t& last) {
    const int64_t lastColumn = _outputWidth - 1;
    double x0 = _sourceX, y0 = _sourceY;
    // The end sample is computed with the same integer truncation as sampleX(lastColumn), so the
    // clipped line matches the samples the walk actually produces.
    double x1 = double(_sourceX) + _signX * double(int64_t{_stepX} * lastColumn / kOne);
    double y1 = double(_sourceY) + _signY * double(int64_t{_stepY} * lastColumn / kOne);
    const double right = _sourceRight, bottom = _sourceBottom;
    // Outcode bits: 1 above, 2 below, 4 right of and 8 left of the source.
    auto code = [&](double x, double y) {
        return (y < 0 ? 1 : 0) | (y > bottom ? 2 : 0) | (x > right ? 4 : 0) | (x < 0 ? 8 : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    const bool startOutside = c0 != 0, endOutside = c1 != 0;
    while (c0 != 0 || c1 != 0) {
        // Both ends lie beyond the same edge, so no part of the line crosses the source.
        if ((c0 & c1) != 0)
            return false;
        const bool moveStart = c0 != 0;
        const int c = moveStart ? c0 : c1;
        double& x = moveStart ? x0 : x1;
        double& y = moveStart ? y0 : y1;
        const double dx = x1 - x0, dy = y1 - y0;
        // Above or below: slide the point along the line onto that horizontal edge; otherwise onto
        // the vertical edge.
        if ((c & 1) != 0 || (c & 2) != 0) {
            const double edge = (c & 1) != 0 ? 0.0 : bottom;
            if (dx != 0)
                x = x0 + dx * (edge - y0) / dy;
            y = edge;
        } else {
            const double edge = (c & 4) != 0 ? right : 0.0;
            if (dy != 0)
                y = y0 + dy * (edge - x0) / dx;
            x = edge;
        }
        (moveStart ? c0 : c1) = code(x0, y0) == 0 && moveStart ? 0 : (moveStart ? code(x0, y0) : code(x1, y1));
    }
    first = 0;
    last = int32_t(lastColumn);
    // Both ends are already inside, so every column samples the source.
    if (!startOutside && !endOutside)
        return true;
    // Estimates the column whose sample reaches (cx, cy) by dividing the source distance by the
    // step on each axis. It keeps the axis with the larger count and clamps the result to
    // 0..lastColumn. SIGN adds one pixel so the estimate for the end lands past the crossing.
    auto estimate = [&](double cx, double cy, int sign) -> int64_t {
        auto one = [&](double delta, int32_t step) -> double {
            return step == 0 ? 0.0 : std::trunc(delta * double(kOne) / step);
        };
        const double nx = one((cx - _sourceX) * _signX + sign, _stepX);
        const double ny = one((cy - _sourceY) * _signY + sign, _stepY);
        const double n = std::fabs(ny) > std::fabs(nx) ? ny : nx;
        return static_cast<int64_t>(std::min(double(lastColumn), std::max(0.0, n)));
    };
    int64_t n = estimate(x1, y1, 1);
    // Walks back from the estimate to the last column whose sample really lies inside.
    while (n >= 0 && !inside(sampleX(n), sampleY(n)))
        --n;
    if (n < 0)
        return false;  // grazes the outline: no sample inside
    last = int32_t(std::min(n, lastColumn));
    n = estimate(x0, y0, 0);
    while (n <= last && !inside(sampleX(n), sampleY(n)))
        ++n;
    if (n > last)
        return false;
    first = int32_t(std::max<int64_t>(n, 0));
    // Carries the remainder of FIRST steps, so advance() continues as if it had stepped from
    // column 0. With a step of 40000 and first = 3: 120000 moves one pixel and leaves a fraction
    // of 54464.
    _fractionX = int32_t(int64_t{_stepX} * first % kOne);
    _fractionY = int32_t(int64_t{_stepY} * first % kOne);
    const int64_t sx = sampleX(first), sy = sampleY(first);
    _sourceX = int32_t(sx);
    _sourceY = int32_t(sy);
    return true;
}

// The while loops handle steps above 1.0. With a step of 98304 (1.5), successive columns move by
// 1, then 2 pixels, and the fraction returns to 0.
void NearestNeighborRotate::advance() {
    _fractionX += _stepX;
    while (_fractionX >= kOne) {
        _sourceX += _signX;
        _fractionX -= int32_t(kOne);
    }
    _fractionY += _stepY;
    while (_fractionY >= kOne) {
        _sourceY += _signY;
        _fractionY -= int32_t(kOne);
    }
}

template <typename Word, typename Get>
void NearestNeighborRotate::sampleRow(uint8_t* out, int32_t first, int32_t last, Get get) {
    // Columns before FIRST and after LAST get the clear colour; sampled columns are written one
    // Word each.
    _copier->fill(out, 0, _clearColour, first);
    Word* pixels = reinterpret_cast<Word*>(out);
    for (int32_t c = first; c <= last; ++c) {
        const Word v = static_cast<Word>(get(_sourceX, _sourceY));
        // memcpy stores the pixel without requiring the row buffer to be aligned for Word.
        std::memcpy(pixels + c, &v, sizeof v);
        advance();
    }
    _copier->fill(out, last + 1, _clearColour, _outputWidth - last - 1);
}

void NearestNeighborRotate::sampleBits(uint8_t* out, int32_t first, int32_t last) {
    // The whole row is zeroed first, so every column outside FIRST..LAST stays 0.
    std::memset(out, 0, size_t(_bytesPerRow));
    for (int32_t c = first; c <= last; ++c) {
        if (_sourceContext->get1Bit(_sourceX, _sourceY) != 0)
            out[c / 8] |= uint8_t(0x80 >> (c % 8));
        advance();
    }
}

int32_t NearestNeighborRotate::getNextRow(DataBuffer& row) {
    // Each row restarts from the exact mapping of its column 0, so fixed-point rounding never
    // carries over from one row to the next.
    const Position2d start = apply(_outputToSource, 0, _rowsDelivered);
    _sourceX = limitToInt(std::floor(start.x));
    _sourceY = limitToInt(std::floor(start.y));
    _fractionX = _fractionY = 0;
    int32_t first = 0, last = _outputWidth - 1;
    uint8_t* out = row.getData();
    if (!clipRow(first, last)) {
        // The row misses the source entirely, so it is all clear colour.
        _copier->fill(out, 0, _clearColour, _outputWidth);
        return ++_rowsDelivered;
    }
    _firstColumn = first;
    _lastColumn = last;
    ImageContextRep& context = *_sourceContext;
    // The pixel value type chooses the sample width: bits, 8-, 16-, 32- or 64-bit words.
    switch (context.getPixelValueType()) {
    case kRaw1BitValue:
    case kBitonalValue:
        sampleBits(out, first, last);
        break;
    case kRaw8BitValue:
    case kGrayValue:
    case kPaletteValue:
        sampleRow<uint8_t>(out, first, last, [&](int32_t x, int32_t y) { return context.get8Bit(x, y); });
        break;
    case kRaw16BitValue:
        sampleRow<uint16_t>(out, first, last, [&](int32_t x, int32_t y) { return context.get16Bit(x, y); });
        break;
    case kRaw32BitValue:
    case kRgbaValue:
        sampleRow<uint32_t>(out, first, last, [&](int32_t x, int32_t y) { return context.get32Bit(x, y); });
        break;
    case kRaw64BitValue:
        sampleRow<uint64_t>(out, first, last, [&](int32_t x, int32_t y) { return context.get64Bit(x, y); });
        break;
    default:
        break;
    }
    // Returns the number of rows delivered, including this one.
    return ++_rowsDelivered;
}

}  // namespace Imra
