/*
 * Checks whether a byte buffer is a JPEG that libjpeg can fully decode within a pixel limit, and
 * encodes packed RGB buffers as JPEG files. Decoding and encoding both send libjpeg's fatal errors
 * through a longjmp back to a setjmp in the calling function, which destroys the codec and returns
 * false. The jump buffer sits next to the error manager in ErrorJump, so the handlers can reach it
 * from info->err. writePlainJpeg builds a white image and passes it to writeRgbJpeg, which
 * compresses in memory and only then writes the file.
 */
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/host/HostFiles.h"
#include "platform/host/HostSession.h"

namespace vexhost {

namespace {

// A thumbnail larger than this is not one the host would print.
constexpr unsigned long kMaxJpegPixels = 4096ul * 4096ul;

// manager must stay the first member, because the handlers cast info->err, which points at
// manager, back to the whole ErrorJump.
struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void onJpegError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
// Corrupt data is reported as a warning; for a thumbnail it is a failure.
void onJpegMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages, so trace messages are
    // dropped without being printed.
    if (level < 0) longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1);
}

}  // namespace

bool isJpeg(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.emit_message = onJpegMessage;
    // Declared before setjmp, so a longjmp lands after its construction and the error return still
    // destroys it.
    std::vector<JSAMPLE> row;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // The limit is checked from the header alone, before any pixel memory is allocated; 5000 x
    // 4000 = 20,000,000 exceeds 16,777,216, so it returns false without decoding.
    bool ok = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
              static_cast<unsigned long>(info.image_width) * info.image_height <= kMaxJpegPixels;
    if (ok) {
        jpeg_start_decompress(&info);
        row.resize(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components));
        JSAMPROW rows[1] = {row.data()};
        while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

bool writePlainJpeg(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    // Every byte is 255, so each pixel is white; 2 x 2 gives 12 bytes.
    return writeRgbJpeg(path, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 255));
}

bool writeRgbJpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    // rgb must hold packed R,G,B rows of exactly width*height*3 bytes; 640 x 480 needs 921,600.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        rgb.size() != static_cast<size_t>(width) * height * 3)
        return false;
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    unsigned char* encoded = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer from jpeg_mem_dest with malloc, so free releases it; it is
    // still null if the error comes first.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(encoded);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoded, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantization tables to baseline values.
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const row pointers but only reads them here; the offset is the row
        // index times width*3.
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * width * 3};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string why;
    // The file is written only after compression has fully finished, and only the success flag is
    // returned.
    const bool written = writeNewFile(path, encoded, size, why);
    std::free(encoded);
    return written;
}

}  // namespace vexhost
