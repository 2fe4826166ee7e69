#include "core/stacking/frame_align.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// Granulation as a grey level: smooth value noise of cells of 5 pixels,
// a few levels either side of 150 (low contrast, as on the quiet disk).
int Granule(int x, int y) {
  auto lattice = [](int i, int j) { return int(Texture(i, j + 7919) % 13) - 6; };
  const int gx = x >= 0 ? x / 5 : (x - 4) / 5, gy = y >= 0 ? y / 5 : (y - 4) / 5;
  const int tx = x - 5 * gx, ty = y - 5 * gy;  // 0..4
  const int top = lattice(gx, gy) * (5 - tx) + lattice(gx + 1, gy) * tx;
  const int bottom = lattice(gx, gy + 1) * (5 - tx) + lattice(gx + 1, gy + 1) * tx;
  return 150 + (top * (5 - ty) + bottom * ty) / 25;
}

// A grey plane of granulation moved by (sx, sy) (repeating every period
// pixels in both directions when period > 0), with noise of -noise..noise
// drawn from seed (none when 0; it repeats with the granulation).
std::vector<uint8_t> GranulePlane(int w, int h, int sx, int sy, int noise, uint32_t seed, int period = 0) {
  std::vector<uint8_t> grey(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int u = x - sx, v = y - sy;
      if (period > 0) u = ((u % period) + period) % period, v = ((v % period) + period) % period;
      const int n = noise > 0 ? int(Texture(u * 31 + int(seed), v * 17 + int(seed)) % uint32_t(2 * noise + 1)) - noise : 0;
      grey[size_t(y) * w + x] = uint8_t(std::clamp(Granule(u, v) + n, 0, 255));
    }
  return grey;
}

std::vector<uint8_t> CropGrey(const std::vector<uint8_t>& grey, int frameWidth, const ImageRegion& r) {
  std::vector<uint8_t> mask;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) mask.push_back(grey[size_t(y) * frameWidth + x]);
  return mask;
}

// The grey search written out plainly (see BruteForce).
AlignMatch BruteForceGrey(const std::vector<uint8_t>& frame, int W, int H, const std::vector<uint8_t>& mask,
                          const ImageRegion& r) {
  AlignMatch best{r.x, r.y, uint64_t(r.width) * r.height * 255};
  for (int yy = std::max(0, r.y - r.height / 10); yy < r.y + r.height / 10; ++yy)
    for (int xx = std::max(0, r.x - r.width / 10); xx < r.x + r.width / 10; ++xx) {
      if (yy + r.height > H || xx + r.width > W) continue;
      uint64_t sad = 0;
      for (int i = 0; i < r.height; ++i)
        for (int j = 0; j < r.width; ++j)
          sad += uint64_t(std::abs(int(frame[size_t(yy + i) * W + xx + j]) - int(mask[size_t(i) * r.width + j])));
      if (sad < best.sad) best = {xx, yy, sad};
    }
  return best;
}

}  // namespace

