#pragma once

// PAM and PNM files for the imaging test tool: read into samples of 8 bits,
// served as rows of the matching data model, and written back from any
// row provider of a colour model.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imra/RowProviderInterface.h"

namespace pamtool {

// Tuple types the tool reads.
constexpr const char* kBlackAndWhite = "BLACKANDWHITE";  // 0 black, 1 white
constexpr const char* kGrayscale = "GRAYSCALE";
constexpr const char* kRgb = "RGB";
constexpr const char* kRgbAlpha = "RGB_ALPHA";

struct PamImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    std::string tupleType;
    // Samples scaled to 0..255 (black and white: 0 or 1), row after row.
    std::vector<uint8_t> samples;
};

// Reads P1 to P7; PBM's 1 (black) becomes 0. Throws std::runtime_error
// naming the fault.
PamImage readPam(const std::string& path);

// Rows of the image: bitonal (1 white), gray, RGB with 24 bits used, or RGB
// with alpha.
std::unique_ptr<Imra::RowProviderInterface> rowsOf(const PamImage& image);

// Pulls every row of ROWS and writes them by its model: bitonal as PBM
// (inverted back), gray as PGM, RGB as PPM, RGB with alpha and palettes
// with translucent entries as PAM. Throws std::runtime_error.
void writeRows(Imra::RowProviderInterface& rows, const std::string& path);

}  // namespace pamtool
