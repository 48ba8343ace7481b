// The CALS codec: the header as written for a new frame, the frame
// settings and properties, reading and writing files and streams, damaged
// and hostile headers and bodies, and ImageMagick reading what we write and
// writing what we read.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BitonalPages.h"
#include "CodecTestSupport.h"
#include "imra/codecs/CalsCodec.h"
#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "tests/testlib/TestSupport.h"

using namespace Imra;
using bitonal::MemoryStream;
using bitonal::Page;
using bitonal::PageRows;
using codectest::fileSpec;
using codectest::raisedBy;

namespace {

std::string record(const std::string& text) {
    std::string padded = text;
    // resize both pads a short text with spaces and cuts a long one, so each record is exactly
    // kRecordBytes wide and can be laid into the header at a record boundary.
    padded.resize(CalsHeader::kRecordBytes, ' ');
    return padded;
}

// A write frame of the page's size, set up the way the core does it.
std::unique_ptr<WriteImageFileFrameInterface> bitonalFrame(WriteImageFileInterface& writer, const Page& page) {
    // createFrame gives null when the writer never opened, as the refused-write test shows, so the
    // null is passed back for the caller to check before any setter is called.
    std::unique_ptr<WriteImageFileFrameInterface> frame(writer.createFrame());
    if (frame == nullptr)
        return frame;
    frame->setSize(page.height, page.width);
    frame->setStorageBits(1);
    frame->setBitsPerPixel(1);
    // The frame is set to one stored bit and one bit per pixel, with data model kind 4; the
    // write-check test shows that other values for these setters raise errors.
    frame->setDataModelKind(4);
    return frame;
}

// Writes PAGE to a new file at PATH; false when the writer refused.
bool writeCals(CalsFormatCodec& codec, const std::string& path, const Page& page) {
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    // open refuses a path that already exists, so each caller needs a new path in a scratch
    // directory.
    if (!writer->open(fileSpec(path)))
        return false;
    auto frame = bitonalFrame(*writer, page);
    PageRows rows(page);
    // writeFrame reports success as 1; any other result, or a raised error, means no CALS file was
    // written.
    return writer->writeFrame(frame.get(), &rows) == 1;
}

Page readCals(CalsFormatCodec& codec, const std::string& path) {
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(fileSpec(path)));
    // A missing reader or any frame count other than one gives an empty Page, which can never
    // equal a real page in the comparisons.
    if (reader == nullptr || reader->getNumFrames() != 1)
        return {};
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    return frame != nullptr ? bitonal::readFrame(*frame) : Page{};
}

std::vector<uint8_t> calsBytes(CalsFormatCodec& codec, const Page& page) {
    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteStream(&stream));
    auto frame = bitonalFrame(*writer, page);
    PageRows rows(page);
    // The result is not checked here; a failed write shows up as bytes that differ from what the
    // test expects.
    writer->writeFrame(frame.get(), &rows);
    return stream.bytes;
}

// A header made of RECORDS (index, text) over a new frame's.
std::vector<uint8_t> headerWith(const std::vector<std::pair<int32_t, std::string>>& records,
                                const std::vector<uint8_t>& body = {}) {
    CalsHeader header;
    // Starts from the default header of a new frame, kBytes long, so only the records listed in
    // RECORDS differ from it.
    std::vector<uint8_t> file(header.bytes(), header.bytes() + CalsHeader::kBytes);
    for (const auto& [index, text] : records) {
        const std::string padded = record(text);
        // The record at INDEX starts at INDEX times kRecordBytes; INDEX must lie inside the
        // header, since memcpy does no bounds check.
        std::memcpy(file.data() + index * CalsHeader::kRecordBytes, padded.data(), padded.size());
    }
    // The body, if given, follows straight after the header, where the reader looks for image
    // data.
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::string textProperty(FormatCodecPropertyInterface* property) {
    StringBuffer value;
    // The cast assumes the property is a string property; the callers only pass text records
    // looked up by name.
    static_cast<FormatCodecStringProperty*>(property)->getValue(value);
    return textOf(value);
}

}  // namespace

