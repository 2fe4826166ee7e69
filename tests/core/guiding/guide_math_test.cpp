#include "core/guiding/guide_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(PositionText, WholePartMinutesAndSecondsOfTheFraction) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{12.5, "12:30:00.0"}, {-5.25, "-05:15:00.0"}, {0.0, "00:00:00.0"}, {23.999, "23:59:56.4"},
               {89.75, "89:45:00.0"}, {-0.5, "-00:30:00.0"},
               // Seconds never read 60: the value is rounded to tenths first.
               {19.99999, "20:00:00.0"}, {59.999999, "60:00:00.0"}, {-0.99999, "-01:00:00.0"},
               {-0.00001, "00:00:00.0"}};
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

TEST(Calibration, Targets) {
  // Near 24 h the right-ascension slew goes the other way, 2 seconds of time below.
  EXPECT_NEAR(CalibrationRaTarget(23.9999, 30), 23.9999 - 2.0 / 3600.0, 1e-12);
  EXPECT_NEAR(CalibrationRaTarget(10, 30), 10 + 2.0 / 3600.0, 1e-12);
  // Near +90 degrees the declination slew goes south by the offset instead.
  EXPECT_NEAR(CalibrationDecTarget(89.995, 30), 89.995 - 30 / 3600.0, 1e-12);
  EXPECT_NEAR(CalibrationDecTarget(20, 30), 20 + 30 / 3600.0, 1e-12);
}

TEST(Calibration, TheTwoShiftsMakeTheMatrix) {
  // 30 arc-seconds: the RA slew went 2 seconds of time.
  Calibration c;
  std::string why;
  ASSERT_TRUE(MakeCalibration(2, 30, 24, -10, 6, 28, c, why)) << why;
  EXPECT_DOUBLE_EQ(c.raX, 12.0);  // pixels per second of time
  EXPECT_DOUBLE_EQ(c.raY, -5.0);
  EXPECT_DOUBLE_EQ(c.decX, 0.2);  // pixels per arc-second
  EXPECT_DOUBLE_EQ(c.decY, 28.0 / 30.0);
  // Near 24 hours and +90 degrees the slews went the other way: the same
  // camera gives the same matrix from opposite shifts.
  Calibration back;
  const double raSlew = RaSecondsBetween(23.9999, CalibrationRaTarget(23.9999, 30));
  const double decSlew = (CalibrationDecTarget(89.999, 30) - 89.999) * 3600;
  EXPECT_NEAR(raSlew, -2, 1e-6);
  EXPECT_NEAR(decSlew, -30, 1e-6);
  ASSERT_TRUE(MakeCalibration(raSlew, decSlew, -24, 10, -6, -28, back, why)) << why;
  EXPECT_NEAR(back.raX, 12.0, 1e-6);
  EXPECT_NEAR(back.decY, 28.0 / 30.0, 1e-6);
  EXPECT_NEAR(RaSecondsBetween(23.99, 0.01), 72, 1e-6);  // across 0 hours
}

TEST(Calibration, ShortOrParallelShiftsAreRefused) {
  struct Case {
    double raDx, raDy, decDx, decDy;
    const char* why;  // a part of the message
  } cases[] = {
      {0, 0, 0, 0, "RA slew moved the picture by only 0.0 pixels"},     // nothing moved
      {2, 2, 0, 30, "RA slew moved the picture by only 2.8 pixels"},
      {28, 0, 1, -2, "Dec slew moved the picture by only 2.2 pixels"},
      {28, 0, 30, 10, "18 degrees apart"},                               // nearly parallel
      {28, 0, -30, -16, "28 degrees apart"},                             // nearly opposite
      {10, 0, 10, 0, "0 degrees apart"},
  };
  for (const Case& k : cases) {
    Calibration c;
    c.raX = 7;
    std::string why;
    EXPECT_FALSE(MakeCalibration(2, 30, k.raDx, k.raDy, k.decDx, k.decDy, c, why));
    EXPECT_NE(why.find(k.why), std::string::npos) << why;
    EXPECT_EQ(c.raX, 7.0);  // untouched
    EXPECT_EQ(c.raY, 0.0);
  }
  // Just enough: 3 pixels, 31 degrees apart.
  Calibration c;
  std::string why;
  const double a = 31 * 3.14159265358979 / 180;
  EXPECT_TRUE(MakeCalibration(2, 30, 3, 0, 3 * std::cos(a), 3 * std::sin(a), c, why)) << why;
}

TEST(Guiding, ThresholdIsStrict) {
  EXPECT_EQ(OffsetDistance(3, 4), 5);
  EXPECT_EQ(OffsetDistance(4, 4), 5);  // 5.66 truncated
  EXPECT_FALSE(NeedsCorrection(5, 5));
  EXPECT_TRUE(NeedsCorrection(6, 5));
}

TEST(Guiding, TheCorrectionUndoesTheOffsetThroughTheMatrix) {
  // A camera turned by 30 degrees and mirrored: the slew that the correction
  // asks for, pushed through the matrix, moves the picture back by -(dx, dy).
  Calibration c;
  c.raX = 12.0;   // pixels per second of time
  c.raY = -7.0;
  c.decX = 0.45;  // pixels per arc-second
  c.decY = 0.8;
  const struct {
    int dx, dy;
  } offsets[] = {{5, 0}, {0, 5}, {-3, 8}, {7, -2}};
  for (const auto& o : offsets) {
    double ra = 0, dec = 0;
    ASSERT_TRUE(GuideCorrection(c, o.dx, o.dy, 1.0, 1.0, ra, dec));
    EXPECT_NEAR(c.raX * ra + c.decX * dec, -o.dx, 1e-9) << o.dx << "," << o.dy;
    EXPECT_NEAR(c.raY * ra + c.decY * dec, -o.dy, 1e-9) << o.dx << "," << o.dy;
  }
  // Known numbers, with the multipliers: the inverse of [[12, 0.45], [-7, 0.8]]
  // (determinant 12.75) applied to (3, 4), negated.
  double ra = 0, dec = 0;
  ASSERT_TRUE(GuideCorrection(c, 3, 4, 2.0, -1.0, ra, dec));
  EXPECT_NEAR(ra, -(0.8 * 3 - 0.45 * 4) / 12.75 * 2.0, 1e-12);
  EXPECT_NEAR(dec, (7 * 3 + 12 * 4) / 12.75, 1e-12);
  // No calibration: no correction.
  EXPECT_FALSE(GuideCorrection(Calibration(), 4, 2, 1.0, 1.0, ra, dec));
  EXPECT_EQ(ra, 0.0);
  EXPECT_EQ(dec, 0.0);
}

TEST(Guiding, CorrectionsAreCappedKeepingTheirDirection) {
  struct Case {
    double cap, ra, dec;
    bool capped;
    double ra2, dec2;
  } cases[] = {
      {90, 2, 30, false, 2, 30},        // 30 arc-seconds each way: within
      {90, 8, -45, true, 6, -33.75},    // RA 120 arc-seconds: scaled by 3/4
      {20, -1, 40, true, -0.5, 20},
      {0, 100, 1000, false, 100, 1000}, // no cap
  };
  for (const Case& k : cases) {
    double ra = k.ra, dec = k.dec;
    EXPECT_EQ(CapCorrection(k.cap, ra, dec), k.capped);
    EXPECT_DOUBLE_EQ(ra, k.ra2);
    EXPECT_DOUBLE_EQ(dec, k.dec2);
  }
}
