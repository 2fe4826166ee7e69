#include "core/stacking/alignment_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/common/text.h"
#include "core/stacking/stacking_kernels.h"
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

namespace {

// A grid of points on every node of a 7x7 block of nodes, shifts from a
// field given per node.
struct PointPatch {
  PointGrid grid = MakePointGrid(96, 96, 16, 8, 4);
  std::vector<int> points;
  std::vector<PointShift> shifts;

  template <typename Field>
  explicit PointPatch(Field field) {
    for (int j = 2; j < 9; ++j)
      for (int i = 2; i < 9; ++i) {
        points.push_back(j * grid.columns + i);
        float dx = 0, dy = 0;
        field(i, j, &dx, &dy);
        shifts.push_back(PointShift{dx, dy, PointState::Measured});
      }
  }
  size_t At(int i, int j) const { return size_t((j - 2) * 7 + (i - 2)); }
};

}  // namespace

TEST(AlignmentPoints, OutliersAmongNeighboursAreReplacedByTheirMedian) {
  struct Case {
    const char* name;
    float slope;                         // local shift per node, in x (a smooth field)
    std::vector<std::pair<int, int>> bad;  // nodes measured 3 pixels off
    std::vector<std::pair<int, int>> missing;
    int replaced;
  } cases[] = {
      {"a flat field, one bad point", 0.0f, {{5, 5}}, {}, 1},
      {"a steep smooth field is no outlier", 0.6f, {}, {}, 0},
      {"two bad points side by side", 0.2f, {{4, 4}, {5, 4}}, {}, 2},
      {"a bad corner point", 0.0f, {{2, 2}}, {}, 1},
      {"too few measured neighbours to judge", 0.0f, {{2, 2}}, {{3, 2}, {3, 3}}, 0},
  };
  for (const Case& c : cases) {
    PointPatch patch([&](int i, int j, float* dx, float* dy) {
      *dx = c.slope * float(i) - 1.0f;
      *dy = 0.5f + 0.1f * float(j);
    });
    const std::vector<PointShift> good = patch.shifts;
    for (auto [i, j] : c.bad) patch.shifts[patch.At(i, j)].dx += 3.0f;
    for (auto [i, j] : c.missing) patch.shifts[patch.At(i, j)].state = PointState::Missing;
    const PointNeighbours neighbours = NeighboursOf(patch.grid, patch.points);
    EXPECT_EQ(RejectOutliers(neighbours, patch.shifts.data(), int(patch.shifts.size())), c.replaced) << c.name;
    for (size_t k = 0; k < good.size(); ++k) {
      const PointShift& s = patch.shifts[k];
      if (s.state == PointState::Missing) continue;
      const bool wasBad = s.state == PointState::Replaced || std::fabs(s.dx - good[k].dx) > 1.0f;
      if (s.state == PointState::Replaced) {
        // the median of the neighbours of a smooth field: close to the truth
        EXPECT_NEAR(s.dx, good[k].dx, 0.25f + std::fabs(c.slope)) << c.name << " point " << k;
        EXPECT_NEAR(s.dy, good[k].dy, 0.15f) << c.name << " point " << k;
      } else if (!wasBad) {
        EXPECT_EQ(s.dx, good[k].dx) << c.name << " point " << k;  // untouched
        EXPECT_EQ(s.dy, good[k].dy) << c.name << " point " << k;
      }
    }
  }
}

