// The part and assembly publishers in process, against host models filled
// directly: the package each writes, the stream's segment tree, the values
// the road computes, and what a failure leaves behind.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>

#include "addin/PublishCommand.h"
#include "addin/PublishDialogs.h"
#include "addin/Publishers/HostDataExtraction.h"
#include "addin/Publishers/PartAssemblyWriters.h"
#include "addin/Publishers/RVX3DPublisher.h"
#include "addin/ResourceIds.h"
#include "platform/host/Model3D.h"
#include "rvxcore/RVXException.h"
#include "tests/addin/AddinTestSupport.h"
#include "tests/addin/publish3d/Publish3DTestSupport.h"

using namespace addintest;
using namespace vexhost;

namespace {

// These give the tolerance and view-scale cases inputs that are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Matrix4 is row by row with the translation in row 3. Translation(20, 0, 0) therefore sets m[3]
// to {20, 0, 0, 1}.
Matrix4 Translation(double x, double y, double z) {
    Matrix4 m = identityMatrix();
    m[3] = {x, y, z, 1};
    return m;
}

// Flattens row by row: element i is row i / 4, column i % 4. Index 12 is therefore the x
// translation.
std::array<float, 16> Floats(const Matrix4& m) {
    std::array<float, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i / 4][i % 4]);
    return out;
}

// A publisher whose model fails to close.
class CloseFailingPublisher : public PartDocumentPublisher {
public:
    using PartDocumentPublisher::PartDocumentPublisher;

protected:
    // Throws in place of closing the model, so the failure comes after the package has been built.
    void CloseModel() override {
        throw RVXCore::RVXIOException(u"injected close failure", "test", u"test", 0);
    }
};

// Fails the feature visit number FAILAT (from 1).
class VisitFailingSession : public ScriptedSession {
public:
    int beforeCall(const char* function, const std::string& arguments) override {
        // Only feature visits are counted. The first visit makes visits 1, so a failAt of 0 never
        // matches. Every other call, and every visit that does not fail, goes on to the scripted
        // session.
        if (std::string(function) == "ProSolidFeatVisit" && ++visits == failAt) return kHostError;
        return ScriptedSession::beforeCall(function, arguments);
    }
    int visits = 0;
    int failAt = 0;
};

class Publish3DTest : public AddinTest {
protected:
    // A tetrahedron part spanning (0, 0, 0) to (10, 20, 30).
    std::shared_ptr<HostModel> Part(const std::string& name) {
        auto m = std::make_shared<HostModel>();
        m->name = name;
        m->typeText = "PRT";
        m->directory = scratch.path() + "/";
        m->solid = std::make_shared<Solid>();
        Feature mesh;
        mesh.id = 1;
        mesh.type = kFeatureMesh;
        m->solid->features = {mesh};
        Surface s;
        s.id = 11;
        s.feature = 1;
        s.points = {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30};
        s.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
        m->solid->surfaces = {s};
        return m;
    }
    // The assembly's features are exactly the components passed in. It has no surfaces of its own.
    std::shared_ptr<HostModel> Assembly(const std::string& name, std::vector<Feature> components) {
        auto m = std::make_shared<HostModel>();
        m->name = name;
        m->typeText = "ASM";
        m->directory = scratch.path() + "/";
        m->solid = std::make_shared<Solid>();
        m->solid->features = std::move(components);
        return m;
    }
    static Feature Component(int id, std::shared_ptr<HostModel> model, Matrix4 placement = identityMatrix()) {
        Feature f;
        f.id = id;
        f.type = kFeatureComponent;
        f.model = std::move(model);
        f.placement = placement;
        return f;
    }
    // The empty part has a name and type but no solid.
    std::shared_ptr<HostModel> NullPart() {
        auto m = std::make_shared<HostModel>();
        m->name = "NULLPRT";
        m->typeText = "PRT";
        m->directory = scratch.path() + "/";
        return m;
    }

    // Publishes MODEL with the publisher MAKE makes into OUTPUT; its result.
    template <typename Publisher = PartDocumentPublisher>
    int Publish(const HostModel& model, const std::string& output, PublishOptions options = PublishOptions()) {
        // Forced off on every publish, whatever OPTIONS the caller gives.
        options.openAfterPublish = 0;
        const ProMdl handle = session.openModel(model);
        Publisher publisher(handle, u16(output), &options);
        const int result = publisher.PublishDoc();
        // Succeeded() must agree with the returned status, which is zero exactly on success.
        EXPECT_EQ(publisher.Succeeded(), result == 0);
        // The failure reason is kept for later assertions and failure messages.
        lastReason = u8(publisher.FailureReason());
        return result;
    }
    int PublishAssembly(const HostModel& model, const std::string& output) {
        return Publish<AssemblyDocumentPublisher>(model, output);
    }

