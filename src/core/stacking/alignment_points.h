#pragma once
// The pieces of multi-point alignment, on plain buffers: where the
// alignment points lie, which of them hold structure enough to align on,
// the local shift of a point in a frame, the rejection of outliers among
// neighbouring points, the smooth displacement field the points make, and
// frame rows warped by that field and added to sums.
//
// Coordinates are frame pixels. A frame is first aligned as a whole (its
// offsets, as align_accumulate.h finds them: the frame's pixel at
// (x - xOffset, y - yOffset) lands on (x, y)); a point's local shift (dx, dy)
// says that the reference's block at (x, y) lies at (x - xOffset + dx,
// y - yOffset + dy) in the frame. The warp takes pixel (x, y) of the stack
// from the frame at (x - xOffset + dx(x, y), y - yOffset + dy(x, y)).

#include <cstddef>
#include <cstdint>
#include <vector>

// The point sizes the search kernels take: multiples of 8.
constexpr int kMinPointSize = 8;
constexpr int kMaxPointSize = 64;
constexpr int kMaxPointSearch = 32;
constexpr int kKnotStep = 8;  // pixels between the field's knots

// Point size, spacing and search radius as the settings give them; 0 for
// each: chosen from the image.
struct PointSettings {
  int size = 0;
  int spacing = 0;
  int search = 0;
};

// The default size for a frame: 16 pixels when its shorter side is under
// 1600 pixels, 24 under 2400, 32 beyond.
int DefaultPointSize(int width, int height);

// The grid of nodes, one point centre each: node (i, j) lies at
// (originX + i * spacing, originY + j * spacing), centred on the frame, and
// the nodes reach at least to the frame's edges. A point's block is size x
// size pixels with its top-left corner size / 2 up and left of the node.
struct PointGrid {
  int width = 0, height = 0;  // the frame
  int size = 0, spacing = 0, search = 0;
  int originX = 0, originY = 0;
  int columns = 0, rows = 0;

  int Nodes() const { return columns * rows; }
  int NodeX(int node) const { return originX + (node % columns) * spacing; }
  int NodeY(int node) const { return originY + (node / columns) * spacing; }
  int BoxX(int node) const { return NodeX(node) - size / 2; }
  int BoxY(int node) const { return NodeY(node) - size / 2; }
};

// A grid for the settings: the size rounded up to a multiple of 8 within
// [kMinPointSize, kMaxPointSize], the spacing rounded to a multiple of 8
// (8 at least), the search within [1, kMaxPointSearch]; 0 for size or
// spacing takes the default.
PointGrid MakePointGrid(int width, int height, int size, int spacing, int search);

// The local contrast of a block: the mean absolute difference of
// horizontally and vertically neighbouring pixels, in grey levels.
float BlockContrast(const uint8_t* plane, size_t stride, int x, int y, int size);

// The standard deviation of a grey plane's pixel noise, in grey levels:
// from the median size of a 3x3 second difference that cancels any plane
// and most smooth structure (1 -2 1 / -2 4 -2 / 1 -2 1, six times the
// noise's deviation for white noise). Structure beside the noise can only
// raise it.
float NoiseDeviation(const uint8_t* plane, int width, int height);

// The contrast that noise of the given deviation gives a plane that
// averages `frames` frames.
float NoiseContrast(float deviation, int frames);

// The nodes that get a point, in node order: the block with its search
// margin lies inside the frame, and its contrast in the reference reaches
// kNoiseMargin times noiseContrast (the reference's own noise), at least
// kMinContrast grey levels, and kRelativeContrast of the contrast that one
// in ten candidate blocks exceeds: so flat sky, and a flat disk centre
// beside textured parts, go without points.
constexpr float kMinContrast = 0.5f;
constexpr float kNoiseMargin = 1.5f;
constexpr float kRelativeContrast = 0.2f;
std::vector<int> SelectPoints(const uint8_t* reference, const PointGrid& grid, float noiseContrast);

enum class PointState : uint8_t {
  Missing,   // not measured in this frame: its window leaves the frame, or the best match lies on the window's edge
  Measured,
  Replaced,  // measured, but an outlier among its neighbours: their median stands instead
};

struct PointShift {
  float dx = 0, dy = 0;
  PointState state = PointState::Missing;
  float sad = 0;  // the SAD at the best whole-pixel match
};

// The SAD table's size for a grid: (2 search + 1)^2 entries.
size_t PointSadEntries(const PointGrid& grid);

// Where the reference's block of the node lies in the frame (both grey
// planes of the frame's size, rows `width` bytes apart): every candidate
// within grid.search pixels each way of the block's global position is
// compared by SAD (the first smallest in scan order wins), then the
// position is refined below a pixel from the SADs of the best candidate and
// the eight around it (two lines of opposite slope through three of them,
// along x, then y, then x again). A best candidate on the window's edge
// leaves the point missing. sads holds
// PointSadEntries(grid) values.
PointShift MeasurePoint(const uint8_t* frame, const uint8_t* reference, const PointGrid& grid, int node,
                        int xOffset, int yOffset, uint32_t* sads);

