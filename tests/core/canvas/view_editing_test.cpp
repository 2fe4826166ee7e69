/*
 * Tests RegionFromDrag, which turns a drag between two points in any direction into a top-left
 * corner and a size clipped to a 200 x 150 image. It returns false and leaves the region as it was
 * when the clipped result has no width or no height, or when the image has no size.
 */
#include "core/canvas/view_editing.h"

#include <gtest/gtest.h>

TEST(RegionFromDrag, AnyDirectionGivesTheCoveredRectangleClippedToTheImage) {
  // Clipping stops at the last column and row: from (250, 180) to (-30, -5) the corners become
  // (199, 149) and (0, 0), giving 199 x 149.
  struct Case {
    const char* what;
    int x0, y0, x1, y1;
    bool set;
    ImageRegion expected;
  } cases[] = {
      {"down and right", 10, 20, 50, 60, true, {10, 20, 40, 40}},
      {"up and left", 50, 60, 10, 20, true, {10, 20, 40, 40}},
      {"up and right", 10, 60, 50, 20, true, {10, 20, 40, 40}},
      {"down and left", 50, 20, 10, 60, true, {10, 20, 40, 40}},
      {"up and left from beyond the image", 250, 180, -30, -5, true, {0, 0, 199, 149}},
      {"across the left edge, backwards", 30, 40, -10, 10, true, {0, 10, 30, 30}},
      {"no width", 30, 10, 30, 60, false, {}},
      {"left of the image", -40, 10, -5, 60, false, {}},
      {"below the image", 10, 160, 60, 300, false, {}},
  };
  for (const Case& c : cases) {
    // {7, 7, 7, 7} marks the region so a refused drag can be seen to leave it unchanged.
    ImageRegion region{7, 7, 7, 7};
    EXPECT_EQ(RegionFromDrag(c.x0, c.y0, c.x1, c.y1, 200, 150, region), c.set) << c.what;
    const ImageRegion want = c.set ? c.expected : ImageRegion{7, 7, 7, 7};
    EXPECT_EQ(region.x, want.x) << c.what;
    EXPECT_EQ(region.y, want.y) << c.what;
    EXPECT_EQ(region.width, want.width) << c.what;
    EXPECT_EQ(region.height, want.height) << c.what;
  }
  ImageRegion untouched{1, 2, 3, 4};
  EXPECT_FALSE(RegionFromDrag(0, 0, 10, 10, 0, 0, untouched));  // no image
  EXPECT_EQ(untouched.width, 3);
}
