#pragma once

#include <cstdint>
#include <vector>

#include "imra/Position2d.h"
#include "imra/StringBuffer.h"
#include "imra/codecs/FormatCodecProperties.h"

// libtiff's and libgeotiff's handle types, as their headers declare them.
typedef struct tiff TIFF;
typedef struct gtiff GTIF;

namespace Imra {

// GeoTIFF tags and keys used here.
namespace GeoTiffTags {
constexpr uint32_t kPixelScale = 33550;      // 3 doubles
constexpr uint32_t kTiepoints = 33922;       // groups of 6 doubles (I, J, K, X, Y, Z)
constexpr uint32_t kTransformation = 34264;  // 16 doubles, row-major
constexpr uint32_t kKeyDirectory = 34735;
}  // namespace GeoTiffTags

namespace GeoTiffKeys {
constexpr int kModelType = 1024;
constexpr int kRasterType = 1025;
constexpr int kCitation = 1026;
constexpr int kGeographicType = 2048;
constexpr int kGeogLinearUnits = 2052;
constexpr int kProjectedType = 3072;
constexpr int kProjLinearUnits = 3076;
constexpr int kVerticalType = 4096;
constexpr int kVerticalUnits = 4099;
}  // namespace GeoTiffKeys

// Makes libtiff know the GeoTIFF tags in every file opened afterwards.
// Idempotent; call it before opening a TIFF whose GeoTIFF tags are used.
void registerGeoTiffTags();

// GeoTIFF unit codes <-> the correlation's units codes (3 metres, 6 feet).
// A GeoTIFF code of 0 is no unit: the answer is false.
bool unitsCodeFromGeoTiff(int geoTiffCode, int32_t& unitsCode);
int geoTiffUnitFromUnitsCode(int32_t unitsCode);

// The georeference of one open TIFF: its GeoTIFF tags read through libtiff,
// its keys through a libgeotiff handle made on it, and the corners,
// rotation and pixel size derived from them. Results are computed on first
// request and kept. Made with write-back, the setters collect a
// georeference that writeBack (or the destructor, when writeBack was not
// called) writes into the TIFF's tags and keys; nothing is written without
// a tie point. Coordinate-system names come from libgeotiff's EPSG
// database; several of these objects may exist at once.
class GeoTIFFUtils {
public:
    GeoTIFFUtils(TIFF* tiff, bool writeBack);
    GeoTIFFUtils(TIFF* tiff, const StringBuffer& supportFolder, bool writeBack);
    GeoTIFFUtils(const GeoTIFFUtils&) = delete;
    GeoTIFFUtils& operator=(const GeoTIFFUtils&) = delete;
    virtual ~GeoTIFFUtils();

    // The key handle exists and any of the pixel scale, tie points,
    // transformation or key directory was found.
    bool hasGeoTiffData() const;
    // The key directory with either a pixel scale and exactly one tie point
    // or a transformation, over an image of non-zero size whose model
    // corners are not degenerate.
    bool hasGeoreference();
    bool isXMirrored();
    bool isYFlipped();
    // Model corners of raster (0, 0), (W, 0), (0, H), (W, H).
    bool getCorners(Position2d corners[4]);
    double getRotation();
    void getPixelSize(double& x, double& y);
    bool getLinearUnits(int32_t& code);
    bool getVerticalUnits(int32_t& code);
    bool getCoordinateSystemCode(int32_t& code) const;
    bool getVerticalSystemCode(int32_t& code);
    bool getRasterType(int32_t& type);
    bool getCitation(StringBuffer& text);
    bool getCoordinateSystemName(StringBuffer& name) const;

    void setRasterType(int32_t type);
    void setCoordinateSystemCode(int32_t code);
    void setVerticalSystemCode(int32_t code);
    void setVerticalUnits(int32_t code);
    void setCitation(const StringBuffer& text);
    void setPixelSize(double x, double y);
    void setLinearUnits(int32_t code);
    void setRotation(double radians);
    void setOrigin(double x, double y, double z);

