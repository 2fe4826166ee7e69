/*
 * Checks the tone steps in two ways: fixed cases with worked numbers, and comparison of the fast
 * functions against the plain loops in the reference namespace on random images. Images are flat
 * byte vectors of 3 channels a pixel, row by row, so channel c of pixel (x, y) sits at 3 × (y × w
 * + x) + c. The ToneSteps test runs inside ForEachVectorLevel and tags each failure with the
 * string it is handed. It ends by running contrast, gamma and colour in that order on one large
 * image.
 */
#include "core/enhance/tone.h"

#include <gtest/gtest.h>

#include <random>

#include "core/enhance/enhance_reference.h"

namespace {

using Image = std::vector<uint8_t>;

// Centre and radius in pixels for kCircles; the radius may be zero or negative, and the centre may
// lie off the image.
struct Circle { int cx, cy, r; };

// Circles on and off a 97 × 61 image, none and negative included.
const Circle kCircles[] = {{48, 30, 20}, {0, 0, 35}, {90, 55, 70}, {-20, 30, 25}, {48, 30, 0},
                           {48, 30, -9}, {48, 30, 1}, {30, 200, 150}, {48, 30, 500}};

}  // namespace

// For each row tried, the span that DiskRowSpan returns must hold exactly the x values that the
// reference per-pixel test accepts, and InsideDisk must agree with the reference at each of those
// x values.
TEST(DiskRowSpan, GivesExactlyThePixelsOfThePerPixelTest) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> centre(-3000, 3000), radius(-50, 5000);
  int circles = 0;
  for (; circles < 3000; ++circles) {
    int cx = centre(random), cy = centre(random);
    // Every tenth circle gets its radius scaled by 9, so radii run from -450 to 45000.
    int r = circles % 10 == 0 ? radius(random) * 9 : radius(random);  // up to 45000
    // The first 40 circles get radii -5 to 34 in turn, so zero, negative and tiny radii are always
    // covered whatever the random draws.
    if (circles < 40) r = circles - 5;
    // Rows across the circle, and all of them for small circles.
    for (int k = 0; k < 12; ++k) {
      // The first six rows start at cy + r and step one row per k; the other six are random rows
      // up to two past |r| on either side of the centre.
      int y = cy + (k < 6 ? r - k : std::uniform_int_distribution<int>(-std::abs(r) - 2, std::abs(r) + 2)(random) );
      long long first, last;
      // first and last are read only when any is true, because the check below ANDs them with any.
      bool any = DiskRowSpan(y, cx, cy, r, first, last);
      int reach = std::abs(r) + 2;
      // Scans two pixels past the radius on each side. On wide circles it steps by 37 while more
      // than 100 pixels inside the reach, then by 1 near the edge: for r = 1000 (reach 1002),
      // single steps start once |x − cx| reaches 902.
      for (int x = cx - reach; x <= cx + reach; x += (reach > 200 && std::abs(x - cx) < reach - 100 ? 37 : 1)) {
        bool inside = reference::InsideDisk(x, y, cx, cy, r);
        ASSERT_EQ(InsideDisk(x, y, cx, cy, r), inside);
        ASSERT_EQ(any && x >= first && x <= last, inside)
            << "circle " << cx << "," << cy << " r " << r << " at " << x << "," << y;
      }
    }
  }
}

TEST(ToneCurve, FixedPointsAndTheIdentityCurve) {
  // With k = 0.5 the curve is the identity on every byte value.
  for (int v = 0; v < 256; ++v) ASSERT_EQ(ToneCurve(v / 255.0, 0.5), v);
  for (float k : {0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f, 2.0f}) {
    EXPECT_EQ(ToneCurve(0.0, k), 0) << k;
    EXPECT_EQ(ToneCurve(1.0, k), 255) << k;
    // An input equal to k maps to 128, except at k = 0 and k = 1, where the end points 0 and 255
    // apply.
    EXPECT_EQ(ToneCurve(static_cast<double>(k), static_cast<double>(k)), k == 0 ? 0 : k == 1 ? 255 : 128) << k;
  }
  EXPECT_EQ(ToneCurve(51 / 255.0, 51 / 255.0), 128);
  EXPECT_EQ(ToneCurve(0.5, 0.25), 191);  // 0.375 / 0.5 × 255 = 191.25
  EXPECT_EQ(ToneCurve(0.5, 0.75), 63);   // 0.125 / 0.5 × 255 = 63.75
}

