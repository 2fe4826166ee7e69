#pragma once
// Writing SER videos for tests: a header builder (also for malformed
// headers), a synthetic solar scene (a textured disk with limb darkening,
// spots and prominences) rendered with known shifts and blur, and a file
// writer that can cut the data short. Header-only, no test framework.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sertest {

struct SerHeader {
  std::string fileId = "LUCAM-RECORDER";  // written over exactly 14 bytes
  int32_t luId = 0;
  int32_t colorId = 0;  // 0 monochrome, 8..19 Bayer, 100/101 RGB/BGR
  int32_t littleEndian = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 8;
  int32_t frameCount = 0;
};

inline void PutInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  uint32_t v;
  std::memcpy(&v, &value, 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(v >> (8 * i));
}

// The 178 header bytes.
inline std::vector<uint8_t> MakeHeader(const SerHeader& h) {
  std::vector<uint8_t> bytes(178, 0);
  std::memcpy(bytes.data(), h.fileId.data(), std::min<size_t>(14, h.fileId.size()));
  PutInt32(bytes, 14, h.luId);
  PutInt32(bytes, 18, h.colorId);
  PutInt32(bytes, 22, h.littleEndian);
  PutInt32(bytes, 26, h.width);
  PutInt32(bytes, 30, h.height);
  PutInt32(bytes, 34, h.depth);
  PutInt32(bytes, 38, h.frameCount);
  std::memcpy(bytes.data() + 42, "test observer", 13);
  return bytes;
}

// A frame as sample values (0..255 for depth 8, up to 2^depth - 1 for
// deeper ones), rows top to bottom; an RGB or BGR frame has three samples a
// pixel.
using Frame = std::vector<uint16_t>;

