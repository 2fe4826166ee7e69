#pragma once
// The inner loops of multi-point alignment (alignment_points.h), for the
// stacking kernel files only, compiled once per instruction set like
// stacking_kernels_body.h (which includes this file inside its anonymous
// namespace): the SAD table of an alignment point's candidate positions,
// and the bicubic warp of a row of pixels added to sums. Integer
// arithmetic only, so every variant gives the same numbers.

#ifndef QV_STACKING_KERNELS_BODY
#error "stacking_kernels_points_body.h is included by the stacking kernel files only"
#endif

// ---- the SAD table of a point ----

// The plain table: candidate (i, j) compares the block whose top-left pixel
// is frame[j * stride + i] with ref.
inline void PointSadPlain(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int size,
                          int span, uint32_t* sads) {
  for (int j = 0; j < span; ++j)
    for (int i = 0; i < span; ++i) {
      const uint8_t* block = frame + size_t(j) * stride + size_t(i);
      uint32_t sum = 0;
      for (int r = 0; r < size; ++r) sum += RowSad(block + size_t(r) * stride, ref + size_t(r) * refStride, size);
      sads[j * span + i] = sum;
    }
}

#if defined(QV_KERNELS_AVX2)
// The point's block packed for the candidate loop: whole 32-byte pieces of
// each row, then the 16-byte rest of two rows side by side, then the 8-byte
// rest of four rows, each in one vector.
struct PackedPoint {
  alignas(32) uint8_t bytes[64 * 64];
  int wide = 0;   // 32-byte pieces per row
  int half = 0;   // 1 when a row has a 16-byte rest
  int eighth = 0; // 1 when a row has an 8-byte rest
};

inline void PackPoint(const uint8_t* ref, size_t refStride, int size, PackedPoint& p) {
  p.wide = size / 32;
  p.half = (size % 32) / 16;
  p.eighth = (size % 16) / 8;
  uint8_t* out = p.bytes;
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < 32 * p.wide; ++c) *out++ = ref[size_t(r) * refStride + size_t(c)];
  const int restAt = 32 * p.wide;
  if (p.half) {
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < 16; ++c) *out++ = ref[size_t(r) * refStride + size_t(restAt + c)];
  }
  if (p.eighth) {
    const int at8 = restAt + 16 * p.half;
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < 8; ++c) *out++ = ref[size_t(r) * refStride + size_t(at8 + c)];
  }
}

inline uint32_t CandidateSad(const uint8_t* block, size_t stride, const PackedPoint& p, int size) {
  __m256i acc = _mm256_setzero_si256();
  const uint8_t* m = p.bytes;
  for (int r = 0; r < size; ++r) {
    const uint8_t* row = block + size_t(r) * stride;
    for (int c = 0; c < p.wide; ++c, m += 32) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * c));
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(m))));
    }
  }
  const size_t restAt = size_t(32 * p.wide);
  if (p.half) {
    for (int r = 0; r < size; r += 2, m += 32) {  // size is even
      const uint8_t* row = block + size_t(r) * stride + restAt;
      __m256i a = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride)), 1);
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(m))));
    }
  }
  if (p.eighth) {
    const size_t at8 = restAt + size_t(16 * p.half);
    for (int r = 0; r < size; r += 4, m += 32) {  // size is a multiple of 8
      const uint8_t* row = block + size_t(r) * stride + at8;
      int64_t q[4];
      for (int k = 0; k < 4; ++k) __builtin_memcpy(&q[k], row + size_t(k) * stride, 8);
      __m256i a = _mm256_set_epi64x(q[3], q[2], q[1], q[0]);
      acc = _mm256_add_epi64(acc, _mm256_sad_epu8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(m))));
    }
  }
  return uint32_t(LaneSum(acc));
}
#endif

inline void PointSadKernel(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int size,
                           int span, uint32_t* sads) {
#if defined(QV_KERNELS_AVX2)
  if (size % 8 == 0 && size >= 8 && size <= 64) {
    PackedPoint packed;
    PackPoint(ref, refStride, size, packed);
    for (int j = 0; j < span; ++j)
      for (int i = 0; i < span; ++i)
        sads[j * span + i] = CandidateSad(frame + size_t(j) * stride + size_t(i), stride, packed, size);
    return;
  }
#endif
  PointSadPlain(frame, stride, ref, refStride, size, span, sads);
}

