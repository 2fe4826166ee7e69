/*
 * Snaps stored zoom values onto the level table, steps along it, and rescales pan offsets when the
 * zoom changes; ZoomStep finds its index because NormaliseZoom always returns an exact table
 * entry.
 */
#include "core/settings/zoom.h"

#include <cmath>

const float kZoomLevels[kZoomLevelCount] = {0.1f, 0.2f, 0.25f, 0.3f, 0.4f,  0.5f, 0.75f,
                                            1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f};

float NormaliseZoom(float zoom) {
  if (!(zoom > 0.0f)) return 0.5f;  // also NaN
  int best = 0;
  for (int i = 1; i < kZoomLevelCount; ++i) {
    // Strict less-than keeps the lower level on a tie; e.g. 0.9 gives 1.0 (0.1 away, against 0.15
    // for 0.75).
    if (std::fabs(kZoomLevels[i] - zoom) < std::fabs(kZoomLevels[best] - zoom)) best = i;
  }
  return kZoomLevels[best];
}

float ZoomStep(float current, int delta) {
  float level = NormaliseZoom(current);
  int i = 0;
  while (i < kZoomLevelCount && kZoomLevels[i] != level) ++i;
  int j = i + delta;
  if (j <= 0) return kZoomLevels[0];
  if (j >= kZoomLevelCount - 1) return kZoomLevels[kZoomLevelCount - 1];
  return kZoomLevels[j];
}

int PanForZoomAbout(int pan, int pointer, float oldZoom, float newZoom) {
  if (!(oldZoom > 0.0f)) return pan;
  // Example: pan 100, pointer 300, zoom 1 to 2 gives 300 - 200 x 2 = -100.
  return int(std::lround(pointer - (double(pointer) - pan) * newZoom / oldZoom));
}

int ScalePanForZoom(int offset, float oldZoom, float newZoom) {
  if (oldZoom == 0.0f) return 0;
  return int(std::trunc(float(offset) * newZoom / oldZoom));
}
