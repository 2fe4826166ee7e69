#pragma once
// The bodies of stacking's inner loops, for the kernel files only: each
// stacking_kernels_*.cpp defines QV_STACKING_KERNELS_BODY, switches the
// instruction set and includes this file, which compiles the loops into that
// file's anonymous namespace. Standard headers are included before any
// target switch, and the bodies use no standard templates, so no vector code
// leaks into shared inline functions.

#ifndef QV_STACKING_KERNELS_BODY
#error "stacking_kernels_body.h is included by the stacking kernel files only"
#endif

#include "core/stacking/stacking_kernels.h"

namespace {

inline int Min(int a, int b) { return a < b ? a : b; }

// |a - b| summed over n <= 65536 bytes.
inline uint32_t RowSad(const uint8_t* a, const uint8_t* b, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint32_t(std::abs(int(a[i]) - int(b[i])));
  return sum;
}

inline uint64_t RowSad(const uint16_t* a, const uint16_t* b, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint64_t(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return sum;
}

template <typename T>
inline uint64_t LongRowSad(const T* a, const T* b, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; i += 65536) sum += RowSad(a + i, b + i, Min(65536, n - i));
  return sum;
}

#if defined(QV_KERNELS_AVX2)
// Sum of the four 64-bit lanes.
inline uint64_t LaneSum(__m256i v) {
  __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return uint64_t(_mm_cvtsi128_si64(half)) + uint64_t(_mm_extract_epi64(half, 1));
}

// One row's |a - b| added into 64-bit lanes (psadbw), 32 bytes at a time,
// then 16 and 8; the last few bytes one by one.
inline __m256i RowSadInto(__m256i acc, const uint8_t* a, const uint8_t* b, int n, uint64_t* rest) {
  int j = 0;
  for (; j + 32 <= n; j += 32) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(va, vb));
  }
  __m128i small = _mm_setzero_si128();
  if (j + 16 <= n) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    small = _mm_sad_epu8(va, vb);
    j += 16;
  }
  if (j + 8 <= n) {
    __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + j));
    __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + j));
    small = _mm_add_epi64(small, _mm_sad_epu8(va, vb));
    j += 8;
  }
  for (; j < n; ++j) *rest += uint64_t(std::abs(int(a[j]) - int(b[j])));
  return _mm256_add_epi64(acc, _mm256_set_m128i(_mm_setzero_si128(), small));
}

// SAD of a w x h block, abandoned (with a value >= limit) as soon as the
// rows summed so far reach limit; checked every four rows.
inline uint64_t BlockSad(const uint8_t* frame, size_t stride, const uint8_t* mask, int w, int h, uint64_t limit) {
  uint64_t sad = 0;
  for (int i = 0; i < h; i += 4) {
    __m256i acc = _mm256_setzero_si256();
    const int last = Min(i + 4, h);
    for (int r = i; r < last; ++r) {
      acc = RowSadInto(acc, frame + size_t(r) * stride, mask + size_t(r) * size_t(w), w, &sad);
    }
    sad += LaneSum(acc);
    if (sad >= limit) break;
  }
  return sad;
}
#endif

// SAD of a w x h block, abandoned (with a value >= limit) as soon as the
// rows summed so far reach limit: more rows can only add to it.
template <typename T>
inline uint64_t BlockSad(const T* frame, size_t stride, const T* mask, int w, int h, uint64_t limit) {
  uint64_t sad = 0;
  for (int i = 0; i < h; ++i) {
    sad += LongRowSad(frame + size_t(i) * stride, mask + size_t(i) * size_t(w), w);
    if (sad >= limit) break;
  }
  return sad;
}