// ---- SAD tables of 8x8 cells ----

// Cell c of a run of n cells side by side is ref's 8x8 block at column 8c;
// its candidate (i, j) compares it with the frame's block whose top-left
// pixel is frame[j * stride + 8c + i]; the SAD goes to
// out[c * span * span + j * span + i].
inline void CellSadPlain(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int n, int span,
                         uint32_t* out) {
  for (int c = 0; c < n; ++c)
    for (int j = 0; j < span; ++j)
      for (int i = 0; i < span; ++i) {
        const uint8_t* block = frame + size_t(j) * stride + size_t(8 * c + i);
        uint32_t sum = 0;
        for (int r = 0; r < 8; ++r) sum += RowSad(block + size_t(r) * stride, ref + size_t(r) * refStride + size_t(8 * c), 8);
        out[size_t(c) * size_t(span * span) + size_t(j * span + i)] = sum;
      }
}

#if defined(QV_KERNELS_AVX2)
// Asks for a place in each of `rows` rows, stride bytes apart.
inline void PrefetchRows(const uint8_t* first, size_t stride, int rows) {
  for (int r = 0; r < rows; ++r) _mm_prefetch(reinterpret_cast<const char*>(first + size_t(r) * stride), _MM_HINT_T0);
}

// Cells [c, c + 4): one 32-byte row piece holds a row of each, and the SAD
// instruction sums each cell's 8 bytes in a 64-bit lane of its own.
inline void FourCells(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int c, int span,
                      uint32_t* out) {
  const size_t table = size_t(span * span);
  // the rows of the next cells are asked for now: the reference's rows lie
  // far apart and are seldom in the cache
  PrefetchRows(ref + size_t(8 * c + 128), refStride, 8);
  PrefetchRows(frame + size_t(8 * c + 128), stride, span + 7);
  __m256i rows[8];
  for (int r = 0; r < 8; ++r)
    rows[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + size_t(r) * refStride + size_t(8 * c)));
  uint32_t* o = out + size_t(c) * table;
  for (int j = 0; j < span; ++j) {
    const uint8_t* line = frame + size_t(j) * stride + size_t(8 * c);
    for (int i = 0; i < span; ++i) {
      __m256i acc = _mm256_setzero_si256();
      for (int r = 0; r < 8; ++r) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + size_t(r) * stride + size_t(i)));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(a, rows[r]));
      }
      const size_t at = size_t(j * span + i);
      const __m128i low = _mm256_castsi256_si128(acc), high = _mm256_extracti128_si256(acc, 1);
      o[at] = uint32_t(_mm_cvtsi128_si32(low));
      o[table + at] = uint32_t(_mm_extract_epi32(low, 2));
      o[2 * table + at] = uint32_t(_mm_cvtsi128_si32(high));
      o[3 * table + at] = uint32_t(_mm_extract_epi32(high, 2));
    }
  }
}

// Cell c alone, or with cell c + 1 (two): 8 or 16 bytes of each row.
inline void FewCells(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int c, int count,
                     int span, uint32_t* out) {
  const size_t table = size_t(span * span);
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) {
    const uint8_t* p = ref + size_t(r) * refStride + size_t(8 * c);
    rows[r] = count == 2 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                         : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  uint32_t* o = out + size_t(c) * table;
  for (int j = 0; j < span; ++j) {
    const uint8_t* line = frame + size_t(j) * stride + size_t(8 * c);
    for (int i = 0; i < span; ++i) {
      __m128i acc = _mm_setzero_si128();
      for (int r = 0; r < 8; ++r) {
        const uint8_t* p = line + size_t(r) * stride + size_t(i);
        const __m128i a = count == 2 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(a, rows[r]));
      }
      const size_t at = size_t(j * span + i);
      o[at] = uint32_t(_mm_cvtsi128_si32(acc));
      if (count == 2) o[table + at] = uint32_t(_mm_extract_epi32(acc, 2));
    }
  }
}
#endif

