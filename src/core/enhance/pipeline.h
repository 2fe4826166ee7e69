#pragma once
// The processing chain of an image layer: from the raw image, every time,
// into the processed image.
//
// Order: copy of the raw image, sharpen, median denoise, contrast and gamma
// outside the disk, colour, blackout of the disk. Since each run starts again
// from the raw image, parameters can be changed in any order and back again
// without loss.

#include <cstdint>

#include "core/enhance/filters.h"
#include "core/settings/layer_settings.h"

// raw and processed are width × height × 3 bytes and must not overlap.
// sharpen is the preset named by settings.sharpenFilter, already looked up
// (null when the name is "None" or unknown; a dimension other than 3 or 5
// skips the step). medianDenoise is true when the denoise preset exists and
// its name begins with "Median". workBuffer (width × height × 3 bytes) is the
// median's scratch space; without it the median is skipped. A colour source
// (a colour video or FITS image) keeps its own colours: gamma works on each
// channel and the colour tint is not applied.
void ProcessLayerImage(const uint8_t* raw, uint8_t* processed, int width, int height,
                       const LayerSettings& settings, const SharpenPreset* sharpen,
                       bool medianDenoise, uint8_t* workBuffer, bool colourSource = false);
