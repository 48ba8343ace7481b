// Throughput of the text paths that every package descriptor goes through:
// appending to a string, UTF-8 encoding and the XML and UTF-8 filters in
// front of a memory buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "rvxcore/RVXBufferOutputStream.h"
#include "rvxcore/RVXEncodingOutputStream.h"
#include "rvxcore/RVXString.h"

using namespace RVXCore;

namespace {

// Repeats one piece that mixes markup characters, accented and euro characters and a surrogate
// pair, then cuts the result to exactly UNITS code units, so the sample always has the requested
// length.
std::u16string sampleText(size_t units) {
    const std::u16string piece = u"<name attr=\"caf\u00E9 & \u20AC\">\U0001F600 plain text</name>\n";
    std::u16string text;
    while (text.size() < units) text += piece;
    text.resize(units);
    return text;
}

// A fresh string is made on each iteration, so every run times growth from empty; one item is one
// append.
void BM_AppendPieces(benchmark::State& state) {
    const char16_t piece[] = u"abcdefgh";
    for (auto _ : state) {
        RVXString s;
        // Each append adds the eight units of the piece, so a run of range(0) appends builds 8 ×
        // range(0) units.
        for (int64_t i = 0; i < state.range(0); ++i) s.append(piece);
        benchmark::DoNotOptimize(s.chars());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendPieces)->Arg(100)->Arg(10000);

void BM_EncodeUTF8(benchmark::State& state) {
    std::u16string text = sampleText(static_cast<size_t>(state.range(0)));
    // Three bytes per UTF-16 unit bound the output: a lone unit encodes to at most 3 bytes and a
    // surrogate pair (2 units) to 4.
    std::string out(text.size() * 3 + 1, '\0');
    for (auto _ : state) {
        // Lengths are given in bytes, two per UTF-16 unit, here and in the writes at 54.
        size_t n = RVXString::EncodeUTF8(text.data(), text.size() * 2, out.data(), out.size());
        benchmark::DoNotOptimize(n);
    }
    // Throughput counts input bytes, not the UTF-8 bytes written.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_EncodeUTF8)->Arg(1 << 16);

void BM_XMLThenUTF8Filters(benchmark::State& state) {
    std::u16string text = sampleText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        RVXBufferOutputStream* buffer = new RVXBufferOutputStream(16384, 0);
        RVXUTF8EncodingOutputStream utf8(buffer, true);
        // Text written to xml is escaped first and then passed to utf8, which encodes it into
        // buffer.
        RVXXMLEncodingOutputStream xml(&utf8, false, true);
        // Writes go in 40-unit chunks, and the last one is shorter: 65536 units make 1638 full
        // chunks and one of 16 units.
        for (size_t i = 0; i < text.size(); i += 40) xml.write(text.data() + i, std::min<size_t>(40, text.size() - i) * 2);
        benchmark::DoNotOptimize(buffer->bytes());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_XMLThenUTF8Filters)->Arg(1 << 16);

}  // namespace