// Samples as stored: 1 byte each up to depth 8, else 2 bytes low byte first.
inline std::vector<uint8_t> EncodeFrame(const Frame& frame, int depth) {
  std::vector<uint8_t> bytes;
  bytes.reserve(frame.size() * (depth > 8 ? 2 : 1));
  for (uint16_t v : frame) {
    if (depth > 8) {
      bytes.push_back(uint8_t(v & 0xFF));
      bytes.push_back(uint8_t(v >> 8));
    } else {
      bytes.push_back(uint8_t(v));
    }
  }
  return bytes;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Writes header and frames; keepBytes, when given, cuts the file to that
// many bytes. The header's frameCount is written as given.
inline bool WriteSer(const std::string& path, const SerHeader& header, const std::vector<Frame>& frames,
                     long long keepBytes = -1) {
  std::vector<uint8_t> bytes = MakeHeader(header);
  for (const Frame& f : frames) {
    std::vector<uint8_t> data = EncodeFrame(f, header.depth);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  if (keepBytes >= 0 && size_t(keepBytes) < bytes.size()) bytes.resize(size_t(keepBytes));
  return WriteBytes(path, bytes);
}

// A file in /tmp, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_("/tmp/quorvane_test_" + std::to_string(getpid()) + "_" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A synthetic sun: brightness in [0, 1] at any integer position, so that a
// frame shifted by (dx, dy) is exactly the scene moved by whole pixels.
class SyntheticSun {
 public:
  SyntheticSun(int width, int height, uint32_t seed = 1)
      : width_(width), height_(height), seed_(seed),
        cx_(width * 0.5), cy_(height * 0.5), radius_(std::min(width, height) * 0.36) {}

  // At whole pixels, and anywhere between them (the scene is continuous:
  // its value noise is interpolated, so a sub-pixel shift moves it smoothly).
  double Brightness(int x, int y) const { return BrightnessAt(x, y); }
  double Brightness(double x, double y) const { return BrightnessAt(x, y); }

  // The disk's centre and radius, in scene pixels.
  double CentreX() const { return cx_; }
  double CentreY() const { return cy_; }
  double Radius() const { return radius_; }

  // The scene moved by (dx, dy) (content at (x, y) of the scene appears at
  // (x + dx, y + dy)), blurred by a box of the given radius, as samples of
  // the depth (8 or 16).
  Frame Render(int dx, int dy, int blur, int depth) const {
    std::vector<double> plane(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) plane[size_t(y) * width_ + x] = Brightness(x - dx, y - dy);
    if (blur > 0) plane = BoxBlur(plane, width_, height_, blur);
    double top = depth == 16 ? 65535.0 : 255.0;
    Frame frame(plane.size());
    for (size_t k = 0; k < plane.size(); ++k) frame[k] = uint16_t(std::lround(plane[k] * top));
    return frame;
  }

  // A box blur of the given radius, the plane's edge pixels repeated.
  static std::vector<double> BoxBlur(const std::vector<double>& in, int width, int height, int radius) {
    std::vector<double> out(in.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double sum = 0;
        int n = 0;
        for (int j = -radius; j <= radius; ++j)
          for (int i = -radius; i <= radius; ++i) {
            int xx = std::clamp(x + i, 0, width - 1), yy = std::clamp(y + j, 0, height - 1);
            sum += in[size_t(yy) * width + xx];
            ++n;
          }
        out[size_t(y) * width + x] = sum / n;
      }
    return out;
  }

 private:
  template <typename T>
  double BrightnessAt(T x, T y) const {
    double fx = x - cx_, fy = y - cy_;
    double r = std::sqrt(fx * fx + fy * fy) / radius_;
    if (r <= 1.0) {
      double limb = 0.45 + 0.55 * std::sqrt(std::max(0.0, 1.0 - r * r));  // limb darkening
      double granules = 0.75 + 0.25 * Noise(x, y, 6) + 0.1 * Noise(x, y, 17);
      double spot = Spot(fx, fy);
      return std::clamp(limb * granules * spot * 0.9, 0.0, 1.0);
    }
    // Prominences: bright loops just outside the limb, on a faint sky.
    double height = (r - 1.0) * radius_;
    double angle = std::atan2(fy, fx);
    double arches = std::max(0.0, std::sin(angle * 7.0 + 0.3 * seed_));
    double prominence = arches * std::exp(-height / (radius_ * 0.08)) * (0.6 + 0.4 * Noise(x, y, 5));
    return std::clamp(0.03 + 0.5 * prominence, 0.0, 1.0);
  }

  static uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
  }
  // Smooth value noise in [0, 1] with the given cell size.
  template <typename T>
  double Noise(T x, T y, int cell) const {
    int gx = int(std::floor(double(x) / cell)), gy = int(std::floor(double(y) / cell));
    double tx = double(x) / cell - gx, ty = double(y) / cell - gy;
    auto corner = [&](int i, int j) { return (Hash(gx + i, gy + j, seed_ + uint32_t(cell)) & 0xFFFF) / 65535.0; };
    double top = corner(0, 0) * (1 - tx) + corner(1, 0) * tx;
    double bottom = corner(0, 1) * (1 - tx) + corner(1, 1) * tx;
    return top * (1 - ty) + bottom * ty;
  }
  double Spot(double fx, double fy) const {
    double sx = fx - radius_ * 0.3, sy = fy + radius_ * 0.2;
    double d = std::sqrt(sx * sx + sy * sy) / (radius_ * 0.08);
    return d < 1.0 ? 0.3 + 0.5 * d : 1.0;
  }
  int width_, height_;
  uint32_t seed_;
  double cx_, cy_, radius_;
};

// ---- seeing: videos whose frames move, blur and are distorted locally ----

// Draw k of a random stream: a value in [0, 1) from the seed, the stream, the
// frame and k alone, so that any frame can be made on its own.
inline double Uniform(uint32_t seed, uint32_t stream, uint32_t frame, uint32_t k) {
  uint64_t z = (uint64_t(seed) << 32 | stream) * 0x9E3779B97F4A7C15ull ^ (uint64_t(frame) << 32 | k);
  for (int round = 0; round < 2; ++round) {  // splitmix64's finaliser, twice
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
  }
  return double(z >> 11) * (1.0 / 9007199254740992.0);
}

// A smooth random displacement field, as local seeing bends a frame: per
// axis a sum of plane waves of about the given wavelength, in random
// directions and with random phases, scaled to the given rms in pixels.
class SeeingWarp {
 public:
  static constexpr int kWaves = 6;  // per axis

  SeeingWarp() = default;  // no displacement
  SeeingWarp(uint32_t seed, uint32_t frame, double rms, double wavelength) {
    const double amplitude = rms * std::sqrt(2.0 / kWaves), pi = 3.14159265358979323846;
    uint32_t k = 0;
    for (int axis = 0; axis < 2; ++axis)
      for (int i = 0; i < kWaves; ++i) {
        double angle = 2 * pi * Uniform(seed, 2, frame, k++);
        double length = wavelength * (0.8 + 0.45 * Uniform(seed, 2, frame, k++));
        Wave& w = waves_[axis][i];
        w.kx = 2 * pi * std::cos(angle) / length;
        w.ky = 2 * pi * std::sin(angle) / length;
        w.phase = 2 * pi * Uniform(seed, 2, frame, k++);
        w.amplitude = rms > 0 ? amplitude : 0;
      }
  }

  // The displacement at (x, y).
  void At(double x, double y, double* dx, double* dy) const {
    double d[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis)
      for (const Wave& w : waves_[axis])
        if (w.amplitude != 0) d[axis] += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase);
    *dx = d[0];
    *dy = d[1];
  }

 private:
  struct Wave {
    double kx = 0, ky = 0, phase = 0, amplitude = 0;
  };
  Wave waves_[2][kWaves];
};

