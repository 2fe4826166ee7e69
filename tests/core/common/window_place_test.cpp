/*
 * Tests where a window of a given size goes beside the picture area of a main window within one
 * screen's work area, each given as an x, y, width and height box. PlaceBesidePicture keeps the
 * size and chooses x and y; RoomBesidePicture, SharedArea and KeptOnArea are checked on their own
 * in the second test.
 */
#include "core/common/window_place.h"

#include <gtest/gtest.h>

// A main window at (50, 50) whose picture takes its left part, as the
// program opens it, on screens from a laptop's down to a netbook's.
TEST(WindowPlace, BesideThePictureAndAlwaysOnTheScreen) {
  // With 1366 wide and a 469-wide window, x = 1366 - 469 = 897 at the picture's top y 50; a
  // 740-high window rises to 768 - 740 = 28; on 1024 the window goes to 1024 - 500 = 524, covering
  // 126 pixels of a picture ending at 650; on the second screen x = 1366 + 1920 - 480 = 2806.
  struct Case {
    const char* what;
    ScreenBox area, picture;
    int width, height;
    ScreenBox expected;
  } cases[] = {
      {"1366 x 768: at the right edge, level with the picture", {0, 0, 1366, 768}, {50, 50, 811, 502}, 469, 467,
       {897, 50, 469, 467}},
      {"a panel at the top of the screen", {0, 27, 1366, 741}, {50, 50, 811, 502}, 469, 467, {897, 50, 469, 467}},
      {"too tall to stand level: raised to the screen's bottom", {0, 0, 1366, 768}, {50, 50, 811, 502}, 469, 740,
       {897, 28, 469, 740}},
      {"wider than the room: the least of the picture hidden", {0, 0, 1024, 600}, {50, 50, 600, 450}, 500, 400,
       {524, 50, 500, 400}},
      {"the picture on the right: at the left edge", {0, 0, 1366, 768}, {600, 40, 700, 500}, 400, 300,
       {0, 40, 400, 300}},
      {"larger than the screen: the title bar on it", {0, 0, 800, 600}, {10, 10, 500, 400}, 900, 700,
       {0, 0, 900, 700}},
      {"a second screen to the right", {1366, 0, 1920, 1080}, {1400, 100, 1000, 800}, 480, 500,
       {2806, 100, 480, 500}},
  };
  for (const Case& c : cases) {
    const ScreenBox at = PlaceBesidePicture(c.area, c.picture, c.width, c.height);
    EXPECT_EQ(at.x, c.expected.x) << c.what;
    EXPECT_EQ(at.y, c.expected.y) << c.what;
    EXPECT_EQ(at.width, c.width) << c.what;
    EXPECT_EQ(at.height, c.height) << c.what;
  }
}

// Room is the wider gap left or right of the picture: 1366 - (50 + 811) = 505; a picture from 600
// to 1300 leaves 600 on the left and 66 on the right; one covering the whole width leaves 0.
TEST(WindowPlace, RoomBesideThePictureAndKeepingOnTheArea) {
  EXPECT_EQ(RoomBesidePicture({0, 0, 1366, 768}, {50, 50, 811, 502}), 505);
  EXPECT_EQ(RoomBesidePicture({0, 0, 1366, 768}, {600, 40, 700, 500}), 600);
  EXPECT_EQ(RoomBesidePicture({0, 0, 800, 600}, {-20, 0, 900, 500}), 0);
  // SharedArea is the overlap: 5 x 5 = 25, and boxes that only touch share 0.
  EXPECT_EQ(SharedArea({0, 0, 10, 10}, {5, 5, 10, 10}), 25);
  EXPECT_EQ(SharedArea({0, 0, 10, 10}, {10, 0, 10, 10}), 0);
  // A window grown past the bottom right corner comes back whole.
  const ScreenBox kept = KeptOnArea({0, 0, 1366, 768}, {1000, 500, 469, 500});
  // 1366 - 469 = 897 and 768 - 500 = 268.
  EXPECT_EQ(kept.x, 897);
  EXPECT_EQ(kept.y, 268);
  // A box larger than the area is put at its top left corner, keeping the title bar on it.
  const ScreenBox big = KeptOnArea({0, 0, 800, 600}, {-50, -20, 900, 700});
  EXPECT_EQ(big.x, 0);
  EXPECT_EQ(big.y, 0);
}
