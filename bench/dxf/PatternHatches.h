#pragma once

// A generated R2000 drawing of 1,000 hatches over a 1000 x 600 mm sheet, in
// 40 columns and 25 rows: each a 20 x 20 square with a round hole of
// radius 6 (an island, an edge path of two half circles), a fifth of them
// turned by an odd angle. Written in five forms, each once per process into
// a temporary folder and removed at exit (or all into a folder of one's
// own, writeAll): every hatch ANSI31 at scale 1 (kAnsi31), its twin filled
// solid (kSolid), both without their holes (kAnsi31Plain, kSolidPlain),
// and ANSI31 at scale 0.1, a line every 0.3175 mm (kDense), holes and all.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bench/dxf/DxfGroups.h"

namespace {

class PatternHatches : DxfGroupWriter {
public:
    static constexpr int kHatches = 1000;
    enum Form { kAnsi31, kSolid, kAnsi31Plain, kSolidPlain, kDense, kForms };

    // Writes the drawing of FORM into FOLDER.
    PatternHatches(int form, const std::string& folder) : path_(folder + "/hatches-" + kNames[form] + ".dxf") {
        write(form);
    }
    const std::string& path() const { return path_; }

    // What FORM draws, as "ANSI31 with holes".
    static const char* label(int form) {
        static const char* const kLabels[] = {"ANSI31 with holes", "solid with holes", "ANSI31", "solid",
                                              "ANSI31 x0.1 with holes"};
        return kLabels[form];
    }

    // Writes every form into FOLDER (to publish them elsewhere); 0.
    static long writeAll(const std::string& folder) {
        for (int form = 0; form < kForms; ++form) PatternHatches(form, folder);
        return 0;
    }

private:
    static constexpr const char* kNames[] = {"ansi31-holes", "solid-holes", "ansi31", "solid", "dense-holes"};

    void write(int form) {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        header(1000, 600);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        const bool pattern = form == kAnsi31 || form == kAnsi31Plain || form == kDense;
        const bool holes = form != kAnsi31Plain && form != kSolidPlain;
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(0, 1);
        constexpr double kPi = 3.141592653589793;
        for (int i = 0; i < kHatches; ++i) {
            const double x = 12.5 + 25 * (i % 40), y = 12 + 24 * (i / 40);
            const double turn = i % 5 == 0 ? 90 * unit(random) : 0;
            const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
            g(0, "HATCH"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0);
            g(2, pattern ? "ANSI31" : "SOLID"), gi(70, pattern ? 0 : 1), gi(71, 0), gi(91, holes ? 2 : 1);
            // The square, external.
            gi(92, 3), gi(72, 0), gi(73, 1), gi(93, 4);
            const double corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
            for (const auto& k : corners) gr(10, x + c * k[0] - s * k[1]), gr(20, y + s * k[0] + c * k[1]);
            gi(97, 0);
            if (holes) {
                // The hole: two half circles.
                gi(92, 16), gi(93, 2);
                for (int half = 0; half < 2; ++half) {
                    gi(72, 2), gr(10, x), gr(20, y), gr(40, 6), gr(50, 180 * half), gr(51, 180 * half + 180),
                        gi(73, 1);
                }
                gi(97, 0);
            }
            gi(75, 1), gi(76, 1);
            if (pattern) {
                // ANSI31: lines at 45 degrees, 3.175 apart at scale 1.
                const double scale = form == kDense ? 0.1 : 1, offset = 2.2450640303 * scale;
                gr(52, 0), gr(41, scale), gi(77, 0), gi(78, 1);
                gr(53, 45), gr(43, 0), gr(44, 0), gr(45, -offset), gr(46, offset), gi(79, 0);
            }
            gi(98, 0);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    std::string path_;
};

// The drawing of FORM (PatternHatches::Form), written when first asked for
// into a folder removed at exit.
const PatternHatches& patternHatches(int form) {
    static ScratchFolder folder("/tmp/dxf_hatches_XXXXXX");
    static std::unique_ptr<PatternHatches> drawings[PatternHatches::kForms];
    std::unique_ptr<PatternHatches>& drawing = drawings[form];
    if (!drawing) drawing = std::make_unique<PatternHatches>(form, folder.path());
    return *drawing;
}

}  // namespace
