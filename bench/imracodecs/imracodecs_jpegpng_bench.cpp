// 4096 x 4096 JPEG (baseline, progressive) and PNG (RGB, RGBA, palette,
// interlaced) decoded through the codecs' row iterators, and JPEG encoded
// into a memory stream, each beside libjpeg or libpng called directly with
// the same settings on the same data.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/imracodecs/BenchImage.h"
#include "imra/DataBuffer.h"
#include "imra/FileName.h"
#include "imra/codecs/DataStreamInterface.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "imra/codecs/WriteImageFileInterface.h"

namespace {

using namespace Imra;

constexpr int kSide = benchimage::kSide;

const std::vector<uint8_t>& pixels() { return benchimage::photoLikeRgba(); }

// Every input file lives in one folder made at the first call; the exit handler removes the six
// names listed below and then the folder, so any new file name must be added to that list or the
// folder stays behind.
std::string scratch(const std::string& name) {
    static const std::string folder = [] {
        std::string pattern = "/tmp/imra-bench-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        return pattern;
    }();
    // The static bool's initialiser runs once, so the exit handler is registered exactly once
    // however many files are asked for.
    static const bool cleaned = [] {
        std::atexit([] {
            for (const char* file : {"baseline.jpg", "progressive.jpg", "rgb.png", "rgba.png", "palette.png",
                                     "interlaced.png"})
                unlink((folder + "/" + file).c_str());
            rmdir(folder.c_str());
        });
        return true;
    }();
    (void)cleaned;
    return folder + "/" + name;
}

FileSpecifier spec(const std::string& path) {
    return FileSpecifier(StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), StringBuffer::kAnsi), 0);
}

