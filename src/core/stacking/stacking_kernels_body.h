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

// Lower bounds from block sums: for a candidate and a block size, the sum
// over the mask's whole blocks of |frame block sum - mask block sum| never
// exceeds the candidate's SAD, nor does any part of that sum; the smaller
// the blocks, the closer it comes. Blocks of 16x16 pixels are cheap and
// tell most candidates apart on a limb or a spot; on flat granulation only
// 4x4 blocks still do, at four times the work of 8x8 ones. So the levels
// are taken in turn: 16x16 bounds in full for every candidate (the smallest
// of them makes the seed), then 8x8 and 4x4 ones only for groups of
// candidates that some candidate may still win. A level adds its block rows
// in a spread order and leaves a group as soon as every candidate of it has
// a bound (of any level) that reaches the seed's SAD + 1: no candidate of
// it can then be the match. A candidate's bound is the largest of its
// levels' sums.
constexpr int kLevels = 3;
constexpr int kLevelBlock[kLevels] = {16, 8, 4};  // coarsest first, each half the one before
constexpr int kBoundGroup = 16;                   // neighbouring candidates handled together

struct BoundLevel {
  int block = 0;
  int blocksX = 0, blocksY = 0;  // whole blocks of the mask; none: the level is not used
  int boxRows = 0;               // rows of block sums
  // byte offsets in the scratch: block sums at every position (rows
  // sumsStride apart), the mask's block sums, each also kBoundGroup times,
  // and the order of the block rows
  size_t box = 0, maskSums = 0, maskLanes = 0, order = 0;
  bool Used() const { return blocksX > 0 && blocksY > 0; }
};

struct BoundLayout {
  int columns = 0, rows = 0;          // candidates
  int boundStride = 0;                // columns rounded up to whole groups
  int sumsWidth = 0, spanHeight = 0;  // 4-pixel row sums: sumsWidth x spanHeight
  int sumsStride = 0;                 // sumsWidth and room for one more group
  BoundLevel levels[kLevels];
  size_t bounds = 0, rowSums = 0;     // byte offsets in the scratch
  size_t bytes = 0;                   // 0: no bounds
};

inline size_t Carve(size_t* used, size_t bytes) {
  const size_t at = *used;
  *used += (bytes + 31) / 32 * 32;
  return at;
}

inline BoundLayout BoundLayoutFor(int w, int h, const SearchWindow& window) {
  BoundLayout l;
  const int finest = kLevelBlock[kLevels - 1];
  if (window.Empty() || w < finest || h < finest) return l;
  // Bounds are 32-bit: every pixel adds at most 255.
  if (uint64_t(w) * uint64_t(h) * 255 > 0xFFFFFFFFu) return l;
  l.columns = window.x1 - window.x0 + 1;
  l.rows = window.y1 - window.y0 + 1;
  l.boundStride = (l.columns + kBoundGroup - 1) / kBoundGroup * kBoundGroup;
  l.sumsWidth = l.columns - 1 + w - (finest - 1);
  l.sumsStride = l.sumsWidth + kBoundGroup;
  l.spanHeight = l.rows - 1 + h;
  size_t used = 0;
  l.bounds = Carve(&used, 4 * size_t(l.boundStride) * l.rows);
  l.rowSums = Carve(&used, 2 * size_t(l.sumsStride) * l.spanHeight);
  for (int k = 0; k < kLevels; ++k) {
    BoundLevel& v = l.levels[k];
    v.block = kLevelBlock[k];
    v.blocksX = w / v.block;
    v.blocksY = h / v.block;
    if (!v.Used()) continue;
    const size_t blocks = size_t(v.blocksX) * v.blocksY;
    v.boxRows = l.spanHeight - (v.block - 1);
    v.box = Carve(&used, 2 * size_t(l.sumsStride) * v.boxRows);
    v.maskSums = Carve(&used, 4 * blocks);
    v.maskLanes = Carve(&used, 2 * size_t(kBoundGroup) * blocks);
    v.order = Carve(&used, 4 * size_t(v.blocksY));
  }
  l.bytes = used;
  return l;
}

