// The RLC and IG4 readers over files scripted from their layouts: rows of
// runs and Group 4 strips (made by libtiff), the trailer's frames, records
// and properties, image references and the names they may not follow, and
// damaged counts, offsets and tables.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BitonalPages.h"
#include "CodecTestSupport.h"
#include "TrailerFiles.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/Ig4Codec.h"
#include "imra/codecs/RlcCodec.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using bitonal::Page;
using codectest::fileSpec;

namespace {

using namespace trailerfile;

// The Bytes are copied into a std::string byte for byte, so the scratch file holds exactly the
// scripted layout; tests that reuse one path unlink it first.
void writeBytes(const std::string& path, const Bytes& bytes) {
    vextest::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Takes ownership of the reader the codec opens. LOCATOR stays null except in the reference test,
// where a locator answers for names the codec refuses on its own.
template <class Codec>
std::unique_ptr<ReadImageFileInterface> openFile(Codec& codec, const std::string& path,
                                                 CorrelationFileLocatorInterface* locator = nullptr) {
    return std::unique_ptr<ReadImageFileInterface>(codec.openReadFile(fileSpec(path), locator));
}

// FAILURE, when given, receives what the iterator tells of rows it did not
// read.
Page frameRows(ReadImageFileInterface& reader, int32_t index = 0, std::string* failure = nullptr) {
    // Each call opens its own frame, so a test can read a frame here and still open that frame
    // again for its properties.
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader.openFrame(index));
    // A frame index the reader lacks yields an empty Page, which differs from any expected page,
    // so the comparison fails instead of dereferencing null.
    return frame != nullptr ? bitonal::readFrame(*frame, failure) : Page{};
}

// Names come back in the iterator's order, which the trailer tests check position by position:
// Georeference first, then Density, Foreground colour and Raster edits.
std::vector<std::string> propertyNames(ReadImageFileFrameInterface& frame) {
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame.createPropertySetIterator());
    std::vector<std::string> names;
    for (int32_t i = 0; i < set->getCount(); ++i)
        names.push_back(textOf(set->entryAt(i)->getName()));
    return names;
}

// Builds an expected page from packed rows, eight columns a byte, with the leftmost column in the
// high bit. A row vector shorter than the page's row leaves the rest blank. For width 10, {0x01,
// 0xC0} sets columns 7, 8 and 9.
Page pageOf(int32_t width, const std::vector<std::vector<uint8_t>>& rows) {
    Page page = bitonal::blankPage(width, static_cast<int32_t>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        std::memcpy(page.row(static_cast<int32_t>(r)), rows[r].data(), rows[r].size());
    return page;
}

}  // namespace

