#include "core/stacking/alignment_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/ser_writer.h"
#include "support/vector_levels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A richly textured scene: sines of 8 to 20 pixels in six directions, about
// 128 +- 100 grey levels, continuous so that it can be sampled anywhere.
double Texture(double x, double y) {
  static const double waves[6][4] = {// wavelength, direction, phase, amplitude
                                     {9.1, 0.3, 0.1, 22},  {13.7, 1.9, 0.7, 20}, {7.9, 2.7, 1.3, 18},
                                     {19.3, 4.1, 2.1, 25}, {11.3, 0.9, 2.9, 20}, {16.1, 3.3, 0.4, 18}};
  double v = 128;
  for (const auto& w : waves)
    v += w[3] * std::sin(2 * kPi / w[0] * (std::cos(w[1]) * x + std::sin(w[1]) * y) + w[2]);
  return v;
}

// The texture, each pixel showing it at (x - wx, y - wy), the warp there;
// readable 16 bytes past the end, as the warp kernels read.
std::vector<uint8_t> WarpedTexture(int w, int h, const sertest::SeeingWarp& warp) {
  std::vector<uint8_t> plane(size_t(w) * h + 16);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double wx = 0, wy = 0;
      warp.At(x, y, &wx, &wy);
      plane[size_t(y) * w + x] = uint8_t(std::lround(Texture(x - wx, y - wy)));
    }
  return plane;
}

// The shift a point should find: the reference's block centre c lies in
// the frame at c + v, v the warp there: v = w(c + v).
void TrueShift(const sertest::SeeingWarp& warp, double cx, double cy, double* vx, double* vy) {
  *vx = *vy = 0;
  for (int i = 0; i < 30; ++i) warp.At(cx + *vx, cy + *vy, vx, vy);
}

}  // namespace

TEST(AlignmentPoints, KnownSmoothWarpIsRecoveredPointByPoint) {
  const int w = 256, h = 192;
  const std::vector<uint8_t> reference = WarpedTexture(w, h, sertest::SeeingWarp());
  const PointGrid grid = MakePointGrid(w, h, 16, 8, 5);
  const std::vector<int> points = SelectPoints(reference.data(), grid, 0.0f);
  ASSERT_GT(points.size(), 400u);
  std::vector<uint32_t> sads(PointSadEntries(grid));
  PointScratch scratch;
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    for (uint32_t seed : {1u, 2u, 3u}) {
      const sertest::SeeingWarp warp(seed, 0, 1.0, 256);  // up to about 3 pixels
      const std::vector<uint8_t> frame = WarpedTexture(w, h, warp);
      std::vector<PointShift> shared(points.size());
      MeasurePoints(frame.data(), reference.data(), grid, points, 0, 0, scratch, shared.data());
      double worst = 0;
      for (size_t k = 0; k < points.size(); ++k) {
        const PointShift s = MeasurePoint(frame.data(), reference.data(), grid, points[k], 0, 0, sads.data());
        ASSERT_EQ(s.state, PointState::Measured) << "node " << points[k];
        EXPECT_EQ(shared[k].dx, s.dx) << "node " << points[k];  // the same numbers from shared cells
        EXPECT_EQ(shared[k].dy, s.dy) << "node " << points[k];
        double vx = 0, vy = 0;
        TrueShift(warp, grid.NodeX(points[k]) - 0.5, grid.NodeY(points[k]) - 0.5, &vx, &vy);
        worst = std::max({worst, std::fabs(s.dx - vx), std::fabs(s.dy - vy)});
      }
      EXPECT_LE(worst, 0.25) << "seed " << seed;
    }
  });
}
