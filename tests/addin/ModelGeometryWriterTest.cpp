// The geometry writer against host models filled here: what it writes into
// a model's Y3D stream (read back with the stream walker), which appearance
// each situation gives a surface, textures, edges, datum curves, matrices
// and object properties, and what host failures drop.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addin/Publishers/HostDataExtraction.h"
#include "addin/Publishers/ModelGeometryWriter.h"
#include "addin/ResourceIds.h"
#include "platform/host/Model3D.h"
#include "rvx/publisher/model/Model.h"
#include "rvx/publisher/model/Segment.h"
#include "rvx/y3dtk/BOpcodeAttributes.h"
#include "rvx/y3dtk/BOpcodeCamera.h"
#include "rvx/y3dtk/BOpcodeColor.h"
#include "rvx/y3dtk/BOpcodeGeometry.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "rvx/y3dtk/BOpcodeRendering.h"
#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvxcore/RVXUTF8Text.h"
#include "tests/addin/AddinTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"

using namespace addintest;
using namespace vexhost;
using RVXToolkit::RVXModel;
using RVXToolkit::RVXSegment;

namespace {

// Colour channels travel as bytes, so a colour read back may be off by up to one step of 1/255.
constexpr double kByte = 1.0 / 255;
// Feature ids used by part(): surfaces and edges are attached to the mesh feature, datum curves to
// the curves feature.
constexpr int kMeshFeature = 10;
constexpr int kCurveFeature = 20;

// One record read back, with what the tests look at.
struct Rec {
    // The opcode byte that names the record's kind.
    uint8_t op = 0;
    int depth = 0;            // segments open around it
    std::string text;         // segment, style, texture or image name; a colour's diffuse name
    std::string text2;        // a texture's image name
    // For heuristics and visibility records the record's mask and value; for colour records mask
    // holds the geometry the colour applies to.
    uint32_t mask = 0, value = 0;
    // Which colour channels a colour record sets.
    uint16_t channels = 0;
    std::vector<float> f;     // the record's numbers
    // A NURBS curve's degree, control point count and whether it has weights; a shell's point and
    // normal counts; an image's width and height.
    std::vector<int32_t> i;
    std::vector<std::array<float, 9>> triangles;  // a shell's, as corner positions
    std::vector<float> parameters;                 // a shell's texture coordinates by point
};

// Turns a shell's face list into its triangles as corner positions, in a form that two shells can
// be compared by. Each face is a count followed by that many point indices; the step uses the
// count's absolute value so a negative count is passed over, and only counts of 3 are read. Each
// triangle is rotated so its smallest corner comes first, which keeps the cyclic order and so the
// winding, and the list is sorted so neither the start corner nor the triangle order matters.
std::vector<std::array<float, 9>> Triangles(const std::vector<float>& points, const std::vector<int32_t>& faces) {
    std::vector<std::array<float, 9>> out;
    // k + 3 < size requires the count and three indices to be present before a face is read.
    for (size_t k = 0; k + 3 < faces.size(); k += size_t(std::abs(faces[k])) + 1) {
        if (faces[k] != 3) continue;
        std::array<std::array<float, 3>, 3> c;
        for (int n = 0; n < 3; ++n) {
            const size_t p = size_t(faces[k + 1 + size_t(n)]) * 3;
            c[size_t(n)] = {points[p], points[p + 1], points[p + 2]};
        }
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        std::array<float, 9> flat;
        for (int n = 0; n < 9; ++n) flat[size_t(n)] = c[size_t(n / 3)][size_t(n % 3)];
        out.push_back(flat);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Copies from the handler only what the tests compare; opcodes not listed keep just op and depth.
Rec Capture(BBaseOpcodeHandler& h, int depth) {
    Rec r;
    r.op = h.Opcode();
    r.depth = depth;
    const auto put = [&r](const float* v, int n) { r.f.insert(r.f.end(), v, v + n); };
    switch (r.op) {
        case '(': case '<': case '{':
            // All three segment opcodes keep their name.
            r.text = static_cast<TK_Named_Segment&>(h).name.c_str();
            break;
        case 'H': r.mask = static_cast<TK_Heuristics&>(h).mask; r.value = static_cast<TK_Heuristics&>(h).value; break;
        case 'V': r.mask = static_cast<TK_Visibility&>(h).mask; r.value = static_cast<TK_Visibility&>(h).value; break;
        case '"': {
            auto& c = static_cast<TK_Color&>(h);
            r.mask = c.geometry;
            r.channels = c.channels;
            r.text = c.channel[0].name.c_str();
            // Channels 0, 2 and 3, three floats each, nine in all, in the order
            // ColourOfEachSurfaceBySituation reads as diffuse, mirror and transmission.
            for (int k : {0, 2, 3}) put(c.channel[k].rgb, 3);
            break;
        }
        case '~': r.mask = static_cast<TK_Color_RGB&>(h).geometry; put(static_cast<TK_Color_RGB&>(h).rgb, 3); break;
        case '=': r.f = {static_cast<TK_Size&>(h).value}; r.value = static_cast<TK_Size&>(h).units; break;
        case 'l': put(static_cast<TK_Line&>(h).points, 6); break;
        case 'c': {
            auto& c = static_cast<TK_Circle&>(h);
            put(c.start, 3), put(c.middle, 3), put(c.end, 3);
            break;
        }
        case 'e': {
            auto& e = static_cast<TK_Ellipse&>(h);
            put(e.centre, 3), put(e.major, 3), put(e.minor, 3), put(e.limits, 2);
            break;
        }
        case 'N': {
            auto& n = static_cast<TK_NURBS_Curve&>(h);
            r.f = n.control_points;
            // The third value is 1 when the curve carries weights and 0 when it does not.
            r.i = {n.degree, n.control_point_count, n.weights.empty() ? 0 : 1};
            break;
        }
        case 'S': {
            auto& s = static_cast<TK_Shell&>(h);
            r.triangles = Triangles(s.points, s.face_list);
            r.f = s.points;
            r.parameters = s.parameters;
            // point_count and normal_count, so a test can tell a shell written with normals from
            // one without.
            r.i = {s.point_count, s.normal_count};
            break;
        }
        case 't':
            r.text = static_cast<TK_Texture&>(h).name.c_str();
            r.text2 = static_cast<TK_Texture&>(h).image_name.c_str();
            break;
        case 0xE0:
            r.text = static_cast<Y3D_Image&>(h).name.c_str();
            r.i = {static_cast<Y3D_Image&>(h).width, static_cast<Y3D_Image&>(h).height};
            break;
        // The sixteen matrix values in stored order.
        case '%': put(static_cast<TK_Matrix&>(h).matrix, 16); break;
    }
    return r;
}

// Keeps the records of one opcode, in stream order.
std::vector<Rec> Only(const std::vector<Rec>& records, uint8_t op) {
    std::vector<Rec> out;
    for (const Rec& r : records)
        if (r.op == op) out.push_back(r);
    return out;
}

// What the writer reads of its publisher.
class Source : public CGeometryWriterSource {
public:
    // The model that the current write() opened.
    RVXModel* GetRVXModel() override { return model; }
    // Always succeeds with chord 0.25 and angle 0.75, the values the first test looks for in the
    // host's tessellation calls.
    int GetTessellationTolerances(double& c, double& a) override {
        c = chord;
        a = angle;
        return 0;
    }
    // Folder where converted textures go; write() points it at a textures folder in scratch.
    std::u16string TextureFolder() override { return u16(folder); }

    RVXModel* model = nullptr;
    std::string folder;
    double chord = 0.25, angle = 0.75;
};

// An appearance of the given colour with diffuse 0.5, highlight 0.25 and transparency 0.125, the
// factors ColourOfEachSurfaceBySituation expects in the written diffuse, mirror and transmission
// channels.
Appearance Colour(double r, double g, double b) {
    Appearance a;
    a.color = {r, g, b};
    a.diffuse = 0.5;
    a.highlight = 0.25;
    a.transparency = 0.125;
    return a;
}

// Fixture that writes host models into a fresh RVX model and reads the Y3D records back.
class GeometryWriterTest : public AddinTest {
protected:
    // Every model gets the mesh feature and the curves feature, so the surfaces, edges and curves
    // made by the helpers below have an owning feature in the model.
    std::shared_ptr<HostModel> part(const std::string& name = "gear", const std::string& type = "PRT") {
        auto m = SolidModel(scratch.path() + "/", name, type);
        Feature mesh;
        mesh.id = kMeshFeature;
        mesh.type = kFeatureMesh;
        Feature curves;
        curves.id = kCurveFeature;
        curves.type = kFeatureCurves;
        m->solid->features = {mesh, curves};
        return m;
    }

    // A triangle (with normals) at height Z.
    static Surface triangle(int id, double z = 0) {
        // Corners (0,0), (1,0), (0,1) in host order, counterclockwise seen from +z, with every
        // normal along +z.
        Surface s;
        s.id = id;
        s.feature = kMeshFeature;
        s.points = {0, 0, z, 1, 0, z, 0, 1, z};
        s.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        s.triangles = {0, 1, 2};
        return s;
    }

    // vectors and values are read according to type; EdgesBecomeCurvesInPublishedEdgeSegments
    // shows what each type makes of them.
    static Edge edge(int id, int type, const std::array<std::array<double, 3>, 3>& vectors,
                     const std::array<double, 4>& values = {}) {
        Edge e;
        e.id = id;
        e.feature = kMeshFeature;
        e.type = type;
        e.vectors = vectors;
        e.values = values;
        return e;
    }

    // A datum curve in the curves feature through POINTS, three numbers per point.
    static DatumCurve datumCurve(int id, std::vector<double> points) {
        DatumCurve c;
        c.id = id;
        c.feature = kCurveFeature;
        c.points = std::move(points);
        return c;
    }

    // Opens a model and a named root segment, lets BODY write into it, closes
    // both and reads the stream back.
    std::vector<Rec> write(const std::function<void(RVXSegment& root)>& body) {
        // A new RVX model on each call; the textures folder is created if missing and keeps what
        // earlier writes put in it, which the per-writer folder count in
        // TexturesAreNamedByTheirPathAndLeftOutOnesAreToldOnce depends on.
        model = std::make_unique<RVXModel>(u"", u"", u"");
        source.model = model.get();
        source.folder = scratch.file("textures/");
        vextest::run({"mkdir", "-p", source.folder});
        model->open(1, 0, nullptr, true, true, true);
        RVXSegment root = model->openSegment();
        // "root" is the name the record filter below searches for.
        root.open(RVXCore::RVXString(u"root"), false);
        body(root);
        root.close();
        // The model is closed before its stream is read, so the stream holds everything written.
        model->close();
        std::unique_ptr<RVXCore::RVXInputStream> stream(model->getInputStream());
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        // Reads the whole stream in 4096-byte pieces until read returns 0.
        for (size_t got; (got = stream->read(buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
        std::vector<Rec> records;
        int depth = 0;
        BStreamFileToolkit toolkit;
        const y3dtest::WalkResult walk =
            y3dtest::WalkBytes(toolkit, bytes, {0}, [&](BBaseOpcodeHandler& h, OpcodeStatus) {
                if (h.Opcode() == ')') --depth;
                records.push_back(Capture(h, depth));
                if (h.Opcode() == '(') ++depth;
            });
        // The walker must reach the end of the stream.
        EXPECT_TRUE(walk.finished) << walk.message;
        // Only the root's own records and what lies below it.
        const auto start = std::find_if(records.begin(), records.end(),
                                        [](const Rec& r) { return r.op == '(' && r.text.find("root") != std::string::npos; });
        return start == records.end() ? records : std::vector<Rec>(start, records.end());
    }

    // WriteSolid on MODEL in MODE.
    std::vector<Rec> writeSolid(ProMdl handle, int mode = CModelGeometryWriter::kPartDocument,
                                const ProAsmcomppath* path = nullptr, int* result = nullptr) {
        return write([&](RVXSegment& root) {
            CModelGeometryWriter writer(handle, &root, &source, mode, path);
            const int r = writer.WriteSolid(handle);
            if (result) *result = r;
        });
    }

    // The segments below the root, each as the records inside it (without
    // the tags and options the segments write themselves).
    static std::vector<std::vector<Rec>> children(const std::vector<Rec>& records) {
        std::vector<std::vector<Rec>> out;
        for (const Rec& r : records) {
            if (r.depth < 1 || (r.depth == 1 && r.op != '(') || r.op == 'q' || r.op == 'U') continue;
            if (r.depth == 1) {
                out.emplace_back();
                continue;
            }
            if (!out.empty() && r.op != ')') out.back().push_back(r);
        }
        return out;
    }

    // Kept after write() returns, so a test can look at the model's resources.
    std::unique_ptr<RVXModel> model;
    Source source;
};

// Colours travel as bytes: TOLERANCE 1/255 for them.
void ExpectFloats(const std::vector<float>& got, const std::vector<float>& expected, const std::string& what,
                  double tolerance = 1e-5) {
    // Sizes must match before the values are compared one by one within TOLERANCE.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << what << " [" << k << "]";
}

// Two surfaces give two child segments with one shell each.
TEST_F(GeometryWriterTest, WritesOneShellSegmentPerSurfaceWithReversedWinding) {
    auto m = part();
    Surface square = triangle(2, 1);
    square.points = {0, 0, 1, 2, 0, 1, 2, 2, 1, 0, 2, 1};
    square.normals.clear();
    square.triangles = {0, 1, 2, 0, 2, 3};
    m->solid->surfaces = {triangle(1), square};
    const ProMdl handle = session.openModel(*m);
    // Forgets the calls made while the model was opened, so only the writer's calls are searched
    // below.
    session.clearCalls();
    const std::vector<Rec> records = writeSolid(handle);

    const std::vector<Rec> heuristics = Only(records, 'H');
    ASSERT_FALSE(heuristics.empty());
    // The first heuristics record sits directly in the root, at depth 1.
    EXPECT_EQ(heuristics[0].depth, 1);
    EXPECT_EQ(heuristics[0].mask, 2u);
    EXPECT_EQ(heuristics[0].value, 0xFFFDu);  // -3 in the record's 16 bits

    const auto segments = children(records);
    ASSERT_EQ(segments.size(), 2u);
    const std::vector<Rec> shells = Only(records, 'S');
    ASSERT_EQ(shells.size(), 2u);
    // Host triangles (a, b, c) are written (c, b, a): clockwise seen from +z.
    const std::array<float, 9> reversed = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(shells[0].triangles, (std::vector<std::array<float, 9>>{reversed}));
    EXPECT_EQ(shells[0].i[1], 3);  // normals
    EXPECT_EQ(shells[1].triangles.size(), 2u);
    // The square's normals were cleared, so its shell has none; both of its triangles are kept.
    EXPECT_EQ(shells[1].i[1], 0);
    // No texture, so no texture coordinates.
    EXPECT_TRUE(shells[0].parameters.empty());
    // The publisher's tolerances reach the host.
    bool sawTolerances = false;
    // Looks through every tessellation call for both tolerance values among its arguments.
    for (const auto& call : session.calls())
        if (call.function == "prodb_surface_tessellation")
            sawTolerances |= call.arguments.find("0.25") != std::string::npos &&
                             call.arguments.find("0.75") != std::string::npos;
    EXPECT_TRUE(sawTolerances);
}

// Rows give the writer's mode, whether it gets a component path, and which of the component's
// (red), part's own (green) and top assembly's (blue) appearances exist, with the situation code
// GetModelAppearance must return. Codes 0 and 9 and up are not checked for colour; for the others
// the colour found must be the one the code names.
TEST_F(GeometryWriterTest, SituationCodesFollowModeAndWhereAppearancesAre) {
    struct Case {
        int mode;
        bool path;
        bool component, partOwn, top;  // which appearances exist
        int code;
    } cases[] = {
        {0, false, false, true, false, 1},  {0, false, false, false, false, 9},
        {1, false, false, false, true, 2},  {1, false, false, true, false, 0},
        {2, true, true, true, true, 3},     {2, true, false, true, true, 5},
        {2, true, false, false, true, 4},   {2, true, false, false, false, 10},
        {2, false, true, true, true, 6},    {2, false, true, false, true, 11},
        {3, true, true, false, true, 7},    {3, true, false, true, true, 8},
        {3, true, false, true, false, 0},   {3, false, true, true, true, 0},
        {7, false, false, true, true, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        ++row;
        // Each row builds its own part and top assembly, named after the row.
        auto gear = part("gear" + std::to_string(row));
        gear->solid->hasAppearance = c.partOwn;
        gear->solid->appearance = Colour(0, 1, 0);
        auto top = part("top" + std::to_string(row), "ASM");
        Feature component;
        component.id = 7;
        component.type = kFeatureComponent;
        component.model = gear;
        component.hasAppearance = c.component;
        component.appearance = Colour(1, 0, 0);
        top->solid->features = {component};
        top->solid->hasAppearance = c.top;
        top->solid->appearance = Colour(0, 0, 1);
        const ProMdl topHandle = session.openModel(*top);
        ProMdl gearHandle = nullptr;
        ProAsmcomp item{kItemFeature, 7, topHandle};
        // The part's handle is fetched through component 7 of the top assembly.
        ASSERT_EQ(ProAsmcompMdlGet(&item, &gearHandle), kHostOk);
        ProAsmcomppath path{};
        // A path of one component, 7, from the top assembly; rows whose path is false pass none.
        ASSERT_EQ(ProAsmcomppathInit(topHandle, &component.id, 1, &path), kHostOk);
        // Modes 1 and 3 are given the top assembly's handle, the others the part's.
        const ProMdl own = c.mode == 1 || c.mode == 3 ? topHandle : gearHandle;
        // No segment is needed, since finding the appearance writes nothing.
        CModelGeometryWriter writer(own, nullptr, &source, c.mode, c.path ? &path : nullptr);
        SurfaceAppearance found;
        EXPECT_EQ(writer.GetModelAppearance(found), c.code) << "row " << row;
        // The appearance found is the one the code names.
        const float expectedRed = c.code == 3 || c.code == 7 ? 1.0f : 0.0f;
        const float expectedBlue = c.code == 4 || c.code == 8 || (c.code == 2 && c.mode == 1) ? 1.0f : 0.0f;
        if (c.code != 0 && c.code < 9) {
            EXPECT_EQ(found.red, expectedRed) << "row " << row;
            EXPECT_EQ(found.blue, expectedBlue) << "row " << row;
        }
    }
}

// Each row gives the mode and whether the model has its green appearance, and what the colour
// records of the red surface and the plain one must hold; the trailing comments name the situation
// code that mode and model lead to.
TEST_F(GeometryWriterTest, ColourOfEachSurfaceBySituation) {
    // Surface 1 has its own appearance, surface 2 none.
    struct Case {
        int mode;
        bool modelAppearance;
        const char* first;   // "own", "model" or "default"
        const char* second;
    } cases[] = {
        {0, true, "own", "model"},         // code 1
        {0, false, "own", "default"},      // code 9: no appearance at all
        {1, true, "model", "model"},       // code 2
        {1, false, "default", "default"},  // code 0
        {2, true, "own", "model"},         // code 6
        {2, false, "own", "default"},      // code 11
    };
    // The colour written when no appearance applies, as nine channel values.
    const std::vector<float> defaults = {0.70272f, 0.7592f, 0.8f, 0.8784f, 0.949f, 1.0f, 0, 0, 0};
    const auto expect = [&](const Rec& colour, const std::string& kind, const std::string& what) {
        // Every surface colour applies to geometry mask 1 and sets channels 15, default or not.
        EXPECT_EQ(colour.mask, 1u) << what;
        EXPECT_EQ(colour.channels, 15) << what;
        if (kind == "default") return ExpectFloats(colour.f, defaults, what, kByte);
        // diffuse 0.5 x colour, mirror 0.25 x colour, transmission 0.125
        const float r = kind == "own" ? 1.0f : 0.0f, g = kind == "own" ? 0.0f : 1.0f;
        // For the red surface this expects diffuse 0.5, 0, 0, mirror 0.25, 0, 0 and transmission
        // 0.125 in all three.
        ExpectFloats(colour.f, {0.5f * r, 0.5f * g, 0, 0.25f * r, 0.25f * g, 0, 0.125f, 0.125f, 0.125f}, what, kByte);
    };
    for (const Case& c : cases) {
        auto m = part();
        Surface own = triangle(1);
        own.hasAppearance = true;
        own.appearance = Colour(1, 0, 0);
        m->solid->surfaces = {own, triangle(2, 1)};
        m->solid->hasAppearance = c.modelAppearance;
        m->solid->appearance = Colour(0, 1, 0);
        const ProMdl handle = session.openModel(*m);
        // One colour record per surface, in surface order.
        const std::vector<Rec> colours = Only(writeSolid(handle, c.mode), '"');
        ASSERT_EQ(colours.size(), 2u);
        const std::string what = "mode " + std::to_string(c.mode) + (c.modelAppearance ? " with" : " without");
        expect(colours[0], c.first, what + " first");
        expect(colours[1], c.second, what + " second");
    }
}

// ScaleShift maps a texture scale to a shift; the table is the expected shift per scale, with the
// infinite, NaN and negative scales all giving 0.
TEST_F(GeometryWriterTest, TextureCoordinateShiftAndRotation) {
    struct Shift {
        float scale, shift;
    } shifts[] = {{1.0f, 0}, {0.5f, 0}, {4.0f, 0.5f}, {3.004f, 0}, {5.0f, 1.0f}, {2.5f, 0.75f},
                  {1e9f, 1.0f}, {INFINITY, 0}, {NAN, 0}, {-3.0f, 0}};
    for (const Shift& s : shifts) EXPECT_FLOAT_EQ(CModelGeometryWriter::ScaleShift(s.scale), s.shift) << s.scale;

    auto m = part();
    // A real file at this path, whose contents are never read.
    vextest::writeFile(scratch.file("map.tx3"), "not used");
    Surface s = triangle(1);
    s.uvs = {0, 0, 1, 0, 0, 1};
    s.hasAppearance = true;
    s.appearance.textureFile = scratch.file("map.tx3");  // not registered, but the surface is textured
    s.appearance.uOffset = 0.5f;
    s.appearance.uScale = 2.0f;  // shift 0.5
    s.appearance.vScale = 1.0f;
    s.appearance.rotation = 90.0f;
    m->solid->surfaces = {s};
    // Only the texture coordinates of the single shell are checked.
    const std::vector<Rec> shells = Only(writeSolid(session.openModel(*m)), 'S');
    ASSERT_EQ(shells.size(), 1u);
    // U = (u - 0.5) x 2 - 0.5, V = v, then a quarter turn about (0.5, 0.5):
    // (x, y) -> (1 - y, x).
    const std::vector<std::array<float, 2>> host = {{0, 0}, {1, 0}, {0, 1}};
    // Each written point is matched to its host vertex by position, so the check does not depend
    // on the order of the shell's points.
    for (int p = 0; p < 3; ++p) {
        const float x = shells[0].f[size_t(p) * 3], y = shells[0].f[size_t(p) * 3 + 1];
        const size_t v = x == 1 ? 1 : y == 1 ? 2 : 0;  // which host vertex this point is
        // For host vertex (1,0): U = (1 - 0.5) x 2 - 0.5 = 0.5 and V = 0, so after the turn it
        // expects (1, 0.5, 0); vertex (0,0) gives U = -1.5 and expects (1, -1.5, 0).
        const float U = (host[v][0] - 0.5f) * 2 - 0.5f, V = host[v][1];
        ExpectFloats({shells[0].parameters[size_t(p) * 3], shells[0].parameters[size_t(p) * 3 + 1],
                      shells[0].parameters[size_t(p) * 3 + 2]},
                     {1 - V, U, 0}, "vertex " + std::to_string(v));
    }
}

// The extension after the last dot of the final path part gives the kind, case-insensitively: tx3
// 1, jpg and jpeg 2, png 3, bmp 4, gif 5, tga 6, tif and tiff 7; no extension, a dot only in a
// folder name, "jp" and anything else give -1.
TEST(TextureNamesTest, KindsAndNames) {
    struct Kind {
        const char* path;
        int kind;
    } kinds[] = {{"a.tx3", 1}, {"a.jpg", 2}, {"A.JPG", 2}, {"b.jpeg", 2}, {"c.png", 3}, {"d.Bmp", 4}, {"e.gif", 5},
                 {"f.tga", 6}, {"g.tif", 7}, {"h.TIFF", 7}, {"i.jp", -1}, {"noextension", -1}, {"dir.png/file", -1},
                 {"", -1}, {"x.webp", -1}};
    for (const Kind& k : kinds) EXPECT_EQ(CModelGeometryWriter::TextureKindFromExtension(k.path), k.kind) << k.path;

    // Only the letters and digits of the path are kept: "C:\tex\oak-1.jpg" gives "Ctexoak1jpg".
    EXPECT_EQ(CModelGeometryWriter::TextureImageName("C:\\tex\\oak-1.jpg"), "Ctexoak1jpg");
    // The name is quoted, and kind 1 adds " texture", 2 " bump" and 3 " decal".
    EXPECT_EQ(CModelGeometryWriter::TextureName("Ctexoak1jpg", 1), "\"Ctexoak1jpg texture\"");
    EXPECT_EQ(CModelGeometryWriter::TextureName("N", 2), "\"N bump\"");
    EXPECT_EQ(CModelGeometryWriter::TextureName("N", 3), "\"N decal\"");
    // Letters and digits only, ASCII ones; the last 240 of them.
    EXPECT_EQ(CModelGeometryWriter::TextureImageName("/t/\xc3\xa9t\xc3\xa9_9.jpg"), "tt9jpg");
    // The path holds 300 a's, 10 b's and "jpg", 313 kept characters; keeping the last 240 leaves
    // 227 a's, the b's and "jpg".
    const std::string longPath = "/" + std::string(300, 'a') + "/" + std::string(10, 'b') + ".jpg";
    const std::string name = CModelGeometryWriter::TextureImageName(longPath);
    EXPECT_EQ(name, std::string(227, 'a') + std::string(10, 'b') + "jpg");
}

// The size comes from the header of a JPEG that is there to its
// end-of-image marker (bytes after it do not matter); any other file gives
// 0 x 0 and the reason.
TEST_F(GeometryWriterTest, ImageSizeComesFromTheJpegHeader) {
    // A 17 x 9 JPEG whose bytes are the base of the cut and altered cases.
    ASSERT_TRUE(writePlainJpeg(scratch.file("plain.jpg"), 17, 9));
    const std::vector<uint8_t> jpeg = vextest::readFile(scratch.file("plain.jpg"));
    const std::string whole(jpeg.begin(), jpeg.end());
    // Position of the first scan marker; past.jpg cuts three bytes after it.
    const size_t scan = whole.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    struct Case {
        const char* name;
        std::string bytes;
        int height, width;
        std::string why;
    } cases[] = {
        {"plain.jpg", whole, 9, 17, ""},
        {"tail.jpg", whole + "\xFF\xD8 and more", 9, 17, ""},
        {"png.jpg", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 0, 0, "it cannot be read as a JPEG image"},
        {"empty.jpg", "", 0, 0, "it is empty"},
        {"tables.jpg", whole.substr(0, scan) + "\xFF\xD9", 0, 0, "it cannot be read as a JPEG image"},
        // Cut after its JFIF segment.
        {"cut.jpg", whole.substr(0, 20), 0, 0, "JPEG file ends before its end-of-image marker"},
        {"scan.jpg", whole.substr(0, whole.size() - 3), 0, 0,
         "JPEG file ends inside scan 1, before its end-of-image marker"},
        {"noend.jpg", whole.substr(0, whole.size() - 2), 0, 0,
         "JPEG file ends inside scan 1, before its end-of-image marker"},
        {"past.jpg", whole.substr(0, scan + 3), 0, 0,
         "JPEG segment at byte " + std::to_string(scan) + " runs past the end of the file"},
    };
    for (const Case& c : cases) {
        vextest::writeFile(scratch.file(c.name), c.bytes);
        // The start values -1 and "unset" prove the call writes both sizes and the reason: 0 x 0
        // and the reason on failure, the size and "" on success.
        int height = -1, width = -1;
        std::string why = "unset";
        CModelGeometryWriter::GetImageSize(scratch.file(c.name), height, width, &why);
        EXPECT_EQ(height, c.height) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    const struct {
        const char* kind;
        const char* why;
    } others[] = {
        {"FIFO", "it is not a regular file"},
        {"folder", "it is not a regular file"},
        {"missing", "JPEG file cannot be opened: No such file or directory"},
    };
    // A FIFO, a folder and a missing path, placed by the helper, are each refused with the reason
    // listed.
    for (const auto& other : others) {
        const std::string path = scratch.file(std::string(other.kind) + ".jpg");
        vextest::placeNonFile(other.kind, path);
        int height = -1, width = -1;
        std::string why;
        CModelGeometryWriter::GetImageSize(path, height, width, &why);
        EXPECT_EQ(height + width, 0) << other.kind;
        EXPECT_EQ(why, other.why);
    }
}

// Surfaces 1 and 2 share one JPEG: it gives one image record of 8 x 4 but a texture record for
// each surface, and their colours set channels 9 and name that texture in the diffuse channel.
// Surface 3 keeps a colour with channels 15 and no name.
TEST_F(GeometryWriterTest, JpegTexturesAreAddedOncePerWriterAndNameTheDiffuseChannel) {
    ASSERT_TRUE(writePlainJpeg(scratch.file("Oak-1.JPG"), 8, 4));
    auto m = part();
    Surface a = triangle(1), b = triangle(2, 1), c = triangle(3, 2);
    a.hasAppearance = b.hasAppearance = c.hasAppearance = true;
    a.appearance.textureFile = b.appearance.textureFile = scratch.file("Oak-1.JPG");
    c.appearance.textureFile = scratch.file("map.tx3");  // ignored: a plain colour
    m->solid->surfaces = {a, b, c};
    const std::vector<Rec> records = writeSolid(session.openModel(*m));

    // The image is named from the full path, so the expected names are built the same way.
    const std::string image = CModelGeometryWriter::TextureImageName(scratch.file("Oak-1.JPG"));
    const std::string texture = "\"" + image + " texture\"";
    const std::vector<Rec> images = Only(records, 0xE0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].text, image);
    EXPECT_EQ(images[0].i, (std::vector<int32_t>{8, 4}));
    const std::vector<Rec> textures = Only(records, 't');
    ASSERT_EQ(textures.size(), 2u);
    for (const Rec& t : textures) {
        EXPECT_EQ(t.text, texture);
        EXPECT_EQ(t.text2, image);
    }
    const std::vector<Rec> colours = Only(records, '"');
    ASSERT_EQ(colours.size(), 3u);
    for (int k : {0, 1}) {
        EXPECT_EQ(colours[size_t(k)].channels, 9);
        EXPECT_EQ(colours[size_t(k)].text, texture);
    }
    EXPECT_EQ(colours[2].channels, 15);
    EXPECT_EQ(colours[2].text, "");

    // The texture is a resource of the model, declared as a JPEG.
    std::unique_ptr<RVXCore::RVXIterator<RVXToolkit::RVXPublishableResource*>> resources(model->getResources());
    int count = 0;
    for (resources->reset(); resources->valid(); resources->next()) {
        auto* t = dynamic_cast<RVXToolkit::RVXTexture*>(resources->get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::u16string(t->mimeType().chars()), u"image/jpeg");
        EXPECT_EQ(t->width(), 8);
        ++count;
    }
    EXPECT_EQ(count, 1);
}

// A real PNG is converted into the source's folder and used; a PNG saved under a ".jpg" name is
// left out; a surface whose only map is a missing decal keeps a colour with channels 15.
TEST_F(GeometryWriterTest, ConvertedTexturesAndFallbacks) {
    if (!vextest::requireTool("convert")) return;
    // PNG8 writes a palette PNG, PNG24 a true-colour one, here under a .jpg name.
    ASSERT_EQ(vextest::run({"convert", "-size", "6x5", "xc:teal", "PNG8:" + scratch.file("teal.png")}).exitCode, 0);
    ASSERT_EQ(vextest::run({"convert", "-size", "3x3", "xc:red", "PNG24:" + scratch.file("fake.jpg")}).exitCode, 0);
    ASSERT_TRUE(writePlainJpeg(scratch.file("bump.jpg"), 2, 2));
    auto m = part();
    Surface png = triangle(1), fake = triangle(2, 1), none = triangle(3, 2);
    png.hasAppearance = fake.hasAppearance = none.hasAppearance = true;
    png.appearance.textureFile = scratch.file("teal.png");
    // A ".jpg" that is not a JPEG is dropped; the bump map stands in.
    fake.appearance.textureFile = scratch.file("fake.jpg");
    fake.appearance.bumpFile = scratch.file("bump.jpg");
    none.appearance.decalFile = scratch.file("missing.png");
    m->solid->surfaces = {png, fake, none};
    const std::vector<Rec> records = writeSolid(session.openModel(*m));

    const std::vector<Rec> images = Only(records, 0xE0);
    ASSERT_EQ(images.size(), 2u);
    // The converted PNG keeps its 6 x 5 size.
    EXPECT_EQ(images[0].i, (std::vector<int32_t>{6, 5}));
    // The image is named after the texture as the host names it; the
    // converted file lies in the publish's folder, not beside the texture.
    EXPECT_EQ(images[0].text, CModelGeometryWriter::TextureImageName(scratch.file("teal.png")));
    EXPECT_EQ(images[1].text, CModelGeometryWriter::TextureImageName(scratch.file("bump.jpg")));
    // Exactly one converted file, named after teal.
    const std::vector<std::string> converted = vextest::folderNames(source.folder);
    ASSERT_EQ(converted.size(), 1u);
    EXPECT_EQ(converted[0].substr(0, 4), "teal");
    const std::vector<Rec> colours = Only(records, '"');
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0].text, "\"" + images[0].text + " texture\"");
    EXPECT_EQ(colours[1].text, "\"" + images[1].text + " bump\"");
    EXPECT_EQ(colours[1].channels, 9);
    EXPECT_EQ(colours[2].channels, 15);
    const vextest::CommandResult listed = vextest::run({"ls", scratch.path()});
    // "teal" occurs only once in the scratch listing, so no converted copy was placed beside the
    // original.
    EXPECT_EQ(listed.output.find("teal" ), listed.output.rfind("teal")) << listed.output;
    // The host is told what was left out, and why.
    const std::vector<LeftOutTexture>& told = session.leftOutTextures();
    ASSERT_EQ(told.size(), 2u);
    // Left-out files are told in surface order, one entry each.
    EXPECT_EQ(told[0].file, scratch.file("fake.jpg"));
    EXPECT_EQ(told[0].reason, "it cannot be read as a JPEG image");
    EXPECT_EQ(told[1].file, scratch.file("missing.png"));
    EXPECT_EQ(told[1].reason, "it cannot be opened: No such file or directory");
}

// A JPEG texture cut short is not added: RegisterTexture answers 1 without
// registering it, the host is told why once, and a surface that also has a
// whole bump map shows that instead.
TEST_F(GeometryWriterTest, JpegTexturesCutShortAreLeftOutAndToldWhy) {
    ASSERT_TRUE(writePlainJpeg(scratch.file("bump.jpg"), 8, 4));
    const std::vector<uint8_t> whole = vextest::readFile(scratch.file("bump.jpg"));
    vextest::writeFile(scratch.file("cut.jpg"), whole.data(), whole.size() - 2);
    const std::string reason = "JPEG file ends inside scan 1, before its end-of-image marker";

    // Passed by reference; the test checks that a refused texture leaves it unchanged.
    std::string path = scratch.file("cut.jpg");
    int result = -1, registered = -1;
    write([&](RVXSegment& root) {
        CModelGeometryWriter writer(nullptr, &root, &source, CModelGeometryWriter::kPartDocument, nullptr);
        // A writer with no model is enough to register a texture.
        result = writer.RegisterTexture(&root, path, registered, CModelGeometryWriter::kTexture);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(registered, 0);
    EXPECT_EQ(path, scratch.file("cut.jpg"));

    auto m = part();
    Surface a = triangle(1), b = triangle(2, 1);
    a.hasAppearance = b.hasAppearance = true;
    a.appearance.textureFile = b.appearance.textureFile = scratch.file("cut.jpg");
    b.appearance.bumpFile = scratch.file("bump.jpg");
    m->solid->surfaces = {a, b};
    const std::vector<Rec> records = writeSolid(session.openModel(*m));
    const std::vector<Rec> images = Only(records, 0xE0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].text, CModelGeometryWriter::TextureImageName(scratch.file("bump.jpg")));
    const std::vector<Rec> colours = Only(records, '"');
    ASSERT_EQ(colours.size(), 2u);
    // Surface 1 has only the cut texture, so it gets a colour with channels 15; surface 2 shows
    // its bump map.
    EXPECT_EQ(colours[0].channels, 15);
    EXPECT_EQ(colours[1].text, "\"" + images[0].text + " bump\"");
    const std::vector<LeftOutTexture>& told = session.leftOutTextures();
    // Two surfaces name cut.jpg, yet it is told once.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, scratch.file("cut.jpg"));
    EXPECT_EQ(told[0].reason, reason);
}

TEST(TextureNamesTest, PathsThatShareTheirLettersGetTheirOrdinal) {
    // Names follow the order paths are first named in; a path named again
    // keeps its name.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"/t/w-1.png", "tw1png"},   {"/t/w1.png", "tw1png_2"}, {"/t/w-1.png", "tw1png"},
        {"/t/oak.jpg", "toakjpg"},  {"/t/w_1.png", "tw1png_4"}, {"/t/w1.png", "tw1png_2"},
        {"C:\\tex\\oak-1.jpg", "Ctexoak1jpg"},
    };
    // Two publishes of one model name its textures alike.
    for (int publish = 0; publish < 2; ++publish) {
        // The suffix is the path's ordinal among all distinct paths named so far, not within its
        // group of same letters: w-1.png is first, w1.png second and gets _2, oak.jpg third,
        // w_1.png fourth and gets _4; a fresh TextureImageNames repeats the same names.
        TextureImageNames names;
        for (const auto& step : steps) EXPECT_EQ(names.NameOf(step.first), step.second) << step.first;
    }
    TextureImageNames names;
    EXPECT_FALSE(names.IsLeftOut("/t/a.pcx"));
    // LeaveOut answers true only the first time a path is left out; IsLeftOut reports it from then
    // on.
    EXPECT_TRUE(names.LeaveOut("/t/a.pcx"));
    EXPECT_FALSE(names.LeaveOut("/t/a.pcx"));
    EXPECT_TRUE(names.IsLeftOut("/t/a.pcx"));
}

// Two writers of one publish (two components): each converts and adds a
// texture once however many surfaces use it, under the name of its path;
// two paths of the same letters give two images; textures left out are
// told once for the whole publish.
TEST_F(GeometryWriterTest, TexturesAreNamedByTheirPathAndLeftOutOnesAreToldOnce) {
    if (!vextest::requireTool("convert")) return;
    ASSERT_EQ(vextest::run({"convert", "-size", "4x4", "xc:red", scratch.file("w-1.png")}).exitCode, 0);
    ASSERT_EQ(vextest::run({"convert", "-size", "6x2", "xc:blue", scratch.file("w1.png")}).exitCode, 0);
    // A PCX, an extension that is not published.
    ASSERT_EQ(vextest::run({"convert", "-size", "3x3", "xc:red", scratch.file("sand.pcx")}).exitCode, 0);
    // A 16-bit grey TIFF, left out with a reason the test only requires to be non-empty.
    ASSERT_EQ(vextest::run({"convert", "-size", "5x4", "gradient:", "-colorspace", "gray", "-depth", "16",
                            "-compress", "none", scratch.file("g16.tif")})
                  .exitCode,
              0);
    // A ".jpg" that holds plain text.
    vextest::writeFile(scratch.file("fake.jpg"), "no JPEG");
    auto m = part();
    const char* textures[] = {"w-1.png", "w1.png", "w-1.png", "sand.pcx", "g16.tif", "fake.jpg", "sand.pcx", "w1.png"};
    for (int k = 0; k < 8; ++k) {
        Surface s = triangle(k + 1, k);
        s.hasAppearance = true;
        s.appearance.textureFile = scratch.file(textures[k]);
        m->solid->surfaces.push_back(s);
    }
    const ProMdl handle = session.openModel(*m);
    const std::string red = CModelGeometryWriter::TextureImageName(scratch.file("w-1.png"));
    // w1.png has the same letters as w-1.png and is named second, so it gets _2.
    const std::string blue = red + "_2";
    // Each pass is a separate writer on the same model; the left-out textures are checked only
    // after both.
    for (int writer = 1; writer <= 2; ++writer) {
        SCOPED_TRACE(writer);
        const std::vector<Rec> records = writeSolid(handle);
        const std::vector<Rec> images = Only(records, 0xE0);
        ASSERT_EQ(images.size(), 2u);
        EXPECT_EQ(images[0].text, red);
        EXPECT_EQ(images[0].i, (std::vector<int32_t>{4, 4}));
        EXPECT_EQ(images[1].text, blue);
        EXPECT_EQ(images[1].i, (std::vector<int32_t>{6, 2}));
        std::vector<std::string> named;
        for (const Rec& t : Only(records, 't')) named.push_back(t.text2);
        // One texture record per surface using a published image, in surface order: surfaces 1, 2,
        // 3 and 8.
        EXPECT_EQ(named, (std::vector<std::string>{red, blue, red, blue}));
        const std::vector<Rec> colours = Only(records, '"');
        ASSERT_EQ(colours.size(), 8u);
        for (int k : {0, 2}) EXPECT_EQ(colours[size_t(k)].text, "\"" + red + " texture\"");
        for (int k : {1, 7}) EXPECT_EQ(colours[size_t(k)].text, "\"" + blue + " texture\"");
        // The PCX, the TIFF, the fake JPEG and the second PCX use all give colours with channels
        // 15.
        for (int k : {3, 4, 5, 6}) EXPECT_EQ(colours[size_t(k)].channels, 15) << textures[k];
        // The folder gains two converted files per writer, so each writer converts the two PNGs
        // again.
        EXPECT_EQ(vextest::folderNames(source.folder).size(), size_t(2 * writer));
    }
    const std::vector<LeftOutTexture>& told = session.leftOutTextures();
    // Three files are left out over both writers, each told once: the PCX with the list of
    // published extensions, the TIFF and the fake JPEG.
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].file, scratch.file("sand.pcx"));
    EXPECT_EQ(told[0].reason,
              "textures with the extension .pcx are not published (only jpg, jpeg, png, bmp, gif, tga, tif, tiff)");
    EXPECT_EQ(told[1].file, scratch.file("g16.tif"));
    EXPECT_FALSE(told[1].reason.empty());
    EXPECT_EQ(told[2].file, scratch.file("fake.jpg"));
}

// Each edge gets its own child segment that opens with a published-edges record, a visibility
// record with mask 1 and a heuristics record before its curve. In these cases the arc's expected
// points are radius 2 at angles 0, pi/2 and pi along (1,0,0) and (0,1,0), and the ellipse's are
// its centre (1,1,0), that centre plus 3 x (1,0,0), the centre plus 2 x (0,1,0), then limits 0 and
// 1.
TEST_F(GeometryWriterTest, EdgesBecomeCurvesInPublishedEdgeSegments) {
    auto m = part();
    const Edge line = edge(31, kCurveLine, {{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}});
    const Edge arc = edge(32, kCurveArc, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}, {0, M_PI, 2, 0});
    const Edge ellipse = edge(33, kCurveEllipse, {{{1, 1, 0}, {1, 0, 0}, {0, 0, 1}}}, {3, 2, 0, 2 * M_PI});
    Edge spline = edge(34, kCurveBspline, {});
    spline.degree = 2;
    spline.controlPoints = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    spline.knots = {0, 0, 0, 1, 1, 1};
    m->solid->edges = {line, arc, ellipse, spline};
    const std::vector<Rec> records = writeSolid(session.openModel(*m));
    const auto segments = children(records);
    ASSERT_EQ(segments.size(), 4u);
    for (const auto& segment : segments) {
        ASSERT_GE(segment.size(), 4u);
        EXPECT_EQ(segment[0].op, '{');
        EXPECT_NE(segment[0].text.find("_rvxy3d_PublishedEdges"), std::string::npos);
        EXPECT_EQ(segment[1].op, 'V');
        EXPECT_EQ(segment[1].mask, 1u);
        EXPECT_EQ(segment[1].value, 0xFEu);  // -2 in the one byte a one-byte mask brings
        EXPECT_EQ(segment[2].op, 'H');
    }
    ASSERT_EQ(segments[0][3].op, 'l');
    ExpectFloats(segments[0][3].f, {1, 2, 3, 4, 5, 6}, "line");
    ASSERT_EQ(segments[1][3].op, 'c');
    ExpectFloats(segments[1][3].f, {2, 0, 0, 0, 2, 0, -2, 0, 0}, "arc");
    ASSERT_EQ(segments[2][3].op, 'e');
    ExpectFloats(segments[2][3].f, {1, 1, 0, 4, 1, 0, 1, 3, 0, 0, 1}, "ellipse");
    ASSERT_EQ(segments[3][3].op, 'N');
    // Degree 2, three control points and no weights.
    EXPECT_EQ(segments[3][3].i, (std::vector<int32_t>{2, 3, 0}));
    ExpectFloats(segments[3][3].f, {0, 0, 0, 1, 1, 0, 2, 0, 0}, "spline");
}

// Start and end angles come out as fractions of a full turn from 0 to 1: pi gives 0.5, -pi/2 wraps
// to 0.75, pi/2 gives 0.25, and 1e-7 falls within the tolerance of 0.
TEST_F(GeometryWriterTest, EllipseFractions) {
    struct Case {
        double start, end;
        float from, to;
    } cases[] = {
        {0, 2 * M_PI, 0, 1}, {M_PI, 2 * M_PI, 0.5f, 1}, {-M_PI / 2, M_PI / 2, 0.75f, 0.25f},
        {1e-7, -M_PI / 2, 0, 0.75f},
    };
    for (const Case& c : cases) {
        // Each case's model is named after its index in the table.
        auto m = part("ellipse" + std::to_string(&c - cases));
        m->solid->edges = {edge(40, kCurveEllipse, {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, {2, 1, c.start, c.end})};
        const std::vector<Rec> arcs = Only(writeSolid(session.openModel(*m)), 'e');
        ASSERT_EQ(arcs.size(), 1u);
        EXPECT_NEAR(arcs[0].f[9], c.from, 1e-6) << c.start;
        EXPECT_NEAR(arcs[0].f[10], c.to, 1e-6) << c.end;
    }
}

// The writer finds its solid again by the model's name and type: models of
// one name opened one after another each write their own geometry.
TEST_F(GeometryWriterTest, ModelsOfOneNameWriteTheirOwnSolids) {
    const struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"bolt", "PRT"}, {"frame", "ASM"}};
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i) {
            auto m = part(c.name, c.type);
            const double x = i;
            // The line's x is the pass number, so each write shows whose solid it read.
            m->solid->edges = {edge(31, kCurveLine, {{{x, 0, 0}, {x, 1, 0}, {0, 0, 0}}})};
            const std::vector<Rec> lines = Only(writeSolid(session.openModel(*m)), 'l');
            ASSERT_EQ(lines.size(), 1u) << c.name << " " << i;
            ExpectFloats(lines[0].f, {float(x), 0, 0, float(x), 1, 0}, std::string(c.name) + " " + std::to_string(i));
        }
}

