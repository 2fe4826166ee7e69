#pragma once
// The bodies of stacking's inner loops, for the kernel files only: each
// stacking_kernels_*.cpp defines QV_STACKING_KERNELS_BODY, switches the
// instruction set and includes this file, which compiles the loops into that
// file's anonymous namespace. Standard headers are included before any
// target switch, and the bodies use no standard templates, so no vector code
// leaks into shared inline functions.
// Here: the contrast score, adding frames into sums and the average image;
// the whole-frame search in stacking_kernels_search_body.h and the
// multi-point loops in stacking_kernels_points_body.h, included below.

#ifndef QV_STACKING_KERNELS_BODY
#error "stacking_kernels_body.h is included by the stacking kernel files only"
#endif

#include "core/stacking/stacking_kernels.h"

namespace {

#include "core/stacking/stacking_kernels_search_body.h"

// Contribution of the steps from a row of centres to one row of
// neighbours: d*d for every d = |c - n| above the threshold. At most
// 255^2 per pixel, so 32 bits hold 65536 pixels.
inline uint32_t StepSum(const uint8_t* centres, const uint8_t* neighbours, int n, int threshold) {
  if (threshold >= 255) return 0;  // no step is larger
  uint32_t sum = 0;
  int i = 0;
#if defined(QV_KERNELS_AVX2)
  // 32 pixels at a time: |c - n| in bytes, those not above the threshold
  // zeroed, squared and summed in pairs into 32-bit lanes (each lane takes
  // at most 2 * 2 * 255^2 per step and 2048 steps: below 2^31).
  if (threshold < 255 && n >= 32) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i above = _mm256_set1_epi8(char(uint8_t(threshold < 0 ? 0 : threshold + 1)));
    const bool all = threshold < 0;
    __m256i lanes = zero;
    for (; i + 32 <= n; i += 32) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centres + i));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(neighbours + i));
      __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
      if (!all) d = _mm256_and_si256(d, _mm256_cmpeq_epi8(_mm256_max_epu8(d, above), d));
      __m256i low = _mm256_unpacklo_epi8(d, zero), high = _mm256_unpackhi_epi8(d, zero);
      lanes = _mm256_add_epi32(lanes, _mm256_add_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high)));
    }
    uint32_t part[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(part), lanes);
    for (uint32_t v : part) sum += v;
  }
#endif
  for (; i < n; ++i) {
    int d = std::abs(int(centres[i]) - int(neighbours[i]));
    sum += d > threshold ? uint32_t(d * d) : 0u;
  }
  return sum;
}

// Contrast of a block with pixel (x, y) at block[(y * width + x) * Step].
template <int Step>
uint64_t ContrastPlane(const uint8_t* block, int width, int height, int threshold) {
  if (height <= 2 || width <= 2) return 0;
  const size_t rowBytes = size_t(width) * Step;
  uint64_t sum = 0;
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* row = block + size_t(y) * rowBytes;
    for (int x = 1; x <= width - 2; x += 16384) {
      const int n = Min(16384, width - 1 - x);
      if (Step == 1) {
        const uint8_t* c = row + x;
        sum += uint64_t(StepSum(c, c - 1, n, threshold)) + StepSum(c, c + 1, n, threshold) +
               StepSum(c, c - rowBytes, n, threshold) + StepSum(c, c + rowBytes, n, threshold);
      } else {
        for (int i = x; i < x + n; ++i) {
          const uint8_t* c = row + size_t(i) * Step;
          sum += uint64_t(StepSum(c, c - Step, 1, threshold)) + StepSum(c, c + Step, 1, threshold) +
                 StepSum(c, c - rowBytes, 1, threshold) + StepSum(c, c + rowBytes, 1, threshold);
        }
      }
    }
  }
  return sum;
}

inline uint64_t ContrastRgbKernel(const uint8_t* rgb, int width, int height, int threshold) {
  return ContrastPlane<3>(rgb, width, height, threshold);
}

// StepSum over any length, in pieces that 32 bits hold.
inline uint64_t LongStepSum(const uint8_t* a, const uint8_t* b, int n, int threshold) {
  uint64_t sum = 0;
  for (int i = 0; i < n; i += 65536) sum += StepSum(a + i, b + i, Min(65536, n - i), threshold);
  return sum;
}

// ContrastPlane<1> taking each pair of neighbours once: a pair of two
// centres is met from both of them and counts twice, a pair with a border
// pixel counts once.
inline uint64_t ContrastGreyKernel(const uint8_t* grey, size_t stride, int width, int height, int threshold) {
  if (height <= 2 || width <= 2) return 0;
  const size_t w = size_t(width);
  uint64_t sum = 0;
  for (int y = 1; y <= height - 2; ++y) {  // pairs within a centre row
    const uint8_t* row = grey + size_t(y) * stride;
    sum += LongStepSum(row, row + 1, 1, threshold) + LongStepSum(row + w - 2, row + w - 1, 1, threshold) +
           2 * LongStepSum(row + 1, row + 2, width - 3, threshold);
  }
  for (int y = 0; y + 1 < height; ++y) {  // pairs of rows y and y + 1 in the centre columns
    const uint64_t weight = uint64_t(y >= 1) + uint64_t(y + 1 <= height - 2);
    const uint8_t* row = grey + size_t(y) * stride + 1;
    sum += weight * LongStepSum(row, row + stride, width - 2, threshold);
  }
  return sum;
}

