// The displacement field of the alignment points (alignment_points.h): its
// plan, the field made from a frame's shifts, and the warp of a frame by it.

#include "core/stacking/alignment_points.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/stacking_kernels.h"

namespace {

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Catmull-Rom weights for the four nodes around a position t in [0, 1)
// past the second of them.
void CubicWeights(float t, float w[4]) {
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2 * t2 - t);
  w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

// The first of the four nodes around a position, and the weights.
int CubicAt(int position, int origin, int spacing, float w[4]) {
  const int i = FloorDiv(position - origin, spacing);
  CubicWeights(float(position - origin - i * spacing) / float(spacing), w);
  return i - 1;
}

constexpr float kFillSigma = 1.5f;     // of the weights, in spacings
constexpr float kFadeWeight = 0.3f;    // weight of "no local shift" in a filled node

constexpr int kPrefetchRows = 3;  // how far ahead rows are asked for
constexpr int kLeftShift = 8;  // 1/64 pixel: shifts this small are left to the whole-pixel alignment

void PrefetchBytes(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at);
}

int32_t KnotPosition(const int32_t* knots, int k) {
  const int q = k >> 3, r = k & 7;
  return (knots[q] * (8 - r) + knots[q + 1] * r) >> 3;
}

}  // namespace

// The weight of a point d nodes away along one axis in a filled node (the
// weight di, dj nodes away is the product of the two).
float FillWeight(int d) { return std::exp(-float(d * d) / (2.0f * kFillSigma * kFillSigma)); }

FieldPlan MakeFieldPlan(const PointGrid& grid, const std::vector<int>& points) {
  FieldPlan plan;
  if (points.empty()) return plan;
  plan.i0 = grid.columns, plan.j0 = grid.rows;
  for (size_t k = 0; k < points.size(); ++k) {
    const int node = points[k], i = node % grid.columns, j = node / grid.columns;
    plan.i0 = std::min(plan.i0, std::max(0, i - kFillReach));
    plan.i1 = std::max(plan.i1, std::min(grid.columns - 1, i + kFillReach));
    plan.j0 = std::min(plan.j0, std::max(0, j - kFillReach));
    plan.j1 = std::max(plan.j1, std::min(grid.rows - 1, j + kFillReach));
  }
  return plan;
}

