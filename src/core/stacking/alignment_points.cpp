#include "core/stacking/alignment_points.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/stacking_kernels.h"

namespace {

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int RoundUpTo8(int v) { return (v + 7) / 8 * 8; }

// The median of n values, 1 <= n <= 8 (values has room for 8; it is sorted
// in place): a fixed network of 19 exchanges, the places past n filled with
// +infinity.
float Median(float* values, int n) {
  static constexpr int kNetwork[19][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6},
                                          {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {2, 4}, {3, 5},
                                          {1, 4}, {3, 6}, {1, 2}, {3, 4}, {5, 6}};
  for (int i = n; i < 8; ++i) values[i] = std::numeric_limits<float>::infinity();
  for (const auto& e : kNetwork) {
    const float a = values[e[0]], b = values[e[1]];
    values[e[0]] = std::min(a, b);
    values[e[1]] = std::max(a, b);
  }
  return n % 2 ? values[n / 2] : 0.5f * (values[n / 2 - 1] + values[n / 2]);
}

// The sub-pixel offset of a minimum from the SADs before, at and after it:
// the meeting point of two lines of equal and opposite slope, the steeper
// side's slope (a SAD grows about linearly with the shift, so this is
// closer than a parabola).
// (Both outcomes are computed and one chosen, so that a loop of these
// vectorises.)
inline float SubPixelOffset(float before, float at, float after) {
  const float slope = std::max(before, after) - at;
  const bool rising = slope > 0;
  const float offset = std::min(std::max(0.5f * (before - after) / (rising ? slope : 1.0f), -0.5f), 0.5f);
  return rising ? offset : 0.0f;
}

// The sub-pixel offsets of n minima, each from the 3x3 SADs around it
// (sads[3 (dy + 1) + dx + 1][k] for the SAD dx, dy steps from minimum k):
// along x through the minimum's row, then along y through the SADs taken
// linearly at that x, then along x again at that y (structure running at a
// slant would otherwise pull one axis by the other's offset).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "default")))
#endif
void SubPixelShifts(const float* const* sads, int n, float* __restrict outX, float* __restrict outY) {
  const float* __restrict s00 = sads[0];
  const float* __restrict s01 = sads[1];
  const float* __restrict s02 = sads[2];
  const float* __restrict s10 = sads[3];
  const float* __restrict s11 = sads[4];
  const float* __restrict s12 = sads[5];
  const float* __restrict s20 = sads[6];
  const float* __restrict s21 = sads[7];
  const float* __restrict s22 = sads[8];
  for (int k = 0; k < n; ++k) {
    const float around[3][3] = {{s00[k], s01[k], s02[k]}, {s10[k], s11[k], s12[k]}, {s20[k], s21[k], s22[k]}};
    auto sad = [&](int dy, int dx) { return around[dy + 1][dx + 1]; };
    // the SAD at t in [-1, 1] steps from (dx, dy) along x, and along y
    auto alongX = [&](int dy, float t) {
      const float here = sad(dy, 0);
      const float ahead = here * (1 - t) + sad(dy, 1) * t, behind = here * (1 + t) - sad(dy, -1) * t;
      return t >= 0 ? ahead : behind;
    };
    auto alongY = [&](int dx, float t) {
      const float here = sad(0, dx);
      const float ahead = here * (1 - t) + sad(1, dx) * t, behind = here * (1 + t) - sad(-1, dx) * t;
      return t >= 0 ? ahead : behind;
    };
    const float fx0 = SubPixelOffset(sad(0, -1), sad(0, 0), sad(0, 1));
    const float fy = SubPixelOffset(alongX(-1, fx0), alongX(0, fx0), alongX(1, fx0));
    outX[k] = SubPixelOffset(alongY(-1, fy), alongY(0, fy), alongY(1, fy));
    outY[k] = fy;
  }
}

}  // namespace

int DefaultPointSize(int width, int height) {
  const int shorter = std::min(width, height);
  if (shorter < 1600) return 16;
  if (shorter < 2400) return 24;
  return 32;
}

