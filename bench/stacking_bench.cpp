// Stacking speed against plain reading.
//
// Writes synthetic 1936x1216 videos of 1000 frames into /tmp and reads each
// once (the file is then in the page cache): the sun with its region near
// the limb (8 and 16 bits), and a quiet disk with its region on faint
// granulation (8 bits), where block sums tell candidate positions apart
// poorly and the search has most to do. Then, for "Best 10%" and "All
// frames" (200x200 alignment region), rounds of a plain read of the whole
// file with large fread calls and a whole stacking run, timed; it reports
// the median of the rounds' ratios of stacking to plain reading, the best
// times and the ratio of the bests; each with whole-frame alignment
// ("Features in ROI") and with "Multi-point" (its point settings chosen from
// the video, or as --points gives them). Each stacking run happens in a
// fresh child process (this program started again with --run), so that its
// peak resident memory (maxrss) is the run's own. The temporary files are
// deleted at the end. A colour video (the sun of the limb scene in warm
// colours, as an RGGB Bayer mosaic of 8 bits) is timed the same way, and
// so is the limb scene under seeing ("seeing": moved below a pixel as well
// and bent by local seeing, so that "Multi-point" interpolates every
// frame; the other scenes are moved by whole pixels only), and so is the limb
// scene sharp in a different quarter of each frame and blurred elsewhere
// ("quarters": with "Best 10%" and "Multi-point" the areas on structure
// choose their own frames, 79 of 589 in 300 frames, and every frame takes
// part, weighed where its areas chose it).
//
//   stacking_bench [frames] [--points SIZE,SPACING,SEARCH] [--scene SCENE]   default 1000, points automatic, every scene
//   stacking_bench --write scene depth frames path     only write a video (for profiling)
//   stacking_bench --run scene mode path [algorithm [size spacing search]]   one stacking run
//
// scene is "limb", "granulation", "bayer", "seeing" or "quarters".

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "../tests/support/ser_writer.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "core/common/large_buffer.h"
#include "core/stacking/stacking_job.h"

namespace {

using bench::Now;

constexpr int kWidth = 1936, kHeight = 1216, kMargin = 24;
constexpr int kRounds = 7;  // the ratio reported is the median of the rounds' ratios

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A quiet sun: a disk nearly as high as the frame, limb darkened, with
// granulation of under 2% rms contrast (cells of 5 and 13 pixels): about
// 3.5 grey levels in 8 bits, hardly above the noise.
class QuietSun {
 public:
  QuietSun(int width, int height) : cx_(width * 0.5), cy_(height * 0.5), radius_(height * 0.45) {}

  double Brightness(int x, int y) const {
    double fx = x - cx_, fy = y - cy_;
    double r = std::sqrt(fx * fx + fy * fy) / radius_;
    if (r > 1.0) return 0.03;
    double limb = 0.45 + 0.55 * std::sqrt(1.0 - r * r);
    double granules = 0.08 * (Noise(x, y, 5, 1) - 0.5) + 0.04 * (Noise(x, y, 13, 2) - 0.5);
    return 0.8 * limb * (1.0 + granules);
  }

 private:
  static uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
  }
  // Smooth value noise in [0, 1] with the given cell size.
  static double Noise(int x, int y, int cell, uint32_t seed) {
    int gx = int(std::floor(double(x) / cell)), gy = int(std::floor(double(y) / cell));
    double tx = double(x) / cell - gx, ty = double(y) / cell - gy;
    auto corner = [&](int i, int j) { return (Hash(gx + i, gy + j, seed) & 0xFFFF) / 65535.0; };
    double top = corner(0, 0) * (1 - tx) + corner(1, 0) * tx;
    double bottom = corner(0, 1) * (1 - tx) + corner(1, 1) * tx;
    return top * (1 - ty) + bottom * ty;
  }

  double cx_, cy_, radius_;
};

// A video and where its alignment region lies (before the clipped margin).
struct Video {
  const char* scene;  // "limb" or "granulation"
  int depth;
  int regionX, regionY;
};

