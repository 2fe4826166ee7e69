/*
 * Tests the zoom helpers. ZoomStep first snaps the zoom to a level of its table and then moves one
 * level, stopping at 0.1 and 2.5. NormaliseZoom does the snapping alone and turns zero or negative
 * values into 0.5. PanForZoomAbout keeps the image point under the pointer fixed. CopyText copies
 * a string into a fixed field, cut to fit and always terminated.
 */
#include <gtest/gtest.h>

#include "core/settings/zoom.h"
#include "core/common/text.h"

TEST(ZoomStep, StepsAndStopsAtTheEnds) {
  struct Case { float from; int delta; float expected; };
  const Case cases[] = {
      {2.5f, +1, 2.5f}, {0.1f, -1, 0.1f}, {0.2f, -1, 0.1f},
      {1.0f, +1, 1.25f}, {1.0f, -1, 0.75f}, {2.0f, +1, 2.5f},
      {0.0f, +1, 0.75f},   // no INI: 0 is taken as the reset level 0.5
      {0.53f, -1, 0.4f},   // off the table: snapped to 0.5 first
  };
  // For example, 0.53 snaps to 0.5 and one step down gives 0.4, while 2.5 plus one step stays at
  // 2.5.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ZoomStep(c.from, c.delta), c.expected) << c.from << " " << c.delta;
}

TEST(NormaliseZoom, ZeroNegativeAndOffTableValuesBecomeLevels) {
  EXPECT_FLOAT_EQ(NormaliseZoom(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(NormaliseZoom(-3.0f), 0.5f);
  EXPECT_FLOAT_EQ(NormaliseZoom(1.5f), 1.5f);
  // 1.6 lies between table levels and comes back as the level 1.5.
  EXPECT_FLOAT_EQ(NormaliseZoom(1.6f), 1.5f);
  EXPECT_FLOAT_EQ(NormaliseZoom(9.0f), 2.5f);
  EXPECT_FLOAT_EQ(NormaliseZoom(0.01f), 0.1f);
}

TEST(PanForZoomAbout, TheImagePointUnderThePointerStaysUnderIt) {
  struct Case { int pan, pointer; float from, to; };
  const Case cases[] = {
      {30, 50, 1.0f, 1.25f}, {30, 50, 1.25f, 1.0f}, {-400, 600, 0.5f, 0.75f}, {-400, 600, 2.5f, 2.0f},
      {0, 0, 0.5f, 2.5f},    {120, 13, 0.1f, 0.2f}, {-7, 333, 0.25f, 0.2f},
  };
  for (const Case& c : cases) {
    // The image coordinate under the pointer is (pointer - pan) / from. The new pan plus that
    // coordinate times to must land back on the pointer.
    const double image = (c.pointer - c.pan) / double(c.from);  // the point under the pointer
    const int pan = PanForZoomAbout(c.pan, c.pointer, c.from, c.to);
    EXPECT_NEAR(pan + image * c.to, c.pointer, 0.5) << c.pan << " " << c.pointer << " " << c.from << " " << c.to;
  }
  // (50 - 30) / 1.0 = 20 image pixels, and 20 * 1.25 = 25. The new pan is then 50 - 25 = 25.
  EXPECT_EQ(PanForZoomAbout(30, 50, 1.0f, 1.25f), 25);
  EXPECT_EQ(PanForZoomAbout(17, 50, 0.0f, 1.0f), 17);  // no zoom to scale from
}

TEST(CopyText, CutsToTheFieldAndTerminates) {
  char field[8];
  CopyText(field, "0123456789");
  // An 8-byte field takes 7 characters and the terminator.
  EXPECT_STREQ(field, "0123456");
  CopyText(field, nullptr);
  EXPECT_STREQ(field, "");
}