    std::string lastReason;
    // This session takes effect only where a test makes it current with HostSession::setCurrent.
    VisitFailingSession visits;
};

}  // namespace

TEST(RVX3DPublisherValues, TolerancesByQualityVolumeAndArea) {
    struct Case {
        int quality;
        double volume, area;
        double chord, angle;
    } cases[] = {
        {0, 0, 0, 0.2, 0.5},        {1, 5e-7, 5e-7, 0.35, 0.5}, {2, 0, 0, 0.5, 0.5},
        {0, 1, 750, 0.001, 0.001},  // t = 0.01: chord stands, angle 1 - 100 is replaced
        {2, 1, 1.5e6, 6.0, 0.95},   // t = 20
        {1, 1, 10, 0.005, 0.001},   // computed chord below 0.0001: the row's floor
        {0, 1, 0, 0.001, 0.001},    // area 0 with volume: no division fault
        {3, 1, 1.5e6, 0.1, 0.5},    // unknown quality: unchanged
        {-1, 1, 1.5e6, 0.1, 0.5},
        {2, kNaN, 1.5e6, 0.1, 0.5}, // values that are not finite: unchanged
        {2, 1, kInf, 0.1, 0.5},
    };
    // Every case starts from a chord of 0.1 and an angle of 0.5. With zero volume and area, or a
    // volume as small as 5e-7, each quality gives a fixed chord (0.2, 0.35 or 0.5) with angle 0.5.
    // An unknown quality, or a non-finite volume or area, leaves both values untouched.
    for (const Case& c : cases) {
        double chord = 0.1, angle = 0.5;
        RVX3DPublisher::ComputeTolerances(c.quality, c.volume, c.area, chord, angle);
        EXPECT_NEAR(chord, c.chord, 1e-12) << c.quality << " " << c.volume << " " << c.area;
        EXPECT_NEAR(angle, c.angle, 1e-12) << c.quality << " " << c.volume << " " << c.area;
    }
}

TEST(RVX3DPublisherValues, ViewScaleFallsBackToTheFirstRowThenOne) {
    struct Case {
        double row[3];
        double factor;
    } cases[] = {
        {{2, 5, 5}, 0.5},  {{-4, 0, 0}, -0.25}, {{0, 3, 4}, 0.2}, {{kNaN, 0, 0}, 1.0},
        {{kInf, 1, 0}, 1.0}, {{0, 0, 0}, 1.0},   {{0, kInf, 0}, 1.0},
    };
    // A non-zero first element gives its reciprocal: 2 gives 0.5, and -4 gives -0.25. A zero first
    // element falls back to the first row's length, so (0, 3, 4) gives 1/5. An all-zero or
    // non-finite row gives 1.
    for (const Case& c : cases) {
        ProMatrix m = {{c.row[0], c.row[1], c.row[2], 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        EXPECT_DOUBLE_EQ(RVX3DPublisher::ViewScaleFactor(m), c.factor) << c.row[0] << " " << c.row[1];
    }
}

TEST(RVX3DPublisherValues, ThumbnailNameFollowsTheOutputName) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/parts/gear.rvx", u"gear.bmp"},
        {u"/release.old/gear.rvx", u"gear.bmp"},
        {u"/parts/GEAR.RVX", u"GEAR.bmp"},
        {u"/parts/gear.v2.rvx", u"gear.v2.bmp"},
        {u"/parts/gear", u"gear.bmp"},
        {u"gear.rvx", u"gear.bmp"},
    };
    // The name is the last path component with everything after its last dot replaced by ".bmp".
    // Dots in folder names are ignored, the case of the stem is kept, and a name with no extension
    // simply gains ".bmp".
    for (const auto& c : cases) EXPECT_EQ(RVX3DPublisher::ThumbnailFileName(c.first), c.second) << u8(c.first);
}

