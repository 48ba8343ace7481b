// The input becomes a TIFF file whose directories are read for their
// GeoTIFF georeference: tags, keys, corners, flips, units and names.
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/imracodecs/FuzzInputs.h"
#include "imra/Position2d.h"
#include "imra/codecs/GeoTiff.h"

namespace {

// Returning nonzero marks the message as handled, so libtiff's diagnostics are dropped.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Each query runs once on the current directory and its result is ignored; only a crash or a
// sanitizer report counts.
void readGeoreference(TIFF* tiff) {
    Imra::GeoTiffCorrelation correlation(tiff, false);
    std::unique_ptr<Imra::FormatCodecPropertyInterface> copy(correlation.clone());
    Imra::GeoTIFFUtils utils(tiff, false);
    utils.hasGeoreference();
    utils.isXMirrored();
    utils.isYFlipped();
    Imra::Position2d corners[4];
    utils.getCorners(corners);
    double x = 0, y = 0;
    utils.getPixelSize(x, y);
    utils.getRotation();
    int32_t code = 0;
    utils.getLinearUnits(code);
    utils.getVerticalUnits(code);
    utils.getRasterType(code);
    Imra::StringBuffer text;
    utils.getCitation(text);
    utils.getCoordinateSystemName(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The GeoTIFF tags are registered before the file opens, so its directories are read with them
    // known.
    Imra::registerGeoTiffTags();
    const std::string path = fuzzinput::write("/image.tif", data, size);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    // A single allocation above 64 MiB is refused.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, 64 << 20);
    TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr)
        return 0;
    int directories = 0;
    // At most 8 directories are read: the first, then each one TIFFReadDirectory advances to while
    // it returns 1.
    do
        readGeoreference(tiff);
    while (++directories < 8 && TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return 0;
}