#if defined(QV_KERNELS_AVX512)
// Cells [c, c + 8): one 64-byte row piece holds a row of each. Candidates
// are taken two at a time, in the order of the table, so that each cell's
// two SADs leave as one 64-bit store.
inline void EightCells(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int c, int span,
                       uint32_t* out) {
  const int table = span * span;
  PrefetchRows(ref + size_t(8 * c + 128), refStride, 8);
  PrefetchRows(frame + size_t(8 * c + 128), stride, span + 7);
  __m512i rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = _mm512_loadu_si512(ref + size_t(r) * refStride + size_t(8 * c));
  uint32_t* o = out + size_t(c) * size_t(table);
  auto candidate = [&](int at) {
    const uint8_t* block = frame + size_t(at / span) * stride + size_t(8 * c + at % span);
    __m512i acc = _mm512_setzero_si512();
    for (int r = 0; r < 8; ++r)
      acc = _mm512_add_epi64(acc, _mm512_sad_epu8(_mm512_loadu_si512(block + size_t(r) * stride), rows[r]));
    return acc;
  };
  alignas(64) uint64_t pairs[8];
  int at = 0;
  for (; at + 2 <= table; at += 2) {
    _mm512_store_si512(pairs, _mm512_or_si512(candidate(at), _mm512_slli_epi64(candidate(at + 1), 32)));
    for (int k = 0; k < 8; ++k) __builtin_memcpy(o + size_t(k) * size_t(table) + size_t(at), &pairs[k], 8);
  }
  if (at < table) {
    _mm512_store_si512(pairs, candidate(at));
    for (int k = 0; k < 8; ++k) o[size_t(k) * size_t(table) + size_t(at)] = uint32_t(pairs[k]);
  }
}
#endif

#if defined(QV_KERNELS_AVX512)
// Eight 8-dword rows in v turned into eight columns: v[k] gets the k-th
// dword of every row.
inline void Transpose8(__m256i* v) {
  __m256i t[8], u[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
  }
  for (int k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// EightCells for a small window (Span up to 7): each column of candidates
// loads its rows once for all the candidate rows, and the SADs leave
// through a transpose, eight candidates of eight cells at a time.
template <int Span>
inline void EightCellsNear(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int c,
                           uint32_t* out) {
  constexpr int kTable = Span * Span, kStaged = (kTable + 7) / 8 * 8;
  PrefetchRows(ref + size_t(8 * c + 128), refStride, 8);
  PrefetchRows(frame + size_t(8 * c + 128), stride, Span + 7);
  __m512i rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = _mm512_loadu_si512(ref + size_t(r) * refStride + size_t(8 * c));
  alignas(32) uint32_t stage[kStaged][8];  // candidate by candidate, cell by cell
  for (int at = kTable; at < kStaged; ++at)
    for (int k = 0; k < 8; ++k) stage[at][k] = 0;
  for (int i = 0; i < Span; ++i) {
    __m512i f[Span + 7];
    for (int r = 0; r < Span + 7; ++r) f[r] = _mm512_loadu_si512(frame + size_t(r) * stride + size_t(8 * c + i));
    for (int j = 0; j < Span; ++j) {
      __m512i acc = _mm512_sad_epu8(f[j], rows[0]);
      for (int r = 1; r < 8; ++r) acc = _mm512_add_epi64(acc, _mm512_sad_epu8(f[j + r], rows[r]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(stage[j * Span + i]), _mm512_cvtepi64_epi32(acc));
    }
  }
  uint32_t* o = out + size_t(c) * size_t(kTable);
  for (int at = 0; at < kTable; at += 8) {
    __m256i v[8];
    for (int k = 0; k < 8; ++k) v[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(stage[at + k]));
    Transpose8(v);
    const int count = kTable - at < 8 ? kTable - at : 8;
    const __mmask8 keep = __mmask8((1u << count) - 1);
    for (int k = 0; k < 8; ++k) _mm256_mask_storeu_epi32(o + size_t(k) * size_t(kTable) + size_t(at), keep, v[k]);
  }
}
#endif

inline void CellSadKernel(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int n, int span,
                          uint32_t* out) {
#if defined(QV_KERNELS_AVX512)
  if (n >= 8) {
    // groups of eight; the last one ends at the last cell, going over some
    // cells again (with the same sums)
    for (int c = 0; c < n; c += 8) {
      const int at = c + 8 <= n ? c : n - 8;
      switch (span) {
        case 3: EightCellsNear<3>(frame, stride, ref, refStride, at, out); break;
        case 5: EightCellsNear<5>(frame, stride, ref, refStride, at, out); break;
        case 7: EightCellsNear<7>(frame, stride, ref, refStride, at, out); break;
        default: EightCells(frame, stride, ref, refStride, at, span, out);
      }
    }
    return;
  }
#endif
#if defined(QV_KERNELS_AVX2)
  if (n >= 4) {
    // groups of four; the last one ends at the last cell, going over some
    // cells again (with the same sums)
    for (int c = 0; c < n; c += 4) FourCells(frame, stride, ref, refStride, c + 4 <= n ? c : n - 4, span, out);
  } else {
    if (n >= 2) FewCells(frame, stride, ref, refStride, 0, 2, span, out);
    if (n % 2) FewCells(frame, stride, ref, refStride, n - 1, 1, span, out);
  }
#else
  CellSadPlain(frame, stride, ref, refStride, n, span, out);
#endif
}

// sum[e] = the sum of tables[t][e] over the count tables, for e < entries;
// returns the first e with the smallest sum.
inline int SumTablesKernel(const uint32_t* const* tables, int count, int entries, uint32_t* sum) {
  int e = 0;
  uint32_t least = UINT32_MAX;
#if defined(QV_KERNELS_AVX2)
  __m256i low = _mm256_set1_epi32(-1);
  for (; e + 8 <= entries; e += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables[0] + e));
    for (int t = 1; t < count; ++t)
      v = _mm256_add_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables[t] + e)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + e), v);
    low = _mm256_min_epu32(low, v);
  }
  __m128i half = _mm_min_epu32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  half = _mm_min_epu32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_min_epu32(half, _mm_shuffle_epi32(half, 0xB1));
  least = uint32_t(_mm_cvtsi128_si32(half));
