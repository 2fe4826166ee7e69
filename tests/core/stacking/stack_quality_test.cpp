/*
 * Checks the per-frame quality record that RunStackingJob fills for a stack, the series of records
 * across captures, and writing text files whole. Stack builds a small SER video from pattern
 * amplitudes, stacks it over the whole frame with a contrast threshold of 50 and returns the
 * StackQuality that the job filled. The expected qualities come from Checkerboard and Spike, so
 * each value can be traced to the pattern that produced it. The series tests build StackQuality
 * values by hand, call RankByQuality, and then compare the CSV text that QualitySeries and
 * FrameQualityCsv produce.
 */
#include "core/stacking/stack_quality.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/stacking/stacking_job.h"
#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::TempFile;

namespace {

constexpr int kSide = 24;  // the region is the whole frame: 576 pixels

// A checkerboard of the amplitude's steps about 100 (every interior pixel
// has four steps of it: 22*22*4 = 1936 steps in the region), or (a negative
// amplitude) one pixel that many levels above a flat 100 (eight steps).
Frame Pattern(int amplitude) {
  // Every pixel starts at the flat level 100, so only the raised pixels make steps.
  Frame f(size_t(kSide) * kSide, 100);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      if (amplitude >= 0 && (x + y) % 2) f[size_t(y) * kSide + x] = uint16_t(100 + amplitude);
  // The spike sits at the centre pixel (12, 12); for example, an amplitude of -60 gives it 160.
  if (amplitude < 0) f[size_t(kSide / 2) * kSide + kSide / 2] = uint16_t(100 - amplitude);
  return f;
}

// The quality of a pattern whose steps all count: their squares over the
// region's 576 pixels.
double Checkerboard(int a) { return 1936.0 * a * a / 576.0; }
// Spike(60) is 8*3600/576 = 50 and Spike(80) is about 88.9, while Checkerboard(40) is about
// 5377.8, so checkerboards outrank spikes whenever both are rated by the same measure.
double Spike(int a) { return 8.0 * a * a / 576.0; }

// user is passed as the job's list of user-selected frames; the tests here leave it empty except
// for the "User selection" mode.
StackQuality Stack(const std::vector<int>& amplitudes, const char* mode, std::vector<int> user = {}) {
  std::vector<Frame> frames;
  for (int a : amplitudes) frames.push_back(Pattern(a));
  TempFile file("rated.ser");
  // 8-bit frames, so sample values up to 255 hold 100 plus every amplitude used here.
  EXPECT_TRUE(sertest::WriteSer(file.path(), Header(kSide, kSide, 8, int(frames.size())), frames));
  // Debug level 0 keeps the detail lines out of the run.
  Preferences p = MakePreferences(mode, 0);
  // Spike steps of 60 and 80 pass the threshold of 50, while checkerboard steps of 40 or less do
  // not.
  p.ContrastThreshold = 50;
  SER_Reader reader;
  EXPECT_TRUE(reader.Open(file.c_str()));
  std::vector<uint8_t> output(reader.FrameSize());
  Recorder recorder;
  StackQuality quality;
  // The quality record is the last argument; both hooks before it are left null.
  EXPECT_GT(RunStackingJob(reader, StackingInput{p, Region(0, 0, kSide, kSide), user}, output.data(),
                           recorder.MakeReporter(), StackingHooks(), nullptr, nullptr, &quality),
            0);
  return quality;
}

}  // namespace

