#pragma once
// Where a layer's window puts its overlays and text lines: the arithmetic of
// the drawing code, kept apart from the device it draws on.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/layer_settings.h"

// Placement of a text inside a rectangle. Horizontally: left if kTextLeft is
// set, else centred if kTextCentreX is set, else right. Vertically: top if
// kTextTop, else centred if kTextCentreY, else bottom. kTextRight and
// kTextBottom only say so explicitly.
enum TextPlacement : int {
  kTextLeft = 1,
  kTextRight = 2,
  kTextCentreX = 4,
  kTextTop = 8,
  kTextBottom = 16,
  kTextCentreY = 32,
  kTextTopLeft = kTextTop | kTextLeft,            // 9
  kTextTopRight = kTextTop | kTextRight,          // 10
  kTextBottomLeft = kTextBottom | kTextLeft,      // 17
  kTextBottomRight = kTextBottom | kTextRight,    // 18
  kTextCentre = kTextCentreY | kTextCentreX,      // 36
};

struct TextOrigin {
  int x = 0;
  int y = 0;
};

// Top-left corner of a text of the measured size placed in the rectangle
// (x, y, width, height). A centred text starts at x + width / 2 - textWidth / 2
// (the half width in integers, the rest in double precision, truncated).
TextOrigin PlaceText(int flags, int x, int y, int width, int height, double textWidth, double textHeight);

// The zoom the window draws with: the stored zoom when it is a positive
// number, otherwise the reset-view level, so that nothing divides by zero.
float DrawingZoom(float zoom);

// One coordinate of an image position in the zoomed drawing space:
// pan / zoom + image, in single precision, truncated.
int OverlayCoordinate(int pan, float zoom, int image);

// Centre of the earth picture in image pixels: the placed position when both
// its coordinates are above 0, else a tenth of the bitmap's width and height.
void EarthCentre(int earthX, int earthY, int bitmapWidth, int bitmapHeight, int& x, int& y);

// Half the drawn size of the earth picture for a disk of the given radius:
// the Earth's diameter is 0.018 times the Sun's radius.
double EarthHalfSize(int diskRadius);

// Splits text at blanks into lines no wider than maxWidth, as measured by
// width; a word wider than that stands alone on its line.
std::vector<std::string> WrapWords(const std::string& text, double maxWidth,
                                   const std::function<double(const std::string&)>& width);

// The debug line: "ALIGN: (x,y) w=..., h=..." when the alignment region has a
// width, then " Res: WxH" when the bitmap has one. Writes at most capacity
// bytes, always terminated; returns the length written (0: no line).
size_t FormatDebugLine(char* out, size_t capacity, const ImageRegion& alignment, int bitmapWidth,
                       int bitmapHeight);
