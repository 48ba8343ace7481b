// Segments through the publisher model: N named segments, each with a
// small shell and a property, written through the model's stream; beside it
// the same records submitted straight to the toolkit's stream writer. Then
// the closed model published as a package (acceptPublisher and writeOutput)
// at 10^4 and 10^5 objects, to show that publishing grows linearly.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "rvx/publisher/impl/RVXPackagePublisher.h"
#include "rvx/publisher/model/Model.h"
#include "rvx/y3dtk/BOpcodeShell.h"
#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeUserData.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXTempFile.h"

namespace {

using namespace RVXToolkit;
using RVXCore::RVXString;

// The four corners of a tetrahedron (the origin and the three unit points), x y z each; kFaces
// lists its four triangles, each as a count of 3 and then three point indices, 16 ints in all.
const float kPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
const int32_t kFaces[] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};

void FillShell(TK_Shell& shell, int i)
{
    float points[12];
    // Every coordinate is shifted by i % 100, so shells repeat in 100 positions; segment 250 gets
    // its corners offset by 50.
    for (int k = 0; k < 12; ++k) points[k] = kPoints[k] + float(i % 100);
    shell.AssignPoints(4, points);
    shell.AssignFaceList(16, kFaces);
}

// The model of N segments under a named root: named, each a published
// object with a property, or unnamed, to show the stream alone.
std::unique_ptr<RVXModel> BuildModel(int segments, bool named = true)
{
    std::unique_ptr<RVXModel> model(new RVXModel(u"bench", u"provider", u"object"));
    model->open(1, 0, nullptr, true, true, true);
    RVXSegment root = model->openSegment();
    root.open(RVXString(u"root"), false);
    for (int i = 0; i < segments; ++i) {
        RVXSegment segment = root.openSegment();
        // Named segments are called part-0, part-1 and so on; unnamed ones get no name and, below,
        // no property.
        if (named)
            segment.open(RVXString(("part-" + std::to_string(i)).c_str()), false);
        else
            segment.open(nullptr, false);
        TK_Shell* shell = segment.getShellHandler(false, false);
        FillShell(*shell, i);
        // The shell is submitted while the segment is open, before its property is added and
        // before the segment is closed.
        RVXSubmitHandler(*shell, 0, "bench");
        if (named) {
            RVXProperty property(u"index", RVXString(std::to_string(i).c_str()), u"bench", RVXString(), RVXString());
            segment.addProperty(&property);
        }
        // Each segment is closed before the next is opened, so all of them sit side by side under
        // the root.
        segment.close();
    }
    root.close();
    // The model is closed before it is returned; BM_PublishPackage publishes it as it stands.
    model->close();
    return model;
}

void BM_ModelStream(benchmark::State& state)
{
    // The returned model is a temporary, so its destruction is timed along with building it.
    for (auto _ : state) benchmark::DoNotOptimize(BuildModel(int(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelStream)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ModelStreamUnnamed(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(BuildModel(int(state.range(0)), false));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelStreamUnnamed)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same records straight to the stream writer: no model, no segments,
// no published objects.
void BM_ToolkitStream(benchmark::State& state)
{
    const int segments = int(state.range(0));
    for (auto _ : state) {
        // Each iteration writes into a new temporary file with its own toolkit and writer.
        std::unique_ptr<RVXCore::RVXTempFile> file(RVXCore::RVXTempFile::Create(u"bench_y3d_", true));
        BStreamFileToolkit toolkit;
        Y3DStreamWriter writer(file->getOutputStream(), &toolkit);
        writer.open();
        // Write flags and normal bits are set after the writer is opened and before the stream
        // head is written, using the model's own write flags.
        toolkit.write_flags = RVXModel::kWriteFlags;
        toolkit.normal_bits = 24;
        Y3DWriteStreamHead(writer, toolkit, true);
        auto& open = static_cast<TK_Open_Segment&>(*toolkit.GetOpcodeHandler('('));
        auto& style = static_cast<TK_Referenced_Segment&>(*toolkit.GetOpcodeHandler('{'));
        auto& options = static_cast<TK_User_Options&>(*toolkit.GetOpcodeHandler('U'));
        auto& shell = static_cast<TK_Shell&>(*toolkit.GetOpcodeHandler('S'));
        BBaseOpcodeHandler& close = *toolkit.GetOpcodeHandler(')');
        // All five handlers get the writer as their observer before anything is submitted.
        for (BBaseOpcodeHandler* h : {static_cast<BBaseOpcodeHandler*>(&open), static_cast<BBaseOpcodeHandler*>(&style),
                                      static_cast<BBaseOpcodeHandler*>(&options), static_cast<BBaseOpcodeHandler*>(&shell),
                                      &close})
            h->observer = &writer;
        // An empty segment named for the published-edges style comes first, then segment 1 as the
        // root, tagged with the node option.
        open.AssignSegmentName(RVXSegment::kPublishedEdgesStyle);
        open.submit(0);
        close.submit(0);
        open.AssignSegmentName("1");
        open.submit(1);
        options.AssignOptionText("node");
        options.submit(0);
        for (int i = 0; i < segments; ++i) {
            // Segments are numbered from 2, since 1 is the root: i = 0 opens "2" and submits with
            // 2.
            open.AssignSegmentName(std::to_string(i + 2).c_str());
            open.submit(i + 2);
            options.AssignOptionText("node");
            options.submit(0);
            // Suboptions are chosen again for each shell before its points and faces are filled
            // in.
            shell.ChooseWriteSuboptions(toolkit, false, true);
            shell.optimise = true;
            FillShell(shell, i);
            shell.submit(0);
            close.submit(0);
        }
        // This close ends the root segment 1 that was opened before the loop.
        close.submit(0);
        Y3DWriteStreamEnd(writer, toolkit, true);
        writer.close();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToolkitStream)->Arg(100000)->Unit(benchmark::kMillisecond);

// acceptPublisher and writeOutput of a model built once per size.
void BM_PublishPackage(benchmark::State& state)
{
    // The model is built once per size, outside the loop, so only acceptPublisher and writeOutput
    // are timed.
    std::unique_ptr<RVXModel> model = BuildModel(int(state.range(0)));
    // The process id keeps concurrent runs from sharing one file.
    const std::string path = "/tmp/publisher_bench_" + std::to_string(getpid()) + ".rvx";
    for (auto _ : state) {
        // The package from the previous iteration is removed first, so every iteration writes a
        // new file.
        unlink(path.c_str());
        RVXPackagePublisher publisher(RVXCore::RVXFile(path.c_str()), RVXString(), u"a", u"b", u"c", u"d", u"e");
        model->acceptPublisher(publisher);
        publisher.writeOutput();
    }
    unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PublishPackage)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