TEST(CalsCodec, NewPageHeaderHoldsItsRecordsByteForByte) {
    CalsFormatCodec codec;
    const Page white = bitonal::blankPage(1728, 2200);
    const std::vector<uint8_t> file = calsBytes(codec, white);
    // A file longer than the 2048-byte header shows that a body was written after it.
    ASSERT_GT(file.size(), 2048u);
    std::string expected;
    // The six document-id records come first, each written as its keyword followed by NONE.
    for (const char* keyword : {"srcdocid:", "dstdocid:", "txtfilid:", "figid:", "srcgph:", "doccls:"})
        expected += record(std::string(keyword) + " NONE");
    // Eleven records of 128 bytes plus five blank ones make up the 16 records, 2048 bytes in all;
    // rpelcnt holds the width then the height, each as six digits.
    expected += record("rtype: 1") + record("rorient: 000, 270") + record("rpelcnt: 001728, 002200") +
                record("rdensty: 0300") + record("notes: NONE") + std::string(5 * 128, ' ');
    // Only the header is compared byte for byte; the body is checked by reading the page back
    // below.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 2048), expected);

    MemoryStream stream(file);
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadStream(&stream));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    EXPECT_EQ(bitonal::readFrame(*frame), white);
}

TEST(CalsCodec, WrittenPagesReadBackAndDecodeAsImageMagickSees) {
    vextest::ScratchDir dir;
    CalsFormatCodec codec;
    const std::string text = dir.file("text.pbm");
    // pbmtext draws real glyphs, which gives a page less regular than the synthetic ones.
    ASSERT_TRUE(bitonal::runToolInto({"pbmtext", "-builtin", "fixed", "CALS page: 0123456789"}, text));
    const std::vector<std::pair<std::string, Page>> pages = {
        {"pbmtext", bitonal::readPbm(text)},
        {"checkerboard", bitonal::checkerboard(203, 61, 4)},
        {"text-like", bitonal::textLike(1200, 150, 2)},
    };
    // One ImageMagick run each way: it reads our files, and writes its own
    // from the PBM sources.
    std::vector<std::string> readOurs = {"mogrify", "-path", dir.file("back"), "-format", "pbm"};
    std::vector<std::string> writeTheirs = {"mogrify", "-path", dir.file("magick"), "-format", "cal"};
    // mogrify -path writes its outputs into these directories, so they must exist before the tool
    // runs.
    ASSERT_EQ(::mkdir(dir.file("back").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("magick").c_str(), 0700), 0);
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        const std::string ours = dir.file(name + ".cal");
        ASSERT_TRUE(writeCals(codec, ours, page));
        // identify is asked for each written file, so our own output must pass the reader's header
        // checks.
        EXPECT_EQ(codec.identify(fileSpec(ours), nullptr), kIdentifyReadable);
        EXPECT_EQ(readCals(codec, ours), page);
        readOurs.push_back(ours);
        const std::string source = dir.file(name + ".pbm");
        bitonal::writePbm(source, page);
        writeTheirs.push_back(source);
    }
    // ImageMagick converts each of our .cal files to PBM in back/, and each of our PBM sources to
    // .cal in magick/; both sets are checked against the original pages below.
    ASSERT_TRUE(bitonal::runTool(readOurs));
    ASSERT_TRUE(bitonal::runTool(writeTheirs));
    for (const auto& [name, page] : pages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bitonal::readPbm(dir.file("back/" + name + ".pbm")), page);
        EXPECT_EQ(readCals(codec, dir.file("magick/" + name + ".cal")), page);
    }
}

