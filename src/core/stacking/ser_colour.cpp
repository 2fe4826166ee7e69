// The parts of SER_Reader that serve colour videos and deep results: the
// luminance that stacking reads, the colour sums and their average, and the
// 16-bit result.
//
// A Bayer frame shifted by an odd number of pixels lands with another colour
// pattern on the sums. The frames are therefore added, raw, into one mosaic
// of sums per parity of their shift (at most four), and each mosaic is
// demosaiced once at the end: the demosaic is linear, so demosaicing the sum
// of mosaics of one pattern is demosaicing each and adding them, at the cost
// of four demosaics for the whole stack instead of one per frame.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/stacking/align_accumulate.h"
#include "core/stacking/colour_samples.h"
#include "core/stacking/frame_quality.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_kernels.h"

namespace {

constexpr size_t kBandBytes = size_t(1) << 20;  // colour sums added in one band of rows
constexpr int64_t kTicksPerSecond = 10000000;      // .NET ticks
constexpr int64_t kSecondsFromYearOneTo1970 = 62135596800;

uint64_t ReadUint64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Adds RGB or BGR frame rows [r, r + rows) (raw file samples, three a
// pixel) shifted by (dx, dy) into sums of three values a pixel, whose
// channel order is order. (A Bayer frame's one sample a pixel is added by the
// vector kernels.)
void AddRgbRows(const uint8_t* raw, const SampleFormat& format, int width, int height, int64_t r, int64_t rows,
                int dx, int dy, const int* order, uint32_t* sums) {
  const int64_t c0 = std::max(0, -dx), c1 = std::min<int64_t>(width, int64_t(width) - dx);
  if (c1 <= c0) return;
  const size_t rowSamples = size_t(width) * 3;
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t t = r + i + dy;
    if (t < 0 || t >= height) continue;
    uint32_t* dst = sums + (size_t(t) * size_t(width) + size_t(c0 + dx)) * 3;
    const size_t first = size_t(i) * rowSamples + size_t(c0) * 3;
    const size_t n = size_t(c1 - c0);
    for (size_t k = 0; k < n; ++k)
      for (int p = 0; p < 3; ++p)
        dst[3 * k + size_t(order[p])] += FileSample(raw, format.fileBytes, first + 3 * k + size_t(p));
  }
}

}  // namespace

namespace {

// Seconds since 1970 of a SER date (ticks of 100 ns since 1 January of the
// year 1); 0 for none.
int64_t SerDateSeconds(uint64_t ticks) {
  const int64_t seconds = int64_t(ticks / uint64_t(kTicksPerSecond)) - kSecondsFromYearOneTo1970;
  return ticks == 0 || seconds < 0 ? 0 : seconds;
}

}  // namespace

int64_t SER_Reader::CaptureTime() const {
  uint64_t ticks = ReadUint64(header_ + 170);
  if (ticks == 0) ticks = ReadUint64(header_ + 162);
  return SerDateSeconds(ticks);
}

int64_t SER_Reader::UtcCaptureTime() const { return SerDateSeconds(ReadUint64(header_ + 170)); }