TEST_F(Publish3DTest, UnitsIndexOfTheLengthUnit) {
    // Unknown units, including upper-case "MM", give index 1, the same as "cm".
    const std::pair<const char*, int> cases[] = {{"mm", 0}, {"cm", 1}, {"m", 2}, {"in", 3},
                                                 {"ft", 4}, {"km", 1}, {"MM", 1}};
    for (const auto& c : cases) {
        auto part = Part("gear");
        part->solid->lengthUnit = c.first;
        PublishOptions options;
        PartDocumentPublisher publisher(session.openModel(*part), u16(path("gear.rvx")), &options);
        EXPECT_EQ(publisher.GetUnitsIndex(), c.second) << c.first;
    }
    PublishOptions options;
    PartDocumentPublisher publisher(session.openModel(*Part("gear")), u16(path("gear.rvx")), &options);
    // The failure is injected after construction, so the fallback to 1 shows that the unit is
    // looked up when GetUnitsIndex runs.
    session.failCall("ProMdlPrincipalunitsystemGet");
    EXPECT_EQ(publisher.GetUnitsIndex(), 1);
}

TEST_F(Publish3DTest, PartPackageHoldsViewBoundsThumbnailPropertiesAndOneIncludedSegment) {
    auto part = Part("gear");
    part->solid->lengthUnit = "in";
    // A first-row scale of 0.5 makes the view field twice the part's extents.
    part->solid->viewMatrix[0] = {0.5, 0, 0, 0};
    const std::vector<std::string> before = p3dtest::Listing(scratch.path());
    ASSERT_EQ(Publish(*part, path("out.rvx")), 0) << lastReason;
    // A successful publish shows no message to the user.
    EXPECT_TRUE(messageIds().empty());

    const p3dtest::Package package = p3dtest::ReadPackage(path("out.rvx"));
    EXPECT_EQ(package.units, "in");
    EXPECT_EQ(package.thumbnails, 1);
    EXPECT_EQ(package.sectionProperties,
              (std::vector<std::string>{"Origin=RVXToolkit Sample Applications;General", "Project=Varenti;General",
                                        "Cutting Plane=Hide;View Modifier"}));
    // The root's use of the include segment, and the include object.
    EXPECT_EQ(package.objectNames, (std::vector<std::string>{"gear.PRT.1", "None"}));

    const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
    EXPECT_TRUE(stream.read.walk.finished) << stream.read.walk.message;
    EXPECT_EQ(stream.read.depth, 0);
    EXPECT_EQ(stream.views, std::vector<std::string>{"default"});
    // Largest and middle extent, divided by the view's scale 0.5.
    EXPECT_EQ(stream.viewField, (std::array<float, 2>{60, 40}));
    // The bounding box lists the minimum corner, then the maximum corner, of the tetrahedron's
    // vertices.
    EXPECT_EQ(stream.bounding, (std::array<float, 6>{0, 0, 0, 10, 20, 30}));
    // The unnamed root, and inside it the include segment it includes.
    std::vector<std::string> opened = stream.Opened();
    // The edge style segment is removed, so the checks below look only at the root and include
    // segments.
    opened.erase(std::remove(opened.begin(), opened.end(), "?Style Library/_rvxy3d_PublishedEdges"), opened.end());
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0], "");
    EXPECT_EQ(std::count_if(opened.begin(), opened.end(),
                            [](const std::string& name) { return name.rfind("?Include Library/", 0) == 0; }),
              1);
    EXPECT_EQ(stream.includes, 1);

    // The thumbnail: the host's 1 x 1 inch JPEG at 100 dots per inch, written
    // in the publish's own folder, which is gone with the publisher.
    bool rastered = false;
    for (const auto& call : session.calls())
        if (call.function == "ProRasterFileWrite") {
            rastered = true;
            // The thumbnail is rastered into the temporary folder and named after the output, so
            // out.rvx gives out.bmp.
            EXPECT_NE(call.arguments.find("1, 2, 1, 1, 100, 0, u\"" + tmp.path() + "/"), std::string::npos)
                << call.arguments;
            EXPECT_NE(call.arguments.find("/out.bmp\""), std::string::npos) << call.arguments;
        }
    EXPECT_TRUE(rastered);
    EXPECT_TRUE(p3dtest::Listing(tmp.path()).empty());
    std::vector<std::string> after = p3dtest::Listing(scratch.path());
    // Listing entries start with the path followed by a space, so this removes only the new
    // package's entry. Everything else must match the earlier snapshot.
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& n) { return n.rfind("/out.rvx ", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, before);
}

