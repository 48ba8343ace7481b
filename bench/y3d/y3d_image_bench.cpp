// The image record's two pixel codes beside their peers on the same pixels:
//  - a 2048 x 2048 RGB picture written and read as a JPEG image record
//    through the 4096-byte buffer, outside any compressed section, beside
//    libjpeg compressing and decompressing it in memory (jpeg_mem_dest,
//    jpeg_mem_src) at the same quality;
//  - run-length encoding and decoding of a 2048 x 2048 one-byte picture of
//    flat colours (a rendered drawing) beside zlib level 1 and inflate;
//  - run-length encoding of noise, which does not shrink: one pass at most.

#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "rvx/y3dtk/BImageCodecs.h"
#include "rvx/y3dtk/BOpcodeImage.h"
#include "tests/rvx/y3dtk/support/Y3DGeometrySamples.h"
#include "tests/rvx/y3dtk/support/Y3DTestSupport.h"

namespace {

// Both pictures are this many pixels on a side: 2048 x 2048 = 4,194,304 pixels, so the RGB photo
// is 12,582,912 bytes and the one-byte drawing is 4,194,304 bytes.
constexpr int32_t kSide = 2048;
// The toolkit and libjpeg both use this quality, so the record and the plain libjpeg benchmarks
// encode at the same setting.
constexpr int kQuality = 75;

// A shaded part on a plain background: smooth gradients inside a disc.
const std::vector<uint8_t>& Photo() {
    // The static lambda builds the picture on the first call only. Every later call and iteration
    // reuses it, so the generation cost stays out of the timed loops.
    static const std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> pixels = y3dtest::GradientPixels(kSide, kSide);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                // The offsets are from the centre (1024, 1024) and the disc radius is kSide / 3 =
                // 682. Any pixel with dx² + dy² > 465,124 becomes flat grey 235. For example, the
                // corner (0, 0) gives 2,097,152 and turns grey, so gradients remain only inside
                // the disc.
                int64_t dx = x - kSide / 2, dy = y - kSide / 2;
                if (dx * dx + dy * dy > int64_t(kSide / 3) * (kSide / 3))
                    for (int c = 0; c < 3; ++c)
                        pixels[(static_cast<size_t>(y) * kSide + x) * 3 + c] = 235;
            }
        return pixels;
    }();
    return rgb;
}

// Flat regions, outlines and hatching, one byte a pixel.
const std::vector<uint8_t>& Drawing() {
    static const std::vector<uint8_t> pixels = [] {
        // The picture starts all white. The three rules below run in order on each pixel, so
        // hatching overrides grid lines, and grid lines override the filled face.
        std::vector<uint8_t> p(static_cast<size_t>(kSide) * kSide, 255);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                uint8_t& v = p[static_cast<size_t>(y) * kSide + x];
                if (x > 300 && x < 1700 && y > 400 && y < 1500)
                    v = 180;  // a filled face
                // Every 256th row and column is drawn: x or y = 0, 256, ..., 1792, which makes 8
                // lines each way.
                if (x % 256 == 0 || y % 256 == 0)
                    v = 0;  // frame and grid lines
                // Inside the 199 x 199 square, (x + y) % 16 < 2 draws diagonal stripes 2 pixels
                // wide, one every 16 pixels.
                if (x > 900 && x < 1100 && y > 900 && y < 1100 && (x + y) % 16 < 2)
                    v = 40;  // hatching
            }
        return p;
    }();
    return pixels;
}

// Each call makes a fresh toolkit and a 4096-byte sink, so no state carries over between writes.
// An empty vector means the write failed.
std::vector<uint8_t> WriteImage(TK_Image& image) {
    BStreamFileToolkit toolkit;
    toolkit.jpeg_quality = kQuality;
    y3dtest::BufferSink sink(toolkit, 4096);
    // Rewind is called before every write because BM_JpegRecordWrite writes the same TK_Image
    // object again on each iteration.
    image.Rewind();
    image.held_compression = TK_Image::kRaw;
    if (sink.write(image) != StatusOk)
        return {};
    return sink.bytes();
}

void JpegImage(TK_Image& image) {
    image.format = 2;
    image.compression = TK_Image::kJpeg;
    image.width = image.height = kSide;
    // The image holds its own copy of the 12 MiB photo, made once before timing starts.
    image.pixels.assign(Photo().begin(), Photo().end());
}

