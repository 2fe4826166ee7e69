#pragma once
// The whole-frame alignment search's inner loops (SAD of a block against
// the mask, lower bounds from block sums, the exhaustive search in scan
// order), for the stacking kernel files only, compiled once per
// instruction set like stacking_kernels_body.h, which includes this file
// inside its anonymous namespace.

#ifndef QV_STACKING_KERNELS_BODY
#error "stacking_kernels_search_body.h is included by the stacking kernel files only"
#endif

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

// Lower bounds of a candidate's SAD over its rows from 4 * i on (suffix[i],
// i up to strips, suffix[strips] = 0): with them, a measurement is
// abandoned once the rows summed so far and a bound of the others reach the
// bound to beat.
struct StripBounds {
  const uint64_t* suffix = nullptr;  // nullptr: no bounds
  int strips = 0;
  // The bound of the rows from row on.
  uint64_t From(int row) const {
    if (!suffix) return 0;
    const int i = (row + 3) / 4;  // the first strip with no row summed yet
    return suffix[i < strips ? i : strips];
  }
};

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
// rows summed so far, with a lower bound of the rest, reach limit; checked
// every four rows (see StripBounds).
inline uint64_t BlockSad(const uint8_t* frame, size_t stride, const uint8_t* mask, int w, int h, uint64_t limit,
                         const StripBounds& rest = StripBounds()) {
  uint64_t sad = 0;
  for (int i = 0; i < h; i += 4) {
    __m256i acc = _mm256_setzero_si256();
    const int last = Min(i + 4, h);
    for (int r = i; r < last; ++r) {
      acc = RowSadInto(acc, frame + size_t(r) * stride, mask + size_t(r) * size_t(w), w, &sad);
    }
    sad += LaneSum(acc);
    const uint64_t more = rest.From(last);
    if (sad + more >= limit) return sad + more;
  }
  return sad;
}
#endif

// SAD of a w x h block, abandoned (with a value >= limit) as soon as the
// rows summed so far, with a lower bound of the rest, reach limit: more
// rows can only add to it.
template <typename T>
inline uint64_t BlockSad(const T* frame, size_t stride, const T* mask, int w, int h, uint64_t limit,
                         const StripBounds& rest = StripBounds()) {
  uint64_t sad = 0;
  for (int i = 0; i < h; ++i) {
    sad += LongRowSad(frame + size_t(i) * stride, mask + size_t(i) * size_t(w), w);
    const uint64_t more = rest.From(i + 1);
    if (sad + more >= limit) return sad + more;
  }
  return sad;
}

// The exhaustive search, a row of candidates at a time. The seed position
// is measured first (unless its SAD is given, seedSad < maxSad), so that
// the bound that abandons hopeless candidates is tight from the start; the
// scan then keeps the rule "first smallest in scan order" by letting
// candidates before the seed win a tie with it. A candidate whose lower
// bound already reaches the bound to beat is passed over: its sum cannot be
// smaller. Nothing below maxSad: the region's own position (regionX,
// regionY).
template <typename T>
struct Scan {
  Scan(const T* frame, size_t stride, int originX, int originY, const T* mask, int w, int h,
       const SearchWindow& window, int regionX, int regionY, int seedX, int seedY, uint64_t maxSad,
       uint64_t seedSad = UINT64_MAX)
      : frame(frame), stride(stride), originX(originX), originY(originY), mask(mask), w(w), h(h), window(window),
        seedX(seedX), seedY(seedY), best{regionX, regionY, maxSad} {
    seeded = !window.Empty() && seedX >= window.x0 && seedX <= window.x1 && seedY >= window.y0 && seedY <= window.y1;
    if (seeded) {
      uint64_t sad = seedSad < maxSad ? seedSad : BlockSad(Block(seedX, seedY), stride, mask, w, h, maxSad);
      if (sad < maxSad) best = {seedX, seedY, sad}, bestIsSeed = true;
    }
  }

  const T* Block(int x, int y) const { return frame + size_t(y - originY) * stride + size_t(x - originX); }

