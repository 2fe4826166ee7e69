/*
 * Checks that each kernel set returned by KernelAt gives exactly the same integers as
 * DefaultKernels, or as a plain sum written out in the test. Inputs come from Bytes, a seeded
 * generator, so every run sees the same data. Sizes, lengths, offsets and strides are chosen to
 * fall on both sides of block and vector lengths and at unaligned addresses. Many kernels add into
 * their outputs, so outputs start at set values such as 70000 or 65000, and the expected results
 * include them. Grey contrast is also checked against ContrastScore, and the bicubic table against
 * Keys' cubic itself.
 */
#include "core/stacking/stacking_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/stacking/frame_quality.h"

namespace {

// Returns n bytes from a linear congruential state. Each byte is the state's top byte folded into
// spread values centred on 120, plus a ramp of (k % 7) * 3. With spread 60 the bytes stay within
// 90 to 167. With spread 255 the value runs from -7 to 265 and wraps into a byte.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed, int spread) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed;
  for (size_t k = 0; k < n; ++k) {
    // Unsigned 32-bit arithmetic wraps modulo 2^32, so the same seed gives the same bytes on every
    // platform.
    s = s * 1664525u + 1013904223u;
    v[k] = uint8_t(120 + int(s >> 24) % spread - spread / 2 + int(k % 7) * 3);
  }
  return v;
}

}  // namespace

TEST(StackingKernels, EveryCompiledSetGivesTheSameIntegers) {
  ASSERT_GE(KernelCount(), 1);
  const StackingKernels& reference = DefaultKernels();
  // Both sizes are odd, so no row is a whole number of power-of-two vectors.
  const int W = 173, H = 91;
  const std::vector<uint8_t> frame = Bytes(size_t(W) * H, 1, 60);
  const std::vector<uint8_t> samples = Bytes(size_t(W) * 2 + 32, 2, 250);
  ImageRegion region;
  region.x = 30;
  region.y = 20;
  region.width = 107;
  region.height = 53;
  std::vector<uint8_t> mask;
  // The mask is the frame's block at (28, 23) with the lowest bit flipped along its diagonal, so
  // the best match there has a small nonzero SAD rather than zero.
  for (int y = 0; y < region.height; ++y)
    for (int x = 0; x < region.width; ++x) mask.push_back(uint8_t(frame[size_t(y + 23) * W + x + 28] ^ (x == y)));
  const SearchWindow window = SearchWindowFor(region, W, H);
  // The scratch size is divided by four into 32-bit words, plus one word to cover any remainder.
  std::vector<uint32_t> scratch(SearchGreyScratchSize(region.width, region.height, window) / 4 + 1);
  const AlignMatch expected = reference.searchGrey(frame.data(), W, 0, 0, mask.data(), region.width, region.height,
                                                   window, region.x, region.y, scratch.data());
  // 30 - 2 = 28 and 20 + 3 = 23: the search must land on the corner the mask was cut from.
  EXPECT_EQ(region.x - expected.x, 2);
  EXPECT_EQ(region.y - expected.y, -3);
  for (int i = 0; i < KernelCount(); ++i) {
    const StackingKernels& k = KernelAt(i);
    AlignMatch m = k.searchGrey(frame.data(), W, 0, 0, mask.data(), region.width, region.height, window, region.x,
                                region.y, scratch.data());
    EXPECT_EQ(m.x, expected.x) << k.name;
    EXPECT_EQ(m.y, expected.y) << k.name;
    EXPECT_EQ(m.sad, expected.sad) << k.name;
    // Thresholds -1 and 255 lie at and beyond the ends of the byte range; each kernel set is
    // compared with the reference here, not with ContrastScore.
    for (int threshold : {-1, 0, 10, 50, 255}) {
      EXPECT_EQ(k.contrastGrey(frame.data(), W, W, H, threshold), reference.contrastGrey(frame.data(), W, W, H, threshold))
          << k.name << " threshold " << threshold;
      // 16 x 6 RGB samples read 288 bytes, within the 378 bytes of samples.
      EXPECT_EQ(k.contrastRgb(samples.data(), 16, 6, threshold), reference.contrastRgb(samples.data(), 16, 6, threshold))
          << k.name << " threshold " << threshold;
    }
    // Starting above 65535 means any total kept in 16 bits would differ.
    std::vector<uint32_t> a(W, 70000), b(W, 70000);
    for (int count = 1; count <= 8; ++count) {
      // Unaligned start offsets; the largest, 16, plus 173 bytes reaches byte 189 of 378.
      const uint8_t* sources[8] = {samples.data() + 1, samples.data() + 3, samples.data() + 10, samples.data() + 2,
                                   samples.data() + 5, samples.data() + 0, samples.data() + 7, samples.data() + 16};
      // a is never reset, so both totals grow over all eight rounds and are compared once at the
      // end.
      k.accumulate8(a.data(), sources, count, W);
      k.accumulate16(a.data(), sources, count, W / 2);
      for (int s = 0; s < count; ++s) {
        for (int c = 0; c < W; ++c) b[c] += sources[s][c];
        // Each 16-bit word is read low byte first from the byte pair.
        for (int c = 0; c < W / 2; ++c) b[c] += uint32_t(sources[s][2 * c]) | uint32_t(sources[s][2 * c + 1]) << 8;
      }
    }
    EXPECT_EQ(a, b) << k.name;
  }
}

