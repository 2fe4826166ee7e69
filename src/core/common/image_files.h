#pragma once
// Image files for the command-line tool, without a GUI toolkit: PNG and JPEG
// through Debian's libpng and libjpeg, BMP through stb_image. Images are
// 24-bit RGB buffers (3 bytes a pixel, rows without gaps); grey and palette
// images become grey RGB, an alpha channel is dropped, 16-bit samples keep
// their high byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Images larger than this many pixels are refused as out of memory.
constexpr uint64_t kLargestImagePixels = uint64_t(1) << 28;

// Reads a PNG, JPEG or BMP file, told apart by its first bytes. False with
// a message in error when the file cannot be read or is no such image.
bool ReadImageFile(const std::string& path, RgbImage& out, std::string& error);
bool ReadImageMemory(const uint8_t* data, size_t size, RgbImage& out, std::string& error,
                     uint64_t largestPixels = kLargestImagePixels);

// Checks the header of an image before a decoder is trusted with it: a PNG,
// JPEG or BMP must give a width and height of at least 1 whose product stays
// within largestPixels (a BMP header of width -2147483648, say, is refused),
// and a BMP a bit depth and header size that exist. False with the reason
// in error. Other formats are not judged here (true).
bool CheckImageHeader(const uint8_t* data, size_t size, std::string& error,
                      uint64_t largestPixels = kLargestImagePixels);
// The same for a file, read whole up to maxBytes (a longer file is refused).
bool CheckImageFileHeader(const std::string& path, std::string& error, uint64_t maxBytes = uint64_t(1) << 30);

// Writes a PNG: one grey channel when every pixel is grey, else RGB, at the
// zlib compression level given (0 to 9; 1 is fast, 9 small). The file is
// written under a temporary name in the same folder and renamed, so a failed
// write never leaves a truncated file under path.
bool WritePngFile(const std::string& path, const uint8_t* rgb, int width, int height, int compression,
                  std::string& error);

// True when every pixel's three bytes are equal.
bool IsGreyRgb(const uint8_t* rgb, size_t pixels);