// Points taken each on its own (the probes that choose the layout): a few
// false matches far off must not pass for seeing, and strong seeing itself
// must not be taken for false matches.
TEST(AlignmentPoints, StrayShiftsOfPointsApartAreDroppedNotTheSeeing) {
  struct Case {
    const char* name;
    float seeing;  // rms per axis of the true shifts, pixels
    int strays;    // of 96 points, measured 13 pixels or more off
    float common;  // the frame's common shift
  } cases[] = {
      {"no seeing, a few false matches", 0.1f, 3, 0.0f},
      {"no seeing, moved by 3.4 pixels", 0.1f, 3, 3.4f},
      {"strong seeing, nothing false", 2.5f, 0, 0.0f},
      {"strong seeing and false matches", 2.5f, 4, -1.0f},
  };
  for (const Case& c : cases) {
    std::vector<PointShift> shifts(96);
    uint32_t rng = 99;
    auto gauss = [&] {  // the sum of twelve uniforms, less six
      double sum = 0;
      for (int i = 0; i < 12; ++i) sum += ((rng = rng * 1664525u + 1013904223u) >> 8) / double(1 << 24);
      return float(sum - 6.0);
    };
    for (size_t k = 0; k < shifts.size(); ++k) {
      shifts[k].dx = c.common + c.seeing * gauss();
      shifts[k].dy = c.seeing * gauss();
      shifts[k].state = PointState::Measured;
    }
    for (int k = 0; k < c.strays; ++k) {
      shifts[size_t(7 + 20 * k)].dx += (k % 2 ? -8.0f : 8.0f) + float(2 * k);
      shifts[size_t(7 + 20 * k)].dy -= 13.0f;
    }
    shifts[50].state = PointState::Missing;
    EXPECT_EQ(DropStrayShifts(shifts.data(), int(shifts.size())), c.strays) << c.name;
    for (int k = 0; k < c.strays; ++k) EXPECT_EQ(shifts[size_t(7 + 20 * k)].state, PointState::Missing) << c.name;
  }
}

// A frame's shifts as measured: the seeing's smooth field, the noise the
// points' precision allows, and errors of each point's own beyond that
// noise (as a block blurred otherwise than the reference is matched a
// little off). Taking the noise out must keep the field and leave next to
// nothing where there is no field: the points' own errors, which
// neighbours do not share, are no seeing.
TEST(AlignmentPoints, ErrorsOfEachPointsOwnAreNotTakenForSeeing) {
  struct Case {
    const char* name;
    double seeing, wavelength;  // the field, pixels rms per axis; its scale
    double errors;              // of each point's own, pixels rms per axis
    double kept;                // at most this rms left off the field
  } cases[] = {
      {"no seeing, errors of their own", 0.0, 64, 0.15, 0.06},
      {"no seeing, no errors", 0.0, 64, 0.0, 0.02},
      // (neighbours 8 pixels apart differ here: the errors must not be
      // smoothed away at the field's cost)
      {"seeing at a 64-pixel scale, errors of their own", 1.5, 64, 0.15, 0.16},
      {"weak seeing at a 256-pixel scale, errors of their own", 0.3, 256, 0.15, 0.155},
      {"weak seeing, no errors", 0.3, 256, 0.0, 0.03},
  };
  const PointGrid grid = MakePointGrid(400, 320, 16, 8, 4);
  std::vector<int> points;
  for (int j = 1; j + 1 < grid.rows; ++j)
    for (int i = 1; i + 1 < grid.columns; ++i) points.push_back(j * grid.columns + i);
  const PointNeighbours neighbours = NeighboursOf(grid, points);
  const float noise = 1.0f;
  // blocks that pin a shift down to 0.03 pixels rms against that noise
  const std::vector<PointPrecision> precisions(points.size(), PointPrecision{1000.0f, 1000.0f, 0.0f, 256});
  for (const Case& c : cases) {
    const sertest::SeeingWarp warp(7, 3, c.seeing, c.wavelength);
    uint32_t rng = 5;
    auto gauss = [&] {  // the sum of twelve uniforms, less six
      double sum = 0;
      for (int i = 0; i < 12; ++i) sum += ((rng = rng * 1664525u + 1013904223u) >> 8) / double(1 << 24);
      return sum - 6.0;
    };
    std::vector<PointShift> shifts(points.size());
    std::vector<double> fx(points.size()), fy(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
      warp.At(grid.NodeX(points[k]), grid.NodeY(points[k]), &fx[k], &fy[k]);
      shifts[k].dx = float(fx[k] + 0.03 * gauss() + c.errors * gauss());
      shifts[k].dy = float(fy[k] + 0.03 * gauss() + c.errors * gauss());
      shifts[k].state = PointState::Measured;
    }
    ShrinkScratch scratch;
    float commonX = 0, commonY = 0;
    const float seeing = ShrinkShifts(neighbours, precisions, noise, shifts.data(), int(shifts.size()), scratch,
                                      &commonX, &commonY);
    double off = 0;
    for (size_t k = 0; k < points.size(); ++k) {
      const double ex = shifts[k].dx + commonX - fx[k], ey = shifts[k].dy + commonY - fy[k];
      off += ex * ex + ey * ey;
    }
    off = std::sqrt(off / (2.0 * double(points.size())));
    EXPECT_LE(off, c.kept) << c.name;
    EXPECT_NEAR(seeing, c.seeing, 0.05 + 0.2 * c.seeing) << c.name;
  }
}

