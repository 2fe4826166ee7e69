#include "core/animation/animation_frames.h"

#include <algorithm>

void FramePictureSize(int regionWidth, int regionHeight, float scale, int& width, int& height) {
  width = int(float(regionWidth) * scale);
  height = int(float(regionHeight) * scale);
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
  x = std::max(0, area.x - offset.dx);
  y = std::max(0, area.y - offset.dy);
}

std::vector<std::string> ApngasmArguments(const std::string& program, const std::string& output, int intervalMs) {
  return {program, output, "Frame1.png", std::to_string(std::max(intervalMs, 1)), "1000"};
}
