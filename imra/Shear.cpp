/*
 * Anti-aliased shears of gray (1 byte) and RGBA (4 bytes) rows, built as filters that pull input
 * rows and blend neighbouring pixels through fraction tables. The factories convert the background
 * into the input's model and pick the gray or RGB variant. connect then converts the input to the
 * working model, sizes the output with shearedExtent and checks the background. XShear shifts each
 * row on its own. YShear keeps a ScrollingDataBuffer window of recent rows and a carry per column,
 * so each output pixel blends one input pixel with the pixel above it in that column.
 */
#include "imra/Shear.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/ModelConverters.h"

namespace Imra {

// With fraction 0.25, entry 200 is 50.
void buildFractionTable(double fraction, uint8_t table[256]) {
    table[0] = 0;
    for (int i = 1; i < 256; ++i)
        table[i] = static_cast<uint8_t>(static_cast<int>(i * fraction));
}

// k is y for s >= 0 and y + 1 - height otherwise, so the shift is never negative: with height 10
// and s = -0.5, row 0 moves by 4.5 and row 9 by 0.
void shearPointX(const Size& size, const double* shear, double point[2]) {
    const double s = *shear;
    const double k = s >= 0 ? point[1] : point[1] + 1 - size.height;
    point[0] += s * k;
}

// With width 5 and VALUE 0.5, s is -0.5 and the lead is 2; column 0 moves by 2 - 2 = 0 and column
// 4 by 2.
void shearPointY(const Size& size, const double* value, double point[2]) {
    const double s = -*value;
    const double k = s >= 0 ? point[0] : point[0] + 1 - size.width;
    const double lead = (size.width - 1) * std::fabs(s);
    point[1] += std::ceil(lead) - s * k;
}

}  // namespace Imra

using namespace Imra;

