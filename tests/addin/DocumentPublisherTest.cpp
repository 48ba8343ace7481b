/*
 * Tests the temporary files of document publishers. Sheet files get radix-25 names and go into a
 * private folder under TMPDIR, one per publisher. Noted files are removed when the publisher is
 * destroyed, and the result is opened only when asked and succeeded. publishDrawing runs the whole
 * publish command with the stub publisher and scripted save and options dialogs. NotingPublisher
 * does nothing itself, so tests note files directly and watch what its destructor removes.
 */
#include <sys/stat.h>

#include <algorithm>

#include "addin/PublishCommand.h"
#include "addin/Publishers/TemporaryNames.h"
#include "rvxcore/RVXException.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;

namespace {

class DocumentPublisherTest : public AddinTest {
protected:
    std::vector<std::string> folder() const { return vextest::folderNames(scratch.path()); }
    // The save dialog answers OUT.RVX with click 1005, and dialog 104 gets control 1002 set from
    // ALLSHEETS before the command runs.
    void publishDrawing(int sheets, int current, bool allSheets) {
        Publishers().drawing = MakeStub;
        open("DRW", sheets, current);
        vexui::SaveAnswers answers;
        answers.paths = {u16(path("out.rvx"))};
        answers.clicks = {1005};
        vexui::setSaveAnswers(answers);
        vexui::DialogScript script;
        script.actions = {vexui::ControlAction{vexui::ControlAction::Set, 1002, allSheets ? 1 : 0, {}}};
        vexui::queueDialogScript(104, script);
        OnPublishCommand(0, nullptr, nullptr);
    }
};

// A publisher that writes nothing itself; the test notes files for it.
class NotingPublisher : public DocumentPublisher {
public:
    using DocumentPublisher::DocumentPublisher;
    int PublishDoc() override { return 0; }
};

}  // namespace

TEST(TemporaryNames, Radix25AndTheRoadsNames) {
    // Digits 0 to 9 then letters: 12 is "c", 25 is "10" and 625 (25 squared) is "100".
    const std::pair<int, std::u16string> cases[] = {{1, u"1"}, {9, u"9"}, {10, u"a"}, {12, u"c"}, {24, u"o"},
                                                    {25, u"10"}, {26, u"11"}, {625, u"100"}, {0, u"0"}};
    for (const auto& c : cases) EXPECT_EQ(Radix25(c.first), c.second) << c.first;
    EXPECT_EQ(SheetDxfPath(u"/d/plate", 12), u"/d/plate_sheet_index_c.dxf");
    EXPECT_EQ(SheetY2DPath(u"/d/plate", 3), u"/d/plate_sheet_index_3.y2d");
    // Only the DXF and thumbnail names use radix 25; the Y2D name keeps the decimal sheet number.
    EXPECT_EQ(SheetThumbnailPath(u"/d/plate", 25), u"/d/plate10.jpg");
}

TEST_F(DocumentPublisherTest, StubPublishLeavesNoTemporaryNamesBehind) {
    publishDrawing(3, 1, true);
    ASSERT_EQ(StubPublisher::made, 1);
    EXPECT_EQ(folder(), std::vector<std::string>{"out.rvx"});
    EXPECT_EQ(vextest::folderNames(tmp.path()), std::vector<std::string>{});
    EXPECT_TRUE(messageIds().empty());
    EXPECT_NE(output.str().find("Publish RVX File...: 10%\n"), std::string::npos) << output.str();
    EXPECT_NE(output.str().find("Publish RVX File...: 100%\n"), std::string::npos);
    // Three passes give 36, 63 and 90 between the 10 at the start and the 99 and 100 at the end.
    EXPECT_EQ(vexui::events().progress, (std::vector<int>{10, 36, 63, 90, 99, 100}));
    EXPECT_EQ(vexui::events().opened, std::vector<std::u16string>{u16(path("out.rvx"))});
    EXPECT_EQ(session.activations(), 1);
}

// The road's files go to a private folder in the temporary directory: files
// of the user's that carry the road's names stay as they are.
TEST_F(DocumentPublisherTest, TemporaryFilesNeverTouchTheModelFolder) {
    const char* const users[] = {"plate_sheet_index_2.dxf", "plate_sheet_index_1.y2d", "plate1.jpg", "plate3.JPG"};
    for (const char* name : users) vextest::writeFile(path(name), std::string("user's own ") + name);
    publishDrawing(3, 2, true);
    for (const char* name : users) EXPECT_EQ(vextest::readText(path(name)), std::string("user's own ") + name);
    // The four user files plus out.rvx.
    EXPECT_EQ(folder().size(), 5u);
    int exports = 0;
    for (const auto& call : session.calls()) {
        if (call.function != "ProOutputFileWrite" && call.function != "ProPrintExecute") continue;
        ++exports;
        EXPECT_NE(call.arguments.find(tmp.path() + "/rvxpublish-"), std::string::npos) << call.arguments;
    }
    // Three sheets, each exported once as DXF and printed once.
    EXPECT_EQ(exports, 6);
    EXPECT_EQ(vextest::folderNames(tmp.path()), std::vector<std::string>{});
}