TEST(StackingKernels, GreyContrastMatchesThePixelByPixelScoreOnEverySize) {
  // From the smallest 3 x 3 up, with widths on both sides of 16.
  const int sizes[][2] = {{3, 3}, {4, 3}, {3, 4}, {5, 7}, {17, 3}, {64, 33}, {200, 200}};
  for (const auto& size : sizes) {
    const int w = size[0], h = size[1];
    const std::vector<uint8_t> grey = Bytes(size_t(w) * h, uint32_t(w * 31 + h), 255);
    std::vector<uint8_t> rgb;
    // With red, green and blue all equal, ContrastScore on the RGB copy gives the grey reference.
    for (uint8_t v : grey) rgb.insert(rgb.end(), {v, v, v});
    // the same block inside a wider plane whose other bytes differ
    const size_t stride = size_t(w) + 13;
    std::vector<uint8_t> wide = Bytes(stride * h, 99, 255);
    // Only the first w bytes of each row are copied; the 13 bytes after them stay random, so a
    // kernel that read past the width would give a different score.
    for (int y = 0; y < h; ++y) std::copy_n(&grey[size_t(y) * w], w, &wide[size_t(y) * stride]);
    for (int threshold : {-1, 0, 40, 200}) {
      const uint64_t expected = ContrastScore(rgb.data(), w, h, threshold);
      for (int i = 0; i < KernelCount(); ++i) {
        EXPECT_EQ(KernelAt(i).contrastGrey(grey.data(), size_t(w), w, h, threshold), expected)
            << KernelAt(i).name << " " << w << "x" << h << " threshold " << threshold;
        EXPECT_EQ(KernelAt(i).contrastGrey(wide.data(), stride, w, h, threshold), expected)
            << KernelAt(i).name << " " << w << "x" << h << " threshold " << threshold << " in a wider plane";
      }
    }
  }
}

TEST(StackingKernels, AverageImageDividesExactlyAtTheHardCases) {
  const uint32_t divisors[] = {0, 1, 2, 3, 7, 10, 100, 641, 1000, 6700417, 65535, 65537, 0x7FFFFFFFu, 0x80000001u,
                               0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint32_t d : divisors) {
    // Sums just below, at and just above the divisor, plus both ends of the 32-bit range.
    std::vector<uint32_t> sums = {0, 1, d - 1, d, d + 1, 0xFFFFFFFFu, 0xFFFFFFFEu, 255u * 1000u, 65535u * 65537u};
    // k * d and k * d - 1 lie on either side of a quotient step; the last k gives the largest
    // multiple of d that fits in 32 bits. For d = 0, k is 1 and the product is 0, so nothing is
    // added.
    for (uint64_t k : {1ull, 2ull, 255ull, 65535ull, d ? 0xFFFFFFFFull / d : 1ull}) {
      if (k * d <= 0xFFFFFFFFull && k * d > 0) sums.push_back(uint32_t(k * d)), sums.push_back(uint32_t(k * d - 1));
    }
    sums.resize(37, 123456789u);  // two whole blocks of sixteen and a tail
    for (int shift : {0, 8}) {
      std::vector<uint8_t> expected;
      // The quotient is taken only when d > 1; otherwise n passes unchanged. It is then shifted
      // and cut to its low byte, three times per sum. For d = 3, n = 10, shift 0 this gives 3, 3,
      // 3. For d = 1, n = 0xFFFFFFFF, shift 8 it gives 0xFFFFFF, stored as 0xFF.
      for (uint32_t n : sums) expected.insert(expected.end(), 3, uint8_t((d > 1 ? n / d : n) >> shift));
      for (int i = 0; i < KernelCount(); ++i) {
        // Filling with 0xAA makes any byte the kernel leaves unwritten show up in the comparison.
        std::vector<uint8_t> out(sums.size() * 3, 0xAA);
        KernelAt(i).averageRgb(sums.data(), sums.size(), d, shift, out.data());
        EXPECT_EQ(out, expected) << KernelAt(i).name << " divisor " << d << " shift " << shift;
      }
    }
  }
}