TEST(AlignmentPoints, FlatSkyAndAFlatDiskCentreGetNoPoints) {
  // A disk of radius 70 on sky of level 12: flat inside radius 35, the
  // texture in the ring between, noise everywhere at 3 levels rms.
  const int w = 224, h = 192;
  const double cx = 112, cy = 96;
  std::vector<uint8_t> plane(size_t(w) * h + 16);
  uint32_t random = 7;
  auto ring = [&](double x, double y) {
    const double r = std::hypot(x - cx, y - cy);
    return r > 35 && r < 70;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      double v = r >= 70 ? 12 : 140;
      if (ring(x, y)) v = Texture(x, y) * 0.8 + 30;
      random = random * 1664525u + 1013904223u;
      v += double(random >> 24) / 255.0 * 10.4 - 5.2;  // uniform, 3 levels rms
      plane[size_t(y) * w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    }
  const float deviation = NoiseDeviation(plane.data(), w, h);
  EXPECT_NEAR(deviation, 3.0, 0.6);
  const PointGrid grid = MakePointGrid(w, h, 16, 8, 3);
  const std::vector<int> points = SelectPoints(plane.data(), grid, NoiseContrast(deviation, 1));
  int inRing = 0;
  for (int node : points) {
    // a point's block reaches into the textured ring
    bool touches = false;
    for (int y = grid.BoxY(node); y < grid.BoxY(node) + 16; ++y)
      for (int x = grid.BoxX(node); x < grid.BoxX(node) + 16; ++x) touches = touches || ring(x, y);
    EXPECT_TRUE(touches) << "a point on a flat area at " << grid.NodeX(node) << "," << grid.NodeY(node);
    inRing += ring(grid.NodeX(node), grid.NodeY(node));
  }
  // and the ring's nodes have points (those whose block lies in the ring)
  int ringNodes = 0;
  for (int node = 0; node < grid.Nodes(); ++node) {
    bool whole = true;
    for (int y = grid.BoxY(node); y < grid.BoxY(node) + 16; y += 15)
      for (int x = grid.BoxX(node); x < grid.BoxX(node) + 16; x += 15) whole = whole && ring(x, y);
    ringNodes += whole;
  }
  EXPECT_GT(ringNodes, 50);
  EXPECT_GE(inRing, ringNodes);
}

TEST(AlignmentPoints, NoiseDeviationIsFoundOnStructure) {
  struct Case {
    const char* name;
    double rms;      // of the noise added
    bool textured;   // the texture under it, or a smooth slope
    double low, high;
  } cases[] = {{"slope, 2 levels", 2.0, false, 1.6, 2.4},
               {"slope, 6 levels", 6.0, false, 5.0, 7.0},
               {"texture, 4 levels", 4.0, true, 3.3, 5.0},  // structure can only add
               {"no noise: whole levels alone", 0.0, false, 0.0, 0.8}};
  for (const Case& c : cases) {
    const int w = 200, h = 150;
    std::vector<uint8_t> plane(size_t(w) * h);
    uint32_t random = 99;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        random = random * 1664525u + 1013904223u;
        const double noise = (double(random >> 8) / 16777216.0 - 0.5) * c.rms * std::sqrt(12.0);
        const double v = (c.textured ? Texture(x, y) * 0.5 + 60 : 40 + 0.5 * x + 0.3 * y) + noise;
        plane[size_t(y) * w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
    const float deviation = NoiseDeviation(plane.data(), w, h);
    EXPECT_GE(deviation, c.low) << c.name;
    EXPECT_LE(deviation, c.high) << c.name;
  }
}

namespace {

// WarpRows written out pixel by pixel from its definition: the field's
// knots linear between knot rows, then between knots along the row (in
// 1/64 pixel, rounding down), the bicubic sample of the 4 x 4 pixels around
// it with the frame's edge repeated, rounded and cut to the samples' range,
// added where the whole-pixel shift lands inside.
template <typename Sum>
std::vector<Sum> PlainWarp(const std::vector<uint8_t>& frame, int w, int h, int bytes, int xOffset, int yOffset,
                           const DisplacementField& field, int t0, int t1, bool clampAll, Sum start) {
  std::vector<Sum> sums(size_t(t1 - t0) * w, start);
  auto sample = [&](int x, int y) {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    const uint8_t* p = &frame[(size_t(y) * w + x) * bytes];
    return bytes == 1 ? uint32_t(p[0]) : uint32_t(p[0]) | uint32_t(p[1]) << 8;
  };
  for (int ty = t0; ty < t1; ++ty)
    for (int tx = 0; tx < w; ++tx) {
      const int sx = tx - xOffset, sy = ty - yOffset;
      if (!clampAll && (sx < 0 || sy < 0 || sx >= w || sy >= h)) continue;
      const int r = ty / kKnotStep, f = ty % kKnotStep, q = tx / kKnotStep, e = tx % kKnotStep;
      auto knot = [&](const std::vector<int16_t>& k, int qq) {
        const int a = k[size_t(r) * field.columns + qq], b = k[size_t(r + 1) * field.columns + qq];
        return (a * (8 - f) + b * f) >> 3;
      };
      const int kx0 = (q * kKnotStep - xOffset) * 64 + knot(field.x, q);
      const int kx1 = ((q + 1) * kKnotStep - xOffset) * 64 + knot(field.x, q + 1);
      const int ky0 = sy * 64 + knot(field.y, q), ky1 = sy * 64 + knot(field.y, q + 1);
      const int px = (kx0 * (8 - e) + kx1 * e) >> 3, py = (ky0 * (8 - e) + ky1 * e) >> 3;
      const int ix = px >> 6, iy = py >> 6;
      const int16_t* wx = Bicubic().w[px & 63];
      const int16_t* wy = Bicubic().w[py & 63];
      int64_t v = 0;
      for (int j = 0; j < 4; ++j) {
        int64_t row = 0;
        for (int i = 0; i < 4; ++i) row += wx[i] * int64_t(sample(ix - 1 + i, iy - 1 + j));
        if (bytes == 2) row = (row + 128) >> 8;
        v += wy[j] * row;
      }
      v = bytes == 1 ? (v + 32768) >> 16 : (v + 128) >> 8;
      Sum& s = sums[size_t(ty - t0) * w + tx];
      s = Sum(s + uint32_t(std::clamp<int64_t>(v, 0, bytes == 1 ? 255 : 65535)));
    }
  return sums;
}

// A field of random knots within `reach` pixels; unless `everywhere`, 0
// outside a box of knots (so that the warp has whole-pixel runs to copy);
// when `sparse`, only one knot in five is moved, and in x or in y only (so
// that runs of segments still at all four of their knots lie between bent
// ones, and a segment bent by one knot alone is bent).
DisplacementField RandomField(int w, int h, double reach, bool everywhere, uint32_t seed, bool sparse = false) {
  DisplacementField field;
  field.columns = (w - 1) / kKnotStep + 2;
  field.rows = (h - 1) / kKnotStep + 2;
  field.x.assign(size_t(field.columns) * field.rows, 0);
  field.y = field.x;
  field.first.assign(size_t(field.rows), field.columns);
  field.last.assign(size_t(field.rows), -1);
  field.zero = reach == 0;
  for (int r = 0; r < field.rows && reach > 0; ++r)
    for (int q = 0; q < field.columns; ++q) {
      if (!everywhere && (q < 2 || q > field.columns - 4 || r < 1 || r > field.rows - 3)) continue;
      const size_t at = size_t(r) * field.columns + q;
      const double pick = sertest::Uniform(seed, 8, 0, uint32_t(at));
      if (sparse && pick >= 0.2) continue;
      field.x[at] = int16_t(std::lround((sertest::Uniform(seed, 7, 0, uint32_t(2 * at)) * 2 - 1) * reach * 64));
      field.y[at] = int16_t(std::lround((sertest::Uniform(seed, 7, 0, uint32_t(2 * at + 1)) * 2 - 1) * reach * 64));
      if (sparse) (pick < 0.1 ? field.x : field.y)[at] = 0;
      field.first[size_t(r)] = std::min(field.first[size_t(r)], q);
      field.last[size_t(r)] = q;
    }
  return field;
}

}  // namespace

TEST(AlignmentPoints, WarpedRowsAreTheBicubicSamplesOfTheField) {
  const int w = 77, h = 45;  // not whole knot steps, so that runs end inside a segment
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    struct Case {
      int bytes;
      double reach;  // pixels
      bool everywhere;
      int xOffset, yOffset;
      bool clampAll;
      int t0, t1;
      bool sparse;
    } cases[] = {
        {1, 0.0, false, 0, 0, false, 0, 45},  {1, 0.0, false, 5, -3, false, 0, 45},
        {1, 0.4, false, 0, 0, false, 0, 45},  {1, 2.5, false, 3, 2, false, 0, 45},
        {1, 2.5, false, -6, 4, false, 7, 30}, {1, 2.5, false, 2, -5, true, 0, 45},
        {1, 6.0, true, 1, 1, true, 3, 40},    {1, 1.5, true, 0, 0, false, 0, 45},
        {1, 1.5, true, -2, 2, true, 0, 45},   {1, 0.3, true, -4, 0, true, 0, 45},  // samples at the last column
        {2, 0.3, true, -4, 1, true, 0, 45},   {2, 0.0, false, -2, 1, false, 0, 45},
        {2, 2.5, false, 4, -2, false, 0, 45}, {2, 2.5, true, -3, 3, true, 10, 45},
        {1, 1.5, true, 2, -1, false, 0, 45, true}, {2, 2.5, true, -1, 2, true, 0, 45, true},
    };
    for (const Case& c : cases) {
      const std::string name = Format("%d-byte samples, %.1f pixels%s, offsets %d,%d%s%s", c.bytes, c.reach,
                                      c.everywhere ? " everywhere" : "", c.xOffset, c.yOffset,
                                      c.clampAll ? ", edges repeated" : "", c.sparse ? ", sparse" : "");
      std::vector<uint8_t> frame(size_t(w) * h * c.bytes + 16);
      for (size_t k = 0; k < frame.size(); ++k) frame[k] = uint8_t(sertest::Uniform(3, 9, 0, uint32_t(k)) * 256);
      const DisplacementField field =
          RandomField(w, h, c.reach, c.everywhere, uint32_t(c.bytes * 100 + c.xOffset + 50), c.sparse);
      HeldRows held;
      held.data = frame.data();
      held.top = 0;
      held.count = h;
      held.width = w;
      held.height = h;
      held.bytes = c.bytes;
      WarpRowScratch scratch;
      if (c.bytes == 1) {
        std::vector<uint16_t> sums(size_t(c.t1 - c.t0) * w, 500);
        WarpRows(held, c.xOffset, c.yOffset, field, c.t0, c.t1, c.clampAll, scratch, sums.data(), nullptr);
        EXPECT_EQ(sums, PlainWarp<uint16_t>(frame, w, h, 1, c.xOffset, c.yOffset, field, c.t0, c.t1, c.clampAll,
                                            500))
            << name;
      } else {
        std::vector<uint32_t> sums(size_t(c.t1 - c.t0) * w, 70000);
        WarpRows(held, c.xOffset, c.yOffset, field, c.t0, c.t1, c.clampAll, scratch, nullptr, sums.data());
        EXPECT_EQ(sums, PlainWarp<uint32_t>(frame, w, h, 2, c.xOffset, c.yOffset, field, c.t0, c.t1, c.clampAll,
                                            70000u))
            << name;
      }
    }
  });
}

