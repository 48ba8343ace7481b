/*
 * Implements the generic codec property kinds and the name comparison the codecs use to look
 * properties up. Each constructor fixes the value kind, the id where the kind has one, and the
 * marker 1, and keeps a default beside the current value so the getters can report both. The
 * range-checked setters (integer, real, tile size, rows per strip) refuse bad input by leaving the
 * stored value as it was, while the other setters store what they are given. The transparency kind
 * owns a byte copy of its table or colour list, which store fills and copyOut hands back, and its
 * copy constructor duplicates those bytes so a clone shares no buffer with its source.
 */
#include "imra/codecs/FormatCodecProperties.h"

#include <cstring>

namespace Imra {

namespace {

// The text of BUFFER in units of UNIT bytes, up to its first zero unit.
size_t unitsBeforeZero(const StringBuffer& buffer, size_t unit) {
    // A buffer without bytes counts as zero units, and a trailing partial unit is dropped: a wide
    // text of 7 bytes gives 3 units.
    const char* bytes = buffer.getBytes();
    const size_t units = bytes == nullptr ? 0 : static_cast<size_t>(buffer.getLength()) / unit;
    // A unit ends the text only when all of its bytes are zero, so a wide unit with one zero byte
    // and one non-zero byte is still part of the text.
    for (size_t i = 0; i < units; ++i) {
        bool zero = true;
        for (size_t b = 0; b < unit; ++b)
            zero = zero && bytes[i * unit + b] == 0;
        if (zero)
            return i;
    }
    // With no zero unit the whole buffer counts, so a narrow text of 5 bytes without a zero gives
    // 5.
    return units;
}

// Single-byte and multibyte codes are compared byte by byte in the same way.
bool isNarrow(int32_t code) { return code == StringBuffer::kAscii || code == StringBuffer::kAnsi; }

}  // namespace

bool codecNamesMatch(const StringBuffer& a, const StringBuffer& b) {
    // Both encodings choose the unit. Two narrow names compare in bytes and two wide names compare
    // in 2-byte units, while a narrow name never matches a wide one, even with the same letters.
    size_t unit;
    if (isNarrow(a.getEncoding()) && isNarrow(b.getEncoding()))
        unit = 1;
    else if (a.getEncoding() == StringBuffer::kWide && b.getEncoding() == StringBuffer::kWide)
        unit = 2;
    else
        return false;
    // Only the units before each zero take part, so bytes after a zero are ignored: a narrow a, b,
    // zero, x matches a narrow a, b.
    const size_t units = unitsBeforeZero(a, unit);
    if (units != unitsBeforeZero(b, unit))
        return false;
    // With no units there is nothing to compare, and memcmp is not reached with possibly null
    // bytes; otherwise the first units × unit bytes decide.
    return units == 0 || std::memcmp(a.getBytes(), b.getBytes(), units * unit) == 0;
}

FormatCodecIntProperty::FormatCodecIntProperty(int32_t minimum, int32_t maximum, int32_t defaultValue)
    : _value(defaultValue), _default(defaultValue), _maximum(maximum), _minimum(minimum) {
    // The default is stored as given, with no check against the range.
    _kind = kIntegerValue;
    _marker = 1;
}

// Clones copy each member through its own copy constructor; only the transparency kind, which owns
// a buffer, defines its own copy constructor.
FormatCodecPropertyInterface* FormatCodecIntProperty::clone() const { return new FormatCodecIntProperty(*this); }

void FormatCodecIntProperty::getDefaultValue(int32_t& value) const { value = _default; }

int32_t FormatCodecIntProperty::getValue() const { return _value; }

bool FormatCodecIntProperty::setValue(int32_t value) {
    // Bounds are inclusive. With range [0, 100], 100 is kept, while 101 returns false and leaves
    // the old value.
    if (value < _minimum || value > _maximum)
        return false;
    _value = value;
    return true;
}

void FormatCodecIntProperty::getRange(int32_t& minimum, int32_t& maximum) const {
    minimum = _minimum;
    maximum = _maximum;
}

FormatCodecDoubleProperty::FormatCodecDoubleProperty(double minimum, double maximum, double defaultValue)
    : _default(defaultValue), _maximum(maximum), _minimum(minimum), _value(defaultValue) {
    _kind = kRealValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecDoubleProperty::clone() const { return new FormatCodecDoubleProperty(*this); }

void FormatCodecDoubleProperty::getDefaultValue(double& value) const { value = _default; }

bool FormatCodecDoubleProperty::setValue(double value) {
    // The in-range test is negated so that a NaN, for which every comparison is false, is refused
    // along with values outside [minimum, maximum].
    if (!(value >= _minimum && value <= _maximum))
        return false;
    _value = value;
    return true;
}

void FormatCodecDoubleProperty::getValue(double& value) const { value = _value; }

void FormatCodecDoubleProperty::getRange(double& minimum, double& maximum) const {
    minimum = _minimum;
    maximum = _maximum;
}

FormatCodecStringProperty::FormatCodecStringProperty(const StringBuffer& text, int32_t maximumLength)
    : _default(text), _value(text), _maximumLength(maximumLength), _stringOption(0) {
    _kind = kTextValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecStringProperty::clone() const { return new FormatCodecStringProperty(*this); }

void FormatCodecStringProperty::getDefaultValue(StringBuffer& text) const { text.assign(_default); }

void FormatCodecStringProperty::getValue(StringBuffer& text) const { text.assign(_value); }

bool FormatCodecStringProperty::setValue(const StringBuffer& text) {
    // The value is replaced before the check, so a text without bytes still becomes the value and
    // the call answers false.
    _value.assign(text);
    return _value.getBytes() != nullptr;
}

int32_t FormatCodecStringProperty::getMaxLength() const { return _maximumLength; }

int32_t FormatCodecStringProperty::getStringOption() const { return _stringOption; }

FormatCodecBooleanProperty::FormatCodecBooleanProperty(bool value) : _value(value), _default(value) {
    _kind = kBooleanValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecBooleanProperty::clone() const { return new FormatCodecBooleanProperty(*this); }

FormatCodecDensity::FormatCodecDensity(double defaultX, double defaultY, int32_t defaultUnit)
    : _defaultX(defaultX), _defaultY(defaultY), _x(defaultX), _y(defaultY), _defaultUnit(defaultUnit),
      _unit(defaultUnit) {
    _id = kDensityProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

void FormatCodecDensity::getDefaultDensity(double& x, double& y) const {
    x = _defaultX;
    y = _defaultY;
}

// Any pair is accepted, including zero or negative densities; a codec class that needs limits
// overrides this.
bool FormatCodecDensity::setDensity(double x, double y) {
    _x = x;
    _y = y;
    return true;
}

void FormatCodecDensity::getDensity(double& x, double& y) const {
    x = _x;
    y = _y;
}

void FormatCodecDensity::getDefaultUnit(int32_t& unit) const { unit = _defaultUnit; }

void FormatCodecDensity::getUnit(int32_t& unit) const { unit = _unit; }

// Any unit code is kept, not only the three named ones.
bool FormatCodecDensity::setUnit(int32_t unit) {
    _unit = unit;
    return true;
}

FormatCodecDataOrganization::FormatCodecDataOrganization(int32_t organization)
    : _defaultOrganization(organization), _organization(organization) {
    _id = kDataOrganizationProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecDataOrganization::clone() const {
    return new FormatCodecDataOrganization(*this);
}

int32_t FormatCodecDataOrganization::getOrganization() const { return _organization; }

bool FormatCodecDataOrganization::setOrganization(int32_t organization) {
    _organization = organization;
    return true;
}

void FormatCodecDataOrganization::getTileSize(int32_t& width, int32_t& length) const {
    // A requested size of 1 or more wins, and otherwise the file's size is reported. With
    // requested width -1 and file width 512 the width is 512; with neither set, both stay -1.
    width = _requestedTileWidth >= 1 ? _requestedTileWidth : _fileTileWidth;
    length = _requestedTileLength >= 1 ? _requestedTileLength : _fileTileLength;
}

bool FormatCodecDataOrganization::setTileSize(int32_t width, int32_t length) {
    // Both sides must be positive, and a refused call leaves the earlier request in place.
    if (width < 1 || length < 1)
        return false;
    _requestedTileWidth = width;
    _requestedTileLength = length;
    return true;
}

void FormatCodecDataOrganization::getRowsPerStrip(int32_t& rows) const {
    // The request wins only when it is 1 or more, the same rule as for tiles.
    rows = _requestedRowsPerStrip >= 1 ? _requestedRowsPerStrip : _fileRowsPerStrip;
}

void FormatCodecDataOrganization::setRowsPerStrip(int32_t rows) {
    // Zero and negative counts are ignored, so once set, a request stays until a positive count
    // replaces it.
    if (rows > 0)
        _requestedRowsPerStrip = rows;
}

FormatCodecAssociation::FormatCodecAssociation(int32_t type, int32_t frame) : _type(type), _frame(frame) {
    _id = kAssociationProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecAssociation::clone() const { return new FormatCodecAssociation(*this); }

int32_t FormatCodecAssociation::getAssociationType() const { return _type; }

void FormatCodecAssociation::setAssociationType(int32_t type) { _type = type; }

int32_t FormatCodecAssociation::getAssociatedFrame() const { return _frame; }

void FormatCodecAssociation::setAssociatedFrame(int32_t frame) { _frame = frame; }

// Only the type is set here; the list or table stays empty until a setter of this same type stores
// one.
FormatCodecTransparency::FormatCodecTransparency(int32_t type) : _type(type) {
    _id = kTransparencyProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

FormatCodecTransparency::FormatCodecTransparency(const FormatCodecTransparency& other)
    : FormatCodecPropertyInterface(other),
      _type(other._type),
      _entryCount(other._entryCount),
      _dataSize(other._dataSize),
      _bitsPerEntry(other._bitsPerEntry) {
    // The bytes are duplicated rather than shared, so the clone and the original each own a
    // buffer; a source without data leaves the copy's _data null.
    if (other._data != nullptr && _dataSize > 0) {
        _data = std::make_unique<uint8_t[]>(static_cast<size_t>(_dataSize));
        std::memcpy(_data.get(), other._data.get(), static_cast<size_t>(_dataSize));
    }
}

FormatCodecPropertyInterface* FormatCodecTransparency::clone() const { return new FormatCodecTransparency(*this); }

int32_t FormatCodecTransparency::getTransparencyType() const { return _type; }

int32_t FormatCodecTransparency::getEntryCount() const { return _entryCount; }

int32_t FormatCodecTransparency::getBitsPerEntry() const { return _bitsPerEntry; }

bool FormatCodecTransparency::copyOut(int32_t type, int32_t bits, void* out) const {
    // The stored type must match the one asked for, and for a colour list the entry width must
    // match too, so 24-bit entries are not returned by getEntries32. Table calls pass 8, which is
    // not compared.
    if (_type != type || _data == nullptr || out == nullptr || (type == kColorList && bits != _bitsPerEntry))
        return false;
    // The whole stored size is copied, so the caller's buffer must hold getEntryCount entries of
    // that width: 9 bytes for three 24-bit entries.
    std::memcpy(out, _data.get(), static_cast<size_t>(_dataSize));
    return true;
}

void FormatCodecTransparency::store(int32_t type, int32_t count, int32_t bits, const void* entries) {
    // A call for another type changes nothing, so a colour-list setter on a palette-table property
    // keeps its table.
    if (_type != type)
        return;
    // Old data is dropped first, so a count of 0 or null entries leaves an empty list whose entry
    // width is still recorded.
    _data.reset();
    _entryCount = 0;
    _dataSize = 0;
    _bitsPerEntry = bits;
    if (count <= 0 || entries == nullptr)
        return;
    // The byte size is the count times whole bytes per entry, computed in 64 bits: 3 entries of 24
    // bits give 9 bytes, and a table gives 256 × 1 = 256. A size above INT32_MAX keeps nothing.
    const int64_t size = int64_t{count} * (bits / 8);
    if (size > INT32_MAX)
        return;
    _data = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    std::memcpy(_data.get(), entries, static_cast<size_t>(size));
    _entryCount = count;
    _dataSize = static_cast<int32_t>(size);
}

bool FormatCodecTransparency::getEntries64(uint64_t* entries) const { return copyOut(kColorList, 64, entries); }

bool FormatCodecTransparency::getEntries32(uint32_t* entries) const { return copyOut(kColorList, 32, entries); }

bool FormatCodecTransparency::getEntries16(uint16_t* entries) const { return copyOut(kColorList, 16, entries); }

bool FormatCodecTransparency::getEntries24As32(uint8_t* entries) const {
    if (_type != kColorList || _bitsPerEntry != 24 || _data == nullptr || entries == nullptr)
        return false;
    // Entry i's three bytes at 3i go to 4i through 4i+2, and byte 4i+3 is zeroed. The caller's
    // buffer therefore needs 4 × getEntryCount bytes; two entries fill 8 bytes.
    for (int32_t i = 0; i < _entryCount; ++i) {
        std::memcpy(entries + 4 * i, _data.get() + 3 * i, 3);
        entries[4 * i + 3] = 0;
    }
    return true;
}

bool FormatCodecTransparency::getEntries24(uint8_t* entries) const { return copyOut(kColorList, 24, entries); }

void FormatCodecTransparency::setEntries64(int32_t count, const uint64_t* entries) {
    store(kColorList, count, 64, entries);
}

void FormatCodecTransparency::setEntries32(int32_t count, const uint32_t* entries) {
    store(kColorList, count, 32, entries);
}

void FormatCodecTransparency::setEntries16(int32_t count, const uint16_t* entries) {
    store(kColorList, count, 16, entries);
}

void FormatCodecTransparency::setEntries24(int32_t count, const uint8_t* entries) {
    store(kColorList, count, 24, entries);
}

bool FormatCodecTransparency::getPaletteTable(uint8_t* table) const { return copyOut(kPaletteTable, 8, table); }

// A table is stored as 256 one-byte entries, and only when the property is of the palette-table
// type.
void FormatCodecTransparency::setPaletteTable(const uint8_t* table) { store(kPaletteTable, kTableBytes, 8, table); }

bool FormatCodecTransparency::getGrayTable(uint8_t* table) const { return copyOut(kGrayTable, 8, table); }

void FormatCodecTransparency::setGrayTable(const uint8_t* table) { store(kGrayTable, kTableBytes, 8, table); }

FormatCodecColorProperty::FormatCodecColorProperty(int32_t role) : _role(role) {
    _id = kColorProperty;
    _kind = kStructuredValue;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecColorProperty::clone() const { return new FormatCodecColorProperty(*this); }

void FormatCodecColorProperty::getColor(PixelValue& color, int32_t& setting) const {
    color = _color;
    setting = _setting;
}

int32_t FormatCodecColorProperty::getColorRole() const { return _role; }

bool FormatCodecColorProperty::setColor(uint32_t low, uint32_t high, int32_t type, int32_t setting, int32_t role) {
    // The two 32-bit halves form one 64-bit value, with high in the upper half: high 1 and low 2
    // give 0x100000002. Every argument is stored, and the call always answers true.
    _color.value = uint64_t{high} << 32 | low;
    _color.type = type;
    _setting = setting;
    _role = role;
    return true;
}

FormatCodecCorrelation::FormatCodecCorrelation() {
    _id = kCorrelationProperty;
    _kind = kStructuredValue;
    // Of the kinds in this file, only the correlation also sets its access, to 1.
    _access = 1;
    _marker = 1;
}

FormatCodecPropertyInterface* FormatCodecCorrelation::clone() const { return new FormatCodecCorrelation(*this); }

void FormatCodecCorrelation::getOrigin(double& x, double& y, double& z) const {
    x = _originX;
    y = _originY;
    z = _originZ;
}

void FormatCodecCorrelation::setOrigin(double x, double y, double z) {
    _originX = x;
    _originY = y;
    _originZ = z;
}

void FormatCodecCorrelation::getScale(Vector2d& scale) const { scale = _scale; }

void FormatCodecCorrelation::setScale(const Vector2d& scale) { _scale = scale; }

void FormatCodecCorrelation::getRotation(double& radians) const { radians = _rotation; }

void FormatCodecCorrelation::setRotation(double radians) { _rotation = radians; }

void FormatCodecCorrelation::getPixelSize(Vector2d& size) const { size = _pixelSize; }

void FormatCodecCorrelation::setPixelSize(const Vector2d& size) { _pixelSize = size; }

void FormatCodecCorrelation::getUnitsCode(int32_t& code) const { code = _unitsCode; }

void FormatCodecCorrelation::setUnitsCode(int32_t code) { _unitsCode = code; }

// No reference text is kept, so this answers false for this class and for the GeoTIFF subclass,
// which does not override it.
bool FormatCodecCorrelation::hasReferenceText() const { return false; }

void FormatCodecCorrelation::getReferenceText(StringBuffer& text) const { text.setData(1, "", StringBuffer::kAscii); }

// _valid starts true, and nothing here changes it.
bool FormatCodecCorrelation::isValid() const { return _valid; }

FormatCodecPropertyInterface* FormatCodecGeoCorrelation::clone() const { return new FormatCodecGeoCorrelation(*this); }

void FormatCodecGeoCorrelation::getRasterType(int32_t& type) const { type = _rasterType; }

void FormatCodecGeoCorrelation::setRasterType(int32_t type) { _rasterType = type; }

// A code of 0 counts as unset; the vertical system and vertical units codes follow the same rule.
bool FormatCodecGeoCorrelation::hasCoordinateSystemCode() const { return _coordinateSystemCode != 0; }

void FormatCodecGeoCorrelation::getCoordinateSystemCode(int32_t& code) const { code = _coordinateSystemCode; }

void FormatCodecGeoCorrelation::setCoordinateSystemCode(int32_t code) { _coordinateSystemCode = code; }

bool FormatCodecGeoCorrelation::hasVerticalSystemCode() const { return _verticalSystemCode != 0; }

void FormatCodecGeoCorrelation::getVerticalSystemCode(int32_t& code) const { code = _verticalSystemCode; }

void FormatCodecGeoCorrelation::setVerticalSystemCode(int32_t code) { _verticalSystemCode = code; }

void FormatCodecGeoCorrelation::getCodePair(int32_t& first, int32_t& second) const {
    first = _codePair[0];
    second = _codePair[1];
}

void FormatCodecGeoCorrelation::setCodePair(int32_t first, int32_t second) {
    _codePair[0] = first;
    _codePair[1] = second;
}

bool FormatCodecGeoCorrelation::hasVerticalUnitsCode() const { return _verticalUnitsCode != 0; }

void FormatCodecGeoCorrelation::getVerticalUnitsCode(int32_t& code) const { code = _verticalUnitsCode; }

void FormatCodecGeoCorrelation::setVerticalUnitsCode(int32_t code) { _verticalUnitsCode = code; }

// The citation counts as present only when its buffer is not empty.
bool FormatCodecGeoCorrelation::hasCitation() const { return !_citation.isEmpty(); }

void FormatCodecGeoCorrelation::getCitation(StringBuffer& text) const { text.assign(_citation); }

void FormatCodecGeoCorrelation::setCitation(const StringBuffer& text) { _citation.assign(text); }

}  // namespace Imra
