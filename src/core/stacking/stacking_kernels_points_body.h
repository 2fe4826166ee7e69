#pragma once
// The inner loops of multi-point alignment (alignment_points.h), for the
// stacking kernel files only, compiled once per instruction set like
// stacking_kernels_body.h (which includes this file inside its anonymous
// namespace): the SAD table of an alignment point's candidate positions,
// and the bilinear warp of a row of pixels added to sums. Integer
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

// The bilinear sample at a position in 1/64 pixel, rounded.
inline uint32_t Bilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, int32_t fx, int32_t fy) {
  const uint32_t top = p00 * uint32_t(64 - fx) + p01 * uint32_t(fx);
  const uint32_t bottom = p10 * uint32_t(64 - fx) + p11 * uint32_t(fx);
  return (top * uint32_t(64 - fy) + bottom * uint32_t(fy) + 2048u) >> 12;
}

template <typename Sum, int Bytes>
inline void WarpPlain(Sum* sums, size_t begin, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                      const int32_t* knotsY) {
  for (size_t k = begin; k < n; ++k) {
    const int32_t sx = KnotPosition(knotsX, k), sy = KnotPosition(knotsY, k);
    const uint8_t* p = plane + size_t(sy >> 6) * stride + size_t(sx >> 6) * Bytes;
    auto at = [](const uint8_t* q) { return Bytes == 1 ? uint32_t(q[0]) : uint32_t(q[0]) | uint32_t(q[1]) << 8; };
    sums[k] = Sum(sums[k] + Bilinear(at(p), at(p + Bytes), at(p + stride), at(p + stride + Bytes), sx & 63, sy & 63));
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
// Positions of the eight pixels of segment q, and what the gathers need:
// the byte offset of each top-left sample, and the two weights.
struct Segment {
  __m256i offset, fx, fy;
};

inline Segment SegmentAt(const int32_t* knotsX, const int32_t* knotsY, size_t q, int bytes, size_t stride) {
  const __m256i r = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), eight = _mm256_set1_epi32(8);
  auto position = [&](const int32_t* knots) {
    __m256i a = _mm256_set1_epi32(knots[q]), b = _mm256_set1_epi32(knots[q + 1]);
    __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(a, _mm256_sub_epi32(eight, r)), _mm256_mullo_epi32(b, r));
    return _mm256_srai_epi32(sum, 3);
  };
  const __m256i sx = position(knotsX), sy = position(knotsY), low = _mm256_set1_epi32(63);
  Segment s;
  s.fx = _mm256_and_si256(sx, low);
  s.fy = _mm256_and_si256(sy, low);
  __m256i column = _mm256_srai_epi32(sx, 6);
  if (bytes == 2) column = _mm256_add_epi32(column, column);
  s.offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sy, 6), _mm256_set1_epi32(int32_t(stride))), column);
  return s;
}
#endif

#if defined(QV_KERNELS_AVX2)
// A segment of eight pixels whose samples lie within 16 columns and within
// two rows or three (the usual case: a field that bends little over 8
// pixels): its rows are plain loads, the samples are picked from them by
// byte shuffles. Positions within the segment are kept in 16 bits, counted
// from the first sample's column and row.
struct ShortSegment {
  const uint8_t* at;  // the first sample's row and column
  int rise;           // 1 when the segment reaches a row further down
  __m128i fx, fy;     // 16-bit weights
  __m128i pick0;      // shuffle controls: the sample's byte, a zero byte above it
  __m128i lower;      // pixels that start a row further down
};

