/*
 * Checks that SER_Reader::StackFrames averages, ranks, limits, aligns and logs frames as expected,
 * on flat frames and on synthetic sun videos built from per-frame Motion arguments. Each video is
 * written to a temp file, opened and stacked through the Stack helper, which keeps the result,
 * best frame, frame count afterwards, output, log and error. Most ranked or aligned runs are also
 * compared byte for byte with ReferenceStack. StackingHooks are used to catch PNG snapshots and to
 * ask for an early stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/vector_levels.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/ser_reader.h"
#include "reference_stack.h"
#include "stacking_fixture.h"

using namespace stackingtest;
using sertest::Frame;
using sertest::TempFile;

namespace {

struct Motion {
  // These are the arguments handed to SyntheticSun::Render for one frame, in this order.
  int dx, dy, blur;
};

std::vector<Frame> SunVideo(int w, int h, int depth, const std::vector<Motion>& motions, uint32_t seed = 3) {
  // One sun object with the given seed renders every frame, so frames differ only through their
  // Motion arguments.
  sertest::SyntheticSun sun(w, h, seed);
  std::vector<Frame> frames;
  for (const Motion& m : motions) frames.push_back(sun.Render(m.dx, m.dy, m.blur, depth));
  return frames;
}

// Opens a video written to a temp file and stacks it.
struct Stacked {
  int result = 0;
  int bestIndex = -1;
  // This is the reader's FrameCount after stacking, which shows whether a frame limit was applied.
  int framesAfter = 0;
  std::vector<uint8_t> output;
  Recorder recorder;
  std::string error;
};

Stacked Stack(const std::string& path, const Preferences& p, int percentage, const ImageRegion& region,
              const std::vector<int>& user = {}, const StackingHooks& hooks = StackingHooks()) {
  Stacked s;
  SER_Reader reader;
  EXPECT_TRUE(reader.Open(path.c_str())) << reader.ErrorText();
  // Filling with 0xEE makes any output byte that the stacking never writes stand out.
  s.output.assign(reader.FrameSize(), 0xEE);
  // An empty user list is passed as a null pointer, which makes StackFrames choose the frames
  // itself.
  s.result = reader.StackFrames(p, s.output.data(), percentage, region, &s.bestIndex, int(user.size()),
                                user.empty() ? nullptr : user.data(), s.recorder.MakeReporter(), hooks);
  s.framesAfter = reader.FrameCount();
  s.error = reader.ErrorText();
  return s;
}

}  // namespace

TEST(StackFrames, AveragesRawSamplesTruncatedAndShowsTheHighByte) {
  struct Case {
    const char* name;
    int depth;
    std::vector<uint16_t> values;  // one flat frame each
    uint8_t expected;
  } cases[] = {
      {"8bit_pair", 8, {10, 13}, 11},
      {"16bit_pair", 16, {0x1234, 0x1236}, 0x12},
      {"16bit_single", 16, {0xABCD}, 0xAB},
      {"8bit_three", 8, {255, 255, 254}, 254},
  };
  for (const Case& c : cases) {
    std::vector<Frame> frames;
    for (uint16_t v : c.values) frames.push_back(Flat(6, 4, v));
    TempFile file(std::string(c.name) + ".ser");
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(6, 4, c.depth, int(frames.size())), frames));
    Stacked s = Stack(file.path(), MakePreferences(), 100, Region(-1, -1, 0, 0));
    EXPECT_EQ(s.result, int(c.values.size())) << c.name;
    for (size_t k = 0; k < s.output.size(); ++k) ASSERT_EQ(s.output[k], c.expected) << c.name << " byte " << k;
  }
}

TEST(StackFrames, FrameLimitLowersTheCountAndLogsItsLine) {
  struct Case {
    const char* whichFrames;
    int frames, expectedN;
    const char* line;
  } cases[] = {
      {"First 50 frames", 30, 30, "Only using the first 50 frames"},
      {"First 50 frames", 60, 50, "Only using the first 50 frames"},
      {"First 100 frames", 120, 100, nullptr},
      {"First 200 frames", 60, 60, "Only using the first 200 frames"},
      {"All", 60, 60, nullptr},
      {"Everything", 60, 60, nullptr},
  };
  for (const Case& c : cases) {
    TempFile file("limit.ser");
    std::vector<Frame> frames(size_t(c.frames), Flat(4, 4, 9));
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(4, 4, 8, c.frames), frames));
    Preferences p = MakePreferences();
    CopyText(p.WhichFrames, c.whichFrames);
    Stacked s = Stack(file.path(), p, 100, Region(0, 0, 4, 4));
    EXPECT_EQ(s.framesAfter, c.expectedN) << c.whichFrames << " of " << c.frames;
    EXPECT_EQ(s.result, c.expectedN);
    EXPECT_EQ(s.recorder.LinesStartingWith("Only using").size(), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_TRUE(s.recorder.HasLine(c.line));
    }
  }
}

TEST(StackFrames, RanksBySharpnessAndLogsRelativeScores) {
  // Frame 3 is the sharpest, then 1; blurred frames score lower.
  const std::vector<Motion> motions = {{0, 0, 2}, {1, 0, 1}, {0, 1, 3}, {2, 1, 0}, {0, 0, 2},
                                       {1, 1, 2}, {0, 2, 3}, {1, 0, 2}, {0, 0, 3}, {2, 0, 2}};
  TempFile file("ranked.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(96, 80, 8, 10), SunVideo(96, 80, 8, motions)));
  Preferences p = MakePreferences();
  p.ContrastThreshold = 2;
  // 20 percent of 10 frames stacks 2 of them. Scores are logged relative to the best frame, which
  // gets 1.0000.
  Stacked s = Stack(file.path(), p, 20, Region(20, 20, 56, 40));
  EXPECT_EQ(s.result, 2);
  EXPECT_EQ(s.bestIndex, 3);
  ASSERT_GE(s.recorder.lines.size(), 4u);
  EXPECT_EQ(s.recorder.lines[0], "Frames sorted by quality");
  EXPECT_EQ(s.recorder.lines[1], "Frame 0003, score  1.0000");
  EXPECT_EQ(s.recorder.lines[2].substr(0, 19), "Frame 0001, score  ");
  EXPECT_LT(std::stod(s.recorder.lines[2].substr(19)), 1.0);
  EXPECT_EQ(s.recorder.lines[3], "Using the top 2 frame(s).");
  // "0000:0003" reads as stack position 0 holding file frame 3.
  EXPECT_TRUE(s.recorder.HasLine("Created alignment mask from frame 0000:0003, x,y=20,20, width=56, height=40"));
  ReferenceResult ref = ReferenceStack(file.path(), p, 20, Region(20, 20, 56, 40));
  EXPECT_EQ(s.output, ref.output);
}

TEST(StackFrames, TooFewFramesForThePercentageStackTheBestOne) {
  const std::vector<Motion> motions = {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}};
  TempFile file("few.ser");
  std::vector<Frame> frames = SunVideo(64, 48, 16, motions);
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(64, 48, 16, 3), frames));
  Preferences p = MakePreferences();
  p.ContrastThreshold = 1;
  // 25 percent of 3 frames leaves one frame, the sharpest. With nothing averaged, each output byte
  // is that frame's high byte.
  Stacked s = Stack(file.path(), p, 25, Region(8, 8, 48, 32));
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.bestIndex, 1);
  EXPECT_TRUE(s.recorder.HasLine("Using the top 1 frame(s)."));
  for (size_t k = 0; k < frames[1].size(); ++k) ASSERT_EQ(s.output[3 * k], frames[1][k] >> 8) << k;
}

TEST(StackFrames, FlatFramesScoreZeroAndPrintZeroRelativeScores) {
  TempFile file("flat.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(16, 16, 8, 4), std::vector<Frame>(4, Flat(16, 16, 77))));
  // Even 0 percent stacks one frame, and a frame with no contrast scores 0.0000.
  Stacked s = Stack(file.path(), MakePreferences(), 0, Region(2, 2, 12, 12));
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.bestIndex, 0);  // equal scores keep file order
  EXPECT_TRUE(s.recorder.HasLine("Frame 0000, score  0.0000"));
  Stacked all = Stack(file.path(), MakePreferences(), 100, Region(2, 2, 12, 12));
  EXPECT_EQ(all.recorder.LinesStartingWith("Frame 0003, score  1.0000").size(), 1u);
}

TEST(StackFrames, UserSelectionStacksThePickedFramesInListOrder) {
  const int n = 80;
  std::vector<Motion> motions;
  // Frame i moves by (i mod 5 - 2, i mod 3 - 1).
  for (int i = 0; i < n; ++i) motions.push_back({i % 5 - 2, i % 3 - 1, 0});
  TempFile file("user.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(64, 64, 8, n), SunVideo(64, 64, 8, motions)));
  Preferences p = MakePreferences();
  CopyText(p.WhichFrames, "First 50 frames");
  const std::vector<int> user = {3, 7, 12, 70};
  // Frame 70 is stacked even though "First 50 frames" is set, because a user list ignores the
  // limit.
  Stacked s = Stack(file.path(), p, 10, Region(12, 12, 40, 40), user);
  EXPECT_EQ(s.result, 4);
  EXPECT_EQ(s.bestIndex, -1);
  EXPECT_EQ(s.framesAfter, n);  // no limit for a user selection
  std::vector<std::string> expected = {"Stacking user-selected frame #3", "Stacking user-selected frame #7",
                                       "Stacking user-selected frame #12", "Stacking user-selected frame #70",
                                       "Created alignment mask from frame 0000:0003, x,y=12,12, width=40, height=40"};
  ASSERT_GE(s.recorder.lines.size(), expected.size() + 3);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(s.recorder.lines[i], expected[i]);
  // Offsets relative to frame 3, which moved by (1, -1): frame 70 moved by (-2, 0).
  EXPECT_EQ(s.recorder.lines[7].substr(0, 46), "Frame 0003:0070, x offset = 3, y offset = -1, ");
  ReferenceResult ref = ReferenceStack(file.path(), p, 10, Region(12, 12, 40, 40), user);
  EXPECT_EQ(s.output, ref.output);
}

TEST(StackFrames, RecoversKnownShiftsOnSyntheticVideo) {
  // The whole check runs once for each level that ForEachVectorLevel hands over, and SCOPED_TRACE
  // names the level on failure.
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    const std::vector<Motion> motions = {{0, 0, 0},  {5, 0, 0},  {-3, 2, 1}, {4, -4, 0}, {-5, -5, 1},
                                         {2, 3, 0},  {0, -2, 1}, {-1, 4, 0}, {3, 3, 1},  {-4, 1, 0}};
    for (int depth : {8, 16}) {
      TempFile file("shifts.ser");
      ASSERT_TRUE(sertest::WriteSer(file.path(), Header(160, 120, depth, 10), SunVideo(160, 120, depth, motions)));
      Preferences p = MakePreferences();
      p.ClippedMarginWidth = 10;
      const ImageRegion region = Region(30, 20, 60, 50);  // frame region (40, 30, 60, 50)
      Stacked s = Stack(file.path(), p, 100, region);
      ASSERT_EQ(s.result, 10);
      std::vector<std::string> aligned = s.recorder.LinesStartingWith("Frame 00");
      std::vector<std::string> offsets = LinesStartingWith(aligned, "Frame 0001:");
      ASSERT_EQ(offsets.size(), 1u);
      EXPECT_EQ(offsets[0].substr(0, 46), "Frame 0001:0001, x offset = -5, y offset = 0, ");
      int found = 0;
      for (size_t f = 1; f < motions.size(); ++f) {
        // The offset found is the negated motion, and at 100 percent the stack position equals the
        // file frame number. For example, frame 1 moved by (5,0) gives x offset -5.
        std::string prefix = Format("Frame %04d:%04d, x offset = %d, y offset = %d, align score = ", int(f), int(f),
                                    -motions[f].dx, -motions[f].dy);
        found += int(s.recorder.LinesStartingWith(prefix).size());
      }
      // All nine frames after the reference must have their exact shift recovered.
      EXPECT_EQ(found, 9) << depth << "-bit";
      ReferenceResult ref = ReferenceStack(file.path(), p, 100, region);
      EXPECT_EQ(s.output, ref.output) << depth << "-bit";
    }
  });
}

TEST(StackFrames, MatchesThePlainStackingInEveryMode) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    std::vector<Motion> motions;
    for (int i = 0; i < 24; ++i) motions.push_back({(i * 7) % 9 - 4, (i * 5) % 7 - 3, i % 4});
    struct Case {
      int depth, percentage, margin, threshold;
      ImageRegion region;
      const char* algorithm;
    } cases[] = {
        {8, 0, 0, 50, Region(20, 20, 50, 40), "Features in ROI"},
        {8, 25, 10, 5, Region(10, 10, 50, 40), "Features in ROI"},
        {16, 10, 0, 3, Region(30, 25, 60, 45), "Features in ROI"},
        {16, 100, 0, 50, Region(20, 20, 50, 40), "Features in ROI"},
        {8, 100, 0, 50, Region(20, 20, 50, 40), "None"},              // no shifts
        {8, 20, 0, 5, Region(70, 60, 80, 80), "Features in ROI"},     // region past the frame's corner
        {8, 100, 0, 5, Region(-30, -20, 60, 50), "Features in ROI"},  // and before it
        {16, 25, 0, 5, Region(40, 40, 8, 30), "Features in ROI"},     // too narrow to search
    };
    for (int depth : {8, 16}) {
      TempFile file("modes.ser");
      ASSERT_TRUE(sertest::WriteSer(file.path(), Header(120, 96, depth, 24), SunVideo(120, 96, depth, motions, 9)));
      for (const Case& c : cases) {
        if (c.depth != depth) continue;
        Preferences p = MakePreferences();
        p.ClippedMarginWidth = c.margin;
        p.ContrastThreshold = c.threshold;
        CopyText(p.AlignmentAlgorithm, c.algorithm);
        Stacked s = Stack(file.path(), p, c.percentage, c.region);
        ReferenceResult ref = ReferenceStack(file.path(), p, c.percentage, c.region);
        std::string name = Format("%d-bit %d%% region %d,%d %s", depth, c.percentage, c.region.x, c.region.y, c.algorithm);
        EXPECT_EQ(s.result, ref.count) << name;
        EXPECT_EQ(s.bestIndex, ref.bestIndex) << name;
        EXPECT_EQ(s.output, ref.output) << name;
        std::vector<std::string> aligned = s.recorder.LinesStartingWith("Frame ");
        // Offsets are compared only for "Features in ROI" with a region at least 10 wide. Narrower
        // regions log zero shifts, as the next test shows.
        for (size_t f = 1; f < ref.stacked.size() && c.region.width >= 10; ++f) {
          if (std::string(c.algorithm) != "Features in ROI") break;
          std::string prefix = Format("Frame %04d:%04d, x offset = %d, y offset = %d, ", int(f), ref.stacked[f].frameIndex,
                                      ref.stacked[f].xOffset, ref.stacked[f].yOffset);
          EXPECT_EQ(LinesStartingWith(aligned, prefix).size(), 1u) << name << ": " << prefix;
        }
      }
    }
  });
}

TEST(StackFrames, NarrowRegionAlignsWithoutShifts) {
  const std::vector<Motion> motions = {{0, 0, 0}, {3, 2, 0}, {-2, 1, 0}};
  TempFile file("narrow.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(80, 60, 8, 3), SunVideo(80, 60, 8, motions)));
  // A region only 9 wide yields zero offsets and a 0 percent score instead of a search.
  Stacked s = Stack(file.path(), MakePreferences(), 100, Region(30, 20, 9, 30));
  EXPECT_TRUE(s.recorder.HasLine("Frame 0001:0001, x offset = 0, y offset = 0, align score = 0 percent"));
  EXPECT_TRUE(s.recorder.HasLine("Frame 0002:0002, x offset = 0, y offset = 0, align score = 0 percent"));
}

TEST(StackFrames, IdenticalFrameAlignsPerfectly) {
  TempFile file("same.ser");
  std::vector<Frame> frames = SunVideo(80, 60, 8, {{0, 0, 0}, {0, 0, 0}});
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(80, 60, 8, 2), frames));
  Stacked s = Stack(file.path(), MakePreferences(), 100, Region(20, 10, 40, 40));
  EXPECT_TRUE(s.recorder.HasLine("Frame 0001:0001, x offset = 0, y offset = 0, align score = 100 percent"));
  // Two identical frames average back to the frame itself.
  for (size_t k = 0; k < frames[0].size(); ++k) ASSERT_EQ(s.output[3 * k], frames[0][k]);
}

TEST(StackFrames, MissingFramesOfAShortFileCountAsZero) {
  ForEachVectorLevel([&](const char* level) {
    SCOPED_TRACE(level);
    // Three frames declared, two and a half written.
    std::vector<Frame> frames = {Flat(4, 4, 90), Flat(4, 4, 60), Flat(4, 4, 30)};
    TempFile file("cut.ser");
    // The file holds 178 + 32 + 8 bytes: frames 0 and 1 in full, and the first 8 samples of frame
    // 2.
    ASSERT_TRUE(sertest::WriteSer(file.path(), Header(4, 4, 8, 3), frames, 178 + 16 * 2 + 8));
    Stacked s = Stack(file.path(), MakePreferences(), 100, Region(-1, -1, 0, 0));
    EXPECT_EQ(s.result, 3);
    // All three frames still count in the divisor: (90+60+30)/3 = 60, and (90+60+0)/3 = 50 where
    // frame 2's samples are missing.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(s.output[3 * k], k < 8 ? 60 : 50) << k;
  });
}

TEST(StackFrames, DebugLevelTwoSavesTheMaskOnceAndEveryStackedFrame) {
  std::vector<Motion> motions;
  for (int i = 0; i < 30; ++i) motions.push_back({i % 3, i % 2, 0});
  TempFile file("debug.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(48, 40, 8, 30), SunVideo(48, 40, 8, motions)));
  std::map<std::string, std::pair<int, int>> saved;
  std::vector<std::string> order;
  StackingHooks hooks;
  hooks.savePng = [&](const std::string& path, const uint8_t*, int w, int h) {
    saved[path] = {w, h};
    order.push_back(path);
    // Saves of frame 7 fail, and the run must carry on and still stack all frames.
    return path.find("0007") == std::string::npos;  // a failed save changes nothing
  };
  Preferences p = MakePreferences("All frames", 2);
  Stacked s = Stack(file.path(), p, 100, Region(10, 10, 24, 20), {}, hooks);
  EXPECT_EQ(s.result, 30);
  // The 31 saves are 30 frames plus the mask. The mask is saved right after frame 0, at the 24x20
  // region size, while frames are saved at the 48x40 frame size.
  ASSERT_EQ(saved.size(), 31u);
  EXPECT_EQ(order[0], "/snapshots/Frame_0000.png");
  EXPECT_EQ(order[1], "/snapshots/mask.png");
  EXPECT_EQ(order[30], "/snapshots/Frame_0029.png");
  EXPECT_EQ(saved["/snapshots/mask.png"], std::make_pair(24, 20));
  EXPECT_EQ(saved["/snapshots/Frame_0012.png"], std::make_pair(48, 40));

  saved.clear();
  // A run that stacks only one frame saves nothing, and neither does debug log level 1.
  Stacked single = Stack(file.path(), p, 0, Region(10, 10, 24, 20), {}, hooks);
  EXPECT_EQ(single.result, 1);
  EXPECT_TRUE(saved.empty());
  p.DebugLogLevel = 1;
  Stack(file.path(), p, 100, Region(10, 10, 24, 20), {}, hooks);
  EXPECT_TRUE(saved.empty());
}

TEST(StackFrames, DebugLevelZeroLogsNothing) {
  TempFile file("quiet.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(48, 40, 8, 6), SunVideo(48, 40, 8, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
  Preferences p = MakePreferences("Best 10%", 0);
  CopyText(p.WhichFrames, "First 50 frames");
  // The frame limit and the full run would normally both log lines, so an empty log proves level 0
  // is silent.
  Stacked s = Stack(file.path(), p, 100, Region(10, 10, 24, 20));
  EXPECT_EQ(s.result, 6);
  EXPECT_TRUE(s.recorder.lines.empty());
}

TEST(StackFrames, StopRequestEndsTheRunEarly) {
  std::vector<Motion> motions(40, Motion{1, 0, 0});
  TempFile file("stop.ser");
  ASSERT_TRUE(sertest::WriteSer(file.path(), Header(48, 40, 8, 40), SunVideo(48, 40, 8, motions)));
  for (int percentage : {10, 100}) {
    int polls = 0;
    StackingHooks hooks;
    // Polls return true from the third one on, so StackFrames must poll during the run and quit
    // long before all 40 frames. This is checked for both a ranked run and a full run.
    hooks.shouldStop = [&] { return ++polls >= 3; };
    Stacked s = Stack(file.path(), MakePreferences(), percentage, Region(10, 10, 24, 20), {}, hooks);
    // A stop returns -1 and sets the error text.
    EXPECT_EQ(s.result, -1) << percentage;
    EXPECT_EQ(s.error, "Stacking stopped");
    EXPECT_LT(polls, 40);
  }
}

