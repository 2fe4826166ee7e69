/*
 * Converts between picture shifts and mount slews for guiding. Two measured shifts make a
 * calibration matrix of pixels per unit of slew. GuideCorrection inverts that matrix to turn an
 * offset into a slew, and CapCorrection may shorten the slew. Right ascension is in hours, at 15
 * arc-seconds to a second of time, wrapped into one turn; declination is clamped at the poles.
 */
#include "core/guiding/guide_math.h"

#include <algorithm>
#include <cmath>

#include "core/common/text.h"

std::string PositionText(double value) {
  // Whole tenths of a second first: rounding the seconds alone would let
  // 59.96 read "60.0".
  const long long tenths = std::llround(std::fabs(value) * 36000.0);
  // 12.5 gives 450000 tenths: whole 12, minutes 18000 / 600 = 30, seconds 0.0.
  const long long whole = tenths / 36000;
  const int minutes = int(tenths % 36000 / 600);
  const double seconds = double(tenths % 600) / 10.0;
  // "%02.2d" pads by its precision alone (the 0 flag is ignored): written "%.2d".
  const std::string text = Format("%.2lld:%.2d:%04.1f", whole, minutes, seconds);
  // The minus is added only when something nonzero remains after rounding, so -0.00001 reads
  // without a sign.
  return value < 0 && tenths > 0 ? "-" + text : text;
}

SkyPosition RelativeSlewTarget(const SkyPosition& from, double raSeconds, double decArcsec) {
  SkyPosition to;
  to.raHours = from.raHours + raSeconds / 3600.0;
  if (to.raHours > 24.0) to.raHours -= 24.0;
  if (to.raHours < 0.0) to.raHours += 24.0;
  to.decDegrees = from.decDegrees + decArcsec / 3600.0;
  if (to.decDegrees > 90.0) to.decDegrees = 90.0;
  if (to.decDegrees < -90.0) to.decDegrees = -90.0;
  return to;
}

bool NudgeSlew(char direction, double step, double& raSeconds, double& decArcsec) {
  raSeconds = decArcsec = 0;
  switch (direction) {
    case 'N': decArcsec = step; return true;
    case 'S': decArcsec = -step; return true;
    // East lowers right ascension; step / 15 turns arc-seconds into seconds of time, so a 30
    // arc-second step gives -2 seconds.
    case 'E': raSeconds = -step / 15.0; return true;
    case 'W': raSeconds = step / 15.0; return true;
    default: return false;
  }
}

double CalibrationRaTarget(double startRaHours, double offsetArcsec) {
  const double target = startRaHours + offsetArcsec / 15.0 / 3600.0;
  // Past 24 hours the slew goes the other way by the same amount: start 23.9999 with a 60
  // arc-second offset would reach 24.0010, so it goes to 23.9988.
  return target > 24.0 ? startRaHours - offsetArcsec / 15.0 / 3600.0 : target;
}

double CalibrationDecTarget(double startDecDegrees, double offsetArcsec) {
  const double target = startDecDegrees + offsetArcsec / 3600.0;
  return target > 90.0 ? startDecDegrees - offsetArcsec / 3600.0 : target;
}

// Truncates: an offset of (2, 2), 2.83 pixels, gives 2.
int OffsetDistance(int dx, int dy) { return int(std::sqrt(double(dx) * dx + double(dy) * dy)); }

bool NeedsCorrection(int distance, int thresholdPixels) { return distance > thresholdPixels; }

bool CalibrationShiftUsable(const char* axis, double dx, double dy, std::string& why) {
  const double length = std::hypot(dx, dy);
  if (length >= kMinimumCalibrationShift) return true;
  why = Format("The %s slew moved the picture by only %.1f pixels (at least %.0f are needed): raise the "
               "calibration offset, or check that the mount moves",
               axis, length, kMinimumCalibrationShift);
  return false;
}

double RaSecondsBetween(double fromHours, double toHours) {
  double hours = toHours - fromHours;
  // From 23 to 1 hours gives +2 hours (7200 seconds), not -22.
  if (hours > 12.0) hours -= 24.0;
  if (hours < -12.0) hours += 24.0;
  return hours * 3600.0;
}

bool MakeCalibration(double raSeconds, double decArcsec, double raDx, double raDy, double decDx, double decDy,
                     Calibration& calibration, std::string& why) {
  // Each factor divides by its slew, so a zero or non-finite slew is refused before any shift is
  // checked.
  if (raSeconds == 0 || decArcsec == 0 || !std::isfinite(raSeconds) || !std::isfinite(decArcsec)) {
    why = "The calibration slews must not be 0: raise the calibration offset";
    return false;
  }
  if (!CalibrationShiftUsable("RA", raDx, raDy, why) || !CalibrationShiftUsable("Dec", decDx, decDy, why))
    return false;
  // The sine of the angle between the two shifts: parallel or opposite
  // shifts cannot tell the axes apart.
  const double sine = std::fabs(raDx * decDy - raDy * decDx) / (std::hypot(raDx, raDy) * std::hypot(decDx, decDy));
  // min keeps asin's argument at most 1 despite rounding; shifts (10, 0) and (10, 10) give a sine
  // of 0.707, which is 45 degrees and passes.
  const double angle = std::asin(std::min(1.0, sine)) * 180.0 / 3.14159265358979323846;
  if (angle < kMinimumCalibrationAngle) {
    why = Format("The RA and Dec slews moved the picture in nearly the same line (%.0f degrees apart, at least "
                 "%.0f are needed): the mount did not move as asked, or the picture was not a new capture",
                 angle, kMinimumCalibrationAngle);
    return false;
  }
  // Dividing by the signed slew keeps each factor's sign right when a calibration slew went the
  // other way.
  calibration.raX = raDx / raSeconds;
  calibration.raY = raDy / raSeconds;
  calibration.decX = decDx / decArcsec;
  calibration.decY = decDy / decArcsec;
  return true;
}

bool GuideCorrection(const Calibration& c, double dx, double dy, double raMultiplier, double decMultiplier,
                     double& raSeconds, double& decArcsec) {
  raSeconds = decArcsec = 0;
  const double determinant = c.raX * c.decY - c.decX * c.raY;
  if (determinant == 0 || !std::isfinite(determinant)) return false;
  // The slew (a, b) moves the picture by (raX a + decX b, raY a + decY b);
  // the one that moves it by -(dx, dy):
  raSeconds = -(c.decY * dx - c.decX * dy) / determinant * raMultiplier;
  decArcsec = -(-c.raY * dx + c.raX * dy) / determinant * decMultiplier;
  return true;
}

bool CapCorrection(double capArcsec, double& raSeconds, double& decArcsec) {
  if (!(capArcsec > 0)) return false;
  // With 4 seconds (60 arc-seconds), 30 arc-seconds and a cap of 20, both are scaled by 20 / 60,
  // giving 1.33 seconds and 10 arc-seconds.
  const double largest = std::max(std::fabs(raSeconds) * 15.0, std::fabs(decArcsec));
  if (largest <= capArcsec) return false;
  raSeconds *= capArcsec / largest;
  decArcsec *= capArcsec / largest;
  return true;
}
