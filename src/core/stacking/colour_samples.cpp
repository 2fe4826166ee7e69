#include "core/stacking/colour_samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/common/text.h"

namespace {

struct PatternName {
  int colorId;
  ColourLayout layout;
  const char* name;
};

// ColorIDs of the SER format that are read.
const PatternName kPatterns[] = {
    {0, ColourLayout::Mono, ""},       {8, ColourLayout::Bayer, "RGGB"},   {9, ColourLayout::Bayer, "GRBG"},
    {10, ColourLayout::Bayer, "GBRG"}, {11, ColourLayout::Bayer, "BGGR"},  {100, ColourLayout::Rgb, "RGB"},
    {101, ColourLayout::Rgb, "BGR"},
};

// ColorIDs the format defines but that are not read: their name for the message.
const PatternName kRefused[] = {
    {16, ColourLayout::Bayer, "CYYM"}, {17, ColourLayout::Bayer, "YCMY"},
    {18, ColourLayout::Bayer, "YMCY"}, {19, ColourLayout::Bayer, "MYYC"},
};

int ColourIndex(char c) { return c == 'R' ? 0 : c == 'G' ? 1 : 2; }

}  // namespace

int SampleFormat::ColourAt(int64_t x, int64_t y) const { return ColourIndex(pattern[(y & 1) * 2 + (x & 1)]); }

bool SampleFormatFor(int colorId, int depth, SampleFormat* format, std::string* problem) {
  SampleFormat f;
  const PatternName* found = nullptr;
  for (const PatternName& p : kPatterns)
    if (p.colorId == colorId) found = &p;
  if (!found) {
    for (const PatternName& p : kRefused)
      if (p.colorId == colorId) {
        *problem = Format("Colour pattern %s is not supported: only RGGB, GRBG, GBRG, BGGR, RGB and BGR are.", p.name);
        return false;
      }
    *problem = Format("Unknown colour pattern (ColorID %d): only monochrome, RGGB, GRBG, GBRG, BGGR, RGB and BGR "
                      "are supported.", colorId);
    return false;
  }
  if (depth < 8 || depth > 16) {
    *problem = Format("Only 8 to 16-bit files are supported (this one declares %d bits).", depth);
    return false;
  }
  f.layout = found->layout;
  std::strncpy(f.pattern, found->name, sizeof f.pattern - 1);
  f.depth = depth;
  f.fileBytes = depth <= 8 ? 1 : 2;
  f.planes = f.layout == ColourLayout::Rgb ? 3 : 1;
  *format = f;
  return true;
}

void ScaleToSixteenBits(uint8_t* raw, size_t samples, int depth) {
  const int shift = 16 - depth;
  if (shift <= 0) return;
  for (size_t k = 0; k < samples; ++k) {
    uint32_t v = (uint32_t(raw[2 * k]) | uint32_t(raw[2 * k + 1]) << 8) << shift;
    v = std::min<uint32_t>(v, 0xFFFF);
    raw[2 * k] = uint8_t(v);
    raw[2 * k + 1] = uint8_t(v >> 8);
  }
}

namespace {

// Columns [c0, c1) of a Bayer row filtered by [1 2 1], the frame's ends
// mirrored.
template <typename Sample>
#if defined(__GNUC__)
__attribute__((always_inline))  // into each compiled form of LuminanceRows
#endif
inline void AcrossRow(const Sample* src, int64_t w, int64_t c0, int64_t c1, uint32_t* out) {
  auto at = [&](int64_t x) {
    return x >= 1 && x + 1 < w ? uint32_t(src[x - 1]) + 2 * uint32_t(src[x]) + uint32_t(src[x + 1])
                               : uint32_t(src[MirrorIndex(x - 1, w)]) + 2 * uint32_t(src[x]) +
                                     uint32_t(src[MirrorIndex(x + 1, w)]);
  };
  const int64_t i0 = std::clamp<int64_t>(1, c0, c1), i1 = std::clamp<int64_t>(w - 1, i0, c1);
  for (int64_t x = c0; x < i0; ++x) out[x - c0] = at(x);
  uint32_t* o = out - c0;
  for (int64_t x = i0; x < i1; ++x) o[x] = uint32_t(src[x - 1]) + 2 * uint32_t(src[x]) + uint32_t(src[x + 1]);
  for (int64_t x = i1; x < c1; ++x) out[x - c0] = at(x);
}

}  // namespace

