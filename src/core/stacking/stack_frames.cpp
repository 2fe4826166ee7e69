// SER_Reader::StackFrames: choose the frames of a video, align them on the
// reference frame and average them.
//
// Selection scores each frame by the contrast of its alignment region (only
// the region's rows are read) and keeps the best ones in a stable order;
// the first kept frame is the reference. Each kept frame is then read once:
// aligned while it is in memory and at once added, shifted, to the
// accumulator (the reader's sample buffer). Integer sums do not depend on
// the order of the additions, so frames are spread over the workers of
// ordered_work.h; the accumulator is split into row bands with a lock each
// so that two workers can add frames at the same time. Log lines and
// diagnostic images come from the calling thread in frame order.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/frame_align.h"
#include "core/stacking/frame_quality.h"
#include "core/stacking/ordered_work.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_kernels.h"

namespace {

constexpr char kAligningAlgorithm[] = "Features in ROI";
constexpr int kBands = 4;                // accumulator bands, one lock each
constexpr size_t kRowGapBytes = 4096;    // skipped bytes per row worth one read call

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <typename T>
std::unique_ptr<T[]> Allocate(size_t n, bool zeroed) {
  return std::unique_ptr<T[]>(zeroed ? new (std::nothrow) T[n]() : new (std::nothrow) T[n]);
}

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

// What every step of one run shares.
struct Run {
  SER_Reader& reader;
  int width, height, bytesPerSample;
  size_t pixels;
  uint32_t* accumulator;
  const Reporter& log;
  const StackingHooks& hooks;
  std::string snapshotFolder;
  int workers;
  bool savePngs;
  std::mutex bandLocks[kBands];

