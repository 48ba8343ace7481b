// libjpeg glue of the Image record. The two entry points call setjmp and
// hold only plain C objects, so a longjmp from libjpeg's fatal-error exit
// skips no destructor; nothing throws through libjpeg's frames. Decoding
// fails, rather than returning grey rows, when the data ends before the
// image: the source runs dry, or the scan meets a marker early.

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <jerror.h>

#include "rvx/y3dtk/BImageCodecs.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // The entropy-coded data ended before the image did: libjpeg goes on
    // with grey blocks, the record does not.
    bool data_ended;
};

// Fatal errors return to the entry point; the library's text is formatted
// and dropped, as are its warnings.
void ErrorExit(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void DropMessage(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
}

// Warnings (level -1) are counted and dropped; trace messages are ignored.
void EmitMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (errors->pub.msg_code == JWRN_HIT_MARKER)
        errors->data_ended = true;
    ++errors->pub.num_warnings;
    DropMessage(info);
}

jpeg_error_mgr* InitErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = EmitMessage;
    errors.pub.output_message = DropMessage;
    errors.data_ended = false;
    return &errors.pub;
}

// Memory destination over the record's buffer.
struct Destination {
    jpeg_destination_mgr pub;
    TK_Image_Data_Buffer* buffer;
};

Destination& DestinationOf(j_compress_ptr info) { return *reinterpret_cast<Destination*>(info->dest); }

void InitDestination(j_compress_ptr info) {
    Destination& d = DestinationOf(info);
    d.pub.next_output_byte = d.buffer->data();
    d.pub.free_in_buffer = static_cast<size_t>(d.buffer->capacity());
}

// A full buffer grows by as many bytes as it holds, at most 65536.
boolean EmptyOutput(j_compress_ptr info) {
    Destination& d = DestinationOf(info);
    TK_Image_Data_Buffer& buffer = *d.buffer;
    const int32_t held = buffer.capacity();
    const int32_t growth = held < 65536 ? (held > 0 ? held : 4096) : 65536;
    buffer.length = held;
    if (held > INT32_MAX - growth || !buffer.Resize(held + growth))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    d.pub.next_output_byte = buffer.data() + held;
    d.pub.free_in_buffer = static_cast<size_t>(growth);
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    Destination& d = DestinationOf(info);
    d.buffer->length = d.buffer->capacity() - static_cast<int32_t>(d.pub.free_in_buffer);
}

// Memory source over the whole payload. Running dry inserts an end-of-image
// marker, so that libjpeg never waits for data that will not come, and
// marks the decoding as failed.
struct Source {
    jpeg_source_mgr pub;
    bool ran_dry;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

Source& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<Source*>(info->src); }

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    Source& s = SourceOf(info);
    s.ran_dry = true;
    s.pub.next_input_byte = kEndOfImage;
    s.pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long n) {
    Source& s = SourceOf(info);
    if (n <= 0)
        return;
    size_t skip = static_cast<size_t>(n) < s.pub.bytes_in_buffer ? static_cast<size_t>(n) : s.pub.bytes_in_buffer;
    s.pub.next_input_byte += skip;
    s.pub.bytes_in_buffer -= skip;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

int64_t Y3DJpegLimit(int32_t length) { return (int64_t(32) << 20) + int64_t(512) * (length > 0 ? length : 0); }

bool Y3DJpegCompress(const uint8_t* rgb, int32_t width, int32_t height, int32_t quality, TK_Image_Data_Buffer& out) {
    const long long pixels = static_cast<long long>(width) * height;
    if (width <= 0 || height <= 0 || pixels > INT32_MAX)
        return false;
    if (!out.Resize(pixels < 4096 ? 4096 : static_cast<int32_t>(pixels)))
        return false;
    out.length = 0;

    jpeg_compress_struct info;
    ErrorManager errors;
    Destination destination;
    std::memset(&info, 0, sizeof info);
    info.err = InitErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.pub.init_destination = InitDestination;
    destination.pub.empty_output_buffer = EmptyOutput;
    destination.pub.term_destination = TermDestination;
    destination.buffer = &out;
    info.dest = &destination.pub;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    JSAMPROW batch[16];
    while (info.next_scanline < info.image_height) {
        const JDIMENSION first = info.next_scanline;
        const JDIMENSION count = info.image_height - first < 16 ? info.image_height - first : 16;
        for (JDIMENSION i = 0; i < count; ++i)
            batch[i] = const_cast<JSAMPROW>(rgb + (first + i) * stride);
        jpeg_write_scanlines(&info, batch, count);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool Y3DJpegDecompress(const uint8_t* data, int32_t length, int32_t width, int32_t height, Y3DJpegRows rows) {
    if (length <= 0 || width <= 0 || height <= 0)
        return false;
    jpeg_decompress_struct info;
    ErrorManager errors;
    Source source;
    std::memset(&info, 0, sizeof info);
    info.err = InitErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    const int64_t limit = Y3DJpegLimit(length);
    info.mem->max_memory_to_use = limit > LONG_MAX ? LONG_MAX : static_cast<long>(limit);
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInput;
    source.pub.skip_input_data = SkipInput;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.pub.next_input_byte = data;
    source.pub.bytes_in_buffer = static_cast<size_t>(length);
    source.ran_dry = false;
    info.src = &source.pub;

    jpeg_read_header(&info, TRUE);
    bool agrees = !source.ran_dry && info.image_width == static_cast<JDIMENSION>(width) &&
                  info.image_height == static_cast<JDIMENSION>(height) && info.num_components == 3;
    if (agrees) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        agrees = info.output_components == 3 && info.output_width == static_cast<JDIMENSION>(width) &&
                 info.output_height == static_cast<JDIMENSION>(height);
    }
    // Rows stop as soon as the data has run dry or its scan has ended
    // early: what follows would be made up.
    // Several rows a call let libjpeg write them in place.
    JSAMPROW batch[16];
    const size_t stride = static_cast<size_t>(width) * 3;
    while (agrees && info.output_scanline < info.output_height) {
        const int32_t first = static_cast<int32_t>(info.output_scanline);
        const int32_t count = height - first < 16 ? height - first : 16;
        const bool short_data = source.ran_dry || errors.data_ended;
        uint8_t* base = short_data ? nullptr : rows.rows(rows.context, first, count);
        if (!base) {
            agrees = false;
            break;
        }
        for (int32_t i = 0; i < count; ++i)
            batch[i] = base + static_cast<size_t>(i) * stride;
        jpeg_read_scanlines(&info, batch, static_cast<JDIMENSION>(count));
    }
    if (agrees && !source.ran_dry && !errors.data_ended)
        jpeg_finish_decompress(&info);
    const bool complete = agrees && !source.ran_dry && !errors.data_ended;
    jpeg_destroy_decompress(&info);
    return complete;
}
