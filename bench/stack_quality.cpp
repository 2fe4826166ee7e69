// Quality of the stacks against the scene they were made from, on videos
// of the kind a batch multi-point stacker is judged on.
//
// A scene (the project's synthetic sun, or a real solar image given as a
// binary PGM) is made into 8-bit videos: each frame the scene blurred by a
// Gaussian of 0.5 to 1.5 pixels, moved by up to 5 pixels each way (not
// whole pixels), with noise; one video also bent by local seeing (a smooth
// random displacement field per frame, 1.5 pixels rms per axis at a 64-pixel
// scale, as tests/support/ser_writer.h makes it), the other not. Each video
// is stacked in each mode with "Features in ROI" (global) and "Multi-point",
// and the stack's rms error against the noise-free, unblurred scene is
// taken inside a margin, at the registration (below a pixel) that fits best.
//
//   stack_quality [--scene sun|FILE.pgm] [--frames N] [--size WxH] [--seed S]
//                 [--noise SIGMA] [--warp RMS] [--wavelength PX]
//                 [--modes "Best 10%,All frames"] [--region X,Y,W,H] [--keep]
//   stack_quality [--scene sun|FILE.pgm] [--size WxH] [--seed S] --score FILE
//
// Defaults: the synthetic sun, 200 frames of 1280x960, seed 1, noise 3 grey
// levels, both videos, "Best 10%" and "All frames", a 200x200 alignment
// region at the frame's centre (synthetic sun: on the disk near its limb).
//
// The real scene used for the figures in README.md: the SDO/AIA 193 image
// that Debian's python3-sunpy ships as test data, halved and cut to the
// frame plus 16 pixels each way:
//
//   convert DATA/2013_06_24__17_31_30_84__SDO_AIA_AIA_193.jp2 -resize 50%
//           -crop 1312x992+684+134 +repage -depth 8 /tmp/aia193.pgm   (one line)
//
// (DATA: /usr/lib/python3/dist-packages/sunpy/data/test)
//
// (convert from imagemagick; the package can also be unpacked with
// dpkg -x instead of installed.) A scene larger than the frame is cut
// around its centre; one smaller is taken with its edges repeated.
//
// --score takes a stack made elsewhere (another stacker's, of a video this
// program wrote with --keep) and gives its error the same way: the same
// scene (the same --scene, --size and --seed), the same margin, the best
// registration below a pixel. The file is a binary PGM (8 or 16 bits; 16-bit
// samples are scaled to 0..255 without rounding) or an 8-bit PNG, JPEG or
// BMP (of a 16-bit PNG only the high byte is read: convert it to a 16-bit
// PGM first). It may be smaller than the frame and shifted (a stacker that
// keeps only the part all frames share): the whole-pixel offset is searched
// within 24 pixels each way before the fine registration.
//
// The batch stacker PlanetarySystemStacker on these very videos (its batch
// pipeline with 0.9.6 parameters: its Python modules, copied with small
// patches and run outside this project; no drizzle; its 16-bit stack rounded to 8 bits and scored
// with --score). First its defaults (alignment boxes of 48 pixels, noise
// 7), then the best of a small sweep (boxes of 20 pixels, noise 5):
//                       Best 10%        All frames
//   sun, warp 1.5 px    2.554  2.318    2.532  2.322
//   sun, no warp        1.414  1.340    1.763  1.675
//   sun, warp 2.5 px    3.810  3.504    3.507  3.178
//   real, warp 1.5 px   2.607  2.448    2.579  2.424
//   real, no warp       1.400  1.426    1.770  1.776
//   real, warp 2.5 px   3.556  3.502    3.308  3.193
// The same on the videos of seeds 2 and 3 (--seed), defaults, then tuned:
//                       Best 10%        All frames
//   sun, warp 1.5 px    2.471  2.264    2.522  2.290     (seed 2)
//   sun, no warp        1.274  1.318    1.709  1.707
//   real, warp 1.5 px   2.627  2.465    2.600  2.446
//   real, no warp       1.290  1.331    1.761  1.768
//   sun, warp 1.5 px    2.422  2.212    2.516  2.266     (seed 3)
//   sun, no warp        1.325  1.333    1.707  1.686
//   real, warp 1.5 px   2.612  2.481    2.591  2.435
//   real, no warp       1.400  1.366    1.778  1.755
// It keeps whole-pixel shifts, global and local; its boxes follow the warp of
// a 64-pixel scale only in part (of a 256-pixel scale, far better). Earlier
// figures of 0.9.8 on other videos of the same kind of a real scene: warp
// 1.5 px Best 10% 1.49, All frames 1.47; no warp 0.83 and 0.99.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "../tests/support/ser_writer.h"
#include "core/common/image_files.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/stacking_job.h"