  // The candidates of row yy, with lower bounds of their SADs (lower[i] for
  // the window's i-th column; none when nullptr) and the bounds of the rows
  // a measurement has not summed yet (rest(i), a StripBounds).
  template <typename Rest>
  void Row(int yy, const uint32_t* lower, Rest rest) {
    for (int xx = window.x0; xx <= window.x1; ++xx) {
      const uint32_t bound = lower ? lower[xx - window.x0] : 0u;
      if (seeded && xx == seedX && yy == seedY) continue;
      const bool beforeSeed = yy < seedY || (yy == seedY && xx < seedX);
      const uint64_t limit = bestIsSeed && beforeSeed ? best.sad + 1 : best.sad;
      if (bound >= limit) continue;
      const uint64_t sad = BlockSad(Block(xx, yy), stride, mask, w, h, limit, rest(xx - window.x0));
      if (sad < limit) best = {xx, yy, sad}, bestIsSeed = false;
    }
  }

  const T* frame;
  size_t stride;
  int originX, originY;
  const T* mask;
  int w, h;
  SearchWindow window;
  int seedX, seedY;
  bool seeded = false, bestIsSeed = false;
  AlignMatch best;
};

// The search without bounds.
template <typename T>
AlignMatch SearchPlanes(const T* frame, size_t stride, int originX, int originY, const T* mask, int w, int h,
                        const SearchWindow& window, int regionX, int regionY, uint64_t maxSad) {
  Scan<T> scan(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, regionX, regionY, maxSad);
  if (window.Empty()) return scan.best;
  for (int yy = window.y0; yy <= window.y1; ++yy) scan.Row(yy, nullptr, [](int) { return StripBounds(); });
  return scan.best;
}

inline AlignMatch SearchSumsKernel(const uint16_t* frame, size_t stride, int originX, int originY,
                                   const uint16_t* mask, int w, int h, const SearchWindow& window, int regionX,
                                   int regionY, uint64_t maxSad) {
  return SearchPlanes<uint16_t>(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, maxSad);
}

// Lower bounds from block sums: for a candidate and a block size, the sum
// over the mask's whole blocks of |frame block sum - mask block sum| never
// exceeds the candidate's SAD, nor does any part of that sum; the smaller
// the blocks, the closer it comes. Blocks of 8x8 pixels tell most
// candidates apart on a limb or a spot; on flat granulation only 4x4
// blocks still do, at four times the work. So the levels are taken in
// turn: every fourth row of 8x8 blocks for every candidate (the smallest of
// those sums makes the seed, and on granulation nearly every candidate
// needs all the rows anyway), then the other rows, then 4x4 bounds, each
// only for groups of candidates (8, then 4 of them) that some candidate
// may still win. A level adds its block rows in a spread order and leaves a
// group as soon as every candidate of it has a bound that reaches the
// seed's SAD + 1: no candidate of it can then be the match. A candidate's
// bound is the largest of its levels' sums.
constexpr int kLevels = 2;
constexpr int kLevelBlock[kLevels] = {8, 4};  // coarsest first, each half the one before
// A level works on groups of neighbouring candidates, as many as its block
// size, so that one vector of kLanes 16-bit block sums holds several blocks
// of each (see AddBoundRowsOf).
constexpr int kLanes = 16;

struct BoundLevel {
  int block = 0;
  int blocksX = 0, blocksY = 0;  // whole blocks of the mask; none: the level is not used
  int boxRows = 0;               // rows of block sums
  // byte offsets in the scratch: block sums at every position (rows
  // sumsStride apart), the mask's block sums, each also repeated block
  // times (a row of them repStride apart, see AddBoundRowsOf), and the
  // order of the block rows
  size_t box = 0, maskSums = 0, maskRep = 0, order = 0;
  int repStride = 0;
  // byte offsets in the scratch, for the row of candidates at hand: the
  // terms of each block row of every group (block of them per group and
  // row, the rows in the level's order), and whether a group has them all
  // (its bound was not cut short)
  size_t terms = 0, whole = 0;
  bool Used() const { return blocksX > 0 && blocksY > 0; }
};