// A run {a, b} counts columns from the right edge: it sets columns width - b to width - a - 1.
// With width 10, {0, 3} sets columns 7 to 9 and {8, 10} sets columns 0 and 1. A run that starts
// before the previous run ends, or that ends past the width, is passed over, and later runs of the
// row are still applied.
TEST(RlcCodec, RunsSetTheirColumnsFromTheRightEdge) {
    vextest::ScratchDir dir;
    RlcFormatCodec codec;
    struct Case {
        const char* name;
        Runs runs;
        std::vector<uint8_t> row;
    } cases[] = {
        {"one run at the right edge", {{0, 3}}, {0x01, 0xC0}},
        {"no runs", {}, {0x00, 0x00}},
        {"whole row", {{0, 10}}, {0xFF, 0xC0}},
        {"empty run", {{4, 4}}, {0x00, 0x00}},
        {"two runs", {{0, 1}, {8, 10}}, {0xC0, 0x40}},
        {"run out of order passed over", {{5, 8}, {2, 4}}, {0x38, 0x00}},
        {"run past the width passed over", {{8, 12}, {1, 2}}, {0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("row.rlc");
        ::unlink(path.c_str());
        // Height 2, width 10. The case's runs form row 0, and row 1 always holds {9, 10}, column 0
        // alone, which shows the reader kept its place in the file after row 0.
        writeBytes(path, rlcRaster(2, 10, {c.runs, {{9, 10}}}));
        auto reader = openFile(codec, path);
        // A bare raster with no trailer gives exactly one frame.
        ASSERT_EQ(reader->getNumFrames(), 1);
        EXPECT_EQ(frameRows(*reader), pageOf(10, {c.row, {0x80, 0x00}}));
    }

    // A page's worth of runs, in a file too long to be without a trailer.
    const Page page = bitonal::textLike(700, 80, 5);
    const std::string path = dir.file("page.rlc");
    writeBytes(path, rlcRaster(page.height, page.width, runsOf(page)));
    // identify must answer readable for this trailerless file, and openReadFile must also read it.
    EXPECT_EQ(codec.identify(fileSpec(path), nullptr), kIdentifyReadable);
    auto reader = openFile(codec, path);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    // Reading the same frame twice must give the same page: a second iteration starts again from
    // row 0 instead of continuing where the first stopped.
    EXPECT_EQ(bitonal::readFrame(*frame), page);
    EXPECT_EQ(bitonal::readFrame(*frame), page);
    EXPECT_EQ(frame->getDataModelKind(), 4);
    // A raster without a trailer carries no attributes record, so the frame offers no properties
    // at all.
    EXPECT_EQ(propertyNames(*frame).size(), 0u);
}

TEST(RlcCodec, TrailerFramesShareTheRasterAndFrameZeroHasTheEdits) {
    vextest::ScratchDir dir;
    RlcFormatCodec codec;
    const Page page = bitonal::checkerboard(40, 12, 4);
    Placement placement;
    placement.colour = 3;
    // Shape 2 with three values, the same record the raster edits test accepts as shape 2.
    const Bytes edits = editRecord(2, 0, 0, {1, 2, 3});
    const std::string path = dir.file("two.rlc");
    // Each attributes record (type 2) makes a frame over the one raster. The edits record (type 5,
    // with its count of 1) sits between them and reaches frame 0 only, as the property checks
    // below show.
    writeBytes(path, container(2, rlcRaster(page.height, page.width, runsOf(page)),
                               {{2, attributesRecord(page.height, page.width, placement)},
                                {5, edits, 1},
                                {2, attributesRecord(page.height, page.width, placement)}}));
    // A world file beside the container counts for frame 0 only.
    std::string world;
    std::string unused;
    FormatCodecWorldCorrelation::worldExtensions(".rlc", world, unused);
    // Six lines of an affine world file, written under the extension the codec derives for .rlc.
    vextest::writeFile(dir.file("two" + world), "2\n0\n0\n-2\n100\n200\n");

    auto reader = openFile(codec, path);
    ASSERT_EQ(reader->getNumFrames(), 2);
    EXPECT_EQ(reader->isValid(), 2);
    for (int32_t index : {0, 1})
        EXPECT_EQ(frameRows(*reader, index), page) << index;
    std::unique_ptr<ReadImageFileFrameInterface> first(reader->openFrame(0));
    std::unique_ptr<ReadImageFileFrameInterface> second(reader->openFrame(1));
    const std::vector<std::string> firstNames = propertyNames(*first);
    // Frame 0 has five properties; the first four are checked by name.
    ASSERT_EQ(firstNames.size(), 5u);
    EXPECT_EQ(firstNames[0], "Georeference");
    EXPECT_EQ(firstNames[1], "Density");
    EXPECT_EQ(firstNames[2], "Foreground colour");
    EXPECT_EQ(firstNames[3], "Raster edits");
    // Frame 1 lists exactly frame 0's first three. The attributes supply georeference, density and
    // colour to each frame, while neither Raster edits nor the fifth property reaches frame 1.
    EXPECT_EQ(propertyNames(*second), std::vector<std::string>(firstNames.begin(), firstNames.begin() + 3));

    // For RLC the attribute colour 3 reads as palette value 3 with setting 0; the IG4 test reads
    // the same field as a bitonal value.
    std::unique_ptr<FormatCodecPropertyInterface> colour(second->getPropertyById(kColorProperty));
    PixelValue value;
    int32_t setting = -1;
    static_cast<FormatCodecColorProperty*>(colour.get())->getColor(value, setting);
    EXPECT_EQ(value.type, kPaletteValue);
    EXPECT_EQ(value.value, 3u);
    EXPECT_EQ(setting, 0);
    EXPECT_EQ(colour->getAccess(), 1);
    EXPECT_EQ(static_cast<RlcForegroundColor*>(colour.get())->getTypeCode(), 1);
    // Lookup by name yields a property object owned here; the edits property holds the one record
    // written.
    std::unique_ptr<FormatCodecPropertyInterface> named(first->getPropertyByName(AsciiStringBuffer("Raster edits")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(static_cast<RlcRasterEdits*>(named.get())->getMemberCount(), 1);
    // Frame 1 has no edits, so lookup by name returns null.
    EXPECT_EQ(second->getPropertyByName(AsciiStringBuffer("Raster edits")), nullptr);
    // Trailer property names match family-specific ids. For RLC, id 3 matches Raster edits and id
    // 2 matches Image reference, while id 9 does not match Raster edits.
    EXPECT_TRUE(trailerPropertyNameMatches<RlcFamily>(3, AsciiStringBuffer("Raster edits")));
    EXPECT_TRUE(trailerPropertyNameMatches<RlcFamily>(2, AsciiStringBuffer("Image reference")));
    EXPECT_FALSE(trailerPropertyNameMatches<RlcFamily>(9, AsciiStringBuffer("Raster edits")));
}

// Per case the expected origin is the placement's (10, 20), which IG4 reports unmoved, plus the
// listed moves. Example, half turn at scale 3: across = 30 x 1 x 3 = 90 and down = 7 x 1 x 3 = 21,
// so x = 10 + 90 = 100 and y = 20 + 21 = 41.
TEST(RlcIg4Codec, CorrelationFollowsTheAttributesBlock) {
    struct Case {
        const char* name;
        double resolution;
        double scale;
        double degrees;
        int32_t quarterTurns;
        // Expected pixel size is 1 when resolution is 0, else 1 / resolution: 4 gives 0.25 and 2
        // gives 0.5. Scale does not change it.
        double pixel;
        // Origin moves of RLC (IG4 never moves) in image widths and heights.
        double xWidths, xHeights, yWidths, yHeights;
    } cases[] = {
        {"resolution 0", 0, 1, 0, 0, 1, 0, 0, 0, 0},
        {"resolution 4, scale 2", 4, 2, 0, 0, 0.25, 0, 0, 0, 0},
        {"90 degrees", 0, 1, 90, 0, 1, 0, 1, 0, 0},
        {"one quarter turn", 2, 1, 0, 1, 0.5, 0, 1, 0, 0},
        {"half turn", 0, 3, 0, 2, 1, 1, 0, 0, 1},
        {"three quarters", 0, 1, 180, 1, 1, 0, 0, 1, 0},
        {"45 degrees", 0, 1, 45, 0, 1, 0, 0, 0, 0},
    };
    const int32_t width = 30;
    const int32_t height = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placement placement;
        placement.resolution = c.resolution;
        placement.scale = c.scale;
        placement.degrees = c.degrees;
        placement.quarterTurns = c.quarterTurns;
        // Fifty zero bytes give putBlock room to write the placement; TrailerAttributes then reads
        // the block through its pointer.
        Bytes block(50, 0);
        putBlock(block.data(), placement);
        const TrailerAttributes attributes(block.data());
        // Image extent in world units is the pixel count times pixel size times scale. Scale
        // therefore stretches the distance the origin moves, but not the reported pixel size.
        const double across = width * c.pixel * c.scale;
        const double down = height * c.pixel * c.scale;

        RlcCorrelation rlc(attributes, width, height);
        double x, y, z, rotation;
        rlc.getOrigin(x, y, z);
        EXPECT_DOUBLE_EQ(x, 10 + c.xWidths * across + c.xHeights * down);
        EXPECT_DOUBLE_EQ(y, 20 + c.yWidths * across + c.yHeights * down);
        rlc.getRotation(rotation);
        // Whole quarter turns add to the free angle. Three quarters is one quarter turn plus 180
        // degrees, 3 pi / 2 in all, and its origin moves one width in y, to 20 + 30 = 50.
        EXPECT_DOUBLE_EQ(rotation, c.quarterTurns * M_PI / 2 + c.degrees * M_PI / 180);
        Vector2d pixel;
        rlc.getPixelSize(pixel);
        EXPECT_DOUBLE_EQ(pixel.x, c.pixel);
        int32_t units;
        rlc.getUnitsCode(units);
        EXPECT_EQ(units, 5);
        EXPECT_TRUE(rlc.isValid());

        // IG4 reads the same block but applies no turns, angles or origin moves; only its pixel
        // size follows resolution.
        Ig4Correlation ig4(attributes, width, height);
        ig4.getOrigin(x, y, z);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);
        ig4.getRotation(rotation);
        EXPECT_EQ(rotation, 0);
        ig4.getPixelSize(pixel);
        EXPECT_DOUBLE_EQ(pixel.y, c.pixel);

        // Density reports the attribute resolution unchanged in both directions, 0 included.
        RlcDensity density(attributes);
        double dx, dy;
        density.getDensity(dx, dy);
        EXPECT_EQ(dx, c.resolution);
        EXPECT_EQ(dy, c.resolution);
    }
}

// Records are read back to back from one block. A record that is passed over takes no member slot,
// so accepted records keep their file order under consecutive member indexes.
TEST(RlcIg4Codec, RasterEditsKeepAcceptedRecordsInOrder) {
    struct Record {
        Bytes bytes;
        // -1: passed over.
        int32_t shape;
        int32_t operation;
        std::vector<double> values;
    };
    const std::vector<double> d = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    // Outcomes traced from the expectations: shape 0 keeps four values, reordered to 1, 4, 3, 2. A
    // second argument of 0 or 4 gives operation 0 or 1, and 2 is passed over. A polygon count of 3
    // keeps six values and 10 keeps twenty, while 0 and 11 are passed over. Shape 7 is passed
    // over.
    const std::vector<Record> records = {
        {editRecord(0, 0, 0, d), 0, 0, {1, 4, 3, 2}},
        {editRecord(1, 4, 3, d), 1, 1, {1, 2, 3, 4, 5, 6}},
        {editRecord(2, 0, 0, d), 2, 0, {1, 2, 3}},
        {editRecord(3, 4, 0, d), 3, 1, {1, 2, 3, 4}},
        {editRecord(4, 0, 0, d), 4, 0, {1, 2, 3, 4, 5, 6}},
        {editRecord(0, 2, 0, d), -1, 0, {}},
        {editRecord(1, 0, 11, d), -1, 0, {}},
        {editRecord(1, 0, 0, d), -1, 0, {}},
        {editRecord(7, 0, 0, d), -1, 0, {}},
        {editRecord(1, 0, 10, d), 1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    Bytes block;
    for (const Record& record : records)
        append(block, record.bytes);
    RlcRasterEdits rlc;
    // The second argument counts records, not bytes, so the reader must find where each record
    // ends by itself.
    rlc.addRecords(block.data(), static_cast<int32_t>(records.size()));
    Ig4RasterEdits ig4;
    ig4.addRecords(block.data(), static_cast<int32_t>(records.size()));
    int32_t member = 0;
    for (const Record& record : records) {
        if (record.shape < 0)
            continue;
        SCOPED_TRACE(member);
        auto* edit = dynamic_cast<RlcRasterEdit*>(rlc.getMember(member));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->getShape(), record.shape);
        EXPECT_EQ(edit->getOperation(), record.operation);
        // Type codes are offset from the shape, by 4 for RLC and by 3 for IG4, and the markers
        // differ: 1 for RLC, -1 for IG4.
        EXPECT_EQ(edit->getTypeCode(), 4 + record.shape);
        ASSERT_EQ(edit->getValueCount(), static_cast<int32_t>(record.values.size()));
        for (size_t i = 0; i < record.values.size(); ++i)
            EXPECT_EQ(edit->getValue(static_cast<int32_t>(i)), record.values[i]);
        EXPECT_EQ(edit->getMarker(), 1);
        auto* twin = dynamic_cast<Ig4RasterEdit*>(ig4.getMember(member));
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->getTypeCode(), 3 + record.shape);
        EXPECT_EQ(twin->getValueCount(), edit->getValueCount());
        EXPECT_EQ(twin->getMarker(), -1);
        ++member;
    }
    EXPECT_EQ(rlc.getMemberCount(), member);
    // Member 1 is the shape-1 record with count 3, so its third point is values 5 and 6.
    auto* polygon = static_cast<RlcPolygonEdit*>(rlc.getMember(1));
    double x, y;
    polygon->getPoint(2, x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(polygon->getPointCount(), 3);
    // Member 4 is the shape-4 record, whose centre is its first two values.
    auto* arc = static_cast<RlcArcEdit*>(rlc.getMember(4));
    arc->getCenter(x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    // The clone is a separate property object holding the same number of members.
    std::unique_ptr<FormatCodecPropertyInterface> copy(rlc.clone());
    EXPECT_EQ(static_cast<RlcRasterEdits*>(copy.get())->getMemberCount(), member);
}

namespace {

// Answers every referenced image with one fixed file and records each name it is asked about. A
// test can then see both what the codec asked and that the answer is read.
class OneImageLocator : public CorrelationFileLocatorInterface {
public:
    explicit OneImageLocator(std::string image) : _image(std::move(image)) {}
    // No correlation files are found through this locator.
    bool find(ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override { return false; }
    bool findReferencedImage(ImageFormatCodec*, const FileSpecifier&, const FileSpecifier& referenced,
                             FileSpecifier& image) override {
        asked.push_back(textOf(referenced.getPath()));
        image = fileSpec(_image);
        return true;
    }

    std::vector<std::string> asked;

private:
    std::string _image;
};

}  // namespace

// Reference names resolve from the container's directory, sub. Only names that stay below it and
// reach a regular RLC file give a second frame. A symbolic link is refused even though its target
// is accepted when named as deeper/ref.rlc.
TEST(RlcCodec, ReferencesStayBelowTheContainerAndOpenOnlyPlainFiles) {
    vextest::ScratchDir dir;
    RlcFormatCodec codec;
    const Page inner = bitonal::checkerboard(24, 6, 3);
    const Bytes innerFile = rlcRaster(inner.height, inner.width, runsOf(inner));
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("sub/deeper").c_str(), 0700), 0);
    writeBytes(dir.file("sub/deeper/ref.rlc"), innerFile);
    writeBytes(dir.file("outside.rlc"), innerFile);
    ASSERT_EQ(::symlink(dir.file("sub/deeper/ref.rlc").c_str(), dir.file("sub/link.rlc").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("sub/fifo.rlc").c_str(), 0600), 0);
    // Ten 0xFF bytes: a regular file that is not an RLC raster.
    writeBytes(dir.file("sub/notrlc.rlc"), Bytes(10, 0xFF));

    // An 8 x 2 blank page for the container's own raster, so it cannot be mistaken for the
    // referenced checkerboard.
    const Page own = bitonal::blankPage(8, 2);
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"deeper/ref.rlc", true},
        {"./deeper/ref.rlc", true},
        {"../outside.rlc", false},
        {"deeper/../../outside.rlc", false},
        {"..", false},
        {"", false},
        {"link.rlc", false},
        {"fifo.rlc", false},
        {"notrlc.rlc", false},
        {"missing.rlc", false},
    };
    std::string absolute = dir.file("outside.rlc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("sub/container.rlc");
        ::unlink(path.c_str());
        // A type-4 record carries the reference name; the attributes record makes frame 0 from the
        // container's own raster.
        writeBytes(path, container(2, rlcRaster(own.height, own.width, runsOf(own)),
                                   {{2, attributesRecord(2, 8, {})}, {4, referenceRecord(c.name)}}));
        auto reader = openFile(codec, path);
        // Frame 1 exists only for an accepted reference; a refused one leaves the container's own
        // frame in place.
        ASSERT_EQ(reader->getNumFrames(), c.accepted ? 2 : 1);
        if (!c.accepted)
            continue;
        EXPECT_EQ(frameRows(*reader, 1), inner);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(1));
        std::unique_ptr<FormatCodecPropertyInterface> reference(
            frame->getPropertyByName(AsciiStringBuffer("Image reference")));
        ASSERT_NE(reference, nullptr);
        StringBuffer name;
        static_cast<RlcImageReference*>(reference.get())->getValue(name);
        // The property gives the name as written in the record, a leading ./ included, not the
        // resolved path.
        EXPECT_EQ(textOf(name), c.name);
    }

    // An absolute name is refused too; an installed locator is still asked
    // and what it finds is read.
    const std::string path = dir.file("sub/absolute.rlc");
    // There is no attributes record here, so the container's raster is no frame and the frame
    // count is that of accepted references: 0 without a locator.
    writeBytes(path, container(2, rlcRaster(2, 8, runsOf(own)), {{4, referenceRecord(absolute)}}));
    EXPECT_EQ(openFile(codec, path)->getNumFrames(), 0);
    OneImageLocator locator(dir.file("outside.rlc"));
    // The locator is asked with the absolute name as recorded, and frame 0 is then the file it
    // names.
    auto located = openFile(codec, path, &locator);
    ASSERT_EQ(located->getNumFrames(), 1);
    EXPECT_EQ(locator.asked, std::vector<std::string>{absolute});
    EXPECT_EQ(frameRows(*located), inner);
}