// |a - b| for block sums that fit in 15 bits (blocks up to 8x8), and for
// any 16-bit ones.
#if defined(QV_KERNELS_AVX2)
template <int Block>
inline __m256i BlockSumDistance(__m256i a, __m256i b) {
  if (Block <= 8) return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
  return _mm256_sub_epi16(_mm256_max_epu16(a, b), _mm256_min_epu16(a, b));
}
#endif

// Adds one level's terms of block rows order[0..count) to the bounds of a
// group of candidates (lower, kBoundGroup of them, the first valid of them
// real), and stops once every real candidate's bound reaches enough (when
// enough is below 2^32). box holds the level's block sums at the group's
// top-left corners, rowStride apart, with zeroed room after each row;
// maskLanes holds each mask block sum kBoundGroup times. The level's sum
// is kept apart and lower becomes the larger of the two.
#if defined(QV_KERNELS_AVX2)
template <int Block>
inline void AddBoundRowsOf(const uint16_t* box, size_t rowStride, const uint16_t* maskLanes, int blocksX,
                           const int* order, int count, uint64_t enough, int valid, uint32_t* lower) {
  // The terms of 512 pixels' worth of blocks summed in 16-bit lanes, then
  // added into two vectors of 32-bit sums. The 16-bit sums saturate rather
  // than wrap: a sum held at 65535 is smaller than the true one, so still a
  // lower bound, and only where pixels differ by 128 on average.
  constexpr int kPerLane = 512 / (Block * Block);
  const __m256i before0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
  const __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 8));
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  const bool checking = enough <= 0xFFFFFFFFu;
  const __m256i target = _mm256_set1_epi32(int32_t(uint32_t(checking ? enough : 0)));
  auto reached = [&](__m256i v) { return _mm256_cmpeq_epi32(_mm256_max_epu32(v, target), v); };
  // Lanes past the real candidates, and those whose bound already reaches
  // enough, need nothing more.
  const __m256i lane = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  const __m256i settled0 =
      _mm256_or_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(valid)), reached(before0));
  const __m256i settled1 = _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(8)), _mm256_set1_epi32(valid)), reached(before1));
  for (int i = 0; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * Block * rowStride;
    const __m256i* m = reinterpret_cast<const __m256i*>(maskLanes) + size_t(by) * blocksX;
    int bx = 0;
    auto widen = [&](__m256i part) {
      low = _mm256_add_epi32(low, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(part)));
      high = _mm256_add_epi32(high, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(part, 1)));
    };
    for (; bx + kPerLane <= blocksX; bx += kPerLane) {
      __m256i part = _mm256_setzero_si256();
#pragma GCC unroll 32
      for (int i = 0; i < kPerLane; ++i) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + (bx + i) * Block));
        part = _mm256_adds_epu16(part, BlockSumDistance<Block>(v, _mm256_loadu_si256(m + bx + i)));
      }
      widen(part);
    }
    if (bx < blocksX) {
      __m256i part = _mm256_setzero_si256();
      for (; bx < blocksX; ++bx) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + bx * Block));
        part = _mm256_adds_epu16(part, BlockSumDistance<Block>(v, _mm256_loadu_si256(m + bx)));
      }
      widen(part);
    }
    if (checking) {  // every real lane >= enough (unsigned)
      __m256i done = _mm256_and_si256(_mm256_or_si256(reached(low), settled0), _mm256_or_si256(reached(high), settled1));
      if (_mm256_movemask_epi8(done) == -1) break;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower), _mm256_max_epu32(before0, low));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower + 8), _mm256_max_epu32(before1, high));
}

