#pragma once

// Anti-aliased shears, the three steps of a rotation. A horizontal shear
// moves row y of its input right by s * k(y) pixels, a vertical one moves
// column x down by ceil(M) - s * k(x); k is chosen so that every shift is
// at least 0. Each output pixel is (1 - f) of one input pixel plus f of its
// neighbour, by the fraction tables of buildFractionTable.

#include <cstdint>
#include <memory>

#include "imra/DataBuffer.h"
#include "imra/ImageFilter.h"
#include "imra/PixelBlitter.h"
#include "imra/PixelValue.h"

namespace Imra {

// Entry 0 is 0, entry i is trunc(i * FRACTION) for 0 <= FRACTION < 1.
void buildFractionTable(double fraction, uint8_t table[256]);

// Second base of every shear filter.
class ShearInterface {
public:
    // Advances by COUNT output rows without delivering them.
    virtual void skipRows(int32_t count) = 0;
    virtual ~ShearInterface() = default;
};

// Where the point (x, y) of an input of SIZE lies after the horizontal
// shear *SHEAR: x moves by s * k(y).
void shearPointX(const Size& size, const double* shear, double point[2]);
// The same for the vertical shear built with -*VALUE (a rotation passes
// sin(angle)): y moves to y + ceil(M) - s * k(x).
void shearPointY(const Size& size, const double* value, double point[2]);

}  // namespace Imra

namespace ImraShears {

// Output extent of a shear over EXTENT pixels (the input's other side)
// growing by ceil((EXTENT - 1) * |s|); throws ImageFilterException code 2
// with NAME for a shear that is not a number or an extent past 2^31 - 1.
int32_t shearedExtent(int32_t base, int32_t extent, double shear, const char* name);

// The horizontal shear of 8-bit gray (1 byte per pixel) or 32-bit RGBA
// (4 bytes) rows.
template <int kPixelBytes>
class XShear : public Imra::ImageFilter, public Imra::ShearInterface {
public:
    XShear(Imra::RowProviderInterface* input, const double* shear, Imra::PixelValue background, const char* name);
    ~XShear() override = default;

    int32_t getNextRow(Imra::DataBuffer& row) override;
    int32_t getRemainingRows() override { return _rowsRemaining; }
    void skipRows(int32_t count) override { _rowsRemaining -= count; }

protected:
    double _shear;
    Imra::PixelValue _background;
    Imra::RowProviderInterface* _input;
    bool _inputAdded;
    int32_t _rowsRemaining;
    int32_t _outputWidth;
    int32_t _outputHeight;
    int32_t _inputWidth;
    int32_t _inputHeight;
    double _rowBase;
    uint8_t _fractionTable[256];
    std::unique_ptr<Imra::RowShearer> _shearer;

private:
    void fill(uint8_t* row, int32_t first, int32_t count) const;
};

extern template class XShear<1>;
extern template class XShear<4>;

}  // namespace ImraShears

namespace Imra {

class GrayXShear : public ImraShears::XShear<1> {
public:
    GrayXShear(RowProviderInterface* input, const double* shear, PixelValue background);
};

// ALPHA is kept but not consulted: all four bytes are sheared alike.
class RgbXShear : public ImraShears::XShear<4> {
public:
    RgbXShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alpha);

private:
    bool _alpha;
};

// A ring of equal rows that presents its newest row as its data, so that a
// row provider writes into it like into any data buffer.
class ScrollingDataBuffer : public DataBuffer {
public:
    ScrollingDataBuffer() = default;
    ~ScrollingDataBuffer() override;

    int32_t getSize() const override { return _size; }
    const uint8_t* getData() const override { return _data; }
    uint8_t* getData() override { return _data; }
    // Frees the rows and allocates SIZE bytes of one new row, as a window
    // of one row.
    void resize(int32_t size) override { allocateRows(1, size); }
    void assign(const DataBuffer& other) override;
    // COUNT (at least 1) rows of BYTES each; none when BYTES is 0 or less.
    virtual void allocateRows(int32_t count, int32_t bytes);

    // Row 0 is the oldest, row count - 1 the newest.
    uint8_t* const* rows() const { return _rows.get(); }
    int32_t getRowCount() const { return _rowCount; }
    // The oldest row becomes the newest, and the data.
    void scroll();

private:
    void release();

    int32_t _rowCount = 0;
    std::unique_ptr<uint8_t[]> _storage;
    std::unique_ptr<uint8_t*[]> _rows;
    int32_t _size = 0;
    uint8_t* _data = nullptr;
};

}  // namespace Imra

namespace ImraShears {

// The vertical shear: a window of ceil(M) + 1 input rows, each output
// column taking its pixel from the window row its shift selects.
template <int kPixelBytes>
class YShear : public Imra::ImageFilter, public Imra::ShearInterface {
public:
    YShear(Imra::RowProviderInterface* input, const double* shear, Imra::PixelValue background, bool alpha,
           const char* name);
    ~YShear() override;

    int32_t getNextRow(Imra::DataBuffer& row) override;
    int32_t getRemainingRows() override { return _outputHeight - _rowsProduced; }
    void skipRows(int32_t count) override;

protected:
    double _shear;
    Imra::PixelValue _background;
    Imra::RowProviderInterface* _input;
    bool _inputAdded;
    int32_t _outputWidth;
    int32_t _outputHeight;
    int32_t _inputWidth;
    int32_t _inputHeight;
    int32_t _columnBase;
    int32_t _rowsProduced;
    int32_t _rowsRead;
    double _lead;
    int32_t _windowRows;
    Imra::ScrollingDataBuffer _window;
    std::unique_ptr<int32_t[]> _rowIndex;
    std::unique_ptr<uint8_t[]> _fractionTables;
    std::unique_ptr<uint32_t[]> _carries;  // RGB: one byte per channel
    bool _alpha;
    std::unique_ptr<Imra::RowShearer> _shearer;  // gray only
    uint8_t* _carryRow = nullptr;                // gray: from the shearer

private:
    // The carry of every column for the current window, optionally also
    // writing the output row.
    void shearWindow(uint8_t* output);
    void advanceWindow();
    void fillRow(uint8_t* row, int32_t count) const;
    uint32_t share(int32_t column, uint32_t pixel) const;
};

extern template class YShear<1>;
extern template class YShear<4>;

}  // namespace ImraShears

namespace Imra {

class GrayYShear : public ImraShears::YShear<1> {
public:
    GrayYShear(RowProviderInterface* input, const double* shear, PixelValue background);
};

// With ALPHA clear, byte 3 of each pixel passes unblended.
class RgbYShear : public ImraShears::YShear<4> {
public:
    RgbYShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alpha);
    bool blendsAlpha() const { return _alpha; }
};

// Whether the factories below give a shear for rows of MODEL.
bool canShear(const DataModel& model);

// A new shear for INPUT's data model, or null when none suits it; unless
// KEEP_GENERIC, INPUT is first wrapped in a converter when its generic model
// can be made a colour model.
ImageFilter* createXShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alphaWanted,
                          bool keepGeneric);
ImageFilter* createYShear(RowProviderInterface* input, const double* shear, PixelValue background, bool alphaWanted);

}  // namespace Imra
