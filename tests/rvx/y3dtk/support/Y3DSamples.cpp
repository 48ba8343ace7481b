/*
 * Holds the core sample table and the two drivers that turn a sample into bytes. Y3DSampleStreams
 * builds a static table of structure, compression, key and dictionary rows once, then appends the
 * attribute, geometry and polyhedron families. WriteSample fills and submits each row's records
 * through a Y3DStreamWriter between the stream head and end. RewriteStream instead walks an
 * existing stream and submits each record read to a fresh writer. Both keep only the first failing
 * status through Report and return the bytes written.
 */
#include "tests/rvx/y3dtk/support/Y3DSamples.h"

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BOpcodeTags.h"
#include "rvx/y3dtk/Y3DStreamLayout.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"
#include "rvxcore/RVXBufferOutputStream.h"
#include "tests/rvx/y3dtk/support/Y3DAttributeSamples.h"
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"
#include "tests/rvx/y3dtk/support/Y3DPolyhedronSamples.h"

namespace y3dtest {

namespace {

// Unchecked downcast; the caller must pass the handler the registry gives for an opcode of type T.
template <class T>
T& As(BBaseOpcodeHandler& handler) {
    return static_cast<T&>(handler);
}

// Replaces any other write flags with tagging alone.
void Tagging(BStreamFileToolkit& toolkit) { toolkit.write_flags = kWriteFlagTagging; }

void Name(BBaseOpcodeHandler& handler, const char* name) { As<TK_Named_Segment>(handler).AssignSegmentName(name); }

}  // namespace

void AddSampleKeys(BStreamFileToolkit& toolkit) {
    KeyTranslator& keys = toolkit.key_translator;
    keys.AddKey(0, 100);
    keys.AddKey(2, 102);
    keys.AddKey(3, 103);
    keys.AddVariant(100, 0, 40, 8);
    keys.AddVariant(100, 5, 90, 3);
    // Entity(100) is dereferenced directly, so it relies on key 100 having been added above.
    EntityRecord* record = keys.Entity(100);
    record->flags = 1;
    for (int i = 0; i < 6; ++i)
        record->bounds[i] = static_cast<float>(i) * 1.5f;
    keys.Entity(103)->flags = 2;
    toolkit.RecordPause(11);
    toolkit.RecordPause(22);
}

// Rows are grouped by record family.
const std::vector<SampleStream>& Y3DSampleStreams() {
    // Built on the first call; its rows are copied into the combined table below.
    static const std::vector<SampleStream> samples = {
        // Stream layout and structure.
        {"segments",
         {{'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "model"); }},
          {'s', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_Reopen_Segment>(h).segment = 7; }},
          {'<', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "?Include Library/part"); }},
          {'{', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "?Style Library/_rvxy3d_PublishedEdges"); }},
          {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, ""); }},
          {')'},
          {')'}}},
        {"tagged_segments",
         {{'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "component"); }, 5},
          {'<', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "?Include Library/part"); }, 9},
          {')'},
          {'{', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "?Style Library/edges"); }, 5}},
         Tagging},
        {"comments",
         {{';', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_Comment>(h).text.Assign("plain"); }},
          {';', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_Comment>(h).text.Assign("ends with a newline\n"); }},
          {';'}}},
        {"file_info", {{'I', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_File_Info>(h).flags = 0x1A06; }}}},
        {"pauses", {{0x01}, {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "a"); }}, {')'}, {0x01}}},
        {"renumber",
         {{'K', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_Renumber>(h).key = 42; }},
          {'k', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { As<TK_Renumber>(h).key = -3; }}}},
        {"streaming_mode", {{','}}},

        // Compression.
        {"compressed_section",
         {{'Z'}, {'(', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) { Name(h, "inside"); }}, {')'}, {'z'}}},

        // Keys, tags and dictionary.
        {"tags", {{'q'}, {'q'}}},
        {"repeat_object",
         {{'&', [](BBaseOpcodeHandler& h, BStreamFileToolkit&) {
               TK_Instance& instance = As<TK_Instance>(h);
               instance.first_index = 3;
               instance.first_variant = 1;
               instance.second_index = 4;
               instance.second_variant = -1;
               instance.options = 2;
               // Entries with i % 4 == 3 are 0, except entry 15, which is 1; the rest are 0.5 * i,
               // so entry 5 is 2.5.
               for (int i = 0; i < 16; ++i)
                   instance.matrix[i] = i % 4 == 3 ? (i == 15 ? 1.0f : 0.0f) : 0.5f * static_cast<float>(i);
           }}}},
        {"dictionary", {{0x01}, {'D'}}, AddSampleKeys},
        {"dictionary_format_1",
         {{'D'}},
         [](BStreamFileToolkit& toolkit) {
             // Same keys as the dictionary row, written with dictionary format 1 in place of the
             // toolkit's default.
             AddSampleKeys(toolkit);
             toolkit.dictionary_format = 1;
         }},
        {"dictionary_format_0",
         {{'D'}},
         [](BStreamFileToolkit& toolkit) {
             AddSampleKeys(toolkit);
             toolkit.dictionary_format = 0;
         }},
    };
    // Families whose samples live beside their own helpers.
    static const std::vector<SampleStream> all = [] {
        // Core rows come first, then the attribute, geometry and polyhedron families in that
        // order; each family function runs once, when this static is initialised.
        std::vector<SampleStream> v = samples;
        for (const std::vector<SampleStream>& family :
             {AttributeSampleStreams(), GeometrySampleStreams(), PolyhedronSampleStreams()})
            for (const SampleStream& sample : family)
                v.push_back(sample);
        return v;
    }();
    return all;
}

