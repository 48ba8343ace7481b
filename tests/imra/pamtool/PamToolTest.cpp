// The PAM tool's conversions judged by tools no one here wrote: fixtures
// from ImageMagick and netpbm, RGB to gray beside ppmtopgm, gray to bitonal
// beside pgmtopbm, and round trips through gray, bitonal and palette rows.
// Its image commands beside pamflip, pamcut, pnmpaste and ImageMagick's
// compositing: orientations, frames, regions, pastes and blends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/imra/pamtool/tool/PamFile.h"
#include "tests/testlib/TestSupport.h"

namespace {

using vextest::run;

// Runs a tool that writes its image to standard output into OUT.
void make(const std::vector<std::string>& argv, const std::string& out, const std::string& input = "") {
    ASSERT_TRUE(vextest::requireTool(argv[0]));
    const vextest::CommandResult r = run(argv, input);
    ASSERT_EQ(r.exitCode, 0) << argv[0] << ": " << r.errors;
    vextest::writeFile(out, r.output);
}

vextest::CommandResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {IMRA_PAM_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

void convert(const std::vector<std::string>& args) {
    const vextest::CommandResult r = tool(args);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
}

// Fixtures made by outside tools in one scratch folder, each the first time
// a test asks for it (every test runs in a process of its own).
class Fixtures : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static std::string file(const std::string& name) {
        if (dir == nullptr)
            dir = new vextest::ScratchDir();
        return dir->file(name);
    }

    // The path of a fixture, made on first use: NAME is "rose.ppm",
    // "logo.ppm", "madras.ppm", "gingham.ppm", "ramp.pgm", "diag.pgm", or a
    // colour fixture's ".pgm" (ppmtopgm) and a gray fixture's ".pbm"
    // (pgmtopbm at half).
    static std::string fixture(const std::string& name) {
        const std::string path = file(name);
        if (std::ifstream(path).good())
            return path;
        const std::string base = name.substr(0, name.find('.'));
        const std::string type = name.substr(name.find('.') + 1);
        if (base == "rose" || base == "logo") {
            if (type == "ppm") {
                EXPECT_TRUE(vextest::requireTool("convert"));
                const vextest::CommandResult r = run({"convert", base + ":", path});
                EXPECT_EQ(r.exitCode, 0) << r.errors;
            } else if (type == "pgm") {
                make({"ppmtopgm", fixture(base + ".ppm")}, path);
            }
        }
        if (name == "madras.ppm")
            make({"ppmpat", "-madras", "100", "80"}, path);
        if (name == "gingham.ppm")
            make({"ppmpat", "-gingham3", "61", "47"}, path);
        if (name == "ramp.pgm")
            make({"pgmramp", "-lr", "256", "9"}, path);
        if (name == "diag.pgm")
            make({"pgmramp", "-diag", "97", "61"}, path);
        if (base == "smooth") {
            // Waves of periods 128 pixels and more, one per channel.
            const int depth = type == "ppm" ? 3 : 1;
            std::string bytes = (depth == 3 ? "P6\n" : "P5\n") + std::string("256 192\n255\n");
            for (int y = 0; y < 192; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int c = 0; c < depth; ++c)
                        bytes += char(127.5 + 127 * std::sin(2 * M_PI * x / (128 + 40 * c)) *
                                                  std::cos(2 * M_PI * y / (160 - 20 * c)));
            vextest::writeFile(path, bytes);
        }
        if (name == "noise.pgm")
            make({"pgmnoise", "-randomseed=3", "150", "133"}, path);
        if (name == "noise.pbm")
            make({"pgmtopbm", "-threshold"}, path, vextest::readText(fixture("bignoise.pgm")));
        if (name == "bignoise.pgm")
            make({"pgmnoise", "-randomseed=4", "530", "600"}, path);
        if (name == "tall.ppm")
            make({"ppmpat", "-madras", "150", "133"}, path);
        // RGB with noise in its alpha channel.
        if (name == "noise.pam")
            make({"pamstack", "-tupletype", "RGB_ALPHA", fixture("tall.ppm"), fixture("noise.pgm")}, path);
        if (type == "pbm" && base != "noise")
            make({"pgmtopbm", "-threshold", "-value", "0.5", fixture(base + ".pgm")}, path);
        return path;
    }

    static vextest::ScratchDir* dir;
};

vextest::ScratchDir* Fixtures::dir = nullptr;

TEST_F(Fixtures, RgbToGrayAgreesWithPpmtopgm) {
    for (const char* name : {"rose", "logo", "madras", "gingham"}) {
        const std::string in = fixture(std::string(name) + ".ppm");
        const std::string ours = file(std::string(name) + ".ours.pgm");
        const std::string theirs = file(std::string(name) + ".theirs.pgm");
        convert({"convert", in, ours, "gray"});
        make({"ppmtopgm", in}, theirs);
        const pamtool::PamImage a = pamtool::readPam(ours);
        const pamtool::PamImage b = pamtool::readPam(theirs);
        ASSERT_EQ(a.width, b.width) << name;
        ASSERT_EQ(a.height, b.height) << name;
        ASSERT_EQ(a.samples.size(), b.samples.size()) << name;
        for (size_t i = 0; i < a.samples.size(); ++i)
            ASSERT_LE(std::abs(a.samples[i] - b.samples[i]), 1) << name << " sample " << i;
    }
}

TEST_F(Fixtures, GrayToBitonalIsPgmtopbmAtHalf) {
    for (const char* name : {"ramp", "diag", "rose", "logo"}) {
        const std::string ours = file(std::string(name) + ".ours.pbm");
        convert({"convert", fixture(std::string(name) + ".pgm"), ours, "bitonal"});
        EXPECT_EQ(vextest::readFile(ours), vextest::readFile(fixture(std::string(name) + ".pbm"))) << name;
    }
}

TEST_F(Fixtures, RoundTrips) {
    struct Case {
        const char* in;
        std::vector<std::string> models;
    };
    const Case cases[] = {
        {"rose.pbm", {"gray", "bitonal"}},
        {"diag.pbm", {"gray", "bitonal"}},
        {"logo.pbm", {"palette", "gray", "bitonal"}},
        {"ramp.pgm", {"palette", "gray"}},
        {"rose.pgm", {"palette", "gray"}},
        {"logo.pgm", {"rgb", "gray"}},
        {"diag.pbm", {"rgb", "gray", "bitonal"}},
        {"rose.ppm", {"rgb"}},
    };
    for (const Case& c : cases) {
        const std::string in = fixture(c.in);
        const std::string out = file(std::string("round.") + c.in);
        std::vector<std::string> args = {"convert", in, out};
        args.insert(args.end(), c.models.begin(), c.models.end());
        convert(args);
        EXPECT_EQ(vextest::readFile(out), vextest::readFile(in)) << c.in;
    }
}

// Plain PNM and PAM forms read as their raw PNM; alpha survives.
TEST_F(Fixtures, PlainAndPamForms) {
    for (const char* name : {"rose.ppm", "diag.pgm", "rose.pbm"}) {
        const std::string plain = file(std::string("plain.") + name);
        const std::string pam = file(std::string(name) + ".pam");
        make({"pnmtoplainpnm", fixture(name)}, plain);
        make({"pamtopam"}, pam, vextest::readText(fixture(name)));
        for (const std::string& form : {plain, pam}) {
            const std::string out = form + ".out";
            convert({"convert", form, out});
            EXPECT_EQ(vextest::readFile(out), vextest::readFile(fixture(name))) << form;
        }
    }
    // RGB with an alpha channel from the diagonal ramp.
    make({"pamcut", "-width", "70", "-height", "46", fixture("diag.pgm")}, file("alpha.pgm"));
    make({"pamstack", "-tupletype", "RGB_ALPHA", fixture("rose.ppm"), file("alpha.pgm")}, file("rose.pam"));
    convert({"convert", file("rose.pam"), file("rose.out.pam"), "rgb"});
    EXPECT_EQ(pamtool::readPam(file("rose.out.pam")).samples, pamtool::readPam(file("rose.pam")).samples);
    const std::string header = vextest::readText(file("rose.out.pam")).substr(0, 60);
    EXPECT_NE(header.find("TUPLTYPE RGB_ALPHA"), std::string::npos);
}

// Peak signal-to-noise ratio of B's window at (BX, BY) against all of A.
double psnr(const pamtool::PamImage& a, const pamtool::PamImage& b, int bx, int by) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int i = 0; i < a.width * a.depth; ++i) {
            const double d = double(a.samples[size_t(y) * a.width * a.depth + i]) -
                             b.samples[(size_t(y + by) * b.width + bx) * b.depth + i];
            sum += d * d;
        }
    const double mse = sum / (double(a.width) * a.height * a.depth);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Our clockwise turn by an angle is netpbm's turn by its negative, with the
