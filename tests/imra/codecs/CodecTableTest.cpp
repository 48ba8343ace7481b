// The twelve codecs checked once over the registry: versions, capabilities,
// texts, features, properties, encode tests, creation probes, and the
// identification edge cases every codec shares.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "imra/DataModel.h"
#include "imra/IMRASession.h"
#include "imra/codecs/CodecStrings.h"
#include "imra/codecs/CorrelationFileLocatorInterface.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using codectest::fileSpec;

namespace {

// This marks a notice that comes from a library rather than the text file, so the check looks for
// "libpng" in it.
constexpr int kLibraryNotice = -1;

// What the codec table of the format documentation says, codec by codec.
struct Expected {
    const char* key;
    int minor;
    int apiObjectMinor;
    // A value of 1 marks a read-only codec, and the creation-probe test expects no writer from it.
    // Every codec listed with 17 encodes at least one data model in the encode test.
    int capabilities;
    // Compared with isSecondaryIdentify(). Only TGA expects 1.
    int secondPass;
    int flagOne;
    // True when the codec also implements ImageFormatCodecStreamingInterface.
    bool streaming;
    // Expected answer of canCreateFile for a path that does not exist yet.
    bool probes;
    std::set<int> features;
    std::set<int> propertyIds;
    // For BMP, {101, 102, 103, 101} means a count of 3: indexes 0 to 2 give ids 101 to 103, and
    // every index from 3 on gives 101.
    std::vector<int> fileTypes;  // by index 0 .. count - 1, then the text of any other index
    // A notice of 0 expects an empty text of length 1. kLibraryNotice expects the library's text.
    // Any other value is an id in the file.
    int name, description, notice;
};

// Built once as a function-local static. Entry i must match row i and the i-th codec that
// createFormatCodecs gives.
const std::vector<Expected>& expectedCodecs() {
    static const std::vector<Expected> codecs = {
        {"BMP", 0, 0, 17, 0, 0, false, true, {0}, {3, 7}, {101, 102, 103, 101}, 104, 105, 0},
        {"CALS", 1, 3, 17, 0, 0, true, true, {0, 6}, {3, 7}, {1100, 1101, 1102, 1103, 1104, 1118, 1100}, 1105, 1116, 1117},
        {"FLIC", 0, 3, 1, 0, 0, false, true, {0}, {}, {3103, 3104, 3103}, 3100, 3101, 3102},
        {"GIF", 0, 3, 1, 0, 0, false, false, {0}, {7}, {5103, 5103}, 5100, 5101, 5102},
        {"IG4", 0, 0, 1, 0, 0, false, false, {0}, {7}, {6103, 6103}, 6100, 6101, 6102},
        {"JFIF", 1, 0, 17, 0, 0, true, true, {1, 6}, {}, {7103, 7103}, 7100, 7101, 7102},
        {"PCX", 0, 0, 17, 0, 0, false, true, {0}, {7}, {8100, 8100}, 8101, 8102, 0},
        {"PICT", 0, 0, 1, 0, 0, false, true, {0}, {7}, {10103, 10104, 10104}, 10100, 10101, 10102},
        {"PNG", 1, 0, 17, 0, 0, true, true, {0, 6}, {3, 6, 7, 8}, {11102, 11102}, 11100, 11101, kLibraryNotice},
        {"RLC", 0, 0, 1, 0, 1, false, false, {0, 4}, {7}, {12103, 12103}, 12100, 12101, 12102},
        {"TGA", 0, 0, 17, 1, 0, false, true, {0}, {7}, {13103, 13103}, 13100, 13101, 13102},
        {"TIFF", 0, 0, 17, 0, 0, false, true, {0, 1, 2, 3, 4, 5}, {2, 3, 4, 5, 6}, {14103, 14104, 14103}, 14100, 14101,
         14102},
    };
    return codecs;
}

// The answer of loadCodecString is ignored, so an id with no text compares as the empty string.
std::string codecText(int32_t id) {
    StringBuffer text;
    loadCodecString(id, text);
    return textOf(text);
}

class CodecRegistryTest : public ::testing::Test {
protected:
    // The session gets a paging file inside the scratch folder. The codecs are created after it,
    // and TearDown destroys the session before the fixture's members go.
    void SetUp() override {
        _session = IMRASession::createSession(fileSpec(_dir.file("paging")), 0, 0);
        _codecs = createFormatCodecs(2);
    }
    void TearDown() override { IMRASession::destroySession(); }