// Both curves have the same points; the first one's tessellation fails, leaving its segment empty,
// while the second writes its map colour, a size record and one line for each pair of consecutive
// points.
TEST_F(GeometryWriterTest, DatumCurvesArePolylinesInTheirMapColour) {
    auto m = part();
    const DatumCurve curve = datumCurve(51, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    m->solid->curves = {curve, datumCurve(52, curve.points)};
    const ProMdl handle = session.openModel(*m);
    // The expected colour is what the host's colour map gives for the curve's colour.
    ProColormap expected{};
    ASSERT_EQ(ProColormapGet(curve.color, &expected), kHostOk);
    // The first curve cannot be tessellated: its segment stays empty.
    session.failCall("ProCurveTessellationGet", kHostError, 1);
    const std::vector<Rec> records = writeSolid(handle);
    const auto segments = children(records);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(segments[0].empty());
    const auto& s = segments[1];
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].op, '~');
    EXPECT_EQ(s[0].mask, 4u);
    ExpectFloats(s[0].f, {float(expected.red), float(expected.green), float(expected.blue)}, "colour", kByte);
    EXPECT_EQ(s[1].op, '=');
    EXPECT_EQ(s[1].f, std::vector<float>{1.0f});
    EXPECT_EQ(s[1].value, 3u);
    // Three points make two lines: (0,0,0) to (1,0,0) and (1,0,0) to (1,1,0).
    ExpectFloats(s[2].f, {0, 0, 0, 1, 0, 0}, "first line");
    ExpectFloats(s[3].f, {1, 0, 0, 1, 1, 0}, "second line");
}

