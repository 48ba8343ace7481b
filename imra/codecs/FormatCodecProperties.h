#pragma once

#include <cstdint>
#include <memory>

#include "imra/FormatCodecPropertyInterface.h"
#include "imra/PixelValue.h"
#include "imra/StringBuffer.h"
#include "imra/Vector2d.h"

namespace Imra {

// The generic property kinds the codecs build their properties on. Each
// concrete kind sets its id (where it has one), its value kind and the
// marker 1; codec classes set the flags, the access and the texts.

// Whether two property names are the same text: both single-byte or
// multibyte (code 0 or 4) and equal up to their first zero, or both wide
// (code 2) and equal up to their first zero unit.
bool codecNamesMatch(const StringBuffer& a, const StringBuffer& b);

// An integer within [minimum, maximum].
class FormatCodecIntProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecIntProperty(int32_t minimum, int32_t maximum, int32_t defaultValue);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefaultValue(int32_t& value) const;
    virtual int32_t getValue() const;
    // Stored, and true, only within the range.
    virtual bool setValue(int32_t value);
    virtual void getRange(int32_t& minimum, int32_t& maximum) const;

protected:
    int32_t _value;
    int32_t _default;
    int32_t _maximum;
    int32_t _minimum;
};

// A real within [minimum, maximum]; a NaN is never within it.
class FormatCodecDoubleProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecDoubleProperty(double minimum, double maximum, double defaultValue);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefaultValue(double& value) const;
    virtual bool setValue(double value);
    virtual void getValue(double& value) const;
    virtual void getRange(double& minimum, double& maximum) const;

protected:
    double _default;
    double _maximum;
    double _minimum;
    double _value;
};

// A text with a default and a maximum length.
class FormatCodecStringProperty : public FormatCodecPropertyInterface {
public:
    FormatCodecStringProperty(const StringBuffer& text, int32_t maximumLength);
    FormatCodecPropertyInterface* clone() const override;

    virtual void getDefaultValue(StringBuffer& text) const;
    virtual void getValue(StringBuffer& text) const;
    // Takes a copy; answers whether the new value has bytes.
    virtual bool setValue(const StringBuffer& text);
    virtual int32_t getMaxLength() const;
    // A setting of the codec's own (0 unless a codec class sets it).
    virtual int32_t getStringOption() const;

protected:
    StringBuffer _default;
    StringBuffer _value;
    int32_t _maximumLength;
    int32_t _stringOption;
};

class FormatCodecBooleanProperty : public FormatCodecPropertyInterface {
public:
    explicit FormatCodecBooleanProperty(bool value);
    FormatCodecPropertyInterface* clone() const override;

    void getValue(bool& value) const { value = _default; }

protected:
    bool _value;
    bool _default;
};

// Pixels per unit across and down. Units: 0 none, 1 per centimetre, 2 per
// inch.
class FormatCodecDensity : public FormatCodecPropertyInterface {
public:
    static constexpr int32_t kNoUnit = 0;
    static constexpr int32_t kPerCentimetre = 1;
    static constexpr int32_t kPerInch = 2;

    virtual void getDefaultDensity(double& x, double& y) const;
    // Stores and answers true; codec classes restrict it.
    virtual bool setDensity(double x, double y);
    virtual void getDensity(double& x, double& y) const;
    virtual void getDefaultUnit(int32_t& unit) const;
    virtual void getUnit(int32_t& unit) const;
    virtual bool setUnit(int32_t unit);
    // A value each codec's density class defines for itself.
    virtual int32_t getDensityCode() const = 0;

protected:
    // The current values start as the defaults; a codec class sets its own.
    FormatCodecDensity(double defaultX, double defaultY, int32_t defaultUnit);

    double _defaultX;
    double _defaultY;
    double _x;
    double _y;
    int32_t _defaultUnit;
    int32_t _unit;
};