namespace {

using bench::Now;
using bench::Exists;
using bench::CubicWeights;

struct Options {
  std::string scene = "sun";
  int frames = 200;
  int width = 1280, height = 960;
  uint32_t seed = 1;
  double noise = 3, warp = 1.5, wavelength = 64;
  std::vector<std::string> modes = {"Best 10%", "All frames"};
  ImageRegion region = {};
  bool regionGiven = false;
  bool keep = false;
  std::string score;  // a stack file to score instead of stacking
};

// A grey plane of doubles.
struct Plane {
  int w = 0, h = 0;
  std::vector<double> v;
  double At(int x, int y) const { return v[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
};

bool ReadPgm(const std::string& path, Plane* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, top = 0;
  in >> magic;
  auto next = [&](int* v) {
    while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
    in >> *v;
  };
  next(&w);
  next(&h);
  next(&top);
  in.get();
  if (magic != "P5" || w <= 0 || h <= 0 || top <= 0 || top > 65535) return false;
  const int bytes = top > 255 ? 2 : 1;
  std::vector<unsigned char> data(size_t(w) * h * bytes);
  if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) return false;
  out->w = w;
  out->h = h;
  out->v.resize(size_t(w) * h);
  for (size_t k = 0; k < out->v.size(); ++k) {
    const int s = bytes == 2 ? data[2 * k] << 8 | data[2 * k + 1] : data[k];
    out->v[k] = 255.0 * s / top;
  }
  return true;
}

// The scene plane w x h (0..255) around the frame: the frame's pixel (x, y)
// is the plane's (x + margin, y + margin).
Plane MakeScene(const Options& o, int margin, bool* ok) {
  Plane s;
  s.w = o.width + 2 * margin;
  s.h = o.height + 2 * margin;
  s.v.resize(size_t(s.w) * s.h);
  *ok = true;
  if (o.scene == "sun") {
    const sertest::SyntheticSun sun(o.width, o.height, o.seed);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        s.v[size_t(y) * s.w + x] = 255.0 * sun.Brightness(double(x - margin), double(y - margin));
    return s;
  }
  Plane image;
  if (!ReadPgm(o.scene, &image)) {
    *ok = false;
    return s;
  }
  const int x0 = (image.w - s.w) / 2, y0 = (image.h - s.h) / 2;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) s.v[size_t(y) * s.w + x] = image.At(x + x0, y + y0);
  return s;
}

Plane GaussianBlur(const Plane& in, double sigma) {
  const int r = int(std::ceil(3 * sigma));
  std::vector<double> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& e : k) e /= sum;
  Plane rows = in, out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double v = 0;
      for (int i = -r; i <= r; ++i) v += k[size_t(i + r)] * in.At(x + i, y);
      rows.v[size_t(y) * in.w + x] = v;
    }
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double v = 0;
      for (int i = -r; i <= r; ++i) v += k[size_t(i + r)] * rows.At(x, y + i);
      out.v[size_t(y) * in.w + x] = v;
    }
  return out;
}

// Catmull-Rom between the plane's pixels, edges repeated.
double Sample(const Plane& p, double x, double y) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y));
  double wx[4], wy[4];
  CubicWeights(x - ix, wx);
  CubicWeights(y - iy, wy);
  double v = 0;
  for (int j = 0; j < 4; ++j) {
    double row = 0;
    for (int i = 0; i < 4; ++i) row += wx[i] * p.At(ix - 1 + i, iy - 1 + j);
    v += wy[j] * row;
  }
  return v;
}

double Gaussian(uint32_t seed, uint32_t frame, uint32_t k) {
  const double u1 = std::max(sertest::Uniform(seed, 7, frame, 2 * k), 1e-12);
  const double u2 = sertest::Uniform(seed, 7, frame, 2 * k + 1);
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * 3.14159265358979 * u2);
}

