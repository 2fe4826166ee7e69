/*
 * Holds straightforward per-pixel loops for every enhancement step, used by the tests to get the
 * expected bytes. It also holds generators for random and prominence test images, and a PPM writer
 * for inspecting results. Images are row-major with 3 interleaved bytes per pixel. Process runs
 * the steps in a fixed order: sharpen from the raw image, optional median, then contrast and gamma
 * outside the disk, then colour over the whole frame. Float results are turned into bytes by
 * making NaN 0, clamping to 0–255 and truncating toward zero.
 */
#include "core/enhance/enhance_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "core/enhance/tone.h"
#include "core/common/cpu_features.h"

namespace reference {

namespace {

// The row product is done in size_t so large images do not overflow int.
uint8_t& At(Image& image, int width, int x, int y, int c) {
  return image[3 * (static_cast<size_t>(y) * width + x) + c];
}

uint8_t At(const Image& image, int width, int x, int y, int c) {
  return image[3 * (static_cast<size_t>(y) * width + x) + c];
}

}  // namespace

// True only strictly inside: with r 5 and an offset of (3, 4), 25 > 25 is false. The squares are
// computed in long long and then compared as floats, so very large distances round before the
// comparison. With r ≤ 0 no pixel is inside.
bool InsideDisk(int x, int y, int cx, int cy, int r) {
  long long dx = static_cast<long long>(x) - cx, dy = static_cast<long long>(y) - cy;
  return static_cast<float>(static_cast<long long>(r) * r) > static_cast<float>(dx * dx + dy * dy);
}

// Computes a correlation: cell [j + r][i + r] weighs source pixel (x + i, y + j), so cell (0, 0)
// weighs the pixel up and to the left. Only pixels at least r from every edge are written; the
// destination border keeps its old bytes. n must be 3 or 5 to fit the 5 × 5 kernel. A divisor of 0
// gives ±inf, which clamps to 255 or 0.
void Sharpen(const Image& source, Image& destination, int width, int height,
             const SharpenPreset& preset, float strength, int n) {
  const int r = (n - 1) / 2;
  float kernel[5][5] = {};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) kernel[y][x] = strength * preset.values[y][x];
  const float divisor = preset.divisor;
  for (int y = r; y <= height - 1 - r; ++y)
    for (int x = r; x <= width - 1 - r; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) sum += kernel[j + r][i + r] * At(source, width, x + i, y + j, c);
        float v = sum / divisor;
        // NaN arises from 0 / 0, for example a zero sum with divisor 0.
        if (v != v) v = 0;  // 0 / 0
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        At(destination, width, x, y, c) = static_cast<uint8_t>(static_cast<int>(v));
      }
}

// Medians are read from the unchanged image and written into the scratch copy, so no result feeds
// a neighbour's median. Border pixels keep their values because the scratch starts as a full copy.
void Median3x3(Image& image, int width, int height, Image& scratch) {
  scratch = image;
  for (int y = 1; y <= height - 2; ++y)
    for (int x = 1; x <= width - 2; ++x)
      for (int c = 0; c < 3; ++c) {
        uint8_t values[9];
        int n = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) values[n++] = At(image, width, x + i, y + j, c);
        std::sort(values, values + 9);
        // After sorting nine values, index 4 is the median.
        At(scratch, width, x, y, c) = values[4];
      }
  image = scratch;
}

// The early return happens only when there is no disk and the level is positive. With r ≤ 0 and
// level ≤ 0, the whole frame is processed, because InsideDisk is false everywhere.
void Contrast(Image& image, int width, int height, int cx, int cy, int r, float level) {
  if (r <= 0 && level > 0) return;
  float s = 16 * level;
  // Level 2 gives s = 32 and factor 287 × 259 / (227 × 255) ≈ 1.284, so byte 200 becomes 72 ×
  // 1.284 + 128 ≈ 220.5, truncated to 220. Level 0 gives factor 1.
  float factor = (s + 255) * 259 / ((259 - s) * 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (InsideDisk(x, y, cx, cy, r)) continue;
      for (int c = 0; c < 3; ++c) {
        float v = (At(image, width, x, y, c) - 128) * factor + 128;
        if (v != v) v = 0;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        At(image, width, x, y, c) = static_cast<uint8_t>(static_cast<int>(v));
      }
    }
}

// Pixels inside the disk are untouched. Gamma 0 or NaN skips every pixel through the !(gamma > 0)
// test.
void Gamma(Image& image, int width, int height, int cx, int cy, int r, float gamma) {
  if (r <= 0 || gamma < 0) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (InsideDisk(x, y, cx, cy, r) || !(gamma > 0)) continue;
      // Only the red channel is read, and its result is written to all three channels, so the
      // output is grey.
      uint8_t g = ToneCurve(At(image, width, x, y, 0) / 255.0, gamma);
      for (int c = 0; c < 3; ++c) At(image, width, x, y, c) = g;
    }
}