// The exhaustive search. The seed position is measured first, so that the
// bound that abandons hopeless candidates is tight from the start; the scan
// then keeps the rule "first smallest in scan order" by letting candidates
// before the seed win a tie with it. A candidate whose lower bound (bounds,
// one per candidate, a row of candidates boundStride apart, or nullptr)
// already reaches the bound to beat is passed over: its sum cannot be
// smaller. Nothing below maxSad: the
// region's own position (regionX, regionY).
template <typename T>
AlignMatch SearchPlanes(const T* frame, size_t stride, int originX, int originY, const T* mask, int w, int h,
                        const SearchWindow& window, int regionX, int regionY, int seedX, int seedY,
                        uint64_t maxSad, const uint32_t* bounds = nullptr, size_t boundStride = 0) {
  AlignMatch best{regionX, regionY, maxSad};
  if (window.Empty()) return best;
  auto block = [&](int x, int y) { return frame + size_t(y - originY) * stride + size_t(x - originX); };
  const bool seeded = seedX >= window.x0 && seedX <= window.x1 && seedY >= window.y0 && seedY <= window.y1;
  bool bestIsSeed = false;
  if (seeded) {
    uint64_t sad = BlockSad(block(seedX, seedY), stride, mask, w, h, maxSad);
    if (sad < maxSad) best = {seedX, seedY, sad}, bestIsSeed = true;
  }
  for (int yy = window.y0; yy <= window.y1; ++yy) {
    const uint32_t* bound = bounds ? bounds + size_t(yy - window.y0) * boundStride : nullptr;
    for (int xx = window.x0; xx <= window.x1; ++xx) {
      const uint32_t lower = bound ? *bound++ : 0u;
      if (seeded && xx == seedX && yy == seedY) continue;
      bool beforeSeed = yy < seedY || (yy == seedY && xx < seedX);
      uint64_t limit = bestIsSeed && beforeSeed ? best.sad + 1 : best.sad;
      if (lower >= limit) continue;
      uint64_t sad = BlockSad(block(xx, yy), stride, mask, w, h, limit);
      if (sad < limit) best = {xx, yy, sad}, bestIsSeed = false;
    }
  }
  return best;
}

inline AlignMatch SearchSumsKernel(const uint16_t* frame, size_t stride, int originX, int originY,
                                   const uint16_t* mask, int w, int h, const SearchWindow& window, int regionX,
                                   int regionY, uint64_t maxSad) {
  return SearchPlanes<uint16_t>(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, regionX,
                                regionY, maxSad);
}

// Lower bounds from block sums: for every candidate, the sum over the
// mask's whole 8x8 blocks of |frame block sum - mask block sum|, which never
// exceeds the candidate's SAD. Any part of that sum is a lower bound too:
// the block rows are summed in three passes (every fourth block row, then
// the rows between those, then the odd ones), and a group of candidates
// whose partial bounds already reach the SAD of a good first guess (the
// seed) is left there, as it can only be passed over.
constexpr int kBoundBlock = 8;
constexpr int kBoundGroup = 16;  // neighbouring candidates handled together
constexpr int kFirstPassStep = 4;  // a power of two
struct BoundLayout {
  int columns = 0, rows = 0;          // candidates
  int boundStride = 0;                // columns rounded up to whole groups
  int blocksX = 0, blocksY = 0;       // whole blocks of the mask
  int sumsWidth = 0, spanHeight = 0;  // row sums: sumsWidth x spanHeight
  int sumsStride = 0;                 // sumsWidth and room for one more group
  size_t bytes = 0;                   // 0: no bounds
};

inline BoundLayout BoundLayoutFor(int w, int h, const SearchWindow& window) {
  BoundLayout l;
  if (window.Empty()) return l;
  l.columns = window.x1 - window.x0 + 1;
  l.rows = window.y1 - window.y0 + 1;
  l.boundStride = (l.columns + kBoundGroup - 1) / kBoundGroup * kBoundGroup;
  l.blocksX = w / kBoundBlock;
  l.blocksY = h / kBoundBlock;
  // Bounds are 32-bit: every pixel adds at most 255.
  if (l.blocksX == 0 || l.blocksY == 0 || uint64_t(w) * uint64_t(h) * 255 > 0xFFFFFFFFu) return l;
  l.sumsWidth = l.columns - 1 + w - (kBoundBlock - 1);
  l.sumsStride = l.sumsWidth + kBoundGroup;
  l.spanHeight = l.rows - 1 + h;
  l.bytes = 4 * (size_t(l.boundStride) * l.rows + size_t(l.blocksX) * l.blocksY + size_t(l.blocksY)) +
            2 * size_t(kBoundGroup) * l.blocksX * l.blocksY +
            2 * size_t(l.sumsStride) * (2 * size_t(l.spanHeight) - (kBoundBlock - 1));
  return l;
}

