/*
 * Tests CheckImageHeader, which reads only the header bytes of a BMP, PNG or JPEG and refuses
 * sizes that are zero, negative, too large or cut short with a message, while bytes of a format it
 * does not check pass with no error. Le, Be, Bmp and Png build the smallest headers each case
 * needs.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/image_files.h"

namespace {

// The n low bytes of v, least significant first, as BMP stores them.
std::string Le(uint32_t v, int n = 4) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
  return s;
}

// The four bytes of v, most significant first, as PNG stores them.
std::string Be(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += char(v >> (8 * i));
  return s;
}

// File header "BM", size 70, reserved 0 and pixel offset 54, then the info header size, width,
// height, one plane and bits per pixel in two bytes; zeros fill to 70 bytes.
std::string Bmp(int32_t width, int32_t height, int bits = 24, uint32_t infoSize = 40) {
  std::string b = "BM" + Le(70) + Le(0) + Le(54) + Le(infoSize) + Le(uint32_t(width)) + Le(uint32_t(height)) +
                  Le(1, 2) + Le(uint32_t(bits), 2);
  b.resize(70, '\0');
  return b;
}

// Signature, then an IHDR chunk of length 13: width and height in four bytes each and five zero
// bytes, followed by a zero CRC.
std::string Png(uint32_t width, uint32_t height) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be(13) + "IHDR" + Be(width) + Be(height) + std::string(5, '\0') +
         Be(0);
}

}  // namespace

TEST(ImageHeader, HostileSizesAreRefusedBeforeAnyDecoderSeesThem) {
  // A negative BMP height means rows stored top-down and is accepted, but INT32_MIN cannot be
  // negated and is refused; 65536 x 65536 is 2^32 pixels; 20 bytes end inside the width field,
  // which starts at byte 18.
  struct Case {
    const char* what;
    std::string bytes;
    bool fine;
  } cases[] = {
      {"BMP 2x2", Bmp(2, 2), true},
      {"BMP stored top-down", Bmp(2, -2), true},
      {"BMP width = height = -2147483648", Bmp(INT32_MIN, INT32_MIN), false},
      {"BMP height -2147483648", Bmp(2, INT32_MIN), false},
      {"BMP negative width", Bmp(-2, 2), false},
      {"BMP zero height", Bmp(2, 0), false},
      {"BMP 3 bits a pixel", Bmp(2, 2, 3), false},
      {"BMP unknown header size", Bmp(2, 2, 24, 20), false},
      {"BMP too many pixels", Bmp(1 << 16, 1 << 16), false},
      {"BMP cut short", Bmp(2, 2).substr(0, 20), false},
      {"PNG 2x2", Png(2, 2), true},
      {"PNG width 0", Png(0, 2), false},
      {"PNG width 2^31", Png(0x80000000u, 1), false},
      {"PNG without IHDR", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(30, 'x'), false},
      {"JPEG without frame header", std::string("\xFF\xD8\xFF\xD9", 4), false},
      {"not an image format", "GIF89a", true},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckImageHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), error), c.fine)
        << c.what << ": " << error;
    // An error message is set exactly when the header is refused.
    EXPECT_EQ(error.empty(), c.fine) << c.what;
  }
}
