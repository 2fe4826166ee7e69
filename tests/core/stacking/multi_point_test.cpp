#include "core/stacking/multi_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

#include "core/stacking/multi_point_pass.h"
#include "core/stacking/ser_reader.h"
#include "core/stacking/stacking_job.h"
#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::TempFile;

namespace {

constexpr int kW = 256, kH = 192, kFrames = 48;

sertest::SeeingOptions Seeing(double warp, int depth = 8) {
  sertest::SeeingOptions o;
  o.width = kW;
  o.height = kH;
  o.depth = depth;
  o.seed = 5;
  o.jitter = 3;
  o.warpRms = warp;
  o.warpWavelength = 48;
  return o;
}

// A video under seeing, written once per set of options.
struct SeeingFile {
  explicit SeeingFile(const sertest::SeeingOptions& o, int frames = kFrames)
      : video(o), file(Format("seeing_%d_%.0f_%d.ser", o.depth, 10 * o.warpRms, frames)) {
    EXPECT_TRUE(video.Write(file.path(), frames));
  }
  sertest::SeeingVideo video;
  TempFile file;
};

struct Stacked {
  int result = 0;
  std::vector<uint8_t> grey;
  DeepImage deep;  // the stack before the tone curve
  std::vector<ImageRegion> points;
  Recorder recorder;
  std::string error;
};

// The alignment region on the disk, as drawn (the margin is 10).
ImageRegion DiskRegion() { return Region(kW / 2 - 10, kH / 2 - 40, 60, 60); }

Stacked Stack(const std::string& path, const char* algorithm, const char* mode, int percentage,
              const StackingHooks& hooks = StackingHooks(), int debugLevel = 1,
              const ImageRegion& region = DiskRegion(), const PointSettings& points = PointSettings()) {
  Stacked s;
  Preferences p = MakePreferences(mode, debugLevel);
  CopyText(p.WhichFrames, "All");
  CopyText(p.AlignmentAlgorithm, algorithm);
  p.ContrastThreshold = 5;
  p.ClippedMarginWidth = 10;
  p.AlignmentPointSize = points.size;
  p.AlignmentPointSpacing = points.spacing;
  p.AlignmentPointSearch = points.search;
  SER_Reader reader;
  EXPECT_TRUE(reader.Open(path.c_str())) << reader.ErrorText();
  std::vector<uint8_t> rgb(reader.FrameSize(), 0xEE);
  s.points.push_back(ImageRegion());  // to be cleared
  s.result = reader.StackFrames(p, rgb.data(), percentage, region, nullptr, 0, nullptr, s.recorder.MakeReporter(),
                                hooks, &s.points);
  s.error = reader.ErrorText();
  for (size_t k = 0; k < rgb.size(); k += 3) s.grey.push_back(rgb[k]);
  reader.DeepResult(s.deep);
  return s;
}

// The rms difference over the disk, at the whole-pixel shift of a that
// fits b best (the two stacks may take different best frames).
// The rms difference of a from b on the disk, a moved by (dx, dy) (Catmull-Rom
// between its pixels), at the move that fits best: whole pixels within 6,
// then eighths of a pixel around the best (a stack's place below a pixel
// depends on the frames it was aligned on).
double DiskRms(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const sertest::SyntheticSun& sun) {
  auto at = [&](int x, int y) { return double(a[size_t(std::clamp(y, 0, kH - 1)) * kW + std::clamp(x, 0, kW - 1)]); };
  auto weights = [](double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = 0.5 * (-t3 + 2 * t2 - t), w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
    w[2] = 0.5 * (-3 * t3 + 4 * t2 + t), w[3] = 0.5 * (t3 - t2);
  };
  auto rms = [&](double dx, double dy) {
    const int ix = int(std::floor(dx)), iy = int(std::floor(dy));
    double wx[4], wy[4];
    weights(dx - ix, wx);
    weights(dy - iy, wy);
    double sum = 0;
    int n = 0;
    for (int y = 8; y < kH - 8; ++y)
      for (int x = 8; x < kW - 8; ++x) {
        if (std::hypot(x - sun.CentreX(), y - sun.CentreY()) > 0.9 * sun.Radius()) continue;
        double v = 0;
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i) v += wy[j] * wx[i] * at(x + ix - 1 + i, y + iy - 1 + j);
        const double d = v - double(b[size_t(y) * kW + x]);
        sum += d * d;
        ++n;
      }
    return std::sqrt(sum / n);
  };
  double best = 1e9, bx = 0, by = 0;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -6; dx <= 6; ++dx) {
      const double r = rms(dx, dy);
      if (r < best) best = r, bx = dx, by = dy;
    }
  const double cx = bx, cy = by;
  for (int j = -4; j <= 4; ++j)
    for (int i = -4; i <= 4; ++i) best = std::min(best, rms(cx + i / 8.0, cy + j / 8.0));
  return best;
}

}  // namespace