TEST(StackingKernels, AlignmentPointLoopsGiveThePlainResultsAtEveryLevel) {
  const StackingKernels& plain = DefaultKernels();
  const int W = 203, H = 97;
  const std::vector<uint8_t> frame = Bytes(size_t(W) * H + 64, 5, 255);
  const std::vector<uint8_t> ref = Bytes(size_t(W) * H + 64, 6, 200);
  for (int i = 0; i < KernelCount(); ++i) {
    const StackingKernels& k = KernelAt(i);
    // SAD tables of blocks and of runs of cells, every size and a few spans
    for (int size = 8; size <= 64; size += 8)
      for (int span : {1, 3, 13}) {
        // A span s gives an s x s table of sums.
        std::vector<uint32_t> a(size_t(span) * span), b(a.size());
        plain.pointSad(frame.data() + 3 * W + 2, W, ref.data() + 7, W, size, span, a.data());
        k.pointSad(frame.data() + 3 * W + 2, W, ref.data() + 7, W, size, span, b.data());
        EXPECT_EQ(a, b) << k.name << " point " << size << " span " << span;
      }
    for (int cells = 1; cells <= 11; ++cells)
      for (int span : {1, 3, 5, 7, 9}) {
        // One span x span table per 8 x 8 cell, laid one after another.
        std::vector<uint32_t> a(size_t(cells) * span * span), b(a.size());
        plain.cellSad(frame.data() + 5 * W + 1, W, ref.data() + 2 * W + 3, W, cells, span, a.data());
        k.cellSad(frame.data() + 5 * W + 1, W, ref.data() + 2 * W + 3, W, cells, span, b.data());
        EXPECT_EQ(a, b) << k.name << " cells " << cells << " span " << span;
        // a cell's table is the plain point table of its 8x8 block
        std::vector<uint32_t> point(size_t(span) * span);
        // The last cell starts 8 * (cells - 1) columns to the right in both planes.
        plain.pointSad(frame.data() + 5 * W + 1 + 8 * (cells - 1), W, ref.data() + 2 * W + 3 + 8 * (cells - 1), W, 8,
                       span, point.data());
        EXPECT_TRUE(std::equal(point.begin(), point.end(), b.begin() + long(cells - 1) * span * span)) << k.name;
      }
    // summed tables and the first smallest sum, ties included
    for (int entries : {1, 7, 8, 25, 169}) {
      std::vector<uint32_t> t0(static_cast<size_t>(entries)), t1(t0.size()), t2(t0.size());
      for (int e = 0; e < entries; ++e) {
        // t1 repeats every three entries and t2 is constant, so equal sums occur.
        t0[size_t(e)] = uint32_t(1000 + (e * 37) % 11), t1[size_t(e)] = uint32_t(50 - e % 3), t2[size_t(e)] = 7;
      }
      const uint32_t* tables[3] = {t0.data(), t1.data(), t2.data()};
      for (int count = 1; count <= 3; ++count) {
        std::vector<uint32_t> a(t0.size()), b(t0.size());
        // For each count from 1 to 3, both the returned value and the written table must match the
        // plain set.
        EXPECT_EQ(k.sumTables(tables, count, entries, b.data()), plain.sumTables(tables, count, entries, a.data()))
            << k.name << " entries " << entries;
        EXPECT_EQ(a, b) << k.name;
      }
    }
  }
}