PointGrid MakePointGrid(int width, int height, int size, int spacing, int search) {
  PointGrid g;
  g.width = std::max(width, 1);
  g.height = std::max(height, 1);
  g.size = std::clamp(RoundUpTo8(size > 0 ? size : DefaultPointSize(width, height)), kMinPointSize, kMaxPointSize);
  g.spacing = std::max((spacing > 0 ? spacing + 4 : g.size) / 8 * 8, 8);
  g.search = std::clamp(search, 1, kMaxPointSearch);
  g.columns = (g.width - 1 + g.spacing - 1) / g.spacing + 1;
  g.rows = (g.height - 1 + g.spacing - 1) / g.spacing + 1;
  g.originX = FloorDiv(g.width - 1 - (g.columns - 1) * g.spacing, 2);
  g.originY = FloorDiv(g.height - 1 - (g.rows - 1) * g.spacing, 2);
  return g;
}

float BlockContrast(const uint8_t* plane, size_t stride, int x, int y, int size) {
  if (size < 2) return 0.0f;
  uint64_t sum = 0;
  for (int r = 0; r < size; ++r) {
    const uint8_t* row = plane + size_t(y + r) * stride + size_t(x);
    for (int c = 0; c + 1 < size; ++c) sum += uint64_t(std::abs(int(row[c + 1]) - int(row[c])));
    if (r + 1 < size) {
      for (int c = 0; c < size; ++c) sum += uint64_t(std::abs(int(row[c + stride]) - int(row[c])));
    }
  }
  return float(double(sum) / (2.0 * size * (size - 1)));
}

float NoiseDeviation(const uint8_t* plane, int width, int height) {
  if (width < 3 || height < 3) return 0.0f;
  constexpr int kBins = 4096;
  std::vector<uint32_t> histogram(kBins, 0);
  const size_t w = size_t(width);
  uint64_t n = 0;
  for (int y = 1; y + 1 < height; ++y) {
    const uint8_t* a = plane + size_t(y - 1) * w;
    const uint8_t* b = a + w;
    const uint8_t* c = b + w;
    for (size_t x = 1; x + 1 < w; ++x) {
      const int v = int(a[x - 1]) - 2 * a[x] + a[x + 1] - 2 * (int(b[x - 1]) - 2 * b[x] + b[x + 1]) + int(c[x - 1]) -
                    2 * c[x] + c[x + 1];
      ++histogram[size_t(std::min(std::abs(v), kBins - 1))];
      ++n;
    }
  }
  uint64_t seen = 0;
  int median = 0;
  while (median < kBins - 1 && (seen += histogram[size_t(median)]) < (n + 1) / 2) ++median;
  // the median of |N(0, 36 s^2)| is 0.6745 * 6 s; a sum of whole numbers
  // sits between them, so half a step is added
  return float((median + 0.5) / (6.0 * 0.6745));
}

float NoiseContrast(float deviation, int frames) {
  // the mean |a - b| of two independent deviates of deviation s is 2 s / sqrt(pi)
  return float(2.0 / std::sqrt(3.14159265358979) * deviation / std::sqrt(double(std::max(frames, 1))));
}

std::vector<int> SelectPoints(const uint8_t* reference, const PointGrid& grid, float noiseContrast) {
  std::vector<int> candidates;
  std::vector<float> contrast;
  const int margin = grid.search;
  for (int node = 0; node < grid.Nodes(); ++node) {
    const int x = grid.BoxX(node), y = grid.BoxY(node);
    if (x - margin < 0 || y - margin < 0 || x + grid.size + margin > grid.width ||
        y + grid.size + margin > grid.height)
      continue;
    candidates.push_back(node);
    contrast.push_back(BlockContrast(reference, size_t(grid.width), x, y, grid.size));
  }
  std::vector<int> points;
  if (candidates.empty()) return points;
  std::vector<float> sorted = contrast;
  const size_t tenth = sorted.size() - 1 - (sorted.size() - 1) / 10;  // one in ten is above it
  std::nth_element(sorted.begin(), sorted.begin() + long(tenth), sorted.end());
  const float threshold = std::max({kMinContrast, kNoiseMargin * noiseContrast, kRelativeContrast * sorted[tenth]});
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (contrast[k] >= threshold) points.push_back(candidates[k]);
  }
  return points;
}

