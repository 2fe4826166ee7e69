#pragma once
// The SER header's layout, written once for the reader (core/stacking) and
// the watcher's test of whether a video is whole (core/app).
//
// A SER file is a 178-byte header followed by FrameCount frames of
// ImageWidth x ImageHeight pixels, each pixel one sample (monochrome and
// Bayer videos) or three (RGB and BGR, ColorID 100 and 101) of 8 to 16 bits,
// and maybe a trailer of timestamps. Samples of 8 bits take one byte, of 9
// to 16 bits two. Layout (little-endian), byte offset in
// brackets:
//   FileID             14 bytes (0)   "LUCAM-RECORDER", no terminator
//   LuID                4 (14)        ignored
//   ColorID             4 (18)        low 16 bits: 0 monochrome, 8..19 Bayer, 100/101 RGB/BGR
//   LittleEndian        4 (22)        ignored (capture programs set it unreliably)
//   ImageWidth          4 (26)        signed 32-bit
//   ImageHeight         4 (30)        signed 32-bit
//   PixelDepthPerPlane  4 (34)        low 16 bits 8 to 16
//   FrameCount          4 (38)        signed 32-bit
//   Observer, Instrument, Telescope 40 each, DateTime, DateTime_UTC 8 each

#include <cstddef>
#include <cstdint>

constexpr int kSerHeaderSize = 178;
constexpr char kSerFileId[] = "LUCAM-RECORDER";  // its 14 bytes, no terminator in the file
constexpr size_t kSerFileIdSize = 14;
constexpr int kSerColorIdOffset = 18;
constexpr int kSerWidthOffset = 26;
constexpr int kSerHeightOffset = 30;
constexpr int kSerDepthOffset = 34;
constexpr int kSerFrameCountOffset = 38;

struct SerHeaderFields {
  int32_t colorId = 0;  // low 16 bits of ColorID
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;  // low 16 bits of PixelDepthPerPlane
  int32_t frameCount = 0;
};

// The fields of the kSerHeaderSize bytes at header.
SerHeaderFields ReadSerHeaderFields(const uint8_t* header);

// A little-endian signed 32-bit value.
int32_t SerInt32(const uint8_t* p);

// Samples a pixel: 3 for RGB and BGR videos, otherwise 1.
int SerSamplesPerPixel(int32_t colorId);

// The bytes of one frame by the header (any colour format); 0 when its size
// or depth is not one a SER file can have.
uint64_t SerFrameBytes(const SerHeaderFields& fields);