TEST(StackingKernels, BytesAddToWordSumsAtEveryLength) {
  const std::vector<uint8_t> bytes = Bytes(300, 11, 255);
  // Lengths 31, 32 and 33 straddle 32, and 0 writes nothing.
  for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(95), size_t(173)})
    for (int i = 0; i < KernelCount(); ++i) {
      // the sums around the run stay as they are
      std::vector<uint16_t> sums(n + 8, 65000);
      const uint8_t* source = bytes.data() + 3;
      // A single source, starting 3 bytes into the buffer.
      KernelAt(i).partial8(sums.data() + 4, &source, 1, n);
      for (size_t k = 0; k < sums.size(); ++k) {
        const bool in = k >= 4 && k < 4 + n;
        // 65000 plus at most 255 is 65255, which still fits in 16 bits.
        EXPECT_EQ(sums[k], in ? uint16_t(65000 + bytes[3 + k - 4]) : uint16_t(65000)) << KernelAt(i).name << " n " << n;
      }
    }
}

// The squared steps of a block (the areas' sharpness), against their
// definition: widths either side of a vector's 16 pixels, rows odd and
// even, the longest row, and the largest steps (0 beside 255).
TEST(StackingKernels, StepSquaresFollowTheirDefinitionAtEveryLevel) {
  struct Case {
    int width, rows;
    bool extreme;
  } cases[] = {{1, 1, false}, {15, 2, false}, {16, 3, false}, {17, 4, false}, {64, 63, false},
               {64, 64, true}, {65536, 2, true}, {4096, 320, true}};
  for (const Case& c : cases) {
    const size_t stride = size_t(c.width) + 5;
    // One row more than is summed, and five spare columns, so the right and lower neighbours of
    // every counted pixel exist.
    std::vector<uint8_t> block = Bytes(stride * size_t(c.rows + 1), uint32_t(c.width), 255);
    if (c.extreme)
      for (size_t k = 0; k < block.size(); ++k) block[k] = ((k + k / stride) % 2) ? 255 : 0;
    uint64_t expected[2] = {0, 0};
    for (int y = 0; y < c.rows; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t* p = &block[size_t(y) * stride + size_t(x)];
        const int64_t a = int64_t(p[1]) - p[0], b = int64_t(p[stride]) - p[0];
        // Even rows go into sums[0], odd rows into sums[1].
        expected[y % 2] += uint64_t(a * a + b * b);
      }
    for (int i = 0; i < KernelCount(); ++i) {
      uint64_t sums[2] = {7, 9};  // added to
      KernelAt(i).stepSquares(block.data(), stride, c.width, c.rows, sums);
      EXPECT_EQ(sums[0], expected[0] + 7) << KernelAt(i).name << " width " << c.width << " rows " << c.rows;
      EXPECT_EQ(sums[1], expected[1] + 9) << KernelAt(i).name << " width " << c.width << " rows " << c.rows;
    }
  }
}

