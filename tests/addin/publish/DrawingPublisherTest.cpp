// The drawing publisher against a scripted host: sections, sheet choice,
// host options, progress, clean-up and every failure that must end in
// message 306 with no package.

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "addin/Publishers/DrawingFacade.h"
#include "addin/Publishers/RVX2DPublisher.h"
#include "addin/Publishers/SheetConverter.h"
#include "addin/ResourceIds.h"
#include "y2d/YT_Stream.h"
#include "tests/addin/AddinTestSupport.h"
#include "tests/addin/publish/PublishTestSupport.h"

using namespace addintest;
using namespace publishtest;

namespace {

// A host on whose exports a folder appears where the sheet's Y2D file goes,
// so that the stream cannot be written.
class BlockingSession : public vexhost::ScriptedSession {
public:
    void afterCall(const char* function, const std::string& arguments, int result) override {
        ScriptedSession::afterCall(function, arguments, result);
        const size_t dxf = arguments.find(".dxf\"");
        if (std::string(function) != "ProOutputFileWrite" || dxf == std::string::npos) return;
        const size_t start = arguments.find('"') + 1;
        std::filesystem::create_directory(arguments.substr(start, dxf - start) + ".y2d");
    }
};

class DrawingPublisherTest : public AddinTest {
protected:
    // A drawing "plate" whose sheet i is exported from FIXTURES[i] (a file of
    // tests/data/publish; empty: the host's minimal DXF).
    ProMdl openDrawing(const std::vector<std::string>& fixtures, int current,
                       vexhost::ScriptedSession* in = nullptr) {
        vexhost::ScriptedSession& host = in ? *in : session;
        vexhost::HostModel model;
        model.name = "plate";
        model.typeText = "DRW";
        model.directory = scratch.path() + "/";
        for (const std::string& fixture : fixtures) {
            vexhost::SheetData sheet;
            if (!fixture.empty()) {
                std::filesystem::copy_file(vextest::dataPath("publish/" + fixture), scratch.file(fixture),
                                           std::filesystem::copy_options::overwrite_existing);
                sheet.dxfFile = fixture;
            }
            model.sheets.push_back(sheet);
        }
        model.currentSheet = current;
        host.setOption("intf2d_out_enhanced_ents", "BOTH");
        drawing = host.openModel(model);
        before = vextest::folderNames(scratch.path());
        return drawing;
    }

    int publish(bool allSheets, const std::string& target = "out.rvx") {
        PublishOptions options;
        options.allSheets = allSheets ? 1 : 0;
        options.openAfterPublish = 0;
        CRVX2DPublisher publisher(drawing, u16(path(target)), &options);
        return publisher.PublishDoc();
    }

    std::vector<int> progress() const {
        std::vector<int> values;
        const std::string text = output.str();
        const std::string mark = "Publish RVX File...: ";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
            values.push_back(std::stoi(text.substr(at + mark.size())));
        return values;
    }

    // The sections of out.rvx as "title plot-order paper", after judging it.
    std::vector<std::string> sheets(bool judge = false) {
        vextest::ScratchDir extracted;
        const Census census = TakeCensus(path("out.rvx"), extracted.path());
        std::vector<std::string> found;
        for (const Section& s : census.sections) {
            EXPECT_EQ(s.mimes, "application/x-y2d,image/jpeg,text/xml") << s.title;
            found.push_back(s.title + " " + s.plotOrder + " " + s.paper);
        }
        if (judge) JudgePackage(path("out.rvx"), census);
        return found;
    }

    int currentSheet() {
        int sheet = 0;
        ProDrawingCurrentSheetGet(drawing, &sheet);
        return sheet;
    }

    // Arguments of the calls of FUNCTION, in order.
    std::vector<std::string> arguments(const std::string& function) const {
        std::vector<std::string> found;
        for (const auto& call : session.calls())
            if (call.function == function) found.push_back(call.arguments);
        return found;
    }

    ProMdl drawing = nullptr;
    std::vector<std::string> before;
};

}  // namespace

