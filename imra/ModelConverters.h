#pragma once

#include <cstdint>

#include "imra/DataBuffer.h"
#include "imra/DataModel.h"
#include "imra/ImageFilter.h"

namespace Imra {

// Base of the filters that turn rows of one colour model into another. Each
// converts whole rows and single pixel values the same way, by one of a few
// kernels over a 256-entry colour table or level table. A converter whose
// input cannot be connected throws "No valid inputs" and leaves the input
// to the caller.
class ModelConverter : public ImageFilter {
public:
    // Reads one input row and writes one output row; answers the rows that
    // remain. After the last row it answers 0 and reads nothing.
    int32_t getNextRow(DataBuffer& row) override;
    int32_t getRemainingRows() override { return _remaining; }
    // The base's conversion, then convertPixel.
    PixelValue* convertPixelValue(PixelValue& value) override;
    // Converts a value of the source's value type into the output's; other
    // types are returned unchanged (except where a converter takes any type
    // but its output's).
    virtual PixelValue& convertPixel(PixelValue& value);

    // The kind at the other end of the conversion; -1 for the converters
    // whose pair is fixed.
    int32_t getOtherKind() const { return _otherKind; }

protected:
    // Per-pixel kernels; rows and values go through the same one.
    enum class Kernel {
        kLevelOfColor,  // 4-byte colour to its gray level
        kColorOfByte,   // byte to colour table entry
        kColorOfBit,    // bit to colour table entry 0 or 1
        kLevelOfByte,   // byte to level table entry
        kLevelOfBit,    // bit to level table entry 0 or 1
        kBitOfLevel,    // level to the bit "above 127"
        kSame,          // the bytes as they are
    };

    explicit ModelConverter(int32_t otherKind);

    // Connects INPUT, converted to CONVERT_TO when given, else as it comes
    // provided its model has the kind SOURCE_KIND and that kind's pixel
    // type. Answers the connected input's model.
    const DataModel& connect(RowProviderInterface* input, const DataModel* convertTo, int32_t sourceKind);
    // Initialises the filter with OUTPUT at the input's size. VALUE_TYPE is
    // the only value type converted, or -1 for every type but OUT_TYPE.
    // IN_PLACE reads input rows straight into the caller's buffer.
    void start(const DataModel& output, Kernel kernel, int32_t valueType, int32_t outType, bool inPlace);

    // Gray ramp with the alphas of GRAY (255 without a gray model) in
    // colours; answers whether any alpha is below 255.
    bool setGrayRamp(const DataModel& gray);
    // The palette's entries as colours and their gray levels as levels;
    // OUTPUT (when given) takes the entries' alphas at those levels.
    // Answers whether any entry's alpha is below 255.
    bool setPaletteTables(const RgbPaletteModel& palette, RgbGrayModel* output);
    // Black and white of a bitonal model as colours 0 and 1.
    void setBitonalColors(const DataModel& bitonal);

    uint32_t _colors[256];
    uint8_t _levels[256];

private:
    void convertRow(const uint8_t* source, uint8_t* destination) const;

    int32_t _otherKind;
    int32_t _remaining;
    DataBuffer _scratch;
    int32_t _width;
    Kernel _kernel;
    int32_t _valueType;
    int32_t _outType;
    bool _inPlace;
};

// RGB to gray levels.
class RgbToGray : public ModelConverter {
public:
    explicit RgbToGray(RowProviderInterface* input);
};

// Palette (2), gray (3) or bitonal (4) rows to 32-bit RGB.
class ConvertToRgb : public ModelConverter {
public:
    ConvertToRgb(RowProviderInterface* input, int32_t sourceKind);
};

// Gray rows to RGB (1), palette (2) or bitonal (4).
class ConvertGrayTo : public ModelConverter {
public:
    ConvertGrayTo(RowProviderInterface* input, int32_t targetKind);
};

// RGB (1), palette (2) or bitonal (4) rows to gray.
class ConvertToGray : public ModelConverter {
public:
    ConvertToGray(RowProviderInterface* input, int32_t sourceKind);
};

// Bitonal rows to RGB (1), palette (2) or gray (3).
class ConvertBitonalTo : public ModelConverter {
public:
    ConvertBitonalTo(RowProviderInterface* input, int32_t targetKind);
};

// Gray rows to bitonal: white above 127.
class GrayToBitonal : public ModelConverter {
public:
    explicit GrayToBitonal(RowProviderInterface* input);
};

// Palette rows to RGB (1) or gray (3).
class ConvertPaletteTo : public ModelConverter {
public:
    ConvertPaletteTo(RowProviderInterface* input, int32_t targetKind);
};

// Gray (3) or bitonal (4) rows to palette indexes.
class ConvertToPalette : public ModelConverter {
public:
    ConvertToPalette(RowProviderInterface* input, int32_t sourceKind);
};

// INPUT itself, or, when its generic model offers colour conversions, a
// converter (owning INPUT) to the first of bitonal, gray, 256-entry palette
// and 32-bit RGB that the model converts to.
RowProviderInterface* convertGenericModel(RowProviderInterface* input);

}  // namespace Imra

namespace ImraFilters {

// Promotes rows to a richer model: palette to RGB; gray to palette or RGB;
// bitonal to gray, palette or RGB. Any other pair, or one no converter
// joins, passes the rows through unchanged under the input's own model. A
// null input leaves the filter not ready. The caller keeps TARGET.
class PromoteDataModel : public Imra::ImageFilter {
public:
    PromoteDataModel(Imra::RowProviderInterface* input, const Imra::DataModel& target);

    int32_t getNextRow(Imra::DataBuffer& row) override;
    int32_t getRemainingRows() override;
    bool isReady() override { return _valid; }

private:
    bool _valid;
    Imra::RowProviderInterface* _rowSource;  // the first input, owned as such
};

}  // namespace ImraFilters
