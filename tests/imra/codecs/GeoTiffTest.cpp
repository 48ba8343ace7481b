// GeoTIFF georeference: tags and keys read from crafted files and from files
// the GDAL and libgeotiff tools make, and written back for listgeo and
// gdalinfo to judge.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imra/codecs/GeoTiff.h"
#include "tests/testlib/TestSupport.h"

namespace {

using Imra::GeoTIFFUtils;
using Imra::GeoTiffCorrelation;
using Imra::Position2d;

// Rotations in these tests are in radians, so the cases compare against fractions of this value,
// such as kPi / 6 for 30 degrees.
constexpr double kPi = 3.14159265358979323846;

// What a crafted file carries besides its pixels.
struct GeoFixture {
    // The default size is 100 x 50 pixels. With a scale of 2, the NorthUp case therefore spans 200
    // model units across and 100 down.
    uint32_t width = 100;
    uint32_t height = 50;
    // Values for the pixel scale tag; an empty vector leaves the tag out. The rejected cases also
    // use two values here, or zeros.
    std::vector<double> scale;
    // Tie points come in groups of six: raster i, j, k, then model x, y, z. Five values or two
    // groups make the rejected cases.
    std::vector<double> tiepoints;
    // The sixteen values of a 4 x 4 matrix in row order. The last row is 0 0 0 1 in the read
    // cases.
    std::vector<double> transformation;
    // Each key is written with location 0 and count 1, so its value sits in the directory entry
    // itself.
    std::map<uint16_t, uint16_t> keys;  // short keys
    std::string citation;               // key 1026 when not empty
    // When false, writeFixture writes neither the key directory nor the citation, whatever keys
    // and citation hold.
    bool keyDirectory = true;
};

// Projected WGS 84 / UTM zone 10N, pixels as areas.
std::map<uint16_t, uint16_t> utmKeys() { return {{1024, 1}, {1025, 1}, {3072, 32610}}; }

// Sets the tags of an 8-bit, one-sample grey image in a single strip. Callers run it before
// writeRows, since TIFFWriteScanline needs the size and layout already set.
void writeGray(TIFF* tiff, uint32_t width, uint32_t height) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
}

// The pixel bytes are x * 7 + y * 3 truncated to 8 bits. The ASSERT can only return from this
// helper; the caller carries on.
void writeRows(TIFF* tiff, uint32_t width, uint32_t height) {
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>(x * 7 + y * 3);
        // TIFFWriteScanline returns 1 on success. Sample 0 is passed because the layout is
        // contiguous.
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
}

// Registers the GeoTIFF tags before every open. As HandleWithoutGeoTiffTagsShowsNoData shows, a
// handle opened without them cannot give GeoTIFF data. EXPECT rather than ASSERT lets this
// function return the null handle to its caller.
TIFF* openTiff(const std::string& path, const char* mode) {
    Imra::registerGeoTiffTags();
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    EXPECT_NE(tiff, nullptr) << path;
    return tiff;
}

// The key directory as GeoTIFF lays it out: a header, then one entry per
// key in key order; the citation's text lies in the ASCII parameters.
void writeFixture(const std::string& path, const GeoFixture& f) {
    // If the open fails, the ASSERT below returns from writeFixture only. The caller then goes on
    // to read a file that was never written.
    TIFF* tiff = openTiff(path, "w");
    ASSERT_NE(tiff, nullptr);
    writeGray(tiff, f.width, f.height);
    // Each double tag is set with its count followed by a pointer to the values.
    if (!f.scale.empty())
        TIFFSetField(tiff, Imra::GeoTiffTags::kPixelScale, int(f.scale.size()), f.scale.data());
    if (!f.tiepoints.empty())
        TIFFSetField(tiff, Imra::GeoTiffTags::kTiepoints, int(f.tiepoints.size()), f.tiepoints.data());
    if (!f.transformation.empty())
        TIFFSetField(tiff, Imra::GeoTiffTags::kTransformation, int(f.transformation.size()), f.transformation.data());
    if (f.keyDirectory) {
        // A map keeps the entries in ascending key order, as the directory needs. The citation's
        // key 1026 then lands after 1024 and 1025 and before 3072.
        std::map<uint16_t, std::vector<uint16_t>> entries;
        for (const auto& [key, value] : f.keys)
            entries[key] = {key, 0, 1, value};
        if (!f.citation.empty())
            entries[1026] = {1026, 34737, uint16_t(f.citation.size() + 1), 0};
        // The header is version 1, revision 1.0, then the key count. For example, utmKeys plus a
        // citation gives 4 entries, so 4 + 4 * 4 = 20 shorts.
        std::vector<uint16_t> directory = {1, 1, 0, uint16_t(entries.size())};
        for (const auto& entry : entries)
            directory.insert(directory.end(), entry.second.begin(), entry.second.end());
        TIFFSetField(tiff, Imra::GeoTiffTags::kKeyDirectory, int(directory.size()), directory.data());
        if (!f.citation.empty())
            TIFFSetField(tiff, 34737, (f.citation + "|").c_str());
    }
    // Every tag is set before the first scanline is written; the directory goes out when the
    // handle closes.
    writeRows(tiff, f.width, f.height);
    TIFFClose(tiff);
}

