// SER_Reader::StackFrames: choose the frames of a video, align them on the
// reference frame and average them.
//
// Selection scores each frame by the contrast of its alignment region (only
// the region's rows are read, frames spread over the workers of
// ordered_work.h) and keeps the best ones in a stable order; the first kept
// frame is the reference. align_accumulate.h then aligns and adds them (or
// multi_point.h, for "Multi-point"); the average is written from the sums.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/align_accumulate.h"
#include "core/stacking/frame_quality.h"
#include "core/common/large_buffer.h"
#include "core/stacking/multi_point.h"
#include "core/stacking/ordered_work.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stack_quality.h"
#include "core/stacking/stacking_kernels.h"

namespace {

constexpr char kAligningAlgorithm[] = "Features in ROI";
constexpr char kMultiPointAlgorithm[] = "Multi-point";
constexpr size_t kRowGapBytes = 16384;   // skipped bytes per row worth one read call

// The alignment region in frame coordinates: moved by the clipped margin and
// cut to the frame. Empty (width and height 0) when nothing of it is left.
ImageRegion FrameRegion(const ImageRegion& alignment, int margin, int frameWidth, int frameHeight) {
  int64_t x0 = int64_t(alignment.x) + margin, y0 = int64_t(alignment.y) + margin;
  int64_t x1 = x0 + alignment.width, y1 = y0 + alignment.height;
  x0 = std::clamp<int64_t>(x0, 0, frameWidth);
  x1 = std::clamp<int64_t>(x1, 0, frameWidth);
  y0 = std::clamp<int64_t>(y0, 0, frameHeight);
  y1 = std::clamp<int64_t>(y1, 0, frameHeight);
  ImageRegion region;
  region.x = int32_t(x0);
  region.y = int32_t(y0);
  if (x1 > x0 && y1 > y0) {
    region.width = int32_t(x1 - x0);
    region.height = int32_t(y1 - y0);
  } else {
    region.width = region.height = 0;
  }
  return region;
}

// What the scoring of one run needs.
struct Run {
  const SER_Reader& reader;
  int width, height, bytesPerSample;
  const StackingHooks& hooks;
  int workers;
};

// ---- scoring ----

// Reads the region of a frame; returns its grey plane (an 8-bit region read
// in one piece is used where it was read, rows a frame row apart) and sets
// stride to its row length.
const uint8_t* ReadRegionGrey(const Run& run, const ImageRegion& region, int frameIndex, bool oneRead, uint8_t* raw,
                              uint8_t* grey, size_t* stride) {
  const size_t b = size_t(run.bytesPerSample), rowBytes = size_t(run.width) * b;
  const size_t w = size_t(region.width), h = size_t(region.height);
  uint64_t start = AddOffset(run.reader.FrameOffset(frameIndex),
                             (size_t(region.y) * size_t(run.width) + size_t(region.x)) * b);
  *stride = w;
  if (oneRead) {
    run.reader.ReadAt(start, raw, ((h - 1) * size_t(run.width) + w) * b);
    if (b == 1) {
      *stride = rowBytes;
      return raw;
    }
    for (size_t r = 0; r < h; ++r) SamplesToGrey(raw + r * rowBytes, run.bytesPerSample, w, grey + r * w);
  } else {
    for (size_t r = 0; r < h; ++r) {
      run.reader.ReadAt(AddOffset(start, r * rowBytes), raw, w * b);
      SamplesToGrey(raw, run.bytesPerSample, w, grey + r * w);
    }
  }
  return grey;
}

// Scores entries [0, n) by the contrast of their region, and when sharpness
// is given, puts there each one's score without a threshold too (read once,
// for when the scores cannot choose).
StackOutcome ScoreFrames(const Run& run, const ImageRegion& region, int threshold, FrameEntry* entries, int n,
                         uint64_t* sharpness) {
  if (region.width <= 2 || region.height <= 2) {  // such blocks score 0
    for (int i = 0; i < n; ++i) entries[i].score = 0;
    if (sharpness) std::fill(sharpness, sharpness + n, 0);
    return StackOutcome::Done;
  }
  const size_t b = size_t(run.bytesPerSample), w = size_t(region.width), h = size_t(region.height);
  const bool oneRead = (size_t(run.width) - w) * b <= kRowGapBytes;
  const size_t rawBytes = oneRead ? ((h - 1) * size_t(run.width) + w) * b : w * b;
  const int workers = std::min(run.workers, 2);
  BufferArena arena;  // each worker's raw and grey region
  size_t places[2][2] = {};
  for (int k = 0; k < workers; ++k) {
    places[k][0] = arena.Add<uint8_t>(rawBytes);
    places[k][1] = arena.Add<uint8_t>(w * h);
  }
  if (!arena.Allocate()) return StackOutcome::OutOfMemory;
  auto work = [&](int i, int worker) {
    if (run.reader.IsColour()) {  // only the region's columns are worth the luminance's cost
      uint8_t* grey = arena.Get<uint8_t>(places[worker][1]);
      if (!run.reader.ReadRegionGrey(entries[i].frameIndex, region, grey)) std::memset(grey, 0, w * h);
      entries[i].score = ContrastScoreGrey(grey, region.width, region.height, threshold);
      if (sharpness) sharpness[i] = ContrastScoreGrey(grey, region.width, region.height, kSharpnessThreshold);
      return;
    }
    size_t stride = 0;
    const uint8_t* grey = ReadRegionGrey(run, region, entries[i].frameIndex, oneRead,
                                         arena.Get<uint8_t>(places[worker][0]), arena.Get<uint8_t>(places[worker][1]),
                                         &stride);
    entries[i].score = ContrastScoreGrey(grey, region.width, region.height, threshold, stride);
    if (sharpness) sharpness[i] = ContrastScoreGrey(grey, region.width, region.height, kSharpnessThreshold, stride);
  };
  return RunOrdered(0, n, workers, work, nullptr, run.hooks.shouldStop) ? StackOutcome::Done : StackOutcome::Stopped;
}

void LogQuality(const Reporter& log, const FrameEntry* entries, int n, int count) {
  if (log.debugLevel < 1) return;
  log.Log(1, "Frames sorted by quality");
  const float best = n > 0 ? float(entries[0].score) : 0.0f;
  for (int i = 0; i < count; ++i) {
    float relative = best == 0.0f ? 0.0f : float(entries[i].score) / best;
    log.Log(1, "Frame %04d, score  %.4f", entries[i].frameIndex, relative);
  }
  log.Log(1, "Using the top %d frame(s).", count);
}

// The quality of entries [0, n), still in file order, scored by measure on
// a region of regionPixels.
void RecordQuality(const FrameEntry* entries, int n, RankingMeasure measure, int64_t regionPixels,
                   StackQuality& quality) {
  quality.measure = measure;
  quality.quality.resize(size_t(n));
  for (int i = 0; i < n; ++i) quality.quality[size_t(i)] = double(entries[i].score) / double(regionPixels);
  quality.kept.assign(size_t(n), 0);
  quality.RankByQuality();
}

// Marks the frames entries [0, count) hold as kept.
void RecordKept(const FrameEntry* entries, int count, StackQuality& quality) {
  for (int i = 0; i < count; ++i) {
    const size_t frame = size_t(entries[i].frameIndex);
    if (frame < quality.kept.size()) quality.kept[frame] = 1;
  }
}

// ---- output ----

// rounded: the mean to the nearest sample value, else cut.
void WriteOutput(const uint32_t* sums, size_t pixels, int count, int bytesPerSample, int workers, bool rounded,
                 uint8_t* output) {
  PrepareForWriting(output, pixels * 3);
  constexpr int kParts = 8;
  const uint32_t half = rounded && count > 1 ? uint32_t(count / 2) : 0;
  auto part = [&](int i, int) {
    const size_t first = pixels * size_t(i) / kParts, last = pixels * size_t(i + 1) / kParts;
    // each sum divided by the count (truncating), a 16-bit one then shown
    // by its high byte; rounded, the sums with half the count added, a
    // slice at a time
    if (half == 0) {
      Kernels().averageRgb(sums + first, last - first, uint32_t(std::max(count, 0)), bytesPerSample == 2 ? 8 : 0,
                           output + 3 * first);
      return;
    }
    constexpr size_t kSlice = 4096;
    uint32_t biased[kSlice];
    for (size_t at = first; at < last; at += kSlice) {
      const size_t n = std::min(kSlice, last - at);
      for (size_t k = 0; k < n; ++k) biased[k] = sums[at + k] + half;
      Kernels().averageRgb(biased, n, uint32_t(count), bytesPerSample == 2 ? 8 : 0, output + 3 * at);
    }
  };
  RunOrdered(0, kParts, workers, part, nullptr, nullptr);
}

}  // namespace