TEST(AlignmentPoints, TheFieldTakesThePointsShiftsAndFadesAwayFromThem) {
  const PointGrid grid = MakePointGrid(160, 120, 16, 8, 4);
  // points on a 5x5 block of nodes, all shifted by (1.5, -0.75); one missing
  std::vector<int> points;
  std::vector<PointShift> shifts;
  const int i0 = 8, j0 = 6;
  for (int j = j0; j < j0 + 5; ++j)
    for (int i = i0; i < i0 + 5; ++i) {
      points.push_back(j * grid.columns + i);
      shifts.push_back(PointShift{1.5f, -0.75f, PointState::Measured});
    }
  shifts[12].state = PointState::Missing;  // the middle one
  shifts[12].dx = 40;                      // not to be taken
  const FieldPlan plan = MakeFieldPlan(grid, points);
  FieldScratch scratch;
  DisplacementField field;
  MakeField(grid, plan, points, shifts.data(), scratch, field);
  EXPECT_FALSE(field.zero);
  float dx = 0, dy = 0;
  for (size_t k = 0; k < points.size(); ++k) {  // at the points, the missing one included
    FieldAt(field, grid.NodeX(points[k]), grid.NodeY(points[k]), &dx, &dy);
    EXPECT_NEAR(dx, 1.5f, k == 12 ? 0.2f : 0.05f) << "point " << k;
    EXPECT_NEAR(dy, -0.75f, k == 12 ? 0.1f : 0.05f) << "point " << k;
  }
  // one node beyond the block: nearly the same; far away: nothing
  FieldAt(field, grid.NodeX(points[4]) + grid.spacing, grid.NodeY(points[4]), &dx, &dy);
  EXPECT_GT(dx, 1.0f);
  EXPECT_LT(dx, 1.5f);
  for (int x : {0, 159})
    for (int y : {0, 119}) {
      FieldAt(field, x, y, &dx, &dy);
      EXPECT_EQ(dx, 0.0f) << x << "," << y;
      EXPECT_EQ(dy, 0.0f) << x << "," << y;
    }
  // no point measured: no field
  for (PointShift& s : shifts) s.state = PointState::Missing;
  MakeField(grid, plan, points, shifts.data(), scratch, field);
  EXPECT_TRUE(field.zero);
  // a grid too small for any knot to have four nodes inside it
  const PointGrid small = MakePointGrid(24, 24, 16, 16, 2);
  const std::vector<int> centre = {small.columns + 1};
  const PointShift shift{1.0f, 0.5f, PointState::Measured};
  FieldScratch fresh;  // sized for this grid alone
  MakeField(small, MakeFieldPlan(small, centre), centre, &shift, fresh, field);
  EXPECT_FALSE(field.zero);
  FieldAt(field, small.NodeX(centre[0]), small.NodeY(centre[0]), &dx, &dy);
  EXPECT_NEAR(dx, 1.0f, 0.3f);
  EXPECT_NEAR(dy, 0.5f, 0.15f);
}

