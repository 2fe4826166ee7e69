// The inner loops of the sharpen and median filters, compiled for each
// vector level (plain, AVX2, AVX-512) and chosen at run time by the engine's
// vector level. Every variant gives the bytes of the plain loop.
#include "core/enhance/filter_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/common/cpu_features.h"
#include "core/common/pixels.h"
#include "core/enhance/vector_kernels.h"

namespace enhance_detail {

namespace {

// ---- Sharpen ---------------------------------------------------------------
//
// Each lane of the row loop is one output byte; the N² products are added in
// the fixed order (kernel rows outer, columns inner) within the lane, so the
// vectorised loop gives exactly the sum of the plain per-pixel loop.
//
// SkipsZeroCells: the vector loops leave out cells of weight 0. Their product
// with a byte is ±0, and adding ±0 changes a sum at most from −0 to +0; a sum
// of ±0 gives the byte 0 whatever its sign (also through 0 / 0), so the bytes
// are the same.

// One output row of an N × N sharpen for bytes [from, to) of the row. rows[j]
// is source row y − r + j as floats. Works on kUnroll vectors at a time so that
// their sums, each a chain of N² dependent additions, run side by side.
template <typename F, typename I, int N>
inline __attribute__((always_inline)) void SharpenRowT(const float* const* rows,
                                                       const float* kernel, float divisor,
                                                       uint8_t* out, int from, int to) {
  constexpr int kLanes = sizeof(F) / sizeof(float);
  constexpr int kUnroll = 8;
  constexpr int R = (N - 1) / 2;
  const F zero = {};
  const F top = zero + 255.0f;
  int x = from;
  for (; x + kUnroll * kLanes <= to; x += kUnroll * kLanes) {
    F sum[kUnroll];
    for (int u = 0; u < kUnroll; ++u) sum[u] = zero;
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        if (kernel[j * N + i] == 0.0f) continue;  // see SkipsZeroCells
        const F weight = zero + kernel[j * N + i];
        const float* source = rows[j] + x + 3 * (i - R);
        for (int u = 0; u < kUnroll; ++u) sum[u] += weight * QV_LOAD(F, source + u * kLanes);
      }
    for (int u = 0; u < kUnroll; ++u) {
      F v = sum[u] / (zero + divisor);
      v = v >= zero ? v : zero;  // negative and not-a-number become 0
      v = v <= top ? v : top;
      StoreBytes(out + x + u * kLanes, __builtin_convertvector(v, I));
    }
  }
  for (; x < to; ++x) {
    float sum = 0.0f;
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) sum += kernel[j * N + i] * rows[j][x + 3 * (i - R)];
    out[x] = ClampToByte(sum / divisor);
  }
}

using SharpenRowFunction = void (*)(const float* const*, const float*, float, uint8_t*, int, int);

template <int N>
void SharpenRowPlain(const float* const* rows, const float* kernel, float divisor, uint8_t* out,
                     int from, int to) {
  SharpenRowT<Floats4, Ints4, N>(rows, kernel, divisor, out, from, to);
}

#if defined(__x86_64__)
template <int N>
QV_TARGET_AVX2 void SharpenRowAvx2(const float* const* rows, const float* kernel, float divisor,
                                   uint8_t* out, int from, int to) {
  SharpenRowT<Floats8, Ints8, N>(rows, kernel, divisor, out, from, to);
}

// Lanes S .. S + 15 of the 48 floats (previous, current, next), −16 < S < 16.
template <int S, int... L>
inline __attribute__((always_inline)) QV_TARGET_AVX512 Floats16
Window(const Floats16& previous, const Floats16& current, const Floats16& next,
       std::integer_sequence<int, L...>) {
  if constexpr (S >= 0)
    return __builtin_shufflevector(current, next, (S + L)...);
  else
    return __builtin_shufflevector(previous, current, (16 + S + L)...);
}

// Adds weight × window S to the sums. Windows ±3 are loaded (unaligned), the
// others cut from the aligned vectors v, which spreads the work over the load
// and the shuffle units.
template <int S>
inline __attribute__((always_inline)) QV_TARGET_AVX512 void AddTap(Floats16* sum, const Floats16* v,
                                                                   const float* row, int count,
                                                                   float weight) {
  if (weight == 0.0f) return;  // see SkipsZeroCells
  const Floats16 w = Floats16{} + weight;
  for (int u = 0; u < count; ++u) {
    Floats16 window;
    if constexpr (S == 3 || S == -3)
      window = QV_LOAD(Floats16, row + 16 * u + S);
    else
      window = Window<S>(v[u], v[u + 1], v[u + 2], std::make_integer_sequence<int, 16>());
    sum[u] += w * window;
  }
}

