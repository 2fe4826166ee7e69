/*
 * Tests the frame-quality helpers behind stacking: the contrast score of a block in RGB and grey,
 * the frame limit read from a menu text, how many frames a percentage keeps, and sorting frame
 * entries by score.
 */
#include "core/stacking/frame_quality.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Repeats each grey value three times, so the RGB scorer sees the same picture as the grey one.
std::vector<uint8_t> GreyRgb(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> rgb;
  for (uint8_t v : values) rgb.insert(rgb.end(), {v, v, v});
  return rgb;
}

}  // namespace

TEST(ContrastScore, CountsOnlyStepsAboveTheThreshold) {
  std::vector<uint8_t> block = GreyRgb({0, 0, 0, 0, 100, 0, 0, 0, 0});
  struct Case {
    int threshold;
    uint64_t expected;
  } cases[] = {{50, 40000}, {99, 40000}, {100, 0}, {-1, 40000}};
  for (const Case& c : cases) EXPECT_EQ(ContrastScore(block.data(), 3, 3, c.threshold), c.expected) << c.threshold;
  std::vector<uint8_t> grey = {0, 0, 0, 0, 100, 0, 0, 0, 0};
  EXPECT_EQ(ContrastScoreGrey(grey.data(), 3, 3, 50), 40000u);
}

// With a side of two pixels or less, no pixel has neighbours on all four sides, so none can be a
// centre.
TEST(ContrastScore, BlocksOfTwoPixelsOrLessScoreZero) {
  std::vector<uint8_t> block = GreyRgb({0, 255, 0, 255, 0, 255});
  EXPECT_EQ(ContrastScore(block.data(), 3, 2, 0), 0u);
  EXPECT_EQ(ContrastScore(block.data(), 2, 3, 0), 0u);
}

TEST(ContrastScore, BorderPixelsAreNeighboursButNeverCentres) {
  // Only the border is bright: the single centre sees four steps of 200.
  std::vector<uint8_t> grey = {200, 200, 200, 200, 0, 200, 200, 200, 200};
  EXPECT_EQ(ContrastScoreGrey(grey.data(), 3, 3, 0), 4u * 200 * 200);
}

TEST(ContrastScore, LargeSharpBlockSumsPastThirtyTwoBits) {
  // A checkerboard of 0/255: every centre adds 4 * 255^2 = 260100.
  const int w = 200, h = 200;
  std::vector<uint8_t> grey(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = (x + y) % 2 ? 255 : 0;
  // 198 * 198 * 260100 is about 1.02e10, and the assertion checks that this really passes 2^32.
  uint64_t expected = uint64_t(w - 2) * (h - 2) * 260100;
  ASSERT_GT(expected, uint64_t(UINT32_MAX));
  EXPECT_EQ(ContrastScoreGrey(grey.data(), w, h, 50), expected);
  std::vector<uint8_t> rgb = GreyRgb(grey);
  EXPECT_EQ(ContrastScore(rgb.data(), w, h, 50), expected);
}

// Text must match exactly, case included; "First 100 frames" sets a limit without a log line.
TEST(FrameLimit, KnownValuesAndTheirLogLines) {
  struct Case {
    const char* value;
    int limit;
    const char* line;
  } cases[] = {
      {"All", 0, nullptr},
      {"First 50 frames", 50, "Only using the first 50 frames"},
      {"First 100 frames", 100, nullptr},
      {"First 200 frames", 200, "Only using the first 200 frames"},
      {"First 500 frames", 500, "Only using the first 500 frames"},
      {"first 50 frames", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    FrameLimit limit = FrameLimitFor(c.value);
    EXPECT_EQ(limit.limit, c.limit) << c.value;
    if (c.line) {
      ASSERT_NE(limit.logLine, nullptr) << c.value;
      EXPECT_STREQ(limit.logLine, c.line);
    } else {
      EXPECT_EQ(limit.logLine, nullptr) << c.value;
    }
  }
}

// 95 at 10% is 9.5, cut to 9; 1000 at 0% still keeps 1; with no frames, 0. INT32_MAX at 25% must
// not overflow on the way.
TEST(FramesForPercentage, TruncatesButKeepsAtLeastTheBestFrame) {
  struct Case {
    int n, percentage, expected;
  } cases[] = {
      {95, 10, 9},   {1000, 5, 50}, {1000, 10, 100}, {1000, 20, 200}, {1000, 25, 250},
      {1000, 100, 1000}, {1000, 0, 1}, {3, 25, 1},   {19, 5, 1},      {0, 10, 0},
      {0, 0, 0},     {40000, 100, 40000}, {INT32_MAX, 25, INT32_MAX / 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FramesForPercentage(c.n, c.percentage), c.expected) << c.n << " at " << c.percentage << "%";
  }
}

TEST(SortByScore, HighestFirstAndEqualScoresKeepFileOrder) {
  const uint64_t scores[] = {5, 9, 5, 9, 1, 5, uint64_t(1) << 40};
  std::vector<FrameEntry> entries;
  for (int i = 0; i < 7; ++i) {
    FrameEntry e;
    e.frameIndex = i;
    e.score = scores[i];
    entries.push_back(e);
  }
  SortByScore(entries.data(), entries.size());
  // 2^40 first, then the 9s (1, 3), the 5s (0, 2, 5) and the 1 (4), ties in file order.
  const int expected[] = {6, 1, 3, 0, 2, 5, 4};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(entries[i].frameIndex, expected[i]) << i;
}