// How pixel data is laid out in the file: 0 the codec's default layout, 1
// tiles, 2 strips. Requested sizes win over the file's when set.
class FormatCodecDataOrganization : public FormatCodecPropertyInterface {
public:
    static constexpr int32_t kDefaultLayout = 0;
    static constexpr int32_t kTiles = 1;
    static constexpr int32_t kStrips = 2;

    explicit FormatCodecDataOrganization(int32_t organization);
    FormatCodecPropertyInterface* clone() const override;

    virtual int32_t getOrganization() const;
    virtual bool setOrganization(int32_t organization);
    virtual void getTileSize(int32_t& width, int32_t& length) const;
    // False, changing nothing, when either is below 1.
    virtual bool setTileSize(int32_t width, int32_t length);
    virtual void getRowsPerStrip(int32_t& rows) const;
    // Stored only when positive.
    virtual void setRowsPerStrip(int32_t rows);

protected:
    int32_t _requestedTileWidth = -1;
    int32_t _fileTileWidth = -1;
    int32_t _requestedTileLength = -1;
    int32_t _fileTileLength = -1;
    int32_t _requestedRowsPerStrip = -1;
    int32_t _fileRowsPerStrip = -1;
    int32_t _defaultOrganization;
    int32_t _organization;
};

// The relation of a frame to another frame of its file; the types are the
// codec's (a reduced-resolution version, a page, a transparency mask...).
class FormatCodecAssociation : public FormatCodecPropertyInterface {
public:
    FormatCodecAssociation(int32_t type, int32_t frame);
    FormatCodecPropertyInterface* clone() const override;

    virtual int32_t getAssociationType() const;
    virtual void setAssociationType(int32_t type);
    virtual int32_t getAssociatedFrame() const;
    virtual void setAssociatedFrame(int32_t frame);

protected:
    int32_t _type;
    int32_t _frame;
};

// Which pixels are transparent. Type 0: the pixels carry alpha; 1: a
// 256-byte table per palette index; 2: a 256-byte table per gray level; 3:
// a list of transparent colour values of 16, 24, 32 or 64 bits each.
class FormatCodecTransparency : public FormatCodecPropertyInterface {
public:
    static constexpr int32_t kAlphaSample = 0;
    static constexpr int32_t kPaletteTable = 1;
    static constexpr int32_t kGrayTable = 2;
    static constexpr int32_t kColorList = 3;
    static constexpr int32_t kTableBytes = 256;

    explicit FormatCodecTransparency(int32_t type);
    FormatCodecTransparency(const FormatCodecTransparency& other);
    FormatCodecPropertyInterface* clone() const override;

    virtual int32_t getTransparencyType() const;
    virtual int32_t getEntryCount() const;
    virtual int32_t getBitsPerEntry() const;
    // Copy the colour list into the caller's buffer (getEntryCount entries)
    // when it has entries of that width; false otherwise.
    virtual bool getEntries64(uint64_t* entries) const;
    virtual bool getEntries32(uint32_t* entries) const;
    virtual bool getEntries16(uint16_t* entries) const;
    // 24-bit entries widened to four bytes each, the fourth zero.
    virtual bool getEntries24As32(uint8_t* entries) const;
    virtual bool getEntries24(uint8_t* entries) const;
    // Replace the colour list (type 3 only; other types change nothing). A
    // count of 0 or less keeps no entries.
    virtual void setEntries64(int32_t count, const uint64_t* entries);
    virtual void setEntries32(int32_t count, const uint32_t* entries);
    virtual void setEntries16(int32_t count, const uint16_t* entries);
    virtual void setEntries24(int32_t count, const uint8_t* entries);
    // The 256-byte tables of types 1 and 2.
    virtual bool getPaletteTable(uint8_t* table) const;
    virtual void setPaletteTable(const uint8_t* table);
    virtual bool getGrayTable(uint8_t* table) const;
    virtual void setGrayTable(const uint8_t* table);

private:
    bool copyOut(int32_t type, int32_t bits, void* out) const;
    void store(int32_t type, int32_t count, int32_t bits, const void* entries);

