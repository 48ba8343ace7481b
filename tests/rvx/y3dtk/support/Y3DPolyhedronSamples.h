#pragma once

// Sample streams of the polyhedron records (meshes with every attribute
// section) and of poly-polylines, and the line-extend encoder that feeds
// scheme 6 to the poly-polyline reader (the toolkit's writer never chooses
// that scheme).

#include <cstdint>
#include <vector>

#include "tests/rvx/y3dtk/support/Y3DSamples.h"

namespace y3dtest {

std::vector<SampleStream> PolyhedronSampleStreams();

// Line-extend coding of COUNT values of DIMS components quantised at BITS
// in BOX (DIMS minima, then maxima): samples of BITS + 1 bits, s = p - q + m
// with the prediction p of the reader. The packed words, little-endian.
std::vector<uint8_t> EncodeLineExtend(const float* values, int32_t count, int32_t dims, const float* box,
                                      int32_t bits);

}  // namespace y3dtest
