/*
 * Writes the opening and closing records of a model stream through a Y3DStreamWriter. Each record
 * gets the writer as its observer and is then submitted with tag 0, and the first status other
 * than StatusOk stops the sequence and is returned. The head is the header, the version comment,
 * the file info and, for compressed streams, the toolkit's 'Z' handler. The end is the 'z' handler
 * when compressed, then the handler for opcode 0.
 */
#include "rvx/y3dtk/Y3DStreamLayout.h"

#include "rvx/y3dtk/BOpcodeStructure.h"
#include "rvx/y3dtk/BStreamFileToolkit.h"
#include "rvx/y3dtk/Y3DStreamWriter.h"

namespace {

OpcodeStatus Submit(BBaseOpcodeHandler& handler, Y3DStreamWriter& writer) {
    handler.observer = &writer;
    return handler.submit(0);
}

}  // namespace

OpcodeStatus Y3DWriteStreamHead(Y3DStreamWriter& writer, BStreamFileToolkit& toolkit, bool compressed) {
    TK_Header header;
    TK_Comment version(kY3DVersionComment);
    TK_File_Info info;  // written as it is constructed: option word 0
    BBaseOpcodeHandler* records[] = {&header, &version, &info,
                                     compressed ? toolkit.GetOpcodeHandler('Z') : nullptr};
    for (BBaseOpcodeHandler* record : records) {
        // The null slot left when the stream is not compressed counts as success, so one loop
        // serves both cases.
        OpcodeStatus status = record ? Submit(*record, writer) : StatusOk;
        if (status != StatusOk)
            return status;
    }
    return StatusOk;
}

OpcodeStatus Y3DWriteStreamEnd(Y3DStreamWriter& writer, BStreamFileToolkit& toolkit, bool compressed) {
    if (compressed) {
        OpcodeStatus status = Submit(*toolkit.GetOpcodeHandler('z'), writer);
        if (status != StatusOk)
            return status;
    }
    // The termination record is written in both modes, after 'z' when compressed.
    return Submit(*toolkit.GetOpcodeHandler(0x00), writer);
}
