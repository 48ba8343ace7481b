#pragma once

// The group 3X coding of bitonal pictures: each row is the two bits 0, 0
// followed by its runs, alternately white and black and starting with white,
// each coded with the modified Huffman codes of CCITT Recommendation T.4
// (one-dimensional group 3). Code bits go out most significant bit first and
// fill each output byte from its lowest bit upwards; rows are not aligned.
//
// A run of n is coded as: the makeup code of 2560 while n >= 2560; then,
// when n >= 64, the makeup code of 64 * (n / 64); then the terminating code
// of what is left, which is left out only for a final run of 0 in its row.

#include <cstdint>
#include <vector>

#include "y2d/YT_Result.h"

// Codes ROWS rows of COLUMNS pixels (1 bit each, 1 = black, each row
// starting on a new byte of BITS, which holds BIT_BYTES bytes) into OUT.
// Bad_Data when BITS is too short for the picture.
YT_Result::Enum yt_group3x_encode(uint32_t rows, uint32_t columns, const uint8_t* bits, uint64_t bit_bytes,
                                  std::vector<uint8_t>& out);