// same three anti-aliased shears: no side larger, at most 4 pixels smaller;
// on smooth pictures the common area aligned on the centres (within the
// pixel the centres' rounding leaves) agrees above 30 dB by ImageMagick.
TEST_F(Fixtures, RotationsBesidePnmrotate) {
    ASSERT_TRUE(vextest::requireTool("pnmrotate"));
    ASSERT_TRUE(vextest::requireTool("compare"));
    for (const char* name : {"rose.pgm", "rose.ppm", "madras.ppm", "diag.pgm", "smooth.pgm", "smooth.ppm"}) {
        const std::string type = std::string(name).substr(std::string(name).find('.'));
        for (int degrees : {5, -5, 30, -30, 45, -45}) {
            SCOPED_TRACE(testing::Message() << name << " " << degrees);
            const std::string ours = file("turned" + type);
            const std::string theirs = file("turned.netpbm" + type);
            convert({"rotate", fixture(name), ours, std::to_string(degrees)});
            make({"pnmrotate", "-background=black", "--", std::to_string(-degrees), fixture(name)}, theirs);
            const pamtool::PamImage a = pamtool::readPam(ours);
            const pamtool::PamImage b = pamtool::readPam(theirs);
            EXPECT_LE(a.width, b.width);
            EXPECT_LE(a.height, b.height);
            EXPECT_GE(a.width, b.width - 4);
            EXPECT_GE(a.height, b.height - 4);
            if (std::string(name).rfind("smooth", 0) != 0)
                continue;
            // The common area, 4 pixels in from our sides; the best of the
            // placements around the centred one.
            const int w = a.width - 4, h = a.height - 4;
            const std::string window = std::to_string(w) + "x" + std::to_string(h);
            const std::string ourCut = file("cut" + type), theirCut = file("cut.netpbm" + type);
            make({"pamcut", "-left", "2", "-top", "2", "-width", std::to_string(w), "-height", std::to_string(h), ours},
                 ourCut);
            const pamtool::PamImage centre = pamtool::readPam(ourCut);
            int bestX = 0, bestY = 0;
            double best = -1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int bx = (b.width - w) / 2 + dx, by = (b.height - h) / 2 + dy;
                    if (bx < 0 || by < 0 || bx + w > b.width || by + h > b.height)
                        continue;
                    const double p = psnr(centre, b, bx, by);
                    if (p > best)
                        best = p, bestX = bx, bestY = by;
                }
            make({"pamcut", "-left", std::to_string(bestX), "-top", std::to_string(bestY), "-width", std::to_string(w),
                  "-height", std::to_string(h), theirs},
                 theirCut);
            const vextest::CommandResult judged = run({"compare", "-metric", "PSNR", ourCut, theirCut, "null:"});
            EXPECT_GT(std::atof(judged.errors.c_str()), 30.0) << judged.errors;
        }
    }
}

