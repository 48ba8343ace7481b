/*
 * Connects libjpeg to the codec's data streams and error reporting. jfifStdError sets up an error
 * manager whose exit jumps back to jfifGuarded, which jfifRun turns into a FormatCodecException.
 * Warnings are recorded as premature end or damage before libjpeg's own handling prints them
 * through the diagnostic sink. The source and destination managers move 4096-byte blocks between
 * libjpeg and a DataStreamInterface. They are installed with jpeg_stream_src or jpeg_stream_dest
 * before the library's start call.
 */
#include "imra/codecs/JfifStreams.h"

#include <jerror.h>

#include <string>

#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/IMRAException.h"
#include "imra/codecs/FormatCodecErrors.h"
#include "imra/codecs/FormatCodecs.h"

namespace Imra {

// jfifRun's size message and the codec's stated limit both rest on this equality.
static_assert(JfifFormatCodec::kLargestSide == JPEG_MAX_DIMENSION, "JPEG's largest side is libjpeg's");

namespace {

constexpr size_t kBlockBytes = 4096;

// Formats the message with the library's own formatter and sends it to the diagnostic sink instead
// of stderr.
void jfifOutputMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    codecDiagnosticf("JPEG: %s", text);
}

// pub comes first, so the jpeg_source_mgr pointer libjpeg holds can be cast back to the whole
// struct.
struct StreamSource {
    jpeg_source_mgr pub;
    DataStreamInterface* stream;
    JOCTET* buffer;
    boolean startOfFile;
};

// Marks the stream as unread, so fillInputBuffer can tell an empty file from one that ends early.
void initSource(j_decompress_ptr info) { reinterpret_cast<StreamSource*>(info->src)->startOfFile = TRUE; }

// What the stream gave, or -1 when reading it raised.
int32_t readBlock(DataStreamInterface* stream, JOCTET* buffer) {
    int32_t count = 0;
    try {
        stream->read(static_cast<int32_t>(kBlockBytes), buffer, count);
    } catch (...) {
        return -1;
    }
    // A count larger than the buffer is reported as a failed read rather than trusted.
    return count > static_cast<int32_t>(kBlockBytes) ? -1 : count;
}

boolean fillInputBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    int32_t count = readBlock(source->stream, source->buffer);
    if (count < 0)
        ERREXIT(info, JERR_FILE_READ);
    // libjpeg needs bytes to go on. After the first block, a synthetic end-of-image marker lets it
    // finish the image, and the JWRN_JPEG_EOF warning marks dataEnded.
    if (count < 1) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<size_t>(count);
    source->startOfFile = FALSE;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    // Whole buffers are dropped and refilled until the rest of the skip lies in the buffer. A
    // failing fill leaves through the error jump.
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        (*source->fill_input_buffer)(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

struct StreamDestination {
    jpeg_destination_mgr pub;
    DataStreamInterface* stream;
    JOCTET* buffer;
};

bool writeBlock(DataStreamInterface* stream, const JOCTET* bytes, size_t count) {
    try {
        return stream->write(static_cast<int32_t>(count), bytes);
    } catch (...) {
        return false;
    }
}

void initDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<StreamDestination*>(info->dest);
    // The buffer comes from the image pool, so libjpeg frees it when the image is done and a new
    // one is taken for the next image.
    destination->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kBlockBytes));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBlockBytes;
}

boolean emptyOutputBuffer(j_compress_ptr info) {
    auto* destination = reinterpret_cast<StreamDestination*>(info->dest);
    // libjpeg calls this only when the buffer is full, so the whole block is written.
    if (!writeBlock(destination->stream, destination->buffer, kBlockBytes))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kBlockBytes;
    return TRUE;
}

void termDestination(j_compress_ptr info) {
    auto* destination = reinterpret_cast<StreamDestination*>(info->dest);
    // Only the filled part is written. For example, 1000 bytes free leaves 3096 to write.
    const size_t used = kBlockBytes - destination->pub.free_in_buffer;
    if (used > 0 && !writeBlock(destination->stream, destination->buffer, used))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->stream->close();
}

}  // namespace