// Compiled twice, the processor choosing: its loops run over whole rows of
// nodes and knots, and 512-bit vectors take four times the nodes a step
// (the same single-precision operations in the same order: the same field).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "default")))
#endif
static void MakeLocalField(const PointGrid& grid, const FieldPlan& plan, const std::vector<int>& points,
                           const PointShift* shifts, FieldScratch& scratch, DisplacementField& field) {
  field.columns = (grid.width - 1) / kKnotStep + 2;
  field.rows = (grid.height - 1) / kKnotStep + 2;
  const size_t knots = size_t(field.columns) * size_t(field.rows);
  field.x.assign(knots, 0);
  field.y.assign(knots, 0);
  field.first.assign(size_t(field.rows), field.columns);
  field.last.assign(size_t(field.rows), -1);
  field.zero = true;
  bool any = false;
  for (size_t k = 0; k < points.size() && !any; ++k) any = shifts[k].state != PointState::Missing;
  if (!any) return;

  // Node values: a point's own shift, or the weighted mean of the measured
  // points within kFillReach nodes each way, pulled towards 0 by
  // kFadeWeight. The weights are a product of one per axis, so the sums are
  // taken along the node rows, then down the columns.
  const size_t nodes = size_t(grid.Nodes());
  const int columns = grid.columns;
  for (auto* v : {&scratch.nodeX, &scratch.nodeY, &scratch.takenX, &scratch.takenY, &scratch.taken, &scratch.rowX,
                  &scratch.rowY, &scratch.rowW})
    v->assign(nodes, 0.0f);
  for (size_t k = 0; k < points.size(); ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    const size_t node = size_t(points[k]);
    scratch.takenX[node] = shifts[k].dx;
    scratch.takenY[node] = shifts[k].dy;
    scratch.taken[node] = 1.0f;
  }
  float weights[2 * kFillReach + 1];
  for (int d = -kFillReach; d <= kFillReach; ++d) weights[d + kFillReach] = FillWeight(d);
  for (int j = plan.j0; j <= plan.j1; ++j) {  // rows beyond hold no points
    const size_t row = size_t(j) * size_t(columns);
    const float* __restrict inX = scratch.takenX.data() + row;
    const float* __restrict inY = scratch.takenY.data() + row;
    const float* __restrict inW = scratch.taken.data() + row;
    float* __restrict outX = scratch.rowX.data() + row;
    float* __restrict outY = scratch.rowY.data() + row;
    float* __restrict outW = scratch.rowW.data() + row;
    for (int d = -kFillReach; d <= kFillReach; ++d) {
      const float g = weights[d + kFillReach];
      const int i0 = std::max(plan.i0, -d), i1 = std::min(plan.i1, columns - 1 - d);
      for (int i = i0; i <= i1; ++i) outX[i] += g * inX[i + d];
      for (int i = i0; i <= i1; ++i) outY[i] += g * inY[i + d];
      for (int i = i0; i <= i1; ++i) outW[i] += g * inW[i + d];
    }
  }
  std::vector<float>& sumX = scratch.takenX;  // no longer needed as they were
  std::vector<float>& sumY = scratch.takenY;
  std::vector<float>& sumW = scratch.taken;
  for (int j = plan.j0; j <= plan.j1; ++j) {
    const size_t row = size_t(j) * size_t(columns);
    float* __restrict x = &sumX[row];
    float* __restrict y = &sumY[row];
    float* __restrict w = &sumW[row];
    for (int i = plan.i0; i <= plan.i1; ++i) x[i] = y[i] = w[i] = 0.0f;
    for (int d = -kFillReach; d <= kFillReach; ++d) {
      if (j + d < 0 || j + d >= grid.rows) continue;
      const float g = weights[d + kFillReach];
      const size_t from = size_t(j + d) * size_t(columns);
      const float* __restrict inX = &scratch.rowX[from];
      const float* __restrict inY = &scratch.rowY[from];
      const float* __restrict inW = &scratch.rowW[from];
      for (int i = plan.i0; i <= plan.i1; ++i) x[i] += g * inX[i];
      for (int i = plan.i0; i <= plan.i1; ++i) y[i] += g * inY[i];
      for (int i = plan.i0; i <= plan.i1; ++i) w[i] += g * inW[i];
    }
    for (int i = plan.i0; i <= plan.i1; ++i) {
      if (w[i] > 0) scratch.nodeX[row + size_t(i)] = x[i] / (w[i] + kFadeWeight);
      if (w[i] > 0) scratch.nodeY[row + size_t(i)] = y[i] / (w[i] + kFadeWeight);
    }
  }
  for (size_t k = 0; k < points.size(); ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    scratch.nodeX[size_t(points[k])] = shifts[k].dx;
    scratch.nodeY[size_t(points[k])] = shifts[k].dy;
  }

  // Catmull-Rom along the node rows to the knot columns, then down to the
  // knot rows; only where nodes with values reach.
  const float limit = float((grid.search + 1) * 64);
  // the knot columns the nodes with values reach, and their weights
  int q0 = field.columns, q1 = -1;
  scratch.knotColumn.resize(size_t(field.columns) * 4);
  scratch.knotWeights.resize(size_t(field.columns) * 4);
  for (int q = 0; q < field.columns; ++q) {
    const int i0 = CubicAt(q * kKnotStep, grid.originX, grid.spacing, &scratch.knotWeights[size_t(q) * 4]);
    for (int k = 0; k < 4; ++k) scratch.knotColumn[size_t(q) * 4 + size_t(k)] = std::clamp(i0 + k, 0, columns - 1);
    if (i0 + 3 >= plan.i0 && i0 <= plan.i1) q0 = std::min(q0, q), q1 = q;
  }
  if (q1 < q0) return;
  const size_t reach = size_t(q1 - q0 + 1);
  // node rows [plan.j0, plan.j1] at the knot columns [q0, q1]
  scratch.columnX.assign(size_t(plan.j1 - plan.j0 + 1) * reach, 0.0f);
  scratch.columnY.assign(scratch.columnX.size(), 0.0f);
  // Knots whose four nodes lie inside the grid take them in a row, and the
  // knots `phases` apart (a node spacing) take the same weights from the
  // next node on: so each phase is a loop over consecutive nodes.
  const int phases = std::max(grid.spacing / kKnotStep, 1);
  auto inside = [&](int q) {
    const int* at = &scratch.knotColumn[size_t(q) * 4];
    return at[3] == at[0] + 3;
  };
  int qa = q0;
  while (qa <= q1 && !inside(qa)) ++qa;
  int qb = qa - 1;  // [qa, qb]: empty when no knot is inside
  while (qb + 1 <= q1 && inside(qb + 1)) ++qb;
  for (int j = plan.j0; j <= plan.j1; ++j) {
    const float* __restrict inX = &scratch.nodeX[size_t(j) * size_t(columns)];
    const float* __restrict inY = &scratch.nodeY[size_t(j) * size_t(columns)];
    float* __restrict outX = &scratch.columnX[size_t(j - plan.j0) * reach];
    float* __restrict outY = &scratch.columnY[size_t(j - plan.j0) * reach];
    auto one = [&](int q) {
      const float* wx = &scratch.knotWeights[size_t(q) * 4];
      const int* at = &scratch.knotColumn[size_t(q) * 4];
      float vx = 0, vy = 0;
      for (int k = 0; k < 4; ++k) vx += wx[k] * inX[at[k]], vy += wx[k] * inY[at[k]];
      outX[q - q0] = vx;
      outY[q - q0] = vy;
    };
    if (qa > qb) {
      for (int q = q0; q <= q1; ++q) one(q);
      continue;
    }
    for (int q = q0; q < qa; ++q) one(q);
    for (int q = qb + 1; q <= q1; ++q) one(q);
    for (int phase = 0; phase < phases && qa + phase <= qb; ++phase) {
      const int first = qa + phase, count = (qb - first) / phases + 1;
      const float* wx = &scratch.knotWeights[size_t(first) * 4];
      const float w0 = wx[0], w1 = wx[1], w2 = wx[2], w3 = wx[3];
      const float* __restrict x = inX + scratch.knotColumn[size_t(first) * 4];
      const float* __restrict y = inY + scratch.knotColumn[size_t(first) * 4];
      float* __restrict toX = outX + (first - q0);
      float* __restrict toY = outY + (first - q0);
      for (int m = 0; m < count; ++m) {
        float vx = 0, vy = 0;
        vx += w0 * x[m], vy += w0 * y[m];
        vx += w1 * x[m + 1], vy += w1 * y[m + 1];
        vx += w2 * x[m + 2], vy += w2 * y[m + 2];
        vx += w3 * x[m + 3], vy += w3 * y[m + 3];
        toX[size_t(m) * size_t(phases)] = vx;
        toY[size_t(m) * size_t(phases)] = vy;
      }
    }
  }
  std::vector<float>& knotRowX = scratch.rowX;  // a knot row before rounding
  std::vector<float>& knotRowY = scratch.rowY;
  knotRowX.resize(reach);
  knotRowY.resize(reach);
  for (int r = 0; r < field.rows; ++r) {
    float wy[4];
    const int j0 = CubicAt(r * kKnotStep, grid.originY, grid.spacing, wy);
    if (j0 + 3 < plan.j0 || j0 > plan.j1) continue;
    float* __restrict x = knotRowX.data();
    float* __restrict y = knotRowY.data();
    for (size_t e = 0; e < reach; ++e) x[e] = y[e] = 0.0f;
    for (int k = 0; k < 4; ++k) {
      const int j = std::clamp(j0 + k, 0, grid.rows - 1);
      if (j < plan.j0 || j > plan.j1) continue;  // a node row without values
      const float* __restrict inX = &scratch.columnX[size_t(j - plan.j0) * reach];
      const float* __restrict inY = &scratch.columnY[size_t(j - plan.j0) * reach];
      const float g = wy[k];
      for (size_t e = 0; e < reach; ++e) x[e] += g * inX[e];
      for (size_t e = 0; e < reach; ++e) y[e] += g * inY[e];
    }
    // to 1/64 pixel, within the limit, halves away from 0; a knot moved by
    // an eighth of a pixel or less each way is not moved (it would blur the
    // stack next to nothing, and its pixels are copied, not interpolated)
    int16_t* __restrict outX = &field.x[size_t(r) * size_t(field.columns) + size_t(q0)];
    int16_t* __restrict outY = &field.y[size_t(r) * size_t(field.columns) + size_t(q0)];
    for (size_t e = 0; e < reach; ++e) {
      const float cx = std::min(std::max(x[e] * 64.0f, -limit), limit);
      const float cy = std::min(std::max(y[e] * 64.0f, -limit), limit);
      const int ax = int(std::fabs(cx) + 0.5f), ay = int(std::fabs(cy) + 0.5f);
      const bool still = ax <= kLeftShift && ay <= kLeftShift;
      outX[e] = int16_t(still ? 0 : cx < 0 ? -ax : ax);
      outY[e] = int16_t(still ? 0 : cy < 0 ? -ay : ay);
    }
    int first = 0, last = int(reach) - 1;
    while (first <= last && outX[first] == 0 && outY[first] == 0) ++first;
    while (last > first && outX[last] == 0 && outY[last] == 0) --last;
    if (first <= last) {
      field.zero = false;
      field.first[size_t(r)] = q0 + first;
      field.last[size_t(r)] = q0 + last;
    }
  }
}

