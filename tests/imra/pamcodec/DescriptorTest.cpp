// Reading and writing images through the file descriptors with the PAM
// codec: files made by netpbm and ImageMagick read, promoted to 24-bit RGB
// and written to a file and to a memory stream, judged by pamfile and
// ImageMagick's compare; the descriptor errors; frames, regions, scaling
// and orientation; progress while writing and palettes given to the codec.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileReadDescriptor.h"
#include "imra/FileWriteDescriptor.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/FormatCodecPropertyInterface.h"
#include "imra/Image.h"
#include "imra/ImageFilter.h"
#include "imra/codecs/FormatCodecPropertySets.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/ImageTestSupport.h"
#include "tests/imra/RowSource.h"
#include "tests/imra/pamcodec/PamCodec.h"
#include "tests/imra/pamtool/tool/PamFile.h"
#include "tests/testlib/TestSupport.h"

namespace {

using imratest::fileSpec;
using imratest::raised;
using vextest::run;

// Rows of INPUT converted into TARGET's model.
class Promote : public Imra::ImageFilter {
public:
    Promote(Imra::RowProviderInterface* input, const Imra::DataModel& target) {
        if (!addConvertedInput(input, target)) {
            delete input;
            throw std::runtime_error("no converter");
        }
        Init(getInput(0)->getSize());
    }
    int32_t getNextRow(Imra::DataBuffer& row) override { return getInput(0)->getNextRow(row); }
    int32_t getRemainingRows() override { return getInput(0)->getRemainingRows(); }
};

// Every row of ROWS, each cut to its pixel bytes.
std::vector<std::vector<uint8_t>> pullRows(Imra::RowProviderInterface& rows) {
    Imra::DataBuffer row(Imra::rowBufferBytes(rows));
    const Imra::Size size = rows.getSize();
    const size_t bytes = size_t((int64_t(Imra::bitsPerPixel(rows.getDataModel().getPixelType())) * size.width + 7) / 8);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t y = 0; y < size.height; ++y) {
        rows.getNextRow(row);
        out.emplace_back(row.getData(), row.getData() + bytes);
    }
    return out;
}

// A monitor that records what it is told and answers as set.
class Monitor : public Imra::ProgressMonitor {
public:
    bool reportProgress(int32_t step, int32_t total) override {
        steps.push_back(step);
        lastTotal = total;
        return answer;
    }
    std::vector<int32_t> steps;
    int32_t lastTotal = 0;
    bool answer = true;
};

class Descriptors : public imratest::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        _session->addCodec(&codec);
    }

    std::string file(const std::string& name) { return _dir.file(name); }

    // A fixture made by an outside tool that writes to standard output.
    std::string made(const std::string& name, const std::vector<std::string>& argv, const std::string& input = "") {
        EXPECT_TRUE(vextest::requireTool(argv[0]));
        const vextest::CommandResult r = run(argv, input);
        EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errors;
        vextest::writeFile(file(name), r.output);
        return file(name);
    }

    std::string written(const std::string& name, const std::string& bytes) {
        vextest::writeFile(file(name), bytes);
        return file(name);
    }

    // Reads SOURCE, promotes it to 24-bit RGB and writes it through the
    // codec to OUT; answers the writer's result.
    int32_t copyToRgb(const std::string& source, Imra::FileWriteDescriptor& out) {
        Imra::FileReadDescriptor in(fileSpec(source));
        Imra::RgbModel rgb(24);
        Imra::Size size;
        in.getSize(size);
        out.createImageFrame(rgb, size);
        EXPECT_TRUE(out.isReadyToWrite());
        return out.writeImage(new Promote(in.createRowProvider(), rgb));
    }

    pamcodec::PamCodec codec;
};

