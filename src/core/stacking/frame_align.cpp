/*
 * Finds the shift that best lays a frame's alignment region over the reference mask.
 * SearchWindowFor bounds the candidate corners; SearchGrey and AlignToMask hand the exhaustive SAD
 * scan to the selected kernels, the latter after folding each RGB pixel into one channel sum.
 * AlignScore turns the winning SAD into a fraction of the worst possible SAD.
 */
#include "core/stacking/frame_align.h"

#include <algorithm>
#include <vector>

#include "core/stacking/stacking_kernels.h"

SearchWindow SearchWindowFor(const ImageRegion& region, int frameWidth, int frameHeight) {
  // The candidates reach a tenth of the region's size each way, for example dx = 5 for a width of
  // 50.
  const int64_t dx = region.width / 10, dy = region.height / 10;
  const int64_t x = region.x, y = region.y;
  SearchWindow window;
  window.x0 = int(std::max<int64_t>(0, x - dx));
  window.y0 = int(std::max<int64_t>(0, y - dy));
  // With x = 100, dx = 5 and width 50, x runs from 95 to 104, or fewer when the block would pass
  // the frame's right edge at frameWidth - 50.
  window.x1 = int(std::min<int64_t>(x + dx - 1, int64_t(frameWidth) - region.width));
  window.y1 = int(std::min<int64_t>(y + dy - 1, int64_t(frameHeight) - region.height));
  // Forces an empty window for a non-positive size, whatever dx and the frame bounds give.
  if (region.width <= 0 || region.height <= 0) window.x1 = window.x0 - 1;
  return window;
}

AlignMatch SearchGrey(const uint8_t* frame, size_t stride, int originX, int originY,
                      const uint8_t* mask, int w, int h, const SearchWindow& window, int regionX,
                      int regionY, void* scratch) {
  std::vector<uint32_t> own;
  if (!scratch) {
    // bytes / 4 + 1 words rounds the byte size up, keeps the buffer 4-byte aligned and never
    // empty.
    own.resize(SearchGreyScratchSize(w, h, window) / 4 + 1);
    scratch = own.data();
  }
  return Kernels().searchGrey(frame, stride, originX, originY, mask, w, h, window, regionX, regionY, scratch);
}

float AlignScore(uint64_t rgbSad, int w, int h) {
  // 765 is 3 * 255, the largest SAD one RGB pixel can add; for a 10x10 block a SAD of 7650 scores
  // 0.9.
  uint64_t largest = uint64_t(w) * uint64_t(h) * 765;
  if (largest == 0) return 0.0f;
  return 1.0f - float(rgbSad) / float(largest);
}

float AlignToMask(const uint8_t* rgbFrame, int frameWidth, int frameHeight, const uint8_t* rgbMask,
                  const ImageRegion& region, int* xOffset, int* yOffset) {
  const int w = region.width, h = region.height;
  *xOffset = 0;
  *yOffset = 0;
  if (w <= 0 || h <= 0) return 0.0f;
  const uint64_t maxSad = uint64_t(w) * uint64_t(h) * 765;
  SearchWindow window = SearchWindowFor(region, frameWidth, frameHeight);
  // No candidate leaves the zero shift set above and the worst score, 0.
  if (window.Empty()) return AlignScore(maxSad, w, h);

  // Planes of channel sums (0..765) for the part of the frame the
  // candidates cover, and for the mask.
  const int spanW = window.x1 - window.x0 + w, spanH = window.y1 - window.y0 + h;
  // The span covers every candidate block: x0 = 95, x1 = 104 and w = 50 give 59 columns; sums up
  // to 765 fit in 16 bits.
  std::vector<uint16_t> plane(size_t(spanW) * size_t(spanH));
  for (int r = 0; r < spanH; ++r) {
    const uint8_t* src = rgbFrame + (size_t(window.y0 + r) * size_t(frameWidth) + size_t(window.x0)) * 3;
    for (int c = 0; c < spanW; ++c) {
      plane[size_t(r) * spanW + c] = uint16_t(src[3 * c] + src[3 * c + 1] + src[3 * c + 2]);
    }
  }
  std::vector<uint16_t> maskPlane(size_t(w) * size_t(h));
  for (size_t k = 0; k < maskPlane.size(); ++k) {
    maskPlane[k] = uint16_t(rgbMask[3 * k] + rgbMask[3 * k + 1] + rgbMask[3 * k + 2]);
  }
  // maxSad is the bound a match must beat, so the region's own position stands otherwise.
  AlignMatch best = Kernels().searchSums(plane.data(), size_t(spanW), window.x0, window.y0, maskPlane.data(), w,
                                         h, window, region.x, region.y, maxSad);
  *xOffset = region.x - best.x;
  *yOffset = region.y - best.y;
  return AlignScore(best.sad, w, h);
}