void MakeField(const PointGrid& grid, const FieldPlan& plan, const std::vector<int>& points,
               const PointShift* shifts, FieldScratch& scratch, DisplacementField& field, float commonX,
               float commonY) {
  MakeLocalField(grid, plan, points, shifts, scratch, field);
  const int limit = (grid.search + 1) * 64;
  const int bx = int(std::lround(commonX * 64.0f)), by = int(std::lround(commonY * 64.0f));
  // A common shift of an eighth of a pixel or less is left: it blurs the
  // stack next to nothing, and interpolating it everywhere costs far more
  // than whole-pixel copies.
  if (std::abs(bx) <= kLeftShift && std::abs(by) <= kLeftShift) return;
  // the frame's common shift below a pixel, everywhere: the knots away
  // from the points get it too
  for (size_t k = 0; k < field.x.size(); ++k) {
    field.x[k] = int16_t(std::clamp(field.x[k] + bx, -limit, limit));
    field.y[k] = int16_t(std::clamp(field.y[k] + by, -limit, limit));
  }
  field.zero = false;
  for (int r = 0; r < field.rows; ++r) {
    const int16_t* x = &field.x[size_t(r) * size_t(field.columns)];
    const int16_t* y = &field.y[size_t(r) * size_t(field.columns)];
    int first = 0, last = field.columns - 1;
    while (first <= last && x[first] == 0 && y[first] == 0) ++first;
    while (last > first && x[last] == 0 && y[last] == 0) --last;
    field.first[size_t(r)] = first <= last ? first : field.columns;
    field.last[size_t(r)] = first <= last ? last : -1;
  }
}

