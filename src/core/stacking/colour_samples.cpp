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

// The 5x5 kernels of the demosaic, in sixteenths, rows top to bottom.
using Kernel = int[5][5];
// Green at a red or blue pixel.
constexpr Kernel kGreenAtRedBlue = {
    {0, 0, -2, 0, 0}, {0, 0, 4, 0, 0}, {-2, 4, 8, 4, -2}, {0, 0, 4, 0, 0}, {0, 0, -2, 0, 0}};
// At a green pixel, the colour of its left and right neighbours.
constexpr Kernel kRowColourAtGreen = {
    {0, 0, 1, 0, 0}, {0, -2, 0, -2, 0}, {-2, 8, 10, 8, -2}, {0, -2, 0, -2, 0}, {0, 0, 1, 0, 0}};
// At a green pixel, the colour of its upper and lower neighbours.
constexpr Kernel kColumnColourAtGreen = {
    {0, 0, -2, 0, 0}, {0, -2, 8, -2, 0}, {1, 0, 10, 0, 1}, {0, -2, 8, -2, 0}, {0, 0, -2, 0, 0}};
// Red at a blue pixel, blue at a red one.
constexpr Kernel kDiagonalColour = {
    {0, 0, -3, 0, 0}, {0, 4, 0, 4, 0}, {-3, 0, 12, 0, -3}, {0, 4, 0, 4, 0}, {0, 0, -3, 0, 0}};

template <typename Get>
int64_t Apply(const Kernel& k, Get get) {
  int64_t sum = 0;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i)
      if (k[j][i] != 0) sum += int64_t(k[j][i]) * get(i - 2, j - 2);
  return sum;
}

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

void LuminanceRows(const SampleFormat& format, const uint8_t* raw, int64_t rawFirst, int64_t rawRows, int width,
                   int height, int r0, int r1, int outBytes, uint8_t* out) {
  const size_t w = size_t(width);
  const size_t rowSamples = w * size_t(format.planes);
  std::vector<uint32_t> sums(w);  // sixteen times the luminance
  auto sample = [&](int64_t row, size_t k) {
    const int64_t r = std::clamp<int64_t>(row - rawFirst, 0, rawRows - 1);
    return FileSample(raw + size_t(r) * rowSamples * size_t(format.fileBytes), format.fileBytes, k);
  };
  std::vector<uint32_t> across(w);  // a row filtered by [1 2 1]
  for (int r = r0; r <= r1; ++r) {
    if (format.layout == ColourLayout::Rgb) {
      for (size_t x = 0; x < w; ++x) {  // R + 2G + B, whichever order the ends are in
        sums[x] = 4 * (sample(r, 3 * x) + 2 * sample(r, 3 * x + 1) + sample(r, 3 * x + 2));
      }
    } else {
      std::fill(sums.begin(), sums.end(), 0u);
      for (int d = -1; d <= 1; ++d) {
        const int64_t row = MirrorIndex(int64_t(r) + d, height);
        const uint32_t weight = d == 0 ? 2 : 1;
        for (size_t x = 0; x < w; ++x) {
          const size_t left = size_t(MirrorIndex(int64_t(x) - 1, width));
          const size_t right = size_t(MirrorIndex(int64_t(x) + 1, width));
          across[x] = sample(row, left) + 2 * sample(row, x) + sample(row, right);
        }
        for (size_t x = 0; x < w; ++x) sums[x] += weight * across[x];
      }
    }
    uint8_t* dst = out + size_t(r - r0) * w * size_t(outBytes);
    if (outBytes == 1) {
      const int shift = format.depth - 8 + 4;
      for (size_t x = 0; x < w; ++x) dst[x] = uint8_t(std::min<uint32_t>((sums[x] + (1u << (shift - 1))) >> shift, 255));
    } else {
      for (size_t x = 0; x < w; ++x) {
        uint64_t v = format.depth <= 12 ? uint64_t(sums[x]) << (12 - format.depth) : uint64_t(sums[x]) >> (format.depth - 12);
        v = std::min<uint64_t>(v, 0xFFFF);
        dst[2 * x] = uint8_t(v);
        dst[2 * x + 1] = uint8_t(v >> 8);
      }
    }
  }
}

void DemosaicRowAdd(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                    int64_t* rgb16) {
  const uint32_t* rows[5];
  for (int j = 0; j < 5; ++j) rows[j] = mosaic + size_t(MirrorIndex(int64_t(y) + j - 2, height)) * size_t(width);
  for (int x = 0; x < width; ++x) {
    const bool inside = x >= 2 && x + 2 < width;
    auto get = [&](int dx, int dy) -> int64_t {
      const int64_t c = inside ? x + dx : MirrorIndex(int64_t(x) + dx, width);
      return rows[dy + 2][c];
    };
    const int own = format.ColourAt(int64_t(x) + px, int64_t(y) + py);
    int64_t* out = rgb16 + 3 * size_t(x);
    out[own] += 16 * int64_t(rows[2][x]);
    if (own == 1) {
      const int rowColour = format.ColourAt(int64_t(x) + px + 1, int64_t(y) + py);
      out[rowColour] += Apply(kRowColourAtGreen, get);
      out[2 - rowColour] += Apply(kColumnColourAtGreen, get);
    } else {
      out[1] += Apply(kGreenAtRedBlue, get);
      out[2 - own] += Apply(kDiagonalColour, get);
    }
  }
}