// Shifts of an eighth of a pixel or less, local or common to the frame, are
// left to the whole-pixel alignment (the frame is copied there); larger
// ones are kept, and the common shift reaches every knot.
TEST(AlignmentPoints, ShiftsOfAnEighthOfAPixelOrLessAreLeft) {
  const PointGrid grid = MakePointGrid(160, 120, 16, 8, 4);
  std::vector<int> points;
  for (int j = 6; j < 11; ++j)
    for (int i = 8; i < 13; ++i) points.push_back(j * grid.columns + i);
  const FieldPlan plan = MakeFieldPlan(grid, points);
  struct Case {
    float local, common;  // pixels, on both axes
    bool zero;
  } cases[] = {{0.1f, 0.0f, true}, {0.0f, 0.12f, true}, {0.1f, 0.1f, true},
               {0.15f, 0.0f, false}, {0.0f, 0.15f, false}, {-0.2f, 0.0f, false}};
  for (const Case& c : cases) {
    std::vector<PointShift> shifts(points.size(), PointShift{c.local, -c.local, PointState::Measured});
    FieldScratch scratch;
    DisplacementField field;
    MakeField(grid, plan, points, shifts.data(), scratch, field, c.common, -c.common);
    EXPECT_EQ(field.zero, c.zero) << "local " << c.local << ", common " << c.common;
    if (c.common != 0 && !c.zero) {  // far from the points too
      float dx = 0, dy = 0;
      FieldAt(field, 0, 0, &dx, &dy);
      EXPECT_NEAR(dx, c.common, 1.0f / 64) << c.common;
      EXPECT_NEAR(dy, -c.common, 1.0f / 64) << c.common;
    }
  }
}
