// The axes of the plane an entity's extrusion gives, by the format's
// arbitrary-axis rule, as ezdxf's OCS builds them; and the extrusions that
// give no direction.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "addin/dxf/DxfInternal.h"
#include "tests/addin/dxf/DxfTestUtil.h"

namespace {

using dxf_detail::Extrusion;
using dxf_detail::PlaneAxes;

// Neither value gives a direction, so the cases holding them expect Extrusion::Up and the world
// axes, as a zero extrusion does.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each case names its trace label, the extrusion handed to planeAxes and the kind that call must
// return.
struct Case {
    const char* what;
    double extrusion[3];
    Extrusion kind;
    // The direction ezdxf is given for the same plane (its own arithmetic
    // leaves the range of doubles for the largest and smallest).
    double judged[3];
};

// The 1/64 cases sit on either side of the arbitrary-axis threshold on the absolute x and y parts,
// so the plane's x axis switches from Wy × N to Wz × N between them. Cases with no direction still
// pass {0, 0, 1} to ezdxf so that its output keeps one line per case.
const Case kCases[] = {
    {"+z", {0, 0, 1}, Extrusion::Up, {0, 0, 1}},
    {"+z of another length", {0, 0, 5}, Extrusion::Up, {0, 0, 1}},
    {"-z", {0, 0, -1}, Extrusion::Mirrored, {0, 0, -1}},
    {"near +z, its x from Wy", {0.01, 0, 0.99995}, Extrusion::Tilted, {0.01, 0, 0.99995}},
    {"near -z both ways", {-0.01, 0.012, -1}, Extrusion::Tilted, {-0.01, 0.012, -1}},
    {"just inside 1/64 along x", {0.015624, 0, 0.99987794}, Extrusion::Tilted, {0.015624, 0, 0.99987794}},
    {"just past 1/64 along x, its x from Wz", {0.015626, 0, 0.99987791}, Extrusion::Tilted,
     {0.015626, 0, 0.99987791}},
    {"just past 1/64 along -y", {0, -0.015626, 0.99987791}, Extrusion::Tilted, {0, -0.015626, 0.99987791}},
    {"tilted about y", {0.6, 0, 0.8}, Extrusion::Tilted, {0.6, 0, 0.8}},
    {"tilted both ways, facing down", {0.3, 0.4, -0.8660254}, Extrusion::Tilted, {0.3, 0.4, -0.8660254}},
    {"of length 10", {3, -4, 8.660254}, Extrusion::Tilted, {3, -4, 8.660254}},
    {"edge on along x", {1, 0, 0}, Extrusion::Tilted, {1, 0, 0}},
    {"edge on along -y", {0, -1, 0}, Extrusion::Tilted, {0, -1, 0}},
    {"the smallest, near +z", {1e-300, 0, 1}, Extrusion::Tilted, {1e-300, 0, 1}},
    {"the smallest, along x", {1e-300, 0, 0}, Extrusion::Tilted, {1, 0, 0}},
    {"the largest, edge on", {1e308, 1e308, 0}, Extrusion::Tilted, {1, 1, 0}},
    {"the largest, a hair off z", {1e-300, 0, 1e308}, Extrusion::Tilted, {0, 0, 1}},
    {"no length", {0, 0, 0}, Extrusion::Up, {0, 0, 1}},
    {"not a number", {kNan, 0, 1}, Extrusion::Up, {0, 0, 1}},
    {"infinite along z", {0, 0, -kInf}, Extrusion::Up, {0, 0, 1}},
    {"infinite along x", {kInf, 0, 0}, Extrusion::Up, {0, 0, 1}},
};

// One Python run serves every case. Each judged direction becomes one comma-separated argument,
// and each case reads back one line of nine numbers: ux, uy, uz.
TEST(PlaneAxes, AreTheArbitraryAxesEzdxfBuilds) {
    // Without Python the test fails here rather than passing with no comparison made.
    ASSERT_TRUE(vextest::requireTool(vextest::kPython));
    std::vector<std::string> argv = {"-c",
                                     "import sys\n"
                                     "from ezdxf.math import OCS\n"
                                     "for case in sys.argv[1:]:\n"
                                     "    ocs = OCS(tuple(float(v) for v in case.split(',')))\n"
                                     "    print(' '.join('%.17g' % v for axis in (ocs.ux, ocs.uy, ocs.uz)\n"
                                     "                   for v in axis))\n"};
    for (const Case& c : kCases) {
        std::ostringstream judged;
        // Seventeen significant digits let each double reach ezdxf unchanged, so both sides start
        // from the same bits.
        judged.precision(17);
        judged << c.judged[0] << "," << c.judged[1] << "," << c.judged[2];
        argv.push_back(judged.str());
    }
    const vextest::CommandResult run = vextest::runEzdxf(argv);
    ASSERT_EQ(run.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                               << run.errors;
    std::istringstream lines(run.output);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        double want[9];
        // If ezdxf prints fewer numbers than the cases need, the ASSERT ends the test instead of
        // comparing against unread values.
        for (double& v : want) ASSERT_TRUE(lines >> v);
        PlaneAxes axes;
        EXPECT_EQ(dxf_detail::planeAxes(c.extrusion, axes), c.kind);
        const double got[9] = {axes.x[0], axes.x[1], axes.x[2], axes.y[0], axes.y[1],
                               axes.y[2], axes.z[0], axes.z[1], axes.z[2]};
        // The tolerance is absolute, and the streamed index points at the part: 0 to 2 are the x
        // axis, 3 to 5 the y axis, 6 to 8 the z axis.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << i;
    }
}

}  // namespace