struct BoundLayout {
  int columns = 0, rows = 0;          // candidates
  int boundStride = 0;                // columns rounded up to whole groups
  int sumsWidth = 0, spanHeight = 0;  // 4-pixel row sums: sumsWidth x spanHeight
  int sumsStride = 0;                 // sumsWidth and room for the vectors that read past it
  BoundLevel levels[kLevels];
  int first = 0;      // the coarsest level used
  int firstPass = 0;  // its block rows summed for every candidate (see SearchGreyKernel)
  // byte offsets in the scratch: bounds, row sums, the terms of the first
  // pass (for every candidate: firstPass per candidate), and room for one
  // candidate's strip bounds
  size_t bounds = 0, rowSums = 0, firstTerms = 0, suffix = 0;
  size_t bytes = 0;  // 0: no bounds
};

inline size_t Carve(size_t* used, size_t bytes) {
  const size_t at = *used;
  *used += (bytes + 31) / 32 * 32;
  return at;
}

inline BoundLayout BoundLayoutFor(int w, int h, const SearchWindow& window) {
  BoundLayout l;
  const int finestBlock = kLevelBlock[kLevels - 1];
  if (window.Empty() || w < finestBlock || h < finestBlock) return l;
  // Bounds are 32-bit: every pixel adds at most 255.
  if (uint64_t(w) * uint64_t(h) * 255 > 0xFFFFFFFFu) return l;
  l.columns = window.x1 - window.x0 + 1;
  l.rows = window.y1 - window.y0 + 1;
  l.boundStride = (l.columns + kLanes - 1) / kLanes * kLanes;
  l.sumsWidth = l.columns - 1 + w - (finestBlock - 1);
  l.sumsStride = l.sumsWidth + 2 * kLanes;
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
    v.maskSums = Carve(&used, 4 * blocks + 16);
    v.repStride = (v.blocksX * v.block + kLanes - 1) / kLanes * kLanes;
    v.maskRep = Carve(&used, 2 * size_t(v.repStride) * v.blocksY);
    v.order = Carve(&used, 4 * size_t(v.blocksY));
    v.terms = Carve(&used, 4 * size_t(l.boundStride) * v.blocksY);
    v.whole = Carve(&used, size_t(l.boundStride / v.block));
  }
  while (!l.levels[l.first].Used()) ++l.first;
  l.firstPass = (l.levels[l.first].blocksY + 3) / 4;
  l.firstTerms = Carve(&used, 4 * size_t(l.boundStride) * l.rows * l.firstPass);
  l.suffix = Carve(&used, 8 * (size_t(l.levels[kLevels - 1].blocksY) + 1));
  l.bytes = used;
  return l;
}

#if defined(QV_KERNELS_AVX2)
// Lanes of v at least target (unsigned 32-bit).
inline __m256i Reached(__m256i v, __m256i target) { return _mm256_cmpeq_epi32(_mm256_max_epu32(v, target), v); }

// Eight or four 32-bit values, the others zero.
template <int Count>
inline __m256i LoadSums(const uint32_t* p) {
  if (Count == 8) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 0);
}

template <int Count>
inline void StoreSums(uint32_t* p, __m256i v) {
  if (Count == 8) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
}

// |block sums - mask sums| of vector q of a row (block sums of 8x8 pixels
// at most fit in 15 bits).
inline __m256i LaneDistance(const uint16_t* row, const uint16_t* m, int q) {
  return _mm256_abs_epi16(_mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16 * q)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 16 * q))));
}

// The sixteen 16-bit lanes of part added to the eight 32-bit lanes of sum,
// lanes j and j + 8 together.
inline __m256i AddFolded(__m256i sum, __m256i part) {
  return _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(part)),
                                                _mm256_cvtepu16_epi32(_mm256_extracti128_si256(part, 1))));
}
#endif

// The coarser level's terms of a group's candidates (the r-th row in that
// level's order at terms + r * stride, one per candidate), when that
// level's bounds of the group are whole; terms nullptr otherwise.
struct CoarseTerms {
  const uint32_t* terms = nullptr;
  int stride = 0, rows = 0;
};