// Writes the video; warp 0: none.
bool WriteVideo(const Options& o, const Plane& scene, int margin, double warp, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  sertest::SerHeader header;
  header.width = o.width;
  header.height = o.height;
  header.depth = 8;
  header.frameCount = o.frames;
  std::vector<uint8_t> bytes = sertest::MakeHeader(header);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int w = o.width, h = o.height, step = 4;
  for (int f = 0; f < o.frames && ok; ++f) {
    const double sx = 10 * sertest::Uniform(o.seed, 5, uint32_t(f), 0) - 5;
    const double sy = 10 * sertest::Uniform(o.seed, 5, uint32_t(f), 1) - 5;
    const double blur = 0.5 + sertest::Uniform(o.seed, 5, uint32_t(f), 2);
    const Plane blurred = GaussianBlur(scene, blur);
    const sertest::TabledWarp seeing(
        warp > 0 ? sertest::SeeingWarp(o.seed, uint32_t(f), warp, o.wavelength) : sertest::SeeingWarp(), w, h, step);
    sertest::Frame frame(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double wx, wy;
        seeing.At(x, y, &wx, &wy);
        const double v = Sample(blurred, x + margin - sx - wx, y + margin - sy - wy) +
                         o.noise * Gaussian(o.seed, uint32_t(f), uint32_t(y * w + x));
        frame[size_t(y) * w + x] = uint16_t(std::clamp(std::lround(v), 0L, 255L));
      }
    bytes = sertest::EncodeFrame(frame, 8);
    ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  return std::fclose(file) == 0 && ok;
}

struct Stack {
  std::vector<uint8_t> grey;
  int stacked = 0;
  double seconds = 0;
  std::vector<std::string> notes;  // the run's lines worth showing
};

Stack RunStack(const std::string& path, const std::string& mode, const char* algorithm, const ImageRegion& region) {
  Preferences p;
  CopyText(p.WhichFrames, "All");
  CopyText(p.NumberOfFrames, mode.c_str());
  CopyText(p.AlignmentAlgorithm, algorithm);
  CopyText(p.QualityAlgorithm, "Maximum contrast");
  p.ContrastThreshold = 50;
  p.ClippedMarginWidth = 10;
  p.DebugLogLevel = 1;
  Stack s;
  SER_Reader reader;
  if (!reader.Open(path.c_str())) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reader.ErrorText().c_str());
    return s;
  }
  std::vector<uint8_t> rgb(reader.FrameSize());
  Reporter reporter;
  reporter.debugLevel = 1;
  reporter.log = [&](const std::string& line) {
    if (line.compare(0, 11, "Multi-point") == 0 || line.compare(0, 12, "Frame scores") == 0 ||
        line.compare(0, 12, "Local shifts") == 0 || line.compare(0, 11, "Frame choic") == 0)
      s.notes.push_back(line);
  };
  const double start = Now();
  s.stacked = RunStackingJob(reader, StackingInput{p, region, {}}, rgb.data(), reporter);
  s.seconds = Now() - start;
  s.grey.resize(rgb.size() / 3);
  for (size_t k = 0; k < s.grey.size(); ++k) s.grey[k] = rgb[3 * k];
  return s;
}

// The rms difference of the stack, moved by (dx, dy), from the truth inside
// the margin.
double RmsAt(const Plane& stack, const Plane& truth, int margin, double dx, double dy) {
  double sum = 0;
  size_t n = 0;
  const bool whole = dx == std::floor(dx) && dy == std::floor(dy);
  for (int y = margin; y < truth.h - margin; ++y)
    for (int x = margin; x < truth.w - margin; ++x) {
      const double s = whole ? stack.At(x + int(dx), y + int(dy)) : Sample(stack, x + dx, y + dy);
      const double d = s - truth.v[size_t(y) * truth.w + x];
      sum += d * d;
      ++n;
    }
  return std::sqrt(sum / double(n));
}