namespace {

// What a warning tells of damaged coded pixels, or null for other
// warnings.
const char* damageOf(int code) {
    switch (code) {
    case JWRN_HIT_MARKER:
        return "a data segment ends early";
    case JWRN_HUFF_BAD_CODE:
        return "bad Huffman code";
    case JWRN_ARITH_BAD_CODE:
        return "bad arithmetic code";
    case JWRN_MUST_RESYNC:
        return "restart marker out of sequence";
    default:
        return nullptr;
    }
}

// libjpeg's own handling of a message, noting first whether it tells that
// the data ended early or was damaged.
void jfifEmitMessage(j_common_ptr info, int level) {
    // Level below zero is a warning. Only the first damage is kept, so later warnings do not
    // replace its text.
    auto* errors = reinterpret_cast<JfifErrorManager*>(info->err);
    if (level < 0) {
        const int code = info->err->msg_code;
        if (code == JWRN_JPEG_EOF)
            errors->dataEnded = true;
        else if (errors->damage == nullptr)
            errors->damage = damageOf(code);
    }
    errors->standardEmit(info, level);
}

}  // namespace

jpeg_error_mgr* jfifStdError(JfifErrorManager& errors) {
    // The library's emit_message is saved before being replaced, so jfifEmitMessage can still
    // count and print warnings.
    jpeg_error_mgr* manager = jpeg_std_error(&errors.pub);
    errors.standardEmit = manager->emit_message;
    manager->error_exit = jfifErrorExit;
    manager->output_message = jfifOutputMessage;
    manager->emit_message = jfifEmitMessage;
    errors.dataEnded = false;
    errors.damage = nullptr;
    return manager;
}

void jfifErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JfifErrorManager*>(info->err)->jump, 1); }

__attribute__((noinline)) bool jfifGuarded(j_common_ptr info, void (*step)(void*), void* arg) {
    // setjmp lives in this separate frame, which stays active for the whole step. jfifRun builds
    // its string only after the jump has come back, so longjmp skips no destructor.
    if (setjmp(reinterpret_cast<JfifErrorManager*>(info->err)->jump) != 0)
        return false;
    step(arg);
    return true;
}

void jfifRun(j_common_ptr info, void (*step)(void*), void* arg) {
    if (jfifGuarded(info, step, arg))
        return;
    // An image larger than JPEG allows is no damaged file: say so.
    if (info->err->msg_code == JERR_IMAGE_TOO_BIG) {
        JDIMENSION width = 0;
        JDIMENSION height = 0;
        if (info->is_decompressor) {
            width = reinterpret_cast<j_decompress_ptr>(info)->image_width;
            height = reinterpret_cast<j_decompress_ptr>(info)->image_height;
        } else {
            width = reinterpret_cast<j_compress_ptr>(info)->image_width;
            height = reinterpret_cast<j_compress_ptr>(info)->image_height;
        }
        const std::string text = JfifFormatCodec::sideText(width, height);
        throw new FormatCodecException(text.c_str(), CodecErrors::kCorruptImageFile.code);
    }
    raiseCodecError(CodecErrors::kCorruptImageFile);
}

void jpeg_stream_src(j_decompress_ptr info, DataStreamInterface* stream) {
    // The manager is kept in the permanent pool, so a second call on the same object reuses it and
    // only rebinds the stream.
    if (info->src == nullptr || info->src->init_source != initSource) {
        auto* source = static_cast<StreamSource*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(StreamSource)));
        source->buffer = static_cast<JOCTET*>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info),
                                                                         JPOOL_PERMANENT, kBlockBytes));
        info->src = &source->pub;
    }
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    // With no bytes buffered, libjpeg's first read calls fillInputBuffer.
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    source->stream = stream;
}

void jpeg_stream_dest(j_compress_ptr info, DataStreamInterface* stream) {
    // Only the manager is allocated here; initDestination takes its buffer for each image.
    if (info->dest == nullptr || info->dest->init_destination != initDestination) {
        info->dest = static_cast<jpeg_destination_mgr*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(StreamDestination)));
    }
    auto* destination = reinterpret_cast<StreamDestination*>(info->dest);
    destination->pub.init_destination = initDestination;
    destination->pub.empty_output_buffer = emptyOutputBuffer;
    destination->pub.term_destination = termDestination;
    destination->stream = stream;
}

}  // namespace Imra
