#include "core/stacking/frame_quality.h"

#include <algorithm>
#include <cstring>

namespace {

// Contribution of one neighbour step: d*d when d exceeds the threshold.
inline uint32_t StepWeight(int value, int neighbour, int threshold) {
  int d = value > neighbour ? value - neighbour : neighbour - value;
  return d > threshold ? uint32_t(d * d) : 0u;
}

// Sum over the centres x in [first, last) of one row. At most 4 * 255^2
// per pixel, so a 32-bit sum holds 4096 pixels.
template <int Step>
uint32_t RowContrast(const uint8_t* up, const uint8_t* row, const uint8_t* down, int first, int last,
                     int threshold) {
  uint32_t sum = 0;
  for (int x = first; x < last; ++x) {
    int v = row[x * Step];
    sum += StepWeight(v, row[(x - 1) * Step], threshold);
    sum += StepWeight(v, row[(x + 1) * Step], threshold);
    sum += StepWeight(v, up[x * Step], threshold);
    sum += StepWeight(v, down[x * Step], threshold);
  }
  return sum;
}

template <int Step>
uint64_t Contrast(const uint8_t* block, int width, int height, int threshold) {
  if (height <= 2 || width <= 2) return 0;
  const size_t rowBytes = size_t(width) * Step;
  constexpr int kChunk = 4096;
  uint64_t sum = 0;
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* row = block + size_t(y) * rowBytes;
    for (int x = 1; x <= width - 2; x += kChunk) {
      int last = std::min(x + kChunk, width - 1);
      sum += RowContrast<Step>(row - rowBytes, row, row + rowBytes, x, last, threshold);
    }
  }
  return sum;
}

}  // namespace

uint64_t ContrastScore(const uint8_t* rgbBlock, int width, int height, int threshold) {
  return Contrast<3>(rgbBlock, width, height, threshold);
}

uint64_t ContrastScoreGrey(const uint8_t* grey, int width, int height, int threshold) {
  return Contrast<1>(grey, width, height, threshold);
}

FrameLimit FrameLimitFor(const char* whichFrames) {
  static const struct {
    const char* value;
    FrameLimit limit;
  } kLimits[] = {
      {"All", {0, nullptr}},
      {"First 50 frames", {50, "Only using the first 50 frames"}},
      {"First 100 frames", {100, nullptr}},
      {"First 200 frames", {200, "Only using the first 200 frames"}},
      {"First 500 frames", {500, "Only using the first 500 frames"}},
  };
  for (const auto& entry : kLimits) {
    if (whichFrames && std::strcmp(whichFrames, entry.value) == 0) return entry.limit;
  }
  return {0, nullptr};
}

int FramesForPercentage(int n, int percentage) {
  if (n <= 0) return 0;
  int64_t count = percentage == 0 ? 1 : int64_t(n) * percentage / 100;
  return int(std::clamp<int64_t>(count, 1, n));
}

void SortByScore(FrameEntry* entries, size_t count) {
  std::stable_sort(entries, entries + count,
                   [](const FrameEntry& a, const FrameEntry& b) { return a.score > b.score; });
}
