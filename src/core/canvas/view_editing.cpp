/*
 * Converts window pixels to image pixels and edits a layer's disk by hand: edge points with a
 * circle fitted through three of them, a rubber-band region clipped to the image, and moving the
 * disk. ImagePosition relies on DrawingZoom, so a bad zoom never divides by zero.
 */
#include "core/canvas/view_editing.h"

#include <algorithm>
#include <cmath>

#include "core/canvas/overlay_layout.h"
#include "core/enhance/disk_detection.h"

int ImagePosition(int window, int pan, float zoom) {
  return int(float(window - pan) / DrawingZoom(zoom));
}

bool AddEdgePoint(LayerSettings& settings, EdgePoint point) {
  // The count is clamped so that an out-of-range value cannot index past the three slots.
  int count = std::clamp(settings.edgePointCount, 0, 3);
  if (count < 3) {
    settings.edgePoints[count++] = point;
    settings.edgePointCount = count;
  } else {
    int nearest = 0;
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const double dx = double(settings.edgePoints[i].x) - point.x, dy = double(settings.edgePoints[i].y) - point.y;
      const float distance = float(std::sqrt(dx * dx + dy * dy));
      // Strict less-than keeps the first of equally near points.
      if (i == 0 || distance < best) {
        best = distance;
        nearest = i;
      }
    }
    settings.edgePoints[nearest] = point;
  }
  // With three points the circle is refitted after every replacement, not only after the third
  // append.
  if (count < 3) return false;
  FitDiskCircle(settings.edgePoints, settings.disk);
  return true;
}

namespace {

// The covered span [start, end) of two drag positions on a side of length n.
bool Span(int a, int b, int n, int& start, int& length) {
  // Only an end exactly at n is kept as n; a larger one becomes n - 1. For example, a = 50, b =
  // 120 and n = 100 give start 50 and length 49.
  int lo = std::min(a, b), hi = std::max(a, b);
  lo = std::max(0, lo);
  if (hi > n) hi = n - 1;
  if (hi - lo <= 0) return false;
  start = lo;
  length = hi - lo;
  return true;
}

}  // namespace

bool RegionFromDrag(int x0, int y0, int x1, int y1, int width, int height, ImageRegion& region) {
  ImageRegion r;
  if (!Span(x0, x1, width, r.x, r.width) || !Span(y0, y1, height, r.y, r.height)) return false;
  region = r;
  return true;
}

void MoveDisk(LayerSettings& settings, int dx, int dy) {
  settings.disk.x += dx;
  settings.disk.y += dy;
  // Every slot of edgePoints moves, whether or not it holds a point yet.
  for (EdgePoint& p : settings.edgePoints) {
    p.x += dx;
    p.y += dy;
  }
}
