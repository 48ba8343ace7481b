#pragma once

// The trailer that closes IG4 files and may close RLC files, the records it
// points to, and the property family built from them. Both formats start
// with the image height and width as big-endian 16-bit words; everything
// below is little-endian.
//
// Trailer (the last 344 bytes of the file):
//   0    16   magic: eight zero bytes, 1A 1A 55 64 73 82 43 4A
//   22   2    directory entry count (at most 20)
//   24   320  20 entries of 16 bytes:
//        0 type, 2 format code (first entry: 2 RLC, 5 IG4), 6 record count,
//        8 block offset (32 bits), 12 block size (32 bits)
// Entry types: 1 IG4 image data (its size ends the last strip), 2 image
// attributes (208 bytes), 3 IG4 strip table (1032 bytes), 4 RLC image
// reference (200 bytes), 5 raster edits (records of 168 bytes).
//
// Attributes block (50 bytes): doubles insertion x, insertion y, scale,
// resolution, rotation in degrees at 0..32; quarter turns (16 bits) at 44;
// foreground colour (16 bits, low byte used) at 48. The attributes record
// holds height (4) and width (6) and the block at 8; the image reference
// holds the block at 0 and a NUL-terminated file name at 56.
//
// Raster edit (168 bytes): shape (0 rectangle, 1 polygon, 2 circle, 3
// donut, 4 arc) at 0, mode (0 or 4) at 1, polygon point count at 2, up to
// 20 doubles D0.. from 8.

#include <cstdint>
#include <string>

#include "imra/codecs/CodecFile.h"
#include "imra/codecs/CodecFileBases.h"
#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

namespace Imra {

constexpr int32_t kTrailerFormatRlc = 2;
constexpr int32_t kTrailerFormatIg4 = 5;

enum TrailerEntryType : int32_t {
    kTrailerImageData = 1,
    kTrailerAttributes = 2,
    kTrailerStripTable = 3,
    kTrailerImageReference = 4,
    kTrailerRasterEdits = 5,
};

struct TrailerEntry {
    int32_t type = 0;
    int32_t recordCount = 0;
    int64_t offset = 0;
    int64_t size = 0;
};

// The directory of a valid trailer; its entry count is bounded to 0..20.
struct TrailerDirectory {
    static constexpr int32_t kBytes = 344;
    static constexpr int32_t kMaximumEntries = 20;

    int32_t count = 0;
    TrailerEntry entries[kMaximumEntries];

    // Reads the trailer of FILE; false when the file is too short for one,
    // the magic differs or the format code is not FORMAT.
    bool read(CodecFile& file, int32_t format);
};

// The height and width words at the start of FILE; false when short.
bool readRasterSize(CodecFile& file, int32_t& height, int32_t& width);

// The placement values of an attributes block.
struct TrailerAttributes {
    static constexpr int32_t kBytes = 50;

    double x = 0.0;
    double y = 0.0;
    double scale = 0.0;
    double resolution = 0.0;
    double degrees = 0.0;
    int32_t quarterTurns = 0;
    uint8_t foreground = 0;