size_t PointSadEntries(const PointGrid& grid) {
  const size_t span = size_t(2 * grid.search + 1);
  return span * span;
}

namespace {

// Whether the search window of a block with its top-left corner at (boxX,
// boxY) lies inside the frame.
bool WindowInside(const PointGrid& grid, int boxX, int boxY, int xOffset, int yOffset) {
  const int span = 2 * grid.search + 1;
  const int64_t x0 = int64_t(boxX) - xOffset - grid.search;
  const int64_t y0 = int64_t(boxY) - yOffset - grid.search;
  return x0 >= 0 && y0 >= 0 && x0 + span - 1 + grid.size <= grid.width && y0 + span - 1 + grid.size <= grid.height;
}

// Whether the node's search window lies inside the frame.
bool Measurable(const PointGrid& grid, int node, int xOffset, int yOffset) {
  return WindowInside(grid, grid.BoxX(node), grid.BoxY(node), xOffset, yOffset);
}

// Whether the table's first smallest entry lies inside the window (on its
// edge, the best match may lie further out); its column and row.
bool BestInsideWindow(int best, int s, int* bi, int* bj) {
  const int span = 2 * s + 1;
  *bj = best / span;
  *bi = best - *bj * span;
  return *bi > 0 && *bj > 0 && *bi < span - 1 && *bj < span - 1;
}

// The 3x3 SADs around entry best of a table, into sads[.][k].
void TakeAround(const uint32_t* table, int span, int best, float* const* sads, size_t k) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) sads[3 * (dy + 1) + dx + 1][k] = float(table[best + dy * span + dx]);
}

// The shift from a point's SAD table whose first smallest entry is best.
PointShift ShiftFromTable(const uint32_t* sads, int s, int best) {
  PointShift shift;
  int bi, bj;
  if (!BestInsideWindow(best, s, &bi, &bj)) return shift;
  float around[9], *planes[9];
  for (int e = 0; e < 9; ++e) planes[e] = &around[e];
  TakeAround(sads, 2 * s + 1, best, planes, 0);
  float fx, fy;
  SubPixelShifts(planes, 1, &fx, &fy);
  shift.dx = float(bi - s) + fx;
  shift.dy = float(bj - s) + fy;
  shift.state = PointState::Measured;
  shift.sad = float(sads[best]);
  return shift;
}

}  // namespace

PointShift MeasurePoint(const uint8_t* frame, const uint8_t* reference, const PointGrid& grid, int node,
                        int xOffset, int yOffset, uint32_t* sads) {
  if (!Measurable(grid, node, xOffset, yOffset)) return PointShift();
  const int s = grid.search, w = grid.width;
  const int bx = grid.BoxX(node), by = grid.BoxY(node);
  const size_t x0 = size_t(bx - xOffset - s), y0 = size_t(by - yOffset - s);
  const StackingKernels& kernels = Kernels();
  const int span = 2 * s + 1;
  kernels.pointSad(frame + y0 * size_t(w) + x0, size_t(w), reference + size_t(by) * size_t(w) + size_t(bx),
                   size_t(w), grid.size, span, sads);
  const uint32_t* table = sads;
  return ShiftFromTable(sads, s, kernels.sumTables(&table, 1, span * span, sads));
}

