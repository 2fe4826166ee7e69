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
  bool* bent = nullptr;    // when given: set when alignment points bent the frames (their sums hold rounded samples)
};

// Accumulator rows per band of a pass (its lock, and what stays in the
// cache): as many as 128 KB of frame rows hold, at least 8 (and at most the
// frame's height, but 1 or more).
int BandRows(size_t rowBytes, int height);

// Rows of a frame read for a band of sums, and its shift.
struct ShiftedRows {
  const uint8_t* rows = nullptr;  // frame rows [firstRow, ...), rowBytes apart
  int firstRow = 0;
  int dx = 0, dy = 0;
};

// Adds row ty of the sums from each of the n (at most 8) frames whose
// shifted frame covers it, through add(sums, sources, count, samples) (a
// kernel of stacking_kernels.h): the columns all of them cover in one call,
// the rest frame by frame. Frames are width x height samples of b bytes.
template <typename Sum, typename Add>
void AddShiftedRow(Add add, const ShiftedRows* frames, int n, int ty, int width, int height, size_t rowBytes, int b,
                   Sum* sums) {
  constexpr int kMost = 8;
  const uint8_t* rows[kMost];
  int from[kMost], to[kMost], dxs[kMost];
  int m = 0, common0 = 0, common1 = width;
  for (int s = 0; s < n && s < kMost; ++s) {
    const int dx = frames[s].dx, r = ty - frames[s].dy;
    const int c0 = dx > 0 ? dx : 0, c1 = dx < 0 ? width + dx : width;  // sum columns it covers
    if (r < 0 || r >= height || c1 <= c0) continue;  // shifted out of the frame
    rows[m] = frames[s].rows + size_t(r - frames[s].firstRow) * rowBytes;
    from[m] = c0, to[m] = c1, dxs[m] = dx;
    common0 = common0 > c0 ? common0 : c0;
    common1 = common1 < c1 ? common1 : c1;
    ++m;
  }
  auto source = [&](int i, int column) { return rows[i] + size_t(column - dxs[i]) * size_t(b); };
  if (m > 0 && common1 > common0) {
    const uint8_t* sources[kMost];
    for (int i = 0; i < m; ++i) sources[i] = source(i, common0);
    add(sums + common0, sources, m, size_t(common1 - common0));
  } else {
    common0 = common1 = 0;
  }
  for (int i = 0; i < m; ++i) {
    const int pieces[2][2] = {{from[i], to[i] < common0 ? to[i] : common0}, {from[i] > common1 ? from[i] : common1, to[i]}};
    for (const auto& piece : pieces) {
      if (piece[1] <= piece[0]) continue;
      const uint8_t* single = source(i, piece[0]);
      add(sums + piece[0], &single, 1, size_t(piece[1] - piece[0]));
    }
  }
}

// How a pass over the frames of a run ended.
enum class StackOutcome { Done, Stopped, OutOfMemory };

// Aligns entries [1, count) on entry 0 (when aligning: "Features in ROI"
// and a non-empty region, in frame coordinates inside the frame), writing
// their offsets, and adds every entry to the accumulator. Logs the mask and
// the offsets of each frame, in order.
StackOutcome AlignAndAccumulate(const StackPass& pass, const ImageRegion& region, bool aligning, FrameEntry* entries,
                       int count);
