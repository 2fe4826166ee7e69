#pragma once
// Which filters a layer's settings name, resolved against the presets file:
// the sharpen preset (when the name is not "None" and the preset exists with
// a kernel of 3 or 5), and whether the denoise step is a median (a "Denoise"
// preset of that name exists and the name begins with "Median", any case).

#include "core/settings/filter_presets.h"
#include "core/settings/layer_settings.h"

struct LayerFilters {
  SharpenPreset sharpen = {};
  bool haveSharpen = false;
  bool median = false;
};

LayerFilters ResolveLayerFilters(const XmlDocument* presets, const LayerSettings& settings);