void MeasurePoints(const uint8_t* frame, const uint8_t* reference, const PointGrid& grid,
                   const std::vector<int>& points, int xOffset, int yOffset, PointScratch& scratch,
                   PointShift* shifts) {
  const int s = grid.search, span = 2 * s + 1, w = grid.width;
  const size_t table = size_t(span) * size_t(span);
  const int per = grid.size / 8;  // cells a block has each way
  // the cell grid: every block's corner lies on it
  const int cellX = ((grid.BoxX(0) % 8) + 8) % 8, cellY = ((grid.BoxY(0) % 8) + 8) % 8;
  const int cellColumns = std::max((w - cellX) / 8, 1);
  const int slots = per;  // rows of cell tables kept: a block's rows
  scratch.cells.resize(size_t(slots) * size_t(cellColumns) * table);
  scratch.needed.resize(size_t(cellColumns));
  scratch.table.resize(table);
  const size_t n = points.size();
  // where each point lies: its node's column and row, its first cell
  scratch.measurable.resize(n);
  scratch.cellColumn.resize(n);
  scratch.cellRow.resize(n);
  scratch.nodeRow.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const int j = points[k] / grid.columns, i = points[k] - j * grid.columns;
    const int boxX = grid.originX + i * grid.spacing - grid.size / 2;
    const int boxY = grid.originY + j * grid.spacing - grid.size / 2;
    scratch.measurable[k] = WindowInside(grid, boxX, boxY, xOffset, yOffset);
    scratch.cellColumn[k] = (boxX - cellX) / 8;
    scratch.cellRow[k] = (boxY - cellY) / 8;
    scratch.nodeRow[k] = j;
    shifts[k] = PointShift();
  }
  const int* cellColumn = scratch.cellColumn.data();
  const int* cellRow = scratch.cellRow.data();
  const StackingKernels& kernels = Kernels();
  scratch.found.clear();
  scratch.whole.clear();
  float* around[9];
  for (int e = 0; e < 9; ++e) {
    scratch.around[e].resize(n);
    around[e] = scratch.around[e].data();
  }
  int computed = -1;  // the last cell row whose tables are made
  size_t k = 0;
  while (k < n) {
    // the points of one node row: [k, end)
    size_t end = k;
    while (end < n && scratch.nodeRow[end] == scratch.nodeRow[k]) ++end;
    const int firstRow = cellRow[k];
    for (int b = std::max(firstRow, computed + 1); b < firstRow + per; ++b) {
      // the cells of row b that measurable points of this and later node
      // rows take
      std::fill(scratch.needed.begin(), scratch.needed.end(), uint8_t(0));
      for (size_t m = k; m < n && cellRow[m] <= b; ++m) {
        if (!scratch.measurable[m] || cellRow[m] + per <= b) continue;
        const int a0 = cellColumn[m];
        for (int a = a0; a < a0 + per; ++a) scratch.needed[size_t(a)] = 1;
      }
      uint32_t* slot = &scratch.cells[size_t(b % slots) * size_t(cellColumns) * table];
      const int y = cellY + 8 * b;
      for (int a = 0; a < cellColumns;) {
        if (!scratch.needed[size_t(a)]) {
          ++a;
          continue;
        }
        int last = a;
        while (last < cellColumns && scratch.needed[size_t(last)]) ++last;
        const int x = cellX + 8 * a;
        kernels.cellSad(frame + size_t(y - yOffset - s) * size_t(w) + size_t(x - xOffset - s), size_t(w),
                        reference + size_t(y) * size_t(w) + size_t(x), size_t(w), last - a, span,
                        slot + size_t(a) * table);
        a = last;
      }
      computed = b;
    }
    const uint32_t* cells[(kMaxPointSize / 8) * (kMaxPointSize / 8)];
    for (size_t m = k; m < end; ++m) {
      if (!scratch.measurable[m]) continue;
      const int a0 = cellColumn[m], b0 = cellRow[m];
      int count = 0;
      for (int b = b0; b < b0 + per; ++b) {
        const uint32_t* slot = &scratch.cells[size_t(b % slots) * size_t(cellColumns) * table];
        for (int a = a0; a < a0 + per; ++a) cells[count++] = slot + size_t(a) * table;
      }
      uint32_t* sum = scratch.table.data();
      const int best = kernels.sumTables(cells, count, int(table), sum);
      int bi, bj;
      if (!BestInsideWindow(best, s, &bi, &bj)) continue;
      // its offset below a pixel is found with the others', all at once
      const size_t at = scratch.found.size();
      scratch.found.push_back(int(m));
      scratch.whole.push_back(PointShift{float(bi - s), float(bj - s), PointState::Measured, float(sum[best])});
      TakeAround(sum, span, best, around, at);
    }
    k = end;
  }
  const size_t found = scratch.found.size();
  scratch.fractionX.resize(found);
  scratch.fractionY.resize(found);
  SubPixelShifts(around, int(found), scratch.fractionX.data(), scratch.fractionY.data());
  for (size_t f = 0; f < found; ++f) {
    PointShift shift = scratch.whole[f];
    shift.dx += scratch.fractionX[f];
    shift.dy += scratch.fractionY[f];
    shifts[size_t(scratch.found[f])] = shift;
  }
}