// Each failure hits only the first call of its kind, so exactly one item of each kind is affected.
TEST_F(GeometryWriterTest, HostFailuresDropOnlyTheirItem) {
    auto m = part();
    m->solid->surfaces = {triangle(1), triangle(2, 1)};
    m->solid->edges = {edge(31, kCurveLine, {{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}}),
                        edge(32, kCurveLine, {{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}})};
    m->solid->curves = {datumCurve(51, {0, 0, 0, 1, 0, 0})};
    const ProMdl handle = session.openModel(*m);
    session.failCall("prodb_surface_tessellation", kHostError, 1);
    session.failCall("ProGeomitemdataGet", kHostError, 1);
    session.failCall("ProCurveTessellationGet", kHostError, 1);
    session.failCall("ProCurveColorGet", kHostError, 1);
    const std::vector<Rec> records = writeSolid(handle);
    // Surface 1 keeps its segment and colour but has no shell; the first
    // edge is left out; the curve's segment is empty.
    EXPECT_EQ(Only(records, 'S').size(), 1u);
    EXPECT_EQ(Only(records, '"').size(), 2u);
    EXPECT_EQ(Only(records, 'l').size(), 1u);
    // Two surface segments, one for the remaining edge and one for the curve.
    EXPECT_EQ(children(records).size(), 2u + 1u + 1u);
    // No colour or size record is written for the curve.
    EXPECT_TRUE(Only(records, '~').empty());
    EXPECT_TRUE(Only(records, '=').empty());
}