// Reads FILE's georeference with a correlation built for reading.
std::unique_ptr<GeoTiffCorrelation> readCorrelation(const std::string& path) {
    // Returns null when the file cannot be opened; in that case openTiff has already recorded a
    // failure.
    TIFF* tiff = openTiff(path, "r");
    if (tiff == nullptr)
        return nullptr;
    // The false argument builds the correlation for reading. The handle is closed on the next line
    // and the correlation is used afterwards, so the correlation must hold everything it reads.
    auto correlation = std::make_unique<GeoTiffCorrelation>(tiff, false);
    TIFFClose(tiff);
    return correlation;
}

// Gives an empty vector when the tag is absent. Otherwise it copies the values, because the
// pointer refers to libtiff's storage, which goes away with the handle.
std::vector<double> readDoubles(TIFF* tiff, uint32_t tag) {
    uint16_t count = 0;
    double* values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) != 1)
        return {};
    return std::vector<double>(values, values + count);
}

// The size ASSERT stops the comparison before indexing past the shorter vector. Each value is then
// compared within an absolute 1e-9.
void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " value " << i;
}

// Uses a looser 1e-6 than expectNear, since corners go through trigonometry and through
// coordinates in the millions.
void expectPoint(const Position2d& actual, double x, double y, const std::string& what) {
    EXPECT_NEAR(actual.x, x, 1e-6) << what;
    EXPECT_NEAR(actual.y, y, 1e-6) << what;
}

// ---------------------------------------------------------------------------
// Reading crafted files.

struct Pt {
    double x, y;
};

// One read case: the fixture to write plus everything expected back. The corners are ordered upper
// left, upper right, lower left, lower right, as the test fetches them.
struct ReadCase {
    const char* name;
    GeoFixture fixture;
    // Expected from isValid and hasGeoreference alike. flipped is expected from isYFlipped.
    bool georeferenced;
    bool flipped;
    Pt origin;
    double pixelX, pixelY, rotation;
    Pt corners[4];
};

// A file that has GeoTIFF data but no georeference.
ReadCase rejected(const char* name, GeoFixture fixture) {
    // The test only reads the name, the fixture and georeferenced = false from these cases,
    // because it returns before comparing any geometry.
    return ReadCase{name, std::move(fixture), false, false, {0, 0}, 1, 1, 0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
}

class GeoTiffRead : public ::testing::TestWithParam<ReadCase> {};

// Writes the case's file and checks GeoTIFFUtils and GeoTiffCorrelation on it. For georeferenced
// cases it then compares origin, pixel size, rotation, corners and flip.
TEST_P(GeoTiffRead, GivesOriginCornersAndPixelSize) {
    const ReadCase& c = GetParam();
    vextest::ScratchDir dir;
    const std::string path = dir.file("geo.tif");
    writeFixture(path, c.fixture);
    TIFF* tiff = openTiff(path, "r");
    ASSERT_NE(tiff, nullptr);
    {
        GeoTIFFUtils utils(tiff, false);
        // Every fixture carries at least one GeoTIFF tag, so this holds even for the rejected
        // cases, NoKeyDirectory included.
        EXPECT_TRUE(utils.hasGeoTiffData());
        EXPECT_EQ(utils.hasGeoreference(), c.georeferenced);
    }
    GeoTiffCorrelation correlation(tiff, false);
    // The handle is closed before any query, so the answers below come from what the constructor
    // read.
    TIFFClose(tiff);
    EXPECT_EQ(correlation.isValid(), c.georeferenced);
    EXPECT_EQ(correlation.hasGeoreference(), c.georeferenced);
    if (!c.georeferenced)
        return;
    double x, y, z;
    // The origin is the lower-left corner unless the image is flipped. In NorthUp the tie point is
    // at y 5000 and 50 rows of 2 lie below it, giving 4900.
    correlation.getOrigin(x, y, z);
    expectPoint(Position2d(x, y), c.origin.x, c.origin.y, "origin");
    Imra::Vector2d size;
    correlation.getPixelSize(size);
    EXPECT_NEAR(size.x, c.pixelX, 1e-9);
    EXPECT_NEAR(size.y, c.pixelY, 1e-9);
    double rotation;
    correlation.getRotation(rotation);
    EXPECT_NEAR(rotation, c.rotation, 1e-9);
    Position2d corners[4];
    correlation.getUpperLeft(corners[0]);
    correlation.getUpperRight(corners[1]);
    correlation.getLowerLeft(corners[2]);
    correlation.getLowerRight(corners[3]);
    for (int i = 0; i < 4; ++i)
        expectPoint(corners[i], c.corners[i].x, c.corners[i].y, "corner " + std::to_string(i));
    // isYFlipped is asked of GeoTIFFUtils, which needs an open handle, and the first handle is
    // already closed.
    TIFF* again = openTiff(path, "r");
    GeoTIFFUtils utils(again, false);
    EXPECT_EQ(utils.isYFlipped(), c.flipped);
    TIFFClose(again);
}

// A scale and tie point fixture with the UTM keys, so that only the geometry differs between
// cases.
GeoFixture scaled(std::vector<double> scale, std::vector<double> tiepoints) {
    GeoFixture f;
    f.scale = std::move(scale);
    f.tiepoints = std::move(tiepoints);
    f.keys = utmKeys();
    return f;
}

// A transformation fixture with the UTM keys; the rotated case passes a 10 x 10 size.
GeoFixture transformed(std::vector<double> matrix, uint32_t width = 100, uint32_t height = 50) {
    GeoFixture f;
    f.width = width;
    f.height = height;
    f.transformation = std::move(matrix);
    f.keys = utmKeys();
    return f;
}

// cos 30 degrees, equal to sin 60 degrees. It is used in the rotated matrices.
const double kC30 = std::sqrt(3.0) / 2;

// TiepointAwayFromOrigin puts raster (10, 20) at (300, 400). The upper left is then (300 - 10 *
// 0.5, 400 + 20 * 0.25) = (295, 405), and the right and lower edges lie 50 and 12.5 away.
// Rotated30 maps raster (0, 10) to (5, -10 cos 30) and gives the angle atan2(0.5, cos 30) = pi /
// 6. DegenerateTransformation has determinant 1 * 4 - 2 * 2 = 0. The last lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeoTiffRead,
    ::testing::Values(
        ReadCase{"NorthUp", scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0}), true, false, {1000, 4900}, 2, 2, 0,
                 {{1000, 5000}, {1200, 5000}, {1000, 4900}, {1200, 4900}}},
        ReadCase{"NegativeScaleIsFlipped", scaled({2, -2, 0}, {0, 0, 0, 1000, 5000, 0}), true, true, {1000, 5000}, 2, 2,
                 0, {{1000, 5000}, {1200, 5000}, {1000, 5100}, {1200, 5100}}},
        ReadCase{"TiepointAwayFromOrigin", scaled({0.5, 0.25, 0}, {10, 20, 0, 300, 400, 0}), true, false, {295, 392.5},
                 0.5, 0.25, 0, {{295, 405}, {345, 405}, {295, 392.5}, {345, 392.5}}},
        ReadCase{"TransformationNorthUp", transformed({3, 0, 0, 100, 0, -3, 0, 900, 0, 0, 1, 0, 0, 0, 0, 1}), true,
                 false, {100, 750}, 3, 3, 0, {{100, 900}, {400, 900}, {100, 750}, {400, 750}}},
        ReadCase{"TransformationFlipped", transformed({3, 0, 0, 100, 0, 3, 0, 900, 0, 0, 1, 0, 0, 0, 0, 1}), true, true,
                 {100, 900}, 3, 3, 0, {{100, 900}, {400, 900}, {100, 1050}, {400, 1050}}},
        ReadCase{"TransformationRotated30",
                 transformed({kC30, 0.5, 0, 0, 0.5, -kC30, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 10, 10), true, false,
                 {5, -10 * kC30}, 1, 1, kPi / 6,
                 {{0, 0}, {10 * kC30, 5}, {5, -10 * kC30}, {10 * kC30 + 5, 5 - 10 * kC30}}},
        rejected("TwoTiepointsWithScale", scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0, 10, 10, 0, 1020, 4980, 0})),
        rejected("TiepointCountNotSixes", scaled({2, 2, 0}, {0, 0, 0, 1000, 5000})),
        rejected("ScaleOfTwoValues", scaled({2, 2}, {0, 0, 0, 1000, 5000, 0})),
        rejected("ZeroScale", scaled({0, 0, 0}, {0, 0, 0, 1000, 5000, 0})),
        rejected("DegenerateTransformation", transformed({1, 2, 0, 5, 2, 4, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1})),
        rejected("TransformationNotFinite", transformed({NAN, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})),
        rejected("TransformationOfFifteen", transformed({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0})),
        rejected("NoKeyDirectory",
                 [] {
                     // Scale and tie points stay, but the key directory is dropped.
                     GeoFixture f = scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0});
                     f.keyDirectory = false;
                     return f;
                 }())),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// With no GeoTIFF tags, the utilities report no data and no corners, a pixel size of 1 x 1,
