// The codec property base and the sample-format property.

#include <gtest/gtest.h>

#include <memory>

#include "imra/FormatCodecPropertyInterface.h"

using namespace Imra;

namespace {

// The smallest concrete property: the base's defaults and nothing more.
class PlainProperty : public FormatCodecPropertyInterface {
public:
    // Defaulted copying copies the base's protected fields, including both text buffers; clone
    // depends on this.
    PlainProperty() = default;
    PlainProperty(const PlainProperty& other) = default;
    // Returns a new heap copy made by the copy constructor; the caller owns it, and these tests
    // hold it in a unique_ptr.
    FormatCodecPropertyInterface* clone() const override { return new PlainProperty(*this); }

    void name(const char* text) { _name = AsciiStringBuffer(text); }
    void describe(const char* text) { _description = AsciiStringBuffer(text); }
    // The comma operator sets both flags in one statement.
    void flags(bool a, bool b) { _flagA = a, _flagB = b; }
};

TEST(PropertyBaseTest, DefaultsAndNoValueText) {
    PlainProperty property;
    EXPECT_EQ(property.getId(), 0);
    EXPECT_EQ(property.getKind(), 0);
    EXPECT_EQ(property.getAccess(), -1);
    EXPECT_EQ(property.getMarker(), -1);
    EXPECT_FALSE(property.getFlagA());
    EXPECT_FALSE(property.getFlagB());
    EXPECT_TRUE(property.getName().isEmpty());
    EXPECT_TRUE(property.getDescription().isEmpty());

    AsciiStringBuffer text("kept");
    // Reports that the base has no value text and leaves the buffer alone: the earlier "kept" text
    // must survive.
    EXPECT_FALSE(property.getValueText(text));
    EXPECT_EQ(textOf(text), "kept");
}

TEST(PropertyBaseTest, CopiesOwnTheirTexts) {
    PlainProperty source;
    source.name("Width");
    source.describe("Columns of the frame");
    source.flags(true, false);

    std::unique_ptr<FormatCodecPropertyInterface> copy(source.clone());
    EXPECT_EQ(textOf(copy->getName()), "Width");
    EXPECT_EQ(textOf(copy->getDescription()), "Columns of the frame");
    EXPECT_TRUE(copy->getFlagA());
    EXPECT_FALSE(copy->getFlagB());

    // getName returns a writable reference, so this assignment replaces the copy's name only.
    copy->getName() = AsciiStringBuffer("Height");
    EXPECT_EQ(textOf(source.getName()), "Width");
    // Different byte pointers show that the clone holds its own storage for the name.
    EXPECT_NE(source.getName().getBytes(), copy->getName().getBytes());
}

TEST(PropertyBaseTest, SampleFormatKeepsItsValueThroughClones) {
    // kFloat is expected to give the stored value 2, which is both the current and the default
    // sample format.
    auto property = std::make_unique<FormatCodecSampleFormatProperty>(FormatCodecSampleFormatProperty::kFloat);
    EXPECT_EQ(property->getId(), kSampleFormatProperty);
    EXPECT_EQ(property->getId(), 14);
    EXPECT_EQ(property->getKind(), kStructuredValue);
    EXPECT_EQ(property->getAccess(), -1);
    EXPECT_EQ(property->getMarker(), 1);
    EXPECT_EQ(property->getSampleFormat(), 2);
    EXPECT_EQ(property->getDefaultSampleFormat(), 2);
    EXPECT_TRUE(property->getName().isEmpty());
    StringBuffer text;
    EXPECT_FALSE(property->getValueText(text));

    std::unique_ptr<FormatCodecPropertyInterface> copy(property->clone());
    // The original is destroyed before the clone is read, so the clone must not depend on the
    // original's memory.
    property.reset();
    // The cast confirms that clone keeps the derived type, not just the base.
    auto* sample = dynamic_cast<FormatCodecSampleFormatProperty*>(copy.get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->getId(), 14);
    EXPECT_EQ(sample->getKind(), 9);
    EXPECT_EQ(sample->getMarker(), 1);
    EXPECT_EQ(sample->getValue(), 2);
}

}  // namespace