TEST(StackingKernels, RowKnotsFollowTheirDefinitionAtEveryLevel) {
  // field values up to the 16-bit limits, where the products wrap
  const int n = 75;
  std::vector<int16_t> v[4];
  for (int t = 0; t < 4; ++t)
    for (int q = 0; q < n; ++q) v[t].push_back(int16_t((q * 7919 + t * 104729) % 65536 - 32768));
  // Extreme pairs at knots 3 and 4 make the weighted sums wrap.
  v[0][3] = 32767, v[1][3] = 32767, v[2][4] = -32768, v[3][4] = -32768;
  // a takes 0, 3 and 6, with c = 8 - a, so the weights always add to 8.
  for (int a = 0; a <= 8; a += 3) {
    const int c = 8 - a;
    for (int i = 0; i < KernelCount(); ++i) {
      std::vector<int32_t> kx(n, -1), ky(n, -1);
      int32_t bounds[4];
      // Knots are written only from 2 to n - 3; the entries outside keep -1.
      KernelAt(i).rowKnots(v[0].data(), v[1].data(), v[2].data(), v[3].data(), a, c, -192, 4480, 512, 2, n - 3,
                           kx.data(), ky.data(), bounds);
      int32_t low[2] = {INT32_MAX, INT32_MAX}, high[2] = {INT32_MIN, INT32_MIN};
      for (int q = 0; q < n; ++q) {
        if (q < 2 || q > n - 3) {
          EXPECT_EQ(kx[size_t(q)], -1) << KernelAt(i).name;
          continue;
        }
        // Example: at knot 3, 32767 * 8 = 262136 wraps to -8 in 16 bits, and -8 >> 3 is -1, so x =
        // -192 + 1536 - 1 = 1343. At knot 4, -32768 * 8 wraps to 0, so y = 4480.
        const int16_t sx = int16_t(v[0][size_t(q)] * a + v[1][size_t(q)] * c);
        const int16_t sy = int16_t(v[2][size_t(q)] * a + v[3][size_t(q)] * c);
        const int32_t x = -192 + 512 * q + (sx >> 3), y = 4480 + (sy >> 3);
        // ASSERT stops the test at the first wrong knot rather than reporting all 71.
        ASSERT_EQ(kx[size_t(q)], x) << KernelAt(i).name << " knot " << q << " a " << a;
        ASSERT_EQ(ky[size_t(q)], y) << KernelAt(i).name << " knot " << q << " a " << a;
        low[0] = std::min(low[0], x), high[0] = std::max(high[0], x);
        low[1] = std::min(low[1], y), high[1] = std::max(high[1], y);
      }
      // bounds holds the lowest x, highest x, lowest y and highest y over the knots written.
      EXPECT_EQ(bounds[0], low[0]);
      EXPECT_EQ(bounds[1], high[0]);
      EXPECT_EQ(bounds[2], low[1]);
      EXPECT_EQ(bounds[3], high[1]);
    }
  }
}

TEST(StackingKernels, WarpsGiveThePlainResultsAtEveryLevel) {
  const int W = 96, H = 40;
  const std::vector<uint8_t> plane8 = Bytes(size_t(W) * H + 16, 9, 255);
  const std::vector<uint8_t> plane16 = Bytes(size_t(W) * H * 2 + 16, 10, 255);
  // knots 8 pixels apart: whole-pixel runs, gentle bends, and bends that
  // cross pixel and row boundaries within a segment
  struct Run {
    int x0, y0;          // 1/64 pixel at the first knot
    int stepX, stepY;    // per knot, beyond 8 pixels (x)
    int knots;           // 9: 64 pixels
  } runs[] = {{64 * 3, 64 * 10, 0, 0, 9},          {64 * 3 + 17, 64 * 10 + 40, 5, -3, 9},
              {64 * 2 + 63, 64 * 20 + 63, 70, 30, 9}, {200, 1300, -40, 90, 9},
              {64 * 5, 64 * 30, 64, -64, 9},
              // 64-pixel blocks over two rows and three, and one that ends
              // at the plane's last sample
              {64 * 4 + 5, 64 * 10 + 50, 3, 3, 9},   {64 * 1 + 33, 64 * 12 + 20, -2, 1, 17},
              {64 * 30, 64 * 37 + 10, 0, 0, 9}};
  for (const Run& r : runs) {
    std::vector<int32_t> kx(size_t(r.knots)), ky(size_t(r.knots));
    for (int q = 0; q < r.knots; ++q) {
      // The added (q % 3) * 11 and (q % 2) * 9 make the spacing uneven from one segment to the
      // next.
      kx[size_t(q)] = r.x0 + q * (8 * 64 + r.stepX) + (q % 3) * 11;
      ky[size_t(q)] = r.y0 + q * r.stepY + (q % 2) * 9;
    }
    // Each knot segment covers 8 outputs, so the last length uses every knot.
    for (size_t n : {size_t(8), size_t(13), size_t(64), size_t(8 * (r.knots - 1))}) {
      // The warps add into outputs starting at 1000 and 70000, the latter above 16 bits.
      std::vector<uint16_t> a8(n, 1000);
      std::vector<uint32_t> a16(n, 70000);
      DefaultKernels().warp8(a8.data(), n, plane8.data(), W, kx.data(), ky.data());
      // The 16-bit plane's stride is given in bytes, two per sample.
      DefaultKernels().warp16(a16.data(), n, plane16.data(), 2 * W, kx.data(), ky.data());
      for (int i = 0; i < KernelCount(); ++i) {
        const StackingKernels& k = KernelAt(i);
        std::vector<uint16_t> c8(n, 1000);
        std::vector<uint32_t> c16(n, 70000);
        k.warp8(c8.data(), n, plane8.data(), W, kx.data(), ky.data());
        k.warp16(c16.data(), n, plane16.data(), 2 * W, kx.data(), ky.data());
        EXPECT_EQ(c8, a8) << k.name << " run at " << r.x0 << " n " << n;
        EXPECT_EQ(c16, a16) << k.name << " run at " << r.x0 << " n " << n;
      }
    }
  }
  // a 64-pixel block stretched over 128 columns, the most one block takes
  // at once, and a little more
  for (int stretch : {508, 512, 525}) {
    const int wide = 160;
    const std::vector<uint8_t> plane = Bytes(size_t(wide) * 8 + 16, 12, 255);
    std::vector<int32_t> kx(9), ky(9, 64 * 3 + 5);
    // At stretch 512 each knot step is 1024 sixty-fourths, so 16 columns per 8 outputs and 128
    // columns for all 64; 508 and 525 fall just under and just over that.
    for (int q = 0; q < 9; ++q) kx[size_t(q)] = 64 * 2 + q * (8 * 64 + stretch);
    std::vector<uint16_t> a(64, 7);
    DefaultKernels().warp8(a.data(), 64, plane.data(), wide, kx.data(), ky.data());
    for (int i = 0; i < KernelCount(); ++i) {
      std::vector<uint16_t> b(64, 7);
      KernelAt(i).warp8(b.data(), 64, plane.data(), wide, kx.data(), ky.data());
      EXPECT_EQ(b, a) << KernelAt(i).name << " stretch " << stretch;
    }
  }
  // at whole pixels the warp adds the samples themselves
  std::vector<int32_t> kx = {64 * 4, 64 * 12, 64 * 20}, ky = {64 * 7, 64 * 7, 64 * 7};
  std::vector<uint16_t> sums(16, 0);
  for (int i = 0; i < KernelCount(); ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    KernelAt(i).warp8(sums.data(), 16, plane8.data(), W, kx.data(), ky.data());
    for (int x = 0; x < 16; ++x) EXPECT_EQ(sums[size_t(x)], plane8[size_t(7 * W + 4 + x)]) << KernelAt(i).name;
  }
}

