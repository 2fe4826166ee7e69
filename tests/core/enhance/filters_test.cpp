/*
 * Checks the 3 × 3 and 5 × 5 sharpen filters, SharpenWithPreset and Median3x3. It compares them
 * with the reference loops on random images, at each level ForEachVectorLevel provides, and with
 * worked cases for clamping, divisor 0, kernel orientation and strength 0. The helpers build
 * zeroed or random presets, dispatch on kernel size and mark the border that the filters leave as
 * it was.
 */
#include "core/enhance/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/enhance/enhance_reference.h"

namespace {

using Image = std::vector<uint8_t>;

// Value-initialised, so all 25 cells start at zero whatever the dimension.
SharpenPreset Preset(int n, float divisor) {
  SharpenPreset preset{};
  preset.dimension = n;
  preset.divisor = divisor;
  return preset;
}

// Most weights are multiples of 1/8 in −3 to 5. All 25 cells are filled even for n = 3, so cells
// outside the kernel hold noise that must be ignored. The divisor is 0 about one time in ten;
// otherwise it lies in 0.5 to 8.5.
SharpenPreset RandomPreset(std::mt19937& random, int n) {
  std::uniform_real_distribution<float> value(-3.0f, 5.0f);
  SharpenPreset preset = Preset(n, 0);
  for (auto& row : preset.values)
    for (float& v : row) v = std::round(value(random) * 8) / 8;
  // A few random values with long fractions, zero cells (of both signs), and
  // an occasional divisor of 0.
  preset.values[1][1] = value(random);
  preset.values[0][std::uniform_int_distribution<int>(0, n - 1)(random)] = 0.0f;
  preset.values[n - 1][std::uniform_int_distribution<int>(0, n - 1)(random)] = -0.0f;
  preset.divisor = std::uniform_int_distribution<int>(0, 9)(random) == 0 ? 0.0f : value(random) + 3.5f;
  return preset;
}

// Any n other than 3 selects the 5 × 5 filter.
void Sharpen(int n, const Image& source, Image& destination, int w, int h,
             const SharpenPreset& preset, float strength) {
  if (n == 3)
    Sharpen3x3(source.data(), destination.data(), w, h, preset, strength);
  else
    Sharpen5x5(source.data(), destination.data(), w, h, preset, strength);
}

// For w 23 and r 2, columns 0–1 and 21–22 are border.
bool IsBorder(int x, int y, int w, int h, int r) {
  return x < r || y < r || x >= w - r || y >= h - r;
}

}  // namespace

TEST(Sharpen, MatchesThePlainLoopOnRandomImages) {
  ForEachVectorLevel([](const char* level) {
    std::mt19937 random(7);
    struct Size { int w, h; };
    const Size sizes[] = {{5, 5}, {6, 9}, {17, 3}, {64, 48}, {333, 211}, {700, 400}};
    for (int n : {3, 5})
      for (const Size& size : sizes)
        for (int round = 0; round < 3; ++round) {
          SharpenPreset preset = RandomPreset(random, n);
          float strength = round == 0 ? 1.0f : std::uniform_real_distribution<float>(0, 2)(random);
          if (round == 2 && size.w == 64) strength = 0.0f;
          Image source = RandomImage(size.w, size.h, random());
          // The destination starts with random bytes, and the expected image starts with the same
          // bytes, so untouched border bytes are checked too.
          Image fast = RandomImage(size.w, size.h, random());
          Image expected = fast;
          Sharpen(n, source, fast, size.w, size.h, preset, strength);
          reference::Sharpen(source, expected, size.w, size.h, preset, strength, n);
          ASSERT_EQ(fast, expected) << level << " " << n << "x" << n << " on " << size.w << "x"
                                    << size.h;
        }
  });
}

