/*
 * Tests the overlay layout helpers on fixed numbers: where PlaceText puts text of a given size
 * inside a rectangle for each flag combination, how OverlayCoordinate turns a pan into a position,
 * how DrawingZoom treats zooms of zero or less, the EarthCentre fallback, EarthHalfSize, and the
 * debug line FormatDebugLine writes into a bounded buffer. Fractional positions are truncated
 * towards zero, as the worked numbers in the cases show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/canvas/overlay_layout.h"

TEST(PlaceText, FlagValuesPutTheTextInTheirCorner) {
  // Rectangle (5, 5, 91, 61), text 20.6 x 10.4.
  struct Case { int flags; int x; int y; };
  // Right and bottom subtract the text size from the far edge, centre adds half the rectangle and
  // subtracts half the text; the expected x and y are those results truncated.
  const Case cases[] = {
      {kTextTopLeft, 5, 5},
      {kTextTopRight, 75, 5},       // 5 + 91 - 20.6 = 75.4
      {kTextBottomLeft, 5, 55},     // 5 + 61 - 10.4 = 55.6
      {kTextBottomRight, 75, 55},
      {kTextCentre, 39, 29},        // 5 + 45 - 10.3 = 39.7; 5 + 30 - 5.2 = 29.8
      {0, 75, 55},                  // no bits: right and bottom
      {kTextLeft | kTextCentreX | kTextTop | kTextCentreY, 5, 5},  // left and top win
  };
  for (const Case& c : cases) {
    // Arguments are the flags, the rectangle's x, y, width and height, then the text's width and
    // height.
    TextOrigin o = PlaceText(c.flags, 5, 5, 91, 61, 20.6, 10.4);
    EXPECT_EQ(o.x, c.x) << c.flags;
    EXPECT_EQ(o.y, c.y) << c.flags;
  }
}

TEST(PlaceText, TextWiderThanTheRectangleTruncatesTowardsZero) {
  // 5 + 50 - 60.5 = -5.5 -> -5; 0 + 10 - 30.5 = -20.5 -> -20.
  TextOrigin o = PlaceText(kTextCentre, 5, 0, 100, 20, 121.0, 20.0);
  EXPECT_EQ(o.x, -5);
  // Vertically the text fills the rectangle exactly: 0 + 10 - 10 = 0.
  EXPECT_EQ(o.y, 0);
  o = PlaceText(kTextBottomRight, 0, 0, 10, 10, 30.5, 30.5);
  EXPECT_EQ(o.x, -20);
  EXPECT_EQ(o.y, -20);
}

// Computes pan / zoom + origin and truncates the sum, so -7.5 + 100 gives 92 while -7.5 alone
// gives -7.
TEST(OverlayCoordinate, PanIsDividedByTheZoomAndTheSumTruncated) {
  EXPECT_EQ(OverlayCoordinate(0, 2.0f, 100), 100);
  EXPECT_EQ(OverlayCoordinate(15, 2.0f, 100), 107);  // 7.5 + 100
  EXPECT_EQ(OverlayCoordinate(-15, 2.0f, 100), 92);  // -7.5 + 100 = 92.5
  EXPECT_EQ(OverlayCoordinate(-15, 2.0f, 0), -7);    // towards zero
  EXPECT_EQ(OverlayCoordinate(10, 0.3f, 0), 33);     // 33.333...
}

// Zero and negative zooms become 0.5, so nothing later divides by zero; any positive value passes
// through unchanged.
TEST(DrawingZoom, KeepsPositiveZoomsAndNeverGivesZero) {
  EXPECT_FLOAT_EQ(DrawingZoom(1.75f), 1.75f);
  EXPECT_FLOAT_EQ(DrawingZoom(0.33f), 0.33f);  // off the table but usable
  EXPECT_FLOAT_EQ(DrawingZoom(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(DrawingZoom(-1.0f), 0.5f);
}

// A coordinate of zero or less in either place makes both fall back to the default, here 64, 48
// for a 645 x 489 image; only (30, 40) is kept.
TEST(EarthCentre, PlacedPositionOnlyWhenBothCoordinatesArePositive) {
  struct Case { int ex, ey, x, y; };
  const Case cases[] = {{30, 40, 30, 40}, {0, 0, 64, 48}, {-1, -1, 64, 48}, {30, 0, 64, 48}, {0, 40, 64, 48}};
  for (const Case& c : cases) {
    int x = 0, y = 0;
    EarthCentre(c.ex, c.ey, 645, 489, x, y);
    EXPECT_EQ(x, c.x) << c.ex << "," << c.ey;
    EXPECT_EQ(y, c.y) << c.ex << "," << c.ey;
  }
}

TEST(EarthHalfSize, IsTheRadiusTimesNineThousandthsInSinglePrecision) {
  // The product is taken in float, so the result equals double(1000 * 0.009f) exactly rather than
  // 9.0.
  EXPECT_EQ(EarthHalfSize(1000), double(1000 * 0.009f));
  EXPECT_EQ(EarthHalfSize(0), 0.0);
  EXPECT_NEAR(EarthHalfSize(500), 4.5, 1e-6);
}

// The ALIGN part appears only for a non-empty region and the Res part, led by a blank, only for a
// nonzero resolution; the return value is the string's length.
TEST(FormatDebugLine, RegionAndResolutionParts) {
  char line[128];
  ImageRegion region{12, 34, 56, 78};
  size_t length = FormatDebugLine(line, sizeof line, region, 640, 480);
  EXPECT_STREQ(line, "ALIGN: (12,34) w=56, h=78 Res: 640x480");
  EXPECT_EQ(length, strlen(line));

  FormatDebugLine(line, sizeof line, ImageRegion{}, 640, 480);
  EXPECT_STREQ(line, " Res: 640x480");  // starts with the blank

  FormatDebugLine(line, sizeof line, region, 0, 0);
  EXPECT_STREQ(line, "ALIGN: (12,34) w=56, h=78");

  // With both parts absent the old buffer content is overwritten with an empty string and 0 is
  // returned.
  strcpy(line, "old");
  EXPECT_EQ(FormatDebugLine(line, sizeof line, ImageRegion{}, 0, 0), 0u);
  EXPECT_STREQ(line, "");
}

// The extreme values make a line far longer than 16 bytes; it is cut to 15 characters plus the
// terminator, and the returned length is that of the cut text.
TEST(FormatDebugLine, SmallBufferIsCutAndTerminated) {
  char line[16];
  memset(line, 'x', sizeof line);
  ImageRegion region{-2147483647, -2147483647, 2147483647, 2147483647};
  size_t length = FormatDebugLine(line, sizeof line, region, 100000, 100000);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(strlen(line), 15u);
  EXPECT_STREQ(line, "ALIGN: (-214748");
}
