/*
 * Implements the field forms declared beside it that are not templates: colour components as
 * bytes, the refusal message for counts that do not fit, escaped lengths, text bytes and affine
 * matrices. Each one runs in both directions through a RecordIO. EscapedLength and TextBytes span
 * more than one put or get, so they keep their place in the handler's progress. A call that
 * returns anything but StatusOk can then be repeated and resumes where it stopped.
 */
#include "rvx/y3dtk/BRecordFields.h"

#include <cinttypes>
#include <cstdio>

#include "rvx/y3dtk/BOpcodeTable.h"

OpcodeStatus ColorBytes(RecordIO& io, float* components, int32_t n) {
    // Each component takes one byte, so 768 caps N, and a larger count fails before any bytes
    // move.
    uint8_t bytes[768];
    if (n < 0 || n > static_cast<int32_t>(sizeof bytes))
        return io.fail("colour count out of range");
    BBaseOpcodeHandler& h = io.handler();
    if (io.writing()) {
        for (int32_t i = 0; i < n; ++i)
            bytes[i] = Y3DColorByte(components[i]);
        return h.PutBytes(io.toolkit(), bytes, n);
    }
    OpcodeStatus status = h.GetBytes(io.toolkit(), bytes, n);
    // Components change only after a whole read, so a failed read leaves the caller's values as
    // they were.
    if (status == StatusOk) {
        for (int32_t i = 0; i < n; ++i)
            components[i] = Y3DColorFloat(bytes[i]);
    }
    return status;
}

OpcodeStatus RefuseCount(RecordIO& io, const char* what, int64_t value, int64_t limit) {
    char message[160];
    // The message names the record's opcode, e.g. "<opcode>: count 70000 cannot be written (0 to
    // 65535)".
    std::snprintf(message, sizeof message, "%s: %s %" PRId64 " cannot be written (0 to %" PRId64 ")",
                  Y3DOpcodeName(io.handler().opcode), what, value, limit);
    return io.fail(message);
}

namespace {

// The escape that LENGTH takes: when writing, the first whose extension
// holds it (-1 for the short form); when reading, LENGTH is the short form
// just read and the answer is the escape it names.
int32_t EscapeOf(const EscapedLengthForm& form, int32_t length, bool writing) {
    for (int32_t k = 0; k < form.escape_count; ++k) {
        if (writing) {
            // A length below ESCAPE[0] takes the short form whatever K is, so the first pass
            // decides it.
            if (static_cast<uint32_t>(length) < form.escape[0])
                return -1;
            // A 4-byte extension holds any length, a 2-byte one only up to 0xFFFF. With escapes
            // {254, 255} and extensions {2, 4}, 1000 takes K 0 and 70000 takes K 1.
            if (form.extension[k] == 4 || length <= 0xFFFF)
                return k;
        } else if (static_cast<uint32_t>(length) == form.escape[k]) {
            return k;
        }
    }
    return -1;
}

}  // namespace

OpcodeStatus EscapedLength(RecordIO& io, int32_t& length, const EscapedLengthForm& form, const char* bad_message) {
    int32_t& part = io.handler().progress;
    // The short form moves once: progress 1 marks it done, so a retry after the extension stalls
    // moves only the extension.
    if (part == 0) {
        if (io.writing() && length < 0)
            return RefuseCount(io, "length", length, INT32_MAX);
        int32_t escape = io.writing() ? EscapeOf(form, length, true) : -1;
        // Writing puts the escape value in place of the length; with escape 255 and length 300,
        // the short field carries 255.
        uint32_t first = escape < 0 ? static_cast<uint32_t>(length) : form.escape[escape];
        OpcodeStatus status;
        if (form.first_bytes == 1) {
            uint8_t wire = static_cast<uint8_t>(first);
            status = io.value(wire);
            first = wire;
        } else {
            uint16_t wire = static_cast<uint16_t>(first);
            status = io.value(wire);
            first = wire;
        }
        if (status != StatusOk)
            return status;
        if (io.reading())
            length = static_cast<int32_t>(first);
        part = 1;
    }
    // Writing finds the same escape again from the full length; reading finds it from the short
    // value.
    int32_t escape = EscapeOf(form, length, io.writing());
    if (escape < 0)
        return StatusOk;
    if (form.extension[escape] == 2) {
        uint16_t wire = static_cast<uint16_t>(length);
        OpcodeStatus status = io.value(wire);
        if (status == StatusOk)
            length = wire;
        return status;
    }
    // A 4-byte extension is read straight into LENGTH as a signed value, hence the check for a
    // negative one.
    OpcodeStatus status = io.value(length);
    if (status == StatusOk && io.reading() && length < 0)
        return io.fail(bad_message);
    return status;
}

OpcodeStatus TextBytes(RecordIO& io, Y3DText& text, int32_t length) {
    BBaseOpcodeHandler& h = io.handler();
    int32_t& done = h.progress;
    if (length < 0)
        return io.fail("negative text length");
    if (io.writing()) {
        if (text.length() < length)
            return io.fail("text shorter than its length");
        while (done < length) {
            int32_t chunk = length - done < RecordIO::kPieceBytes ? length - done : RecordIO::kPieceBytes;
            OpcodeStatus status = h.PutBytes(io.toolkit(), text.c_str() + done, chunk);
            if (status != StatusOk)
                return status;
            done += chunk;
        }
        return StatusOk;
    }
    // A fresh read empties the text; a resumed one keeps the pieces already stored.
    if (done == 0)
        text.SetTextLength(0);
    while (done < length) {
        int32_t chunk = length - done < RecordIO::kPieceBytes ? length - done : RecordIO::kPieceBytes;
        // Room grows by doubling, never past the whole text and its zero.
        int64_t need = static_cast<int64_t>(done) + chunk + 1;
        if (text.capacity() < need) {
            int64_t doubled = static_cast<int64_t>(text.capacity()) * 2;
            int64_t whole = static_cast<int64_t>(length) + 1;
            // Room is at least the bytes so far, this piece and the terminator, doubled when that
            // is more, but never above LENGTH + 1. For length 40000 from capacity 0, the rooms are
            // 16385, 32770 and 40001.
            int64_t room = doubled > need ? (doubled < whole ? doubled : whole) : need;
            text.Reserve(static_cast<int32_t>(room));
        }
        OpcodeStatus status = h.GetBytes(io.toolkit(), text.data() + done, chunk);
        if (status != StatusOk)
            return status;
        done += chunk;
        // The text length follows the bytes that arrived, so a stalled read leaves a text of DONE
        // bytes.
        text.SetTextLength(done);
    }
    return StatusOk;
}

OpcodeStatus AffineMatrix(RecordIO& io, float (&matrix)[16]) {
    BBaseOpcodeHandler& h = io.handler();
    float wire[12];
    if (io.writing()) {
        // Only the first three columns of each row travel: 12 floats stand for 16.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                wire[row * 3 + column] = matrix[row * 4 + column];
        return h.PutFloats(io.toolkit(), wire, 12);
    }
    OpcodeStatus status = h.GetFloats(io.toolkit(), wire, 12);
    if (status != StatusOk)
        return status;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column)
            matrix[row * 4 + column] = wire[row * 3 + column];
        // The fourth column is rebuilt as 0, 0, 0, 1 from top to bottom.
        matrix[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    return StatusOk;
}