// rotation 0 and neither mirror nor flip.
TEST(GeoTiffUtils, PlainTiffHasNoGeoTiffData) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("plain.tif");
    GeoFixture f;
    f.keyDirectory = false;
    writeFixture(path, f);
    TIFF* tiff = openTiff(path, "r");
    GeoTIFFUtils utils(tiff, false);
    EXPECT_FALSE(utils.hasGeoTiffData());
    EXPECT_FALSE(utils.hasGeoreference());
    Position2d corners[4];
    EXPECT_FALSE(utils.getCorners(corners));
    double x, y;
    utils.getPixelSize(x, y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(utils.getRotation(), 0.0);
    EXPECT_FALSE(utils.isXMirrored());
    EXPECT_FALSE(utils.isYFlipped());
    TIFFClose(tiff);
    auto correlation = readCorrelation(path);
    // readCorrelation returns an object here, which reports itself invalid.
    EXPECT_FALSE(correlation->isValid());
}

// A negative x scale marks the image as mirrored but not flipped.
TEST(GeoTiffUtils, NegativeScaleXIsMirrored) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("mirror.tif");
    writeFixture(path, scaled({-2, 2, 0}, {0, 0, 0, 1000, 5000, 0}));
    TIFF* tiff = openTiff(path, "r");
    GeoTIFFUtils utils(tiff, false);
    EXPECT_TRUE(utils.isXMirrored());
    EXPECT_FALSE(utils.isYFlipped());
    TIFFClose(tiff);
}