TEST_F(Publish3DTest, TolerancesComeFromTheSolidsMassProperties) {
    auto part = Part("gear");
    const MassProperties mass = massProperties(*part);
    for (int quality : {0, 1, 2}) {
        PublishOptions options;
        options.quality = quality;
        PartDocumentPublisher publisher(session.openModel(*part), u16(path("q.rvx")), &options);
        // SetUpModel runs before the tolerances are read. The failing case below shows that
        // without mass properties the defaults survive.
        ASSERT_EQ(publisher.SetUpModel(), 0);
        double chord = 0, angle = 0, expectedChord = 0.1, expectedAngle = 0.5;
        publisher.GetTessellationTolerances(chord, angle);
        RVX3DPublisher::ComputeTolerances(quality, mass.volume, mass.area, expectedChord, expectedAngle);
        EXPECT_EQ(chord, expectedChord);
        EXPECT_EQ(angle, expectedAngle);
        // The tetrahedron's mass properties must actually change the chord away from its default.
        EXPECT_NE(chord, 0.1);
    }
    // Without mass properties the defaults stay.
    session.failCall("ProSolidMassPropertyGet");
    PublishOptions options;
    PartDocumentPublisher publisher(session.openModel(*part), u16(path("q.rvx")), &options);
    // Its status is ignored here, because only the default tolerances are checked.
    publisher.SetUpModel();
    double chord = 0, angle = 0;
    publisher.GetTessellationTolerances(chord, angle);
    EXPECT_EQ(chord, 0.1);
    EXPECT_EQ(angle, 0.5);
}

TEST_F(Publish3DTest, AssemblyRepeatsIncludeSiblingsOnlyAndSkipsTheEmptyPart) {
    auto bracket = Part("bracket");
    auto pin = Part("pin");
    const Matrix4 a = Translation(100, 0, 0), b = Translation(0, 50, 0), c = Translation(1, 2, 3),
                  sub = Translation(0, 0, 7), inSub = Translation(5, 0, 0);
    // The sub-assembly holds the same bracket once and a pin: written in its
    // own segments, not through the top's include segment.
    auto clamp = Assembly("clamp", {Component(21, bracket, inSub), Component(22, pin)});
    auto top = Assembly("fixture", {Component(1, bracket, a), Component(2, bracket, b), Component(3, bracket, c),
                                    Component(4, clamp, sub), Component(5, NullPart())});
    ASSERT_EQ(PublishAssembly(*top, path("fixture.rvx")), 0) << lastReason;
    EXPECT_TRUE(messageIds().empty());

    const p3dtest::Package package = p3dtest::ReadPackage(path("fixture.rvx"));
    const p3dtest::Stream stream = p3dtest::ReadStream(package.stream);
    EXPECT_TRUE(stream.read.walk.finished) << stream.read.walk.message;
    EXPECT_EQ(stream.read.depth, 0);
    // Only the top's three bracket placements go through the include. The sub-assembly's bracket
    // is written inside the sub-assembly's own segments.
    EXPECT_EQ(stream.includes, 3);
    int includeSegments = 0;
    for (const std::string& name : stream.Opened())
        if (name.rfind("?Include Library/", 0) == 0) ++includeSegments;
    EXPECT_EQ(includeSegments, 1);
    // Three bracket placements, then the sub-assembly's bracket and pin.
    const Matrix4 identity = identityMatrix();
    // A component inside the sub-assembly gets multiply(its placement, the sub-assembly's
    // placement). The bracket there ends up at (5, 0, 7). The empty part adds no matrix, leaving
    // five.
    EXPECT_EQ(stream.matrices, (std::vector<std::array<float, 16>>{Floats(a), Floats(b), Floats(c),
                                                                    Floats(multiply(inSub, sub)),
                                                                    Floats(multiply(identity, sub))}));
    // Root, three components, the sub-assembly with its two, the include.
    EXPECT_EQ(package.objects, 8);
    std::vector<std::string> names = package.objectNames;
    // The names are sorted, so only the multiset of names is checked, not the order in which
    // objects are written.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bracket.PRT.1", "bracket.PRT.1", "bracket.PRT.1", "bracket.PRT.1",
                                               "bracket.PRT.1", "clamp.ASM.1", "fixture.ASM.1", "pin.PRT.1"}));
    // One step per component, stopping at 98, then 99 as the dialog closes.
    EXPECT_NE(output.str().find("98%"), std::string::npos) << output.str();
}

