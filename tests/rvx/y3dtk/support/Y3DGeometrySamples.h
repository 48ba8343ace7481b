#pragma once

// Sample streams of the geometry, light, text and font records, the NURBS
// records and the image record (raw, run-length and JPEG pixels), with the
// fillers the tests share.

#include <cstdint>
#include <string>
#include <vector>

#include "rvx/y3dtk/BOpcodeImage.h"
#include "rvx/y3dtk/BOpcodeNURBS.h"
#include "tests/rvx/y3dtk/support/Y3DSamples.h"

namespace y3dtest {

std::vector<SampleStream> GeometrySampleStreams();

// A smooth RGB picture of WIDTH x HEIGHT: two crossing gradients.
std::vector<uint8_t> GradientPixels(int32_t width, int32_t height);
// A one-byte-a-pixel picture of flat bands, as a rendered drawing has.
std::vector<uint8_t> BandPixels(int32_t width, int32_t height);

// Fills IMAGE with a FORMAT picture of WIDTH x HEIGHT to be written with
// COMPRESSION; format 2 gets GradientPixels, format 0 BandPixels, other
// formats a counting sequence.
void FillImage(TK_Image& image, uint8_t format, uint8_t compression, int32_t width, int32_t height,
               const char* name = nullptr);

// Fills TRIM as a polyline (type 1) or a curve (type 2) of COUNT points,
// curves with weights and knots; TAG sets its first u, so trims can be told
// apart.
void FillTrim(HT_NURBS_Trim& trim, int32_t count, float tag);

}  // namespace y3dtest