    // Declared first, so the folder exists before SetUp uses it and is removed only after the
    // other members.
    vextest::ScratchDir _dir;
    IMRASession* _session = nullptr;
    std::vector<std::unique_ptr<ImageFormatCodec>> _codecs;
};

TEST_F(CodecRegistryTest, EveryCodecAnswersAsTheTableSays) {
    ASSERT_EQ(_codecs.size(), expectedCodecs().size());
    std::set<std::string> keys;
    for (size_t i = 0; i < _codecs.size(); ++i) {
        ImageFormatCodec& codec = *_codecs[i];
        const Expected& expected = expectedCodecs()[i];
        const FormatCodecTableRow& row = formatCodecRow(static_cast<int32_t>(i));
        SCOPED_TRACE(expected.key);
        EXPECT_STREQ(row.key, expected.key);
        // insert(...).second is false when the key is already in the set, so a duplicate key fails
        // here.
        EXPECT_TRUE(keys.insert(row.key).second) << "key registered twice";
        EXPECT_TRUE(_session->addCodec(&codec));

        int32_t major = 0, minor = 0, build = 0;
        // getCodecVersion returns the build number, 589, and fills major 1 and the minor that each
        // codec lists.
        EXPECT_EQ(codec.getCodecVersion(major, minor, build), 589);
        EXPECT_EQ(std::vector<int32_t>({major, minor, build}), std::vector<int32_t>({1, expected.minor, 589}));
        codec.getApiVersion(major, minor);
        EXPECT_EQ(std::vector<int32_t>({major, minor}), std::vector<int32_t>({3, 0}));
        // The API-version object is separate from getApiVersion. Every codec reports 3.0 through
        // getApiVersion, but CALS, FLIC and GIF give object minor 3.
        FormatCodecApiVersionInterface* version = formatCodecApiVersion(static_cast<int32_t>(i));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->getApiMajor(), 3);
        EXPECT_EQ(version->getApiMinor(), expected.apiObjectMinor);
        EXPECT_TRUE(_session->isCompatibleApiVersion(version));

        EXPECT_EQ(codec.getCapabilities(), expected.capabilities);
        EXPECT_EQ(codec.isSecondaryIdentify(), expected.secondPass);
        EXPECT_EQ(codec.queryFlagOne(), expected.flagOne);
        EXPECT_EQ(codec.queryFlagTwo(), 0);
        EXPECT_EQ(dynamic_cast<ImageFormatCodecStreamingInterface*>(&codec) != nullptr, expected.streaming);
        // The features from -1 to 8 are checked, so values outside each codec's set must answer
        // false.
        for (int feature = -1; feature <= 8; ++feature)
            EXPECT_EQ(codec.supportsFeature(feature), expected.features.count(feature) == 1) << "feature " << feature;
        for (int id = 1; id <= 15; ++id)
            EXPECT_EQ(codec.supportsProperty(id, nullptr), expected.propertyIds.count(id) == 1) << "property " << id;
        // Id 0 with a null name answers false. With a name, id 0 means a lookup by name, as
        // CodecSpecificPropertiesAreKnownByName shows.
        EXPECT_FALSE(codec.supportsProperty(0, nullptr));

        // Texts: each from its id, the last expected entry for any other
        // index.
        const int count = static_cast<int>(expected.fileTypes.size()) - 1;
        EXPECT_EQ(codec.getFileTypeCount(), count);
        StringBuffer text;
        // Indexes run three past the count, and std::min sends every index past the end to the
        // fallback at position count.
        for (int index = 0; index <= count + 3; ++index) {
            const int id = expected.fileTypes[std::min(index, count)];
            EXPECT_TRUE(codec.getFileTypeText(index, text));
            EXPECT_EQ(textOf(text), codecText(id)) << "file type " << index;
            EXPECT_FALSE(text.isEmpty());
        }
        EXPECT_TRUE(codec.getName(text));
        EXPECT_EQ(textOf(text), codecText(expected.name));
        EXPECT_TRUE(codec.getDescription(text));
        EXPECT_EQ(textOf(text), codecText(expected.description));
        EXPECT_TRUE(codec.getNoticeText(text));
        if (expected.notice == 0) {
            EXPECT_EQ(text.getLength(), 1);
        } else if (expected.notice == kLibraryNotice) {
            EXPECT_NE(textOf(text).find("libpng"), std::string::npos);
        } else {
            EXPECT_EQ(textOf(text), codecText(expected.notice));
        }
    }
    // Each of the 12 codecs was added once. Index 12 is past the last row, so no API-version
    // object exists for it.
    EXPECT_EQ(_session->getNumCodecs(), 12);
    EXPECT_EQ(formatCodecApiVersion(12), nullptr);
}

