#pragma once

#include <cstdint>

#include "imra/Geometry.h"

namespace Imra {

class ImageFormatCodec;
class RowProviderInterface;

// What the values of a model mean.
enum DataModelKind : int32_t {
    kGenericKind = 0,  // plain numbers
    kRgbKind = 1,
    kPaletteKind = 2,
    kGrayKind = 3,
    kBitonalKind = 4,
};

// How the samples of a generic model are stored; colour models use unsigned.
enum SampleFormat : int32_t {
    kSampleUndefined = 0,
    kSampleUnsigned = 1,
    kSampleSigned = 2,
    kSampleFloat = 3,
};

// Pixel types: bits of storage per pixel.
enum PixelTypeCode : int32_t {
    kPixel1Bit = 0,
    kPixel8Bit = 1,
    kPixel16Bit = 2,
    kPixel32Bit = 3,
    kPixel64Bit = 4,
};

// The five questions every data model answers.
class DataModelAttributes {
public:
    virtual int32_t getPixelType() const = 0;
    virtual int32_t getBitsUsed() const = 0;
    virtual int32_t getKind() const = 0;
    virtual int32_t getPixelValueType() const = 0;
    virtual int32_t getSampleFormat() const = 0;
    virtual ~DataModelAttributes() = default;
};

// How the pixels of an image or a row stream are stored and what they
// mean. Tile-size codes 0 to 4 stand for square tiles of 64 to 1024 pixels.
class DataModel : public DataModelAttributes {
public:
    // Bits used are the bits of the pixel type.
    DataModel(DataModelKind kind, SampleFormat sampleFormat, int32_t pixelType);
    // A generic model (kind 0).
    DataModel(SampleFormat sampleFormat, int32_t pixelType, int32_t bitsUsed);
    DataModel(DataModelKind kind, SampleFormat sampleFormat, int32_t pixelType, int32_t bitsUsed);
    DataModel& operator=(const DataModel&) = delete;

    int32_t getPixelType() const override { return _pixelType; }
    int32_t getBitsUsed() const override { return _bitsUsed; }
    int32_t getKind() const override { return _kind; }
    // Raw pixel types for generic models, else the kind's value type.
    int32_t getPixelValueType() const override;
    int32_t getSampleFormat() const override { return _sampleFormat; }
    ~DataModel() override = default;

    // A new model of the same class and content, owned by the caller.
    virtual DataModel* clone() const;
    virtual int32_t getDefaultTileSize() const { return _defaultTileSize; }
    virtual bool allowsTileSize(int32_t code) const;
    virtual bool hasPixelType(int32_t pixelType) const { return _pixelType == pixelType; }
    // Kind, pixel type and bits used agree; the sample format is not compared.
    virtual bool equals(const DataModel& other) const;
    virtual bool differs(const DataModel& other) const { return !equals(other); }

    // Bits of storage per pixel: 1, 8, 16, 32 or 64 (getBitsUsed tells how
    // many of them carry information).
    int32_t getStorageBits() const { return _bitsPerPixel; }

protected:
    DataModel(const DataModel&) = default;

private:
    int32_t _kind;
    int32_t _pixelType;
    int32_t _sampleFormat;
    int32_t _bitsPerPixel;
    int32_t _bitsUsed;
    int32_t _defaultTileSize;
};

// The converting side of the colour models. The making operations look at
// the other model's kind only; they answer a new filter that owns INPUT, or
// INPUT itself when the pair needs no conversion or the kind is not theirs.
class ColorModelInterface {
public:
    virtual ~ColorModelInterface() = default;
    virtual bool canConvertTo(const DataModel& target) const = 0;
    virtual RowProviderInterface* makeConverterTo(const DataModel& target, RowProviderInterface* input) const = 0;
    virtual bool canConvertFrom(const DataModel& source) const = 0;
    virtual RowProviderInterface* makeConverterFrom(const DataModel& source, RowProviderInterface* input) const = 0;
};

// Colour as one 32-bit value: red in the low byte, then green, blue and
// alpha (255 opaque, 0 transparent).
class RgbaColor {
public:
    RgbaColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : _value(uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16 | uint32_t{alpha} << 24) {}
    explicit RgbaColor(uint32_t value) : _value(value) {}

    uint32_t getValue() const { return _value; }
    operator uint32_t() const { return _value; }
    uint8_t red() const { return static_cast<uint8_t>(_value); }
    uint8_t green() const { return static_cast<uint8_t>(_value >> 8); }
    uint8_t blue() const { return static_cast<uint8_t>(_value >> 16); }
    uint8_t alpha() const { return static_cast<uint8_t>(_value >> 24); }

private:
    uint32_t _value;
};

// 32-bit pixels of three colour bytes and an alpha byte; 24 bits used
// without alpha, 32 with.
class RgbModel : public DataModel, public ColorModelInterface {
public:
    explicit RgbModel(int32_t bitsUsed = 32);