// Adds to the bounds of a group of candidates (lower, kBoundGroup of them,
// the first valid of them real) the terms of block rows order[0..count),
// and stops once every real candidate's bound reaches enough (when enough
// is below 2^32). box holds the block sums at the group's top-left
// corners, rowStride apart, with zeroed room after each row; maskLanes
// holds each mask block sum kBoundGroup times.
#if defined(QV_KERNELS_AVX2)
inline void AddBoundRows(const uint16_t* box, size_t rowStride, const int32_t*, const uint16_t* maskLanes,
                         const BoundLayout& l, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower) {
  // Up to four blocks summed in 16-bit lanes (at most 4 * 16320), then
  // added into two vectors of 32-bit sums.
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 8));
  const bool checking = enough <= 0xFFFFFFFFu;
  const __m256i target = _mm256_set1_epi32(int32_t(uint32_t(checking ? enough : 0)));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i unused0 = _mm256_cmpgt_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(1)), _mm256_set1_epi32(valid));
  const __m256i unused1 = _mm256_cmpgt_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(9)), _mm256_set1_epi32(valid));
  for (int i = 0; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * kBoundBlock * rowStride;
    const __m256i* m = reinterpret_cast<const __m256i*>(maskLanes) + size_t(by) * l.blocksX;
    for (int bx0 = 0; bx0 < l.blocksX; bx0 += 4) {
      __m256i part = _mm256_setzero_si256();
      const int bx1 = Min(bx0 + 4, l.blocksX);
      for (int bx = bx0; bx < bx1; ++bx) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + bx * kBoundBlock));
        part = _mm256_add_epi16(part, _mm256_abs_epi16(_mm256_sub_epi16(v, _mm256_loadu_si256(m + bx))));
      }
      low = _mm256_add_epi32(low, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(part)));
      high = _mm256_add_epi32(high, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(part, 1)));
    }
    if (checking) {  // every real lane >= enough (unsigned)
      __m256i reached0 = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(low, target), low), unused0);
      __m256i reached1 = _mm256_or_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(high, target), high), unused1);
      if (_mm256_movemask_epi8(_mm256_and_si256(reached0, reached1)) == -1) break;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower + 8), high);
}
#else
inline void AddBoundRows(const uint16_t* box, size_t rowStride, const int32_t* maskSums, const uint16_t*,
                         const BoundLayout& l, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower) {
  for (int i = 0; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * kBoundBlock * rowStride;
    const int32_t* m = maskSums + size_t(by) * l.blocksX;
    for (int bx = 0; bx < l.blocksX; ++bx) {
      const uint16_t* p = row + bx * kBoundBlock;
      const int mv = m[bx];
      for (int c = 0; c < kBoundGroup; ++c) lower[c] += uint32_t(std::abs(int(p[c]) - mv));
    }
    bool reached = true;
    for (int c = 0; c < valid && reached; ++c) reached = lower[c] >= enough;
    if (reached) break;
  }
}
#endif

// Sums of 8 neighbouring values: out[x] = in[x] + ... + in[x + 7] for
// x < n (in holds n + 7 values).
inline void RowSums8(const uint8_t* in, size_t n, uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  for (; x + 16 <= n; x += 16) {
    __m256i sum = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
    for (int i = 1; i < kBoundBlock; ++i)
      sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + i))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
  }
