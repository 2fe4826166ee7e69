/*
 * Checks each new layer image against the clipped margin and the size all layers share, cuts the
 * margin off, makes a video without an alignment region show only its first frame, runs disk
 * detection on prominence layers alone and runs the processing chain with its presets.
 * CheckNewImage is the only function here that sets the shared size. VideoFitsSharedSize only
 * reads it, so a video can be judged from its frame size before any frame is cut.
 */
#include "core/canvas/new_image.h"

#include <cstring>

#include "core/common/text.h"
#include "core/enhance/disk_detection.h"
#include "core/enhance/layer_filters.h"
#include "core/enhance/pipeline.h"

NewImageVerdict CheckNewImage(int width, int height, int margin, SharedImageSize& shared) {
  // The kept size is computed in 64 bits so that a large margin cannot overflow int: width 100
  // with margin 60 gives w = -20, and the image is refused.
  const int64_t w = int64_t(width) - 2 * int64_t(margin), h = int64_t(height) - 2 * int64_t(margin);
  if (margin < 0 || w <= 0 || h <= 0) return NewImageVerdict::TooSmallForMargin;
  // Once both sides are set only an exact match passes: shared 200 x 150 and an image of 220 x 170
  // with margin 10 gives 200 x 150, Accepted.
  if (shared.width != 0 && shared.height != 0) {
    return w == shared.width && h == shared.height ? NewImageVerdict::Accepted : NewImageVerdict::WrongSize;
  }
  // A half-set size (one side 0) is neither compared nor changed, and the image is accepted.
  if (shared.width == 0 && shared.height == 0) {
    shared.width = int(w);
    shared.height = int(h);
  }
  return NewImageVerdict::Accepted;
}

std::string TooSmallForMarginText(int width, int height, int margin) {
  return Format("Image of %d x %d pixels is too small for a clipped margin of %d pixels", width, height, margin);
}

void CutMargin(const uint8_t* rgb, int width, int height, int margin, uint8_t* out) {
  // Nothing is checked here. Each kept row y is copied from source row y + margin, starting at
  // column margin, 3 bytes per pixel.
  const size_t w = size_t(width - 2 * margin), h = size_t(height - 2 * margin);
  for (size_t y = 0; y < h; ++y) {
    std::memcpy(out + y * w * 3, rgb + ((y + size_t(margin)) * size_t(width) + size_t(margin)) * 3, w * 3);
  }
}

bool VideoFitsSharedSize(const SharedImageSize& shared, int width, int height, int margin) {
  // The same comparison as CheckNewImage, but shared is never written; an unset size lets any
  // video in.
  if (shared.width == 0 && shared.height == 0) return true;
  return int64_t(shared.width) == int64_t(width) - 2 * int64_t(margin) &&
         int64_t(shared.height) == int64_t(height) - 2 * int64_t(margin);
}

bool ApplyFirstFrameOnlyRule(Preferences& snapshot, bool haveAlignmentRegion, const Reporter& reporter) {
  if (haveAlignmentRegion) return false;
  CopyText(snapshot.NumberOfFrames, "First frame only");
  reporter.Log(0, "No Alignment region defined so just display the first frame");
  return true;
}

bool DetectLayerDisk(LayerKind kind, const uint8_t* rgb, int width, int height, const Preferences& preferences,
                     LayerSettings& settings, const Reporter& reporter) {
  if (kind != LayerKind::Proms) return false;
  // A copy of the reporter carries the preferences' debug level, so only detection logging changes
  // and the caller's reporter stays as it was.
  Reporter log = reporter;
  log.debugLevel = preferences.DebugLogLevel;
  return DetectDiskCircle(rgb, width, height, preferences.EdgeDetectionPercentage_DimDisk,
                          preferences.EdgeDetectionPercentage_BrightDisk, preferences.DiskPointDistanceFraction,
                          settings, log);
}

void ProcessLayer(const uint8_t* raw, uint8_t* processed, int width, int height, const LayerSettings& settings,
                  const XmlDocument* presets, uint8_t* work, bool colourSource) {
  // Presets are looked up by name at every run: a layer may name a preset
  // that the file does not hold.
  const LayerFilters filters = ResolveLayerFilters(presets, settings);
  ProcessLayerImage(raw, processed, width, height, settings, filters.haveSharpen ? &filters.sharpen : nullptr,
                    filters.median, work, colourSource);
}