// A SeeingWarp tabled every `step` pixels over a width x height frame (a
// step past it too), linear between the entries: far cheaper than the waves
// at every pixel, for writing whole videos.
class TabledWarp {
 public:
  TabledWarp(const SeeingWarp& warp, int width, int height, int step)
      : step_(step), columns_(width / step + 2), x_(size_t(columns_) * size_t(height / step + 2)), y_(x_.size()) {
    for (size_t k = 0; k < x_.size(); ++k) {
      const int i = int(k % size_t(columns_)), j = int(k / size_t(columns_));
      warp.At(i * step, j * step, &x_[k], &y_[k]);
    }
  }

  void At(int x, int y, double* dx, double* dy) const {
    const int i = x / step_, j = y / step_;
    const double tx = double(x % step_) / step_, ty = double(y % step_) / step_;
    auto lerp = [&](const std::vector<double>& g) {
      const double* r0 = &g[size_t(j) * size_t(columns_) + size_t(i)];
      const double* r1 = r0 + columns_;
      return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
    };
    *dx = lerp(x_);
    *dy = lerp(y_);
  }

 private:
  int step_, columns_;
  std::vector<double> x_, y_;
};

struct SeeingOptions {
  int width = 0, height = 0, depth = 8;
  uint32_t seed = 1;            // the scene, and each frame's shift, blur and noise
  int jitter = 4;               // largest whole-pixel shift of a frame, each way
  int noise = 4;                // noise from -noise to noise - 1, in 8-bit levels
  double warpRms = 0;           // local seeing, pixels rms per axis; 0: none
  double warpWavelength = 64;   // pixels
};

// A video of a SyntheticSun under seeing. Each frame is the scene shifted by
// whole pixels, sometimes blurred, with noise: all drawn from the seed's
// stream. The local warp comes from a stream of its own, so that the same
// seed with and without a warp gives the same frames but for the warp.
// A pixel shows the scene integrated over its area, as a sensor's pixel
// does (so that the limb's sharp edge moves smoothly with a sub-pixel
// shift): the scene is tabled at a quarter pixel, averaged over a pixel's
// width each way, and sampled linearly between the table's entries.
class SeeingVideo {
 public:
  static constexpr int kOversample = 4;
  static constexpr int kWarpStep = 4;  // pixels between exact samples of the warp

  explicit SeeingVideo(const SeeingOptions& options)
      : o_(options), sun_(options.width, options.height, options.seed),
        margin_(options.jitter + 2 + int(std::ceil(5 * options.warpRms))) {
    tableWidth_ = (o_.width + 2 * margin_) * kOversample + 1;
    tableHeight_ = (o_.height + 2 * margin_) * kOversample + 1;
    // the scene's mean over one pixel, [-1/2, 1/2] each way (trapezoids)
    const int half = kOversample / 2;
    auto mean = [&](const float* in, size_t step, int limit, int k) {
      double sum = 0;
      for (int d = -half; d <= half; ++d)
        sum += (d == -half || d == half ? 0.5 : 1.0) * in[size_t(std::clamp(k + d, 0, limit - 1)) * step];
      return float(sum / kOversample);
    };
    std::vector<float> rows(size_t(tableWidth_) * tableHeight_), points(static_cast<size_t>(tableWidth_));
    for (int y = 0; y < tableHeight_; ++y) {
      for (int x = 0; x < tableWidth_; ++x)
        points[size_t(x)] = float(sun_.Brightness(double(x) / kOversample - margin_, double(y) / kOversample - margin_));
      for (int x = 0; x < tableWidth_; ++x) rows[size_t(y) * tableWidth_ + x] = mean(points.data(), 1, tableWidth_, x);
    }
    table_.resize(rows.size());
    for (int y = 0; y < tableHeight_; ++y)
      for (int x = 0; x < tableWidth_; ++x)
        table_[size_t(y) * tableWidth_ + x] = mean(&rows[size_t(x)], size_t(tableWidth_), tableHeight_, y);
  }