// A tie point tag whose count claims far more values than the file holds.
TEST(GeoTiffUtils, HugeTiepointCountIsIgnored) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("huge.tif");
    writeFixture(path, scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0}));
    // Patches the written bytes directly. The 'I' check confirms a little-endian file, so the
    // reads below assemble values low byte first.
    std::vector<uint8_t> bytes = vextest::readFile(path);
    ASSERT_EQ(bytes[0], 'I');
    const auto u16 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The offset of the first directory sits at byte 4. The directory starts with a 2-byte entry
    // count, followed by 12-byte entries.
    const size_t ifd = u32(4);
    bool patched = false;
    for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
        // Each entry holds the tag (2 bytes), the type (2), the count (4) and the value or offset
        // (4), so the count starts at entry + 4.
        const size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == Imra::GeoTiffTags::kTiepoints) {
            // 0x40000002 = 1,073,741,826 = 6 * 178,956,971, so the count still holds whole tie
            // points and only its size is out of reach.
            const uint32_t huge = 0x40000002;  // a multiple of 6
            for (int b = 0; b < 4; ++b)
                bytes[entry + 4 + b] = uint8_t(huge >> (8 * b));
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    vextest::writeFile(path, bytes.data(), bytes.size());
    TIFF* tiff = openTiff(path, "r");
    ASSERT_NE(tiff, nullptr);
    GeoTIFFUtils utils(tiff, false);
    EXPECT_FALSE(utils.hasGeoreference());
    TIFFClose(tiff);
}

// A file opened while libtiff does not know the GeoTIFF tags has them as
// anonymous tags, which libgeotiff cannot read: no GeoTIFF data.
TEST(GeoTiffUtils, HandleWithoutGeoTiffTagsShowsNoData) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("geo.tif");
    writeFixture(path, scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0}));
    // TIFFSetTagExtender returns the extender it replaces. Setting null opens this file without
    // the GeoTIFF tags, and nulling the warning handler keeps libtiff quiet about the unknown
    // tags.
    const TIFFExtendProc registered = TIFFSetTagExtender(nullptr);
    TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    // Both are restored right after the open, so later opens in the same process get the GeoTIFF
    // tags again.
    TIFFSetTagExtender(registered);
    TIFFSetWarningHandler(warnings);
    ASSERT_NE(tiff, nullptr);
    GeoTIFFUtils utils(tiff, false);
    EXPECT_FALSE(utils.hasGeoTiffData());
    EXPECT_FALSE(utils.hasGeoreference());
    // The correlation on the same handle also finds nothing to read.
    GeoTiffCorrelation correlation(tiff, false);
    EXPECT_FALSE(correlation.isValid());
    TIFFClose(tiff);
}

// A handle being written whose size is not set yet has no georeference.
TEST(GeoTiffUtils, ZeroSizeHasNoGeoreference) {
    // No width or height is set on this handle, only the GeoTIFF tags. So there is GeoTIFF data,
    // but a size of zero stops the georeference.
    vextest::ScratchDir dir;
    TIFF* tiff = openTiff(dir.file("empty.tif"), "w");
    const double scale[3] = {2, 2, 0};
    const double tiepoint[6] = {0, 0, 0, 1000, 5000, 0};
    TIFFSetField(tiff, Imra::GeoTiffTags::kPixelScale, 3, scale);
    TIFFSetField(tiff, Imra::GeoTiffTags::kTiepoints, 6, tiepoint);
    // The header is 1, 1, 0 with one key, followed by key 1024 with location 0, count 1 and value
    // 1.
    const uint16_t directory[8] = {1, 1, 0, 1, 1024, 0, 1, 1};
    TIFFSetField(tiff, Imra::GeoTiffTags::kKeyDirectory, 8, directory);
    GeoTIFFUtils utils(tiff, false);
    EXPECT_TRUE(utils.hasGeoTiffData());
    EXPECT_FALSE(utils.hasGeoreference());
    TIFFClose(tiff);
}

// One case of keys. code 0 means no code is expected, and a null systemName means no name is
// expected.
struct KeyCase {
    const char* name;
    std::map<uint16_t, uint16_t> keys;
    bool unitsKnown;
    int32_t units;
    int32_t code;
    const char* systemName;  // null: no name
};

class GeoTiffKeysRead : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GeoTiffKeysRead, GiveUnitsCodeAndName) {
    const KeyCase& c = GetParam();
    vextest::ScratchDir dir;
    const std::string path = dir.file("keys.tif");
    GeoFixture f = scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0});
    f.keys = c.keys;
    writeFixture(path, f);
    TIFF* tiff = openTiff(path, "r");
    GeoTIFFUtils utils(tiff, false);
    // Starting at -1 makes an unset value visible.
    int32_t units = -1;
    EXPECT_EQ(utils.getLinearUnits(units), c.unitsKnown);
    if (c.unitsKnown) {
        EXPECT_EQ(units, c.units);
    }
    int32_t code = -1;
    // code is compared even when the call fails. NoModelType expects 0 over the -1 it starts at,
    // so a failing call sets code to 0.
    EXPECT_EQ(utils.getCoordinateSystemCode(code), c.code != 0);
    EXPECT_EQ(code, c.code);
    Imra::StringBuffer name;
    EXPECT_EQ(utils.getCoordinateSystemName(name), c.systemName != nullptr);
    if (c.systemName != nullptr) {
        EXPECT_EQ(Imra::textOf(name), c.systemName);
    }
    TIFFClose(tiff);
}