TEST_F(DrawingPublisherTest, AllSheetsBecomeJudgedSectionsAndNothingTemporaryStays) {
    openDrawing({"wide.dxf", "", "tall.dxf"}, 2);
    ASSERT_EQ(publish(true), 0);
    EXPECT_TRUE(messageIds().empty());

    // The sheet without a DXF of its own has no extents: 1 x 1 serves.
    EXPECT_EQ(sheets(true), (std::vector<std::string>{"Sheet:1 1 400x300", "Sheet:2 2 1x1", "Sheet:3 3 200x500"}));

    EXPECT_EQ(progress(), (std::vector<int>{10, 23, 36, 50, 63, 76, 90, 99, 100}));
    EXPECT_EQ(currentSheet(), 2);
    std::vector<std::string> after = before;
    after.push_back("out.rvx");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(vextest::folderNames(scratch.path()), after);
}

TEST_F(DrawingPublisherTest, CurrentSheetOnlyPublishesThatSheetAsTheFirst) {
    openDrawing({"wide.dxf", "tall.dxf", "wide.dxf"}, 2);
    ASSERT_EQ(publish(false), 0);
    EXPECT_EQ(sheets(), std::vector<std::string>{"Sheet:2 1 200x500"});
    EXPECT_EQ(progress(), (std::vector<int>{10, 50, 90, 99, 100}));

    // The temporary names carry the sheet, the thumbnail the pass.
    const std::vector<std::string> exports = arguments("ProOutputFileWrite");
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_NE(exports[0].find("plate_sheet_index_2.dxf"), std::string::npos) << exports[0];
    const std::vector<std::string> prints = arguments("ProPrintExecute");
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_NE(prints[0].find("/plate1.jpg"), std::string::npos) << prints[0];
    EXPECT_EQ(vextest::folderNames(scratch.path()), (std::vector<std::string>{"out.rvx", "tall.dxf", "wide.dxf"}));
    EXPECT_EQ(currentSheet(), 2);
}

TEST_F(DrawingPublisherTest, HostOptionsAreSetForTheExportAndRestoredAfter) {
    openDrawing({"wide.dxf"}, 1);
    ASSERT_EQ(publish(true), 0);
    std::vector<std::string> sequence;
    for (const auto& call : session.calls())
        if (call.function == "ProConfigoptGet" || call.function == "ProConfigoptSet" ||
            call.function == "ProOutputFileWrite")
            sequence.push_back(call.function + "(" + call.arguments.substr(0, call.arguments.find(',', 40)) + ")");
    ASSERT_EQ(sequence.size(), 5u);
    EXPECT_EQ(sequence[0].rfind("ProConfigoptGet(u\"intf2d_out_enhanced_ents\"", 0), 0u) << sequence[0];
    EXPECT_EQ(sequence[1], "ProConfigoptSet(u\"intf2d_out_enhanced_ents\", u\"NONE\")");
    EXPECT_EQ(sequence[2], "ProConfigoptSet(u\"dxf_out_stroke_text\", u\"Yes\")");
    EXPECT_EQ(sequence[3].rfind("ProOutputFileWrite(", 0), 0u);
    EXPECT_EQ(sequence[4], "ProConfigoptSet(u\"intf2d_out_enhanced_ents\", u\"BOTH\")");
    EXPECT_EQ(session.option("intf2d_out_enhanced_ents"), "BOTH");
    EXPECT_EQ(session.option("dxf_out_stroke_text"), "Yes");
}

