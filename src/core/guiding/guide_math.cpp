#include "core/guiding/guide_math.h"

#include <cmath>

#include "core/common/text.h"

std::string PositionText(double value) {
  const int whole = int(std::trunc(value));
  const double s = (std::fabs(value) - std::floor(std::fabs(value))) * 3600.0;
  const int minutes = int(s / 60.0);
  const double seconds = std::fmod(s, 60.0);
  // "%02.2d" pads by its precision alone (the 0 flag is ignored): written "%.2d".
  std::string text = Format("%.2d:%.2d:%04.1f", whole, minutes, seconds);
  // A value between -1 and 0 has a whole part of 0, which prints no sign.
  if (value < 0 && whole == 0) text = "-" + text;
  return text;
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
    case 'E': raSeconds = -step / 15.0; return true;
    case 'W': raSeconds = step / 15.0; return true;
    default: return false;
  }
}

double CalibrationFactor(double offsetArcsec, int shift) {
  if (shift == 0) return 0.0;
  return double(float(offsetArcsec) / float(shift));
}

double CalibrationRaTarget(double startRaHours, double offsetArcsec) {
  const double target = startRaHours + offsetArcsec / 15.0 / 3600.0;
  return target > 24.0 ? startRaHours - offsetArcsec / 15.0 / 3600.0 : target;
}

double CalibrationDecTarget(double startDecDegrees, double offsetArcsec) {
  const double target = startDecDegrees + offsetArcsec / 3600.0;
  return target > 90.0 ? startDecDegrees - offsetArcsec / 3600.0 : target;
}

int OffsetDistance(int dx, int dy) { return int(std::sqrt(double(dx) * dx + double(dy) * dy)); }

bool NeedsCorrection(int distance, int thresholdPixels) { return distance > thresholdPixels; }

void GuideCorrection(const CalibrationFactors& f, int dx, int dy, double raMultiplier, double decMultiplier,
                     double& raCorrection, double& decCorrection) {
  raCorrection = -(f.decByX + f.raByX) * dx * raMultiplier;
  decCorrection = -(f.decByY + f.raByY) * dy * decMultiplier;
}