inline bool ShortSegmentAt(const uint8_t* plane, size_t stride, const int32_t* knotsX, const int32_t* knotsY,
                           size_t q, ShortSegment* seg) {
  const int32_t x0 = knotsX[q], x8 = knotsX[q + 1], y0 = knotsY[q], y8 = knotsY[q + 1];
  const int32_t x7 = (x0 + x8 * 7) >> 3, y7 = (y0 + y8 * 7) >> 3;
  const int32_t ix0 = x0 >> 6, ix7 = x7 >> 6, iy0 = y0 >> 6, iy7 = y7 >> 6;
  const int32_t first = iy0 < iy7 ? iy0 : iy7;
  seg->rise = (iy0 < iy7 ? iy7 : iy0) - first;
  if (ix7 < ix0 || ix7 - ix0 > 14 || seg->rise > 1) return false;
  // (a (8 - r) + b r) >> 3 = (8 a + (b - a) r) >> 3, less the first
  // sample's place (a multiple of 64 pixels' 1/64), fits 16 bits here
  const __m128i r = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  auto relative = [&](int32_t a, int32_t b, int32_t origin) {
    const __m128i start = _mm_set1_epi16(int16_t((a - origin * 64) * 8));
    return _mm_srai_epi16(_mm_add_epi16(start, _mm_mullo_epi16(_mm_set1_epi16(int16_t(b - a)), r)), 3);
  };
  const __m128i px = relative(x0, x8, ix0), py = relative(y0, y8, first), low6 = _mm_set1_epi16(63);
  seg->fx = _mm_and_si128(px, low6);
  seg->fy = _mm_and_si128(py, low6);
  seg->pick0 = _mm_or_si128(_mm_srai_epi16(px, 6), _mm_set1_epi16(int16_t(0x8000)));
  seg->lower = _mm_cmpgt_epi16(_mm_srai_epi16(py, 6), _mm_setzero_si128());
  seg->at = plane + size_t(first) * stride + size_t(ix0);
  return true;
}

// (upper (64 - fy) + under fy + 2048) >> 12 from the horizontal mixes, in
// 32 bits, back to 16.
inline __m128i MixRows(__m128i upper, __m128i under, __m128i fy) {
  const __m128i gy = _mm_sub_epi16(_mm_set1_epi16(64), fy), round = _mm_set1_epi32(2048);
  const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(upper, under), _mm_unpacklo_epi16(gy, fy));
  const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(upper, under), _mm_unpackhi_epi16(gy, fy));
  return _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(lo, round), 12), _mm_srli_epi32(_mm_add_epi32(hi, round), 12));
}

inline __m256i MixRows(__m256i upper, __m256i under, __m256i fy) {
  const __m256i gy = _mm256_sub_epi16(_mm256_set1_epi16(64), fy), round = _mm256_set1_epi32(2048);
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(upper, under), _mm256_unpacklo_epi16(gy, fy));
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(upper, under), _mm256_unpackhi_epi16(gy, fy));
  return _mm256_packs_epi32(_mm256_srli_epi32(_mm256_add_epi32(lo, round), 12),
                            _mm256_srli_epi32(_mm256_add_epi32(hi, round), 12));
}

inline __m128i ShortSegmentValues(const ShortSegment& s, size_t stride) {
  auto row = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const __m128i r0 = row(s.at), r1 = row(s.at + stride), r2 = s.rise ? row(s.at + 2 * stride) : r1;
  const __m128i pick1 = _mm_add_epi16(s.pick0, _mm_set1_epi16(1));
  auto pick = [&](__m128i upper, __m128i under, __m128i control) {
    return _mm_blendv_epi8(_mm_shuffle_epi8(upper, control), _mm_shuffle_epi8(under, control), s.lower);
  };
  const __m128i gx = _mm_sub_epi16(_mm_set1_epi16(64), s.fx);
  const __m128i upper = _mm_add_epi16(_mm_mullo_epi16(pick(r0, r1, s.pick0), gx), _mm_mullo_epi16(pick(r0, r1, pick1), s.fx));
  const __m128i under = _mm_add_epi16(_mm_mullo_epi16(pick(r1, r2, s.pick0), gx), _mm_mullo_epi16(pick(r1, r2, pick1), s.fx));
  return MixRows(upper, under, s.fy);
}

// 16 bytes from each of two places, in the low and the high half.
inline __m256i TwoRows(const uint8_t* low, const uint8_t* high) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
}

