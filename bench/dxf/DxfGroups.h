#pragma once

// Writing the group pairs of the generated benchmark drawings into F_: the
// code right-aligned in three places, CR LF line ends, reals with six
// decimals.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <stdlib.h>

namespace {

// A folder made from PATTERN (its name ending in XXXXXX) for the life of the
// object, removed at its end with what it holds.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string pattern) : path_(std::move(pattern)) {
        if (!mkdtemp(path_.data())) std::abort();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Where a benchmark writes its drawings: the folder DXF_BENCH_SHEETS names,
// where they are kept (to run them through callgrind), else a scratch
// folder made from PATTERN, removed at the object's end.
class SheetFolder {
public:
    explicit SheetFolder(const char* pattern) {
        if (const char* kept = std::getenv("DXF_BENCH_SHEETS"); kept && *kept) {
            path_ = kept;
        } else {
            scratch_ = std::make_unique<ScratchFolder>(pattern);
            path_ = scratch_->path();
        }
    }
    const std::string& path() const { return path_; }

private:
    std::unique_ptr<ScratchFolder> scratch_;
    std::string path_;
};

class DxfGroupWriter {
protected:
    std::FILE* f_ = nullptr;

    void g(int code, const char* value) const { std::fprintf(f_, "%3d\r\n%s\r\n", code, value); }
    void gi(int code, long value) const { std::fprintf(f_, "%3d\r\n%ld\r\n", code, value); }
    void gr(int code, double value) const { std::fprintf(f_, "%3d\r\n%.6f\r\n", code, value); }

    // The HEADER section of an R2000 drawing in millimetres whose extents run
    // from (0, 0) to (WIDTH, HEIGHT), its values in CODE_PAGE when one is
    // named ("ANSI_1255").
    void header(double width, double height, const char* codePage = nullptr) const {
        g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015");
        if (codePage) g(9, "$DWGCODEPAGE"), g(3, codePage);
        g(9, "$EXTMIN"), gr(10, 0), gr(20, 0), gr(30, 0), g(9, "$EXTMAX"), gr(10, width), gr(20, height), gr(30, 0);
        g(9, "$INSUNITS"), gi(70, 4), g(0, "ENDSEC");
    }

    // The records every generated drawing's tables hold: the solid line
    // type, the layer NAME of colour 7 drawn solid, the text style and the
    // dimension style STANDARD; whole tables of them.
    void tableStart(const char* name, long count) const { g(0, "TABLE"), g(2, name), gi(70, count); }
    void continuousLtype() const {
        g(0, "LTYPE"), g(2, "CONTINUOUS"), gi(70, 0), g(3, "Solid line"), gi(72, 65), gi(73, 0), gr(40, 0);
    }
    void continuousLtypeTable() const {
        tableStart("LTYPE", 1);
        continuousLtype();
        g(0, "ENDTAB");
    }
    void plainLayer(const char* name) const {
        g(0, "LAYER"), g(2, name), gi(70, 0), gi(62, 7), g(6, "CONTINUOUS");
    }
    // The TABLES section of a drawing that needs only the solid line type
    // and layer 0.
    void layerZeroTables() const {
        g(0, "SECTION"), g(2, "TABLES");
        continuousLtypeTable();
        tableStart("LAYER", 1);
        plainLayer("0");
        g(0, "ENDTAB"), g(0, "ENDSEC");
    }
    void standardStyleTable() const {
        tableStart("STYLE", 1);
        g(0, "STYLE"), g(2, "STANDARD"), gi(70, 0), gr(40, 0), gr(41, 1), gr(42, 2.5), g(3, "txt");
        g(0, "ENDTAB");
    }
    // Opens the DIMSTYLE table with STANDARD, whose further groups follow.
    void standardDimstyleTableStart() const {
        tableStart("DIMSTYLE", 1);
        g(0, "DIMSTYLE"), g(2, "STANDARD"), gi(70, 0), gr(41, 2.5), gr(42, 0.625), gr(44, 1.25), gr(140, 2.5);
    }
    // Opens the TABLES section of a drawing of dimensions: the solid line
    // type, the plain layers LAYERS, the text style STANDARD and the DIMSTYLE
    // table up to STANDARD's further groups, which follow.
    void dimensionTablesStart(std::initializer_list<const char*> layers) const {
        g(0, "SECTION"), g(2, "TABLES");
        continuousLtypeTable();
        tableStart("LAYER", static_cast<long>(layers.size()));
        for (const char* name : layers) plainLayer(name);
        g(0, "ENDTAB");
        standardStyleTable();
        standardDimstyleTableStart();
    }
};

}  // namespace