TEST(CalsCodec, StreamsCarryTheSameFileAsAFile) {
    vextest::ScratchDir dir;
    CalsFormatCodec codec;
    const Page page = bitonal::textLike(640, 90, 4);
    const std::string path = dir.file("page.cal");
    ASSERT_TRUE(writeCals(codec, path, page));
    const std::vector<uint8_t> streamed = calsBytes(codec, page);
    // Writing to a stream must give exactly the bytes that writing to a file gives.
    EXPECT_EQ(streamed, vextest::readFile(path));

    MemoryStream stream(streamed);
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadStream(&stream));
    // A reader opened on a stream reports a file specifier of kind 1.
    EXPECT_EQ(reader->getFileSpecifier().getKind(), 1);
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    // A CALS file holds one frame, so index 1 gives no frame.
    EXPECT_EQ(reader->openFrame(1), nullptr);
    // A second pass over the rows reads the body again.
    EXPECT_EQ(bitonal::readFrame(*frame), page);
    // Reading the rows a second time must give the same page, so the frame goes back to the start
    // of the body for each pass.
    EXPECT_EQ(bitonal::readFrame(*frame), page);
}

TEST(CalsCodec, WritesThatCannotHappenFailAndLeaveNothingBehind) {
    vextest::ScratchDir dir;
    CalsFormatCodec codec;
    const Page page = bitonal::checkerboard(64, 8, 2);

    const std::string existing = dir.file("existing.cal");
    // The existing file must come through untouched, which shows that open refuses a path already
    // present before it writes anything.
    vextest::writeFile(existing, "keep me");
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    EXPECT_FALSE(writer->open(fileSpec(existing)));
    // After a failed open no frame can be made.
    EXPECT_EQ(writer->createFrame(), nullptr);
    EXPECT_EQ(vextest::readText(existing), "keep me");

    // A MemoryStream built with false refuses to open, so opening fails, and writeFrame then
    // raises code 5.
    MemoryStream refusing({}, false);
    std::unique_ptr<WriteImageFileInterface> streamWriter(codec.openWriteStream(&refusing));
    EXPECT_FALSE(streamWriter->open(fileSpec(dir.file("other.cal"))));
    auto frame = bitonalFrame(*streamWriter, page);
    PageRows rows(page);
    EXPECT_EQ(raisedBy([&] { streamWriter->writeFrame(frame.get(), &rows); }).code, 5);
}

TEST(CalsCodec, WriteChecksRaiseTheirErrors) {
    CalsFormatCodec codec;
    const Page page = bitonal::blankPage(50, 100);
    const Page sideways = bitonal::blankPage(100, 50);
    const Page empty = bitonal::blankPage(0, 0);
    // Each case breaks one input to writeFrame and gives the error code and message it must raise.
    struct Case {
        const char* name;
        const Page* rows;
        bool nullFrame;
        int32_t code;
        const char* message;
    } cases[] = {
        {"no frame", &page, true, 0, "NULL parameter"},
        {"no rows", nullptr, false, 0, "NULL parameter"},
        {"empty rows", &empty, false, 2, "Invalid RowIterator dimensions"},
        {"other size", &sideways, false, 3, "RowIterator-Set Parameters mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream;
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteStream(&stream));
        auto frame = bitonalFrame(*writer, page);
        // The "no rows" case passes a null row iterator, which must raise the same NULL parameter
        // error as a null frame.
        std::unique_ptr<PageRows> rows(c.rows != nullptr ? new PageRows(*c.rows) : nullptr);
        // A 100 by 50 page is compared against a frame set up as 50 by 100, so the row iterator's
        // size does not match the frame.
        const auto raised = raisedBy([&] { writer->writeFrame(c.nullFrame ? nullptr : frame.get(), rows.get()); });
        EXPECT_EQ(raised.code, c.code);
        EXPECT_EQ(raised.message, c.message);
    }

    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteStream(&stream));
    auto frame = bitonalFrame(*writer, page);
    PageRows rows(page);
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    // A successful write closes the stream, so a second writeFrame on the same writer raises code
    // 5 with the multiple-frames message.
    EXPECT_TRUE(stream.closed);
    const auto second = raisedBy([&] { writer->writeFrame(frame.get(), &rows); });
    EXPECT_EQ(second.code, 5);
    EXPECT_EQ(second.message, "Cals does not support multiple frames");

    // Each setter refuses values other than those bitonalFrame sets, and each refusal has its own
    // code or message.
    EXPECT_EQ(raisedBy([&] { frame->setDataModelKind(3); }).code, 6);
    EXPECT_EQ(raisedBy([&] { frame->setStorageBits(8); }).code, 7);
    EXPECT_EQ(raisedBy([&] { frame->setBitsPerPixel(8); }).message, "Invalid Bits Per Pixel");
    // Setting the kind the frame already has gives -1 here, not one of the refusal codes above.
    EXPECT_EQ(raisedBy([&] { frame->setDataModelKind(4); }).code, -1);
}