// Two short segments side by side, one in each half of the vectors.
inline __m256i ShortSegmentPairValues(const ShortSegment& a, const ShortSegment& b, size_t stride) {
  const __m256i r0 = TwoRows(a.at, b.at), r1 = TwoRows(a.at + stride, b.at + stride);
  const __m256i r2 =
      a.rise || b.rise ? TwoRows(a.at + (a.rise ? 2 : 1) * stride, b.at + (b.rise ? 2 : 1) * stride) : r1;
  const __m256i fx = _mm256_set_m128i(b.fx, a.fx), fy = _mm256_set_m128i(b.fy, a.fy);
  const __m256i lower = _mm256_set_m128i(b.lower, a.lower);
  const __m256i pick0 = _mm256_set_m128i(b.pick0, a.pick0), pick1 = _mm256_add_epi16(pick0, _mm256_set1_epi16(1));
  auto pick = [&](__m256i upper, __m256i under, __m256i control) {
    return _mm256_blendv_epi8(_mm256_shuffle_epi8(upper, control), _mm256_shuffle_epi8(under, control), lower);
  };
  const __m256i gx = _mm256_sub_epi16(_mm256_set1_epi16(64), fx);
  const __m256i upper =
      _mm256_add_epi16(_mm256_mullo_epi16(pick(r0, r1, pick0), gx), _mm256_mullo_epi16(pick(r0, r1, pick1), fx));
  const __m256i under =
      _mm256_add_epi16(_mm256_mullo_epi16(pick(r1, r2, pick0), gx), _mm256_mullo_epi16(pick(r1, r2, pick1), fx));
  return MixRows(upper, under, fy);
}

// Any segment: the samples gathered one by one.
inline __m128i GatheredSegmentValues(const uint8_t* plane, size_t stride, const int32_t* knotsX,
                                     const int32_t* knotsY, size_t q) {
  const Segment s = SegmentAt(knotsX, knotsY, q, 1, stride);
  const __m256i wordLow = _mm256_set1_epi32(0xFF), wordHigh = _mm256_set1_epi32(0xFF00);
  const __m256i sixtyFour = _mm256_set1_epi32(64), round = _mm256_set1_epi32(2048);
  // each lane: the samples at x and x + 1 as two 16-bit words
  auto pairs = [&](const uint8_t* rowBase) {
    __m256i d = _mm256_i32gather_epi32(reinterpret_cast<const int*>(rowBase), s.offset, 1);
    return _mm256_or_si256(_mm256_and_si256(d, wordLow), _mm256_slli_epi32(_mm256_and_si256(d, wordHigh), 8));
  };
  const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(sixtyFour, s.fx), _mm256_slli_epi32(s.fx, 16));
  const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(sixtyFour, s.fy), _mm256_slli_epi32(s.fy, 16));
  const __m256i top = _mm256_madd_epi16(pairs(plane), wx), bottom = _mm256_madd_epi16(pairs(plane + stride), wx);
  const __m256i both = _mm256_or_si256(top, _mm256_slli_epi32(bottom, 16));  // each below 2^15
  const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(both, wy), round), 12);
  return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
#endif

#if defined(QV_KERNELS_AVX2)
// Eight segments (64 pixels, from segment q) added to sums when every one
// of them is short (as ShortSegmentAt takes them); false, and nothing
// added, otherwise. The segments' starts and steps are found in vectors,
// eight at once; then each pixel's position, two segments a step, in 16
// bits: a + ((b - a) r >> 3) is (8 a + (b - a) r) >> 3, as 8 a is a
// multiple of 8. The two samples of a row are picked side by side, so that
// one multiply-add gives the row's mix.
// The ends of eight segments (from segment q), eight lanes each: the knots
// at the first pixel and the next segment's, the last pixel's position,
// and the sample columns and rows of the first and the last pixel.
struct SegmentEnds {
  __m256i x0, x8, y0, y8, x7, y7, ix0, ix7, iy0, iy7;
};