// MeasurePoint for every point of a grid whose spacing is a multiple of 8
// (as MakePointGrid makes it), with the same results: the blocks are
// unions of 8x8 cells, whose SAD tables are made once for all the points
// that share them (a block 16 pixels wide with points 8 apart shares each
// cell with three other points). shifts receives one entry per point.
struct PointScratch {
  std::vector<uint32_t> cells;    // SAD tables of a block's rows of cells
  std::vector<uint8_t> needed;    // per cell of a row
  std::vector<uint8_t> measurable;  // per point
  std::vector<int> cellColumn, cellRow, nodeRow;  // per point: its first cell, its row of nodes
  std::vector<uint32_t> table;    // one point's SAD table
  // the points whose best match lies inside the window: which, the whole
  // pixels of their shifts, the 3x3 SADs around the best match, the
  // offsets below a pixel
  std::vector<int> found;
  std::vector<PointShift> whole;
  std::vector<float> around[9];
  std::vector<float> fractionX, fractionY;
};
void MeasurePoints(const uint8_t* frame, const uint8_t* reference, const PointGrid& grid,
                   const std::vector<int>& points, int xOffset, int yOffset, PointScratch& scratch,
                   PointShift* shifts);

// The neighbours of the points (up to eight: the points on the nodes
// around each one), for RejectOutliers.
struct PointNeighbours {
  std::vector<int> first;  // points.size() + 1 entries: point k's neighbours are list[first[k], first[k + 1])
  std::vector<int> list;
};
PointNeighbours NeighboursOf(const PointGrid& grid, const std::vector<int>& points);

// A measured point whose shift differs from the median of its measured
// neighbours (three at least) by more than kOutlierPixels plus twice their
// spread about that median, in x or in y, takes the median instead
// (Replaced). Judged on the shifts as measured. Returns how many points
// were replaced.
constexpr float kOutlierPixels = 1.0f;
int RejectOutliers(const PointNeighbours& neighbours, PointShift* shifts, int count);

// For points taken each on its own (no neighbours to judge them by): a
// measured shift that differs from the median of the frame's measured
// shifts by more than kOutlierPixels plus kStrayDeviations times their
// robust deviation about it (1.4826 times the median absolute difference),
// in x or in y, is a false match (on faint structure a search this wide
// finds some): it becomes Missing. Returns how many were dropped.
constexpr float kStrayDeviations = 3.0f;
int DropStrayShifts(PointShift* shifts, int count);

// How well a point's block pins down a shift: the sums over the block of
// the squared steps between horizontal (gx) and vertical (gy) neighbours
// of the reference, less what the reference's own noise adds to them (not
// below 0), and of their products (gxy), and the block's pixels. A shift
// measured by a block against noise of deviation s (frame and reference
// together) scatters by about kShiftVarianceFactor s^2 times the inverse
// of the matrix [gx gxy; gxy gy] (least squares reaches s^2 times it; a SAD
// search does not quite): an edge pins a shift across it, not along it.
struct PointPrecision {
  float gx = 0, gy = 0;
  float gxy = 0;  // the sum of the products of the two steps at each pixel
  int pixels = 0;
};
constexpr float kShiftVarianceFactor = 1.0f;
PointPrecision BlockPrecision(const uint8_t* plane, size_t stride, int x, int y, int size, float referenceNoise);

// How much the block's structure runs one way: 1 less the ratio of its
// steps across the weaker direction to those across the stronger (0: alike
// every way, 1: an edge, such as the limb). An edge pins a shift down only
// across it, and even there a frame blurred more or less than the
// reference moves an edge that is not symmetric (the limb darkens inward)
// without any seeing: its shifts are taken as that much less certain,
// kEdgeBias pixels for a pure edge.
float Anisotropy(const PointPrecision& precision);
constexpr float kEdgeBias = 0.3f;

// The deviation, pixels, of a shift measured on the block in a frame with
// noise of deviation `noise` (frame and reference together), over both axes.
float ShiftDeviation(const PointPrecision& precision, float noise);

// Points whose single-frame shift scatters by more than this (pixels)
// cannot be told from noise: they are dropped.
constexpr float kMaxShiftDeviation = 0.75f;

// The points whose blocks pin down a shift against noise of the deviation
// given (ShiftDeviation within kMaxShiftDeviation), of those given; their
// precisions into precisions (when given).
std::vector<int> PrecisePoints(const uint8_t* reference, const PointGrid& grid, const std::vector<int>& points,
                               float referenceNoise, float noise, std::vector<PointPrecision>* precisions);