size_t SER_Reader::ReadLuminanceAt(uint64_t offset, uint8_t* dst, size_t count) const {
  const int64_t w = Width(), h = Height();
  const size_t b = size_t(bytesPerSample_);
  const uint64_t frameBytes = uint64_t(w) * uint64_t(h) * b;
  const bool bayer = format_.layout == ColourLayout::Bayer;
  const uint64_t fileRowBytes = uint64_t(w) * uint64_t(format_.planes) * uint64_t(format_.fileBytes);
  thread_local std::vector<uint8_t> raw, rows, narrow;  // kept: fresh ones would cost page faults at every call
  size_t done = 0;
  while (done < count) {
    const uint64_t pos = offset + done;
    if (frameBytes == 0 || pos < uint64_t(kHeaderSize) || pos < offset) break;  // outside the frames
    const uint64_t k = (pos - kHeaderSize) / frameBytes, within = (pos - kHeaderSize) % frameBytes;
    const size_t n = size_t(std::min<uint64_t>(count - done, frameBytes - within));
    if (k >= uint64_t(framesHeld_)) break;
    const int64_t p0 = int64_t(within / b), p1 = int64_t((within + n + b - 1) / b);
    const int64_t r0 = p0 / w, r1 = (p1 - 1) / w;
    const int64_t f0 = bayer ? std::max<int64_t>(0, r0 - 1) : r0, f1 = bayer ? std::min<int64_t>(h - 1, r1 + 1) : r1;
    raw.resize(size_t(f1 - f0 + 1) * size_t(fileRowBytes));
    const uint64_t fileOffset = AddOffset(uint64_t(kHeaderSize) + k * FileFrameBytes(), uint64_t(f0) * fileRowBytes);
    ReadFileAt(fileOffset, raw.data(), raw.size());
    const int64_t c0 = std::clamp<int64_t>(luminanceColumns_[0], 0, w), c1 = std::clamp<int64_t>(luminanceColumns_[1], c0, w);
    const uint64_t rowOut = uint64_t(w) * b;
    if (within % rowOut == 0 && n % rowOut == 0) {  // whole rows: straight into dst
      uint8_t* out = dst + done;
      for (int64_t r = r0; r <= r1; ++r) {
        uint8_t* row = out + size_t(r - r0) * size_t(rowOut);
        std::memset(row, 0, size_t(c0) * b);
        std::memset(row + size_t(c1) * b, 0, size_t(w - c1) * b);
      }
      if (c1 > c0) {
        LuminanceRows(format_, raw.data(), f0, f1 - f0 + 1, int(w), int(h), int(r0), int(r1), int(c0), int(c1),
                      int(b), out + size_t(c0) * b, size_t(rowOut));
      }
      done += n;
      continue;
    }
    rows.resize(size_t(r1 - r0 + 1) * size_t(w) * b);
    if (c0 == 0 && c1 == w) {
      LuminanceRows(format_, raw.data(), f0, f1 - f0 + 1, int(w), int(h), int(r0), int(r1), 0, int(w), int(b),
                    rows.data());
    } else {  // only the columns asked for, the others 0
      narrow.resize(size_t(r1 - r0 + 1) * size_t(c1 - c0) * b);
      LuminanceRows(format_, raw.data(), f0, f1 - f0 + 1, int(w), int(h), int(r0), int(r1), int(c0), int(c1),
                    int(b), narrow.data());
      std::memset(rows.data(), 0, rows.size());
      for (int64_t r = r0; r <= r1; ++r) {
        std::memcpy(rows.data() + size_t((r - r0) * w + c0) * b, narrow.data() + size_t((r - r0) * (c1 - c0)) * b,
                    size_t(c1 - c0) * b);
      }
    }
    std::memcpy(dst + done, rows.data() + (within - uint64_t(r0) * uint64_t(w) * b), n);
    done += n;
  }
  std::memset(dst + done, 0, count - done);
  return done;
}

bool SER_Reader::ReadRegionLuminance(int frame, const ImageRegion& region, uint8_t* grey) const {
  const int64_t w = Width(), h = Height();
  const int64_t y0 = std::max<int64_t>(region.y, 0), y1 = std::min<int64_t>(int64_t(region.y) + region.height, h);
  const int64_t x0 = std::max<int64_t>(region.x, 0), x1 = std::min<int64_t>(int64_t(region.x) + region.width, w);
  if (y1 <= y0 || x1 <= x0) return true;
  const bool bayer = format_.layout == ColourLayout::Bayer;
  const int64_t f0 = bayer ? std::max<int64_t>(0, y0 - 1) : y0, f1 = bayer ? std::min<int64_t>(h, y1 + 1) : y1;
  const uint64_t rowBytes = uint64_t(w) * uint64_t(format_.planes) * uint64_t(format_.fileBytes);
  // Kept from call to call on each thread: fresh buffers of this size would
  // be mapped and zeroed by the system for every frame scored.
  thread_local std::vector<uint8_t> raw, luminance;
  try {
    raw.resize(size_t(f1 - f0) * size_t(rowBytes));
    luminance.resize(size_t(y1 - y0) * size_t(x1 - x0) * size_t(bytesPerSample_));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint64_t offset = FileFrameBytes();
  if (frame < 0 || frame >= framesHeld_ || __builtin_mul_overflow(offset, uint64_t(frame), &offset)) return true;
  ReadFileAt(AddOffset(AddOffset(offset, kHeaderSize), uint64_t(f0) * rowBytes), raw.data(), raw.size());
  LuminanceRows(format_, raw.data(), f0, f1 - f0, int(w), int(h), int(y0), int(y1 - 1), int(x0), int(x1),
                bytesPerSample_, luminance.data());
  const size_t n = size_t(x1 - x0);
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = luminance.data() + size_t(y - y0) * n * size_t(bytesPerSample_);
    SamplesToGrey(row, bytesPerSample_, n, grey + size_t(y - region.y) * size_t(region.width) + size_t(x0 - region.x));
  }
  return true;
}