// A sheet that does not load is left out; the sheets after it keep their own
// drawing (their own extents), never the one of another sheet.
TEST_F(DrawingPublisherTest, SheetWhoseDrawingDoesNotLoadIsLeftOutAlone) {
    openDrawing({"wide.dxf", "unknown_linetype.dxf", "tall.dxf"}, 1);
    PublishOptions options;
    options.allSheets = 1;
    CRVX2DPublisher publisher(drawing, u16(path("out.rvx")), &options);
    ASSERT_EQ(publisher.PublishDoc(), 0);
    // The package numbers the sheets it holds.
    EXPECT_EQ(sheets(), (std::vector<std::string>{"Sheet:1 1 400x300", "Sheet:3 2 200x500"}));

    // The sheet left out is named by the user's file, with the line where
    // reading stopped; the host hears of it.
    ASSERT_EQ(publisher.SheetFailures().size(), 1u);
    const CRVX2DPublisher::SheetFailure& failure = publisher.SheetFailures()[0];
    EXPECT_EQ(failure.sheet, 2);
    EXPECT_EQ(failure.file, u"unknown_linetype.dxf");
    EXPECT_EQ(failure.reason,
              u"line 34: layer \"Walls\" names line type \"NO_SUCH_LINETYPE\", which the LTYPE table does not define");
    EXPECT_TRUE(publisher.FailureReason().empty());
    ASSERT_EQ(session.publishFailures().size(), 1u);
    EXPECT_EQ(session.publishFailures()[0].sheet, 2);
    EXPECT_EQ(session.publishFailures()[0].file, "unknown_linetype.dxf");
    EXPECT_TRUE(messageIds().empty());
}

// A published sheet that does not draw all it holds is told to the host
// with its counts; a sheet that draws everything is not. A publish that
// fails tells none.
TEST_F(DrawingPublisherTest, SheetsThatDoNotDrawEverythingAreToldWithTheirCounts) {
    openDrawing({"wide.dxf", "kinds_not_drawn.dxf"}, 1);
    PublishOptions options;
    options.allSheets = 1;
    CRVX2DPublisher publisher(drawing, u16(path("out.rvx")), &options);
    ASSERT_EQ(publisher.PublishDoc(), 0);
    ASSERT_EQ(publisher.SheetsNotDrawn().size(), 1u);
    EXPECT_EQ(publisher.SheetsNotDrawn()[0].sheet, 2);
    EXPECT_EQ(publisher.SheetsNotDrawn()[0].file, u"kinds_not_drawn.dxf");
    EXPECT_EQ(publisher.SheetsNotDrawn()[0].counts, u"1 3DFACE, 1 ELLIPSE, 1 POINT");
    ASSERT_EQ(session.sheetsNotDrawn().size(), 1u);
    EXPECT_EQ(session.sheetsNotDrawn()[0].sheet, 2);
    EXPECT_EQ(session.sheetsNotDrawn()[0].file, "kinds_not_drawn.dxf");
    EXPECT_EQ(session.sheetsNotDrawn()[0].counts, "1 3DFACE, 1 ELLIPSE, 1 POINT");
    EXPECT_TRUE(session.publishFailures().empty());

    session.failCall("ProPrintExecute");
    EXPECT_EQ(publisher.PublishDoc(), 1);
    EXPECT_EQ(session.sheetsNotDrawn().size(), 1u);
}

// The counts as the host's line gives them: kinds as counted, then hatch
// spline edges, dense hatch patterns, texts too small for the sheet and
// past the width scale, the paint and nesting limits, the largest double and
// the table limits.
TEST(NotDrawnText, CountsInTheLinesOrder) {
    dxf_left_out all;
    EXPECT_EQ(NotDrawnText(all), "");
    all.kinds = {{"ATTRIB", 75}, {"ELLIPSE", 12}, {"POINT", 3}};
    all.hatch_spline_edges = 1;
    all.dense_hatch_patterns = 3;
    all.texts_too_small = 6;
    all.texts_past_width_scale = 2;
    all.past_paint_limit = 1048576;
    all.past_nesting_limit = 7;
    all.past_largest_double = 2;
    all.past_table_limits = 4;
    EXPECT_EQ(NotDrawnText(all), "75 ATTRIB, 12 ELLIPSE, 3 POINT, 1 hatch spline edge, 3 dense hatch patterns, "
                                 "6 texts too small for the sheet, 2 texts past the width scale, "
                                 "1048576 past the paint limit, 7 past the nesting limit, 2 past the largest double, "
                                 "4 past the table limits");
    dxf_left_out edges;
    edges.hatch_spline_edges = 5;
    EXPECT_EQ(NotDrawnText(edges), "5 hatch spline edges");
    dxf_left_out dense;
    dense.dense_hatch_patterns = 1;
    EXPECT_EQ(NotDrawnText(dense), "1 dense hatch pattern");
    dxf_left_out texts;
    texts.texts_too_small = 1;
    texts.texts_past_width_scale = 1;
    EXPECT_EQ(NotDrawnText(texts), "1 text too small for the sheet, 1 text past the width scale");
}

