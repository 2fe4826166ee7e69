#pragma once
// The reference patch of guiding: a copy of the alignment region of an
// image, and where it is found again in a later image of the same width.
//
// The match scores every candidate position around the region (rows from
// y - h to y + h - 1, columns from x - w to x + w - 1, clipped at 0) by the
// sum of squared differences of the three bytes of each pixel, in exact
// integers; candidates whose block would leave the image are skipped. The
// first smallest score in scan order wins (rows top to bottom, then left to
// right). Images are 24-bit RGB, rows without gaps.

#include <cstdint>
#include <vector>

#include "core/settings/layer_settings.h"

struct Reporter;

class GuideTemplate {
 public:
  // Copies the region of an image width x height pixels wide (pixels outside
  // the image stay 0). false when out of memory.
  bool Capture(const uint8_t* rgb, int width, int height, const ImageRegion& region);

  // The offset (dx, dy) of the best match in an image; (0, 0) for an empty
  // template. false (with a log line) for an image of another width than
  // the template's source, which is not matched. Logs "Found best match at
  // %d,%d score=%.0f" at debug level 2 for each better candidate.
  bool Match(const uint8_t* rgb, int width, int height, int& dx, int& dy, const Reporter& reporter) const;

  int SourceWidth() const { return sourceWidth_; }
  const ImageRegion& Region() const { return region_; }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  int sourceWidth_ = 0;
  ImageRegion region_{0, 0, 0, 0};
  std::vector<uint8_t> pixels_;
};
