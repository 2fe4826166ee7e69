/*
 * Opens a SER video and reads its frames for stacking. Open checks the header, then checks that
 * the frame fits the job's memory limit and allocates the per-pixel sums; the file's frame count
 * is cut to the frames the file actually begins. Reads go through pread at absolute offsets, and
 * any byte the file lacks reads as 0. ReadNextFrame, ReadRegionGrey and CropRegion convert samples
 * into the reader's slots, grey pixels or an RGB copy. Open must succeed before any read; Close
 * and Rewind drop the sums and the stacked result.
 */
#include "core/stacking/ser_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/common/large_buffer.h"
#include "core/common/ser_header.h"
#include "core/common/text.h"
#include "core/stacking/sample_convert.h"

namespace {

// ReadNextFrame reads a frame in pieces of this many bytes, so 16-bit videos are read 524288
// pixels at a time.
constexpr size_t kReadChunk = 1 << 20;  // bytes per read when a frame is read in pieces


// Writes little-endian; the memcpy takes the bit pattern of negative values too.
void WriteInt32(uint8_t* p, int32_t value) {
  uint32_t v;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// When sysconf gives nothing usable, the limit becomes half of UINT64_MAX, which lets any frame
// through.
uint64_t PhysicalMemory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return UINT64_MAX;
  return uint64_t(pages) * uint64_t(pageSize);
}

// Bytes a stacking job holds for each pixel of a frame: its 32-bit sum and
// its RGB result; for a colour video also its colour sums (four 32-bit
// mosaics of a Bayer video, three 32-bit sums of an RGB one) and its 16-bit
// result. The other buffers (region copies, a few frame rows per worker)
// are far smaller.
constexpr uint64_t kJobBytesPerPixel = sizeof(uint32_t) + 3;
// 7 bytes a pixel for monochrome and 29 for colour, so a 4000 x 3000 colour video needs about 348
// MB.
constexpr uint64_t kColourJobBytesPerPixel = kJobBytesPerPixel + 4 * sizeof(uint32_t) + 3 * sizeof(uint16_t);

// The memory a job may take: limit, or when 0 half the machine's physical
// memory, leaving room for everything else.
uint64_t JobMemoryLimit(uint64_t limit) { return limit == 0 ? PhysicalMemory() / 2 : limit; }

// True when a job on w x h frames, bytesPerPixel a pixel, fits in limit bytes.
bool FrameFitsInMemory(int w, int h, uint64_t bytesPerPixel, uint64_t limit) {
  // Dividing the limit, rather than multiplying the pixel count, avoids overflow; with a 1 GB
  // limit and 7 bytes a pixel, up to 153391689 pixels fit.
  const uint64_t pixels = uint64_t(w) * uint64_t(h);  // < 2^62
  return pixels <= JobMemoryLimit(limit) / bytesPerPixel;
}

// A memory size for people: GB with a decimal from 1 GB on, else whole MB
// or KB (of 2^30, 2^20 and 2^10 bytes).
std::string MemoryText(double bytes) {
  // For example, 1.5 x 2^30 bytes gives "1.5 GB" and 3 x 2^20 gives "3 MB".
  if (bytes >= 1024.0 * 1024.0 * 1024.0) return Format("%.1f GB", bytes / (1024.0 * 1024.0 * 1024.0));
  if (bytes >= 1024.0 * 1024.0) return Format("%.0f MB", bytes / (1024.0 * 1024.0));
  return Format("%.0f KB", bytes / 1024.0);
}

// What a frame too large to stack says: the memory it would need and what
// may be taken.
std::string TooLargeText(int w, int h, uint64_t bytesPerPixel, uint64_t limit) {
  // Computed in double so that pixels times bytes cannot wrap.
  const double needed = double(uint64_t(w) * uint64_t(h)) * double(bytesPerPixel);
  return Format("Frames of %d x %d pixels need %s of memory to stack; %s may be used", w, h,
                MemoryText(needed).c_str(), MemoryText(double(JobMemoryLimit(limit))).c_str());
}

}  // namespace

