#pragma once

// A generated R2000 drawing of at least 52 MB, written once per process into
// a temporary folder and removed at exit, shared by the DXF benchmarks: every
// entity kind the library reads (lines, points, circles, arcs, ellipses,
// splines, texts, multi-line texts, solids, inserts of blocks, polylines with
// vertices, lightweight polylines, hatches, dimensions), a tenth of them
// TEXT or MTEXT. Also the floor of every DXF load: the bare loop over the
// file's group pairs.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <stdlib.h>

#include "bench/dxf/DxfGroups.h"

namespace {

class Generated : DxfGroupWriter {
public:
    static constexpr long kMinimumBytes = 52000000;

    Generated() {
        path_ = folder_.path() + "/large.dxf";
        write();
        size_ = std::filesystem::file_size(path_);
    }
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }
    long entities() const { return entities_; }

private:
    void write() {
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) std::abort();
        std::mt19937 random(42);
        std::uniform_real_distribution<double> coordinate(0, 1000);
        auto xy = [&](int code) {
            gr(code, coordinate(random));
            gr(code + 10, coordinate(random));
        };
        auto xyz = [&](int code) {
            xy(code);
            gr(code + 20, 0);
        };
        auto layer = [&](long i) {
            char name[16];
            std::snprintf(name, sizeof name, "L%ld", i % 10);
            g(8, name);
        };
        auto entity = [&](const char* kind, long i) {
            g(0, kind);
            layer(i);
            ++entities_;
        };

        header(1000, 1000);

        g(0, "SECTION"), g(2, "TABLES");
        tableStart("LTYPE", 2);
        continuousLtype();
        g(0, "LTYPE"), g(2, "DASHED"), gi(70, 0), g(3, "Dashed __ __ __"), gi(72, 65), gi(73, 2), gr(40, 0.75);
        gr(49, 0.5), gr(49, -0.25);
        g(0, "ENDTAB");
        tableStart("LAYER", 11);
        plainLayer("0");
        for (int i = 0; i < 10; ++i) {
            g(0, "LAYER"), layer(i), gi(70, 0), gi(62, i + 1), g(6, i % 3 ? "CONTINUOUS" : "DASHED");
        }
        g(0, "ENDTAB");
        standardStyleTable();
        standardDimstyleTableStart();
        gr(147, 0.625), gi(77, 1), g(6, "ClosedFilled"), g(7, "ClosedFilled");
        g(0, "ENDTAB"), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "BLOCKS");
        for (int b = 0; b < 200; ++b) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d", b);
            g(0, "BLOCK"), g(8, "0"), g(2, name), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0), g(3, name);
            for (int i = 0; i < 10; ++i) {
                g(0, "LINE"), layer(i), xyz(10), xyz(11);
            }
            g(0, "CIRCLE"), g(8, "0"), xyz(10), gr(40, 5);
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "ENTITIES");
        // Cycles of 20 entities, two of them texts, until the file is large
        // enough; a dimension (each gets a block drawn for it) every 40th cycle.
        for (long i = 0; std::ftell(f_) < kMinimumBytes; ++i) {
            for (int k = 0; k < 4; ++k) {
                entity("LINE", i), xyz(10), xyz(11);
            }
            for (int k = 0; k < 2; ++k) {
                entity("ARC", i), xyz(10), gr(40, 10), gr(50, 15), gr(51, 270);
            }
            entity("CIRCLE", i), xyz(10), gr(40, 7.5);
            entity("POINT", i), xyz(10);
            entity("ELLIPSE", i), xyz(10), gr(11, 20), gr(21, 5), gr(31, 0), gr(40, 0.5), gr(41, 0), gr(42, 6.283185);
            for (int k = 0; k < 2; ++k) {
                entity("LWPOLYLINE", i), gi(90, 5), gi(70, k);
                for (int v = 0; v < 5; ++v) {
                    xy(10);
                    if (v == 2) gr(42, 0.4);
                }
            }
            entity("POLYLINE", i), gi(66, 1), gr(10, 0), gr(20, 0), gr(30, 0), gi(70, 0);
            for (int v = 0; v < 5; ++v) {
                g(0, "VERTEX"), layer(i), xyz(10);
            }
            g(0, "SEQEND"), layer(i);
            entity("SPLINE", i), gi(70, 8), gi(71, 3), gi(72, 8), gi(73, 4), gi(74, 0);
            for (double knot : {0, 0, 0, 0, 1, 1, 1, 1}) gr(40, knot);
            for (int v = 0; v < 4; ++v) xyz(10);
            entity("SOLID", i), xyz(10), xyz(11), xyz(12), xyz(13);
            entity("HATCH", i), gr(10, 0), gr(20, 0), gr(30, 0), g(2, "SOLID"), gi(70, 1), gi(71, 0), gi(91, 1);
            gi(92, 1), gi(93, 4);
            for (int e = 0; e < 4; ++e) {
                gi(72, 1), xy(10), xy(11);
            }
            gi(97, 0), gi(75, 0), gi(76, 1), gi(98, 0);
            char name[16];
            std::snprintf(name, sizeof name, "B%ld", i % 200);
            entity("INSERT", i), g(2, name), xyz(10), gr(41, 1), gr(42, 1), gr(50, 0);
            if (i % 40 == 0) {
                entity("DIMENSION", i), g(3, "STANDARD"), xyz(10), xyz(13), xyz(14), gr(53, 0), gi(70, 0);
                g(1, "12.5");
            } else {
                entity("LINE", i), xyz(10), xyz(11);
            }
            entity("LINE", i), xyz(10), xyz(11);
            entity("TEXT", i), xyz(10), gr(40, 2.5), g(1, "Sample text of a title block"), g(7, "STANDARD");
            entity("MTEXT", i), xyz(10), gr(40, 2.5), gr(41, 80), gi(71, 1), g(7, "STANDARD");
            g(3, "Multi-line notes that run on for a while before the last chunk, ");
            g(1, "which ends the text\\Pon a second line");
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f_) != 0) std::abort();
    }

    ScratchFolder folder_{"/tmp/dxf_bench_XXXXXX"};
    std::string path_;
    uint64_t size_ = 0;
    long entities_ = 0;
};

const Generated& generated() {
    static Generated file;
    return file;
}

// The floor of any DXF load: every group pair read with fgets, the code
// converted with strtol and the value with strtod or strtol by its code's
// type, nothing kept. Answers the number of pairs.
inline long barePairLoop(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    char code[512], value[4096];
    long pairs = 0;
    double reals = 0;
    long integers = 0;
    while (std::fgets(code, sizeof code, f) && std::fgets(value, sizeof value, f)) {
        const long c = std::strtol(code, nullptr, 10);
        if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 1010 && c <= 1059)) {
            reals += std::strtod(value, nullptr);
        } else if ((c >= 60 && c <= 99) || (c >= 160 && c <= 179) || (c >= 270 && c <= 289) ||
                   (c >= 370 && c <= 389) || (c >= 1060 && c <= 1071)) {
            integers += std::strtol(value, nullptr, 10);
        } else if (c == 0 && std::strncmp(value, "EOF", 3) == 0) {
            ++pairs;
            break;
        }
        ++pairs;
    }
    std::fclose(f);
    return pairs + static_cast<long>(reals != 0) + (integers != 0);
}

}  // namespace
