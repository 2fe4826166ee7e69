#pragma once
// Sharpening (3 × 3 or 5 × 5 convolution from a preset) and the 3 × 3 median.
//
// Images are 24-bit RGB buffers: 3 bytes per pixel (R, G, B), rows top to
// bottom without gaps. Each channel is filtered on its own.

#include <cstdint>

#include "core/settings/filter_presets.h"

// Correlates the source with the N × N kernel strength × values[y][x]
// (N = 3 or 5, only cells 0..N-1 are used), divides by the preset's divisor,
// clamps to 0..255 and truncates into the destination. Pixels within
// (N - 1) / 2 of an edge are not written; an image with too few rows or
// columns is left untouched. A result that is not a number (0 / 0) gives 0.
// source and destination have the same size and must not overlap.
void Sharpen3x3(const uint8_t* source, uint8_t* destination, int width, int height,
                const SharpenPreset& preset, float strength);
void Sharpen5x5(const uint8_t* source, uint8_t* destination, int width, int height,
                const SharpenPreset& preset, float strength);

// Runs Sharpen3x3 or Sharpen5x5 after the preset's dimension. Returns false
// (and writes nothing) for any other dimension.
bool SharpenWithPreset(const uint8_t* source, uint8_t* destination, int width, int height,
                       const SharpenPreset& preset, float strength);

// 3 × 3 median of each channel, in place; border pixels keep their values.
// scratch holds width × height × 3 bytes; its contents are overwritten.
void Median3x3(uint8_t* image, int width, int height, uint8_t* scratch);
