/*
 * Implements RecordIO's two field forms that are not templates: a range-checked 4-byte count and a
 * name behind a one-byte length. When writing, both refuse values their field cannot carry, with a
 * message naming the record's opcode. The name keeps its place in the handler's progress, so a
 * call repeated after a stalled byte transfer does not move the length again.
 */
#include "rvx/y3dtk/BRecordSteps.h"

#include <cstdio>

#include "rvx/y3dtk/BOpcodeTable.h"

OpcodeStatus RecordIO::count(int32_t& count, int32_t limit, const char* what) {
    if (writing() && (count < 0 || count > limit)) {
        char message[160];
        std::snprintf(message, sizeof message, "%s: %s %d cannot be written (0 to %d)",
                      Y3DOpcodeName(handler_.opcode), what, count, limit);
        return fail(message);
    }
    OpcodeStatus status = value(count);
    // Reading checks the value after it arrives, so -1 or LIMIT + 1 fails with e.g. "<opcode>: bad
    // count -1".
    if (status == StatusOk && reading() && (count < 0 || count > limit)) {
        char message[160];
        std::snprintf(message, sizeof message, "%s: bad %s %d", Y3DOpcodeName(handler_.opcode), what, count);
        return fail(message);
    }
    return status;
}

OpcodeStatus RecordIO::name(Y3DText& text, const char* what) {
    int32_t& part = handler_.progress;
    if (part == 0) {
        uint8_t length = 0;
        if (writing()) {
            if (text.length() > 255) {
                char message[160];
                std::snprintf(message, sizeof message, "%s: %s of %d bytes is longer than 255",
                              Y3DOpcodeName(handler_.opcode), what, text.length());
                return fail(message);
            }
            length = static_cast<uint8_t>(text.length());
        }
        OpcodeStatus status = value(length);
        if (status != StatusOk)
            return status;
        // The length is set before the bytes arrive, so the read below fills that many bytes of
        // the text's storage.
        if (reading())
            text.SetTextLength(length);
        part = 1;
    }
    // An empty name has no bytes after its length.
    if (text.length() == 0)
        return StatusOk;
    return writing() ? handler_.PutBytes(toolkit_, text.c_str(), text.length())
                     : handler_.GetBytes(toolkit_, text.data(), text.length());
}
