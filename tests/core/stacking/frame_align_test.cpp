#include "core/stacking/frame_align.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "support/vector_levels.h"
#include "stacking_fixture.h"

using stackingtest::Region;

namespace {

uint8_t Texture(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return uint8_t((h ^ (h >> 16)) & 0xFF);
}

// A grey RGB frame whose content is the texture moved by (sx, sy).
std::vector<uint8_t> ShiftedFrame(int w, int h, int sx, int sy, uint8_t (*texture)(int, int) = Texture) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = texture(x - sx, y - sy);
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * w + x) * 3 + c] = v;
    }
  return rgb;
}

std::vector<uint8_t> Crop(const std::vector<uint8_t>& rgb, int frameWidth, const ImageRegion& r) {
  std::vector<uint8_t> mask;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      for (int c = 0; c < 3; ++c) mask.push_back(rgb[(size_t(y) * frameWidth + x) * 3 + c]);
  return mask;
}

struct Found {
  int x, y;
  float score;
};

// The search written out plainly: exact integer sums over the three bytes,
// every candidate inside the frame, first smallest sum in scan order, the
// region's own position when nothing beats the largest possible sum.
Found BruteForce(const std::vector<uint8_t>& frame, int W, int H, const std::vector<uint8_t>& mask,
                 const ImageRegion& r) {
  const int dx = r.width / 10, dy = r.height / 10;
  const uint64_t largest = uint64_t(r.width) * r.height * 765;
  uint64_t best = largest;
  int bx = r.x, by = r.y;
  for (int yy = std::max(0, r.y - dy); yy < r.y + dy; ++yy) {
    for (int xx = std::max(0, r.x - dx); xx < r.x + dx; ++xx) {
      if (yy + r.height > H || xx + r.width > W) continue;
      uint64_t sad = 0;
      for (int i = 0; i < r.height; ++i)
        for (int j = 0; j < r.width; ++j) {
          const uint8_t* f = &frame[(size_t(yy + i) * W + xx + j) * 3];
          const uint8_t* m = &mask[(size_t(i) * r.width + j) * 3];
          sad += uint64_t(std::abs((f[0] + f[1] + f[2]) - (m[0] + m[1] + m[2])));
        }
      if (sad < best) {
        best = sad;
        bx = xx;
        by = yy;
      }
    }
  }
  return {r.x - bx, r.y - by, 1.0f - float(best) / float(largest)};
}

}  // namespace

TEST(AlignToMask, HundredPixelRegionFindsShiftsFromMinusNineToTen) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    const int W = 300, H = 120;
    const ImageRegion region = Region(100, 40, 100, 40);
    const std::vector<uint8_t> mask = Crop(ShiftedFrame(W, H, 0, 0), W, region);
    for (int shift = -10; shift <= 9; ++shift) {
      std::vector<uint8_t> frame = ShiftedFrame(W, H, shift, 0);
      int xo = 99, yo = 99;
      float score = AlignToMask(frame.data(), W, H, mask.data(), region, &xo, &yo);
      EXPECT_EQ(xo, -shift) << "content moved by " << shift;
      EXPECT_EQ(yo, 0);
      EXPECT_EQ(score, 1.0f);
    }
    // Content 10 pixels further left would need xx = x + 10, which is not tried.
    std::vector<uint8_t> frame = ShiftedFrame(W, H, 10, 0);
    int xo, yo;
    EXPECT_LT(AlignToMask(frame.data(), W, H, mask.data(), region, &xo, &yo), 1.0f);
  });
}

TEST(AlignToMask, FiveRightGivesMinusFiveAndIdenticalGivesZero) {
  const int W = 200, H = 150;
  const ImageRegion region = Region(50, 40, 100, 60);
  const std::vector<uint8_t> reference = ShiftedFrame(W, H, 0, 0);
  const std::vector<uint8_t> mask = Crop(reference, W, region);
  int xo, yo;
  EXPECT_EQ(AlignToMask(reference.data(), W, H, mask.data(), region, &xo, &yo), 1.0f);
  EXPECT_EQ(xo, 0);
  EXPECT_EQ(yo, 0);
  std::vector<uint8_t> moved = ShiftedFrame(W, H, 5, -3);
  AlignToMask(moved.data(), W, H, mask.data(), region, &xo, &yo);
  EXPECT_EQ(xo, -5);
  EXPECT_EQ(yo, 3);
}

TEST(AlignToMask, RegionWithoutCandidatesKeepsItsPlace) {
  const int W = 100, H = 100;
  const std::vector<uint8_t> reference = ShiftedFrame(W, H, 0, 0);
  const std::vector<uint8_t> moved = ShiftedFrame(W, H, 3, 2);
  for (ImageRegion region : {Region(40, 40, 9, 30), Region(40, 40, 30, 9), Region(40, 40, 5, 5)}) {
    std::vector<uint8_t> mask = Crop(reference, W, region);
    int xo = 99, yo = 99;
    AlignToMask(moved.data(), W, H, mask.data(), region, &xo, &yo);
    EXPECT_EQ(xo, 0) << region.width << "x" << region.height;
    EXPECT_EQ(yo, 0);
  }
}

TEST(AlignToMask, NothingBelowTheLargestSumKeepsTheRegionsPlace) {
  const int W = 60, H = 60;
  const ImageRegion region = Region(20, 20, 20, 20);
  std::vector<uint8_t> frame(size_t(W) * H * 3, 255), mask(size_t(20) * 20 * 3, 0);
  int xo = 99, yo = 99;
  EXPECT_EQ(AlignToMask(frame.data(), W, H, mask.data(), region, &xo, &yo), 0.0f);
  EXPECT_EQ(xo, 0);
  EXPECT_EQ(yo, 0);
}