#endif
  for (; e < entries; ++e) {
    uint32_t v = tables[0][e];
    for (int t = 1; t < count; ++t) v += tables[t][e];
    sum[e] = v;
    least = v < least ? v : least;
  }
  int best = 0;
  while (sum[best] != least) ++best;
  return best;
}

// ---- the warp ----

// Source positions are in 1/64 pixel, given at knots 8 pixels apart and
// linear between them: pixel k of the run lies at
// (knots[q] * (8 - r) + knots[q + 1] * r) >> 3, q = k / 8, r = k % 8.
inline int32_t KnotPosition(const int32_t* knots, size_t k) {
  const size_t q = k >> 3;
  const int32_t r = int32_t(k & 7);
  return (knots[q] * (8 - r) + knots[q + 1] * r) >> 3;
}

// The bicubic value of the 4 x 4 samples from p (the one up and left of
// the position), as stacking_kernels.h gives it.
template <int Bytes>
inline uint32_t BicubicAt(const uint8_t* p, size_t stride, const int16_t* wx, const int16_t* wy) {
  auto at = [&](int i, int j) {
    const uint8_t* q = p + size_t(j) * stride + size_t(i) * Bytes;
    return Bytes == 1 ? int32_t(q[0]) : int32_t(uint32_t(q[0]) | uint32_t(q[1]) << 8);
  };
  int32_t v = 0;
  for (int j = 0; j < 4; ++j) {
    int32_t row = 0;
    for (int i = 0; i < 4; ++i) row += wx[i] * at(i, j);
    if (Bytes == 2) row = (row + 128) >> 8;
    v += wy[j] * row;
  }
  const int32_t top = Bytes == 1 ? 255 : 65535;
  const int32_t r = Bytes == 1 ? (v + 32768) >> 16 : (v + 128) >> 8;
  return uint32_t(r < 0 ? 0 : r > top ? top : r);
}

template <typename Sum, int Bytes>
inline void WarpPlain(Sum* sums, size_t begin, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                      const int32_t* knotsY) {
  const BicubicTable& table = Bicubic();
  for (size_t k = begin; k < n; ++k) {
    const int32_t sx = KnotPosition(knotsX, k), sy = KnotPosition(knotsY, k);
    const uint8_t* p = plane + ptrdiff_t((sy >> 6) - 1) * ptrdiff_t(stride) + ptrdiff_t((sx >> 6) - 1) * Bytes;
    sums[k] = Sum(sums[k] + BicubicAt<Bytes>(p, stride, table.w[sx & 63], table.w[sy & 63]));
  }
}