TEST(MultiPoint, BendsAWarpedVideoCloserToTheStackWithoutTheWarp) {
  for (int depth : {8, 16}) {
    SeeingFile plain(Seeing(0.0, depth)), warped(Seeing(1.5, depth));
    const sertest::SyntheticSun& sun = plain.video.Sun();
    const Stacked ideal = Stack(plain.file.path(), "Features in ROI", "Best 25%", 25);
    const Stacked global = Stack(warped.file.path(), "Features in ROI", "Best 25%", 25);
    const Stacked multi = Stack(warped.file.path(), "Multi-point", "Best 25%", 25);
    const Stacked still = Stack(plain.file.path(), "Multi-point", "Best 25%", 25);
    ASSERT_EQ(multi.result, 12);
    ASSERT_EQ(still.result, 12);
    const double globalError = DiskRms(global.grey, ideal.grey, sun);
    const double multiError = DiskRms(multi.grey, ideal.grey, sun);
    EXPECT_LT(multiError, 0.7 * globalError) << depth << "-bit: global " << globalError << ", multi-point "
                                             << multiError;
    // without seeing, the points change next to nothing
    EXPECT_LT(DiskRms(still.grey, ideal.grey, sun), 0.25 * globalError) << depth << "-bit";
    EXPECT_FALSE(multi.points.empty());
  }
}

