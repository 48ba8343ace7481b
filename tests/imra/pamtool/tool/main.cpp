// imra_pam_tool: a test-only command-line tool that drives the imaging
// library over PAM and PNM files. Each command is one line of the table.
//
//   imra_pam_tool convert IN OUT MODEL...
//       reads IN, converts its rows through each MODEL in turn (rgb, gray,
//       bitonal, palette) with the library's converters, and writes OUT.
//   imra_pam_tool rotate IN OUT DEGREES [alpha]
//       turns IN by DEGREES (positive: clockwise on the screen) with the
//       three-shear rotation, clear colour 0.
//   imra_pam_tool shear IN OUT x|y S [alpha]
//       shears IN horizontally (row y moves by S * y) or vertically
//       (column x moves by -S * x, anchored so nothing is negative).
//   imra_pam_tool resample IN OUT WIDTH HEIGHT KIND
//       resamples IN to WIDTH x HEIGHT with kernel KIND (1 triangle,
//       2 cubic, 3 bell, 4 B-spline, 5 Lanczos3, 6 Mitchell), the width
//       first; output position i is input position i / scale.
//   imra_pam_tool scale IN OUT WIDTH HEIGHT
//       scales IN to WIDTH x HEIGHT by picking pixels.
//   imra_pam_tool place IN OUT DW DH OX OY UX UY VX VY [KIND] [nearest]
//       renders IN placed with its origin at (OX, OY) and its axes along
//       (UX, UY) and (VX, VY) into DW x DH, kernel KIND (default 6, draft),
//       nearest-neighbour turns with "nearest".
//   imra_pam_tool orient IN OUT ORIENTATION [OPTION...]
//       builds an image from IN's rows and reads it back in ORIENTATION 0-7;
//       "all" writes each of them to OUT.0 to OUT.7.
//   imra_pam_tool frame IN OUT FRAME [OPTION...]
//       builds an image from IN's rows in frame orientation FRAME 0-7 (or
//       "all", as above) and reads it back as stored.
//   imra_pam_tool region IN OUT X Y W H [OPTION...]
//       reads the region of W x H pixels at (X, Y).
//   imra_pam_tool paste DST SRC OUT X Y [OPTION...]
//       pastes SRC's rows into an image of DST at (X, Y).
//   imra_pam_tool blend DST SRC OUT X Y OPACITY [OPTION...]
//       blends SRC's rows into an image of DST at (X, Y), OPACITY 0-255.
//
// Options: tile=CODE (tile-size code, default the model's), band=one (a
// memory budget of one tile per band), transparent (pastes and blends key
// out transparent pixels).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imra/DataModel.h"
#include "imra/FileName.h"
#include "imra/IMRAException.h"
#include "imra/IMRASession.h"
#include "imra/Image.h"
#include "imra/PlacedImageRenderer.h"
#include "imra/ImageFilter.h"
#include "imra/Rotate.h"
#include "imra/Shear.h"
#include "imra/Resampler.h"
#include "imra/Scale.h"
#include "imra/StringBuffer.h"
#include "imra/TiledImage.h"
#include "tests/imra/pamtool/tool/PamFile.h"

namespace {

using Args = std::vector<std::string>;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Connects its input through whatever converter the two models agree on,
// as any filter of the library does, and passes the rows on.
class Connect : public Imra::ImageFilter {
public:
    Connect(Imra::RowProviderInterface* input, const Imra::DataModel& target) {
        if (!addConvertedInput(input, target)) {
            const int32_t kind = input->getDataModel().getKind();
            delete input;
            fail("no converter from kind " + std::to_string(kind) + " to kind " + std::to_string(target.getKind()));
        }
        Init(getInput(0)->getSize());
    }
    int32_t getNextRow(Imra::DataBuffer& row) override { return getInput(0)->getNextRow(row); }
    int32_t getRemainingRows() override { return getInput(0)->getRemainingRows(); }
};

std::unique_ptr<Imra::DataModel> modelNamed(const std::string& name) {
    if (name == "rgb")
        return std::make_unique<Imra::RgbModel>(32);
    if (name == "gray")
        return std::make_unique<Imra::RgbGrayModel>();
    if (name == "bitonal")
        return std::make_unique<Imra::BitonalModel>();
    if (name == "palette")
        return std::make_unique<Imra::RgbPaletteModel>(256);
    fail("unknown model " + name + " (rgb, gray, bitonal, palette)");
}

int convert(const Args& args) {
    std::unique_ptr<Imra::RowProviderInterface> rows = pamtool::rowsOf(pamtool::readPam(args[0]));
    for (size_t i = 2; i < args.size(); ++i) {
        const std::unique_ptr<Imra::DataModel> target = modelNamed(args[i]);
        rows.reset(new Connect(rows.release(), *target));
    }
    pamtool::writeRows(*rows, args[1]);
    return 0;
}

double numberOf(const std::string& text) {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size())
        fail("not a number: " + text);
    return value;
}

