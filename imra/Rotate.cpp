/*
 * Rotates an image by chaining three shear filters and cropping the result. Rotate builds a
 * horizontal shear, a vertical shear and a second horizontal shear, each owning the one before it.
 * It runs the input's corners through the same three shears to find the output box, then copies
 * that box's span out of each row the last shear gives. OrientedRotate converts the model with
 * ConvertModel, pastes the input into a TiledImage in a quarter-turn orientation, and reads it
 * back through a Rotate. AlignToBox places its input at an offset inside a box of fixed size and
 * fills the rest with background.
 */
#include "imra/Rotate.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/PixelType.h"
#include "imra/Shear.h"
#include "imra/TiledImage.h"

namespace Imra {

namespace {

// The default shearValues: shears by a, then sine, then a again, so angle pi/2 gives a =
// -tan(pi/4), about -1, and sine 1.
void realShearValues(double angle, double& a, double& sine) {
    a = -std::tan(angle / 2);
    sine = std::sin(angle);
}

// The exception is thrown as a heap pointer; a catcher takes ImageFilterException* and deletes it,
// as OrientedRotate does.
[[noreturn]] void noInput() { throw new ImageFilterException("No valid inputs", kFilterNoValidInputs); }

}  // namespace

Rotate::ShearValues Rotate::shearValues = realShearValues;

Rotate::Rotate(RowProviderInterface* input, const double* angle, PixelValue background, bool alphaWanted)
    : _angle(*angle), _inputAdded(false), _rowsRemaining(0), _finalShear(nullptr) {
    const Size in = input->getSize();
    _inputWidth = in.width;
    _inputHeight = in.height;
    shearValues(_angle, _shear, _sine);
    const double minusSine = -_sine;

    // A shear owns its input from its construction on, also when that
    // construction fails. An input no shear accepts stays the caller's
    // ("No valid inputs"); after that, failures delete the chain.
    ImageFilter* first = createXShear(input, &_shear, background, alphaWanted, false);
    // Null here means no shear took the input, so nothing owns it yet and it is left to the
    // caller.
    if (first == nullptr)
        noInput();
    _firstShearSize = first->getSize();
    // The background is converted into each stage's model before it is handed to the next shear.
    first->convertPixelValue(background);
    ImageFilter* middleShear = createYShear(first, &minusSine, background, alphaWanted);
    if (middleShear == nullptr) {
        // Deleting the first shear also disposes of the input it owns.
        delete first;
        throw new ImageFilterException("Rotate", kFilterShearBackground);
    }
    _middleShearSize = middleShear->getSize();
    middleShear->convertPixelValue(background);
    ImageFilter* finalShear = createXShear(middleShear, &_shear, background, alphaWanted, false);
    if (finalShear == nullptr) {
        delete middleShear;
        throw new ImageFilterException("Rotate", kFilterShearBackground);
    }
    // From here until the release below, an exception deletes the whole chain through this
    // pointer.
    std::unique_ptr<ImageFilter> final(finalShear);

    // The corners through the three shears, once cut toward zero and once
    // rounded down after every shear.
    const double corners[4][2] = {{0, 0}, {double(in.width - 1), 0}, {double(in.width - 1), double(in.height - 1)},
                                  {0, double(in.height - 1)}};
    double lowX = 0, lowY = 0, highX = 0, highY = 0;
    // Two passes over the corners. Pass 0 cuts toward zero and keeps the minima; pass 1 rounds
    // down and keeps the maxima. So a coordinate of -2.5 counts as -2 for the low edge and -3 for
    // the high edge.
    for (int rounding = 0; rounding < 2; ++rounding) {
        for (int c = 0; c < 4; ++c) {
            double p[2] = {corners[c][0], corners[c][1]};
            // This rounding is applied after every shear, not once at the end, so each stage works
            // from whole positions.
            auto round = [&] {
                for (double& v : p)
                    v = rounding == 0 ? std::trunc(v) : std::floor(v);
            };
            shearPointX(in, &_shear, p);
            round();
            shearPointY(_firstShearSize, &_sine, p);
            round();
            shearPointX(_middleShearSize, &_shear, p);
            round();
            if (rounding == 0) {
                // The first corner seeds each bound. Otherwise the starting zero would stay the
                // minimum whenever every corner lands at a positive position.
                lowX = c == 0 ? p[0] : std::min(lowX, p[0]);
                lowY = c == 0 ? p[1] : std::min(lowY, p[1]);
            } else {
                highX = c == 0 ? p[0] : std::max(highX, p[0]);
                highY = c == 0 ? p[1] : std::max(highY, p[1]);
            }
        }
    }
    _left = static_cast<int32_t>(lowX);
    _top = static_cast<int32_t>(lowY);
    _right = static_cast<int32_t>(highX);
    _bottom = static_cast<int32_t>(highY);
    // The bounds are inclusive: _left -3 and _right 10 give a width of 14.
    _outputWidth = _right - _left + 1;
    _outputHeight = _bottom - _top + 1;

    Init(Size(_outputWidth, _outputHeight), final->getDataModel());
    RowProviderInterface* finalInput = final.get();
    _inputAdded = addInput(finalInput);
    // Ownership passes to _finalShear only after addInput has returned, so a throw from Init or
    // addInput still deletes the chain.
    _finalShear = final.release();

    if (_top > 0) {
        // Rows above the crop are skipped in both the middle and final shears before any row is
        // read, so the first getNextRow yields output row 0.
        dynamic_cast<ShearInterface&>(*middleShear).skipRows(_top);
        dynamic_cast<ShearInterface&>(*_finalShear).skipRows(_top);
    }
    _bytesPerPixel = bitsPerPixel(_finalShear->getDataModel().getPixelType()) / 8;
    // Each row is the cropped byte span starting _left pixels into the final shear's row.
    _rowByteOffset = _left * _bytesPerPixel;
    _rowByteCount = _outputWidth * _bytesPerPixel;
    // The buffer always covers the span copied out of it.
    _rowBuffer.resize(std::max(rowBufferBytes(*_finalShear), _rowByteOffset + _rowByteCount));
    _rowsRemaining = _outputHeight;
}

int32_t Rotate::getNextRow(DataBuffer& row) {
    // Each call pulls exactly one row from the final shear and returns the count of rows still to
    // come.
    _finalShear->getNextRow(_rowBuffer);
    copyRun(row.getData(), _rowBuffer.getData() + _rowByteOffset, _rowByteCount);
    return --_rowsRemaining;
}

// Replays the three shears without the per-step rounding, then rounds down once relative to the
// crop origin. For example, a point sheared to (4.7, -1.2) with _left 2 and _top -3 maps to (2,
// 1).
void Rotate::mapPoint(const int32_t in[2], int32_t out[2]) const {
    double p[2] = {double(in[0]), double(in[1])};
    shearPointX(Size(_inputWidth, _inputHeight), &_shear, p);
    shearPointY(_firstShearSize, &_sine, p);
    shearPointX(_middleShearSize, &_shear, p);
    out[0] = static_cast<int32_t>(std::floor(p[0] - _left));
    out[1] = static_cast<int32_t>(std::floor(p[1] - _top));
}

OrientedRotate::OrientedRotate(RowProviderInterface* input, int32_t orientation, const double* angle,
                               PixelValue background, bool alphaWanted)
    : _angle(*angle), _background(background) {
    // Refused before anything is taken: the input stays the caller's.
    if (!canShear(input->getDataModel()))
        throw new ImageFilterException("No valid inputs", kFilterNoValidInputs);
    auto* converted = new ConvertModel(input, alphaWanted);
    // The converter stays owned here until pasteOriented takes it, so a throw from
    // constructInternal does not leak it.
    std::unique_ptr<RowProviderInterface> owned(converted);
    converted->convertPixelValue(_background);
    const Size in = converted->getSize();
    // Codes 0 to 3 turn rows into columns, and the paste exchanges 1 and 2.
    Size size = in;
    _pasteOrientation = orientation;
    if (orientation >= 0 && orientation <= 3) {
        size = Size(in.height, in.width);
        // The orientation given by the caller and the one the paste uses differ only here: 1
        // becomes 2 and 2 becomes 1.
        if (orientation == 1 || orientation == 2)
            _pasteOrientation = 3 - orientation;
    }
    const DataModel& model = converted->getDataModel();
    _image = std::make_unique<TiledImage>();
    _image->constructInternal(size, model, _background, model.getDefaultTileSize());
    _image->pasteOriented(owned.release(), Offset(0, 0), _pasteOrientation);
    // The reader covers the whole reoriented image, starting from its origin.
    RowProviderInterface* reader = _image->read(size, Offset(0, 0));
    try {
        _rotate = std::make_unique<Rotate>(reader, &_angle, _background, alphaWanted);
    } catch (ImageFilterException* e) {
        // Other failure codes propagate unchanged. By Rotate's contract, the chain including the
        // reader has already been deleted in that case.
        if (e->getCode() != kFilterNoValidInputs)
            throw;
        // The input is in the image by now: a refusal is this filter's own.
        delete reader;
        delete e;
        // The input now lives in the image, so reporting "No valid inputs" would wrongly tell the
        // caller the input is still theirs.
        throw new ImageFilterException("OrientedRotate", kFilterShearBackground);
    }
    Init(_rotate->getSize(), _rotate->getDataModel());
    _rowsRemaining = _rotate->getSize().height;
}

OrientedRotate::~OrientedRotate() = default;

Size OrientedRotate::getIntermediateSize() const { return *_image->getSize(); }

int32_t OrientedRotate::getNextRow(DataBuffer& row) {
    _rotate->getNextRow(row);
    return --_rowsRemaining;
}

ConvertModel::ConvertModel(RowProviderInterface* input, bool alphaWanted) : _input(nullptr) {
    const DataModel& model = input->getDataModel();
    bool connected;
    switch (model.getKind()) {
    case kBitonalKind:
        connected = addConvertedInput(input, RgbGrayModel());
        break;
    case kPaletteKind:
    case kRgbKind:
        connected = addConvertedInput(input, RgbModel(32));
        break;
    case kGrayKind:
        // Gray is widened to 32-bit RGB only when alpha is wanted and the gray model is not
        // opaque.
        connected = alphaWanted && !static_cast<const RgbGrayModel&>(model).isOpaque()
                        ? addConvertedInput(input, RgbModel(32))
                        : addConvertedInput(input, RgbGrayModel());
        break;
    default:
        connected = addInput(input);
        break;
    }
    if (!connected)
        noInput();
    // Rows pass straight through from the single, possibly converted, input.
    _input = getInput(0);
    Init(_input->getSize());
}

AlignToBox::AlignToBox(RowProviderInterface* input, const int32_t* offset, const int32_t* boxSize,
                       PixelValue background)
    : _offsetX(offset[0]),
      _offsetY(offset[1]),
      _boxWidth(boxSize[0]),
      _boxHeight(boxSize[1]),
      _rowsDelivered(0),
      _rowsTotal(boxSize[1]),
      _background(background),
      _input(nullptr) {
    if (!addInput(input))
        noInput();
    _input = getInput(0);
    const Size in = _input->getSize();
    _inputWidth = in.width;
    _inputHeight = in.height;
    Init(Size(_boxWidth, _boxHeight));
    _rowBuffer.resize(rowBufferBytes(*_input));
    // Rows above the box are read and dropped; never more than there are.
    for (int32_t y = 0; y < std::min(_offsetY, _inputHeight); ++y)
        _input->getNextRow(_rowBuffer);
    _copier.reset(createPixelCopier(_input->getDataModel().getPixelType(), false, nullptr));

    // For a box 10 wide and an input 8 wide, offset -3 fills 3 pixels and then copies 7 from
    // source 0. Offset 2 copies 6 pixels and fills pixels 6 to 9. Offset 9 fills all 10.
    _leftFillCount = _offsetX < 0 ? -_offsetX : 0;
    _copySource = _offsetX < 0 ? 0 : _offsetX;
    _copyTarget = _leftFillCount;
    _rightFillStart = 0;
    _rightFillCount = 0;
    if (_copySource < _inputWidth) {
        _copyCount = _inputWidth - _copySource;
        if (_copyCount > _boxWidth - _leftFillCount) {
            _copyCount = std::max(0, _boxWidth - _leftFillCount);
        } else {
            _rightFillStart = _copyTarget + _copyCount;
            _rightFillCount = _boxWidth - _rightFillStart;
        }
    } else {
        _copyCount = 0;
        _rightFillCount = _boxWidth;
    }
    // Handles a box lying wholly to the right of the input. Offset -15 gives a left fill of 15,
    // which is clamped to 10, and a copy of 0.
    _leftFillCount = std::min(_leftFillCount, _boxWidth);
}

int32_t AlignToBox::getNextRow(DataBuffer& row) {
    uint8_t* out = row.getData();
    // The sum is widened to 64 bits so that a large offset plus the row count cannot overflow
    // int32.
    const int64_t y = int64_t{_offsetY} + _rowsDelivered;
    // Rows outside the input are all background and read nothing, so each covered input row is
    // read exactly once, in order.
    if (y < 0 || y >= _inputHeight) {
        _copier->fill(out, 0, _background, _boxWidth);
    } else {
        _input->getNextRow(_rowBuffer);
        _copier->fill(out, 0, _background, _leftFillCount);
        _copier->copy(out, _copyTarget, _rowBuffer.getData(), _copySource, _copyCount);
        _copier->fill(out, _rightFillStart, _background, _rightFillCount);
    }
    // Unlike Rotate, this returns the number of rows delivered so far, not the number remaining.
    return ++_rowsDelivered;
}

bool AlignToBox::getColumnExtent(int32_t& firstColumn, int32_t& columnCount) {
    // The box is reported as covered across its full width, including background columns.
    firstColumn = 0;
    columnCount = _boxWidth;
    return true;
}

}  // namespace Imra
