#pragma once

// Generated R2000 sheets of 10,000 entities of one kind that the format
// places in a plane of their own (LWPOLYLINE, CIRCLE, ARC, TEXT, SOLID,
// HATCH, INSERT of a small block, and MTEXT of two lines), on a 1,000 x
// 1,000 sheet in cells of 10 x 10: each kind on a level sheet (extrusion
// (0, 0, 1)) and on a sheet where every entity lies in a plane tilted 20
// degrees off it (extrusion (0.6 sin 20, 0.8 sin 20, cos 20), elevation
// 5), whose header gives the extents the plane's square covers seen from
// above. Both write the same groups; an MTEXT's insertion point, which the
// format writes in the drawing's coordinates, is the same point of its
// plane. Each file is written once per process into a temporary folder and
// removed at exit.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/dxf/DxfGroups.h"

namespace {

enum class PlaneKind { Lwpolyline = 0, Circle, Arc, Text, Solid, Hatch, Insert, Mtext, Count };

inline const char* planeKindLabel(PlaneKind kind) {
    switch (kind) {
    case PlaneKind::Lwpolyline: return "LWPOLYLINE";
    case PlaneKind::Circle: return "CIRCLE";
    case PlaneKind::Arc: return "ARC";
    case PlaneKind::Text: return "TEXT";
    case PlaneKind::Solid: return "SOLID";
    case PlaneKind::Hatch: return "HATCH";
    case PlaneKind::Insert: return "INSERT";
    case PlaneKind::Mtext: return "MTEXT";
    case PlaneKind::Count: break;
    }
    return "";
}

class PlaneSheet : DxfGroupWriter {
public:
    static constexpr int kEntities = 10000;

    PlaneSheet(PlaneKind kind, bool tilted) : kind_(kind), tilted_(tilted) {
        path_ = folder_.path() + "/plane.dxf";
        write();
    }
    const std::string& path() const { return path_; }

private:
    // The tilted plane's normal, x axis and y axis.
    static constexpr double kNormal[3] = {0.20521208599540122, 0.273616114660535, 0.9396926207859084};
    static constexpr double kAxisX[3] = {-0.8, 0.6, 0};
    static constexpr double kAxisY[3] = {-0.563815572471545, -0.7517540966287268, 0.3420201433256687};

    // The extrusion and elevation of an entity.
    void plane() const {
        if (tilted_) {
            gr(210, kNormal[0]), gr(220, kNormal[1]), gr(230, kNormal[2]);
        } else {
            gr(210, 0), gr(220, 0), gr(230, 1);
        }
    }
    double elevation() const { return tilted_ ? 5 : 0; }
    // The point (X, Y) of the plane at its elevation, in the drawing's
    // coordinates, as groups CODE, CODE + 10 and CODE + 20.
    void planePoint(int code, double x, double y) const {
        if (!tilted_) {
            gr(code, x), gr(code + 10, y), gr(code + 20, 0);
            return;
        }
        const double z = elevation();
        for (int i = 0; i < 3; ++i) gr(code + 10 * i, x * kAxisX[i] + y * kAxisY[i] + z * kNormal[i]);
    }

