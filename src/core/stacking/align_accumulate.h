#pragma once
// The second half of SER_Reader::StackFrames: align the chosen frames on the
// first one and add them, shifted, to the accumulator.
//
// The frames are split into groups, spread over the workers of
// ordered_work.h. A worker first aligns the frames of its group one after
// the other (reading only the rows the search needs), then adds the whole
// group to the accumulator band by band, reading each frame's rows for the
// band as it comes: a band of the accumulator is visited once per group
// while it is in the cache. Each band has its lock, and the two workers
// start in different bands. Integer sums do not depend on the order of the
// additions, so the result is the same whichever worker adds which frame
// when.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings/layer_settings.h"
#include "core/stacking/frame_quality.h"
#include "core/stacking/ser_reader.h"

struct Reporter;

struct StackPass {
  SER_Reader& reader;
  uint32_t* accumulator;   // Width() x Height() sums
  const Reporter& log;     // filtered by the run's DebugLogLevel
  const StackingHooks& hooks;
  std::string snapshotFolder;
  int workers;             // threads to use, the calling one included
  bool savePngs;           // diagnostic images of every frame and the mask
  bool accumulate = true;  // false: the frames are aligned only (a colour stack adds them itself)
};

// Accumulator rows per band of a pass (its lock, and what stays in the
// cache): as many as 128 KB of frame rows hold, at least 8 (and at most the
// frame's height, but 1 or more).
int BandRows(size_t rowBytes, int height);

// How a pass over the frames of a run ended.
enum class StackOutcome { Done, Stopped, OutOfMemory };

// Aligns entries [1, count) on entry 0 (when aligning: "Features in ROI"
// and a non-empty region, in frame coordinates inside the frame), writing
// their offsets, and adds every entry to the accumulator. Logs the mask and
// the offsets of each frame, in order.
StackOutcome AlignAndAccumulate(const StackPass& pass, const ImageRegion& region, bool aligning, FrameEntry* entries,
                       int count);