PointPrecision BlockPrecision(const uint8_t* plane, size_t stride, int x, int y, int size, float referenceNoise) {
  PointPrecision p;
  if (size < 2) return p;
  uint64_t sx = 0, sy = 0;
  int64_t sxy = 0;
  for (int r = 0; r < size; ++r) {
    const uint8_t* row = plane + size_t(y + r) * stride + size_t(x);
    for (int c = 0; c + 1 < size; ++c) {
      const int d = int(row[c + 1]) - int(row[c]);
      sx += uint64_t(d * d);
    }
    if (r + 1 < size) {
      for (int c = 0; c < size; ++c) {
        const int d = int(row[c + stride]) - int(row[c]);
        sy += uint64_t(d * d);
      }
      for (int c = 0; c + 1 < size; ++c) {
        sxy += int64_t(int(row[c + 1]) - int(row[c])) * int64_t(int(row[c + stride]) - int(row[c]));
      }
    }
  }
  // a step between two noisy pixels adds twice their variance; the block's
  // sums scaled to its pixels
  const double steps = double(size) * double(size - 1), pixels = double(size) * double(size);
  const double noise = 2.0 * double(referenceNoise) * double(referenceNoise);
  p.gx = float(std::max(0.0, double(sx) / steps - noise) * pixels);
  p.gy = float(std::max(0.0, double(sy) / steps - noise) * pixels);
  // (the two steps from a pixel share its noise: their product's mean is
  // its variance)
  const double pairs = double(size - 1) * double(size - 1);
  p.gxy = float((double(sxy) / pairs - double(referenceNoise) * double(referenceNoise)) * pixels);
  p.pixels = size * size;
  return p;
}

float Anisotropy(const PointPrecision& p) {
  const double half = 0.5 * (double(p.gx) + double(p.gy)), d = 0.5 * (double(p.gx) - double(p.gy));
  const double root = std::sqrt(d * d + double(p.gxy) * double(p.gxy));
  return half + root > 0 ? float(std::clamp(1.0 - (half - root) / (half + root), 0.0, 1.0)) : 1.0f;
}

float ShiftDeviation(const PointPrecision& precision, float noise) {
  const float g = 0.5f * (precision.gx + precision.gy);
  if (g <= 0) return std::numeric_limits<float>::infinity();
  return std::sqrt(kShiftVarianceFactor * noise * noise / g);
}

std::vector<int> PrecisePoints(const uint8_t* reference, const PointGrid& grid, const std::vector<int>& points,
                               float referenceNoise, float noise, std::vector<PointPrecision>* precisions) {
  std::vector<int> kept;
  if (precisions) precisions->clear();
  for (int node : points) {
    const PointPrecision p =
        BlockPrecision(reference, size_t(grid.width), grid.BoxX(node), grid.BoxY(node), grid.size, referenceNoise);
    if (!(ShiftDeviation(p, noise) <= kMaxShiftDeviation)) continue;
    kept.push_back(node);
    if (precisions) precisions->push_back(p);
  }
  return kept;
}

namespace {

// The variance of values beyond their noise: the mean of value^2 less the
// value's noise variance, each weighed by 1 / (variance + noise variance)^2
// (the precise ones count most), with the variance so found twice over.
// Values whose noise variance is below 0 are left out.
float ExcessVariance(const std::vector<float>& values, const std::vector<float>& noise) {
  double variance = 1.0;
  for (int pass = 0; pass < 2; ++pass) {
    double sum = 0, weights = 0;
    for (size_t k = 0; k < values.size(); ++k) {
      if (noise[k] < 0) continue;
      const double v = noise[k], w = 1.0 / ((variance + v) * (variance + v));
      sum += w * (double(values[k]) * values[k] - v);
      weights += w;
    }
    variance = weights > 0 ? std::max(sum / weights, 0.0) : 0.0;
    if (pass == 0) variance = std::max(variance, 0.01);
  }
  return float(variance);
}

// A value of the given variance weighed against a prior estimate of it
// (priorVariance < 0: none); the result's variance into variance.
float Combine(float own, float ownVariance, float prior, float priorVariance, float* variance) {
  if (priorVariance < 0) {
    *variance = ownVariance;
    return own;
  }
  const float a = 1.0f / std::max(ownVariance, 1e-6f), b = 1.0f / std::max(priorVariance, 1e-6f);
  *variance = 1.0f / (a + b);
  return (own * a + prior * b) / (a + b);
}

}  // namespace

