/*
 * Supplies the fixture and stub publisher shared by the add-in tests. For each test, AddinTest
 * points TMPDIR at a scratch directory, resets and captures the user interface, installs its
 * scripted session as current and clears the publisher factory. TearDown restores each of these.
 * StubPublisher goes through the host calls of a drawing publish and notes each file as temporary,
 * so the clean-up can be checked. MakeStub counts creations and records the path and options the
 * command passed.
 */
#include "tests/addin/AddinTestSupport.h"

#include <cstdlib>
#include <fstream>

#include "addin/Publishers/TemporaryNames.h"
#include "addin/VexlonApp.h"
#include "platform/host/Model3D.h"

namespace addintest {

HMODULE VexlonAppResources() { return VexlonApp().resourceLibrary; }

// Shared across tests; SetUp resets all of them except lastOptions.
int StubPublisher::made = 0;
bool StubPublisher::fail = false;
std::u16string StubPublisher::lastPath;
PublishOptions StubPublisher::lastOptions;

int StubPublisher::PublishDoc() {
    ShowProgress();
    UpdateProgress(10);
    const std::u16string base = TemporaryBasePath();
    // The defaults stand when the host queries leave their outputs unwritten.
    int current = 1, sheets = 1;
    ProDrawingCurrentSheetGet(GetModel(), &current);
    ProDrawingSheetsCount(GetModel(), &sheets);
    // Only the current sheet when allSheets is 0 and there are two or more sheets; one sheet
    // always gives one pass.
    const bool currentOnly = GetOptions()->allSheets == 0 && sheets >= 2;
    const int passes = currentOnly ? 1 : sheets;
    for (int pass = 1; pass <= passes; ++pass) {
        const int sheet = currentOnly ? current : pass;
        ProDrawingCurrentSheetSet(GetModel(), sheet);
        const std::u16string dxf = SheetDxfPath(base, sheet);
        // The DXF is noted only when the host export succeeds; the Y2D file is always written and
        // noted.
        if (ProOutputFileWrite(GetModel(), dxf.c_str(), vexhost::kOutputDxf, 0, 0, 0, 0) == 0) NoteTemporaryFile(dxf);
        const std::u16string y2d = SheetY2DPath(base, sheet);
        std::ofstream(u8(y2d)) << "(Y2D V06.00)";
        NoteTemporaryFile(y2d);
        ProPrintPrinterOpts printer{};
        // Thumbnails are numbered by pass, not by sheet.
        vexplatform::copyToBuffer(SheetThumbnailPath(base, pass), printer.output_file, PRO_PATH_SIZE);
        ProPrintMdlOpts modelOptions{};
        ProPrintPlacementOpts placement{};
        ProWindowId window = 0;
        ProMdlWindowGet(GetModel(), &window);
        if (ProPrintExecute(window, &printer, &modelOptions, &placement) == 0) NoteTemporaryFile(printer.output_file);
        // For three passes this gives 1*80/3+10=36, then 63, then 90.
        UpdateProgress(pass * 80 / passes + 10);
        // It throws after the pass's files are noted, so the clean-up still knows them.
        if (fail) throw std::runtime_error("stub failure");
    }
    std::ofstream(u8(GetOutputPath())) << "(RVX V06.00)";
    UpdateProgress(99);
    SetSucceeded(true);
    UpdateProgress(100);
    return 0;
}

std::unique_ptr<DocumentPublisher> MakeStub(ProMdl model, const std::u16string& path, PublishOptions* options) {
    ++StubPublisher::made;
    StubPublisher::lastPath = path;
    // OPTIONS must be non-null; a copy is kept for later checks.
    StubPublisher::lastOptions = *options;
    return std::make_unique<StubPublisher>(model, path, options);
}

std::shared_ptr<vexhost::HostModel> SolidModel(const std::string& folder, const std::string& name,
                                               const std::string& type, int version) {
    auto m = std::make_shared<vexhost::HostModel>();
    m->name = name;
    m->typeText = type;
    m->directory = folder;
    m->version = version;
    m->solid = std::make_shared<vexhost::Solid>();
    return m;
}

void AddinTest::SetUp() {
    if (const char* old = std::getenv("TMPDIR")) savedTmpdir = old;
    // Remembered separately so TearDown can unset TMPDIR when it was absent.
    hadTmpdir = std::getenv("TMPDIR") != nullptr;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    vexui::reset();
    vexui::setOutput(&output, false);
    vexui::setShellOpen(false);
    vexhost::HostSession::setCurrent(&session);
    // A fresh factory, so a stub installed by one test never reaches the next.
    Publishers() = PublisherFactory();
    StubPublisher::made = 0;
    StubPublisher::fail = false;
    StubPublisher::lastPath.clear();
}

void AddinTest::TearDown() {
    if (hadTmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
    else unsetenv("TMPDIR");
    vexui::reset();
    vexui::setOutput(nullptr, false);
    vexhost::HostSession::setCurrent(nullptr);
    Publishers() = PublisherFactory();
}

ProMdl AddinTest::open(const std::string& type, int sheets, int current, vexhost::HostSession* in) {
    vexhost::HostModel model;
    model.name = "plate";
    model.typeText = type;
    model.directory = scratch.path() + "/";
    // Sheets are given only to drawings; the current sheet is set for every type.
    if (type == "DRW") model.sheets.resize(static_cast<size_t>(sheets));
    model.currentSheet = current;
    return (in ? *in : session).openModel(model);
}

std::vector<int> AddinTest::messageIds() const {
    std::vector<int> ids;
    for (const vexui::MessageEvent& m : vexui::events().messages) ids.push_back(m.stringId);
    return ids;
}

}  // namespace addintest