// Adds one level's terms of block rows order[0..count) to the bounds of a
// group of candidates (lower, as many as the level's block size, the first
// valid of them real), and stops once every real candidate's bound reaches
// enough (when enough is below 2^32). box holds the level's block sums at
// the group's first top-left corner, rowStride apart, with zeroed room
// after each row; maskRep holds, row by row repStride apart, each mask
// block sum repeated block times, then zeros. terms receives each block
// row's terms (those of row order[i] at terms[i * group]). Returns whether
// all count rows were added. continuing: lower holds this level's sums of
// the rows before order[0], which these rows add to.
//
// The level's sums are kept apart and lower becomes the larger of the two.
// With the coarser level's terms, the rows come in pairs, order[2r] and
// order[2r + 1] being the two halves of the coarser level's r-th row (see
// MaskBlockSums), and until both are added the coarse term stands for
// them: the sum checked is that of the finer terms of whole pairs and the
// coarse terms of the other rows, a bound from the start that tightens
// pair by pair.
#if defined(QV_KERNELS_AVX2)
// A vector holds sixteen block sums of a row: lane j the one at position
// 16q + j, that is of candidate j % Block's block (16q + j) / Block, so
// that the mask's sums, repeated Block times, line up with it. Each lane's
// terms of 1024 pixels' worth of blocks are summed in 16 bits, then
// widened; the 16-bit sums saturate rather than wrap (a sum held at 65535
// is smaller than the true one, so still a lower bound, and only where
// pixels differ by 64 on average: far beyond the sums that decide whether
// a candidate may win). The group's sums are in the first Block lanes of
// one vector of 32-bit lanes.
template <int Block>
inline bool AddBoundRowsOf(const uint16_t* box, size_t rowStride, const uint16_t* maskRep, int repStride,
                           int blocksX, const int* order, int count, uint64_t enough, int valid, uint32_t* lower,
                           uint32_t* terms, const CoarseTerms& coarse, bool continuing) {
  static_assert(Block == 8 || Block == 4, "groups of eight or four candidates");
  constexpr int kLoadsPerPart = 1024 / (Block * Block);
  const int loads = (blocksX * Block + 15) / 16;
  const int tail = blocksX * Block % 16;  // real lanes of the last vector, when not all
  const int whole = tail ? loads - 1 : loads;
  const __m256i tailMask =
      _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(tail ? tail : 16)),
                         _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m256i before = LoadSums<Block>(lower);
  __m256i sum = continuing ? before : _mm256_setzero_si256();
  // The coarse terms of the rows not yet replaced.
  __m256i standIn = _mm256_setzero_si256();
  if (coarse.terms)
    for (int r = 0; r < coarse.rows; ++r)
      standIn = _mm256_add_epi32(standIn, LoadSums<Block>(coarse.terms + size_t(r) * coarse.stride));
  const bool checking = enough <= 0xFFFFFFFFu;
  const __m256i target = _mm256_set1_epi32(int32_t(uint32_t(checking ? enough : 0)));
  // Lanes past the real candidates, and those whose bound already reaches
  // enough, need nothing more.
  const __m256i settled = _mm256_or_si256(
      _mm256_cmpgt_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), _mm256_set1_epi32(valid)), Reached(before, target));
  int i = 0;
  for (; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * Block * rowStride;
    const uint16_t* m = maskRep + size_t(by) * size_t(repStride);
    __m256i rowSum = _mm256_setzero_si256();
    // The last vector, cut to its real lanes, goes with the first part;
    // the others two at a time.
    __m256i part = tail ? _mm256_and_si256(LaneDistance(row, m, loads - 1), tailMask) : _mm256_setzero_si256();
    for (int q = 0; q < whole;) {
      const int end = Min(q + kLoadsPerPart, whole);
      __m256i other = _mm256_setzero_si256();
      for (; q + 2 <= end; q += 2) {
        part = _mm256_adds_epu16(part, LaneDistance(row, m, q));
        other = _mm256_adds_epu16(other, LaneDistance(row, m, q + 1));
      }
      if (q < end) part = _mm256_adds_epu16(part, LaneDistance(row, m, q++));
      rowSum = AddFolded(rowSum, _mm256_adds_epu16(part, other));
      part = _mm256_setzero_si256();
    }
    if (whole == 0) rowSum = AddFolded(rowSum, part);
    if (Block == 4) {  // lanes j and j + 4 are the same candidate too
      __m128i folded = _mm_add_epi32(_mm256_castsi256_si128(rowSum), _mm256_extracti128_si256(rowSum, 1));
      rowSum = _mm256_inserti128_si256(_mm256_setzero_si256(), folded, 0);
    }
    sum = _mm256_add_epi32(sum, rowSum);
    StoreSums<Block>(terms + size_t(i) * Block, rowSum);
    if (coarse.terms && i / 2 < coarse.rows) {
      if (i % 2 == 0) continue;  // half a pair: its coarse term still stands in for both
      standIn = _mm256_sub_epi32(standIn, LoadSums<Block>(coarse.terms + size_t(i / 2) * coarse.stride));
    }
    if (checking) {  // every real lane >= enough (unsigned)
      __m256i done = _mm256_or_si256(Reached(_mm256_add_epi32(sum, standIn), target), settled);
      if (_mm256_movemask_epi8(done) == -1) {
        ++i;
        break;
      }
    }
  }
  StoreSums<Block>(lower, _mm256_max_epu32(before, _mm256_add_epi32(sum, standIn)));
  return i == count;
}

