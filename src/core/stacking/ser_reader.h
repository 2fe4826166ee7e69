#pragma once
// Reader of SER videos, and the stacking that works on it.
//
// A SER file is a 178-byte header followed by frames of W*H pixels:
// monochrome, a Bayer mosaic (RGGB, GRBG, GBRG, BGGR) or RGB/BGR, with
// samples of 8 to 16 bits (one byte up to depth 8, else two bytes low byte
// first, whatever the header's LittleEndian flag claims: capture programs
// set that flag unreliably). A sample is shown scaled by its declared depth:
// an 8-bit one as is, a 16-bit one as its high byte, a 12-bit one as
// sample >> 4. Monochrome frames are delivered as grey RGB (3 equal bytes a
// pixel, rows without gaps), colour ones demosaiced (colour_samples.h).
//
// What stacking reads (ReadAt, FrameOffset, BytesPerSample) is the video as
// a monochrome one: the file itself for 8 and 16-bit monochrome videos,
// monochrome samples of other depths scaled to 16 bits, and for colour
// videos their luminance (8 bits for 8-bit videos, else 16). Quality,
// alignment and the monochrome sums work on it unchanged; a colour stack
// then adds the frames' own colours with the offsets found
// (AccumulateColour) and writes the colour result (WriteColour).
//
// The reader keeps the header copy, one sample buffer of W*H 32-bit slots
// (which StackFrames uses as its accumulator), for colour videos the colour
// sums, and the alignment mask. Frames are read again from the file
// whenever they are needed, so memory does not grow with the length of the
// video. File offsets are 64-bit; data is read with positioned reads, so a
// reader serves one thread at a time but its stacking may spread work over
// helper threads of its own.
//
// The header's layout is in core/common/ser_header.h. The reader takes
// monochrome, Bayer (RGGB, GRBG, GBRG, BGGR) and RGB/BGR videos of 8 to 16
// bits, width and height above 0 and a frame count of 0 or more.
//
// Errors follow the program's convention: bool or 0/1 results, -1 for "out
// of memory" where a count is returned, and the message in ErrorText().

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <climits>
#include <string>
#include <vector>

#include "core/common/deep_image.h"
#include "core/common/large_buffer.h"
#include "core/common/ser_header.h"
#include "core/settings/layer_settings.h"
#include "core/stacking/colour_samples.h"

struct FrameEntry;
struct Preferences;
struct Reporter;
struct StackQuality;
enum class StackOutcome;

// True when ".ser" occurs anywhere in the path (case-sensitive, not anchored
// to the end: "a.SER" is not a video, "a.ser.bak" is).
bool IsSerFile(const char* path);

// What a stacking run may need from whoever runs it besides the Reporter.
struct StackingHooks {
  // Polled on the calling thread between frames; returning true ends the run
  // early (StackFrames then returns -1 with "Stacking stopped").
  std::function<bool()> shouldStop;
  // Saves a grey RGB image (width*height*3 bytes) as PNG under path,
  // replacing an older file; returns false when it could not. Used for the
  // diagnostic images at debug level 2; a failure does not stop stacking.
  std::function<bool(const std::string& path, const uint8_t* rgb, int width, int height)> savePng;
};

class SER_Reader {
 public:
  static constexpr int kHeaderSize = kSerHeaderSize;

  SER_Reader() = default;
  ~SER_Reader();
  SER_Reader(const SER_Reader&) = delete;
  SER_Reader& operator=(const SER_Reader&) = delete;

  // Opens and validates a file; false with ErrorText() when it cannot be
  // used, and then no file is held. A file without frames opens fine. A
  // frame too large for the memory a stacking job may take (the sample
  // sums and the RGB result) is refused with a message that gives the
  // memory it would need and the memory that may be taken. Frames that
  // lie wholly beyond the end of the file are not frames: the frame count
  // is what the file holds (a last frame cut short counts, its missing
  // samples read as 0); ClaimedFrameCount() keeps the header's count.
  bool Open(const char* path);
  // The most memory a job on this reader may need, in bytes; by default
  // half the machine's physical memory. Set before Open.
  void SetMemoryLimit(uint64_t bytes) { memoryLimit_ = bytes; }
  // Writes the next frame as grey RGB into rgb (FrameSize() bytes at least).
  // 0 on success; 1 with "No more frames." after the last one. Samples
  // missing at the end of a short file read as 0.
  int ReadNextFrame(uint8_t* rgb);
  // Back before the first frame; the sample buffer is cleared.
  void Rewind();
  // Frees the buffers and closes the file. Path, error text and header copy
  // stay, so the frame geometry can still be read.
  void Close();
  // Makes the alignment mask: the region's pixels of a grey RGB frame of
  // frameWidth x Height() pixels, region.width*3 bytes per row. Pixels of
  // the region outside the frame stay 0. 0, or 1 when out of memory.
  int CropRegion(const uint8_t* rgbFrame, const ImageRegion& region, int frameWidth);

  // Chooses, aligns and averages frames into output (FrameSize() bytes).
  // Runs on an open reader whose sample buffer is all zero (just opened or
  // rewound). percentage: 0 (the best frame), 5, 10, 20, 25, or 100 (all
  // frames, unscored but for "Multi-point", which needs the best ones for
  // its reference). alignment: as drawn on the displayed image, without
  // the clipped margin. bestIndex, when given, receives the best frame's
  // index. userFrames/userFrameCount: frames picked by hand (count 0: none).
  // alignmentPoints, when given, receives the blocks of the alignment
  // points the stack was aligned on ("Multi-point"), in the coordinates of
  // the alignment region; it is left empty otherwise.
  // Log lines go to reporter, filtered by preferences.DebugLogLevel.
  // Returns the number of frames stacked; -1 with ErrorText() when memory
  // ran out ("Out of memory") or the run was stopped ("Stacking stopped").
  int StackFrames(const Preferences& preferences, uint8_t* output, int percentage,
                  const ImageRegion& alignment, int* bestIndex, int userFrameCount,
                  const int* userFrames, const Reporter& reporter,
                  const StackingHooks& hooks = StackingHooks(),
                  std::vector<ImageRegion>* alignmentPoints = nullptr, StackQuality* quality = nullptr);