// The writer is built without a source and takes one in Write: with none, Write returns 1; with
// the fixture's source it writes the shell and returns 0.
TEST_F(GeometryWriterTest, WriteAndWriteSolidResults) {
    auto m = part();
    m->solid->surfaces = {triangle(1)};
    const ProMdl handle = session.openModel(*m);
    int result = -1;
    write([&](RVXSegment& root) {
        CModelGeometryWriter writer(handle, &root, nullptr, 0, nullptr);
        result = writer.Write(nullptr);
    });
    EXPECT_EQ(result, 1);
    std::vector<Rec> records = write([&](RVXSegment& root) {
        CModelGeometryWriter writer(handle, &root, nullptr, 0, nullptr);
        result = writer.Write(&source);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Only(records, 'S').size(), 1u);

    // A refused feature visit: 1, message 305, nothing written.
    session.failCall("ProSolidFeatVisit");
    records = writeSolid(handle, 0, nullptr, &result);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Only(records, 'S').empty());
    EXPECT_EQ(messageIds(), std::vector<int>{IDS_FEATURE_VISIT_FAILED});
    // Clears the failures so the next case fails only the surface listing.
    session.clearFailures();

    // Surfaces the solid cannot list are gathered from the features.
    session.failCall("ProSolidSurfaceVisit");
    records = writeSolid(handle, 0, nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Only(records, 'S').size(), 1u);
}

