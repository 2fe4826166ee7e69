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
#include <cstring>
#include <vector>

#include "core/stacking/align_accumulate.h"
#include "core/stacking/colour_samples.h"
#include "core/stacking/frame_quality.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/ser_reader.h"

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;  // file bytes per read when adding a frame
constexpr int64_t kTicksPerSecond = 10000000;      // .NET ticks
constexpr int64_t kSecondsFromYearOneTo1970 = 62135596800;

uint64_t ReadUint64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Adds frame rows [r, r + rows) (raw file samples) shifted by (dx, dy) into
// sums of `planes` interleaved values a pixel, whose channel order is order.
void AddRows(const uint8_t* raw, const SampleFormat& format, int width, int height, int64_t r, int64_t rows, int dx,
             int dy, const int* order, uint32_t* sums) {
  const int planes = format.planes;
  const int64_t c0 = std::max(0, -dx), c1 = std::min<int64_t>(width, int64_t(width) - dx);
  if (c1 <= c0) return;
  const size_t rowSamples = size_t(width) * size_t(planes);
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t t = r + i + dy;
    if (t < 0 || t >= height) continue;
    uint32_t* dst = sums + (size_t(t) * size_t(width) + size_t(c0 + dx)) * size_t(planes);
    const size_t first = size_t(i) * rowSamples + size_t(c0) * size_t(planes);
    const size_t n = size_t(c1 - c0);
    if (planes == 1 && format.fileBytes == 1) {
      const uint8_t* src = raw + first;
      for (size_t k = 0; k < n; ++k) dst[k] += src[k];
    } else if (planes == 1) {
      const uint8_t* src = raw + 2 * first;
      for (size_t k = 0; k < n; ++k) dst[k] += uint32_t(src[2 * k]) | uint32_t(src[2 * k + 1]) << 8;
    } else {
      for (size_t k = 0; k < n; ++k)
        for (int p = 0; p < 3; ++p) dst[3 * k + size_t(order[p])] += FileSample(raw, format.fileBytes, first + 3 * k + size_t(p));
    }
  }
}

}  // namespace

int64_t SER_Reader::CaptureTime() const {
  uint64_t ticks = ReadUint64(header_ + 170);
  if (ticks == 0) ticks = ReadUint64(header_ + 162);
  const int64_t seconds = int64_t(ticks / uint64_t(kTicksPerSecond)) - kSecondsFromYearOneTo1970;
  return ticks == 0 || seconds < 0 ? 0 : seconds;
}

size_t SER_Reader::ReadLuminanceAt(uint64_t offset, uint8_t* dst, size_t count) const {
  const int64_t w = Width(), h = Height();
  const size_t b = size_t(bytesPerSample_);
  const uint64_t frameBytes = uint64_t(w) * uint64_t(h) * b;
  const bool bayer = format_.layout == ColourLayout::Bayer;
  const uint64_t fileRowBytes = uint64_t(w) * uint64_t(format_.planes) * uint64_t(format_.fileBytes);
  std::vector<uint8_t> raw, rows;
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
    rows.resize(size_t(r1 - r0 + 1) * size_t(w) * b);
    const uint64_t fileOffset = AddOffset(uint64_t(kHeaderSize) + k * FileFrameBytes(), uint64_t(f0) * fileRowBytes);
    ReadFileAt(fileOffset, raw.data(), raw.size());
    LuminanceRows(format_, raw.data(), f0, f1 - f0 + 1, int(w), int(h), int(r0), int(r1), int(b), rows.data());
    std::memcpy(dst + done, rows.data() + (within - uint64_t(r0) * uint64_t(w) * b), n);
    done += n;
  }
  std::memset(dst + done, 0, count - done);
  return done;
}