TEST(CalsCodec, FramePropertiesChangeOnlyTheirRecords) {
    CalsFormatCodec codec;
    MemoryStream stream;
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteStream(&stream));
    const Page page = bitonal::blankPage(16, 2);
    auto frame = bitonalFrame(*writer, page);
    // A copy of the header taken before the change, so that every record can be compared with it
    // afterwards.
    const CalsHeader before = static_cast<CalsWriteFileFrame*>(frame.get())->header();

    std::unique_ptr<FormatCodecPropertyInterface> dst(frame->getPropertyByName(AsciiStringBuffer("dstdocid:")));
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(textProperty(dst.get()), "NONE");
    static_cast<FormatCodecStringProperty*>(dst.get())->setValue(AsciiStringBuffer("DRAWING-42"));
    EXPECT_TRUE(frame->setProperty(dst.get()));
    // A reference, so the later checks see each change that setProperty makes to the frame's
    // header.
    const CalsHeader& after = static_cast<CalsWriteFileFrame*>(frame.get())->header();
    for (int32_t r = 0; r < 16; ++r)
        EXPECT_EQ(std::memcmp(before.bytes() + 128 * r, after.bytes() + 128 * r, 128) == 0, r != 1) << r;
    EXPECT_EQ(after.getText(1), "DRAWING-42");

    // A text longer than the record is cut at its end.
    static_cast<FormatCodecStringProperty*>(dst.get())->setValue(AsciiStringBuffer(std::string(300, 'x').c_str()));
    EXPECT_TRUE(frame->setProperty(dst.get()));
    // The text is cut at 118 characters: 128 bytes minus the 10 of "dstdocid: ". Record 2 keeps
    // NONE, so the cut text does not spill into the next record.
    EXPECT_EQ(after.getText(1), std::string(118, 'x'));
    EXPECT_EQ(after.getText(2), "NONE");

    // A string property with id 10 is not one the frame knows, so setProperty refuses it.
    FormatCodecStringProperty stranger(AsciiStringBuffer("value"), 10);
    EXPECT_FALSE(frame->setProperty(&stranger));

    std::unique_ptr<FormatCodecPropertyInterface> density(frame->getPropertyById(kDensityProperty));
    auto* cals = static_cast<CalsDensityProperty*>(density.get());
    EXPECT_EQ(textOf(cals->getName()), "Density");
    EXPECT_EQ(cals->density(), 300);
    // CALS density must be the same on both axes and a whole number, so the first two calls are
    // refused and 400 by 400 is taken.
    EXPECT_FALSE(cals->setDensity(300, 200));
    EXPECT_FALSE(cals->setDensity(300.5, 300.5));
    EXPECT_TRUE(cals->setDensity(400, 400));
    EXPECT_TRUE(frame->setProperty(cals));
    // Record 9 is rdensty, written with four digits.
    EXPECT_EQ(after.getText(9), "0400");
    // The density unit cannot be changed to per centimetre.
    EXPECT_FALSE(cals->setUnit(FormatCodecDensity::kPerCentimetre));

    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    const char* names[] = {"srcdocid:", "dstdocid:", "txtfilid:", "figid:", "srcgph:", "doccls:", "notes:", "rdensty:"};
    // The write frame offers the eight header records in this order; the ninth entry is the
    // compatibility property.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(textOf(set->entryAt(i)->getName()), names[i]);
    EXPECT_TRUE(set->entryAt(7)->getFlagA());
    auto* compatibility = dynamic_cast<CalsCompatabilityProperty*>(set->entryAt(8));
    ASSERT_NE(compatibility, nullptr);
    compatibility->setValue(true);
    EXPECT_TRUE(frame->setProperty(compatibility));
    EXPECT_TRUE(static_cast<CalsWriteFileFrame*>(frame.get())->compatibility());

    // clearProperties puts the changed records back to a new frame's values, NONE and 0300.
    frame->clearProperties();
    EXPECT_EQ(after.getText(1), "NONE");
    EXPECT_EQ(after.getText(9), "0300");
}

