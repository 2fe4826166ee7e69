/*
 * Runs one layer's chain on a fresh copy of the raw image, so nothing from an earlier run carries
 * over.
 */
#include "core/enhance/pipeline.h"

#include <cstring>

#include "core/enhance/tone.h"

void ProcessLayerImage(const uint8_t* raw, uint8_t* processed, int width, int height,
                       const LayerSettings& settings, const SharpenPreset* sharpen,
                       bool medianDenoise, uint8_t* workBuffer, bool colourSource) {
  if (!raw || !processed || width <= 0 || height <= 0) return;
  // The copy makes processed a full image even when sharpen is skipped; every later step works in
  // place on it.
  std::memcpy(processed, raw, 3 * static_cast<size_t>(width) * height);
  if (sharpen)
    SharpenWithPreset(raw, processed, width, height, *sharpen, settings.sharpenStrength);
  if (medianDenoise && workBuffer) Median3x3(processed, width, height, workBuffer);
  const DiskCircle& disk = settings.disk;
  ApplyContrast(processed, width, height, disk.x, disk.y, disk.radius, settings.contrast);
  // Colour sources keep their hues through per-channel gamma and no tint; otherwise gamma greys
  // the pixels outside the disk before the tint.
  if (colourSource) {
    ApplyGammaToEachChannel(processed, width, height, disk.x, disk.y, disk.radius, settings.gamma);
  } else {
    ApplyGamma(processed, width, height, disk.x, disk.y, disk.radius, settings.gamma);
    ApplyColour(processed, width, height, settings.red, settings.green, settings.blue);
  }
  if (settings.blackoutDisk)
    BlackoutDisk(processed, width, height, disk.x, disk.y, disk.radius);
}