inline bool AddBoundRows(const uint16_t* box, size_t rowStride, const BoundLevel& v, const int32_t*,
                         const uint16_t* maskRep, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower, uint32_t* terms, const CoarseTerms& coarse, bool continuing) {
  if (v.block == 8)
    return AddBoundRowsOf<8>(box, rowStride, maskRep, v.repStride, v.blocksX, order, count, enough, valid, lower,
                             terms, coarse, continuing);
  return AddBoundRowsOf<4>(box, rowStride, maskRep, v.repStride, v.blocksX, order, count, enough, valid, lower,
                           terms, coarse, continuing);
}
#else
// The same with plain loops, a group's candidates side by side (which the
// compiler may still turn into vector code).
template <int Group>
inline bool AddBoundRowsOf(const uint16_t* box, size_t rowStride, int blocksX, const int32_t* maskSums,
                           const int* order, int count, uint64_t enough, int valid, uint32_t* lower, uint32_t* terms,
                           const CoarseTerms& coarse, bool continuing) {
  uint32_t sum[Group] = {};
  if (continuing)
    for (int c = 0; c < Group; ++c) sum[c] = lower[c];
  bool settled[Group];
  for (int c = 0; c < Group; ++c) settled[c] = c >= valid || lower[c] >= enough;
  const bool pairs = coarse.terms != nullptr;
  if (pairs)
    for (int r = 0; r < coarse.rows; ++r)
      for (int c = 0; c < Group; ++c) sum[c] += coarse.terms[size_t(r) * size_t(coarse.stride) + size_t(c)];
  int i = 0;
  for (; i < count; ++i) {
    const int by = order[i];
    const uint16_t* row = box + size_t(by) * Group * rowStride;  // the block size is the group's
    const int32_t* m = maskSums + size_t(by) * blocksX;
    uint32_t rowSum[Group] = {};
    for (int bx = 0; bx < blocksX; ++bx) {
      const uint16_t* p = row + bx * Group;
      const int mv = m[bx];
      for (int c = 0; c < Group; ++c) rowSum[c] += uint32_t(std::abs(int(p[c]) - mv));
    }
    for (int c = 0; c < Group; ++c) sum[c] += rowSum[c];
    for (int c = 0; c < Group; ++c) terms[size_t(i) * Group + c] = rowSum[c];
    if (pairs && i / 2 < coarse.rows) {
      if (i % 2 == 0) continue;  // half a pair: its coarse term still stands in for both
      for (int c = 0; c < Group; ++c) sum[c] -= coarse.terms[size_t(i / 2) * size_t(coarse.stride) + size_t(c)];
    }
    bool reached = true;
    for (int c = 0; c < Group; ++c) reached = reached && (settled[c] || sum[c] >= enough);
    if (reached) {
      ++i;
      break;
    }
  }
  for (int c = 0; c < Group; ++c) lower[c] = lower[c] > sum[c] ? lower[c] : sum[c];
  return i == count;
}