TEST_F(CodecRegistryTest, EncodeTestsOverEveryDataModel) {
    const DataModel bitonal(kBitonalKind, kSampleUnsigned, kPixel1Bit, 1);
    const DataModel gray(kGrayKind, kSampleUnsigned, kPixel8Bit, 8);
    const DataModel palette(kPaletteKind, kSampleUnsigned, kPixel8Bit, 8);
    const DataModel palette4(kPaletteKind, kSampleUnsigned, kPixel8Bit, 4);
    const DataModel rgb24(kRgbKind, kSampleUnsigned, kPixel32Bit, 24);
    const DataModel rgb32(kRgbKind, kSampleUnsigned, kPixel32Bit, 32);
    const DataModel generic16(kSampleUnsigned, kPixel16Bit, 16);
    const DataModel float32(kSampleFloat, kPixel32Bit, 32);
    const DataModel generic8(kSampleUnsigned, kPixel8Bit, 8);
    // Digit m of each line in answers corresponds to models[m]. JFIF's "010011000", for example,
    // accepts only gray, rgb24 and rgb32.
    const DataModel* models[] = {&bitonal, &gray, &palette, &palette4, &rgb24, &rgb32, &generic16, &float32, &generic8};
    // One line per codec, in registration order, one answer per model.
    const std::vector<std::string> answers = {
        "111111000",  // BMP
        "100000000",  // CALS
        "000000000",  // FLIC
        "000000000",  // GIF
        "000000000",  // IG4
        "010011000",  // JFIF
        "111000000",  // PCX
        "000000000",  // PICT
        "111111000",  // PNG
        "000000000",  // RLC
        "011111000",  // Targa
        "111111110",  // TIFF
    };
    for (size_t c = 0; c < _codecs.size(); ++c) {
        for (size_t m = 0; m < std::size(models); ++m)
            EXPECT_EQ(_codecs[c]->canEncode(*models[m], 10, 10), answers[c][m] == '1')
                << formatCodecRow(static_cast<int32_t>(c)).key << " model " << m;
    }

    // The largest sizes each writer takes.
    struct Size {
        int32_t codec;
        const DataModel* model;
        int32_t largest;
    };
    // Each entry names the largest width and height the writer accepts for that model. Targa stops
    // at 65534, while PCX takes 65536.
    const Size sizes[] = {{kBmpCodec, &rgb24, 2147483646}, {kJfifCodec, &gray, 2147483646},
                          {kTiffCodec, &bitonal, 2147483646}, {kTargaCodec, &palette, 65534},
                          {kPcxCodec, &bitonal, 65536},       {kPngCodec, &rgb32, 2147483647}};
    for (const Size& s : sizes) {
        ImageFormatCodec& codec = *_codecs[s.codec];
        SCOPED_TRACE(formatCodecRow(s.codec).key);
        EXPECT_TRUE(codec.canEncode(*s.model, s.largest, 1));
        EXPECT_TRUE(codec.canEncode(*s.model, 1, s.largest));
        // The check one past the limit is skipped at 2147483647, since adding 1 to it would
        // overflow int32_t.
        if (s.largest < 2147483647) {
            EXPECT_FALSE(codec.canEncode(*s.model, s.largest + 1, 1));
            EXPECT_FALSE(codec.canEncode(*s.model, 1, s.largest + 1));
        }
        EXPECT_FALSE(codec.canEncode(*s.model, 0, 1));
        EXPECT_FALSE(codec.canEncode(*s.model, 1, -1));
    }
    // CALS accepts a 0 x 0 image, even though every writer above refuses a width of 0.
    EXPECT_TRUE(_codecs[kCalsCodec]->canEncode(bitonal, 0, 0));
}

