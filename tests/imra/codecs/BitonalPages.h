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

// Where the values of TAG of the first directory of a classic TIFF lie
// in FILE (SIZE bytes each), and how they are read and written.
struct TiffTagValues {
    std::vector<size_t> at;
    int size = 0;
    bool little = true;

    uint32_t read(const std::vector<uint8_t>& file, size_t position, int bytes) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const uint32_t byte = position + i < file.size() ? file[position + i] : 0;
            v |= little ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
        }
        return v;
    }
    uint32_t value(const std::vector<uint8_t>& file, size_t i) const { return read(file, at[i], size); }
    void set(std::vector<uint8_t>& file, size_t i, uint32_t v) const {
        for (int b = 0; b < size; ++b)
            file[at[i] + (little ? b : size - 1 - b)] = static_cast<uint8_t>(v >> (8 * b));
    }
};

inline TiffTagValues tiffTagValues(const std::vector<uint8_t>& file, uint32_t tag) {
    TiffTagValues values;
    if (file.size() < 8)
        return values;
    values.little = file[0] == 'I';
    const size_t ifd = values.read(file, 4, 4);
    const uint32_t entries = values.read(file, ifd, 2);
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (values.read(file, entry, 2) != tag)
            continue;
        values.size = values.read(file, entry + 2, 2) == 3 ? 2 : 4;
        const uint32_t count = values.read(file, entry + 4, 4);
        const size_t data = count * values.size <= 4 ? entry + 8 : values.read(file, entry + 8, 4);
        for (uint32_t i = 0; i < count && data + (i + 1) * values.size <= file.size(); ++i)
            values.at.push_back(data + i * values.size);
    }
    return values;
}

// The raw strips of the first directory of a TIFF file (none when it is
// not one).
inline std::vector<std::vector<uint8_t>> tiffStrips(const std::string& path) {
    const std::vector<uint8_t> file = vextest::readFile(path);
    const TiffTagValues offsets = tiffTagValues(file, 273);
    const TiffTagValues counts = tiffTagValues(file, 279);
    std::vector<std::vector<uint8_t>> strips;
    for (size_t i = 0; i < offsets.at.size() && i < counts.at.size(); ++i) {
        const size_t offset = offsets.value(file, i);
        const size_t count = counts.value(file, i);
        if (offset + count <= file.size())
            strips.emplace_back(file.begin() + offset, file.begin() + offset + count);
    }
    return strips;
}

// Puts strip or tile INDEX of the TIFF file PATH at OFFSET: the value of
// StripOffsets (273) or TileOffsets (324), as TAG says, is changed.
inline void moveTiffData(const std::string& path, uint32_t tag, size_t index, uint32_t offset) {
    std::vector<uint8_t> file = vextest::readFile(path);
    const TiffTagValues offsets = tiffTagValues(file, tag);
    ASSERT_LT(index, offsets.at.size()) << path;
    offsets.set(file, index, offset);
    vextest::writeFile(path, std::string(file.begin(), file.end()));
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