// WriteFeatureItems is driven by hand: the features are visited, their items gathered with
// surfaces on, then written with a matrix that translates by (5, 6, 7). In the sub-assembly mode
// each of the three item segments (surface, edge, curve) carries that matrix at depth 2; in the
// top-assembly mode none does.
TEST_F(GeometryWriterTest, SubAssemblyItemsCarryTheMatrix) {
    auto m = part();
    m->solid->surfaces = {triangle(1)};
    m->solid->edges = {edge(31, kCurveLine, {})};
    m->solid->curves = {datumCurve(51, {0, 0, 0, 1, 0, 0})};
    const ProMdl handle = session.openModel(*m);
    const std::vector<float> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    for (int mode : {CModelGeometryWriter::kSubAssembly, CModelGeometryWriter::kTopAssembly}) {
        const std::vector<Rec> records = write([&](RVXSegment& root) {
            CModelGeometryWriter writer(handle, &root, &source, mode, nullptr);
            FeatureVisitLists features;
            ASSERT_EQ(VisitFeatures(handle, features), kHostOk);
            GeometryItemLists items;
            items.gatherSurfaces = 1;
            for (int i = 0; i < features.FeatureCount(); ++i) VisitFeatureItems(&features.features[i], items);
            EXPECT_EQ(writer.WriteFeatureItems(handle, items, matrix.data()), 0);
        });
        EXPECT_EQ(Only(records, 'H').size(), 2u);  // the root's and the edge segment's
        const std::vector<Rec> matrices = Only(records, '%');
        if (mode == CModelGeometryWriter::kTopAssembly) {
            EXPECT_TRUE(matrices.empty());
            continue;
        }
        ASSERT_EQ(matrices.size(), 3u);
        for (const Rec& r : matrices) {
            EXPECT_EQ(r.depth, 2);
            ExpectFloats(r.f, matrix, "matrix");
        }
    }
}

