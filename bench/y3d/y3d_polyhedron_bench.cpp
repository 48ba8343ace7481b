// A million points with normals and texture parameters written as one mesh
// record through the compressing stream writer (8-bit points and
// parameters, 12-bit polar normals), and read back through the stream
// walker; beside them zlib at level 9 and inflate of the same raw floats.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <vector>

#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/TK_Mesh.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// The grid is 1000 x 1000, giving 1,000,000 points in one mesh.
constexpr int32_t kSide = 1000;  // a 1000 x 1000 grid
constexpr int32_t kPoints = kSide * kSide;

using y3dtest::VectorOutput;

// A torus patch: points, unit normals and texture coordinates.
struct Surface {
    // raw holds all points, then all normals, then all parameters: 9 floats per point, 9,000,000
    // floats, 36,000,000 bytes.
    std::vector<float> points, normals, parameters, raw;
    Surface() {
        for (int32_t i = 0; i < kSide; ++i) {
            for (int32_t j = 0; j < kSide; ++j) {
                // Steps of 0.0062 give 999 * 0.0062 ≈ 6.19, just under 2π ≈ 6.28. Both angles
                // therefore cover almost a full turn without repeating the first row or column.
                float u = float(i) * 0.0062f, v = float(j) * 0.0062f;
                // The normal has unit length because cos²v(cos²u + sin²u) + sin²v = 1. The torus
                // around it has radii 20 and 5.
                float nx = std::cos(u) * std::cos(v), ny = std::sin(u) * std::cos(v), nz = std::sin(v);
                points.insert(points.end(), {(20 + 5 * std::cos(v)) * std::cos(u), (20 + 5 * std::cos(v)) * std::sin(u),
                                             5 * nz});
                normals.insert(normals.end(), {nx, ny, nz});
                // Only two texture coordinates vary, 0 to 0.999. The third is always 0.
                parameters.insert(parameters.end(), {float(i) / kSide, float(j) / kSide, 0.0f});
            }
        }
        raw = points;
        raw.insert(raw.end(), normals.begin(), normals.end());
        raw.insert(raw.end(), parameters.begin(), parameters.end());
    }
};

const Surface& surface() {
    // The surface is built once per process and shared by every benchmark.
    static const Surface s;
    return s;
}

void fill(TK_Mesh& m) {
    const Surface& s = surface();
    m.rows = m.columns = kSide;
    m.options = kPolyOptQuantizedPoints | kPolyOptSections;
    m.AssignPoints(kPoints, s.points.data());
    m.AssignVertexNormals(s.normals.data());
    m.AssignVertexParameters(s.parameters.data());
}

void settings(BStreamFileToolkit& tk) {
    tk.point_bits = 24;      // 8 bits per coordinate
    tk.parameter_bits = 24;  // 8 bits per texture coordinate
    tk.normal_bits = 24;     // 12 bits per polar angle
}

std::vector<uint8_t> write_stream(benchmark::State* state) {
    BStreamFileToolkit tk;
    settings(tk);
    VectorOutput out;
    // Reserving 16 MiB keeps vector regrowth out of most of the timed writes.
    out.data.reserve(16 << 20);
    Y3DStreamWriter writer(&out, &tk);
    writer.open();
    Y3DWriteStreamHead(writer, tk, true);
    // The mesh handler is fetched from the toolkit for opcode 'M'. The writer must be opened and
    // the stream head written before the mesh is submitted, and the stream end must come before
    // close.
    TK_Mesh& mesh = static_cast<TK_Mesh&>(*tk.GetOpcodeHandler('M'));
    // Copying the million points into the mesh is left out of the timing. A null state, as used by
    // BM_PolyhedronRead, skips the pausing.
    if (state)
        state->PauseTiming();
    fill(mesh);
    if (state)
        state->ResumeTiming();
    // The writer is attached as observer before submit, so the mesh record goes out through it.
    mesh.observer = &writer;
    mesh.submit(0);
    Y3DWriteStreamEnd(writer, tk, true);
    writer.close();
    return std::move(out.data);
}

void BM_PolyhedronWrite(benchmark::State& state) {
    // The surface is built before the loop, so its construction is not timed.
    surface();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> stream = write_stream(&state);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["stream_bytes"] = double(bytes);
    state.counters["raw_bytes"] = double(surface().raw.size() * 4);
    // With kIsIterationInvariantRate, the counter is 1,000,000 points times iterations, divided by
    // elapsed time.
    state.counters["points_per_s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PolyhedronWrite)->Unit(benchmark::kMillisecond);

void BM_RawFloatsDeflate9(benchmark::State& state) {
    const std::vector<float>& raw = surface().raw;
    uLong size = uLong(raw.size() * 4);
    std::vector<uint8_t> out(compressBound(size));
    uLongf length = 0;
    for (auto _ : state) {
        // length is reset each pass because compress2 overwrites it with the compressed length.
        // The last value is reported.
        length = uLongf(out.size());
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(raw.data()), size, 9);
    }
    state.counters["deflated_bytes"] = double(length);
    state.counters["points_per_s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawFloatsDeflate9)->Unit(benchmark::kMillisecond);

void BM_PolyhedronRead(benchmark::State& state) {
    // The stream is written once, untimed, before reading.
    const std::vector<uint8_t> stream = write_stream(nullptr);
    for (auto _ : state) {
        BStreamFileToolkit tk;
        // Each pass walks the bytes in 4096-byte pieces with a fresh toolkit. The error path fires
        // both on a bad status and on a walk that does not reach the end.
        y3dtest::WalkResult walk = y3dtest::WalkBytes(tk, stream, {4096});
        if (walk.status != StatusOk || !walk.finished)
            state.SkipWithError(walk.message.c_str());
    }
    state.counters["points_per_s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PolyhedronRead)->Unit(benchmark::kMillisecond);

void BM_RawFloatsInflate(benchmark::State& state) {
    const std::vector<float>& raw = surface().raw;
    uLong size = uLong(raw.size() * 4);
    std::vector<uint8_t> packed(compressBound(size));
    uLongf length = uLongf(packed.size());
    // Deflating happens once, outside the loop, so only inflate is timed.
    compress2(packed.data(), &length, reinterpret_cast<const Bytef*>(raw.data()), size, 9);
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        // n is reset every pass because uncompress overwrites it with the inflated size.
        uLongf n = size;
        uncompress(out.data(), &n, packed.data(), length);
    }
    state.counters["points_per_s"] = benchmark::Counter(double(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawFloatsInflate)->Unit(benchmark::kMillisecond);

}  // namespace
