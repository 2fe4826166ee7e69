#pragma once
// The sharpen for kernels of small whole numbers, in 16-bit integers.
//
// When every kernel weight is a whole number and the weights' magnitudes add
// up to at most 128, every product weight × byte and every partial sum of the
// convolution, in any order, is a whole number of magnitude below 2^15, so
// the single-precision sum of the plain loop is exact and equals the integer
// sum. The integer sum may then be formed with 16-bit lanes (twice as many as
// floats), in the cheapest order: each source row is correlated once with
// every distinct kernel row (cells of equal weight added first and multiplied
// once), and an output row adds up N of these row results. Divisor, clamping
// and truncation are then applied in single precision exactly as in the
// plain loop.

#include <cstdint>

namespace enhance_detail {

struct IntegerKernel {
  int n = 0;                 // 3 or 5
  int rowKinds = 0;          // distinct kernel rows
  int kindOfRow[5] = {};     // kernel row j is distinct row kindOfRow[j]
  // Per distinct row: groups of cells of equal non-zero weight.
  int groupCount[5] = {};
  int16_t weight[5][5] = {};  // weight of group g of distinct row d
  int tapCount[5][5] = {};    // cells in that group
  int tapShift[5][5] = {};    // byte offsets 3 × (i − r) of the row's cells, group after group
};

// Fills plan and returns true when the n × n kernel (row-major floats) can be
// summed exactly in 16-bit integers.
bool MakeIntegerKernel(const float* kernel, int n, IntegerKernel& plan);

// Output rows [firstRow, endRow) of the sharpen with an integer kernel.
void SharpenBandInteger(const uint8_t* source, uint8_t* destination, int width,
                        const IntegerKernel& plan, float divisor, int firstRow, int endRow);

}  // namespace enhance_detail