inline bool AddBoundRows(const uint16_t* box, size_t rowStride, const BoundLevel& v, const int32_t* maskSums,
                         const uint16_t*, const int* order, int count, uint64_t enough, int valid,
                         uint32_t* lower, uint32_t* terms, const CoarseTerms& coarse, bool continuing) {
  if (v.block == 8)
    return AddBoundRowsOf<8>(box, rowStride, v.blocksX, maskSums, order, count, enough, valid, lower, terms, coarse,
                             continuing);
  return AddBoundRowsOf<4>(box, rowStride, v.blocksX, maskSums, order, count, enough, valid, lower, terms, coarse,
                           continuing);
}
#endif

#if defined(QV_KERNELS_AVX2)
inline __m256i Load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store16(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Calls at(x) for x = 0, 16, 32, ... (n >= 16): a row that does not end on
// a whole vector ends with one that overlaps the one before (which writes
// some values twice, the same each time).
template <typename At>
inline void EachSixteen(size_t n, At at) {
  size_t x = 0;
  for (; x + 16 <= n; x += 16) at(x);
  if (x < n) at(n - 16);
}
#endif

// Sums of 4 neighbouring values: out[x] = in[x] + ... + in[x + 3] for
// x < n (in holds n + 3 values).
inline void RowSums4(const uint8_t* in, size_t n, uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  if (n >= 16) {
    EachSixteen(n, [&](size_t i) {
      Store16(out + i, _mm256_add_epi16(_mm256_add_epi16(Widen16(in + i), Widen16(in + i + 1)),
                                        _mm256_add_epi16(Widen16(in + i + 2), Widen16(in + i + 3))));
    });
    x = n;
  }
#endif
  for (; x < n; ++x) out[x] = uint16_t(in[x] + in[x + 1] + in[x + 2] + in[x + 3]);
}

// out[x] = previous[x] + entering[x] - leaving[x], in 16 bits.
inline void SlideSums(const uint16_t* previous, const uint16_t* entering, const uint16_t* leaving, size_t n,
                      uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  if (n >= 16) {
    EachSixteen(n, [&](size_t i) {
      Store16(out + i, _mm256_sub_epi16(_mm256_add_epi16(Load16(previous + i), Load16(entering + i)), Load16(leaving + i)));
    });
    x = n;
  }
#endif
  for (; x < n; ++x) out[x] = uint16_t(previous[x] + entering[x] - leaving[x]);
}

// Sums of four block sums half a block apart: out[x] = top[x] +
// top[x + half] + bottom[x] + bottom[x + half], for x < n.
inline void QuadSums(const uint16_t* top, const uint16_t* bottom, int half, size_t n, uint16_t* out) {
  size_t x = 0;
#if defined(QV_KERNELS_AVX2)
  if (n >= 16) {
    EachSixteen(n, [&](size_t i) {
      Store16(out + i, _mm256_add_epi16(_mm256_add_epi16(Load16(top + i), Load16(top + i + half)),
                                        _mm256_add_epi16(Load16(bottom + i), Load16(bottom + i + half))));
    });
    x = n;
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

// out[bx * block + c] = sums[bx] for c < block (4 or 8), for n sums, and
// zeros up to stride (a multiple of 16). sums may be read up to 16 bytes
// further (the values there are overwritten by the zeros).
inline void RepeatSums(const int32_t* sums, int n, int block, int stride, uint16_t* out) {
  int x = 0;
#if defined(QV_KERNELS_AVX2)
  // Each sum to two 32-bit lanes (4x4) or four (8x8), then to both halves
  // of each lane (a sum is at most 64 * 255).
  const __m256i spread = block == 4 ? _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3) : _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  for (; x < n * block; x += 16) {
    __m256i v = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x / block))), spread);
    Store16(out + x, _mm256_or_si256(v, _mm256_slli_epi32(v, 16)));
  }
  x = n * block;
#endif
  for (; x < n * block; x += 4) {  // four copies at a time
    const uint64_t four = uint64_t(uint16_t(sums[x / block])) * 0x0001000100010001u;
    __builtin_memcpy(out + x, &four, 8);
  }
  for (; x < stride; ++x) out[x] = 0;
}