uint64_t AddOffset(uint64_t offset, uint64_t bytes) {
  uint64_t sum;
  // The saturated value is above INT64_MAX, so ReadFileAt refuses it and zero-fills instead.
  return __builtin_add_overflow(offset, bytes, &sum) ? UINT64_MAX : sum;
}

// A case-sensitive substring test on the path.
bool IsSerFile(const char* path) { return path != nullptr && std::strstr(path, ".ser") != nullptr; }

SER_Reader::~SER_Reader() { Close(); }

// Each call decodes header_ again; once SetFrameCount has run, FrameCount returns the frames
// actually held.
int SER_Reader::Width() const { return ReadSerHeaderFields(header_).width; }
int SER_Reader::Height() const { return ReadSerHeaderFields(header_).height; }
int SER_Reader::FrameCount() const { return ReadSerHeaderFields(header_).frameCount; }
void SER_Reader::SetFrameCount(int n) { WriteInt32(header_ + kSerFrameCountOffset, n); }

// The size of an RGB frame, 3 bytes a pixel, and 0 for a header without valid dimensions.
size_t SER_Reader::FrameSize() const {
  int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return 0;
  return size_t(w) * size_t(h) * 3;
}

void SER_Reader::Fail(const char* text) { errorText_ = text; }

bool SER_Reader::Open(const char* path) {
  Close();
  path_ = path ? path : "";
  frameIndex_ = -1;
  claimedFrames_ = 0;
  file_ = std::fopen(path_.c_str(), "rb");
  if (!file_) {
    errorText_ = Format("Unable to open '%s'", path_.c_str());
    return false;
  }
  std::memset(header_, 0, sizeof header_);
  // header_ is zeroed first, so a short read leaves zeros and not stale bytes before the checks.
  size_t got = std::fread(header_, 1, kHeaderSize, file_);
  std::string problem;
  const SerHeaderFields fields = ReadSerHeaderFields(header_);
  format_ = SampleFormat();
  if (got != size_t(kHeaderSize) || std::memcmp(header_, kSerFileId, kSerFileIdSize) != 0) {
    problem = "Not a valid SER file.";
  } else if (!SampleFormatFor(fields.colorId, fields.depth, &format_, &problem)) {
    format_ = SampleFormat();
  } else if (Width() <= 0 || Height() <= 0 || FrameCount() < 0) {
    problem = "Not a valid SER file.";
  } else if (const uint64_t bytesPerPixel = format_.IsColour() ? kColourJobBytesPerPixel : kJobBytesPerPixel;
             !FrameFitsInMemory(Width(), Height(), bytesPerPixel, memoryLimit_)) {
    problem = TooLargeText(Width(), Height(), bytesPerPixel, memoryLimit_);
  } else {
    const size_t pixels = size_t(Width()) * size_t(Height());
    if (!samples_.Allocate(pixels, true)) problem = "Out of memory";
    if (format_.IsColour() && !colourSums_.Allocate(pixels * (format_.layout == ColourLayout::Bayer ? 4 : 3), true)) {
      problem = "Out of memory";
    }
    // Fresh sums need no clearing before the first AccumulateColour; later runs clear them first.
    colourSumsUsed_ = false;
  }
  if (!problem.empty()) {
    // Close runs before Fail because Close frees the buffers but leaves errorText_ unchanged.
    Close();
    Fail(problem.c_str());
    return false;
  }
  // What stacking reads: the file's samples for 8 and 16-bit monochrome
  // videos, 16-bit ones for other depths, and for colour videos their
  // luminance, 8-bit for 8-bit videos.
  bytesPerSample_ = format_.depth == 8 ? 1 : 2;
  // claimedFrames_ must be read from the header before SetFrameCount overwrites it, because
  // FramesInFile caps its count with it.
  claimedFrames_ = FrameCount();
  framesHeld_ = FramesInFile();
  SetFrameCount(framesHeld_);
  return true;
}

