#include "core/guiding/guide_template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/common/report.h"

namespace {

// A grey image whose pixel value comes from a function of its position.
template <typename F>
std::vector<uint8_t> Image(int w, int h, F value) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * w + x) * 3 + c] = uint8_t(value(x, y));
  return rgb;
}

uint8_t Texture(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return uint8_t(h >> 24);
}

ImageRegion Region(int x, int y, int w, int h) { return ImageRegion{x, y, w, h}; }

}  // namespace

TEST(GuideTemplate, FindsTheShiftOfTheRegion) {
  const int W = 120, H = 90;
  std::vector<uint8_t> reference = Image(W, H, Texture);
  GuideTemplate t;
  ASSERT_TRUE(t.Capture(reference.data(), W, H, Region(40, 30, 20, 16)));
  struct Case {
    int sx, sy;
  } cases[] = {{0, 0}, {3, -2}, {-7, 5}, {19, 15}, {-20, -16}};
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = Image(W, H, [&](int x, int y) { return Texture(x - c.sx, y - c.sy); });
    int dx = 99, dy = 99;
    ASSERT_TRUE(t.Match(frame.data(), W, H, dx, dy, Reporter()));
    EXPECT_EQ(dx, c.sx);
    EXPECT_EQ(dy, c.sy);
  }
}

TEST(GuideTemplate, TiesGoToTheUpperThenTheLeftCandidate) {
  // A flat template over a flat image: every candidate scores 0, the first
  // in scan order (top row, left column) wins.
  const int W = 60, H = 50;
  std::vector<uint8_t> flat = Image(W, H, [](int, int) { return 100; });
  GuideTemplate t;
  ASSERT_TRUE(t.Capture(flat.data(), W, H, Region(20, 20, 10, 8)));
  int dx = 0, dy = 0;
  ASSERT_TRUE(t.Match(flat.data(), W, H, dx, dy, Reporter()));
  EXPECT_EQ(dx, -10);
  EXPECT_EQ(dy, -8);
  // Two equal matches on one row: the left one.
  std::vector<uint8_t> two = Image(W, H, [](int x, int y) { return (y == 22 && (x == 21 || x == 26)) ? 255 : 0; });
  GuideTemplate dot;
  ASSERT_TRUE(dot.Capture(two.data(), W, H, Region(19, 20, 4, 4)));  // holds the dot at (21, 22)
  ASSERT_TRUE(dot.Match(two.data(), W, H, dx, dy, Reporter()));
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST(GuideTemplate, EdgesOtherWidthsAndEmptyTemplates) {
  const int W = 80, H = 60;
  std::vector<uint8_t> image = Image(W, H, Texture);
  // A region at the image's bottom right corner: candidates that would leave
  // the image are skipped, the region itself is found.
  GuideTemplate corner;
  ASSERT_TRUE(corner.Capture(image.data(), W, H, Region(60, 45, 20, 15)));
  int dx = 9, dy = 9;
  ASSERT_TRUE(corner.Match(image.data(), W, H, dx, dy, Reporter()));
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  // A frame of another width is not matched, and says so.
  std::vector<std::string> lines;
  Reporter reporter;
  reporter.log = [&](const std::string& line) { lines.push_back(line); };
  std::vector<uint8_t> wider = Image(W + 2, H, Texture);
  EXPECT_FALSE(corner.Match(wider.data(), W + 2, H, dx, dy, reporter));
  EXPECT_EQ(dx, 0);
  ASSERT_EQ(lines.size(), 1u);
  // Without an alignment region the template is empty: always (0, 0).
  GuideTemplate empty;
  ASSERT_TRUE(empty.Capture(image.data(), W, H, Region(0, 0, 0, 0)));
  dx = dy = 5;
  ASSERT_TRUE(empty.Match(image.data(), W, H, dx, dy, Reporter()));
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST(GuideTemplate, TheQuickSearchFindsWhatTheDirectOneFinds) {
  // Regions large enough for the correlation through transforms, on a
  // textured picture, a smooth one (a limb-like gradient with faint
  // texture) and a picture whose region left the search; each frame shifted
  // and with noise.
  const int W = 240, H = 180;
  auto smooth = [](int x, int y) { return uint8_t(std::min(255.0, 40 + 0.6 * x + 0.3 * y + (Texture(x, y) & 7))); };
  struct Case {
    ImageRegion region;
    int sx, sy;
    bool smoothPicture;
  } cases[] = {{Region(90, 60, 60, 50), 0, 0, false},   {Region(90, 60, 60, 50), 13, -9, false},
               {Region(90, 60, 60, 50), -31, 22, true}, {Region(10, 5, 70, 60), 4, 3, false},
               {Region(160, 110, 70, 60), 9, 9, true},  {Region(90, 60, 60, 50), 70, 0, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> reference =
        Image(W, H, [&](int x, int y) { return c.smoothPicture ? smooth(x, y) : Texture(x, y); });
    GuideTemplate t;
    ASSERT_TRUE(t.Capture(reference.data(), W, H, c.region));
    std::vector<uint8_t> frame = Image(W, H, [&](int x, int y) {
      const int v = (c.smoothPicture ? smooth(x - c.sx, y - c.sy) : Texture(x - c.sx, y - c.sy)) +
                    (Texture(y, x) % 9) - 4;
      return uint8_t(std::max(0, std::min(255, v)));
    });
    GuideMatch quick, direct;
    ASSERT_TRUE(t.Match(frame.data(), W, H, quick, Reporter()));
    ASSERT_TRUE(t.MatchDirect(frame.data(), W, H, direct, Reporter()));
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    EXPECT_EQ(quick.dx, direct.dx);
    EXPECT_EQ(quick.dy, direct.dy);
    EXPECT_DOUBLE_EQ(quick.score, direct.score);
    EXPECT_EQ(quick.atEdge, direct.atEdge);
    if (std::abs(c.sx) < c.region.width && std::abs(c.sy) < c.region.height) {
      EXPECT_EQ(quick.dx, c.sx);
      EXPECT_EQ(quick.dy, c.sy);
      EXPECT_GT(quick.score, 0.8);
      EXPECT_FALSE(quick.atEdge);
    } else {
      EXPECT_LT(quick.score, 0.5);  // moved out of reach: nothing alike found
    }
  }
}

TEST(GuideTemplate, TheScoreTellsALostPictureFromAFoundOne) {
  const int W = 120, H = 90;
  std::vector<uint8_t> reference = Image(W, H, Texture);
  GuideTemplate t;
  ASSERT_TRUE(t.Capture(reference.data(), W, H, Region(40, 30, 24, 20)));
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    double low, high;
  } cases[] = {
      {"the same picture, dimmer", Image(W, H, [](int x, int y) { return Texture(x, y) / 2 + 20; }), 0.99, 1.0},
      {"an empty sky", Image(W, H, [](int, int) { return 12; }), -1.0, 0.0},
      {"another picture", Image(W, H, [](int x, int y) { return Texture(y + 500, x); }), -1.0, 0.5},
  };
  for (const Case& c : cases) {
    GuideMatch m;
    ASSERT_TRUE(t.Match(c.frame.data(), W, H, m, Reporter()));
    EXPECT_GE(m.score, c.low) << c.what;
    EXPECT_LE(m.score, c.high) << c.what;
  }
}