    DataModel* clone() const override;
    bool canConvertTo(const DataModel& target) const override;
    RowProviderInterface* makeConverterTo(const DataModel& target, RowProviderInterface* input) const override;
    bool canConvertFrom(const DataModel& source) const override;
    RowProviderInterface* makeConverterFrom(const DataModel& source, RowProviderInterface* input) const override;

protected:
    // For the gray, bitonal and palette models.
    RgbModel(DataModelKind kind, int32_t pixelType);
    RgbModel(DataModelKind kind, int32_t pixelType, int32_t bitsUsed);
    RgbModel(const RgbModel&) = default;
};

// 8-bit gray levels, each with an alpha of its own (all 255 at first).
class RgbGrayModel : public RgbModel {
public:
    RgbGrayModel();

    DataModel* clone() const override;
    bool canConvertTo(const DataModel& target) const override;
    RowProviderInterface* makeConverterTo(const DataModel& target, RowProviderInterface* input) const override;
    bool canConvertFrom(const DataModel& source) const override;
    RowProviderInterface* makeConverterFrom(const DataModel& source, RowProviderInterface* input) const override;

    // The level is taken modulo 256.
    uint8_t getAlpha(int32_t level) const { return _alpha[level & 0xFF]; }
    // Every level has alpha 255.
    bool isOpaque() const {
        for (uint8_t a : _alpha)
            if (a != 255)
                return false;
        return true;
    }
    void setAlpha(int32_t level, uint8_t alpha) { _alpha[level & 0xFF] = alpha; }

protected:
    RgbGrayModel(DataModelKind kind, int32_t pixelType);
    RgbGrayModel(const RgbGrayModel&) = default;

private:
    uint8_t _alpha[256];
};

// 1-bit pixels, eight to a byte with the first in the most significant bit;
// 1 is white, 0 black. Alphas 0 (black) and 1 (white) apply.
class BitonalModel : public RgbGrayModel {
public:
    BitonalModel();

    DataModel* clone() const override;
    bool canConvertTo(const DataModel& target) const override;
    RowProviderInterface* makeConverterTo(const DataModel& target, RowProviderInterface* input) const override;
    bool canConvertFrom(const DataModel& source) const override;
    RowProviderInterface* makeConverterFrom(const DataModel& source, RowProviderInterface* input) const override;

    // Black with alpha 0 in the alpha byte; white with alpha 1.
    uint32_t blackColor() const;
    uint32_t whiteColor() const;
};

// 8-bit indexes into a table of up to 256 RGBA colours.
class RgbPaletteModel : public RgbModel {
public:
    static constexpr int32_t kMaxEntries = 256;
    static constexpr uint32_t kMidGray = 0xFF808080;

    // COUNT zeroed entries, from 2 to 256; a count below 2 gives 2 entries
    // and 2 bits used.
    explicit RgbPaletteModel(int32_t count);
    // A count below 2 gives the first entry and opaque mid-gray, 2 bits used.
    RgbPaletteModel(int32_t count, const uint32_t* entries);
    // COUNT entries, at most 2^BITS_USED and never more than 256.
    RgbPaletteModel(int32_t bitsUsed, int32_t count, const uint32_t* entries);

    DataModel* clone() const override;
    // Kind, bits used, count and the colour (alpha aside) of every entry.
    bool equals(const DataModel& other) const override;
    bool differs(const DataModel& other) const override { return !equals(other); }
    virtual int32_t getNumEntries() const { return _count; }
    // Throw RgbPaletteModelException (code 0) for a run outside the palette.
    virtual void setEntries(int32_t first, int32_t number, const uint32_t* source);
    virtual void getEntries(int32_t first, int32_t number, uint32_t* destination) const;

    uint8_t getEntryAlpha(int32_t index) const { return static_cast<uint8_t>(_entries[index & 0xFF] >> 24); }
    uint32_t getEntry(int32_t index) const { return _entries[index & 0xFF]; }

    bool canConvertTo(const DataModel& target) const override;
    RowProviderInterface* makeConverterTo(const DataModel& target, RowProviderInterface* input) const override;
    bool canConvertFrom(const DataModel& source) const override;
    RowProviderInterface* makeConverterFrom(const DataModel& source, RowProviderInterface* input) const override;

private:
    // Entries a palette of these bits used may hold.
    int32_t capacity() const;
    void setTwoEntries(uint32_t first);

    uint32_t _entries[kMaxEntries];
    int32_t _count;
};

// The codec's own answer to whether it can write MODEL at SIZE; false
// without a codec.
bool canEncodeDataModel(ImageFormatCodec* codec, const DataModel& model, const Size& size);

}  // namespace Imra
