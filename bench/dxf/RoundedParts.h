#pragma once

// A generated R2000 drawing of 20,000 parts as CAD programs draw them:
// rounded rectangles (four quarter-circle corners) and slots (two half
// circles), a fifth of them turned by an odd angle, laid out on a 6 x 3 m
// sheet. Written in four forms, each once per process into a temporary
// folder and removed at exit: every outline one closed LWPOLYLINE whose
// corners are bulged edges (kBulges); its twin with the same outlines as
// LINE and ARC entities (kArcs); every part a solid HATCH whose boundary is
// an edge path of line and arc edges (kHatchArcs); and its twin whose
// boundary is a polyline path with bulges (kHatchBulges).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <stdlib.h>

#include "bench/dxf/DxfGroups.h"

namespace {

class RoundedParts : DxfGroupWriter {
public:
    static constexpr int kParts = 20000;
    enum Form { kBulges, kArcs, kHatchArcs, kHatchBulges };

    explicit RoundedParts(int form) {
        static const char* const kNames[] = {"/parts-bulges.dxf", "/parts-arcs.dxf", "/parts-hatch-arcs.dxf",
                                             "/parts-hatch-bulges.dxf"};
        path_ = folder_.path() + kNames[form];
        write(form);
    }
    const std::string& path() const { return path_; }

private:
    struct Corner {
        double cx, cy, radius, from, to;  // a quarter or half circle, degrees counter-clockwise
    };

    void write(int form) {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();

        header(6000, 3000);
        layerZeroTables();
        g(0, "SECTION"), g(2, "ENTITIES");

        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        constexpr double kPi = 3.141592653589793;
        for (int i = 0; i < kParts; ++i) {
            // Cells of 30 x 30 in 200 columns and 100 rows.
            const double x = 15 + 30 * (i % 200), y = 15 + 30 * (i / 200);
            const bool slot = i % 2 == 1;
            const double width = 10 + 10 * unit(random), height = 5 + 7 * unit(random);
            const double radius = slot ? height / 2 : 1 + (height / 2 - 1.5) * unit(random);
            const double turn = i % 5 == 0 ? 360 * unit(random) : 0;
            // The outline counter-clockwise from the lower side: a corner at
            // each end of each straight side, as centre and angles.
            const double hw = width / 2 - radius, hh = height / 2 - radius;
            Corner corners[4];
            int count = 0;
            if (slot) {
                corners[count++] = {hw, 0, radius, 270, 450};
                corners[count++] = {-hw, 0, radius, 90, 270};
            } else {
                corners[count++] = {hw, -hh, radius, 270, 360};
                corners[count++] = {hw, hh, radius, 0, 90};
                corners[count++] = {-hw, hh, radius, 90, 180};
                corners[count++] = {-hw, -hh, radius, 180, 270};
            }
            const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
            auto place = [&](double px, double py, double& ox, double& oy) {
                ox = x + c * px - s * py;
                oy = y + s * px + c * py;
            };
            auto at = [&](const Corner& k, double degrees, double& ox, double& oy) {
                place(k.cx + k.radius * std::cos(degrees * kPi / 180), k.cy + k.radius * std::sin(degrees * kPi / 180),
                      ox, oy);
            };
            if (form == kHatchArcs || form == kHatchBulges) {
                g(0, "HATCH"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), g(2, "SOLID"), gi(70, 1), gi(71, 0);
                gi(91, 1);
                if (form == kHatchArcs) {
                    gi(92, 1), gi(93, 2 * count);
                } else {
                    gi(92, 2), gi(72, 1), gi(73, 1), gi(93, 2 * count);
                }
                const double bulge = std::tan((corners[0].to - corners[0].from) * kPi / 180 / 4);
                for (int k = 0; k < count; ++k) {
                    const Corner& a = corners[k];
                    const Corner& b = corners[(k + 1) % count];
                    double cx, cy, x1, y1, x2, y2;
                    at(a, a.from, x1, y1);
                    at(a, a.to, x2, y2);
                    if (form == kHatchArcs) {
                        double bx, by;
                        place(a.cx, a.cy, cx, cy);
                        at(b, b.from, bx, by);
                        gi(72, 2), gr(10, cx), gr(20, cy), gr(40, a.radius);
                        gr(50, std::fmod(a.from + turn, 360)), gr(51, std::fmod(a.to + turn, 360)), gi(73, 1);
                        gi(72, 1), gr(10, x2), gr(20, y2), gr(11, bx), gr(21, by);
                    } else {
                        gr(10, x1), gr(20, y1), gr(42, bulge);
                        gr(10, x2), gr(20, y2), gr(42, 0);
                    }
                }
                gi(97, 0), gi(75, 0), gi(76, 1), gi(98, 0);
            } else if (form == kArcs) {
                for (int k = 0; k < count; ++k) {
                    const Corner& a = corners[k];
                    const Corner& b = corners[(k + 1) % count];
                    double cx, cy, x1, y1, x2, y2;
                    place(a.cx, a.cy, cx, cy);
                    g(0, "ARC"), g(8, "0"), gr(10, cx), gr(20, cy), gr(30, 0), gr(40, a.radius);
                    gr(50, std::fmod(a.from + turn, 360)), gr(51, std::fmod(a.to + turn, 360));
                    at(a, a.to, x1, y1);
                    at(b, b.from, x2, y2);
                    g(0, "LINE"), g(8, "0"), gr(10, x1), gr(20, y1), gr(30, 0), gr(11, x2), gr(21, y2), gr(31, 0);
                }
            } else {
                g(0, "LWPOLYLINE"), g(8, "0"), gi(90, 2 * count), gi(70, 1);
                const double bulge = std::tan((corners[0].to - corners[0].from) * kPi / 180 / 4);
                for (int k = 0; k < count; ++k) {
                    double x1, y1, x2, y2;
                    at(corners[k], corners[k].from, x1, y1);
                    at(corners[k], corners[k].to, x2, y2);
                    gr(10, x1), gr(20, y1), gr(42, bulge);
                    gr(10, x2), gr(20, y2);
                }
            }
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    ScratchFolder folder_{"/tmp/dxf_parts_XXXXXX"};
    std::string path_;
};

// The drawing of FORM (RoundedParts::Form), written when first asked for.
const RoundedParts& roundedParts(int form) {
    static RoundedParts bulges(RoundedParts::kBulges), twin(RoundedParts::kArcs);
    switch (form) {
    case RoundedParts::kArcs: return twin;
    case RoundedParts::kHatchArcs: {
        static RoundedParts hatches(RoundedParts::kHatchArcs);
        return hatches;
    }
    case RoundedParts::kHatchBulges: {
        static RoundedParts hatches(RoundedParts::kHatchBulges);
        return hatches;
    }
    default: return bulges;
    }
}

// What each form is, for the benchmarks' labels.
inline const char* roundedPartsLabel(int form) {
    static const char* const kLabels[] = {"bulged LWPOLYLINE", "LINE and ARC", "HATCH of line and arc edges",
                                          "HATCH of a bulged polyline path"};
    return kLabels[form];
}

}  // namespace