TEST_F(CodecRegistryTest, CreationProbesNeverTouchAnExistingFile) {
    const std::string existing = _dir.file("existing.img");
    vextest::writeFile(existing, "keep me");
    // The modification time is kept so the end of the test can show that no probe wrote to the
    // file.
    const auto before = std::filesystem::last_write_time(existing);
    for (size_t i = 0; i < _codecs.size(); ++i) {
        SCOPED_TRACE(expectedCodecs()[i].key);
        EXPECT_FALSE(_codecs[i]->canCreateFile(fileSpec(existing)));
        const std::string fresh = _dir.file("fresh.img");
        EXPECT_EQ(_codecs[i]->canCreateFile(fileSpec(fresh)), expectedCodecs()[i].probes);
        // Even when the probe answers true, it must not leave the fresh file behind.
        EXPECT_FALSE(std::filesystem::exists(fresh));
        // A path whose folder is missing is refused by every codec.
        EXPECT_FALSE(_codecs[i]->canCreateFile(fileSpec(_dir.file("missing/fresh.img"))));
        // Read-only codecs have no writer at all.
        if (expectedCodecs()[i].capabilities == 1) {
            // The writer is wrapped in a unique_ptr, so anything returned is deleted rather than
            // leaked.
            EXPECT_EQ(std::unique_ptr<WriteImageFileInterface>(_codecs[i]->openWriteFile()), nullptr);
        }
    }
    EXPECT_EQ(vextest::readText(existing), "keep me");
    EXPECT_EQ(std::filesystem::last_write_time(existing), before);
}

TEST_F(CodecRegistryTest, CodecSpecificPropertiesAreKnownByName) {
    struct Case {
        int32_t codec;
        StringBuffer name;
        bool known;
    };
    const char16_t wideRtype[] = u"rtype:";
    const Case cases[] = {
        {kJfifCodec, AsciiStringBuffer("Comment"), true},
        {kJfifCodec, AsciiStringBuffer("Progressive"), false},
        {kTiffCodec, AsciiStringBuffer("Photometric interpretation"), true},
        {kTiffCodec, AsciiStringBuffer("Sample range"), true},
        {kTiffCodec, AsciiStringBuffer("Byte order"), false},
        {kPngCodec, AsciiStringBuffer("Gamma"), true},
        {kPngCodec, AsciiStringBuffer("Title"), true},
        {kPngCodec, AsciiStringBuffer("Density"), false},
        {kRlcCodec, AsciiStringBuffer("Image reference"), true},
        {kRlcCodec, AsciiStringBuffer("Arc edit"), true},
        {kIg4Codec, AsciiStringBuffer("Raster edits"), true},
        {kIg4Codec, AsciiStringBuffer("Image reference"), false},
        {kCalsCodec, AsciiStringBuffer("rtype:"), true},
        {kCalsCodec, StringBuffer(7, "notes:", StringBuffer::kAnsi), true},
        {kCalsCodec, StringBuffer(6, "rtype:", StringBuffer::kAscii), false},
        {kCalsCodec, StringBuffer(sizeof wideRtype, wideRtype, StringBuffer::kWide), false},
        {kCalsCodec, AsciiStringBuffer("rtype"), false},
        {kBmpCodec, AsciiStringBuffer("Resolution"), false},
        {kGifCodec, AsciiStringBuffer(""), false},
    };
    // Id 0 with a name asks whether the codec knows the property by name. For CALS, "rtype:"
    // matches as an AsciiStringBuffer or as kAnsi with the zero counted in its length, but not as
    // a kAscii buffer of 6 bytes, not as a wide text, and not without the colon.
    for (const Case& c : cases)
        EXPECT_EQ(_codecs[c.codec]->supportsProperty(0, &c.name), c.known)
            << formatCodecRow(c.codec).key << " " << textOf(c.name);
}

TEST(TiffCodecTest, LzwModesTagNamesAndSupportFolder) {
    struct Case {
        int32_t constructed, mode;
    };
    // The constructor keeps modes 0, 1 and 2. It turns 5 into 1 and -3 into 0.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 1}, Case{-3, 0}})
        EXPECT_EQ(TiffFormatCodec(c.constructed).getLzwMode(), c.mode) << c.constructed;
    TiffFormatCodec tiff(2);
    StringBuffer text;
    tiff.getPrivateTagName(33535, text);
    EXPECT_EQ(textOf(text), "$TIFF_Private_Tag#33535");
    // The tag number is padded with zeros to five digits, so 7 becomes "00007".
    tiff.getPrivateTagName(7, text);
    EXPECT_EQ(textOf(text), "$TIFF_Private_Tag#00007");
    tiff.getGeoTiffSupportFolder(text);
    EXPECT_TRUE(text.isEmpty());
}