// Fixtures of every kind the codec reads, from netpbm and ImageMagick; each
// through the descriptors to a file and to a stream, equal to ImageMagick's
// own true-colour conversion.
TEST_F(Descriptors, OutsideFilesPromotedToRgbEqualImageMagick) {
    ASSERT_TRUE(vextest::requireTool("pamfile"));
    ASSERT_TRUE(vextest::requireTool("compare"));
    ASSERT_TRUE(vextest::requireTool("convert"));
    const std::string gingham = made("gingham.ppm", {"ppmpat", "-gingham3", "61", "47"});
    const std::string ramp = made("ramp.pgm", {"pgmramp", "-diag", "97", "61"});
    const std::vector<std::string> sources = {
        gingham,
        ramp,
        made("ramp.pbm", {"pgmtopbm", "-threshold", ramp}),
        made("deep.ppm", {"pnmdepth", "15", gingham}),
        made("ramp.pam", {"pamtopam"}, vextest::readText(ramp)),
        made("rose.ppm", {"convert", "rose:", "ppm:-"}),
        made("rose.pgm", {"convert", "rose:", "-colorspace", "gray", "pgm:-"}),
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string reference = source + ".truecolor.ppm";
        ASSERT_EQ(run({"convert", source, "-type", "TrueColor", reference}).exitCode, 0);

        Imra::FileWriteDescriptor toFile(&codec);
        ASSERT_TRUE(toFile.setFile(fileSpec(source + ".out.ppm")));
        ASSERT_EQ(copyToRgb(source, toFile), 0);

        pamcodec::MemoryStream stream;
        Imra::FileWriteDescriptor toStream(&codec);
        ASSERT_TRUE(toStream.setStream(&stream));
        ASSERT_EQ(copyToRgb(source, toStream), 0);
        vextest::writeFile(source + ".stream.ppm", stream.bytes);

        for (const std::string& out : {source + ".out.ppm", source + ".stream.ppm"}) {
            const vextest::CommandResult info = run({"pamfile", out});
            EXPECT_EQ(info.exitCode, 0) << info.errors;
            EXPECT_NE(info.output.find("PPM raw"), std::string::npos) << info.output;
            const vextest::CommandResult same = run({"compare", "-metric", "AE", out, reference, "null:"});
            EXPECT_EQ(same.errors, "0") << out;
        }
    }
}

// A stream read through the codec gives the same rows as the file.
TEST_F(Descriptors, StreamReadsAsTheFile) {
    const std::string gingham = made("gingham.ppm", {"ppmpat", "-gingham3", "21", "9"});
    pamcodec::MemoryStream stream(vextest::readText(gingham));
    auto* rep = new Imra::FileReadDescriptorImp();
    Imra::FileReadDescriptor fromStream(rep);
    ASSERT_TRUE(rep->openStream(&stream, &codec));
    EXPECT_EQ(fromStream.getReadMode(), Imra::kReadModeStream);
    Imra::FileReadDescriptor fromFile(fileSpec(gingham));
    std::unique_ptr<Imra::RowProviderInterface> a(fromStream.createRowProvider());
    std::unique_ptr<Imra::RowProviderInterface> b(fromFile.createRowProvider());
    EXPECT_EQ(pullRows(*a), pullRows(*b));
}

