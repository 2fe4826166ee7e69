/*
 * Rectangle arithmetic for placing a tool window: PlaceBesidePicture builds a box at each edge of
 * the area, moves each onto it with KeptOnArea and compares their overlap with the picture through
 * SharedArea.
 */
#include "core/common/window_place.h"

#include <algorithm>

long long SharedArea(const ScreenBox& a, const ScreenBox& b) {
  const long long w = std::min(a.Right(), b.Right()) - std::max(a.x, b.x);
  const long long h = std::min(a.Bottom(), b.Bottom()) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

int RoomBesidePicture(const ScreenBox& area, const ScreenBox& picture) {
  const int right = area.Right() - std::max(picture.Right(), area.x);
  const int left = std::min(picture.x, area.Right()) - area.x;
  return std::max(0, std::max(right, left));
}

ScreenBox KeptOnArea(const ScreenBox& area, const ScreenBox& box) {
  ScreenBox kept = box;
  // Right and bottom edges first, then the top-left corner wins.
  kept.x = std::max(area.x, std::min(box.x, area.Right() - box.width));
  kept.y = std::max(area.y, std::min(box.y, area.Bottom() - box.height));
  return kept;
}

ScreenBox PlaceBesidePicture(const ScreenBox& area, const ScreenBox& picture, int width, int height) {
  const ScreenBox right = KeptOnArea(area, ScreenBox{area.Right() - width, picture.y, width, height});
  const ScreenBox left = KeptOnArea(area, ScreenBox{area.x, picture.y, width, height});
  // Only a strictly smaller overlap picks the left side; ties go right.
  return SharedArea(left, picture) < SharedArea(right, picture) ? left : right;
}
