/*
 * Writes small TIFF files with libtiff through the fixture's helpers, builds the property set of
 * their first directory with buildTiffPropertySet, and checks which properties appear and what
 * values they report. Other cases build properties directly, apply them to a file being written
 * and read the tags back with TIFFGetField. One test patches a written file's bytes so that tag
 * 33535 points at a hand-made private directory, then looks for the correlation property. The last
 * test queries a frame by id and name on a little-endian file and on a big-endian copy made by
 * tiffcp. Every file comes from the fixture's temporary directory.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/TiffProperties.h"
#include "tests/imra/codecs/RasterToolSupport.h"
#include "tests/imra/codecs/TiffTestSupport.h"

using namespace Imra;
using tifftest::TiffFixture;

namespace {

// Loads the codec's string with this id into a StringBuffer and returns its text, so expected
// names are compared with the string table instead of being written out here.
std::string codecText(int32_t id) {
    StringBuffer text;
    loadCodecString(id, text);
    return textOf(text);
}

std::string nameOf(const FormatCodecPropertyInterface& property) { return textOf(property.getName()); }

// Row callback that fills nothing; these tests check only the tags and properties of a file, never
// its pixels.
void noRows(int32_t, std::vector<uint8_t>&) {}

// The property set of the first directory of PATH read with LZW_ALLOWED.
std::unique_ptr<TiffFormatCodecPropertySetIterator> readSet(const std::string& path, bool lzwAllowed) {
    // The set is built while the file is open and used after TIFFClose, so these tests depend on
    // the set keeping its own values. The third argument is false here and true only in the
    // write-set test, whose handle is open for writing.
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr) << path;
    std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildTiffPropertySet(tiff, lzwAllowed, false));
    TIFFClose(tiff);
    return set;
}

// Walks the set in order and returns the first entry of the dynamic type Property, or nullptr. The
// tests use nullptr to show that a property was not offered at all.
template <class Property>
const Property* first(const FormatCodecPropertySetIterator& set) {
    for (int32_t i = 0; i < set.getCount(); ++i)
        if (const auto* p = dynamic_cast<const Property*>(set.entryAt(i)))
            return p;
    return nullptr;
}

// Collects the compression codes in member order, so a test can compare both which codes are
// offered and their order.
std::vector<int32_t> choices(const TiffCompression& compression) {
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < compression.getMemberCount(); ++i)
        codes.push_back(compression.getCompressionCode(i));
    return codes;
}

class TiffPropertiesTest : public TiffFixture {
protected:
    // The counter gives each call a new name (p1.tif, p2.tif, ...), so writing a later file never
    // overwrites one whose set is still being checked.
    std::string write(const tifftest::TagSetter& tags, int32_t height = 4, int32_t width = 8) {
        const std::string path = dir.file("p" + std::to_string(++_files) + ".tif");
        EXPECT_TRUE(tifftest::writeTiff(path, height, width, tags, noRows));
        return path;
    }

private:
    // Incremented before use, so the first path is p1.tif.
    int32_t _files = 0;
};

void gray8(TIFF* tiff) {
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
}

// Four samples with one extra sample; kind says whether that extra sample is associated or
// unassociated alpha.
void rgbWithExtra(TIFF* tiff, uint16_t kind) {
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
}

// The compression choices and selections of directories read.
TEST_F(TiffPropertiesTest, CompressionChoicesAndSelection) {
    // selected is an index into codes, not a code. The LZW gray case selects 5, its last entry.
    // With LZW not allowed that entry is dropped and the index falls back to 0. RGB PackBits,
    // which is not offered for 24 bits, also gets 0.
    struct Case {
        const char* name;
        tifftest::TagSetter tags;
        bool lzw;
        std::vector<int32_t> codes;
        int32_t selected;
    };
    const std::vector<Case> cases = {
        {"1-bit min-is-white G4",
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
         },
         true, {0, 9, 1, 2, 3, 4}, 5},
        {"8-bit gray LZW",
         [](TIFF* t) {
             gray8(t);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
         },
         true, {0, 9, 6, 8, 7, 5}, 5},
        {"8-bit gray LZW, LZW not allowed",
         [](TIFF* t) {
             gray8(t);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
         },
         false, {0, 9, 6, 8, 7}, 0},
        {"RGB deflate 32946",
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE);
         },
         true, {0, 9, 8, 7, 5}, 1},
        {"RGB PackBits is not offered for 24 bits",
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
         },
         true, {0, 9, 8, 7, 5}, 0},
        {"8-bit palette PackBits",
         [](TIFF* t) {
             // Static so that the colormap pointer handed to TIFFSetField stays valid after the
             // lambda returns.
             static uint16_t map[256] = {};
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
             TIFFSetField(t, TIFFTAG_COLORMAP, map, map, map);
             TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
         },
         true, {0, 9, 6, 5}, 2},
        {"16-bit gray",
         [](TIFF* t) {
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
         },
         true, {0, 5}, 0},
    };
    // Each case writes its own file through write and reads it with that case's LZW permission.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto set = readSet(write(c.tags), c.lzw);
        const auto* compression = first<TiffCompression>(*set);
        ASSERT_NE(compression, nullptr);
        EXPECT_EQ(choices(*compression), c.codes);
        EXPECT_EQ(compression->getSelectedIndex(), c.selected);
        EXPECT_EQ(compression->getId(), kCompressionProperty);
        // Besides the choices, every compression property carries the same id and the name from
        // string 14105.
        EXPECT_EQ(nameOf(*compression), codecText(14105));
    }
}

TEST_F(TiffPropertiesTest, DensityTransparencyPhotometricAndFillOrder) {
    // No resolution tags: 1 x 1 per inch.
    auto set = readSet(write(gray8), true);
    const auto* density = first<TiffDensity>(*set);
    ASSERT_NE(density, nullptr);
    // Start values differ from the expected ones, so a getter that writes nothing fails the
    // checks.
    double x = 0;
    double y = 0;
    int32_t unit = -1;
    density->getDensity(x, y);
    density->getUnit(unit);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(unit, FormatCodecDensity::kPerInch);
    EXPECT_EQ(first<TiffTransparency>(*set), nullptr);
    // MINISBLACK selects index 1; the 1-bit MINISWHITE file further down selects 0.
    EXPECT_EQ(first<TiffPhotometricInterpretation>(*set)->getSelectedIndex(), 1);
    // An 8-bit gray directory gets no fill-order property; the 1-bit file further down gets one.
    EXPECT_EQ(first<TiffFillOrder>(*set), nullptr);
    StringBuffer text;
    ASSERT_TRUE(density->getValueText(text));
    // The value text is both densities with two decimals, then the unit name from string 14185.
    EXPECT_EQ(textOf(text), "1.00 x 1.00 " + codecText(14185));

    // Reassigning set destroys the first set, and the density pointer pointed into it, so the new
    // density is fetched again through first.
    set = readSet(write([](TIFF* t) {
                      gray8(t);
                      TIFFSetField(t, TIFFTAG_XRESOLUTION, 118.0);
                      TIFFSetField(t, TIFFTAG_YRESOLUTION, 59.0);
                      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
                  }),
                  true);
    first<TiffDensity>(*set)->getDensity(x, y);
    first<TiffDensity>(*set)->getUnit(unit);
    EXPECT_EQ(x, 118.0);
    EXPECT_EQ(y, 59.0);
    EXPECT_EQ(unit, FormatCodecDensity::kPerCentimetre);

    // Associated alpha is no transparency; unassociated alpha is.
    EXPECT_EQ(first<TiffTransparency>(*readSet(write([](TIFF* t) { rgbWithExtra(t, EXTRASAMPLE_ASSOCALPHA); }), true)),
              nullptr);
    EXPECT_NE(first<TiffTransparency>(*readSet(write([](TIFF* t) { rgbWithExtra(t, EXTRASAMPLE_UNASSALPHA); }), true)),
              nullptr);

    set = readSet(write([](TIFF* t) {
                      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
                      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
                  }),
                  true);
    EXPECT_EQ(first<TiffPhotometricInterpretation>(*set)->getSelectedIndex(), 0);
    ASSERT_NE(first<TiffFillOrder>(*set), nullptr);
    EXPECT_EQ(first<TiffFillOrder>(*set)->getSelectedIndex(), 0);
    // A file never yields a gray response curve, even at 1 bit.
    EXPECT_EQ(first<TiffGrayResponseCurve>(*set), nullptr);
}

TEST_F(TiffPropertiesTest, TextsRangesFormatsPagesAndAssociation) {
    const std::string path = write([](TIFF* t) {
        gray8(t);
        TIFFSetField(t, TIFFTAG_ARTIST, "A. Painter");
        TIFFSetField(t, TIFFTAG_SOFTWARE, "ours");
        TIFFSetField(t, TIFFTAG_MINSAMPLEVALUE, 3);
        TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, 200);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_DOCUMENTNAME, "manual");
        TIFFSetField(t, TIFFTAG_PAGENUMBER, 2, 9);
        TIFFSetField(t, TIFFTAG_XPOSITION, 1.5);
    });
    const auto set = readSet(path, true);
    std::vector<int32_t> textTypes;
    // Keeps set order. Only Artist and Software appear as texts; the document name shows up in the
    // page information property instead.
    for (int32_t i = 0; i < set->getCount(); ++i)
        if (const auto* text = dynamic_cast<const TiffText*>(set->entryAt(i)))
            textTypes.push_back(text->getTiffPropertyType());
    EXPECT_EQ(textTypes, (std::vector<int32_t>{kTiffArtist, kTiffSoftware}));
    StringBuffer value;
    // Artist comes first in the set, so first<TiffText> is the artist text.
    first<TiffText>(*set)->getValue(value);
    EXPECT_EQ(textOf(value), "A. Painter");

    int32_t minimum = 0;
    int32_t maximum = 0;
    first<TiffSampleRange>(*set)->getRange(minimum, maximum);
    EXPECT_EQ(minimum, 3);
    EXPECT_EQ(maximum, 200);
    ASSERT_TRUE(first<TiffSampleRange>(*set)->getValueText(value));
    // The range text is built from both bounds, here 3 and 200.
    EXPECT_EQ(textOf(value), "Samples from 3 to 200");
    EXPECT_EQ(first<TiffSampleFormatProperty>(*set)->getSampleFormat(), FormatCodecSampleFormatProperty::kSigned);

    const auto* association = first<TiffAssociation>(*set);
    EXPECT_EQ(association->getAssociationType(), TiffAssociation::kPage);
    const auto* page = first<TiffPageInformation>(*set);
    ASSERT_NE(page, nullptr);
    StringBuffer name;
    EXPECT_TRUE(page->getDocumentName(name));
    EXPECT_EQ(textOf(name), "manual");
    // No PAGENAME tag was written, so the page name getter reports false while the document name
    // getter succeeds.
    EXPECT_FALSE(page->getPageName(name));
    int32_t number = 0;
    EXPECT_TRUE(page->getPageNumber(number));
    EXPECT_EQ(number, 2);
    double px = 0;
    double py = 0;
    // Only XPOSITION was set, so only px is checked.
    EXPECT_TRUE(page->getPositions(px, py));
    EXPECT_EQ(px, 1.5);

    // libtiff keeps no gray response tags: the curve is never read.
    EXPECT_EQ(first<TiffGrayResponseCurve>(*set), nullptr);
    const uint16_t entries[3] = {1, 2, 30};
    // Built directly, since a file read never produces one. With these arguments the third entry,
    // 30, reads back as 0.03, that is 30 / 1000.
    const TiffGrayResponseCurve curve(3, entries, 1000);
    EXPECT_EQ(curve.getUnitCode(), 3);
    std::vector<float> values(3);
    curve.getValues(values.data());
    EXPECT_FLOAT_EQ(values[2], 0.03F);
    const std::unique_ptr<FormatCodecPropertyInterface> copy(curve.clone());
    // The static_cast relies on clone returning a TiffGrayResponseCurve; the copy keeps all three
    // entries.
    EXPECT_EQ(static_cast<TiffGrayResponseCurve*>(copy.get())->getEntryCount(), 3);

    // No page tags, no page property; absent sample format reads as unsigned.
    const auto plain = readSet(write(gray8), true);
    EXPECT_EQ(first<TiffPageInformation>(*plain), nullptr);
    EXPECT_EQ(first<TiffSampleFormatProperty>(*plain)->getSampleFormat(), FormatCodecSampleFormatProperty::kUnsigned);
    // No SUBFILETYPE tag reads as no association.
    EXPECT_EQ(first<TiffAssociation>(*plain)->getAssociationType(), TiffAssociation::kNone);
}

// What a directory being written is offered: organisation by depth and
// width, texts with their defaults, no association.
TEST_F(TiffPropertiesTest, WriteSetsProposeStripsAndTiles) {
    // bits of 24 stands for three 8-bit RGB samples. rows and tile hold the proposed rows per
    // strip and square tile edge; tile is -1 when strips are proposed.
    struct Case {
        int32_t bits;
        uint32_t width;
        uint32_t height;
        int32_t organization;
        int32_t rows;
        int32_t tile;
    };
    const Case cases[] = {
        {16, 100, 1000, FormatCodecDataOrganization::kStrips, 81, -1},
        {16, 100, 100, FormatCodecDataOrganization::kStrips, 1, -1},
        {24, 1000, 100, FormatCodecDataOrganization::kTiles, 5, 128},
        {24, 1000, 10, FormatCodecDataOrganization::kTiles, 1, 128},
        {1, 10, 100, FormatCodecDataOrganization::kTiles, 1, 512},
        {8, 64, 1000, FormatCodecDataOrganization::kTiles, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
        // Every case reuses one path, so the file from the last case is removed first.
        const std::string path = dir.file("w.tif");
        ::unlink(path.c_str());
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, c.height);
        // Only size, depth and photometric are set, so the proposals come from depth and
        // dimensions alone.
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, c.bits == 24 ? 8 : c.bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, c.bits == 24 ? 3 : 1);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, c.bits == 24 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        // The second argument is false, so LZW is not allowed; true builds the set offered for
        // writing.
        const std::unique_ptr<TiffFormatCodecPropertySetIterator> set(buildTiffPropertySet(tiff, false, true));
        TIFFClose(tiff);
        const auto* organization = first<TiffDataOrganization>(*set);
        ASSERT_NE(organization, nullptr);
        EXPECT_EQ(organization->getOrganization(), c.organization);
        int32_t rows = 0;
        organization->getRowsPerStrip(rows);
        EXPECT_EQ(rows, c.rows);
        // The proposed rows are also the default, so a caller that changes them can restore the
        // value.
        EXPECT_EQ(organization->getDefaultRowsPerStrip(), c.rows);
        int32_t width = 0;
        int32_t length = 0;
        organization->getTileSize(width, length);
        EXPECT_EQ(width, c.tile);
        EXPECT_EQ(length, c.tile);
        EXPECT_EQ(first<TiffAssociation>(*set)->getAssociationType(), TiffAssociation::kNone);
        EXPECT_EQ(first<TiffPageInformation>(*set), nullptr);
        int32_t texts = 0;
        for (int32_t i = 0; i < set->getCount(); ++i)
            texts += dynamic_cast<const TiffText*>(set->entryAt(i)) != nullptr;
        // Eight texts are offered for writing whatever the directory holds.
        EXPECT_EQ(texts, 8);
        // Transparency is offered only for the 24-bit RGB cases.
        EXPECT_EQ(first<TiffTransparency>(*set) != nullptr, c.bits == 24);
    }
    // A text made for writing without one holds its default.
    StringBuffer value;
    // A text built with only its type holds the default from string 14169.
    TiffText(kTiffSoftware).getValue(value);
    EXPECT_EQ(textOf(value), codecText(14169));
}

TEST_F(TiffPropertiesTest, OrganisationSettersAndTexts) {
    TiffDataOrganization sixteen(16, FormatCodecDataOrganization::kStrips);
    // A 16-bit organisation refuses tiles but accepts a single strip.
    EXPECT_FALSE(sixteen.setOrganization(FormatCodecDataOrganization::kTiles));
    EXPECT_TRUE(sixteen.setOrganization(TiffDataOrganization::kSingleStrip));
    TiffDataOrganization tiles(8, FormatCodecDataOrganization::kTiles);
    // 40 is refused and 0 is refused. 48 x 16 is accepted, but the width is used for both edges,
    // so it reads back as 48 x 48.
    EXPECT_FALSE(tiles.setTileSize(40, 40));
    EXPECT_FALSE(tiles.setTileSize(0, 0));
    EXPECT_TRUE(tiles.setTileSize(48, 16));
    int32_t width = 0;
    int32_t length = 0;
    tiles.getTileSize(width, length);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(length, 48);
    // An organisation built from these three arguments refuses a tile size that the two-argument
    // tiled one would accept.
    EXPECT_FALSE(TiffDataOrganization(8, 1, 1).setTileSize(16, 16));
    StringBuffer text;
    ASSERT_TRUE(tiles.getValueText(text));
    EXPECT_EQ(textOf(text), "Tiles of 48 x 48 pixels");
    // Organisation code 7 has no value text, so getValueText returns false.
    EXPECT_FALSE(TiffDataOrganization(8, 7).getValueText(text));
    ASSERT_TRUE(TiffAssociation(TiffAssociation::kMask).getValueText(text));
    // The mask association's text names frame 0.
    EXPECT_EQ(textOf(text), "Transparency mask of frame 0");
}

// Each property's tags, set on a file being written and read back.
TEST_F(TiffPropertiesTest, ApplyToTiffSetsTheTags) {
    TiffCompression lzw(8, kTiffLzw, true, true, true);
    TiffDataOrganization tiles(8, FormatCodecDataOrganization::kTiles);
    tiles.setTileSize(32, 32);
    TiffDensity density(300.0, 150.0, FormatCodecDensity::kPerCentimetre);
    TiffAssociation reduced(TiffAssociation::kReducedResolution);
    TiffPhotometricInterpretation photometric(0);
    TiffFillOrder fill(1);
    const uint16_t entries[3] = {5, 6, 7};
    TiffGrayResponseCurve curve(3, entries, 10000);
    TiffText artist(kTiffArtist, "someone");
    TiffSampleRange range(1, 254);
    TiffSampleFormatProperty format(FormatCodecSampleFormatProperty::kSigned);
    TiffPrivateTag privateTag(40001, TIFF_LONG);
    const uint32_t values[2] = {7, 70000};
    privateTag.setValue(values, 2);

    const std::string path = dir.file("applied.tif");
    // All the properties are applied in the tag callback, before writeTiff writes any rows, so
    // their tags end up in the directory that is read back below.
    ASSERT_TRUE(tifftest::writeTiff(path, 64, 64, [&](TIFF* t) {
        gray8(t);
        EXPECT_TRUE(lzw.applyToTiff(t));
        EXPECT_TRUE(tiles.applyToTiff(t));
        EXPECT_TRUE(density.applyToTiff(t));
        EXPECT_TRUE(reduced.applyToTiff(t));
        EXPECT_TRUE(photometric.applyToTiff(t));
        EXPECT_TRUE(fill.applyToTiff(t));
        // libtiff refuses the gray response tags.
        EXPECT_FALSE(curve.applyToTiff(t));
        EXPECT_TRUE(artist.applyToTiff(t));
        EXPECT_TRUE(range.applyToTiff(t));
        EXPECT_TRUE(format.applyToTiff(t));
        // The private tag's apply returns false here, yet the tag with both of its values is read
        // back after writing.
        EXPECT_FALSE(privateTag.applyToTiff(t));
        // Page association, page information, byte order text, an empty curve and a compression
        // type all refuse to apply.
        EXPECT_FALSE(TiffAssociation(TiffAssociation::kPage).applyToTiff(t));
        EXPECT_FALSE(TiffPageInformation().applyToTiff(t));
        EXPECT_FALSE(TiffText(kTiffByteOrder).applyToTiff(t));
        EXPECT_FALSE(TiffGrayResponseCurve().applyToTiff(t));
        EXPECT_FALSE(TiffCompressionType(kTiffLzw).applyToTiff(t));
    }, noRows));

    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    float f = 0;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &u16) && u16 == COMPRESSION_LZW);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &u32) && u32 == 32);
    // libtiff returns XRESOLUTION as a float, and 300 is exact in float, so == is used.
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &f) && f == 300.0F);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &u16) && u16 == RESUNIT_CENTIMETER);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &u32) && u32 == FILETYPE_REDUCEDIMAGE);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &u16) && u16 == PHOTOMETRIC_MINISWHITE);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_FILLORDER, &u16) && u16 == FILLORDER_LSB2MSB);
    const char* text = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ARTIST, &text) && std::string(text) == "someone");
    // Only the maximum bound is checked; 254 is the value given to range.
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAXSAMPLEVALUE, &u16) && u16 == 254);
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &u16) && u16 == SAMPLEFORMAT_INT);
    // The private tag has to be read before TIFFClose, while the handle is still valid.
    const std::unique_ptr<TiffPrivateTag> back(readTiffPrivateTag(tiff, 40001));
    TIFFClose(tiff);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getFieldType(), TIFF_LONG);
    EXPECT_EQ(back->getValueCount(), 2);
    uint32_t read[2] = {};
    back->getValue(read);
    EXPECT_EQ(read[1], 70000u);

    // Transparency turns three samples into four, the fourth alpha.
    const std::string rgba = dir.file("alpha.tif");
    ASSERT_TRUE(tifftest::writeTiff(rgba, 2, 2, [](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        EXPECT_TRUE(TiffTransparency().applyToTiff(t));
    }, noRows));
    tiff = TIFFOpen(rgba.c_str(), "r");
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    // TIFFGetField returns the count and a pointer to the kinds, which is read before TIFFClose.
    EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1 &&
                kinds[0] == EXTRASAMPLE_UNASSALPHA);
    TIFFClose(tiff);
}

TEST_F(TiffPropertiesTest, PrivateTagNamesAndSizes) {
    // The parsing cases. "#00042" gives 42, but "#335" (too few digits), "#00000" (zero), "#99999"
    // (above 16 bits) and "#3353x" give 0. "#335351" gives 33535, so only five digits are read.
    // The right prefix under ANSI encoding, and a space in place of "#", also give 0.
    const struct {
        const char* name;
        int32_t encoding;
        uint32_t tag;
    } names[] = {
        {"$TIFF_Private_Tag#33535", StringBuffer::kAscii, 33535},
        {"$TIFF_Private_Tag#00042", StringBuffer::kAscii, 42},
        {"$TIFF_Private_Tag#335", StringBuffer::kAscii, 0},
        {"$TIFF_Private_Tag#00000", StringBuffer::kAscii, 0},
        {"$TIFF_Private_Tag#99999", StringBuffer::kAscii, 0},
        {"$TIFF_Private_Tag#3353x", StringBuffer::kAscii, 0},
        {"$TIFF_Private_Tag#335351", StringBuffer::kAscii, 33535},
        {"$TIFF_Private_Tag#33535", StringBuffer::kAnsi, 0},
        {"$TIFF_Private_Tag 33535", StringBuffer::kAscii, 0},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // The length counts the terminating zero.
        const StringBuffer name(static_cast<int32_t>(std::strlen(n.name) + 1), n.name, n.encoding);
        EXPECT_EQ(privateTagOfName(name), n.tag);
    }
    StringBuffer made;
    // A name made by the fixture's codec has to parse back to the same tag number.
    codec.getPrivateTagName(33535, made);
    EXPECT_EQ(privateTagOfName(made), 33535u);

    const struct {
        int32_t type;
        int32_t bytes;
    } sizes[] = {{TIFF_BYTE, 3}, {TIFF_ASCII, 3}, {TIFF_SHORT, 6}, {TIFF_LONG, 12}, {TIFF_RATIONAL, 12},
                 {TIFF_DOUBLE, 24}, {TIFF_SSHORT, 6}, {TIFF_FLOAT, 12}, {13, 0}};
    // 24 bytes are enough for the largest case, three doubles.
    const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    for (const auto& s : sizes) {
        TiffPrivateTag tag(40000, s.type);
        tag.setValue(bytes, 3);
        EXPECT_EQ(tag.getValueSize(), s.bytes) << "type " << s.type;
        const std::unique_ptr<FormatCodecPropertyInterface> copy(tag.clone());
        EXPECT_EQ(static_cast<TiffPrivateTag*>(copy.get())->getValueSize(), s.bytes);
        // A clone keeps both the value size and the private-tag property type.
        EXPECT_EQ(static_cast<TiffPrivateTag*>(copy.get())->getTiffPropertyType(), kTiffPrivateTagNumber);
    }
}

// A file with private tag 33535 pointing at a private directory.
std::vector<uint8_t> withPrivateDirectory(const std::vector<uint8_t>& tiff, const std::vector<uint16_t>& tags,
                                          const double d[4], size_t recordStart) {
    // Builds a directory of the given tags at the end of the file. Each entry has type 7 and a
    // count of 264, pointing at its own 264-byte record. Each record gets the four doubles d, at
    // byte 8 for tag 14 and at recordStart for every other tag. The file's tag 33535 entry is then
    // pointed at this directory.
    std::vector<uint8_t> out = tiff;
    // Pad to a four-byte boundary so that the directory starts word-aligned.
    while (out.size() % 4 != 0)
        out.push_back(0);
    const size_t directory = out.size();
    // The records follow the count and the 12-byte entries. With two tags at aligned end D, the
    // records start at D + 26 and the file grows to D + 26 + 528.
    const size_t records = directory + 2 + 12 * tags.size();
    out.resize(records + 264 * tags.size(), 0);
    putLe16(&out[directory], static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        uint8_t* entry = &out[directory + 2 + 12 * i];
        putLe16(entry, tags[i]);
        putLe16(entry + 2, 7);
        putLe32(entry + 4, 264);
        putLe32(entry + 8, static_cast<uint32_t>(records + 264 * i));
        for (int k = 0; k < 4; ++k)
            putLeDouble(&out[records + 264 * i + (tags[i] == 14 ? 8 : recordStart) + 8 * k], d[k]);
    }
    // Point the tag (the last entry of the first directory, of value 1) at it.
    const uint32_t ifd = le32(&out[4]);
    const uint16_t count = le16(&out[ifd]);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = &out[ifd + 2 + 12 * i];
        if (le16(entry) == 33535)
            putLe32(entry + 8, static_cast<uint32_t>(directory));
    }
    return out;
}

TEST_F(TiffPropertiesTest, EmbeddedGeoreferenceFromTag33535) {
    const std::string base = dir.file("qvo-base.tif");
    ASSERT_TRUE(tifftest::writeTiff(base, 4, 8, [](TIFF* t) {
        gray8(t);
        // Registering the field lets libtiff write tag 33535 as one LONG; the value 1 is a
        // placeholder that is patched later.
        static const TIFFFieldInfo info[] = {{33535, 1, 1, TIFF_LONG, FIELD_CUSTOM, 1, 0, const_cast<char*>("Qvo")}};
        TIFFMergeFieldInfo(t, info, 1);
        TIFFSetField(t, 33535, 1u);
    }, noRows));
    const std::vector<uint8_t> bytes = vextest::readFile(base);
    // The last value is replaced per case. With 4.0 the pixel size reads 0.25; with 0 or NaN no
    // correlation is produced.
    const double d[4] = {1000.5, 2000.25, 2.0, 4.0};
    struct Case {
        const char* name;
        std::vector<uint16_t> tags;
        double d3;
        bool found;
    };
    const Case cases[] = {
        {"tag 18", {18}, 4.0, true},
        {"tag 14 after another", {3, 14}, 4.0, true},
        {"no known record", {3, 5}, 4.0, false},
        {"pixel size of 0", {18}, 0.0, false},
        {"pixel size not finite", {18}, NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double values[4] = {d[0], d[1], d[2], c.d3};
        const std::string path = dir.file("qvo.tif");
        ::unlink(path.c_str());
        // recordStart of 0 places the doubles at the start of each record, except for tag 14,
        // whose doubles go at byte 8.
        const auto file = withPrivateDirectory(bytes, c.tags, values, 0);
        vextest::writeFile(path, file.data(), file.size());
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        // The caller owns the returned property, so it is held in a unique_ptr.
        const std::unique_ptr<FormatCodecPropertyInterface> property(frame->getPropertyById(kCorrelationProperty));
        const auto* correlation = dynamic_cast<const TiffQvoCorrelation*>(property.get());
        ASSERT_EQ(correlation != nullptr, c.found);
        // Cases without a correlation stop after checking that none was found.
        if (!correlation)
            continue;
        double x = 0;
        double y = 0;
        // z starts at 1, so the expected 0 shows that getOrigin wrote it.
        double z = 1;
        correlation->getOrigin(x, y, z);
        EXPECT_EQ(x, 1000.5);
        EXPECT_EQ(y, 2000.25);
        EXPECT_EQ(z, 0.0);
        Vector2d size;
        correlation->getPixelSize(size);
        EXPECT_EQ(size.x, 0.25);
        int32_t units = 0;
        correlation->getUnitsCode(units);
        EXPECT_EQ(units, 5);
        EXPECT_TRUE(correlation->isValid());
        EXPECT_EQ(nameOf(*correlation), codecText(14199));
        // The tag itself, by its private name.
        StringBuffer name;
        codec.getPrivateTagName(33535, name);
        // Whether or not a correlation is derived, tag 33535 is still there as a private tag under
        // its private name, with its LONG type.
        const std::unique_ptr<FormatCodecPropertyInterface> tag(frame->getPropertyByName(name));
        ASSERT_NE(dynamic_cast<TiffPrivateTag*>(tag.get()), nullptr);
        EXPECT_EQ(static_cast<TiffPrivateTag*>(tag.get())->getFieldType(), TIFF_LONG);
    }
    // A directory offset past the end of the file, or entries cut off.
    std::vector<uint8_t> cut = withPrivateDirectory(bytes, {18}, d, 0);
    // Cutting 100 bytes leaves the record's 264 declared bytes running past the end of the file,
    // even though the four doubles at its start remain, and no correlation is produced.
    cut.resize(cut.size() - 100);
    const std::string path = dir.file("cut.tif");
    vextest::writeFile(path, cut.data(), cut.size());
    auto frame = frameOf(path);
    ASSERT_NE(frame, nullptr);
    const std::unique_ptr<FormatCodecPropertyInterface> none(frame->getPropertyById(kCorrelationProperty));
    EXPECT_EQ(none, nullptr);
}

// The frame's own set: the directory's properties, then the byte order.
TEST_F(TiffPropertiesTest, FrameSetsAndLookups) {
    // The big-endian copy needs the tiffcp tool.
    ASSERT_TRUE(vextest::requireTool("tiffcp"));
    const std::string little = write([](TIFF* t) {
        gray8(t);
        TIFFSetField(t, TIFFTAG_MAKE, "scanner");
    });
    const std::string big = dir.file("big.tif");
    // -B makes tiffcp write the copy big-endian.
    rastertool::runTool({"tiffcp", "-B", little, big});
    // The byte order text is string 14174 for the little-endian file and 14173 for the big-endian
    // copy.
    for (const auto& [path, orderText] : {std::pair{little, 14174}, std::pair{big, 14173}}) {
        auto frame = frameOf(path);
        ASSERT_NE(frame, nullptr);
        const std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
        const TiffText* order = nullptr;
        for (int32_t i = 0; i < set->getCount(); ++i)
            if (const auto* t = dynamic_cast<const TiffText*>(set->entryAt(i)); t && t->getTiffPropertyType() == kTiffByteOrder)
                order = t;
        ASSERT_NE(order, nullptr);
        StringBuffer value;
        order->getValue(value);
        EXPECT_EQ(textOf(value), codecText(orderText));

        // The Make text is looked up by its display name from string 14155.
        const std::unique_ptr<FormatCodecPropertyInterface> make(frame->getPropertyByName(AsciiStringBuffer(codecText(14155).c_str())));
        // Names read from the text file are multibyte text, which matches
        // single-byte text of the same bytes.
        ASSERT_NE(make, nullptr);
        static_cast<TiffText*>(make.get())->getValue(value);
        EXPECT_EQ(textOf(value), "scanner");
        const std::unique_ptr<FormatCodecPropertyInterface> density(frame->getPropertyById(kDensityProperty));
        EXPECT_NE(dynamic_cast<TiffDensity*>(density.get()), nullptr);
        // A gray file has no colour property, so lookup by that id returns nullptr.
        EXPECT_EQ(frame->getPropertyById(kColorProperty), nullptr);
        StringBuffer missing;
        codec.getPrivateTagName(40123, missing);
        // A private tag that is not in the file is not found by name.
        EXPECT_EQ(frame->getPropertyByName(missing), nullptr);
    }
}

}  // namespace