TEST(Sharpen, WholeNumberKernelsMatchThePlainLoop) {
  // Small whole-number kernels are summed in integers; they must give the
  // bytes of the float loop, up to the largest kernel that qualifies
  // (magnitudes adding up to 128) and just beyond it.
  ForEachVectorLevel([](const char* level) {
    std::mt19937 random(17);
    for (int n : {3, 5})
      for (int round = 0; round < 12; ++round) {
        SharpenPreset preset = Preset(n, 1.0f);
        std::uniform_int_distribution<int> weight(-2, 3);
        for (auto& row : preset.values)
          for (float& v : row) v = static_cast<float>(weight(random));
        float strength = 1.0f;
        switch (round % 6) {
          case 1: preset.values[n / 2][n / 2] = 60.0f; strength = 2.0f; break;  // up to 128
          case 2: strength = 0.5f; break;
          case 3: preset.values[0][0] = 128.0f; break;  // beyond 128 in all
          case 4: {  // exactly 128: one cell takes what the others leave
            float others = 0;
            for (int y = 0; y < n; ++y)
              for (int x = 0; x < n; ++x)
                if (x || y) others += std::fabs(preset.values[y][x]);
            // Sets cell (0, 0) to a negative weight so that the magnitudes add up to exactly 128
            // while the other cells stay at −2 to 3.
            preset.values[0][0] = -(128.0f - others);
            break;
          }
          case 5: preset.divisor = std::uniform_int_distribution<int>(0, 1)(random) ? 0.0f : 7.0f; break;
        }
        // Round 5 keeps its divisor of 0 or 7; the other rounds get a random divisor.
        if (round % 6 != 5) preset.divisor = std::uniform_real_distribution<float>(0.5f, 12.0f)(random);
        // Widths 173 to 184 vary the row length from round to round.
        const int w = 173 + round, h = 29;
        Image source = RandomImage(w, h, random()), fast = RandomImage(w, h, random());
        Image expected = fast;
        Sharpen(n, source, fast, w, h, preset, strength);
        reference::Sharpen(source, expected, w, h, preset, strength, n);
        ASSERT_EQ(fast, expected) << level << " " << n << "x" << n << " round " << round;
      }
  });
}

TEST(Sharpen, IdentityKernelCopiesTheInteriorAndLeavesTheBorder) {
  const int w = 23, h = 19;
  Image source = RandomImage(w, h, 1);
  for (int n : {3, 5}) {
    const int r = (n - 1) / 2;
    SharpenPreset preset = Preset(n, 1.0f);
    preset.values[r][r] = 1.0f;
    // Filled with 77 so the border, which must not be written, can be recognised.
    Image destination(source.size(), 77);
    ASSERT_TRUE(SharpenWithPreset(source.data(), destination.data(), w, h, preset, 1.0f));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          size_t i = 3 * (y * w + x) + c;
          ASSERT_EQ(destination[i], IsBorder(x, y, w, h, r) ? 77 : source[i]) << x << "," << y;
        }
  }
}

TEST(Sharpen, KernelIsACorrelationOverItsOwnCellsOnly) {
  // Cell (0, 0) weighs the pixel up and to the left; cells beyond 3 × 3 do
  // not count for a 3 × 3 preset.
  const int w = 9, h = 7;
  Image source = RandomImage(w, h, 2);
  SharpenPreset preset = Preset(3, 1.0f);
  preset.values[0][0] = 1.0f;
  // Both far weights lie outside the 3 × 3 cells, so they must have no effect.
  preset.values[4][4] = 100.0f;
  preset.values[0][3] = -100.0f;
  Image destination = source;
  Sharpen3x3(source.data(), destination.data(), w, h, preset, 1.0f);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(destination[3 * (y * w + x) + c], source[3 * ((y - 1) * w + x - 1) + c]);
}

TEST(Sharpen, ClampsAndDivisorZero) {
  struct Case { float centre; float divisor; uint8_t pixel; uint8_t expected; };
  // On a uniform image only the centre weight is nonzero, so the sum is centre × pixel: for
  // example 3 × 100 / 2 = 150.
  const Case cases[] = {
      {-1.0f, 1.0f, 100, 0},    // negative sum
      {3.0f, 1.0f, 100, 255},   // above 255
      {3.0f, 2.0f, 100, 150},   // divisor
      {1.0f, 3.0f, 100, 33},    // 33.33 truncated
      {1.0f, 0.0f, 100, 255},   // +inf
      {-1.0f, 0.0f, 100, 0},    // -inf
      {1.0f, 0.0f, 0, 0},       // 0 / 0
  };
  for (const Case& c : cases) {
    SharpenPreset preset = Preset(3, c.divisor);
    preset.values[1][1] = c.centre;
    Image source(3 * 5 * 5, c.pixel), destination(3 * 5 * 5, 9);
    Sharpen3x3(source.data(), destination.data(), 5, 5, preset, 1.0f);
    // In a 5 × 5 image with a 3 × 3 kernel, pixel (2, 2) is interior, while pixel 0 is a corner
    // that must keep 9.
    EXPECT_EQ(destination[3 * (2 * 5 + 2)], c.expected) << c.centre << " / " << c.divisor;
    EXPECT_EQ(destination[0], 9);
  }
}