#endif
  for (; x < n; ++x) {
    unsigned sum = 0;
    for (int i = 0; i < kBoundBlock; ++i) sum += in[x + i];
    out[x] = uint16_t(sum);
  }
}

// out[x] = previous[x] + entering[x] - leaving[x], in 16 bits.
inline void SlideSums(const uint16_t* previous, const uint16_t* entering, const uint16_t* leaving, size_t n,
                      uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  for (; x + 16 <= n; x += 16) {
    __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + x));
    __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entering + x));
    __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaving + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_sub_epi16(_mm256_add_epi16(p, e), l));
  }
#endif
  for (; x < n; ++x) out[x] = uint16_t(previous[x] + entering[x] - leaving[x]);
}

// The block sums of every candidate position, and the mask's.
inline void BlockSums(const uint8_t* frame, size_t stride, const uint8_t* mask, int w, const BoundLayout& l,
                      int32_t* maskSums, uint16_t* maskLanes, uint16_t* rowSums, uint16_t* boxSums) {
  const int boxRows = l.spanHeight - (kBoundBlock - 1);
  const size_t n = size_t(l.sumsWidth), rowStride = size_t(l.sumsStride);
  for (int r = 0; r < l.spanHeight; ++r) RowSums8(frame + size_t(r) * stride, n, rowSums + size_t(r) * rowStride);
  // Column sums of 8 row sums, kept running from one row to the next: the
  // 16-bit sums wrap on the way but end exact (a block sums to at most
  // 64 * 255).
  for (size_t x = 0; x < n; ++x) {
    unsigned sum = 0;
    for (int j = 0; j < kBoundBlock; ++j) sum += rowSums[x + j * rowStride];
    boxSums[x] = uint16_t(sum);
  }
  for (int r = 1; r < boxRows; ++r) {
    const uint16_t* leaving = rowSums + size_t(r - 1) * rowStride;
    const uint16_t* entering = rowSums + size_t(r - 1 + kBoundBlock) * rowStride;
    const uint16_t* previous = boxSums + size_t(r - 1) * rowStride;
    SlideSums(previous, entering, leaving, n, boxSums + size_t(r) * rowStride);
  }
  for (int r = 0; r < boxRows; ++r)
    for (size_t x = n; x < rowStride; ++x) boxSums[size_t(r) * rowStride + x] = 0;
  for (int by = 0; by < l.blocksY; ++by) {
    int32_t* sums = maskSums + size_t(by) * l.blocksX;
    for (int bx = 0; bx < l.blocksX; ++bx) sums[bx] = 0;
    for (int j = 0; j < kBoundBlock; ++j) {
      const uint8_t* row = mask + size_t(by * kBoundBlock + j) * size_t(w);
      int bx = 0;
#if defined(QV_KERNELS_AVX2)
      for (; bx + 4 <= l.blocksX; bx += 4) {  // psadbw against 0 sums each 8 bytes
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + bx * kBoundBlock));
        uint64_t lanes[4];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), _mm256_sad_epu8(v, _mm256_setzero_si256()));
        for (int i = 0; i < 4; ++i) sums[bx + i] += int32_t(lanes[i]);
      }
#endif
      for (; bx < l.blocksX; ++bx)
        for (int i = 0; i < kBoundBlock; ++i) sums[bx] += row[bx * kBoundBlock + i];
    }
  }
  for (int k = 0; k < l.blocksX * l.blocksY; ++k)
    for (int c = 0; c < kBoundGroup; ++c) maskLanes[size_t(k) * kBoundGroup + c] = uint16_t(maskSums[k]);
}