TEST_F(Descriptors, OpeningErrors) {
    const std::string good = made("gingham.ppm", {"ppmpat", "-gingham3", "8", "8"});
    const std::string gif = written("x.gif", "GIF89a\x01\x00\x01\x00");
    const std::string plain = written("plain.pgm", "P2\n1 1\n3\n2\n");
    const std::string cut = written("cut.ppm", "P6\n70");
    const auto withCodec = [&](const std::string& path) {
        Imra::FileReadDescriptorImp rep;
        rep.openWithCodec(fileSpec(path), &codec, nullptr);
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        int32_t code;
        // The refusals of a codec that gives no reason name its format and
        // its answer in words.
        const char* message = "FileReadDescriptorImp::construct";
    };
    const Case cases[] = {
        {"empty path", [&] { Imra::FileReadDescriptor d(fileSpec("")); }, 8},
        {"wrong format", [&] { withCodec(gif); }, 4, "not a PAM file"},
        {"unsupported variant", [&] { withCodec(plain); }, 5, "PAM file of a kind that is not read"},
        {"truncated header", [&] { Imra::FileReadDescriptor d(fileSpec(cut)); }, 8},
        {"unreadable", [&] { Imra::FileReadDescriptor d(fileSpec(file("missing.ppm"))); }, 8},
        {"unreadable, with the codec", [&] { withCodec(file("missing.ppm")); }, 4,
         "it cannot be opened: No such file or directory"},
        {"empty, with the codec", [&] { withCodec(written("empty.ppm", "")); }, 4, "it is empty"},
        {"no frame 0 from the codec", [&] { withCodec(cut); }, 4, "not a PAM file"},
        {"copy of a stream descriptor",
         [&] {
             pamcodec::MemoryStream stream(vextest::readText(good));
             auto* rep = new Imra::FileReadDescriptorImp();
             Imra::FileReadDescriptor d(rep);
             rep->openStream(&stream, &codec);
             Imra::FileReadDescriptor copy(d);
         },
         7, "FileReadDescriptor::FileReadDescriptor"},
    };
    for (const Case& c : cases) {
        const auto [code, message] = raised(c.open);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}

// A raster cut short still opens (identify answers 3); the rows it holds
// are handed on, and the read fails at the first row it lacks, with the
// codec's reason.
TEST_F(Descriptors, TruncatedRasterFailsAtTheFirstRowItLacks) {
    const std::string gray = made("ramp.pgm", {"pgmramp", "-lr", "16", "4"});
    std::string bytes = vextest::readText(gray);
    bytes.resize(bytes.size() - 32);
    const std::string cut = written("cut.pgm", bytes);
    EXPECT_EQ(Imra::FileReadDescriptor::identifyFile(fileSpec(cut), &codec), Imra::kIdentifyTruncated);
    EXPECT_EQ(Imra::FileReadDescriptor::identifyFile(fileSpec(cut), nullptr), Imra::kIdentifyTruncated);
    Imra::FileReadDescriptor in(fileSpec(cut));
    std::unique_ptr<Imra::RowProviderInterface> rows(in.createRowProvider());
    Imra::DataBuffer row(16);
    EXPECT_EQ(rows->getNextRow(row), 1);
    const auto full = pamtool::readPam(gray).samples;
    EXPECT_EQ(std::vector<uint8_t>(row.getData(), row.getData() + 16), std::vector<uint8_t>(full.begin(), full.begin() + 16));
    // Row 1 is whole; moving on to row 2, which is not, fails the read.
    EXPECT_EQ(raised([&] { rows->getNextRow(row); }), std::make_pair(8, std::string("PAM file ends before row 2 of 4")));
    // An image of it is never made.
    EXPECT_EQ(raised([&] { Imra::Image image(in, 5); }).second, "PAM file ends before row 2 of 4");
}

// Rows of a scripted codec iterator.
class ScriptedRows : public Imra::RowIteratorInterface, public Imra::ReadFailureInterface {
public:
    // Stops (next answers false) on moving to STOP_AT, tells of a failure
    // on moving to FAIL_AT, raises "Corrupt image file" (code 8) on moving
    // to RAISE_AT; ROW_BYTES a row.
    ScriptedRows(int32_t stopAt, int32_t failAt, int32_t rowBytes = 1, int32_t raiseAt = 99)
        : _stopAt(stopAt), _failAt(failAt), _rowBytes(rowBytes), _raiseAt(raiseAt) {}
    int32_t getRowBytes() override { return _rowBytes; }
    void getRow(Imra::DataBuffer& row) override { row.getData()[0] = uint8_t(_row); }
    bool next() override {
        moveTo(_row + 1);
        return _row != _stopAt;
    }
    int32_t getNumRows() override { return 4; }
    int32_t getNumColumns() override { return 1; }
    void start() override { moveTo(0); }
    void finish() override {}
    bool getReadFailure(Imra::StringBuffer& reason) override {
        if (_row < _failAt)
            return false;
        reason = Imra::AsciiStringBuffer("TEST data ends early");
        return true;
    }

private:
    void moveTo(int32_t row) {
        _row = row;
        if (_row == _raiseAt)
            throw static_cast<Imra::IMRAException*>(new Imra::FormatCodecException("Corrupt image file", 8));
    }

    int32_t _row = 0;
    int32_t _stopAt;
    int32_t _failAt;
    int32_t _rowBytes;
    int32_t _raiseAt;
};

// A provider over a codec's rows hands on only rows the codec read: an
// iterator that stops early, tells of a failure, or gives rows beyond what
// the library holds fails the read, naming the format. An iterator that
// raises after telling why raises its reason in place of its exception.
TEST(ReadRowProviders, HandOnOnlyRowsTheCodecRead) {
    const Imra::RgbGrayModel gray;
    struct Case {
        const char* name;
        int32_t stopAt, failAt, rowBytes;
        int32_t rowsHandedOn;  // before the read fails; 4 reads whole
        std::pair<int32_t, std::string> raised;
        int32_t raiseAt = 99;
    };
    const Case cases[] = {
        {"whole", 99, 99, 1, 4, {-1, ""}},
        {"stops after two rows", 2, 99, 1, 1, {8, "TEST rows end after 2 of 4"}},
        {"fails at row 3", 99, 3, 1, 2, {8, "TEST data ends early"}},
        {"fails at once", 99, 0, 1, 0, {8, "TEST data ends early"}},
        {"rows of 2^28 + 1 bytes", 99, 99, (1 << 28) + 1, 0,
         {8, "TEST rows of 268435457 bytes are more than the library holds"}},
        {"raises at row 3 telling why", 99, 3, 1, 2, {8, "TEST data ends early"}, 3},
        {"raises at once telling why", 99, 0, 1, 0, {8, "TEST data ends early"}, 0},
        {"raises at row 2 without a reason", 99, 99, 1, 1, {8, "Corrupt image file"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t handedOn = 0;
        const auto result = raised([&] {
            Imra::ReadRowProviderImp rows(new ScriptedRows(c.stopAt, c.failAt, c.rowBytes, c.raiseAt), gray, "TEST");
            Imra::DataBuffer row(1);
            for (int32_t y = 0; y < 4; ++y) {
                rows.getNextRow(row);
                EXPECT_EQ(row.getData()[0], y);
                ++handedOn;
            }
        });
        EXPECT_EQ(result, c.raised);
        EXPECT_EQ(handedOn, c.rowsHandedOn);
    }
}

// Two images in one file: frames, their models, selecting the current one
// again, one that does not exist, copies and reopening after closeFile.
TEST_F(Descriptors, FramesCopiesAndReopening) {
    const std::string colour = made("a.ppm", {"ppmpat", "-gingham2", "12", "5"});
    const std::string gray = made("b.pgm", {"pgmramp", "-lr", "7", "3"});
    const std::string both = written("both.pnm", vextest::readText(colour) + vextest::readText(gray));
    auto* rep = new Imra::FileReadDescriptorImp();
    Imra::FileReadDescriptor in(rep);
    rep->open(fileSpec(both), nullptr);
    EXPECT_EQ(in.getNumFrames(), 2);
    EXPECT_EQ(rep->getFrameIndex(), 0);
    EXPECT_EQ(in.getDataModel().getKind(), Imra::kRgbKind);
    EXPECT_EQ(in.getDataModel().getBitsUsed(), 24);

    const int32_t opened = codec.counters.filesOpened;
    EXPECT_TRUE(in.selectFrame(0));
    ASSERT_TRUE(in.selectFrame(1));
    EXPECT_EQ(in.getDataModel().getKind(), Imra::kGrayKind);
    Imra::Size size;
    in.getSize(size);
    EXPECT_EQ(size.width, 7);
    EXPECT_EQ(size.height, 3);
    EXPECT_FALSE(in.selectFrame(2));
    EXPECT_EQ(rep->getFrameIndex(), 1);
    EXPECT_EQ(in.getDataModel().getKind(), Imra::kGrayKind);
    EXPECT_EQ(codec.counters.filesOpened, opened);

    Imra::FileReadDescriptor copy(in);
    EXPECT_EQ(copy.getRep()->getFrameIndex(), 1);
    EXPECT_EQ(codec.counters.filesOpened, opened + 1);
    std::unique_ptr<Imra::RowProviderInterface> fromCopy(copy.createRowProvider());
    in.closeFile();
    std::unique_ptr<Imra::RowProviderInterface> reopened(in.createRowProvider());
    EXPECT_EQ(codec.counters.filesOpened, opened + 2);
    EXPECT_EQ(pullRows(*fromCopy), pullRows(*reopened));

    Imra::FileSpecifier component = rep->getComponentFile(0);
    EXPECT_EQ(Imra::textOf(component.getPath()), both);
    EXPECT_EQ(rep->getNumFiles(), 1);
    std::unique_ptr<Imra::FormatCodecPropertyInterface> sample(in.getFormatCodecProperty(Imra::kSampleFormatProperty));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(in.getFormatCodecProperty(Imra::kDensityProperty), nullptr);
}

// A palette frame's entries become opaque colours, bytes from the lowest;
// counts beyond 256 are cut to 256.
TEST_F(Descriptors, PaletteFrames) {
    const std::string gray = made("ramp.pgm", {"pgmramp", "-lr", "16", "2"});
    struct Case {
        int32_t entries, expected;
    };
    for (const Case c : {Case{16, 16}, Case{1000, 256}}) {
        codec.options.paletteEntries = c.entries;
        Imra::FileReadDescriptor in(fileSpec(gray));
        ASSERT_EQ(in.getDataModel().getKind(), Imra::kPaletteKind);
        const auto& palette = static_cast<const Imra::RgbPaletteModel&>(in.getDataModel());
        EXPECT_EQ(palette.getNumEntries(), c.expected);
        EXPECT_EQ(palette.getEntry(0), 0xFF030201u);
        EXPECT_EQ(palette.getEntry(c.expected - 1), 0xFF000000u | uint32_t(uint8_t(3 * c.expected)) << 16 |
                                                       uint32_t(uint8_t(3 * c.expected - 1)) << 8 |
                                                       uint8_t(3 * c.expected - 2));
    }
}

// Capabilities forward to the frame's access modes, 2 and 3 crossed; read
// modes follow the frame's interfaces.
TEST_F(Descriptors, CapabilitiesAndReadModes) {
    const std::string gray = made("ramp.pgm", {"pgmramp", "-lr", "7", "3"});
    struct Case {
        int32_t tileSide;
        bool anyRow;
        bool expected[6];  // capabilities 0 to 5
    };
    const Case cases[] = {
        {0, true, {true, false, false, true, false, false}},
        {256, false, {true, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        codec.options.tileSide = c.tileSide;
        codec.options.anyRow = c.anyRow;
        auto* rep = new Imra::FileReadDescriptorImp();
        Imra::FileReadDescriptor in(rep);
        rep->open(fileSpec(gray), nullptr);
        for (int32_t asked = 0; asked < 6; ++asked)
            EXPECT_EQ(rep->supportsCapability(asked), c.expected[asked]) << "capability " << asked;
        // The codec's frames offer the sub-sampling interface, which comes
        // first.
        EXPECT_EQ(rep->getReadMode(), Imra::kReadModeSubsampled);
    }
}

// A region provider gives pamcut's rectangle.
TEST_F(Descriptors, RegionEqualsPamcut) {
    const std::string source = made("madras.ppm", {"ppmpat", "-madras", "40", "30"});
    const std::string cut = made("cut.ppm", {"pamcut", "-left", "5", "-top", "7", "-width", "13", "-height", "11", source});
    auto* rep = new Imra::FileReadDescriptorImp();
    Imra::FileReadDescriptor in(rep);
    rep->open(fileSpec(source), nullptr);
    std::unique_ptr<Imra::RowProviderInterface> region(rep->createRegionRowProvider(Imra::Size(13, 11), Imra::Offset(5, 7)));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->getSize().width, 13);
    pamtool::writeRows(*region, file("ours.ppm"));
    EXPECT_EQ(pamtool::readPam(file("ours.ppm")).samples, pamtool::readPam(cut).samples);
}

// Scaled providers: the smallest target is one pixel; an orientation that
// exchanges rows and columns wraps the result in a reorientation.
TEST_F(Descriptors, ScaledProvidersAndOrientation) {
    const std::string tiny = made("tiny.pgm", {"pgmramp", "-lr", "3", "3"});
    const std::string wide = made("wide.pgm", {"pgmramp", "-lr", "40", "20"});
    {
        auto* rep = new Imra::FileReadDescriptorImp();
        Imra::FileReadDescriptor in(rep);
        rep->open(fileSpec(tiny), nullptr);
        std::unique_ptr<Imra::RowProviderInterface> one(rep->createScaledRowProvider(0.1, 0));
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->getSize().width, 1);
        EXPECT_EQ(one->getSize().height, 1);
        std::unique_ptr<Imra::RowProviderInterface> kernel(rep->createScaledRowProvider(0.5, 6));
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->getSize().width, 1);
    }
    codec.options.orientation = 6;
    auto* rep = new Imra::FileReadDescriptorImp();
    Imra::FileReadDescriptor in(rep);
    rep->open(fileSpec(wide), nullptr);
    Imra::Size oriented;
    rep->getOrientedSize(oriented);
    EXPECT_EQ(oriented.width, 20);
    EXPECT_EQ(oriented.height, 40);
    std::unique_ptr<Imra::RowProviderInterface> half(rep->createScaledRowProvider(0.5, 0));
    ASSERT_NE(dynamic_cast<Imra::ReorientFilter*>(half.get()), nullptr);
    EXPECT_TRUE(half->isReady());
    const Imra::Size size = half->getSize();
    EXPECT_EQ(size.width * size.height, 200);
    EXPECT_EQ(pullRows(*half).size(), size_t(size.height));
    EXPECT_EQ(half->getRemainingRows(), 0);

    // With a kernel: the builder's result in draft mode on the same rows,
    // then reoriented.
    std::unique_ptr<Imra::RowProviderInterface> mitchell(rep->createScaledRowProvider(0.25, 6));
    ASSERT_NE(dynamic_cast<Imra::ReorientFilter*>(mitchell.get()), nullptr);
    Imra::ReorientFilter expected(
        Imra::buildResamplePipeline(rep->createRowProvider(), Imra::Size(10, 5), 6, true, false, false, nullptr), 6);
    EXPECT_EQ(mitchell->getSize().width, 5);
    EXPECT_EQ(mitchell->getSize().height, 10);
    EXPECT_EQ(pullRows(*mitchell), pullRows(expected));
}

// The write side: refusals, the provider always consumed, palettes given to
// the codec as 3-byte entries, properties copied from a reader.
TEST_F(Descriptors, WriteDescriptorRefusalsAndPalette) {
    Imra::FileWriteDescriptor out(&codec);
    Imra::FileSpecifier kept;
    EXPECT_FALSE(out.setFile(fileSpec("")));
    out.getRep()->getFileSpecifier(kept);
    EXPECT_TRUE(kept.getPath().isEmpty());
    ASSERT_TRUE(out.setFile(fileSpec(file("palette.ppm"))));

    bool deleted = false;
    auto* rows = new imratest::MemoryRows(Imra::RgbGrayModel(), 4, 2);
    rows->destroyed = &deleted;
    EXPECT_EQ(out.writeImage(rows), Imra::kWriteNotReady);
    EXPECT_TRUE(deleted);

    // The codec cannot encode generic models: no frame, nothing to set.
    out.createImageFrame(Imra::DataModel(Imra::kSampleFloat, Imra::kPixel32Bit, 32), Imra::Size(2, 2));
    EXPECT_FALSE(out.isReadyToWrite());
    Imra::FormatCodecSampleFormatProperty sample(Imra::FormatCodecSampleFormatProperty::kFloat);
    EXPECT_FALSE(out.setFormatCodecProperty(&sample));

    const uint32_t colours[] = {0xFF030201, 0xFF060504, 0xFF090807};
    Imra::RgbPaletteModel palette(2, 3, colours);
    out.createImageFrame(palette, Imra::Size(3, 1));
    ASSERT_TRUE(out.isReadyToWrite());
    EXPECT_TRUE(out.setFormatCodecProperty(&sample));
    EXPECT_EQ(out.writeImage(new imratest::MemoryRows(palette, 3, {{0, 1, 2}})), 0);
    const std::string bytes = vextest::readText(file("palette.ppm"));
    EXPECT_EQ(bytes, std::string("P6\n3 1\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09", 20));

    // A read-only codec gives no output to write on.
    pamcodec::PamCodec readOnly;
    readOnly.writes = false;
    Imra::FileWriteDescriptor none(&readOnly);
    EXPECT_FALSE(none.setFile(fileSpec(file("never.ppm"))));
    const auto [code, message] = raised([&] { none.createImageFrame(Imra::RgbGrayModel(), Imra::Size(2, 2)); });
    EXPECT_EQ(code, 8);
    EXPECT_EQ(message, "FileWriteDescriptorImp::createImageFrame Output file or stream not valid");

    // Without streaming, setStream refuses.
    pamcodec::PamCodec fileOnly;
    fileOnly.streaming = false;
    pamcodec::MemoryStream stream;
    EXPECT_FALSE(Imra::FileWriteDescriptor(&fileOnly).setStream(&stream));
}

TEST_F(Descriptors, PropertiesCopiedFromReader) {
    const std::string gray = made("ramp.pgm", {"pgmramp", "-lr", "7", "3"});
    Imra::FileReadDescriptor in(fileSpec(gray));
    Imra::FileWriteDescriptor out(&codec);
    ASSERT_TRUE(out.setFile(fileSpec(file("copy.pgm"))));
    EXPECT_FALSE(out.getRep()->copyFormatCodecProperties(in));  // no frame yet
    out.createImageFrame(in.getDataModel(), Imra::Size(7, 3));
    EXPECT_TRUE(out.getRep()->copyFormatCodecProperties(in));
    std::unique_ptr<Imra::FormatCodecPropertyInterface> copied(out.getFormatCodecProperty(Imra::kSampleFormatProperty));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(static_cast<Imra::FormatCodecSampleFormatProperty*>(copied.get())->getValue(),
              Imra::FormatCodecSampleFormatProperty::kUnsigned);
}

// The monitor hears of every second row of 50 and every eleventh of 1000;
// its false stops the codec.
TEST_F(Descriptors, ProgressWhileWriting) {
    struct Case {
        int32_t rows;
        int32_t every;
    };
    for (const Case c : {Case{50, 2}, Case{1000, 11}}) {
        Monitor monitor;
        _session->setProgressMonitor(&monitor);
        Imra::FileWriteDescriptor out(&codec);
        ASSERT_TRUE(out.setFile(fileSpec(file("progress.pgm"))));
        out.createImageFrame(Imra::RgbGrayModel(), Imra::Size(3, c.rows));
        EXPECT_EQ(out.writeImage(new imratest::MemoryRows(Imra::RgbGrayModel(), 3, c.rows)), 0);
        ASSERT_FALSE(monitor.steps.empty());
        for (size_t i = 0; i < monitor.steps.size(); ++i)
            EXPECT_EQ(monitor.steps[i], int32_t(i + 1) * c.every) << c.rows << " rows";
        EXPECT_EQ(monitor.steps.size(), size_t(c.rows / c.every));
        EXPECT_EQ(monitor.lastTotal, c.rows);
        _session->setProgressMonitor(nullptr);
    }
    Monitor stop;
    stop.answer = false;
    _session->setProgressMonitor(&stop);
    Imra::FileWriteDescriptor out(&codec);
    ASSERT_TRUE(out.setFile(fileSpec(file("stopped.pgm"))));
    out.createImageFrame(Imra::RgbGrayModel(), Imra::Size(3, 50));
    EXPECT_EQ(out.writeImage(new imratest::MemoryRows(Imra::RgbGrayModel(), 3, 50)), 2);
    EXPECT_EQ(stop.steps, std::vector<int32_t>{2});
    _session->setProgressMonitor(nullptr);
}

}  // namespace
