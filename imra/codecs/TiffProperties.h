#pragma once

// The TIFF codec's properties: what a directory's tags say about a frame
// (compression, strips or tiles, resolution, photometric choice, fill
// order, alpha, texts, sample range and format, page, gray response,
// private tags) and the georeference of private tag 33535. A read frame
// builds its set from its directory; a write frame builds it from the
// directory being written, and each property sets its own tags there.

#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

// The TIFF property numbers behind the codec's property names.
enum TiffPropertyNumber : int32_t {
    kTiffNoNumber = 0,
    kTiffByteOrder = 1,
    kTiffPhotometric = 2,
    kTiffArtist = 3,
    kTiffCopyright = 4,
    kTiffDateTime = 5,
    kTiffFillOrderNumber = 6,
    kTiffGrayResponse = 7,
    kTiffHostComputer = 8,
    kTiffImageDescription = 9,
    kTiffMake = 10,
    kTiffModel = 11,
    kTiffSoftware = 12,
    kTiffCompressionNumber = 13,
    kTiffPrivateTagNumber = 14,
    kTiffSampleRangeNumber = 15,
    kTiffPageInformationNumber = 16,
};

// The codec's compression codes (TiffCompressionType).
enum TiffCompressionCode : int32_t {
    kTiffUncompressed = 0,
    kTiffHuffman = 1,
    kTiffHuffmanWordAligned = 2,
    kTiffGroup3 = 3,
    kTiffGroup4 = 4,
    kTiffLzw = 5,
    kTiffPackBits = 6,
    kTiffOldJpeg = 7,
    kTiffJpeg = 8,
    kTiffDeflate = 9,
};

// The code of a file's Compression tag value (0 for values not listed).
int32_t tiffCompressionCode(uint32_t tiffValue);
// The Compression tag value written for CODE (1 for codes not listed).
uint16_t tiffCompressionValue(int32_t code);

// Second base of the TIFF-specific properties.
class TiffProperty {
public:
    explicit TiffProperty(int32_t number) : _tiffNumber(number) {}
    virtual ~TiffProperty() = default;
    virtual int32_t getTiffPropertyType() const { return _tiffNumber; }
    // Sets the property's tags on a TIFF being written; whether libtiff
    // took every one. The base sets nothing.
    virtual bool applyToTiff(TIFF* tiff) const;

protected:
    int32_t _tiffNumber;
};

// A choice entry with only a name and a description.
class TiffVoidProperty : public FormatCodecPropertyInterface {
public:
    TiffVoidProperty(int32_t nameId, int32_t descriptionId);
    FormatCodecPropertyInterface* clone() const override { return new TiffVoidProperty(*this); }
};

// Set members with the given texts.
class TiffIntProperty : public FormatCodecIntProperty {
public:
    TiffIntProperty(int32_t nameId, int32_t descriptionId, int32_t minimum, int32_t maximum, int32_t defaultValue);
    FormatCodecPropertyInterface* clone() const override { return new TiffIntProperty(*this); }
};

class TiffStringProperty : public FormatCodecStringProperty {
public:
    static constexpr int32_t kMaximumLength = 1024;
    TiffStringProperty(int32_t nameId, int32_t descriptionId);
    FormatCodecPropertyInterface* clone() const override { return new TiffStringProperty(*this); }
};

class TiffDoubleProperty : public FormatCodecDoubleProperty {
public:
    TiffDoubleProperty(int32_t nameId, int32_t descriptionId);
    FormatCodecPropertyInterface* clone() const override { return new TiffDoubleProperty(*this); }
};

// One compression choice.
class TiffCompressionType : public FormatCodecPropertyInterface, public TiffProperty {
public:
    explicit TiffCompressionType(int32_t code);
    FormatCodecPropertyInterface* clone() const override { return new TiffCompressionType(*this); }
    int32_t getCompressionCode() const { return _code; }

private:
    int32_t _code;
};

// The compressions a frame of BITS_PER_PIXEL can take, the file's (CODE)
// selected.
class TiffCompression : public FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    TiffCompression(int32_t bitsPerPixel, int32_t code, bool forWriting, bool lzwAllowed, bool multiBitGray);
    FormatCodecPropertyInterface* clone() const override { return new TiffCompression(*this); }
    // The code of choice INDEX, 0 when that entry is not a compression.
    virtual int32_t getCompressionCode(int32_t index) const;
    int32_t getSelectedCode() const { return getCompressionCode(getSelectedIndex()); }
    bool applyToTiff(TIFF* tiff) const override;
};

