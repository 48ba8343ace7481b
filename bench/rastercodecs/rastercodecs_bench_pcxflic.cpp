// 4096 x 4096 PCX files (8-bit with a palette, 24-bit in three planes)
// decoded row by row through the codec beside MagickCore reading the same
// files, and the first frame of a 1024 x 768 FLC beside libavcodec's FLIC
// decoder given the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "imra/DataBuffer.h"
#include "imra/codecs/CodecBytes.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/PcxCodec.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"
#include "bench/rastercodecs/CodecRows.h"

namespace {

using namespace Imra;

using codecbench::colourOf;
using codecbench::decodeRows;
using codecbench::indexAt;
using codecbench::kSide;
using codecbench::magickDecode;
using codecbench::save;

// A smaller frame than the PCX pictures; its pixel count is passed to decodeRows so that items
// reflect 786,432 pixels.
constexpr int kFlcWidth = 1024;
constexpr int kFlcHeight = 768;

// Reads the whole file into memory, taking its size by seeking to the end; a short read returns an
// empty vector.
std::vector<uint8_t> load(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    std::fseek(in, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(in)));
    std::fseek(in, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
        bytes.clear();
    std::fclose(in);
    return bytes;
}

struct Files {
    std::string folder, pcx8, pcx24, flc;
    // Byte offset of the FLC's first frame chunk, set by writeFlc; the libavcodec benchmark splits
    // the header from the frame at this point.
    size_t flcFrameAt = 0;

    Files() {
        char pattern[] = "/tmp/pcxflic-bench-XXXXXX";
        folder = mkdtemp(pattern);
        pcx8 = folder + "/a8.pcx";
        pcx24 = folder + "/a24.pcx";
        flc = folder + "/a.flc";
        writePcx(pcx8, 1);
        writePcx(pcx24, 3);
        writeFlc();
    }
    ~Files() {
        // Files are unlinked first, because rmdir removes only an empty folder.
        for (const std::string* f : {&pcx8, &pcx24, &flc})
            unlink(f->c_str());
        rmdir(folder.c_str());
    }

    // Version 5, 8 bits a plane; one plane of indexes and the palette at
    // the end, or red, green and blue planes.
    static void writePcx(const std::string& path, int planes) {
        std::vector<uint8_t> b(128, 0);
        // PCX header: manufacturer 10, version 5, run-length encoding 1, 8 bits per plane; the
        // maximum coordinates are inclusive, hence 4095, followed by the plane count at 65 and the
        // 4096 bytes of a plane's line at 66.
        b[0] = 10;
        b[1] = 5;
        b[2] = 1;
        b[3] = 8;
        putLe16(&b[8], kSide - 1);
        putLe16(&b[10], kSide - 1);
        b[65] = static_cast<uint8_t>(planes);
        putLe16(&b[66], kSide);
        std::vector<uint8_t> line(kSide);
        for (int y = 0; y < kSide; ++y) {
            // Each row is written plane by plane, with every plane's line encoded on its own;
            // because the value is rgb[p], a three-plane row goes red, green, blue.
            for (int p = 0; p < planes; ++p) {
                for (int x = 0; x < kSide; ++x) {
                    uint8_t rgb[3];
                    colourOf(indexAt(x, y), rgb);
                    line[x] = planes == 1 ? indexAt(x, y) : rgb[p];
                }
                encodePcxLine(line.data(), line.size(), b);
            }
        }
        if (planes == 1) {
            // Byte 12 marks the 768-byte RGB palette that follows the last row; only the one-plane
            // file carries it.
            b.push_back(12);
            for (int i = 0; i < 256; ++i) {
                uint8_t rgb[3];
                colourOf(static_cast<uint8_t>(i), rgb);
                b.insert(b.end(), rgb, rgb + 3);
            }
        }
        save(path, b);
    }

