/*
 * Reads georeferencing from a libtiff handle through libgeotiff and writes it back. GeoTIFFUtils
 * wraps one handle: construction reads the raw tags, sets the four raster corners and resolves the
 * coordinate-system definition. Its getters derive corners, orientation, pixel size and units on
 * first use and cache them. Its setters only record values, which writeBack turns into tags and
 * keys, either when called or from the destructor. GeoTiffCorrelation copies everything it needs
 * out of a short-lived GeoTIFFUtils in build, and writeTo makes a fresh one to write.
 * registerGeoTiffTags has to run before a handle is opened, or GeoTIFFUtils leaves that handle
 * alone.
 */
#include "imra/codecs/GeoTiff.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "imra/Vector2d.h"
#include "imra/codecs/CodecStrings.h"

namespace Imra {

namespace {

// getCitation keeps at most this many characters of the citation key.
constexpr int kMaxCitation = 1024;
// The GeoTIFF unit value written for units code 0.
constexpr int kUserDefinedUnit = 32767;
// Units codes of the caller's own scheme; unitsCodeFromGeoTiff and geoTiffUnitFromUnitsCode
// convert between these and GeoTIFF units.
constexpr int32_t kUnitsMetres = 3;
constexpr int32_t kUnitsFeet = 6;
// Ids of the codec text table, loaded by loadCodecString in build.
constexpr int32_t kNameId = 14177;
constexpr int32_t kDescriptionId = 14178;
constexpr int32_t kUnknownSystemId = 14179;

// writeBack uses these ranges to choose the model type; for example 4326 is geographic and 32633
// is projected. A code in neither range writes no model type or system key.
bool isGeographicCode(int32_t code) { return code >= 4000 && code <= 4999; }
bool isProjectedCode(int32_t code) { return code >= 20000 && code <= 32760; }

// The values of a counted tag: its count is 16 or 32 bits wide as the tag
// is registered.
template <class Value>
const Value* readCounted(TIFF* tiff, uint32_t tag, uint32_t& count) {
    // The count is cleared first, so every early return leaves it at zero.
    count = 0;
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (field == nullptr)
        return nullptr;
    Value* values = nullptr;
    // TIFFGetField stores the count into a variable of the width the tag was registered with, so
    // the variable passed must match that width.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        uint32_t n = 0;
        if (TIFFGetField(tiff, tag, &n, &values) != 1)
            return nullptr;
        count = n;
    } else {
        uint16_t n = 0;
        if (TIFFGetField(tiff, tag, &n, &values) != 1)
            return nullptr;
        count = n;
    }
    if (values == nullptr)
        count = 0;
    return values;
}

const double* readDoubles(TIFF* tiff, uint32_t tag, uint32_t& count) { return readCounted<double>(tiff, tag, count); }

// libgeotiff reads its tags with 16-bit counts, as XTIFFInitialize
// registers them; a handle opened before that knows them with 32-bit
// counts, which libgeotiff must not be given.
bool geoTiffTagsRegistered(TIFF* tiff) {
    // Tags that are not registered at all do not count against the handle; only one already known
    // with a 32-bit count does.
    for (const uint32_t tag : {GeoTiffTags::kPixelScale, GeoTiffTags::kTiepoints, GeoTiffTags::kTransformation,
                               GeoTiffTags::kKeyDirectory, uint32_t{34736}, uint32_t{34737}}) {
        const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
        if (field != nullptr && TIFFFieldReadCount(field) == TIFF_VARIABLE2)
            return false;
    }
    return true;
}

bool finite(const Position2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void registerGeoTiffTags() {
    // call_once runs XTIFFInitialize once per process, even when callers race.
    static std::once_flag once;
    std::call_once(once, XTIFFInitialize);
}

// Code 0 means no unit: the answer is false and UNITSCODE is left unchanged. Any other code
// answers true, for example 9003 gives 6, and an unknown unit gives 0.
bool unitsCodeFromGeoTiff(int geoTiffCode, int32_t& unitsCode) {
    if (geoTiffCode == 0)
        return false;
    if (geoTiffCode == Linear_Meter)
        unitsCode = kUnitsMetres;
    else if (geoTiffCode >= 9002 && geoTiffCode <= 9006)  // the foot units
        unitsCode = kUnitsFeet;
    else
        unitsCode = 0;
    return true;
}

// Codes 9002 to 9006 all come back as Linear_Foot, so a read followed by a write does not keep
// which foot unit it was. A return of 0 tells writeBack to write no key.
int geoTiffUnitFromUnitsCode(int32_t unitsCode) {
    switch (unitsCode) {
    case kUnitsMetres:
        return Linear_Meter;
    case kUnitsFeet:
        return Linear_Foot;
    case 0:
        return kUserDefinedUnit;
    default:
        return 0;
    }
}

GeoTIFFUtils::GeoTIFFUtils(TIFF* tiff, bool writeBack) { initialise(tiff, writeBack); }

GeoTIFFUtils::GeoTIFFUtils(TIFF* tiff, const StringBuffer& supportFolder, bool writeBack) : _supportFolder(supportFolder) {
    initialise(tiff, writeBack);
}

// Pending setter values reach the file only if writing back was requested and writeBack has not
// run yet.
GeoTIFFUtils::~GeoTIFFUtils() {
    if (_writeBack && !_written)
        writeBack();
    if (_gtif != nullptr)
        GTIFFree(_gtif);
}

// When the handle is null or has wrong-width tags, _gtif stays null, and every getter then answers
// false or its default. readTags has to come before readDefinition, because the latter checks
// _hasKeyDirectory.
void GeoTIFFUtils::initialise(TIFF* tiff, bool writeBack) {
    _tiff = tiff;
    _writeBack = writeBack;
    if (tiff == nullptr || !geoTiffTagsRegistered(tiff))
        return;
    _gtif = GTIFNew(tiff);
    if (_gtif == nullptr)
        return;
    readTags();
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEWIDTH, &_width);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGELENGTH, &_height);
    const double w = _width;
    const double h = _height;
    // Corner order: upper-left, upper-right, lower-left, lower-right. They sit on the outer pixel
    // edges, so the right edge is at WIDTH and not at WIDTH - 1.
    _rasterCorners[0] = Position2d(0.0, 0.0);
    _rasterCorners[1] = Position2d(w, 0.0);
    _rasterCorners[2] = Position2d(0.0, h);
    _rasterCorners[3] = Position2d(w, h);
    readDefinition();
}

