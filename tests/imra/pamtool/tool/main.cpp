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

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/ImageFilter.h"
#include "imra/Rotate.h"
#include "imra/Shear.h"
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
};

int usage() {
    std::fprintf(stderr, "usage:\n");
    for (const Command& c : kCommands)
        std::fprintf(stderr, "  imra_pam_tool %s\n", c.usage);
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
