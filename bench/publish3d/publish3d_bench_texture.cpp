// A one-quad part (OBJ and MTL) whose material's texture is a JPEG of
// 2048 x 2048 pixels, published by the host program: the time of the whole
// publish (and the processor time of its process), the peak resident
// memory of its process and the package's size. The same with the picture
// as a PNG, which the publish converts to JPEG.
// The same quad with PNG textures of about one pixel count in two shapes,
// 65000 x 256 and 256 x 65000, and a large square one of 8192 x 8192: the
// conversion's cost should follow the pixels, not the shape.
// The same two shapes as bottom-up 24-bit BMPs, whose tiles ask the codec
// for regions of a wide frame's columns.
// Beside it, in process, what the geometry writer reads of such a texture
// before it packs it (GetImageSize). VEXHOST in the environment names
// another host program to publish with (an older build, for comparison).

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addin/Publishers/ModelGeometryWriter.h"
#include "bench/publish3d/MeasuredRun.h"

namespace {

constexpr int kSide = 2048;

// A picture with detail everywhere (rings over smooth colours): row Y.
void PictureRow(int y, std::vector<JSAMPLE>& row) {
    row.resize(size_t(kSide) * 3);
    for (int x = 0; x < kSide; ++x) {
        const int ring = ((x - 700) * (x - 700) + (y - 900) * (y - 900)) / 211 % 2;
        row[size_t(x) * 3] = JSAMPLE(x * 255 / kSide);
        row[size_t(x) * 3 + 1] = JSAMPLE(ring ? 40 + (x ^ y) % 64 : 200);
        row[size_t(x) * 3 + 2] = JSAMPLE(y * 255 / kSide);
    }
}

// The picture as an RGB PNG, written by libpng.
bool WritePngTexture(const std::string& path) {
    std::vector<JSAMPLE> pixels, row;
    for (int y = 0; y < kSide; ++y) {
        PictureRow(y, row);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// The picture as a JPEG at quality 90, as a photographed material would be.
bool WriteTexture(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row;
    for (int y = 0; y < kSide; ++y) {
        PictureRow(y, row);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

struct TextureShape {
    int width, height;
    const char* name;
};

constexpr TextureShape kTextureShapes[] = {{65000, 256, "wide"}, {256, 65000, "tall"}, {8192, 8192, "square"}};

// A PNG of SHAPE, RGB, written row by row by libpng at its fastest level:
// rings and gradients, so every row differs.
bool WriteShapedPng(const std::string& path, const TextureShape& shape) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(shape.width), png_uint_32(shape.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(shape.width) * 3);
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            const int ring = ((x % 2048 - 700) * (x % 2048 - 700) + (y % 2048 - 900) * (y % 2048 - 900)) / 211 % 2;
            row[size_t(x) * 3] = png_byte(x * 255 / shape.width);
            row[size_t(x) * 3 + 1] = png_byte(ring ? 40 + (x ^ y) % 64 : 200);
            row[size_t(x) * 3 + 2] = png_byte(y * 255 / shape.height);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// A bottom-up 24-bit BMP of SHAPE, each row's bytes a run that moves from
// row to row.
bool WriteShapedBmp(const std::string& path, const TextureShape& shape) {
    const size_t rowBytes = (size_t(shape.width) * 3 + 3) / 4 * 4;
    const uint32_t fileBytes = uint32_t(54 + rowBytes * size_t(shape.height));
    unsigned char header[54] = {'B', 'M'};
    const auto put32 = [&header](int at, uint32_t value) {
        for (int i = 0; i < 4; ++i) header[at + i] = (unsigned char)(value >> (8 * i));
    };
    put32(2, fileBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(shape.width));
    put32(22, uint32_t(shape.height));
    header[26] = 1;
    header[28] = 24;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<char> row(rowBytes);
    for (int y = 0; y < shape.height; ++y) {
        for (size_t x = 0; x < rowBytes; ++x) row[x] = char(x * 7 + size_t(y) * 3 + (x >> 8));
        out.write(row.data(), std::streamsize(row.size()));
    }
    return bool(out);
}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "vexlon-publish3d-texture-bench";
        std::filesystem::create_directories(p);
        WriteTexture((p / "wood.jpg").string());
        WritePngTexture((p / "wood.png").string());
        for (const TextureShape& shape : kTextureShapes) {
            const std::string bmp = std::string(shape.name) + ".bmp";
            if (shape.width != shape.height) WriteShapedBmp((p / ("wood-" + bmp)).string(), shape);
            std::ofstream(p / ("quad-" + bmp + ".obj"))
                << "mtllib quad-" << bmp << ".mtl\nv 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\n"
                << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3 4/4\n";
            std::ofstream(p / ("quad-" + bmp + ".mtl")) << "newmtl wood\nKd 0.8 0.8 0.8\nmap_Kd wood-" << bmp << "\n";
            const std::string kind = std::string(shape.name) + ".png";
            WriteShapedPng((p / ("wood-" + kind)).string(), shape);
            std::ofstream(p / ("quad-" + kind + ".obj"))
                << "mtllib quad-" << kind << ".mtl\nv 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\n"
                << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3 4/4\n";
            std::ofstream(p / ("quad-" + kind + ".mtl")) << "newmtl wood\nKd 0.8 0.8 0.8\nmap_Kd wood-" << kind << "\n";
        }
        for (const char* kind : {"jpg", "png"}) {
            std::ofstream(p / (std::string("quad-") + kind + ".obj"))
                << "mtllib quad-" << kind << ".mtl\nv 0 0 0\nv 4 0 0\nv 4 3 0\nv 0 3 0\n"
                << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl wood\nf 1/1 2/2 3/3 4/4\n";
            std::ofstream(p / (std::string("quad-") + kind + ".mtl"))
                << "newmtl wood\nKd 0.8 0.8 0.8\nmap_Kd wood." << kind << "\n";
        }
        return p;
    }();
    return path;
}

// Publishes the quad whose texture is wood.KIND.
void PublishTexture(benchmark::State& state, const std::string& kind) {
    const PublishTimes times = publishEachIteration(state, VEX_VEXHOST, (folder() / ("quad-" + kind + ".obj")).string(),
                                                    (folder() / "quad.rvx").string());
    state.counters["cpu_ms"] = times.cpuSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["texture_MB"] = static_cast<double>(std::filesystem::file_size(folder() / ("wood." + kind))) / 1e6;
}

void BM_PublishJpegTexture(benchmark::State& state) { PublishTexture(state, "jpg"); }
BENCHMARK(BM_PublishJpegTexture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_PublishPngTexture(benchmark::State& state) { PublishTexture(state, "png"); }
BENCHMARK(BM_PublishPngTexture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Argument: the shape of kTextureShapes. The package holds the converted
// texture (package_MB tells it was not left out).
void BM_PublishShapedPngTexture(benchmark::State& state) {
    const TextureShape& shape = kTextureShapes[state.range(0)];
    const std::string kind = std::string(shape.name) + ".png";
    const PublishTimes times = publishEachIteration(state, VEX_VEXHOST, (folder() / ("quad-" + kind + ".obj")).string(),
                                                    (folder() / "quad.rvx").string());
    state.counters["cpu_ms"] = times.cpuSeconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["texture_MB"] = static_cast<double>(std::filesystem::file_size(folder() / ("wood-" + kind))) / 1e6;
    state.SetLabel(std::to_string(shape.width) + " x " + std::to_string(shape.height));
}
BENCHMARK(BM_PublishShapedPngTexture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Argument: the wide or the tall shape of kTextureShapes, as a 24-bit BMP.
void BM_PublishShapedBmpTexture(benchmark::State& state) {
    const TextureShape& shape = kTextureShapes[state.range(0)];
    const std::string kind = std::string(shape.name) + ".bmp";
    const PublishTimes times = publishEachIteration(state, VEX_VEXHOST, (folder() / ("quad-" + kind + ".obj")).string(),
                                                    (folder() / "quad.rvx").string());
    state.counters["cpu_ms"] = times.cpuSeconds * 1e3 / static_cast<double>(state.iterations());
    state.SetLabel(std::to_string(shape.width) + " x " + std::to_string(shape.height) + " BMP");
}
BENCHMARK(BM_PublishShapedBmpTexture)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_JpegTextureSize(benchmark::State& state) {
    const std::string texture = (folder() / "wood.jpg").string();
    int height = 0, width = 0;
    for (auto _ : state) {
        CModelGeometryWriter::GetImageSize(texture, height, width);
        if (height != kSide || width != kSide) state.SkipWithError("the texture's size was not read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(texture)));
}
BENCHMARK(BM_JpegTextureSize)->Unit(benchmark::kMicrosecond);

}  // namespace