    // A 128-byte header, then one frame: a 256-colour chunk and a byte-run
    // chunk of the picture.
    void writeFlc() {
        std::vector<uint8_t> b(128, 0);
        // FLC header: magic 0xAF12, one frame, width, height and depth 8. Offset 80 holds the
        // first frame's offset, 128, which is just past the header. The file size in the first
        // four bytes is filled in only after the frame is appended.
        putLe16(&b[4], 0xAF12);
        putLe16(&b[6], 1);
        putLe16(&b[8], kFlcWidth);
        putLe16(&b[10], kFlcHeight);
        putLe16(&b[12], 8);
        putLe32(&b[16], 70);
        putLe32(&b[80], 128);
        // Chunk header room, one packet: no skip, 256 colours.
        std::vector<uint8_t> colours = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        // The 0 colour count in the packet stands for 256; with 768 bytes of 8-bit RGB, the chunk
        // comes to 10 + 768 = 778 bytes.
        for (int i = 0; i < 256; ++i) {
            uint8_t rgb[3];
            colourOf(static_cast<uint8_t>(i), rgb);
            colours.insert(colours.end(), rgb, rgb + 3);
        }
        std::vector<uint8_t> run(6, 0);
        // Each line starts with a packet-count byte left at 0, followed by 128 packets of (8,
        // index), each repeating its byte 8 times, so the colour at the start of every group of 8
        // fills the whole group. Each line is 257 bytes, and the chunk is 6 + 768 * 257 = 197,382
        // bytes.
        for (int y = 0; y < kFlcHeight; ++y) {
            run.push_back(0);
            for (int x = 0; x < kFlcWidth; x += 8)
                run.insert(run.end(), {8, indexAt(x, y)});
        }
        // Stores the chunk's total size, its 6-byte header included, and its type in the first six
        // bytes, so it must be called only once the chunk is full.
        const auto sized = [](std::vector<uint8_t>& chunk, uint16_t type) {
            putLe32(chunk.data(), static_cast<uint32_t>(chunk.size()));
            putLe16(chunk.data() + 4, type);
        };
        // Type 4 is the 256-colour palette chunk and type 15 is the byte-run chunk.
        sized(colours, 4);
        sized(run, 15);
        std::vector<uint8_t> frame(16, 0);
        // The frame header is 16 bytes, with its subchunk count, 2, at offset 6; the whole frame
        // is 16 + 778 + 197,382 = 198,176 bytes.
        putLe16(&frame[6], 2);
        frame.insert(frame.end(), colours.begin(), colours.end());
        frame.insert(frame.end(), run.begin(), run.end());
        sized(frame, 0xF1FA);
        flcFrameAt = b.size();
        b.insert(b.end(), frame.begin(), frame.end());
        // The size is written last, once it is known: 128 + 198,176 = 198,304 bytes.
        putLe32(&b[0], static_cast<uint32_t>(b.size()));
        save(flc, b);
    }
};

const Files& files() {
    static const Files made;
    return made;
}

void BM_Pcx8_Codec(benchmark::State& state) { decodeRows<PcxFormatCodec>(state, files().pcx8); }
void BM_Pcx8_Magick(benchmark::State& state) { magickDecode(state, files().pcx8); }
void BM_Pcx24_Codec(benchmark::State& state) { decodeRows<PcxFormatCodec>(state, files().pcx24); }
void BM_Pcx24_Magick(benchmark::State& state) { magickDecode(state, files().pcx24); }

void BM_FlcFirstFrame_Codec(benchmark::State& state) {
    decodeRows<FlicFormatCodec>(state, files().flc, int64_t{kFlcWidth} * kFlcHeight);
}

// The file is read, its header given as extradata and the first frame
// chunk decoded, as a demuxer would hand it over.
void BM_FlcFirstFrame_Libavcodec(benchmark::State& state) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_FLIC);
    for (auto _ : state) {
        // Reading the file and setting up the decoder happen inside the loop, so both are timed
        // along with the decode.
        const std::vector<uint8_t> bytes = load(files().flc);
        AVCodecContext* context = avcodec_alloc_context3(decoder);
        context->width = kFlcWidth;
        context->height = kFlcHeight;
        // The extradata is zero-padded by AV_INPUT_BUFFER_PADDING_SIZE bytes, as libavcodec
        // requires of its input buffers.
        context->extradata = static_cast<uint8_t*>(av_mallocz(128 + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, bytes.data(), 128);
        context->extradata_size = 128;
        avcodec_open2(context, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        // The packet holds everything from flcFrameAt to the end of the file, which is the single
        // 198,176-byte frame chunk.
        av_new_packet(packet, static_cast<int>(bytes.size() - files().flcFrameAt));
        std::memcpy(packet->data, bytes.data() + files().flcFrameAt, bytes.size() - files().flcFrameAt);
        AVFrame* frame = av_frame_alloc();
        avcodec_send_packet(context, packet);
        const int result = avcodec_receive_frame(context, frame);
        // On failure the benchmark is only marked skipped; the iteration still goes on to free the
        // frame, packet and context.
        if (result != 0)
            state.SkipWithError("libavcodec decoded no frame");
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kFlcWidth} * kFlcHeight);
}

BENCHMARK(BM_Pcx8_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx8_Magick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx24_Codec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx24_Magick)->Unit(benchmark::kMillisecond);
// The smaller FLC frame decodes fast enough to be reported in microseconds.
BENCHMARK(BM_FlcFirstFrame_Codec)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlcFirstFrame_Libavcodec)->Unit(benchmark::kMicrosecond);

}  // namespace
