// imra_codec_read_tool: a test-only program that reads the first frame of
// one file through one codec, so that a test can watch its allocations
// from outside:
//
//   imra_codec_read_tool CODEC PATH LARGEST_MB [ROWS [alive]]
//
// CODEC is bmp, cals, flic, gif, ig4, pcx, pict, png, png-stream, rlc,
// targa or tiff; at most ROWS rows are read (64 unless given). It prints
// one line: "no frame", "no rows", "refused: WHY" (an iterator without
// rows, and why), "raised: MESSAGE", or "read R of H rows" followed by
// ": WHY" when the rows tell of a read failure; then it exits with 0.
// With "alive" it prints a second line, "alive at most N bytes": the most
// heap bytes alive at once while the frame was read, past those alive
// before.
//
// No single allocation may be larger than LARGEST_MB megabytes. Under
// AddressSanitizer the caller sets its max_allocation_size_mb to the same
// value (the sanitizer owns malloc, and reports any larger request and
// stops the program); without it, malloc and its kin are replaced here and
// do the same.

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/DataBuffer.h"
#include "imra/IMRAException.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

#if defined(__SANITIZE_ADDRESS__)
#define READ_TOOL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READ_TOOL_UNDER_ASAN 1
#endif
#endif

namespace {

// Heap bytes alive now, and the most alive at once; counted only while
// watched. The counting runs inside malloc and free: it allocates nothing
// and takes no lock.
class AliveBytes {
public:
    void watch() {
        _most.store(_alive.load());
        _watched.store(true);
    }
    int64_t mostSinceWatched(int64_t before) const { return _most.load() - before; }
    int64_t now() const { return _alive.load(); }
    void made(size_t bytes) {
        const int64_t now = _alive.fetch_add(static_cast<int64_t>(bytes)) + static_cast<int64_t>(bytes);
        if (!_watched.load(std::memory_order_relaxed))
            return;
        int64_t most = _most.load();
        while (now > most && !_most.compare_exchange_weak(most, now)) {
        }
    }
    void freed(size_t bytes) { _alive.fetch_sub(static_cast<int64_t>(bytes)); }

private:
    std::atomic<int64_t> _alive{0};
    std::atomic<int64_t> _most{0};
    std::atomic<bool> _watched{false};
};

AliveBytes g_alive;

}  // namespace

#ifdef READ_TOOL_UNDER_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);

namespace {
const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void* block, size_t bytes) {
        if (block != nullptr)
            g_alive.made(bytes);
    },
    [](const volatile void* block) {
        if (block != nullptr)
            g_alive.freed(__sanitizer_get_allocated_size(block));
    }) != 0;
}  // namespace
#else
namespace {
size_t g_largest = SIZE_MAX;

void checkSize(size_t bytes) {
    if (bytes <= g_largest)
        return;
    char text[96];
    const int length = std::snprintf(text, sizeof text, "allocation of %zu bytes beyond the cap\n", bytes);
    if (length > 0)
        (void)!::write(2, text, static_cast<size_t>(length));
    std::abort();
}
}  // namespace

namespace replacedmalloc {
void asked(size_t bytes) { checkSize(bytes); }
void made(const void* block, size_t) {
    if (block != nullptr)
        g_alive.made(malloc_usable_size(const_cast<void*>(block)));
}
void freed(const void* block) {
    if (block != nullptr)
        g_alive.freed(malloc_usable_size(const_cast<void*>(block)));
}
}  // namespace replacedmalloc
#include "tests/testlib/ReplacedMalloc.h"
#endif

