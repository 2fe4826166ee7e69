/*
 * Moves DeepImage data in and out of files: it writes 16-bit PNG or FITS under a temporary name
 * that is then renamed into place, reads the primary FITS image from a file or a memory buffer,
 * converts to and from 8-bit RGB, and judges from the header alone whether a FITS file is
 * complete. WriteDeepImageFile checks the image, picks the writer by extension and runs it through
 * WriteReplacing. ReadFitsFile and ReadFitsMemory open CFITSIO on the file or on a block-padded
 * copy, then share ReadFits, which checks shape and byte counts before reading every value as a
 * float and scaling it to 16 bits. FITS rows are flipped both ways, because FITS stores the bottom
 * row first.
 */
#include "core/common/deep_files.h"

#include <fitsio.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace {

// FITS files are built from 2880-byte blocks, each holding 36 header cards of 80 characters.
constexpr size_t kFitsBlock = 2880;
constexpr size_t kFitsCard = 80;
// FITS images larger than this many pixels are refused as out of memory.
constexpr uint64_t kLargestFitsPixels = uint64_t(1) << 26;

// Turns a CFITSIO status into its text, then clears CFITSIO's message stack so that older messages
// do not pile up for later calls.
std::string FitsProblem(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return text;
}

// Writes the file under a temporary name and renames it over path.
template <typename Write>
bool WriteReplacing(const std::string& path, Write write, std::string& error) {
  // The writer gets this name, not path, so path keeps its old contents until the rename succeeds.
  const std::string temporary = path + ".part";
  // Removes any ".part" left by an earlier run, so the writer starts from no file at all.
  unlink(temporary.c_str());
  // The rename is only tried when the writer reports success; on failure the partial file is
  // removed below.
  const bool ok = write(temporary) && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    // The writer shares this error string, so a message it set (FITS gives one, PNG does not) is
    // kept after the path.
    if (error.empty()) error = "Unable to write '" + path + "'";
    else error = "Unable to write '" + path + "': " + error;
  }
  return ok;
}

// ---- PNG ----

void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
// Warnings are dropped; only errors, through PngError's longjmp, stop the write.
void PngWarning(png_structp, png_const_charp) {}