// UtmMetres has no units key and still gets 3 from the system. GeogUnitsKeyFirst holds 2052 = 9002
// and 3076 = 9001 and gets 6, so the value of 2052 wins. NoModelType knows its units but gives no
// code or name.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeoTiffKeysRead,
    ::testing::Values(KeyCase{"UtmMetresFromDefinition", utmKeys(), true, 3, 32610, "WGS 84 / UTM zone 10N"},
                      KeyCase{"ProjectedFeetKey", {{1024, 1}, {3072, 32610}, {3076, 9003}}, true, 6, 32610,
                              "WGS 84 / UTM zone 10N"},
                      KeyCase{"GeogUnitsKeyFirst", {{1024, 1}, {2052, 9002}, {3072, 32610}, {3076, 9001}}, true, 6,
                              32610, "WGS 84 / UTM zone 10N"},
                      KeyCase{"OtherUnitIsZero", {{1024, 1}, {3072, 32610}, {3076, 9036}}, true, 0, 32610,
                              "WGS 84 / UTM zone 10N"},
                      KeyCase{"Geographic", {{1024, 2}, {2048, 4326}}, true, 0, 4326, "WGS 84"},
                      KeyCase{"NoModelType", {{3072, 32610}}, true, 3, 0, nullptr}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Key 1025 with value 2 comes back as raster type 2, and 4099 with 9002 comes back as vertical
// units 6 through the same table as UnitsTables. The reference text comes from the system code
// rather than the citation.
TEST(GeoTiffUtils, ReadsRasterTypeVerticalKeysAndCitation) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("keys.tif");
    GeoFixture f = scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0});
    f.keys = {{1024, 1}, {1025, 2}, {3072, 32610}, {4096, 5703}, {4099, 9002}};
    f.citation = "Survey of 1987";
    writeFixture(path, f);
    auto correlation = readCorrelation(path);
    ASSERT_TRUE(correlation->isValid());
    int32_t value = 0;
    correlation->getRasterType(value);
    EXPECT_EQ(value, 2);
    correlation->getVerticalSystemCode(value);
    EXPECT_EQ(value, 5703);
    correlation->getVerticalUnitsCode(value);
    EXPECT_EQ(value, 6);
    Imra::StringBuffer text;
    correlation->getCitation(text);
    EXPECT_EQ(Imra::textOf(text), "Survey of 1987");
    EXPECT_TRUE(correlation->hasReferenceText());
    correlation->getReferenceText(text);
    EXPECT_EQ(Imra::textOf(text), "WGS 84 / UTM zone 10N");
    // The clone must still be a GeoTiffCorrelation and keep the geometry and the reference text.
    // Its lower right is the NorthUp corner (1200, 4900).
    std::unique_ptr<Imra::FormatCodecPropertyInterface> copy(correlation->clone());
    auto* geo = dynamic_cast<GeoTiffCorrelation*>(copy.get());
    ASSERT_NE(geo, nullptr);
    Position2d corner;
    geo->getLowerRight(corner);
    expectPoint(corner, 1200, 4900, "copied corner");
    geo->getReferenceText(text);
    EXPECT_EQ(Imra::textOf(text), "WGS 84 / UTM zone 10N");
}

TEST(GeoTiffUtils, UnitsTables) {
    // Reading maps 9001 to 3, the foot units 9002, 9003 and 9006 to 6, and 9007 and 9036 to 0.
    // Code 0 fails.
    const std::pair<int, int32_t> reading[] = {{9001, 3}, {9002, 6}, {9003, 6}, {9006, 6}, {9007, 0}, {9036, 0}};
    for (const auto& [geoTiff, units] : reading) {
        int32_t code = -1;
        EXPECT_TRUE(Imra::unitsCodeFromGeoTiff(geoTiff, code));
        EXPECT_EQ(code, units) << geoTiff;
    }
    int32_t code = -1;
    EXPECT_FALSE(Imra::unitsCodeFromGeoTiff(0, code));
    // Writing is not the inverse of reading: 6 always becomes 9002, 0 becomes 32767, and 4 gives
    // 0.
    const std::pair<int32_t, int> writing[] = {{3, 9001}, {6, 9002}, {0, 32767}, {4, 0}};
    for (const auto& [units, geoTiff] : writing)
        EXPECT_EQ(Imra::geoTiffUnitFromUnitsCode(units), geoTiff) << units;
}

// ---------------------------------------------------------------------------
// Writing back.

struct Written {
    // The defaults describe the NorthUp picture: origin (1000, 4900) at the lower left, with 50
    // rows of 2 above it.
    int32_t unitsCode = 3;
    int32_t systemCode = 32610;
    double originX = 1000, originY = 4900;
    double pixelX = 2, pixelY = 2;
    double rotation = 0;
    uint32_t width = 100, height = 50;
};

// A new file with CORRELATION's values written into it through writeTo.
void writeWithCorrelation(const std::string& path, const Written& w) {
    // The size and layout are set before the correlation so that writeTo can use them. writeTo
    // runs before the rows, so the tags precede the first scanline.
    TIFF* tiff = openTiff(path, "w");
    ASSERT_NE(tiff, nullptr);
    writeGray(tiff, w.width, w.height);
    // The true argument builds the correlation for writing; the setters below fill it before
    // writeTo.
    GeoTiffCorrelation correlation(tiff, true);
    EXPECT_TRUE(correlation.isValid());
    correlation.setOrigin(w.originX, w.originY, 0);
    correlation.setPixelSize(Imra::Vector2d(w.pixelX, w.pixelY));
    correlation.setRotation(w.rotation);
    correlation.setUnitsCode(w.unitsCode);
    correlation.setCoordinateSystemCode(w.systemCode);
    EXPECT_TRUE(correlation.writeTo(tiff));
    writeRows(tiff, w.width, w.height);
    TIFFClose(tiff);
}

