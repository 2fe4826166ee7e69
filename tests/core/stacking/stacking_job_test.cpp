/*
 * Runs RunStackingJob on SER videos and checks the messages the job reports, the frames it
 * delivers and the result it returns. ThousandFrameVideo writes one shared 1000-frame video on
 * first use; RunJob opens a reader on it, runs the job over a fixed region and stores the result,
 * the best index, the output buffer and a Recorder in a JobRun. Most checks compare the Recorder's
 * combined sequence, where "S:" marks a status text and "L:" a log line, so both the order and the
 * channel of each message are tested. Later tests cover stopping, a header that claims more frames
 * than the file holds, two jobs running at once, and the fall-back ranking by sharpness.
 */
#include "core/stacking/stacking_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::TempFile;

namespace {

constexpr int kW = 40, kH = 32, kFrames = 1000, kSharpFrame = 137;

// 1000 frames of a small sun: all blurred except frame 137.
const std::string& ThousandFrameVideo() {
  // Both statics are set up on first call and kept for the process, so every test reuses the same
  // file.
  static TempFile file("job_video.ser");
  static bool written = [] {
    sertest::SyntheticSun sun(kW, kH, 5);
    std::vector<Frame> looks = {sun.Render(0, 0, 2, 8), sun.Render(1, 0, 3, 8), sun.Render(0, 1, 2, 8)};
    Frame sharp = sun.Render(1, 1, 0, 8);
    std::vector<Frame> frames;
    // Frames cycle through the three blurred looks by index modulo 3, except frame 137, which gets
    // the sharp render.
    for (int i = 0; i < kFrames; ++i) frames.push_back(i == kSharpFrame ? sharp : looks[size_t(i) % 3]);
    return sertest::WriteSer(file.path(), Header(kW, kH, 8, kFrames), frames);
  }();
  EXPECT_TRUE(written);
  return file.path();
}

struct JobRun {
  int result = 0;
  // Starts at -2 so the check for 137 only passes when the job writes the index.
  int bestIndex = -2;
  std::vector<uint8_t> output;
  Recorder recorder;
};

void RunJob(JobRun& run, const Preferences& p, const std::vector<int>& user = {},
            const StackingHooks& hooks = StackingHooks(), const std::string& path = ThousandFrameVideo()) {
  SER_Reader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  // The buffer is prefilled with 0xEE, so a test that finds zeros knows the job wrote them.
  run.output.assign(reader.FrameSize(), 0xEE);
  // A 30x22 region at (4, 4) fits inside the 40x32 frame.
  StackingInput input{p, Region(4, 4, 30, 22), user};
  run.result = RunStackingJob(reader, input, run.output.data(), run.recorder.MakeReporter(), hooks, &run.bestIndex);
}

}  // namespace

// (Of the video's frames only the sharp one scores above 0 at the
// threshold of 50: where more are chosen, they are ranked by their
// sharpness, and the run says so.)
const char kRankedNote[] =
    "Frame scores did not separate the frames at ContrastThreshold 50; ranked by the mean squared gradient";

TEST(RunStackingJob, EachModeSaysItsStartAndEndMessages) {
  struct Case {
    const char* mode;
    const char* whichFrames;
    std::vector<int> user;
    const char* start;  // nullptr: none
    std::string end;
    int result;
    bool ranked = false;  // by sharpness
  } cases[] = {
      {"First frame only", "All", {}, nullptr, "Viewing just the first frame", 1},
      {"All frames", "First 200 frames", {}, "Stacking all frames...", "Stacked all 200 frames", 200},
      {"Best frame", "All", {}, "Searching for the best single frame of 1000 frames", "Chose the best frame  (#137)", 1},
      {"Best 5%", "First 200 frames", {}, "Searching for the best 5 percent of 1000 frames", "Chose the best 10 frames", 10, true},
      {"Best 10%", "First 200 frames", {}, "Searching for the best 10 percent of 1000 frames", "Chose the best 20 frames", 20, true},
      {"Best 20%", "First 50 frames", {}, "Searching for the best 20 percent of 1000 frames", "Chose the best 10 frames", 10, true},
      {"Best 25%", "First 500 frames", {}, "Searching for the best 25 percent of 1000 frames", "Chose the best 125 frames", 125, true},
      {"User selection", "First 50 frames", {5, 9, 600}, "Stacking 3 user-selected frames", "Chose the best 3 frames", 3},
      {"User selection", "First 200 frames", {}, "Searching for the best 10 percent of 1000 frames", "Chose the best 20 frames", 20, true},
      {"Best of all", "All", {}, "Searching for the best single frame of 1000 frames", "Chose the best frame  (#137)", 1},
  };
  // With debug level 0 only the start, note and end messages appear, so the sequence can be
  // compared exactly.
  for (const Case& c : cases) {
    Preferences p = MakePreferences(c.mode, 0);
    CopyText(p.WhichFrames, c.whichFrames);
    JobRun run;
    RunJob(run, p, c.user);
    std::vector<std::string> expected;
    // The start message comes as a status first and then as a log line, while the note is the
    // other way round (log, then status).
    if (c.start) expected = {std::string("S:") + c.start, std::string("L:") + c.start};
    if (c.ranked) {
      expected.push_back(std::string("L:") + kRankedNote);
      expected.push_back(std::string("S:") + kRankedNote);
    }
    const std::string end = c.end + (c.ranked ? " (ranked by the mean squared gradient)" : "");
    // The end message comes as a status and then as a log line, with the ranking suffix when the
    // frames were ranked.
    expected.push_back("S:" + end);
    expected.push_back("L:" + end);
    EXPECT_EQ(run.recorder.sequence, expected) << c.mode;
    EXPECT_EQ(run.result, c.result) << c.mode;
  }
}

