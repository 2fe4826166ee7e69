#pragma once
// The sample layouts a SER video may have, and the arithmetic that turns
// them into what stacking works on.
//
// A SER frame is H rows of W pixels. A monochrome or Bayer pixel is one
// sample, an RGB or BGR pixel three (interleaved, in the order the name
// gives). A sample is one byte for depths up to 8 and two bytes (low byte
// first) for depths 9 to 16; a sample of depth d holds values up to 2^d - 1.
//
// Bayer frames are demosaiced by the method of Malvar, He and Cutler
// (2004): each missing colour is the bilinear estimate corrected by the
// Laplacian of the colour the pixel did record, 5x5 kernels in sixteenths.
// At the frame's edges rows and columns are mirrored without repeating the
// edge (-1 -> 1, W -> W - 2), which keeps the colour pattern.
//
// Quality and alignment work on a luminance plane, the same for every
// layout: (R + 2G + B) / 4 of each pixel. For a Bayer frame it is the 3x3
// kernel [1 2 1; 2 4 2; 1 2 1] / 16 over the mosaic, which gives that sum
// at every pixel whatever its colour, without demosaicing.

#include <cstddef>
#include <cstdint>
#include <string>

enum class ColourLayout { Mono, Bayer, Rgb };

struct SampleFormat {
  ColourLayout layout = ColourLayout::Mono;
  // Bayer: the colours ('R', 'G', 'B') of pixels (0,0), (1,0), (0,1), (1,1);
  // Rgb: "RGB" or "BGR", the order of a pixel's samples.
  char pattern[5] = {};
  int depth = 8;       // 8..16
  int fileBytes = 1;   // bytes per sample in the file
  int planes = 1;      // samples per pixel in the file
  // The colour of pixel (x, y) of a Bayer mosaic: 0 red, 1 green, 2 blue.
  int ColourAt(int64_t x, int64_t y) const;
  bool IsColour() const { return layout != ColourLayout::Mono; }
};

// The format of a SER header's ColorID (its low 16 bits) and depth. False
// with the message in problem for a pattern or depth that is not read.
bool SampleFormatFor(int colorId, int depth, SampleFormat* format, std::string* problem);

// Index i mirrored into [0, n) without repeating the edge.
inline int64_t MirrorIndex(int64_t i, int64_t n) {
  if (n <= 1) return 0;
  if (i < 0) i = -i;
  if (i >= n) i = 2 * (n - 1) - i;
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// One file sample as a number.
inline uint32_t FileSample(const uint8_t* raw, int fileBytes, size_t k) {
  if (fileBytes == 1) return raw[k];
  return uint32_t(raw[2 * k]) | uint32_t(raw[2 * k + 1]) << 8;
}

// Samples of depth (9..15) held in two bytes scaled in place to 16 bits (a
// 12-bit 4095 becomes 65520), values beyond the depth held at 65535.
void ScaleToSixteenBits(uint8_t* raw, size_t samples, int depth);

// Luminance of rows [r0, r1] and columns [c0, c1) of a colour frame W x H,
// from the file's rows [rawFirst, rawFirst + rawRows) in raw (which must
// hold rows r0 - 1 to r1 + 1, as far as the frame has them). Written as
// 8-bit samples (outBytes 1: the luminance rounded, scaled by the depth) or
// as 16-bit little-endian ones (outBytes 2: scaled by the depth as
// ScaleToSixteenBits does), c1 - c0 per row, rows outStride bytes apart
// (0: one after the other).
void LuminanceRows(const SampleFormat& format, const uint8_t* raw, int64_t rawFirst, int64_t rawRows, int width,
                   int height, int r0, int r1, int c0, int c1, int outBytes, uint8_t* out, size_t outStride = 0);

// Row y of the demosaiced mosaic (W x H sums, each the sum of frames whose
// mosaic had the colour of format's pattern at (x + px, y + py)): sixteen
// times each colour's value added into rgb16 (3 values a pixel). With
// 32-bit values the sums must stay below 2^31 / 40 (the largest weight a
// kernel gives them).
void DemosaicRowAdd(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                    int64_t* rgb16);
void DemosaicRowAdd(const uint32_t* mosaic, int width, int height, int y, const SampleFormat& format, int px, int py,
                    int32_t* rgb16);