TEST(AlignToMask, CandidatesStayInsideTheFrame) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    // The region ends 5 pixels before the right and bottom edges: candidates
    // further right or down would compare pixels that do not exist.
    const int W = 120, H = 90;
    const ImageRegion region = Region(15, 35, 100, 50);
    const std::vector<uint8_t> mask = Crop(ShiftedFrame(W, H, 0, 0), W, region);
    struct Case {
      int sx, sy;
    } cases[] = {{3, 4}, {5, 5}, {-10, -5}, {9, 4}};
    for (const Case& c : cases) {
      std::vector<uint8_t> frame = ShiftedFrame(W, H, c.sx, c.sy);
      int xo, yo;
      float score = AlignToMask(frame.data(), W, H, mask.data(), region, &xo, &yo);
      Found expected = BruteForce(frame, W, H, mask, region);
      EXPECT_EQ(xo, expected.x) << c.sx << "," << c.sy;
      EXPECT_EQ(yo, expected.y);
      EXPECT_EQ(score, expected.score);
      EXPECT_GE(xo, -5);
      EXPECT_GE(yo, -5);
    }
  });
}

namespace {
uint8_t Stripes(int x, int y) { return uint8_t(((x & 3) * 60) ^ ((y % 3) * 20)); }
uint8_t Noise(int x, int y) { return uint8_t(Texture(x, y) / 2 + 60); }
}  // namespace

TEST(AlignToMask, MatchesThePlainExactSearchIncludingTies) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    // Stripes repeat every 4 columns and 3 rows, so several candidates match
    // equally well: the first in scan order must win, also over the region's
    // own position.
    const int W = 200, H = 160;
    struct Case {
      ImageRegion region;
      int sx, sy;
      uint8_t (*texture)(int, int);
    } cases[] = {
        {Region(40, 40, 120, 80), 0, 0, Stripes},  {Region(40, 40, 120, 80), 2, 1, Stripes},
        {Region(40, 40, 120, 80), -7, 6, Noise},   {Region(100, 100, 40, 40), 4, 3, Stripes},
        {Region(100, 100, 40, 40), 1, -2, Texture},
    };
    for (const Case& c : cases) {
      std::vector<uint8_t> reference = ShiftedFrame(W, H, 0, 0, c.texture);
      std::vector<uint8_t> mask = Crop(reference, W, c.region);
      // A different frame than the reference: shifted, and with a blemish.
      std::vector<uint8_t> frame = ShiftedFrame(W, H, c.sx, c.sy, c.texture);
      for (int k = 0; k < 300; ++k)
        for (int c = 0; c < 3; ++c) frame[(size_t(50 + k / 10) * W + 60 + k % 10) * 3 + c] ^= 0x5A;
      Found expected = BruteForce(frame, W, H, mask, c.region);
      int xo, yo;
      float score = AlignToMask(frame.data(), W, H, mask.data(), c.region, &xo, &yo);
      EXPECT_EQ(xo, expected.x) << c.sx << "," << c.sy;
      EXPECT_EQ(yo, expected.y) << c.sx << "," << c.sy;
      EXPECT_EQ(score, expected.score);

      // The grey-plane search used by stacking agrees.
      std::vector<uint8_t> grey(size_t(W) * H), greyMask(mask.size() / 3);
      for (size_t k = 0; k < grey.size(); ++k) grey[k] = frame[3 * k];
      for (size_t k = 0; k < greyMask.size(); ++k) greyMask[k] = mask[3 * k];
      SearchWindow window = SearchWindowFor(c.region, W, H);
      AlignMatch match = SearchGrey(grey.data(), W, 0, 0, greyMask.data(), c.region.width, c.region.height, window,
                                    c.region.x, c.region.y);
      EXPECT_EQ(c.region.x - match.x, expected.x);
      EXPECT_EQ(c.region.y - match.y, expected.y);
      EXPECT_EQ(AlignScore(match.sad * 3, c.region.width, c.region.height), expected.score);
    }
  });
}

TEST(AlignToMask, LargeSumsStayExactAndEqualSumsGoToTheFirstCandidate) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    // A uniform frame: every candidate has the same sum, far above 2^24, so
    // the first candidate in scan order (dx, dy up and left) wins.
    const int W = 600, H = 80;
    const ImageRegion region = Region(50, 10, 500, 50);
    std::vector<uint8_t> frame(size_t(W) * H * 3, 255), mask(size_t(500) * 50 * 3);
    uint64_t sum = 0;
    for (size_t k = 0; k < mask.size() / 3; ++k) {
      uint8_t v = (Texture(int(k), 7) & 15) == 0 ? 255 : 0;
      mask[3 * k] = mask[3 * k + 1] = mask[3 * k + 2] = v;
      sum += 765 - 3u * v;
    }
    ASSERT_GT(sum, uint64_t(1) << 24);
    int xo, yo;
    float score = AlignToMask(frame.data(), W, H, mask.data(), region, &xo, &yo);
    EXPECT_EQ(xo, 50);
    EXPECT_EQ(yo, 5);
    EXPECT_EQ(score, 1.0f - float(sum) / float(uint64_t(500) * 50 * 765));
  });
}