    // Writes the collected georeference (once; write-back objects only).
    // Answers false when libtiff or libgeotiff refused it.
    bool writeBack();

private:
    enum class TriState { kUndecided, kNo, kYes };
    struct Definition {
        int model = 0;
        int projectedCode = 0;
        int geographicCode = 0;
        int lengthUnit = 0;
    };

    void initialise(TIFF* tiff, bool writeBack);
    void readTags();
    void readDefinition();
    bool imageToModel(double& x, double& y) const;
    bool computeCorners();
    void setTransformation(const double values[16]);
    bool keyShort(int key, int& value) const;

    TIFF* _tiff = nullptr;
    GTIF* _gtif = nullptr;
    StringBuffer _supportFolder;
    bool _writeBack = false;
    bool _written = false;
    Definition _definition;

    bool _hasPixelScale = false;
    bool _hasTiepoints = false;
    bool _hasTransformation = false;
    bool _hasKeyDirectory = false;
    double _pixelScale[3] = {0.0, 0.0, 0.0};
    std::vector<double> _tiepoints;  // 6 values per tie point
    double _transformation[16] = {};
    int _modelType = 0;
    uint32_t _width = 0;
    uint32_t _height = 0;
    Position2d _rasterCorners[4];

    int32_t _coordinateSystemCode = 0;
    StringBuffer _coordinateSystemName;

    bool _cornersKnown = false;
    bool _cornersFound = false;
    Position2d _modelCorners[4];
    bool _rotationKnown = false;
    double _rotation = 0.0;
    bool _pixelSizeKnown = false;
    double _pixelSizeX = 1.0;
    double _pixelSizeY = 1.0;
    TriState _xMirrored = TriState::kUndecided;
    TriState _yFlipped = TriState::kUndecided;

    // What the write-back writes, with which values were set.
    int32_t _newRasterType = 0;
    bool _rasterTypeSet = false;
    int32_t _newCoordinateSystemCode = 0;
    bool _coordinateSystemSet = false;
    int32_t _newVerticalSystemCode = 0;
    bool _verticalSystemSet = false;
    int32_t _newVerticalUnits = 0;
    bool _verticalUnitsSet = false;
    StringBuffer _newCitation;
    bool _citationSet = false;
    double _newPixelSizeX = 1.0;
    double _newPixelSizeY = 1.0;
    int32_t _newLinearUnits = 0;
    bool _linearUnitsSet = false;
    double _newRotation = 0.0;
    bool _originSet = false;
    double _newOrigin[3] = {0.0, 0.0, 0.0};
};

// A GeoTIFF georeference as a correlation property: made from a TIFF being
// read it holds the file's georeference (valid only when there is one);
// made for a TIFF being written it starts valid and empty, and writeTo puts
// it into the TIFF's tags and keys.
class GeoTiffCorrelation : public FormatCodecGeoCorrelation {
public:
    GeoTiffCorrelation(TIFF* tiff, bool forWriting);
    GeoTiffCorrelation(TIFF* tiff, const StringBuffer& supportFolder, bool forWriting);
    GeoTiffCorrelation(const GeoTiffCorrelation& other) = default;
    FormatCodecPropertyInterface* clone() const override;

    void getUpperLeft(Position2d& corner) const;
    void getUpperRight(Position2d& corner) const;
    void getLowerLeft(Position2d& corner) const;
    void getLowerRight(Position2d& corner) const;
    bool hasReferenceText() const override;
    void getReferenceText(StringBuffer& text) const override;
    // Whether the file held a georeference.
    bool hasGeoreference() const { return _georeferenced; }

    // Writes the correlation into the GeoTIFF tags and keys of TIFF, a file
    // being written whose ImageLength is set. Answers false when libtiff or
    // libgeotiff refused it.
    bool writeTo(TIFF* tiff) const;

private:
    void build(TIFF* tiff, bool forWriting);

    StringBuffer _referenceText;
    StringBuffer _supportFolder;
    Position2d _corners[4];
    bool _georeferenced = false;
};

}  // namespace Imra
