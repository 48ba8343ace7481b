#pragma once

// Bitonal pages for the fax, CALS and IG4 tests: PBM files in and out, the
// raw strips of a TIFF file, and the outside tools that make and judge them.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/codecs/BitonalPageMaker.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace bitonal {

// A raw (P4) PBM file's page; an empty page when the file is not one.
inline Page parsePbm(const std::vector<uint8_t>& file) {
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < file.size()) {
            if (file[at] == '#') {
                while (at < file.size() && file[at] != '\n')
                    ++at;
            } else if (file[at] == ' ' || file[at] == '\t' || file[at] == '\n' || file[at] == '\r') {
                ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&] {
        skipSpace();
        int32_t value = 0;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9')
            value = value * 10 + (file[at++] - '0');
        return value;
    };
    if (file.size() < 2 || file[0] != 'P' || file[1] != '4')
        return Page();
    at = 2;
    const int32_t width = number();
    const int32_t height = number();
    ++at;
    Page page = blankPage(width, height);
    if (width <= 0 || height <= 0 || file.size() - at < page.bits.size())
        return Page();
    std::memcpy(page.bits.data(), file.data() + at, page.bits.size());
    return page;
}

inline Page readPbm(const std::string& path) { return parsePbm(vextest::readFile(path)); }

inline std::string pbmBytes(const Page& page) {
    std::string file = "P4\n" + std::to_string(page.width) + " " + std::to_string(page.height) + "\n";
    file.append(reinterpret_cast<const char*>(page.bits.data()), page.bits.size());
    return file;
}

inline void writePbm(const std::string& path, const Page& page) { vextest::writeFile(path, pbmBytes(page)); }

// The raw strips of the first directory of a TIFF file (none when it is
// not one).
inline std::vector<std::vector<uint8_t>> tiffStrips(const std::string& path) {
    const std::vector<uint8_t> file = vextest::readFile(path);
    std::vector<std::vector<uint8_t>> strips;
    if (file.size() < 8)
        return strips;
    const bool little = file[0] == 'I';
    auto value = [&](size_t at, int bytes) -> uint32_t {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = at + i < file.size() ? file[at + i] : 0;
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    };
    const size_t ifd = value(4, 4);
    const uint32_t entries = value(ifd, 2);
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        const uint32_t tag = value(entry, 2);
        if (tag != 273 && tag != 279)
            continue;
        const int size = value(entry + 2, 2) == 3 ? 2 : 4;
        const uint32_t count = value(entry + 4, 4);
        const size_t data = count * size <= 4 ? entry + 8 : value(entry + 8, 4);
        std::vector<uint32_t>& list = tag == 273 ? offsets : counts;
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(value(data + i * size, size));
    }
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        if (offsets[i] + static_cast<size_t>(counts[i]) <= file.size())
            strips.emplace_back(file.begin() + offsets[i], file.begin() + offsets[i] + counts[i]);
    }
    return strips;
}

// Runs a tool that must succeed; fails the test with its errors otherwise.
inline bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr) {
    if (!vextest::requireTool(argv[0]))
        return false;
    const vextest::CommandResult result = vextest::run(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    if (output != nullptr)
        *output = result.output;
    return result.exitCode == 0;
}

// Runs a tool whose standard output is a file.
inline bool runToolInto(const std::vector<std::string>& argv, const std::string& path) {
    std::string output;
    if (!runTool(argv, &output))
        return false;
    vextest::writeFile(path, output);
    return true;
}

// PAGE written as a TIFF through pamtotiff and tiffcp with the given
// compression and fill-order arguments and ROWS_PER_STRIP: its strips.
inline std::vector<std::vector<uint8_t>> libtiffStrips(const vextest::ScratchDir& dir, const Page& page,
                                                       const std::vector<std::string>& coding, int32_t rowsPerStrip) {
    const std::string pbm = dir.file("page.pbm");
    const std::string plain = dir.file("plain.tif");
    const std::string coded = dir.file("coded.tif");
    writePbm(pbm, page);
    if (!runToolInto({"pamtotiff", "-miniswhite", pbm}, plain))
        return {};
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), coding.begin(), coding.end());
    argv.insert(argv.end(), {"-r", std::to_string(rowsPerStrip), plain, coded});
    if (!runTool(argv))
        return {};
    return tiffStrips(coded);
}

// The rows of a page, for writers.
class PageRows : public Imra::RowIteratorInterface {
public:
    explicit PageRows(const Page& page) : _page(page) {}
    int32_t getRowBytes() override { return _page.rowBytes(); }
    void getRow(Imra::DataBuffer& row) override {
        std::memcpy(row.getData(), _page.row(_row), static_cast<size_t>(_page.rowBytes()));
    }
    bool next() override { return ++_row < _page.height; }
    int32_t getNumRows() override { return _page.height; }
    int32_t getNumColumns() override { return _page.width; }
    void start() override { _row = 0; }
    void finish() override {}

private:
    const Page& _page;
    int32_t _row = 0;
};

// Every row of a bitonal frame through its row iterator; an empty page when
// it has none. FAILURE, when given, receives what the iterator tells of rows
// it did not read.
inline Page readFrame(Imra::ReadImageFileFrameInterface& frame, std::string* failure = nullptr) {
    const std::unique_ptr<Imra::RowIteratorInterface> rows(frame.createRowIterator());
    if (rows == nullptr)
        return {};
    const int32_t height = rows->getNumRows();
    const int32_t width = rows->getNumColumns();
    if (failure != nullptr)
        *failure = codectest::readFailureOf(*rows);
    if (height <= 0)
        return {};
    Page page = blankPage(width, height);
    Imra::DataBuffer row(page.rowBytes());
    rows->start();
    for (int32_t r = 0; r < height; ++r) {
        rows->getRow(row);
        std::memcpy(page.row(r), row.getData(), static_cast<size_t>(page.rowBytes()));
        rows->next();
    }
    rows->finish();
    if (failure != nullptr)
        *failure = codectest::readFailureOf(*rows);
    return page;
}

// A byte stream in memory that can refuse writes.
class MemoryStream : public Imra::DataStreamInterface {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, bool writable = true)
        : bytes(std::move(bytes)), _writable(writable) {}
    void read(int32_t length, void* buffer, int32_t& count) override {
        const size_t left = bytes.size() - _at;
        count = static_cast<int32_t>(std::min(static_cast<size_t>(length), left));
        if (count > 0)
            std::memcpy(buffer, bytes.data() + _at, static_cast<size_t>(count));
        _at += static_cast<size_t>(count);
        ++reads;
    }
    bool write(int32_t length, const void* data) override {
        if (!_writable)
            return false;
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        return true;
    }
    bool open(int32_t) override { return true; }
    bool rewind() override {
        _at = 0;
        return true;
    }
    void close() override { closed = true; }

    std::vector<uint8_t> bytes;
    bool closed = false;
    int64_t reads = 0;

private:
    bool _writable;
    size_t _at = 0;
};

}  // namespace bitonal