// The clear colour 0 in the value type of the rows' model.
Imra::PixelValue clearColour(Imra::RowProviderInterface& rows) {
    switch (rows.getDataModel().getKind()) {
    case Imra::kBitonalKind:
        return Imra::PixelValue(Imra::kBitonalValue, 0);
    case Imra::kGrayKind:
        return Imra::PixelValue(Imra::kGrayValue, 0);
    default:
        return Imra::PixelValue(Imra::kRgbaValue, 0);
    }
}

bool alphaAsked(const Args& args, size_t index) { return args.size() > index && args[index] == "alpha"; }

int rotate(const Args& args) {
    std::unique_ptr<Imra::RowProviderInterface> rows = pamtool::rowsOf(pamtool::readPam(args[0]));
    const double angle = numberOf(args[2]) * 3.14159265358979323846 / 180;
    const Imra::PixelValue clear = clearColour(*rows);
    Imra::Rotate turned(rows.release(), &angle, clear, alphaAsked(args, 3));
    pamtool::writeRows(turned, args[1]);
    return 0;
}

int shear(const Args& args) {
    std::unique_ptr<Imra::RowProviderInterface> rows = pamtool::rowsOf(pamtool::readPam(args[0]));
    const double s = numberOf(args[3]);
    const Imra::PixelValue clear = clearColour(*rows);
    const bool alpha = alphaAsked(args, 4);
    Imra::RowProviderInterface* input = rows.get();
    std::unique_ptr<Imra::ImageFilter> sheared;
    if (args[2] == "x")
        sheared.reset(Imra::createXShear(input, &s, clear, alpha, false));
    else if (args[2] == "y")
        sheared.reset(Imra::createYShear(input, &s, clear, alpha));
    else
        fail("shear direction is x or y");
    if (!sheared)
        fail("no shear for this data model");
    rows.release();
    pamtool::writeRows(*sheared, args[1]);
    return 0;
}

int32_t sideOf(const std::string& text) {
    size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size() || value < 1 || value > 65535)
        fail("bad size " + text);
    return static_cast<int32_t>(value);
}

int resample(const Args& args) {
    std::unique_ptr<Imra::RowProviderInterface> rows = pamtool::rowsOf(pamtool::readPam(args[0]));
    const int32_t width = sideOf(args[2]), height = sideOf(args[3]), kind = sideOf(args[4]);
    if (kind > 6)
        fail("kind is 1 to 6");
    Imra::RowProviderInterface* input = rows.release();
    std::unique_ptr<Imra::ImageFilter> out;
    switch (input->getDataModel().getKind()) {
    case Imra::kGrayKind:
        out.reset(new Imra::GrayYResampler(new Imra::GrayXResampler(input, width, kind), height, kind));
        break;
    case Imra::kBitonalKind:
        out.reset(new Imra::GrayYResampler(new Imra::BitonalXResampler(input, width, kind), height, kind));
        break;
    default:
        out.reset(new Imra::RgbYResampler(new Imra::RgbXResampler(input, width, kind), height, kind));
        break;
    }
    pamtool::writeRows(*out, args[1]);
    return 0;
}