TEST(CalsCodec, OrientationAndTypeComeFromTheHeader) {
    CalsFormatCodec codec;
    struct Case {
        const char* rorient;
        int32_t code;
    } cases[] = {
        {"rorient: 000, 090", 2}, {"rorient: 000, 270", 0}, {"rorient: 090, 090", 4}, {"rorient: 090, 270", 6},
        {"rorient: 180, 090", 1}, {"rorient: 180, 270", 3}, {"rorient: 270, 090", 7}, {"rorient: 270, 270", 5},
        {"rorient: 045, 090", 0}, {"rorient:", 0},
    };
    for (const Case& c : cases) {
        // Only record 7 is replaced; the other records keep the new-frame defaults, so a frame can
        // always be opened.
        MemoryStream stream(headerWith({{7, c.rorient}}));
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        EXPECT_EQ(frame->getOrientation(), c.code) << c.rorient;
    }

    vextest::ScratchDir dir;
    const std::string type2 = dir.file("type2.cal");
    const std::vector<uint8_t> bytes = headerWith({{6, "rtype: 2"}});
    vextest::writeFile(type2, std::string(bytes.begin(), bytes.end()));
    // An rtype other than 1 is identified as unsupported, not as readable.
    EXPECT_EQ(codec.identify(fileSpec(type2), nullptr), kIdentifyUnsupported);
}

TEST(CalsCodec, ReadFrameOffersTheHeaderAsProperties) {
    CalsFormatCodec codec;
    // The padding spaces around the figid text must be trimmed when it is read, and rdensty 0200
    // must become a density of 200.
    MemoryStream stream(headerWith({{3, "figid:   Sheet 2 of 7   "}, {9, "rdensty: 0200"}}));
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadStream(&stream));
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    EXPECT_EQ(frame->getDataModelKind(), 4);
    EXPECT_EQ(frame->getBitsPerPixel(), 1);
    std::unique_ptr<FormatCodecPropertyInterface> figure(frame->getPropertyByName(AsciiStringBuffer("figid:")));
    EXPECT_EQ(textProperty(figure.get()), "Sheet 2 of 7");
    std::unique_ptr<FormatCodecPropertyInterface> density(frame->getPropertyById(kDensityProperty));
    EXPECT_EQ(static_cast<CalsDensityProperty*>(density.get())->density(), 200);
    // rtype is not offered as a property, and without a world file no correlation property is
    // offered either.
    EXPECT_EQ(frame->getPropertyByName(AsciiStringBuffer("rtype:")), nullptr);
    EXPECT_EQ(frame->getPropertyById(kCorrelationProperty), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    // A read frame offers eight properties from its header; the world-file test shows nine once a
    // correlation is present.
    EXPECT_EQ(set->getCount(), 8);
    EXPECT_NE(dynamic_cast<CalsPropertySetIterator*>(set.get()), nullptr);
}