// The least rms over registrations: whole pixels within 7, then 0.2 and
// 0.05 pixel steps around the best.
double BestRms(const Plane& stack, const Plane& truth, int margin) {
  double best = 1e300, bx = 0, by = 0;
  for (int dy = -7; dy <= 7; ++dy)
    for (int dx = -7; dx <= 7; ++dx) {
      const double r = RmsAt(stack, truth, margin, dx, dy);
      if (r < best) best = r, bx = dx, by = dy;
    }
  for (double stepSize : {0.2, 0.05}) {
    const double cx = bx, cy = by;
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i) {
        if (i == 0 && j == 0) continue;
        const double r = RmsAt(stack, truth, margin, cx + i * stepSize, cy + j * stepSize);
        if (r < best) best = r, bx = cx + i * stepSize, by = cy + j * stepSize;
      }
  }
  return best;
}

// The rms difference of the truth from the stack read at (x + dx, y + dy),
// inside the margin, every step-th pixel each way, whole offsets only.
double RmsAtWhole(const Plane& stack, const Plane& truth, int margin, int dx, int dy, int step) {
  double sum = 0;
  size_t n = 0;
  for (int y = margin; y < truth.h - margin; y += step)
    for (int x = margin; x < truth.w - margin; x += step) {
      const double d = stack.At(x + dx, y + dy) - truth.v[size_t(y) * truth.w + x];
      sum += d * d;
      ++n;
    }
  return std::sqrt(sum / double(n));
}

// The least rms of a stack of any size over registrations: whole offsets
// within range on every 4th pixel, then, at every pixel, whole offsets
// within 2 of the best and 0.2 and 0.05 pixel steps around the best.
double BestRmsAnySize(const Plane& stack, const Plane& truth, int margin, int range, double* bestX,
                      double* bestY) {
  int cx = 0, cy = 0;
  double coarse = 1e300;
  for (int dy = -range; dy <= range; ++dy)
    for (int dx = -range; dx <= range; ++dx) {
      const double r = RmsAtWhole(stack, truth, margin, dx, dy, 4);
      if (r < coarse) coarse = r, cx = dx, cy = dy;
    }
  double best = 1e300, bx = cx, by = cy;
  for (int dy = cy - 2; dy <= cy + 2; ++dy)
    for (int dx = cx - 2; dx <= cx + 2; ++dx) {
      const double r = RmsAtWhole(stack, truth, margin, dx, dy, 1);
      if (r < best) best = r, bx = dx, by = dy;
    }
  for (double stepSize : {0.2, 0.05}) {
    const double ox = bx, oy = by;
    for (int j = -2; j <= 2; ++j)
      for (int i = -2; i <= 2; ++i) {
        if (i == 0 && j == 0) continue;
        const double r = RmsAt(stack, truth, margin, ox + i * stepSize, oy + j * stepSize);
        if (r < best) best = r, bx = ox + i * stepSize, by = oy + j * stepSize;
      }
  }
  *bestX = bx;
  *bestY = by;
  return best;
}