// A tag with any other count is ignored. Pixel scale needs 3 values, tie points a multiple of 6,
// the transformation 16, and the key directory at least its 4-short header.
void GeoTIFFUtils::readTags() {
    uint32_t count = 0;
    const double* values = readDoubles(_tiff, GeoTiffTags::kPixelScale, count);
    if (values != nullptr && count == 3) {
        std::copy(values, values + 3, _pixelScale);
        _hasPixelScale = true;
    }
    values = readDoubles(_tiff, GeoTiffTags::kTiepoints, count);
    if (values != nullptr && count > 0 && count % 6 == 0) {
        _tiepoints.assign(values, values + count);
        _hasTiepoints = true;
    }
    values = readDoubles(_tiff, GeoTiffTags::kTransformation, count);
    if (values != nullptr && count == 16) {
        std::copy(values, values + 16, _transformation);
        _hasTransformation = true;
    }
    uint32_t keyCount = 0;
    _hasKeyDirectory = readCounted<uint16_t>(_tiff, GeoTiffTags::kKeyDirectory, keyCount) != nullptr && keyCount >= 4;
}

void GeoTIFFUtils::readDefinition() {
    // The definition comes from the keys (and the EPSG database behind
    // them): without a key directory there is nothing to look up.
    if (!_hasKeyDirectory)
        return;
    GTIFDefn defn;
    if (GTIFGetDefn(_gtif, &defn)) {
        _definition.model = defn.Model;
        _definition.projectedCode = defn.PCS;
        _definition.geographicCode = defn.GCS;
        _definition.lengthUnit = defn.UOMLength;
    }
    // Only projected, geographic and geocentric models get a system code and name.
    if (!keyShort(GeoTiffKeys::kModelType, _modelType))
        return;
    char* epsgName = nullptr;
    const char* symbolic = nullptr;
    void* context = GTIFGetPROJContext(_gtif, 1, nullptr);
    if (_modelType == ModelTypeProjected) {
        _coordinateSystemCode = _definition.projectedCode;
        GTIFGetPCSInfoEx(context, _coordinateSystemCode, &epsgName, nullptr, nullptr, nullptr);
        symbolic = GTIFValueName(static_cast<geokey_t>(GeoTiffKeys::kProjectedType), _coordinateSystemCode);
    } else if (_modelType == ModelTypeGeographic || _modelType == ModelTypeGeocentric) {
        _coordinateSystemCode = _definition.geographicCode;
        GTIFGetGCSInfoEx(context, _coordinateSystemCode, &epsgName, nullptr, nullptr, nullptr);
        symbolic = GTIFValueName(static_cast<geokey_t>(GeoTiffKeys::kGeographicType), _coordinateSystemCode);
    } else {
        return;
    }
    // A code the tables do not know has the user-defined value.
    if (_coordinateSystemCode == KvUserDefined)
        _coordinateSystemCode = 0;
    std::string name;
    // The database name is preferred. Failing that, the symbolic name is used with everything up
    // to its first underscore dropped and the other underscores made spaces, so "PCS_Abc_Def"
    // gives "Abc Def".
    if (epsgName != nullptr && *epsgName != '\0') {
        name = epsgName;
    } else if (symbolic != nullptr) {
        name = symbolic;
        const size_t underscore = name.find('_');
        if (underscore != std::string::npos)
            name.erase(0, underscore + 1);
        std::replace(name.begin(), name.end(), '_', ' ');
    }
    // libgeotiff allocates the database name, so it is freed with libgeotiff's own call.
    if (epsgName != nullptr)
        GTIFFreeMemory(epsgName);
    if (!name.empty())
        _coordinateSystemName.setData(static_cast<int32_t>(name.size() + 1), name.c_str(), StringBuffer::kAscii);
}