float ShrinkShifts(const PointNeighbours& neighbours, const std::vector<PointPrecision>& precisions, float noise,
                   PointShift* shifts, int count, ShrinkScratch& scratch, float* commonX, float* commonY) {
  constexpr float kMaxVariance = 100.0f;  // pixels^2: a point that says nothing
  constexpr float kMeanAbsolute = 0.7979f;  // the mean |e| of Gaussian noise e over its deviation
  if (commonX) *commonX = 0.0f;
  if (commonY) *commonY = 0.0f;
  const size_t n = size_t(std::max(count, 0));
  for (auto* v : {&scratch.vx, &scratch.vy, &scratch.nx, &scratch.ny, &scratch.ux, &scratch.uy, &scratch.ex,
                  &scratch.ey})
    v->assign(n, -1.0f);
  // each shift's variance, from its precision and the noise it met: the
  // frame's, or more where its SAD says the block matched worse
  int measured = 0;
  for (size_t k = 0; k < n; ++k) {
    const PointShift& s = shifts[k];
    if (s.state == PointState::Missing) continue;
    const PointPrecision& p = precisions[k];
    const float met = p.pixels > 0 ? s.sad / (kMeanAbsolute * float(p.pixels)) : 0.0f;
    const float deviation = std::max(noise, met);
    const float e = kShiftVarianceFactor * deviation * deviation;
    const float det = p.gx * p.gy - p.gxy * p.gxy;
    const float bias = kEdgeBias * kEdgeBias * Anisotropy(p);
    scratch.vx[k] = det > 0 ? std::min(e * p.gy / det + bias, kMaxVariance) : kMaxVariance;
    scratch.vy[k] = det > 0 ? std::min(e * p.gx / det + bias, kMaxVariance) : kMaxVariance;
    ++measured;
  }
  if (measured == 0) return 0.0f;
  // The frame's common shift, each point weighed by its precision: what is
  // left of it below a pixel is not counted as seeing. It is followed all
  // the same, bent or not (the samples are bicubic: a shift below a pixel
  // taken out blurs less than one left in).
  double cx = 0, cy = 0, cwx = 0, cwy = 0;
  for (size_t k = 0; k < n; ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    cx += shifts[k].dx / scratch.vx[k], cwx += 1.0 / scratch.vx[k];
    cy += shifts[k].dy / scratch.vy[k], cwy += 1.0 / scratch.vy[k];
  }
  const float commonX0 = float(cx / cwx), commonY0 = float(cy / cwy);
  for (size_t k = 0; k < n; ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    shifts[k].dx -= commonX0;
    shifts[k].dy -= commonY0;
    scratch.ex[k] = shifts[k].dx;
    scratch.ey[k] = shifts[k].dy;
  }
  // the local seeing's variance in this frame, beyond the noise
  const float seeingX = ExcessVariance(scratch.ex, scratch.vx), seeingY = ExcessVariance(scratch.ey, scratch.vy);
  // each point's neighbours' estimate of it, weighted by their precision,
  // and that estimate's variance (ux, uy; -1: no neighbour); each point's
  // weights and weighted shifts worked out once, for all its neighbours
  std::vector<double>& inverseX = scratch.inverseX;
  std::vector<double>& inverseY = scratch.inverseY;
  std::vector<float>& weighedX = scratch.weighedX;
  std::vector<float>& weighedY = scratch.weighedY;
  inverseX.resize(n);
  inverseY.resize(n);
  weighedX.resize(n);
  weighedY.resize(n);
  for (size_t k = 0; k < n; ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    inverseX[k] = 1.0 / scratch.vx[k], weighedX[k] = shifts[k].dx / scratch.vx[k];
    inverseY[k] = 1.0 / scratch.vy[k], weighedY[k] = shifts[k].dy / scratch.vy[k];
  }
  // (and how much an error of each point's own, the same at every point,
  // still counts in that estimate: the sum of its weights squared over
  // their sum squared, summed over the points into concentrationX, Y)
  double concentrationX = 0, concentrationY = 0;
  int estimated = 0;
  for (size_t k = 0; k < n; ++k) {
    if (shifts[k].state == PointState::Missing) continue;
    double wx = 0, wy = 0, x = 0, y = 0, sx = 0, sy = 0;
    for (int e = neighbours.first[k]; e < neighbours.first[k + 1]; ++e) {
      const size_t j = size_t(neighbours.list[size_t(e)]);
      if (shifts[j].state == PointState::Missing) continue;
      wx += inverseX[j], x += weighedX[j], sx += inverseX[j] * inverseX[j];
      wy += inverseY[j], y += weighedY[j], sy += inverseY[j] * inverseY[j];
    }
    if (wx <= 0) continue;
    scratch.nx[k] = float(x / wx), scratch.ux[k] = float(1.0 / wx);
    scratch.ny[k] = float(y / wy), scratch.uy[k] = float(1.0 / wy);
    concentrationX += sx / (wx * wx), concentrationY += sy / (wy * wy);
    ++estimated;
  }
  // how far the field truly differs between a point and its neighbours:
  // the excess of their differences (ex, ey) over the differences' noise
  // (wx, wy)
  std::vector<float>& wx = scratch.wx;
  std::vector<float>& wy = scratch.wy;
  wx.assign(n, -1.0f);
  wy.assign(n, -1.0f);
  bool pairs = false;
  for (size_t k = 0; k < n; ++k) {
    if (shifts[k].state == PointState::Missing || scratch.ux[k] < 0) continue;
    scratch.ex[k] = shifts[k].dx - scratch.nx[k];
    scratch.ey[k] = shifts[k].dy - scratch.ny[k];
    wx[k] = scratch.vx[k] + scratch.ux[k];
    wy[k] = scratch.vy[k] + scratch.uy[k];
    pairs = true;
  }
  const float spreadX = pairs ? ExcessVariance(scratch.ex, wx) : seeingX;
  const float spreadY = pairs ? ExcessVariance(scratch.ey, wy) : seeingY;
  // Shifts also err beyond the noise, by a different amount at each point:
  // a block blurred otherwise than the reference is matched a little off
  // where its structure is lopsided (0.1 to 0.2 pixels rms on granulation).
  // Such errors do not follow the seeing's smooth field, so they show in
  // the differences between neighbours: seeing bends neighbours alike and
  // adds little there. What the differences hold beyond their noise is
  // taken as that error, each point's once and its neighbours' by their
  // concentration: it is no seeing, and the shifts are shrunk by the
  // seeing that is left.
  float errorX = 0, errorY = 0;
  if (pairs && estimated > 0) {
    errorX = float(spreadX / (1.0 + concentrationX / estimated));
    errorY = float(spreadY / (1.0 + concentrationY / estimated));
  }
  const float localX = std::max(seeingX - errorX, 0.0f), localY = std::max(seeingY - errorY, 0.0f);
  const float restX = commonX ? 0.0f : commonX0, restY = commonY ? 0.0f : commonY0;
  if (commonX) *commonX = commonX0;
  if (commonY) *commonY = commonY0;
  // each shift weighed against its neighbours', then shrunk toward 0
  for (size_t k = 0; k < n; ++k) {
    PointShift& s = shifts[k];
    if (s.state == PointState::Missing) continue;
    float qx, qy;
    const float ux = scratch.ux[k] < 0 ? -1.0f : scratch.ux[k] + spreadX;
    const float uy = scratch.uy[k] < 0 ? -1.0f : scratch.uy[k] + spreadY;
    const float px = Combine(s.dx, scratch.vx[k], scratch.nx[k], ux, &qx);
    const float py = Combine(s.dy, scratch.vy[k], scratch.ny[k], uy, &qy);
    s.dx = (localX > 0 ? px * localX / (localX + qx) : 0.0f) + restX;
    s.dy = (localY > 0 ? py * localY / (localY + qy) : 0.0f) + restY;
  }
  return float(std::sqrt(0.5 * (double(localX) + double(localY))));
}

