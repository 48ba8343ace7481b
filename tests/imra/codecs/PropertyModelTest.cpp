// The generic property kinds, the property sets and the set iterator.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "imra/codecs/FormatCodecProperties.h"
#include "imra/codecs/FormatCodecPropertySets.h"

using namespace Imra;

namespace {

// A property that counts the copies alive, to see who deletes what.
class CountedProperty : public FormatCodecIntProperty {
public:
    // Each constructor increments alive and the destructor decrements it, so alive counts live
    // instances; clone goes through the copy constructor, so copies that a set makes are counted
    // too.
    explicit CountedProperty(int32_t value) : FormatCodecIntProperty(0, 1000, value) { ++alive; }
    CountedProperty(const CountedProperty& other) : FormatCodecIntProperty(other) { ++alive; }
    ~CountedProperty() override { --alive; }
    FormatCodecPropertyInterface* clone() const override { return new CountedProperty(*this); }
    static int alive;
};
// The counter is static and outlives each test, so the test that reads it resets it to zero first.
int CountedProperty::alive = 0;

// Only clone is supplied, built with the copy constructor, so copying a set relies on the base
// class's copy constructor to handle the members.
class TestSet : public FormatCodecInclusivePropertySetInterface {
public:
    TestSet() = default;
    // The capacity given here is the starting member capacity; the test starts at 10 and sees 20
    // after an eleventh member is added.
    explicit TestSet(int32_t capacity) : FormatCodecInclusivePropertySetInterface(capacity) {}
    FormatCodecPropertyInterface* clone() const override { return new TestSet(*this); }
};

class TestChoice : public FormatCodecExclusivePropertySetInterface {
public:
    TestChoice() = default;
    FormatCodecPropertyInterface* clone() const override { return new TestChoice(*this); }
};

class TestDensity : public FormatCodecDensity {
public:
    // These 72 by 96 per inch values are the defaults that later checks read back after the
    // current values change.
    TestDensity() : FormatCodecDensity(72, 96, kPerInch) {}
    FormatCodecPropertyInterface* clone() const override { return new TestDensity(*this); }
    int32_t getDensityCode() const override { return 3; }
};

// A layout read from a file with 256 x 128 tiles and 16 rows a strip.
class FileOrganization : public FormatCodecDataOrganization {
public:
    // The file-side fields are written after the base is built with kTiles; getTileSize and
    // getRowsPerStrip report them until a setter accepts new values.
    FileOrganization() : FormatCodecDataOrganization(kTiles) {
        _fileTileWidth = 256;
        _fileTileLength = 128;
        _fileRowsPerStrip = 16;
    }
    FormatCodecPropertyInterface* clone() const override { return new FileOrganization(*this); }
};

// The cast is unchecked, so callers must pass only members that really are FormatCodecIntProperty
// objects (CountedProperty is one) and never null.
int32_t memberValue(const FormatCodecPropertyInterface* property) {
    return static_cast<const FormatCodecIntProperty*>(property)->getValue();
}

// The test is table-driven: the values streamed after each EXPECT label a failure with the id and
// kind of the case that broke.
TEST(PropertyModelTest, KindsCarryTheirIdsAndValueKinds) {
    TestDensity density;
    FormatCodecDataOrganization organization(0);
    FormatCodecAssociation association(0, 1);
    FormatCodecTransparency transparency(FormatCodecTransparency::kAlphaSample);
    FormatCodecColorProperty colour(FormatCodecColorProperty::kBackground);
    FormatCodecCorrelation correlation;
    FormatCodecGeoCorrelation geo;
    FormatCodecIntProperty integer(0, 1, 0);
    FormatCodecDoubleProperty real(0, 1, 0);
    FormatCodecStringProperty text(AsciiStringBuffer(""), 10);
    FormatCodecBooleanProperty flag(true);
    TestSet set;
    TestChoice choice;
    struct Case {
        const FormatCodecPropertyInterface* property;
        int32_t id, kind, access;
    };
    const Case cases[] = {
        {&density, 3, 9, -1},   {&organization, 4, 9, -1}, {&association, 5, 9, -1}, {&transparency, 6, 9, -1},
        {&colour, 8, 9, -1},    {&correlation, 7, 9, 1},   {&geo, 7, 9, 1},          {&integer, 0, 3, -1},
        {&real, 0, 4, -1},      {&text, 0, 5, -1},         {&flag, 0, 2, -1},        {&set, 0, 6, -1},
        {&choice, 0, 7, -1},
    };
    // Besides its own id, kind and access, every case must report marker 1 and a false flag A.
    for (const Case& c : cases) {
        EXPECT_EQ(c.property->getId(), c.id) << c.kind;
        EXPECT_EQ(c.property->getKind(), c.kind) << c.id;
        EXPECT_EQ(c.property->getAccess(), c.access) << c.id << "/" << c.kind;
        EXPECT_EQ(c.property->getMarker(), 1) << c.id << "/" << c.kind;
        EXPECT_FALSE(c.property->getFlagA());
    }
}

// The range 1..100 is inclusive. Both bounds are accepted, while 0, 101 and INT32_MIN are refused
// and the value stays 75.
TEST(PropertyModelTest, NumbersAreTakenWithinTheirRangeOnly) {
    FormatCodecIntProperty quality(1, 100, 75);
    EXPECT_EQ(quality.getValue(), 75);
    for (const int32_t refused : {0, 101, INT32_MIN})
        EXPECT_FALSE(quality.setValue(refused)) << refused;
    EXPECT_EQ(quality.getValue(), 75);
    for (const int32_t accepted : {1, 100}) {
        EXPECT_TRUE(quality.setValue(accepted));
        EXPECT_EQ(quality.getValue(), accepted);
    }
    // getRange and getDefaultValue write through reference parameters. The default stays 75 even
    // though the value is now 100.
    int32_t low = 0, high = 0, initial = 0;
    quality.getRange(low, high);
    quality.getDefaultValue(initial);
    EXPECT_EQ(std::vector<int32_t>({low, high, initial}), std::vector<int32_t>({1, 100, 75}));

    FormatCodecDoubleProperty gamma(1e-7, 10.0, 0.45455);
    // NaN fails every comparison, 0.0 is below the minimum 1e-7, and 10.5 and infinity are above
    // 10.0. All are refused, so the value stays 0.45455.
    for (const double refused : {std::nan(""), 0.0, 10.5, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(gamma.setValue(refused)) << refused;
    double value = 0;
    gamma.getValue(value);
    EXPECT_EQ(value, 0.45455);
    // The upper bound itself is accepted.
    EXPECT_TRUE(gamma.setValue(10.0));
    gamma.getValue(value);
    EXPECT_EQ(value, 10.0);
}

TEST(PropertyModelTest, TextsBooleansColoursAndCorrelations) {
    FormatCodecStringProperty comment(AsciiStringBuffer("first"), 65530);
    EXPECT_TRUE(comment.setValue(AsciiStringBuffer("second")));
    // An empty StringBuffer is refused and the value stays "second". Setting the same text again
    // then succeeds.
    EXPECT_FALSE(comment.setValue(StringBuffer()));
    EXPECT_TRUE(comment.setValue(AsciiStringBuffer("second")));
    StringBuffer text;
    // The default keeps the constructor's "first" although the value has changed.
    comment.getDefaultValue(text);
    EXPECT_EQ(textOf(text), "first");
    // The clone carries the current value, not the default.
    std::unique_ptr<FormatCodecPropertyInterface> copy(comment.clone());
    static_cast<FormatCodecStringProperty*>(copy.get())->getValue(text);
    EXPECT_EQ(textOf(text), "second");
    EXPECT_EQ(comment.getMaxLength(), 65530);
    EXPECT_EQ(comment.getStringOption(), 0);

    bool flag = false;
    FormatCodecBooleanProperty(true).getValue(flag);
    EXPECT_TRUE(flag);

    FormatCodecColorProperty colour(FormatCodecColorProperty::kForeground);
    // The second 32-bit argument lands in the upper half of the pixel value: 0x55667788 << 32 |
    // 0x11223344 = 0x5566778811223344. The last argument replaces the kForeground role given at
    // construction.
    EXPECT_TRUE(colour.setColor(0x11223344u, 0x55667788u, kRgbaValue, 9, FormatCodecColorProperty::kBackground));
    PixelValue value;
    int32_t setting = 0;
    colour.getColor(value, setting);
    EXPECT_EQ(value.value, 0x5566778811223344u);
    EXPECT_EQ(value.type, kRgbaValue);
    EXPECT_EQ(setting, 9);
    EXPECT_EQ(colour.getColorRole(), FormatCodecColorProperty::kBackground);

    // A fresh geo correlation is valid, has no optional parts and uses kPixelIsArea; its clone
    // keeps the code, citation and origin set below, and its unset scale reads (1, 1).
    FormatCodecGeoCorrelation geo;
    EXPECT_TRUE(geo.isValid());
    EXPECT_FALSE(geo.hasReferenceText());
    EXPECT_FALSE(geo.hasCoordinateSystemCode());
    EXPECT_FALSE(geo.hasCitation());
    int32_t raster = 0;
    geo.getRasterType(raster);
    EXPECT_EQ(raster, FormatCodecGeoCorrelation::kPixelIsArea);
    geo.setCoordinateSystemCode(32633);
    geo.setCitation(AsciiStringBuffer("UTM 33N"));
    geo.setOrigin(1, 2, 3);
    std::unique_ptr<FormatCodecPropertyInterface> geoCopy(geo.clone());
    const auto& copied = static_cast<const FormatCodecGeoCorrelation&>(*geoCopy);
    EXPECT_TRUE(copied.hasCoordinateSystemCode());
    copied.getCitation(text);
    EXPECT_EQ(textOf(text), "UTM 33N");
    double x = 0, y = 0, z = 0;
    copied.getOrigin(x, y, z);
    EXPECT_EQ(z, 3);
    Vector2d scale;
    copied.getScale(scale);
    EXPECT_EQ(scale, Vector2d(1, 1));
}

TEST(PropertyModelTest, DensityAndDataOrganization) {
    TestDensity density;
    double x = 0, y = 0;
    int32_t unit = -1;
    density.getDensity(x, y);
    density.getUnit(unit);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(y, 96);
    EXPECT_EQ(unit, FormatCodecDensity::kPerInch);
    // The setters succeed, yet the default getters below still report the constructor's 72 and
    // per-inch.
    EXPECT_TRUE(density.setDensity(300, 300));
    EXPECT_TRUE(density.setUnit(FormatCodecDensity::kPerCentimetre));
    density.getDefaultDensity(x, y);
    density.getDefaultUnit(unit);
    EXPECT_EQ(x, 72);
    EXPECT_EQ(unit, FormatCodecDensity::kPerInch);

    FileOrganization organization;
    int32_t width = 0, length = 0, rows = 0;
    organization.getTileSize(width, length);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(length, 128);
    // A zero width is refused and both dimensions stay 256 x 128, so nothing is partly updated.
    EXPECT_FALSE(organization.setTileSize(0, 16));
    organization.getTileSize(width, length);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(length, 128);
    EXPECT_TRUE(organization.setTileSize(64, 32));
    organization.getTileSize(width, length);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(length, 32);
    // Zero rows per strip is ignored and 16 remains. The 8 set next survives the clone, and so
    // does kTiles.
    organization.setRowsPerStrip(0);
    organization.getRowsPerStrip(rows);
    EXPECT_EQ(rows, 16);
    organization.setRowsPerStrip(8);
    std::unique_ptr<FormatCodecPropertyInterface> copy(organization.clone());
    static_cast<FormatCodecDataOrganization&>(*copy).getRowsPerStrip(rows);
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(static_cast<FormatCodecDataOrganization&>(*copy).getOrganization(), FormatCodecDataOrganization::kTiles);
}

TEST(PropertyModelTest, TransparencyKeepsEntriesOfItsOwnWidth) {
    FormatCodecTransparency colours(FormatCodecTransparency::kColorList);
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    // In a kColorList the entries are 24 bits each. getEntries24As32 pads each one with a zero
    // byte, giving 1,2,3,0,4,5,6,0. The 32- and 64-bit getters return false.
    colours.setEntries24(2, rgb);
    EXPECT_EQ(colours.getEntryCount(), 2);
    EXPECT_EQ(colours.getBitsPerEntry(), 24);
    uint8_t out24[6] = {};
    uint8_t out32[8] = {};
    uint32_t words[2] = {};
    EXPECT_TRUE(colours.getEntries24(out24));
    EXPECT_EQ(std::vector<uint8_t>(out24, out24 + 6), std::vector<uint8_t>(rgb, rgb + 6));
    EXPECT_TRUE(colours.getEntries24As32(out32));
    EXPECT_EQ(std::vector<uint8_t>(out32, out32 + 8), std::vector<uint8_t>({1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_FALSE(colours.getEntries32(words));
    EXPECT_FALSE(colours.getEntries64(nullptr));

    // Copies own their entries.
    std::unique_ptr<FormatCodecPropertyInterface> copy(colours.clone());
    // The clone was taken before these 16-bit entries replace the original's. The copy still
    // answers getEntries24, so it holds its own entries.
    const uint16_t shorts[] = {7};
    colours.setEntries16(1, shorts);
    uint16_t outShort = 0;
    EXPECT_TRUE(colours.getEntries16(&outShort));
    EXPECT_EQ(outShort, 7);
    EXPECT_TRUE(static_cast<FormatCodecTransparency&>(*copy).getEntries24(out24));
    // Setting zero entries leaves a count of 0, and then even the matching getter returns false.
    colours.setEntries32(0, words);
    EXPECT_EQ(colours.getEntryCount(), 0);
    EXPECT_FALSE(colours.getEntries32(words));

    // Tables belong to their own types; setters of other types do nothing.
    FormatCodecTransparency palette(FormatCodecTransparency::kPaletteTable);
    // The table runs 255 down to 0, so back[0] == 255 shows that the palette table came back
    // unchanged.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(255 - i);
    // A kPaletteTable property ignores setEntries24 and setGrayTable. Only setPaletteTable fills
    // it, giving 256 entries, and the gray getter still returns false.
    palette.setEntries24(2, rgb);
    EXPECT_EQ(palette.getEntryCount(), 0);
    palette.setGrayTable(table);
    uint8_t back[256] = {};
    EXPECT_FALSE(palette.getPaletteTable(back));
    palette.setPaletteTable(table);
    EXPECT_EQ(palette.getEntryCount(), 256);
    EXPECT_TRUE(palette.getPaletteTable(back));
    EXPECT_FALSE(palette.getGrayTable(back));
    EXPECT_EQ(back[0], 255);
}

TEST(PropertyModelTest, SetsGrowByTenAndOwnTheirCopies) {
    // At the check below, mine and replacement make 2, the set holds 12 copies and its clone 12
    // more: 26. Resetting the set leaves 14, and 0 after the scope, so each set deletes its own
    // copies.
    CountedProperty::alive = 0;
    {
        CountedProperty mine(7);
        auto set = std::make_unique<TestSet>(10);
        for (int32_t i = 0; i < 10; ++i) {
            // Each member is destroyed at the end of its iteration, yet values 0..9 read back
            // later, so addMember stores a copy.
            CountedProperty member(i);
            set->addMember(&member);
        }
        EXPECT_EQ(set->getMemberCapacity(), 10);
        set->addMember(&mine);
        // The null add is ignored, so the count is 11, not 12. The eleventh add made capacity grow
        // by ten, from 10 to 20.
        set->addMember(nullptr);
        EXPECT_EQ(set->getMemberCapacity(), 20);
        EXPECT_EQ(set->getMemberCount(), 11);
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_EQ(memberValue(set->getMember(i)), i);
        // Slot 10 holds a copy of mine, not mine itself. Index 11 is past the count and yields
        // null.
        EXPECT_NE(set->getMember(10), &mine);
        EXPECT_EQ(set->getMember(11), nullptr);

        // Replacing a slot, and ignoring one past the count or the capacity.
        CountedProperty replacement(42);
        // Slot 3 is replaced. Indexes 13 and 25 lie past the count of 11 and are ignored, 25 being
        // past capacity too. Index 11, equal to the count, appends and makes the count 12.
        set->setMember(3, &replacement);
        set->setMember(13, &replacement);
        set->setMember(25, &replacement);
        EXPECT_EQ(memberValue(set->getMember(3)), 42);
        EXPECT_EQ(set->getMemberCount(), 11);
        set->setMember(11, &replacement);
        EXPECT_EQ(set->getMemberCount(), 12);

        std::unique_ptr<FormatCodecPropertyInterface> copy(set->clone());
        EXPECT_EQ(CountedProperty::alive, 2 + 12 + 12);
        set.reset();
        EXPECT_EQ(CountedProperty::alive, 2 + 12);
        EXPECT_EQ(memberValue(static_cast<TestSet&>(*copy).getMember(11)), 42);
    }
    EXPECT_EQ(CountedProperty::alive, 0);

    TestChoice choice;
    // An exclusive set defaults to index 0, and its clone keeps the selected index 17.
    EXPECT_EQ(choice.getDefaultIndex(), 0);
    choice.setSelectedIndex(17);
    std::unique_ptr<FormatCodecPropertyInterface> chosen(choice.clone());
    EXPECT_EQ(static_cast<TestChoice&>(*chosen).getSelectedIndex(), 17);
}

TEST(PropertyModelTest, IteratorsWalkTheirOwnCopies) {
    // An empty iterator is at its end right after start: it has no current entry, next answers 0
    // and lookups find nothing.
    FormatCodecPropertySetIterator empty;
    empty.start();
    EXPECT_TRUE(empty.atEnd());
    EXPECT_EQ(empty.getCurrent(), nullptr);
    EXPECT_EQ(empty.next(), 0);
    EXPECT_EQ(empty.findById(3), nullptr);

    FormatCodecPropertySetIterator list;
    TestDensity density;
    FormatCodecIntProperty named(0, 10, 5);
    named.getName() = AsciiStringBuffer("Quality");
    FormatCodecCorrelation correlation;
    // addEntry stores copies: findById returns a different pointer with the same id. Capacity
    // starts at 10.
    list.addEntry(&density);
    list.addEntry(&named);
    list.addEntry(&correlation);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getCapacity(), 10);
    EXPECT_NE(list.findById(kDensityProperty), &density);
    EXPECT_EQ(list.findById(kDensityProperty)->getId(), kDensityProperty);
    EXPECT_EQ(list.findById(kColorProperty), nullptr);
    // Names must match exactly, so the prefix "Qual" finds nothing.
    EXPECT_EQ(list.findByName(AsciiStringBuffer("Quality"))->getKind(), kIntegerValue);
    EXPECT_EQ(list.findByName(AsciiStringBuffer("Qual")), nullptr);

    std::vector<int32_t> ids;
    list.start();
    // The walk visits entries in insertion order, 3, 0, 7. Once it ends, next answers 3, the
    // count, just as the empty iterator answered 0.
    while (!list.atEnd()) {
        ids.push_back(list.getCurrent()->getId());
        list.releaseCurrent();
        list.next();
    }
    EXPECT_EQ(ids, std::vector<int32_t>({3, 0, 7}));
    EXPECT_EQ(list.next(), 3);

    // The copy constructor gives the copy its own entries, so entryAt(0) points elsewhere.
    FormatCodecPropertySetIterator copy(list);
    EXPECT_EQ(copy.getCount(), 3);
    EXPECT_NE(copy.entryAt(0), list.entryAt(0));
}

TEST(PropertyModelTest, NamesMatchAsNarrowOrWideTexts) {
    const char16_t wide[] = u"Gamma";
    // sizeof counts bytes: six char16_t, including the terminating zero, make 12.
    const StringBuffer wideName(static_cast<int32_t>(sizeof wide), wide, StringBuffer::kWide);
    struct Case {
        StringBuffer a, b;
        bool match;
    };
    // Narrow texts match across ASCII and ANSI, with or without a counted terminator. A prefix
    // does not match, a narrow text never matches the wide one with the same letters, and a
    // default StringBuffer matches an empty ASCII one.
    const Case cases[] = {
        {AsciiStringBuffer("Gamma"), AsciiStringBuffer("Gamma"), true},
        {AsciiStringBuffer("Gamma"), StringBuffer(6, "Gamma", StringBuffer::kAnsi), true},
        {AsciiStringBuffer("Gamma"), StringBuffer(5, "Gamma", StringBuffer::kAscii), true},
        {AsciiStringBuffer("Gamma"), AsciiStringBuffer("Gamm"), false},
        {AsciiStringBuffer("Gamma"), wideName, false},
        {wideName, wideName, true},
        {StringBuffer(), AsciiStringBuffer(""), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codecNamesMatch(c.a, c.b), c.match) << textOf(c.a) << " / " << textOf(c.b);
}

}  // namespace
