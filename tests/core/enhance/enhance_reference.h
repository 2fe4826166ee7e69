#pragma once
// Plain per-pixel loops of every enhancement step, written for clarity, not
// speed. The fast implementations must give exactly their bytes.

#include <cstdint>
#include <vector>

#include "core/enhance/filters.h"
#include "core/settings/layer_settings.h"
#include "support/vector_levels.h"

namespace reference {

using Image = std::vector<uint8_t>;

bool InsideDisk(int x, int y, int cx, int cy, int r);
void Sharpen(const Image& source, Image& destination, int width, int height,
             const SharpenPreset& preset, float strength, int n);
void Median3x3(Image& image, int width, int height, Image& scratch);
void Contrast(Image& image, int width, int height, int cx, int cy, int r, float level);
void Gamma(Image& image, int width, int height, int cx, int cy, int r, float gamma);
void Colour(Image& image, int width, int height, float red, float green, float blue);
void Compose(const Image& proms, const Image& surface, Image& composite, int width, int height,
             const DiskCircle& promsDisk, const DiskCircle& surfaceDisk);
// The whole chain from the raw image, step by step.
void Process(const Image& raw, Image& processed, int width, int height,
             const LayerSettings& settings, const SharpenPreset* sharpen, bool median);

}  // namespace reference

// Test images.
std::vector<uint8_t> RandomImage(int width, int height, unsigned seed, int maxValue = 255);

// A grey prominence image: a bright limb-darkened disk with noise on a dark
// sky, with faint prominences just outside the limb.
std::vector<uint8_t> ProminenceImage(int width, int height, int cx, int cy, int radius,
                                     unsigned seed);

// Writes a binary PPM (for looking at a result by eye).
bool WritePpm(const char* path, const std::vector<uint8_t>& image, int width, int height);
