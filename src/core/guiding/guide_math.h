#pragma once
// The arithmetic of guiding: the position text, relative slews, the guide
// correction and the calibration factors and targets.

#include <string>

// "%02.2d:%02.2d:%04.1f" of the whole part (truncated toward zero), the
// minutes and the seconds of the fraction: 12.5 gives "12:30:00.0",
// -5.25 gives "-05:15:00.0". The value is rounded to a tenth of a second
// first, so seconds never read 60: 19.99999 gives "20:00:00.0".
std::string PositionText(double value);

struct SkyPosition {
  double raHours = 0;
  double decDegrees = 0;
};

// The target of a relative slew by raSeconds of right-ascension time and
// decArcsec of declination: right ascension brought back into 0..24 hours
// (one turn), declination limited to -90..+90.
SkyPosition RelativeSlewTarget(const SkyPosition& from, double raSeconds, double decArcsec);

// The relative slew of a nudge button with a step in arc-seconds: 'N' (0,
// +step), 'S' (0, -step), 'E' (-step / 15, 0), 'W' (+step / 15, 0).
bool NudgeSlew(char direction, double stepArcsec, double& raSeconds, double& decArcsec);

// The calibration slews: in right ascension by offset / 15 seconds of time,
// southward of 24 hours instead when it would pass 24; in declination by
// the offset, southward instead when it would pass +90.
double CalibrationRaTarget(double startRaHours, double offsetArcsec);
double CalibrationDecTarget(double startDecDegrees, double offsetArcsec);

// Calibration: how the picture moves when the mount moves. Two image-shift
// vectors, one per axis, make a 2x2 matrix: raX, raY pixels per second of
// right-ascension time, decX, decY pixels per arc-second of declination. A
// camera at any rotation, mirrored or not, is described by it.
struct Calibration {
  double raX = 0, raY = 0, decX = 0, decY = 0;
  bool IsSet() const { return raX != 0 || raY != 0 || decX != 0 || decY != 0; }
};

// A calibration slew must move the picture by at least this many pixels,
// and the two shifts must be at least this many degrees from parallel.
constexpr double kMinimumCalibrationShift = 3.0;
constexpr double kMinimumCalibrationAngle = 30.0;

// Whether one slew's shift (dx, dy) is long enough to calibrate on; when it
// is not, why (naming the axis, "RA" or "Dec").
bool CalibrationShiftUsable(const char* axis, double dx, double dy, std::string& why);

// The calibration from the two shifts measured after the two slews:
// raSeconds of right-ascension time (with declination at its start) and
// decArcsec of declination (right ascension at its start). Each slew is
// taken with its sign: near 24 hours or +90 degrees the calibration slews
// go the other way. False with why (and calibration untouched) when a slew
// is 0, a shift too short, or the two shifts within
// kMinimumCalibrationAngle of parallel.
bool MakeCalibration(double raSeconds, double decArcsec, double raDx, double raDy, double decDx, double decDy,
                     Calibration& calibration, std::string& why);

// The seconds of right-ascension time from one right ascension (hours) to
// another, the short way round.
double RaSecondsBetween(double fromHours, double toHours);

// Guiding: the distance of an offset in whole pixels (truncated), whether it
// calls for a correction (strictly above the threshold), and the correction
// that brings the picture back: the mount slew (raSeconds of time,
// decArcsec) whose image shift is -(dx, dy), that is minus the inverse of the
// calibration matrix applied to the offset, each axis times its multiplier.
// False (no correction) for a calibration whose matrix cannot be inverted.
int OffsetDistance(int dx, int dy);
bool NeedsCorrection(int distance, int thresholdPixels);
bool GuideCorrection(const Calibration& calibration, double dx, double dy, double raMultiplier,
                     double decMultiplier, double& raSeconds, double& decArcsec);

// Limits a correction to capArcsec on the sky's larger axis (right
// ascension taken as 15 arc-seconds a second of time), keeping its
// direction; true when it was cut. A cap of 0 or less limits nothing.
bool CapCorrection(double capArcsec, double& raSeconds, double& decArcsec);