  const SyntheticSun& Sun() const { return sun_; }
  const SeeingOptions& Options() const { return o_; }
  // What a pixel at (x, y) of a frame without shift, warp, blur or noise
  // shows, in [0, 1].
  double Pixel(double x, double y) const { return Scene(x, y); }

  struct Motion {
    int dx, dy, blur;
  };
  // The frame's whole-pixel shift (content at (x, y) of the scene appears at
  // (x + dx, y + dy)) and its box blur radius (0, 1 or 2).
  Motion MotionOf(int frame) const {
    Motion m;
    const int span = 2 * o_.jitter + 1;
    m.dx = int(Uniform(o_.seed, 1, uint32_t(frame), 0) * span) - o_.jitter;
    m.dy = int(Uniform(o_.seed, 1, uint32_t(frame), 1) * span) - o_.jitter;
    double b = Uniform(o_.seed, 1, uint32_t(frame), 2);
    m.blur = b < 0.3 ? 0 : b < 0.8 ? 1 : 2;
    return m;
  }
  SeeingWarp WarpOf(int frame) const {
    return o_.warpRms > 0 ? SeeingWarp(o_.seed, uint32_t(frame), o_.warpRms, o_.warpWavelength) : SeeingWarp();
  }

  // Frame `frame`: pixel (x, y) shows the scene at (x - dx - wx, y - dy - wy),
  // (wx, wy) the warp at (x, y).
  Frame Render(int frame) const {
    const int w = o_.width, h = o_.height;
    const Motion m = MotionOf(frame);
    const SeeingWarp warp = WarpOf(frame);
    // the warp at every kWarpStep pixels, linear between
    const TabledWarp tabled(warp, o_.warpRms > 0 ? w : 0, o_.warpRms > 0 ? h : 0, kWarpStep);
    std::vector<double> plane(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double wx = 0, wy = 0;
        if (o_.warpRms > 0) {
          tabled.At(x, y, &wx, &wy);
        }
        plane[size_t(y) * w + x] = Scene(x - m.dx - wx, y - m.dy - wy);
      }
    if (m.blur > 0) plane = SyntheticSun::BoxBlur(plane, w, h, m.blur);
    const double top = o_.depth == 16 ? 65535.0 : 255.0;
    const int unit = o_.depth == 16 ? 256 : 1;
    Frame out(plane.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t hash = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(frame) * 83492791u ^ o_.seed * 2654435761u;
        hash = (hash ^ (hash >> 15)) * 2246822519u;
        const int noise = o_.noise > 0 ? int((hash >> 8) % uint32_t(2 * o_.noise)) - o_.noise : 0;
        const long v = std::lround(plane[size_t(y) * w + x] * top) + long(noise) * unit;
        out[size_t(y) * w + x] = uint16_t(std::clamp(v, 0L, long(top)));
      }
    return out;
  }

  // Writes the header and frames [0, frames).
  bool Write(const std::string& path, int frames) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    SerHeader header;
    header.width = o_.width;
    header.height = o_.height;
    header.depth = o_.depth;
    header.frameCount = frames;
    std::vector<uint8_t> bytes = MakeHeader(header);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    for (int f = 0; f < frames && ok; ++f) {
      bytes = EncodeFrame(Render(f), o_.depth);
      ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    return std::fclose(file) == 0 && ok;
  }

 private:
  // The scene at (x, y), linear between the table's samples.
  double Scene(double x, double y) const {
    const double u = std::clamp((x + margin_) * kOversample, 0.0, double(tableWidth_ - 1));
    const double v = std::clamp((y + margin_) * kOversample, 0.0, double(tableHeight_ - 1));
    const int i = std::min(int(u), tableWidth_ - 2), j = std::min(int(v), tableHeight_ - 2);
    const double tx = u - i, ty = v - j;
    const float* r0 = &table_[size_t(j) * tableWidth_ + i];
    const float* r1 = r0 + tableWidth_;
    return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
  }

  SeeingOptions o_;
  SyntheticSun sun_;
  int margin_;
  int tableWidth_ = 0, tableHeight_ = 0;
  std::vector<float> table_;
};

}  // namespace sertest