int DropStrayShifts(PointShift* shifts, int count) {
  std::vector<float> values[2], spread;
  for (int k = 0; k < count; ++k) {
    if (shifts[k].state != PointState::Measured) continue;
    values[0].push_back(shifts[k].dx);
    values[1].push_back(shifts[k].dy);
  }
  if (values[0].size() < 3) return 0;
  auto median = [](std::vector<float>& v) {
    const size_t half = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(half), v.end());
    return v[half];
  };
  float medians[2], limits[2];
  for (int axis = 0; axis < 2; ++axis) {
    medians[axis] = median(values[axis]);
    spread.clear();
    for (float v : values[axis]) spread.push_back(std::fabs(v - medians[axis]));
    limits[axis] = kOutlierPixels + kStrayDeviations * 1.4826f * median(spread);
  }
  int dropped = 0;
  for (int k = 0; k < count; ++k) {
    PointShift& s = shifts[k];
    if (s.state != PointState::Measured) continue;
    if (std::fabs(s.dx - medians[0]) > limits[0] || std::fabs(s.dy - medians[1]) > limits[1]) {
      s.state = PointState::Missing;
      ++dropped;
    }
  }
  return dropped;
}

PointNeighbours NeighboursOf(const PointGrid& grid, const std::vector<int>& points) {
  std::vector<int> pointAt(size_t(grid.Nodes()), -1);
  for (size_t k = 0; k < points.size(); ++k) pointAt[size_t(points[k])] = int(k);
  PointNeighbours n;
  n.first.reserve(points.size() + 1);
  for (int node : points) {
    n.first.push_back(int(n.list.size()));
    const int i = node % grid.columns, j = node / grid.columns;
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di) {
        const int ii = i + di, jj = j + dj;
        if ((di == 0 && dj == 0) || ii < 0 || jj < 0 || ii >= grid.columns || jj >= grid.rows) continue;
        const int other = pointAt[size_t(jj * grid.columns + ii)];
        if (other >= 0) n.list.push_back(other);
      }
  }
  n.first.push_back(int(n.list.size()));
  return n;
}

