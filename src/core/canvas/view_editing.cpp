#include "core/canvas/view_editing.h"

#include <algorithm>
#include <cmath>

#include "core/canvas/overlay_layout.h"
#include "core/enhance/disk_detection.h"

int ImagePosition(int window, int pan, float zoom) {
  return int(float(window - pan) / DrawingZoom(zoom));
}

bool AddEdgePoint(LayerSettings& settings, EdgePoint point) {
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
      if (i == 0 || distance < best) {
        best = distance;
        nearest = i;
      }
    }
    settings.edgePoints[nearest] = point;
  }
  if (count < 3) return false;
  FitDiskCircle(settings.edgePoints, settings.disk);
  return true;
}

ImageRegion RegionFromDrag(int x0, int y0, int x1, int y1, int width, int height) {
  ImageRegion region;
  region.x = std::max(0, x0);
  region.y = std::max(0, y0);
  if (x1 > width) x1 = width - 1;
  if (y1 > height) y1 = height - 1;
  region.width = x1 - region.x;
  region.height = y1 - region.y;
  return region;
}

void MoveDisk(LayerSettings& settings, int dx, int dy) {
  settings.disk.x += dx;
  settings.disk.y += dy;
  for (EdgePoint& p : settings.edgePoints) {
    p.x += dx;
    p.y += dy;
  }
}
