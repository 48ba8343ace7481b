// A 50 MB model stream (segments, comments and large float blocks) written
// through the 4096-byte buffer with compression, and read back through the
// stream walker; beside them zlib at level 9 and inflate of the same bytes
// in one call each.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXOutputStream.h"
#include "tests/rvx/y3dtk/support/Y3DStreamWalker.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"
#include "tests/rvx/y3dtk/support/Y3DTestRecords.h"

namespace {

// The opcode under which Install registers the test float-block handler and WriteModel fetches it
// back.
constexpr uint8_t kFloatOpcode = 0x30;
constexpr int kBlocks = 12;
// Twelve blocks of 1 << 20 floats at 4 bytes each make 48 MB, most of the model stream.
constexpr int kFloatsPerBlock = 1 << 20;  // 4 MB each

// Appends to a vector whose capacity is kept between runs.
using y3dtest::VectorOutput;

// Coordinates of a curved surface: smooth, as tessellated geometry is.
const std::vector<float>& Block(int block) {
    // The blocks are built on the first call and kept, so later calls and every benchmark share
    // the same data.
    static std::vector<std::vector<float>> blocks;
    if (blocks.empty()) {
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<float> values(kFloatsPerBlock);
            // Values are written as x, y, z triples. Since 1 << 20 is 3 × 349525 + 1, the last
            // triple holds only x, which is why 639 and 641 check their bounds.
            for (int i = 0; i < kFloatsPerBlock; i += 3) {
                // u repeats every 3000 indices (1000 points) and v rises by 0.01 each time. Adding
                // b to v makes each block a different band of the surface.
                float u = static_cast<float>(i % 3000) * 0.01f, v = static_cast<float>(i / 3000) * 0.01f + b;
                values[i] = std::cos(u) * (10.0f + v);
                if (i + 1 < kFloatsPerBlock)
                    values[i + 1] = std::sin(u) * (10.0f + v);
                if (i + 2 < kFloatsPerBlock)
                    values[i + 2] = v * 2.5f;
            }
            blocks.push_back(std::move(values));
        }
    }
    return blocks[block];
}

void Install(BStreamFileToolkit& toolkit) {
    // Every toolkit that writes or reads float-block records needs this handler, so both
    // WriteModel and the walker benchmark call Install on their own toolkit.
    toolkit.SetOpcodeHandler(kFloatOpcode, new y3dtest::TK_Float_Block(kFloatOpcode));
}

// The whole model stream, compressed or not.
void WriteModel(VectorOutput& output, bool compressed) {
    BStreamFileToolkit toolkit;
    Install(toolkit);
    toolkit.write_flags = 0x1A06;
    Y3DStreamWriter writer(&output, &toolkit);
    writer.open();
    Y3DWriteStreamHead(writer, toolkit, compressed);
    // These handlers belong to the toolkit and are reused for each block. Each block is written as
    // open segment, comment, float block, close.
    auto& open = static_cast<TK_Open_Segment&>(*toolkit.GetOpcodeHandler('('));
    auto& comment = static_cast<TK_Comment&>(*toolkit.GetOpcodeHandler(';'));
    auto& block = static_cast<y3dtest::TK_Float_Block&>(*toolkit.GetOpcodeHandler(kFloatOpcode));
    BBaseOpcodeHandler& close = *toolkit.GetOpcodeHandler(')');
    for (int b = 0; b < kBlocks; ++b) {
        open.AssignSegmentName(("component-" + std::to_string(b)).c_str());
        writer.onHandlerSubmitted(&open, 1000 + b);
        comment.text.Assign("tessellated points");
        writer.onHandlerSubmitted(&comment, 0);
        block.values = Block(b);
        block.count = kFloatsPerBlock;
        writer.onHandlerSubmitted(&block, 0);
        writer.onHandlerSubmitted(&close, 0);
    }
    // The end is written with the same compressed setting as the head, so the stream closes the
    // way it was opened.
    Y3DWriteStreamEnd(writer, toolkit, compressed);
    writer.close();
}

const std::vector<uint8_t>& Plain() {
    static VectorOutput plain;
    // Empty data means the stream has not been written yet, so it is built only once.
    if (plain.data.empty())
        WriteModel(plain, false);
    return plain.data;
}

const std::vector<uint8_t>& Compressed() {
    static VectorOutput compressed;
    if (compressed.data.empty())
        WriteModel(compressed, true);
    return compressed.data;
}

void BM_WriteStreamThroughTheBuffer(benchmark::State& state) {
    VectorOutput output;
    // The capacity is reserved once, and clear at 698 keeps it, so the timed writes do not spend
    // time regrowing the vector.
    output.data.reserve(Plain().size());
    for (auto _ : state) {
        output.data.clear();
        WriteModel(output, true);
    }
    // Bytes are counted as the uncompressed stream size, so the write, zlib, walker and inflate
    // rates compare over the same amount of data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
    // The value comes from the last iteration's output.
    state.counters["compressed_MB"] = static_cast<double>(output.data.size()) / 1e6;
}
// The count is fixed at two runs because each one writes about 50 MB.
BENCHMARK(BM_WriteStreamThroughTheBuffer)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Zlib9OneCall(benchmark::State& state) {
    const std::vector<uint8_t>& plain = Plain();
    std::vector<uint8_t> out(compressBound(plain.size()));
    for (auto _ : state) {
        // compress2 replaces size with the output length, so size is reset to the buffer's
        // capacity before each call.
        uLongf size = out.size();
        compress2(out.data(), &size, plain.data(), plain.size(), 9);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_Zlib9OneCall)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReadStreamThroughTheWalker(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Compressed();
    size_t records = 0;
    for (auto _ : state) {
        // A new toolkit with its handler is made on each iteration, so no reading state is carried
        // from one walk to the next.
        BStreamFileToolkit toolkit;
        Install(toolkit);
        y3dtest::WalkResult walk = y3dtest::WalkBytes(toolkit, stream, {4096});
        // When the walk does not finish, the walker's own message is reported.
        if (!walk.finished)
            state.SkipWithError(walk.message.c_str());
        records = walk.records;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ReadStreamThroughTheWalker)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_InflateOneCall(benchmark::State& state) {
    const std::vector<uint8_t>& stream = Compressed();
    std::vector<uint8_t> out(Plain().size());
    // Only the bytes from head onward go to inflate, and the output buffer has the plain stream's
    // size.
    const size_t head = 38;  // the zlib stream starts after Start_Compression
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(stream.data() + head);
        z.avail_in = static_cast<uInt>(stream.size() - head);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_FINISH);
        // Keeping total_out live stops the call from being optimised away.
        benchmark::DoNotOptimize(z.total_out);
        inflateEnd(&z);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Plain().size()));
}
BENCHMARK(BM_InflateOneCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