int RejectOutliers(const PointNeighbours& neighbours, PointShift* shifts, int count) {
  std::vector<PointShift> measured(shifts, shifts + count);
  int replaced = 0;
  float xs[8], ys[8], spread[8];
  for (int k = 0; k < count; ++k) {
    if (measured[size_t(k)].state != PointState::Measured) continue;
    int n = 0;
    for (int e = neighbours.first[size_t(k)]; e < neighbours.first[size_t(k) + 1]; ++e) {
      const PointShift& other = measured[size_t(neighbours.list[size_t(e)])];
      if (other.state != PointState::Measured) continue;
      xs[n] = other.dx, ys[n] = other.dy;
      ++n;
    }
    if (n < 3) continue;
    float limits[2], medians[2];
    float* values[2] = {xs, ys};
    const PointShift& own = measured[size_t(k)];
    const float ownValues[2] = {own.dx, own.dy};
    // Within kOutlierPixels of the medians, it passes whatever their
    // spread; and when more than half the neighbours lie that near, so do
    // the medians.
    int closeX = 0, closeY = 0;
    for (int e = 0; e < n; ++e) {
      closeX += std::fabs(xs[e] - own.dx) <= kOutlierPixels;
      closeY += std::fabs(ys[e] - own.dy) <= kOutlierPixels;
    }
    if (2 * closeX > n && 2 * closeY > n) continue;
    bool near = true;
    for (int axis = 0; axis < 2; ++axis) {
      medians[axis] = Median(values[axis], n);
      near = near && std::fabs(ownValues[axis] - medians[axis]) <= kOutlierPixels;
    }
    if (near) continue;
    for (int axis = 0; axis < 2; ++axis) {
      for (int e = 0; e < n; ++e) spread[e] = std::fabs(values[axis][e] - medians[axis]);
      limits[axis] = kOutlierPixels + 2.0f * Median(spread, n);
    }
    if (std::fabs(own.dx - medians[0]) > limits[0] || std::fabs(own.dy - medians[1]) > limits[1]) {
      shifts[k].dx = medians[0];
      shifts[k].dy = medians[1];
      shifts[k].state = PointState::Replaced;
      ++replaced;
    }
  }
  return replaced;
}