// With checkB 0 no properties are written, and with 1 one container of six; a failed mass-property
// query keeps only Material, and a failed material query keeps the other five. The unit triangle's
// area is 0.5, printed as "0.500000 mm^2". Without an options record nothing is written.
TEST_F(GeometryWriterTest, ObjectPropertiesWhenTheOptionsAskForThem) {
    auto m = part();
    m->solid->material = "steel";
    m->solid->surfaces = {triangle(1)};
    const ProMdl handle = session.openModel(*m);
    struct Case {
        int checkB;
        const char* failing;
        std::vector<std::u16string> names;
    } cases[] = {
        {0, nullptr, {}},
        {1, nullptr, {u"Material", u"Center_of_gravity", u"Volume", u"Area", u"Density", u"Mass"}},
        {1, "ProSolidMassPropertyGet", {u"Material"}},
        {1, "ProMaterialCurrentGet", {u"Center_of_gravity", u"Volume", u"Area", u"Density", u"Mass"}},
    };
    for (const Case& c : cases) {
        session.clearFailures();
        if (c.failing) session.failCall(c.failing);
        PublishOptions options;
        options.checkB = c.checkB;
        std::vector<std::u16string> names;
        std::u16string area;
        write([&](RVXSegment& root) {
            CModelGeometryWriter writer(handle, &root, &source, 0, nullptr);
            EXPECT_EQ(writer.WriteObjectProperties(handle, &root, &options), 0);
            RVXToolkit::RVXPropertyContainer::ContainerList containers;
            root.publishedObject()->getOwnedPropertyContainers(containers);
            if (c.names.empty()) {
                EXPECT_TRUE(containers.empty());
                return;
            }
            ASSERT_EQ(containers.size(), 1u);
            for (const std::u16string& name : c.names) {
                RVXToolkit::RVXProperty* p = containers[0]->findProperty(name.c_str(), u"");
                // A property that is not found is skipped, so names holds only those found, in the
                // row's order.
                if (!p) continue;
                names.push_back(name);
                if (name == u"Area") area = p->value().chars();
            }
            // The container must hold exactly the expected properties, no more.
            EXPECT_EQ(containers[0]->propertyCount(), c.names.size());
        });
        EXPECT_EQ(names, c.names) << (c.failing ? c.failing : "none");
        if (!area.empty()) {
            EXPECT_EQ(area, u"0.500000 mm^2");
        }
    }
    // No options record: nothing.
    write([&](RVXSegment& root) {
        CModelGeometryWriter writer(handle, &root, &source, 0, nullptr);
        EXPECT_EQ(writer.WriteObjectProperties(handle, &root, nullptr), 0);
        RVXToolkit::RVXPropertyContainer::ContainerList containers;
        root.publishedObject()->getOwnedPropertyContainers(containers);
        EXPECT_TRUE(containers.empty());
    });
}

}  // namespace