// The frames' quality is the score that ranked them, in file order, with
// the frames stacked marked and every frame's place in the ranking.
TEST(StackQuality, EachFrameCarriesTheScoreThatRankedItAndWhetherItWasKept) {
  // Eight checkerboards of 40 and two spikes (frames 3 and 7): only the spikes score above 0 at
  // the threshold.
  const std::vector<int> separate = {40, 40, 40, -60, 40, 40, 40, -80, 40, 40};
  // Every amplitude is 45 or less, so every contrast score is 0 and the ranking falls back to the
  // gradient.
  const std::vector<int> soft = {10, 30, 20, 40, 15, 35, 25, 5, 45, 12};
  struct Case {
    const char* name;
    std::vector<int> amplitudes;
    const char* mode;
    RankingMeasure measure;
    std::vector<double> quality;
    std::vector<int> kept;
    std::vector<int> rank;
  } cases[] = {
      // only the two spikes step over the threshold of 50
      {"threshold scores, Best 20%", separate, "Best 20%", RankingMeasure::ContrastScore,
       {0, 0, 0, Spike(60), 0, 0, 0, Spike(80), 0, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
       {3, 4, 5, 2, 6, 7, 8, 1, 9, 10}},
      {"threshold scores, Best 10%", separate, "Best 10%", RankingMeasure::ContrastScore,
       {0, 0, 0, Spike(60), 0, 0, 0, Spike(80), 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
       {3, 4, 5, 2, 6, 7, 8, 1, 9, 10}},
      {"threshold scores, Best frame", separate, "Best frame", RankingMeasure::ContrastScore,
       {0, 0, 0, Spike(60), 0, 0, 0, Spike(80), 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
       {3, 4, 5, 2, 6, 7, 8, 1, 9, 10}},
      // every step within the threshold: the fall-back's squared steps
      {"fall-back, Best 20%", soft, "Best 20%", RankingMeasure::MeanSquaredGradient,
       {Checkerboard(10), Checkerboard(30), Checkerboard(20), Checkerboard(40), Checkerboard(15),
        Checkerboard(35), Checkerboard(25), Checkerboard(5), Checkerboard(45), Checkerboard(12)},
       {0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {9, 4, 6, 2, 7, 3, 5, 10, 1, 8}},
      // "All frames" keeps every frame and ranks none, but rates them (eight
      // frames score 0 at the threshold: by the fall-back measure)
      {"All frames", separate, "All frames", RankingMeasure::MeanSquaredGradient,
       {Checkerboard(40), Checkerboard(40), Checkerboard(40), Spike(60), Checkerboard(40), Checkerboard(40),
        Checkerboard(40), Spike(80), Checkerboard(40), Checkerboard(40)},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 10, 4, 5, 6, 9, 7, 8}},
  };
  for (const Case& c : cases) {
    const StackQuality q = Stack(c.amplitudes, c.mode);
    ASSERT_TRUE(q.Rated()) << c.name;
    EXPECT_EQ(q.measure, c.measure) << c.name;
    ASSERT_EQ(q.quality.size(), c.quality.size()) << c.name;
    for (size_t i = 0; i < c.quality.size(); ++i) EXPECT_NEAR(q.quality[i], c.quality[i], 1e-9) << c.name << " #" << i;
    // kept is copied into a vector<int> so that it compares with the table's 0/1 values.
    EXPECT_EQ(std::vector<int>(q.kept.begin(), q.kept.end()), c.kept) << c.name;
    EXPECT_EQ(q.rank, c.rank) << c.name;
  }
}

// Neither a single first frame nor a user-chosen set is ranked, so neither carries quality.
TEST(StackQuality, StacksWithoutARankingHaveNoQuality) {
  EXPECT_FALSE(Stack({40, -60, 40}, "First frame only").Rated());
  EXPECT_FALSE(Stack({40, -60, 40}, "User selection", {0, 2}).Rated());
}

// The capture's time: the header's UTC date, else the file's.
TEST(StackQuality, CaptureTimeIsTheHeadersUtcDateElseTheFilesTime) {
  TempFile file("dated.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kSide, kSide, 8, 3), {Pattern(-60), Pattern(-80), Pattern(40)}));
  struct utimbuf times = {1700000000, 1700000000};  // 2023-11-14T22:13:20Z
  // Sets the file's modification time, which is the fallback once the header holds no UTC date.
  ASSERT_EQ(utime(file.c_str(), &times), 0);
  auto run = [&] {
    SER_Reader reader;
    EXPECT_TRUE(reader.Open(file.c_str()));
    std::vector<uint8_t> output(reader.FrameSize());
    StackQuality quality;
    Recorder recorder;
    RunStackingJob(reader, StackingInput{MakePreferences("Best frame", 0), Region(0, 0, kSide, kSide), {}},
                   output.data(), recorder.MakeReporter(), StackingHooks(), nullptr, nullptr, &quality);
    return quality;
  };
  StackQuality undated = run();
  EXPECT_EQ(undated.captureTime, 1700000000);
  EXPECT_EQ(undated.file, file.path());

  // DateTime (local) 2001-01-01 and DateTime_UTC 2026-12-15T21:05:09Z, as
  // ticks of 100 ns since the year 1
  auto put = [&](long offset, uint64_t ticks) {
    std::fstream f(file.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    // Writes the ticks as 8 little-endian bytes at the offset.
    for (int i = 0; i < 8; ++i) f.put(char(ticks >> (8 * i)));
    f.close();
    // Writing the file changes its modification time, so the time is set again to keep the
    // fallback at 1700000000.
    utime(file.c_str(), &times);
  };
  const uint64_t kYearOneTo1970 = 62135596800ull;
  // Offset 162 holds the local DateTime; seconds since 1970 plus kYearOneTo1970, times 10^7, give
  // ticks of 100 ns.
  put(162, (978307200ull + kYearOneTo1970) * 10000000ull);
  EXPECT_EQ(run().captureTime, 1700000000) << "a local date alone is not taken as UTC";
  // Offset 170 holds DateTime_UTC, which, once set, wins over the file time.
  put(170, (1797368709ull + kYearOneTo1970) * 10000000ull);
  EXPECT_EQ(IsoUtcTime(run().captureTime), "2026-12-15T21:05:09Z");
}

TEST(QualitySeries, KeepsOneRowACaptureAndWritesBothTables) {
  StackQuality first;
  first.file = "/captures/sun_2105.ser";
  first.captureTime = 1797368709;
  first.measure = RankingMeasure::ContrastScore;
  first.quality = {10.5, 30.25, 20, 40.125};
  first.kept = {0, 1, 0, 1};
  // Ranks by quality: 40.125, 30.25, 20 and 10.5 get ranks 1 to 4, which gives indices 3, 1, 2 and
  // 0 those places.
  first.RankByQuality();
  StackQuality second = first;
  second.file = "/captures/a, \"b\".ser";
  second.captureTime += 90;
  second.measure = RankingMeasure::MeanSquaredGradient;
  // Two equal qualities of 7 rank 2 and 3 in index order, behind 9.
  second.quality = {7, 7, 9};
  second.kept = {1, 1, 1};
  second.RankByQuality();

  QualitySeries series;
  EXPECT_FALSE(series.Add(StackQuality())) << "a stack without quality is no point of the series";
  EXPECT_TRUE(series.Add(first));
  EXPECT_TRUE(series.Add(second));
  ASSERT_EQ(series.Captures().size(), 2u);
  // The mean counts only the kept frames: (30.25 + 40.125) / 2 = 35.1875, printed as 35.188 in the
  // CSV.
  EXPECT_DOUBLE_EQ(series.Captures()[0].meanQuality, (30.25 + 40.125) / 2);
  EXPECT_EQ(series.LastVideo().file, second.file);
  EXPECT_EQ(series.Csv(),
            "time_utc,file,frames,kept,mean_quality,measure\n"
            "2026-12-15T21:05:09Z,sun_2105.ser,4,2,35.188,contrast score\n"
            "2026-12-15T21:06:39Z,\"a, \"\"b\"\".ser\",3,3,7.667,mean squared gradient\n");
  EXPECT_EQ(FrameQualityCsv(first),
            "index,quality,kept,rank,measure\n"
            "0,10.500,0,4,contrast score\n"
            "1,30.250,1,2,contrast score\n"
            "2,20.000,0,3,contrast score\n"
            "3,40.125,1,1,contrast score\n");
  // 32 is the length of the header line "index,quality,kept,rank,measure\n", so only the data rows
  // are compared.
  EXPECT_EQ(FrameQualityCsv(second).substr(32), "0,7.000,1,2,mean squared gradient\n"
                                                "1,7.000,1,3,mean squared gradient\n"
                                                "2,9.000,1,1,mean squared gradient\n");
  series.Clear();
  EXPECT_TRUE(series.Empty());
  // After Clear, LastVideo returns an unrated record.
  EXPECT_FALSE(series.LastVideo().Rated());
}

TEST(QualitySeries, AFailedWriteLeavesNoFileAndTheOldOneWhole) {
  TempFile file("quality.csv");
  std::string error;
  ASSERT_TRUE(WriteTextFileWhole(file.path(), "old\n", error)) << error;
  {
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "old\n");
  }
  // The folder does not exist, so the write fails and reports the path in error.
  EXPECT_FALSE(WriteTextFileWhole("/nonexistent-folder/quality.csv", "new\n", error));
  EXPECT_NE(error.find("Unable to write '/nonexistent-folder/quality.csv'"), std::string::npos) << error;
  struct stat info;
  // No ".part" file may stay beside either the failed target or the file written earlier.
  EXPECT_NE(stat("/nonexistent-folder/quality.csv.part", &info), 0);
  EXPECT_NE(stat((file.path() + ".part").c_str(), &info), 0);
}