// Answers only for a key holding a single short; ASCII or double keys answer false. On failure
// VALUE is left unchanged.
bool GeoTIFFUtils::keyShort(int key, int& value) const {
    if (_gtif == nullptr)
        return false;
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    if (GTIFKeyInfo(_gtif, static_cast<geokey_t>(key), &size, &type) < 1 || type != TYPE_SHORT)
        return false;
    unsigned short v = 0;
    if (GTIFKeyGet(_gtif, static_cast<geokey_t>(key), &v, 0, 1) != 1)
        return false;
    value = v;
    return true;
}

bool GeoTIFFUtils::hasGeoTiffData() const {
    return _gtif != nullptr && (_hasPixelScale || _hasTiepoints || _hasTransformation || _hasKeyDirectory);
}

// Needs the key directory, plus either a pixel scale with exactly one tie point or a
// transformation. For example, edges top (10, 0) and left (0, -10) give cross 0*0 - 10*(-10) =
// 100, which is accepted; collinear edges give 0.
bool GeoTIFFUtils::hasGeoreference() {
    if (_gtif == nullptr || !_hasKeyDirectory)
        return false;
    const bool scaled = _hasPixelScale && _tiepoints.size() == 6;
    if (!scaled && !_hasTransformation)
        return false;
    if (_width == 0 || _height == 0)
        return false;
    // The raster's edges must span a plane in model space.
    Position2d corners[4];
    if (!getCorners(corners))
        return false;
    for (const Position2d& corner : corners)
        if (!finite(corner))
            return false;
    const Vector2d top = corners[1] - corners[0];
    const Vector2d left = corners[2] - corners[0];
    const double cross = top.y * left.x - top.x * left.y;
    return cross != 0.0 && std::isfinite(cross);
}

