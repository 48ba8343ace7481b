#pragma once

// The PNG codec's properties: the ancillary chunks of a PNG file (tRNS,
// gAMA, pHYs, bKGD, sRGB, sCAL, oFFs, sBIT, hIST, tEXt/zTXt) and the
// compression level of the image data. Each fills itself from the info
// structure of a file being read and hands its value to the info structure
// of a file being written. libpng calls run under the codec's error guard:
// a libpng error raises FormatCodecException "Corrupt image file" (code 8).

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// The text of a libpng error, kept for a structure made with a pointer to
// one as its error pointer (a reader's): why its data is refused. Errors of
// structures without one go to the codecs' diagnostic sink.
struct PngErrorText {
    char text[256] = {};
};
// The text kept for PNG's last error; empty without one.
std::string pngErrorOf(png_structp png);

// Raises "Corrupt image file"; the error PNG kept, if any, goes to the
// diagnostic sink first.
[[noreturn]] void pngRaiseCorrupt(png_structp png = nullptr);

// Runs STEP (ARG) with PNG's error return point armed; false when libpng
// raised an error inside it. STEP must hold no object with a destructor.
bool pngGuarded(png_structp png, void (*step)(void*), void* arg);
// Runs CALL under the guard; false on a libpng error.
template <class Call>
bool pngTry(png_structp png, Call& call) {
    return pngGuarded(png, [](void* arg) { (*static_cast<Call*>(arg))(); }, &call);
}

// Runs CALL (a lambda of libpng calls) under the guard, raising "Corrupt
// image file" on a libpng error.
template <class Call>
void pngRun(png_structp png, Call& call) {
    if (!pngTry(png, call))
        pngRaiseCorrupt(png);
}

// Error and warning handlers handed to libpng's structures. An error is
// kept in the structure's PngErrorText when it has one.
void pngErrorExit(png_structp png, png_const_charp message);
void pngWarning(png_structp png, png_const_charp message);

// The names of the codec-specific properties, by custom index 0..15 (0 for
// an index outside), and of the standard ones by id (0 for other ids).
int32_t pngCustomPropertyName(int32_t index);
int32_t pngStandardPropertyName(int32_t id);
// The keyword of text type 0..9 ("Title" ... "Comment"), null outside.
const char* pngTextKeyword(int32_t type);
constexpr int32_t kPngTextTypes = 10;

// Second base of the codec-specific properties.
class PngCustomProperty {
public:
    PngCustomProperty(int32_t customIndex, bool beforePalette)
        : _customIndex(customIndex), _beforePalette(beforePalette) {}
    virtual ~PngCustomProperty() = default;
    virtual bool isBeforePalette() const { return _beforePalette; }
    virtual bool writeToPng(png_structp png, png_infop info) const = 0;

    int32_t customIndex() const { return _customIndex; }

protected:
    int32_t _customIndex;
    bool _beforePalette;
};

// Transparency by colour type: gray a 256-entry table, RGB one colour
// (R, G, B bytes), palette an alpha table, RGB with alpha the samples.
class PngTransparency : public FormatCodecTransparency {
public:
    explicit PngTransparency(int32_t colorType);
    // From the tRNS chunk of a file being read.
    PngTransparency(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngTransparency(*this); }
    // PALETTE_ENTRIES bounds a palette table.
    bool writeToPng(png_structp png, png_infop info, int32_t paletteEntries) const;
};

class PngDensity : public FormatCodecDensity {
public:
    PngDensity();
    PngDensity(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngDensity(*this); }
    int32_t getDensityCode() const override { return 0; }
    // False, writing nothing, for a density of 0 or below.
    bool writeToPng(png_structp png, png_infop info) const;
};

class PngBackground : public FormatCodecColorProperty {
public:
    PngBackground();
    PngBackground(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngBackground(*this); }
    bool writeToPng(png_structp png, png_infop info) const;
};

// One zlib level among 0, 1, 3, 6 and 9.
class PngCompressionType : public FormatCodecPropertyInterface {
public:
    explicit PngCompressionType(int32_t level);
    FormatCodecPropertyInterface* clone() const override { return new PngCompressionType(*this); }
    int32_t level() const { return _level; }

private:
    int32_t _level;
};

class PngCompression : public FormatCodecExclusivePropertySetInterface {
public:
    static constexpr int32_t kLevels[] = {0, 1, 3, 6, 9};

    // Level 6 unless LEVEL is one of the choices.
    explicit PngCompression(int32_t level = 6);
    FormatCodecPropertyInterface* clone() const override { return new PngCompression(*this); }
    int32_t selectedLevel() const;
    bool writeToPng(png_structp png, png_infop info) const;
};