// A level of 0, or a radius of 0 or less, must leave every byte as it was.
TEST(Contrast, LevelZeroAndMissingCircleLeaveTheImage) {
  const Image original = RandomImage(40, 30, 1);
  struct Case { int r; float level; };
  const Case cases[] = {{0, 0.0f}, {0, 4.0f}, {-5, 2.0f}, {10, 0.0f}};
  for (const Case& c : cases) {
    Image image = original;
    ApplyContrast(image.data(), 40, 30, 20, 15, c.r, c.level);
    EXPECT_EQ(image, original) << c.r << " " << c.level;
  }
}

TEST(Contrast, LevelTwoStretchesAroundTheMiddleOutsideTheDisk) {
  // F = 287 × 259 / (227 × 255) = 1.2841...
  const uint8_t values[] = {0, 28, 30, 100, 128, 129, 200, 226, 227, 255};
  // Worked: 100 gives 128 − 28 × 1.2841 = 92.05, so 92. 226 gives 253.84 and is expected as 253,
  // so the fraction is dropped. 28 gives −0.41 and 227 gives 255.1, both clamped.
  const uint8_t expected[] = {0, 0, 2, 92, 128, 129, 220, 253, 255, 255};
  // A 10 × 3 image in which every channel of column x holds values[x].
  Image image(3 * 10 * 3, 0);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 3; ++y)
      for (int c = 0; c < 3; ++c) image[3 * (y * 10 + x) + c] = values[x];
  Image inside = image;
  ApplyContrast(image.data(), 10, 3, 100, 100, 5, 2.0f);  // disk far away
  ApplyContrast(inside.data(), 10, 3, 5, 1, 100, 2.0f);   // disk over everything
  for (int x = 0; x < 10; ++x) {
    // Index 3 × (10 + x) + 1 is the green channel of column x in row 1.
    EXPECT_EQ(image[3 * (10 + x) + 1], expected[x]) << int(values[x]);
    EXPECT_EQ(inside[3 * (10 + x) + 1], values[x]);
  }
}

// A gamma of 0 or less, or a radius of 0 or less, must leave the image unchanged.
TEST(Gamma, NoneZeroOrNoCircleDoNothing) {
  const Image original = RandomImage(30, 20, 2);
  struct Case { int r; float gamma; };
  const Case cases[] = {{8, -1.0f}, {8, 0.0f}, {0, 0.5f}, {-8, 0.5f}};
  for (const Case& c : cases) {
    Image image = original;
    ApplyGamma(image.data(), 30, 20, 15, 10, c.r, c.gamma);
    EXPECT_EQ(image, original) << c.r << " " << c.gamma;
  }
}

// With gamma 0.5, pixels inside the disk keep their colour, while each pixel outside gets all
// three channels set to its original red. The library's own InsideDisk decides the boundary, and
// DiskRowSpan's test checks it against the reference.
TEST(Gamma, OutsideTheDiskBecomesGreyFromRed) {
  Image image = RandomImage(30, 20, 3);
  const Image original = image;
  ApplyGamma(image.data(), 30, 20, 15, 10, 6, 0.5f);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint8_t* p = &image[3 * (y * 30 + x)];
      const uint8_t* q = &original[3 * (y * 30 + x)];
      if (InsideDisk(x, y, 15, 10, 6)) {
        EXPECT_TRUE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]);
      } else {
        EXPECT_TRUE(p[0] == q[0] && p[1] == q[0] && p[2] == q[0]);
      }
    }
}