inline SegmentEnds EightSegmentEnds(const int32_t* knotsX, const int32_t* knotsY, size_t q) {
  auto load = [&](const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
  SegmentEnds e;
  e.x0 = load(knotsX + q), e.x8 = load(knotsX + q + 1);
  e.y0 = load(knotsY + q), e.y8 = load(knotsY + q + 1);
  const __m256i seven = _mm256_set1_epi32(7);
  e.x7 = _mm256_srai_epi32(_mm256_add_epi32(e.x0, _mm256_mullo_epi32(e.x8, seven)), 3);
  e.y7 = _mm256_srai_epi32(_mm256_add_epi32(e.y0, _mm256_mullo_epi32(e.y8, seven)), 3);
  e.ix0 = _mm256_srai_epi32(e.x0, 6), e.ix7 = _mm256_srai_epi32(e.x7, 6);
  e.iy0 = _mm256_srai_epi32(e.y0, 6), e.iy7 = _mm256_srai_epi32(e.y7, 6);
  return e;
}

inline bool EightShortSegments(uint16_t* sums, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                               const int32_t* knotsY, size_t q) {
  const SegmentEnds e = EightSegmentEnds(knotsX, knotsY, q);
  const __m256i &x0 = e.x0, &x8 = e.x8, &y0 = e.y0, &y8 = e.y8, &ix0 = e.ix0, &ix7 = e.ix7, &iy0 = e.iy0,
                &iy7 = e.iy7;
  const __m256i first = _mm256_min_epi32(iy0, iy7), rise = _mm256_sub_epi32(_mm256_max_epi32(iy0, iy7), first);
  const __m256i span = _mm256_sub_epi32(ix7, ix0);
  const __m256i bad = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), span), _mm256_cmpgt_epi32(span, _mm256_set1_epi32(14))),
      _mm256_cmpgt_epi32(rise, _mm256_set1_epi32(1)));
  if (!_mm256_testz_si256(bad, bad)) return false;
  alignas(32) int32_t at[8], rises[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                     _mm256_add_epi32(_mm256_mullo_epi32(first, _mm256_set1_epi32(int32_t(stride))), ix0));
  _mm256_store_si256(reinterpret_cast<__m256i*>(rises), rise);
  // starts (within the first sample's column and row) and steps, each in
  // both 16-bit halves of its 32-bit lane
  auto twice = [&](__m256i v) {
    return _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(v, 16));
  };
  const __m256i ax = twice(_mm256_sub_epi32(x0, _mm256_slli_epi32(ix0, 6))), dx = twice(_mm256_sub_epi32(x8, x0));
  const __m256i ay = twice(_mm256_sub_epi32(y0, _mm256_slli_epi32(first, 6))), dy = twice(_mm256_sub_epi32(y8, y0));
  const __m256i r = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i low6 = _mm256_set1_epi16(63), sixtyFour = _mm256_set1_epi16(64);
  for (int s = 0; s < 8; s += 2) {
    const __m256i pick = _mm256_setr_epi32(s, s, s, s, s + 1, s + 1, s + 1, s + 1);
    auto position = [&](__m256i a, __m256i d) {
      return _mm256_add_epi16(_mm256_permutevar8x32_epi32(a, pick),
                              _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_permutevar8x32_epi32(d, pick), r), 3));
    };
    const __m256i px = position(ax, dx), py = position(ay, dy);
    const __m256i fx = _mm256_and_si256(px, low6), fy = _mm256_and_si256(py, low6);
    // byte pairs (column, column + 1), and the weights (64 - fx, fx) beside them
    const __m256i control =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(px, 6), _mm256_set1_epi16(257)), _mm256_set1_epi16(256));
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi16(sixtyFour, fx), _mm256_slli_epi16(fx, 8));
    const __m256i lower = _mm256_cmpgt_epi16(py, low6);
    const uint8_t* a = plane + at[s];
    const uint8_t* b = plane + at[s + 1];
    const __m256i s0 = _mm256_shuffle_epi8(TwoRows(a, b), control);
    const __m256i s1 = _mm256_shuffle_epi8(TwoRows(a + stride, b + stride), control);
    const __m256i s2 = rises[s] | rises[s + 1]
                           ? _mm256_shuffle_epi8(TwoRows(a + (rises[s] ? 2 : 1) * stride,
                                                         b + (rises[s + 1] ? 2 : 1) * stride),
                                                 control)
                           : s1;
    const __m256i upper = _mm256_maddubs_epi16(_mm256_blendv_epi8(s0, s1, lower), weights);
    const __m256i under = _mm256_maddubs_epi16(_mm256_blendv_epi8(s1, s2, lower), weights);
    __m256i* out = reinterpret_cast<__m256i*>(sums + 8 * s);
    _mm256_storeu_si256(out, _mm256_add_epi16(_mm256_loadu_si256(out), MixRows(upper, under, fy)));
  }
  return true;
}
#endif

