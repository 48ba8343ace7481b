#pragma once

// Helpers of the JPEG and PNG tests: a byte stream in memory, PNG chunks,
// rows held in memory for the writers, reading a frame's rows, netpbm
// images as the outside tools write them, and running a tool that must
// succeed.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "tests/imra/codecs/CodecTestSupport.h"
#include "tests/testlib/TestSupport.h"

namespace rastertest {

// A stream over bytes in memory. Writes append; reads run from the read
// position. FAIL_WRITE_AFTER refuses writes once that many bytes are held
// (-1: never).
class MemoryStream : public Imra::DataStreamInterface {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

    void read(int32_t length, void* buffer, int32_t& count) override {
        const size_t left = bytes.size() - std::min(position, bytes.size());
        const size_t n = std::min(left, static_cast<size_t>(std::max(length, 0)));
        if (n > 0)
            std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        count = static_cast<int32_t>(n);
    }
    bool write(int32_t length, const void* data) override {
        if (failWriteAfter >= 0 && bytes.size() + static_cast<size_t>(length) > static_cast<size_t>(failWriteAfter))
            return false;
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + length);
        return true;
    }
    bool open(int32_t) override { return true; }
    bool rewind() override {
        position = 0;
        ++rewinds;
        return true;
    }
    void close() override { ++closes; }

    std::vector<uint8_t> bytes;
    size_t position = 0;
    int64_t failWriteAfter = -1;
    int32_t closes = 0;
    int32_t rewinds = 0;
};

// A PNG chunk: length, type, data and CRC.
inline std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    const auto put32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    put32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, nullptr, 0), out.data() + 4, static_cast<uInt>(out.size() - 4));
    put32(static_cast<uint32_t>(crc));
    return out;
}

// Rows held in memory, handed to a writer. EXTRA_ROWS more (or fewer, when
// negative) rows than the image holds are claimed by getNumRows.
class VectorRows : public Imra::RowIteratorInterface {
public:
    VectorRows(int32_t rows, int32_t columns, int32_t rowBytes, std::vector<uint8_t> pixels)
        : _rows(rows), _columns(columns), _rowBytes(rowBytes), _pixels(std::move(pixels)) {}

    int32_t getRowBytes() override { return _rowBytes; }
    void getRow(Imra::DataBuffer& row) override {
        const int32_t at = std::min(_current, _rows - 1);
        std::memcpy(row.getData(), _pixels.data() + static_cast<size_t>(at) * _rowBytes,
                    static_cast<size_t>(std::min(_rowBytes, row.getSize())));
        ++rowsRead;
    }
    bool next() override { return ++_current < claimedRows(); }
    int32_t getNumRows() override { return claimedRows(); }
    int32_t getNumColumns() override { return _columns; }
    void start() override { _current = 0; }
    void finish() override { ++finished; }

    int32_t extraRows = 0;
    int32_t rowsRead = 0;
    int32_t finished = 0;

private:
    int32_t claimedRows() const { return _rows + extraRows; }

    int32_t _rows;
    int32_t _columns;
    int32_t _rowBytes;
    int32_t _current = 0;
    std::vector<uint8_t> _pixels;
};

// Every row of FRAME through one row iterator, concatenated; FAILURE, when
// given, receives what the iterator tells of rows it did not read.
inline std::vector<uint8_t> readRows(Imra::ReadImageFileFrameInterface& frame, std::string* failure = nullptr) {
    std::unique_ptr<Imra::RowIteratorInterface> rows(frame.createRowIterator());
    if (rows == nullptr) {
        ADD_FAILURE() << "no row iterator";
        return {};
    }
    Imra::DataBuffer row(rows->getRowBytes());
    std::vector<uint8_t> all;
    rows->start();
    for (int32_t r = 0; r < rows->getNumRows(); ++r) {
        rows->getRow(row);
        all.insert(all.end(), row.getData(), row.getData() + row.getSize());
        rows->next();
    }
    rows->finish();
    if (failure != nullptr)
        *failure = codectest::readFailureOf(*rows);
    return all;
}

// A netpbm image: P4 (as samples 0 black, 1 white), P5, P6 or P7 with one
// byte or two bytes (big-endian) per sample.
struct Pnm {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;  // samples per pixel
    int32_t maxval = 0;
    std::vector<uint32_t> samples;

    uint32_t at(int32_t row, int32_t column, int32_t sample) const {
        return samples[(static_cast<size_t>(row) * width + column) * depth + sample];
    }
};

inline Pnm parsePnm(const std::string& bytes) {
    Pnm image;
    std::istringstream in(bytes);
    std::string magic;
    in >> magic;
    size_t dataStart = 0;
    if (magic == "P7") {
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream field(line);
            std::string key;
            field >> key;
            if (key == "WIDTH")
                field >> image.width;
            else if (key == "HEIGHT")
                field >> image.height;
            else if (key == "DEPTH")
                field >> image.depth;
            else if (key == "MAXVAL")
                field >> image.maxval;
        }
        dataStart = static_cast<size_t>(in.tellg());
    } else if (magic == "P4") {
        image.depth = 1;
        image.maxval = 1;
        in >> image.width >> image.height;
        const size_t start = static_cast<size_t>(in.tellg()) + 1;
        const size_t rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
        if (start + rowBytes * image.height > bytes.size()) {
            ADD_FAILURE() << "short netpbm image";
            return image;
        }
        for (int32_t r = 0; r < image.height; ++r) {
            for (int32_t c = 0; c < image.width; ++c) {
                const auto byte = static_cast<uint8_t>(bytes[start + r * rowBytes + c / 8]);
                image.samples.push_back((byte >> (7 - c % 8) & 1) != 0 ? 0 : 1);
            }
        }
        return image;
    } else {
        image.depth = magic == "P6" ? 3 : 1;
        in >> image.width >> image.height >> image.maxval;
        dataStart = static_cast<size_t>(in.tellg()) + 1;
    }
    const size_t count = static_cast<size_t>(image.width) * image.height * image.depth;
    const size_t bytesPer = image.maxval > 255 ? 2 : 1;
    if (dataStart + count * bytesPer > bytes.size()) {
        ADD_FAILURE() << "short netpbm image";
        return image;
    }
    image.samples.resize(count);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data()) + dataStart;
    for (size_t i = 0; i < count; ++i)
        image.samples[i] = bytesPer == 2 ? (data[2 * i] << 8 | data[2 * i + 1]) : data[i];
    return image;
}

// Runs ARGV, which must succeed; its standard output.
inline std::string tool(const std::vector<std::string>& argv, const std::string& input = std::string()) {
    const vextest::CommandResult result = vextest::run(argv, input);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
    return result.output;
}

}  // namespace rastertest
