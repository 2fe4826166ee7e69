/*
 * Layout arithmetic for a layer window's overlays: text placement, a zoom that is never zero,
 * image-to-drawing coordinates, the earth picture's centre and size, the debug line and word
 * wrapping. Nothing here draws. The caller measures text and passes the widths in, and WrapWords
 * takes its measuring function as an argument.
 */
#include "core/canvas/overlay_layout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings/zoom.h"

// "first" wins over "centre", which wins over the far end. length / 2 is integer division: start
// 10, length 101 and text 20 give 10 + 50 - 10.0 = 50.
static int PlaceAlong(int start, int length, double textLength, bool first, bool centre) {
  if (first) return start;
  if (centre) return int(start + length / 2 - textLength / 2);
  return int(start + length - textLength);
}

TextOrigin PlaceText(int flags, int x, int y, int width, int height, double textWidth, double textHeight) {
  TextOrigin origin;
  origin.x = PlaceAlong(x, width, textWidth, flags & kTextLeft, flags & kTextCentreX);
  origin.y = PlaceAlong(y, height, textHeight, flags & kTextTop, flags & kTextCentreY);
  return origin;
}

float DrawingZoom(float zoom) {
  // NaN, infinities, zero and negative zooms all go to NormaliseZoom.
  if (zoom > 0.0f && std::isfinite(zoom)) return zoom;
  return NormaliseZoom(zoom);
}

int OverlayCoordinate(int pan, float zoom, int image) {
  // For example, pan 30, zoom 2 and image 100 give 15 + 100 = 115. The int cast truncates toward
  // zero.
  float position = float(pan) / zoom + float(image);
  return int(position);
}

void EarthCentre(int earthX, int earthY, int bitmapWidth, int bitmapHeight, int& x, int& y) {
  // Zero or a negative value on either axis counts as unplaced.
  if (earthX > 0 && earthY > 0) {
    x = earthX;
    y = earthY;
  } else {
    x = bitmapWidth / 10;
    y = bitmapHeight / 10;
  }
}

double EarthHalfSize(int diskRadius) {
  // The product is taken in float, then widened: a radius of 500 gives about 4.5.
  float half = float(diskRadius) * 0.009f;
  return double(half);
}

size_t FormatDebugLine(char* out, size_t capacity, const ImageRegion& alignment, int bitmapWidth,
                       int bitmapHeight) {
  // With no buffer or no room, nothing is written and 0 is returned.
  if (!out || capacity == 0) return 0;
  out[0] = '\0';
  size_t length = 0;
  if (alignment.width > 0) {
    snprintf(out, capacity, "ALIGN: (%d,%d) w=%d, h=%d", alignment.x, alignment.y, alignment.width,
             alignment.height);
    length = strlen(out);
  }
  // If the ALIGN text filled the buffer, snprintf truncated it and strlen gives capacity - 1, so
  // the Res part is skipped.
  if (bitmapWidth > 0 && length + 1 < capacity) {
    snprintf(out + length, capacity - length, " Res: %dx%d", bitmapWidth, bitmapHeight);
    length = strlen(out);
  }
  return length;
}

std::vector<std::string> WrapWords(const std::string& text, double maxWidth,
                                   const std::function<double(const std::string&)>& width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    // Leading or repeated blanks give empty words, which are dropped.
    if (word.empty()) continue;
    const std::string longer = line.empty() ? word : line + " " + word;
    // An empty line takes the next word whatever its width, so an over-wide word stands alone and
    // every word is placed.
    if (line.empty() || width(longer) <= maxWidth) {
      line = longer;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