// When no sheet loads the publish fails as a whole: message 306, each sheet
// with its reason, and the reason of the whole failure, told to the host.
TEST_F(DrawingPublisherTest, NoSheetLoadingTellsEachSheetAndTheWhole) {
    // The first sheet has no file of its own (the host exports the drawing)
    // and its export fails; the second does not load.
    openDrawing({"", "unknown_linetype.dxf"}, 1);
    session.failCall("ProOutputFileWrite", vexhost::kHostError, 1);
    PublishOptions options;
    options.allSheets = 1;
    CRVX2DPublisher publisher(drawing, u16(path("out.rvx")), &options);
    ASSERT_EQ(publisher.PublishDoc(), 1);
    EXPECT_EQ(messageIds(), std::vector<int>{static_cast<int>(IDS_PUBLISH_2D_FAILED)});
    ASSERT_EQ(publisher.SheetFailures().size(), 2u);
    EXPECT_EQ(publisher.SheetFailures()[0].sheet, 1);
    EXPECT_EQ(publisher.SheetFailures()[0].file, u"plate.drw");
    EXPECT_FALSE(publisher.SheetFailures()[0].reason.empty());
    EXPECT_EQ(publisher.SheetFailures()[1].sheet, 2);
    EXPECT_EQ(publisher.SheetFailures()[1].file, u"unknown_linetype.dxf");
    EXPECT_EQ(publisher.FailureReason(), u"No sheet of the drawing could be read");
    const auto& told = session.publishFailures();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2].sheet, 0);
    EXPECT_EQ(told[2].reason, "No sheet of the drawing could be read");
    EXPECT_FALSE(std::filesystem::exists(path("out.rvx")));
}

TEST_F(DrawingPublisherTest, FailuresShowTheMessageAndLeaveNoPackageNorTemporaryFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> sheets;
        const char* failingCall;   // host call made to fail, or null
        bool blockedY2D;           // a folder stands where the Y2D files go
        bool noTemporaryDirectory;
        const char* target;
    } cases[] = {
        {"no sheet loads", {"unknown_linetype.dxf"}, nullptr, false, false, "out.rvx"},
        {"thumbnail not printed", {"wide.dxf", "tall.dxf"}, "ProPrintExecute", false, false, "out.rvx"},
        {"stream not writable", {"wide.dxf", "tall.dxf"}, nullptr, true, false, "out.rvx"},
        {"target folder missing", {"wide.dxf"}, nullptr, false, false, "missing/out.rvx"},
        {"no temporary directory", {"wide.dxf"}, nullptr, false, true, "out.rvx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        output.str("");
        std::filesystem::remove_all(scratch.path());
        std::filesystem::create_directories(scratch.path());
        session.clearFailures();
        if (c.failingCall) session.failCall(c.failingCall);
        BlockingSession blocking;
        if (c.blockedY2D) vexhost::HostSession::setCurrent(&blocking);
        openDrawing(c.sheets, 1, c.blockedY2D ? &blocking : nullptr);
        if (c.noTemporaryDirectory) setenv("TMPDIR", path("missing").c_str(), 1);
        EXPECT_EQ(publish(true, c.target), 1);
        EXPECT_EQ(messageIds(), std::vector<int>{static_cast<int>(IDS_PUBLISH_2D_FAILED)});
        EXPECT_FALSE(std::filesystem::exists(path(c.target)));
        EXPECT_EQ(vextest::folderNames(scratch.path()), before);
        EXPECT_EQ(currentSheet(), 1);
        EXPECT_EQ(progress().back() < 99, true);
        EXPECT_EQ(vextest::folderNames(tmp.path()), std::vector<std::string>{});
        vexhost::HostSession::setCurrent(&session);
    }
}