// The walk asks the host about each component a fixed number of times,
// whatever the number of its siblings: ten times the components, at most
// ten and a half times the calls (the fixed cost of a publish aside).
TEST_F(Publish3DTest, HostCallsGrowWithTheComponentsNotTheirSquare) {
    std::vector<std::shared_ptr<HostModel>> parts;
    // Five parts are shared round-robin, so each part has many siblings among the components.
    for (int i = 0; i < 5; ++i) parts.push_back(Part("part" + std::to_string(i)));
    std::map<int, size_t> calls;
    for (const int count : {100, 1000}) {
        std::vector<Feature> components;
        for (int i = 0; i < count; ++i)
            components.push_back(Component(i + 1, parts[size_t(i) % parts.size()], Translation(20.0 * i, 0, 0)));
        auto top = Assembly("row" + std::to_string(count), components);
        // The call log is cleared before each publish, so each count covers that publish alone.
        session.clearCalls();
        ASSERT_EQ(PublishAssembly(*top, path("row.rvx")), 0) << lastReason;
        calls[count] = session.calls().size();
        const p3dtest::Stream stream = p3dtest::ReadStream(p3dtest::ReadPackage(path("row.rvx")).stream);
        EXPECT_EQ(stream.includes, count);
        ASSERT_EQ(stream.matrices.size(), size_t(count));
        // Index 12 is the x translation. The last of 1000 components sits at 20 × 999 = 19980.
        EXPECT_EQ(stream.matrices.back()[12], 20.0f * (count - 1));
    }
    // Ten times the components should cost about ten times the calls. Growth with the square would
    // cost about a hundred times.
    EXPECT_LE(double(calls[1000]), 10.5 * double(calls[100])) << calls[100] << " then " << calls[1000];
}

TEST_F(Publish3DTest, ProgressStepsAtLeastOneAndStopsAt98) {
    auto bracket = Part("bracket");
    for (int count : {1, 200}) {
        std::vector<Feature> components;
        for (int i = 0; i < count; ++i) components.push_back(Component(i + 1, bracket, Translation(i, 0, 0)));
        auto top = Assembly("row", components);
        const ProMdl handle = session.openModel(*top);
        PublishOptions options;
        AssemblyDocumentPublisher publisher(handle, u16(path("row.rvx")), &options);
        ASSERT_EQ(publisher.SetUpModel(), 0);
        // The root segment is opened by hand so the writer can run alone, outside PublishDoc.
        RVXToolkit::RVXSegment root = publisher.GetRVXModel()->openSegment();
        root.open(RVXCore::RVXString(u"row.ASM.1"), false);
        RVXxAssemblyWriter writer(&publisher, &root);
        // An RVXException is turned into a test failure that carries its message and function.
        try {
            ASSERT_EQ(writer.Write(), 0);
        } catch (const RVXCore::RVXException& e) {
            FAIL() << u8(e.message) << " " << e.function;
        }
        // One component and two hundred components must both leave progress at 98.
        EXPECT_EQ(writer.Progress(), 98) << count;
        root.close();
    }
}

TEST_F(Publish3DTest, NoPartToPublishShows304AndWritesNothing) {
    auto bracket = Part("bracket");
    // The fourth case makes this sub-assembly unreadable, leaving its bracket out of reach.
    auto brokenSub = Assembly("broken", {Component(31, bracket)});
    struct Case {
        const char* what;
        std::vector<Feature> components;
        const char* failing;
        int failAt;  // the feature visit that fails, 0 for none
        std::vector<int> messages;
    } cases[] = {
        {"only the empty part", {Component(1, NullPart())}, "", 0, {IDS_NO_PART_TO_PUBLISH}},
        {"no components", {}, "", 0, {IDS_NO_PART_TO_PUBLISH}},
        {"unplaced only", {Component(1, bracket)}, "ProAsmcompIsUnplaced", 0, {IDS_NO_PART_TO_PUBLISH}},
        {"parts below an unreadable sub-assembly",
         {Component(1, brokenSub), Component(2, NullPart())},
         "",
         2,
         {IDS_FEATURE_VISIT_FAILED, IDS_NO_PART_TO_PUBLISH}},
    };
    HostSession::setCurrent(&visits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vexui::reset();
        // The injected failures and the visit target are cleared for each case, so nothing carries
        // over from the case before.
        visits.clearFailures();
        visits.failAt = 0;
        auto top = Assembly("top", c.components);
        const ProMdl handle = visits.openModel(*top);
        // The visit counter is reset after openModel, so failAt counts only the visits made by the
        // publish. For the fourth case, failing the second visit is expected to show the visit
        // failure and then 304.
        if (c.failAt) {
            visits.failAt = c.failAt;
            visits.visits = 0;
        } else if (*c.failing) {
            visits.failCall(c.failing);
        }
        PublishOptions options;
        options.openAfterPublish = 0;
        AssemblyDocumentPublisher publisher(handle, u16(path("top.rvx")), &options);
        EXPECT_EQ(publisher.PublishDoc(), 1);
        EXPECT_EQ(messageIds(), c.messages);
        EXPECT_FALSE(std::filesystem::exists(path("top.rvx")));
    }
}

