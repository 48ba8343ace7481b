#pragma once

// Helpers of the DXF tests: DXF text from group lists, loading text into a
// drawing, and walking what a drawing holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "addin/dxf/DxfLibrary.h"
#include "addin/dxf/DxfPainter.h"
#include "tests/testlib/TestSupport.h"

namespace dxftest {

// Groups as "code", "value", "code", "value"... joined with LINE_END.
inline std::string dxfText(const std::vector<std::string>& groups, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (const std::string& line : groups) text += line + lineEnd;
    return text;
}

// A drawing that is destroyed with the object.
class Drawing {
public:
    Drawing() : handle_(dxf_drawing_create()) {}
    ~Drawing() { dxf_drawing_destroy(handle_); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    dxf_drawing get() const { return handle_; }
    dxf_drawing_data* data() const { return dxf_drawing_pin(handle_); }

private:
    dxf_drawing handle_;
};

// Adds an empty block named NAME; its key, 0 when the drawing refuses it.
inline int32_t addBlock(const Drawing& drawing, const std::string& name) {
    dxf_block_record b{};
    std::snprintf(b.name, sizeof b.name, "%s", name.c_str());
    return dxf_block_add(drawing.get(), &b);
}

// Writes TEXT to a scratch file and loads it; the load's result.
inline int loadText(const Drawing& drawing, const std::string& text) {
    vextest::ScratchDir dir;
    const std::string path = dir.file("in.dxf");
    vextest::writeFile(path, text);
    return dxf_drawing_load(drawing.get(), 0, path.c_str());
}

struct Entity {
    dxf_entity_header header;
    dxf_entity_record record;
};

// The entities of the main list (BLOCK null) or of a block, in order.
inline std::vector<Entity> entities(const Drawing& drawing, const char* block = nullptr) {
    std::vector<Entity> out;
    Entity e{};
    uint32_t flags = DXF_FIRST;
    while (dxf_entity_get(drawing.get(), block, &e.header, &e.record, flags) != 0) {
        out.push_back(e);
        flags = DXF_NEXT;
    }
    return out;
}

// Entity counts by keyword.
inline std::map<std::string, int> kindCounts(const Drawing& drawing, const char* block = nullptr) {
    std::map<std::string, int> counts;
    for (const Entity& e : entities(drawing, block)) counts[dxf_kind_keyword(e.header.kind)] += 1;
    return counts;
}

// Names of a table's records (or of the blocks for type 0), in order.
inline std::vector<std::string> names(const Drawing& drawing, uint32_t type) {
    std::vector<std::string> out;
    if (type == 0) {
        dxf_block_record block{};
        for (uint32_t f = DXF_FIRST; dxf_block_get(drawing.get(), f, &block) != 0; f = DXF_NEXT) {
            out.push_back(block.name);
        }
        return out;
    }
    dxf_table_record_buffer record{};
    for (uint32_t f = DXF_FIRST; dxf_table_find(drawing.get(), type, f, &record) != 0; f = DXF_NEXT) {
        out.push_back(record.head.name);
    }
    return out;
}

// Pairs of a DXF text, split at CR LF.
inline std::vector<std::pair<std::string, std::string>> groupsOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) pairs.emplace_back(lines[i], lines[i + 1]);
    return pairs;
}

// A paint target that counts what it is given to draw.
class CountingTarget : public dxf_paint_target {
public:
    size_t drawn = 0;
    void colour(uint8_t, uint8_t, uint8_t) override {}
    void fill(bool) override {}
    void line_weight(int32_t) override {}
    void line_pattern(int32_t) override {}
    void polyline(const dxf_logical_point*, size_t) override { ++drawn; }
    void polygon(const dxf_logical_point*, size_t) override { ++drawn; }
    void contour(const dxf_logical_point*, const int32_t*, size_t) override { ++drawn; }
    void ellipse(bool, dxf_logical_point, int32_t, int32_t, uint16_t, uint16_t, uint16_t) override { ++drawn; }
    void text(dxf_logical_point, const std::u16string&) override { ++drawn; }
};

// What ezdxf draws of each of PATHS (read by its recovering load), by path:
// the lines tests/data/dxf/ezdxf_drawn.py prints after each path.
inline std::map<std::string, std::string> ezdxfDrawn(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {vextest::dataPath("dxf/ezdxf_drawn.py")};
    args.insert(args.end(), paths.begin(), paths.end());
    const vextest::CommandResult read = vextest::runEzdxf(args);
    EXPECT_EQ(read.exitCode, 0) << "ezdxf failed (python3-ezdxf is installed by scripts/install-deps): "
                                << read.errors;
    std::map<std::string, std::string> drawn;
    std::string current;
    size_t start = 0;
    while (start < read.output.size()) {
        size_t end = read.output.find('\n', start);
        if (end == std::string::npos) end = read.output.size();
        const std::string line = read.output.substr(start, end - start);
        if (std::find(paths.begin(), paths.end(), line) != paths.end()) {
            current = line;
        } else {
            drawn[current] += line + "\n";
        }
        start = end + 1;
    }
    return drawn;
}

}  // namespace dxftest