StackOutcome SER_Reader::AccumulateColour(const FrameEntry* entries, int count, const StackingHooks& hooks) {
  const int w = Width(), h = Height();
  const size_t pixels = size_t(w) * size_t(h);
  const bool bayer = format_.layout == ColourLayout::Bayer;
  if (colourSumsUsed_) std::memset(colourSums_.get(), 0, pixels * (bayer ? 4 : 3) * sizeof(uint32_t));
  colourSumsUsed_ = true;
  luminanceSums_ = nullptr;
  std::fill(std::begin(phaseFrames_), std::end(phaseFrames_), 0);
  stackedCount_ = -1;
  const int rgbOrder[3] = {0, 1, 2}, bgrOrder[3] = {2, 1, 0};
  const int* order = format_.pattern[0] == 'B' ? bgrOrder : rgbOrder;
  const size_t rowBytes = size_t(w) * size_t(format_.planes) * size_t(format_.fileBytes);
  // The sums are added band by band, every frame's rows for a band while
  // the band's sums (of every parity) are in the cache. A Bayer video's
  // frames of one parity are added kBatch at a time, by the vector kernels.
  constexpr int kBatch = 4;
  const bool batched = format_.planes == 1;
  const int batch = batched ? kBatch : 1;
  const size_t sumRowBytes = size_t(w) * size_t(format_.planes) * sizeof(uint32_t) * (bayer ? 4 : 1);
  const int64_t bandRows = std::clamp<int64_t>(int64_t(kBandBytes / sumRowBytes), 1, h);
  const int64_t bands = (h + bandRows - 1) / bandRows;
  // Two workers when there is enough to share, each adding its own bands:
  // no sum is touched by both.
  const int workers = uint64_t(pixels) * uint64_t(count) >= (uint64_t(1) << 22) && bands > 1 ? 2 : 1;
  std::vector<uint8_t> raw[2];
  std::vector<int> byPhase;  // the entries, those of parity 0 first, then 1, ...
  try {
    for (int k = 0; k < workers; ++k) raw[k].resize(size_t(batch) * size_t(bandRows) * rowBytes);
    byPhase.reserve(size_t(count));
  } catch (const std::bad_alloc&) {
    return StackOutcome::OutOfMemory;
  }
  auto phaseOf = [&](const FrameEntry& e) { return bayer ? (e.xOffset & 1) | (e.yOffset & 1) << 1 : 0; };
  for (int i = 0; i < count; ++i) ++phaseFrames_[phaseOf(entries[i])];
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < count; ++i)
      if (phaseOf(entries[i]) == p) byPhase.push_back(i);
  const StackingKernels& kernels = Kernels();
  const auto add = format_.fileBytes == 1 ? kernels.accumulate8 : kernels.accumulate16;
  std::atomic<bool> stopped{false};
  auto work = [&](int k) {
    for (int64_t band = k; band < bands && !stopped.load(std::memory_order_relaxed); band += workers) {
      if (k == 0 && hooks.shouldStop && hooks.shouldStop()) stopped.store(true);
      const int64_t t0 = band * bandRows, t1 = std::min<int64_t>(h, t0 + bandRows);  // rows of the sums
      for (size_t at = 0; at < byPhase.size();) {
        // a batch: up to `batch` entries of one parity
        const int phase = phaseOf(entries[byPhase[at]]);
        uint32_t* sums = colourSums_.get() + (bayer ? size_t(phase) * pixels : 0);
        ShiftedRows frames[kBatch];
        int n = 0;
        for (; at < byPhase.size() && n < batch && phaseOf(entries[byPhase[at]]) == phase; ++at) {
          const FrameEntry& e = entries[byPhase[at]];
          // frame rows that land on the band
          const int64_t first = std::max<int64_t>(0, t0 - e.yOffset), last = std::min<int64_t>(h, t1 - e.yOffset);
          uint64_t frameOffset = FileFrameBytes();
          if (last <= first || e.frameIndex < 0 ||
              __builtin_mul_overflow(frameOffset, uint64_t(e.frameIndex), &frameOffset))
            continue;
          frameOffset = AddOffset(frameOffset, kHeaderSize);
          uint8_t* rows = raw[k].data() + size_t(n) * size_t(bandRows) * rowBytes;
          ReadFileAt(AddOffset(frameOffset, uint64_t(first) * rowBytes), rows, size_t(last - first) * rowBytes);
          if (!batched) {
            AddRgbRows(rows, format_, w, h, first, last - first, e.xOffset, e.yOffset, order, sums);
            continue;
          }
          frames[n].rows = rows;
          frames[n].firstRow = int(first);
          frames[n].dx = e.xOffset;
          frames[n].dy = e.yOffset;
          ++n;
        }
        if (n == 0) continue;
        for (int64_t t = t0; t < t1; ++t)
          AddShiftedRow(add, frames, n, int(t), w, h, rowBytes, format_.fileBytes, sums + size_t(t) * size_t(w));
      }
    }
  };
  std::thread helper;
  if (workers == 2) helper = std::thread(work, 1);
  work(0);
  if (helper.joinable()) helper.join();
  if (stopped.load()) return StackOutcome::Stopped;
  stackedCount_ = count;
  return StackOutcome::Done;
}

