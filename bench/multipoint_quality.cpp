// Quality of multi-point alignment against whole-frame alignment.
//
// For each seed it writes two synthetic videos of the sun into /tmp with
// the same frames (whole-pixel jitter, blur, noise), one of them also bent
// by local seeing (a smooth random displacement field per frame, see
// tests/support/ser_writer.h), and stacks them:
//
//   ideal   the video without the warp, "Features in ROI"
//   global  the warped video, "Features in ROI"
//   multi   the warped video, "Multi-point"
//   multi0  the video without the warp, "Multi-point"
//
// The error of a stack is its rms difference from another image over the
// disk (inside 97% of its radius), at the whole-pixel shift between the two
// that fits best (the two runs may pick different best frames, whose
// jitter differs): global and multi against the ideal; for the video
// without warp, the ideal and multi0 against the noise-free, unblurred
// scene (the ideal then has no error of its own to compare with).
//
//   multipoint_quality [--frames N] [--seeds 1,2,3] [--warp RMS] [--wavelength PX]
//                      [--mode TEXT] [--size WxH] [--points SIZE,SPACING,SEARCH] [--keep]
//                      [--debug LEVEL]
//
// Defaults: 500 frames of 1936x1216, seeds 1,2,3, warp 1.5 pixels rms per
// axis at a wavelength of 64 pixels, "Best 10%", a 200x200 alignment
// region near the limb, automatic point settings. --keep keeps the videos
// in /tmp and reuses them on the next run.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "../tests/support/ser_writer.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/stacking/stacking_job.h"

namespace {

using bench::Now;
using bench::Exists;
using bench::CubicWeights;

struct Options {
  int frames = 500;
  int width = 1936, height = 1216;
  std::vector<uint32_t> seeds = {1, 2, 3};
  double warp = 1.5, wavelength = 64;
  std::string mode = "Best 10%";
  int pointSize = 0, pointSpacing = 0, pointSearch = 0;
  bool keep = false;
  int debugLevel = 0;  // log lines of the multi-point runs shown
};

// Writes the video with two threads, each rendering every other frame.
bool WriteVideo(const sertest::SeeingVideo& video, const std::string& path, int frames) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const sertest::SeeingOptions& o = video.Options();
  sertest::SerHeader header;
  header.width = o.width;
  header.height = o.height;
  header.depth = o.depth;
  header.frameCount = frames;
  std::vector<uint8_t> bytes = sertest::MakeHeader(header);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  for (int f = 0; f < frames && ok; f += 2) {
    sertest::Frame second;
    std::thread helper([&] {
      if (f + 1 < frames) second = video.Render(f + 1);
    });
    sertest::Frame first = video.Render(f);
    helper.join();
    for (const sertest::Frame* frame : {&first, &second}) {
      if (frame->empty()) continue;
      bytes = sertest::EncodeFrame(*frame, o.depth);
      ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
  }
  return std::fclose(file) == 0 && ok;
}

struct Stack {
  std::vector<uint8_t> grey;  // one byte a pixel
  int stacked = 0;
  int points = 0;
  double seconds = 0;
};

Stack RunStack(const Options& o, const std::string& path, const char* algorithm, const ImageRegion& region) {
  Preferences p;
  CopyText(p.WhichFrames, "All");
  CopyText(p.NumberOfFrames, o.mode.c_str());
  CopyText(p.AlignmentAlgorithm, algorithm);
  CopyText(p.QualityAlgorithm, "Maximum contrast");
  p.ContrastThreshold = 50;
  p.ClippedMarginWidth = 10;
  p.AlignmentPointSize = o.pointSize;
  p.AlignmentPointSpacing = o.pointSpacing;
  p.AlignmentPointSearch = o.pointSearch;
  p.DebugLogLevel = std::string(algorithm) == "Multi-point" ? o.debugLevel : 0;
  Stack s;
  SER_Reader reader;
  if (!reader.Open(path.c_str())) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), reader.ErrorText().c_str());
    return s;
  }
  std::vector<uint8_t> rgb(reader.FrameSize());
  std::vector<ImageRegion> points;
  Reporter reporter;
  reporter.debugLevel = p.DebugLogLevel;
  reporter.log = [&](const std::string& line) {
    if (line.compare(0, 11, "Multi-point") == 0 || (p.DebugLogLevel > 0 && line.find("local") != std::string::npos))
      std::printf("    %s\n", line.c_str());
  };
  const double start = Now();
  s.stacked = RunStackingJob(reader, StackingInput{p, region, {}}, rgb.data(), reporter, StackingHooks(), nullptr,
                             &points);
  s.seconds = Now() - start;
  s.points = int(points.size());
  s.grey.resize(rgb.size() / 3);
  for (size_t k = 0; k < s.grey.size(); ++k) s.grey[k] = rgb[3 * k];
  return s;
}