// Converts X and Y in place from raster to model coordinates.
bool GeoTIFFUtils::imageToModel(double& x, double& y) const { return GTIFImageToPCS(_gtif, &x, &y) == 1; }

// Runs once: a failure is cached as well, so later calls do not retry. Tie points are not checked
// here; GTIFImageToPCS decides whether it can map.
bool GeoTIFFUtils::computeCorners() {
    if (_cornersKnown)
        return _cornersFound;
    _cornersKnown = true;
    if (_gtif == nullptr || (!_hasPixelScale && !_hasTransformation))
        return false;
    for (int i = 0; i < 4; ++i) {
        double x = _rasterCorners[i].x;
        double y = _rasterCorners[i].y;
        if (!imageToModel(x, y))
            return false;
        _modelCorners[i] = Position2d(x, y);
    }
    _cornersFound = true;
    return true;
}

bool GeoTIFFUtils::getCorners(Position2d corners[4]) {
    if (!computeCorners())
        return false;
    std::copy(_modelCorners, _modelCorners + 4, corners);
    return true;
}

// Taken only from the pixel scale's sign, so a file with only a transformation is never reported
// as mirrored.
bool GeoTIFFUtils::isXMirrored() {
    if (_xMirrored == TriState::kUndecided)
        _xMirrored = _hasPixelScale && _pixelScale[0] < 0.0 ? TriState::kYes : TriState::kNo;
    return _xMirrored == TriState::kYes;
}

// A north-up transformation has top (sx, 0) and left (0, -sy), giving cross sx*sy > 0, so it is
// not flipped. A left edge that points up in model space gives a negative cross and counts as
// flipped.
bool GeoTIFFUtils::isYFlipped() {
    if (_yFlipped == TriState::kUndecided) {
        bool flipped = false;
        if (_hasPixelScale) {
            flipped = _pixelScale[1] < 0.0;
        } else if (_hasTransformation && computeCorners()) {
            const Vector2d top = _modelCorners[1] - _modelCorners[0];
            const Vector2d left = _modelCorners[2] - _modelCorners[0];
            flipped = top.y * left.x - top.x * left.y < 0.0;
        }
        _yFlipped = flipped ? TriState::kYes : TriState::kNo;
    }
    return _yFlipped == TriState::kYes;
}

// Non-zero only when the georeference is a transformation without a pixel scale. It is the angle
// of the upper edge as Vector2d::angle reports it.
double GeoTIFFUtils::getRotation() {
    if (!_rotationKnown) {
        _rotationKnown = true;
        _rotation = 0.0;
        if (!_hasPixelScale && _hasTransformation && computeCorners())
            _rotation = (_modelCorners[1] - _modelCorners[0]).angle();
    }
    return _rotation;
}

// Without a pixel scale, each side's model length is divided by its pixel count: an upper edge 300
// long over 100 columns gives 3. If neither source works, the cached sizes stay as they were.
void GeoTIFFUtils::getPixelSize(double& x, double& y) {
    if (!_pixelSizeKnown) {
        _pixelSizeKnown = true;
        if (_hasPixelScale) {
            _pixelSizeX = std::fabs(_pixelScale[0]);
            _pixelSizeY = std::fabs(_pixelScale[1]);
        } else if (_hasTransformation && _width > 0 && _height > 0 && computeCorners()) {
            _pixelSizeX = (_modelCorners[1] - _modelCorners[0]).length() / _width;
            _pixelSizeY = (_modelCorners[2] - _modelCorners[0]).length() / _height;
        }
    }
    x = _pixelSizeX;
    y = _pixelSizeY;
}

// The geographic linear-units key is tried first, then the projected one, then the definition's
// length unit.
bool GeoTIFFUtils::getLinearUnits(int32_t& code) {
    int unit = 0;
    if (!keyShort(GeoTiffKeys::kGeogLinearUnits, unit) && !keyShort(GeoTiffKeys::kProjLinearUnits, unit))
        unit = _definition.lengthUnit;
    return unitsCodeFromGeoTiff(unit, code);
}

