#include "core/guiding/guide_math.h"

#include <gtest/gtest.h>

TEST(PositionText, WholePartMinutesAndSecondsOfTheFraction) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12.5, "12:30:00.0"}, {-5.25, "-05:15:00.0"}, {0.0, "00:00:00.0"}, {23.999, "23:59:56.4"},
               {89.75, "89:45:00.0"}, {-0.5, "-00:30:00.0"}};
  for (const Case& c : cases) EXPECT_EQ(PositionText(c.value), c.text) << c.value;
}

TEST(RelativeSlew, RightAscensionWrapsAndDeclinationStopsAtThePoles) {
  struct Case {
    SkyPosition from;
    double raSeconds, decArcsec;
    double ra, dec;
  } cases[] = {
      {{23.5, 10}, 3600, 0, 0.5, 10},     // 24.5 h is 0.5 h
      {{0.0, 10}, -360, 0, 23.9, 10},     // -0.1 h is 23.9 h
      {{12, 89.99}, 0, 72, 12, 90},       // 90.01 degrees stops at 90
      {{12, -89.99}, 0, -72, 12, -90},
      {{12, 0}, -4, 60, 12 - 4 / 3600.0, 60 / 3600.0},
  };
  for (const Case& c : cases) {
    SkyPosition to = RelativeSlewTarget(c.from, c.raSeconds, c.decArcsec);
    EXPECT_NEAR(to.raHours, c.ra, 1e-12);
    EXPECT_NEAR(to.decDegrees, c.dec, 1e-12);
  }
}

TEST(RelativeSlew, NudgesWithAStepOf60) {
  struct Case {
    char direction;
    double ra, dec;
  } cases[] = {{'N', 0, 60}, {'S', 0, -60}, {'E', -4, 0}, {'W', 4, 0}};
  for (const Case& c : cases) {
    double ra = 9, dec = 9;
    ASSERT_TRUE(NudgeSlew(c.direction, 60, ra, dec));
    EXPECT_DOUBLE_EQ(ra, c.ra) << c.direction;
    EXPECT_DOUBLE_EQ(dec, c.dec) << c.direction;
  }
  double ra, dec;
  EXPECT_FALSE(NudgeSlew('X', 60, ra, dec));
}

TEST(Calibration, FactorsAndTargets) {
  EXPECT_DOUBLE_EQ(CalibrationFactor(30, 12), 2.5);
  EXPECT_DOUBLE_EQ(CalibrationFactor(30, 0), 0.0);
  EXPECT_DOUBLE_EQ(CalibrationFactor(30, -7), double(30.0f / -7.0f));  // single precision
  // Near 24 h the right-ascension slew goes the other way, 2 seconds of time below.
  EXPECT_NEAR(CalibrationRaTarget(23.9999, 30), 23.9999 - 2.0 / 3600.0, 1e-12);
  EXPECT_NEAR(CalibrationRaTarget(10, 30), 10 + 2.0 / 3600.0, 1e-12);
  // Near +90 degrees the declination slew goes south by the offset instead.
  EXPECT_NEAR(CalibrationDecTarget(89.995, 30), 89.995 - 30 / 3600.0, 1e-12);
  EXPECT_NEAR(CalibrationDecTarget(20, 30), 20 + 30 / 3600.0, 1e-12);
}

TEST(Guiding, ThresholdIsStrictAndTheCorrectionOpposesTheDrift) {
  EXPECT_EQ(OffsetDistance(3, 4), 5);
  EXPECT_EQ(OffsetDistance(4, 4), 5);  // 5.66 truncated
  EXPECT_FALSE(NeedsCorrection(5, 5));
  EXPECT_TRUE(NeedsCorrection(6, 5));
  CalibrationFactors f;
  f.raByX = 2.5;
  f.decByY = -1.5;
  double ra = 0, dec = 0;
  GuideCorrection(f, 4, 2, 1.0, 2.0, ra, dec);
  EXPECT_DOUBLE_EQ(ra, -10.0);  // arc-seconds
  EXPECT_DOUBLE_EQ(dec, 6.0);
  // A zero factor drops its term.
  GuideCorrection(CalibrationFactors(), 4, 2, 1.0, 1.0, ra, dec);
  EXPECT_DOUBLE_EQ(ra, 0.0);
  EXPECT_DOUBLE_EQ(dec, 0.0);
}