// Placements: a fit into a smaller box beside pamscale, and a turned
// placement by shears and by nearest neighbour, which agree with each other
// and leave the corners clear.
TEST_F(Fixtures, PlacementsFitAndTurn) {
    convert({"place", fixture("rose.ppm"), file("fit.ppm"), "35", "23", "-0.5", "-0.5", "35", "0", "0", "23"});
    make({"pamscale", "-width", "35", "-height", "23", "-filter=mitchell", fixture("rose.ppm")}, file("fit.netpbm.ppm"));
    const vextest::CommandResult fit = run({"compare", "-metric", "PSNR", file("fit.ppm"), file("fit.netpbm.ppm"), "null:"});
    EXPECT_GT(std::atof(fit.errors.c_str()), 20.0) << fit.errors;

    const std::vector<std::string> turned = {"100", "100", "50", "0", "50", "50", "-40", "40"};
    std::vector<std::string> byShears = {"place", fixture("rose.ppm"), file("turned.shears.ppm")};
    byShears.insert(byShears.end(), turned.begin(), turned.end());
    std::vector<std::string> byNearest = {"place", fixture("rose.ppm"), file("turned.nearest.ppm")};
    byNearest.insert(byNearest.end(), turned.begin(), turned.end());
    byNearest.insert(byNearest.end(), {"6", "nearest"});
    convert(byShears);
    convert(byNearest);
    for (const char* name : {"turned.shears.ppm", "turned.nearest.ppm"}) {
        const pamtool::PamImage image = pamtool::readPam(file(name));
        ASSERT_EQ(image.width, 100);
        ASSERT_EQ(image.height, 100);
        EXPECT_EQ(image.samples[0] + image.samples[1] + image.samples[2], 0) << name;
        EXPECT_EQ(image.samples[(99 * 100 + 99) * 3], 0) << name;
    }
    const vextest::CommandResult agree = run(
        {"compare", "-metric", "PSNR", file("turned.shears.ppm"), file("turned.nearest.ppm"), "null:"});
    EXPECT_GT(std::atof(agree.errors.c_str()), 20.0) << agree.errors;
    // Nothing visible is refused.
    const vextest::CommandResult away = tool({"place", fixture("rose.ppm"), file("x.ppm"), "10", "10", "500", "500",
                                              "70", "0", "0", "46"});
    EXPECT_EQ(away.exitCode, 1);
}