  int Width() const;        // W, from the header copy
  int Height() const;       // H
  int FrameCount() const;   // N, possibly lowered by StackFrames' frame limit
  int ClaimedFrameCount() const { return claimedFrames_; }  // the header's count
  int BytesPerSample() const { return bytesPerSample_; }  // 1, 2; 0 before Open (of what ReadAt serves)
  const SampleFormat& Samples() const { return format_; }   // as the file holds them
  bool IsColour() const { return format_.IsColour(); }
  size_t FrameSize() const;  // W*H*3, one frame as RGB
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Path() const { return path_; }
  const std::string& ErrorText() const { return errorText_; }
  const uint8_t* Header() const { return header_; }
  const uint32_t* SampleBuffer() const { return samples_.get(); }
  const uint8_t* AlignmentMask() const { return mask_.get(); }
  int MaskWidth() const { return maskWidth_; }
  int MaskHeight() const { return maskHeight_; }
  // Index of the last frame ReadNextFrame delivered; -1 when none.
  int FrameIndex() const { return frameIndex_; }

  // Reads count bytes at a 64-bit offset of the video as stacking sees it
  // (the file itself for 8 and 16-bit monochrome videos) into dst; bytes
  // past the end of the file are set to 0, and so is a sample cut short by
  // it (the returned count of valid bytes is a whole number of samples).
  // Safe to call from several threads at once.
  size_t ReadAt(uint64_t offset, uint8_t* dst, size_t count) const;
  // Byte offset of frame k's first sample.
  uint64_t FrameOffset(int64_t frame) const;
  // The last stack (or the frame ReadNextFrame delivered last) before any
  // tone curve, 16 bits a sample (an 8-bit mean times 257, other depths
  // scaled as they are shown), 1 channel for monochrome videos, 3 for
  // colour ones, with the capture time of the header. False when there is
  // none or memory ran out. Call before Close.
  bool DeepResult(DeepImage& out) const;
  // The header's capture time (UTC, else local), as seconds since 1970; 0
  // when the header has none.
  int64_t CaptureTime() const;
  // The header's UTC capture time alone (DateTime_UTC), as seconds since
  // 1970; 0 when the header has none.
  int64_t UtcCaptureTime() const;

  // Reads the region of frame k as grey bytes (region.width x region.height,
  // a sample shown scaled by its depth; a colour frame's luminance) with the
  // rows it covers in one read; pixels outside the frame or the file are 0.
  // false when out of memory.
  bool ReadRegionGrey(int frame, const ImageRegion& region, uint8_t* grey) const;

 private:
  void Fail(const char* text);
  int FramesInFile() const;
  // -1 with "Out of memory" or "Stacking stopped" for a run that did not finish.
  int FailWith(StackOutcome outcome);
  void SetFrameCount(int n);
  size_t ReadFileAt(uint64_t offset, uint8_t* dst, size_t count) const;
  size_t ReadLuminanceAt(uint64_t offset, uint8_t* dst, size_t count) const;
  bool ReadRegionLuminance(int frame, const ImageRegion& region, uint8_t* grey) const;
  uint64_t FileFrameBytes() const;
  // Colour videos: the chosen frames' own colours added, each shifted by
  // its offsets, into the colour sums (Bayer: one mosaic of sums for each
  // parity of the shift). Then the average written as RGB and, when asked,
  // as 16-bit samples.
  StackOutcome AccumulateColour(const FrameEntry* entries, int count, const StackingHooks& hooks);
  void WriteColour(uint8_t* rgb, uint16_t* deep) const;
  int ReadNextColourFrame(uint8_t* rgb);

  std::string path_;
  std::string errorText_;
  uint8_t header_[kHeaderSize] = {};
  int frameIndex_ = -1;
  int claimedFrames_ = 0;
  uint64_t memoryLimit_ = 0;  // 0: half the physical memory
  LargeBuffer<uint32_t> samples_;  // W*H slots
  int bytesPerSample_ = 0;
  SampleFormat format_;
  int framesHeld_ = 0;     // frames the file holds (at most the header's count)
  LargeBuffer<uint32_t> colourSums_;  // colour videos: 4 mosaics (Bayer) or W*H*3 (RGB)
  int phaseFrames_[4] = {};           // Bayer: frames in each mosaic of sums
  bool colourSumsUsed_ = false;       // the colour sums are not all zero
  // A colour "Multi-point" stack: the sums of the luminance bent by the
  // points (in the sample buffer), whose detail the colours are given;
  // null otherwise.
  const uint32_t* luminanceSums_ = nullptr;
  // Colour videos: the columns [first, last) whose luminance ReadAt works
  // out (the others read as 0); StackFrames narrows them to what its
  // alignment looks at while it runs.
  int64_t luminanceColumns_[2] = {0, INT64_MAX};
  int stackedCount_ = -1;             // frames in the sums; -1: none
  FILE* file_ = nullptr;
  LargeBuffer<uint8_t> mask_;       // w*h*3 bytes, or none
  int maskWidth_ = 0;
  int maskHeight_ = 0;
};