// Damaged files shrink the answer (fewer frames, fewer properties), never
// overrun; rows the file does not hold are white and told as not read.
TEST(RlcCodec, DamagedFilesShrinkTheAnswerNeverOverrun) {
    vextest::ScratchDir dir;
    RlcFormatCodec codec;
    // One row of runs for a 3 x 8 page. The big-endian count 5 appended next opens row 1, and the
    // 40 zero bytes give it data to run into.
    Bytes tooManyRuns = rlcRaster(3, 8, {{{0, 1}}});
    putBe16(tooManyRuns, 5);  // more runs than 8 columns can hold
    append(tooManyRuns, Bytes(40, 0));
    // The rows set column 7, then 6, then 5: bytes 0x01, 0x02 and 0x04.
    const Bytes good = rlcRaster(3, 8, {{{0, 1}}, {{1, 2}}, {{2, 3}}});
    Bytes withAttributes = container(2, good, {{2, attributesRecord(3, 8, {})}});
    Bytes edits = container(2, good, {{2, attributesRecord(3, 8, {})}, {5, editRecord(0, 0, 0, {1}), 1}});
    // The edits entry (second) claims far more bytes than the file has.
    putLe32(edits.data() + edits.size() - 344 + 24 + 16 + 12, 0x7FFFFFF0);
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t frames;
        std::vector<std::vector<uint8_t>> rows;
        const char* failure = "";
    } cases[] = {
        {"run count beyond the row", tooManyRuns, 1, {{0x01}, {0x00}, {0x00}},
         "RLC file holds more runs than a row has room for in row 1 of 3"},
        {"rows cut short", Bytes(good.begin(), good.end() - 3), 1, {{0x01}, {0x02}, {0x00}},
         "RLC file ends inside row 2 of 3"},
        {"size words only", rlcRaster(3, 8, {}), 1, {{0x00}, {0x00}, {0x00}}, "RLC file ends before row 0 of 3"},
        {"huge edits block", edits, 1, {{0x01}, {0x02}, {0x04}}},
        {"directory of 300 entries",
         [&] {
             Bytes file = withAttributes;
             // The trailer's word at byte 22 is set to 300 directory entries.
             putLe16(file.data() + file.size() - 344 + 22, 300);
             return file;
         }(),
         1, {{0x01}, {0x02}, {0x04}}},
        {"attributes past the end",
         [&] {
             Bytes file = withAttributes;
             // Entry 0's word at byte 8 is set far past the file's end; the raster still gives one
             // frame.
             putLe32(file.data() + file.size() - 344 + 24 + 8, 0x7FFFFFF0);
             return file;
         }(),
         1, {{0x01}, {0x02}, {0x04}}},
        {"reference with an empty name", container(2, good, {{4, Bytes(10, 0)}}), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.rlc");
        ::unlink(path.c_str());
        writeBytes(path, c.bytes);
        auto reader = openFile(codec, path);
        // Trailer damage leaves the raster's frame in place; a reference with an empty name leaves
        // no frame at all.
        ASSERT_EQ(reader->getNumFrames(), c.frames);
        if (c.frames == 0)
            continue;
        std::string failure;
        // Cases with a damaged trailer expect an empty failure text, because only missing raster
        // rows are told, and those rows stay white.
        EXPECT_EQ(frameRows(*reader, 0, &failure), pageOf(8, c.rows));
        EXPECT_EQ(failure, c.failure);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        // Listing the properties parses the damaged records; the test only needs the call to
        // return.
        propertyNames(*frame);
    }
    // Without a readable size the frame has no rows.
    writeBytes(dir.file("tiny.rlc"), Bytes{0, 1});
    auto reader = openFile(codec, dir.file("tiny.rlc"));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    // Two bytes cannot hold the size words, so a frame still opens but has no row iterator.
    EXPECT_EQ(frame->createRowIterator(), nullptr);
}