// The mask's block sums of every level (4x4 ones from the pixels, each
// coarser level from four of the level before), each also repeated block
// times, and each level's block rows in a spread order (every one of the
// largest power-of-two step first, then those halfway between, and so on),
// so that a bound cut short still covers the mask; a finer level takes the
// halves of the coarser level's rows in that level's order.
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
    uint16_t* rep = reinterpret_cast<uint16_t*>(scratch + v.maskRep);
    for (int by = 0; by < v.blocksY; ++by)
      RepeatSums(sums + size_t(by) * v.blocksX, v.blocksX, v.block, v.repStride,
                 rep + size_t(by) * size_t(v.repStride));
    int* order = reinterpret_cast<int*>(scratch + v.order);
    const BoundLevel* coarser = &v == &l.levels[0] ? nullptr : &v - 1;
    int count = 0;
    if (coarser && coarser->Used()) {  // the halves of each coarse row, in the coarse row order
      const int* coarseOrder = reinterpret_cast<const int*>(scratch + coarser->order);
      for (int i = 0; i < coarser->blocksY; ++i) order[count++] = 2 * coarseOrder[i], order[count++] = 2 * coarseOrder[i] + 1;
      while (count < v.blocksY) order[count] = count, ++count;  // the last row, when the coarse rows leave one
    } else {
      int step = 1;
      while (step * 2 < v.blocksY) step *= 2;
      for (int by = 0; by < v.blocksY; by += step) order[count++] = by;
      for (; step > 1; step /= 2)
        for (int by = step / 2; by < v.blocksY; by += step) order[count++] = by;
    }
  }
}

