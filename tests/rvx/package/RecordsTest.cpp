/*
 * Checks the paper, source and units records in both directions. One direction serializes them
 * under different mode and namespace flags. The other fills them from null-terminated name/value
 * attribute arrays, including damaged values and null lists.
 */
#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "rvx/package/SectionRecords.h"
#include "rvxcore/RVXException.h"

using RVXToolkit::RVXPaper;
using RVXToolkit::RVXSource;
using RVXToolkit::RVXUnits;
using RVXToolkit::RVXXMLSerializable;
using pkgtest::Serialize;
using pkgtest::Utf8;

namespace {
// Descriptor mode with the eSheet namespace; RVXSource still writes rvx: under it.
const unsigned kSheetDescriptor = RVXXMLSerializable::DescriptorMode | RVXXMLSerializable::eSheetNamespace;
}

TEST(Paper, WritesItsAttributes)
{
    const double clip[4] = {0.5, 1, 210, 297.25};
    struct {
        RVXPaper paper;
        unsigned flags;
        const char* xml;
    } cases[] = {
        {RVXPaper(8.5, 11, 1, 0xFFFFFF, nullptr, true), kSheetDescriptor,
         "<eSheet:Paper units=\"in\" width=\"8.5\" height=\"11\"/>"},
        {RVXPaper(0.1, 297, 0, 0xFF8000, clip, true), 0,
         "<Paper units=\"mm\" width=\"0.10000000000000001\" height=\"297\" color=\"255 128 0\" clip=\"0.5 1 210 297.25\"/>"},
        {RVXPaper(), RVXXMLSerializable::DescriptorMode, "<rvx:Paper units=\"in\" width=\"0\" height=\"0\"/>"},
    };
    // The second case writes colour 0xFF8000 as "255 128 0", 0.1 with 17 significant digits and
    // unit 0 as mm. In the first case the white colour and the null clip are left out.
    for (auto& c : cases) EXPECT_EQ(Serialize(c.paper, c.flags), c.xml);
}

TEST(Paper, ReadsItsAttributes)
{
    const char* attributes[] = {"eSheet:color", "1 2 3", "units", "Inches", "width", "12,5", "eBody:height", "9",
                                "clip", "1 2 3 4", "show", "yes", "width", "99", nullptr};
    RVXPaper paper(1, 1, 0, 0xFFFFFF, nullptr, false);
    // Only the eSheet: prefix is stripped. Units accept "Inches" and width accepts a decimal
    // comma. The second width is ignored because the first occurrence wins.
    paper.parseAttributeList(attributes);
    EXPECT_EQ(paper.color(), 0x010203u);
    EXPECT_EQ(paper.units(), 1);
    EXPECT_EQ(paper.width(), 12.5);
    EXPECT_EQ(paper.height(), 1);  // eBody: is not a prefix of paper attributes
    EXPECT_EQ(paper.clip()[3], 4);
    EXPECT_TRUE(paper.show());
    EXPECT_THROW(paper.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}

TEST(Source, WritesAndReads)
{
    RVXSource source(u"model.drw", u"", u"42");
    EXPECT_EQ(Serialize(source, kSheetDescriptor), "<rvx:Source href=\"model.drw\" objectId=\"42\"/>");
    RVXSource empty;
    EXPECT_EQ(Serialize(empty, 0), "<rvx:Source/>");
    // The eCommon: prefix is accepted here, and of the two hrefs the first one, "a", is kept.
    const char* attributes[] = {"eCommon:provider", "Host", "href", "a", "href", "b", nullptr};
    RVXSource read;
    read.parseAttributeList(attributes);
    EXPECT_EQ(Utf8(read.provider()), "Host");
    EXPECT_EQ(Utf8(read.href()), "a");
    EXPECT_THROW(read.parseAttributeList(nullptr), RVXCore::RVXInvalidArgumentException);
}

TEST(Units, KindsAndPrefix)
{
    const char* labels[] = {"mm", "cm", "m", "in", "ft", ""};
    // Index 5 checks kind 7, which has no label. Kinds 0 to 4 give the listed labels in order.
    for (unsigned kind = 0; kind < 6; ++kind) EXPECT_EQ(Utf8(RVXUnits(kind == 5 ? 7 : kind).type()), labels[kind]);
    RVXUnits inch(3);
    EXPECT_EQ(Serialize(inch, RVXXMLSerializable::DescriptorMode | RVXXMLSerializable::eBodyNamespace),
              "<eBody:Units type=\"in\"/>");
    RVXUnits none(7);
    EXPECT_EQ(Serialize(none, 0), "<rvx:Units/>");
}

// Attribute values from a damaged document: short number lists fill the
// missing values with 0, integers clamp, huge or foreign numbers never crash
// or hang.
TEST(Records, DamagedAttributeValues)
{
    const char* paperValues[] = {"color", "1 2", "clip", "5", "width", "1e999999999999", "height", "abc",
                                 "units", "", "show", "", nullptr};
    RVXPaper paper(3, 4, 0, 0xFFFFFF, nullptr, false);
    paper.parseAttributeList(paperValues);
    EXPECT_EQ(paper.color(), 0x010200u);
    EXPECT_EQ(paper.clip()[0], 5);
    EXPECT_EQ(paper.clip()[3], 0);
    EXPECT_EQ(paper.units(), 0);
    EXPECT_FALSE(paper.show());
    EXPECT_EQ(paper.height(), 0);

    const char* huge[] = {"color", "99999999999 -5 1e300", nullptr};
    paper.parseAttributeList(huge);
    // Out-of-range and exponent-form components must still pack into a 24-bit colour without a
    // throw. The expected value pins how the parser reads each component.
    EXPECT_EQ(paper.color(), 0xFFFB01u);

    const char* empty[] = {nullptr};
    RVXUnits units(1);
    units.parseAttributeList(empty);
    // Unlike paper and source, units accept an empty or null list without throwing and keep their
    // type.
    units.parseAttributeList(nullptr);
    EXPECT_EQ(Utf8(units.type()), "cm");
}