// The squared steps to the right and down of the pixels [x, width) of a
// row.
inline uint64_t StepSquaresRow(const uint8_t* row, const uint8_t* below, int x, int width) {
  uint64_t sum = 0;
  for (; x < width; ++x) {
    const int32_t a = int32_t(row[x + 1]) - row[x], b = int32_t(below[x]) - row[x];
    sum += uint64_t(a * a + b * b);
  }
  return sum;
}

#if defined(QV_KERNELS_AVX2)
// The same of 16 pixels, in 8 lanes of two pixels each.
inline __m256i StepSquares16(const uint8_t* row, const uint8_t* below) {
  const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
  const __m256i r = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 1)));
  const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(below)));
  const __m256i a = _mm256_sub_epi16(r, c), b = _mm256_sub_epi16(d, c);
  return _mm256_add_epi32(_mm256_madd_epi16(a, a), _mm256_madd_epi16(b, b));
}

inline uint64_t SumLanes32(__m256i v) {
  const __m256i pairs = _mm256_add_epi64(_mm256_and_si256(v, _mm256_set1_epi64x(0xffffffff)), _mm256_srli_epi64(v, 32));
  const __m128i two = _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  return uint64_t(_mm_cvtsi128_si64(two)) + uint64_t(_mm_extract_epi64(two, 1));
}
#endif

// The squared steps to the right and down of each pixel of a block, summed
// over its even rows (sums[0]) and its odd ones (sums[1]).
inline void StepSquaresKernel(const uint8_t* block, size_t stride, int width, int rows, uint64_t* sums) {
#if defined(QV_KERNELS_AVX2)
  // Rows in pairs, an even one and an odd one, each into its own
  // accumulator: an area is narrow (64 pixels, four steps of 16), so the
  // work of a row beyond its steps must be little. A lane adds at most
  // 4 x 255^2 a step, and 16512 steps fit 32 bits: the accumulators are
  // emptied into sums after 4096 steps each, and at the end.
  const int vector = width / 16 * 16;
  const int pairsApart = std::max(1, 4096 / std::max(vector / 16, 1));
  int y = 0;
  while (y < rows) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    uint64_t restEven = 0, restOdd = 0;
    const int stop = std::min(rows, y + 2 * pairsApart);
    for (; y + 1 < stop; y += 2) {
      const uint8_t* row = block + size_t(y) * stride;
      const uint8_t* next = row + stride;
      for (int x = 0; x < vector; x += 16) {
        even = _mm256_add_epi32(even, StepSquares16(row + x, next + x));
        odd = _mm256_add_epi32(odd, StepSquares16(next + x, next + stride + x));
      }
      if (vector < width) {
        restEven += StepSquaresRow(row, next, vector, width);
        restOdd += StepSquaresRow(next, next + stride, vector, width);
      }
    }
    if (y < stop) {  // a last row, an even one
      const uint8_t* row = block + size_t(y) * stride;
      for (int x = 0; x < vector; x += 16) even = _mm256_add_epi32(even, StepSquares16(row + x, row + stride + x));
      restEven += StepSquaresRow(row, row + stride, vector, width);
      ++y;
    }
    sums[0] += SumLanes32(even) + restEven;
    sums[1] += SumLanes32(odd) + restOdd;
  }
#else
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = block + size_t(y) * stride;
    sums[y & 1] += StepSquaresRow(row, row + stride, 0, width);
  }
#endif
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline uint32_t Sample16(const uint8_t* p, size_t k) {  // a plain 16-bit load, which vectorises
  uint16_t v;
  __builtin_memcpy(&v, p + 2 * k, 2);
  return v;
}
#else
inline uint32_t Sample16(const uint8_t* p, size_t k) { return uint32_t(p[2 * k]) | uint32_t(p[2 * k + 1]) << 8; }
#endif

inline uint32_t Sample8(const uint8_t* p, size_t k) { return p[k]; }

// N sources at once: dst[k] += the sum of sample k of each source. The
// samples are summed in Wide (16 bits for at most 257 8-bit samples, which
// lets the loop work on 16-bit lanes) and each slot is touched once.
template <int N, typename Dst, typename Wide, uint32_t (*Sample)(const uint8_t*, size_t)>
inline void AddSourcesOf(Dst* __restrict dst, const uint8_t* const* sources, size_t n) {
  const uint8_t* src[N];
  for (int i = 0; i < N; ++i) src[i] = sources[i];
  for (size_t k = 0; k < n; ++k) {
    uint32_t sum = 0;
    for (int i = 0; i < N; ++i) sum += Sample(src[i], k);
    dst[k] = Dst(dst[k] + Wide(sum));
  }
}