namespace ImraShears {

// Base 100, extent 50 and s 0.3 grow by ceil(14.7) = 15 to 115; an extent of 0 gives negative
// growth, which is ignored. A NaN total fails the comparison and throws too, as a pointer from
// new.
int32_t shearedExtent(int32_t base, int32_t extent, double shear, const char* name) {
    const double grow = std::ceil((extent - 1) * std::fabs(shear));
    const double total = double(base) + (grow > 0 ? grow : 0.0);
    if (!std::isfinite(shear) || !(total <= double(std::numeric_limits<int32_t>::max())))
        throw new ImageFilterException(name, kFilterShearBackground);
    return static_cast<int32_t>(total);
}

namespace {

// The model a shear of this pixel size works in.
const DataModel& workingModel(int pixelBytes) {
    // Both models are built on first use and shared by every shear.
    static const RgbGrayModel gray;
    static const RgbModel rgb(32);
    return pixelBytes == 1 ? static_cast<const DataModel&>(gray) : rgb;
}

// Connects INPUT converted to the shear's model (the filter owns it from
// here, also when construction fails), sizes the output from the shear,
// initialises the filter and brings the background into its model; a
// background of another type fails with NAME and code 2.
bool connect(ImageFilter& filter, RowProviderInterface* input, int pixelBytes, Size& size, bool horizontal,
             double shear, PixelValue& background, const char* name) {
    const bool added = filter.addConvertedInput(input, workingModel(pixelBytes));
    if (horizontal)
        size.width = shearedExtent(size.width, size.height, shear, name);
    else
        size.height = shearedExtent(size.height, size.width, shear, name);
    filter.Init(size);
    filter.convertPixelValue(background);
    // After conversion the background must match the working model: gray for 1-byte pixels, RGBA
    // for 4.
    if (background.type != (pixelBytes == 1 ? kGrayValue : kRgbaValue))
        throw new ImageFilterException(name, kFilterShearBackground);
    return added;
}

void fillPixels(uint8_t* row, int pixelBytes, const PixelValue& value, int32_t count) {
    if (pixelBytes == 1)
        fillPixels8(row, value.byte0(), count);
    else
        fillPixels32(row, value.low32(), count);
}

}  // namespace

template <int kPixelBytes>
XShear<kPixelBytes>::XShear(RowProviderInterface* input, const double* shear, PixelValue background,
                            const char* name)
    : _shear(*shear), _input(nullptr), _inputAdded(false), _rowsRemaining(0), _fractionTable() {
    const Size in = input->getSize();
    _inputWidth = in.width;
    _inputHeight = in.height;
    // This makes _rowBase minus the rows remaining equal k(y) of shearPointX.
    _rowBase = _shear >= 0 ? in.height : 1;
    Size out = in;
    _inputAdded = connect(*this, input, kPixelBytes, out, true, _shear, background, name);
    _outputWidth = out.width;
    _outputHeight = out.height;
    _background = background;
    _rowsRemaining = _inputHeight;
    _input = getInput(0);
    _shearer.reset(createRowShearer(kPixelBytes == 1 ? kPixel8Bit : kPixel32Bit, kPixelBytes * _inputWidth, true));
}

template <int kPixelBytes>
void XShear<kPixelBytes>::fill(uint8_t* row, int32_t first, int32_t count) const {
    fillPixels(row + int64_t{first} * kPixelBytes, kPixelBytes, _background, count);
}

template <int kPixelBytes>
int32_t XShear<kPixelBytes>::getNextRow(DataBuffer& row) {
    if (_rowsRemaining <= 0)
        return _rowsRemaining;
    const double b = (_rowBase - _rowsRemaining) * _shear;
    int32_t d = static_cast<int32_t>(std::ceil(b));
    const double f = d - b;
    if (kPixelBytes == 4 && d + _inputWidth > _outputWidth)
        d = _outputWidth - _inputWidth;
    uint8_t* pixels = row.getData();
    // The input row is read straight into the output buffer, filling its first input-width pixels,
    // and shifted in place.
    _input->getNextRow(row);
    // Below 1 / 255, every table entry would be 0, so the row just moves by floor(b). For b =
    // 3.999, f is 0.001 and the move is 3; b = 2.3 gives d = 3, f = 0.7 and a blended row at
    // offset 3.
    if (f * 255 >= 1) {
        fill(pixels, _inputWidth, _outputWidth - _inputWidth);
        Imra::buildFractionTable(f, _fractionTable);
        _shearer->shearRow(pixels + int64_t{d} * kPixelBytes, pixels, _fractionTable);
        fill(pixels, 0, d);
    } else {
        const int32_t e = static_cast<int32_t>(std::floor(b));
        fill(pixels, _inputWidth + e, _outputWidth - _inputWidth - e);
        if (e > 0) {
            std::memmove(pixels + int64_t{e} * kPixelBytes, pixels, size_t(_inputWidth) * kPixelBytes);
            fill(pixels, 0, e);
        }
    }
    return --_rowsRemaining;
}

template class XShear<1>;
template class XShear<4>;

template <int kPixelBytes>
YShear<kPixelBytes>::YShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alpha,
                            const char* name)
    : _shear(*shear), _input(nullptr), _inputAdded(false), _rowsProduced(0), _rowsRead(0), _alpha(alpha) {
    const Size in = input->getSize();
    _inputWidth = _outputWidth = in.width;
    _inputHeight = in.height;
    // _columnBase - width + j is k(j): j for s >= 0, j + 1 - width otherwise.
    _columnBase = _shear >= 0 ? in.width : 1;
    Size out = in;
    _inputAdded = connect(*this, input, kPixelBytes, out, false, _shear, background, name);
    _outputHeight = out.height;
    _background = background;
    _input = getInput(0);

    _lead = (_inputWidth - 1) * std::fabs(_shear);
    // Width 5 and shear 0.5 give a lead of 2 and three window rows. The older rows start as
    // background, standing for rows above the image, and the newest receives input row 0.
    _windowRows = static_cast<int32_t>(std::ceil(_lead)) + 1;
    _window.allocateRows(_windowRows, rowBufferBytes(*_input));
    for (int32_t i = 0; i + 1 < _windowRows; ++i)
        fillRow(_window.rows()[i], _inputWidth);
    advanceWindow();

    const int32_t w = _inputWidth;
    if (kPixelBytes == 1) {
        _shearer.reset(createRowShearer(kPixel8Bit, w, false));
        _carryRow = _shearer->allocateRow(w);
    } else {
        _carries.reset(new uint32_t[size_t(w)]);
    }
    _rowIndex.reset(new int32_t[size_t(w)]);
    _fractionTables.reset(new uint8_t[size_t(w) * 256]);
    const uint32_t background32 = kPixelBytes == 1 ? _background.byte0() : _background.low32();
    // Column j reads window row ceil(e), with 0 <= e = s * k(j) <= lead, so output row r of that
    // column holds input row r - ceil(lead) + ceil(e). The first carries are the background's
    // share, as if the pixel above row 0 were background.
    for (int32_t j = 0; j < w; ++j) {
        const double e = double(_columnBase - w + j) * _shear;
        const double f = std::ceil(e);
        _rowIndex[j] = static_cast<int32_t>(f);
        uint8_t* table = &_fractionTables[size_t(j) * 256];
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<uint8_t>(static_cast<int>((f - e) * i));
        if (kPixelBytes == 1)
            _carryRow[j] = table[background32 & 0xFF];
        else
            _carries[j] = share(j, background32);
    }
}