TEST(Sharpen, StrengthZeroBlackensTheInteriorOnly) {
  const int w = 12, h = 10;
  Image source = RandomImage(w, h, 3, 200);
  for (int n : {3, 5}) {
    SharpenPreset preset = Preset(n, 1.0f);
    for (auto& row : preset.values)
      for (float& v : row) v = 1.0f;
    Image destination = source;
    // An all-ones kernel at strength 0 sums to 0 in the interior, while the border keeps the
    // copied source.
    Sharpen(n, source, destination, w, h, preset, 0.0f);
    const int r = (n - 1) / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          size_t i = 3 * (y * w + x) + c;
          ASSERT_EQ(destination[i], IsBorder(x, y, w, h, r) ? source[i] : 0);
        }
  }
}

TEST(Filters, NarrowImagesAreUnchanged) {
  struct Size { int w, h; int n; };
  // Each size is narrower or shorter than its kernel, so no pixel is interior.
  const Size sizes[] = {{2, 10, 3}, {10, 2, 3}, {4, 10, 5}, {10, 4, 5}, {2, 2, 5}};
  SharpenPreset preset = Preset(5, 1.0f);
  preset.dimension = 5;
  preset.values[0][0] = 7.0f;
  for (const Size& s : sizes) {
    Image source = RandomImage(s.w, s.h, 4), destination = RandomImage(s.w, s.h, 5);
    Image before = destination;
    preset.dimension = s.n;
    SharpenWithPreset(source.data(), destination.data(), s.w, s.h, preset, 1.0f);
    EXPECT_EQ(destination, before) << s.w << "x" << s.h;
    if (s.n == 3) {
      Image scratch(source.size());
      // Only 2-pixel dimensions reach the median, which has no interior there.
      Median3x3(destination.data(), s.w, s.h, scratch.data());
      EXPECT_EQ(destination, before) << "median " << s.w << "x" << s.h;
    }
  }
}

TEST(SharpenWithPreset, OtherDimensionsAreSkipped) {
  Image source = RandomImage(8, 8, 6), destination(source.size(), 1);
  // Only dimensions 3 and 5 are accepted; the destination must stay all 1.
  for (int dimension : {0, 1, 4, 7}) {
    SharpenPreset preset = Preset(dimension, 1.0f);
    EXPECT_FALSE(SharpenWithPreset(source.data(), destination.data(), 8, 8, preset, 1.0f));
    EXPECT_EQ(destination, Image(source.size(), 1));
  }
}

TEST(Median3x3, RemovesASpikeButNotOnTheBorder) {
  const int w = 7, h = 6;
  Image image(3 * w * h, 0);
  // The green spike at (3, 2) has eight zero neighbours, so its median is 0. The spikes at (4, 0)
  // and (6, 3) sit on the border and stay.
  image[3 * (2 * w + 3) + 1] = 255;  // interior spike, green
  image[3 * (0 * w + 4)] = 200;      // border spike, red
  image[3 * (3 * w + 6) + 2] = 90;   // border spike, blue
  // Filled with 5 so a border byte taken from scratch would show.
  Image scratch(image.size(), 5);
  Median3x3(image.data(), w, h, scratch.data());
  Image expected(3 * w * h, 0);
  expected[3 * (0 * w + 4)] = 200;
  expected[3 * (3 * w + 6) + 2] = 90;
  EXPECT_EQ(image, expected);
}

TEST(Median3x3, MatchesThePlainLoopOnRandomImages) {
  struct Size { int w, h, maxValue; };
  // A small maxValue yields many equal values, testing ties in the median.
  const Size sizes[] = {{3, 3, 255}, {4, 7, 3}, {31, 17, 255}, {100, 80, 2}, {801, 333, 255},
                        {640, 480, 7}};
  unsigned seed = 11;
  for (const Size& s : sizes) {
    Image image = RandomImage(s.w, s.h, ++seed, s.maxValue);
    Image expected = image, scratch(image.size()), referenceScratch;
    Median3x3(image.data(), s.w, s.h, scratch.data());
    reference::Median3x3(expected, s.w, s.h, referenceScratch);
    ASSERT_EQ(image, expected) << s.w << "x" << s.h;
  }
}
