#pragma once
// Turning raw SER samples (1 byte, or 2 bytes low byte first) into the
// values the reader hands out: 32-bit slots holding the raw value, and grey
// pixels (an 8-bit sample as is, a 16-bit sample as its high byte).

#include <cstddef>
#include <cstdint>

// 64-bit file offset plus a byte count, saturating at UINT64_MAX (which
// reads as "past the end of the file").
uint64_t AddOffset(uint64_t offset, uint64_t bytes);

inline uint32_t RawSample(const uint8_t* raw, int bytesPerSample, size_t k) {
  if (bytesPerSample == 1) return raw[k];
  return uint32_t(raw[2 * k]) | uint32_t(raw[2 * k + 1]) << 8;
}

inline void SamplesToSlots(const uint8_t* raw, int bytesPerSample, size_t n, uint32_t* slots) {
  if (bytesPerSample == 1) {
    for (size_t k = 0; k < n; ++k) slots[k] = raw[k];
  } else {
    for (size_t k = 0; k < n; ++k) slots[k] = uint32_t(raw[2 * k]) | uint32_t(raw[2 * k + 1]) << 8;
  }
}

// One grey byte per pixel.
inline void SamplesToGrey(const uint8_t* raw, int bytesPerSample, size_t n, uint8_t* grey) {
  if (bytesPerSample == 1) {
    for (size_t k = 0; k < n; ++k) grey[k] = raw[k];
  } else {
    for (size_t k = 0; k < n; ++k) grey[k] = raw[2 * k + 1];
  }
}

// Three equal bytes per pixel.
inline void SamplesToGreyRgb(const uint8_t* raw, int bytesPerSample, size_t n, uint8_t* rgb) {
  const size_t step = size_t(bytesPerSample);
  const size_t high = step - 1;
  for (size_t k = 0; k < n; ++k) {
    uint8_t v = raw[k * step + high];
    rgb[3 * k] = v;
    rgb[3 * k + 1] = v;
    rgb[3 * k + 2] = v;
  }
}