inline AlignMatch SearchGreyKernel(const uint8_t* frame, size_t stride, int originX, int originY,
                                   const uint8_t* mask, int w, int h, const SearchWindow& window, int regionX,
                                   int regionY, void* scratch) {
  const uint64_t maxSad = uint64_t(w) * uint64_t(h) * 255;
  if (window.Empty()) return AlignMatch{regionX, regionY, maxSad};
  const BoundLayout l = BoundLayoutFor(w, h, window);
  if (l.bytes == 0) {
    return SearchPlanes<uint8_t>(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, regionX,
                                 regionY, maxSad);
  }
  uint32_t* bounds = static_cast<uint32_t*>(scratch);
  int32_t* maskSums = reinterpret_cast<int32_t*>(bounds + size_t(l.boundStride) * l.rows);
  int* order = maskSums + size_t(l.blocksX) * l.blocksY;
  uint16_t* maskLanes = reinterpret_cast<uint16_t*>(order + l.blocksY);
  uint16_t* rowSums = maskLanes + size_t(kBoundGroup) * l.blocksX * l.blocksY;
  uint16_t* boxSums = rowSums + size_t(l.sumsStride) * l.spanHeight;
  const uint8_t* corner = frame + size_t(window.y0 - originY) * stride + size_t(window.x0 - originX);
  BlockSums(corner, stride, mask, w, l, maskSums, maskLanes, rowSums, boxSums);
  const size_t rowStride = size_t(l.sumsStride);
  auto group = [&](int cy, int cx) { return boxSums + size_t(cy) * rowStride + size_t(cx); };
  auto groupBounds = [&](int cy, int cx) { return bounds + size_t(cy) * size_t(l.boundStride) + size_t(cx); };

  // The block rows in the order they are summed: every fourth one first,
  // for every candidate; the seed is the candidate with the smallest sum of
  // those. Then the others, one block row after another, for groups that
  // some candidate may still win, until the group is settled: no candidate
  // needs a bound above the seed's SAD + 1 to be passed over.
  int firstPass = 0, count = 0;
  for (int by = 0; by < l.blocksY; by += kFirstPassStep) order[count++] = by;
  firstPass = count;
  for (int by = kFirstPassStep / 2; by < l.blocksY; by += kFirstPassStep) order[count++] = by;
  for (int step = kFirstPassStep / 2; step > 1; step /= 2)
    for (int by = step / 2; by < l.blocksY; by += step) order[count++] = by;
  size_t seed = 0;
  uint32_t seedBound = UINT32_MAX;
  for (int cy = 0; cy < l.rows; ++cy)
    for (int cx = 0; cx < l.boundStride; cx += kBoundGroup) {
      uint32_t* lower = groupBounds(cy, cx);
      for (int c = 0; c < kBoundGroup; ++c) lower[c] = 0;
      const int valid = Min(kBoundGroup, l.columns - cx);
      AddBoundRows(group(cy, cx), rowStride, maskSums, maskLanes, l, order, firstPass, UINT64_MAX, valid, lower);
      for (int c = 0; c < valid; ++c)
        if (lower[c] < seedBound) seedBound = lower[c], seed = size_t(cy) * l.columns + size_t(cx + c);
    }
  const int seedX = window.x0 + int(seed % size_t(l.columns)), seedY = window.y0 + int(seed / size_t(l.columns));
  const uint8_t* seedBlock = frame + size_t(seedY - originY) * stride + size_t(seedX - originX);
  const uint64_t seedSad = BlockSad(seedBlock, stride, mask, w, h, maxSad);
  const uint64_t enough = seedSad < maxSad ? seedSad + 1 : maxSad;
  for (int cy = 0; cy < l.rows; ++cy)
    for (int cx = 0; cx < l.boundStride; cx += kBoundGroup) {
      uint32_t* lower = groupBounds(cy, cx);
      const int valid = Min(kBoundGroup, l.columns - cx);
      bool reached = true;
      for (int c = 0; c < valid && reached; ++c) reached = lower[c] >= enough;
      if (!reached) {
        AddBoundRows(group(cy, cx), rowStride, maskSums, maskLanes, l, order + firstPass, count - firstPass, enough,
                     valid, lower);
      }
    }
  return SearchPlanes<uint8_t>(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, seedX, seedY,
                               maxSad, bounds, size_t(l.boundStride));
}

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

}  // namespace