inline void AddBoundRows(const uint16_t* box, size_t rowStride, const BoundLevel& v, const int32_t*,
                         const uint16_t* maskLanes, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower) {
  switch (v.block) {
    case 16: return AddBoundRowsOf<16>(box, rowStride, maskLanes, v.blocksX, order, count, enough, valid, lower);
    case 8: return AddBoundRowsOf<8>(box, rowStride, maskLanes, v.blocksX, order, count, enough, valid, lower);
    default: return AddBoundRowsOf<4>(box, rowStride, maskLanes, v.blocksX, order, count, enough, valid, lower);
  }
}
#else
inline void AddBoundRows(const uint16_t* box, size_t rowStride, const BoundLevel& v, const int32_t* maskSums,
                         const uint16_t*, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower) {
  uint32_t sum[kBoundGroup] = {};
  bool settled[kBoundGroup];
  for (int c = 0; c < kBoundGroup; ++c) settled[c] = c >= valid || lower[c] >= enough;
  for (int i = 0; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * v.block * rowStride;
    const int32_t* m = maskSums + size_t(by) * v.blocksX;
    for (int bx = 0; bx < v.blocksX; ++bx) {
      const uint16_t* p = row + bx * v.block;
      const int mv = m[bx];
      for (int c = 0; c < kBoundGroup; ++c) sum[c] += uint32_t(std::abs(int(p[c]) - mv));
    }
    bool reached = true;
    for (int c = 0; c < kBoundGroup && reached; ++c) reached = settled[c] || sum[c] >= enough;
    if (reached) break;
  }
  for (int c = 0; c < kBoundGroup; ++c) lower[c] = lower[c] > sum[c] ? lower[c] : sum[c];
}
#endif

// Sums of 4 neighbouring values: out[x] = in[x] + ... + in[x + 3] for
// x < n (in holds n + 3 values).
#if defined(QV_KERNELS_AVX2)
inline __m256i Load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store16(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The loops below take 16 values at a time, x from 0 to n; a row that
// does not end on a whole vector ends with one that overlaps the one
// before (which writes some values twice, the same each time).
inline size_t NextSixteen(size_t x, size_t n) { return x + 32 <= n || x + 16 >= n ? x + 16 : n - 16; }
#endif

inline void RowSums4(const uint8_t* in, size_t n, uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  for (; n >= 16 && x < n; x = NextSixteen(x, n)) {
    Store16(out + x, _mm256_add_epi16(_mm256_add_epi16(Widen16(in + x), Widen16(in + x + 1)),
                                      _mm256_add_epi16(Widen16(in + x + 2), Widen16(in + x + 3))));
  }
#endif
  for (; x < n; ++x) out[x] = uint16_t(in[x] + in[x + 1] + in[x + 2] + in[x + 3]);
}

// out[x] = previous[x] + entering[x] - leaving[x], in 16 bits.
inline void SlideSums(const uint16_t* previous, const uint16_t* entering, const uint16_t* leaving, size_t n,
                      uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  for (; n >= 16 && x < n; x = NextSixteen(x, n))
    Store16(out + x, _mm256_sub_epi16(_mm256_add_epi16(Load16(previous + x), Load16(entering + x)), Load16(leaving + x)));
#endif
  for (; x < n; ++x) out[x] = uint16_t(previous[x] + entering[x] - leaving[x]);
}

// Sums of four block sums half a block apart: out[x] = top[x] +
// top[x + half] + bottom[x] + bottom[x + half], for x < n.
inline void QuadSums(const uint16_t* top, const uint16_t* bottom, int half, size_t n, uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  for (; n >= 16 && x < n; x = NextSixteen(x, n)) {
    Store16(out + x, _mm256_add_epi16(_mm256_add_epi16(Load16(top + x), Load16(top + x + half)),
                                      _mm256_add_epi16(Load16(bottom + x), Load16(bottom + x + half))));
  }
#endif
  for (; x < n; ++x) out[x] = uint16_t(top[x] + top[x + half] + bottom[x] + bottom[x + half]);
}

// The block sums of every level at every position: 4x4 ones from sliding
// sums of 4-pixel row sums (the 16-bit sums wrap on the way but end exact),
// each coarser level from four sums of the level before.
inline void FrameBlockSums(const uint8_t* frame, size_t stride, uint8_t* scratch, const BoundLayout& l) {
  const size_t rowStride = size_t(l.sumsStride), n = size_t(l.sumsWidth);
  uint16_t* rowSums = reinterpret_cast<uint16_t*>(scratch + l.rowSums);
  for (int r = 0; r < l.spanHeight; ++r) RowSums4(frame + size_t(r) * stride, n, rowSums + size_t(r) * rowStride);
  const BoundLevel& finest = l.levels[kLevels - 1];
  uint16_t* box = reinterpret_cast<uint16_t*>(scratch + finest.box);
  // the first row of 4x4 sums: four row sums, a row apart
  QuadSums(rowSums, rowSums + 2 * rowStride, int(rowStride), n, box);
  for (int r = 1; r < finest.boxRows; ++r) {
    SlideSums(box + size_t(r - 1) * rowStride, rowSums + size_t(r + 3) * rowStride,
              rowSums + size_t(r - 1) * rowStride, n, box + size_t(r) * rowStride);
  }
  size_t width = n;  // positions with block sums at the finer level
  for (int k = kLevels - 2; k >= 0; --k) {
    const BoundLevel& v = l.levels[k];
    if (!v.Used()) continue;
    const int half = v.block / 2;
    const uint16_t* finer = reinterpret_cast<const uint16_t*>(scratch + l.levels[k + 1].box);
    uint16_t* out = reinterpret_cast<uint16_t*>(scratch + v.box);
    width -= size_t(half);
    for (int r = 0; r < v.boxRows; ++r)
      QuadSums(finer + size_t(r) * rowStride, finer + size_t(r + half) * rowStride, half, width,
               out + size_t(r) * rowStride);
    for (int r = 0; r < v.boxRows; ++r) __builtin_memset(out + size_t(r) * rowStride + width, 0, 2 * (rowStride - width));
  }
  for (int r = 0; r < finest.boxRows; ++r) __builtin_memset(box + size_t(r) * rowStride + n, 0, 2 * (rowStride - n));
}

// The 4x4 block sums of mask rows y0 to y0 + 3, blocks whole in a row of
// w pixels.
inline void MaskBlockRow4(const uint8_t* rows, int w, int blocksX, int32_t* sums) {
  int bx = 0;
#if defined(QV_KERNELS_AVX2)
  // Byte pairs summed by a multiply-add with ones, then pairs of pairs: eight
  // blocks' row sums per 32 bytes.
  const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
  for (; 4 * bx + 32 <= w && bx + 8 <= blocksX; bx += 8) {
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < 4; ++j) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + size_t(j) * size_t(w) + 4 * bx));
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_maddubs_epi16(v, ones8), ones16));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + bx), sum);
  }
