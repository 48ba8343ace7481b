#pragma once

// Rotation by three anti-aliased shears, and the small filters that prepare
// its input and place its output.

#include <cstdint>
#include <memory>

#include "imra/DataBuffer.h"
#include "imra/ImageFilter.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelValue.h"

namespace Imra {

// Turns its input by an angle (radians, counter-clockwise on the screen's
// y-down axes as the shears give it) with a horizontal, a vertical and a
// second horizontal shear, cropped to the turned corners. The angle is not
// limited; callers keep it within a quarter turn's half.
class Rotate : public ImageFilter {
public:
    // The shear values for ANGLE: a = -tan(angle / 2) and sin(angle).
    // Replaceable so that exact quarter turns can be checked.
    using ShearValues = void (*)(double angle, double& a, double& sine);
    static ShearValues shearValues;

    // Throws ImageFilterException "No valid inputs" (code 1), leaving INPUT
    // to the caller, when no shear takes its model; any later failure has
    // deleted INPUT with the partly built chain.
    Rotate(RowProviderInterface* input, const double* angle, PixelValue background, bool alphaWanted);

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsRemaining; }
    // Where input pixel IN lands in the output.
    void mapPoint(const int32_t in[2], int32_t out[2]) const;

private:
    double _angle;
    bool _inputAdded;
    int32_t _rowsRemaining;
    int32_t _outputWidth;
    int32_t _outputHeight;
    int32_t _inputWidth;
    int32_t _inputHeight;
    ImageFilter* _finalShear;  // the single input, owned as such
    DataBuffer _rowBuffer;
    int32_t _left;
    int32_t _top;
    int32_t _right;
    int32_t _bottom;
    int32_t _bytesPerPixel;
    Size _firstShearSize;
    Size _middleShearSize;
    double _shear;
    double _sine;
    int32_t _rowByteOffset;
    int32_t _rowByteCount;
};

class TiledImage;

// Brings its input into one of the eight quarter-turn orientations (codes
// of the decomposer factory) through an image of its own, then turns it by
// the remaining angle.
class OrientedRotate : public ImageFilter {
public:
    // Throws "No valid inputs" (code 1), leaving INPUT to the caller, for
    // rows no shear takes; later failures have consumed INPUT.
    OrientedRotate(RowProviderInterface* input, int32_t orientation, const double* angle, PixelValue background,
                   bool alphaWanted);
    ~OrientedRotate() override;

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsRemaining; }
    PixelValue* convertPixelValue(PixelValue& value) override { return _rotate->convertPixelValue(value); }
    // IN is a pixel of the reoriented image.
    void mapPoint(const int32_t in[2], int32_t out[2]) const { _rotate->mapPoint(in, out); }

    // The size of the reoriented image and the paste orientation used.
    Size getIntermediateSize() const;
    int32_t getPasteOrientation() const { return _pasteOrientation; }

private:
    double _angle;
    int32_t _rowsRemaining = 0;
    PixelValue _background;
    int32_t _pasteOrientation = 4;
    // Declared before the rotation: members go in reverse order, so the
    // rotation reading the image goes first.
    std::unique_ptr<TiledImage> _image;
    std::unique_ptr<Rotate> _rotate;
};

// Gives a rotation a model it can shear: bitonal to gray, palette and RGB
// to 32-bit RGB, gray to RGB only when it has alpha that is wanted; any
// other model passes unchanged.
class ConvertModel : public ImageFilter {
public:
    ConvertModel(RowProviderInterface* input, bool alphaWanted);

    int32_t getNextRow(DataBuffer& row) override { return _input->getNextRow(row); }
    int32_t getRemainingRows() override { return _input->getRemainingRows(); }

private:
    RowProviderInterface* _input;
};

// A box of given size whose top-left corner lies at OFFSET in the input
// (possibly outside it); what the input does not cover is background.
class AlignToBox : public ImageFilter {
public:
    AlignToBox(RowProviderInterface* input, const int32_t* offset, const int32_t* boxSize, PixelValue background);

    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsTotal - _rowsDelivered; }
    bool getColumnExtent(int32_t& firstColumn, int32_t& columnCount) override;
    int32_t isAvailable() override { return 1; }

private:
    int32_t _offsetX;
    int32_t _offsetY;
    int32_t _boxWidth;
    int32_t _boxHeight;
    int32_t _inputWidth;
    int32_t _inputHeight;
    int32_t _rowsDelivered;
    int32_t _rowsTotal;
    int32_t _leftFillCount;
    int32_t _copyTarget;
    int32_t _copySource;
    int32_t _copyCount;
    int32_t _rightFillStart;
    int32_t _rightFillCount;
    DataBuffer _rowBuffer;
    PixelValue _background;
    std::unique_ptr<PixelCopier> _copier;
    RowProviderInterface* _input;
};

}  // namespace Imra
