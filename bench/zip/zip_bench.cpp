// Writing speed of package archives: about 50 MB of mixed data (XML-like
// text and incompressible JPEG-like bytes) at level 9, with and without a
// password, beside zlib's raw deflate-9 of the same bytes (the encoder the
// entries used to go through). The counter deflated_MB is the entries'
// compressed bytes, headers and encryption excluded.
// Run: build-bench/bench/zip/zip_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "rvxcore/zip/RVXZipFileDescriptor.h"

namespace {

constexpr size_t kEntryBytes = 2u << 20;
constexpr size_t kPieceBytes = 16384;  // the package writer copies resources in pieces of this size

struct Entry {
    std::string name;
    std::string data;
};

// 15 text entries and 10 noise entries of 2 MiB: 50 MiB in all.
const std::vector<Entry>& mixedData() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        uint32_t seed = 7;
        for (int i = 0; i < 25; ++i) {
            Entry e;
            if (i % 5 < 3) {
                e.name = "section_" + std::to_string(i) + "\\descriptor.xml";
                while (e.data.size() < kEntryBytes)
                    e.data += "<rvx:Property name=\"Mass\" category=\"Physical\" value=\"" +
                              std::to_string(e.data.size() * 7919 % 100003) + "\" units=\"kg\"/>\n";
            } else {
                e.name = "section_" + std::to_string(i) + "\\texture.jpg";
                e.data.resize(kEntryBytes);
                for (char& c : e.data) {
                    seed = seed * 1664525u + 1013904223u;
                    c = static_cast<char>(seed >> 24);
                }
            }
            e.data.resize(kEntryBytes);
            out.push_back(std::move(e));
        }
        return out;
    }();
    return entries;
}

int64_t totalBytes() { return static_cast<int64_t>(mixedData().size() * kEntryBytes); }

void BM_PlainDeflate(benchmark::State& state) {
    std::vector<uint8_t> out(kPieceBytes);
    mixedData();  // made once, outside the timing
    uint64_t deflated = 0;
    for (auto _ : state) {
        deflated = 0;
        for (const Entry& e : mixedData()) {
            z_stream s{};
            deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            uLong crc = crc32(0, nullptr, 0);
            for (size_t at = 0; at < e.data.size(); at += kPieceBytes) {
                s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data() + at));
                s.avail_in = static_cast<uInt>(std::min(kPieceBytes, e.data.size() - at));
                crc = crc32(crc, s.next_in, s.avail_in);
                while (s.avail_in > 0) {
                    s.next_out = out.data();
                    s.avail_out = static_cast<uInt>(out.size());
                    deflate(&s, Z_NO_FLUSH);
                    benchmark::DoNotOptimize(out.data());
                }
            }
            int z = Z_OK;
            while (z == Z_OK) {
                s.next_out = out.data();
                s.avail_out = static_cast<uInt>(out.size());
                z = deflate(&s, Z_FINISH);
            }
            benchmark::DoNotOptimize(crc);
            deflated += s.total_out;
            deflateEnd(&s);
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["deflated_MB"] = static_cast<double>(deflated) / 1e6;
}

void writeArchive(const char* path, const RVXCore::RVXString& password) {
    RVXCore::RVXZipFileDescriptor archive(RVXCore::RVXFile(path), 9);
    archive.open();
    for (const Entry& e : mixedData()) {
        std::unique_ptr<RVXCore::RVXZippingOutputStream> stream(archive.zip(e.name.c_str(), password));
        for (size_t at = 0; at < e.data.size(); at += kPieceBytes)
            stream->write(e.data.data() + at, std::min(kPieceBytes, e.data.size() - at));
        stream->close();
    }
    archive.close();
}

// Compressed bytes of the entries of an archive written once to a file: its
// size without the headers, descriptors and directory around them.
double deflatedMegabytes(const RVXCore::RVXString& password) {
    char path[] = "/tmp/zip_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    writeArchive(path, password);
    struct stat st {};
    stat(path, &st);
    unlink(path);
    double bytes = static_cast<double>(st.st_size) - 22;
    for (const Entry& e : mixedData())
        bytes -= 30 + 46 + 2 * static_cast<double>(e.name.size()) + (password.length() == 0 ? 0 : 12 + 16);
    return bytes / 1e6;
}

// The whole writing stack: descriptor, zipping streams, deflate, encryption,
// C library file (to /dev/null, so the disk does not count).
void BM_ZipWriter(benchmark::State& state) {
    const RVXCore::RVXString password(state.range(0) ? u"package password" : u"");
    mixedData();
    for (auto _ : state) writeArchive("/dev/null", password);
    state.SetBytesProcessed(state.iterations() * totalBytes());
    state.counters["deflated_MB"] = deflatedMegabytes(password);
}

}  // namespace

BENCHMARK(BM_PlainDeflate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ZipWriter)->Arg(0)->Arg(1)->ArgName("password")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