// Frames that begin before the end of the file, at most the header's count.
int SER_Reader::FramesInFile() const {
  struct stat info;
  // A file no longer than the header holds no frames.
  if (fstat(fileno(file_), &info) != 0 || info.st_size <= kHeaderSize) return 0;
  const uint64_t frameBytes = FileFrameBytes();
  // A partial last frame still counts, and its missing bytes read as 0. For example, with
  // 1000-byte frames and 2500 bytes after the header, there are 3 frames.
  const uint64_t held = (uint64_t(info.st_size) - kHeaderSize + frameBytes - 1) / frameBytes;
  return int(std::min<uint64_t>(held, uint64_t(claimedFrames_)));
}

// An offset in the space that ReadAt takes, w x h x bytesPerSample_ a frame. For colour videos
// ReadLuminanceAt maps it back to file frames of FileFrameBytes. UINT64_MAX marks a frame number
// that cannot be used.
uint64_t SER_Reader::FrameOffset(int64_t frame) const {
  if (frame < 0 || Width() <= 0 || Height() <= 0 || bytesPerSample_ <= 0) return UINT64_MAX;
  uint64_t frameBytes = uint64_t(Width()) * uint64_t(Height()) * uint64_t(bytesPerSample_);
  uint64_t offset;
  if (__builtin_mul_overflow(frameBytes, uint64_t(frame), &offset)) return UINT64_MAX;
  if (__builtin_add_overflow(offset, uint64_t(kHeaderSize), &offset)) return UINT64_MAX;
  return offset;
}

// The frame's size as stored in the file, every plane at the file's sample width.
uint64_t SER_Reader::FileFrameBytes() const {
  return uint64_t(Width()) * uint64_t(Height()) * uint64_t(format_.planes) * uint64_t(format_.fileBytes);
}

size_t SER_Reader::ReadAt(uint64_t offset, uint8_t* dst, size_t count) const {
  if (format_.IsColour()) return ReadLuminanceAt(offset, dst, count);
  const size_t got = ReadFileAt(offset, dst, count);
  // Scaled only when the read starts on a sample boundary, count / 2 samples.
  if (format_.fileBytes == 2 && format_.depth < 16 && offset % 2 == 0) ScaleToSixteenBits(dst, count / 2, format_.depth);
  return got;
}

