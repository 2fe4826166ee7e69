/*
 * Turns a template match into a guiding decision and carries out relative slews. Decide stops
 * guiding on a poor match, a match at the search edge, a run of growing corrections or a
 * calibration that cannot be inverted. Below the threshold it does nothing and resets the growth
 * count; otherwise it returns a slew, capped if needed. The Guider keeps the last corrected
 * distance between calls, so Decide expects frames in order.
 */
#include "core/guiding/guider.h"

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/guiding/telescope_mount.h"
#include "core/settings/preferences.h"

GuideSettings GuideSettingsFrom(const Preferences& p) {
  GuideSettings s;
  s.thresholdPixels = p.AdjustmentThreshold;
  s.raMultiplier = p.RACorrectionMultiplier;
  s.decMultiplier = p.DecCorrectionMultiplier;
  // With no cap set, corrections may reach three calibration offsets: an offset of 20 arc-seconds
  // caps them at 60.
  s.maxCorrectionArcsec = p.MaxCorrection > 0 ? p.MaxCorrection : 3.0 * p.CalibrationOffset;
  s.minimumScore = p.MinimumMatchScore;
  return s;
}

GuideAction Guider::Decide(const GuideMatch& match, const GuideSettings& settings, const Reporter& reporter) {
  GuideAction action;
  reporter.Log(1, "Guide frame offset: dx=%d, dy=%d", match.dx, match.dy);
  action.distance = OffsetDistance(match.dx, match.dy);
  reporter.Log(1, "Offset in pixels: %d", action.distance);
  // Never a slew on a match that cannot be trusted.
  if (match.score < settings.minimumScore) {
    action.kind = GuideAction::Stop;
    action.why = Format("Guiding stopped: the guide region no longer looks like its reference (match score %.2f, "
                        "below %.2f): clouds, or the Sun out of the frame?",
                        match.score, settings.minimumScore);
    return action;
  }
  if (match.atEdge) {
    action.kind = GuideAction::Stop;
    action.why = Format("Guiding stopped: the guide region moved to the edge of its search (dx=%d, dy=%d)", match.dx,
                        match.dy);
    return action;
  }
  if (!NeedsCorrection(action.distance, settings.thresholdPixels)) {
    // A frame within the threshold breaks the run; -1 means there is no earlier correction to
    // compare with.
    lastCorrected_ = -1;
    growing_ = 0;
    return action;
  }
  // A correction right after one that was larger than this offset is not
  // growth; one after a smaller one is. Several in a row: the corrections
  // push the picture away instead of back.
  if (lastCorrected_ >= 0 && action.distance > lastCorrected_) {
    // After corrections of 5 and 6 pixels the count is 1; a following 4-pixel one resets it to 0.
    if (++growing_ >= kGrowingCorrections) {
      action.kind = GuideAction::Stop;
      action.why = Format("Guiding stopped: the offset grew over %d corrections in a row (now %d pixels): "
                          "calibrate again",
                          kGrowingCorrections, action.distance);
      return action;
    }
  } else {
    growing_ = 0;
  }
  lastCorrected_ = action.distance;
  reporter.Log(1, "Offset > threshold of %d pixels, so correction will be made.", settings.thresholdPixels);
  if (!GuideCorrection(calibration_, match.dx, match.dy, settings.raMultiplier, settings.decMultiplier,
                       action.raSeconds, action.decArcsec)) {
    action.kind = GuideAction::Stop;
    action.why = "Guiding stopped: the calibration cannot turn offsets into slews: calibrate again";
    return action;
  }
  // The uncapped values are kept only for the log line.
  const double raSeconds = action.raSeconds, decArcsec = action.decArcsec;
  action.capped = CapCorrection(settings.maxCorrectionArcsec, action.raSeconds, action.decArcsec);
  if (action.capped) {
    reporter.Log(0, "Correction of %.2f seconds in RA and %.2f arc-seconds in Dec capped at %.1f arc-seconds",
                 raSeconds, decArcsec, settings.maxCorrectionArcsec);
  }
  reporter.Log(1, "Slewing by %.2f seconds in RA and %.2f arc-seconds in Dec...", action.raSeconds,
               action.decArcsec);
  action.kind = GuideAction::Correct;
  return action;
}

bool RelativeSlew(TelescopeMount& mount, double raSeconds, double decArcsec, const Reporter& reporter) {
  SkyPosition from;
  // If the position cannot be read, it returns false without slewing.
  if (!mount.ReadPosition(from.raHours, from.decDegrees)) return false;
  // The offsets are applied to the current position, with right ascension wrapped and declination
  // clamped.
  const SkyPosition to = RelativeSlewTarget(from, raSeconds, decArcsec);
  reporter.Log(1, "Slewing by %.1f seconds in RA, %.1f arc-seconds in Dec to %s %s", raSeconds, decArcsec,
               PositionText(to.raHours).c_str(), PositionText(to.decDegrees).c_str());
  return mount.SlewAsync(to.raHours, to.decDegrees);
}
