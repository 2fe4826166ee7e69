#include "core/guiding/simulated_mount.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SimulatedMount, SlewsAtItsRateAndMovesTheLinkedImage) {
  double now = 100.0;
  SimulatedMount mount([&] { return now; }, 6.0, 0.0);
  double ra = 0, dec = 0;
  EXPECT_FALSE(mount.ReadPosition(ra, dec));  // not connected yet
  ASSERT_TRUE(mount.Connect());
  mount.LinkImage(2.0, 0.0);
  ASSERT_TRUE(mount.SlewAsync(6.0, 8.0));  // 8 degrees north: 2 seconds at 4 degrees a second
  now += 1.0;
  ASSERT_TRUE(mount.ReadPosition(ra, dec));
  EXPECT_DOUBLE_EQ(dec, 4.0);
  EXPECT_TRUE(mount.IsSlewing());
  now += 1.5;
  ASSERT_TRUE(mount.ReadPosition(ra, dec));
  EXPECT_DOUBLE_EQ(dec, 8.0);
  EXPECT_FALSE(mount.IsSlewing());
  double dx = 0, dy = 0;
  mount.ImageShift(dx, dy);
  EXPECT_NEAR(dx, 0.0, 1e-9);
  EXPECT_NEAR(dy, 8.0 * 3600 / 2.0, 1e-6);
  // East in right ascension moves the image along x, by the cosine of the declination.
  ASSERT_TRUE(mount.SlewAsync(6.0 + 30.0 / 15.0 / 3600.0, 8.0));
  now += 1.0;
  mount.ImageShift(dx, dy);
  EXPECT_NEAR(dx, 30.0 * std::cos(8.0 * 3.14159265358979 / 180.0) / 2.0, 1e-6);
  mount.Disconnect();
  EXPECT_FALSE(mount.SlewAsync(1, 1));
}