inline AlignMatch SearchGreyKernel(const uint8_t* frame, size_t stride, int originX, int originY,
                                   const uint8_t* mask, int w, int h, const SearchWindow& window, int regionX,
                                   int regionY, void* scratch) {
  const uint64_t maxSad = uint64_t(w) * uint64_t(h) * 255;
  if (window.Empty()) return AlignMatch{regionX, regionY, maxSad};
  const BoundLayout l = BoundLayoutFor(w, h, window);
  if (l.bytes == 0) {
    return SearchPlanes<uint8_t>(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, maxSad);
  }
  uint8_t* base = static_cast<uint8_t*>(scratch);
  const uint8_t* corner = frame + size_t(window.y0 - originY) * stride + size_t(window.x0 - originX);
  FrameBlockSums(corner, stride, base, l);
  MaskBlockSums(mask, w, base, l);
  const int first = l.first, finest = kLevels - 1;
  const size_t rowStride = size_t(l.sumsStride);
  auto lowerRow = [&](int cy) { return reinterpret_cast<uint32_t*>(base + l.bounds) + size_t(cy) * l.boundStride; };
  // Level k's terms and wholeness of the group from column cx on, in the
  // row of candidates at hand.
  auto termsOf = [&](int k, int cx) {
    const BoundLevel& v = l.levels[k];
    return reinterpret_cast<uint32_t*>(base + v.terms) + size_t(cx / v.block) * v.blocksY * v.block;
  };
  auto wholeOf = [&](int k, int cx) { return base + l.levels[k].whole + cx / l.levels[k].block; };
  // Adds level k's block rows order[from..) to the bounds of the group
  // (as many candidates as the level's block size) from (cx, cy) on, into
  // terms (from on), with the coarser level's terms when it has them all.
  auto addLevel = [&](int k, int cy, int cx, uint64_t enough, int from, uint32_t* terms) {
    const BoundLevel& v = l.levels[k];
    const uint16_t* box = reinterpret_cast<const uint16_t*>(base + v.box) + size_t(cy) * rowStride + size_t(cx);
    CoarseTerms coarse;
    if (k > first && *wholeOf(k - 1, cx)) {
      const BoundLevel& c = l.levels[k - 1];
      coarse.terms = termsOf(k - 1, cx) + cx % c.block;
      coarse.stride = c.block;
      coarse.rows = c.blocksY;
    }
    return AddBoundRows(box, rowStride, v, reinterpret_cast<const int32_t*>(base + v.maskSums),
                        reinterpret_cast<const uint16_t*>(base + v.maskRep),
                        reinterpret_cast<const int*>(base + v.order) + from, v.blocksY - from, enough,
                        Min(v.block, l.columns - cx), lowerRow(cy) + cx, terms + size_t(from) * v.block, coarse,
                        from > 0);
  };

  // The first pass: every fourth block row of the coarsest level for every
  // candidate (the first rows of its order); the seed is the candidate with
  // the smallest bound, the first in scan order among equals.
  const BoundLevel& coarsest = l.levels[first];
  auto firstTermsOf = [&](int cy, int cx) {
    return reinterpret_cast<uint32_t*>(base + l.firstTerms) +
           (size_t(cy) * l.boundStride + size_t(cx)) * size_t(l.firstPass);
  };
  const int* coarseOrder = reinterpret_cast<const int*>(base + coarsest.order);
  for (int cy = 0; cy < l.rows; ++cy) {
    uint32_t* lower = lowerRow(cy);
    for (int c = 0; c < l.boundStride; ++c) lower[c] = 0;
    for (int cx = 0; cx < l.columns; cx += coarsest.block) {
      AddBoundRows(reinterpret_cast<const uint16_t*>(base + coarsest.box) + size_t(cy) * rowStride + size_t(cx),
                   rowStride, coarsest, reinterpret_cast<const int32_t*>(base + coarsest.maskSums),
                   reinterpret_cast<const uint16_t*>(base + coarsest.maskRep), coarseOrder, l.firstPass, UINT64_MAX,
                   Min(coarsest.block, l.columns - cx), lower + cx, firstTermsOf(cy, cx), CoarseTerms(), false);
    }
  }
  size_t seed = 0;
  uint32_t seedBound = UINT32_MAX;
  for (int cy = 0; cy < l.rows; ++cy)
    for (int c = 0; c < l.columns; ++c)
      if (lowerRow(cy)[c] < seedBound) seedBound = lowerRow(cy)[c], seed = size_t(cy) * l.columns + size_t(c);
  const int seedX = window.x0 + int(seed % size_t(l.columns)), seedY = window.y0 + int(seed / size_t(l.columns));
  const uint8_t* seedBlock = frame + size_t(seedY - originY) * stride + size_t(seedX - originX);
  const uint64_t seedSad = BlockSad(seedBlock, stride, mask, w, h, maxSad);
  Scan<uint8_t> scan(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, seedX, seedY, maxSad,
                     seedSad);

  // Then row by row of candidates: the bounds of the groups that some
  // candidate may still win (a candidate needs a bound above the seed's
  // SAD + 1 to be passed over, whichever side of the seed it lies), level
  // by level, then the row's scan, which abandons a measurement once its
  // summed rows and the finest terms of the others reach the bound to beat.
  const uint64_t enough = seedSad < maxSad ? seedSad + 1 : maxSad;
  const BoundLevel& finer = l.levels[finest];
  const int* finestOrder = reinterpret_cast<const int*>(base + finer.order);
  uint64_t* suffix = reinterpret_cast<uint64_t*>(base + l.suffix);
  for (int cy = 0; cy < l.rows; ++cy) {
    const uint32_t* lower = lowerRow(cy);
    for (int k = first; k < kLevels; ++k) {
      const BoundLevel& v = l.levels[k];
      for (int cx = 0; cx < l.columns; cx += v.block) {
        *wholeOf(k, cx) = false;
        bool settled = true;
        for (int c = cx; c < Min(cx + v.block, l.columns) && settled; ++c) settled = lower[c] >= enough;
        if (settled) continue;
        uint32_t* terms = termsOf(k, cx);
        int from = 0;
        if (k == first) {  // the first pass's rows, then the others
          __builtin_memcpy(terms, firstTermsOf(cy, cx), 4 * size_t(l.firstPass) * v.block);
          from = l.firstPass;
        }
        *wholeOf(k, cx) = addLevel(k, cy, cx, enough, from, terms);
      }
    }
    scan.Row(window.y0 + cy, lower, [&](int cx) {
      StripBounds rest;
      if (!*wholeOf(finest, cx)) return rest;
      const uint32_t* t = termsOf(finest, cx) + cx % finer.block;
      for (int i = 0; i < finer.blocksY; ++i) suffix[finestOrder[i]] = t[size_t(i) * finer.block];
      suffix[finer.blocksY] = 0;
      for (int i = finer.blocksY - 1; i >= 0; --i) suffix[i] += suffix[i + 1];
      rest.suffix = suffix;
      rest.strips = finer.blocksY;
      return rest;
    });
  }
  return scan.best;
}