void Colour(Image& image, int width, int height, float red, float green, float blue) {
  // All three factors must be zero to skip. Otherwise every channel of every pixel, disk included,
  // goes through ToneCurve with its own factor, even a zero one.
  if (red == 0 && green == 0 && blue == 0) return;
  const float k[3] = {red, green, blue};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        At(image, width, x, y, c) = ToneCurve(At(image, width, x, y, c) / 255.0, k[c]);
}

void Compose(const Image& proms, const Image& surface, Image& composite, int width, int height,
             const DiskCircle& promsDisk, const DiskCircle& surfaceDisk) {
  // Starts as the prominence image. Surface pixels within the prominence radius of the surface
  // centre are then shifted by the difference between the centres, so they land on the prominence
  // disk. Targets outside the frame are dropped.
  composite = proms;
  int dx = promsDisk.x - surfaceDisk.x, dy = promsDisk.y - surfaceDisk.y;
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      if (InsideDisk(x, y, surfaceDisk.x, surfaceDisk.y, promsDisk.radius) && x + dx >= 0 &&
          x + dx < width && y + dy >= 0 && y + dy < height)
        for (int c = 0; c < 3; ++c)
          composite[3 * ((y + dy) * static_cast<size_t>(width) + (x + dx)) + c] =
              At(surface, width, x, y, c);
}

void Process(const Image& raw, Image& processed, int width, int height,
             const LayerSettings& settings, const SharpenPreset* sharpen, bool median) {
  // Starting from a copy keeps raw bytes wherever sharpening is skipped or cannot reach, such as
  // the border.
  processed = raw;
  if (sharpen && (sharpen->dimension == 3 || sharpen->dimension == 5) &&
      width >= sharpen->dimension && height >= sharpen->dimension)
    Sharpen(raw, processed, width, height, *sharpen, settings.sharpenStrength, sharpen->dimension);
  if (median) {
    Image scratch;
    Median3x3(processed, width, height, scratch);
  }
  const DiskCircle& d = settings.disk;
  Contrast(processed, width, height, d.x, d.y, d.radius, settings.contrast);
  Gamma(processed, width, height, d.x, d.y, d.radius, settings.gamma);
  Colour(processed, width, height, settings.red, settings.green, settings.blue);
}

}  // namespace reference

// Output is the same for a given seed. maxValue is inclusive, so 2 gives bytes 0–2 with many ties.
std::vector<uint8_t> RandomImage(int width, int height, unsigned seed, int maxValue) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, maxValue);
  std::vector<uint8_t> image(3 * static_cast<size_t>(width) * height);
  for (uint8_t& b : image) b = static_cast<uint8_t>(value(random));
  return image;
}

// Noise is drawn once per pixel in row order, so a seed fixes the image.
std::vector<uint8_t> ProminenceImage(int width, int height, int cx, int cy, int radius,
                                     unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  // Prominences: bright knots just above the limb at these angles.
  const double angles[] = {0.3, 1.2, 2.0, 2.9, 4.1, 5.3};
  std::vector<uint8_t> image(3 * static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      double value;
      if (d < radius) {
        double mu = std::sqrt(1.0 - (d / radius) * (d / radius));
        // Limb darkening: mu falls from 1 at the centre to 0 at the limb, so the value falls from
        // 255 to about 191, with ±6 noise.
        value = 255.0 * (1.0 - 0.25 * (1.0 - mu)) + 6.0 * noise(random);
      } else {
        value = 6.0 + 4.0 * noise(random);
        // Shifted into 0 to 2π so it can be compared with the knot angles.
        double angle = std::atan2(dy, dx) + 3.14159265358979;
        for (double a : angles) {
          // remainder wraps the angle difference into −π to π; times the radius, it becomes an arc
          // distance in pixels. The Gaussian has σ = 6 pixels, and each knot fades exponentially
          // with height over 6 to 26 pixels.
          double along = std::remainder(angle - a, 2 * 3.14159265358979) * radius;
          double height_ = d - radius;
          double reach = 16.0 + 10.0 * std::sin(3 * a);
          value += 110.0 * std::exp(-(along * along) / (2 * 36.0)) * std::exp(-height_ / reach);
        }
      }
      uint8_t byte = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
      for (int c = 0; c < 3; ++c) image[3 * (static_cast<size_t>(y) * width + x) + c] = byte;
    }
  return image;
}

// Returns false if the open fails, the write is short or the close fails. Once open, the file is
// always closed.
bool WritePpm(const char* path, const std::vector<uint8_t>& image, int width, int height) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  return std::fclose(file) == 0 && ok;
}
