#pragma once
// Byte-to-byte tables applied to image bytes: the tone steps whose result
// depends on the byte alone. With byte permutes (AVX-512 VBMI) the 256-entry
// table sits in four registers and 64 bytes are looked up at once; otherwise
// a plain loop looks them up one by one. Both give the same bytes.

#include <cstddef>
#include <cstdint>

namespace enhance_detail {

// bytes[i] = table[bytes[i]] for i < count.
void MapBytes(uint8_t* bytes, size_t count, const uint8_t* table);

// Each of the pixels (R, G, B) through its channel's table.
void MapPixels(uint8_t* bytes, size_t pixels, const uint8_t* red, const uint8_t* green,
               const uint8_t* blue);

// Each of the pixels becomes the grey (g, g, g) with g = table[R].
void GreyFromRed(uint8_t* bytes, size_t pixels, const uint8_t* table);

}  // namespace enhance_detail
