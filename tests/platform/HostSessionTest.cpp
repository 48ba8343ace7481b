/*
 * Checks the host sessions that the free Pro* functions reach, and the helpers around them.
 * HostSessionTest puts a ScriptedSession in place as the current session in SetUp and clears it in
 * TearDown, so each Pro* call in a test body reaches that session. The FolderSession tests put
 * their own session in place by hand and clear it at the end of each case. The scripted session
 * records every call with its result and arguments and can be told to fail chosen calls. The
 * folder session reads a model description from a folder and serves exports and prints from the
 * files beside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <filesystem>
#include <sstream>

#include "platform/host/HostSession.h"
#include "platform/text/WideText.h"
#include "tests/testlib/TestSupport.h"

using namespace vexhost;

namespace {

// Fixture whose session is current for the whole test. TearDown clears the current session before
// the fixture's members are destroyed, so no Pro* call can reach a session that is gone.
class HostSessionTest : public ::testing::Test {
protected:
    void SetUp() override { HostSession::setCurrent(&session); }
    void TearDown() override { HostSession::setCurrent(nullptr); }

    // Opens a drawing with SHEETS empty sheet records in the scratch folder and returns the handle
    // the Pro* calls take. CURRENT counts from 1, as the sheet calls do: with 3 sheets, setting
    // sheet 3 passes and sheet 4 is refused.
    ProMdl openDrawing(int sheets, int current = 1) {
        HostModel model;
        model.name = "plate";
        model.typeText = "DRW";
        model.directory = scratch.path() + "/";
        model.sheets.resize(static_cast<size_t>(sheets));
        model.currentSheet = current;
        return session.openModel(model);
    }

    // Declared before the session, so it is destroyed after it, and the folder that opened models
    // point into lasts as long as the session.
    vextest::ScratchDir scratch;
    ScriptedSession session;
};

// Short form of the UTF-8 to UTF-16 conversion, for paths handed to the Pro* calls, which take
// UTF-16 text.
std::u16string u16(const std::string& text) { return vexplatform::toUtf16(text); }

}  // namespace

TEST(WideText, RoundTripsAndRepairsBadInput) {
    // Mixes a two-byte letter, a three-byte sign and a character outside the basic plane, which
    // UTF-16 holds as a surrogate pair, so the round trip covers every UTF-8 sequence length.
    const std::u16string text = u"Pl\u00e4tte \u20ac \U0001F600";
    EXPECT_EQ(vexplatform::toUtf16(vexplatform::toUtf8(text)), text);
    // Worked count: 2 ASCII bytes, a 2-byte letter, 4 ASCII bytes, a 3-byte sign, a space and the
    // 4-byte character make 2+2+4+3+1+4 = 16.
    EXPECT_EQ(vexplatform::toUtf8(text).size(), 16u);  // the pair is one 4-byte sequence
    struct Case {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
        {"a\xE2\x82", u"a\uFFFD\uFFFD"},      // truncated at the end
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
    };
    // Bad bytes are replaced, not dropped and not fatal: each case expects a set count of U+FFFD
    // units, so a change in how many bytes one bad sequence swallows shows up here.
    for (const Case& c : cases) EXPECT_EQ(vexplatform::toUtf16(c.bytes), c.expected);
    // A lone surrogate unit has no code point, so toUtf8 writes U+FFFD in its three-byte UTF-8
    // form.
    EXPECT_EQ(vexplatform::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    char16_t small[4];
    // "four" needs 5 units with its terminator. With room for 4 the copy fails, and the next check
    // expects an empty string in the buffer rather than a cut-off one.
    EXPECT_FALSE(vexplatform::copyToBuffer(std::u16string(u"four"), small, 4));
    EXPECT_EQ(small[0], 0);
}

TEST_F(HostSessionTest, RecordsCallsAndFailsThoseItIsToldTo) {
    ProMdl model = openDrawing(2);
    // The count 1 fails only the next ProMdlSave, which the second call confirms.
    session.failCall("ProMdlSave", kHostError, 1);
    EXPECT_EQ(ProMdlSave(model), kHostError);
    EXPECT_EQ(ProMdlSave(model), kHostOk);  // failed once only
    // Only the save that succeeded is counted, but both calls appear in the record below.
    EXPECT_EQ(session.saves(), 1);
    ASSERT_EQ(session.calls().size(), 2u);
    EXPECT_EQ(session.calls()[0].function, "ProMdlSave");
    EXPECT_EQ(session.calls()[0].result, kHostError);
    // A model handle is recorded as the word "model", not as a pointer value, so records compare
    // the same from run to run.
    EXPECT_EQ(session.calls()[0].arguments, "model");

    ProMdl current = nullptr;
    EXPECT_EQ(ProMdlCurrentGet(&current), kHostOk);
    EXPECT_EQ(current, model);
    ProMdlType type = 0;
    EXPECT_EQ(ProMdlTypeGet(current, &type), kHostOk);
    EXPECT_EQ(type, kModelTypeDrawing);
    ProMode mode = 0;
    EXPECT_EQ(ProModeCurrentGet(&mode), kHostOk);
    EXPECT_EQ(mode, kModeDrawing);
    // A pointer that openModel never returned is refused with kHostBadInputs, not read as a model.
    EXPECT_EQ(ProMdlTypeGet(reinterpret_cast<ProMdl>(&session), &type), kHostBadInputs);  // unknown handle

    // With no model in the window, the current model cannot be got, the window query still
    // succeeds with a null model, and the mode becomes kModeNone.
    session.clearWindow();
    EXPECT_NE(ProMdlCurrentGet(&current), kHostOk);
    ProMdl shown = model;
    EXPECT_EQ(ProWindowMdlGet(kMainWindowId, &shown), kHostOk);  // a window without a model
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(ProModeCurrentGet(&mode), kHostOk);
    EXPECT_EQ(mode, kModeNone);
}

// Argument text is made only for a session that looks at it: a trace, the
// record of a test session, a failure set by arguments.
TEST_F(HostSessionTest, ArgumentsAreFormattedOnlyWhenTheSessionLooksAtThem) {
    // Sees what its hooks are handed.
    struct Watching : HostSession {
        // Records each call as its name with the argument text it was handed, then defers to the
        // base session so its result stands.
        int beforeCall(const char* function, const std::string& arguments) override {
            seen.push_back(std::string(function) + "(" + arguments + ")");
            return HostSession::beforeCall(function, arguments);
        }
        std::vector<std::string> seen;
    } plain;
    // A plain HostSession replaces the fixture's session until the next setCurrent below. It
    // records nothing and has no trace yet, so the first call gets no argument text.
    HostSession::setCurrent(&plain);
    HostModel drawing;
    drawing.name = "plate";
    drawing.typeText = "DRW";
    drawing.directory = scratch.path() + "/";
    const ProMdl model = plain.openModel(drawing);
    ProMdlType type = 0;
    EXPECT_EQ(ProMdlTypeGet(model, &type), kHostOk);
    std::ostringstream trace;
    // While a trace stream is set, the arguments are formatted, handed to the hook and written to
    // the trace with the call's result.
    plain.setTrace(&trace);
    EXPECT_EQ(ProMdlTypeGet(model, &type), kHostOk);
    plain.setTrace(nullptr);
    EXPECT_EQ(ProMdlTypeGet(model, &type), kHostOk);
    // Only the traced call's entry carries arguments. The calls before and after it show that
    // formatting is skipped when nothing looks at the text.
    EXPECT_EQ(plain.seen, (std::vector<std::string>{"ProMdlTypeGet()", "ProMdlTypeGet(model, out)",
                                                     "ProMdlTypeGet()"}));
    EXPECT_EQ(trace.str(), "host: ProMdlTypeGet(model, out) = 0\n");

    // A test session that records no arguments still fails calls by theirs.
    HostSession::setCurrent(&session);
    const ProMdl other = openDrawing(2);
    // With argument recording off, only a failure set by arguments still makes the session format
    // them.
    session.recordArguments(false);
    // Fails the calls whose argument text reads "model, 2", so the call for sheet 1 passes and the
    // call for sheet 2 fails.
    session.failCall("ProDrawingCurrentSheetSet", kHostError, -1, "model, 2");
    EXPECT_EQ(ProDrawingCurrentSheetSet(other, 1), kHostOk);
    EXPECT_EQ(ProDrawingCurrentSheetSet(other, 2), kHostError);
    EXPECT_EQ(ProMdlSave(other), kHostOk);
    ASSERT_EQ(session.calls().size(), 3u);
    // Both sheet calls carry their text, because the failure set by arguments has to compare it.
    // ProMdlSave has no such failure, so its entry stays empty.
    EXPECT_EQ(session.calls()[0].arguments, "model, 1");
    EXPECT_EQ(session.calls()[1].arguments, "model, 2");
    EXPECT_EQ(session.calls()[2].arguments, "") << "nothing looks at ProMdlSave's";
    session.recordArguments(true);
    EXPECT_EQ(ProMdlSave(other), kHostOk);
    EXPECT_EQ(session.calls().back().arguments, "model");
}

// Each model kind maps to its own type code and to the mode that ProModeCurrentGet reports while
// that model is current. The table pins the numbers.
TEST_F(HostSessionTest, ModeAndTypeCodesFollowTheModelKind) {
    struct Case {
        const char* type;
        int modelType;
        int mode;
    } cases[] = {{"PRT", 2, 1}, {"ASM", 1, 5}, {"DRW", 4, 6}, {"SEC", 7, 3}};
    for (const Case& c : cases) {
        HostModel model;
        model.name = "m";
        model.typeText = c.type;
        model.directory = "/tmp/";
        // Only drawings get a sheet record; the other kinds are opened without any.
        if (model.typeText == "DRW") model.sheets.resize(1);
        ProMdl handle = session.openModel(model);
        ProMdlType type = 0;
        ProMode mode = 0;
        EXPECT_EQ(ProMdlTypeGet(handle, &type), kHostOk);
        EXPECT_EQ(ProModeCurrentGet(&mode), kHostOk);
        EXPECT_EQ(type, c.modelType) << c.type;
        EXPECT_EQ(mode, c.mode) << c.type;
    }
}

TEST_F(HostSessionTest, ExportAndPrintWriteTheCurrentSheet) {
    // Sheet 2 of 2 is current, so the export and the print must come from sheet 2.
    ProMdl model = openDrawing(2, 2);
    const std::u16string dxf = u16(scratch.file("plate_sheet_index_2.dxf"));
    EXPECT_EQ(ProOutputFileWrite(model, dxf.c_str(), kOutputDxf, 0, 0, 0, 0), kHostOk);
    // The written file must hold the DXF end marker, so a missing or empty output fails here.
    EXPECT_NE(vextest::readText(scratch.file("plate_sheet_index_2.dxf")).find("EOF"), std::string::npos);
    // Output type 3 is not one the session handles, so it is refused with kHostBadInputs.
    EXPECT_EQ(ProOutputFileWrite(model, dxf.c_str(), 3, 0, 0, 0, 0), kHostBadInputs);

    ProPrintPrinterOpts printer{};
    // The output path goes into the fixed PRO_PATH_SIZE buffer of the printer options, as the Pro*
    // interface takes it.
    vexplatform::copyToBuffer(u16(scratch.file("plate2.jpg")), printer.output_file, PRO_PATH_SIZE);
    ProPrintMdlOpts modelOptions{};
    modelOptions.model = model;
    ProPrintPlacementOpts placement{};
    EXPECT_EQ(ProPrintExecute(kMainWindowId, &printer, &modelOptions, &placement), kHostOk);
    // jpeginfo checks the printed picture; without the tool the rest of the test is skipped.
    if (!vextest::requireTool("jpeginfo")) return;
    const vextest::CommandResult check = vextest::run({"jpeginfo", "-c", scratch.file("plate2.jpg")});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The session's plain picture is 126 by 97 pixels, as jpeginfo prints it.
    EXPECT_NE(check.output.find(" 126 x   97 "), std::string::npos) << check.output;
}

TEST_F(HostSessionTest, SheetsOptionsAndBuffers) {
    ProMdl model = openDrawing(3);
    int count = 0;
    EXPECT_EQ(ProDrawingSheetsCount(model, &count), kHostOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ProDrawingCurrentSheetSet(model, 3), kHostOk);
    // Sheet 4 of 3 is refused, and the check below shows the current sheet stays 3.
    EXPECT_EQ(ProDrawingCurrentSheetSet(model, 4), kHostBadInputs);
    int sheet = 0;
    EXPECT_EQ(ProDrawingCurrentSheetGet(model, &sheet), kHostOk);
    EXPECT_EQ(sheet, 3);

    ProLine value;
    // An option never set is kHostNotFound, not an empty value.
    EXPECT_EQ(ProConfigoptGet(u"dxf_out_stroke_text", value), kHostNotFound);
    EXPECT_EQ(ProConfigoptSet(u"dxf_out_stroke_text", u"Yes"), kHostOk);
    EXPECT_EQ(ProConfigoptGet(u"dxf_out_stroke_text", value), kHostOk);
    EXPECT_EQ(std::u16string(value), u"Yes");
    const std::u16string tooLong(PRO_LINE_SIZE, u'x');
    // Setting a value of PRO_LINE_SIZE characters succeeds, but reading it back needs one more
    // unit for the terminator than a ProLine holds, so the read reports kHostNoRoom.
    EXPECT_EQ(ProConfigoptSet(u"long", tooLong.c_str()), kHostOk);
    EXPECT_EQ(ProConfigoptGet(u"long", value), kHostNoRoom);

    char narrow[4];
    // Four characters and a terminator need 5 bytes, so a 4-byte buffer is too small, while "abc"
    // fits.
    EXPECT_EQ(ProWstringToString(narrow, u"abcd", 4), kHostNoRoom);
    EXPECT_EQ(ProWstringToString(narrow, u"abc", 4), kHostOk);
    ProPath path;
    // With every other part null, the path is the bare name.
    EXPECT_EQ(ProPathCreate(nullptr, nullptr, u"plate", nullptr, 0, path), kHostOk);
    EXPECT_EQ(std::u16string(path), u"plate");

    // Without a session every call fails cleanly.
    HostSession::setCurrent(nullptr);
    // With no session current, the call returns kHostError even for a handle that was valid a
    // moment before.
    EXPECT_EQ(ProDrawingSheetsCount(model, &count), kHostError);
}

TEST_F(HostSessionTest, TexturesLeftOutAreKeptInOrderWithTheirReasons) {
    // Each note is kept in the order it came. A null or empty file name and a null reason are
    // refused without being kept.
    EXPECT_EQ(VexTextureFailureNote(u"/m/sand.pcx", u"not published"), kHostOk);
    EXPECT_EQ(VexTextureFailureNote(u"/m/g\u00e9.tif", u"16-bit"), kHostOk);
    EXPECT_EQ(VexTextureFailureNote(nullptr, u"why"), kHostBadInputs);
    EXPECT_EQ(VexTextureFailureNote(u"", u"why"), kHostBadInputs);
    EXPECT_EQ(VexTextureFailureNote(u"/m/a.png", nullptr), kHostBadInputs);
    const std::vector<LeftOutTexture>& told = session.leftOutTextures();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].file, "/m/sand.pcx");
    EXPECT_EQ(told[0].reason, "not published");
    // The UTF-16 name is kept as UTF-8, so the accented letter comes back as its two bytes.
    EXPECT_EQ(told[1].file, "/m/g\xc3\xa9.tif");
    // They are not failures of the publish.
    EXPECT_TRUE(session.publishFailures().empty());
}

TEST_F(HostSessionTest, SheetsNotDrawnInFullAreKeptInOrderWithTheirCounts) {
    // The sheet number must be 1 or more. The file name may be empty but not null, and the counts
    // may be neither null nor empty.
    EXPECT_EQ(VexSheetNotDrawnNote(2, u"b.dxf", u"3 POINT, 1 hatch spline edge"), kHostOk);
    EXPECT_EQ(VexSheetNotDrawnNote(1, u"", u"2 ATTRIB"), kHostOk);
    EXPECT_EQ(VexSheetNotDrawnNote(0, u"a.dxf", u"2 ATTRIB"), kHostBadInputs);
    EXPECT_EQ(VexSheetNotDrawnNote(-1, u"a.dxf", u"2 ATTRIB"), kHostBadInputs);
    EXPECT_EQ(VexSheetNotDrawnNote(1, nullptr, u"2 ATTRIB"), kHostBadInputs);
    EXPECT_EQ(VexSheetNotDrawnNote(1, u"a.dxf", nullptr), kHostBadInputs);
    EXPECT_EQ(VexSheetNotDrawnNote(1, u"a.dxf", u""), kHostBadInputs);
    const std::vector<SheetNotDrawn>& told = session.sheetsNotDrawn();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].sheet, 2);
    EXPECT_EQ(told[0].file, "b.dxf");
    EXPECT_EQ(told[0].counts, "3 POINT, 1 hatch spline edge");
    EXPECT_EQ(told[1].sheet, 1);
    EXPECT_EQ(told[1].file, "");
    // The sheets are published: no failure.
    EXPECT_TRUE(session.publishFailures().empty());
}

TEST(FolderSession, ReadsTheModelFile) {
    std::map<std::string, std::string> options;
    int mode = -1;
    // Reads the model file of a folder in the test data; the option map and the mode come back
    // through the two pointers.
    const HostModel model = readModelFolder(vextest::dataPath("host/drawing"), &options, &mode);
    EXPECT_EQ(model.name, "bracket");
    EXPECT_EQ(model.typeText, "DRW");
    EXPECT_EQ(model.version, 4);
    ASSERT_EQ(model.sheets.size(), 3u);
    EXPECT_EQ(model.currentSheet, 2);
    EXPECT_EQ(model.sheets[0].units, kSheetUnitsMillimetres);
    EXPECT_EQ(model.sheets[1].units, kSheetUnitsInches);
    EXPECT_EQ(model.sheets[0].dxfFile, "sheet1.dxf");
    EXPECT_EQ(model.sheets[1].dxfFile, "sheet2.dxf");
    EXPECT_EQ(options["intf2d_out_enhanced_ents"], "BOTH");
    // The folder's model file is expected to leave the caller's -1 in place.
    EXPECT_EQ(mode, -1);
    // The directory ends with a slash, so file names can be joined to it directly.
    EXPECT_EQ(model.directory.back(), '/');
}

TEST(FolderSession, RefusesBadModelFiles) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"name = x\n", "no \"type\""},
        {"type = XYZ\n", "unknown model type"},
        {"type = DRW\nsheets = 0\n", "\"sheets\" must be"},
        {"type = DRW\nsheets = 99999999999999999999\n", "\"sheets\" must be"},
        {"type = DRW\nsheets = 2\ncurrent sheet = 3\n", "past the last sheet"},
        {"type = DRW\ncolour = red\n", "unknown key"},
        {"type = DRW\njust words\n", ":2: expected"},
        {"type = DRW\nname = ../x\n", "bad model name"},
        {"type = DRW\nname = ..\n", "bad model name \"..\""},
        {"type = DRW\nname = .\n", "bad model name \".\""},
        {"type = DRW\nname = 12345678901234567890123456789012345678901234567890123456789012345678901234567890\n",
         "is longer than the host's 79 characters"},
    };
    // Each case is written to a fresh folder, so nothing from one case reaches the next.
    for (const Case& c : cases) {
        vextest::ScratchDir dir;
        vextest::writeFile(dir.file(kModelFileName), c.text);
        try {
            readModelFolder(dir.path(), nullptr, nullptr);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            // Only the key part of each message is matched. The 20-digit sheet count must give the
            // same range message as 0, not wrap into a valid count.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    vextest::ScratchDir empty;
    // A folder without a model file and a path that does not exist both throw.
    EXPECT_THROW(readModelFolder(empty.path(), nullptr, nullptr), std::runtime_error);
    EXPECT_THROW(readModelFolder(empty.file("missing"), nullptr, nullptr), std::runtime_error);

    // A name of 79 characters fits the host's buffers.
    vextest::ScratchDir fits;
    // 79 characters is the longest name taken; the 80-character case above is refused.
    const std::string name(79, 'n');
    vextest::writeFile(fits.file(kModelFileName), "type = DRW\nname = " + name + "\n");
    EXPECT_EQ(readModelFolder(fits.path(), nullptr, nullptr).name, name);
}

// The model file is read only when it is a regular file of at most 256 MiB:
// anything else is refused at once, without blocking or reading it.
TEST(FolderSession, ModelFileMustBeARegularFileWithinItsLimit) {
    struct Case {
        const char* what;
        const char* reason;
    } cases[] = {
        {"/dev/zero", "a device, not a regular file"},
        {"FIFO", "a FIFO, not a regular file"},
        {"folder", "a folder, not a regular file"},
        {"257 MiB", "larger than the limit of 268435456 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vextest::ScratchDir dir;
        const std::string file = dir.file(kModelFileName);
        const std::string what = c.what;
        // Puts the named kind of file at the path. The size case is then made here as a real file.
        vextest::placeNonFile(what, file);
        if (what == "257 MiB") {
            vextest::writeFile(file, "type = DRW\n");
            // 257 MiB is 269484032 bytes, one MiB past the limit of 268435456 (256 MiB).
            // Truncation makes the file sparse, so no disk space is used.
            ASSERT_EQ(truncate(file.c_str(), off_t(257) << 20), 0);  // sparse
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            readModelFolder(dir.path(), nullptr, nullptr);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("cannot read the model file: ") + c.reason),
                      std::string::npos)
                << e.what();
        }
        // A refusal under a second shows it comes from the file's status: reading /dev/zero or
        // opening a FIFO with no writer would take far longer or block.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// The export copies only a regular file of the model's that holds something;
// otherwise it fails and leaves nothing at the target. It never writes over
// a file that exists. Why it failed goes with the add-in's note of the sheet
// left out, on one line, and is printed nowhere else.
TEST(FolderSession, ExportFailsForSheetsThatAreNoFiles) {
    // Each case turns sheet1.dxf into something the export cannot copy. The last case keeps a good
    // sheet but puts a file at the target first.
    struct Case {
        const char* what;
        const char* reason;
    } cases[] = {
        {"missing", "missing"},
        {"folder", "a folder, not a regular file"},
        {"FIFO", "a FIFO, not a regular file"},
        {"/dev/zero", "a device, not a regular file"},
        {"/dev/urandom", "a device, not a regular file"},
        {"empty", "empty"},
        {"target exists", "copy not created: File exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vextest::ScratchDir model, out;
        vextest::writeFile(model.file(kModelFileName), "type = DRW\nname = plate\n");
        const std::string sheet = model.file("sheet1.dxf");
        const std::string what = c.what;
        vextest::placeNonFile(what, sheet);
        if (what == "target exists") {
            // A good sheet with a target that already holds text, so the copy fails only because
            // the target exists.
            std::filesystem::copy_file(vextest::dataPath("host/drawing/sheet1.dxf"), sheet);
            vextest::writeFile(out.file("x.dxf"), "someone's");
        }
        FolderSession session;
        HostSession::setCurrent(&session);
        std::ostringstream told;
        // Warnings are routed to this stream with a prefix. The checks below show that an export
        // failure writes none of them.
        session.setWarnings(&told, "host: ");
        ProMdl drawing = session.openFolder(model.path());
        const std::u16string target = u16(out.file("x.dxf"));
        EXPECT_EQ(ProOutputFileWrite(drawing, target.c_str(), kOutputDxf, 0, 0, 0, 0), kHostError);
        EXPECT_EQ(told.str(), "");
        EXPECT_TRUE(session.warnings().empty());
        // The reason is kept per sheet and is read back with the sheet's number.
        EXPECT_EQ(session.exportFailure(1), c.reason);
        // The note for sheet 1 gets the sheet's export reason after ": ". The note for sheet 0
        // concerns no sheet, so its reason stays as given.
        EXPECT_EQ(VexPublishFailureNote(1, u"sheet1.dxf", u"not exported (error -1)"), kHostOk);
        EXPECT_EQ(VexPublishFailureNote(0, u"", u"the publish failed"), kHostOk);
        ASSERT_EQ(session.publishFailures().size(), 2u);
        EXPECT_EQ(session.publishFailures()[0].reason, std::string("not exported (error -1): ") + c.reason);
        EXPECT_EQ(session.publishFailures()[1].reason, "the publish failed");
        // The existing target keeps its own text. In every other case no target file is left
        // behind.
        if (what == "target exists") {
            EXPECT_EQ(vextest::readText(out.file("x.dxf")), "someone's");
        } else {
            EXPECT_FALSE(std::filesystem::exists(out.file("x.dxf")));
        }
        // An export that succeeds leaves no reason behind.
        std::filesystem::remove_all(sheet);
        std::filesystem::copy_file(vextest::dataPath("host/drawing/sheet1.dxf"), sheet);
        const std::u16string second = u16(out.file("y.dxf"));
        EXPECT_EQ(ProOutputFileWrite(drawing, second.c_str(), kOutputDxf, 0, 0, 0, 0), kHostOk);
        EXPECT_EQ(session.exportFailure(1), "");
        HostSession::setCurrent(nullptr);
    }
}

// A picture of the user's is printed as it is when it is a JPEG image;
// anything else gives way to a plain JPEG, with a warning.
TEST(FolderSession, PrintTakesOnlyJpegImagesOfTheUser) {
    // Every case checks its output with jpeginfo, so the whole test is skipped without the tool.
    if (!vextest::requireTool("jpeginfo")) return;
    struct Case {
        const char* what;
        const char* warning;  // "" when the user's picture is printed
    } cases[] = {
        {"jpeg", ""},
        {"garbage", "sheet1.jpg: not a JPEG image; a plain picture is printed in its place"},
        {"truncated", "sheet1.jpg: not a JPEG image; a plain picture is printed in its place"},
        {"empty", "sheet1.jpg: empty; a plain picture is printed in its place"},
        {"/dev/zero", "sheet1.jpg: a device, not a regular file; a plain picture is printed in its place"},
    };
    const std::vector<uint8_t> jpeg = vextest::readFile(vextest::dataPath("package/thumbnail.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vextest::ScratchDir model, out;
        vextest::writeFile(model.file(kModelFileName), "type = DRW\nname = plate\n");
        std::filesystem::copy_file(vextest::dataPath("host/drawing/sheet1.dxf"), model.file("sheet1.dxf"));
        const std::string picture = model.file("sheet1.jpg");
        const std::string what = c.what;
        // A real JPEG, 500 bytes that are no image, or the first 300 bytes of the JPEG, which is a
        // cut-off image. The empty and device cases place their own file instead.
        const std::vector<uint8_t> bytes = what == "jpeg"      ? jpeg
                                           : what == "garbage" ? std::vector<uint8_t>(500, 'g')
                                                               : std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 300);
        vextest::placeNonFile(what, picture);
        // Bytes are written only where the case leaves a plain file path; the empty case and the
        // device paths are left as placed.
        if (what != "empty" && what[0] != '/') vextest::writeFile(picture, bytes.data(), bytes.size());
        FolderSession session;
        HostSession::setCurrent(&session);
        session.openFolder(model.path());
        ProPrintPrinterOpts printer{};
        vexplatform::copyToBuffer(u16(out.file("x.jpg")), printer.output_file, PRO_PATH_SIZE);
        // The print succeeds in every case; what differs is which picture is written.
        EXPECT_EQ(ProPrintExecute(kMainWindowId, &printer, nullptr, nullptr), kHostOk);
        const vextest::CommandResult check = vextest::run({"jpeginfo", "-c", out.file("x.jpg")});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        // A warning case prints the plain 126 by 97 picture. Otherwise the user's JPEG must arrive
        // byte for byte.
        if (*c.warning) {
            EXPECT_EQ(session.warnings(), std::vector<std::string>{c.warning});
            EXPECT_NE(check.output.find(" 126 x   97 "), std::string::npos) << check.output;
        } else {
            EXPECT_TRUE(session.warnings().empty());
            EXPECT_EQ(vextest::readFile(out.file("x.jpg")), jpeg);
        }
        if (what != "empty" && what[0] != '/') {
            // The print reads the user's picture but must not change it.
            EXPECT_EQ(vextest::readFile(picture), bytes);  // the user's, untouched
        }
        HostSession::setCurrent(nullptr);
    }
}

TEST(FolderSession, ExportCopiesTheSheetsDxfFile) {
    vextest::ScratchDir out;
    FolderSession session;
    HostSession::setCurrent(&session);
    ProMdl model = session.openFolder(vextest::dataPath("host/drawing"));
    // Sheet 1 is made current, so the export copies sheet1.dxf.
    ASSERT_EQ(ProDrawingCurrentSheetSet(model, 1), kHostOk);
    const std::u16string target = u16(out.file("x.dxf"));
    EXPECT_EQ(ProOutputFileWrite(model, target.c_str(), kOutputDxf, 0, 0, 0, 0), kHostOk);
    EXPECT_EQ(vextest::readText(out.file("x.dxf")), vextest::readText(vextest::dataPath("host/drawing/sheet1.dxf")));
    ProLine value;
    // The options from the folder's model file are served through ProConfigoptGet.
    EXPECT_EQ(ProConfigoptGet(u"intf2d_out_enhanced_ents", value), kHostOk);
    EXPECT_EQ(std::u16string(value), u"BOTH");
    HostSession::setCurrent(nullptr);
}