void SER_Reader::WriteColour(uint8_t* rgb, uint16_t* deep) const {
  const int w = Width(), h = Height();
  const size_t pixels = size_t(w) * size_t(h);
  const int64_t n = std::max(stackedCount_, 0);
  const int depth = format_.depth;
  const bool bayer = format_.layout == ColourLayout::Bayer;
  // A sum of sixteenths over n frames as the 8-bit value shown (the mean
  // truncated, scaled by the depth) and as a 16-bit sample. The quotients
  // are taken in double precision, exact for sums below 2^53.
  const double sixteenths = 16.0 * double(n), rounding = 0.5 * 16.0 * double(n);
  const double scale16 = depth == 8 ? 257.0 : double(1 << (16 - depth));
  auto shown = [&](int64_t s) -> uint8_t {
    if (n == 0 || s <= 0) return 0;
    return uint8_t(std::min<int64_t>(int64_t(double(s) / sixteenths) >> (depth - 8), 255));
  };
  auto sixteen = [&](int64_t s) -> uint16_t {
    if (n == 0 || s <= 0) return 0;
    const double v = depth == 8 ? (double(s) * scale16 + rounding) / sixteenths : double(s) * scale16 / sixteenths;
    return uint16_t(std::min(v, 65535.0));
  };
  // 32-bit sums of sixteenths where they cannot overflow, else 64-bit.
  const bool narrow = bayer && (int64_t(1) << depth) * std::max<int64_t>(n, 1) * 40 < (int64_t(1) << 31);
  auto rows = [&](int y0, int y1) {
    std::vector<int64_t> row(size_t(w) * 3);  // sixteen times the sums of a row
    std::vector<int32_t> row32(narrow ? size_t(w) * 3 : 0);
    for (int y = y0; y < y1; ++y) {
      if (narrow) {
        std::fill(row32.begin(), row32.end(), 0);
        for (int p = 0; p < 4; ++p) {
          if (phaseFrames_[p] > 0)
            DemosaicRowAdd(colourSums_.get() + size_t(p) * pixels, w, h, y, format_, p & 1, p >> 1, row32.data());
        }
        for (size_t k = 0; k < row.size(); ++k) row[k] = row32[k];
      } else if (bayer) {
        std::fill(row.begin(), row.end(), 0);
        for (int p = 0; p < 4; ++p) {
          if (phaseFrames_[p] > 0)
            DemosaicRowAdd(colourSums_.get() + size_t(p) * pixels, w, h, y, format_, p & 1, p >> 1, row.data());
        }
      } else {
        const uint32_t* sums = colourSums_.get() + size_t(y) * size_t(w) * 3;
        for (size_t k = 0; k < row.size(); ++k) row[k] = 16 * int64_t(sums[k]);
      }
      const size_t at = size_t(y) * size_t(w) * 3;
      if (luminanceSums_ && n > 0) {
        // Each pixel's colours moved together so that their luminance is
        // the multi-point stack's (the stacking units: 8 bits for 8-bit
        // videos, else 16): the detail comes from it, the colour from the
        // whole-frame stack.
        const double unit = depth == 8 ? 1.0 : double(1 << (16 - depth));
        const double toSums = 16.0 * double(n) / unit;
        const uint32_t* luminance = luminanceSums_ + size_t(y) * size_t(w);
        for (size_t x = 0; x < size_t(w); ++x) {
          int64_t* c = &row[3 * x];
          const double wanted = double(luminance[x]) / double(n) * toSums;
          const double held = double(c[0] + 2 * c[1] + c[2]) / 4.0;
          const int64_t shift = int64_t(std::llround(wanted - held));
          for (int k = 0; k < 3; ++k) c[k] += shift;
        }
      }
      if (rgb) {
        for (size_t k = 0; k < row.size(); ++k) rgb[at + k] = shown(row[k]);
      }
      if (deep) {
        for (size_t k = 0; k < row.size(); ++k) deep[at + k] = sixteen(row[k]);
      }
    }
  };
  // The lower half of the rows on a second thread when the frame is large.
  std::thread helper;
  const int half = pixels >= (size_t(1) << 20) ? h / 2 : h;
  if (half < h) helper = std::thread(rows, half, h);
  rows(0, half);
  if (helper.joinable()) helper.join();
}

