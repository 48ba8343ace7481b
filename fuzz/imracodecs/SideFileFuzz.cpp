// The input becomes a file beside an image, read by one of the side-file
// readers, or an image file judged by every codec's identification test:
// built as four targets, one for each.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"

namespace {

using namespace Imra;

// A private folder for the one file each run writes, removed at exit. It
// is never freed, so the exit handler can still name it.
const std::string& scratchFolder() {
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* pattern = new std::string(std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                        "/imra-codecs-XXXXXX");
        if (mkdtemp(&(*pattern)[0]) == nullptr)
            std::abort();
        std::atexit([] {
            for (const char* name : {"/image.tif", "/image.tfw", "/image.tab", "/image.res"})
                unlink((scratchFolder() + name).c_str());
            rmdir(scratchFolder().c_str());
        });
        return pattern;
    }();
    return *folder;
}

std::string write(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratchFolder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}

FileSpecifier imageSpecifier() {
    const std::string image = scratchFolder() + "/image.tif";
    return FileSpecifier(StringBuffer(static_cast<int32_t>(image.size() + 1), image.c_str(), StringBuffer::kAnsi), 0);
}

template <class Correlation>
void readSideFile(const char* name, const uint8_t* data, size_t size) {
    write(name, data, size);
    Correlation correlation(nullptr, imageSpecifier(), nullptr);
    correlation.setImageSize(37, 53);
    correlation.readSideFile();
    std::unique_ptr<FormatCodecPropertyInterface> copy(correlation.clone());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(IMRA_FUZZ_WORLD_FILE)
    readSideFile<FormatCodecWorldCorrelation>("/image.tfw", data, size);
#elif defined(IMRA_FUZZ_TAB_FILE)
    readSideFile<FormatCodecTabCorrelation>("/image.tab", data, size);
#elif defined(IMRA_FUZZ_RESOURCE_FILE)
    readSideFile<FormatCodecResourceCorrelation>("/image.res", data, size);
#else
    static const auto codecs = createFormatCodecs(2);
    static TiffFormatCodec tiffWithoutLzw(0);
    const FileSpecifier image(imageSpecifier());
    write("/image.tif", data, size);
    for (const auto& codec : codecs) {
        const int32_t answer = codec->identify(image, nullptr);
        if (answer < 0 || answer > 3)
            std::abort();
    }
    tiffWithoutLzw.identify(image, nullptr);
#endif
    return 0;
}