  size_t FrameBytes() const { return pixels * size_t(bytesPerSample); }
  void ReadFrame(int frameIndex, uint8_t* raw) const {
    reader.ReadAt(reader.FrameOffset(frameIndex), raw, FrameBytes());
  }
};

// ---- scoring ----

struct ScoreBuffers {
  std::unique_ptr<uint8_t[]> raw;
  std::unique_ptr<uint8_t[]> grey;
};

void ReadRegionGrey(const Run& run, const ImageRegion& region, int frameIndex, bool oneRead,
                    uint8_t* raw, uint8_t* grey) {
  const size_t b = size_t(run.bytesPerSample), rowBytes = size_t(run.width) * b;
  const size_t w = size_t(region.width), h = size_t(region.height);
  uint64_t start = AddOffset(run.reader.FrameOffset(frameIndex),
                             (size_t(region.y) * size_t(run.width) + size_t(region.x)) * b);
  if (oneRead) {
    run.reader.ReadAt(start, raw, ((h - 1) * size_t(run.width) + w) * b);
    for (size_t r = 0; r < h; ++r) SamplesToGrey(raw + r * rowBytes, run.bytesPerSample, w, grey + r * w);
  } else {
    for (size_t r = 0; r < h; ++r) {
      run.reader.ReadAt(AddOffset(start, r * rowBytes), raw, w * b);
      SamplesToGrey(raw, run.bytesPerSample, w, grey + r * w);
    }
  }
}

// Scores entries [0, n) by the contrast of their region. 0 when stopped, -1
// when out of memory, 1 when done.
int ScoreFrames(const Run& run, const ImageRegion& region, int threshold, FrameEntry* entries, int n) {
  if (region.width <= 2 || region.height <= 2) {  // such blocks score 0
    for (int i = 0; i < n; ++i) entries[i].score = 0;
    return 1;
  }
  const size_t b = size_t(run.bytesPerSample), w = size_t(region.width), h = size_t(region.height);
  const bool oneRead = (size_t(run.width) - w) * b <= kRowGapBytes;
  const size_t rawBytes = oneRead ? ((h - 1) * size_t(run.width) + w) * b : w * b;
  ScoreBuffers buffers[2];
  const int workers = std::min(run.workers, 2);
  for (int k = 0; k < workers; ++k) {
    buffers[k].raw = Allocate<uint8_t>(rawBytes, false);
    buffers[k].grey = Allocate<uint8_t>(w * h, false);
    if (!buffers[k].raw || !buffers[k].grey) return -1;
  }
  auto work = [&](int i, int worker) {
    ScoreBuffers& buf = buffers[worker];
    ReadRegionGrey(run, region, entries[i].frameIndex, oneRead, buf.raw.get(), buf.grey.get());
    entries[i].score = ContrastScoreGrey(buf.grey.get(), region.width, region.height, threshold);
  };
  return RunOrdered(0, n, workers, work, nullptr, run.hooks.shouldStop) ? 1 : 0;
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

// ---- accumulation ----

// Adds the samples of one frame, shifted by (dx, dy), to the accumulator
// rows [rowBegin, rowEnd). Samples shifted out of the frame are dropped.
void AccumulateRows(const Run& run, const uint8_t* raw, int dx, int dy, int rowBegin, int rowEnd) {
  const int64_t w = run.width, h = run.height;
  const int64_t c0 = std::max<int64_t>(0, -dx), c1 = std::min<int64_t>(w, w - dx);
  if (c1 <= c0) return;
  const int64_t n = c1 - c0;
  const int64_t tyBegin = std::max<int64_t>(rowBegin, dy), tyEnd = std::min<int64_t>(rowEnd, h + dy);
  const StackingKernels& kernels = Kernels();
  for (int64_t ty = tyBegin; ty < tyEnd; ++ty) {
    const int64_t r = ty - dy;
    uint32_t* dst = run.accumulator + ty * w + c0 + dx;
    if (run.bytesPerSample == 1) {
      kernels.accumulate8(dst, raw + r * w + c0, size_t(n));
    } else {
      kernels.accumulate16(dst, raw + (r * w + c0) * 2, size_t(n));
    }
  }
}

void Accumulate(Run& run, const uint8_t* raw, int dx, int dy, int worker) {
  for (int k = 0; k < kBands; ++k) {
    int band = (k + worker * (kBands / 2)) % kBands;  // workers start in different bands
    int rowBegin = int(int64_t(run.height) * band / kBands);
    int rowEnd = int(int64_t(run.height) * (band + 1) / kBands);
    std::lock_guard<std::mutex> lock(run.bandLocks[band]);
    AccumulateRows(run, raw, dx, dy, rowBegin, rowEnd);
  }
}

void WriteOutput(const uint32_t* accumulator, size_t pixels, int count, int bytesPerSample,
                 uint8_t* output) {
  const uint32_t divisor = count > 1 ? uint32_t(count) : 1u;
  const int shift = bytesPerSample == 2 ? 8 : 0;
  for (size_t k = 0; k < pixels; ++k) {
    uint8_t v = uint8_t((accumulator[k] / divisor) >> shift);
    output[3 * k] = v;
    output[3 * k + 1] = v;
    output[3 * k + 2] = v;
  }
}

// ---- alignment ----

struct AlignBuffers {
  std::unique_ptr<uint8_t[]> raw;   // one frame of samples
  std::unique_ptr<uint8_t[]> span;  // grey pixels the candidate blocks cover
};

// Everything the frames after the reference need to be aligned.
struct Aligner {
  ImageRegion region;
  SearchWindow window;
  int spanWidth = 0, spanHeight = 0;
  std::unique_ptr<uint8_t[]> mask;  // region.width x region.height grey bytes

  bool Searchable() const { return !window.Empty(); }
};

void ReadSpanGrey(const Run& run, const Aligner& aligner, const uint8_t* raw, uint8_t* span) {
  const size_t b = size_t(run.bytesPerSample);
  for (int r = 0; r < aligner.spanHeight; ++r) {
    size_t first = size_t(aligner.window.y0 + r) * size_t(run.width) + size_t(aligner.window.x0);
    SamplesToGrey(raw + first * b, run.bytesPerSample, size_t(aligner.spanWidth),
                  span + size_t(r) * size_t(aligner.spanWidth));
  }
}

// Aligns a frame held as raw samples; returns the align score.
float AlignFrame(const Run& run, const Aligner& aligner, const uint8_t* raw, uint8_t* span,
                 FrameEntry& entry) {
  const ImageRegion& region = aligner.region;
  AlignMatch best{region.x, region.y, uint64_t(region.width) * uint64_t(region.height) * 255};
  if (aligner.Searchable()) {
    ReadSpanGrey(run, aligner, raw, span);
    best = SearchGrey(span, size_t(aligner.spanWidth), aligner.window.x0, aligner.window.y0,
                      aligner.mask.get(), region.width, region.height, aligner.window, region.x, region.y);
  }
  entry.xOffset = region.x - best.x;
  entry.yOffset = region.y - best.y;
  return AlignScore(best.sad * 3, region.width, region.height);
}

void SavePng(const Run& run, const std::string& path, const uint8_t* rgb, int width, int height) {
  if (run.hooks.savePng) run.hooks.savePng(path, rgb, width, height);  // a failure does not stop stacking
}

void SaveFramePng(const Run& run, int frameIndex, const uint8_t* raw, uint8_t* frameRgb) {
  SamplesToGreyRgb(raw, run.bytesPerSample, run.pixels, frameRgb);
  SavePng(run, Format("%s/%s_%04d.%s", run.snapshotFolder.c_str(), "Frame", frameIndex, "png"), frameRgb,
          run.width, run.height);
}

// Aligns and accumulates entries [0, count); entry 0 is the reference.
// 1 when done, 0 when stopped, -1 when out of memory.
int StackSelected(Run& run, const ImageRegion& region, bool aligningAlgorithm, FrameEntry* entries,
                  int count, uint8_t* frameRgb) {
  if (count <= 0) return 1;
  const bool align = count > 1 && aligningAlgorithm && region.width > 0;
  Aligner aligner;
  aligner.region = region;
  aligner.window = SearchWindowFor(region, run.width, run.height);
  if (align && aligner.Searchable()) {
    aligner.spanWidth = aligner.window.x1 - aligner.window.x0 + region.width;
    aligner.spanHeight = aligner.window.y1 - aligner.window.y0 + region.height;
  }
  const int workers = count > 1 ? std::min(run.workers, 2) : 1;
  AlignBuffers buffers[2];
  for (int k = 0; k < workers; ++k) {
    buffers[k].raw = Allocate<uint8_t>(run.FrameBytes(), false);
    if (!buffers[k].raw) return -1;
    if (aligner.spanWidth > 0) {
      buffers[k].span = Allocate<uint8_t>(size_t(aligner.spanWidth) * size_t(aligner.spanHeight), false);
      if (!buffers[k].span) return -1;
    }
  }
  std::unique_ptr<float[]> scores;
  if (align && !(scores = Allocate<float>(size_t(count), true))) return -1;

  // The reference frame: the mask is cut from it.
  uint8_t* raw = buffers[0].raw.get();
  run.ReadFrame(entries[0].frameIndex, raw);
  if (run.savePngs && count > 1) SaveFramePng(run, entries[0].frameIndex, raw, frameRgb);
  if (align) {
    if (!run.savePngs) SamplesToGreyRgb(raw, run.bytesPerSample, run.pixels, frameRgb);
    if (run.reader.CropRegion(frameRgb, region, run.width) != 0) return -1;
    run.log.Log(1, "Created alignment mask from frame %04d:%04d, x,y=%d,%d, width=%d, height=%d", 0,
                entries[0].frameIndex, region.x, region.y, region.width, region.height);
    if (run.savePngs) {
      SavePng(run, Format("%s/%s.%s", run.snapshotFolder.c_str(), "mask", "png"), run.reader.AlignmentMask(),
              region.width, region.height);
    }
    const size_t maskPixels = size_t(region.width) * size_t(region.height);
    aligner.mask = Allocate<uint8_t>(maskPixels, false);
    if (!aligner.mask) return -1;
    const uint8_t* rgbMask = run.reader.AlignmentMask();
    for (size_t k = 0; k < maskPixels; ++k) aligner.mask[k] = rgbMask[3 * k];
  }
  entries[0].xOffset = entries[0].yOffset = 0;
  Accumulate(run, raw, 0, 0, 0);
  if (count == 1) return 1;
  if (run.hooks.shouldStop && run.hooks.shouldStop()) return 0;

  auto work = [&](int f, int worker) {
    uint8_t* frameRaw = buffers[worker].raw.get();
    run.ReadFrame(entries[f].frameIndex, frameRaw);
    if (run.savePngs) SaveFramePng(run, entries[f].frameIndex, frameRaw, frameRgb);  // one worker only
    if (align) scores[f] = AlignFrame(run, aligner, frameRaw, buffers[worker].span.get(), entries[f]);
    Accumulate(run, frameRaw, entries[f].xOffset, entries[f].yOffset, worker);
  };
  auto done = [&](int f) {
    if (!align) return;
    float percent = scores[f] * 100.0f;
    run.log.Log(1, "Frame %04d:%04d, x offset = %d, y offset = %d, align score = %.0f percent", f,
                entries[f].frameIndex, entries[f].xOffset, entries[f].yOffset, double(percent));
  };
  return RunOrdered(1, count, workers, work, done, run.hooks.shouldStop) ? 1 : 0;
}

}  // namespace

int SER_Reader::StackFrames(const Preferences& preferences, uint8_t* output, int percentage,
                            const ImageRegion& alignment, int* bestIndex, int userFrameCount,
                            const int* userFrames, const Reporter& reporter, const StackingHooks& hooks) {
  Reporter log = reporter;
  log.debugLevel = preferences.DebugLogLevel;
  if (!file_ || !samples_) {
    Fail("No more frames.");
    return -1;
  }
  const bool savePngs = log.debugLevel >= 2 && bool(hooks.savePng);
  Run run{*this,     Width(), Height(), bytesPerSample_, size_t(Width()) * size_t(Height()), samples_, log,
          hooks,     FieldText(preferences.SnapshotFolder), savePngs ? 1 : StackingWorkers(), savePngs,
          {}};
  const ImageRegion region = FrameRegion(alignment, preferences.ClippedMarginWidth, run.width, run.height);

  std::unique_ptr<uint8_t[]> frameRgb = Allocate<uint8_t>(FrameSize(), true);
  if (!frameRgb) return Fail("Out of memory"), -1;

  // Selection.
  std::unique_ptr<FrameEntry[]> entries;
  int count = 0;
  if (userFrameCount > 0 && userFrames) {
    entries = Allocate<FrameEntry>(size_t(userFrameCount), true);
    if (!entries) return Fail("Out of memory"), -1;
    for (int i = 0; i < userFrameCount; ++i) {
      entries[i].frameIndex = userFrames[i];
      log.Log(1, "Stacking user-selected frame #%d", userFrames[i]);
    }
    count = userFrameCount;
  } else {
    FrameLimit limit = FrameLimitFor(FieldText(preferences.WhichFrames).c_str());
    if (limit.limit > 0 && FrameCount() > limit.limit) SetFrameCount(limit.limit);
    if (limit.logLine) log.Log(1, "%s", limit.logLine);
    const int n = FrameCount();
    count = FramesForPercentage(n, percentage);
    entries = Allocate<FrameEntry>(size_t(std::max(n, 1)), true);
    if (!entries) return Fail("Out of memory"), -1;
    for (int i = 0; i < n; ++i) entries[i].frameIndex = i;
    if (percentage != 100) {
      int scored = ScoreFrames(run, region, preferences.ContrastThreshold, entries.get(), n);
      if (scored < 0) return Fail("Out of memory"), -1;
      if (scored == 0) return Fail("Stacking stopped"), -1;
      SortByScore(entries.get(), size_t(n));
    }
    if (n > 0 && bestIndex) *bestIndex = entries[0].frameIndex;
    LogQuality(log, entries.get(), n, count);
  }

  int stacked = StackSelected(run, region, FieldText(preferences.AlignmentAlgorithm) == kAligningAlgorithm,
                              entries.get(), count, frameRgb.get());
  if (stacked < 0) return Fail("Out of memory"), -1;
  if (stacked == 0) return Fail("Stacking stopped"), -1;
  entries.reset();
  frameRgb.reset();
  WriteOutput(samples_, run.pixels, count, bytesPerSample_, output);
  return count;
}