namespace {

// Keeps only the first failure and the toolkit's error text at that moment; the status is returned
// unchanged either way.
OpcodeStatus Report(Written& written, BStreamFileToolkit& toolkit, OpcodeStatus status) {
    if (status != StatusOk && written.status == StatusOk) {
        written.status = status;
        written.message = toolkit.LastError();
    }
    return status;
}

}  // namespace

Written WriteSample(const SampleStream& sample, size_t buffer_size, bool compressed) {
    Written written;
    BStreamFileToolkit toolkit;
    // Prepared before the writer exists, so flags, version and keys are already in place when the
    // head is written.
    if (sample.prepare)
        sample.prepare(toolkit);
    RVXCore::RVXBufferOutputStream output(4096, 0);
    {
        // Scoped so the writer is closed and destroyed before the output is copied out.
        Y3DStreamWriter writer(&output, &toolkit, static_cast<int32_t>(buffer_size));
        Report(written, toolkit, writer.open());
        Report(written, toolkit, Y3DWriteStreamHead(writer, toolkit, compressed));
        for (const SampleRecord& record : sample.records) {
            // The registry gives one handler per opcode, so a record without a fill submits
            // whatever state that handler already holds.
            BBaseOpcodeHandler& handler = *toolkit.GetOpcodeHandler(record.opcode);
            if (record.fill)
                record.fill(handler, toolkit);
            // The handler reports its submission to the writer, which is set as its observer here.
            handler.observer = &writer;
            Report(written, toolkit, handler.submit(record.tag));
        }
        Report(written, toolkit, Y3DWriteStreamEnd(writer, toolkit, compressed));
        writer.close();
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(output.data());
    written.bytes.assign(bytes, bytes + output.bytes());
    return written;
}

Written RewriteStream(const std::vector<uint8_t>& stream, const SampleStream& sample,
                      const std::vector<size_t>& pieces, WalkResult* walk) {
    Written written;
    // READER is never prepared and only reads; TOOLKIT takes the sample's preparation, so the
    // rewrite uses the flags, version and keys of the original write.
    BStreamFileToolkit reader, toolkit;
    if (sample.prepare)
        sample.prepare(toolkit);
    RVXCore::RVXBufferOutputStream output(4096, 0);
    {
        // No buffer size is passed here, unlike in WriteSample.
        Y3DStreamWriter writer(&output, &toolkit);
        writer.open();
        WalkResult result = WalkBytes(reader, stream, pieces, [&](BBaseOpcodeHandler& record, OpcodeStatus) {
            // Each record read is rewound and handed to the writer with tag 0; the walker's status
            // for it is ignored.
            record.Rewind();
            Report(written, toolkit, writer.onHandlerSubmitted(&record, 0));
        });
        // The walk result is handed back only when a place for it is given.
        if (walk)
            *walk = result;
        writer.close();
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(output.data());
    written.bytes.assign(bytes, bytes + output.bytes());
    return written;
}

}  // namespace y3dtest