bool GeoTIFFUtils::getVerticalUnits(int32_t& code) {
    int unit = 0;
    return keyShort(GeoTiffKeys::kVerticalUnits, unit) && unitsCodeFromGeoTiff(unit, code);
}

bool GeoTIFFUtils::getCoordinateSystemCode(int32_t& code) const {
    code = _coordinateSystemCode;
    return code != 0;
}

bool GeoTIFFUtils::getVerticalSystemCode(int32_t& code) {
    int value = 0;
    if (!keyShort(GeoTiffKeys::kVerticalType, value))
        return false;
    code = value;
    return true;
}

// The key's result can be ignored because VALUE stays 0 on failure. Anything other than area or
// point answers false with TYPE set to 0.
bool GeoTIFFUtils::getRasterType(int32_t& type) {
    int value = 0;
    keyShort(GeoTiffKeys::kRasterType, value);
    type = value == RasterPixelIsArea || value == RasterPixelIsPoint ? value : 0;
    return type != 0;
}

bool GeoTIFFUtils::getCitation(StringBuffer& text) {
    if (_gtif == nullptr)
        return false;
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    const int count = GTIFKeyInfo(_gtif, static_cast<geokey_t>(GeoTiffKeys::kCitation), &size, &type);
    if (count < 1 || type != TYPE_ASCII)
        return false;
    // The buffer is one byte longer than the key, so it always ends in a zero. The resize then
    // cuts at the first zero and at kMaxCitation.
    std::string buffer(static_cast<size_t>(count) + 1, '\0');
    if (GTIFKeyGet(_gtif, static_cast<geokey_t>(GeoTiffKeys::kCitation), buffer.data(), 0, count) < 1)
        return false;
    buffer.resize(std::min(std::strlen(buffer.c_str()), static_cast<size_t>(kMaxCitation)));
    if (buffer.empty())
        return false;
    text.setData(static_cast<int32_t>(buffer.size() + 1), buffer.c_str(), StringBuffer::kAscii);
    return true;
}

bool GeoTIFFUtils::getCoordinateSystemName(StringBuffer& name) const {
    if (_coordinateSystemName.isEmpty())
        return false;
    name.assign(_coordinateSystemName);
    return true;
}

// Each setter only records its value for writeBack. Pixel size and rotation carry no "set" flag
// and are always written together with the origin.
void GeoTIFFUtils::setRasterType(int32_t type) {
    _newRasterType = type;
    _rasterTypeSet = true;
}

void GeoTIFFUtils::setCoordinateSystemCode(int32_t code) {
    _newCoordinateSystemCode = code;
    _coordinateSystemSet = true;
}

void GeoTIFFUtils::setVerticalSystemCode(int32_t code) {
    _newVerticalSystemCode = code;
    _verticalSystemSet = true;
}

void GeoTIFFUtils::setVerticalUnits(int32_t code) {
    _newVerticalUnits = code;
    _verticalUnitsSet = true;
}

void GeoTIFFUtils::setCitation(const StringBuffer& text) {
    _newCitation.assign(text);
    _citationSet = true;
}

void GeoTIFFUtils::setPixelSize(double x, double y) {
    _newPixelSizeX = x;
    _newPixelSizeY = y;
}

void GeoTIFFUtils::setLinearUnits(int32_t code) {
    _newLinearUnits = code;
    _linearUnitsSet = true;
}

void GeoTIFFUtils::setRotation(double radians) { _newRotation = radians; }

void GeoTIFFUtils::setOrigin(double x, double y, double z) {
    _newOrigin[0] = x;
    _newOrigin[1] = y;
    _newOrigin[2] = z;
    _originSet = true;
}