// The rms difference of a and b over the disk (the mask, in b's
// coordinates) with a taken at the shift (sx, sy) that fits best within
// `reach` pixels; returns the rms and the shift.
double BestRms(const std::vector<double>& a, const std::vector<double>& b, const std::vector<uint8_t>& mask, int w,
               int h, int reach, int* sx, int* sy) {
  int x0 = w, x1 = 0, y0 = h, y1 = 0;  // the mask's bounds
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[size_t(y) * w + x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = y + 1;
  double best = 1e300;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      double sum = 0;
      size_t n = 0;
      for (int y = y0; y < y1; ++y) {
        const int ay = y + dy;
        if (ay < 0 || ay >= h) continue;
        for (int x = x0; x < x1; ++x) {
          const int ax = x + dx;
          if (!mask[size_t(y) * w + x] || ax < 0 || ax >= w) continue;
          const double d = a[size_t(ay) * w + ax] - b[size_t(y) * w + x];
          sum += d * d;
          ++n;
        }
      }
      const double rms = n ? std::sqrt(sum / double(n)) : 1e300;
      if (rms < best) best = rms, *sx = dx, *sy = dy;
    }
  return best;
}

std::vector<double> AsDouble(const std::vector<uint8_t>& grey) { return std::vector<double>(grey.begin(), grey.end()); }

// a sampled at (x + dx, y + dy), Catmull-Rom between pixels, edges repeated.
std::vector<double> Shifted(const std::vector<double>& a, int w, int h, double dx, double dy) {
  const int ix = int(std::floor(dx)), iy = int(std::floor(dy));
  double wx[4], wy[4];
  CubicWeights(dx - ix, wx);
  CubicWeights(dy - iy, wy);
  std::vector<double> rows(a.size()), out(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += wx[k] * a[size_t(y) * w + std::clamp(x + ix - 1 + k, 0, w - 1)];
      rows[size_t(y) * w + x] = v;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += wy[k] * rows[size_t(std::clamp(y + iy - 1 + k, 0, h - 1)) * w + x];
      out[size_t(y) * w + x] = v;
    }
  return out;
}

