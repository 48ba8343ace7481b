#pragma once

// A generated drawing of about 35 MB (lines, arcs, lightweight polylines,
// texts, blocks with inserts, dimensions), written once per process into a
// temporary folder and removed at exit. Shared by the DXF benchmarks.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <stdlib.h>

namespace {

class Generated {
public:
    Generated() {
        char folder[] = "/tmp/dxf_bench_XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        folder_ = folder;
        path_ = folder_ + "/large.dxf";
        write();
        size_ = std::filesystem::file_size(path_);
    }
    ~Generated() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }
    uint64_t size() const { return size_; }

private:
    void write() {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) std::abort();
        std::mt19937 random(42);
        std::uniform_real_distribution<double> coordinate(0, 1000);
        auto g = [&](int code, const char* value) { std::fprintf(f, "%d\r\n%s\r\n", code, value); };
        auto gi = [&](int code, long value) { std::fprintf(f, "%d\r\n%ld\r\n", code, value); };
        auto gr = [&](int code, double value) { std::fprintf(f, "%d\r\n%.3f\r\n", code, value); };
        auto xy = [&](int code) {
            gr(code, coordinate(random));
            gr(code + 10, coordinate(random));
        };
        auto layer = [&](int i) {
            char name[16];
            std::snprintf(name, sizeof name, "L%d", i % 10);
            g(8, name);
        };

        g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015");
        g(9, "$EXTMIN"), gr(10, 0), gr(20, 0), gr(30, 0), g(9, "$EXTMAX"), gr(10, 1000), gr(20, 1000), gr(30, 0);
        g(9, "$INSUNITS"), gi(70, 4), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "TABLES");
        g(0, "TABLE"), g(2, "LTYPE"), gi(70, 1);
        g(0, "LTYPE"), g(2, "CONTINUOUS"), gi(70, 0), g(3, "Solid line"), gi(72, 65), gi(73, 0), gr(40, 0);
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "LAYER"), gi(70, 11);
        g(0, "LAYER"), g(2, "0"), gi(70, 0), gi(62, 7), g(6, "CONTINUOUS");
        for (int i = 0; i < 10; ++i) {
            g(0, "LAYER"), layer(i), gi(70, 0), gi(62, i + 1), g(6, "CONTINUOUS");
        }
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "STYLE"), gi(70, 1);
        g(0, "STYLE"), g(2, "STANDARD"), gi(70, 0), gr(40, 0), gr(41, 1), gr(42, 2.5), g(3, "txt");
        g(0, "ENDTAB");
        g(0, "TABLE"), g(2, "DIMSTYLE"), gi(70, 1);
        g(0, "DIMSTYLE"), g(2, "STANDARD"), gi(70, 0), gr(41, 2.5), gr(42, 0.625), gr(44, 1.25), gr(140, 2.5);
        gr(147, 0.625), gi(77, 1), g(6, "ClosedFilled"), g(7, "ClosedFilled");
        g(0, "ENDTAB"), g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "BLOCKS");
        for (int b = 0; b < 200; ++b) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d", b);
            g(0, "BLOCK"), g(8, "0"), g(2, name), gi(70, 0), gr(10, 0), gr(20, 0), gr(30, 0), g(3, name);
            for (int i = 0; i < 10; ++i) {
                g(0, "LINE"), layer(i), xy(10), gr(30, 0), xy(11), gr(31, 0);
            }
            g(0, "CIRCLE"), g(8, "0"), xy(10), gr(30, 0), gr(40, 5);
            g(0, "ENDBLK"), g(8, "0");
        }
        g(0, "ENDSEC");

        g(0, "SECTION"), g(2, "ENTITIES");
        for (int i = 0; i < 100000; ++i) {
            g(0, "LINE"), layer(i), xy(10), gr(30, 0), xy(11), gr(31, 0);
        }
        for (int i = 0; i < 100000; ++i) {
            g(0, "ARC"), layer(i), xy(10), gr(30, 0), gr(40, 10), gr(50, 15), gr(51, 270);
        }
        for (int i = 0; i < 100000; ++i) {
            g(0, "LWPOLYLINE"), layer(i), gi(90, 4), gi(70, 0);
            for (int k = 0; k < 4; ++k) xy(10);
        }
        for (int i = 0; i < 10000; ++i) {
            g(0, "TEXT"), layer(i), xy(10), gr(30, 0), gr(40, 2.5), g(1, "Sample text"), g(7, "STANDARD");
        }
        for (int i = 0; i < 5000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "B%d", i % 200);
            g(0, "INSERT"), layer(i), g(2, name), xy(10), gr(30, 0), gr(41, 1), gr(42, 1), gr(50, 0);
        }
        // Dimensions without a block: the library draws one for each.
        for (int i = 0; i < 2000; ++i) {
            g(0, "DIMENSION"), layer(i), g(3, "STANDARD"), xy(10), gr(30, 0), xy(13), gr(33, 0), xy(14);
            gr(34, 0), gr(53, 0), gi(70, 0), g(1, "12.5");
        }
        g(0, "ENDSEC"), g(0, "EOF");
        if (std::fclose(f) != 0) std::abort();
    }

    std::string folder_;
    std::string path_;
    uint64_t size_ = 0;
};

const Generated& generated() {
    static Generated file;
    return file;
}

}  // namespace
