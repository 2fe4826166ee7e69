/*
 * Runs the sharpen and median filters over whole images by handing row bands to the row kernels.
 * Sharpen scales the preset into a float kernel and uses the 16-bit integer path whenever
 * MakeIntegerKernel accepts that kernel, otherwise the float path. Median3x3 filters into scratch
 * and then copies back.
 */
#include "core/enhance/filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/enhance/filter_kernels.h"
#include "core/enhance/integer_sharpen_kernels.h"
#include "core/enhance/row_bands.h"

using namespace enhance_detail;

namespace {

void Sharpen(const uint8_t* source, uint8_t* destination, int width, int height,
             const SharpenPreset& preset, float strength, int n) {
  const int r = (n - 1) / 2;
  // Rows and columns within r of the edge are not output, so at least one full kernel must fit; a
  // 2 × 2 image with N = 3 is left untouched.
  if (!source || !destination || width < 2 * r + 1 || height < 2 * r + 1) return;
  float kernel[25];
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) kernel[y * n + x] = strength * preset.values[y][x];
  const float divisor = preset.divisor;
  enhance_detail::IntegerKernel plan;
  // Both paths give the same bytes. With whole weights whose magnitudes add up to at most 128,
  // every partial sum is a whole number that the float path also holds exactly.
  if (MakeIntegerKernel(kernel, n, plan)) {
    ForEachRowBand(r, height - r, 3LL * width * n, [&](int from, int to) {
      SharpenBandInteger(source, destination, width, plan, divisor, from, to);
    });
    return;
  }
  ForEachRowBand(r, height - r, 3LL * width * n, [&](int from, int to) {
    SharpenBandFloat(source, destination, width, n, kernel, divisor, from, to);
  });
}

}  // namespace

void Sharpen3x3(const uint8_t* source, uint8_t* destination, int width, int height,
                const SharpenPreset& preset, float strength) {
  Sharpen(source, destination, width, height, preset, strength, 3);
}

void Sharpen5x5(const uint8_t* source, uint8_t* destination, int width, int height,
                const SharpenPreset& preset, float strength) {
  Sharpen(source, destination, width, height, preset, strength, 5);
}

bool SharpenWithPreset(const uint8_t* source, uint8_t* destination, int width, int height,
                       const SharpenPreset& preset, float strength) {
  if (preset.dimension == 3) {
    Sharpen3x3(source, destination, width, height, preset, strength);
    return true;
  }
  if (preset.dimension == 5) {
    Sharpen5x5(source, destination, width, height, preset, strength);
    return true;
  }
  return false;
}

void Median3x3(uint8_t* image, int width, int height, uint8_t* scratch) {
  if (!image || !scratch || width < 3 || height < 3) return;
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  // Every interior byte is computed into scratch from the unfiltered image,
  // then copied back; border pixels are never written.
  const MedianRowFunction MedianRow = PickMedianRow();
  // This pass must finish over all rows before the copy, because each row reads its unfiltered
  // neighbours above and below.
  ForEachRowBand(1, height - 1, static_cast<long long>(rowBytes), [&](int from, int to) {
    for (int y = from; y < to; ++y)
      MedianRow(image + (y - 1) * rowBytes, image + y * rowBytes, image + (y + 1) * rowBytes,
                scratch + y * rowBytes, static_cast<int>(rowBytes));
  });
  ForEachRowBand(1, height - 1, static_cast<long long>(rowBytes), [&](int from, int to) {
    // The first and last pixel (3 bytes each) are skipped because the median rows write only bytes
    // [3, rowBytes - 3).
    for (int y = from; y < to; ++y)
      std::memcpy(image + y * rowBytes + 3, scratch + y * rowBytes + 3, rowBytes - 6);
  });
}