int scale(const Args& args) {
    std::unique_ptr<Imra::RowProviderInterface> rows = pamtool::rowsOf(pamtool::readPam(args[0]));
    Imra::Scale scaled(rows.release(), Imra::Size(sideOf(args[2]), sideOf(args[3])));
    pamtool::writeRows(scaled, args[1]);
    return 0;
}

int32_t number(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        fail("not a number: " + text);
    return static_cast<int32_t>(v);
}

// The image commands' options, after their positional arguments.
struct Options {
    int32_t tileCode = 5;
    bool oneTilePerBand = false;
    bool transparent = false;

    Options(const Args& args, size_t first) {
        for (size_t i = first; i < args.size(); ++i) {
            if (args[i].rfind("tile=", 0) == 0)
                tileCode = number(args[i].substr(5));
            else if (args[i] == "band=one")
                oneTilePerBand = true;
            else if (args[i] == "transparent")
                transparent = true;
            else
                fail("unknown option " + args[i]);
        }
    }
};

// An imaging session paging into a private folder, for one command.
class Session {
public:
    explicit Session(const Options& options) {
        char pattern[] = "/tmp/imra_pam_tool.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a paging folder");
        _dir = pattern;
        const std::string paging = _dir + "/paging";
        _session = Imra::IMRASession::createSession(
            Imra::FileSpecifier(Imra::StringBuffer(static_cast<int32_t>(paging.size() + 1), paging.c_str(),
                                                   Imra::StringBuffer::kAnsi),
                                0),
            0, 0);
        _oneTilePerBand = options.oneTilePerBand;
    }
    ~Session() {
        Imra::IMRASession::destroySession();
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }

    // Called once the image exists: a budget that grants one of its tiles
    // per band.
    void budgetFor(const Imra::Image& image) {
        if (!_oneTilePerBand)
            return;
        const int32_t bytes = static_cast<Imra::TiledImage*>(image.getRep())->getBytesPerTile();
        _session->setMemoryBudget(16 * ((bytes + 16383) / 16384 + 1));
    }

private:
    std::string _dir;
    Imra::IMRASession* _session = nullptr;
    bool _oneTilePerBand = false;
};

Imra::RowProviderInterface* rowsOfFile(const std::string& path) { return pamtool::rowsOf(pamtool::readPam(path)).release(); }

void writeRegion(const Imra::Image& image, const Imra::Size& size, const Imra::Offset& at, int32_t orientation,
                 const std::string& path) {
    const std::unique_ptr<Imra::RowProviderInterface> rows(image.read(size, at, orientation));
    pamtool::writeRows(*rows, path);
}

// The orientations an argument names: one number, or "all" for 0 to 7,
// whose files are OUT followed by "." and the number.
std::vector<std::pair<int32_t, std::string>> eachOrientation(const std::string& arg, const std::string& out) {
    if (arg != "all")
        return {{number(arg), out}};
    std::vector<std::pair<int32_t, std::string>> all;
    for (int32_t o = 0; o < 8; ++o)
        all.emplace_back(o, out + "." + std::to_string(o));
    return all;
}

int orient(const Args& args) {
    const Options options(args, 3);
    Session session(options);
    const Imra::Image image(rowsOfFile(args[0]), 0, options.tileCode);
    session.budgetFor(image);
    for (const auto& [orientation, out] : eachOrientation(args[2], args[1]))
        writeRegion(image, *image.getSize(), Imra::Offset(0, 0), orientation, out);
    return 0;
}

int frame(const Args& args) {
    const Options options(args, 3);
    Session session(options);
    // The budget also governs the construction's decomposer.
    if (options.oneTilePerBand) {
        const Imra::Image probe(rowsOfFile(args[0]), 0, options.tileCode);
        session.budgetFor(probe);
    }
    for (const auto& [frame, out] : eachOrientation(args[2], args[1])) {
        const Imra::Image image(rowsOfFile(args[0]), frame, options.tileCode);
        writeRegion(image, *image.getSize(), Imra::Offset(0, 0), 4, out);
    }
    return 0;
}

int region(const Args& args) {
    const Options options(args, 6);
    Session session(options);
    const Imra::Image image(rowsOfFile(args[0]), 0, options.tileCode);
    session.budgetFor(image);
    writeRegion(image, Imra::Size(number(args[4]), number(args[5])), Imra::Offset(number(args[2]), number(args[3])),
                4, args[1]);
    return 0;
}

