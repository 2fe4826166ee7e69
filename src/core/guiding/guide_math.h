#pragma once
// The arithmetic of guiding: the position text, relative slews, the guide
// correction and the calibration factors and targets.

#include <string>

// "%02.2d:%02.2d:%04.1f" of the whole part (truncated toward zero), the
// minutes and the seconds of the fraction: 12.5 gives "12:30:00.0",
// -5.25 gives "-05:15:00.0".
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

// Calibration factors (arc-seconds per pixel), as the mount moved by
// offsetArcsec and the image by dx, dy pixels: offset / shift, formed in
// single precision; 0 for a zero shift.
struct CalibrationFactors {
  double raByX = 0, raByY = 0, decByX = 0, decByY = 0;
};
double CalibrationFactor(double offsetArcsec, int shift);

// The calibration slews: in right ascension by offset / 15 seconds of time,
// southward of 24 hours instead when it would pass 24; in declination by
// the offset, southward instead when it would pass +90.
double CalibrationRaTarget(double startRaHours, double offsetArcsec);
double CalibrationDecTarget(double startDecDegrees, double offsetArcsec);

// Guiding: the distance of an offset in whole pixels (truncated), whether it
// calls for a correction (strictly above the threshold), and the correction
// in arc-seconds on each axis: -(Dec-by-x + RA-by-x) x dx x the RA
// multiplier, and -(Dec-by-y + RA-by-y) x dy x the Dec multiplier. (A slew
// in right ascension takes seconds of time: the RA arc-seconds / 15.)
int OffsetDistance(int dx, int dy);
bool NeedsCorrection(int distance, int thresholdPixels);
void GuideCorrection(const CalibrationFactors& factors, int dx, int dy, double raMultiplier, double decMultiplier,
                     double& raCorrection, double& decCorrection);