const Video kVideos[] = {
    {"limb", 8, 1150, 500},  // on the disk, near its edge
    {"limb", 16, 1150, 500},
    {"granulation", 8, 858, 498},  // at the disk's centre
    {"bayer", 8, 1150, 500},  // the limb scene in colour, RGGB
    {"seeing", 8, 1150, 500},  // the limb scene moved below a pixel and bent by local seeing
    {"quarters", 8, 1150, 500},  // the limb scene sharp in one quarter of each frame: areas choose their frames
};

// The video: one scene larger than the frame, cut at a jittering position
// for each frame (whole pixels; "seeing": any position, and the frame bent
// by local seeing of 1.5 pixels rms at a 64-pixel scale, the scene sampled
// linearly between its pixels), with per-frame noise; some frames a little
// blurred.
bool WriteVideo(const std::string& path, const std::string& sceneName, int depth, int frames) {
  const int sw = kWidth + 2 * kMargin, sh = kHeight + 2 * kMargin;
  const bool quiet = sceneName == "granulation", bayer = sceneName == "bayer", seeing = sceneName == "seeing";
  const bool quarters = sceneName == "quarters";
  if (!quiet && !bayer && !seeing && !quarters && sceneName != "limb") return false;
  const double tint[3] = {1.0, 0.75, 0.45};  // red, green, blue of a Bayer video's sun
  sertest::SyntheticSun sun(sw, sh, 7);
  QuietSun quietSun(sw, sh);
  std::vector<uint16_t> scene(size_t(sw) * sh), soft(scene.size());
  const double top = depth == 16 ? 65535.0 : 255.0;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      scene[size_t(y) * sw + x] = uint16_t((quiet ? quietSun.Brightness(x, y) : sun.Brightness(x, y)) * top);
  for (int y = 1; y + 1 < sh; ++y)  // a 3x3 box blur of the scene
    for (int x = 1; x + 1 < sw; ++x) {
      uint32_t s = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) s += scene[size_t(y + j) * sw + x + i];
      soft[size_t(y) * sw + x] = uint16_t(s / 9);
    }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  sertest::SerHeader header;
  header.width = kWidth;
  header.height = kHeight;
  header.depth = depth;
  header.frameCount = frames;
  header.colorId = bayer ? 8 : 0;
  std::vector<uint8_t> bytes = sertest::MakeHeader(header);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int b = depth == 16 ? 2 : 1;
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * b);
  uint32_t rng = 12345;
  constexpr int kStep = 8;  // pixels between exact samples of the seeing's displacement
  std::vector<uint16_t> bent(seeing ? size_t(kWidth) * kHeight : 0);
  for (int f = 0; f < frames && ok; ++f) {
    rng = rng * 1664525u + 1013904223u;
    int dx = int(rng >> 8) % 11 - 5, dy = int(rng >> 16) % 11 - 5;
    const std::vector<uint16_t>& src = (rng >> 28) % 3 == 0 ? scene : soft;
    if (seeing) {  // the frame moved below a pixel too, and bent
      const double sx = dx + sertest::Uniform(7, 5, uint32_t(f), 0) - 0.5;
      const double sy = dy + sertest::Uniform(7, 5, uint32_t(f), 1) - 0.5;
      const sertest::TabledWarp warp(sertest::SeeingWarp(7, uint32_t(f), 1.5, 64), kWidth, kHeight, kStep);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          double wx, wy;
          warp.At(x, y, &wx, &wy);
          const double px = std::clamp(x + kMargin + sx + wx, 0.0, sw - 1.001);
          const double py = std::clamp(y + kMargin + sy + wy, 0.0, sh - 1.001);
          const int ix = int(px), iy = int(py);
          const double fx = px - ix, fy = py - iy;
          const uint16_t* p = &src[size_t(iy) * sw + ix];
          const double v = (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[sw] * (1 - fx) + p[sw + 1] * fx) * fy;
          bent[size_t(y) * kWidth + x] = uint16_t(v + 0.5);
        }
    }
    for (int y = 0; y < kHeight; ++y) {
      const size_t at = size_t(y + kMargin + dy) * sw + kMargin + dx;
      const uint16_t* row = seeing ? &bent[size_t(y) * kWidth] : &src[at];
      // "quarters": sharp in quarter f % 4 of the frame (left and right by
      // turns, top for the first two), blurred elsewhere
      const bool sharpRows = (y < kHeight / 2) == (f % 4 < 2);
      for (int x = 0; x < kWidth; ++x) {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(f) * 83492791u;
        int noise = int((h * 2654435761u) >> 29) - 4;  // -4..3
        const int sample = !quarters                                   ? int(row[x])
                           : sharpRows && (x < kWidth / 2) == (f % 2 == 0) ? int(scene[at + size_t(x)])
                                                                          : int(soft[at + size_t(x)]);
        const int value = bayer ? int(sample * tint[(y & 1) + (x & 1)]) : sample;
        int v = std::clamp(value + noise * (depth == 16 ? 256 : 1), 0, int(top));
        size_t k = size_t(y) * kWidth + x;
        if (b == 1) {
          frame[k] = uint8_t(v);
        } else {
          frame[2 * k] = uint8_t(v & 0xFF);
          frame[2 * k + 1] = uint8_t(v >> 8);
        }
      }
    }
    ok = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size();
  }
  return std::fclose(file) == 0 && ok;
}