template <int kPixelBytes>
YShear<kPixelBytes>::~YShear() {
    // The carry row came from the shearer and goes back through it.
    if (_shearer && _carryRow != nullptr)
        _shearer->freeRow(_carryRow);
}

template <int kPixelBytes>
void YShear<kPixelBytes>::fillRow(uint8_t* row, int32_t count) const {
    fillPixels(row, kPixelBytes, _background, count);
}

// The table of COLUMN applied to each blended byte of PIXEL; byte 3 stays
// 0 when alpha is not blended.
template <int kPixelBytes>
uint32_t YShear<kPixelBytes>::share(int32_t column, uint32_t pixel) const {
    const uint8_t* table = &_fractionTables[size_t(column) * 256];
    const int bytes = kPixelBytes == 1 ? 1 : (_alpha ? 4 : 3);
    uint32_t c = 0;
    for (int k = 0; k < bytes; ++k)
        c |= uint32_t{table[(pixel >> (8 * k)) & 0xFF]} << (8 * k);
    return c;
}

// Reads the next input row into the newest window row, or fills it with
// the background once the input is used up.
template <int kPixelBytes>
void YShear<kPixelBytes>::advanceWindow() {
    if (_rowsRead < _inputHeight) {
        _input->getNextRow(_window);
        ++_rowsRead;
    } else {
        fillRow(_window.getData(), _inputWidth);
    }
}

// Each column outputs its pixel v minus its own share plus the carry, about (1 - f) of this row
// and f of the row above, then keeps that share as the next carry. Carries advance even without
// output. The window scrolls only after every column has read it.
template <int kPixelBytes>
void YShear<kPixelBytes>::shearWindow(uint8_t* output) {
    uint8_t* const* window = _window.rows();
    if (kPixelBytes == 1) {
        if (output != nullptr) {
            _shearer->shearColumns(output, window, _rowIndex.get(), _fractionTables.get(), _carryRow);
        } else {
            for (int32_t j = 0; j < _inputWidth; ++j)
                _carryRow[j] = _fractionTables[size_t(j) * 256 + window[_rowIndex[j]][j]];
        }
    } else {
        for (int32_t j = 0; j < _inputWidth; ++j) {
            uint32_t v;
            std::memcpy(&v, window[_rowIndex[j]] + size_t(j) * 4, 4);
            const uint32_t c = share(j, v);
            if (output != nullptr) {
                const uint32_t out = v + _carries[j] - c;  // no byte leaves 0..255
                std::memcpy(output + size_t(j) * 4, &out, 4);
            }
            _carries[j] = c;
        }
    }
    // The oldest row becomes the newest and advanceWindow overwrites it.
    _window.scroll();
    advanceWindow();
}

template <int kPixelBytes>
int32_t YShear<kPixelBytes>::getNextRow(DataBuffer& row) {
    shearWindow(row.getData());
    ++_rowsProduced;
    return kPixelBytes == 1 ? _rowsProduced : _outputHeight - _rowsProduced;
}

// Skipped rows still go through shearWindow, so the window and carries stay in step.
template <int kPixelBytes>
void YShear<kPixelBytes>::skipRows(int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        shearWindow(nullptr);
    _rowsProduced += count > 0 ? count : 0;
}

template class YShear<1>;
template class YShear<4>;

}  // namespace ImraShears

namespace Imra {

GrayXShear::GrayXShear(RowProviderInterface* input, const double* shear, PixelValue background)
    : XShear<1>(input, shear, background, "GrayXShear") {}

RgbXShear::RgbXShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alpha)
    : XShear<4>(input, shear, background, "RgbXShear"), _alpha(alpha) {}

GrayYShear::GrayYShear(RowProviderInterface* input, const double* shear, PixelValue background)
    : YShear<1>(input, shear, background, false, "GrayYShear") {}

RgbYShear::RgbYShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alpha)
    : YShear<4>(input, shear, background, alpha, "RgbYShear") {}