// The 512-bit row: the source rows are read with aligned loads only and the
// shifted windows of the kernel columns are cut from registers. Requires
// rows aligned to 64 bytes with 16 readable floats before and after.
template <int N>
QV_TARGET_AVX512 void SharpenRowAvx512(const float* const* rows, const float* kernel, float divisor,
                                       uint8_t* out, int from, int to) {
  constexpr int kUnroll = 6;
  constexpr int kBlock = 16 * kUnroll;
  const Floats16 zero = {};
  const Floats16 top = zero + 255.0f;
  int x = (from + 15) & ~15;
  if (x > to) x = to;
  SharpenRowT<Floats4, Ints4, N>(rows, kernel, divisor, out, from, x);
  for (; x + kBlock <= to; x += kBlock) {
    Floats16 sum[kUnroll];
    for (int u = 0; u < kUnroll; ++u) sum[u] = zero;
    for (int j = 0; j < N; ++j) {
      Floats16 v[kUnroll + 2];
      for (int u = 0; u < kUnroll + 2; ++u) v[u] = QV_LOAD(Floats16, rows[j] + x + 16 * (u - 1));
      const float* k = kernel + j * N;
      if (N == 3) {
        AddTap<-3>(sum, v, rows[j] + x, kUnroll, k[0]);
        AddTap<0>(sum, v, rows[j] + x, kUnroll, k[1]);
        AddTap<3>(sum, v, rows[j] + x, kUnroll, k[2]);
      } else {
        AddTap<-6>(sum, v, rows[j] + x, kUnroll, k[0]);
        AddTap<-3>(sum, v, rows[j] + x, kUnroll, k[1]);
        AddTap<0>(sum, v, rows[j] + x, kUnroll, k[2]);
        AddTap<3>(sum, v, rows[j] + x, kUnroll, k[3]);
        AddTap<6>(sum, v, rows[j] + x, kUnroll, k[4]);
      }
    }
    for (int u = 0; u < kUnroll; ++u) {
      Floats16 value = sum[u] / (zero + divisor);
      value = value >= zero ? value : zero;  // negative and not-a-number become 0
      value = value <= top ? value : top;
      StoreBytes(out + x + 16 * u, __builtin_convertvector(value, Ints16));
    }
  }
  SharpenRowT<Floats4, Ints4, N>(rows, kernel, divisor, out, x, to);
}
#endif

template <int N>
SharpenRowFunction PickSharpenRow() {
#if defined(__x86_64__)
  switch (ActiveVectorLevel()) {
    case VectorLevel::Avx512:
    case VectorLevel::Avx512Vbmi:
      return SharpenRowAvx512<N>;
    case VectorLevel::Avx2:
      return SharpenRowAvx2<N>;
    default:
      break;
  }
#endif
  return SharpenRowPlain<N>;
}

using BytesToFloatsFunction = void (*)(const uint8_t*, float*, int);

void BytesToFloatsPlain(const uint8_t* in, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}

#if defined(__x86_64__)
QV_TARGET_AVX2 void BytesToFloatsAvx2(const uint8_t* in, float* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]);
}
#endif

BytesToFloatsFunction PickBytesToFloats() {
#if defined(__x86_64__)
  if (ActiveVectorLevel() >= VectorLevel::Avx2) return BytesToFloatsAvx2;
#endif
  return BytesToFloatsPlain;
}

}  // namespace

// The source rows are converted to floats once, into a ring of N rows; each
// row starts on a 64-byte boundary with 16 zero floats before and after it.
void SharpenBandFloat(const uint8_t* source, uint8_t* destination, int width, int n, const float* kernel,
                      float divisor, int firstRow, int endRow) {
  constexpr int kPad = 16;
  const int r = (n - 1) / 2;
  const int rowBytes = 3 * width;
  const size_t stride = (static_cast<size_t>(rowBytes) + 2 * kPad + 15) & ~static_cast<size_t>(15);
  std::vector<float> ring(n * stride + 16, 0.0f);
  float* base = ring.data();
  while (reinterpret_cast<uintptr_t>(base) % 64 != 0) ++base;
  auto slot = [&](int y) { return base + (y % n) * stride + kPad; };
  const BytesToFloatsFunction BytesToFloats = PickBytesToFloats();
  for (int y = firstRow - r; y < firstRow + r; ++y)
    BytesToFloats(source + static_cast<size_t>(y) * rowBytes, slot(y), rowBytes);
  const float* rows[5];
  const SharpenRowFunction row = n == 3 ? PickSharpenRow<3>() : PickSharpenRow<5>();
  for (int y = firstRow; y < endRow; ++y) {
    BytesToFloats(source + static_cast<size_t>(y + r) * rowBytes, slot(y + r), rowBytes);
    for (int j = 0; j < n; ++j) rows[j] = slot(y - r + j);
    uint8_t* out = destination + static_cast<size_t>(y) * rowBytes;
    row(rows, kernel, divisor, out, 3 * r, rowBytes - 3 * r);
  }
}


namespace {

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

inline __attribute__((always_inline)) void MedianRowT(const uint8_t* __restrict above,
                                                      const uint8_t* __restrict centre,
                                                      const uint8_t* __restrict below,
                                                      uint8_t* __restrict out, int rowBytes) {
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

void MedianRowPlain(const uint8_t* above, const uint8_t* centre, const uint8_t* below, uint8_t* out,
                    int rowBytes) {
  MedianRowT(above, centre, below, out, rowBytes);
}

#if defined(__x86_64__)
QV_TARGET_AVX2 void MedianRowAvx2(const uint8_t* above, const uint8_t* centre, const uint8_t* below,
                                  uint8_t* out, int rowBytes) {
  MedianRowT(above, centre, below, out, rowBytes);
}
#endif

}  // namespace

MedianRowFunction PickMedianRow() {
#if defined(__x86_64__)
  if (ActiveVectorLevel() >= VectorLevel::Avx2) return MedianRowAvx2;
#endif
  return MedianRowPlain;
}

}  // namespace enhance_detail
