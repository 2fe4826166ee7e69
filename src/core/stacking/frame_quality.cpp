/*
 * Scores frames by contrast, maps the WhichFrames setting to a frame limit, counts the frames a
 * percentage keeps, orders entries best first and builds the note logged when scores cannot rank
 * the frames.
 */
#include "core/stacking/frame_quality.h"

#include <algorithm>
#include <cstring>

#include "core/stacking/stacking_kernels.h"

uint64_t ContrastScore(const uint8_t* rgbBlock, int width, int height, int threshold) {
  return Kernels().contrastRgb(rgbBlock, width, height, threshold);
}

uint64_t ContrastScoreGrey(const uint8_t* grey, int width, int height, int threshold, size_t stride) {
  // A stride of 0 means tightly packed rows, and a negative width is taken as 0.
  return Kernels().contrastGrey(grey, stride ? stride : size_t(width > 0 ? width : 0), width, height, threshold);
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
  // An unknown value, or a null one, puts no limit on the frames.
  return {0, nullptr};
}

int FramesForPercentage(int n, int percentage) {
  if (n <= 0) return 0;
  // 64-bit so n * percentage cannot overflow; 10 percent of 7 gives 0, raised to 1, and 150
  // percent gives 10, cut to 7.
  int64_t count = percentage == 0 ? 1 : int64_t(n) * percentage / 100;
  return int(std::clamp<int64_t>(count, 1, n));
}

void SortByScore(FrameEntry* entries, size_t count) {
  // Stable, so frames with equal scores stay in file order.
  std::stable_sort(entries, entries + count,
                   [](const FrameEntry& a, const FrameEntry& b) { return a.score > b.score; });
}

bool ScoresFillSelection(const FrameEntry* entries, int n, int count) {
  int positive = 0;
  // Stops counting once count positive scores are found; a count of 0 or less is always filled.
  for (int i = 0; i < n && positive < count; ++i) positive += entries[i].score > 0;
  return positive >= count;
}

std::string RankingFallbackNote(int contrastThreshold) {
  return std::string(kRankingFallbackStart) + " at ContrastThreshold " + std::to_string(contrastThreshold) +
         "; ranked by " + kSharpnessName;
}