// Shears beside hand-worked pixels are in the library's tests; here the
// tool's shear command keeps a zero shear byte-identical and a rotation by
// 0 gives its input back.
TEST_F(Fixtures, ZeroShearsAndTurnsKeepTheFile) {
    for (const char* name : {"rose.ppm", "diag.pgm"}) {
        const std::string in = fixture(name);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"rotate", in, file("zero.out"), "0"},
              std::vector<std::string>{"shear", in, file("zero.out"), "x", "0"},
              std::vector<std::string>{"shear", in, file("zero.out"), "y", "0"}}) {
            convert(args);
            EXPECT_EQ(vextest::readFile(file("zero.out")), vextest::readFile(in)) << name << " " << args[0];
        }
    }
    const vextest::CommandResult wrong = tool({"shear", fixture("rose.ppm"), file("x.ppm"), "z", "1"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.errors.find("x or y"), std::string::npos);
}

// Exact equality as ImageMagick's compare judges it.
void expectSamePixels(const std::string& ours, const std::string& theirs, const std::string& what) {
    ASSERT_TRUE(vextest::requireTool("compare"));
    const vextest::CommandResult r = run({"compare", "-metric", "AE", ours, theirs, "null:"});
    EXPECT_EQ(r.exitCode, 0) << what << ": " << r.errors;
    EXPECT_EQ(r.errors, "0") << what;
}

// pamflip's transforms for reading orientations 0 to 7; 3 takes two runs.
const std::vector<std::vector<std::string>> kFlips = {
    {"-xy"}, {"-r90"}, {"-r270"}, {"-xy", "-r180"}, {}, {"-lr"}, {"-tb"}, {"-r180"},
};

std::string flipped(const std::string& in, int32_t orientation) {
    std::string bytes = vextest::readText(in);
    for (const std::string& flip : kFlips[static_cast<size_t>(orientation)]) {
        const vextest::CommandResult r = run({"pamflip", flip}, bytes);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        bytes = r.output;
    }
    return bytes;
}

