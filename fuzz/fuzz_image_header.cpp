// Fuzzes the header check that every captured image passes before a decoder
// is trusted with it. An accepted PNG, JPEG or BMP header must be one that
// the engine's own decoder then reads without fault (or refuses cleanly).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kSmall = uint64_t(1) << 20;  // each input runs in a moment
  std::string error;
  if (CheckImageHeader(data, size, error, kSmall)) {
    RgbImage image;
    ReadImageMemory(data, size, image, error, kSmall);
  }
  return 0;
}