inline void RowKnotsKernel(const int16_t* x0, const int16_t* x1, const int16_t* y0, const int16_t* y1, int a, int c,
                           int32_t baseX, int32_t baseY, int32_t step, int q0, int q1, int32_t* kx, int32_t* ky,
                           int32_t* bounds) {
  int32_t lowX = INT32_MAX, highX = INT32_MIN, lowY = INT32_MAX, highY = INT32_MIN;
  const int16_t a16 = int16_t(a), c16 = int16_t(c);
  for (int q = q0; q <= q1; ++q) {
    const int32_t x = baseX + q * step + int16_t(int16_t(x0[q] * a16 + x1[q] * c16) >> 3);
    const int32_t y = baseY + int16_t(int16_t(y0[q] * a16 + y1[q] * c16) >> 3);
    kx[q] = x;
    ky[q] = y;
    lowX = x < lowX ? x : lowX;
    highX = x > highX ? x : highX;
    lowY = y < lowY ? y : lowY;
    highY = y > highY ? y : highY;
  }
  bounds[0] = lowX, bounds[1] = highX, bounds[2] = lowY, bounds[3] = highY;
}

#if defined(QV_KERNELS_AVX2)
// The positions (1/64 pixel) of the eight pixels of segment q.
inline __m256i SegmentPositions(const int32_t* knots, size_t q) {
  const __m256i r = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), eight = _mm256_set1_epi32(8);
  const __m256i a = _mm256_set1_epi32(knots[q]), b = _mm256_set1_epi32(knots[q + 1]);
  return _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_sub_epi32(eight, r)), _mm256_mullo_epi32(b, r)), 3);
}

// The byte offsets in the plane of the samples at positions (sx, sy), for
// the gathers.
inline __m256i SampleOffsets(__m256i sx, __m256i sy, int bytes, size_t stride) {
  __m256i column = _mm256_srai_epi32(sx, 6);
  if (bytes == 2) column = _mm256_add_epi32(column, column);
  return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sy, 6), _mm256_set1_epi32(int32_t(stride))), column);
}
#endif

#if defined(QV_KERNELS_AVX2)
// The bicubic weights (stacking_kernels.h) of eight phases f, a 32-bit lane
// each: the same integers as the table's.
struct Weights {
  __m256i w0, w1, w2, w3;
};

// The weights of sixteen phases f, a 16-bit lane each: (f (c2 f + c1) + c0) f
// or (c2 f + c1) f^2 + 2048 >> 12, whose factors fit 16 bits, as one
// rounding multiply of 8 times the first factor by the second ((8 v +
// 2^14) >> 15 is (v + 2048) >> 12).
// c2 f^2 + c1 f + c0, 16 bits a lane
inline __m256i Inner(__m256i f, __m256i f2, int16_t c2, int16_t c1, int16_t c0) {
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(f2, _mm256_set1_epi16(c2)), _mm256_mullo_epi16(f, _mm256_set1_epi16(c1))),
      _mm256_set1_epi16(c0));
}

inline Weights WeightsOf16(__m256i f) {
  const __m256i f2 = _mm256_mullo_epi16(f, f);  // below 2^12
  const __m256i f8 = _mm256_slli_epi16(f, 3);
  Weights w;
  w.w0 = _mm256_mulhrs_epi16(f8, Inner(f, f2, -3, 384, -12288));
  w.w2 = _mm256_mulhrs_epi16(f8, Inner(f, f2, -5, 384, 12288));
  w.w3 = _mm256_mulhrs_epi16(_mm256_slli_epi16(f2, 3), Inner(f, f2, 0, 3, -192));
  w.w1 = _mm256_sub_epi16(_mm256_set1_epi16(256), _mm256_add_epi16(_mm256_add_epi16(w.w0, w.w2), w.w3));
  return w;
}

