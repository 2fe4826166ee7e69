/*
 * Resolves a layer's sharpen and denoise names against the presets document; with no document, or
 * a name exactly equal to "None" (case-sensitive here), that step stays off.
 */
#include "core/enhance/layer_filters.h"

#include <cstring>

#include "core/common/text.h"

LayerFilters ResolveLayerFilters(const XmlDocument* presets, const LayerSettings& settings) {
  LayerFilters filters;
  if (!presets) return filters;
  if (strcmp(settings.sharpenFilter, "None") != 0) {
    const XmlElement* preset = FindFilterPreset(*presets, kSharpenCategory, settings.sharpenFilter);
    // haveSharpen is false when the preset is missing or ReadSharpenPreset rejects it.
    filters.haveSharpen = preset && ReadSharpenPreset(preset, filters.sharpen);
  }
  if (strcmp(settings.denoiseFilter, "None") != 0) {
    filters.median = FindFilterPreset(*presets, kDenoiseCategory, settings.denoiseFilter) &&
                     StartsWithNoCase(settings.denoiseFilter, "Median");
  }
  return filters;
}
