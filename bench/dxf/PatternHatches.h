#pragma once

// A generated R2000 drawing of 1,000 hatches over a 1000 x 600 mm sheet, in
// 40 columns and 25 rows: each a 20 x 18 rectangle with a round hole of
// radius 4 (an island, an edge path of two half circles), a fifth of them
// turned by an odd angle. Written in two forms, each once per process into
// a temporary folder and removed at exit: every hatch ANSI31 at scale 1
// (kAnsi31), and its twin filled solid (kSolid).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/dxf/DxfGroups.h"

namespace {

class PatternHatches : DxfGroupWriter {
public:
    static constexpr int kHatches = 1000;
    enum Form { kAnsi31, kSolid };

    explicit PatternHatches(int form) {
        path_ = folder_.path() + (form == kAnsi31 ? "/hatches-ansi31.dxf" : "/hatches-solid.dxf");
        write(form);
    }
    const std::string& path() const { return path_; }

private:
    void write(int form) {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        header(1000, 600);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(0, 1);
        constexpr double kPi = 3.141592653589793;
        for (int i = 0; i < kHatches; ++i) {
            const double x = 12.5 + 25 * (i % 40), y = 12 + 24 * (i / 40);
            const double turn = i % 5 == 0 ? 90 * unit(random) : 0;
            const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
            g(0, "HATCH"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0);
            g(2, form == kAnsi31 ? "ANSI31" : "SOLID"), gi(70, form == kAnsi31 ? 0 : 1), gi(71, 0), gi(91, 2);
            // The rectangle, external.
            gi(92, 3), gi(72, 0), gi(73, 1), gi(93, 4);
            const double corners[4][2] = {{-10, -9}, {10, -9}, {10, 9}, {-10, 9}};
            for (const auto& k : corners) gr(10, x + c * k[0] - s * k[1]), gr(20, y + s * k[0] + c * k[1]);
            gi(97, 0);
            // The hole: two half circles.
            gi(92, 16), gi(93, 2);
            for (int half = 0; half < 2; ++half) {
                gi(72, 2), gr(10, x), gr(20, y), gr(40, 4), gr(50, 180 * half), gr(51, 180 * half + 180), gi(73, 1);
            }
            gi(97, 0), gi(75, 1), gi(76, 1);
            if (form == kAnsi31) {
                gr(52, 0), gr(41, 1), gi(77, 0), gi(78, 1);
                gr(53, 45), gr(43, 0), gr(44, 0), gr(45, -2.2450640303), gr(46, 2.2450640303), gi(79, 0);
            }
            gi(98, 0);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    ScratchFolder folder_{"/tmp/dxf_hatches_XXXXXX"};
    std::string path_;
};

// The drawing of FORM (PatternHatches::Form), written when first asked for.
const PatternHatches& patternHatches(int form) {
    if (form == PatternHatches::kSolid) {
        static PatternHatches solid(PatternHatches::kSolid);
        return solid;
    }
    static PatternHatches ansi31(PatternHatches::kAnsi31);
    return ansi31;
}

}  // namespace
