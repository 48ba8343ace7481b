// Writing and reading a stream of one million short lines with a colour
// change every hundred. Writing goes to a file through the default actions,
// beside the floor: an fwrite of the same bytes in record-sized pieces.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/y2d/MemoryActions.h"
#include "y2d/YT_Color.h"
#include "y2d/YT_Polyline.h"

namespace {

constexpr int kLines = 1000000;

void write_lines(YT_Stream& stream, int64_t& records, bool merge = false) {
    stream.merge_drawables = merge;
    stream.set_file_mode(YT_Stream::Write);
    stream.open();
    records = 2;
    for (int i = 0; i < kLines; ++i) {
        if (i % 100 == 0) {
            stream.desired_state.get<YT_Color>() = YT_Color(0xFF000000u | static_cast<uint32_t>(i), 0);
            stream.desired_state.dirty |= YT_Attribute_State::Color_Bit;
            ++records;
        }
        YT_Logical_Point p[2] = {{i % 5000, i % 3000}, {i % 5000 + 10, i % 3000 + 7}};
        YT_Polyline(2, p).write(stream);
        ++records;
    }
    stream.close();
}

std::vector<uint8_t> write_lines(int64_t& records) {
    y2dtest::MemoryFile file;
    file.data.reserve(16u << 20);
    YT_Stream stream;
    y2dtest::use_memory(stream, file);
    write_lines(stream, records);
    return file.data;
}

// A file name in the temporary folder, removed with the object.
struct Temp_Path {
    std::string path;
    Temp_Path() {
        char name[] = "/tmp/y2d_bench_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~Temp_Path() { std::remove(path.c_str()); }
};

void BM_WriteLines(benchmark::State& state) {
    Temp_Path file;
    const std::u16string name(file.path.begin(), file.path.end());
    int64_t records = 0;
    for (auto _ : state) {
        YT_Stream stream;
        stream.set_filename(name.c_str());
        write_lines(stream, records, state.range(0) != 0);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file.path)));
}
// With merging (the painters' setting) each line is held back until the
// next one, which shares no end point with it.
BENCHMARK(BM_WriteLines)->Arg(0)->Arg(1)->ArgName("merge")->Unit(benchmark::kMillisecond);

void BM_ReadLines(benchmark::State& state) {
    int64_t records = 0;
    std::vector<uint8_t> data = write_lines(records);
    for (auto _ : state) {
        y2dtest::MemoryFile file;
        YT_Stream stream;
        YT_Result::Enum r = y2dtest::open_reader(stream, file, data);
        int64_t read = 0;
        while (r == YT_Result::Ok) {
            r = y2dtest::next_record(stream);
            ++read;
        }
        if (r != YT_Result::End_Of_Stream)
            state.SkipWithError("the stream did not read back");
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

// The floor: the same bytes handed to fwrite in the stream's record sizes
// (9 bytes, a line), into a file in the same folder.
void BM_FwriteSameBytes(benchmark::State& state) {
    int64_t records = 0;
    std::vector<uint8_t> data = write_lines(records);
    Temp_Path file;
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "wb");
        for (size_t at = 0; at < data.size(); at += 9)
            std::fwrite(data.data() + at, 1, std::min<size_t>(9, data.size() - at), f);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