// Without local seeing there is nothing for the points to follow but the
// noise of their measurements and what the whole-pixel alignment leaves
// below a pixel: the stack comes out as good as the one aligned as a whole,
// against the scene without noise.
TEST(MultiPoint, AVideoWithoutLocalSeeingStacksNoWorseThanAlignedAsAWhole) {
  const sertest::SyntheticSun sun(kW, kH, 9);
  constexpr int kCount = 64;
  std::vector<Frame> frames;
  for (int f = 0; f < kCount; ++f) {  // moved by up to 3 pixels, not whole ones, with noise
    const double dx = 6 * sertest::Uniform(9, 5, uint32_t(f), 0) - 3;
    const double dy = 6 * sertest::Uniform(9, 5, uint32_t(f), 1) - 3;
    Frame frame(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double noise = 16 * (sertest::Uniform(9, 6, uint32_t(f), uint32_t(y * kW + x)) - 0.5);
        const long v = std::lround(255 * sun.Brightness(x - dx, y - dy) + noise);
        frame[size_t(y) * kW + x] = uint16_t(std::clamp(v, 0L, 255L));
      }
    frames.push_back(frame);
  }
  TempFile file("subpixel.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kW, kH, 8, kCount), frames));
  std::vector<uint8_t> scene(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) scene[size_t(y) * kW + x] = uint8_t(std::lround(255 * sun.Brightness(x, y)));
  for (const auto& mode : {std::make_pair("Best 25%", 25), std::make_pair("All frames", 100)}) {
    const Stacked global = Stack(file.path(), "Features in ROI", mode.first, mode.second);
    const Stacked multi = Stack(file.path(), "Multi-point", mode.first, mode.second);
    ASSERT_EQ(multi.result, global.result);
    const double globalError = DiskRms(global.grey, scene, sun), multiError = DiskRms(multi.grey, scene, sun);
    EXPECT_LE(multiError, 1.02 * globalError) << mode.first << ": global " << globalError << ", multi-point "
                                              << multiError;
  }
}

// With a choice of the best frames, each area of the picture takes the
// frames that are sharp there: of a video whose frames are sharp in one half
// and blurred in the other, by turns, both halves of the stack come out
// sharp (aligned as a whole, the frames are chosen by the alignment region,
// in the left half, and the right half comes out blurred).
TEST(MultiPoint, EachAreaTakesTheFramesThatAreSharpThere) {
  const sertest::SyntheticSun sun(kW, kH, 4);
  const Frame sharp = sun.Render(0, 0, 0, 8), blurred = sun.Render(0, 0, 2, 8);
  constexpr int kCount = 40;
  std::vector<Frame> frames;
  for (int f = 0; f < kCount; ++f) {
    Frame frame(sharp.size());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t k = size_t(y) * kW + x;
        const bool sharpHere = (x < kW / 2) == (f % 2 == 0);
        const int noise = int(sertest::Uniform(4, 6, uint32_t(f), uint32_t(k)) * 7) - 3;
        frame[k] = uint16_t(std::clamp(int(sharpHere ? sharp[k] : blurred[k]) + noise, 0, 255));
      }
    frames.push_back(frame);
  }
  TempFile file("halves.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kW, kH, 8, kCount), frames));
  const ImageRegion left = Region(kW / 4 - 30, kH / 2 - 40, 50, 60);
  const Stacked global = Stack(file.path(), "Features in ROI", "Best 25%", 25, StackingHooks(), 1, left);
  const Stacked multi = Stack(file.path(), "Multi-point", "Best 25%", 25, StackingHooks(), 1, left);
  ASSERT_EQ(multi.result, 10);
  // the rms difference from the sharp scene over a half, inside the disk
  auto error = [&](const std::vector<uint8_t>& stack, bool rightHalf) {
    double sum = 0;
    int n = 0;
    for (int y = 8; y < kH - 8; ++y)
      for (int x = rightHalf ? kW / 2 + 16 : 8; x < (rightHalf ? kW - 8 : kW / 2 - 16); ++x) {
        if (std::hypot(x - sun.CentreX(), y - sun.CentreY()) > 0.9 * sun.Radius()) continue;
        const double d = double(stack[size_t(y) * kW + x]) - double(sharp[size_t(y) * kW + x]);
        sum += d * d;
        ++n;
      }
    return std::sqrt(sum / n);
  };
  EXPECT_LT(error(global.grey, false), 0.5 * error(global.grey, true));  // as the test is built
  EXPECT_LT(error(multi.grey, true), 0.5 * error(global.grey, true));
  EXPECT_LT(error(multi.grey, false), 0.5 * error(global.grey, true));
  const std::string choice = "Frame choice: the best 10 of 40 frames, chosen area by area in ";
  ASSERT_EQ(multi.recorder.LinesStartingWith(choice).size(), 1u);
  EXPECT_TRUE(global.recorder.LinesStartingWith("Frame choice:").empty());
}

// Frames alike but for their noise: no area can do better than the
// whole-frame choice, however its own noisy measure favours the frames it
// picks, so (nearly) every area keeps the whole-frame choice. Nor where
// some frames are noisier than others: noise raises every step between
// neighbours, so in the sky and on a flat disk the noisiest frames would
// look the sharpest, in both halves of their rows alike.
TEST(MultiPoint, AreasKeepTheWholeFrameChoiceWhereTheFramesDifferByNoiseOnly) {
  const sertest::SyntheticSun sun(kW, kH, 4);
  const Frame scene = sun.Render(0, 0, 1, 8);
  constexpr int kCount = 40;
  struct Case {
    const char* name;
    int noisier;  // every third frame's noise, grey levels each way (the others: 6)
    int most;     // areas that may choose on their own, of every four
  } cases[] = {{"noise alike", 6, 1}, {"some frames noisier", 12, 0}};
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    for (int f = 0; f < kCount; ++f) {
      Frame frame(scene.size());
      const int amplitude = f % 3 == 1 ? c.noisier : 6;
      for (size_t k = 0; k < frame.size(); ++k) {
        const int noise = int(sertest::Uniform(4, 7, uint32_t(f), uint32_t(k)) * (2 * amplitude + 1)) - amplitude;
        frame[k] = uint16_t(std::clamp(int(scene[k]) + noise, 0, 255));
      }
      frames.push_back(frame);
    }
    TempFile file("alike.ser");
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kW, kH, 8, kCount), frames));
    const Stacked multi = Stack(file.path(), "Multi-point", "Best 25%", 25, StackingHooks(), 1,
                                Region(kW / 4 - 30, kH / 2 - 40, 50, 60));
    const std::string choice = "Frame choice: the best 10 of 40 frames, chosen area by area in ";
    const std::vector<std::string> lines = multi.recorder.LinesStartingWith(choice);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    int local = -1, areas = -1;
    ASSERT_EQ(std::sscanf(lines[0].c_str() + choice.size(), "%d of %d", &local, &areas), 2) << lines[0];
    EXPECT_LE(local * 4, areas * c.most) << c.name << ": " << lines[0];
  }
}