// gdalinfo's geotransform (x0, a, b, y0, d, e) and its CRS name.
struct GdalInfo {
    // Holds the six values in gdalinfo's order, plus the name gdalinfo gives the CRS.
    std::vector<double> transform;
    std::string crsName;
};

GdalInfo gdalInfo(const std::string& path) {
    // The script prints the geotransform on one line using repr, so the doubles keep full
    // precision. On the second line it prints the text inside the WKT's first pair of double
    // quotes, or an empty line when there is no WKT.
    const char* script =
        "import json,subprocess,sys\n"
        "d=json.loads(subprocess.run(['gdalinfo','-json',sys.argv[1]],capture_output=True,check=True).stdout)\n"
        "print(' '.join(repr(v) for v in d['geoTransform']))\n"
        "w=d.get('coordinateSystem',{}).get('wkt','')\n"
        "print(w.split('\"')[1] if '\"' in w else '')\n";
    const vextest::CommandResult r = vextest::run({vextest::kPython, "-c", script, path});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    GdalInfo info;
    std::istringstream in(r.output);
    std::string line;
    std::getline(in, line);
    std::istringstream numbers(line);
    // Reads numbers until the first one that does not parse, so a missing geotransform leaves the
    // vector empty.
    for (double v; numbers >> v;)
        info.transform.push_back(v);
    std::getline(in, info.crsName);
    return info;
}