// Reads the whole file with 8 MB fread calls; returns seconds.
double PlainRead(const std::string& path, uint64_t* checksum) {
  std::vector<uint8_t> buffer(8u << 20);
  double start = Now();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  uint64_t sum = 0;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) sum += buffer[n / 2];
  std::fclose(file);
  *checksum = sum;
  return Now() - start;
}

const Video* VideoFor(const std::string& scene) {
  for (const Video& v : kVideos)
    if (scene == v.scene) return &v;
  return nullptr;
}

// The stacking runs timed on each video.
struct StackRun {
  const char* algorithm;
  const char* mode;
};
const StackRun kRuns[] = {{"Features in ROI", "Best 10%"},
                          {"Features in ROI", "All frames"},
                          {"Multi-point", "Best 10%"},
                          {"Multi-point", "All frames"}};

// The settings of the multi-point points (0: chosen from the video).
struct PointLayout {
  int size = 0, spacing = 0, search = 0;
};

// Child: one stacking run; prints "<seconds> <frames stacked> <maxrss KB>".
int RunOnce(const char* scene, const char* mode, const char* path, const char* algorithm, const PointLayout& points) {
  const Video* video = VideoFor(scene);
  if (!video) return 2;
  Preferences p;
  CopyText(p.WhichFrames, "All");
  CopyText(p.NumberOfFrames, mode);
  CopyText(p.AlignmentAlgorithm, algorithm);
  p.AlignmentPointSize = points.size;
  p.AlignmentPointSpacing = points.spacing;
  p.AlignmentPointSearch = points.search;
  CopyText(p.QualityAlgorithm, "Maximum contrast");
  p.ContrastThreshold = 50;
  p.ClippedMarginWidth = 10;
  p.DebugLogLevel = 0;
  ImageRegion region;  // 200x200
  region.x = video->regionX;
  region.y = video->regionY;
  region.width = 200;
  region.height = 200;
  double start = Now();
  SER_Reader reader;
  if (!reader.Open(path)) {
    std::fprintf(stderr, "%s\n", reader.ErrorText().c_str());
    return 1;
  }
  // allocated as the window allocates it
  std::unique_ptr<uint8_t, decltype(&std::free)> output(static_cast<uint8_t*>(AllocateImageMemory(reader.FrameSize())),
                                                        &std::free);
  int stacked = RunStackingJob(reader, StackingInput{p, region, {}}, output.get(), Reporter());
  reader.Close();
  double seconds = Now() - start;
  std::printf("%.4f %d %ld\n", seconds, stacked, MaxRssKb());
  return stacked > 0 ? 0 : 1;
}