// ig4File makes the strips with libtiff at each rows-per-strip setting, including one strip taller
// than the page and a real text rendering from pbmtext.
TEST(Ig4Codec, StripsMadeByLibtiffDecodeToTheirPage) {
    vextest::ScratchDir dir;
    Ig4FormatCodec codec;
    const std::string text = dir.file("text.pbm");
    ASSERT_TRUE(bitonal::runToolInto({"pbmtext", "-builtin", "fixed", "IG4 strips"}, text));
    struct Case {
        const char* name;
        Page page;
        int32_t rowsPerStrip;
    } cases[] = {
        {"100 rows in strips of 40", bitonal::textLike(300, 100, 8), 40},
        {"one strip", bitonal::checkerboard(77, 20, 3), 20},
        {"strip taller than the page", bitonal::checkerboard(16, 5, 1), 64},
        {"pbmtext", bitonal::readPbm(text), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("page.ig4");
        ::unlink(path.c_str());
        writeBytes(path, ig4File(dir, c.page, c.rowsPerStrip));
        EXPECT_EQ(codec.identify(fileSpec(path), nullptr), kIdentifyReadable);
        auto reader = openFile(codec, path);
        ASSERT_EQ(reader->getNumFrames(), 1);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        // A second start decodes the first strip again.
        EXPECT_EQ(bitonal::readFrame(*frame), c.page);
        EXPECT_EQ(bitonal::readFrame(*frame), c.page);
    }
}

// A 90-degree placement still reports rotation 0 and origin x 10, since IG4 applies no angle;
// colour 1 reads as a bitonal value.
TEST(Ig4Codec, PropertiesComeFromTheAttributesAndEdits) {
    vextest::ScratchDir dir;
    Ig4FormatCodec codec;
    const Page page = bitonal::checkerboard(32, 8, 2);
    Placement placement;
    placement.degrees = 90;
    placement.colour = 1;
    const std::string path = dir.file("props.ig4");
    writeBytes(path, ig4File(dir, page, 8, nullptr, placement));
    auto reader = openFile(codec, path);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    EXPECT_EQ(propertyNames(*frame), (std::vector<std::string>{"Georeference", "Density", "Foreground colour"}));
    std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->getPropertyById(kCorrelationProperty));
    double x, y, z, rotation;
    static_cast<FormatCodecCorrelation*>(correlation.get())->getOrigin(x, y, z);
    static_cast<FormatCodecCorrelation*>(correlation.get())->getRotation(rotation);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(rotation, 0);
    std::unique_ptr<FormatCodecPropertyInterface> colour(
        frame->getPropertyByName(AsciiStringBuffer("Foreground colour")));
    PixelValue value;
    int32_t setting;
    static_cast<FormatCodecColorProperty*>(colour.get())->getColor(value, setting);
    EXPECT_EQ(value.type, kBitonalValue);
    EXPECT_EQ(value.value, 1u);
    // IG4 uses its own ids: 2 matches Raster edits here, where RLC used 3, and 8 does not match
    // Arc edit.
    EXPECT_TRUE(trailerPropertyNameMatches<Ig4Family>(2, AsciiStringBuffer("Raster edits")));
    EXPECT_FALSE(trailerPropertyNameMatches<Ig4Family>(8, AsciiStringBuffer("Arc edit")));
}