// The warp's weights are Keys' cubic (a = -0.75) at each 64th of a pixel,
// in 256ths that add up to 256 (three rounded, the second sample's taking
// the rest, within 1.5): a sample at a whole pixel is itself, and a
// half-pixel one takes a little from the samples beyond its neighbours.
TEST(StackingKernels, BicubicWeightsAreKeysCubicIn256ths) {
  // Keys' cubic with a = -0.75, taken piecewise on |x| < 1, |x| < 2, and zero beyond.
  auto keys = [](double x) {
    const double a = -0.75;
    x = std::fabs(x);
    return x < 1 ? ((a + 2) * x - (a + 3)) * x * x + 1 : x < 2 ? ((a * x - 5 * a) * x + 8 * a) * x - 4 * a : 0.0;
  };
  const BicubicTable& t = Bicubic();
  for (int f = 0; f < 64; ++f) {
    int sum = 0;
    for (int i = 0; i < 4; ++i) {
      sum += t.w[f][i];
      // Tap i lies at distance f / 64 + 1 - i, so the four taps are the samples at -1, 0, +1 and
      // +2.
      EXPECT_NEAR(t.w[f][i], 256 * keys(f / 64.0 + 1 - i), 1.5) << "phase " << f << " weight " << i;
    }
    EXPECT_EQ(sum, 256) << "phase " << f;
  }
  EXPECT_EQ(std::vector<int>(t.w[0], t.w[0] + 4), (std::vector<int>{0, 256, 0, 0}));
  // At f = 32 the taps sit at 1.5, 0.5, 0.5 and 1.5. keys(0.5) = 0.59375 gives 152 and keys(1.5) =
  // -0.09375 gives -24, summing to 256.
  EXPECT_EQ(std::vector<int>(t.w[32], t.w[32] + 4), (std::vector<int>{-24, 152, 152, -24}));
}