TEST(RunStackingJob, DetailLinesComeBetweenStartAndEnd) {
  // Debug level 1 adds detail log lines, which must all fall between the start and end messages.
  Preferences p = MakePreferences("Best 5%", 1);
  CopyText(p.WhichFrames, "First 200 frames");
  JobRun run;
  RunJob(run, p);
  const std::vector<std::string>& seq = run.recorder.sequence;
  ASSERT_GT(seq.size(), 8u);
  EXPECT_EQ(seq[1], "L:Searching for the best 5 percent of 1000 frames");
  EXPECT_EQ(seq[2], "L:Only using the first 200 frames");
  EXPECT_EQ(seq[3], std::string("L:") + kRankedNote);
  EXPECT_EQ(seq[4], std::string("S:") + kRankedNote);
  EXPECT_EQ(seq[5], "L:Frames sorted by quality");
  EXPECT_EQ(seq[seq.size() - 2], "S:Chose the best 10 frames (ranked by the mean squared gradient)");
  EXPECT_EQ(seq.back(), "L:Chose the best 10 frames (ranked by the mean squared gradient)");
}

TEST(RunStackingJob, FirstFrameOnlyDeliversFrameZero) {
  JobRun run;
  RunJob(run, MakePreferences("First frame only", 0));
  sertest::SyntheticSun sun(kW, kH, 5);
  Frame first = sun.Render(0, 0, 2, 8);
  // The output holds three bytes per pixel; the first byte of each pixel must equal frame 0's
  // sample.
  for (size_t k = 0; k < first.size(); ++k) ASSERT_EQ(run.output[3 * k], first[k]) << k;
}

TEST(RunStackingJob, BestFrameDeliversTheSharpestFrame) {
  Preferences p = MakePreferences("Best frame", 0);
  CopyText(p.WhichFrames, "All");
  JobRun run;
  RunJob(run, p);
  EXPECT_EQ(run.bestIndex, kSharpFrame);
  Frame sharp = sertest::SyntheticSun(kW, kH, 5).Render(1, 1, 0, 8);
  for (size_t k = 0; k < sharp.size(); ++k) ASSERT_EQ(run.output[3 * k], sharp[k]) << k;
}

TEST(RunStackingJob, FailedRunEndsWithTheReasonAndABlackImage) {
  StackingHooks hooks;
  // The hook asks the job to stop at once.
  hooks.shouldStop = [] { return true; };
  JobRun run;
  RunJob(run, MakePreferences("All frames", 0), {}, hooks);
  EXPECT_EQ(run.result, -1);
  EXPECT_EQ(run.recorder.statuses.back(), "Stacking stopped");
  EXPECT_EQ(run.recorder.lines.back(), "Stacking stopped");
  // Every byte prefilled with 0xEE must be 0 after the failure.
  for (uint8_t v : run.output) ASSERT_EQ(v, 0);
}

TEST(RunStackingJob, AHeaderClaimingMoreFramesThanTheFileHoldsStacksWhatIsThere) {
  TempFile file("claims.ser");
  sertest::SyntheticSun sun(kW, kH, 5);
  std::vector<Frame> frames(10, sun.Render(0, 0, 0, 8));
  // The last argument cuts the file to the 178-byte SER header plus ten 8-bit frames, while the
  // header claims 30000.
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kW, kH, 8, 30000), frames, 178 + 10 * kW * kH));
  JobRun run;
  RunJob(run, MakePreferences("All frames", 0), {}, StackingHooks(), file.path());
  EXPECT_EQ(run.result, 10);
  ASSERT_GE(run.recorder.lines.size(), 2u);
  EXPECT_EQ(run.recorder.lines.front(), "The file holds 10 of the 30000 frames its header counts");
  EXPECT_EQ(run.recorder.lines.back(), "Stacked all 10 frames");
  // The centre pixel of the first plane must not be black.
  EXPECT_NE(run.output[3 * (kW * kH / 2)], 0);  // not a black image
}