// Three equal gains (0.5, and also 0) leave the image unchanged. Gains of (1, 0.5, 0.5) keep green
// and blue and send red to 0, except that red values 0 and 255 keep their value.
TEST(Colour, NeutralSkippedAndRedOne) {
  const Image original = RandomImage(30, 20, 4);
  for (float gain : {0.5f, 0.0f}) {
    Image image = original;
    ApplyColour(image.data(), 30, 20, gain, gain, gain);
    EXPECT_EQ(image, original) << gain;
  }
  Image image = original;
  ApplyColour(image.data(), 30, 20, 1.0f, 0.5f, 0.5f);
  for (size_t i = 0; i < image.size(); ++i) {
    uint8_t v = original[i];
    // i % 3 == 0 picks the red byte of each pixel.
    if (i % 3 == 0)
      ASSERT_EQ(image[i], v == 0 ? 0 : v == 255 ? 255 : 0);
    else
      ASSERT_EQ(image[i], v);
  }
}

// Every circle is tried with six contrast levels (including 0, negative and fractional ones) and
// six gammas, and the colour gains with widths 1, 64, 97 and 130. One seeded generator draws each
// image, so runs repeat exactly.
TEST(ToneSteps, MatchThePlainLoopsOnRandomImages) {
  ForEachVectorLevel([](const char* vectors) {
    const int w = 97, h = 61;
    std::mt19937 random(5);
    for (const Circle& c : kCircles) {
      for (float level : {0.0f, 1.0f, 3.0f, 4.0f, -1.0f, 16.1875f}) {
        Image fast = RandomImage(w, h, random()), expected = fast;
        ApplyContrast(fast.data(), w, h, c.cx, c.cy, c.r, level);
        reference::Contrast(expected, w, h, c.cx, c.cy, c.r, level);
        ASSERT_EQ(fast, expected) << vectors << " contrast " << level << " r " << c.r;
      }
      for (float gamma : {-1.0f, 0.0f, 0.1f, 0.5f, 0.7f, 1.0f}) {
        Image fast = RandomImage(w, h, random()), expected = fast;
        ApplyGamma(fast.data(), w, h, c.cx, c.cy, c.r, gamma);
        reference::Gamma(expected, w, h, c.cx, c.cy, c.r, gamma);
        ASSERT_EQ(fast, expected) << vectors << " gamma " << gamma << " r " << c.r;
      }
    }
    const float gains[][3] = {{0.3f, 0.5f, 0.7f}, {0.0f, 0.1f, 1.0f}, {2.0f, 0.9f, 0.25f}};
    for (const auto& g : gains)
      for (int width : {97, 64, 1, 130}) {
        Image fast = RandomImage(width, h, random()), expected = fast;
        ApplyColour(fast.data(), width, h, g[0], g[1], g[2]);
        reference::Colour(expected, width, h, g[0], g[1], g[2]);
        ASSERT_EQ(fast, expected) << vectors << " colour " << g[0] << " width " << width;
      }
    // A large image, split over the cores.
    const int bw = 900, bh = 700;
    // Both copies go through the same three steps in the same order, so any difference comes from
    // the fast path.
    Image fast = RandomImage(bw, bh, 9), expected = fast;
    ApplyContrast(fast.data(), bw, bh, 400, 300, 250, 3.0f);
    ApplyGamma(fast.data(), bw, bh, 400, 300, 250, 0.3f);
    ApplyColour(fast.data(), bw, bh, 0.3f, 0.5f, 0.8f);
    reference::Contrast(expected, bw, bh, 400, 300, 250, 3.0f);
    reference::Gamma(expected, bw, bh, 400, 300, 250, 0.3f);
    reference::Colour(expected, bw, bh, 0.3f, 0.5f, 0.8f);
    ASSERT_EQ(fast, expected) << vectors;
  });
}

