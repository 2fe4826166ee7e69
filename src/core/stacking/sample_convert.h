#pragma once
// Turning raw SER samples (1 byte, or 2 bytes low byte first) into the
// values the reader hands out: 32-bit slots holding the raw value, and grey
// pixels (an 8-bit sample as is, a 16-bit sample as its high byte).

#include <cstddef>
#include <cstdint>

// 64-bit file offset plus a byte count, saturating at UINT64_MAX (which
// reads as "past the end of the file").
uint64_t AddOffset(uint64_t offset, uint64_t bytes);

// Truncating division of 32-bit sums by a fixed divisor of 2 or more, as a
// multiplication: with m = ceil(2^64 / d), the high 64 bits of m * n are
// n / d for every 32-bit n (Lemire, Kaser and Kurz, "Faster remainder by
// direct computation", 2019).
struct SumDivider {
  uint32_t d;
  uint64_t m;
  explicit SumDivider(uint32_t divisor) : d(divisor), m(UINT64_MAX / divisor + 1) {}
  uint32_t operator()(uint32_t n) const {
#if defined(__SIZEOF_INT128__)
    return uint32_t((static_cast<unsigned __int128>(m) * n) >> 64);
#else
    return n / d;
#endif
  }
};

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