// Strips or tiles. Organisation 0 one strip, 1 tiles, 2 strips; the file's
// (or the writer's proposed) sizes are the defaults.
class TiffDataOrganization : public FormatCodecDataOrganization, public TiffProperty {
public:
    static constexpr int32_t kSingleStrip = 0;
    static constexpr int32_t kTileMultiple = 16;

    TiffDataOrganization(int32_t bitsPerPixel, int32_t organization, int32_t tileMultiple = kTileMultiple);
    FormatCodecPropertyInterface* clone() const override { return new TiffDataOrganization(*this); }
    // Tiles are refused for 16 bits per pixel.
    bool setOrganization(int32_t organization) override;
    // A positive multiple of the tile multiple gives a square tile (width,
    // width); a multiple of 1 refuses every size.
    bool setTileSize(int32_t width, int32_t length) override;
    bool getValueText(StringBuffer& text) const override;
    bool applyToTiff(TIFF* tiff) const override;

    void setDefaultTileSize(int32_t width, int32_t length);
    void getDefaultTileSize(int32_t& width, int32_t& length) const;
    void setDefaultRowsPerStrip(int32_t rows);
    int32_t getDefaultRowsPerStrip() const { return _fileRowsPerStrip; }
    int32_t getBitsPerPixel() const { return _bitsPerPixel; }
    int32_t getTileMultiple() const { return _tileMultiple; }

private:
    int32_t _bitsPerPixel;
    int32_t _tileMultiple;
};

// Resolution: unit 0 none, 1 per centimetre, 2 per inch.
class TiffDensity : public FormatCodecDensity, public TiffProperty {
public:
    TiffDensity(double x, double y, int32_t unit);
    FormatCodecPropertyInterface* clone() const override { return new TiffDensity(*this); }
    int32_t getDensityCode() const override { return 0; }
    bool getValueText(StringBuffer& text) const override;
    bool applyToTiff(TIFF* tiff) const override;
};

// Type 0 reduced-resolution version, 1 page, 2 transparency mask, 3 none.
class TiffAssociation : public FormatCodecAssociation, public TiffProperty {
public:
    static constexpr int32_t kReducedResolution = 0;
    static constexpr int32_t kPage = 1;
    static constexpr int32_t kMask = 2;
    static constexpr int32_t kNone = 3;

    explicit TiffAssociation(int32_t type);
    FormatCodecPropertyInterface* clone() const override { return new TiffAssociation(*this); }
    bool getValueText(StringBuffer& text) const override;
    bool applyToTiff(TIFF* tiff) const override;
};

// An alpha sample.
class TiffTransparency : public FormatCodecTransparency, public TiffProperty {
public:
    TiffTransparency();
    FormatCodecPropertyInterface* clone() const override { return new TiffTransparency(*this); }
    bool applyToTiff(TIFF* tiff) const override;
};

// Choice 0 min-is-white, 1 min-is-black.
class TiffPhotometricInterpretation : public FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    explicit TiffPhotometricInterpretation(int32_t selected);
    FormatCodecPropertyInterface* clone() const override { return new TiffPhotometricInterpretation(*this); }
    bool applyToTiff(TIFF* tiff) const override;
};

// Choice 0 most significant bit first (FillOrder 1), 1 least (FillOrder 2).
class TiffFillOrder : public FormatCodecExclusivePropertySetInterface, public TiffProperty {
public:
    explicit TiffFillOrder(int32_t selected);
    FormatCodecPropertyInterface* clone() const override { return new TiffFillOrder(*this); }
    bool applyToTiff(TIFF* tiff) const override;
};

// 16-bit entries read as entry / divisor (10 ... 100000).
class TiffGrayResponseCurve : public FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffGrayResponseCurve();
    TiffGrayResponseCurve(int32_t count, const uint16_t* entries, int32_t divisor);
    FormatCodecPropertyInterface* clone() const override { return new TiffGrayResponseCurve(*this); }
    bool applyToTiff(TIFF* tiff) const override;

    // GrayResponseUnit: 1 for 10 ... 5 for 100000, 0 for another divisor.
    int32_t getUnitCode() const;
    int32_t getDivisor() const { return _divisor; }
    int32_t getEntryCount() const { return static_cast<int32_t>(_entries.size()); }
    const uint16_t* getEntries() const { return _entries.data(); }
    // One float per entry into VALUES.
    void getValues(float* values) const;
    // Replaces the entries by a copy of COUNT entries.
    void setEntries(int32_t count, const uint16_t* entries, int32_t divisor);

private:
    std::vector<uint16_t> _entries;
    int32_t _divisor;
};

// A text tag by TIFF number (1 byte order, 3 to 5 and 8 to 12).
class TiffText : public FormatCodecStringProperty, public TiffProperty {
public:
    static constexpr int32_t kMaximumLength = 4096;