// Up to 128 stacked frames are measured once, with the frames that set the
// mean shifts; more are measured again as they are stacked.
TEST(MultiPoint, AVideoLongerThanTheFramesOfTheMeanIsMeasuredAgainAsItIsStacked) {
  SeeingFile plain(Seeing(0.0), 150), warped(Seeing(1.5), 150);
  const sertest::SyntheticSun& sun = plain.video.Sun();
  const Stacked ideal = Stack(plain.file.path(), "Features in ROI", "All frames", 100);
  const Stacked global = Stack(warped.file.path(), "Features in ROI", "All frames", 100);
  const Stacked multi = Stack(warped.file.path(), "Multi-point", "All frames", 100);
  ASSERT_EQ(multi.result, 150);
  const double globalError = DiskRms(global.grey, ideal.grey, sun);
  EXPECT_LT(DiskRms(multi.grey, ideal.grey, sun), 0.7 * globalError);
  EXPECT_EQ(multi.recorder.LinesStartingWith("Frame 0149:").size(), 1u);
}

TEST(MultiPoint, ReportsItsPointsOnTheDisplayedImage) {
  SeeingFile warped(Seeing(1.5));
  const sertest::SyntheticSun& sun = warped.video.Sun();
  // the points' line is said at debug level 0 too
  const Stacked s = Stack(warped.file.path(), "Multi-point", "Best 10%", 10, StackingHooks(), 0);
  ASSERT_EQ(s.result, 4);
  const std::vector<std::string> lines = s.recorder.LinesStartingWith("Multi-point alignment: ");
  ASSERT_EQ(lines.size(), 1u);
  const std::string said = "Multi-point alignment: " + std::to_string(s.points.size()) + " alignment points ";
  EXPECT_EQ(lines[0].substr(0, said.size()), said);
  ASSERT_GT(s.points.size(), 20u);
  int onDisk = 0;
  for (const ImageRegion& box : s.points) {
    EXPECT_EQ(box.width, 16);
    EXPECT_EQ(box.height, 16);
    // in the displayed image's coordinates: 10 pixels of margin left out
    const double cx = box.x + 10 + 8, cy = box.y + 10 + 8;
    EXPECT_GE(box.x, -10);
    EXPECT_GE(box.y, -10);
    EXPECT_LE(box.x + 16, kW - 10 + 10);
    onDisk += std::hypot(cx - sun.CentreX(), cy - sun.CentreY()) < 1.4 * sun.Radius();
  }
  EXPECT_EQ(onDisk, int(s.points.size()));  // on the disk or its prominences, none out on the sky
  // "Features in ROI" reports none
  EXPECT_TRUE(Stack(warped.file.path(), "Features in ROI", "Best 10%", 10).points.empty());
}

TEST(MultiPoint, FallsBackToWholeFrameAlignmentWithALogLine) {
  SeeingFile warped(Seeing(1.5));
  TempFile flat("flat_video.ser");
  std::vector<Frame> frames;
  for (int i = 0; i < 12; ++i) frames.push_back(Flat(kW, kH, uint16_t(100 + i % 3)));
  ASSERT_TRUE(sertest::WriteSer(flat.path(), Header(kW, kH, 8, 12), frames));
  struct Case {
    const char* name;
    std::string path;
    const char* mode;
    int percentage;
    const char* line;
  } cases[] = {
      {"the best frame alone", warped.file.path(), "Best frame", 0,
       "Multi-point alignment: a single frame, nothing to align"},
      {"no structure", flat.path(), "Best 25%", 25,
       "Multi-point alignment: no structure for alignment points, frames aligned as a whole"},
  };
  for (const Case& c : cases) {
    const Stacked multi = Stack(c.path, "Multi-point", c.mode, c.percentage);
    const Stacked global = Stack(c.path, "Features in ROI", c.mode, c.percentage);
    EXPECT_TRUE(multi.recorder.HasLine(c.line)) << c.name;
    EXPECT_EQ(multi.result, global.result) << c.name;
    EXPECT_EQ(multi.grey, global.grey) << c.name;
    EXPECT_TRUE(multi.points.empty()) << c.name;
  }
}

