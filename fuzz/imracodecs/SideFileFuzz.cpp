// The input becomes a file beside an image, read by one of the side-file
// readers, or an image file judged by every codec's identification test:
// built as four targets, one for each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imra/codecs/ExternalCorrelation.h"
#include "imra/codecs/FormatCodecs.h"
#include "fuzz/imracodecs/FuzzInputs.h"

namespace {

using namespace Imra;

FileSpecifier imageSpecifier() { return fuzzinput::specifier("/image.tif"); }

std::string write(const char* name, const uint8_t* data, size_t size) { return fuzzinput::write(name, data, size); }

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
        // The reason comes with the same answer, and never with a file that
        // is read.
        StringBuffer reason;
        auto* refusing = dynamic_cast<ImageFormatCodecRefusalInterface*>(codec.get());
        if (refusing == nullptr || refusing->identifyWithReason(image, nullptr, reason) != answer ||
            (answer == kIdentifyReadable && !reason.isEmpty()))
            std::abort();
    }
    tiffWithoutLzw.identify(image, nullptr);
#endif
    return 0;
}