TEST_F(Publish3DTest, UnreadableFeaturesShow305Only) {
    // Every feature visit fails, so the part cannot be read.
    session.failCall("ProSolidFeatVisit");
    EXPECT_EQ(Publish(*Part("gear"), path("gear.rvx")), 1);
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_FEATURE_VISIT_FAILED});
    EXPECT_FALSE(std::filesystem::exists(path("gear.rvx")));
    EXPECT_TRUE(p3dtest::Listing(tmp.path()).empty());
}

TEST_F(Publish3DTest, FailedPublishKeepsTheEarlierPackageAndSaysSo) {
    auto part = Part("gear");
    // The package cannot be written: its folder is replaced by a file.
    {
        // A file takes the place of the folder the output path needs, so the package cannot be
        // written.
        std::ofstream(path("earlier.rvx")) << "earlier package";
        EXPECT_EQ(Publish(*part, path("earlier.rvx/gear.rvx")), 1);
        EXPECT_EQ(messageIds(), std::vector<int>{IDS_PUBLISH_3D_FAILED});
        EXPECT_FALSE(lastReason.empty());
        ASSERT_FALSE(session.publishFailures().empty());
        // The recorded failure names sheet 0.
        EXPECT_EQ(session.publishFailures().back().sheet, 0);
    }
    // The model fails to close: the earlier package stays as it was.
    vexui::reset();
    std::ofstream(path("gear.rvx")) << "earlier package";
    EXPECT_EQ(Publish<CloseFailingPublisher>(*part, path("gear.rvx")), 1);
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_PUBLISH_3D_FAILED});
    // A failing close must not replace the package that was already there.
    EXPECT_EQ(vextest::readText(path("gear.rvx")), "earlier package");
    EXPECT_EQ(lastReason, "injected close failure");
    std::vector<std::string> left = p3dtest::Listing(scratch.path());
    // Only earlier.rvx and gear.rvx may remain.
    EXPECT_EQ(left.size(), 2u) << "nothing beside the two files";
    EXPECT_TRUE(p3dtest::Listing(tmp.path()).empty());
}

