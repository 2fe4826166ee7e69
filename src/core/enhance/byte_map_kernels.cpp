/*
 * Applies 256-entry byte tables in place: to a plain byte run, to interleaved RGB pixels with a
 * table per channel, or to make grey pixels from the red byte's mapped value. Each public function
 * runs an AVX-512 VBMI kernel when ActiveVectorLevel reports that level and a plain loop
 * otherwise. The VBMI kernels hold a table in four 64-byte registers and look up 64 bytes a step;
 * the pixel kernels take 64 pixels (192 bytes) a block and leave the remaining pixels to the plain
 * loops.
 */
#include "core/enhance/byte_map_kernels.h"

#include "core/common/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace enhance_detail {

namespace {

void MapBytesPlain(uint8_t* bytes, size_t count, const uint8_t* table) {
  for (size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

void MapPixelsPlain(uint8_t* bytes, size_t pixels, const uint8_t* red, const uint8_t* green,
                    const uint8_t* blue) {
  for (size_t i = 0; i < pixels; ++i) {
    bytes[3 * i] = red[bytes[3 * i]];
    bytes[3 * i + 1] = green[bytes[3 * i + 1]];
    bytes[3 * i + 2] = blue[bytes[3 * i + 2]];
  }
}

void GreyFromRedPlain(uint8_t* bytes, size_t pixels, const uint8_t* table) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t g = table[bytes[3 * i]];
    bytes[3 * i] = g;
    bytes[3 * i + 1] = g;
    bytes[3 * i + 2] = g;
  }
}

#if defined(__x86_64__)

#define QV_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// A 256-entry table in four registers.
struct Table {
  // part[i] holds table entries 64i to 64i + 63.
  __m512i part[4];
};

QV_VBMI inline Table LoadTable(const uint8_t* table) {
  Table t;
  for (int i = 0; i < 4; ++i) t.part[i] = _mm512_loadu_si512(table + 64 * i);
  return t;
}

// Looks up 64 bytes: the low seven bits pick one of 128 entries in each half
// of the table, the top bit picks the half.
QV_VBMI inline __m512i LookUp(const Table& t, __m512i v) {
  // The byte permute reads the low seven bits of each index across two registers, so low covers
  // entries 0 to 127 and high 128 to 255; the top bit then picks which result a byte keeps.
  __m512i low = _mm512_permutex2var_epi8(t.part[0], v, t.part[1]);
  __m512i high = _mm512_permutex2var_epi8(t.part[2], v, t.part[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Bit j set where byte 64k + j of a 192-byte block belongs to channel c.
constexpr uint64_t ChannelMask(int k, int c) {
  uint64_t mask = 0;
  for (int j = 0; j < 64; ++j)
    if ((64 * k + j) % 3 == c) mask |= uint64_t{1} << j;
  return mask;
}

QV_VBMI void MapBytesVbmi(uint8_t* bytes, size_t count, const uint8_t* table) {
  const Table t = LoadTable(table);
  size_t i = 0;
  for (; i + 64 <= count; i += 64)
    _mm512_storeu_si512(bytes + i, LookUp(t, _mm512_loadu_si512(bytes + i)));
  if (i < count) {
    // Here count - i is 1 to 63, so the shift stays below 64; 10 bytes left give the low 10 bits,
    // and the masked load and store touch only those bytes.
    const __mmask64 rest = (uint64_t{1} << (count - i)) - 1;
    _mm512_mask_storeu_epi8(bytes + i, rest, LookUp(t, _mm512_maskz_loadu_epi8(rest, bytes + i)));
  }
}

QV_VBMI void MapPixelsVbmi(uint8_t* bytes, size_t pixels, const uint8_t* red, const uint8_t* green,
                           const uint8_t* blue) {
  const Table r = LoadTable(red), g = LoadTable(green), b = LoadTable(blue);
  static constexpr __mmask64 kGreen[3] = {ChannelMask(0, 1), ChannelMask(1, 1), ChannelMask(2, 1)};
  static constexpr __mmask64 kBlue[3] = {ChannelMask(0, 2), ChannelMask(1, 2), ChannelMask(2, 2)};
  size_t i = 0;
  for (; i + 64 <= pixels; i += 64) {
    uint8_t* block = bytes + 3 * i;
    for (int k = 0; k < 3; ++k) {
      const __m512i v = _mm512_loadu_si512(block + 64 * k);
      // Every byte is looked up in all three tables and keeps the result of its own channel, by
      // the masks for its place in the block.
      __m512i out = LookUp(r, v);
      out = _mm512_mask_mov_epi8(out, kGreen[k], LookUp(g, v));
      out = _mm512_mask_mov_epi8(out, kBlue[k], LookUp(b, v));
      _mm512_storeu_si512(block + 64 * k, out);
    }
  }
  // Fewer than 64 pixels remain here.
  MapPixelsPlain(bytes + 3 * i, pixels - i, red, green, blue);
}

// Index of the red byte of the pixel that byte 64k + j belongs to, counted
// from the start of the two registers the permute reads (k = 2 reads the
// second and third register).
QV_VBMI inline __m512i RedIndex(int k) {
  alignas(64) uint8_t index[64];
  for (int j = 0; j < 64; ++j)
    index[j] = static_cast<uint8_t>(3 * ((64 * k + j) / 3) - (k == 2 ? 64 : 0));
  return _mm512_load_si512(index);
}

QV_VBMI void GreyFromRedVbmi(uint8_t* bytes, size_t pixels, const uint8_t* table) {
  const Table t = LoadTable(table);
  const __m512i index0 = RedIndex(0), index1 = RedIndex(1), index2 = RedIndex(2);
  size_t i = 0;
  for (; i + 64 <= pixels; i += 64) {
    uint8_t* block = bytes + 3 * i;
    const __m512i v0 = _mm512_loadu_si512(block);
    const __m512i v1 = _mm512_loadu_si512(block + 64);
    const __m512i v2 = _mm512_loadu_si512(block + 128);
    // Red bytes of block bytes 0 to 127 lie in bytes 0 to 126, read from v0 and v1; those of bytes
    // 128 to 191 lie in 126 to 189, all in v1 and v2.
    _mm512_storeu_si512(block, LookUp(t, _mm512_permutex2var_epi8(v0, index0, v1)));
    _mm512_storeu_si512(block + 64, LookUp(t, _mm512_permutex2var_epi8(v0, index1, v1)));
    _mm512_storeu_si512(block + 128, LookUp(t, _mm512_permutex2var_epi8(v1, index2, v2)));
  }
  GreyFromRedPlain(bytes + 3 * i, pixels - i, table);
}

// Chosen on each call, so the kernel follows whatever level ActiveVectorLevel reports at that
// time.
bool UseVbmi() { return ActiveVectorLevel() == VectorLevel::Avx512Vbmi; }

#else

bool UseVbmi() { return false; }

#endif

}  // namespace

void MapBytes(uint8_t* bytes, size_t count, const uint8_t* table) {
#if defined(__x86_64__)
  if (UseVbmi()) return MapBytesVbmi(bytes, count, table);
#endif
  MapBytesPlain(bytes, count, table);
}

void MapPixels(uint8_t* bytes, size_t pixels, const uint8_t* red, const uint8_t* green,
               const uint8_t* blue) {
#if defined(__x86_64__)
  if (UseVbmi()) return MapPixelsVbmi(bytes, pixels, red, green, blue);
#endif
  MapPixelsPlain(bytes, pixels, red, green, blue);
}

void GreyFromRed(uint8_t* bytes, size_t pixels, const uint8_t* table) {
#if defined(__x86_64__)
  if (UseVbmi()) return GreyFromRedVbmi(bytes, pixels, table);
#endif
  GreyFromRedPlain(bytes, pixels, table);
}

}  // namespace enhance_detail
