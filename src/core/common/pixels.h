#pragma once
// Small pixel helpers shared by the engine's loops.

#include <cstdint>

// A float value as a byte: negative and not-a-number give 0, above 255 gives
// 255, anything between is truncated.
inline uint8_t ClampToByte(float v) {
  v = v >= 0.0f ? v : 0.0f;
  v = v <= 255.0f ? v : 255.0f;
  return static_cast<uint8_t>(static_cast<int>(v));
}
