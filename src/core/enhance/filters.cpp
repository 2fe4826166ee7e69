#include "core/enhance/filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/enhance/row_bands.h"

using enhance_detail::ForEachRowBand;

namespace {

// ---- Sharpen ---------------------------------------------------------------
//
// Each lane of the row loop is one output byte; the N² products are added in
// the fixed order (kernel rows outer, columns inner) within the lane, so the
// vectorised loop gives exactly the sum of the plain per-pixel loop.

inline uint8_t ClampToByte(float v) {
  v = v >= 0.0f ? v : 0.0f;  // negative and not-a-number become 0
  v = v <= 255.0f ? v : 255.0f;
  return static_cast<uint8_t>(static_cast<int>(v));
}

template <int N>
inline __attribute__((always_inline)) void SharpenRowT(const float* const* rows,
                                                       const float* kernel, float divisor,
                                                       uint8_t* __restrict out, int from,
                                                       int to) {
  constexpr int R = (N - 1) / 2;
  float k[N * N];
  for (int c = 0; c < N * N; ++c) k[c] = kernel[c];
  const float* __restrict r0 = rows[0];
  const float* __restrict r1 = rows[1];
  const float* __restrict r2 = rows[2];
  const float* __restrict r3 = rows[N > 3 ? 3 : 0];
  const float* __restrict r4 = rows[N > 4 ? 4 : 0];
  for (int x = from; x < to; ++x) {
    float sum = 0.0f;
    if (N == 3) {
      sum += k[0] * r0[x - 3];
      sum += k[1] * r0[x];
      sum += k[2] * r0[x + 3];
      sum += k[3] * r1[x - 3];
      sum += k[4] * r1[x];
      sum += k[5] * r1[x + 3];
      sum += k[6] * r2[x - 3];
      sum += k[7] * r2[x];
      sum += k[8] * r2[x + 3];
    } else {
      const float* __restrict rr[5] = {r0, r1, r2, r3, r4};
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) sum += k[j * N + i] * rr[j][x + 3 * (i - R)];
    }
    out[x] = ClampToByte(sum / divisor);
  }
}

__attribute__((target_clones("avx2", "default"))) void SharpenRow3(
    const float* const* rows, const float* kernel, float divisor, uint8_t* out, int from,
    int to) {
  SharpenRowT<3>(rows, kernel, divisor, out, from, to);
}

__attribute__((target_clones("avx2", "default"))) void SharpenRow5(
    const float* const* rows, const float* kernel, float divisor, uint8_t* out, int from,
    int to) {
  SharpenRowT<5>(rows, kernel, divisor, out, from, to);
}

__attribute__((target_clones("avx2", "default"))) void BytesToFloats(const uint8_t* in,
                                                                     float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

// Filters output rows [firstRow, endRow) of an N × N sharpen. The source rows
// are converted to floats once, into a ring of N rows.
void SharpenBand(const uint8_t* source, uint8_t* destination, int width, int n,
                 const float* kernel, float divisor, int firstRow, int endRow) {
  const int r = (n - 1) / 2;
  const int rowBytes = 3 * width;
  std::vector<float> ring(static_cast<size_t>(n) * rowBytes);
  auto slot = [&](int y) { return ring.data() + static_cast<size_t>(y % n) * rowBytes; };
  for (int y = firstRow - r; y < firstRow + r; ++y)
    BytesToFloats(source + static_cast<size_t>(y) * rowBytes, slot(y), rowBytes);
  const float* rows[5];
  for (int y = firstRow; y < endRow; ++y) {
    BytesToFloats(source + static_cast<size_t>(y + r) * rowBytes, slot(y + r), rowBytes);
    for (int j = 0; j < n; ++j) rows[j] = slot(y - r + j);
    uint8_t* out = destination + static_cast<size_t>(y) * rowBytes;
    if (n == 3)
      SharpenRow3(rows, kernel, divisor, out, 3 * r, rowBytes - 3 * r);
    else
      SharpenRow5(rows, kernel, divisor, out, 3 * r, rowBytes - 3 * r);
  }
}

void Sharpen(const uint8_t* source, uint8_t* destination, int width, int height,
             const SharpenPreset& preset, float strength, int n) {
  const int r = (n - 1) / 2;
  if (!source || !destination || width < 2 * r + 1 || height < 2 * r + 1) return;
  float kernel[25];
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) kernel[y * n + x] = strength * preset.values[y][x];
  const float divisor = preset.divisor;
  ForEachRowBand(r, height - r, 3LL * width * n, [&](int from, int to) {
    SharpenBand(source, destination, width, n, kernel, divisor, from, to);
  });
}

// ---- Median ----------------------------------------------------------------
//
// The median of a 3 × 3 block is the median of (largest column minimum,
// median of column medians, smallest column maximum) once each column of
// three is sorted. Columns are sorted once per byte position and shared by
// the three output bytes that use them.

inline uint8_t Min(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t Max(uint8_t a, uint8_t b) { return a < b ? b : a; }
inline uint8_t Median3(uint8_t a, uint8_t b, uint8_t c) {
  return Max(Min(a, b), Min(Max(a, b), c));
}

__attribute__((target_clones("avx2", "default"))) void MedianRow(
    const uint8_t* __restrict above, const uint8_t* __restrict centre,
    const uint8_t* __restrict below, uint8_t* __restrict out, int rowBytes) {
  constexpr int kChunk = 1024;
  uint8_t lo[kChunk + 6], mid[kChunk + 6], hi[kChunk + 6];
  for (int from = 3; from < rowBytes - 3; from += kChunk) {
    const int count = std::min(kChunk, rowBytes - 3 - from);
    const int base = from - 3;
    for (int t = 0; t < count + 6; ++t) {
      uint8_t a = above[base + t], b = centre[base + t], c = below[base + t];
      lo[t] = Min(Min(a, b), c);
      hi[t] = Max(Max(a, b), c);
      mid[t] = Median3(a, b, c);
    }
    for (int t = 0; t < count; ++t) {
      uint8_t l = Max(Max(lo[t], lo[t + 3]), lo[t + 6]);
      uint8_t m = Median3(mid[t], mid[t + 3], mid[t + 6]);
      uint8_t h = Min(Min(hi[t], hi[t + 3]), hi[t + 6]);
      out[from + t] = Median3(l, m, h);
    }
  }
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
  ForEachRowBand(1, height - 1, static_cast<long long>(rowBytes), [&](int from, int to) {
    for (int y = from; y < to; ++y)
      MedianRow(image + (y - 1) * rowBytes, image + y * rowBytes, image + (y + 1) * rowBytes,
                scratch + y * rowBytes, static_cast<int>(rowBytes));
  });
  ForEachRowBand(1, height - 1, static_cast<long long>(rowBytes), [&](int from, int to) {
    for (int y = from; y < to; ++y)
      std::memcpy(image + y * rowBytes + 3, scratch + y * rowBytes + 3, rowBytes - 6);
  });
}