// Where no point fits (the frame is smaller than a point's block with its
// search window), the frames are still aligned as a whole: frames shifted
// by several pixels stack as "Features in ROI" stacks them, not as their
// plain average.
TEST(MultiPoint, FallingBackAlignsTheShiftedFramesAsAWhole) {
  constexpr int kSide = 120;
  const sertest::SyntheticSun sun(kSide, kSide, 7);
  std::vector<Frame> frames;  // more frames stacked than make the points' reference
  for (int i = 0; i < 96; ++i) frames.push_back(sun.Render((i * 7) % 5 - 2, (i * 3 + 1) % 5 - 2, i % 3 ? 1 : 0, 8));
  TempFile file("shifted_small.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kSide, kSide, 8, int(frames.size())), frames));
  // shifts of up to 4 between two frames, found in a region of 60 (up to a tenth of it, less one)
  const ImageRegion region = Region(20, 20, 60, 60);
  PointSettings large;  // blocks of 64 searched 32 pixels each way: 128 pixels
  large.size = large.spacing = 64;
  large.search = 32;
  const Stacked multi =
      Stack(file.path(), "Multi-point", "Best 25%", 25, StackingHooks(), 1, region, large);
  const Stacked global = Stack(file.path(), "Features in ROI", "Best 25%", 25, StackingHooks(), 1, region);
  const Stacked unaligned = Stack(file.path(), "None", "Best 25%", 25, StackingHooks(), 1, region);
  EXPECT_TRUE(multi.recorder.HasLine(
      "Multi-point alignment: no structure for alignment points, frames aligned as a whole"));
  ASSERT_EQ(multi.result, 24);
  EXPECT_TRUE(multi.points.empty());
  EXPECT_EQ(multi.grey, global.grey);
  // the shifts were found: the stack is as sharp as a frame, unlike the plain average
  size_t differing = 0;
  for (size_t k = 0; k < global.grey.size(); ++k) differing += global.grey[k] != unaligned.grey[k];
  EXPECT_GT(differing, global.grey.size() / 4);
}

TEST(MultiPoint, StopRequestEndsTheRunAtAnyStage) {
  SeeingFile warped(Seeing(1.5));
  for (int after : {1, 3, 8, 20}) {
    int polls = 0;
    StackingHooks hooks;
    hooks.shouldStop = [&] { return ++polls >= after; };
    const Stacked s = Stack(warped.file.path(), "Multi-point", "All frames", 100, hooks);
    EXPECT_EQ(s.result, -1) << "stopped at poll " << after;
    EXPECT_EQ(s.error, "Stacking stopped") << "stopped at poll " << after;
    EXPECT_TRUE(s.points.empty());
  }
}

TEST(MultiPoint, TheJobHandsThePointsOver) {
  SeeingFile warped(Seeing(1.5));
  for (const char* algorithm : {"Multi-point", "Features in ROI"}) {
    Preferences p = MakePreferences("Best 25%", 0);
    CopyText(p.WhichFrames, "All");
    CopyText(p.AlignmentAlgorithm, algorithm);
    p.ClippedMarginWidth = 10;
    SER_Reader reader;
    ASSERT_TRUE(reader.Open(warped.file.c_str()));
    std::vector<uint8_t> rgb(reader.FrameSize());
    std::vector<ImageRegion> points(3);
    Recorder recorder;
    EXPECT_EQ(RunStackingJob(reader, StackingInput{p, DiskRegion(), {}}, rgb.data(), recorder.MakeReporter(),
                             StackingHooks(), nullptr, &points),
              12);
    EXPECT_EQ(points.empty(), std::string(algorithm) != "Multi-point") << algorithm;
  }
}

// A stack of bent frames adds rounded samples: its mean is shown rounded
// to the nearest level too, not cut (which makes it half a level darker
// than its 16-bit result), with the best frames chosen area by area or
// all frames; a stack aligned as a whole keeps its cut mean.
TEST(MultiPoint, TheStackIsShownAtItsMeanRoundedToTheNearestLevel) {
  SeeingFile warped(Seeing(1.5));
  auto offset = [](const Stacked& s) {  // the shown picture's mean less its 16-bit result's, in levels
    double sum = 0;
    for (size_t k = 0; k < s.grey.size(); ++k) sum += double(s.grey[k]) - double(s.deep.samples[k]) / 257.0;
    return sum / double(s.grey.size());
  };
  for (const auto& mode : {std::make_pair("All frames", 100), std::make_pair("Best 25%", 25)}) {
    const Stacked multi = Stack(warped.file.path(), "Multi-point", mode.first, mode.second);
    ASSERT_GT(multi.result, 0) << mode.first;
    ASSERT_FALSE(multi.points.empty()) << mode.first;
    ASSERT_EQ(multi.deep.samples.size(), multi.grey.size()) << mode.first;
    EXPECT_NEAR(offset(multi), 0.0, 0.05) << mode.first;
  }
  const Stacked global = Stack(warped.file.path(), "Features in ROI", "All frames", 100);
  ASSERT_EQ(global.deep.samples.size(), global.grey.size());
  EXPECT_NEAR(offset(global), -0.5, 0.05);
}

// A frame chosen by some areas is warped and weighed only in the rows
// TakenRowRuns gives: every row where its weight (the four areas around a
// pixel blended between their centres) is above 0 somewhere must be among
// them, for areas chosen at random, one to five rows of areas, and heights
// that end inside an area.
TEST(MultiPoint, AFrameIsWarpedInEveryRowItsAreasWeigh) {
  using multi_point_detail::kTile;
  for (int tileRows = 1; tileRows <= 5; ++tileRows)
    for (int tileColumns : {1, 3}) {
      const int height = tileRows * kTile - (tileRows % 2 ? 23 : 0), width = tileColumns * kTile;
      for (uint32_t seed = 0; seed < 40; ++seed) {
        std::vector<uint8_t> chosen(size_t(tileRows) * tileColumns);
        for (size_t k = 0; k < chosen.size(); ++k) chosen[k] = sertest::Uniform(seed, 3, tileRows, uint32_t(k)) < 0.3;
        std::vector<std::pair<int, int>> runs;
        multi_point_detail::TakenRowRuns(chosen.data(), tileColumns, tileRows, height, &runs);
        std::vector<uint8_t> listed(size_t(height), 0);
        for (const auto& run : runs)
          for (int y = run.first; y < run.second; ++y) listed[size_t(y)] = 1;
        auto share = [](int at, int tiles, int* first) {  // the area before the centre, and the next one's share
          const float u = std::clamp((float(at) + 0.5f) / kTile - 0.5f, 0.0f, float(tiles - 1));
          *first = std::min(int(u), std::max(tiles - 2, 0));
          return uint32_t(std::lround((u - float(*first)) * 256.0f));
        };
        for (int y = 0; y < height; ++y) {
          int j;
          const uint32_t fy = share(y, tileRows, &j);
          const int j1 = tileRows > 1 ? j + 1 : j;
          uint32_t most = 0;
          for (int x = 0; x < width; ++x) {
            int i;
            const uint32_t fx = share(x, tileColumns, &i);
            const int i1 = tileColumns > 1 ? i + 1 : i;
            auto at = [&](int r, int c) { return uint32_t(chosen[size_t(r) * tileColumns + c]); };
            const uint32_t upper = at(j, i) * (256 - fx) + at(j, i1) * fx, lower = at(j1, i) * (256 - fx) + at(j1, i1) * fx;
            most = std::max(most, (upper * (256 - fy) + lower * fy + 128) >> 8);
          }
          if (most > 0) {
            ASSERT_TRUE(listed[size_t(y)]) << "row " << y << " of " << height << ", seed " << seed;
          }
        }
      }
    }
}

// Frames moved by whole pixels, without local seeing: what the points
// measure below a pixel is their noise, and the frames are copied, not
// interpolated, so inside the frame the stack is the one aligned as a whole
// (laid where the points' mean positions put it).
TEST(MultiPoint, FramesMovedByWholePixelsAreCopiedNotInterpolated) {
  SeeingFile plain(Seeing(0.0));
  const Stacked multi = Stack(plain.file.path(), "Multi-point", "All frames", 100);
  const Stacked global = Stack(plain.file.path(), "Features in ROI", "All frames", 100);
  ASSERT_FALSE(multi.points.empty());
  ASSERT_EQ(multi.result, global.result);
  ASSERT_EQ(multi.deep.samples.size(), global.deep.samples.size());
  size_t fewest = SIZE_MAX;
  for (int dy = -6; dy <= 6; ++dy)
    for (int dx = -6; dx <= 6; ++dx) {
      size_t differing = 0;
      for (int y = 16; y < kH - 16; ++y)
        for (int x = 16; x < kW - 16; ++x)
          differing += multi.deep.samples[size_t(y + dy) * kW + x + dx] != global.deep.samples[size_t(y) * kW + x];
      fewest = std::min(fewest, differing);
    }
  EXPECT_EQ(fewest, 0u);
}
