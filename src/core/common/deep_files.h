#pragma once
// 16-bit image files: the stack before any tone curve written as a 16-bit
// PNG or a FITS file, and single-frame FITS images read in (through
// Debian's CFITSIO).
//
// FITS images are written and read with their first row at the bottom, as
// FITS viewers and stackers show them: a picture written here looks the
// same there. Written: BITPIX 16 with BZERO 32768 (unsigned samples), NAXIS
// 2, or 3 with NAXIS3 = 3 (red, green and blue planes), DATE-OBS (the
// capture's time, UTC, when known), NCOMBINE (the frames stacked) and
// CREATOR. Read: the primary image, BITPIX 8, 16, 32 or -32, BZERO and
// BSCALE applied, 2 axes or 3 with 1 or 3 planes. Samples become 16 bits:
// 8-bit ones times 257, 16-bit ones as they are (negative ones 0); 32-bit
// integers and floats as they are when they lie within 0..65535, floats
// within 0..1 times 65535, and anything larger scaled down so that its
// largest value is 65535.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/deep_image.h"

// A path whose name ends in ".fits", ".fit" or ".fts" (any case).
bool IsFitsPath(const std::string& path);

// Writes a 16-bit PNG (grey or RGB), or a FITS file when the path is a
// FITS path. Written under a temporary name and renamed, so a failed write
// never leaves a truncated file under path. False with a message in error.
bool WriteDeepImageFile(const std::string& path, const DeepImage& image, std::string& error);

// Reads a single-frame FITS image. False with a message in error.
bool ReadFitsFile(const std::string& path, DeepImage& out, std::string& error);
// The same from memory (for the fuzz target).
bool ReadFitsMemory(const uint8_t* data, size_t size, DeepImage& out, std::string& error);

// The 16-bit form of an 8-bit RGB picture: each byte times 257, one channel
// when every pixel is grey. False when out of memory (out is then empty).
bool DeepFromRgb(const uint8_t* rgb, int width, int height, DeepImage& out);

// The 8-bit RGB a deep image shows (each sample's high byte; grey repeated
// three times). rgb holds width x height x 3 bytes.
void DeepToRgb(const DeepImage& image, uint8_t* rgb);

// A FITS file is whole when its size is a whole number of 2880-byte blocks
// that hold the primary header (up to its END card) and all the data the
// header declares. header holds the file's first bytes (as many as read).
bool FitsFileIsWhole(const uint8_t* header, size_t headerBytes, uint64_t fileSize);