// Damaged files give white rows that the iterator tells were not read, or
// no rows (a frame beyond the limits is refused, saying why); never a crash.
TEST(CalsCodec, DamagedFilesGiveWhiteRowsOrNoRowsNeverACrash) {
    CalsFormatCodec codec;
    const Page page = bitonal::checkerboard(100, 20, 3);
    const std::vector<uint8_t> good = calsBytes(codec, page);
    codectest::DiagnosticCapture capture;
    // Each case gives the bytes, whether rows must come back (width above zero) and the start of
    // the failure text, where an empty string means no failure.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool rows;
        const char* failure;  // a part of what the iterator tells
    } cases[] = {
        {"zero width", headerWith({{8, "rpelcnt: 000000, 000010"}}), false, ""},
        {"negative height", headerWith({{8, "rpelcnt: 000010, -00010"}}), false, ""},
        {"huge page", headerWith({{8, "rpelcnt: 999999, 999999"}}), false,
         "CALS frame of 999999 x 999999 pixels is beyond the limit of 268435456 pixels"},
        {"wide beyond the coder", headerWith({{8, "rpelcnt: 9999999, 1"}}), false,
         "CALS frame of 9999999 x 1 pixels is wider than the 1048576 pixels a row is decoded to"},
        {"no body", headerWith({{8, "rpelcnt: 000100, 000020"}}), true,
         "CALS image data ends before row 0 of 20 is decoded"},
        {"half a body", std::vector<uint8_t>(good.begin(), good.begin() + 2048 + (good.size() - 2048) / 2), true,
         "CALS image data ends before row "},
        {"body of zeros", headerWith({{8, "rpelcnt: 000100, 000020"}}, std::vector<uint8_t>(300, 0x00)), true,
         "CALS image data ends before row 0 of 20 is decoded"},
        {"garbage body", headerWith({{8, "rpelcnt: 000100, 000020"}}, std::vector<uint8_t>(300, 0x13)), true,
         "CALS image data does not decode at row "},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 700), true,
         "CALS image data ends before row 0 of 1 is decoded"},
        {"empty", {}, true, "CALS image data ends before row 0 of 1 is decoded"},
        {"whole", good, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.bytes);
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadStream(&stream));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        // Every case, however damaged, must still give a frame, so a reader never refuses at
        // openFrame.
        ASSERT_NE(frame, nullptr);
        std::string failure;
        const Page read = bitonal::readFrame(*frame, &failure);
        EXPECT_EQ(read.width > 0, c.rows);
        if (*c.failure == 0)
            EXPECT_EQ(failure, "") << failure;
        else
            EXPECT_EQ(failure.find(c.failure), 0u) << failure;
    }
    // Damaged input must not flood the diagnostics; all the cases together must log fewer than 200
    // messages.
    EXPECT_LT(capture.messages.size(), 200u);
}

