#pragma once
// The inner loops of the sharpen and median filters (see filters.h for what
// they compute). Each is compiled for every vector level; the variant in use
// follows ActiveVectorLevel() and gives the same bytes as the plain one.

#include <cstdint>

namespace enhance_detail {

// Filters output rows [firstRow, endRow) of an N x N sharpen (n 3 or 5) of an
// RGB image with a float kernel (strength already applied), divided by
// divisor and clamped; the 3*r bytes at each end of a row are not written.
void SharpenBandFloat(const uint8_t* source, uint8_t* destination, int width, int n, const float* kernel,
                      float divisor, int firstRow, int endRow);

// One row of the 3 x 3 median: bytes [3, rowBytes - 3) of out from the three
// source rows around it.
using MedianRowFunction = void (*)(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                                   uint8_t* out, int rowBytes);
MedianRowFunction PickMedianRow();

}  // namespace enhance_detail
