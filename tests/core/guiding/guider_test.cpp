/*
 * Exercises Guider::Decide, which turns one GuideMatch (pixel offset, match score, edge flag) and
 * the GuideSettings into a GuideAction of Hold, Correct or Stop, with RA seconds, Dec arc-seconds,
 * a capped flag and a reason, and logs through the Reporter. One Guider keeps state from call to
 * call. For that reason the lost-detail cases feed a sequence of matches to a fresh Guider and
 * look at the action that ends it. Offset builds the matches and Lines gathers the log lines for
 * substring checks.
 */
#include "core/guiding/guider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/report.h"
#include "core/settings/preferences.h"

namespace {

// One pixel per second of time east-west, one per arc-second north-south.
Calibration Plain() { return Calibration{1.0, 0.0, 0.0, 1.0}; }

// The defaults give a confident match: 0.95 is above the 0.5 minimum score used below, and atEdge
// is false.
GuideMatch Offset(int dx, int dy, double score = 0.95, bool atEdge = false) {
  GuideMatch m;
  m.dx = dx;
  m.dy = dy;
  m.score = score;
  m.atEdge = atEdge;
  return m;
}

// The log lambda captures this, so a Lines must stay where it was made; a copy would still append
// to the original's vector. debugLevel 1 lets the level-dependent lines reach the log.
struct Lines {
  std::vector<std::string> lines;
  Reporter reporter;
  Lines() {
    reporter.debugLevel = 1;
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(Guider, CorrectsBeyondTheThresholdAndLogsInTheRightUnits) {
  // At 12 pixels per second of RA, dx=6 becomes 6/12 = 0.5 s and dy=-4 becomes 4 arc-seconds, each
  // with its sign reversed, as the checks below expect.
  Guider guider(Calibration{12.0, 0.0, 0.0, 1.0});
  GuideSettings s;
  s.thresholdPixels = 3;
  s.maxCorrectionArcsec = 90;
  Lines log;
  EXPECT_EQ(guider.Decide(Offset(2, 2), s, log.reporter).kind, GuideAction::Hold);
  const GuideAction a = guider.Decide(Offset(6, -4), s, log.reporter);
  ASSERT_EQ(a.kind, GuideAction::Correct);
  EXPECT_DOUBLE_EQ(a.raSeconds, -0.5);
  EXPECT_DOUBLE_EQ(a.decArcsec, 4.0);
  EXPECT_FALSE(a.capped);
  EXPECT_TRUE(log.Has("Guide frame offset: dx=6, dy=-4"));
  EXPECT_TRUE(log.Has("Offset > threshold of 3 pixels, so correction will be made."));
  EXPECT_TRUE(log.Has("Slewing by -0.50 seconds in RA and 4.00 arc-seconds in Dec..."));
}

TEST(Guider, ACorrectionBeyondTheCapIsCutAndLogged) {
  Guider guider(Plain());
  GuideSettings s;
  s.thresholdPixels = 1;
  s.maxCorrectionArcsec = 6.0;
  Lines log;
  log.reporter.debugLevel = 0;  // the cap is logged whatever the level
  // With the plain calibration, dy=-40 asks for +40 arc-seconds; the 6 arc-second cap cuts that to
  // 6.0 and sets capped.
  const GuideAction a = guider.Decide(Offset(0, -40), s, log.reporter);
  ASSERT_EQ(a.kind, GuideAction::Correct);
  EXPECT_TRUE(a.capped);
  EXPECT_DOUBLE_EQ(a.decArcsec, 6.0);
  EXPECT_TRUE(log.Has("seconds in RA and 40.00 arc-seconds in Dec capped at 6.0 arc-seconds"));
  // The default cap: three times the calibration offset.
  Preferences p;
  p.CalibrationOffset = 30;
  // With MaxCorrection left at 0 the cap is 3 × 30 = 90; a MaxCorrection that is set replaces it.
  EXPECT_DOUBLE_EQ(GuideSettingsFrom(p).maxCorrectionArcsec, 90.0);
  p.MaxCorrection = 12;
  EXPECT_DOUBLE_EQ(GuideSettingsFrom(p).maxCorrectionArcsec, 12.0);
}

TEST(Guider, LostDetailStopsWithoutASlew) {
  GuideSettings s;
  s.thresholdPixels = 2;
  s.minimumScore = 0.5;
  // In "growing" the offsets rise three times, 4 → 6 → 9 → 14. In "interrupted" the 1 is below the
  // 2-pixel threshold, and the corrections after it, 4, 6, 8, rise only twice, so that case never
  // stops.
  struct Case {
    const char* what;
    std::vector<GuideMatch> matches;
    const char* why;  // a part of the reason; nullptr: never stops
  } cases[] = {
      {"clouds", {Offset(5, 0), Offset(1, 0), Offset(9, 3, 0.2)}, "match score 0.20"},
      {"out of reach", {Offset(20, 20, 0.9, true)}, "edge of its search"},
      {"growing", {Offset(4, 0), Offset(6, 0), Offset(9, 0), Offset(14, 0)}, "grew over 3 corrections"},
      // Drift that each correction takes back, or that stays put, is no growth.
      {"steady", {Offset(4, 0), Offset(4, 1), Offset(3, 3), Offset(4, 0), Offset(5, 0), Offset(5, 0)}, nullptr},
      {"interrupted", {Offset(4, 0), Offset(6, 0), Offset(1, 0), Offset(4, 0), Offset(6, 0), Offset(8, 0)}, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh Guider for each case, so growth counted in one case cannot reach the next.
    Guider guider(Plain());
    Lines log;
    GuideAction last;
    size_t k = 0;
    // Feeds matches until the first Stop; k is left at that index, or at the size when nothing
    // stops.
    for (; k < c.matches.size(); ++k) {
      last = guider.Decide(c.matches[k], s, log.reporter);
      if (last.kind == GuideAction::Stop) break;
    }
    if (!c.why) {
      EXPECT_NE(last.kind, GuideAction::Stop) << c.what << ": " << last.why;
      continue;
    }
    ASSERT_EQ(last.kind, GuideAction::Stop) << c.what;
    EXPECT_EQ(k, c.matches.size() - 1) << c.what;  // at the last, not before
    EXPECT_NE(last.why.find(c.why), std::string::npos) << c.what << ": " << last.why;
    // A Stop carries no slew amounts.
    EXPECT_EQ(last.raSeconds, 0.0);
    EXPECT_EQ(last.decArcsec, 0.0);
  }
}
