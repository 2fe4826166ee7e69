#include "core/guiding/guide_template.h"

#include <algorithm>
#include <new>

#include "core/common/report.h"

bool GuideTemplate::Capture(const uint8_t* rgb, int width, int height, const ImageRegion& region) {
  sourceWidth_ = width;
  region_ = region;
  pixels_.clear();
  if (region.width <= 0 || region.height <= 0) return true;
  try {
    pixels_.assign(size_t(region.width) * size_t(region.height) * 3, 0);
  } catch (const std::bad_alloc&) {
    region_ = ImageRegion{0, 0, 0, 0};
    return false;
  }
  for (int j = 0; j < region.height; ++j) {
    const int64_t y = int64_t(region.y) + j;
    if (y < 0 || y >= height) continue;
    for (int i = 0; i < region.width; ++i) {
      const int64_t x = int64_t(region.x) + i;
      if (x < 0 || x >= width) continue;
      const uint8_t* from = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
      std::copy(from, from + 3, pixels_.begin() + (size_t(j) * size_t(region.width) + size_t(i)) * 3);
    }
  }
  return true;
}

bool GuideTemplate::Match(const uint8_t* rgb, int width, int height, int& dx, int& dy,
                          const Reporter& reporter) const {
  dx = dy = 0;
  if (width != sourceWidth_) {
    reporter.Log(0, "A frame of %d pixels' width is not matched against a guide template from one of %d", width,
                 sourceWidth_);
    return false;
  }
  const int X = region_.x, Y = region_.y, W = region_.width, H = region_.height;
  if (W <= 0 || H <= 0 || pixels_.empty()) return true;
  const uint64_t worst = uint64_t(W) * uint64_t(H) * 195075u;
  uint64_t best = worst;
  // Nothing better than the worst score leaves the patch where it was.
  int bestX = X, bestY = Y;
  const int yEnd = std::min(Y + H, height - H + 1), xEnd = std::min(X + W, width - W + 1);
  for (int y = std::max(0, Y - H); y < yEnd; ++y) {
    for (int x = std::max(0, X - W); x < xEnd; ++x) {
      uint64_t score = 0;
      for (int j = 0; j < H && score < best; ++j) {
        const uint8_t* t = pixels_.data() + size_t(j) * size_t(W) * 3;
        const uint8_t* p = rgb + (size_t(y + j) * size_t(width) + size_t(x)) * 3;
        uint64_t row = 0;
        for (int k = 0; k < W * 3; ++k) {
          const int d = int(t[k]) - int(p[k]);
          row += uint32_t(d * d);
        }
        score += row;
      }
      if (score < best) {
        best = score;
        bestX = x;
        bestY = y;
        reporter.Log(2, "Found best match at %d,%d score=%.0f", x, y, double(score));
      }
    }
  }
  dx = bestX - X;
  dy = bestY - Y;
  return true;
}