TEST(RunStackingJob, TwoJobsOnTwoReadersRunAtOnce) {
  // Two layers stack at the same time, each with its own reader and job.
  std::vector<Frame> frames;
  sertest::SyntheticSun sun(96, 80, 11);
  // Sixty 16-bit frames shifted by varying offsets give the second layer something to rank.
  for (int i = 0; i < 60; ++i) frames.push_back(sun.Render(i % 7 - 3, i % 5 - 2, i % 3, 16));
  TempFile second("job_second.ser");
  ASSERT_TRUE(sertest::WriteSer(second.path(), Header(96, 80, 16, 60), frames));

  Preferences proms = MakePreferences("All frames", 1);
  Preferences surface = MakePreferences("Best 25%", 1);
  JobRun alone[2], together[2];
  RunJob(alone[0], proms);
  RunJob(alone[1], surface, {}, StackingHooks(), second.path());
  // Each thread writes only its own JobRun, and the results must match the runs made one at a time
  // byte for byte.
  std::thread a([&] { RunJob(together[0], proms); });
  std::thread b([&] { RunJob(together[1], surface, {}, StackingHooks(), second.path()); });
  a.join();
  b.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(together[i].result, alone[i].result);
    EXPECT_EQ(together[i].output, alone[i].output);
    EXPECT_EQ(together[i].recorder.sequence, alone[i].recorder.sequence);
  }
  // Best 25% of 60 frames is 15.
  EXPECT_EQ(together[1].result, 15);
}

// Frames whose contrast scores cannot choose the best of them are ranked by
// their sharpness; where the scores can, their order stays.
TEST(RunStackingJob, FramesTheScoresCannotChooseAreRankedBySharpness) {
  constexpr int kSide = 24;
  // a checkerboard of the amplitude's steps about 100, or (a negative
  // amplitude) a single bright pixel that many levels above a flat 100
  auto pattern = [](int amplitude) {
    Frame f(size_t(kSide) * kSide, 100);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (amplitude >= 0 && (x + y) % 2) f[size_t(y) * kSide + x] = uint16_t(100 + amplitude);
      }
    // The same patterns as in the quality tests: steps of 45 or less stay within the threshold of
    // 50, while spikes of 60 and 80 exceed it.
    if (amplitude < 0) f[size_t(kSide / 2) * kSide + kSide / 2] = uint16_t(100 - amplitude);
    return f;
  };
  struct Case {
    const char* name;
    std::vector<int> amplitudes;  // per frame
    std::vector<int> best;        // the two frames chosen, best first
    bool fellBack;
  } cases[] = {
      // two spikes above the threshold of 50 beat checkerboards of 40 steps
      // that are sharper but score 0
      {"scores that separate", {40, 40, 40, -60, 40, 40, 40, -80, 40, 40}, {7, 3}, false},
      {"every score 0", {10, 30, 20, 40, 15, 35, 25, 5, 45, 12}, {8, 3}, true},
      {"one score above 0 for two places", {10, 30, 20, 40, 15, 35, 25, 5, 45, -60}, {8, 3}, true},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    for (int a : c.amplitudes) frames.push_back(pattern(a));
    TempFile file("soft.ser");
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(kSide, kSide, 8, int(frames.size())), frames));
    // Debug level 1 makes the run log one line per chosen frame, which is needed to read the
    // choice.
    Preferences p = MakePreferences("Best 20%", 1);
    p.ContrastThreshold = 50;
    SER_Reader reader;
    ASSERT_TRUE(reader.Open(file.c_str()));
    std::vector<uint8_t> output(reader.FrameSize());
    Recorder recorder;
    const int result = RunStackingJob(reader, StackingInput{p, Region(0, 0, kSide, kSide), {}}, output.data(),
                                      recorder.MakeReporter());
    ASSERT_EQ(result, 2) << c.name;
    std::vector<std::string> ranked;  // "Frame %04d, score  %.4f"
    for (const std::string& line : recorder.lines)
      if (line.find(", score  ") != std::string::npos) ranked.push_back(line);
    ASSERT_EQ(ranked.size(), 2u) << c.name;
    for (size_t k = 0; k < 2; ++k)
      EXPECT_EQ(ranked[k].substr(0, 10), Format("Frame %04d", c.best[k])) << c.name << ", place " << k;
    const std::string note =
        "Frame scores did not separate the frames at ContrastThreshold 50; ranked by the mean squared gradient";
    // The note must appear both as a log line and as a status exactly when the ranking fell back.
    EXPECT_EQ(recorder.HasLine(note), c.fellBack) << c.name;
    const bool said = std::find(recorder.statuses.begin(), recorder.statuses.end(), note) != recorder.statuses.end();
    EXPECT_EQ(said, c.fellBack) << c.name;
    ASSERT_FALSE(recorder.statuses.empty());
    EXPECT_EQ(recorder.statuses.back(), std::string("Chose the best 2 frames") +
                                            (c.fellBack ? " (ranked by the mean squared gradient)" : ""))
        << c.name;
  }
}
