#pragma once
// The steps every new raw image of a layer goes through, written once for
// the window and the command-line tool: the clipped margin, the one image
// size that all layers share, the rule that a video without an alignment
// region shows only its first frame, disk detection on the prominence layer,
// and the processing chain with its presets looked up.

#include <cstdint>
#include <string>

#include "core/common/report.h"
#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"

class XmlDocument;

// The image size all layers are held to; (0, 0) until the first image and
// again after "Clear images".
struct SharedImageSize {
  int width = 0;
  int height = 0;
};

enum class NewImageVerdict {
  Accepted,           // the shared size is set from it when it was unset
  TooSmallForMargin,  // the margin leaves no pixels (or is negative)
  WrongSize,          // it differs from the shared size
};

// Judges a new image of width x height with the clipped margin: the image
// kept is (width - 2 margin) x (height - 2 margin). Sets shared when it is
// unset and the image is accepted.
NewImageVerdict CheckNewImage(int width, int height, int margin, SharedImageSize& shared);

// "Image of %d x %d pixels is too small for a clipped margin of %d pixels".
std::string TooSmallForMarginText(int width, int height, int margin);

// Copies the image without its margin into out ((width - 2 margin) x
// (height - 2 margin) x 3 bytes). The margin must leave pixels.
void CutMargin(const uint8_t* rgb, int width, int height, int margin, uint8_t* out);

// A video of width x height frames fits when the shared size is unset or
// equals the frame size without the margin.
bool VideoFitsSharedSize(const SharedImageSize& shared, int width, int height, int margin);

// Without an alignment region a video is not stacked: the job shows its
// first frame ("First frame only" in the snapshot's NumberOfFrames) and
// "No Alignment region defined so just display the first frame" is logged.
// Returns true when that rule applied.
bool ApplyFirstFrameOnlyRule(Preferences& snapshot, bool haveAlignmentRegion, const Reporter& reporter);

// Disk detection of a new image: on a prominence layer the detection with its
// retry, the edge points and circle going into settings; other layers keep
// their circle. True when a circle was found on a prominence layer.
bool DetectLayerDisk(LayerKind kind, const uint8_t* rgb, int width, int height, const Preferences& preferences,
                     LayerSettings& settings, const Reporter& reporter);

// The processing chain from the raw image into processed (both width x height
// x 3 bytes), with the sharpen and denoise presets named by settings looked
// up in presets (null: none). work is the denoise step's scratch space. A
// colour source (colour video or FITS image) is shown in its own colours:
// no tint, gamma on each channel.
void ProcessLayer(const uint8_t* raw, uint8_t* processed, int width, int height, const LayerSettings& settings,
                  const XmlDocument* presets, uint8_t* work, bool colourSource = false);
