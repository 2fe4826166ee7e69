#include "core/stacking/frame_align.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <typename T>
uint64_t RowSad(const T* a, const T* b, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += a[i] > b[i] ? uint64_t(a[i] - b[i]) : uint64_t(b[i] - a[i]);
  return sum;
}

#if defined(__SSE2__)
template <>
uint64_t RowSad<uint8_t>(const uint8_t* a, const uint8_t* b, int n) {
  __m128i acc = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
  }
  uint64_t sum = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  for (; i < n; ++i) sum += a[i] > b[i] ? uint64_t(a[i] - b[i]) : uint64_t(b[i] - a[i]);
  return sum;
}
#endif

// SAD of a w x h block, abandoned (with a value >= limit) as soon as the
// rows summed so far reach limit: more rows can only add to it.
template <typename T>
uint64_t BlockSad(const T* frame, size_t stride, const T* mask, int w, int h, uint64_t limit) {
  uint64_t sad = 0;
  for (int i = 0; i < h; ++i) {
    sad += RowSad(frame + size_t(i) * stride, mask + size_t(i) * size_t(w), w);
    if (sad >= limit) break;
  }
  return sad;
}

// The region's own position is measured first, so that the bound that
// abandons hopeless candidates is tight from the start; the scan then
// keeps the rule "first smallest in scan order" by letting candidates
// before that position win a tie with it.
template <typename T>
AlignMatch Search(const T* frame, size_t stride, int originX, int originY, const T* mask, int w,
                  int h, const SearchWindow& window, int seedX, int seedY, uint64_t maxSad) {
  AlignMatch best{seedX, seedY, maxSad};
  if (window.Empty()) return best;
  auto block = [&](int x, int y) {
    return frame + size_t(y - originY) * stride + size_t(x - originX);
  };
  const bool seedIsCandidate =
      seedX >= window.x0 && seedX <= window.x1 && seedY >= window.y0 && seedY <= window.y1;
  bool bestIsSeed = false;
  if (seedIsCandidate) {
    uint64_t sad = BlockSad(block(seedX, seedY), stride, mask, w, h, maxSad);
    if (sad < maxSad) {
      best.sad = sad;
      bestIsSeed = true;
    }
  }
  for (int yy = window.y0; yy <= window.y1; ++yy) {
    for (int xx = window.x0; xx <= window.x1; ++xx) {
      if (seedIsCandidate && xx == seedX && yy == seedY) continue;
      bool beforeSeed = yy < seedY || (yy == seedY && xx < seedX);
      uint64_t limit = bestIsSeed && beforeSeed ? best.sad + 1 : best.sad;
      uint64_t sad = BlockSad(block(xx, yy), stride, mask, w, h, limit);
      if (sad < limit) {
        best = {xx, yy, sad};
        bestIsSeed = false;
      }
    }
  }
  return best;
}

}  // namespace

SearchWindow SearchWindowFor(const ImageRegion& region, int frameWidth, int frameHeight) {
  const int64_t dx = region.width / 10, dy = region.height / 10;
  const int64_t x = region.x, y = region.y;
  SearchWindow window;
  window.x0 = int(std::max<int64_t>(0, x - dx));
  window.y0 = int(std::max<int64_t>(0, y - dy));
  window.x1 = int(std::min<int64_t>(x + dx - 1, int64_t(frameWidth) - region.width));
  window.y1 = int(std::min<int64_t>(y + dy - 1, int64_t(frameHeight) - region.height));
  if (region.width <= 0 || region.height <= 0) window.x1 = window.x0 - 1;
  return window;
}

AlignMatch SearchGrey(const uint8_t* frame, size_t stride, int originX, int originY,
                      const uint8_t* mask, int w, int h, const SearchWindow& window, int seedX,
                      int seedY) {
  return Search<uint8_t>(frame, stride, originX, originY, mask, w, h, window, seedX, seedY,
                         uint64_t(w) * uint64_t(h) * 255);
}

float AlignScore(uint64_t rgbSad, int w, int h) {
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
  if (window.Empty()) return AlignScore(maxSad, w, h);

  // Planes of channel sums (0..765) for the part of the frame the
  // candidates cover, and for the mask.
  const int spanW = window.x1 - window.x0 + w, spanH = window.y1 - window.y0 + h;
  std::vector<uint16_t> plane(size_t(spanW) * size_t(spanH));
  for (int r = 0; r < spanH; ++r) {
    const uint8_t* src = rgbFrame + (size_t(window.y0 + r) * size_t(frameWidth) + size_t(window.x0)) * 3;
    for (int c = 0; c < spanW; ++c) plane[size_t(r) * spanW + c] = uint16_t(src[3 * c] + src[3 * c + 1] + src[3 * c + 2]);
  }
  std::vector<uint16_t> maskPlane(size_t(w) * size_t(h));
  for (size_t k = 0; k < maskPlane.size(); ++k) {
    maskPlane[k] = uint16_t(rgbMask[3 * k] + rgbMask[3 * k + 1] + rgbMask[3 * k + 2]);
  }
  AlignMatch best = Search<uint16_t>(plane.data(), size_t(spanW), window.x0, window.y0, maskPlane.data(),
                                     w, h, window, region.x, region.y, maxSad);
  *xOffset = region.x - best.x;
  *yOffset = region.y - best.y;
  return AlignScore(best.sad, w, h);
}
