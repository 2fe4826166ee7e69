#pragma once
// The plain records of an image layer. Copied by value (byte copies), so
// they hold no pointers.

#include <cstdint>

enum class LayerKind : int { Proms = 0, Surface = 1, Composite = 2 };

// x, y, width, height in raw-image pixels. Empty is (-1, -1, 0, 0).
struct ImageRegion {
  int32_t x = -1;
  int32_t y = -1;
  int32_t width = 0;
  int32_t height = 0;
};

struct EdgePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Centre and radius in raw-image pixels; radius 0 means "no circle".
struct DiskCircle {
  int32_t x = 0;
  int32_t y = 0;
  int32_t radius = 0;
};

struct LayerSettings {
  float red = 0;              // colour gains
  float green = 0;
  float blue = 0;
  char sharpenFilter[32] = {};  // "Sharpen" preset name or "None"
  float sharpenStrength = 0;
  char denoiseFilter[32] = {};  // "Denoise" preset name or "None"
  bool showDiskOutline = false;
  bool blackoutDisk = false;
  float contrast = 0;         // level 0 (none) or 1..4
  float gamma = 0;            // negative: no gamma step
  float zoom = 0;             // one of the zoom levels
  bool showEarth = false;
  bool showAlignmentPoints = false;  // the points of a "Multi-point" stack over the picture
  int edgePointCount = 0;     // 0..3
  EdgePoint edgePoints[3] = {};
  DiskCircle disk = {};
};
