#pragma once

// A generated R2000 cutting sheet of 100,000 ARC entities as CNC programs
// write them, 10,000 parts on a 3 x 3 m sheet: each part four corners of
// radius 0.5 to 3 whose angles are whole quarter turns give or take the
// last digit (89.99999999999999, 180.00000000000003), four sides that are
// arcs of radius 200 to 2,000 sweeping a few degrees, one hole whose end
// angle stops short of a whole turn (359.99999) and one arc left by an
// offset that sweeps less than 1/65,536 of a turn. Angles are written with
// all their digits. The file is written once per process into a temporary
// folder and removed at exit.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <stdlib.h>

#include "bench/dxf/DxfGroups.h"

namespace {

class CncArcs : DxfGroupWriter {
public:
    static constexpr int kParts = 10000;
    static constexpr int kArcs = 10 * kParts;

    CncArcs() {
        path_ = folder_.path() + "/cnc-arcs.dxf";
        write();
    }
    const std::string& path() const { return path_; }

private:
    void exact(int code, double value) const { std::fprintf(f_, "%3d\r\n%.17g\r\n", code, value); }
    void arc(double cx, double cy, double radius, double start, double end) const {
        g(0, "ARC"), g(8, "0"), exact(10, cx), exact(20, cy), gr(30, 0), exact(40, radius);
        exact(50, start), exact(51, end);
    }

    void write() {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        header(3000, 3000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");
        std::mt19937 random(11);
        std::uniform_real_distribution<double> unit(0, 1);
        constexpr double kDegree = 0.017453292519943295;
        // The angles a program writes for a whole quarter turn: the nearest
        // doubles around it as often as the turn itself.
        const double quarters[4][3] = {{0, 1e-14, 359.99999999999994},
                                       {90, 89.99999999999999, 90.00000000000001},
                                       {180, 179.99999999999997, 180.00000000000003},
                                       {270, 269.99999999999994, 270.00000000000006}};
        for (int i = 0; i < kParts; ++i) {
            // Cells of 30 x 30 in 100 columns and 100 rows.
            const double x = 15 + 30 * (i % 100), y = 15 + 30 * (i / 100);
            const double hw = 6 + 4 * unit(random), hh = 4 + 4 * unit(random);
            const double corner = 0.5 + 2.5 * unit(random);
            for (int k = 0; k < 4; ++k) {
                const double cx = x + (k == 0 || k == 3 ? hw : -hw), cy = y + (k < 2 ? hh : -hh);
                arc(cx, cy, corner, quarters[k][i % 3], quarters[(k + 1) % 4][(i + 1) % 3]);
            }
            for (int k = 0; k < 4; ++k) {
                // A side bowed outwards: an arc of a large circle whose chord
                // is the side.
                const double radius = 200 + 1800 * unit(random);
                const double half = (k % 2 == 0 ? hh : hw) / radius / kDegree;
                const double toward = 90.0 * k;  // the side's outward direction
                const double ox = std::cos(toward * kDegree), oy = std::sin(toward * kDegree);
                const double reach = (k % 2 == 0 ? hw : hh) + corner;
                arc(x + ox * (reach - radius), y + oy * (reach - radius), radius, std::fmod(toward - half + 360, 360),
                    std::fmod(toward + half + 360, 360));
            }
            arc(x + 2 * unit(random) - 1, y + 2 * unit(random) - 1, 0.5 + unit(random), 0, 359.99999);
            // The offset's arc passes through the part's middle.
            const double start = 360 * unit(random), radius = 20 + 40 * unit(random);
            arc(x - radius * std::cos(start * kDegree), y - radius * std::sin(start * kDegree), radius, start,
                start + 0.003);
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    ScratchFolder folder_{"/tmp/dxf_arcs_XXXXXX"};
    std::string path_;
};

// The drawing, written when first asked for.
inline const CncArcs& cncArcs() {
    static CncArcs drawing;
    return drawing;
}

}  // namespace