TEST(SheetScale, OnlyUsableExtentsBecomeAScale) {
    const double span = 2727300.041911;
    struct Case {
        double width, height, scale;
    } cases[] = {
        {400, 300, span / 400}, {300, 400, span / 400}, {420, 297, span / 420}, {500, 500, span / 500},
        {0, 0, 0}, {-1, 5, 0}, {5, -1, 0}, {NAN, 5, 0}, {5, INFINITY, 0}, {-INFINITY, -INFINITY, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SheetScale(c.width, c.height), c.scale) << c.width << " x " << c.height;
}

TEST(DrawingFacade, IncompleteTableMakesNoDrawing) {
    CDrawingOperations table = DxfLibraryOperations();
    {
        CDrawingFacade facade(table);
        EXPECT_TRUE(facade.TableReady());
        ASSERT_TRUE(facade.Create());
        EXPECT_FALSE(facade.Create());  // one drawing per facade
        EXPECT_EQ(facade.Load(vextest::dataPath("publish/wide.dxf").c_str()), 1);
        EXPECT_EQ(facade.GetWidth(), 400.0);
        EXPECT_EQ(facade.GetHeight(), 300.0);
        EXPECT_NE(facade.Destroy(), 0);
    }
    table.drawing_paint = nullptr;
    CDrawingFacade facade(table);
    EXPECT_FALSE(facade.TableReady());
    EXPECT_FALSE(facade.Create());
    EXPECT_EQ(facade.Load(vextest::dataPath("publish/wide.dxf").c_str()), 0);
    EXPECT_EQ(facade.Paint(nullptr), 0);
    EXPECT_EQ(facade.GetWidth(), 0.0);
}

// Units map the sheet onto the logical span along its larger extent, offset
// along both axes in proportion; the view covers the sheet, one wider than
// the largest double over the offset too.
TEST(SheetConverter, UnitsAndViewFrameTheSheet) {
    struct Case {
        double width, height, x, y;
        int32_t view[4];
    } cases[] = {{400, 300, 5.368709118, 4.0265318385, {5, 4, 2727305, 2045479}},
                 {300, 400, 4.0265318385, 5.368709118, {4, 5, 2045479, 2727305}},
                 {500, 500, 5.368709118, 5.368709118, {5, 5, 2727305, 2727305}},
                 {1.5e308, 1e308, 5.368709118, 3.579139412, {5, 3, 2727305, 1818203}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        vextest::ScratchDir dir;
        const std::u16string path = addintest::u16(dir.file("frame.y2d"));
        {
            YT_Stream stream;
            stream.set_filename(path.c_str());
            stream.set_file_mode(YT_Stream::Write);
            ASSERT_EQ(stream.open(), YT_Result::Ok);
            CSheetConverter::SetUpY2DFile(stream, c.width, c.height);
            ASSERT_EQ(stream.close(), YT_Result::Ok);
        }
        const Y2DRead read = ReadY2D(addintest::u8(path));
        ASSERT_TRUE(read.ok) << read.failure;
        EXPECT_EQ(read.units, "mm");
        EXPECT_NEAR(read.translation[0], c.x, 1e-9);
        EXPECT_NEAR(read.translation[1], c.y, 1e-9);
        EXPECT_EQ(std::vector<int32_t>(read.view, read.view + 4), std::vector<int32_t>(c.view, c.view + 4));
        ASSERT_GE(read.classes.size(), 4u);
        EXPECT_EQ(read.classes[1], YT_Class_Code::Units);
        EXPECT_EQ(read.classes[2], YT_Class_Code::View);
    }
    YT_Stream unopened;
    EXPECT_THROW(CSheetConverter::SetUpY2DFile(unopened, 0, 297), YT_Result::Enum);
}