// Sixteen 8-bit samples s (four a pixel, in pixel order) into two sums of
// a pixel's row h = w0 s0 + w1 s1 + w2 s2 + w3 s3, in pixel order: the
// samples widened in the order the unpacks give (pixels 0, 1, 4, 5 and
// 2, 3, 6, 7), and the weights put in that same order.
struct RowWeights {
  __m256i even, odd;  // 16-bit weights of pixels 0, 1, 4, 5 and of 2, 3, 6, 7
};

// From the 16-bit weights of eight pixels (the low halves of w's vectors).
inline RowWeights RowWeightsOf(const Weights& w) {
  const __m128i w0 = _mm256_castsi256_si128(w.w0), w1 = _mm256_castsi256_si128(w.w1);
  const __m128i w2 = _mm256_castsi256_si128(w.w2), w3 = _mm256_castsi256_si128(w.w3);
  const __m128i a0 = _mm_unpacklo_epi16(w0, w1), b0 = _mm_unpacklo_epi16(w2, w3);  // pixels 0-3
  const __m128i a1 = _mm_unpackhi_epi16(w0, w1), b1 = _mm_unpackhi_epi16(w2, w3);  // pixels 4-7
  return {_mm256_set_m128i(_mm_unpacklo_epi32(a1, b1), _mm_unpacklo_epi32(a0, b0)),
          _mm256_set_m128i(_mm_unpackhi_epi32(a1, b1), _mm_unpackhi_epi32(a0, b0))};
}

// From the 16-bit weights of eight pixels (the high halves of w's vectors),
// 32 bits a pixel.
inline Weights DownWeightsOf(const Weights& w) {
  return {_mm256_cvtepi16_epi32(_mm256_extracti128_si256(w.w0, 1)),
          _mm256_cvtepi16_epi32(_mm256_extracti128_si256(w.w1, 1)),
          _mm256_cvtepi16_epi32(_mm256_extracti128_si256(w.w2, 1)),
          _mm256_cvtepi16_epi32(_mm256_extracti128_si256(w.w3, 1))};
}

inline __m256i RowSums8(__m256i samples, const RowWeights& w) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i even = _mm256_madd_epi16(_mm256_unpacklo_epi8(samples, zero), w.even);
  const __m256i odd = _mm256_madd_epi16(_mm256_unpackhi_epi8(samples, zero), w.odd);
  return _mm256_hadd_epi32(even, odd);
}

// The same for 16-bit samples, four a pixel as 16-bit words, pixels 0, 1,
// 4, 5 in lo and 2, 3, 6, 7 in hi. The multiply-add takes the words as
// signed: those of 32768 and more are mended by 65536 times their weight.
inline __m256i RowSums16(__m256i lo, __m256i hi, const RowWeights& w) {
  const __m256i one = _mm256_set1_epi16(1);
  __m256i even = _mm256_madd_epi16(lo, w.even), odd = _mm256_madd_epi16(hi, w.odd);
  const __m256i me = _mm256_madd_epi16(_mm256_and_si256(_mm256_srai_epi16(lo, 15), w.even), one);
  const __m256i mo = _mm256_madd_epi16(_mm256_and_si256(_mm256_srai_epi16(hi, 15), w.odd), one);
  even = _mm256_add_epi32(even, _mm256_slli_epi32(me, 16));
  odd = _mm256_add_epi32(odd, _mm256_slli_epi32(mo, 16));
  return _mm256_hadd_epi32(even, odd);
}

inline __m256i Down(const __m256i rows[4], const Weights& wy) {
  __m256i v = _mm256_mullo_epi32(wy.w0, rows[0]);
  v = _mm256_add_epi32(v, _mm256_mullo_epi32(wy.w1, rows[1]));
  v = _mm256_add_epi32(v, _mm256_mullo_epi32(wy.w2, rows[2]));
  return _mm256_add_epi32(v, _mm256_mullo_epi32(wy.w3, rows[3]));
}

// Four byte offsets (32 bits each) as shuffle controls of 64 bits: the
// eight bytes from each offset on.
inline __m256i SpreadOffsets(__m128i four) {
  const __m256i bytes = _mm256_mul_epu32(_mm256_cvtepi32_epi64(four), _mm256_set1_epi64x(0x01010101));
  return _mm256_add_epi64(_mm256_or_si256(bytes, _mm256_slli_epi64(bytes, 32)), _mm256_set1_epi64x(0x0706050403020100));
}

