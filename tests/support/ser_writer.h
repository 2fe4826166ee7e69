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

// A frame as sample values (0..255 for depth 8, 0..65535 for depth 16), rows
// top to bottom.
using Frame = std::vector<uint16_t>;

// Samples as stored: 1 byte each, or 2 bytes low byte first.
inline std::vector<uint8_t> EncodeFrame(const Frame& frame, int depth) {
  std::vector<uint8_t> bytes;
  bytes.reserve(frame.size() * (depth == 16 ? 2 : 1));
  for (uint16_t v : frame) {
    if (depth == 16) {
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

  double Brightness(int x, int y) const {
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

  // The scene moved by (dx, dy) (content at (x, y) of the scene appears at
  // (x + dx, y + dy)), blurred by a box of the given radius, as samples of
  // the depth (8 or 16).
  Frame Render(int dx, int dy, int blur, int depth) const {
    std::vector<double> plane(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) plane[size_t(y) * width_ + x] = Brightness(x - dx, y - dy);
    if (blur > 0) plane = BoxBlur(plane, blur);
    double top = depth == 16 ? 65535.0 : 255.0;
    Frame frame(plane.size());
    for (size_t k = 0; k < plane.size(); ++k) frame[k] = uint16_t(std::lround(plane[k] * top));
    return frame;
  }

 private:
  static uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
  }
  // Smooth value noise in [0, 1] with the given cell size.
  double Noise(int x, int y, int cell) const {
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
  std::vector<double> BoxBlur(const std::vector<double>& in, int radius) const {
    std::vector<double> out(in.size());
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        double sum = 0;
        int n = 0;
        for (int j = -radius; j <= radius; ++j)
          for (int i = -radius; i <= radius; ++i) {
            int xx = std::clamp(x + i, 0, width_ - 1), yy = std::clamp(y + j, 0, height_ - 1);
            sum += in[size_t(yy) * width_ + xx];
            ++n;
          }
        out[size_t(y) * width_ + x] = sum / n;
      }
    return out;
  }

  int width_, height_;
  uint32_t seed_;
  double cx_, cy_, radius_;
};

}  // namespace sertest