// BestRms, then the registration refined below a pixel: a sampled at
// fractional shifts around the best whole-pixel one, in steps of 0.1.
double BestRmsFine(const std::vector<double>& a, const std::vector<double>& b, const std::vector<uint8_t>& mask, int w,
                   int h, int reach) {
  int sx = 0, sy = 0;
  double best = BestRms(a, b, mask, w, h, reach, &sx, &sy);
  for (int j = -5; j <= 5; ++j)
    for (int i = -5; i <= 5; ++i) {
      if (i == 0 && j == 0) continue;
      const std::vector<double> moved = Shifted(a, w, h, sx + 0.1 * i, sy + 0.1 * j);
      int zx = 0, zy = 0;
      best = std::min(best, BestRms(moved, b, mask, w, h, 0, &zx, &zy));
    }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--keep") {
      o.keep = true;
      continue;
    }
    if (!v) {
      std::fprintf(stderr, "%s needs a value\n", arg.c_str());
      return 2;
    }
    ++i;
    if (arg == "--frames") {
      o.frames = std::atoi(v);
    } else if (arg == "--seeds") {
      o.seeds.clear();
      for (const char* p = v; *p;) {
        o.seeds.push_back(uint32_t(std::strtoul(p, nullptr, 10)));
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
      }
    } else if (arg == "--warp") {
      o.warp = std::atof(v);
    } else if (arg == "--wavelength") {
      o.wavelength = std::atof(v);
    } else if (arg == "--mode") {
      o.mode = v;
    } else if (arg == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return 2;
    } else if (arg == "--debug") {
      o.debugLevel = std::atoi(v);
    } else if (arg == "--points") {
      if (std::sscanf(v, "%d,%d,%d", &o.pointSize, &o.pointSpacing, &o.pointSearch) != 3) return 2;
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (o.frames <= 0 || o.seeds.empty() || o.width < 64 || o.height < 64) return 2;

  const int w = o.width, h = o.height;
  std::printf("%dx%d, %d frames, \"%s\", warp %.2f pixels rms per axis at %.0f pixels\n", w, h, o.frames,
              o.mode.c_str(), o.warp, o.wavelength);
  std::printf("%-5s %9s %9s %7s %9s %9s %7s %7s %7s\n", "seed", "global", "multi", "ratio", "ideal*", "multi0*",
              "ratio", "points", "multi s");
  int failures = 0;
  for (uint32_t seed : o.seeds) {
    sertest::SeeingOptions so;
    so.width = w;
    so.height = h;
    so.seed = seed;
    sertest::SeeingOptions warped = so;
    warped.warpRms = o.warp;
    warped.warpWavelength = o.wavelength;
    const sertest::SeeingVideo plainVideo(so), warpedVideo(warped);
    const std::string stem = Format("/tmp/quorvane_mpq_%dx%d_%d_%u", w, h, o.frames, seed);
    const std::string plainPath = stem + "_plain.ser";
    const std::string warpedPath = stem + Format("_warp%.2f_%.0f.ser", o.warp, o.wavelength);
    if (!(o.keep && Exists(plainPath)) && !WriteVideo(plainVideo, plainPath, o.frames)) return 1;
    if (!(o.keep && Exists(warpedPath)) && !WriteVideo(warpedVideo, warpedPath, o.frames)) return 1;

    // A 200x200 region on the disk near its limb, as drawn without the margin.
    const sertest::SyntheticSun& sun = plainVideo.Sun();
    ImageRegion region;
    region.x = int(sun.CentreX() + 0.55 * sun.Radius()) - 100 - 10;
    region.y = int(sun.CentreY()) - 100 - 10;
    region.width = region.height = 200;

    const Stack ideal = RunStack(o, plainPath, "Features in ROI", region);
    const Stack global = RunStack(o, warpedPath, "Features in ROI", region);
    const Stack multi = RunStack(o, warpedPath, "Multi-point", region);
    const Stack multi0 = RunStack(o, plainPath, "Multi-point", region);
    if (ideal.stacked <= 0 || global.stacked <= 0 || multi.stacked <= 0 || multi0.stacked <= 0) {
      ++failures;
      continue;
    }
    // The scene without noise or blur, and its disk in the ideal's place.
    std::vector<double> truth(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) truth[size_t(y) * w + x] = 255.0 * plainVideo.Pixel(x, y);
    std::vector<uint8_t> disk(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = x - sun.CentreX(), dy = y - sun.CentreY();
        disk[size_t(y) * w + x] = std::sqrt(dx * dx + dy * dy) < 0.97 * sun.Radius();
      }
    int tx = 0, ty = 0;
    const std::vector<double> idealD = AsDouble(ideal.grey);
    const double idealTruth = BestRmsFine(idealD, truth, disk, w, h, 6);
    BestRms(idealD, truth, disk, w, h, 6, &tx, &ty);
    // the mask and the truth moved to the ideal's place
    std::vector<uint8_t> idealDisk(disk.size(), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = x - tx, sy = y - ty;
        if (sx >= 0 && sy >= 0 && sx < w && sy < h) idealDisk[size_t(y) * w + x] = disk[size_t(sy) * w + sx];
      }
    const double errGlobal = BestRmsFine(AsDouble(global.grey), idealD, idealDisk, w, h, 8);
    const double errMulti = BestRmsFine(AsDouble(multi.grey), idealD, idealDisk, w, h, 8);
    const double multi0Truth = BestRmsFine(AsDouble(multi0.grey), truth, disk, w, h, 6);
    std::printf("%-5u %9.3f %9.3f %7.3f %9.3f %9.3f %7.3f %7d %7.2f\n", seed, errGlobal, errMulti,
                errMulti / errGlobal, idealTruth, multi0Truth, multi0Truth / idealTruth, multi.points, multi.seconds);
    std::fflush(stdout);
    if (!o.keep) {
      std::remove(plainPath.c_str());
      std::remove(warpedPath.c_str());
    }
  }
  std::printf("global, multi: rms error against the ideal; ideal*, multi0*: against the noise-free scene "
              "(grey levels, over the disk)\n");
  return failures ? 1 : 0;
}