// Reads a stack to score: a binary PGM, or a picture (its first channel).
bool ReadStack(const std::string& path, Plane* out, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot open";
    return false;
  }
  char magic[2] = {};
  const bool pgm = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] == '5';
  std::fclose(file);
  if (pgm) {
    if (ReadPgm(path, out)) return true;
    error = "not a readable binary PGM";
    return false;
  }
  RgbImage image;
  if (!ReadImageFile(path, image, error)) return false;
  out->w = image.width;
  out->h = image.height;
  out->v.resize(size_t(image.width) * image.height);
  for (size_t k = 0; k < out->v.size(); ++k) out->v[k] = image.rgb[3 * k];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    const char* v = i + 1 < argc ? argv[++i] : nullptr;
    if (!v) {
      std::fprintf(stderr, "%s needs a value\n", arg.c_str());
      return 2;
    }
    if (arg == "--score") {
      o.score = v;
    } else if (arg == "--scene") {
      o.scene = v;
    } else if (arg == "--frames") {
      o.frames = std::atoi(v);
    } else if (arg == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return 2;
    } else if (arg == "--seed") {
      o.seed = uint32_t(std::strtoul(v, nullptr, 10));
    } else if (arg == "--noise") {
      o.noise = std::atof(v);
    } else if (arg == "--warp") {
      o.warp = std::atof(v);
    } else if (arg == "--wavelength") {
      o.wavelength = std::atof(v);
    } else if (arg == "--modes") {
      o.modes.clear();
      std::string list = v;
      for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        o.modes.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (arg == "--region") {
      if (std::sscanf(v, "%d,%d,%d,%d", &o.region.x, &o.region.y, &o.region.width, &o.region.height) != 4) return 2;
      o.regionGiven = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (o.frames <= 0 || o.width < 128 || o.height < 128) return 2;
  const int margin = 16;
  bool ok = false;
  const Plane scene = MakeScene(o, margin, &ok);
  if (!ok) {
    std::fprintf(stderr, "%s: not a binary PGM\n", o.scene.c_str());
    return 1;
  }
  Plane truth;  // the frame's part of the scene
  truth.w = o.width;
  truth.h = o.height;
  truth.v.resize(size_t(o.width) * o.height);
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) truth.v[size_t(y) * o.width + x] = scene.At(x + margin, y + margin);
  if (!o.regionGiven) {  // as drawn, without the clipped margin of 10
    int cx = o.width / 2, cy = o.height / 2;
    if (o.scene == "sun") {
      const sertest::SyntheticSun sun(o.width, o.height, o.seed);
      cx = int(sun.CentreX() + 0.55 * sun.Radius());
      cy = int(sun.CentreY());
    }
    o.region.x = cx - 100 - 10;
    o.region.y = cy - 100 - 10;
    o.region.width = o.region.height = 200;
  }
  if (!o.score.empty()) {
    Plane stack;
    std::string error;
    if (!ReadStack(o.score, &stack, error)) {
      std::fprintf(stderr, "%s: %s\n", o.score.c_str(), error.c_str());
      return 1;
    }
    double dx = 0, dy = 0;
    const double rms = BestRmsAnySize(stack, truth, 24, 24, &dx, &dy);
    std::printf("%s (%dx%d): rms %.3f at stack = scene moved by (%.2f, %.2f); scene %s, %dx%d, seed %u\n",
                o.score.c_str(), stack.w, stack.h, rms, dx, dy, o.scene.c_str(), o.width, o.height, o.seed);
    return 0;
  }
  const std::string name =
      o.scene == "sun" ? std::string("sun") : std::to_string(std::hash<std::string>()(o.scene) % 100000);
  std::printf("scene %s, %d frames of %dx%d, noise %.1f, warp %.2f pixels rms at %.0f pixels, seed %u, region %d,%d,%d,%d\n",
              o.scene.c_str(), o.frames, o.width, o.height, o.noise, o.warp, o.wavelength, o.seed, o.region.x,
              o.region.y, o.region.width, o.region.height);
  std::printf("%-10s %-12s %8s %8s %7s %8s %8s\n", "video", "mode", "global", "multi", "ratio", "global s",
              "multi s");
  int failures = 0;
  for (double warp : {o.warp, 0.0}) {
    // Every option that changes the video is in its name, so --keep never reuses another's.
    const std::string path = Format("/tmp/quorvane_sq_%s_%dx%d_%d_%u_n%.1f_w%.2f_l%.0f.ser", name.c_str(), o.width,
                                    o.height, o.frames, o.seed, o.noise, warp, warp > 0 ? o.wavelength : 0.0);
    if (!(o.keep && Exists(path)) && !WriteVideo(o, scene, margin, warp, path)) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return 1;
    }
    for (const std::string& mode : o.modes) {
      const Stack global = RunStack(path, mode, "Features in ROI", o.region);
      const Stack multi = RunStack(path, mode, "Multi-point", o.region);
      if (global.stacked <= 0 || multi.stacked <= 0) {
        ++failures;
        continue;
      }
      auto plane = [&](const Stack& s) {
        Plane p;
        p.w = o.width;
        p.h = o.height;
        p.v.assign(s.grey.begin(), s.grey.end());
        return p;
      };
      const double g = BestRms(plane(global), truth, 24), m = BestRms(plane(multi), truth, 24);
      std::printf("%-10s %-12s %8.3f %8.3f %7.3f %8.1f %8.1f\n", warp > 0 ? "warp" : "no warp", mode.c_str(), g, m,
                  m / g, global.seconds, multi.seconds);
      for (const std::string& line : multi.notes) std::printf("    %s\n", line.c_str());
      std::fflush(stdout);
    }
    if (!o.keep) std::remove(path.c_str());
  }
  std::printf("rms error against the noise-free, unblurred scene, grey levels, inside 24 pixels of the edges\n");
  return failures ? 1 : 0;
}