TEST_F(DocumentPublisherTest, FailedPublishStillCleansUpButOpensNothing) {
    // The stub throws on the first pass, so no package is written.
    StubPublisher::fail = true;
    publishDrawing(2, 1, true);
    EXPECT_EQ(folder(), std::vector<std::string>{});
    EXPECT_EQ(vextest::folderNames(tmp.path()), std::vector<std::string>{});
    EXPECT_TRUE(vexui::events().opened.empty());
}

// Each publisher has a folder of its own, private to the user; it goes with
// the publisher, files the clean-up does not name included.
TEST_F(DocumentPublisherTest, EachPublisherHasItsOwnPrivateFolder) {
    // 25 sheets, so sheet numbers reach two radix-25 digits.
    ProMdl model = open("DRW", 25);
    PublishOptions options;
    {
        NotingPublisher first(model, u16(path("a.rvx")), &options);
        NotingPublisher second(model, u16(path("b.rvx")), &options);
        const std::string folderA = u8(first.TemporaryFolder()), folderB = u8(second.TemporaryFolder());
        EXPECT_NE(folderA, folderB);
        EXPECT_EQ(u8(first.TemporaryFolder()), folderA);  // made once
        EXPECT_EQ(u8(first.TemporaryBasePath()), folderA + "plate");
        struct stat status;
        ASSERT_EQ(stat(folderA.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(folderA.rfind(tmp.path() + "/", 0), 0u) << folderA;

        const std::u16string base = first.TemporaryBasePath();
        for (int sheet : {1, 9, 10, 12, 25}) {
            for (const std::u16string& name :
                 {SheetDxfPath(base, sheet), SheetY2DPath(base, sheet), SheetThumbnailPath(base, sheet)}) {
                vextest::writeFile(u8(name), "t");
                first.NoteTemporaryFile(name);
            }
        }
        vextest::writeFile(folderA + "unnamed.tmp", "t");
        // Five sheets times three names gives 15, plus unnamed.tmp and the lock file.
        EXPECT_EQ(vextest::folderNames(folderA).size(), 17u);  // and the folder's lock file
        const auto names = vextest::folderNames(folderA);
        EXPECT_NE(std::find(names.begin(), names.end(), "plate_sheet_index_10.y2d"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), RVXCore::RVXTempPath::kFolderLock), names.end());
        // One folder for each publisher.
        EXPECT_EQ(vextest::folderNames(tmp.path()).size(), 2u);
    }
    // Both folders are gone, including unnamed.tmp, which was never noted.
    EXPECT_EQ(vextest::folderNames(tmp.path()), std::vector<std::string>{});
    EXPECT_TRUE(folder().empty());
    EXPECT_TRUE(vexui::events().opened.empty());  // not succeeded

    // A model name that cannot start a file name, and no temporary directory.
    vexhost::HostModel slashed;
    slashed.name = "a/b";
    slashed.typeText = "DRW";
    NotingPublisher publisher(session.openModel(slashed), u16(path("c.rvx")), &options);
    // A slash in the model name makes the base path fail.
    EXPECT_THROW(publisher.TemporaryBasePath(), RVXCore::RVXIOException);
    // TMPDIR now names a folder that does not exist, so making the private folder throws.
    setenv("TMPDIR", path("missing").c_str(), 1);
    NotingPublisher homeless(model, u16(path("d.rvx")), &options);
    EXPECT_THROW(homeless.TemporaryFolder(), RVXCore::RVXIOException);
}

TEST_F(DocumentPublisherTest, OpensTheResultOnlyWhenAskedAndSucceeded) {
    ProMdl model = open("DRW");
    PublishOptions options;
    // Opening happens at destruction, and only when both openAfterPublish is set and the publish
    // succeeded.
    options.openAfterPublish = 0;
    {
        NotingPublisher publisher(model, u"/tmp/x.rvx", &options);
        publisher.SetSucceeded(true);
    }
    EXPECT_TRUE(vexui::events().opened.empty());
    options.openAfterPublish = 1;
    {
        NotingPublisher publisher(model, u"/tmp/x.rvx", &options);
        publisher.SetSucceeded(true);
    }
    EXPECT_EQ(vexui::events().opened, std::vector<std::u16string>{u"/tmp/x.rvx"});
}

TEST_F(DocumentPublisherTest, ThreeDimensionalRoadDeletesLogAndThumbnail) {
    ProMdl model = open("PRT");
    PublishOptions options;
    const std::string names[] = {"model_y3d.log", "shaft.bmp", "other.bmp"};
    for (const std::string& name : names) vextest::writeFile(path(name), "t");
    {
        NotingPublisher publisher(model, u16(path("shaft.rvx")), &options);
        for (const std::string& name : names) publisher.NoteTemporaryFile(u16(path(name)));
    }
    // The log and the bitmap named after the output are deleted; other.bmp stays although noted.
    EXPECT_EQ(folder(), std::vector<std::string>{"other.bmp"});
    {
        // Without a folder in the output path nothing is deleted.
        NotingPublisher publisher(model, u"shaft.rvx", &options);
        publisher.NoteTemporaryFile(u16(path("other.bmp")));
    }
    EXPECT_EQ(folder(), std::vector<std::string>{"other.bmp"});
}
