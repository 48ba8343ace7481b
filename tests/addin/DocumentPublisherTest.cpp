#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "addin/PublishCommand.h"
#include "addin/Publishers/TemporaryNames.h"
#include "tests/addin/AddinTestSupport.h"

using namespace addintest;

namespace {

class DocumentPublisherTest : public AddinTest {
protected:
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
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
    const std::pair<int, std::u16string> cases[] = {{1, u"1"}, {9, u"9"}, {10, u"a"}, {12, u"c"}, {24, u"o"},
                                                    {25, u"10"}, {26, u"11"}, {625, u"100"}, {0, u"0"}};
    for (const auto& c : cases) EXPECT_EQ(Radix25(c.first), c.second) << c.first;
    EXPECT_EQ(SheetDxfPath(u"/d/plate", 12), u"/d/plate_sheet_index_c.dxf");
    EXPECT_EQ(SheetY2DPath(u"/d/plate", 3), u"/d/plate_sheet_index_3.y2d");
    EXPECT_EQ(SheetThumbnailPath(u"/d/plate", 25), u"/d/plate10.jpg");
}

TEST_F(DocumentPublisherTest, StubPublishLeavesNoTemporaryNamesBehind) {
    publishDrawing(3, 1, true);
    ASSERT_EQ(StubPublisher::made, 1);
    EXPECT_EQ(folder(), std::vector<std::string>{"out.rvx"});
    EXPECT_TRUE(messageIds().empty());
    EXPECT_NE(output.str().find("Publish RVX File...: 10%\n"), std::string::npos) << output.str();
    EXPECT_NE(output.str().find("Publish RVX File...: 100%\n"), std::string::npos);
    EXPECT_EQ(vexui::events().progress, (std::vector<int>{10, 36, 63, 90, 99, 100}));
    EXPECT_EQ(vexui::events().opened, std::vector<std::u16string>{u16(path("out.rvx"))});
    EXPECT_EQ(session.activations(), 1);
}

TEST_F(DocumentPublisherTest, KeepsFilesOfTheUserThatCarryTemporaryNames) {
    // Only the current sheet (2) is published; sheet 3's names belong to the user.
    vextest::writeFile(path("plate_sheet_index_3.dxf"), "user's own");
    vextest::writeFile(path("plate3.JPG"), "user's own");
    publishDrawing(3, 2, false);
    EXPECT_EQ(folder(), (std::vector<std::string>{"out.rvx", "plate3.JPG", "plate_sheet_index_3.dxf"}));
}

TEST_F(DocumentPublisherTest, FailedPublishStillCleansUpButOpensNothing) {
    StubPublisher::fail = true;
    publishDrawing(2, 1, true);
    EXPECT_EQ(folder(), std::vector<std::string>{});
    EXPECT_TRUE(vexui::events().opened.empty());
}

TEST_F(DocumentPublisherTest, CleanUpCoversEverySheetInRadix25) {
    ProMdl model = open("DRW", 25);
    PublishOptions options;
    {
        NotingPublisher publisher(model, u16(path("out.rvx")), &options);
        for (int sheet : {1, 9, 10, 12, 25}) {
            for (const std::u16string& name :
                 {SheetDxfPath(u16(path("plate")), sheet), SheetY2DPath(u16(path("plate")), sheet),
                  SheetThumbnailPath(u16(path("plate")), sheet)}) {
                vextest::writeFile(u8(name), "t");
                publisher.NoteTemporaryFile(name);
            }
        }
        EXPECT_EQ(folder().size(), 15u);
        const auto names = folder();
        EXPECT_NE(std::find(names.begin(), names.end(), "plate_sheet_index_10.y2d"), names.end());
    }
    EXPECT_TRUE(folder().empty());
    EXPECT_TRUE(vexui::events().opened.empty());  // not succeeded
}

TEST_F(DocumentPublisherTest, OpensTheResultOnlyWhenAskedAndSucceeded) {
    ProMdl model = open("DRW");
    PublishOptions options;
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
    EXPECT_EQ(folder(), std::vector<std::string>{"other.bmp"});
    {
        // Without a folder in the output path nothing is deleted.
        NotingPublisher publisher(model, u"shaft.rvx", &options);
        publisher.NoteTemporaryFile(u16(path("other.bmp")));
    }
    EXPECT_EQ(folder(), std::vector<std::string>{"other.bmp"});
}
