/*
 * Decodes SER header fields byte by byte as little-endian values, whatever the host's byte order,
 * and sizes one frame from them.
 */
#include "core/common/ser_header.h"

#include <cstring>

int32_t SerInt32(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  int32_t result;
  // Copying the bits gives the signed value without converting an out-of-range unsigned number.
  std::memcpy(&result, &v, sizeof result);
  return result;
}

SerHeaderFields ReadSerHeaderFields(const uint8_t* header) {
  SerHeaderFields f;
  f.colorId = SerInt32(header + kSerColorIdOffset) & 0xFFFF;
  f.width = SerInt32(header + kSerWidthOffset);
  f.height = SerInt32(header + kSerHeightOffset);
  f.depth = SerInt32(header + kSerDepthOffset) & 0xFFFF;
  f.frameCount = SerInt32(header + kSerFrameCountOffset);
  return f;
}

int SerSamplesPerPixel(int32_t colorId) { return colorId == 100 || colorId == 101 ? 3 : 1; }

uint64_t SerFrameBytes(const SerHeaderFields& f) {
  if (f.width <= 0 || f.height <= 0 || f.depth < 8 || f.depth > 16) return 0;
  const uint64_t sampleBytes = f.depth <= 8 ? 1 : 2;  // depths 9 to 16 take two bytes a sample
  // Example: 640 x 480, depth 12, ColorID 100: 640 * 480 * 2 * 3 = 1,843,200 bytes; depth 8
  // monochrome gives 307,200.
  return uint64_t(f.width) * uint64_t(f.height) * sampleBytes * uint64_t(SerSamplesPerPixel(f.colorId));
}