StackOutcome SER_Reader::AccumulateColour(const FrameEntry* entries, int count, const StackingHooks& hooks) {
  const int w = Width(), h = Height();
  const size_t pixels = size_t(w) * size_t(h);
  const bool bayer = format_.layout == ColourLayout::Bayer;
  std::memset(colourSums_.get(), 0, pixels * (bayer ? 4 : 3) * sizeof(uint32_t));
  std::fill(std::begin(phaseFrames_), std::end(phaseFrames_), 0);
  stackedCount_ = -1;
  const int rgbOrder[3] = {0, 1, 2}, bgrOrder[3] = {2, 1, 0};
  const int* order = format_.pattern[0] == 'B' ? bgrOrder : rgbOrder;
  const size_t rowBytes = size_t(w) * size_t(format_.planes) * size_t(format_.fileBytes);
  const int64_t chunkRows = int64_t(std::max<size_t>(1, kChunkBytes / rowBytes));
  std::vector<uint8_t> raw;
  try {
    raw.resize(size_t(std::min<int64_t>(chunkRows, h)) * rowBytes);
  } catch (const std::bad_alloc&) {
    return StackOutcome::OutOfMemory;
  }
  for (int i = 0; i < count; ++i) {
    if (hooks.shouldStop && hooks.shouldStop()) return StackOutcome::Stopped;
    const FrameEntry& e = entries[i];
    const int phase = bayer ? (e.xOffset & 1) | (e.yOffset & 1) << 1 : 0;
    ++phaseFrames_[phase];
    uint32_t* sums = colourSums_.get() + (bayer ? size_t(phase) * pixels : 0);
    const int64_t first = std::max(0, -e.yOffset), last = std::min<int64_t>(h, int64_t(h) - e.yOffset);
    uint64_t frameOffset = FileFrameBytes();
    if (e.frameIndex < 0 || __builtin_mul_overflow(frameOffset, uint64_t(e.frameIndex), &frameOffset)) continue;
    frameOffset = AddOffset(frameOffset, kHeaderSize);
    for (int64_t r = first; r < last; r += chunkRows) {
      const int64_t n = std::min(chunkRows, last - r);
      ReadFileAt(AddOffset(frameOffset, uint64_t(r) * rowBytes), raw.data(), size_t(n) * rowBytes);
      AddRows(raw.data(), format_, w, h, r, n, e.xOffset, e.yOffset, order, sums);
    }
  }
  stackedCount_ = count;
  return StackOutcome::Done;
}

void SER_Reader::WriteColour(uint8_t* rgb, uint16_t* deep) const {
  const int w = Width(), h = Height();
  const size_t pixels = size_t(w) * size_t(h);
  const int64_t n = std::max(stackedCount_, 0);
  const int depth = format_.depth;
  const bool bayer = format_.layout == ColourLayout::Bayer;
  std::vector<int64_t> row(size_t(w) * 3);  // sixteen times the sums of a row
  // A sum of sixteenths over n frames as the 8-bit value shown (the mean
  // truncated, scaled by the depth) and as a 16-bit sample.
  auto shown = [&](int64_t s) -> uint8_t {
    if (n == 0 || s <= 0) return 0;
    return uint8_t(std::min<int64_t>((s / (16 * n)) >> (depth - 8), 255));
  };
  auto sixteen = [&](int64_t s) -> uint16_t {
    if (n == 0 || s <= 0) return 0;
    const int64_t v = depth == 8 ? (s * 257 + 8 * n) / (16 * n) : (s << (16 - depth)) / (16 * n);
    return uint16_t(std::min<int64_t>(v, 0xFFFF));
  };
  for (int y = 0; y < h; ++y) {
    if (bayer) {
      std::fill(row.begin(), row.end(), 0);
      for (int p = 0; p < 4; ++p) {
        if (phaseFrames_[p] > 0) DemosaicRowAdd(colourSums_.get() + size_t(p) * pixels, w, h, y, format_, p & 1, p >> 1, row.data());
      }
    } else {
      const uint32_t* sums = colourSums_.get() + size_t(y) * size_t(w) * 3;
      for (size_t k = 0; k < row.size(); ++k) row[k] = 16 * int64_t(sums[k]);
    }
    const size_t at = size_t(y) * size_t(w) * 3;
    if (rgb) {
      for (size_t k = 0; k < row.size(); ++k) rgb[at + k] = shown(row[k]);
    }
    if (deep) {
      for (size_t k = 0; k < row.size(); ++k) deep[at + k] = sixteen(row[k]);
    }
  }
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