bool GeoTIFFUtils::writeBack() {
    // Only a georeference placed by setOrigin is written: rewriting a tie
    // point read from the file would move it by the image height again.
    if (!_writeBack || _written || _gtif == nullptr || !_originSet)
        return false;
    _written = true;
    const double h = _height;
    const double sx = _newPixelSizeX;
    const double sy = _newPixelSizeY;
    const double r = _newRotation;
    const double x = _newOrigin[0];
    const double y = _newOrigin[1];
    const double z = _newOrigin[2];
    bool ok = true;
    if (r == 0.0) {
        // The origin ties raster (0, H); written, the tie point is moved to
        // raster (0, 0), H rows of SY further up.
        const double tiepoint[6] = {0.0, 0.0, 0.0, x, y + h * sy, z};
        const double scale[3] = {sx, sy, 0.0};
        ok = TIFFSetField(_tiff, GeoTiffTags::kTiepoints, 6, tiepoint) == 1 &&
             TIFFSetField(_tiff, GeoTiffTags::kPixelScale, 3, scale) == 1;
    } else {
        // This matrix maps raster (0, H) to (x, y): X = x - H*sy*s + H*sy*s and Y = y + H*sy*c -
        // H*sy*c. With r = 0 it reduces to the tie-point case above.
        const double c = std::cos(r);
        const double s = std::sin(r);
        const double matrix[16] = {sx * c, sy * s, 0.0, x - h * sy * s,  //
                                   sx * s, -sy * c, 0.0, y + h * sy * c,  //
                                   0.0,    0.0,     1.0, z,               //
                                   0.0,    0.0,     0.0, 1.0};
        ok = TIFFSetField(_tiff, GeoTiffTags::kTransformation, 16, matrix) == 1;
    }
    // The key call comes before "&& ok", so every key is still written after an earlier failure,
    // and any failure shows in the result.
    auto setShort = [this, &ok](int key, int value) {
        ok = GTIFKeySet(_gtif, static_cast<geokey_t>(key), TYPE_SHORT, 1, value) == 1 && ok;
    };
    // Any raster type other than point is written as area.
    if (_rasterTypeSet)
        setShort(GeoTiffKeys::kRasterType, _newRasterType == RasterPixelIsPoint ? RasterPixelIsPoint : RasterPixelIsArea);
    if (_coordinateSystemSet) {
        if (isGeographicCode(_newCoordinateSystemCode)) {
            setShort(GeoTiffKeys::kModelType, ModelTypeGeographic);
            setShort(GeoTiffKeys::kGeographicType, _newCoordinateSystemCode);
        } else if (isProjectedCode(_newCoordinateSystemCode)) {
            setShort(GeoTiffKeys::kModelType, ModelTypeProjected);
            setShort(GeoTiffKeys::kProjectedType, _newCoordinateSystemCode);
        }
    }
    if (_verticalSystemSet)
        setShort(GeoTiffKeys::kVerticalType, _newVerticalSystemCode);
    if (_citationSet && !_newCitation.isEmpty()) {
        const std::string citation = textOf(_newCitation);
        ok = GTIFKeySet(_gtif, static_cast<geokey_t>(GeoTiffKeys::kCitation), TYPE_ASCII, 0, citation.c_str()) == 1 && ok;
    }
    // A units code without a GeoTIFF unit writes no key.
    if (_linearUnitsSet && geoTiffUnitFromUnitsCode(_newLinearUnits) != 0) {
        // The projected units key is used only when a projected system code was set; otherwise the
        // geographic key is used.
        const bool projected = _coordinateSystemSet && isProjectedCode(_newCoordinateSystemCode);
        setShort(projected ? GeoTiffKeys::kProjLinearUnits : GeoTiffKeys::kGeogLinearUnits,
                 geoTiffUnitFromUnitsCode(_newLinearUnits));
    }
    if (_verticalUnitsSet && geoTiffUnitFromUnitsCode(_newVerticalUnits) != 0)
        setShort(GeoTiffKeys::kVerticalUnits, geoTiffUnitFromUnitsCode(_newVerticalUnits));
    // GTIFWriteKeys puts the collected keys into the handle's key directory tags.
    return GTIFWriteKeys(_gtif) == 1 && ok;
}

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tiff, bool forWriting) { build(tiff, forWriting); }

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tiff, const StringBuffer& supportFolder, bool forWriting)
    : _supportFolder(supportFolder) {
    build(tiff, forWriting);
}

