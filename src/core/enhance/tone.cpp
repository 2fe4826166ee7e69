#include "core/enhance/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/common/pixels.h"
#include "core/enhance/byte_map_kernels.h"
#include "core/enhance/row_bands.h"

using enhance_detail::ForEachRowBand;
using enhance_detail::GreyFromRed;
using enhance_detail::MapBytes;
using enhance_detail::MapPixels;

namespace {

using Wide = __int128;

inline float DiskRadiusSquare(int r) { return static_cast<float>(r) * static_cast<float>(r); }

inline bool InsideSquare(float radiusSquare, Wide dx, Wide dy) {
  return radiusSquare > static_cast<float>(dx * dx + dy * dy);
}

// Byte ranges of row y that lie outside the disk: [0, insideFrom) and
// [insideTo, rowBytes). With no pixel of the row inside, insideFrom equals
// insideTo.
void OutsideRanges(int y, int width, int cx, int cy, int r, size_t& insideFrom,
                   size_t& insideTo) {
  long long first, last;
  insideFrom = insideTo = 0;
  if (!DiskRowSpan(y, cx, cy, r, first, last)) return;
  first = std::max(first, 0LL);
  last = std::min(last, static_cast<long long>(width) - 1);
  if (first > last) return;
  insideFrom = 3 * static_cast<size_t>(first);
  insideTo = 3 * static_cast<size_t>(last + 1);
}

// Calls work(bytes, count) for the two byte runs of every row that lie
// outside the disk (before and after the row's span inside it), on both cores.
template <typename Work>
void ForEachOutsideRun(uint8_t* image, int width, int height, int cx, int cy, int r, Work work) {
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  ForEachRowBand(0, height, static_cast<long long>(rowBytes), [&](int from, int to) {
    for (int y = from; y < to; ++y) {
      uint8_t* row = image + y * rowBytes;
      size_t insideFrom, insideTo;
      OutsideRanges(y, width, cx, cy, r, insideFrom, insideTo);
      work(row, insideFrom);
      work(row + insideTo, rowBytes - insideTo);
    }
  });
}

// Applies a byte table to every channel of every pixel outside the disk.
void MapOutsideDisk(uint8_t* image, int width, int height, int cx, int cy, int r,
                    const uint8_t* table) {
  ForEachOutsideRun(image, width, height, cx, cy, r,
                    [table](uint8_t* bytes, size_t count) { MapBytes(bytes, count, table); });
}

// Share of the pixel square [x, x+1) × [y, y+1) covered by the disk of the
// given radius around the point (cx, cy), in 1/256 (16 × 16 samples).
int Coverage(int x, int y, double cx, double cy, double radius) {
  int count = 0;
  for (int sy = 0; sy < 16; ++sy) {
    double py = y + (sy + 0.5) / 16.0 - cy;
    for (int sx = 0; sx < 16; ++sx) {
      double px = x + (sx + 0.5) / 16.0 - cx;
      if (px * px + py * py <= radius * radius) ++count;
    }
  }
  return count;
}

}  // namespace

bool InsideDisk(int x, int y, int cx, int cy, int r) {
  return InsideSquare(DiskRadiusSquare(r), static_cast<Wide>(x) - cx, static_cast<Wide>(y) - cy);
}

bool DiskRowSpan(int y, int cx, int cy, int r, long long& first, long long& last) {
  const float radiusSquare = DiskRadiusSquare(r);
  const Wide dy = static_cast<Wide>(y) - cy;
  first = last = 0;
  // Inside is monotone in |x − cx|: the row holds a run around cx or nothing.
  if (!InsideSquare(radiusSquare, 0, dy)) return false;
  double rest = static_cast<double>(radiusSquare) - static_cast<double>(dy * dy);
  long long reach = rest > 0 ? static_cast<long long>(std::sqrt(rest)) : 0;
  reach = std::min(reach, static_cast<long long>(std::abs(static_cast<double>(r))) + 1);
  while (reach > 0 && !InsideSquare(radiusSquare, reach, dy)) --reach;
  while (InsideSquare(radiusSquare, reach + 1, dy)) ++reach;
  first = static_cast<long long>(cx) - reach;
  last = static_cast<long long>(cx) + reach;
  return true;
}

uint8_t ToneCurve(double t, double k) {
  if (t == 0.0) return 0;
  if (t == 1.0) return 255;
  if (t == k) return 128;
  double v = (k - 1.0) * t / ((2.0 * k - 1.0) * t - k) * 255.0;
  v = v >= 0.0 ? v : 0.0;  // negative and not-a-number become 0
  v = v <= 255.0 ? v : 255.0;
  return static_cast<uint8_t>(static_cast<int>(v));
}

void ApplyContrast(uint8_t* image, int width, int height, int cx, int cy, int r, float level) {
  if (!image || width <= 0 || height <= 0) return;
  if (r <= 0 && level > 0) return;
  const float s = 16.0f * level;
  const float factor = (s + 255.0f) * 259.0f / ((259.0f - s) * 255.0f);
  uint8_t table[256];
  bool identity = true;
  for (int v = 0; v < 256; ++v) {
    table[v] = ClampToByte(static_cast<float>(v - 128) * factor + 128.0f);
    identity = identity && table[v] == v;
  }
  if (identity) return;  // level 0
  MapOutsideDisk(image, width, height, cx, cy, r, table);
}