    int32_t _type;
    int32_t _entryCount = 0;
    int32_t _dataSize = 0;
    int32_t _bitsPerEntry = 0;
    std::unique_ptr<uint8_t[]> _data;
};

// A colour with its role (1 foreground, 2 background as the codecs use it).
class FormatCodecColorProperty : public FormatCodecPropertyInterface {
public:
    static constexpr int32_t kForeground = 1;
    static constexpr int32_t kBackground = 2;

    explicit FormatCodecColorProperty(int32_t role);
    FormatCodecPropertyInterface* clone() const override;

    // The value with its type code, and the further setting.
    virtual void getColor(PixelValue& color, int32_t& setting) const;
    virtual int32_t getColorRole() const;
    virtual bool setColor(uint32_t low, uint32_t high, int32_t type, int32_t setting, int32_t role);

protected:
    PixelValue _color;
    int32_t _setting = 0;
    int32_t _role;
};

// Where the image lies in world coordinates: the map point of its outer
// lower-left corner, scale factors on the pixel sizes, the rotation of its
// rows from the map's x axis (radians, counter-clockwise) and the map units
// per pixel along a row and along a column.
class FormatCodecCorrelation : public FormatCodecPropertyInterface {
public:
    FormatCodecCorrelation();
    FormatCodecPropertyInterface* clone() const override;

    virtual void getOrigin(double& x, double& y, double& z) const;
    virtual void setOrigin(double x, double y, double z);
    virtual void getScale(Vector2d& scale) const;
    virtual void setScale(const Vector2d& scale);
    virtual void getRotation(double& radians) const;
    virtual void setRotation(double radians);
    virtual void getPixelSize(Vector2d& size) const;
    virtual void setPixelSize(const Vector2d& size);
    virtual void getUnitsCode(int32_t& code) const;
    virtual void setUnitsCode(int32_t code);
    virtual bool hasReferenceText() const;
    virtual void getReferenceText(StringBuffer& text) const;
    virtual bool isValid() const;

protected:
    double _originX = 0.0;
    double _originY = 0.0;
    double _originZ = 0.0;
    Vector2d _scale{1.0, 1.0};
    double _rotation = 0.0;
    Vector2d _pixelSize{1.0, 1.0};
    int32_t _unitsCode = 0;
    bool _valid = true;
};

// A correlation described by GeoTIFF keys.
class FormatCodecGeoCorrelation : public FormatCodecCorrelation {
public:
    // Raster types.
    static constexpr int32_t kPixelIsArea = 1;
    static constexpr int32_t kPixelIsPoint = 2;

    FormatCodecGeoCorrelation() = default;
    FormatCodecPropertyInterface* clone() const override;

    virtual void getRasterType(int32_t& type) const;
    virtual void setRasterType(int32_t type);
    virtual bool hasCoordinateSystemCode() const;
    virtual void getCoordinateSystemCode(int32_t& code) const;
    virtual void setCoordinateSystemCode(int32_t code);
    virtual bool hasVerticalSystemCode() const;
    virtual void getVerticalSystemCode(int32_t& code) const;
    virtual void setVerticalSystemCode(int32_t code);
    virtual void getCodePair(int32_t& first, int32_t& second) const;
    virtual void setCodePair(int32_t first, int32_t second);
    virtual bool hasVerticalUnitsCode() const;
    virtual void getVerticalUnitsCode(int32_t& code) const;
    virtual void setVerticalUnitsCode(int32_t code);
    virtual bool hasCitation() const;
    virtual void getCitation(StringBuffer& text) const;
    virtual void setCitation(const StringBuffer& text);

protected:
    int32_t _rasterType = kPixelIsArea;
    int32_t _coordinateSystemCode = 0;
    int32_t _verticalSystemCode = 0;
    int32_t _codePair[2] = {0, 0};
    int32_t _verticalUnitsCode = 0;
    StringBuffer _citation;
};

}  // namespace Imra
