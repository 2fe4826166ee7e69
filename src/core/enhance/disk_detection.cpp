/*
 * Locates the solar disk in an RGB image by walking outwards from up to five start points and
 * fitting a circle through three edge points. FindDiskCircle samples a start point's brightness
 * with StartBrightness and derives a threshold from it. It then calls WalkToEdge in up to 16
 * directions, and each time three points are collected, PointsFarEnough decides whether to stop or
 * to drop them. FindDiskCircleWithRetry repeats the search with a looser spacing, DetectDiskCircle
 * runs it at two start brightnesses, and FitDiskCircle turns the points into an integer circle
 * through CircleThroughPoints.
 */
#include "core/enhance/disk_detection.h"

#include <cmath>
#include <cstdarg>
#include <limits>

#include "core/common/text.h"

namespace {

// A start position as fractions of width and height; FindDiskCircle truncates fraction × size to a
// pixel.
struct StartPoint {
  float fx, fy;
};

// Tried in this order: the centre first, then the four quarter points. The value 0.85 keeps the
// right and lower points inside the search rectangle, which ends at 95 %.
const StartPoint kStartPoints[5] = {
    {0.5f, 0.5f}, {0.25f, 0.25f}, {0.85f, 0.25f}, {0.85f, 0.85f}, {0.25f, 0.85f}};

// One step of a walk in pixels; degrees is used only in the trace. Steps such as (1, -2) move two
// pixels at once, so a walk can step over pixels.
struct Direction {
  int dx, dy, degrees;
};

// y grows downwards, so 0 degrees points up.
const Direction kDirections[16] = {
    {0, -1, 0},    {0, 1, 180},   {1, 0, 90},    {-1, 0, 270},
    {-1, -1, 315}, {1, -1, 45},   {-1, 1, 225},  {1, 1, 135},
    {1, -2, 30},   {2, -1, 60},   {2, 1, 120},   {1, 2, 150},
    {-1, 2, 210},  {-2, 1, 240},  {-2, -1, 300}, {-1, -2, 330}};

// The central 90 % of the image, where edge points are looked for.
struct SearchRect {
  int x0, y0, width, height;
  bool Contains(int x, int y) const {
    return x >= x0 && y >= y0 && x - x0 < width && y - y0 < height;
  }
};

// Example: width 1000 gives x0 50 and width 900, so Contains accepts x from 50 to 949. Both values
// are truncated.
SearchRect MakeSearchRect(int width, int height) {
  SearchRect rect;
  rect.x0 = static_cast<int>(width * 0.05);
  rect.y0 = static_cast<int>(height * 0.05);
  rect.width = static_cast<int>(width * 0.9);
  rect.height = static_cast<int>(height * 0.9);
  return rect;
}

// The detection trace is written only at debug level 2 exactly.
void Trace(const Reporter& reporter, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(const Reporter& reporter, const char* format, ...) {
  if (reporter.debugLevel != 2 || !reporter.log) return;
  va_list args;
  va_start(args, format);
  std::string line = FormatV(format, args);
  va_end(args);
  reporter.log(line);
}

// R + G + B of pixel (x, y), 0..765. The index is computed in size_t so that large images do not
// overflow int.
int ChannelSum(const uint8_t* pixels, int width, int x, int y) {
  const uint8_t* p = pixels + 3 * (static_cast<size_t>(y) * width + x);
  return p[0] + p[1] + p[2];
}

// Mean of the channel sums of the pixel and its four neighbours (0..765),
// or -1 when a neighbour lies outside the image.
int StartBrightness(const uint8_t* pixels, int width, int height, int x, int y) {
  // A one-pixel margin is needed because the four neighbours are read. The division truncates, so
  // a sum of 3001 gives 600.
  if (x < 1 || y < 1 || x > width - 2 || y > height - 2) return -1;
  int sum = ChannelSum(pixels, width, x, y) + ChannelSum(pixels, width, x - 1, y) +
            ChannelSum(pixels, width, x + 1, y) + ChannelSum(pixels, width, x, y - 1) +
            ChannelSum(pixels, width, x, y + 1);
  return sum / 5;
}

// Walks from (x, y) in direction dir while the pixels stay at or above the
// threshold; stores the first pixel below it. A walk that leaves the search
// rectangle finds nothing.
bool WalkToEdge(const uint8_t* pixels, int width, const SearchRect& rect, int x, int y,
                const Direction& dir, int threshold, EdgePoint& found) {
  // The start pixel itself is tested first, so a start below the threshold is returned as the edge
  // point.
  while (rect.Contains(x, y)) {
    if (ChannelSum(pixels, width, x, y) < threshold) {
      found.x = x;
      found.y = y;
      return true;
    }
    x += dir.dx;
    y += dir.dy;
  }
  return false;
}

// Differences and squares are kept in long long so that points far apart cannot overflow int. The
// root is truncated: (0, 0) to (3, 5) gives the root of 34, which becomes 5.
int PointDistance(const EdgePoint& a, const EdgePoint& b) {
  long long dx = static_cast<long long>(a.x) - b.x;
  long long dy = static_cast<long long>(a.y) - b.y;
  return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// True when the smallest distance between the three points reaches
// width × distanceFraction.
bool PointsFarEnough(const EdgePoint points[3], int width, float distanceFraction,
                     const Reporter& reporter) {
  int d01 = PointDistance(points[0], points[1]);
  if (d01 > 9999999) d01 = 9999999;
  int d02 = PointDistance(points[0], points[2]);
  int d12 = PointDistance(points[1], points[2]);
  // All three pairwise distances must reach the limit, so the smallest one is compared. The limit
  // uses the width even for vertical distances: width 1000 with fraction 0.2 needs at least 200
  // pixels.
  int d = d01;
  if (d02 < d) d = d02;
  if (d12 < d) d = d12;
  float limit = static_cast<float>(width) * distanceFraction;
  if (static_cast<float>(d) >= limit) {
    Trace(reporter, "Minimum distance between points -  %d > %d", d, static_cast<int>(limit));
    return true;
  }
  Trace(reporter, "Points are too close together -  %d < %d so keep looking", d,
        static_cast<int>(limit));
  return false;
}

}  // namespace

bool FindDiskCircle(const uint8_t* pixels, int width, int height, float minStartBrightness,
                    float dimFraction, float brightFraction, float distanceFraction,
                    int& edgePointCount, EdgePoint edgePoints[3], const Reporter& reporter) {
  // Cleared first so that every early return leaves the count at 0.
  edgePointCount = 0;
  Trace(reporter, "FindDiskCircle\n\tDisk point distance percentage = %.0f",
        static_cast<double>(distanceFraction * 100.0f));
  if (!pixels || width <= 0 || height <= 0) return false;
  const SearchRect rect = MakeSearchRect(width, height);

  for (int s = 0; s < 5; ++s) {
    const StartPoint& start = kStartPoints[s];
    Trace(reporter, "Starting center index %d, %.2f, %.2f", s, static_cast<double>(start.fx),
          static_cast<double>(start.fy));
    int sx = static_cast<int>(start.fx * static_cast<float>(width));
    int sy = static_cast<int>(start.fy * static_cast<float>(height));
    int m = StartBrightness(pixels, width, height, sx, sy);
    if (m < 0) continue;  // too close to the image border to sample
    // m scaled to 0..1; for example, m 612 gives 0.8.
    float brightness = static_cast<float>(m) / 765.0f;
    if (minStartBrightness > brightness) {
      Trace(reporter, "Starting point is not bright enough %.2f < %.2f",
            static_cast<double>(brightness), static_cast<double>(minStartBrightness));
      continue;
    }
    // Starts with a mean above 600 use brightFraction. Example: m 700 with brightFraction 0.8
    // gives threshold 560, so the walk stops at the first pixel whose channels sum below 560.
    float fraction = m > 600 ? brightFraction : dimFraction;
    int threshold = static_cast<int>(static_cast<float>(m) * fraction);

    for (int d = 0; d < 16; ++d) {
      const Direction& dir = kDirections[d];
      Trace(reporter, "FindDiskCircle: direction index=%d, %d degrees", d, dir.degrees);
      // The point is written straight into the next free slot; a failed walk leaves that slot as
      // it was.
      if (WalkToEdge(pixels, width, rect, sx, sy, dir, threshold, edgePoints[edgePointCount])) {
        ++edgePointCount;
        Trace(reporter, "\tFound a point on disk edge");
      }
      // Three points that are too close are all dropped, and the remaining directions from the
      // same start fill new slots. The next triple therefore uses only later directions.
      if (edgePointCount == 3) {
        if (PointsFarEnough(edgePoints, width, distanceFraction, reporter)) return true;
        edgePointCount = 0;
      }
    }
    // Points from a start that gave no valid triple are not carried over to the next start.
    edgePointCount = 0;
  }
  return false;
}

bool FindDiskCircleWithRetry(const uint8_t* pixels, int width, int height,
                             float minStartBrightness, float dimFraction, float brightFraction,
                             float distanceFraction, int& edgePointCount,
                             EdgePoint edgePoints[3], const Reporter& reporter) {
  if (FindDiskCircle(pixels, width, height, minStartBrightness, dimFraction, brightFraction,
                     distanceFraction, edgePointCount, edgePoints, reporter))
    return true;
  // Computed in double and then narrowed. Example: 0.3 gives 0.25 for the second search, while
  // 0.03 gives -0.02 and no retry.
  float lowered = static_cast<float>(static_cast<double>(distanceFraction) - 0.05);
  if (lowered < 0.0f) return false;
  return FindDiskCircle(pixels, width, height, minStartBrightness, dimFraction, brightFraction,
                        lowered, edgePointCount, edgePoints, reporter);
}

bool CircleThroughPoints(float x1, float y1, float x2, float y2, float x3, float y3,
                         float& centreX, float& centreY, float& radius) {
  centreX = centreY = radius = 0.0f;
  // The circle is x² + y² + 2gx + 2fy + c = 0 with centre (-g, -f). Each denominator is ± twice
  // the cross product of p2 - p1 and p3 - p1, which is zero when the three points lie on one line.
  const float gDen = 2.0f * ((x3 - x1) * (y1 - y2) - (x2 - x1) * (y1 - y3));
  const float fDen = 2.0f * ((y3 - y1) * (x1 - x2) - (y2 - y1) * (x1 - x3));
  if (gDen == 0.0f || fDen == 0.0f) return false;  // collinear: no circle

  const float x1s = x1 * x1, x2s = x2 * x2, x3s = x3 * x3;
  const float y1s = y1 * y1, y2s = y2 * y2, y3s = y3 * y3;
  const float g = ((y1s - y3s) * (y1 - y2) + (x1s - x3s) * (y1 - y2) + (x2s - x1s) * (y1 - y3) +
                   (y2s - y1s) * (y1 - y3)) /
                  gDen;
  const float f = ((y1s - y3s) * (x1 - x2) + (x1s - x3s) * (x1 - x2) + (x2s - x1s) * (x1 - x3) +
                   (y2s - y1s) * (x1 - x3)) /
                  fDen;
  // c follows from the first point lying on the circle.
  const float c = -x1s - y1s - 2.0f * g * x1 - 2.0f * f * y1;
  const float square = g * g + f * f - c;
  // Worked example: (0, 1), (1, 0), (0, -1) give gDen -4, fDen 4, g = f = 0 and c = -1, so the
  // radius is 1 about (0, 0). A negative square gives NaN, which the next check rejects along with
  // overflow to infinity.
  const float r = static_cast<float>(std::sqrt(static_cast<double>(square)));
  if (!std::isfinite(g) || !std::isfinite(f) || !std::isfinite(r)) return false;
  centreX = -g;
  centreY = -f;
  radius = r;
  return true;
}

bool FitDiskCircle(const EdgePoint points[3], DiskCircle& disk) {
  // Cleared first so that every failure leaves the empty circle.
  disk = DiskCircle{0, 0, 0};
  float cx, cy, r;
  if (!CircleThroughPoints(static_cast<float>(points[0].x), static_cast<float>(points[0].y),
                           static_cast<float>(points[1].x), static_cast<float>(points[1].y),
                           static_cast<float>(points[2].x), static_cast<float>(points[2].y), cx,
                           cy, r))
    return false;
  // Truncation to int is defined only for values that fit.
  const float limit = 2147483520.0f;  // largest float below 2^31
  if (std::fabs(cx) > limit || std::fabs(cy) > limit || r > limit) return false;
  // Truncation is towards zero, so a centre coordinate of -3.7 becomes -3.
  disk.x = static_cast<int32_t>(cx);
  disk.y = static_cast<int32_t>(cy);
  disk.radius = static_cast<int32_t>(r);
  return true;
}

bool DetectDiskCircle(const uint8_t* pixels, int width, int height, float dimFraction,
                      float brightFraction, float distanceFraction, LayerSettings& settings,
                      const Reporter& reporter) {
  // count is only scratch here; settings.edgePointCount is set from the outcome below.
  int count = 0;
  // The stricter start brightness 0.75 is tried first. Only when both of its searches fail does
  // 0.5 run, so at most four searches are made.
  bool found = FindDiskCircleWithRetry(pixels, width, height, 0.75f, dimFraction,
                                       brightFraction, distanceFraction, count,
                                       settings.edgePoints, reporter) ||
               FindDiskCircleWithRetry(pixels, width, height, 0.5f, dimFraction, brightFraction,
                                       distanceFraction, count, settings.edgePoints, reporter);
  if (found) {
    // When the points are found but FitDiskCircle fails, edgePointCount stays 3 while the circle
    // is (0, 0, 0), and nothing is logged.
    settings.edgePointCount = 3;
    return FitDiskCircle(settings.edgePoints, settings.disk);
  }
  settings.edgePointCount = 0;
  settings.disk = DiskCircle{0, 0, 0};
  reporter.Log(0, "Unable to find disk circle!");
  reporter.Status("Unable to find disk circle!");
  return false;
}