void BM_JpegRecordWrite(benchmark::State& state) {
    TK_Image image;
    JpegImage(image);
    size_t bytes = 0;
    for (auto _ : state) {
        // The record size is taken each iteration. Every pass writes the same image, so the last
        // value is the one reported.
        std::vector<uint8_t> record = WriteImage(image);
        bytes = record.size();
        benchmark::DoNotOptimize(record.data());
    }
    state.counters["record_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegRecordWrite)->Unit(benchmark::kMillisecond);

void BM_JpegRecordRead(benchmark::State& state) {
    TK_Image image;
    JpegImage(image);
    // The record is written once, outside the loop, so only reading is timed.
    std::vector<uint8_t> record = WriteImage(image);
    std::vector<uint8_t> operands(record.begin() + 1, record.end());
    TK_Image back;
    for (auto _ : state) {
        // A fresh toolkit and ClearState make each pass read the record from scratch. The
        // 4096-byte pieces match the buffer it was written through.
        BStreamFileToolkit toolkit;
        back.ClearState();
        if (y3dtest::ReadPieces(back, toolkit, operands, 4096) != StatusOk)
            state.SkipWithError("the record did not read back");
        benchmark::DoNotOptimize(back.pixels.data());
    }
}
BENCHMARK(BM_JpegRecordRead)->Unit(benchmark::kMillisecond);

// libjpeg's own memory destination; OUT receives the bytes when given.
void LibjpegCompress(const std::vector<uint8_t>& rgb, std::vector<uint8_t>* out) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer and sets buffer and size. The buffer is copied
    // into OUT when given and freed with free below.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, FALSE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Each row starts at next_scanline * 2048 * 3 bytes into the photo. The const_cast is
        // needed only because JSAMPROW is a non-const pointer type.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(info.next_scanline) * kSide * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(buffer);
    if (out)
        out->assign(buffer, buffer + size);
    free(buffer);
}

void BM_LibjpegCompress(benchmark::State& state) {
    for (auto _ : state)
        LibjpegCompress(Photo(), nullptr);
}
BENCHMARK(BM_LibjpegCompress)->Unit(benchmark::kMillisecond);

void BM_LibjpegDecompress(benchmark::State& state) {
    std::vector<uint8_t> jpeg;
    // Compression runs once before the loop, so only decompression is timed.
    LibjpegCompress(Photo(), &jpeg);
    for (auto _ : state) {
        // The 12 MiB output buffer is allocated inside the loop, so its cost is part of each
        // iteration.
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(kSide) * kSide * 3]);
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), jpeg.size());
        jpeg_read_header(&info, TRUE);
        // The colour space is set after the header is read and before start, so every output row
        // is 3 bytes per pixel, matching the row stride below.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.get() + static_cast<size_t>(info.output_scanline) * kSide * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.get());
    }
}
BENCHMARK(BM_LibjpegDecompress)->Unit(benchmark::kMillisecond);

void BM_RunLengthEncode(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Drawing();
    for (auto _ : state) {
        TK_Image_Data_Buffer out;
        Y3DRunLengthEncode(pixels.data(), static_cast<int32_t>(pixels.size()), out);
        benchmark::DoNotOptimize(out.data());
        // The same drawing is encoded every pass, so this counter keeps one value.
        state.counters["code_bytes"] = out.length;
    }
    // Throughput counts 4,194,304 input bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_RunLengthEncode)->Unit(benchmark::kMillisecond);

void BM_RunLengthDecode(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Drawing();
    TK_Image_Data_Buffer code;
    // Encoding runs once outside the loop, so only decoding is timed.
    Y3DRunLengthEncode(pixels.data(), static_cast<int32_t>(pixels.size()), code);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[pixels.size()]);
        const char* failure =
            Y3DRunLengthDecode(code.data(), code.length, out.get(), static_cast<int32_t>(pixels.size()),
                               static_cast<int64_t>(pixels.size()));
        // A non-null result is a message describing the failure, and it is reported as the
        // benchmark's error.
        if (failure)
            state.SkipWithError(failure);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_RunLengthDecode)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Compress(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Drawing();
    for (auto _ : state) {
        // compressBound gives the worst-case output size for the buffer. compress2 then overwrites
        // size with the actual compressed length.
        uLongf size = compressBound(static_cast<uLong>(pixels.size()));
        std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
        // Level 1 is zlib's fastest setting, used here as the peer of run-length encoding.
        compress2(out.get(), &size, pixels.data(), static_cast<uLong>(pixels.size()), 1);
        benchmark::DoNotOptimize(out.get());
        state.counters["code_bytes"] = static_cast<double>(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_ZlibLevel1Compress)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    const std::vector<uint8_t>& pixels = Drawing();
    uLongf size = compressBound(static_cast<uLong>(pixels.size()));
    std::vector<uint8_t> deflated(size);
    // After this call, size holds the deflated length, and uncompress below reads exactly that
    // many bytes.
    compress2(deflated.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()), 1);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[pixels.size()]);
        // length is reset every pass because uncompress overwrites it with the decoded size.
        uLongf length = static_cast<uLongf>(pixels.size());
        uncompress(out.get(), &length, deflated.data(), size);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// Noise does not shrink: encoding stops once the code reaches the pixels'
// length, so it costs no more than one pass.
void BM_RunLengthEncodeNoise(benchmark::State& state) {
    // The noise is built once, on the first run of this benchmark.
    static const std::vector<uint8_t> noise = y3dtest::Sequence(static_cast<size_t>(kSide) * kSide);
    for (auto _ : state) {
        TK_Image_Data_Buffer out;
        // The result is kept only so the call is not optimised away. The capacity counter shows
        // how much buffer the encoder had taken by the time it stopped.
        bool shorter = Y3DRunLengthEncode(noise.data(), static_cast<int32_t>(noise.size()), out);
        benchmark::DoNotOptimize(shorter);
        state.counters["buffer_bytes"] = out.capacity();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(noise.size()));
}
BENCHMARK(BM_RunLengthEncodeNoise)->Unit(benchmark::kMillisecond);

}  // namespace
