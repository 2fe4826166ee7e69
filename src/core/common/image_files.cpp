/*
 * Decodes PNG, JPEG and BMP data from memory into 8-bit RGB, choosing the decoder from the leading
 * signature bytes, and writes 8-bit PNG through a temporary file that is renamed into place. Each
 * decoder checks the pixel count with SizeAllowed before allocating; the *HeaderFine checks read
 * only the dimensions, so CheckImageHeader can refuse an image before any decoding. libpng and
 * libjpeg report errors by longjmp back to a setjmp in the calling reader, which frees the decoder
 * and turns the message into error text. PNG reading and writing share one error handler, which
 * stores a message only when the reader supplies a string for it.
 */
#include "core/common/image_files.h"

#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/common/paths.h"
#include "core/common/text.h"

namespace {

// In 64 bits, since both sides can be up to INT32_MAX; for example 8000 x 6000 is 48000000 pixels.
bool SizeAllowed(uint64_t width, uint64_t height, uint64_t largestPixels) {
  return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX && width * height <= largestPixels;
}

// ---- PNG ----

struct PngReadSource {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// at never exceeds size, so the subtraction cannot wrap; a short read longjmps out through
// PngError.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* source = static_cast<PngReadSource*>(png_get_io_ptr(png));
  if (n > source->size - source->at) png_error(png, "file ends early");
  memcpy(out, source->data + source->at, n);
  source->at += n;
}

// Only the reader supplies a message string; the writer passes nullptr, so its errors just jump.
void PngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(const uint8_t* data, size_t size, RgbImage& out, std::string& error, uint64_t largestPixels) {
  std::string message;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
  if (!png) return error = "Out of memory", false;
  png_infop info = png_create_info_struct(png);
  PngReadSource source{data, size, 0};
  std::vector<png_bytep> rows;
  // Every later libpng error, including the row-layout check, returns here and frees the decoder.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    error = "Not a valid PNG image" + (message.empty() ? std::string() : ": " + message);
    return false;
  }
  png_set_read_fn(png, &source, PngRead);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // A size that is too big is refused before any pixel memory is allocated.
  if (!SizeAllowed(width, height, largestPixels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = "Out of memory";
    return false;
  }
  // Together these make every PNG form 8-bit RGB with 3 bytes a pixel, which the row-size check
  // confirms.
  png_set_expand(png);             // palette and low bit depths to 8 bits
  png_set_strip_16(png);           // 16-bit samples keep their high byte
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  // Lets png_read_image carry out every interlace pass into the full rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 3) png_error(png, "unexpected row layout");
  out.width = int(width);
  out.height = int(height);
  out.rgb.assign(size_t(width) * height * 3, 0);
  rows.resize(height);
  // Row pointers point straight into out.rgb, so libpng decodes without an extra copy.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.rgb.data() + size_t(y) * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegError {
  // The manager must stay the first member: JpegExit casts libjpeg's err pointer back to
  // JpegError.
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default exit on error: it formats the message, then jumps back to the reader.
void JpegExit(j_common_ptr info) {
  JpegError* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  longjmp(e->jump, 1);
}

// Drops warnings and trace messages so that a damaged file does not print anything.
void JpegQuiet(j_common_ptr, int) {}

bool ReadJpeg(const uint8_t* data, size_t size, RgbImage& out, std::string& error, uint64_t largestPixels) {
  jpeg_decompress_struct info;
  JpegError e;
  info.err = jpeg_std_error(&e.manager);
  e.manager.error_exit = JpegExit;
  e.manager.emit_message = JpegQuiet;
  e.message[0] = '\0';
  // Every libjpeg error returns here, and the decoder is destroyed before the failure is reported.
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&info);
    error = std::string("Not a valid JPEG image") + (e.message[0] ? std::string(": ") + e.message : "");
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, (unsigned long)size);
  jpeg_read_header(&info, TRUE);
  // Other colour spaces, such as CMYK, are refused before decoding.
  if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
      info.jpeg_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&info);
    error = "Not a supported JPEG image (only grey and colour images)";
    return false;
  }
  if (!SizeAllowed(info.image_width, info.image_height, largestPixels)) {
    jpeg_destroy_decompress(&info);
    error = "Out of memory";
    return false;
  }
  // Asks libjpeg to output RGB for grey input too, so the buffer always holds 3 bytes a pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = int(info.output_width);
  out.height = int(info.output_height);
  out.rgb.assign(size_t(out.width) * out.height * 3, 0);
  while (info.output_scanline < info.output_height) {
    // One scanline at a time, written at the offset of the scanline libjpeg will produce next.
    JSAMPROW row = out.rgb.data() + size_t(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- BMP ----

bool ReadBmp(const uint8_t* data, size_t size, RgbImage& out, std::string& error, uint64_t largestPixels) {
  // stb_image takes the length as an int, so larger buffers are refused.
  if (size > size_t(INT32_MAX)) return error = "Out of memory", false;
  int width = 0, height = 0, channels = 0;
  // Reads only the dimensions, so the size limit applies before stb allocates pixels.
  if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
    error = std::string("Not a valid BMP image: ") + stbi_failure_reason();
    return false;
  }
  if (!SizeAllowed(uint64_t(width), uint64_t(height), largestPixels)) return error = "Out of memory", false;
  // Asking for 3 components gives RGB whatever the stored depth; the pointer is freed with
  // stbi_image_free.
  std::unique_ptr<uint8_t, void (*)(void*)> pixels(stbi_load_from_memory(data, int(size), &width, &height, &channels, 3),
                                                   stbi_image_free);
  if (!pixels) {
    error = std::string("Not a valid BMP image: ") + stbi_failure_reason();
    return false;
  }
  out.width = width;
  out.height = height;
  out.rgb.assign(pixels.get(), pixels.get() + size_t(width) * height * 3);
  return true;
}

// False when the data is shorter than the signature, so short buffers are never compared past
// their end.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
  return size >= n && memcmp(data, magic, n) == 0;
}