    explicit TrailerAttributes(const uint8_t* block);
};

// The two formats' properties differ only in these values.
struct RlcFamily {
    static constexpr int32_t kCorrelationNameId = 12104;
    static constexpr int32_t kImageReferenceNameId = 12106;
    static constexpr int32_t kForegroundNameId = 12108;
    static constexpr int32_t kEditsNameId = 12110;
    // Rectangle, polygon, circle, donut and arc follow two ids apart.
    static constexpr int32_t kFirstEditNameId = 12112;
    static constexpr int32_t kDensityNameId = 12122;
    static constexpr int32_t kForegroundTypeCode = 1;
    static constexpr int32_t kImageReferenceTypeCode = 2;
    static constexpr int32_t kEditsTypeCode = 3;
    static constexpr int32_t kFirstEditTypeCode = 4;
    // The pixel-value type of the foreground colour.
    static constexpr int32_t kForegroundValueType = 7;
    // Whether the correlation takes the block's rotation.
    static constexpr bool kRotates = true;
    // Whether the edits answer the property marker.
    static constexpr bool kMarkedEdits = true;
};

struct Ig4Family {
    static constexpr int32_t kCorrelationNameId = 6104;
    static constexpr int32_t kForegroundNameId = 6106;
    static constexpr int32_t kEditsNameId = 6108;
    static constexpr int32_t kFirstEditNameId = 6110;
    static constexpr int32_t kDensityNameId = 6120;
    static constexpr int32_t kForegroundTypeCode = 1;
    static constexpr int32_t kEditsTypeCode = 2;
    static constexpr int32_t kFirstEditTypeCode = 3;
    static constexpr int32_t kForegroundValueType = 5;
    static constexpr bool kRotates = false;
    static constexpr bool kMarkedEdits = false;
};

// Marker base of a format's own properties: their type code.
template <class Family>
class TrailerProperty {
public:
    explicit TrailerProperty(int32_t typeCode) : _typeCode(typeCode) {}
    virtual ~TrailerProperty() = default;
    virtual int32_t getTypeCode() const { return _typeCode; }

private:
    int32_t _typeCode;
};

using RlcProperty = TrailerProperty<RlcFamily>;
using Ig4Property = TrailerProperty<Ig4Family>;

// Whether NAME is the name text of the format's property of TYPE_CODE.
template <class Family>
bool trailerPropertyNameMatches(int32_t typeCode, const StringBuffer& name);

// Where the image lies: from the attributes block, its size in pixels.
template <class Family>
class TrailerCorrelation : public FormatCodecCorrelation {
public:
    TrailerCorrelation(const TrailerAttributes& attributes, int32_t width, int32_t height);
    FormatCodecPropertyInterface* clone() const override { return new TrailerCorrelation(*this); }
};

// The resolution as x and y density.
template <class Family>
class TrailerDensity : public FormatCodecDensity {
public:
    explicit TrailerDensity(const TrailerAttributes& attributes);
    FormatCodecPropertyInterface* clone() const override { return new TrailerDensity(*this); }
    int32_t getDensityCode() const override { return kPerInch; }
};

template <class Family>
class TrailerForegroundColor : public FormatCodecColorProperty, public TrailerProperty<Family> {
public:
    explicit TrailerForegroundColor(uint8_t colour);
    FormatCodecPropertyInterface* clone() const override { return new TrailerForegroundColor(*this); }
};

// The file an RLC container names.
class RlcImageReference : public FormatCodecStringProperty, public RlcProperty {
public:
    explicit RlcImageReference(const std::string& name);
    FormatCodecPropertyInterface* clone() const override { return new RlcImageReference(*this); }
};

enum RasterEditShape : int32_t { kEditRectangle, kEditPolygon, kEditCircle, kEditDonut, kEditArc, kEditShapeCount };

// One shape drawn over the raster: its operation flag (1 for mode 4, 0 for
// mode 0) and its values.
template <class Family>
class TrailerRasterEdit : public FormatCodecPropertyInterface, public TrailerProperty<Family> {
public:
    static constexpr int32_t kMaximumValues = 20;
    static constexpr int32_t kMaximumPoints = 10;

