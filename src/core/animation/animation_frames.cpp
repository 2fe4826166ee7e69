/*
 * Pure helpers with no shared state. The frame size and scale feed FrameBytes, whose result
 * RoomForAnotherFrame weighs against the budget. ViewScale gives the factor that DraggedOffset
 * divides drags by, and CommonArea's rectangle with CutOrigin places the cut of each frame before
 * saving.
 */
#include "core/animation/animation_frames.h"

#include <algorithm>
#include <cmath>

void FramePictureSize(int regionWidth, int regionHeight, float scale, int& width, int& height) {
  width = int(float(regionWidth) * scale);
  height = int(float(regionHeight) * scale);
}

float FrameScale(FrameResolution resolution, float zoom) {
  return resolution == FrameResolution::Full ? 1.0f : zoom;
}

// Negative sizes count as zero, so the result is never negative.
long long FrameBytes(int width, int height) { return 3LL * std::max(width, 0) * std::max(height, 0); }

bool RoomForAnotherFrame(int count, long long frameBytes, long long budget) {
  // count + 1LL widens before multiplying; at 1000 x 1000 (3,000,000 bytes) the test passes up to
  // count 356, so at most 357 frames fit in 1 << 30.
  return (count + 1LL) * frameBytes <= budget;
}

float ViewScale(int frameWidth, int frameHeight, int maxWidth, int maxHeight) {
  float scale = 1.0f;
  // For a 2000 x 1000 frame in 800 x 600, the width gives 0.4 and the height 0.6, and the smaller,
  // 0.4, stays.
  if (frameWidth > maxWidth) scale = std::min(scale, float(std::max(maxWidth, 1)) / float(frameWidth));
  if (frameHeight > maxHeight) scale = std::min(scale, float(std::max(maxHeight, 1)) / float(frameHeight));
  return scale;
}

FrameOffset DraggedOffset(const FrameOffset& start, int dx, int dy, float viewScale) {
  // A scale of zero or less counts as 1; a 10-pixel drag at 0.4 moves the frame 25 pixels.
  const float scale = viewScale > 0 ? viewScale : 1.0f;
  return FrameOffset{start.dx + int(std::lround(dx / scale)), start.dy + int(std::lround(dy / scale))};
}

int NextPlayedFrame(int current, int count) {
  if (count <= 0) return 0;
  // A negative current also restarts at 0.
  return current + 1 < count && current >= 0 ? current + 1 : 0;
}

namespace {

std::string Formatted(time_t when, const char* format) {
  struct tm local;
  localtime_r(&when, &local);
  char text[64];
  strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

std::string AnimationTitleText(time_t when) {
  return Formatted(when, "%Y-%m-%d") + " " + Formatted(when, "%H:%M:%S");
}

std::string AnimationName(time_t when) {
  std::string name = AnimationTitleText(when);
  for (char& c : name) {
    if (c == ' ') c = '_';
    if (c == ':') c = '-';
  }
  return name;
}

CropRect CommonArea(int width, int height, const std::vector<FrameOffset>& offsets) {
  // With width 100, height 80 and offsets (0, 0) and (10, -5), the area is (10, 0, 90, 75); an
  // empty list gives the whole frame.
  int x0 = 0, y0 = 0, x1 = width, y1 = height;
  for (const FrameOffset& o : offsets) {
    x0 = std::max(x0, o.dx);
    y0 = std::max(y0, o.dy);
    x1 = std::min(x1, o.dx + width);
    y1 = std::min(y1, o.dy + height);
  }
  CropRect area;
  area.x = x0;
  area.y = y0;
  area.width = std::max(0, x1 - x0);
  area.height = std::max(0, y1 - y0);
  return area;
}

void CutOrigin(const CropRect& area, const FrameOffset& offset, int& x, int& y) {
  // For the frame at (10, -5) above, this gives (0, 5).
  x = std::max(0, area.x - offset.dx);
  y = std::max(0, area.y - offset.dy);
}

std::vector<std::string> ApngasmArguments(const std::string& program, const std::string& output, int intervalMs) {
  // A delay below 1 ms is raised to 1.
  return {program, output, "Frame1.png", std::to_string(std::max(intervalMs, 1)), "1000"};
}