// Draws SRC into an image of DST with DRAW and writes the image to OUT.
template <typename Draw>
int drawInto(const Args& args, const Options& options, Draw draw) {
    Session session(options);
    const Imra::Image image(rowsOfFile(args[0]), 0, options.tileCode);
    session.budgetFor(image);
    draw(*static_cast<Imra::TiledImage*>(image.getRep()), rowsOfFile(args[1]),
         Imra::Offset(number(args[3]), number(args[4])));
    writeRegion(image, *image.getSize(), Imra::Offset(0, 0), 4, args[2]);
    return 0;
}

int paste(const Args& args) {
    const Options options(args, 5);
    return drawInto(args, options, [&](Imra::TiledImage& image, Imra::RowProviderInterface* rows,
                                       const Imra::Offset& at) { image.paste(rows, at, options.transparent); });
}

int blend(const Args& args) {
    const Options options(args, 6);
    const int32_t opacity = number(args[5]);
    return drawInto(args, options, [&](Imra::TiledImage& image, Imra::RowProviderInterface* rows,
                                       const Imra::Offset& at) { image.blend(rows, at, opacity, options.transparent); });
}

int place(const Args& args) {
    double v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = numberOf(args[4 + size_t(i)]);
    int32_t kind = 6;
    bool nearest = false;
    for (size_t i = 10; i < args.size(); ++i) {
        if (args[i] == "nearest")
            nearest = true;
        else
            kind = number(args[i]);
    }
    const Options none(args, args.size());
    Session session(none);
    Imra::Image image(rowsOfFile(args[0]), 0, 5);
    Imra::PlacedImageRenderer renderer(&image, Imra::Size(sideOf(args[2]), sideOf(args[3])));
    renderer.setPlacement(Imra::Position2d(v[0], v[1]), Imra::Vector2d(v[2], v[3]), Imra::Vector2d(v[4], v[5]));
    const std::unique_ptr<Imra::RowProviderInterface> rows(renderer.createRowProvider(kind, true, nearest));
    if (!rows)
        fail("nothing of the image is visible");
    pamtool::writeRows(*rows, args[1]);
    return 0;
}

struct Command {
    const char* name;
    const char* usage;
    size_t leastArgs;
    int (*run)(const Args& args);
};

constexpr Command kCommands[] = {
    {"convert", "convert IN OUT MODEL...   (models: rgb, gray, bitonal, palette)", 2, convert},
    {"rotate", "rotate IN OUT DEGREES [alpha]", 3, rotate},
    {"shear", "shear IN OUT x|y S [alpha]", 4, shear},
    {"resample", "resample IN OUT WIDTH HEIGHT KIND   (kinds 1 to 6)", 5, resample},
    {"scale", "scale IN OUT WIDTH HEIGHT", 4, scale},
    {"place", "place IN OUT DW DH OX OY UX UY VX VY [KIND] [nearest]", 10, place},
    {"orient", "orient IN OUT ORIENTATION [OPTION...]", 3, orient},
    {"frame", "frame IN OUT FRAME [OPTION...]", 3, frame},
    {"region", "region IN OUT X Y W H [OPTION...]", 6, region},
    {"paste", "paste DST SRC OUT X Y [OPTION...]", 5, paste},
    {"blend", "blend DST SRC OUT X Y OPACITY [OPTION...]", 6, blend},
};

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  imra_pam_tool %s\n", c.usage);
    std::fprintf(stderr, "options: tile=CODE, band=one, transparent\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const Args args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0)
            continue;
        if (args.size() < c.leastArgs)
            return usage();
        try {
            return c.run(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "imra_pam_tool: %s\n", e.what());
        } catch (Imra::IMRAException* e) {
            std::unique_ptr<Imra::IMRAException> owned(e);
            std::fprintf(stderr, "imra_pam_tool: %s (code %d)\n", Imra::textOf(e->getMessage()).c_str(),
                         e->getCode());
        }
        return 1;
    }
    return usage();
}