// (Compiled for AVX2 as well, chosen at run time: its plain integer loops
// vectorise twice as wide.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void LuminanceRows(const SampleFormat& format, const uint8_t* raw, int64_t rawFirst, int64_t rawRows, int width,
                   int height, int r0, int r1, int c0, int c1, int outBytes, uint8_t* out, size_t outStride) {
  const size_t rowBytes = size_t(width) * size_t(format.planes) * size_t(format.fileBytes);
  const size_t n = size_t(c1 - c0);
  if (outStride == 0) outStride = n * size_t(outBytes);
  // Kept from call to call on each thread: a fresh buffer would be zeroed
  // by the system page by page every time.
  thread_local std::vector<uint32_t> sumsBuffer;    // sixteen times the luminance of a row
  thread_local std::vector<uint32_t> acrossBuffer;  // Bayer: raw rows filtered by [1 2 1], the last four made
  thread_local std::vector<uint16_t> wideBuffer;    // a raw row of 16-bit samples
  sumsBuffer.resize(n);
  // Plain pointers: the output's bytes could alias a vector's own pointer,
  // which would keep the loops below from being vectorised.
  uint32_t* const sums = sumsBuffer.data();
  // Bayer: raw row i filtered, made when first needed into slot i % 4 (a
  // row and the two around it never share a slot), so that the rows stay
  // in the cache while they are used
  uint32_t* across = nullptr;
  int64_t made[4] = {-1, -1, -1, -1};
  if (format.layout == ColourLayout::Bayer) {
    acrossBuffer.resize(4 * n);
    across = acrossBuffer.data();
  }
  auto acrossOf = [&](int64_t i) {
    uint32_t* slot = across + size_t(i % 4) * n;
    if (made[i % 4] == i) return slot;
    made[i % 4] = i;
    const uint8_t* src = raw + size_t(i) * rowBytes;
    if (format.fileBytes == 1) {
      AcrossRow(src, width, c0, c1, slot);
    } else {
      wideBuffer.resize(size_t(width));
      uint16_t* wide = wideBuffer.data();
      for (size_t x = 0; x < size_t(width); ++x) wide[x] = uint16_t(src[2 * x] | src[2 * x + 1] << 8);
      AcrossRow(wide, width, c0, c1, slot);
    }
    return slot;
  };
  for (int r = r0; r <= r1; ++r) {
    if (format.layout == ColourLayout::Rgb) {
      const uint8_t* src = raw + size_t(std::clamp<int64_t>(r - rawFirst, 0, rawRows - 1)) * rowBytes;
      for (size_t k = 0; k < n; ++k) {  // R + 2G + B, whichever order the ends are in
        const size_t x = size_t(c0) + k;
        sums[k] = 4 * (FileSample(src, format.fileBytes, 3 * x) + 2 * FileSample(src, format.fileBytes, 3 * x + 1) +
                       FileSample(src, format.fileBytes, 3 * x + 2));
      }
    } else {
      auto filtered = [&](int64_t row) {
        return acrossOf(std::clamp<int64_t>(MirrorIndex(row, height) - rawFirst, 0, rawRows - 1));
      };
      const uint32_t *above = filtered(int64_t(r) - 1), *middle = filtered(r), *below = filtered(int64_t(r) + 1);
      for (size_t k = 0; k < n; ++k) sums[k] = above[k] + 2 * middle[k] + below[k];
    }
    uint8_t* dst = out + size_t(r - r0) * outStride;
    if (outBytes == 1) {
      const int shift = format.depth - 8 + 4;
      const uint32_t half = 1u << (shift - 1);
      for (size_t k = 0; k < n; ++k) dst[k] = uint8_t(std::min<uint32_t>((sums[k] + half) >> shift, 255));
    } else {
      for (size_t k = 0; k < n; ++k) {
        uint64_t v = format.depth <= 12 ? uint64_t(sums[k]) << (12 - format.depth) : uint64_t(sums[k]) >> (format.depth - 12);
        v = std::min<uint64_t>(v, 0xFFFF);
        dst[2 * k] = uint8_t(v);
        dst[2 * k + 1] = uint8_t(v >> 8);
      }
    }
  }
}

namespace {

template <typename T>
void DemosaicRow(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                 T* rgb16) {
  const uint32_t* rows[5];
  for (int j = 0; j < 5; ++j) rows[j] = mosaic + size_t(MirrorIndex(int64_t(y) + j - 2, height)) * size_t(width);
  const uint32_t *m2 = rows[0], *m1 = rows[1], *c = rows[2], *p1 = rows[3], *p2 = rows[4];
  // The colour of this row's even and odd pixels, and at a green pixel the
  // colour of its left and right neighbours.
  const int own[2] = {format.ColourAt(px, int64_t(y) + py), format.ColourAt(px + 1, int64_t(y) + py)};
  auto pixel = [&](int x, auto get) {
    const int colour = own[x & 1];
    T* out = rgb16 + 3 * size_t(x);
    const T v = get(0, 0);
    out[colour] += 16 * v;
    const T across = get(-1, 0) + get(1, 0), down = get(0, -1) + get(0, 1);
    const T farAcross = get(-2, 0) + get(2, 0), farDown = get(0, -2) + get(0, 2);
    const T corners = get(-1, -1) + get(1, -1) + get(-1, 1) + get(1, 1);
    if (colour == 1) {
      const int rowColour = own[(x + 1) & 1];
      out[rowColour] += 10 * v + 8 * across - 2 * farAcross - 2 * corners + farDown;
      out[2 - rowColour] += 10 * v + 8 * down - 2 * farDown - 2 * corners + farAcross;
    } else {
      out[1] += 8 * v + 4 * (across + down) - 2 * (farAcross + farDown);
      out[2 - colour] += 12 * v + 4 * corners - 3 * (farAcross + farDown);
    }
  };
  auto mirrored = [&](int x) {
    pixel(x, [&](int dx, int dy) -> T { return T(rows[dy + 2][MirrorIndex(int64_t(x) + dx, width)]); });
  };
  const int inner0 = std::min(2, width), inner1 = std::max(inner0, width - 2);
  for (int x = 0; x < inner0; ++x) mirrored(x);
  for (int x = inner0; x < inner1; ++x) {
    pixel(x, [&](int dx, int dy) -> T {
      const uint32_t* row = dy == -2 ? m2 : dy == -1 ? m1 : dy == 0 ? c : dy == 1 ? p1 : p2;
      return T(row[x + dx]);
    });
  }
  for (int x = inner1; x < width; ++x) mirrored(x);
}

}  // namespace

void DemosaicRowAdd(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                    int64_t* rgb16) {
  DemosaicRow(mosaic, width, height, y, format, px, py, rgb16);
}

void DemosaicRowAdd(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                    int32_t* rgb16) {
  DemosaicRow(mosaic, width, height, y, format, px, py, rgb16);
}
