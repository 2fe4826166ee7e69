#pragma once
// The table of stacking's inner loops. The loops themselves
// (stacking_kernels_body.h) are compiled several times, once per
// instruction set (stacking_kernels_*.cpp), each time into its own anonymous
// namespace; Kernels() hands out the widest set the processor runs within
// the engine's vector level (core/common/cpu_features.h). Every variant
// gives the same integers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/frame_align.h"

// One set of compiled inner loops.
struct StackingKernels {
  const char* name;
  // SearchGrey, see frame_align.h; scratch has SearchGreyScratchSize bytes,
  // 4-byte aligned.
  AlignMatch (*searchGrey)(const uint8_t* frame, size_t stride, int originX, int originY, const uint8_t* mask,
                           int w, int h, const SearchWindow& window, int regionX, int regionY, void* scratch);
  // The same search on planes of 16-bit channel sums (AlignToMask); nothing
  // below maxSad keeps the region's own position.
  AlignMatch (*searchSums)(const uint16_t* frame, size_t stride, int originX, int originY, const uint16_t* mask,
                           int w, int h, const SearchWindow& window, int regionX, int regionY, uint64_t maxSad);
  // ContrastScore on a grey plane, rows stride bytes apart.
  uint64_t (*contrastGrey)(const uint8_t* grey, size_t stride, int width, int height, int threshold);
  // ContrastScore on a grey RGB block (the first byte of each pixel).
  uint64_t (*contrastRgb)(const uint8_t* rgb, int width, int height, int threshold);
  // dst[k] += the sum of sample k of each of the count (1 to 8) sources, for
  // n samples of 1 or 2 bytes (low byte first).
  void (*accumulate8)(uint32_t* dst, const uint8_t* const* sources, int count, size_t n);
  void (*accumulate16)(uint32_t* dst, const uint8_t* const* sources, int count, size_t n);
  // The same for 8-bit samples into 16-bit sums (which the caller keeps
  // from overflowing: at most 257 samples of 255).
  void (*partial8)(uint16_t* dst, const uint8_t* const* sources, int count, size_t n);
  // dst[k] += partial[k], and partial[k] = 0, for n sums.
  void (*flushPartial)(uint32_t* dst, uint16_t* partial, size_t n);
  // The average image: for n pixels, v = sums[k] / count (truncating; the
  // sum itself when count <= 1), shifted right by shift, its low byte
  // written three times at out[3k].
  void (*averageRgb)(const uint32_t* sums, size_t n, uint32_t count, int shift, uint8_t* out);
  // Multi-point alignment (alignment_points.h). The SAD of a size x size
  // block of ref (rows refStride apart) against the frame's block at each
  // candidate (i, j), 0 <= i, j < span, whose top-left pixel is
  // frame[j * stride + i], written to sads[j * span + i]; size up to 64.
  void (*pointSad)(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int size, int span,
                   uint32_t* sads);
  // The same for a run of n 8x8 cells side by side: cell c is ref's block
  // at column 8c, its candidate (i, j) the frame's block at
  // frame[j * stride + 8c + i]; the SAD goes to
  // out[c * span * span + j * span + i].
  void (*cellSad)(const uint8_t* frame, size_t stride, const uint8_t* ref, size_t refStride, int n, int span,
                  uint32_t* out);
  // sum[e] = the sum of tables[t][e] over the count tables (1 or more), for
  // e < entries (1 or more); returns the first e with the smallest sum.
  int (*sumTables)(const uint32_t* const* tables, int count, int entries, uint32_t* sum);
  // The warp of a run of n pixels: pixel k samples the plane (samples of 1
  // or 2 bytes, rows stride bytes apart) at the position, in 1/64 pixel,
  // (knots[q] * (8 - r) + knots[q + 1] * r) >> 3 with q = k / 8 and
  // r = k % 8, in x from knotsX and in y from knotsY: with (ix, iy) its
  // whole pixel and (fx, fy) its 64ths, the 4 x 4 samples from
  // (ix - 1, iy - 1) are mixed across by Bicubic().w[fx], row j to
  // h_j = sum_i w[fx][i] p(i, j), then down, v = sum_j w[fy][j] h_j, in 32
  // bits; for 8-bit samples (v + 2^15) >> 16, for 16-bit ones h_j is first
  // (h_j + 128) >> 8 and the value (v + 128) >> 8; cut to the samples'
  // range and added to sums[k]. The sixteen samples of every pixel lie in
  // the plane, which is readable 16 bytes past each of them.
  // The knots of a row of the warp, for q0 <= q <= q1: kx[q] = baseX +
  // step q + (int16_t(x0[q] a + x1[q] c) >> 3) and ky[q] = baseY +
  // (int16_t(y0[q] a + y1[q] c) >> 3), the products and sums in 16 bits
  // (wrapping); bounds gets the least and greatest kx, then ky.
  void (*rowKnots)(const int16_t* x0, const int16_t* x1, const int16_t* y0, const int16_t* y1, int a, int c,
                   int32_t baseX, int32_t baseY, int32_t step, int q0, int q1, int32_t* kx, int32_t* ky,
                   int32_t* bounds);
  void (*warp8)(uint16_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                const int32_t* knotsY);
  void (*warp16)(uint32_t* sums, size_t n, const uint8_t* plane, size_t stride, const int32_t* knotsX,
                 const int32_t* knotsY);
  // A block of width (up to 65536) x rows samples (rows stride bytes apart; one more row
  // and one more column readable): the sum over its pixels p of the squares
  // of p's steps to its right and down neighbours, over the even rows added
  // to sums[0] and over the odd ones to sums[1].
  void (*stepSquares)(const uint8_t* block, size_t stride, int width, int rows, uint64_t* sums);
};

// Bicubic weights (Keys' cubic with a = -0.75, as common image tools use:
// sharper than Catmull-Rom) of the four samples around each position in
// 1/64 pixel, in 1/256, summing to 256 (stacking_kernels.cpp gives the
// integers).
struct BicubicTable {
  int16_t w[64][4];
};
const BicubicTable& Bicubic();

// The set in use: the widest this processor runs at the active vector level.
const StackingKernels& Kernels();
// Every set this processor runs, narrowest first (for tests).
int KernelCount();
const StackingKernels& KernelAt(int index);

// The compiled variants; nullptr where the build has no such variant.
const StackingKernels& DefaultKernels();
const StackingKernels* Avx2Kernels();
const StackingKernels* Avx512Kernels();  // AVX-512 with byte permutes (VBMI)