class PngGamma : public FormatCodecDoubleProperty, public PngCustomProperty {
public:
    PngGamma();
    PngGamma(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngGamma(*this); }
    bool writeToPng(png_structp png, png_infop info) const override;
};

// Members of the sets.
class PngIntegerProperty : public FormatCodecIntProperty {
public:
    PngIntegerProperty(int32_t nameId, int32_t minimum, int32_t maximum, int32_t value);
    FormatCodecPropertyInterface* clone() const override { return new PngIntegerProperty(*this); }
};

class PngDoubleProperty : public FormatCodecDoubleProperty {
public:
    PngDoubleProperty(int32_t nameId, double minimum, double maximum, double value);
    FormatCodecPropertyInterface* clone() const override { return new PngDoubleProperty(*this); }
};

// A choice with only a name and description.
class PngVoidProperty : public FormatCodecPropertyInterface {
public:
    explicit PngVoidProperty(int32_t nameId);
    FormatCodecPropertyInterface* clone() const override { return new PngVoidProperty(*this); }
};

class PngEnumProperty : public FormatCodecExclusivePropertySetInterface {
public:
    PngEnumProperty(int32_t nameId, const std::vector<int32_t>& choiceNameIds, int32_t selected);
    FormatCodecPropertyInterface* clone() const override { return new PngEnumProperty(*this); }
};

// Physical pixel size: width, height, unit (0 unspecified, 1 metre, 2
// radian).
class PngScale : public FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    PngScale();
    PngScale(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngScale(*this); }
    bool writeToPng(png_structp png, png_infop info) const override;
};

// Position on the page: x, y, unit (0 pixel, 1 micrometre).
class PngPageOffset : public FormatCodecInclusivePropertySetInterface, public PngCustomProperty {
public:
    PngPageOffset();
    PngPageOffset(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngPageOffset(*this); }
    bool writeToPng(png_structp png, png_infop info) const override;
};

// The sRGB rendering intent: selecting a choice records its intent.
class PngSRGB : public FormatCodecExclusivePropertySetInterface, public PngCustomProperty {
public:
    PngSRGB();
    PngSRGB(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngSRGB(*this); }
    void setSelectedIndex(int32_t index) override;
    int32_t intent() const { return _intent; }
    bool writeToPng(png_structp png, png_infop info) const override;

private:
    // Perceptual until a choice is selected.
    int32_t _intent = 0;
};

// Palette frequencies, one a palette entry; a copy starts without them.
class PngHistogram : public FormatCodecPropertyInterface, public PngCustomProperty {
public:
    PngHistogram();
    // The frequencies of the file's hIST chunk (none without one).
    PngHistogram(png_structp png, png_infop info);
    PngHistogram(const PngHistogram& other);
    FormatCodecPropertyInterface* clone() const override { return new PngHistogram(*this); }
    void setFrequencies(const std::vector<uint16_t>& frequencies) { _frequencies = frequencies; }
    const std::vector<uint16_t>& getFrequencies() const { return _frequencies; }
    int32_t getEntryCount() const { return static_cast<int32_t>(_frequencies.size()); }
    // False, writing nothing, without frequencies.
    bool writeToPng(png_structp png, png_infop info) const override;

private:
    std::vector<uint16_t> _frequencies;
};

class PngGraySignificantBits : public FormatCodecIntProperty, public PngCustomProperty {
public:
    PngGraySignificantBits();
    PngGraySignificantBits(png_structp png, png_infop info);
    FormatCodecPropertyInterface* clone() const override { return new PngGraySignificantBits(*this); }
    bool writeToPng(png_structp png, png_infop info) const override;
};

// One text chunk of type 0..9 (its keyword from pngTextKeyword).
class PngText : public FormatCodecStringProperty, public PngCustomProperty {
public:
    static constexpr int32_t kWriteMaximum = 4096;

    // An empty text for writing.
    explicit PngText(int32_t type);
    // A text read from a file: the bytes and their zero.
    PngText(int32_t type, const char* text, size_t length);
    FormatCodecPropertyInterface* clone() const override { return new PngText(*this); }
    int32_t textType() const { return _type; }
    bool writeToPng(png_structp png, png_infop info) const override;

private:
    int32_t _type;
};

class PngPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The properties of a file being read, in the order of its chunks' kinds,
// then its texts.
void collectPngProperties(png_structp png, png_infop info, FormatCodecPropertySetIterator& set);

// The properties a write frame offers for COLOR_TYPE.
void listPngWriteProperties(int32_t colorType, FormatCodecPropertySetIterator& set);

}  // namespace Imra