#endif
  for (; bx < blocksX; ++bx) {
    int32_t sum = 0;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) sum += rows[size_t(j) * size_t(w) + size_t(4 * bx + i)];
    sums[bx] = sum;
  }
}

// The mask's block sums of every level (4x4 ones from the pixels, each
// coarser level from four of the level before), each also kBoundGroup
// times, and each level's block rows in a spread order (every one of the
// largest power-of-two step first, then those halfway between, and so on),
// so that a bound cut short still covers the mask.
inline void MaskBlockSums(const uint8_t* mask, int w, uint8_t* scratch, const BoundLayout& l) {
  const BoundLevel& finest = l.levels[kLevels - 1];
  int32_t* sums4 = reinterpret_cast<int32_t*>(scratch + finest.maskSums);
  for (int by = 0; by < finest.blocksY; ++by)
    MaskBlockRow4(mask + size_t(4 * by) * size_t(w), w, finest.blocksX, sums4 + size_t(by) * finest.blocksX);
  for (int k = kLevels - 2; k >= 0; --k) {
    const BoundLevel& v = l.levels[k];
    if (!v.Used()) continue;
    const BoundLevel& f = l.levels[k + 1];
    const int32_t* finer = reinterpret_cast<const int32_t*>(scratch + f.maskSums);
    int32_t* sums = reinterpret_cast<int32_t*>(scratch + v.maskSums);
    for (int by = 0; by < v.blocksY; ++by)
      for (int bx = 0; bx < v.blocksX; ++bx) {
        const int32_t* top = finer + size_t(2 * by) * f.blocksX + 2 * bx;
        sums[by * v.blocksX + bx] = top[0] + top[1] + top[f.blocksX] + top[f.blocksX + 1];
      }
  }
  for (const BoundLevel& v : l.levels) {
    if (!v.Used()) continue;
    const int32_t* sums = reinterpret_cast<const int32_t*>(scratch + v.maskSums);
    uint16_t* lanes = reinterpret_cast<uint16_t*>(scratch + v.maskLanes);
    for (int k = 0; k < v.blocksX * v.blocksY; ++k)
      for (int c = 0; c < kBoundGroup; ++c) lanes[size_t(k) * kBoundGroup + c] = uint16_t(sums[k]);
    int* order = reinterpret_cast<int*>(scratch + v.order);
    int step = 1, count = 0;
    while (step * 2 < v.blocksY) step *= 2;
    for (int by = 0; by < v.blocksY; by += step) order[count++] = by;
    for (; step > 1; step /= 2)
      for (int by = step / 2; by < v.blocksY; by += step) order[count++] = by;
  }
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
  uint8_t* base = static_cast<uint8_t*>(scratch);
  uint32_t* bounds = reinterpret_cast<uint32_t*>(base + l.bounds);
  const uint8_t* corner = frame + size_t(window.y0 - originY) * stride + size_t(window.x0 - originX);
  FrameBlockSums(corner, stride, base, l);
  MaskBlockSums(mask, w, base, l);
  int first = 0;  // the coarsest level used
  while (!l.levels[first].Used()) ++first;
  const size_t rowStride = size_t(l.sumsStride);
  auto groupBounds = [&](int cy, int cx) { return bounds + size_t(cy) * size_t(l.boundStride) + size_t(cx); };
  auto addLevel = [&](int k, int cy, int cx, uint64_t enough, int valid, uint32_t* lower) {
    const BoundLevel& v = l.levels[k];
    const uint16_t* box = reinterpret_cast<const uint16_t*>(base + v.box) + size_t(cy) * rowStride + size_t(cx);
    AddBoundRows(box, rowStride, v, reinterpret_cast<const int32_t*>(base + v.maskSums),
                 reinterpret_cast<const uint16_t*>(base + v.maskLanes), reinterpret_cast<const int*>(base + v.order),
                 v.blocksY, enough, valid, lower);
  };

  // The coarsest level in full for every candidate; the seed is the
  // candidate with the smallest bound, the first in scan order among equals.
  size_t seed = 0;
  uint32_t seedBound = UINT32_MAX;
  for (int cy = 0; cy < l.rows; ++cy)
    for (int cx = 0; cx < l.boundStride; cx += kBoundGroup) {
      uint32_t* lower = groupBounds(cy, cx);
      for (int c = 0; c < kBoundGroup; ++c) lower[c] = 0;
      const int valid = Min(kBoundGroup, l.columns - cx);
      addLevel(first, cy, cx, UINT64_MAX, valid, lower);
      for (int c = 0; c < valid; ++c)
        if (lower[c] < seedBound) seedBound = lower[c], seed = size_t(cy) * l.columns + size_t(cx + c);
    }
  const int seedX = window.x0 + int(seed % size_t(l.columns)), seedY = window.y0 + int(seed / size_t(l.columns));
  const uint8_t* seedBlock = frame + size_t(seedY - originY) * stride + size_t(seedX - originX);
  const uint64_t seedSad = BlockSad(seedBlock, stride, mask, w, h, maxSad);
  // A candidate needs a bound above the seed's SAD + 1 to be passed over
  // whichever side of the seed it lies.
  const uint64_t enough = seedSad < maxSad ? seedSad + 1 : maxSad;
  for (int cy = 0; cy < l.rows; ++cy)
    for (int cx = 0; cx < l.boundStride; cx += kBoundGroup) {
      uint32_t* lower = groupBounds(cy, cx);
      const int valid = Min(kBoundGroup, l.columns - cx);
      for (int k = first + 1; k < kLevels; ++k) {
        bool reached = true;
        for (int c = 0; c < valid && reached; ++c) reached = lower[c] >= enough;
        if (reached) break;
        addLevel(k, cy, cx, enough, valid, lower);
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
