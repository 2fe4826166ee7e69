// Fuzzes the check that an animated PNG written by apngasm is whole, on
// arbitrary bytes, frame counts and intervals.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/animation/apng_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string error;
  // The first byte gives the frames, the second the interval in tens of milliseconds.
  CheckAnimatedPng(data + 2, size - 2, int(data[0]) - 1, int(data[1]) * 10 - 10, error);
  return 0;
}
