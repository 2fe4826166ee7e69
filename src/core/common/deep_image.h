#pragma once
// An image of 16-bit samples: a stack before any tone curve, for writing as
// a 16-bit PNG or a FITS file, or a FITS image read in.

#include <cstdint>
#include <vector>

struct DeepImage {
  int width = 0;
  int height = 0;
  int channels = 0;               // 1 grey, 3 RGB
  std::vector<uint16_t> samples;  // rows top to bottom, channels interleaved
  int frames = 0;                 // frames stacked into it (1 for a single image)
  int64_t captureTime = 0;        // seconds since 1970 (UTC); 0: unknown

  bool Empty() const { return samples.empty(); }
};