size_t SER_Reader::ReadFileAt(uint64_t offset, uint8_t* dst, size_t count) const {
  size_t got = 0;
  const uint64_t maxOffset = uint64_t(INT64_MAX);
  // The guard keeps offset + got within off_t.
  if (file_ && offset <= maxOffset && count <= maxOffset - offset) {
    int fd = fileno(file_);
    while (got < count) {
      // pread leaves the shared file position alone, so reads from several threads do not disturb
      // each other. EINTR retries, and end of file or an error ends the read.
      ssize_t n = pread(fd, dst + got, count - got, off_t(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  // For example, with 2-byte samples 7 bytes read become 6, and the odd byte is zeroed.
  if (format_.fileBytes > 1) got -= got % size_t(format_.fileBytes);  // a cut sample reads as 0
  std::memset(dst + got, 0, count - got);
  return got;
}

int SER_Reader::ReadNextFrame(uint8_t* rgb) {
  // frameIndex_ is the last frame read, -1 before the first.
  if (!file_ || !samples_ || int64_t(frameIndex_) + 1 >= int64_t(FrameCount())) {
    Fail("No more frames.");
    return 1;
  }
  if (format_.IsColour()) return ReadNextColourFrame(rgb);
  const size_t pixels = size_t(Width()) * size_t(Height());
  const int b = bytesPerSample_;
  const size_t chunkPixels = kReadChunk / size_t(b);
  std::vector<uint8_t> chunk(std::min(pixels, chunkPixels) * size_t(b));
  uint64_t offset = FrameOffset(int64_t(frameIndex_) + 1);
  for (size_t first = 0; first < pixels; first += chunkPixels) {
    size_t n = std::min(chunkPixels, pixels - first);
    ReadAt(AddOffset(offset, first * size_t(b)), chunk.data(), n * size_t(b));
    SamplesToSlots(chunk.data(), b, n, samples_.get() + first);
    SamplesToGreyRgb(chunk.data(), b, n, rgb + first * 3);
  }
  ++frameIndex_;
  // The single frame counts as a stack of one for the results.
  stackedCount_ = 1;
  return 0;
}

bool SER_Reader::ReadRegionGrey(int frame, const ImageRegion& region, uint8_t* grey) const {
  if (region.width <= 0 || region.height <= 0) return true;
  // Cleared first, so the parts of the region outside the frame stay 0.
  std::memset(grey, 0, size_t(region.width) * size_t(region.height));
  if (format_.IsColour()) return ReadRegionLuminance(frame, region, grey);
  const int w = Width(), h = Height(), b = bytesPerSample_;
  const int64_t y0 = std::max<int64_t>(region.y, 0), y1 = std::min<int64_t>(int64_t(region.y) + region.height, h);
  const int64_t x0 = std::max<int64_t>(region.x, 0), x1 = std::min<int64_t>(int64_t(region.x) + region.width, w);
  if (y1 <= y0 || x1 <= x0 || b <= 0) return true;
  const size_t rowBytes = size_t(w) * size_t(b);
  std::vector<uint8_t> rows;
  try {
    rows.resize(size_t(y1 - y0) * rowBytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // For an unusable frame, FrameOffset returns UINT64_MAX and AddOffset saturates, so the rows
  // read as 0.
  ReadAt(AddOffset(FrameOffset(frame), uint64_t(y0) * rowBytes), rows.data(), rows.size());
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = rows.data() + size_t(y - y0) * rowBytes + size_t(x0) * size_t(b);
    uint8_t* out = grey + size_t(y - region.y) * size_t(region.width) + size_t(x0 - region.x);
    SamplesToGrey(row, b, size_t(x1 - x0), out);
  }
  return true;
}

void SER_Reader::Rewind() {
  frameIndex_ = -1;
  // A stackedCount_ of -1 means there is no result: DeepResult then returns false.
  stackedCount_ = -1;
  luminanceSums_ = nullptr;
  if (samples_) std::memset(samples_.get(), 0, size_t(Width()) * size_t(Height()) * sizeof(uint32_t));
}

// header_ and path_ are kept; file_ is nulled so a second Close does nothing.
void SER_Reader::Close() {
  samples_.Free();
  colourSums_.Free();
  stackedCount_ = -1;
  luminanceSums_ = nullptr;
  mask_.Free();
  maskWidth_ = maskHeight_ = 0;
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

int SER_Reader::CropRegion(const uint8_t* rgbFrame, const ImageRegion& region, int frameWidth) {
  mask_.Free();
  maskWidth_ = maskHeight_ = 0;
  if (region.width <= 0 || region.height <= 0) return 0;
  const size_t bytes = size_t(region.width) * size_t(region.height);
  // Refuses a region whose RGB copy would overflow size_t. It returns 1 then or on a failed
  // allocation, and 0 otherwise, including for an empty region.
  if (bytes > SIZE_MAX / 3 || !mask_.Allocate(bytes * 3, true)) return 1;
  maskWidth_ = region.width;
  maskHeight_ = region.height;
  const int64_t frameHeight = Height();
  for (int64_t i = 0; i < region.height; ++i) {
    int64_t r = int64_t(region.y) + i;
    if (r < 0 || r >= frameHeight) continue;
    for (int64_t j = 0; j < region.width; ++j) {
      int64_t c = int64_t(region.x) + j;
      // frameWidth comes from the caller, while the row bound comes from the header's height.
      if (c < 0 || c >= frameWidth) continue;
      std::memcpy(mask_.get() + (i * region.width + j) * 3, rgbFrame + (r * frameWidth + c) * 3, 3);
    }
  }
  return 0;
}
