#pragma once
// Frame alignment: an exhaustive search for the shift that lays a frame's
// alignment region over the reference frame's (the mask), by the smallest
// sum of absolute differences (SAD). Sums are exact 64-bit integers.
//
// Candidates are the top-left corners (xx, yy) with yy from y - h/10 to
// y + h/10 - 1 and xx from x - w/10 to x + w/10 - 1, scanned row by row,
// kept where the compared block lies inside the frame. The first candidate
// in scan order with the smallest SAD wins, provided it is below the
// largest possible SAD; otherwise (and when there is no candidate at all)
// the region's own position stands, that is a shift of 0.

#include <cstddef>
#include <cstdint>

#include "core/settings/layer_settings.h"

// Finds where the mask (region.width x region.height grey RGB pixels, cut
// from the reference frame at the region) best matches a grey RGB frame of
// frameWidth x frameHeight. Writes x offset = region.x - best xx and
// y offset = region.y - best yy, and returns the align score
// 1 - SAD / (w*h*765) in single precision (1 for a perfect match).
float AlignToMask(const uint8_t* rgbFrame, int frameWidth, int frameHeight, const uint8_t* rgbMask,
                  const ImageRegion& region, int* xOffset, int* yOffset);

// Inclusive ranges of candidate positions; empty when x1 < x0 or y1 < y0.
struct SearchWindow {
  int x0, x1, y0, y1;
  bool Empty() const { return x1 < x0 || y1 < y0; }
};
SearchWindow SearchWindowFor(const ImageRegion& region, int frameWidth, int frameHeight);

struct AlignMatch {
  int x, y;      // best top-left corner
  uint64_t sad;  // its SAD, in the units of the planes searched
};

// The search on grey planes of one byte per pixel (the SAD of grey RGB
// pixels is three times this one). The frame plane holds pixel (X, Y) at
// frame[(Y - originY) * stride + (X - originX)] for every pixel a candidate
// block covers; the mask is w*h bytes. The region's own position (regionX,
// regionY) stands when nothing is better than w*h*255. scratch, when given,
// is SearchGreyScratchSize bytes (4-byte aligned) that the search may use;
// otherwise it allocates its own.
AlignMatch SearchGrey(const uint8_t* frame, size_t stride, int originX, int originY,
                      const uint8_t* mask, int w, int h, const SearchWindow& window, int regionX,
                      int regionY, void* scratch = nullptr);
size_t SearchGreyScratchSize(int w, int h, const SearchWindow& window);

// 1 - sad / (w*h*765) in single precision, sad summed over the three bytes
// of each pixel.
float AlignScore(uint64_t rgbSad, int w, int h);