// 1-, 8- and 32-bit images whose sides are not multiples of their tiles,
// read back in every orientation and built in every frame, at the default
// budget and at one tile per band. compare judges the first reading of
// each orientation; the others must give the same bytes.
TEST_F(Fixtures, OrientationsAndFramesAgreeWithPamflip) {
    ASSERT_TRUE(vextest::requireTool("pamflip"));
    struct Case {
        const char* name;
        const char* tile;
    };
    const Case cases[] = {{"noise.pbm", "tile=3"}, {"noise.pgm", "tile=1"}, {"noise.pam", "tile=0"}};
    // Building in frame F stores the rows so that reading orientation
    // (F + 4) mod 8 gives them back: the transforms are their own inverses
    // but for 1 and 2, so the frame that stores orientation O's picture is
    // this one.
    const int32_t frameOf[8] = {4, 6, 5, 7, 0, 1, 2, 3};
    for (const Case& c : cases) {
        const std::string in = fixture(c.name);
        for (const char* band : {"", "band=one"}) {
            const std::string read = file(std::string("read") + band + "." + c.name);
            const std::string built = file(std::string("built") + band + "." + c.name);
            for (std::vector<std::string> args :
                 {std::vector<std::string>{"orient", in, read, "all", c.tile}, {"frame", in, built, "all", c.tile}}) {
                if (*band != '\0')
                    args.push_back(band);
                convert(args);
            }
        }
        for (int32_t o = 0; o < 8; ++o) {
            const std::string what = std::string(c.name) + " orientation " + std::to_string(o);
            const std::string theirs = file("flip." + std::to_string(o) + "." + c.name);
            vextest::writeFile(theirs, flipped(in, o));
            const std::string first = file(std::string("read.") + c.name) + "." + std::to_string(o);
            expectSamePixels(first, theirs, what);
            const std::vector<uint8_t> expected = vextest::readFile(first);
            EXPECT_EQ(vextest::readFile(file(std::string("readband=one.") + c.name) + "." + std::to_string(o)),
                      expected)
                << what << " at one tile per band";
            for (const char* band : {"", "band=one"})
                EXPECT_EQ(vextest::readFile(file(std::string("built") + band + "." + c.name) + "." +
                                            std::to_string(frameOf[o])),
                          expected)
                    << what << " built in frame " << frameOf[o] << " " << band;
        }
    }
}

TEST_F(Fixtures, RegionsAgreeWithPamcut) {
    struct Case {
        int32_t x, y, w, h;
    };
    // Inside one tile, across tile borders both ways, the whole image.
    const Case cases[] = {{3, 4, 20, 30}, {60, 60, 10, 10}, {10, 100, 140, 33}, {0, 0, 150, 133}, {149, 0, 1, 133}};
    for (const char* name : {"noise.pam", "noise.pgm"}) {
        for (const Case& c : cases) {
            const std::string ours = file(std::string("region.") + name);
            const std::string theirs = file(std::string("cut.") + name);
            convert({"region", fixture(name), ours, std::to_string(c.x), std::to_string(c.y), std::to_string(c.w),
                     std::to_string(c.h), "tile=1"});
            make({"pamcut", "-left", std::to_string(c.x), "-top", std::to_string(c.y), "-width", std::to_string(c.w),
                  "-height", std::to_string(c.h), fixture(name)},
                 theirs);
            expectSamePixels(ours, theirs, name + std::string(" at ") + std::to_string(c.x) + "," + std::to_string(c.y));
        }
    }
    const vextest::CommandResult outside = tool({"region", fixture("noise.pgm"), file("x.pgm"), "140", "0", "11", "1"});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.errors.find("Image::read: Region Out Of Bounds (code 0)"), std::string::npos) << outside.errors;
}