#if defined(QV_KERNELS_AVX512)
inline int32_t LeastOf(__m256i v) {
  __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  return _mm_cvtsi128_si32(_mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

inline int32_t GreatestOf(__m256i v) {
  __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
  return _mm_cvtsi128_si32(_mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1)));
}

// (upper (64 - fy) + under fy + 2048) >> 12 in 16-bit lanes: it is
// 64 (upper + 32) + d fy with d = under - upper, so the floor of its 4096th
// is (upper + 32 + floor(d fy / 64)) >> 6; d fy takes 21 bits, a 64th of it
// fits 16, and it comes from the high and low halves of the product.
inline __m512i MixRows(__m512i upper, __m512i under, __m512i fy) {
  const __m512i d = _mm512_sub_epi16(under, upper);
  const __m512i part = _mm512_or_si512(_mm512_slli_epi16(_mm512_mulhi_epi16(d, fy), 10),
                                       _mm512_srli_epi16(_mm512_mullo_epi16(d, fy), 6));
  return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(upper, _mm512_set1_epi16(32)), part), 6);
}

// 64 pixels (segments q to q + 7) added to sums when all their samples lie
// within 128 columns and three rows, and every segment spans at most 15
// columns; false, and nothing added, otherwise. The three rows are loaded
// once, 128 bytes each, and each pixel's pair of samples in a row is picked
// from them by a byte permute; positions are kept in 16 bits from the
// first column and row, as in EightShortSegments.
inline bool WideBlock(uint16_t* sums, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                      const int32_t* knotsY, size_t q) {
  const SegmentEnds e = EightSegmentEnds(knotsX, knotsY, q);
  const __m256i &x0 = e.x0, &x8 = e.x8, &y0 = e.y0, &y8 = e.y8, &ix0 = e.ix0, &ix7 = e.ix7, &iy0 = e.iy0,
                &iy7 = e.iy7;
  const __m256i span = _mm256_sub_epi32(ix7, ix0);
  const __m256i bad = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), span),
                                      _mm256_cmpgt_epi32(span, _mm256_set1_epi32(14)));
  if (!_mm256_testz_si256(bad, bad)) return false;
  // positions run monotonically within a segment: its ends bound it
  const int32_t left = LeastOf(ix0), right = GreatestOf(ix7);
  const int32_t top = LeastOf(_mm256_min_epi32(iy0, iy7)), bottom = GreatestOf(_mm256_max_epi32(iy0, iy7));
  if (right - left > 126 || bottom - top > 1) return false;
  // the bytes of each row the samples use, and no more (the plane may end
  // soon after them)
  const int bytes = right - left + 2;
  const __mmask64 first = bytes >= 64 ? ~__mmask64(0) : (__mmask64(1) << bytes) - 1;
  const __mmask64 second = bytes >= 128 ? ~__mmask64(0) : bytes > 64 ? (__mmask64(1) << (bytes - 64)) - 1 : 0;
  const uint8_t* at = plane + size_t(top) * stride + size_t(left);
  // the row below these, which the next row of pixels starts to use, and
  // the sums a few blocks on: both are seldom in the cache yet
  _mm_prefetch(reinterpret_cast<const char*>(at + 3 * stride), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(at + 3 * stride + 64), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(sums + 256), _MM_HINT_T0);
  _mm_prefetch(reinterpret_cast<const char*>(sums + 288), _MM_HINT_T0);
  auto row = [&](const uint8_t* p, __m512i* lo, __m512i* hi) {
    *lo = _mm512_maskz_loadu_epi8(first, p);
    *hi = _mm512_maskz_loadu_epi8(second, p + 64);
  };
  __m512i r0lo, r0hi, r1lo, r1hi, r2lo = _mm512_setzero_si512(), r2hi = r2lo;
  row(at, &r0lo, &r0hi);
  row(at + stride, &r1lo, &r1hi);
  const bool rise = bottom > top;
  if (rise) row(at + 2 * stride, &r2lo, &r2hi);
  // starts and steps of the eight segments in 16 bits
  const __m128i ax = _mm256_cvtepi32_epi16(_mm256_sub_epi32(x0, _mm256_set1_epi32(left * 64)));
  const __m128i dx = _mm256_cvtepi32_epi16(_mm256_sub_epi32(x8, x0));
  const __m128i ay = _mm256_cvtepi32_epi16(_mm256_sub_epi32(y0, _mm256_set1_epi32(top * 64)));
  const __m128i dy = _mm256_cvtepi32_epi16(_mm256_sub_epi32(y8, y0));
  const __m512i r = _mm512_set_epi16(7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5,
                                     4, 3, 2, 1, 0);
  const __m512i low6 = _mm512_set1_epi16(63), sixtyFour = _mm512_set1_epi16(64);
  for (int half = 0; half < 2; ++half) {
    const __m512i segment = _mm512_set_epi16(
        short(4 * half + 3), short(4 * half + 3), short(4 * half + 3), short(4 * half + 3), short(4 * half + 3),
        short(4 * half + 3), short(4 * half + 3), short(4 * half + 3), short(4 * half + 2), short(4 * half + 2),
        short(4 * half + 2), short(4 * half + 2), short(4 * half + 2), short(4 * half + 2), short(4 * half + 2),
        short(4 * half + 2), short(4 * half + 1), short(4 * half + 1), short(4 * half + 1), short(4 * half + 1),
        short(4 * half + 1), short(4 * half + 1), short(4 * half + 1), short(4 * half + 1), short(4 * half),
        short(4 * half), short(4 * half), short(4 * half), short(4 * half), short(4 * half), short(4 * half),
        short(4 * half));
    auto position = [&](__m128i a, __m128i d) {
      const __m512i start = _mm512_permutexvar_epi16(segment, _mm512_zextsi128_si512(a));
      const __m512i step = _mm512_permutexvar_epi16(segment, _mm512_zextsi128_si512(d));
      return _mm512_add_epi16(start, _mm512_srai_epi16(_mm512_mullo_epi16(step, r), 3));
    };
    const __m512i px = position(ax, dx), py = position(ay, dy);
    const __m512i fx = _mm512_and_si512(px, low6), fy = _mm512_and_si512(py, low6);
    // byte pairs (column, column + 1) of the 128 loaded, and the weights
    // (64 - fx, fx) beside them
    const __m512i control =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(px, 6), _mm512_set1_epi16(257)), _mm512_set1_epi16(256));
    const __m512i weights = _mm512_or_si512(_mm512_sub_epi16(sixtyFour, fx), _mm512_slli_epi16(fx, 8));
    const __m512i s0 = _mm512_permutex2var_epi8(r0lo, control, r0hi);
    const __m512i s1 = _mm512_permutex2var_epi8(r1lo, control, r1hi);
    __m512i upperPair = s0, underPair = s1;
    if (rise) {
      const __mmask32 lower = _mm512_cmpgt_epi16_mask(py, low6);
      const __m512i s2 = _mm512_permutex2var_epi8(r2lo, control, r2hi);
      upperPair = _mm512_mask_blend_epi16(lower, s0, s1);
      underPair = _mm512_mask_blend_epi16(lower, s1, s2);
    }
    const __m512i upper = _mm512_maddubs_epi16(upperPair, weights);
    const __m512i under = _mm512_maddubs_epi16(underPair, weights);
    uint16_t* out = sums + 32 * half;
    _mm512_storeu_si512(out, _mm512_add_epi16(_mm512_loadu_si512(out), MixRows(upper, under, fy)));
  }
  return true;
}
#endif