    // TEXT null: the type's default text.
    explicit TiffText(int32_t type, const char* text = nullptr);
    FormatCodecPropertyInterface* clone() const override { return new TiffText(*this); }
    bool applyToTiff(TIFF* tiff) const override;

    // The tag of TYPE, 0 for types without one.
    static uint32_t tagOf(int32_t type);
};

// Any tag by number, field type (1..12) and raw values.
class TiffPrivateTag : public FormatCodecPropertyInterface, public TiffProperty {
public:
    TiffPrivateTag(uint32_t tag, int32_t fieldType);
    FormatCodecPropertyInterface* clone() const override { return new TiffPrivateTag(*this); }
    // Registers the tag with libtiff and sets it; answers false.
    bool applyToTiff(TIFF* tiff) const override;

    uint32_t getTag() const { return _tag; }
    int32_t getFieldType() const { return _fieldType; }
    int32_t getValueCount() const { return _count; }
    // Bytes of the values: count x the type's size.
    int32_t getValueSize() const { return static_cast<int32_t>(_bytes.size()); }
    void getValue(void* bytes) const;
    const uint8_t* valueBytes() const { return _bytes.data(); }
    // Replaces the value by a copy of COUNT values.
    void setValue(const void* bytes, int32_t count);

    // Bytes per value of FIELD_TYPE (rationals as 4-byte floats), 0 outside
    // 1..12.
    static int32_t valueBytesOf(int32_t fieldType);

private:
    uint32_t _tag;
    int32_t _fieldType;
    int32_t _count = 0;
    std::vector<uint8_t> _bytes;
};

// Minimum and maximum sample values.
class TiffSampleRange : public FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffSampleRange(int32_t minimum = 0, int32_t maximum = 255);
    FormatCodecPropertyInterface* clone() const override { return new TiffSampleRange(*this); }
    bool getValueText(StringBuffer& text) const override;
    bool applyToTiff(TIFF* tiff) const override;

    void getRange(int32_t& minimum, int32_t& maximum) const;
    void setRange(int32_t minimum, int32_t maximum);
};

// 0 unsigned, 1 signed, 2 float, 3 undefined.
class TiffSampleFormatProperty : public FormatCodecSampleFormatProperty {
public:
    explicit TiffSampleFormatProperty(int32_t value);
    FormatCodecPropertyInterface* clone() const override { return new TiffSampleFormatProperty(*this); }
    // SampleFormat 1, 2, 3 for values 0, 1, 2 and 4 for any other.
    bool applyToTiff(TIFF* tiff) const;
};

// Document name, page name, page number, page count, x and y position.
class TiffPageInformation : public FormatCodecInclusivePropertySetInterface, public TiffProperty {
public:
    TiffPageInformation();
    FormatCodecPropertyInterface* clone() const override { return new TiffPageInformation(*this); }

    // Each answers whether its value differs from the item's default.
    bool getDocumentName(StringBuffer& name) const;
    bool getPageName(StringBuffer& name) const;
    bool getPageNumber(int32_t& number) const;
    bool getPositions(double& x, double& y) const;

    // Members by position, for filling from a directory.
    enum Item : int32_t { kDocumentName, kPageName, kPageNumber, kPageCount, kXPosition, kYPosition };
};

// The georeference of private tag 33535: origin (d0, d1), scale d2, pixel
// size 1 / d3, units code 5.
class TiffQvoCorrelation : public FormatCodecCorrelation {
public:
    TiffQvoCorrelation(double d0, double d1, double d2, double d3);
    FormatCodecPropertyInterface* clone() const override { return new TiffQvoCorrelation(*this); }
};

class TiffFormatCodecPropertySetIterator : public FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The property set of the directory TIFF stands on, read or being written.
TiffFormatCodecPropertySetIterator* buildTiffPropertySet(TIFF* tiff, bool lzwAllowed, bool forWriting);

// The tag of a private tag name "$TIFF_Private_Tag#nnnnn" (1..65535), or 0
// when NAME is not one.
uint32_t privateTagOfName(const StringBuffer& name);

// Tag TAG of the directory TIFF stands on, when libtiff keeps it as a
// custom field of a type 1..12; null otherwise.
TiffPrivateTag* readTiffPrivateTag(TIFF* tiff, uint32_t tag);

// The correlation in the private directory that tag 33535 of the current
// directory points to, or null.
TiffQvoCorrelation* readTiffQvoCorrelation(TIFF* tiff);
constexpr uint32_t kTiffQvoTag = 33535;

}  // namespace Imra