TEST(SearchGrey, MatchesThePlainExactSearchOnFaintNoisyGranulation) {
  // Block sums hardly tell these candidates apart: the sums differ by the
  // noise and a few grey levels of granulation, so the search has to go
  // down to its finest bounds and measure the nearest candidates. Sizes
  // that are not whole blocks or whole vectors, windows cut by the frame's
  // edges, matches at the window's ends, and periodic content whose equal
  // sums must go to the first candidate in scan order. Bright bands across
  // the frame on the match's rows 8 to 15 and 64 to 71 (the latter among
  // the rows that the first, partial bounds sum) make another candidate
  // look best at first, so that the match has to get through the bounds,
  // and make some of its rows count far more than the others.
  struct Case {
    const char* what;
    int W, H;
    ImageRegion region;
    int sx, sy, noise, period;
    int band;  // added to the band's pixels
  } cases[] = {
      {"whole blocks", 200, 160, Region(50, 40, 96, 80), 3, -2, 3, 0, 0},
      {"whole blocks, a band", 200, 160, Region(50, 40, 96, 80), 3, -2, 3, 0, 40},
      {"odd sizes", 200, 160, Region(45, 37, 101, 77), -4, 5, 3, 0, 0},
      {"odd sizes, a band", 200, 160, Region(45, 37, 101, 77), -4, 5, 3, 0, 40},
      {"small", 60, 50, Region(20, 18, 13, 11), 1, 0, 2, 0, 0},
      {"4x4 blocks only", 40, 40, Region(15, 15, 6, 7), 0, 0, 2, 0, 0},
      {"cut by the right and bottom edges", 160, 120, Region(70, 52, 83, 61), 5, 4, 3, 0, 0},
      {"cut by the left and top edges", 160, 120, Region(3, 2, 90, 70), -2, -1, 3, 0, 0},
      {"one column of candidates", 90, 100, Region(0, 20, 90, 50), 0, 2, 3, 0, 0},
      {"wide rows, a band", 360, 120, Region(30, 25, 300, 80), -6, 1, 3, 0, 40},
      {"match at the window's first corner", 200, 160, Region(60, 50, 100, 80), 10, 8, 3, 0, 0},
      {"match at the window's last corner", 200, 160, Region(60, 50, 100, 80), -9, -7, 3, 0, 0},
      {"no noise", 200, 160, Region(50, 40, 96, 80), 2, 3, 0, 0, 0},
      {"periodic, equal sums", 200, 160, Region(48, 40, 104, 88), 2, 1, 2, 6, 0},
      {"periodic, exact copies", 200, 160, Region(48, 40, 104, 88), 3, 3, 0, 5, 0},
      {"periodic with a band", 200, 160, Region(48, 40, 104, 88), 1, 3, 0, 5, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> reference = GranulePlane(c.W, c.H, 0, 0, c.noise, 1, c.period);
    const std::vector<uint8_t> mask = CropGrey(reference, c.W, c.region);
    const SearchWindow window = SearchWindowFor(c.region, c.W, c.H);
    // The stacking workers keep one scratch for all their frames: start
    // from garbage and search two frames in turn, the second (as stacking
    // does) in a plane that starts at the window's first corner.
    std::vector<uint32_t> scratch(SearchGreyScratchSize(c.region.width, c.region.height, window) / 4 + 1,
                                  0xA5A5A5A5u);
    for (uint32_t seed : {2u, 3u}) {
      std::vector<uint8_t> frame = GranulePlane(c.W, c.H, c.sx, c.sy, c.noise, c.period > 0 ? 1 : seed, c.period);
      for (int top : {8, 64})
        for (int y = c.region.y + c.sy + top; y < c.region.y + c.sy + top + 8 && c.band != 0; ++y)
          for (int x = 0; x < c.W; ++x)
            frame[size_t(y) * c.W + x] = uint8_t(std::clamp(frame[size_t(y) * c.W + x] + c.band, 0, 255));
      const AlignMatch expected = BruteForceGrey(frame, c.W, c.H, mask, c.region);
      const int originX = seed == 2 ? 0 : window.x0, originY = seed == 2 ? 0 : window.y0;
      ForEachVectorLevel([&](const char* level) {
        SCOPED_TRACE(level);
        const AlignMatch found =
            SearchGrey(frame.data() + size_t(originY) * c.W + originX, size_t(c.W), originX, originY, mask.data(),
                       c.region.width, c.region.height, window, c.region.x, c.region.y, scratch.data());
        EXPECT_EQ(found.x, expected.x) << "frame " << seed;
        EXPECT_EQ(found.y, expected.y) << "frame " << seed;
        EXPECT_EQ(found.sad, expected.sad) << "frame " << seed;
      });
    }
  }
}

TEST(SearchGrey, EqualSumsGoToTheFirstCandidateWhenTheSeedComesLater) {
  // Granulation repeating every 12 columns, and a frame that shows it from
  // candidate A on with every pixel one level off: +1 in the first 8
  // columns of every 16 (from A's left edge), -1 in the next 8. A and
  // B = A + 12 columns both differ from the mask by exactly one level per
  // pixel, but B's 8x8 blocks straddle the +1 and -1 columns and sum to
  // nothing, so the bounds make B the seed; A comes first in scan order
  // and must win the tie.
  const int W = 140, H = 110;
  const ImageRegion region = Region(20, 30, 100, 60);
  const int ax = region.x - 8, ay = region.y - 3;  // A; the window starts 10 columns left of the region
  auto granule = [](int x, int y) { return Granule(((x % 12) + 12) % 12, y); };
  std::vector<uint8_t> mask, frame(size_t(W) * H);
  for (int y = 0; y < region.height; ++y)
    for (int x = 0; x < region.width; ++x) mask.push_back(uint8_t(granule(x, y)));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int u = x - ax, step = ((u % 16) + 16) % 16 < 8 ? 1 : -1;
      frame[size_t(y) * W + x] = uint8_t(granule(u, y - ay) + step);
    }
  const AlignMatch expected = BruteForceGrey(frame, W, H, mask, region);
  ASSERT_EQ(expected.x, ax);
  ASSERT_EQ(expected.y, ay);
  ASSERT_EQ(expected.sad, uint64_t(region.width) * region.height);
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    const AlignMatch found = SearchGrey(frame.data(), W, 0, 0, mask.data(), region.width, region.height,
                                        SearchWindowFor(region, W, H), region.x, region.y);
    EXPECT_EQ(found.x, expected.x);
    EXPECT_EQ(found.y, expected.y);
    EXPECT_EQ(found.sad, expected.sad);
  });
}