int SER_Reader::ReadNextColourFrame(uint8_t* rgb) {
  FrameEntry entry;
  entry.frameIndex = frameIndex_ + 1;
  if (AccumulateColour(&entry, 1, StackingHooks()) != StackOutcome::Done) {
    Fail("Out of memory");
    return 1;
  }
  WriteColour(rgb, nullptr);
  ++frameIndex_;
  return 0;
}

bool SER_Reader::DeepResult(DeepImage& out) const {
  if (stackedCount_ < 0 || !samples_) return false;
  const size_t pixels = size_t(Width()) * size_t(Height());
  out.width = Width();
  out.height = Height();
  out.channels = IsColour() ? 3 : 1;
  out.frames = stackedCount_;
  out.captureTime = CaptureTime();
  try {
    out.samples.assign(pixels * size_t(out.channels), 0);
  } catch (const std::bad_alloc&) {
    out.samples.clear();
    return false;
  }
  if (IsColour()) {
    WriteColour(nullptr, out.samples.data());
    return true;
  }
  const uint64_t n = uint64_t(std::max(stackedCount_, 0));
  if (n == 0) return true;
  const uint32_t* sums = samples_.get();
  for (size_t k = 0; k < pixels; ++k) {
    const uint64_t v = bytesPerSample_ == 1 ? (uint64_t(sums[k]) * 257 + n / 2) / n : (uint64_t(sums[k]) + n / 2) / n;
    out.samples[k] = uint16_t(std::min<uint64_t>(v, 0xFFFF));
  }
  return true;
}
