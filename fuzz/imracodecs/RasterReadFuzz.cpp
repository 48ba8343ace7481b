// The input becomes an image file read by one codec: the rows of its first
// frame that the input's size justifies, and for BMP also of a rectangle
// inside it. Built as one target per codec (BMP, Targa, PCX, FLIC, PICT,
// GIF).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/DataBuffer.h"
#include "imra/codecs/CodecSupport.h"
#include "imra/codecs/FormatCodecs.h"
#include "imra/codecs/ReadImageFileInterface.h"
#include "imra/codecs/RowIteratorInterface.h"

namespace {

using namespace Imra;

#if defined(IMRA_FUZZ_BMP)
using FuzzCodec = BmpFormatCodec;
#elif defined(IMRA_FUZZ_TARGA)
using FuzzCodec = TargaFormatCodec;
#elif defined(IMRA_FUZZ_PCX)
using FuzzCodec = PcxFormatCodec;
#elif defined(IMRA_FUZZ_FLIC)
using FuzzCodec = FlicFormatCodec;
#elif defined(IMRA_FUZZ_PICT)
using FuzzCodec = PictFormatCodec;
#else
using FuzzCodec = GifFormatCodec;
#endif

// A private folder for the one file each run writes, removed at exit.
// Never freed, so the exit handler can still name it.
const std::string& scratchFolder() {
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                        "/imra-raster-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        std::atexit([] {
            unlink((scratchFolder() + "/image").c_str());
            rmdir(scratchFolder().c_str());
        });
        return pattern;
    }();
    return *folder;
}

// Every row, until the iterator says to stop (its file ends before the
// rest), as the library's readers read them; at most the rows an input of
// SIZE bytes justifies.
void readRows(RowIteratorInterface& rows, size_t size) {
    DataBuffer row(rows.getRowBytes());
    const int32_t count = std::min(rows.getNumRows(), fuzzinput::rowBudget(size, rows.getRowBytes()));
    rows.start();
    for (int32_t y = 0; y < count; ++y) {
        rows.getRow(row);
        if (!rows.next())
            break;
    }
    rows.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Rows of at most a few megabytes: a huge declared size is refused,
    // not allocated.
    setCodecPixelLimit(fuzzinput::pixelLimit(int64_t{1} << 20));
    setCodecDiagnosticSink([](const std::string&) {});
    const std::string path = scratchFolder() + "/image";
    unlink(path.c_str());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    FuzzCodec codec;
    const FileSpecifier file(StringBuffer(static_cast<int32_t>(path.size() + 1), path.c_str(), StringBuffer::kAnsi), 0);
    std::unique_ptr<ReadImageFileInterface> reader(codec.openReadFile(file));
    if (!reader)
        return 0;
    std::unique_ptr<ReadImageFileFrameInterface> frame(reader->openFrame(0));
    if (!frame)
        return 0;
    std::unique_ptr<RowIteratorInterface> rows(frame->createRowIterator());
    if (!rows)
        return 0;
    readRows(*rows, size);
    if (auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get())) {
        int32_t height = 0, width = 0;
        frame->getSize(height, width);
        region->setRegionStart(height / 3, width / 3 + 1);
        region->setRegionEnd(height - 2, width - 3);
        readRows(*rows, size);
    }
    return 0;
}