// 8-bit samples into 16-bit sums.
inline void Warp8Kernel(uint16_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                        const int32_t* knotsY) {
  size_t k = 0;
#if defined(QV_KERNELS_AVX2)
  auto segment = [&](size_t q, const ShortSegment* known) {
    ShortSegment s;
    return known ? ShortSegmentValues(*known, stride)
                 : ShortSegmentAt(plane, stride, knotsX, knotsY, q, &s)
                       ? ShortSegmentValues(s, stride)
                       : GatheredSegmentValues(plane, stride, knotsX, knotsY, q);
  };
  auto pair = [&](size_t k) {
    const size_t q = k >> 3;
    ShortSegment a, b;
    const bool shortA = ShortSegmentAt(plane, stride, knotsX, knotsY, q, &a);
    const bool shortB = ShortSegmentAt(plane, stride, knotsX, knotsY, q + 1, &b);
    __m256i* out = reinterpret_cast<__m256i*>(sums + k);
    const __m256i v = shortA && shortB ? ShortSegmentPairValues(a, b, stride)
                                       : _mm256_set_m128i(segment(q + 1, shortB ? &b : nullptr),
                                                          segment(q, shortA ? &a : nullptr));
    _mm256_storeu_si256(out, _mm256_add_epi16(_mm256_loadu_si256(out), v));
  };
  for (; k + 64 <= n; k += 64) {
#if defined(QV_KERNELS_AVX512)
    if (WideBlock(sums + k, plane, stride, knotsX, knotsY, k >> 3)) continue;
#endif
    if (EightShortSegments(sums + k, plane, stride, knotsX, knotsY, k >> 3)) continue;
    for (size_t e = k; e < k + 64; e += 16) pair(e);
  }
  for (; k + 16 <= n; k += 16) pair(k);
  if (k + 8 <= n) {
    __m128i* out = reinterpret_cast<__m128i*>(sums + k);
    _mm_storeu_si128(out, _mm_add_epi16(_mm_loadu_si128(out), segment(k >> 3, nullptr)));
    k += 8;
  }
#endif
  WarpPlain<uint16_t, 1>(sums, k, n, plane, stride, knotsX, knotsY);
}

