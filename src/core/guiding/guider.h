#pragma once
// The guide loop's decisions, shared by the window and the command line:
// for each new capture, the template match's offset and score go in, and
// out comes what to do: nothing (within the threshold), a correction (a
// relative slew, capped), or stop, because the detail is lost (a match it
// cannot trust, or an offset that keeps growing in spite of corrections).
// The log lines go to the reporter as the window's guide step writes them.

#include <string>

#include "core/guiding/guide_math.h"
#include "core/guiding/guide_template.h"

struct Preferences;
struct Reporter;
class TelescopeMount;

struct GuideSettings {
  int thresholdPixels = 5;            // a correction when the distance is strictly above
  double raMultiplier = 1.0, decMultiplier = 1.0;
  double maxCorrectionArcsec = 6.0;   // cap of one correction, 0: none
  double minimumScore = 0.5;          // of the match; below it the detail is lost
};

// The settings of the AUTO-GUIDING section: the cap is MaxCorrection, or
// three times CalibrationOffset when that is 0.
GuideSettings GuideSettingsFrom(const Preferences& preferences);

struct GuideAction {
  enum Kind { Hold, Correct, Stop } kind = Hold;
  int distance = 0;
  double raSeconds = 0, decArcsec = 0;  // Correct: the relative slew
  bool capped = false;
  std::string why;                      // Stop: for the status line and the notice
};

// Corrections in a row whose offsets each grew before guiding stops.
constexpr int kGrowingCorrections = 3;

class Guider {
 public:
  explicit Guider(const Calibration& calibration) : calibration_(calibration) {}

  GuideAction Decide(const GuideMatch& match, const GuideSettings& settings, const Reporter& reporter);

 private:
  Calibration calibration_;
  int lastCorrected_ = -1;  // distance of the last correction; -1: the last frame made none
  int growing_ = 0;
};

// Makes a relative slew (seconds of right-ascension time, arc-seconds of
// declination) from the mount's position now, without waiting; logs
// "Slewing by %.1f seconds in RA, %.1f arc-seconds in Dec to %s %s" at level
// 1 (the RA step is in seconds of time). False with the
// mount's ErrorText() when the position cannot be read or the slew is refused.
bool RelativeSlew(TelescopeMount& mount, double raSeconds, double decArcsec, const Reporter& reporter);