    int32_t getOperation() const { return _operation; }
    int32_t getShape() const { return _shape; }
    // Rectangle: D0, D3, D2, D1. Polygon: the points' x and y in turn.
    // Circle: centre x, y and D2; donut: centre, D2, D3; arc: centre, D2 to
    // D5.
    int32_t getValueCount() const { return _valueCount; }
    double getValue(int32_t index) const { return index >= 0 && index < _valueCount ? _values[index] : 0.0; }
    void getCenter(double& x, double& y) const;
    int32_t getPointCount() const { return _shape == kEditPolygon ? _valueCount / 2 : 0; }
    void getPoint(int32_t index, double& x, double& y) const;

protected:
    // RECORD is a whole 168-byte record of an accepted shape.
    explicit TrailerRasterEdit(const uint8_t* record);

private:
    int32_t _operation;
    int32_t _shape;
    int32_t _valueCount = 0;
    double _values[kMaximumValues] = {};
};

template <class Family, int32_t Shape>
class TrailerShapeEdit : public TrailerRasterEdit<Family> {
public:
    explicit TrailerShapeEdit(const uint8_t* record);
    FormatCodecPropertyInterface* clone() const override { return new TrailerShapeEdit(*this); }
};

template <class Family>
class TrailerRasterEdits : public FormatCodecInclusivePropertySetInterface, public TrailerProperty<Family> {
public:
    TrailerRasterEdits();
    FormatCodecPropertyInterface* clone() const override { return new TrailerRasterEdits(*this); }

    static constexpr int32_t kRecordBytes = 168;
    // Adds an edit for each accepted record of BLOCK (RECORDS of them);
    // records of another mode or shape, and polygons outside 1..10 points,
    // are passed over.
    void addRecords(const uint8_t* block, int32_t records);
};

using RlcCorrelation = TrailerCorrelation<RlcFamily>;
using RlcDensity = TrailerDensity<RlcFamily>;
using RlcForegroundColor = TrailerForegroundColor<RlcFamily>;
using RlcRasterEdit = TrailerRasterEdit<RlcFamily>;
using RlcRectangleEdit = TrailerShapeEdit<RlcFamily, kEditRectangle>;
using RlcPolygonEdit = TrailerShapeEdit<RlcFamily, kEditPolygon>;
using RlcCircleEdit = TrailerShapeEdit<RlcFamily, kEditCircle>;
using RlcDonutEdit = TrailerShapeEdit<RlcFamily, kEditDonut>;
using RlcArcEdit = TrailerShapeEdit<RlcFamily, kEditArc>;
using RlcRasterEdits = TrailerRasterEdits<RlcFamily>;

using Ig4Correlation = TrailerCorrelation<Ig4Family>;
using Ig4Density = TrailerDensity<Ig4Family>;
using Ig4ForegroundColor = TrailerForegroundColor<Ig4Family>;
using Ig4RasterEdit = TrailerRasterEdit<Ig4Family>;
using Ig4RectangleEdit = TrailerShapeEdit<Ig4Family, kEditRectangle>;
using Ig4PolygonEdit = TrailerShapeEdit<Ig4Family, kEditPolygon>;
using Ig4CircleEdit = TrailerShapeEdit<Ig4Family, kEditCircle>;
using Ig4DonutEdit = TrailerShapeEdit<Ig4Family, kEditDonut>;
using Ig4ArcEdit = TrailerShapeEdit<Ig4Family, kEditArc>;
using Ig4RasterEdits = TrailerRasterEdits<Ig4Family>;

// Adds the correlation and the density of an attributes block to SET.
template <class Family>
void addPlacement(const TrailerAttributes& attributes, int32_t width, int32_t height,
                  FormatCodecPropertySetIterator& set);

// Reads the 208-byte attributes record of ENTRY and adds the correlation,
// the density and the foreground colour to SET. False when it is short.
template <class Family>
bool addAttributeProperties(CodecFile& file, const TrailerEntry& entry, FormatCodecPropertySetIterator& set);

// Reads the raster-edit block of ENTRY and adds its set of edits to SET;
// a block that lies outside the file or is short adds nothing.
template <class Family>
void addRasterEdits(CodecFile& file, const TrailerEntry& entry, FormatCodecPropertySetIterator& set);

// A frame of either format: its properties are read from the file afresh
// on every request, and looked up by name or id in such a set.
class TrailerReadFrame : public CodecReadFrame {
public:
    FormatCodecPropertyInterface* getPropertyByName(const StringBuffer& name) override;
    FormatCodecPropertyInterface* getPropertyById(int32_t id) override;

protected:
    using CodecReadFrame::CodecReadFrame;
};

}  // namespace Imra