// 16-bit samples (low byte first) into 32-bit sums.
inline void Warp16Kernel(uint32_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                         const int32_t* knotsY) {
  size_t k = 0;
#if defined(QV_KERNELS_AVX2)
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i sixtyFour = _mm256_set1_epi32(64), round = _mm256_set1_epi32(2048);
  const int* base = reinterpret_cast<const int*>(plane);
  const int* below = reinterpret_cast<const int*>(plane + stride);
  for (; k + 8 <= n; k += 8) {
    const Segment s = SegmentAt(knotsX, knotsY, k >> 3, 2, stride);
    const __m256i wx0 = _mm256_sub_epi32(sixtyFour, s.fx), wy0 = _mm256_sub_epi32(sixtyFour, s.fy);
    auto row = [&](const int* rowBase) {  // p(x) * (64 - fx) + p(x + 1) * fx, below 2^22
      __m256i d = _mm256_i32gather_epi32(rowBase, s.offset, 1);
      return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, low16), wx0),
                              _mm256_mullo_epi32(_mm256_srli_epi32(d, 16), s.fx));
    };
    const __m256i v = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(row(base), wy0), _mm256_mullo_epi32(row(below), s.fy)),
                         round),
        12);
    __m256i* out = reinterpret_cast<__m256i*>(sums + k);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), v));
  }
#endif
  WarpPlain<uint32_t, 2>(sums, k, n, plane, stride, knotsX, knotsY);
}