    void write() {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        if (tilted_) {
            // The square (0, 0) to (1000, 1000) at elevation 5 covers x
            // -1362.8 to 1.03 and y -750.4 to 601.4.
            g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015");
            g(9, "$EXTMIN"), gr(10, -1364), gr(20, -752), gr(30, 0);
            g(9, "$EXTMAX"), gr(10, 2), gr(20, 602), gr(30, 0);
            g(9, "$INSUNITS"), gi(70, 4), g(0, "ENDSEC");
        } else {
            header(1000, 1000);
        }
        layerZeroTables();
        if (kind_ == PlaneKind::Insert) {
            // A block of a line, a circle and a bulged outline.
            g(0, "SECTION"), g(2, "BLOCKS");
            g(0, "BLOCK"), g(8, "0"), g(2, "PART"), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0);
            g(0, "LINE"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, 0), gr(11, 6), gr(21, 3), gr(31, 0);
            g(0, "CIRCLE"), g(8, "0"), gr(10, 3), gr(20, 3), gr(30, 0), gr(40, 1.5);
            g(0, "LWPOLYLINE"), g(8, "0"), gi(90, 3), gi(70, 1);
            gr(10, 0), gr(20, 6), gr(42, 0.4), gr(10, 6), gr(20, 6), gr(10, 6), gr(20, 8);
            g(0, "ENDBLK"), g(8, "0");
            g(0, "ENDSEC");
        }
        g(0, "SECTION"), g(2, "ENTITIES");
        for (int i = 0; i < kEntities; ++i) {
            const double x = 10.0 * (i % 100), y = 10.0 * (i / 100);
            const double z = elevation();
            switch (kind_) {
            case PlaneKind::Lwpolyline:
                g(0, "LWPOLYLINE"), g(8, "0"), gi(90, 5), gi(70, 1), gr(38, z);
                gr(10, x + 1), gr(20, y + 1), gr(10, x + 8), gr(20, y + 1), gr(42, 0.5), gr(10, x + 8), gr(20, y + 6);
                gr(10, x + 4), gr(20, y + 8), gr(10, x + 1), gr(20, y + 6);
                plane();
                break;
            case PlaneKind::Circle:
                g(0, "CIRCLE"), g(8, "0"), gr(10, x + 5), gr(20, y + 5), gr(30, z), gr(40, 1 + (i % 7) * 0.5);
                plane();
                break;
            case PlaneKind::Arc:
                g(0, "ARC"), g(8, "0"), gr(10, x + 5), gr(20, y + 5), gr(30, z), gr(40, 1 + (i % 7) * 0.5);
                gr(50, (i % 12) * 30.0), gr(51, (i % 12) * 30.0 + 40 + (i % 5) * 50);
                plane();
                break;
            case PlaneKind::Text:
                g(0, "TEXT"), g(8, "0"), gr(10, x + 1), gr(20, y + 2), gr(30, z), gr(40, 2), gr(50, (i % 4) * 15.0);
                g(1, i % 2 == 0 ? "DETAIL A" : "12.50");
                plane();
                break;
            case PlaneKind::Solid:
                g(0, "SOLID"), g(8, "0"), gr(10, x + 1), gr(20, y + 1), gr(30, z), gr(11, x + 8), gr(21, y + 1),
                    gr(31, z), gr(12, x + 1), gr(22, y + 7), gr(32, z), gr(13, x + 8), gr(23, y + 8), gr(33, z);
                plane();
                break;
            case PlaneKind::Hatch:
                g(0, "HATCH"), g(8, "0"), gr(10, 0), gr(20, 0), gr(30, z);
                plane();
                g(2, "SOLID"), gi(70, 1), gi(71, 0), gi(91, 1), gi(92, 2), gi(72, 1), gi(73, 1), gi(93, 4);
                gr(10, x + 1), gr(20, y + 1), gr(42, 0.3), gr(10, x + 8), gr(20, y + 1), gr(42, 0);
                gr(10, x + 8), gr(20, y + 8), gr(42, 0), gr(10, x + 1), gr(20, y + 8), gr(42, 0);
                gi(97, 0), gi(75, 0), gi(76, 1), gi(98, 0);
                break;
            case PlaneKind::Insert:
                g(0, "INSERT"), g(8, "0"), g(2, "PART"), gr(10, x + 1), gr(20, y + 1), gr(30, z);
                gr(50, (i % 8) * 45.0);
                plane();
                break;
            case PlaneKind::Mtext:
                g(0, "MTEXT"), g(8, "0"), planePoint(10, x + 1, y + 8), gr(40, 1.5), gi(71, 1);
                gr(50, (i % 4) * 15.0);
                g(1, i % 2 == 0 ? "DETAIL A\\P12.50" : "SCALE 1:2\\PSHEET 3");
                plane();
                break;
            case PlaneKind::Count: break;
            }
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    PlaneKind kind_;
    bool tilted_;
    ScratchFolder folder_{(std::filesystem::temp_directory_path() / "vex-planes-XXXXXX").string()};
    std::string path_;
};

// The sheet of KIND, level or TILTED, written on first use.
inline const PlaneSheet& planeSheet(PlaneKind kind, bool tilted) {
    static std::unique_ptr<PlaneSheet> sheets[static_cast<int>(PlaneKind::Count)][2];
    std::unique_ptr<PlaneSheet>& sheet = sheets[static_cast<int>(kind)][tilted ? 1 : 0];
    if (!sheet) sheet = std::make_unique<PlaneSheet>(kind, tilted);
    return *sheet;
}

}  // namespace