void ApplyGamma(uint8_t* image, int width, int height, int cx, int cy, int r, float gamma) {
  if (!image || width <= 0 || height <= 0) return;
  if (r <= 0 || gamma < 0) return;
  if (!(gamma > 0)) return;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = ToneCurve(v / 255.0, static_cast<double>(gamma));
  ForEachOutsideRun(image, width, height, cx, cy, r,
                    [&table](uint8_t* bytes, size_t count) { GreyFromRed(bytes, count / 3, table); });
}

void ApplyGammaToEachChannel(uint8_t* image, int width, int height, int cx, int cy, int r, float gamma) {
  if (!image || width <= 0 || height <= 0) return;
  if (r <= 0 || !(gamma > 0)) return;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = ToneCurve(v / 255.0, static_cast<double>(gamma));
  ForEachOutsideRun(image, width, height, cx, cy, r,
                    [&table](uint8_t* bytes, size_t count) { MapBytes(bytes, count, table); });
}

void ApplyColour(uint8_t* image, int width, int height, float red, float green, float blue) {
  if (!image || width <= 0 || height <= 0) return;
  if (red == 0.0f && green == 0.0f && blue == 0.0f) return;
  uint8_t tables[3][256];
  const float settings[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v)
      tables[c][v] = ToneCurve(v / 255.0, static_cast<double>(settings[c]));
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  ForEachRowBand(0, height, static_cast<long long>(rowBytes), [&](int from, int to) {
    MapPixels(image + from * rowBytes, static_cast<size_t>(to - from) * width, tables[0],
              tables[1], tables[2]);
  });
}

void BlackoutDisk(uint8_t* image, int width, int height, int cx, int cy, int r) {
  if (!image || width <= 0 || height <= 0 || r <= 4) return;
  // The filled circle of radius r − 4 around the point (cx, cy) with a pen of
  // width 1 on its outline: everything within r − 3.5 of the centre.
  const double radius = (r - 4) + 0.5;
  const double centreX = cx, centreY = cy;
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  const long long yFrom = std::max(0LL, static_cast<long long>(std::floor(centreY - radius)) - 1);
  const long long yTo = std::min(static_cast<long long>(height) - 1,
                                 static_cast<long long>(std::ceil(centreY + radius)) + 1);
  for (long long y = yFrom; y <= yTo; ++y) {
    // Vertical distance of the pixel square to the centre, nearest and farthest.
    double top = y - centreY, bottom = y + 1 - centreY;
    double nearY = top > 0 ? top : (bottom < 0 ? -bottom : 0);
    double farY = std::max(std::fabs(top), std::fabs(bottom));
    if (nearY >= radius) continue;
    const double outer = std::sqrt(radius * radius - nearY * nearY);
    const long long xFrom = std::max(0LL, static_cast<long long>(std::floor(centreX - outer)) - 1);
    const long long xTo = std::min(static_cast<long long>(width) - 1,
                                   static_cast<long long>(std::ceil(centreX + outer)) + 1);
    uint8_t* row = image + y * rowBytes;
    for (long long x = xFrom; x <= xTo; ++x) {
      double left = x - centreX, right = x + 1 - centreX;
      double nearX = left > 0 ? left : (right < 0 ? -right : 0);
      double farX = std::max(std::fabs(left), std::fabs(right));
      if (nearX * nearX + nearY * nearY >= radius * radius) continue;
      uint8_t* p = row + 3 * x;
      if (farX * farX + farY * farY <= radius * radius) {
        p[0] = p[1] = p[2] = 0;
        continue;
      }
      const int keep = 256 - Coverage(static_cast<int>(x), static_cast<int>(y), centreX, centreY,
                                      radius);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * keep + 128) >> 8);
    }
  }
}

void ComposeLayerImages(const uint8_t* proms, const uint8_t* surface, uint8_t* composite,
                        int width, int height, const DiskCircle& promsDisk,
                        const DiskCircle& surfaceDisk) {
  if (!proms || !surface || !composite || width <= 0 || height <= 0) return;
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  if (composite != proms) std::memcpy(composite, proms, rowBytes * height);
  const long long dx = static_cast<long long>(promsDisk.x) - surfaceDisk.x;
  const long long dy = static_cast<long long>(promsDisk.y) - surfaceDisk.y;
  // Each target pixel receives at most one source pixel, so the copy can go
  // row by row over the run of the circle in that row.
  for (int y = 0; y < height; ++y) {
    const long long ty = y + dy;
    if (ty < 0 || ty >= height) continue;
    long long first, last;
    if (!DiskRowSpan(y, surfaceDisk.x, surfaceDisk.y, promsDisk.radius, first, last)) continue;
    first = std::max({first, 0LL, -dx});
    last = std::min({last, static_cast<long long>(width) - 1, width - 1 - dx});
    if (first > last) continue;
    std::memcpy(composite + ty * rowBytes + 3 * (first + dx), surface + y * rowBytes + 3 * first,
                3 * static_cast<size_t>(last - first + 1));
  }
}