// Writes an interleaved 1- or 3-channel image as 16-bit PNG; any libpng error jumps back to the
// setjmp and gives false.
bool WritePng16(const std::string& path, const DeepImage& image) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // Two bytes for each sample of one row, refilled for every row.
  std::vector<uint8_t> row(size_t(image.width) * size_t(image.channels) * 2);
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 16,
                 image.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 1 favours speed over size for these large 16-bit files.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const size_t samples = size_t(image.width) * size_t(image.channels);
    for (int y = 0; y < image.height; ++y) {
      const uint16_t* line = image.samples.data() + size_t(y) * samples;
      for (size_t k = 0; k < samples; ++k) {  // PNG samples are big-endian
        // High byte first, so a sample of 0x1234 becomes the bytes 0x12 then 0x34.
        row[2 * k] = uint8_t(line[k] >> 8);
        row[2 * k + 1] = uint8_t(line[k]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  // Runs on both paths; info is passed only when it was created.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  // The file is closed even after a libpng error, and a failed close also fails the write.
  if (fclose(file) != 0) ok = false;
  return ok;
}

// ---- FITS ----

std::string IsoTime(int64_t seconds) {
  // Converts seconds since 1970 to UTC text in the form that DATE-OBS uses; it returns an empty
  // string when gmtime_r cannot convert the value.
  time_t t = time_t(seconds);
  struct tm parts;
  if (!gmtime_r(&t, &parts)) return "";
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// CFITSIO calls do nothing once status is nonzero, so this chain runs straight through and the
// first error is the one reported at the end.
bool WriteFits(const std::string& path, const DeepImage& image, std::string& error) {
  fitsfile* file = nullptr;
  int status = 0;
  // The plain disk-file form: the name is taken as it is, never parsed for
  // CFITSIO's extended syntax.
  fits_create_diskfile(&file, path.c_str(), &status);
  const long w = image.width, h = image.height;
  // The third axis is only used when the image has three channels.
  long axes[3] = {w, h, 3};
  fits_create_img(file, USHORT_IMG, image.channels == 3 ? 3 : 2, axes, &status);
  // A captureTime of 0 means unknown, and then no DATE-OBS card is written.
  const std::string date = image.captureTime != 0 ? IsoTime(image.captureTime) : "";
  if (!date.empty()) {
    fits_write_key(file, TSTRING, "DATE-OBS", const_cast<char*>(date.c_str()), "capture time (UTC)", &status);
  }
  int frames = image.frames;
  fits_write_key(file, TINT, "NCOMBINE", &frames, "frames stacked", &status);
  fits_write_key(file, TSTRING, "CREATOR", const_cast<char*>("Quorvane"), "program that wrote this file", &status);
  // One colour plane at a time: FITS stores planes one after another, not interleaved.
  std::vector<uint16_t> plane;
  if (status == 0) {
    try {
      plane.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
      // A failed allocation becomes a CFITSIO status, so the loop below is skipped and the failure
      // is reported like a CFITSIO one.
      status = MEMORY_ALLOCATION;
    }
  }
  for (int p = 0; p < image.channels && status == 0; ++p) {
    for (long y = 0; y < h; ++y) {
      const uint16_t* src = image.samples.data() + size_t(y) * size_t(w) * size_t(image.channels) + size_t(p);
      uint16_t* dst = plane.data() + size_t(h - 1 - y) * size_t(w);  // first row at the bottom
      for (long x = 0; x < w; ++x) dst[x] = src[size_t(x) * size_t(image.channels)];
    }
    // FITS element numbers start at 1: with w=4 and h=2, plane 1 starts at element 4*2*1+1 = 9.
    fits_write_img(file, TUSHORT, LONGLONG(p) * w * h + 1, LONGLONG(w) * h, plane.data(), &status);
  }
  int closing = 0;
  // The close uses its own status so the file is closed even after an earlier error; the first
  // error is the one kept.
  if (file) fits_close_file(file, &closing);
  if (status == 0) status = closing;
  if (status != 0) {
    error = FitsProblem(status);
    return false;
  }
  return true;
}

// Reads the primary image of an open FITS file of fileSize bytes.
bool ReadFits(fitsfile* file, uint64_t fileSize, DeepImage& out, std::string& error) {
  // size[2] starts at 1, so a 2-axis image still counts as one plane.
  int status = 0, bitpix = 0, axes = 0;
  long size[3] = {0, 0, 1};
  fits_get_img_param(file, 3, &bitpix, &axes, size, &status);
  if (status != 0) return error = "Not a FITS image: " + FitsProblem(status), false;
  if (bitpix != BYTE_IMG && bitpix != SHORT_IMG && bitpix != LONG_IMG && bitpix != FLOAT_IMG) {
    error = "Only 8, 16 and 32-bit integer and 32-bit float FITS images are supported (BITPIX " +
            std::to_string(bitpix) + ")";
    return false;
  }
  if (axes < 2 || axes > 3 || size[0] <= 0 || size[1] <= 0 || (axes == 3 && size[2] != 1 && size[2] != 3)) {
    error = "Only single FITS images of one plane (grey) or three (red, green, blue) are supported";
    return false;
  }
  const int channels = axes == 3 ? int(size[2]) : 1;
  const uint64_t pixels = uint64_t(size[0]) * uint64_t(size[1]);
  // Checked before anything is allocated: with 3 channels the limit is 2^26/3 = 22369621 pixels.
  if (pixels > kLargestFitsPixels / uint64_t(channels)) return error = "Out of memory", false;
  const size_t count = size_t(pixels) * size_t(channels);
  LONGLONG headerStart = 0, dataStart = 0, dataEnd = 0;
  fits_get_hduaddrll(file, &headerStart, &dataStart, &dataEnd, &status);
  // The bytes that the header promises: a 100 x 100 grey 16-bit image needs 10000*16/8 = 20000
  // bytes.
  const uint64_t dataBytes = uint64_t(count) * uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8;
  // The data must fit between its start and the end of the file or buffer, so a short file is
  // refused here rather than during reading.
  if (status != 0 || dataStart < 0 || uint64_t(dataStart) > fileSize || fileSize - uint64_t(dataStart) < dataBytes) {
    fits_clear_errmsg();
    return error = "The image data is cut short", false;
  }
  std::vector<float> values;
  try {
    values.resize(count);
    out.samples.assign(count, 0);
  } catch (const std::bad_alloc&) {
    return error = "Out of memory", false;
  }
  // Undefined values are read as 0, which the conversion below keeps at 0.
  float nothing = 0;
  int anyNull = 0;
  // Everything is read as float, so BZERO and BSCALE are already applied and every BITPIX is
  // handled by one path.
  fits_read_img(file, TFLOAT, 1, LONGLONG(count), &nothing, values.data(), &anyNull, &status);
  if (status != 0) return error = "Unable to read the FITS image: " + FitsProblem(status), false;
  // How the values become 16-bit samples.
  float largest = 0;
  for (float v : values)
    if (v > largest) largest = v;
  // Scale cases: 8-bit 200 gives 200*257 = 51400; float 0.5 with nothing above 1 gives 32767.5,
  // rounded to 32768; 32-bit values up to 131070 scale by 0.5 so 131070 becomes 65535; 16-bit
  // values stay as they are.
  float scale = 1;
  if (bitpix == BYTE_IMG) {
    scale = 257;
  } else if (bitpix == FLOAT_IMG && largest <= 1.0f) {
    scale = 65535;
  } else if (bitpix != SHORT_IMG && largest > 65535.0f) {
    scale = 65535.0f / largest;
  }
  const size_t w = size_t(size[0]), h = size_t(size[1]);
  for (int p = 0; p < channels; ++p)
    for (size_t y = 0; y < h; ++y) {
      // Output row y takes FITS row h-1-y of plane p, so the flip and the de-interleave happen in
      // one pass.
      const float* src = values.data() + size_t(p) * w * h + (h - 1 - y) * w;  // first row at the bottom
      uint16_t* dst = out.samples.data() + y * w * size_t(channels) + size_t(p);
      for (size_t x = 0; x < w; ++x) {
        const float v = src[x] * scale;
        // Values above 65535, which 16-bit data with BZERO can hold, are clamped to 65535.
        dst[x * size_t(channels)] = v >= 0 ? uint16_t(std::min(65535.0f, std::round(v))) : 0;  // NaN too
      }
    }
  out.width = int(w);
  out.height = int(h);
  out.channels = channels;
  out.frames = 1;
  return true;
}

// Strips spaces only, from both ends; text that is all spaces gives an empty string.
std::string Trimmed(const char* text, size_t n) {
  std::string s(text, n);
  const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

}  // namespace

// A dot after the last '/' belongs to a directory name, so "a.fits/b" is not a FITS path.
bool IsFitsPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "fits" || ext == "fit" || ext == "fts";
}

// The image must be 1 or 3 channels with exactly width*height*channels samples, otherwise the
// writers would index past samples.
bool WriteDeepImageFile(const std::string& path, const DeepImage& image, std::string& error) {
  error.clear();
  if (image.Empty() || image.width <= 0 || image.height <= 0 || (image.channels != 1 && image.channels != 3) ||
      image.samples.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels)) {
    error = "There is no stack to save";
    return false;
  }
  const bool fits = IsFitsPath(path);
  return WriteReplacing(
      path, [&](const std::string& temporary) { return fits ? WriteFits(temporary, image, error) : WritePng16(temporary, image); },
      error);
}

bool ReadFitsFile(const std::string& path, DeepImage& out, std::string& error) {
  // out is reset first so that it is empty on every failure path.
  out = DeepImage();
  fitsfile* file = nullptr;
  int status = 0;
  // The disk-file form takes the path as it is, with no CFITSIO extended-name parsing.
  fits_open_diskfile(&file, path.c_str(), READONLY, &status);
  if (status != 0) {
    error = "Unable to read the FITS image '" + path + "': " + FitsProblem(status);
    return false;
  }
  struct stat info;
  // If stat fails the size is 0, and ReadFits then reports the data as cut short, since any data
  // starts after the first header block.
  const uint64_t fileSize = stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
  const bool ok = ReadFits(file, fileSize, out, error);
  status = 0;
  // Closed on success and failure alike; its status and messages are discarded because the read
  // result is already known.
  fits_close_file(file, &status);
  fits_clear_errmsg();
  if (!ok) {
    error = "Unable to read the FITS image '" + path + "': " + error;
    out = DeepImage();
  }
  return ok;
}

// Same as ReadFitsFile, but CFITSIO works on a private padded copy that is freed here after
// closing.
bool ReadFitsMemory(const uint8_t* data, size_t size, DeepImage& out, std::string& error) {
  out = DeepImage();
  // CFITSIO reads a memory file in whole 2880-byte blocks: it gets a copy
  // padded to them (the data's own length is checked against size).
  size_t bytes = (size + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
  void* copy = calloc(std::max<size_t>(bytes, 1), 1);
  if (!copy) return error = "Out of memory", false;
  // The padding stays zero because calloc zeroes it.
  memcpy(copy, data, size);
  fitsfile* file = nullptr;
  int status = 0;
  fits_open_memfile(&file, "memory", READONLY, &copy, &bytes, 0, nullptr, &status);
  bool ok = false;
  if (status != 0) {
    error = "Not a FITS image: " + FitsProblem(status);
  } else {
    // The unpadded size is passed so that the padding cannot count as image data.
    ok = ReadFits(file, size, out, error);
    status = 0;
    fits_close_file(file, &status);
    fits_clear_errmsg();
  }
  free(copy);
  if (!ok) out = DeepImage();
  return ok;
}

// Returns false, leaving out empty, when the input is null or has no pixels.
bool DeepFromRgb(const uint8_t* rgb, int width, int height, DeepImage& out) {
  out = DeepImage();
  if (!rgb || width <= 0 || height <= 0) return false;
  const size_t pixels = size_t(width) * size_t(height);
  bool grey = true;
  // Stops at the first pixel whose three bytes differ; a grey image is checked in full and stored
  // with one channel.
  for (size_t k = 0; k < pixels && grey; ++k) grey = rgb[3 * k] == rgb[3 * k + 1] && rgb[3 * k] == rgb[3 * k + 2];
  const int channels = grey ? 1 : 3;
  try {
    out.samples.resize(pixels * size_t(channels));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t k = 0; k < pixels; ++k)
    for (int c = 0; c < channels; ++c) out.samples[k * size_t(channels) + size_t(c)] = uint16_t(rgb[3 * k + size_t(c)] * 257);
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.frames = 1;
  return true;
}

// Expects samples and rgb to hold width*height pixels; the high byte turns 32896 back into 128.
void DeepToRgb(const DeepImage& image, uint8_t* rgb) {
  const size_t pixels = size_t(image.width) * size_t(image.height);
  for (size_t k = 0; k < pixels; ++k) {
    for (int c = 0; c < 3; ++c) {
      // A grey image repeats its single sample in all three bytes.
      const uint16_t v = image.samples[k * size_t(image.channels) + (image.channels == 3 ? size_t(c) : 0)];
      rgb[3 * k + size_t(c)] = uint8_t(v >> 8);
    }
  }
}

// Checks only the primary header and data; a larger file still passes if it is a whole number of
// blocks.
bool FitsFileIsWhole(const uint8_t* header, size_t headerBytes, uint64_t fileSize) {
  if (fileSize % kFitsBlock != 0 || headerBytes < kFitsCard) return false;
  const char* text = reinterpret_cast<const char*>(header);
  // The first card must be SIMPLE; CFITSIO is not used, so this works on a partial read of the
  // file.
  if (Trimmed(text, 8) != "SIMPLE") return false;
  int64_t bitpix = 0, naxis = -1;
  int64_t axes[1000] = {};
  size_t end = 0;
  // Each 80-byte card has its keyword in the first 8 characters, "= " in columns 9 and 10, and the
  // value from column 11.
  for (size_t at = 0; at + kFitsCard <= headerBytes; at += kFitsCard) {
    const std::string key = Trimmed(text + at, 8);
    if (key == "END") {
      end = at + kFitsCard;
      break;
    }
    // Cards without "= " (COMMENT, HISTORY, blank cards) carry no values and are skipped.
    if (std::memcmp(text + at + 8, "= ", 2) != 0) continue;
    const std::string value = Trimmed(text + at + 10, 70);
    char* stop = nullptr;
    const long long number = strtoll(value.c_str(), &stop, 10);
    const bool isNumber = stop != value.c_str();
    if (key == "BITPIX" && isNumber) bitpix = number;
    else if (key == "NAXIS" && isNumber) naxis = number;
    else if (key.compare(0, 5, "NAXIS") == 0 && key.size() > 5 && isNumber) {
      const long index = strtol(key.c_str() + 5, nullptr, 10);
      // Axis numbers outside 1..999 are ignored; an axis that has no card counts as 0, which makes
      // the data size 0.
      if (index >= 1 && index < 1000) axes[index] = number;
    }
  }
  // No END card within the bytes given, an unknown BITPIX, or a missing NAXIS (still -1) all count
  // as not whole.
  if (end == 0 || (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) ||
      naxis < 0 || naxis >= 1000) {
    return false;
  }
  // NAXIS 0 means no data; otherwise the bytes per sample are multiplied by each axis, and any
  // overflow means not whole.
  uint64_t dataBytes = naxis == 0 ? 0 : uint64_t(bitpix < 0 ? -bitpix : bitpix) / 8;
  for (int64_t i = 1; i <= naxis; ++i) {
    if (axes[i] < 0 || __builtin_mul_overflow(dataBytes, uint64_t(axes[i]), &dataBytes)) return false;
  }
  // Example: END in the third card gives end = 240 and one 2880-byte header block; 100 x 100
  // 16-bit data is 20000 bytes, rounded up to 20160, so the file needs at least 23040 bytes.
  const uint64_t headerSize = (end + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
  const uint64_t dataSize = (dataBytes + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
  return fileSize >= headerSize && fileSize - headerSize >= dataSize;
}