void FieldAt(const DisplacementField& field, double x, double y, float* dx, float* dy) {
  const double u = std::clamp(x / kKnotStep, 0.0, double(field.columns - 1));
  const double v = std::clamp(y / kKnotStep, 0.0, double(field.rows - 1));
  const int q = std::min(int(u), field.columns - 2), r = std::min(int(v), field.rows - 2);
  const double tx = u - q, ty = v - r;
  auto at = [&](const std::vector<int16_t>& knots) {
    auto k = [&](int qq, int rr) { return double(knots[size_t(rr) * size_t(field.columns) + size_t(qq)]); };
    return ((k(q, r) * (1 - tx) + k(q + 1, r) * tx) * (1 - ty) + (k(q, r + 1) * (1 - tx) + k(q + 1, r + 1) * tx) * ty) /
           64.0;
  };
  *dx = float(at(field.x));
  *dy = float(at(field.y));
}

void WarpRows(const HeldRows& held, int xOffset, int yOffset, const DisplacementField& field, int t0, int t1,
              bool clampAll, WarpRowScratch& scratch, uint16_t* sums8, uint32_t* sums16) {
  const StackingKernels& kernels = Kernels();
  const int w = held.width, h = held.height, b = held.bytes;
  const size_t stride = size_t(w) * size_t(b);
  scratch.knotsX.resize(size_t(field.columns));
  scratch.knotsY.resize(size_t(field.columns));
  int32_t* kx = scratch.knotsX.data();
  int32_t* ky = scratch.knotsY.data();
  auto sample = [&](int x, int y) -> uint32_t {  // clamped to the frame and to the held rows
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(std::clamp(y, 0, h - 1) - held.top, 0, held.count - 1);
    const uint8_t* p = held.data + size_t(y) * stride + size_t(x) * size_t(b);
    return b == 1 ? uint32_t(p[0]) : uint32_t(p[0]) | uint32_t(p[1]) << 8;
  };
  for (int ty = t0; ty < t1; ++ty) {
    const int sy = ty - yOffset;  // the frame row of the whole-pixel shift
    if (!clampAll && (sy < 0 || sy >= h)) continue;
    const int c0 = clampAll ? 0 : std::max(0, xOffset), c1 = clampAll ? w : std::min(w, w + xOffset);
    if (c1 <= c0) continue;
    uint16_t* row8 = sums8 ? sums8 + size_t(ty - t0) * size_t(w) : nullptr;
    uint32_t* row16 = sums16 ? sums16 + size_t(ty - t0) * size_t(w) : nullptr;
    auto add = [&](int x, uint32_t v) {
      if (row8) row8[x] = uint16_t(row8[x] + v);
      else row16[x] += v;
    };
    // Columns [x0, x1) of the whole-pixel shift: copies where the frame
    // pixel lies inside the frame, the edge repeated elsewhere.
    auto copy = [&](int x0, int x1) {
      if (x1 <= x0) return;
      const int in0 = sy >= 0 && sy < h ? std::clamp(xOffset, x0, x1) : x1;
      const int in1 = sy >= 0 && sy < h ? std::clamp(w + xOffset, in0, x1) : x1;
      if (in1 > in0) {
        const uint8_t* source = held.data + size_t(sy - held.top) * stride + size_t(in0 - xOffset) * size_t(b);
        // the sums of the same columns a few rows on are asked for now: a
        // run this short, broken by the warp's, gets little from the
        // processor's own prefetching (the frame's rows fare well enough)
        if (ty + kPrefetchRows < t1) {
          if (row8) PrefetchBytes(row8 + in0 + size_t(kPrefetchRows) * size_t(w), 2 * size_t(in1 - in0));
          else PrefetchBytes(row16 + in0 + size_t(kPrefetchRows) * size_t(w), 4 * size_t(in1 - in0));
        }
        if (row8) kernels.partial8(row8 + in0, &source, 1, size_t(in1 - in0));
        else kernels.accumulate16(row16 + in0, &source, 1, size_t(in1 - in0));
      }
      for (int x = x0; x < in0; ++x) add(x, sample(x - xOffset, sy));
      for (int x = in1; x < x1; ++x) add(x, sample(x - xOffset, sy));
    };
    // The columns the field bends: the segments next to knots not 0.
    const int r = ty / kKnotStep, f = ty % kKnotStep;
    int bent0 = c0, bent1 = c0;
    if (!field.zero) {
      const int qa = std::min(field.first[size_t(r)], field.first[size_t(r) + 1]);
      const int qb = std::max(field.last[size_t(r)], field.last[size_t(r) + 1]);
      if (qb >= qa) {
        bent0 = std::clamp(kKnotStep * (qa - 1), c0, c1);
        bent1 = std::clamp(kKnotStep * (qb + 1), bent0, c1);
      }
    }
    copy(c0, bent0);
    if (bent1 > bent0) {
      // the knots of this row: source positions in 1/64 pixel, rows
      // counted from the first held row
      const int q0 = bent0 / kKnotStep, q1 = (bent1 - 1) / kKnotStep + 1;
      // (in 16 bits: knots are within 33 pixels, 2112/64, so eight of them fit)
      const size_t row0 = size_t(r) * size_t(field.columns), row1 = row0 + size_t(field.columns);
      const int16_t* x0 = field.x.data() + row0;
      const int16_t* x1 = field.x.data() + row1;
      const int16_t* y0 = field.y.data() + row0;
      const int16_t* y1 = field.y.data() + row1;
      const int16_t a = int16_t(8 - f), c = int16_t(f);
      const int32_t baseX = -xOffset * 64, baseY = (sy - held.top) * 64;
      int32_t bounds[4];
      kernels.rowKnots(x0, x1, y0, y1, a, c, baseX, baseY, kKnotStep * 64, q0, q1, kx, ky, bounds);
      const int32_t lowX = bounds[0], highX = bounds[1], lowY = bounds[2], highY = bounds[3];
      // every segment's samples in the held rows (the usual case): the
      // kernel takes the whole segments at once
      const bool allInside = (lowX >> 6) >= 1 && (highX >> 6) <= w - 3 && (lowY >> 6) >= 1 &&
                             (highY >> 6) <= held.count - 3;
      auto inside = [&](int q) {  // every one of the 4 x 4 samples of segment q's pixels lies in the held rows
        for (int e = q; e <= q + 1; ++e) {
          const int ix = kx[e] >> 6, iy = ky[e] >> 6;
          if (ix < 1 || ix > w - 3 || iy < 1 || iy > held.count - 3) return false;
        }
        return true;
      };
      const BicubicTable& table = Bicubic();
      auto scalar = [&](int x0, int x1) {  // the kernels' arithmetic, on samples clamped to the frame
        for (int x = x0; x < x1; ++x) {
          const int32_t px = KnotPosition(kx, x), py = KnotPosition(ky, x);
          const int ix = px >> 6, iy = (py >> 6) + held.top;
          const int16_t* wx = table.w[px & 63];
          const int16_t* wy = table.w[py & 63];
          int32_t v = 0;
          for (int j = 0; j < 4; ++j) {
            int32_t row = 0;
            for (int i = 0; i < 4; ++i) row += wx[i] * int32_t(sample(ix - 1 + i, iy - 1 + j));
            if (b == 2) row = (row + 128) >> 8;
            v += wy[j] * row;
          }
          const int32_t r = b == 1 ? (v + 32768) >> 16 : (v + 128) >> 8;
          add(x, uint32_t(std::clamp(r, 0, b == 1 ? 255 : 65535)));
        }
      };
      // a segment whose four knots are all 0 is the whole-pixel shift: its
      // samples fall on pixels, and copies give the same values
      auto still = [&](int q) {
        return x0[q] == 0 && x0[q + 1] == 0 && x1[q] == 0 && x1[q + 1] == 0 && y0[q] == 0 && y0[q + 1] == 0 &&
               y1[q] == 0 && y1[q + 1] == 0;
      };
      for (int x = bent0; x < bent1;) {
        const int q = x / kKnotStep, end = std::min((q + 1) * kKnotStep, bent1);
        if (still(q)) {
          int stop = end;
          while (stop < bent1 && still(stop / kKnotStep)) stop = std::min(stop + kKnotStep, bent1);
          copy(x, stop);
          x = stop;
        } else if (x == q * kKnotStep && end == (q + 1) * kKnotStep && (allInside || inside(q))) {  // a run the kernel takes
          int stop = end;
          while (stop + kKnotStep <= bent1 && !still(stop / kKnotStep) && (allInside || inside(stop / kKnotStep)))
            stop += kKnotStep;
          if (row8) kernels.warp8(row8 + x, size_t(stop - x), held.data, stride, kx + q, ky + q);
          else kernels.warp16(row16 + x, size_t(stop - x), held.data, stride, kx + q, ky + q);
          x = stop;
        } else {
          scalar(x, end);
          x = end;
        }
      }
    }
    copy(bent1, c1);
  }
}