// ---- writing ----

struct PngWriteTarget {
  // ok turns false at the first short fwrite and stays false; later writes are skipped.
  FILE* file;
  bool ok;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* target = static_cast<PngWriteTarget*>(png_get_io_ptr(png));
  if (target->ok && fwrite(data, 1, n, target->file) != n) target->ok = false;
}

void PngFlush(png_structp) {}

// The PNG stream of an image (grey: one channel of each pixel's first byte).
bool WritePng(PngWriteTarget* target, const uint8_t* rgb, int width, int height, bool grey, int compression) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  // Only grey needs a separate row buffer; RGB rows are passed straight from the input.
  std::vector<uint8_t> row(grey ? size_t(width) : 0);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, target, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Clamped to libpng's 0..9: -3 becomes 0 and 12 becomes 9.
  png_set_compression_level(png, compression < 0 ? 0 : compression > 9 ? 9 : compression);
  // At the fast levels the row filters cost more time than they save bytes.
  if (compression <= 1) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = rgb + size_t(y) * width * 3;
    if (grey) {
      for (int x = 0; x < width; ++x) row[size_t(x)] = line[3 * x];
      png_write_row(png, row.data());
    } else {
      png_write_row(png, const_cast<png_bytep>(line));
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Empty input counts as grey.
bool IsGreyRgb(const uint8_t* rgb, size_t pixels) {
  for (size_t k = 0; k < pixels; ++k) {
    if (rgb[3 * k] != rgb[3 * k + 1] || rgb[3 * k] != rgb[3 * k + 2]) return false;
  }
  return true;
}

namespace {

// Byte order examples: 01 02 03 04 reads as 0x04030201 in Le32 and 0x01020304 in Be32.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// Reads width and height from fixed offsets, so no decoder is created.
bool PngHeaderFine(const uint8_t* data, size_t size, std::string& error, uint64_t largestPixels) {
  // The signature, then the IHDR chunk: length 13, "IHDR", width, height (big-endian).
  if (size < 8 + 8 + 13 || Be32(data + 8) != 13 || memcmp(data + 12, "IHDR", 4) != 0)
    return error = "Not a valid PNG image: no IHDR chunk", false;
  // The IHDR data starts at byte 16: width, then height at byte 20.
  const uint32_t width = Be32(data + 16), height = Be32(data + 20);
  if (width == 0 || height == 0 || width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX))
    return error = Format("Not a valid PNG image: %u x %u pixels", width, height), false;
  if (!SizeAllowed(width, height, largestPixels))
    return error = Format("The image of %u x %u pixels is too large", width, height), false;
  return true;
}

// Runs libjpeg only as far as the header, then frees it before checking the size.
bool JpegHeaderFine(const uint8_t* data, size_t size, std::string& error, uint64_t largestPixels) {
  jpeg_decompress_struct info;
  JpegError e;
  info.err = jpeg_std_error(&e.manager);
  e.manager.error_exit = JpegExit;
  e.manager.emit_message = JpegQuiet;
  // Errors while reading the header jump back here.
  if (setjmp(e.jump)) {
    error = std::string("Not a valid JPEG image: ") + e.message;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const uint64_t width = info.image_width, height = info.image_height;
  jpeg_destroy_decompress(&info);
  if (!SizeAllowed(width, height, largestPixels))
    return error = Format("Not a valid JPEG image: %llu x %llu pixels", (unsigned long long)width,
                          (unsigned long long)height),
           false;
  return true;
}

// After the 14-byte file header comes the info header, whose size at byte 14 tells which layout
// follows.
bool BmpHeaderFine(const uint8_t* data, size_t size, std::string& error, uint64_t largestPixels) {
  if (size < 14 + 12) return error = "Not a valid BMP image: the header is cut short", false;
  const uint32_t infoSize = Le32(data + 14);
  int64_t width, height;
  unsigned bits;
  // In the 12-byte header the planes field is at byte 22, so the bit count is at 24.
  if (infoSize == 12) {  // the old core header: 16-bit sizes
    width = int64_t(data[18] | data[19] << 8);
    height = int64_t(data[20] | data[21] << 8);
    bits = unsigned(data[24] | data[25] << 8);
  } else {
    if (infoSize < 40 || size < 14 + 40) return error = "Not a valid BMP image: unknown header", false;
    width = int32_t(Le32(data + 18));
    // Signed: a negative height means rows are stored top down.
    height = int32_t(Le32(data + 22));
    bits = unsigned(data[28] | data[29] << 8);
  }
  // The number of rows, whichever way they are stored: -480 gives 480; -2147483648 gives
  // 2147483648, which the next check refuses.
  const uint64_t rows = uint64_t(height < 0 ? -height : height);
  if (width <= 0 || rows == 0 || rows > uint64_t(INT32_MAX))
    return error = Format("Not a valid BMP image: %lld x %lld pixels", (long long)width, (long long)height), false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return error = Format("Not a valid BMP image: %u bits a pixel", bits), false;
  if (!SizeAllowed(uint64_t(width), rows, largestPixels))
    return error = Format("The image of %lld x %llu pixels is too large", (long long)width, (unsigned long long)rows),
           false;
  return true;
}

}  // namespace

// Unknown formats pass here, so deciding on them is left to the full reader.
bool CheckImageHeader(const uint8_t* data, size_t size, std::string& error, uint64_t largestPixels) {
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return PngHeaderFine(data, size, error, largestPixels);
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return JpegHeaderFine(data, size, error, largestPixels);
  if (StartsWith(data, size, "BM", 2)) return BmpHeaderFine(data, size, error, largestPixels);
  return true;
}

// Reads at most maxBytes; the pixel limit is whatever CheckImageHeader uses by default.
bool CheckImageFileHeader(const std::string& path, std::string& error, uint64_t maxBytes) {
  std::vector<uint8_t> data;
  switch (ReadWholeFile(path, data, maxBytes)) {
    case FileRead::Unopened: return error = "Unable to open '" + path + "'", false;
    case FileRead::Unreadable: return error = "Unable to read '" + path + "'", false;
    case FileRead::TooLong: return error = "The file is too large for an image", false;
    case FileRead::Done: break;
  }
  return CheckImageHeader(data.data(), data.size(), error);
}

// The same signatures as CheckImageHeader, so a buffer that passes the header check reaches the
// matching decoder.
bool ReadImageMemory(const uint8_t* data, size_t size, RgbImage& out, std::string& error, uint64_t largestPixels) {
  out = RgbImage();
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return ReadPng(data, size, out, error, largestPixels);
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return ReadJpeg(data, size, out, error, largestPixels);
  if (StartsWith(data, size, "BM", 2)) return ReadBmp(data, size, out, error, largestPixels);
  error = "Not a PNG, JPEG or BMP image";
  return false;
}

bool ReadImageFile(const std::string& path, RgbImage& out, std::string& error) {
  std::vector<uint8_t> data;
  const FileRead read = ReadWholeFile(path, data);
  if (read == FileRead::Unopened) return error = "Unable to open '" + path + "'", false;
  // Every failure other than an open failure, too-long included, is reported as a read failure.
  if (read != FileRead::Done) return error = "Unable to read '" + path + "'", false;
  if (!ReadImageMemory(data.data(), data.size(), out, error)) {
    error = "Unable to read the image '" + path + "': " + error;
    return false;
  }
  return true;
}

// The PNG is written under ".part" and renamed over path only after it has been flushed and closed
// without error.
bool WritePngFile(const std::string& path, const uint8_t* rgb, int width, int height, int compression,
                  std::string& error) {
  const std::string temporary = path + ".part";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) return error = "Unable to write '" + path + "'", false;
  PngWriteTarget target{file, true};
  bool ok = WritePng(&target, rgb, width, height, IsGreyRgb(rgb, size_t(width) * size_t(height)), compression) &&
            target.ok;
  // Buffered bytes may only fail to reach the file at flush or close, so both results count.
  if (fflush(file) != 0) ok = false;
  if (fclose(file) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temporary.c_str());
    error = "Unable to write '" + path + "'";
  }
  return ok;
}
