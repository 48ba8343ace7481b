/*
 * Tests RVXXMLElementBuilder, which turns a nullptr-terminated list of alternating attribute names
 * and values into a new object that the caller owns and deletes. A graphic resource also keeps the
 * package it came from and reads its bytes through that package. A null attribute list makes the
 * object's own parseAttributeList throw, and the exception passes out of the builder unchanged.
 */
#include <memory>

#include <gtest/gtest.h>

#include "rvx/package/Bookmark.h"
#include "rvx/package/DefinedObject.h"
#include "rvx/package/Resource.h"
#include "rvx/package/Section.h"
#include "rvx/package/SectionRecords.h"
#include "rvx/package/reader/XMLElementBuilder.h"
#include "rvxcore/RVXException.h"
#include "tests/rvx/package/ReadTestSupport.h"

using namespace RVXToolkit;
using readtest::Utf8;

TEST(XMLElementBuilder, BuildsFilledObjects)
{
    RVXXMLElementBuilder builder;
    // The list holds both an eSheet:value and a later rvx:value, and the property keeps "v". Every
    // other field stays empty because no attribute sets it.
    const char* attributes[] = {"eSheet:value", "v", "rvx:value", "ignored", nullptr};
    std::unique_ptr<RVXProperty> property(builder.buildProperty(attributes));
    EXPECT_EQ(Utf8(property->value()), "v");
    EXPECT_EQ(Utf8(property->name()) + Utf8(property->category()) + Utf8(property->type()) + Utf8(property->units()), "");

    const char* instance[] = {"id", "I", "object", "O", "nodes", "1/2", "children", "a b", nullptr};
    // The second argument becomes the sequence number. The space-separated children "a b" split
    // into two child ids.
    std::unique_ptr<RVXDefinedObjectInstance> made(builder.buildDefinedObjectInstance(instance, 3));
    EXPECT_EQ(made->sequence(), 3u);
    EXPECT_EQ(Utf8(made->id()), "I");
    EXPECT_EQ(Utf8(made->objectId()), "O");
    EXPECT_EQ(Utf8(made->nodes()), "1/2");
    EXPECT_EQ(made->childIds().size(), 2u);

    const char* any[] = {"href", "x", nullptr};
    // This only checks that building from an unknown attribute or from an empty list neither
    // throws nor leaks.
    delete builder.buildDependency(any);
    const char* none[] = {nullptr};
    delete builder.buildDependency(none);

    // Only href is given, so the units type stays empty.
    std::unique_ptr<RVXUnits> units(builder.buildUnits(any));
    EXPECT_EQ(Utf8(units->type()), "");

    // A resource is bound to the package it was read from.
    readtest::MemoryPackage package;
    package.entries["S\\g.y2d"] = "(Y2D V06.00)";
    const char* graphic[] = {"href", "S\\g.y2d", "role", "2d streaming graphics", nullptr};
    std::unique_ptr<RVXGraphicResource> resource(builder.buildGraphicResource(graphic, &package));
    EXPECT_EQ(resource->packageSource(), &package);
    std::unique_ptr<RVXCore::RVXInputStream> bytes(resource->getInputStream(false));
    ASSERT_TRUE(bytes);
    // "(Y2D V06.00)" is 12 characters, so the whole entry is available.
    EXPECT_EQ(bytes->available(), 12u);
    bytes.reset(resource->getInputStream(false));
    EXPECT_TRUE(bytes);
    // Each getInputStream call asks the package again, so two calls give two requests.
    EXPECT_EQ(package.requested.size(), 2u);
}

// Exceptions of parseAttributeList pass through; the half-built object is
// freed (the sanitizer would report it otherwise).
TEST(XMLElementBuilder, ParseFailuresPassThrough)
{
    RVXXMLElementBuilder builder;
    try {
        // The exception is reported from the bookmark's parseAttributeList and not from the
        // builder.
        builder.buildBookmark(nullptr);
        ADD_FAILURE();
    } catch (const RVXCore::RVXInvalidArgumentException& e) {
        EXPECT_EQ(readtest::Message(e), "No attributes provided");
        EXPECT_STREQ(e.function, "RVXToolkit::RVXBookmark::parseAttributeList");
    }
    EXPECT_THROW(builder.buildDefinedObject(nullptr), RVXCore::RVXInvalidArgumentException);
    EXPECT_THROW(builder.buildResource(nullptr, nullptr), RVXCore::RVXInvalidArgumentException);
    EXPECT_THROW(builder.buildPaper(nullptr), RVXCore::RVXInvalidArgumentException);
}