// Written{} puts raster (0, 0) at y 4900 + 50 * 2 = 5000. Without rotation, this writes a tie
// point and a scale and leaves the transformation tag out.
TEST(GeoTiffWrite, TiepointAndScaleAsListgeoAndGdalinfoShow) {
    if (!vextest::requireTool("listgeo") || !vextest::requireTool("gdalinfo"))
        return;
    vextest::ScratchDir dir;
    const std::string path = dir.file("written.tif");
    writeWithCorrelation(path, Written{});
    TIFF* tiff = openTiff(path, "r");
    expectNear(readDoubles(tiff, Imra::GeoTiffTags::kTiepoints), {0, 0, 0, 1000, 5000, 0}, "tie point");
    expectNear(readDoubles(tiff, Imra::GeoTiffTags::kPixelScale), {2, 2, 0}, "pixel scale");
    EXPECT_TRUE(readDoubles(tiff, Imra::GeoTiffTags::kTransformation).empty());
    TIFFClose(tiff);

    auto back = readCorrelation(path);
    ASSERT_TRUE(back->isValid());
    double x, y, z;
    back->getOrigin(x, y, z);
    expectPoint(Position2d(x, y), 1000, 4900, "origin read back");
    Imra::Vector2d size;
    back->getPixelSize(size);
    // Exact comparison works here because 2 survives the round trip unchanged.
    EXPECT_EQ(size.x, 2.0);
    EXPECT_EQ(size.y, 2.0);

    const std::string listing = vextest::run({"listgeo", path}).output;
    EXPECT_NE(listing.find("GTModelTypeGeoKey (Short,1): ModelTypeProjected"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_10N"), std::string::npos);
    EXPECT_NE(listing.find("ProjLinearUnitsGeoKey (Short,1): Linear_Meter"), std::string::npos);
    const GdalInfo info = gdalInfo(path);
    // gdalinfo shows the same picture as origin 1000, 5000 with a y step of -2.
    expectNear(info.transform, {1000, 2, 0, 5000, 0, -2}, "gdal geotransform");
    EXPECT_EQ(info.crsName, "WGS 84 / UTM zone 10N");
}

TEST(GeoTiffWrite, RotationWritesTheTransformation) {
    if (!vextest::requireTool("gdalinfo"))
        return;
    vextest::ScratchDir dir;
    const std::string path = dir.file("rotated.tif");
    Written w;
    // Rotating by pi / 2 with unit pixels over 10 x 10 gives x = j - 10 and y = i. Raster (0, 10),
    // the lower left, therefore lands on the origin (0, 0).
    w.rotation = kPi / 2;
    w.pixelX = w.pixelY = 1;
    w.originX = w.originY = 0;
    w.width = w.height = 10;
    writeWithCorrelation(path, w);
    TIFF* tiff = openTiff(path, "r");
    const std::vector<double> m = readDoubles(tiff, Imra::GeoTiffTags::kTransformation);
    expectNear(m, {0, 1, 0, -10, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "transformation");
    // When the transformation tag is written, no tie points are written alongside it.
    EXPECT_TRUE(readDoubles(tiff, Imra::GeoTiffTags::kTiepoints).empty());
    {
        GeoTIFFUtils utils(tiff, false);
        ASSERT_TRUE(utils.hasGeoreference());
        Position2d corners[4];
        ASSERT_TRUE(utils.getCorners(corners));
        expectPoint(corners[2], 0, 0, "raster (0, 10)");
        EXPECT_NEAR(utils.getRotation(), kPi / 2, 1e-12);
    }
    TIFFClose(tiff);
    // This is the same matrix as gdalinfo's geotransform: x0 -10, a 0, b 1, y0 0, d 1, e 0.
    expectNear(gdalInfo(path).transform, {-10, 0, 1, 0, 1, 0}, "gdal geotransform");
}

TEST(GeoTiffWrite, FeetReadAs6AreWrittenAs9002) {
    if (!vextest::requireTool("listgeo"))
        return;
    vextest::ScratchDir dir;
    const std::string source = dir.file("feet.tif");
    GeoFixture f = scaled({2, 2, 0}, {0, 0, 0, 1000, 5000, 0});
    // Key 3076 with value 9003 is read as units 6, and 6 is written back as 9002.
    f.keys = {{1024, 1}, {3072, 26910}, {3076, 9003}};
    writeFixture(source, f);
    auto read = readCorrelation(source);
    int32_t units = 0;
    read->getUnitsCode(units);
    EXPECT_EQ(units, 6);
    const std::string target = dir.file("copy.tif");
    TIFF* tiff = openTiff(target, "w");
    writeGray(tiff, 100, 50);
    EXPECT_TRUE(read->writeTo(tiff));
    writeRows(tiff, 100, 50);
    TIFFClose(tiff);
    const std::string listing = vextest::run({"listgeo", target}).output;
    // The trailing newline makes the match exact, so a longer unit name starting with Linear_Foot
    // does not count.
    EXPECT_NE(listing.find("ProjLinearUnitsGeoKey (Short,1): Linear_Foot\n"), std::string::npos) << listing;
}

struct SystemCase {
    int32_t code;
    const char* modelType;  // listgeo's text, null: no key
    const char* systemKey;
};

// Code 4326 gives a geographic model type and 32610 a projected one. Code 3000 writes neither a
// model type nor a system key, but still puts the units in the geographic units key.
TEST(GeoTiffWrite, CoordinateSystemCodeChoosesModelType) {
    if (!vextest::requireTool("listgeo"))
        return;
    const SystemCase cases[] = {
        {4326, "ModelTypeGeographic", "GeographicTypeGeoKey (Short,1): GCS_WGS_84"},
        {32610, "ModelTypeProjected", "ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_10N"},
        {3000, nullptr, nullptr},
    };
    for (const SystemCase& c : cases) {
        // Each case gets its own scratch directory and file.
        vextest::ScratchDir dir;
        const std::string path = dir.file("system.tif");
        Written w;
        w.systemCode = c.code;
        writeWithCorrelation(path, w);
        const std::string listing = vextest::run({"listgeo", path}).output;
        if (c.modelType == nullptr) {
            EXPECT_EQ(listing.find("GTModelTypeGeoKey"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("GeographicTypeGeoKey"), std::string::npos) << listing;
            EXPECT_EQ(listing.find("ProjectedCSTypeGeoKey"), std::string::npos) << listing;
            EXPECT_NE(listing.find("GeogLinearUnitsGeoKey (Short,1): Linear_Meter"), std::string::npos) << listing;
        } else {
            EXPECT_NE(listing.find(std::string("GTModelTypeGeoKey (Short,1): ") + c.modelType), std::string::npos)
                << c.code << "\n" << listing;
            EXPECT_NE(listing.find(c.systemKey), std::string::npos) << listing;
        }
    }
}

// A correlation made for a file being written finds nothing there, and
// destroying it writes nothing.
TEST(GeoTiffWrite, CorrelationForWritingStartsEmpty) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("empty.tif");
    TIFF* tiff = openTiff(path, "w");
    writeGray(tiff, 10, 10);
    {
        GeoTiffCorrelation correlation(tiff, true);
        EXPECT_TRUE(correlation.isValid());
        EXPECT_FALSE(correlation.hasGeoreference());
    }
    writeRows(tiff, 10, 10);
    TIFFClose(tiff);
    TIFF* back = openTiff(path, "r");
    GeoTIFFUtils utils(back, false);
    EXPECT_FALSE(utils.hasGeoTiffData());
    TIFFClose(back);
}

// ---------------------------------------------------------------------------
// Files the outside tools make, against gdalinfo's reading of them.

// Our reading of PATH against gdalinfo's geotransform: corners, origin,
// pixel size, rotation and flip.
void expectAsGdal(const std::string& path, uint32_t width, uint32_t height, const std::string& crsName) {
    // The expected corners apply gdalinfo's geotransform to the raster corners (0, 0), (w, 0), (0,
    // h) and (w, h).
    const GdalInfo info = gdalInfo(path);
    ASSERT_EQ(info.transform.size(), 6u);
    const std::vector<double>& g = info.transform;
    const auto model = [&](double px, double py) { return Position2d(g[0] + px * g[1] + py * g[2], g[3] + px * g[4] + py * g[5]); };
    const Position2d expected[4] = {model(0, 0), model(width, 0), model(0, height), model(width, height)};
    TIFF* tiff = openTiff(path, "r");
    ASSERT_NE(tiff, nullptr);
    GeoTiffCorrelation correlation(tiff, false);
    GeoTIFFUtils utils(tiff, false);
    ASSERT_TRUE(correlation.isValid()) << path;
    Position2d corners[4];
    correlation.getUpperLeft(corners[0]);
    correlation.getUpperRight(corners[1]);
    correlation.getLowerLeft(corners[2]);
    correlation.getLowerRight(corners[3]);
    for (int i = 0; i < 4; ++i)
        expectPoint(corners[i], expected[i].x, expected[i].y, path + " corner " + std::to_string(i));
    // This equals w * h * (b * d - a * e). North up with a = 2 and e = -2 gives +4wh, not flipped;
    // a = 2 and e = 2 gives -4wh, flipped.
    const double cross = g[4] * g[2] * height * width - g[1] * width * g[5] * height;
    const bool flipped = cross < 0;
    EXPECT_EQ(utils.isYFlipped(), flipped) << path;
    double x, y, z;
    correlation.getOrigin(x, y, z);
    // The origin is the upper left when flipped and the lower left otherwise, matching the read
    // cases.
    expectPoint(Position2d(x, y), flipped ? expected[0].x : expected[2].x, flipped ? expected[0].y : expected[2].y,
                path + " origin");
    Imra::Vector2d size;
    correlation.getPixelSize(size);
    // The pixel sizes are the lengths of the geotransform's two column vectors, so rotation does
    // not change them.
    EXPECT_NEAR(size.x, std::hypot(g[1], g[4]), 1e-9);
    EXPECT_NEAR(size.y, std::hypot(g[2], g[5]), 1e-9);
    double rotation;
    correlation.getRotation(rotation);
    // The rotation is the angle of the raster x axis in model space, moved into 0 to 2 pi. The
    // 270-degree matrix gives atan2(-3, 0) = -pi / 2, which becomes 3 pi / 2.
    double expectedRotation = std::atan2(g[4], g[1]);
    if (expectedRotation < 0)
        expectedRotation += 2 * kPi;
    EXPECT_NEAR(rotation, expectedRotation, 1e-9) << path;
    Imra::StringBuffer name;
    correlation.getReferenceText(name);
    EXPECT_EQ(Imra::textOf(name), crsName);
    TIFFClose(tiff);
}

// Writes a binary PGM with maximum 255; pixel i holds i * 13 truncated to a byte.
std::string makeSource(const vextest::ScratchDir& dir, uint32_t width, uint32_t height) {
    const std::string pgm = dir.file("source.pgm");
    std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (uint32_t i = 0; i < width * height; ++i)
        bytes.push_back(char(i * 13));
    vextest::writeFile(pgm, bytes);
    return pgm;
}

// gdal_translate assigns the CRS and the upper-left and lower-right corners. 8 x 6 pixels over 80
// x 60 metres gives 10-metre pixels in the UTM case.
TEST(GeoTiffTools, GdalTranslateFilesReadAsGdalinfo) {
    if (!vextest::requireTool("gdal_translate") || !vextest::requireTool("gdalinfo"))
        return;
    struct Case {
        const char* srs;
        std::vector<std::string> ullr;
        const char* name;
    };
    const Case cases[] = {
        {"EPSG:32610", {"500000", "4100000", "500080", "4099940"}, "WGS 84 / UTM zone 10N"},
        {"EPSG:4326", {"-123.5", "38.25", "-123.1", "37.95"}, "WGS 84"},
        {"EPSG:2227", {"6000000", "2100000", "6000400", "2099700"}, "NAD83 / California zone 3 (ftUS)"},
    };
    for (const Case& c : cases) {
        vextest::ScratchDir dir;
        const std::string source = makeSource(dir, 8, 6);
        const std::string path = dir.file("gdal.tif");
        std::vector<std::string> argv = {"gdal_translate", "-q", "-a_srs", c.srs, "-a_ullr"};
        argv.insert(argv.end(), c.ullr.begin(), c.ullr.end());
        argv.push_back(source);
        argv.push_back(path);
        const vextest::CommandResult r = vextest::run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        expectAsGdal(path, 8, 6, c.name);
    }
}

// Each matrix is applied by geotifcp to a plain 8 x 6 file without a key directory. The resulting
// file is then read both by this code and by gdalinfo.
TEST(GeoTiffTools, GeotifcpFlippedAndRotatedFilesReadAsGdalinfo) {
    if (!vextest::requireTool("geotifcp") || !vextest::requireTool("gdalinfo"))
        return;
    const std::vector<std::vector<double>> matrices = {
        {2, 0, 0, 1000, 0, 2, 0, 5000, 0, 0, 0, 0, 0, 0, 0, 1},                // y flipped
        {0.5, -kC30, 0, 1000, kC30, 0.5, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 1},     // rotated 60 degrees
        {0, 3, 0, 10, -3, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1},                    // rotated 270 degrees
        {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},                     // rotated 180 degrees
    };
    for (const std::vector<double>& m : matrices) {
        vextest::ScratchDir dir;
        GeoFixture plain;
        plain.width = 8;
        plain.height = 6;
        plain.keyDirectory = false;
        const std::string source = dir.file("plain.tif");
        writeFixture(source, plain);
        std::ostringstream meta;
        // 17 significant digits let cos 30 pass through the text listing without loss.
        meta.precision(17);
        meta << "Geotiff_Information:\n   Version: 1\n   Key_Revision: 1.0\n   Tagged_Information:\n"
             << "      ModelTransformationTag (4,4):\n";
        for (int row = 0; row < 4; ++row)
            meta << "         " << m[4 * row] << " " << m[4 * row + 1] << " " << m[4 * row + 2] << " " << m[4 * row + 3]
                 << "\n";
        meta << "      End_Of_Tags.\n   Keyed_Information:\n"
             << "      GTModelTypeGeoKey (Short,1): ModelTypeProjected\n"
             << "      GTRasterTypeGeoKey (Short,1): RasterPixelIsArea\n"
             << "      ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_10N\n"
             << "      End_Of_Keys.\n   End_Of_Geotiff.\n";
        const std::string metaFile = dir.file("meta.txt");
        vextest::writeFile(metaFile, meta.str());
        const std::string path = dir.file("geo.tif");
        // geotifcp copies the source and adds the tags and keys from the listing given with -g.
        const vextest::CommandResult r = vextest::run({"geotifcp", "-g", metaFile, source, path});
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        expectAsGdal(path, 8, 6, "WGS 84 / UTM zone 10N");
    }
}

}  // namespace