// Takes the measurement noise out of a frame's shifts (measured ones, and
// replaced ones, with their means over frames already taken off). Each
// shift's variance per axis comes from its block's precision and the noise
// it was measured against: the frame's noise, or what its SAD says when the
// block matched worse than noise alone allows. Each shift is then weighed
// against the shifts of its neighbours (the field they share varies from
// point to point by a spread estimated from the frame's shifts), and the
// result shrunk toward 0 by how much the frame's shifts exceed their noise
// and the errors of each point's own, which neighbours do not share (a
// frame without local seeing keeps next to no local shift). The frame's
// common shift (each point weighed by its precision) is not shrunk: it goes
// to commonX and commonY when given, else it stays in every shift. Returns
// the frame's estimated local seeing, pixels rms per axis.
struct ShrinkScratch {
  std::vector<float> vx, vy, nx, ny, ux, uy, ex, ey, wx, wy, weighedX, weighedY;
  std::vector<double> inverseX, inverseY;
};
float ShrinkShifts(const PointNeighbours& neighbours, const std::vector<PointPrecision>& precisions, float noise,
                   PointShift* shifts, int count, ShrinkScratch& scratch, float* commonX = nullptr,
                   float* commonY = nullptr);

// The displacement field of a frame at knots kKnotStep pixels apart (knot
// (q, r) at (q * kKnotStep, r * kKnotStep), reaching past the frame's last
// pixel), in 1/64 pixel. At a node with a measured (or replaced) point the
// field is the point's shift; at another node near points (within
// kFillReach nodes, a missing point's node among them) it is their mean
// weighted by distance, pulled towards 0 (no local shift) where few are
// near; elsewhere 0. Between nodes, Catmull-Rom interpolation. The frame's
// common shift (commonX, commonY, pixels) is then added to every knot.
// Values are kept within search + 1 pixels.
struct DisplacementField {
  int columns = 0, rows = 0;
  std::vector<int16_t> x, y;  // rows * columns knots each
  std::vector<int> first, last;  // per knot row: its first and last knot not 0 (first > last: none)
  bool zero = true;              // every knot 0

  int16_t X(int q, int r) const { return x[size_t(r) * size_t(columns) + size_t(q)]; }
  int16_t Y(int q, int r) const { return y[size_t(r) * size_t(columns) + size_t(q)]; }
};

constexpr int kFillReach = 3;  // nodes, each way

// What MakeField needs to know of a grid's points, made once for them.
struct FieldPlan {
  int i0 = 0, i1 = -1, j0 = 0, j1 = -1;  // the nodes that may get a value: columns [i0, i1], rows [j0, j1]
};
FieldPlan MakeFieldPlan(const PointGrid& grid, const std::vector<int>& points);

// The field at a position, in pixels: linear between the knots.
void FieldAt(const DisplacementField& field, double x, double y, float* dx, float* dy);

// Work space for MakeField, kept between frames.
struct FieldScratch {
  std::vector<float> nodeX, nodeY;      // per node
  std::vector<float> takenX, takenY, taken;  // per node: the measured points' shifts and 1, 0 elsewhere
  std::vector<float> rowX, rowY, rowW;  // those summed along the node rows, weighted
  std::vector<float> columnX, columnY;  // knot rows x node columns
  std::vector<int> knotColumn;          // per knot column: its four node columns
  std::vector<float> knotWeights;       // and their weights
};
void MakeField(const PointGrid& grid, const FieldPlan& plan, const std::vector<int>& points,
               const PointShift* shifts, FieldScratch& scratch, DisplacementField& field, float commonX = 0,
               float commonY = 0);

// Rows of a frame held in memory: frame rows [top, top + count), samples of
// `bytes` bytes (raw, 16-bit ones low byte first), `width` samples a row,
// rows width * bytes apart, readable 16 bytes past the last sample.
struct HeldRows {
  const uint8_t* data = nullptr;
  int top = 0, count = 0;
  int width = 0, height = 0;  // the frame
  int bytes = 1;
};

// Adds stack rows [t0, t1) of the warped frame to sums (rows of `width`
// sums, the first for row t0): pixel (x, y) takes the frame's bicubic
// sample (the kernels' warp, stacking_kernels.h) at (x - xOffset + dx,
// y - yOffset + dy), the field's (dx, dy) there. Pixels whose frame pixel (x - xOffset,
// y - yOffset) lies outside the frame get nothing, as with whole-pixel
// shifts; samples beyond the frame's edge repeat the edge (clampAll: every
// pixel takes a sample, so).
// The held rows must reach the field's reach plus a row above and two below rows
// [t0 - yOffset, t1 - yOffset). 8-bit rows add to uint16_t sums,
// 16-bit rows to uint32_t sums.
struct WarpRowScratch {
  std::vector<int32_t> knotsX, knotsY;
};
void WarpRows(const HeldRows& held, int xOffset, int yOffset, const DisplacementField& field, int t0, int t1,
              bool clampAll, WarpRowScratch& scratch, uint16_t* sums8, uint32_t* sums16);