TEST(CalsCodec, FileStreamKeepsItsModes) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("stream.bin");
    CalsStreamIo writer;
    ASSERT_TRUE(writer.openFile(fileSpec(path), true));
    // A stream opened for writing cannot be opened again for reading, either through open or
    // through openFile.
    EXPECT_FALSE(writer.open(DataStreamInterface::kRead));
    EXPECT_FALSE(writer.openFile(fileSpec(path), false));
    int32_t count = 0;
    uint8_t byte;
    writer.read(1, &byte, count);
    // Reading from a write-mode stream gives a count of -1, not 0, so callers can tell misuse from
    // the end of data.
    EXPECT_EQ(count, -1);
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(writer.write(static_cast<int32_t>(bytes.size()), bytes.data()));
    writer.close();

    CalsStreamIo again;
    // openFile for writing refuses a file that exists, just as the codec's writer does.
    EXPECT_FALSE(again.openFile(fileSpec(path), true));
    EXPECT_EQ(vextest::readFile(path), bytes);

    CalsStreamIo reader(fileSpec(path));
    EXPECT_EQ(reader.mode(), DataStreamInterface::kRead);
    EXPECT_FALSE(reader.write(1, "x"));
    // Small and large reads in turn give the file's bytes in order.
    std::vector<uint8_t> got;
    // The reads add up to 11107 bytes of a 10000-byte file: the first five take 9107, the last
    // takes the remaining 893, so a short read returns what is left.
    for (int32_t length : {1, 3, 5000, 7, 4096, 2000}) {
        std::vector<uint8_t> piece(static_cast<size_t>(length));
        reader.read(length, piece.data(), count);
        ASSERT_GE(count, 0);
        got.insert(got.end(), piece.begin(), piece.begin() + count);
    }
    EXPECT_EQ(got, bytes);
    reader.read(1, &byte, count);
    // Once all the bytes are read, a further read gives 0, and rewind starts again from the first
    // byte.
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(reader.rewind());
    reader.read(1, &byte, count);
    EXPECT_EQ(byte, bytes[0]);

    CalsStreamIo missing(fileSpec(dir.file("missing")));
    // A stream on a file that does not exist has mode 0 and cannot be opened for reading.
    EXPECT_EQ(missing.mode(), 0);
    EXPECT_FALSE(missing.open(DataStreamInterface::kRead));
}

TEST(CalsCodec, WorldFileIsWrittenBesideTheImageAndReadBack) {
    vextest::ScratchDir dir;
    CalsFormatCodec codec;
    const Page page = bitonal::checkerboard(40, 30, 5);
    const std::string path = dir.file("placed.cal");
    std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteFile());
    ASSERT_TRUE(writer->open(fileSpec(path)));
    auto frame = bitonalFrame(*writer, page);
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->createPropertySetIterator());
    FormatCodecExternalCorrelation* world = nullptr;
    // The write frame's property set is searched for the world correlation entry; the loop stops
    // at the first match.
    for (int32_t i = 0; i < set->getCount() && world == nullptr; ++i)
        world = dynamic_cast<FormatCodecWorldCorrelation*>(set->entryAt(i));
    ASSERT_NE(world, nullptr);
    world->setOrigin(1000, 2000, 0);
    world->setPixelSize(Vector2d{0.5, 0.5});
    // The origin and a pixel size of 0.5 are set on the property, which is then handed back to the
    // frame to be written with it.
    EXPECT_TRUE(frame->setProperty(world));
    PageRows rows(page);
    ASSERT_EQ(writer->writeFrame(frame.get(), &rows), 1);
    // Destroying the writer ends the write, so that the world file can be checked and the image
    // read back.
    writer.reset();

    std::string extension;
    std::string other;
    // worldExtensions gives the world-file extension that goes with ".cal"; the file is looked for
    // under the same stem, placed.
    FormatCodecWorldCorrelation::worldExtensions(".cal", extension, other);
    struct stat info;
    ASSERT_EQ(::stat(dir.file("placed" + extension).c_str(), &info), 0);

    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(fileSpec(path)));
    std::unique_ptr<ReadImageFileFrameInterface> read(reader->openFrame(0));
    EXPECT_EQ(bitonal::readFrame(*read), page);
    std::unique_ptr<FormatCodecPropertyInterface> correlation(read->getPropertyById(kCorrelationProperty));
    ASSERT_NE(correlation, nullptr);
    Vector2d pixel;
    static_cast<FormatCodecCorrelation*>(correlation.get())->getPixelSize(pixel);
    EXPECT_DOUBLE_EQ(pixel.x, 0.5);
    std::unique_ptr<FormatCodecPropertySetIterator> properties(read->createPropertySetIterator());
    // With a world file present, the read frame offers nine properties, the eight header records
    // plus the correlation.
    EXPECT_EQ(properties->getCount(), 9);
}
