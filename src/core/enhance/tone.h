#pragma once
// Tone, colour and layer composition: contrast and gamma outside the solar
// disk, the colour tint, the blackout of the disk and the composite of the
// prominence and surface layers.
//
// Images are 24-bit RGB buffers: 3 bytes per pixel (R, G, B), rows top to
// bottom without gaps. All steps work in place unless stated otherwise.

#include <cstdint>

#include "core/settings/layer_settings.h"

// Pixel (x, y) lies inside the disk of centre (cx, cy) and radius r when
// r² > (x − cx)² + (y − cy)², the left side as a float and the right side
// computed in integers, then converted to float. Distance r is outside.
bool InsideDisk(int x, int y, int cx, int cy, int r);

// The pixels of row y inside the disk are the columns first..last (both
// included, not clipped to any image). Returns false when the row has none.
// Gives exactly the pixels for which InsideDisk is true.
bool DiskRowSpan(int y, int cx, int cy, int r, long long& first, long long& last);

// The tone curve through (0, 0), (k, 128) and (1, 255) for t = v / 255:
// (k − 1)·t / ((2k − 1)·t − k) × 255, clamped to 0..255 and truncated.
// k = 0.5 gives every byte back unchanged.
uint8_t ToneCurve(double t, double k);

// Contrast level 0 (none) to 4, outside the disk:
// v' = (v − 128) × F + 128 with F = (s + 255) × 259 / ((259 − s) × 255), s = 16 × level.
// Skipped when r <= 0 and level > 0.
void ApplyContrast(uint8_t* image, int width, int height, int cx, int cy, int r, float level);

// Outside the disk each pixel becomes grey (g, g, g) with
// g = ToneCurve(red / 255, gamma). Skipped when r <= 0 or gamma <= 0.
void ApplyGamma(uint8_t* image, int width, int height, int cx, int cy, int r, float gamma);

// The same for a colour image: outside the disk each channel goes through
// the curve on its own, so the pixel keeps its colour.
void ApplyGammaToEachChannel(uint8_t* image, int width, int height, int cx, int cy, int r, float gamma);

// Each channel through ToneCurve with its own setting. Skipped when all three
// settings are exactly 0.
void ApplyColour(uint8_t* image, int width, int height, float red, float green, float blue);

// Paints a black anti-aliased disk of radius r − 4 around the disk centre
// (the edge and a four-pixel ring inside it stay visible). Draws nothing
// when r <= 4.
void BlackoutDisk(uint8_t* image, int width, int height, int cx, int cy, int r);

// The composite of two layers' processed images (all of one size):
// composite becomes a copy of proms, then every surface pixel inside the
// circle of the proms radius around the surface centre is copied, shifted by
// the difference of the two centres, onto the composite where the shifted
// position lies inside the image. composite must not overlap surface.
void ComposeLayerImages(const uint8_t* proms, const uint8_t* surface, uint8_t* composite,
                        int width, int height, const DiskCircle& promsDisk,
                        const DiskCircle& surfaceDisk);