TEST(BlackoutDisk, BlackDiskOfRadiusRMinusFour) {
  const int w = 60, h = 50;
  // A radius of 4 or less gives a disk of radius 0 or less, which must leave every byte at 200.
  for (int r : {-3, 0, 4}) {
    Image image(3 * w * h, 200);
    BlackoutDisk(image.data(), w, h, 30, 25, r);
    EXPECT_EQ(image, Image(3 * w * h, 200)) << r;
  }
  Image image(3 * w * h, 200);
  BlackoutDisk(image.data(), w, h, 30, 25, 20);
  // The outline reaches 16.5 from the corner point (30, 25): pixels whose
  // square lies within it are black, pixels beyond it untouched, and the
  // ones on it are shaded.
  int shaded = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // nx and ny: distance from the point (30, 25) to the nearest point of the pixel's square [x,
      // x+1] × [y, y+1], or 0 when the square spans the point on that axis.
      double nx = std::max({30.0 - (x + 1), x - 30.0, 0.0}), ny = std::max({25.0 - (y + 1), y - 25.0, 0.0});
      // fx and fy: distance to the farthest corner of the same square.
      double fx = std::max(std::abs(x - 30.0), std::abs(x + 1 - 30.0));
      double fy = std::max(std::abs(y - 25.0), std::abs(y + 1 - 25.0));
      const uint8_t* p = &image[3 * (y * w + x)];
      // Every pixel stays grey, with all channels equal, whether black, untouched or shaded.
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]);
      // A square wholly within 16.5 must be black, and one wholly beyond it must stay 200; squares
      // crossed by the outline are counted when they lie strictly between those values.
      if (fx * fx + fy * fy <= 16.5 * 16.5)
        ASSERT_EQ(p[0], 0) << x << "," << y;
      else if (nx * nx + ny * ny >= 16.5 * 16.5)
        ASSERT_EQ(p[0], 200) << x << "," << y;
      else
        shaded += p[0] > 0 && p[0] < 200;
    }
  // More than 50 in-between pixels show that the edge is graded rather than cut hard.
  EXPECT_GT(shaded, 50);
  // Clipped at the image border without touching memory outside it.
  Image corner(3 * w * h, 200);
  // The disk at (2, 3) with radius 40 (36 after the reduction) runs over the top-left corner. The
  // last pixel, (59, 49), is about 73 pixels away, so it must stay 200.
  BlackoutDisk(corner.data(), w, h, 2, 3, 40);
  EXPECT_EQ(corner[0], 0);
  EXPECT_EQ(corner[3 * (h * w - 1)], 200);
}

TEST(ComposeLayerImages, EqualCirclesCopyTheSurfaceDiskOnly) {
  const int w = 41, h = 37;
  const Image proms = RandomImage(w, h, 6), surface = RandomImage(w, h, 7);
  const Image promsBefore = proms, surfaceBefore = surface;
  // Filled with 0 so that any pixel the function fails to write shows up.
  Image composite(proms.size(), 0);
  const DiskCircle disk{20, 18, 12};
  ComposeLayerImages(proms.data(), surface.data(), composite.data(), w, h, disk, disk);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        size_t i = 3 * (y * w + x) + c;
        // The test is strict: a pixel at exactly 12 pixels, such as (32, 18), keeps the proms
        // value.
        bool strictlyInside = (x - 20) * (x - 20) + (y - 18) * (y - 18) < 144;
        ASSERT_EQ(composite[i], strictlyInside ? surface[i] : proms[i]) << x << "," << y;
      }
  EXPECT_EQ(proms, promsBefore);
  EXPECT_EQ(surface, surfaceBefore);
}

// Each of the five proms disks is paired with each of the four surface disks, including disks
// partly off the image, one larger than the image and one of radius 0. Every pair is checked
// against reference::Compose.
TEST(ComposeLayerImages, ShiftedCirclesMatchThePlainLoop) {
  const int w = 83, h = 59;
  const Image proms = RandomImage(w, h, 8), surface = RandomImage(w, h, 9);
  const DiskCircle promsDisks[] = {{40, 30, 20}, {5, 5, 30}, {80, 50, 25}, {40, 30, 100}, {-10, 70, 15}};
  const DiskCircle surfaceDisks[] = {{40, 30, 9}, {60, 20, 20}, {10, 50, 0}, {0, 0, 3}};
  for (const DiskCircle& p : promsDisks)
    for (const DiskCircle& s : surfaceDisks) {
      // fast starts at 1 so that unwritten bytes show up; expected starts empty for
      // reference::Compose to fill.
      Image fast(proms.size(), 1), expected;
      ComposeLayerImages(proms.data(), surface.data(), fast.data(), w, h, p, s);
      reference::Compose(proms, surface, expected, w, h, p, s);
      ASSERT_EQ(fast, expected) << p.x << "," << p.y << "," << p.radius << " / " << s.x << "," << s.y;
    }
}