namespace {

using namespace Imra;

template <class Codec, int Argument = -1>
std::unique_ptr<ImageFormatCodec> make() {
    if constexpr (Argument < 0)
        return std::make_unique<Codec>();
    else
        return std::make_unique<Codec>(Argument);
}

struct NamedCodec {
    const char* name;
    std::unique_ptr<ImageFormatCodec> (*make)();
};

// "png-stream" reads a PNG through the codec's stream interface.
constexpr NamedCodec kCodecs[] = {
    {"bmp", make<BmpFormatCodec>},     {"cals", make<CalsFormatCodec>},    {"flic", make<FlicFormatCodec>},
    {"gif", make<GifFormatCodec>},     {"ig4", make<Ig4FormatCodec>},      {"pcx", make<PcxFormatCodec>},
    {"pict", make<PictFormatCodec>},   {"png", make<PngFormatCodec>},      {"png-stream", make<PngFormatCodec>},
    {"rlc", make<RlcFormatCodec>},     {"targa", make<TargaFormatCodec>},  {"tiff", make<TiffFormatCodec, 2>},
};

std::unique_ptr<ImageFormatCodec> codecNamed(const std::string& name) {
    for (const NamedCodec& codec : kCodecs)
        if (name == codec.name)
            return codec.make();
    return nullptr;
}

std::string failureOf(RowIteratorInterface& rows) {
    std::string reason;
    tellsReadFailure(&rows, reason);
    return reason;
}

// What reading the frame came to.
std::string readFirstFrame(ImageFormatCodec& codec, const std::string& name, const std::string& path,
                           int32_t most) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<fuzzinput::ByteStream> stream;
    std::unique_ptr<ReadImageFileInterface> reader;
    if (name == "png-stream") {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        stream = std::make_unique<fuzzinput::ByteStream>(bytes.data(), bytes.size());
        reader.reset(dynamic_cast<ImageFormatCodecStreamingInterface&>(codec).openReadStream(stream.get()));
    } else {
        const FileSpecifier file(StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), StringBuffer::kAnsi),
                                 0);
        reader.reset(codec.openReadFile(file));
    }
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader != nullptr ? reader->openFrame(0) : nullptr);
    if (frame == nullptr)
        return "no frame";
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    if (rows == nullptr) {
        std::string why;
        return tellsReadFailure(frame.get(), why) ? "no rows: " + why : "no rows";
    }
    const int32_t height = rows->getNumRows();
    if (height <= 0)
        return "refused: " + failureOf(*rows);
    DataBuffer row(rows->getRowBytes());
    int32_t read = 0;
    rows->start();
    for (; read < height && read < most; ++read) {
        rows->getRow(row);
        rows->next();
    }
    rows->finish();
    const std::string failure = failureOf(*rows);
    return "read " + std::to_string(read) + " of " + std::to_string(height) + " rows" +
           (failure.empty() ? std::string() : ": " + failure);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CODEC PATH LARGEST_MB [ROWS]\n", argv[0]);
        return 2;
    }
#ifndef READ_TOOL_UNDER_ASAN
    g_largest = static_cast<size_t>(std::strtoull(argv[3], nullptr, 10)) << 20;
#endif
    setCodecDiagnosticSink([](const std::string&) {});
    const std::string name = argv[1];
    const std::unique_ptr<ImageFormatCodec> codec = codecNamed(name);
    if (codec == nullptr) {
        std::fprintf(stderr, "unknown codec %s\n", name.c_str());
        return 2;
    }
    std::string answer;
#ifdef READ_TOOL_UNDER_ASAN
    if (!g_hooked) {
        std::fprintf(stderr, "no allocation hooks\n");
        return 2;
    }
#endif
    const bool alive = argc > 5 && std::string(argv[5]) == "alive";
    const int64_t before = g_alive.now();
    g_alive.watch();
    try {
        answer = readFirstFrame(*codec, name, argv[2], argc > 4 ? std::atoi(argv[4]) : 64);
    } catch (IMRAException* error) {
        const std::unique_ptr<IMRAException> owned(error);
        answer = "raised: " + textOf(error->getMessage());
    }
    std::printf("%s\n", answer.c_str());
    if (alive)
        std::printf("alive at most %lld bytes\n", static_cast<long long>(g_alive.mostSinceWatched(before)));
    return 0;
}
