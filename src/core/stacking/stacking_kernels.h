#pragma once
// The inner loops of stacking, written as plain loops that the compiler
// turns into vector code. This header is compiled several times, once per
// instruction set (stacking_kernels_*.cpp), each time into its own
// anonymous namespace, and Kernels() hands out the widest set the processor
// has. Every variant gives the same integers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/frame_align.h"

// One set of compiled inner loops.
struct StackingKernels {
  const char* name;
  // SearchGrey, see frame_align.h.
  AlignMatch (*searchGrey)(const uint8_t* frame, size_t stride, int originX, int originY, const uint8_t* mask,
                           int w, int h, const SearchWindow& window, int seedX, int seedY);
  // ContrastScore on a grey plane.
  uint64_t (*contrastGrey)(const uint8_t* grey, int width, int height, int threshold);
  // dst[k] += sample k, for n samples of 1 or 2 bytes (low byte first).
  void (*accumulate8)(uint32_t* dst, const uint8_t* src, size_t n);
  void (*accumulate16)(uint32_t* dst, const uint8_t* src, size_t n);
};

// The widest set this processor runs.
const StackingKernels& Kernels();
// Every set this processor runs, narrowest first (for tests).
int KernelCount();
const StackingKernels& KernelAt(int index);

// The compiled variants; nullptr where the build has no such variant.
// Standard headers are included before any target switch, and the bodies
// use no standard templates, so no vector code leaks into shared inline
// functions.
const StackingKernels& DefaultKernels();
const StackingKernels* Avx2Kernels();

#ifdef QV_STACKING_KERNELS_BODY
namespace {

inline int Min(int a, int b) { return a < b ? a : b; }

// |a - b| summed over n <= 65536 bytes.
inline uint32_t RowSad(const uint8_t* a, const uint8_t* b, int n) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint32_t(std::abs(int(a[i]) - int(b[i])));
  return sum;
}

inline uint64_t RowSad(const uint16_t* a, const uint16_t* b, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += uint64_t(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
  return sum;
}

template <typename T>
inline uint64_t LongRowSad(const T* a, const T* b, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; i += 65536) sum += RowSad(a + i, b + i, Min(65536, n - i));
  return sum;
}

// SAD of a w x h block, abandoned (with a value >= limit) as soon as the
// rows summed so far reach limit: more rows can only add to it.
template <typename T>
inline uint64_t BlockSad(const T* frame, size_t stride, const T* mask, int w, int h, uint64_t limit) {
  uint64_t sad = 0;
  for (int i = 0; i < h; ++i) {
    sad += LongRowSad(frame + size_t(i) * stride, mask + size_t(i) * size_t(w), w);
    if (sad >= limit) break;
  }
  return sad;
}

// The exhaustive search. The seed position is measured first, so that the
// bound that abandons hopeless candidates is tight from the start; the scan
// then keeps the rule "first smallest in scan order" by letting candidates
// before the seed win a tie with it. Nothing below maxSad: the region's own
// position (regionX, regionY).
template <typename T>
AlignMatch SearchPlanes(const T* frame, size_t stride, int originX, int originY, const T* mask, int w, int h,
                        const SearchWindow& window, int regionX, int regionY, int seedX, int seedY,
                        uint64_t maxSad) {
  AlignMatch best{regionX, regionY, maxSad};
  if (window.Empty()) return best;
  auto block = [&](int x, int y) { return frame + size_t(y - originY) * stride + size_t(x - originX); };
  const bool seeded = seedX >= window.x0 && seedX <= window.x1 && seedY >= window.y0 && seedY <= window.y1;
  bool bestIsSeed = false;
  if (seeded) {
    uint64_t sad = BlockSad(block(seedX, seedY), stride, mask, w, h, maxSad);
    if (sad < maxSad) best = {seedX, seedY, sad}, bestIsSeed = true;
  }
  for (int yy = window.y0; yy <= window.y1; ++yy) {
    for (int xx = window.x0; xx <= window.x1; ++xx) {
      if (seeded && xx == seedX && yy == seedY) continue;
      bool beforeSeed = yy < seedY || (yy == seedY && xx < seedX);
      uint64_t limit = bestIsSeed && beforeSeed ? best.sad + 1 : best.sad;
      uint64_t sad = BlockSad(block(xx, yy), stride, mask, w, h, limit);
      if (sad < limit) best = {xx, yy, sad}, bestIsSeed = false;
    }
  }
  return best;
}

inline AlignMatch SearchGreyKernel(const uint8_t* frame, size_t stride, int originX, int originY, const uint8_t* mask,
                            int w, int h, const SearchWindow& window, int seedX, int seedY) {
  return SearchPlanes<uint8_t>(frame, stride, originX, originY, mask, w, h, window, seedX, seedY, seedX, seedY,
                               uint64_t(w) * uint64_t(h) * 255);
}

// Contribution of the steps from a row of centres to one row of
// neighbours: d*d for every d = |c - n| above the threshold. At most
// 255^2 per pixel, so 32 bits hold 65536 pixels.
inline uint32_t StepSum(const uint8_t* centres, const uint8_t* neighbours, int n, int threshold) {
  uint32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    int d = std::abs(int(centres[i]) - int(neighbours[i]));
    sum += d > threshold ? uint32_t(d * d) : 0u;
  }
  return sum;
}

// Contrast of a block with pixel (x, y) at block[(y * width + x) * Step].
template <int Step>
uint64_t ContrastPlane(const uint8_t* block, int width, int height, int threshold) {
  if (height <= 2 || width <= 2) return 0;
  const size_t rowBytes = size_t(width) * Step;
  uint64_t sum = 0;
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* row = block + size_t(y) * rowBytes;
    for (int x = 1; x <= width - 2; x += 16384) {
      const int n = Min(16384, width - 1 - x);
      if (Step == 1) {
        const uint8_t* c = row + x;
        sum += uint64_t(StepSum(c, c - 1, n, threshold)) + StepSum(c, c + 1, n, threshold) +
               StepSum(c, c - rowBytes, n, threshold) + StepSum(c, c + rowBytes, n, threshold);
      } else {
        for (int i = x; i < x + n; ++i) {
          const uint8_t* c = row + size_t(i) * Step;
          sum += uint64_t(StepSum(c, c - Step, 1, threshold)) + StepSum(c, c + Step, 1, threshold) +
                 StepSum(c, c - rowBytes, 1, threshold) + StepSum(c, c + rowBytes, 1, threshold);
        }
      }
    }
  }
  return sum;
}

inline uint64_t ContrastGreyKernel(const uint8_t* grey, int width, int height, int threshold) {
  return ContrastPlane<1>(grey, width, height, threshold);
}

inline void Accumulate8Kernel(uint32_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  for (size_t k = 0; k < n; ++k) dst[k] += src[k];
}

inline void Accumulate16Kernel(uint32_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  for (size_t k = 0; k < n; ++k) dst[k] += uint32_t(src[2 * k]) | uint32_t(src[2 * k + 1]) << 8;
}

}  // namespace
#endif