// A JPEG written by libjpeg at quality 75 with the floating-point DCT.
const std::string& jpegFile(bool progressive) {
    // One path per kind, index 0 for baseline and 1 for progressive; an empty path means the file
    // is not written yet, so each file is written at most once per process.
    static std::string files[2];
    std::string& path = files[progressive ? 1 : 0];
    if (!path.empty())
        return path;
    path = scratch(progressive ? "progressive.jpg" : "baseline.jpg");
    FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = kSide;
    info.image_height = kSide;
    // Four input components in the RGBX space let libjpeg take the 32-bit pixels as they are and
    // skip the fourth byte, so no repacking is needed.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_FLOAT;
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg wants a non-const row pointer; it only reads the row while compressing.
        JSAMPROW row = const_cast<uint8_t*>(&pixels()[static_cast<size_t>(info.next_scanline) * kSide * 4]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
    return path;
}

enum PngKind { kRgb, kRgba, kPalette, kInterlaced };

// Files are cached per kind as in jpegFile, with the enum value as the index into both files and
// names.
const std::string& pngFile(PngKind kind) {
    static std::string files[4];
    std::string& path = files[kind];
    if (!path.empty())
        return path;
    static const char* names[] = {"rgb.png", "rgba.png", "palette.png", "interlaced.png"};
    path = scratch(names[kind]);
    FILE* out = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    // Both kRgb and kInterlaced are written as RGB; they differ only in Adam7 interlacing.
    const int colorType = kind == kRgba ? PNG_COLOR_TYPE_RGB_ALPHA
                          : kind == kPalette ? PNG_COLOR_TYPE_PALETTE
                                             : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(png, info, kSide, kSide, 8, colorType, kind == kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)};
    if (kind == kPalette)
        png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    // RGB files take 4-byte input rows, and the filler setting makes libpng drop each fourth byte,
    // so the RGBA buffer can be passed unchanged.
    if (colorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    // This returns 7 for Adam7 and 1 otherwise, and each pass hands libpng every row of the image.
    const int passes = png_set_interlace_handling(png);
    std::vector<uint8_t> indexes(kSide);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < kSide; ++y) {
            const uint8_t* row = &pixels()[static_cast<size_t>(y) * kSide * 4];
            if (kind == kPalette) {
                for (int x = 0; x < kSide; ++x)
                    indexes[x] = static_cast<uint8_t>(row[4 * x] ^ row[4 * x + 2]);
                row = indexes.data();
            }
            png_write_row(png, const_cast<uint8_t*>(row));
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return path;
}

// Every row of the file through the codec's row iterator.
void codecRows(benchmark::State& state, ImageFormatCodec& codec, const std::string& path) {
    // Each iteration opens the file anew, so the timing includes opening and header parsing as
    // well as decoding.
    for (auto _ : state) {
        std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(spec(path)));
        std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
        std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
        DataBuffer row(rows->getRowBytes());
        rows->start();
        for (int32_t r = 0; r < rows->getNumRows(); ++r) {
            rows->getRow(row);
            rows->next();
        }
        rows->finish();
        // Keeps the compiler from dropping the row copies as unused work.
        benchmark::DoNotOptimize(row.getData()[0]);
    }
    // Items are pixels: 4096 * 4096 = 16777216 per iteration.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The same with libjpeg: float DCT, R, G, B, X rows, four at a time.
void libjpegRows(benchmark::State& state, const std::string& path) {
    // libjpeg decodes into this four-row group, and each decoded row is then copied into one row
    // buffer, so the copy per row matches the codec path's getRow.
    std::vector<uint8_t> group(static_cast<size_t>(kSide) * 4 * 4);
    std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, in);
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_RGBX;
        info.dct_method = JDCT_FLOAT;
        jpeg_start_decompress(&info);
        JSAMPROW rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = &group[static_cast<size_t>(i) * kSide * 4];
        while (info.output_scanline < info.output_height) {
            // A call can return fewer than four rows, so only the first n rows of the group are
            // copied.
            const JDIMENSION n = jpeg_read_scanlines(&info, rows, 4);
            for (JDIMENSION i = 0; i < n; ++i)
                std::memcpy(row.data(), rows[i], row.size());
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(in);
        benchmark::DoNotOptimize(row[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The same with libpng: the codec's transformations, one row at a time (the
// whole image at once when interlaced).
void libpngRows(benchmark::State& state, PngKind kind) {
    const std::string& path = pngFile(kind);
    // Palette rows stay 1 byte per pixel because no expansion is requested; the other kinds give 4
    // bytes per pixel.
    const size_t rowBytes = kind == kPalette ? kSide : static_cast<size_t>(kSide) * 4;
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> image;
    std::vector<png_bytep> pointers(kSide);
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, in);
        png_read_info(png, info);
        // An RGB file gets a fourth byte appended to every pixel, giving the same 4-byte layout as
        // the RGBA file.
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
        // Interlaced rows are complete only after the last pass, so the whole image is held and
        // every pass reads all rows into it before the rows are copied out.
        if (kind == kInterlaced) {
            image.assign(rowBytes * kSide, 0);
            for (int y = 0; y < kSide; ++y)
                pointers[y] = &image[rowBytes * y];
            const int passes = png_set_interlace_handling(png);
            for (int pass = 0; pass < passes; ++pass)
                png_read_rows(png, pointers.data(), nullptr, kSide);
            for (int y = 0; y < kSide; ++y)
                std::memcpy(row.data(), pointers[y], rowBytes);
        } else {
            for (int y = 0; y < kSide; ++y)
                png_read_row(png, row.data(), nullptr);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        benchmark::DoNotOptimize(row[0]);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_JpegCodec(benchmark::State& state) {
    JfifFormatCodec codec;
    // Argument 0 reads the baseline file and 1 the progressive one.
    codecRows(state, codec, jpegFile(state.range(0) != 0));
}
BENCHMARK(BM_JpegCodec)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegLibrary(benchmark::State& state) { libjpegRows(state, jpegFile(state.range(0) != 0)); }
BENCHMARK(BM_JpegLibrary)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngCodec(benchmark::State& state) {
    PngFormatCodec codec;
    // The argument is a PngKind: 0 RGB, 1 RGBA, 2 palette, 3 interlaced, as DenseRange(0, 3)
    // lists.
    codecRows(state, codec, pngFile(static_cast<PngKind>(state.range(0))));
}
BENCHMARK(BM_PngCodec)->ArgName("rgb_rgba_palette_interlaced")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_PngLibrary(benchmark::State& state) { libpngRows(state, static_cast<PngKind>(state.range(0))); }
BENCHMARK(BM_PngLibrary)->ArgName("rgb_rgba_palette_interlaced")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A write-only stream: reads yield zero bytes, and each write appends to bytes and always reports
// success.
class GrowingStream : public DataStreamInterface {
public:
    void read(int32_t, void*, int32_t& count) override { count = 0; }
    bool write(int32_t length, const void* data) override {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + length);
        return true;
    }
    bool open(int32_t) override { return true; }
    bool rewind() override { return true; }
    void close() override {}
    std::vector<uint8_t> bytes;
};

void BM_JpegEncodeCodecStream(benchmark::State& state) {
    JfifFormatCodec codec;
    for (auto _ : state) {
        GrowingStream stream;
        // The 8 MB reserve keeps vector growth from being counted in the encode time.
        stream.bytes.reserve(8 << 20);
        std::unique_ptr<WriteImageFileInterface> writer(codec.openWriteStream(&stream));
        std::unique_ptr<WriteImageFileFrameInterface> frame(writer->createFrame());
        frame->setSize(kSide, kSide);
        // The frame takes 32-bit rows from ImageRows but is told 24 bits per pixel, so the fourth
        // byte of each pixel is not coded.
        frame->setStorageBits(32);
        frame->setBitsPerPixel(24);
        frame->setDataModelKind(1);
        benchimage::ImageRows rows;
        // writeFrame pulls every row from ImageRows, which copies each one out of the shared
        // image.
        writer->writeFrame(frame.get(), &rows);
        benchmark::DoNotOptimize(stream.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_JpegEncodeCodecStream)->Unit(benchmark::kMillisecond);

// libjpeg into memory: float DCT, quality 75, R, G, B rows packed from the
// same 32-bit pixels one row at a time.
void BM_JpegEncodeLibrary(benchmark::State& state) {
    std::vector<uint8_t> row(static_cast<size_t>(kSide) * 4);
    for (auto _ : state) {
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // libjpeg allocates out and grows it as needed; it is freed with free after each
        // iteration.
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kSide;
        info.image_height = kSide;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        info.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // Each row is copied first so that the shared image is left unchanged by the in-place
            // packing below.
            std::memcpy(row.data(), &pixels()[static_cast<size_t>(info.next_scanline) * kSide * 4], row.size());
            for (int x = 0; x < kSide; ++x) {
                // Packing in place works going forward because 3x is never above 4x; for x = 2,
                // bytes 6, 7 and 8 take bytes 8, 9 and 10, and byte 8 is read before it is
                // overwritten.
                row[3 * x] = row[4 * x];
                row[3 * x + 1] = row[4 * x + 1];
                row[3 * x + 2] = row[4 * x + 2];
            }
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&info, &pointer, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // Counts pixels as the decode benchmarks do, so items per second can be compared across all of
    // them.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_JpegEncodeLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