int SER_Reader::FailWith(StackOutcome outcome) {
  Fail(outcome == StackOutcome::OutOfMemory ? "Out of memory" : "Stacking stopped");
  return -1;
}

int SER_Reader::StackFrames(const Preferences& preferences, uint8_t* output, int percentage,
                            const ImageRegion& alignment, int* bestIndex, int userFrameCount,
                            const int* userFrames, const Reporter& reporter, const StackingHooks& hooks,
                            std::vector<ImageRegion>* alignmentPoints, StackQuality* quality) {
  if (alignmentPoints) alignmentPoints->clear();
  if (quality) quality->Clear();
  Reporter log = reporter;
  log.debugLevel = preferences.DebugLogLevel;
  if (!file_ || !samples_) {
    Fail("No more frames.");
    return -1;
  }
  const bool savePngs = log.debugLevel >= 2 && bool(hooks.savePng);
  // A second thread pays only when there is work to share: a small video
  // (under a million samples) is stacked on the calling thread alone.
  const bool small = uint64_t(Width()) * uint64_t(Height()) * uint64_t(std::max(FrameCount(), 0)) < (uint64_t(1) << 20);
  const int workers = savePngs || small ? 1 : StackingWorkers();
  const Run run{*this, Width(), Height(), bytesPerSample_, hooks, workers};
  const ImageRegion region = FrameRegion(alignment, preferences.ClippedMarginWidth, run.width, run.height);
  const std::string algorithm = TextOf(preferences.AlignmentAlgorithm);
  const bool multiPoint = algorithm == kMultiPointAlgorithm;

  // Selection.
  std::unique_ptr<FrameEntry[]> entries;
  int count = 0, population = 0;
  if (userFrameCount > 0 && userFrames) {
    entries = NewArray<FrameEntry>(size_t(userFrameCount), true);
    if (!entries) return Fail("Out of memory"), -1;
    for (int i = 0; i < userFrameCount; ++i) {
      entries[i].frameIndex = userFrames[i];
      log.Log(1, "Stacking user-selected frame #%d", userFrames[i]);
    }
    count = population = userFrameCount;
  } else {
    FrameLimit limit = FrameLimitFor(TextOf(preferences.WhichFrames).c_str());
    if (limit.limit > 0 && FrameCount() > limit.limit) SetFrameCount(limit.limit);
    if (limit.logLine) log.Log(1, "%s", limit.logLine);
    const int n = FrameCount();
    count = FramesForPercentage(n, percentage);
    population = n;
    entries = NewArray<FrameEntry>(size_t(std::max(n, 1)), true);
    if (!entries) return Fail("Out of memory"), -1;
    for (int i = 0; i < n; ++i) entries[i].frameIndex = i;
    const bool ranked = percentage != 100 || multiPoint;
    const bool scorable = region.width > 2 && region.height > 2;
    // "All frames" chooses nothing, but its frames are rated when asked.
    if (ranked || (quality && scorable)) {
      RankingMeasure measure = RankingMeasure::ContrastScore;
      std::unique_ptr<uint64_t[]> sharpness = NewArray<uint64_t>(size_t(std::max(n, 1)));
      if (!sharpness) return Fail("Out of memory"), -1;
      StackOutcome scored = ScoreFrames(run, region, preferences.ContrastThreshold, entries.get(), n, sharpness.get());
      if (scored != StackOutcome::Done) return FailWith(scored);
      if (!ScoresFillSelection(entries.get(), n, count) && scorable) {
        // every step of the region within the threshold (a soft or dim
        // video): ranked by their sharpness instead of the file's order
        for (int i = 0; i < n; ++i) entries[i].score = sharpness[i];
        measure = RankingMeasure::MeanSquaredGradient;
        // (a flat region scores 0 either way: the order stays, unsaid)
        if (ranked && ScoresFillSelection(entries.get(), n, 1)) {
          const std::string note = RankingFallbackNote(preferences.ContrastThreshold);
          log.Log(0, "%s", note.c_str());
          log.Status("%s", note.c_str());
        }
      }
      if (quality && scorable) RecordQuality(entries.get(), n, measure, int64_t(region.width) * region.height, *quality);
      if (ranked) SortByScore(entries.get(), size_t(n));
    }
    if (quality) RecordKept(entries.get(), count, *quality);
    if (n > 0 && bestIndex) *bestIndex = entries[0].frameIndex;
    LogQuality(log, entries.get(), n, count);
  }

  StackPass pass{*this, samples_.get(), log, hooks, TextOf(preferences.SnapshotFolder), workers, savePngs};
  // A colour video is aligned on its luminance, of the columns the search
  // looks at (all of them for the diagnostic images and for "Multi-point",
  // which stacks the luminance bent by its points); its colours are added
  // after, each frame shifted as a whole.
  pass.accumulate = !IsColour() || multiPoint;
  bool bent = false;
  pass.bent = &bent;
  if (IsColour() && !savePngs && !multiPoint) {
    const int64_t reach = region.width / 10 + 2;
    luminanceColumns_[0] = int64_t(region.x) - reach;
    luminanceColumns_[1] = int64_t(region.x) + region.width + reach;
  }
  struct WholeRows {
    int64_t* columns;
    ~WholeRows() { columns[0] = 0, columns[1] = INT64_MAX; }
  } wholeRowsAfter{luminanceColumns_};
  StackOutcome stacked;
  if (multiPoint) {
    const PointSettings points{preferences.AlignmentPointSize, preferences.AlignmentPointSpacing,
                               preferences.AlignmentPointSearch};
    stacked = MultiPointAlignAndAccumulate(pass, region, points, entries.get(), count, population, alignmentPoints);
    if (alignmentPoints) {
      for (ImageRegion& box : *alignmentPoints) {  // as the alignment region is given
        box.x -= preferences.ClippedMarginWidth;
        box.y -= preferences.ClippedMarginWidth;
      }
    }
  } else {
    stacked = AlignAndAccumulate(pass, region, algorithm == kAligningAlgorithm, entries.get(), count);
  }
  if (stacked != StackOutcome::Done) {
    if (alignmentPoints) alignmentPoints->clear();
    return FailWith(stacked);
  }
  if (IsColour()) {
    stacked = AccumulateColour(entries.get(), count, hooks);
    if (stacked != StackOutcome::Done) return FailWith(stacked);
    luminanceSums_ = multiPoint ? samples_.get() : nullptr;  // the detail of the multi-point stack
    WriteColour(output, nullptr);
    return count;
  }
  entries.reset();
  // a stack of bent frames shows its mean rounded (their samples are
  // rounded values already: cut, it would come out half a level darker)
  WriteOutput(samples_.get(), size_t(Width()) * size_t(Height()), count, bytesPerSample_, workers, bent, output);
  stackedCount_ = count;
  return count;
}