bool RunChild(const char* self, const char* scene, const char* mode, const std::string& path, const char* algorithm,
              const PointLayout& points, double* seconds, int* stacked, long* rssKb) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], STDOUT_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    const std::string size = std::to_string(points.size), spacing = std::to_string(points.spacing),
                      search = std::to_string(points.search);
    execl(self, self, "--run", scene, mode, path.c_str(), algorithm, size.c_str(), spacing.c_str(), search.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFd[1]);
  char text[256] = {};
  size_t got = 0;
  ssize_t n;
  while (got + 1 < sizeof text && (n = read(pipeFd[0], text + got, sizeof text - 1 - got)) > 0) got += size_t(n);
  close(pipeFd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::sscanf(text, "%lf %d %ld", seconds, stacked, rssKb) == 3;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6 || argc == 9) && std::strcmp(argv[1], "--run") == 0) {
    PointLayout points;
    if (argc == 9) points = PointLayout{std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8])};
    return RunOnce(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : "Features in ROI", points);
  }
  if (argc == 6 && std::strcmp(argv[1], "--write") == 0)
    return WriteVideo(argv[5], argv[2], std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
  int frames = 1000;
  PointLayout layout;
  const char* only = nullptr;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
      usage = usage || std::sscanf(argv[++i], "%d,%d,%d", &layout.size, &layout.spacing, &layout.search) != 3;
    } else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      frames = std::atoi(argv[i]);
    }
  }
  if (frames <= 0 || usage) {
    std::fprintf(stderr,
                 "usage: %s [frames] [--points SIZE,SPACING,SEARCH] [--scene SCENE] | --write scene depth frames path\n"
                 "       | --run scene mode path [algorithm [size spacing search]]\n",
                 argv[0]);
    return 2;
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  std::printf("Stacking %dx%d, %d frames, 200x200 alignment region; %d rounds of a plain read and a stacking run\n",
              kWidth, kHeight, frames, kRounds);
  if (layout.size || layout.spacing || layout.search)
    std::printf("Multi-point points: size %d, spacing %d, search %d (0: chosen from the video)\n", layout.size,
                layout.spacing, layout.search);
  std::printf("%-12s %-6s %-12s %-16s %10s %10s %8s %8s %9s\n", "region on", "depth", "mode", "alignment", "best s",
              "read s", "ratio", "of bests", "maxrss MB");
  int failures = 0;
  for (const Video& video : kVideos) {
    if (only && std::strcmp(only, video.scene) != 0) continue;
    const int depth = video.depth;
    std::string path = Format("/tmp/quorvane_stacking_bench_%d_%s_%d.ser", int(getpid()), video.scene, depth);
    if (!WriteVideo(path, video.scene, depth, frames)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::remove(path.c_str());
      return 1;
    }
    uint64_t checksum = 0;
    PlainRead(path, &checksum);  // brings the file into the page cache
    for (const StackRun& run : kRuns) {
      const char* algorithm = run.algorithm;
      const char* mode = run.mode;
      // Rounds of one plain read and one stacking run close together: the
      // speed of this machine's memory drifts over seconds, so the ratio of
      // each pair is steadier than the ratio of two separate bests.
      double best = 1e9, read = 1e9;
      std::vector<double> ratios;
      int stacked = 0;
      long rss = 0;
      for (int i = 0; i < kRounds; ++i) {
        double plain = PlainRead(path, &checksum), seconds;
        long runRss;
        if (!RunChild(self, video.scene, mode, path, algorithm, layout, &seconds, &stacked, &runRss)) {
          ++failures;
          break;
        }
        best = std::min(best, seconds);
        read = std::min(read, plain);
        ratios.push_back(seconds / plain);
        rss = std::max(rss, runRss);
      }
      if (ratios.empty()) continue;
      std::sort(ratios.begin(), ratios.end());
      std::printf("%-12s %-6d %-12s %-16s %10.3f %10.3f %7.2fx %7.2fx %9.1f   (%d frames stacked)\n", video.scene,
                  depth, mode, algorithm, best, read, ratios[ratios.size() / 2], best / read, rss / 1024.0, stacked);
      std::fflush(stdout);
    }
    std::remove(path.c_str());
  }
  return failures ? 1 : 0;
}