TEST_F(Fixtures, PastesAgreeWithPnmpaste) {
    make({"pgmnoise", "-randomseed=5", "512", "40"}, file("ground.pgm"));
    make({"pgmnoise", "-randomseed=6", "10", "10"}, file("patch.pgm"));
    make({"ppmpat", "-gingham2", "512", "40"}, file("ground.ppm"));
    make({"ppmpat", "-poles", "30", "12"}, file("patch.ppm"));
    struct Case {
        const char* ground;
        const char* patch;
        int32_t x, y;
    };
    // Across the border of 256-pixel tiles, at the corners.
    const Case cases[] = {{"ground.pgm", "patch.pgm", 250, 0},
                          {"ground.ppm", "patch.ppm", 250, 0},
                          {"ground.pgm", "patch.pgm", 502, 30},
                          {"ground.ppm", "patch.ppm", 0, 28}};
    for (const Case& c : cases) {
        const std::string ours = file(std::string("pasted.") + c.ground);
        const std::string theirs = file(std::string("pnmpaste.") + c.ground);
        convert({"paste", file(c.ground), file(c.patch), ours, std::to_string(c.x), std::to_string(c.y), "tile=2"});
        make({"pnmpaste", "-replace", file(c.patch), std::to_string(c.x), std::to_string(c.y), file(c.ground)},
             theirs);
        expectSamePixels(ours, theirs, std::string(c.ground) + " at " + std::to_string(c.x));
    }
    const vextest::CommandResult outside =
        tool({"paste", file("ground.pgm"), file("patch.pgm"), file("x.pgm"), "503", "0", "tile=2"});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.errors.find("TiledImage::paste: Region Out Of Bounds"), std::string::npos) << outside.errors;
}

// A source whose alpha is 0 or 255, drawn with transparency, equals
// ImageMagick's composite over the destination. The source avoids the
// colour (0, 1, 0), which the key colour turns black.
TEST_F(Fixtures, TransparentPasteAgreesWithComposite) {
    make({"pgmnoise", "-randomseed=7", "90", "70"}, file("alpha.raw.pgm"));
    make({"pgmtopbm", "-threshold"}, file("alpha.pbm"), vextest::readText(file("alpha.raw.pgm")));
    make({"pnmdepth", "255"}, file("alpha.pgm"), vextest::readText(file("alpha.pbm")));
    make({"ppmpat", "-madras", "90", "70"}, file("colours.ppm"));
    make({"pamstack", "-tupletype", "RGB_ALPHA", file("colours.ppm"), file("alpha.pgm")}, file("keyed.pam"));
    make({"ppmpat", "-gingham3", "300", "200"}, file("under.ppm"));
    for (const char* at : {"0,0", "100,90", "210,130"}) {
        const std::string x = std::string(at).substr(0, std::string(at).find(','));
        const std::string y = std::string(at).substr(std::string(at).find(',') + 1);
        const std::string ours = file("keyed.ours.ppm");
        const std::string theirs = file("keyed.theirs.ppm");
        convert({"paste", file("under.ppm"), file("keyed.pam"), ours, x, y, "tile=0", "transparent"});
        make({"convert", file("under.ppm"), file("keyed.pam"), "-geometry", "+" + x + "+" + y, "-composite", "ppm:-"},
             theirs);
        expectSamePixels(ours, theirs, at);
    }
}

TEST_F(Fixtures, BlendsAgreeWithCompositeBlend) {
    make({"ppmpat", "-madras", "120", "90"}, file("over.ppm"));
    make({"ppmpat", "-gingham3", "300", "200"}, file("under.ppm"));
    for (const int32_t opacity : {0, 51, 128, 200, 255}) {
        const std::string ours = file("blend.ours.ppm");
        const std::string theirs = file("blend.theirs.ppm");
        convert({"blend", file("under.ppm"), file("over.ppm"), ours, "100", "70", std::to_string(opacity), "tile=0"});
        make({"composite", "-blend", std::to_string(opacity / 2.55), "-geometry", "+100+70", file("over.ppm"),
              file("under.ppm"), "ppm:-"},
             theirs);
        const pamtool::PamImage a = pamtool::readPam(ours);
        const pamtool::PamImage b = pamtool::readPam(theirs);
        ASSERT_EQ(a.samples.size(), b.samples.size());
        int worst = 0;
        for (size_t i = 0; i < a.samples.size(); ++i)
            worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
        EXPECT_LE(worst, 2) << "opacity " << opacity;
    }
}