// Root writes into read-only folders: the publish then runs in a child
// that has dropped to an ordinary user.
TEST_F(Publish3DTest, ReadOnlyOutputFolderFailsWithTheMessage) {
    auto part = Part("gear");
    std::filesystem::create_directory(path("ro"));
    std::ofstream(path("ro/gear.rvx")) << "earlier package";
    chmod(path("ro").c_str(), 0555);
    const bool root = geteuid() == 0;
    // When running as root, the scratch and temporary folders are opened up, so they stay usable
    // after the child drops its ids.
    if (root) {
        chmod(scratch.path().c_str(), 0755);
        chmod(tmp.path().c_str(), 0777);
    }
    // The child reports its result by exit code, since assertions made inside it would not reach
    // this test: 10 for a failed drop, 11 to 13 for each failed check, and 0 when all hold.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        PublishOptions options;
        options.openAfterPublish = 0;
        PartDocumentPublisher publisher(session.openModel(*part), u16(path("ro/gear.rvx")), &options);
        if (publisher.PublishDoc() != 1) _exit(11);
        if (messageIds() != std::vector<int>{IDS_PUBLISH_3D_FAILED}) _exit(12);
        _exit(vextest::readText(path("ro/gear.rvx")) == "earlier package" ? 0 : 13);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Write permission is restored so the folder can be cleaned up.
    chmod(path("ro").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Nothing may be left in the read-only folder beside the earlier package.
    EXPECT_EQ(p3dtest::Listing(path("ro")).size(), 1u);
}

TEST_F(Publish3DTest, FailingThumbnailOnlyLeavesItOutAndAUsersBitmapStays) {
    std::ofstream(path("gear.bmp")) << "the user's bitmap";
    // The thumbnail shares its name with the user's bitmap. Because the thumbnail is written in
    // the temporary folder, the bitmap stays untouched whether or not the raster write fails.
    session.failCall("ProRasterFileWrite");
    ASSERT_EQ(Publish(*Part("gear"), path("gear.rvx")), 0) << lastReason;
    const p3dtest::Package package = p3dtest::ReadPackage(path("gear.rvx"));
    EXPECT_EQ(package.thumbnails, 0);
    EXPECT_EQ(vextest::readText(path("gear.bmp")), "the user's bitmap");

    session.clearFailures();
    ASSERT_EQ(Publish(*Part("gear"), path("gear.rvx")), 0) << lastReason;
    EXPECT_EQ(p3dtest::ReadPackage(path("gear.rvx")).thumbnails, 1);
    EXPECT_EQ(vextest::readText(path("gear.bmp")), "the user's bitmap");
}

TEST_F(Publish3DTest, UnresolvedComponentPathPlacesAtTheOrigin) {
    auto bracket = Part("bracket");
    for (const char* failing : {"ProAsmcomppathInit", "ProAsmcomppathTrfGet"}) {
        SCOPED_TRACE(failing);
        session.clearFailures();
        session.failCall(failing);
        // If either call fails, every component is placed at the identity, whatever placement it
        // was given.
        auto top = Assembly("top", {Component(1, bracket, Translation(4, 5, 6)),
                                    Component(2, bracket, Translation(7, 8, 9)), Component(3, Part("pin"),
                                                                                           Translation(1, 1, 1))});
        ASSERT_EQ(PublishAssembly(*top, path("top.rvx")), 0) << lastReason;
        const p3dtest::Stream stream = p3dtest::ReadStream(p3dtest::ReadPackage(path("top.rvx")).stream);
        EXPECT_EQ(stream.matrices, (std::vector<std::array<float, 16>>(3, Floats(identityMatrix()))));
    }
}

TEST_F(Publish3DTest, PasswordIsUsedOnlyWhileItsBoxIsOn) {
    // The command then uses the in-process part publisher.
    Publishers().part = MakePartPublisher;
    struct Case {
        std::vector<vexui::ControlAction> actions;
        bool encrypted;
    } cases[] = {
        {{{vexui::ControlAction::Type, IDC_PASSWORD, 0, u"typed"}}, false},
        {{{vexui::ControlAction::Set, IDC_PASSWORD_CHECK, 1, {}}, {vexui::ControlAction::Type, IDC_PASSWORD, 0, u"s3cret"}},
         true},
    };
    auto part = Part("gear");
    for (const Case& c : cases) {
        session.openModel(*part);
        // Removing the earlier package means the existence check proves that this run wrote one.
        std::filesystem::remove(path("gear.rvx"));
        vexui::SaveAnswers answers;
        answers.paths = {u16(path("gear.rvx"))};
        // The save dialog returns the path and clicks the options button, which opens the options
        // dialog scripted below.
        answers.clicks = {IDC_OPTIONS};
        vexui::setSaveAnswers(answers);
        vexui::DialogScript script;
        script.actions = c.actions;
        // Open-after is turned off, so the command does not try to open the package.
        script.actions.push_back({vexui::ControlAction::Set, IDC_OPEN_AFTER, 0, {}});
        vexui::queueDialogScript(IDD_MODEL_OPTIONS, script);
        // Runs the whole command: save dialog, options dialog, then the publish.
        OnPublishCommand(0, nullptr, nullptr);
        ASSERT_TRUE(std::filesystem::exists(path("gear.rvx")));
        EXPECT_EQ(p3dtest::Encrypted(path("gear.rvx")), c.encrypted);
        if (c.encrypted) {
            // The encrypted package must open with the typed password and still hold its
            // thumbnail.
            EXPECT_EQ(p3dtest::ReadPackage(path("gear.rvx"), "s3cret").thumbnails, 1);
        }
    }
}
