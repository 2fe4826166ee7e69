// Fuzzes the FITS reader on arbitrary bytes: the image read from memory
// through CFITSIO, shown as 8-bit RGB, and the completeness test the
// watcher applies to a FITS capture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/deep_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FitsFileIsWhole(data, size, size);
  DeepImage image;
  std::string error;
  if (ReadFitsMemory(data, size, image, error)) {
    // Every sample is touched, so that a short buffer shows.
    std::vector<uint8_t> rgb(size_t(image.width) * size_t(image.height) * 3);
    DeepToRgb(image, rgb.data());
  }
  return 0;
}
