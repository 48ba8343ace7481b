// imra_pam_tool: a test-only command-line tool that drives the imaging
// library over PAM and PNM files. Each command is one line of the table.
//
//   imra_pam_tool convert IN OUT MODEL...
//       reads IN, converts its rows through each MODEL in turn (rgb, gray,
//       bitonal, palette) with the library's converters, and writes OUT.
//   imra_pam_tool resample IN OUT WIDTH HEIGHT KIND
//       resamples IN to WIDTH x HEIGHT with kernel KIND (1 triangle,
//       2 cubic, 3 bell, 4 B-spline, 5 Lanczos3, 6 Mitchell), the width
//       first; output position i is input position i / scale.
//   imra_pam_tool scale IN OUT WIDTH HEIGHT
//       scales IN to WIDTH x HEIGHT by picking pixels.

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/ImageFilter.h"
#include "imra/Resampler.h"
#include "imra/Scale.h"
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

struct Command {
    const char* name;
    const char* usage;
    size_t leastArgs;
    int (*run)(const Args& args);
};

constexpr Command kCommands[] = {
    {"convert", "convert IN OUT MODEL...   (models: rgb, gray, bitonal, palette)", 2, convert},
    {"resample", "resample IN OUT WIDTH HEIGHT KIND   (kinds 1 to 6)", 5, resample},
    {"scale", "scale IN OUT WIDTH HEIGHT", 4, scale},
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