// A Mitchell reduction by 1/8 beside pamscale and vips reduce on a smooth
// picture. Our output i is input position 8 i; theirs is the centre of an
// 8-pixel cell, 8 i + 3.5: their input is the same picture moved by 3.5
// pixels, made from the same formula.
TEST_F(Fixtures, MitchellReductionBesidePamscaleAndVips) {
    ASSERT_TRUE(vextest::requireTool("vips"));
    ASSERT_TRUE(vextest::requireTool("compare"));
    auto picture = [&](const std::string& path, double shift) {
        std::string bytes = "P5\n2048 1024\n255\n";
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 2048; ++x) {
                const double v = 127.5 + 100 * std::sin(2 * M_PI * (x - shift) / 1100) *
                                             std::cos(2 * M_PI * (y - shift) / 1300) +
                                 20 * (x - shift) / 2048;
                bytes += char(std::lround(std::min(255.0, std::max(0.0, v))));
            }
        vextest::writeFile(path, bytes);
    };
    picture(file("smooth.ours.pgm"), 0);
    picture(file("smooth.peer.pgm"), 3.5);
    convert({"resample", file("smooth.ours.pgm"), file("reduced.pgm"), "256", "128", "6"});
    make({"pamscale", "-filter=mitchell", "-xsize", "256", "-ysize", "128", file("smooth.peer.pgm")},
         file("reduced.pamscale.pgm"));
    const vextest::CommandResult vips =
        run({"vips", "reduce", file("smooth.peer.pgm"), file("reduced.vips.pgm"), "8", "8", "--kernel", "mitchell"});
    ASSERT_EQ(vips.exitCode, 0) << vips.errors;
    for (const char* peer : {"reduced.pamscale.pgm", "reduced.vips.pgm"}) {
        const vextest::CommandResult r = run({"compare", "-metric", "PSNR", file("reduced.pgm"), file(peer), "null:"});
        EXPECT_GT(std::atof(r.errors.c_str()), 35.0) << peer << ": " << r.errors;
    }
}

// Picking pixels beside pamscale's own pixel picking: equal sizes, and
// a widening by whole factors repeats each pixel exactly.
TEST_F(Fixtures, ScaleRepeatsAndPicksPixels) {
    convert({"scale", fixture("gingham.ppm"), file("wide.ppm"), "183", "94"});
    make({"pamscale", "-xscale", "3", "-yscale", "2", "-nomix", fixture("gingham.ppm")}, file("wide.netpbm.ppm"));
    EXPECT_EQ(vextest::readFile(file("wide.ppm")), vextest::readFile(file("wide.netpbm.ppm")));
    convert({"scale", fixture("rose.pbm"), file("small.pbm"), "35", "23"});
    EXPECT_EQ(pamtool::readPam(file("small.pbm")).width, 35);
}

TEST_F(Fixtures, RefusalsAndBadFiles) {
    // No converter turns colours into palette indexes.
    const vextest::CommandResult refused = tool({"convert", fixture("rose.ppm"), file("x.ppm"), "palette"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("no converter from kind 1 to kind 2"), std::string::npos) << refused.errors;

    const std::string rose = vextest::readText(fixture("rose.ppm"));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "header ends early"},
        {"not pnm", "GIF89a", "not a PAM or PNM file"},
        {"truncated header", "P6\n70", "header ends early"},
        {"truncated raster", rose.substr(0, rose.size() / 2), "larger than the file"},
        {"huge sides", "P5\n1000000 1000000\n255\n\x01\x02", "larger than the file"},
        {"side out of range", "P5\n99999999 1\n255\n", "bad width"},
        {"zero maxval", "P5\n1 1\n0\n", "bad maxval"},
        {"sample above maxval", "P2\n1 1\n3\n9\n", "bad sample 9"},
        {"pam without depth", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01", "misses a field"},
        {"pam of an unknown tuple", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\nab",
         "not supported"},
    };
    for (const Case& c : cases) {
        const std::string path = file(std::string("bad.") + c.name);
        vextest::writeFile(path, c.bytes);
        const vextest::CommandResult r = tool({"convert", path, file("bad.out")});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.name << ": " << r.errors;
    }
    EXPECT_EQ(tool({"unknown"}).exitCode, 2);
    EXPECT_EQ(tool({"convert", "only-one"}).exitCode, 2);
}

}  // namespace
