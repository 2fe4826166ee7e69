#include "core/animation/animation_frames.h"

#include <gtest/gtest.h>

TEST(AnimationFrames, TheCommonAreaAndWhereEachFrameIsCut) {
  const std::vector<FrameOffset> offsets = {{0, 0}, {4, -3}, {-2, 5}};
  const CropRect area = CommonArea(200, 100, offsets);
  EXPECT_EQ(area.x, 4);
  EXPECT_EQ(area.y, 5);
  EXPECT_EQ(area.width, 194);
  EXPECT_EQ(area.height, 92);
  const int expected[3][2] = {{4, 5}, {0, 8}, {6, 0}};
  for (size_t i = 0; i < offsets.size(); ++i) {
    int x = -1, y = -1;
    CutOrigin(area, offsets[i], x, y);
    EXPECT_EQ(x, expected[i][0]) << i;
    EXPECT_EQ(y, expected[i][1]) << i;
  }
  // All offsets 0: the frames whole. Moved apart beyond their size: nothing shared.
  const CropRect whole = CommonArea(200, 100, {{0, 0}, {0, 0}});
  EXPECT_EQ(whole.width, 200);
  EXPECT_EQ(whole.height, 100);
  EXPECT_TRUE(CommonArea(200, 100, {{0, 0}, {250, 0}}).Empty());
}

TEST(AnimationFrames, PictureSizeNameAndAssemblerArguments) {
  int w = 0, h = 0;
  FramePictureSize(101, 50, 0.75f, w, h);
  EXPECT_EQ(w, 75);
  EXPECT_EQ(h, 37);
  struct tm moment = {};
  moment.tm_year = 2026 - 1900;
  moment.tm_mon = 2;
  moment.tm_mday = 5;
  moment.tm_hour = 14;
  moment.tm_min = 7;
  moment.tm_sec = 9;
  moment.tm_isdst = -1;
  const time_t when = mktime(&moment);
  EXPECT_EQ(AnimationTitleText(when), "2026-03-05 14:07:09");
  EXPECT_EQ(AnimationName(when), "2026-03-05_14-07-09");
  const std::vector<std::string> args = ApngasmArguments("/usr/bin/apngasm", "/a b/$(x).png", 250);
  const std::vector<std::string> expected = {"/usr/bin/apngasm", "/a b/$(x).png", "Frame1.png", "250", "1000"};
  EXPECT_EQ(args, expected);
}

TEST(AnimationFrames, ResolutionMemoryViewAndPlay) {
  EXPECT_EQ(FrameScale(FrameResolution::Full, 0.5f), 1.0f);
  EXPECT_EQ(FrameScale(FrameResolution::DisplayZoom, 0.5f), 0.5f);
  // A frame as large as a whole 12-megapixel picture: 29 fit the budget.
  const long long whole = FrameBytes(4000, 3000);
  EXPECT_EQ(whole, 36000000);
  EXPECT_TRUE(RoomForAnotherFrame(28, whole));
  EXPECT_FALSE(RoomForAnotherFrame(29, whole));
  EXPECT_TRUE(RoomForAnotherFrame(1000, FrameBytes(400, 300)));
  // Shown whole when it fits, else reduced to fit both ways.
  EXPECT_EQ(ViewScale(400, 300, 497, 500), 1.0f);
  EXPECT_FLOAT_EQ(ViewScale(1000, 800, 497, 500), 0.497f);
  EXPECT_FLOAT_EQ(ViewScale(1000, 2000, 497, 500), 0.25f);
  // A drag of 20 view pixels at a quarter of the size: 80 frame pixels.
  const FrameOffset dragged = DraggedOffset(FrameOffset{3, -2}, 20, -5, 0.25f);
  EXPECT_EQ(dragged.dx, 83);
  EXPECT_EQ(dragged.dy, -22);
  const FrameOffset same = DraggedOffset(FrameOffset{3, -2}, 5, 2, 1.0f);
  EXPECT_EQ(same.dx, 8);
  EXPECT_EQ(same.dy, 0);
  // Play: on to the next frame, the first after the last or a deleted one.
  const int next[][3] = {{0, 3, 1}, {1, 3, 2}, {2, 3, 0}, {3, 3, 0}, {5, 2, 0}, {0, 1, 0}, {0, 0, 0}};
  for (const auto& n : next) EXPECT_EQ(NextPlayedFrame(n[0], n[1]), n[2]) << n[0] << " of " << n[1];
}
