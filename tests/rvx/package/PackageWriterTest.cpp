/*
 * Tests the package writer by building sheet and body sections from in-memory byte sources,
 * writing them with RVXPackageWriter, and then checking the resulting file from outside with head,
 * unzip and python's zipfile, plus the pkgtest XML checks. Helper streams either fail after a set
 * number of bytes or run a callback halfway through, which lets the tests interrupt a write at a
 * known point. An earlier package at the same path serves as the baseline: failed writes, signals
 * and a full disk must leave it byte for byte as it was, with no stray file beside it. Tests that
 * raise signals run the write in a forked child, so the test process itself is never hit.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <utility>
#include <memory>

#include <gtest/gtest.h>

#include "tests/rvx/package/PackageTestSupport.h"
#include "tests/testlib/TestSupport.h"
#include "rvx/package/GlobalSection.h"
#include "rvx/package/ObjectDefinitionResource.h"
#include "rvx/package/Section.h"
#include "rvx/package/writer/PackageWriter.h"
#include "rvx/package/writer/extensions/6.01/TypeInfoExtension.h"
#include "rvxcore/RVXBufferInputStream.h"
#include "rvxcore/RVXException.h"

using RVXCore::RVXString;
using namespace RVXToolkit;

namespace {

// Bytes that a resource hands to the writer, kept alive by the test.
struct Blob {
    std::vector<uint8_t> bytes;
    // Each call makes a new stream that starts at the first byte, so one Blob can feed several
    // resources. For example, the JPEG is used as a thumbnail by each sheet and by the body.
    RVXCore::RVXInputStream* stream() { return new RVXCore::RVXBufferInputStream(bytes.data(), bytes.size()); }
};

Blob FromText(const std::string& text)
{
    // The string's characters are copied as raw bytes, with no terminating zero.
    return Blob{std::vector<uint8_t>(text.begin(), text.end())};
}

Blob FromFixture(const std::string& name)
{
    // The fixture is read from the test data folder under "package/".
    return Blob{vextest::readFile(vextest::dataPath("package/" + name))};
}

// Gives LIMIT bytes, then fails as a broken disk or network would.
class FailingStream : public RVXCore::RVXInputStream {
public:
    explicit FailingStream(size_t limit) : _left(limit) {}
    // Always reports 1 MiB available, whatever is left, so nothing signals the failure ahead of
    // time.
    size_t available() override { return 1 << 20; }
    size_t read(void* buffer, size_t bytes) override
    {
        // Once the limit is used up, every later read throws instead of returning 0, so the writer
        // sees an I/O error rather than a normal end of stream.
        if (_left == 0) RVX_THROW(RVXIOException, u"File read error", "FailingStream::read");
        size_t n = std::min(bytes, _left);
        // With a limit of 100000 and 65536-byte requests, the reads return 65536, then 34464, and
        // the third read throws.
        std::memset(buffer, 'x', n);
        _left -= n;
        return n;
    }
    // Seeking is ignored and always reports position 0.
    long seek(int, long) override { return 0; }

private:
    size_t _left;
};

// Hands out BYTES, running WATCH once the first half is out: the moment a
// package is half written.
class WatchedStream : public RVXCore::RVXBufferInputStream {
public:
    WatchedStream(const std::vector<uint8_t>& bytes, std::function<void()> watch)
        : RVXCore::RVXBufferInputStream(bytes.data(), bytes.size()), _half(bytes.size() / 2), _watch(std::move(watch))
    {
    }
    size_t read(void* buffer, size_t bytes) override
    {
        // Each read is capped at the half size, so the first half ends exactly on a read boundary.
        // For 300000 bytes the half is 150000, so a 200000-byte request returns 150000 and the
        // watch fires. A half of 0 (input under two bytes) disables the cap and fires on the first
        // read.
        size_t n = RVXCore::RVXBufferInputStream::read(buffer, std::min(bytes, _half ? _half : bytes));
        _given += n;
        // std::exchange clears the callback before calling it, so it runs at most once, even if it
        // raises a signal or throws.
        if (_watch && _given >= _half) std::exchange(_watch, nullptr)();
        return n;
    }

private:
    size_t _half;
    size_t _given = 0;
    std::function<void()> _watch;
};

// These are the byte sources for every resource in one test. They must outlive the write, because
// the streams read from these vectors.
struct Resources {
    Blob y2d = FromText("(Y2D V06.00)(Units 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1)(Polyline 2 0,0 100,100)(EndOfRVX)");
    Blob jpeg = FromFixture("thumbnail.jpg");
    Blob png = FromFixture("texture.png");
    Blob y3d = FromText("; HSF V10.00 ; Y3D V01.00 compressed model bytes");
    Blob font = FromText("font bytes");
};

// Builds a sheet with a Y2D graphic, a JPEG thumbnail and an object definition tied to the graphic
// by the last argument of addResource. Number 1 gets "Sheet 1" and a clip rectangle; any other
// number gets "Sheet 2" and no clip.
RVXESheetSection* MakeSheet(Resources& r, int number)
{
    const double clip[4] = {0, 0, 400, 280};
    RVXPaper paper(420, 297, 0, 0xFFFFFF, number == 1 ? clip : nullptr, true);
    RVXSource source(u"drawing.drw", u"Pro/ENGINEER", u"");
    auto* sheet = new RVXESheetSection(number == 1 ? u"Sheet 1" : u"Sheet 2", u"", 0, &source, 0xFF00FF, &paper);
    sheet->addProperty(new RVXProperty(u"Sheet", number == 1 ? u"1" : u"2", u"Sheet", u"", u""), true);
    sheet->addProperty(new RVXProperty(u"Scale", u"1:1", u"", u"", u""), true);
    auto* graphic = new RVXGraphicResource(u"Sheet", u"2d streaming graphics", u"application/x-y2d", u"", u"", u"", u"");
    graphic->attachInputStream(r.y2d.stream(), 0);
    auto* thumbnail = new RVXImageResource(u"", u"thumbnail", u"image/jpeg", u"", u"", u"", u"");
    thumbnail->attachInputStream(r.jpeg.stream(), 0);
    auto* definition = new RVXObjectDefinitionResource(u"PageObjectDefinition", u"object definition");
    auto* object = new RVXDefinedObject(RVXString());
    // The instance is taken from the object, and both are then handed to the definition.
    RVXDefinedObjectInstance* instance = object->instance(u"1");
    instance->addProperty(new RVXProperty(u"Sheet", u"1", u"", u"", u""), true);
    definition->addObject(object, 0);
    definition->addInstance(instance, 0);
    sheet->addResource(graphic, true, true, true);
    sheet->addResource(thumbnail, true, true, true);
    sheet->addResource(definition, true, true, true, graphic);
    return sheet;
}

// Builds a body section with an object definition, a Y3D model, a PNG texture tied to the model, a
// JPEG thumbnail and a font resource.
RVXEBodySection* MakeBody(Resources& r)
{
    RVXUnits units(0);
    RVXSource source(u"part.prt", u"Pro/ENGINEER", u"");
    auto* body = new RVXEBodySection(u"Part", u"", 0, &source, &units);
    body->addProperty(new RVXProperty(u"Material", u"Steel", u"Model", u"", u""), true);
    auto* definition = new RVXObjectDefinitionResource(u"SpaceObjectDefinition", u"object definition");
    definition->addObject(new RVXDefinedObject(u"1"), 1);
    auto* model = new RVXGraphicResource(u"Part", u"3d streaming graphics", u"application/x-y3d", u"", u"", u"", u"");
    model->attachInputStream(r.y3d.stream(), 0);
    auto* texture = new RVXImageResource(u"", u"texture", u"image/png", u"", u"", u"", u"");
    texture->attachInputStream(r.png.stream(), 0);
    auto* thumbnail = new RVXImageResource(u"", u"thumbnail", u"image/jpeg", u"", u"", u"", u"");
    thumbnail->attachInputStream(r.jpeg.stream(), 0);
    auto* font = new RVXFontResource(0, 4, 1, u"Arial", u"Arial");
    font->attachInputStream(r.font.stream(), 0);
    body->addResource(definition, true, true, true);
    body->addResource(model, true, true, true);
    body->addResource(texture, true, true, true, model);
    body->addResource(thumbnail, true, true, true);
    body->addResource(font, true, true, true);
    return body;
}

void WritePackage(RVXPackageWriter& writer)
{
    // Every test writes with the same metadata and level 9, which Judge's flag check expects.
    writer.write(u"PTC", u"Pro/ENGINEER", u"Wildfire 2.0", u"Norvalen", u"1.0", 9);
}

// A plain package of one sheet at PATH.
void WriteOneSheet(const std::string& path, Resources& r)
{
    // An empty password means the entries are written unencrypted.
    RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), u"");
    writer.addSection(MakeSheet(r, 1));
    WritePackage(writer);
}

// Holds one archive entry as python reports it: its name, its decompressed length and its zip
// general-purpose flag bits.
struct Entry {
    std::string name;
    size_t size;
    unsigned flags;
};

// Lists and reads every entry with python's zipfile (decrypting with
// PASSWORD); XML entries are copied to FOLDER/<index>.xml for xmllint.
std::vector<Entry> ReadWithPython(const std::string& package, const std::string& password, const std::string& folder)
{
    int code = -1;
    std::string errors;
    std::string out = pkgtest::Python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "pwd = sys.argv[2].encode() if sys.argv[2] else None\n"
        "for n, i in enumerate(z.infolist()):\n"
        "    data = z.read(i, pwd=pwd)\n"
        "    if i.filename.endswith('.xml'):\n"
        "        open('%s/%d.xml' % (sys.argv[3], n), 'wb').write(data)\n"
        "    print('%s\\t%d\\t%d' % (i.filename, len(data), i.flag_bits))\n",
        {package, password, folder}, &code, &errors);
    // EXPECT rather than ASSERT, so whatever output was produced is still parsed and the caller's
    // checks still run.
    EXPECT_EQ(code, 0) << errors;
    std::vector<Entry> entries;
    size_t at = 0;
    // Each output line is split at its first two tabs. For example, "manifest.xml\t812\t2\n" gives
    // {manifest.xml, 812, 2}. Parsing stops at the first line with no second tab before its
    // newline.
    while (at < out.size()) {
        size_t tab = out.find('\t', at), tab2 = out.find('\t', tab + 1), end = out.find('\n', at);
        if (tab2 == std::string::npos || end == std::string::npos || tab2 > end) break;
        entries.push_back({out.substr(at, tab - at), size_t(std::stoul(out.substr(tab + 1, tab2 - tab - 1))),
                           unsigned(std::stoul(out.substr(tab2 + 1, end - tab2 - 1)))});
        at = end + 1;
    }
    return entries;
}

// Judges a written package with unzip, python's zipfile and xmllint, and
// returns its entry names with identifiers normalised.
std::vector<std::string> Judge(const std::string& package, const std::string& password, const std::string& header)
{
    // The file's first 12 bytes must be the version header, for example "(RVX V06.00)".
    EXPECT_EQ(vextest::run({"head", "-c", "12", package}).output, header);
    EXPECT_TRUE(vextest::requireTool("unzip"));
    std::vector<std::string> test{"unzip", "-t"};
    // unzip -t tests every entry, using the password when one is given.
    if (!password.empty()) test.insert(test.end(), {"-P", password});
    test.push_back(package);
    vextest::CommandResult r = vextest::run(test);
    EXPECT_EQ(r.exitCode, 0) << r.output << r.errors;

    vextest::ScratchDir folder;
    std::vector<Entry> entries = ReadWithPython(package, password, folder.path());
    std::vector<std::string> names;
    for (size_t i = 0; i < entries.size(); ++i) {
        names.push_back(pkgtest::NormaliseIds(entries[i].name));
        // Level 9 for every entry; encrypted (with a data descriptor) exactly
        // when there is a password.
        EXPECT_EQ(entries[i].flags, password.empty() ? 0x2u : 0xBu) << entries[i].name;
        // Index i matches python's enumerate index n, so entry i's bytes are in i.xml.
        if (entries[i].name.size() > 4 && entries[i].name.substr(entries[i].name.size() - 4) == ".xml") {
            pkgtest::ExpectWellFormed(vextest::readText(folder.file(std::to_string(i) + ".xml")), entries[i].name);
        }
    }
    return names;
}

// Returns the sorted names in a folder, without "." and "..". The list is empty if the folder
// cannot be opened. Sorting puts names beginning with '.' before "drawing.rvx".
std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The parameter is the password, where "" means no encryption.
class DrawingPackage : public ::testing::TestWithParam<const char*> {};

TEST_P(DrawingPackage, TwoSheetsInTheirOrder)
{
    std::string password = GetParam();
    vextest::ScratchDir dir;
    std::string path = dir.file("drawing.rvx");
    Resources r;
    RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), password.c_str());
    writer.addSection(MakeSheet(r, 1));
    writer.addSection(MakeSheet(r, 2));
    WritePackage(writer);

    std::vector<std::string> names = Judge(path, password, "(RVX V06.00)");
    // Each section: descriptor, thumbnail, Y2D stream, object definition.
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[0], "manifest.xml");
    // Entries 1–4 belong to the first sheet and 5–8 to the second. (i - 1) % 4 picks the expected
    // ending, so i = 6 expects ".jpg".
    const char* kinds[] = {"descriptor.xml", ".jpg", ".y2d", ".xml"};
    for (size_t i = 1; i < names.size(); ++i) {
        // Entry names use a backslash between the section folder and the file.
        EXPECT_EQ(names[i].substr(0, 25), "com.norvalen.rvx.eSheet_#") << names[i];
        EXPECT_NE(names[i].find('\\'), std::string::npos) << names[i];
        std::string kind = kinds[(i - 1) % 4];
        EXPECT_EQ(names[i].substr(names[i].size() - kind.size()), kind) << names[i];
    }

    // Plot orders 1 and 2, names one apart in the identifier's first field.
    const auto& sections = writer.sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->plotOrder(), 1.0);
    EXPECT_EQ(sections[1]->plotOrder(), 2.0);
    std::string first = pkgtest::Utf8(sections[0]->name()), second = pkgtest::Utf8(sections[1]->name());
    // A section name is the 24-character "com.norvalen.rvx.eSheet_" prefix followed by a
    // 22-character identifier.
    ASSERT_EQ(first.size(), 24u + 22u);
    EXPECT_EQ(pkgtest::FirstField(second.substr(24)), pkgtest::FirstField(first.substr(24)) + 1);

    if (!password.empty()) {
        // The raw file is searched for the password and for XML text in plain bytes.
        std::string raw(vextest::readText(path));
        EXPECT_EQ(raw.find(password), std::string::npos);
        // No XML text in the clear. (The byte after an entry's name begins
        // its random encryption header, so it is '<' one time in 256.)
        EXPECT_EQ(raw.find("<?xml"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Password, DrawingPackage, ::testing::Values("", "s3cret pass"));

class ModelPackage : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelPackage, TypeInformationFirst)
{
    std::string password = GetParam();
    vextest::ScratchDir dir;
    std::string path = dir.file("part.rvx");
    Resources r;
    // The type-info extension for EBody changes the header to V06.01 and adds a TYPEINFO entry
    // ahead of the manifest.
    RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), password.c_str(),
                            new RVXPackageVersionTypeInfoExtension(RVXInterfaceId::EBody));
    writer.addSection(MakeBody(r));
    WritePackage(writer);

    std::vector<std::string> names = Judge(path, password, "(RVX V06.01)");
    // The expected order is type info, manifest, then the body's descriptor and resources, each
    // matched by its ending.
    std::vector<std::string> suffixes{"75E513A9-6C41-4C91-BAA6-81E593FAAC10.TYPEINFO", "manifest.xml", "descriptor.xml",
                                      ".jpg", ".ef_", ".y3d", ".png", ".xml"};
    ASSERT_EQ(names.size(), suffixes.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_GE(names[i].size(), suffixes[i].size());
        EXPECT_EQ(names[i].substr(names[i].size() - suffixes[i].size()), suffixes[i]) << i;
        // From index 2 on, every entry sits in the body section's folder.
        if (i >= 2) {
            EXPECT_EQ(names[i].substr(0, 23), "com.norvalen.rvx.eBody_");
        }
    }
}

// The second password contains non-ASCII text, given as UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(Password, ModelPackage, ::testing::Values("", "pa\xC3\x9F"));

// A folder holding one package written before, "drawing.rvx".
struct EarlierPackage {
    // Members are initialised in declaration order, so dir exists before path is built from it,
    // and r is ready before the constructor calls Rewrite.
    vextest::ScratchDir dir;
    std::string path = dir.file("drawing.rvx");
    Resources r;
    std::vector<uint8_t> earlier;

    EarlierPackage() { Rewrite(); }
    // Writes a one-sheet package and keeps its bytes as the baseline. Call it again after any test
    // write that replaced the package.
    void Rewrite()
    {
        WriteOneSheet(path, r);
        earlier = vextest::readFile(path);
    }
};

TEST(PackageWriter, FailedWriteLeavesNothingBehind)
{
    EarlierPackage before;
    vextest::ScratchDir& dir = before.dir;
    const std::string& path = before.path;
    Resources& r = before.r;
    const std::vector<uint8_t>& earlier = before.earlier;

    // A second package at the same place whose graphics stream breaks down
    // after 100 KB.
    RVXPackageWriter failing(RVXCore::RVXFile(path.c_str()), u"pw");
    RVXESheetSection* sheet = MakeSheet(r, 1);
    auto* broken = new RVXGraphicResource(u"", u"2d streaming graphics", u"application/x-y2d", u"", u"", u"", u"");
    broken->attachInputStream(new FailingStream(100000), 0);
    // The broken resource is added after the sheet's working ones, so the archive is already
    // partly written when the stream fails.
    sheet->addResource(broken, true, true, true);
    failing.addSection(sheet);
    // The stream's RVXIOException reaches the caller of write.
    EXPECT_THROW(WritePackage(failing), RVXCore::RVXIOException);
    EXPECT_EQ(vextest::readFile(path), earlier);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"drawing.rvx"});

    // A target folder that does not exist: the message gives the system's reason.
    RVXPackageWriter nowhere(RVXCore::RVXFile(dir.file("missing/drawing.rvx").c_str()), u"");
    nowhere.addSection(MakeSheet(r, 1));
    bool placed = false;
    nowhere.setPlacedNotice([&] { placed = true; });
    try {
        WritePackage(nowhere);
        ADD_FAILURE() << "written into a missing folder";
    } catch (const RVXCore::RVXIOException& e) {
        EXPECT_EQ(std::u16string(e.message),
                  u"Failed to create a temporary file beside the package: No such file or directory");
    }
    // The placed notice must not run when the write fails.
    EXPECT_FALSE(placed);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"drawing.rvx"});
}

// The placed notice comes once, when the new package stands at its name,
// with SIGINT and SIGTERM held off: a SIGTERM raised inside it reaches the
// process only after the notice has returned, and an earlier one not at all
// while it runs.
TEST(PackageWriter, PlacedNoticeComesWithThePackageInPlaceAndInterruptsHeld)
{
    EarlierPackage before;
    // Runs in a child so the raised SIGTERM and the changed signal mask stay out of the test
    // process. The child reports through a bit mask in its exit status; for example, two notices
    // with all checks passing give 16.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Static, so the capture-less handler lambda can set it. sig_atomic_t so the write from
        // the handler is well defined.
        static volatile sig_atomic_t delivered = 0;
        std::signal(SIGTERM, [](int) { delivered = 1; });
        int notices = 0, faults = 0;
        RVXPackageWriter writer(RVXCore::RVXFile(before.path.c_str()), u"");
        // Sheet 2 differs from the earlier sheet 1, so the new bytes can be told apart from the
        // baseline.
        writer.addSection(MakeSheet(before.r, 2));
        writer.setPlacedNotice([&] {
            ++notices;
            sigset_t held;
            // A null new set only reads the current mask.
            pthread_sigmask(SIG_BLOCK, nullptr, &held);
            if (!sigismember(&held, SIGTERM) || !sigismember(&held, SIGINT)) faults |= 1;
            if (vextest::readFile(before.path) == before.earlier) faults |= 2;
            raise(SIGTERM);
            // SIGTERM is held, so raise should leave it pending. Delivery inside the notice sets
            // bit 4.
            if (delivered) faults |= 4;
        });
        WritePackage(writer);
        // After write returns, the mask must be restored and the pending SIGTERM delivered. If it
        // never arrives, bit 8 is set.
        if (!delivered) faults |= 8;
        // _exit ends the child without running exit handlers or destructors for its copy of the
        // test objects.
        _exit(notices == 1 ? faults : 16 + faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 not held, 2 not in place, 4 delivered inside, 8 never delivered, 16 notices";
    EXPECT_NE(vextest::readFile(before.path), before.earlier);
    EXPECT_FALSE(Judge(before.path, "", "(RVX V06.00)").empty());
}

// While a package is written nothing carries a name beside the target where
// the file system offers unnamed files; an interrupting signal in the middle
// leaves the earlier package as it was and nothing else.
TEST(PackageWriter, HalfWrittenPackageHasNoNameAndSignalsLeaveTheEarlierOne)
{
    EarlierPackage before;
    const std::string& path = before.path;
    // Checks whether this folder accepts O_TMPFILE, which decides the listing expected midway.
    const int probe = open(before.dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    const bool unnamed = probe >= 0;
    if (probe >= 0) close(probe);
    // 300000 bytes, so the watch fires after 150000 bytes.
    std::vector<uint8_t> stream(300000, 'y');

    auto writeWatched = [&](std::function<void()> watch) {
        RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), u"");
        RVXESheetSection* sheet = MakeSheet(before.r, 1);
        auto* big = new RVXGraphicResource(u"", u"2d streaming graphics", u"application/x-y2d", u"", u"", u"", u"");
        big->attachInputStream(new WatchedStream(stream, std::move(watch)), 0);
        sheet->addResource(big, true, true, true);
        writer.addSection(sheet);
        WritePackage(writer);
    };

    std::vector<std::string> midway;
    // Lists the folder while the big resource is half written.
    writeWatched([&] { midway = FolderEntries(before.dir.path()); });
    if (unnamed) {
        EXPECT_EQ(midway, std::vector<std::string>{"drawing.rvx"});
    } else {
        ASSERT_EQ(midway.size(), 2u);
        // Without unnamed files, one temporary name starting with ".drawing.rvx." must sort before
        // the target. rfind(x, 0) == 0 tests for that prefix.
        EXPECT_EQ(midway[0].rfind(".drawing.rvx.", 0), 0u) << midway[0];
    }
    EXPECT_GT(vextest::readFile(path).size(), before.earlier.size());
    EXPECT_EQ(FolderEntries(before.dir.path()), std::vector<std::string>{"drawing.rvx"});

    // The watched write replaced the package, so the baseline is written and read again.
    before.Rewrite();
    for (int signal : {SIGTERM, SIGINT}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The signal keeps its default action, so the child should die of it partway through
            // the write.
            writeWatched([signal] { raise(signal); });
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must be killed by the signal; reaching _exit(0) would count as a failure.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(FolderEntries(before.dir.path()), std::vector<std::string>{"drawing.rvx"});
        EXPECT_EQ(vextest::readFile(path), before.earlier);
    }
}

// The file system refuses bytes (as a full disk does) once the package
// reaches a size: while an entry is written, and while the archive's
// closing directory is written. Either way write reports an I/O failure
// and leaves no file.
TEST(PackageWriter, FullDiskIsReportedAndLeavesNoFile)
{
    vextest::ScratchDir dir;
    std::string path = dir.file("drawing.rvx");
    Resources r;
    WriteOneSheet(path, r);
    // The second limit falls in the middle of the closing directory. The
    // manifest's identifier is new at every write, so its deflated size
    // moves by a few bytes; the directory's middle stays well clear of that.
    const std::vector<unsigned char> complete = vextest::readFile(path);
    // With no archive comment, the last 22 bytes are the end-of-central-directory record. Offset
    // 12 holds the directory size and offset 16 the directory's start.
    ASSERT_GE(complete.size(), 22u);
    const unsigned char* end = complete.data() + complete.size() - 22;
    ASSERT_EQ(std::string(end, end + 4), std::string("PK\x05\x06", 4));
    const auto le32 = [end](size_t at) {
        return uint32_t(end[at]) | uint32_t(end[at + 1]) << 8 | uint32_t(end[at + 2]) << 16 | uint32_t(end[at + 3]) << 24;
    };
    const uint32_t directorySize = le32(12);
    // Start plus size plus 22 must equal the file size, confirming there is no comment or trailing
    // data.
    ASSERT_EQ(le32(16) + directorySize + 22, complete.size());
    ASSERT_GE(directorySize, 64u);
    // Halfway through the directory. For a 5000-byte file with a 400-byte directory, the limit is
    // 5000 - 22 - 200 = 4778.
    const rlim_t insideDirectory = complete.size() - 22 - directorySize / 2;
    // Removing the file means each write starts in an empty folder.
    ASSERT_EQ(unlink(path.c_str()), 0);

    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ is ignored, so passing RLIMIT_FSIZE makes the write call fail with EFBIG instead of
    // killing the process.
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // The 300-byte limit falls inside the first entries; the second limit falls inside the closing
    // directory.
    for (rlim_t limit : {rlim_t(300), insideDirectory}) {
        RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), u"");
        writer.addSection(MakeSheet(r, 1));
        rlimit small = saved;
        small.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(WritePackage(writer), RVXCore::RVXIOException) << "limit " << limit;
        // The limit is restored right after the write, so the checks and later files are not
        // limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{}) << "limit " << limit;
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

TEST(PackageWriter, RefusalsAndPackageProperties)
{
    vextest::ScratchDir dir;
    std::string path = dir.file("p.rvx");

    RVXPackageWriter empty(RVXCore::RVXFile(path.c_str()), u"");
    // Writing with no section throws a null-pointer error, and adding a null section throws an
    // invalid-argument error.
    EXPECT_THROW(WritePackage(empty), RVXCore::RVXNullPointerException);
    EXPECT_THROW(empty.addSection(nullptr), RVXCore::RVXInvalidArgumentException);

    // A plain section brings no interface and no descriptor element.
    RVXPackageWriter plain(RVXCore::RVXFile(path.c_str()), u"");
    // A bare RVXSection, with no document interface.
    plain.addSection(new RVXSection(u"com.example.plain", u"t", u"", 1.0, 0, nullptr));
    try {
        WritePackage(plain);
        ADD_FAILURE();
    } catch (const RVXCore::RVXDoesNotExistException& e) {
        EXPECT_EQ(std::u16string(e.message), u"There must be at least one document interface");
    }
    // A refused write creates no file.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});

    RVXPackageWriter globals(RVXCore::RVXFile(path.c_str()), u"");
    globals.addSection(new RVXESheetGlobalSection(u"G1", u""));
    auto* second = new RVXESheetGlobalSection(u"G2", u"");
    try {
        // A second global section of the same kind is refused while one is already held.
        globals.addGlobalSection(second);
        ADD_FAILURE();
    } catch (const RVXCore::RVXUnexpectedException& e) {
        EXPECT_EQ(std::u16string(e.message), u"Global section already exists [com.norvalen.rvx.eSheetGlobal]");
    }
    // The refused section stays with the caller, who deletes it.
    delete second;
    EXPECT_EQ(globals.globalSections().size(), 1u);

    // A type-info extension with an empty interface id makes the write throw
    // RVXInvalidTypeException.
    RVXPackageWriter untyped(RVXCore::RVXFile(path.c_str()), u"", new RVXPackageVersionTypeInfoExtension(u""));
    untyped.addSection(new RVXEBodySection(u"Part", u"", 0, nullptr, nullptr));
    EXPECT_THROW(WritePackage(untyped), RVXCore::RVXInvalidTypeException);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{});

    Resources r;
    RVXPackageWriter minimal(RVXCore::RVXFile(path.c_str()), u"");
    minimal.addSection(MakeSheet(r, 1));
    // Empty metadata strings are accepted.
    minimal.write(u"", u"", u"", u"", u"", 9);
    // A writer writes only once; a second write throws RVXIllegalStateException.
    EXPECT_THROW(minimal.write(u"", u"", u"", u"", u"", 9), RVXCore::RVXIllegalStateException);
    std::string manifest = pkgtest::Python("import sys, zipfile\nsys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('manifest.xml').decode())\n",
                                           {path});
    EXPECT_NE(manifest.find("<rvx:Properties><rvx:Property name=\"RVXToolkitVersion\" value=\"7.0.1.155\"/></rvx:Properties>"),
              std::string::npos)
        << manifest;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Bits 0044 are group and other read permission.
    EXPECT_NE(st.st_mode & 0044, 0u);  // readable like any new file, not 0600
}

TEST(PackageWriter, GlobalSectionsComeFirst)
{
    vextest::ScratchDir dir;
    std::string path = dir.file("g.rvx");
    Resources r;
    RVXPackageWriter writer(RVXCore::RVXFile(path.c_str()), u"");
    writer.addSection(MakeSheet(r, 1));
    auto* global = new RVXESheetGlobalSection(u"com.norvalen.rvx.eSheetGlobal_G", u"Shared");
    auto* root = new RVXBookmark();
    root->addChildBookmark(new RVXBookmark(u"Sheet 1", u"#1"));
    global->receiveBookmark(root);
    auto* shared = new RVXImageResource(u"", u"preview", u"image/jpeg", u"", u"", u"", u"");
    shared->attachInputStream(r.jpeg.stream(), 0);
    global->addResource(shared, true, true, true);
    writer.addSection(global);
    WritePackage(writer);
    std::vector<std::string> names = Judge(path, "", "(RVX V06.00)");
    ASSERT_GE(names.size(), 4u);
    // The global section follows the manifest at index 1, ahead of the sheet added before it. Its
    // one resource comes at index 2, and the sheet's descriptor at index 3.
    EXPECT_EQ(names[1], "com.norvalen.rvx.eSheetGlobal_G\\descriptor.xml");
    EXPECT_EQ(names[2].substr(0, 32), "com.norvalen.rvx.eSheetGlobal_G\\");
    EXPECT_EQ(names[3].substr(names[3].size() - 15), "\\descriptor.xml");
}