FormatCodecPropertyInterface* GeoTiffCorrelation::clone() const { return new GeoTiffCorrelation(*this); }

// The temporary GeoTIFFUtils is given no origin, so its destructor writes nothing, even when
// forWriting is true.
void GeoTiffCorrelation::build(TIFF* tiff, bool forWriting) {
    GeoTIFFUtils utils(tiff, _supportFolder, forWriting);
    _unitsCode = kUnitsMetres;
    _verticalUnitsCode = kUnitsMetres;
    // A correlation made for writing is valid even without any GeoTIFF data. One made for reading
    // becomes valid only once every value has been read.
    _valid = forWriting;
    loadCodecString(kNameId, _name);
    loadCodecString(kDescriptionId, _description);
    if (!utils.hasGeoTiffData())
        return;
    // Without a usable georeference, the corners and other values keep their defaults.
    if (!utils.hasGeoreference()) {
        _georeferenced = false;
        return;
    }
    _georeferenced = true;
    utils.getCorners(_corners);
    // The lower-left corner is the origin unless Y is flipped. This matches writeBack, which ties
    // the origin to raster (0, H).
    const Position2d& origin = utils.isYFlipped() ? _corners[0] : _corners[2];
    setOrigin(origin.x, origin.y, 0.0);
    _rotation = utils.getRotation();
    double px = 1.0;
    double py = 1.0;
    utils.getPixelSize(px, py);
    _pixelSize = Vector2d(px, py);
    // Each lookup that fails leaves its code at 0 and not at the metre default.
    if (!utils.getLinearUnits(_unitsCode))
        _unitsCode = 0;
    if (!utils.getVerticalUnits(_verticalUnitsCode))
        _verticalUnitsCode = 0;
    if (!utils.getCoordinateSystemCode(_coordinateSystemCode))
        _coordinateSystemCode = 0;
    if (!utils.getVerticalSystemCode(_verticalSystemCode))
        _verticalSystemCode = 0;
    int32_t rasterType = 0;
    if (utils.getRasterType(rasterType))
        _rasterType = rasterType;
    utils.getCitation(_citation);
    // A file without a system name gets the table's unknown-system text.
    if (!utils.getCoordinateSystemName(_referenceText))
        loadCodecString(kUnknownSystemId, _referenceText);
    _valid = true;
}

void GeoTiffCorrelation::getUpperLeft(Position2d& corner) const { corner = _corners[0]; }
void GeoTiffCorrelation::getUpperRight(Position2d& corner) const { corner = _corners[1]; }
void GeoTiffCorrelation::getLowerLeft(Position2d& corner) const { corner = _corners[2]; }
void GeoTiffCorrelation::getLowerRight(Position2d& corner) const { corner = _corners[3]; }

bool GeoTiffCorrelation::hasReferenceText() const { return true; }

void GeoTiffCorrelation::getReferenceText(StringBuffer& text) const { text.assign(_referenceText); }

// writeBack is called directly so its result can be returned. After that, _written stops the
// destructor from writing a second time. The pixel size is written multiplied by _scale. Units,
// rotation and origin are always set, so writeBack always has an origin to write.
bool GeoTiffCorrelation::writeTo(TIFF* tiff) const {
    GeoTIFFUtils utils(tiff, _supportFolder, true);
    utils.setRasterType(_rasterType);
    if (hasCoordinateSystemCode())
        utils.setCoordinateSystemCode(_coordinateSystemCode);
    if (hasVerticalSystemCode())
        utils.setVerticalSystemCode(_verticalSystemCode);
    if (hasVerticalUnitsCode())
        utils.setVerticalUnits(_verticalUnitsCode);
    if (hasCitation())
        utils.setCitation(_citation);
    utils.setPixelSize(_pixelSize.x * _scale.x, _pixelSize.y * _scale.y);
    utils.setLinearUnits(_unitsCode);
    utils.setRotation(_rotation);
    utils.setOrigin(_originX, _originY, _originZ);
    return utils.writeBack();
}

}  // namespace Imra