ScrollingDataBuffer::~ScrollingDataBuffer() { release(); }

void ScrollingDataBuffer::release() {
    _storage.reset();
    _rows.reset();
    _rowCount = 0;
    _size = 0;
    _data = nullptr;
}

// One block of COUNT * BYTES with row pointers into it; the data starts as the last, newest row.
void ScrollingDataBuffer::allocateRows(int32_t count, int32_t bytes) {
    release();
    if (bytes <= 0 || count < 1)
        return;
    _storage.reset(new uint8_t[size_t(count) * size_t(bytes)]);
    _rows.reset(new uint8_t*[size_t(count)]);
    for (int32_t i = 0; i < count; ++i)
        _rows[i] = _storage.get() + size_t(i) * size_t(bytes);
    _rowCount = count;
    _size = bytes;
    _data = _rows[count - 1];
}

void ScrollingDataBuffer::assign(const DataBuffer& other) {
    if (_data != nullptr && other.getData() != _data)
        std::memcpy(_data, other.getData(), size_t(std::min(_size, other.getSize())));
}

// Only pointers rotate: rows A, B, C become B, C, A, with A as the data, so the next write
// overwrites the oldest contents.
void ScrollingDataBuffer::scroll() {
    if (_rowCount < 2)
        return;
    uint8_t* oldest = _rows[0];
    std::memmove(_rows.get(), _rows.get() + 1, sizeof(uint8_t*) * size_t(_rowCount - 1));
    _rows[_rowCount - 1] = oldest;
    _data = oldest;
}

namespace {

enum class ShearChoice { kNone, kGray, kRgb, kRgbAlpha };

// Brings the background into INPUT's model, wraps a generic colour model
// in a converter, and picks the shear for the resulting model.
ShearChoice chooseShear(RowProviderInterface*& input, PixelValue& background, bool alphaWanted, bool keepGeneric) {
    // The background is converted before any wrapping, into the model INPUT has as given.
    if (auto* filter = dynamic_cast<ImageFilter*>(input))
        filter->convertPixelValue(background);
    if (!keepGeneric)
        input = convertGenericModel(input);
    const DataModel& chosen = input->getDataModel();
    switch (chosen.getKind()) {
    // A generic model is kept only for 1- or 8-bit pixels, sheared as gray with the background
    // retyped to gray.
    case kGenericKind:
        if (chosen.getPixelType() != kPixel1Bit && chosen.getPixelType() != kPixel8Bit)
            return ShearChoice::kNone;
        background.type = kGrayValue;
        return ShearChoice::kGray;
    case kBitonalKind:
        return ShearChoice::kGray;
    case kGrayKind:
        return alphaWanted && !static_cast<const RgbGrayModel&>(chosen).isOpaque() ? ShearChoice::kRgbAlpha
                                                                                    : ShearChoice::kGray;
    case kPaletteKind:
    case kRgbKind:
        return alphaWanted ? ShearChoice::kRgbAlpha : ShearChoice::kRgb;
    default:
        return ShearChoice::kNone;
    }
}

}  // namespace

// Non-generic kinds pass up to kBitonalKind in enum order; generic ones pass when 1- or 8-bit or
// when they offer a colour model interface.
bool canShear(const DataModel& model) {
    if (model.getKind() != kGenericKind)
        return model.getKind() <= kBitonalKind;
    return model.getPixelType() == kPixel1Bit || model.getPixelType() == kPixel8Bit ||
           dynamic_cast<const ColorModelInterface*>(&model) != nullptr;
}

ImageFilter* createXShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alphaWanted,
                          bool keepGeneric) {
    switch (chooseShear(input, background, alphaWanted, keepGeneric)) {
    case ShearChoice::kGray:
        return new GrayXShear(input, shear, background);
    case ShearChoice::kRgb:
    case ShearChoice::kRgbAlpha:
        return new RgbXShear(input, shear, background, alphaWanted);
    default:
        return nullptr;
    }
}

ImageFilter* createYShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alphaWanted) {
    // Unlike createXShear, this always converts a generic model.
    switch (chooseShear(input, background, alphaWanted, false)) {
    case ShearChoice::kGray:
        return new GrayYShear(input, shear, background);
    case ShearChoice::kRgb:
        return new RgbYShear(input, shear, background, false);
    case ShearChoice::kRgbAlpha:
        return new RgbYShear(input, shear, background, true);
    default:
        return nullptr;
    }
}

}  // namespace Imra