// The bicubic values of the eight pixels of segment q, 32 bits each.
// Samples whose columns lie within 16 bytes (8-bit ones, or 16-bit ones of
// each half of the segment) and rows within five (the usual case: a field
// that bends little over 8 pixels) are picked from plain row loads by byte
// shuffles; others are gathered.
template <int Bytes>
inline __m256i BicubicSegment(const uint8_t* plane, size_t stride, const int32_t* knotsX, const int32_t* knotsY,
                              size_t q) {
  const __m256i sx = SegmentPositions(knotsX, q), sy = SegmentPositions(knotsY, q), low6 = _mm256_set1_epi32(63);
  // the phases, x in the low half and y in the high one, 16 bits each
  const __m256i phases = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_and_si256(sx, low6), _mm256_and_si256(sy, low6)), 0xD8);
  const Weights both = WeightsOf16(phases);
  const RowWeights across = RowWeightsOf(both);
  const Weights wy = DownWeightsOf(both);
  __m256i rows[4];  // each row's sums across, in pixel order
  bool done = false;
  if (Bytes == 1) {
    const int32_t x0 = knotsX[q], x8 = knotsX[q + 1], y0 = knotsY[q], y8 = knotsY[q + 1];
    const int32_t x7 = (x0 + x8 * 7) >> 3, y7 = (y0 + y8 * 7) >> 3;
    const int32_t left = (x0 < x7 ? x0 : x7) >> 6, right = (x0 < x7 ? x7 : x0) >> 6;
    const int32_t top = (y0 < y7 ? y0 : y7) >> 6, bottom = (y0 < y7 ? y7 : y0) >> 6;
    if (right - left <= 12 && bottom - top <= 1) {
      const uint8_t* at = plane + ptrdiff_t(top - 1) * ptrdiff_t(stride) + (left - 1);
      // each pixel's four bytes from its column on, in its 32-bit lane
      const __m256i column = _mm256_sub_epi32(_mm256_srai_epi32(sx, 6), _mm256_set1_epi32(left));
      const __m256i control =
          _mm256_add_epi32(_mm256_mullo_epi32(column, _mm256_set1_epi32(0x01010101)), _mm256_set1_epi32(0x03020100));
      __m256i picked[5];
      for (int j = 0; j < 4 + (bottom > top); ++j) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + size_t(j) * stride));
        picked[j] = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), control);
      }
      if (bottom > top) {
        const __m256i lower = _mm256_cmpgt_epi32(_mm256_srai_epi32(sy, 6), _mm256_set1_epi32(top));
        for (int j = 0; j < 4; ++j) picked[j] = _mm256_blendv_epi8(picked[j], picked[j + 1], lower);
      }
      for (int j = 0; j < 4; ++j) rows[j] = RowSums8(picked[j], across);
      done = true;
    }
  } else {
    // 16-bit samples: pixels 0-3 picked from the 8 samples from the first
    // pixel's column on, pixels 4-7 from the 8 from the fifth pixel's, each
    // pixel's 8 bytes where the multiply-adds want them (pixels 0, 1, 4, 5
    // and 2, 3, 6, 7); when the columns of either four lie within 8 samples
    // and their rows within five
    const int32_t x0 = knotsX[q], x8 = knotsX[q + 1], y0 = knotsY[q], y8 = knotsY[q + 1];
    const int32_t x3 = (x0 * 5 + x8 * 3) >> 3, x4 = (x0 + x8) >> 1, x7 = (x0 + x8 * 7) >> 3;
    const int32_t y7 = (y0 + y8 * 7) >> 3;
    const int32_t left = x0 >> 6, second = x4 >> 6;
    const int32_t top = (y0 < y7 ? y0 : y7) >> 6, bottom = (y0 < y7 ? y7 : y0) >> 6;
    if (x7 >= x0 && (x3 >> 6) - left <= 4 && (x7 >> 6) - second <= 4 && bottom - top <= 1) {
      const uint8_t* at = plane + ptrdiff_t(top - 1) * ptrdiff_t(stride) + 2 * ptrdiff_t(left - 1);
      const size_t apart = 2 * size_t(second - left);  // bytes between the two loads of a row
      // each pixel's byte offset in its load, then in the multiply-adds'
      // order, 64 bits a pixel, spread to its eight bytes
      const __m256i column = _mm256_srai_epi32(sx, 6);
      const __m256i from = _mm256_setr_epi32(left, left, left, left, second, second, second, second);
      const __m256i offset = _mm256_permutevar8x32_epi32(_mm256_slli_epi32(_mm256_sub_epi32(column, from), 1),
                                                         _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
      const __m256i controlLo = SpreadOffsets(_mm256_castsi256_si128(offset));
      const __m256i controlHi = SpreadOffsets(_mm256_extracti128_si256(offset, 1));
      __m256i lo[5], hi[5];
      for (int j = 0; j < 4 + (bottom > top); ++j) {
        const uint8_t* row = at + size_t(j) * stride;
        const __m256i both = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + apart),
                                                 reinterpret_cast<const __m128i*>(row));
        lo[j] = _mm256_shuffle_epi8(both, controlLo);
        hi[j] = _mm256_shuffle_epi8(both, controlHi);
      }
      if (bottom > top) {
        const __m256i lower = _mm256_permutevar8x32_epi32(
            _mm256_cmpgt_epi32(_mm256_srai_epi32(sy, 6), _mm256_set1_epi32(top)), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
        const __m256i lowerLo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(lower));
        const __m256i lowerHi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(lower, 1));
        for (int j = 0; j < 4; ++j) {
          lo[j] = _mm256_blendv_epi8(lo[j], lo[j + 1], lowerLo);
          hi[j] = _mm256_blendv_epi8(hi[j], hi[j + 1], lowerHi);
        }
      }
      for (int j = 0; j < 4; ++j) {
        rows[j] = _mm256_srai_epi32(_mm256_add_epi32(RowSums16(lo[j], hi[j], across), _mm256_set1_epi32(128)), 8);
      }
      done = true;
    }
  }
  if (!done) {
    const __m256i start =
        _mm256_sub_epi32(SampleOffsets(sx, sy, Bytes, stride), _mm256_set1_epi32(int32_t(stride) + Bytes));
    for (int j = 0; j < 4; ++j) {
      const __m256i at = _mm256_add_epi32(start, _mm256_set1_epi32(int32_t(j * stride)));
      if (Bytes == 1) {
        rows[j] = RowSums8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), at, 1), across);
      } else {
        const long long* base = reinterpret_cast<const long long*>(plane);
        // pixels 0-3 and 4-7, their four samples a 64-bit lane each, into
        // the unpacks' order (0, 1, 4, 5 and 2, 3, 6, 7)
        const __m256i a = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(at), 1);
        const __m256i b = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(at, 1), 1);
        rows[j] = RowSums16(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31), across);
        rows[j] = _mm256_srai_epi32(_mm256_add_epi32(rows[j], _mm256_set1_epi32(128)), 8);
      }
    }
  }
  __m256i v = Down(rows, wy);
  v = Bytes == 1 ? _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(32768)), 16)
                 : _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(128)), 8);
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(Bytes == 1 ? 255 : 65535));
}
#endif

// 8-bit samples into 16-bit sums.
inline void Warp8Kernel(uint16_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                        const int32_t* knotsY) {
  size_t k = 0;
#if defined(QV_KERNELS_AVX2)
  for (; k + 8 <= n; k += 8) {
    const __m256i v = BicubicSegment<1>(plane, stride, knotsX, knotsY, k >> 3);
    __m128i* out = reinterpret_cast<__m128i*>(sums + k);
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), packed));
  }
#endif
  WarpPlain<uint16_t, 1>(sums, k, n, plane, stride, knotsX, knotsY);
}

// 16-bit samples (low byte first) into 32-bit sums.
inline void Warp16Kernel(uint32_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                         const int32_t* knotsY) {
  size_t k = 0;
#if defined(QV_KERNELS_AVX2)
  for (; k + 8 <= n; k += 8) {
    const __m256i v = BicubicSegment<2>(plane, stride, knotsX, knotsY, k >> 3);
    __m256i* out = reinterpret_cast<__m256i*>(sums + k);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), v));
  }
#endif
  WarpPlain<uint32_t, 2>(sums, k, n, plane, stride, knotsX, knotsY);
}
