#pragma once

// Writing the group pairs of the generated benchmark drawings into F_: the
// code right-aligned in three places, CR LF line ends, reals with six
// decimals.

#include <cstdio>

namespace {

class DxfGroupWriter {
protected:
    std::FILE* f_ = nullptr;

    void g(int code, const char* value) const { std::fprintf(f_, "%3d\r\n%s\r\n", code, value); }
    void gi(int code, long value) const { std::fprintf(f_, "%3d\r\n%ld\r\n", code, value); }
    void gr(int code, double value) const { std::fprintf(f_, "%3d\r\n%.6f\r\n", code, value); }

    // The HEADER section of an R2000 drawing in millimetres whose extents run
    // from (0, 0) to (WIDTH, HEIGHT).
    void header(double width, double height) const {
        g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015");
        g(9, "$EXTMIN"), gr(10, 0), gr(20, 0), gr(30, 0), g(9, "$EXTMAX"), gr(10, width), gr(20, height), gr(30, 0);
        g(9, "$INSUNITS"), gi(70, 4), g(0, "ENDSEC");
    }
};

}  // namespace