// A BMP codec whose reader records what it was handed.
class RecordingBmpCodec : public BmpFormatCodec {
public:
    struct Call {
        std::string path;
        int32_t correlations;
        CorrelationFileLocatorInterface* locator;
    };
    std::vector<Call> calls;
    bool fail = false;

protected:
    // The unique_ptr takes the iterator and deletes it on return or throw. The recorded count is
    // -1 when no iterator came.
    ReadImageFileInterface* createReadFile(const FileSpecifier& file, CorrelationPropertySetIterator* correlations,
                                           CorrelationFileLocatorInterface* locator) override {
        const std::unique_ptr<CorrelationPropertySetIterator> owned(correlations);
        calls.push_back({textOf(file.getPath()), correlations != nullptr ? correlations->getCount() : -1, locator});
        // The exception is thrown by pointer, the same form that raisedBy catches and deletes.
        if (fail)
            throw new FileIOException("Unexpected end of file", 5);
        return new RecordedReader(file);
    }

private:
    // This reader only holds its file. Its getFileSpecifier and copyFileSpecifier give
    // openReadFile(*first) the path it reopens.
    class RecordedReader : public ReadImageFileInterface {
    public:
        explicit RecordedReader(const FileSpecifier& file) : _file(file) {}
        ImageFormatCodec* getFormatCodec() override { return nullptr; }
        FileSpecifier& getFileSpecifier() override { return _file; }
        int32_t isValid() override { return 1; }
        FileSpecifier& copyFileSpecifier(FileSpecifier& out) override {
            out = _file;
            return out;
        }
        int32_t getNumFrames() override { return 0; }
        ReadImageFileFrameInterface* openFrame(int32_t) override { return nullptr; }

    private:
        FileSpecifier _file;
    };
};

class NoLocator : public CorrelationFileLocatorInterface {
public:
    // It never finds a file, so only the pointer passed along is checked.
    bool find(ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override { return false; }
    bool findReferencedImage(ImageFormatCodec*, const FileSpecifier&, const FileSpecifier&, FileSpecifier&) override {
        return false;
    }
};

TEST(CodecOpenTest, ReadersGetTheCorrelationsOfTheirFile) {
    RecordingBmpCodec codec;
    NoLocator locator;
    const FileSpecifier image = fileSpec("/tmp/some.bmp");
    // The first call passes a locator, and the reader is expected to receive 3 correlations with
    // it. The second call has none, so the reader is handed nullptr.
    std::unique_ptr<ReadImageFileInterface> first(codec.openReadFile(image, &locator));
    std::unique_ptr<ReadImageFileInterface> second(codec.openReadFile(image));
    ASSERT_NE(first, nullptr);
    // Opening from an existing reader reuses that reader's path and passes no locator.
    std::unique_ptr<ReadImageFileInterface> third(codec.openReadFile(*first));
    ASSERT_EQ(codec.calls.size(), 3u);
    EXPECT_EQ(codec.calls[0].correlations, 3);
    EXPECT_EQ(codec.calls[0].locator, static_cast<CorrelationFileLocatorInterface*>(&locator));
    EXPECT_EQ(codec.calls[1].locator, nullptr);
    EXPECT_EQ(codec.calls[2].path, "/tmp/some.bmp");
    EXPECT_EQ(codec.calls[2].locator, nullptr);

    // The capture must be in place before the failure. openReadFile answers nullptr and reports
    // "path: message" to the sink.
    codectest::DiagnosticCapture capture;
    codec.fail = true;
    EXPECT_EQ(codec.openReadFile(image), nullptr);
    ASSERT_EQ(capture.messages.size(), 1u);
    EXPECT_EQ(capture.messages[0], "/tmp/some.bmp: Unexpected end of file");
    // A codec without a reader of its own answers none.
    struct Readerless : TableFormatCodec {
        // A table codec that does not override createReadFile answers nullptr from openReadFile.
        Readerless() : TableFormatCodec(kGifCodec) {}
    };
    EXPECT_EQ(std::unique_ptr<ReadImageFileInterface>(Readerless().openReadFile(image)), nullptr);
    PngFormatCodec png;
    // openReadStream on a PNG codec answers nullptr for a null stream.
    EXPECT_EQ(std::unique_ptr<ReadImageFileInterface>(png.openReadStream(nullptr)), nullptr);
}

}  // namespace
