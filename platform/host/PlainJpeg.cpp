#include <cstdio>
#include <csetjmp>
#include <vector>

#include <jpeglib.h>

#include "platform/host/HostSession.h"

namespace vexhost {

namespace {
struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void onJpegError(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
}  // namespace

bool writePlainJpeg(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    return writeRgbJpeg(path, width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 255));
}

bool writeRgbJpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        rgb.size() != static_cast<size_t>(width) * height * 3)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        std::remove(path.c_str());
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * width * 3};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const bool closed = std::fclose(file) == 0;
    if (!closed) std::remove(path.c_str());
    return closed;
}

}  // namespace vexhost