// Strip tables that cannot be taken give no rows; rows no strip holds, and
// strips that do not decode, are white and told as not read; a strip beyond
// the buffer limit refuses the rows of a frame that keeps its size.
TEST(Ig4Codec, BadStripTablesGiveNoRowsAndMissingStripsAreWhite) {
    vextest::ScratchDir dir;
    Ig4FormatCodec codec;
    // 30 rows in strips of 10 give three strips.
    const Page page = bitonal::checkerboard(48, 30, 5);
    struct Case {
        const char* name;
        // CHANGE edits the strip table T, whose 16-bit strip count is at byte 0, rows per strip at
        // byte 2 and 32-bit offsets from byte 8, or sets END, where the last strip ends.
        std::function<void(Bytes&, int64_t&)> change;
        bool rows;
    } cases[] = {
        {"no rows per strip", [](Bytes& t, int64_t&) { putLe16(t.data() + 2, 0); }, false},
        {"no strips", [](Bytes& t, int64_t&) { putLe16(t.data(), 0); }, false},
        {"300 strips", [](Bytes& t, int64_t&) { putLe16(t.data(), 300); }, false},
        {"offsets going back", [](Bytes& t, int64_t&) { putLe32(t.data() + 12, 2); }, false},
        {"last strip past the end", [](Bytes&, int64_t& end) { end = 1 << 30; }, false},
        {"negative offset", [](Bytes& t, int64_t&) { putLe32(t.data() + 8, 0xFFFFFFF0); }, false},
        {"strips cover 20 of 30 rows", [](Bytes& t, int64_t&) { putLe16(t.data(), 2); }, true},
    };
    // Diagnostics raised by the damaged tables are captured for the whole loop.
    codectest::DiagnosticCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.ig4");
        ::unlink(path.c_str());
        writeBytes(path, ig4File(dir, page, 10, c.change));
        auto reader = openFile(codec, path);
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        ASSERT_NE(frame, nullptr);
        int32_t height, width;
        // A table refused outright gives the frame a size of 0 x 0 and no row iterator.
        frame->getSize(height, width);
        if (!c.rows) {
            EXPECT_EQ(height, 0);
            EXPECT_EQ(width, 0);
            EXPECT_EQ(frame->createRowIterator(), nullptr);
            continue;
        }
        Page expected = page;
        // Two strips cover rows 0 to 19 only, so rows 20 to 29 are expected white from 20 x 6
        // bytes into the page.
        std::fill(expected.bits.begin() + 20 * expected.rowBytes(), expected.bits.end(), 0);
        std::string failure;
        EXPECT_EQ(bitonal::readFrame(*frame, &failure), expected);
        EXPECT_EQ(failure, "IG4 file has no strip for rows 20 to 29");
    }
    {
        // Strip 1 moved to two bytes before strip 2: it runs out before its
        // rows are decoded.
        const std::string path = dir.file("swapped.ig4");
        writeBytes(path, ig4File(dir, page, 10, [](Bytes& t, int64_t& end) {
            // Strip 1 starts two bytes before strip 2, so it holds only two bytes of coded data.
            putLe32(t.data() + 12, le32(t.data() + 16) - 2);
            (void)end;
        }));
        std::unique_ptr<ReadImageFileFrameInterface> frame(openFile(codec, path)->openFrame(0));
        std::string failure;
        bitonal::readFrame(*frame, &failure);
        EXPECT_EQ(failure, "IG4 strip 1 (rows 10 to 19) ends before its rows are decoded");
    }
    {
        // At 48 columns a row is 6 bytes, so one 30-row strip needs 180 bytes, beyond the lowered
        // limit of 100. The frame keeps its 48 x 30 size, but its iterator gives no rows.
        codectest::PixelLimit limit(100);
        const std::string path = dir.file("limit.ig4");
        writeBytes(path, ig4File(dir, page, 30));
        std::unique_ptr<ReadImageFileFrameInterface> frame(openFile(codec, path)->openFrame(0));
        int32_t height, width;
        frame->getSize(height, width);
        EXPECT_EQ(height, 30);
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        EXPECT_EQ(rows->getNumRows(), 0);
        EXPECT_EQ(codectest::readFailureOf(*rows),
                  "IG4 frame of 48 x 30 pixels: one strip holds 180 bytes, beyond the limit of 100 bytes");
    }

    // Without a strip table there are no rows.
    Bytes noTable = ig4File(dir, page, 10);
    // Zeroing the 16-bit word at byte 24 of the last 344 bytes, the start of the first trailer
    // entry, removes the strip table.
    putLe16(noTable.data() + noTable.size() - 344 + 24, 0);
    const std::string path = dir.file("notable.ig4");
    writeBytes(path, noTable);
    std::unique_ptr<ReadImageFileFrameInterface> frame(openFile(codec, path)->openFrame(0));
    EXPECT_EQ(frame->createRowIterator(), nullptr);
    // A missing file still gives a reader object, with no frames.
    EXPECT_EQ(openFile(codec, dir.file("missing.ig4"))->getNumFrames(), 0);
}
