#pragma once

// Judging a published package: the sections python's zipfile finds, the
// entries it extracts, and what the project's own reader reads from a Y2D
// stream.

#include <string>
#include <vector>

namespace publishtest {

struct Section {
    std::string title;
    std::string plotOrder;
    std::string paper;  // width "x" height as the descriptor writes them
    std::string mimes;  // sorted, comma-separated
};

struct Entry {
    std::string kind;  // xml, y2d or jpg
    std::string path;  // extracted copy
};

struct Census {
    std::vector<Section> sections;
    std::vector<Entry> entries;
};

// Reads PACKAGE with python's zipfile, extracting entries into FOLDER.
Census TakeCensus(const std::string& package, const std::string& folder);

// Judges every entry: unzip -t passes, each XML entry passes xmllint with
// nothing on stderr, each thumbnail is a JPEG that ImageMagick reads and each
// Y2D stream reads back from units "mm" and a view to its end record.
void JudgePackage(const std::string& package, const Census& census);

// The records of a Y2D file as the project's reader reads them: the class
// code of each, up to and including the end record. UNITS receives the
// units name and TRANSLATION the units' translation when a units record is read.
struct Y2DRead {
    bool ok = false;
    std::string failure;
    std::vector<int> classes;
    std::string units;
    double translation[2] = {0, 0};
    int32_t view[4] = {0, 0, 0, 0};
};
Y2DRead ReadY2D(const std::string& path);

}  // namespace publishtest
