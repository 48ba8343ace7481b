// A one-quad part (OBJ and MTL) whose material's texture is a JPEG of
// 2048 x 2048 pixels, published by the host program: the time of the whole
// publish (and the processor time of its process), the peak resident
// memory of its process and the package's size. The same with the picture
// as a PNG, which the publish converts to JPEG.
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

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = std::filesystem::temp_directory_path() / "vexlon-publish3d-texture-bench";
        std::filesystem::create_directories(p);
        WriteTexture((p / "wood.jpg").string());
        WritePngTexture((p / "wood.png").string());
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