template <typename Dst, typename Wide, uint32_t (*Sample)(const uint8_t*, size_t)>
inline void AddSources(Dst* dst, const uint8_t* const* sources, int count, size_t n) {
  switch (count) {
    case 1: return AddSourcesOf<1, Dst, Wide, Sample>(dst, sources, n);
    case 2: return AddSourcesOf<2, Dst, Wide, Sample>(dst, sources, n);
    case 3: return AddSourcesOf<3, Dst, Wide, Sample>(dst, sources, n);
    case 4: return AddSourcesOf<4, Dst, Wide, Sample>(dst, sources, n);
    case 5: return AddSourcesOf<5, Dst, Wide, Sample>(dst, sources, n);
    case 6: return AddSourcesOf<6, Dst, Wide, Sample>(dst, sources, n);
    case 7: return AddSourcesOf<7, Dst, Wide, Sample>(dst, sources, n);
    default: return AddSourcesOf<8, Dst, Wide, Sample>(dst, sources, n);
  }
}

inline void Accumulate8Kernel(uint32_t* dst, const uint8_t* const* sources, int count, size_t n) {
  AddSources<uint32_t, uint16_t, Sample8>(dst, sources, count, n);
}

inline void Accumulate16Kernel(uint32_t* dst, const uint8_t* const* sources, int count, size_t n) {
  AddSources<uint32_t, uint32_t, Sample16>(dst, sources, count, n);
}

inline void Partial8Kernel(uint16_t* dst, const uint8_t* const* sources, int count, size_t n) {
  AddSources<uint16_t, uint16_t, Sample8>(dst, sources, count, n);
}

inline void FlushPartialKernel(uint32_t* __restrict dst, uint16_t* __restrict partial, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    dst[k] += partial[k];
    partial[k] = 0;
  }
}

#if defined(QV_KERNELS_AVX2)
// n / d for eight 32-bit n, with m = ceil(2^64 / d) split into 32-bit
// halves: the high 64 bits of m * n, that is floor((n * mh + floor(n * ml /
// 2^32)) / 2^32), are n / d for every 32-bit n and d >= 2 (Lemire, Kaser and
// Kurz, "Faster remainder by direct computation", 2019).
inline __m256i Quotients8(__m256i n, __m256i ml, __m256i mh) {
  auto even = [&](__m256i v) {  // the quotients of the even lanes, in 64-bit lanes
    __m256i t = _mm256_srli_epi64(_mm256_mul_epu32(v, ml), 32);
    return _mm256_srli_epi64(_mm256_add_epi64(t, _mm256_mul_epu32(v, mh)), 32);
  };
  return _mm256_blend_epi32(even(n), _mm256_slli_epi64(even(_mm256_srli_epi64(n, 32)), 32), 0xAA);
}
#endif

inline void AverageRgbKernel(const uint32_t* sums, size_t n, uint32_t count, int shift, uint8_t* out) {
  size_t k = 0;
  const bool divide = count > 1;
#if defined(QV_KERNELS_AVX2)
  // Sixteen pixels at a time: quotients, shifted, cut to their low byte,
  // packed in order, and each byte spread to three.
  const uint64_t m = divide ? UINT64_MAX / count + 1 : 0;
  const __m256i ml = _mm256_set1_epi64x(int64_t(m & 0xFFFFFFFFu)), mh = _mm256_set1_epi64x(int64_t(m >> 32));
  const __m128i bits = _mm_cvtsi32_si128(shift);
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  for (; k + 16 <= n; k += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k + 8));
    if (divide) a = Quotients8(a, ml, mh), b = Quotients8(b, ml, mh);
    a = _mm256_and_si256(_mm256_srl_epi32(a, bits), low);
    b = _mm256_and_si256(_mm256_srl_epi32(b, bits), low);
    __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
    __m128i grey = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    uint8_t* o = out + 3 * k;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(grey, spread0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_shuffle_epi8(grey, spread1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_shuffle_epi8(grey, spread2));
  }
#endif
  for (; k < n; ++k) {
    const uint8_t v = uint8_t((divide ? sums[k] / count : sums[k]) >> shift);
    out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = v;
  }
}

#include "core/stacking/stacking_kernels_points_body.h"

// The table of this file's loops.
constexpr StackingKernels KernelTable(const char* name) {
  return {name,          SearchGreyKernel,   SearchSumsKernel,   ContrastGreyKernel, ContrastRgbKernel,
          Accumulate8Kernel, Accumulate16Kernel, Partial8Kernel,  FlushPartialKernel, AverageRgbKernel,
          PointSadKernel, CellSadKernel,     SumTablesKernel,    RowKnotsKernel,     Warp8Kernel,
          Warp16Kernel, StepSquaresKernel};
}

}  // namespace
