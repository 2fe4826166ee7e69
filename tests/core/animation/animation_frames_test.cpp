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
