// The guide loop closed through a simulated mount: the picture moves with
// the mount through the camera's rotation (and mirror), drifts slowly and
// jitters with the seeing. Calibration and guiding run as the window and the
// command line run them (Guider, RelativeSlew); the match is modelled as the
// picture's shift rounded to whole pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "core/common/report.h"
#include "core/guiding/guide_math.h"
#include "core/guiding/guider.h"
#include "core/guiding/simulated_mount.h"

namespace {

constexpr double kOffsetArcsec = 30.0;  // calibration slews
constexpr int kCaptures = 300;
constexpr double kSeconds = 2.0;        // between captures

struct LoopResult {
  bool calibrated = false;
  double rms = 0;     // of the picture's distance from where guiding began, pixels
  double largest = 0;
  bool stopped = false;
};

// The former arithmetic: one factor per axis and direction, the offset
// divided by a single measured shift (single precision, 0 for no shift),
// the x factors summed for right ascension, the y factors for declination.
struct FormerArithmetic {
  double raByX = 0, raByY = 0, decByX = 0, decByY = 0;
  FormerArithmetic(int raDx, int raDy, int decDx, int decDy)
      : raByX(Factor(raDx)), raByY(Factor(raDy)), decByX(Factor(decDx)), decByY(Factor(decDy)) {}
  static double Factor(int shift) { return shift == 0 ? 0.0 : double(float(kOffsetArcsec) / float(shift)); }
  void Correction(int dx, int dy, double& raSeconds, double& decArcsec) const {
    raSeconds = -(decByX + raByX) * dx / 15.0;
    decArcsec = -(decByY + raByY) * dy;
  }
};

class SimulatedSky {
 public:
  SimulatedSky(double rotation, bool mirrored, unsigned seed)
      : mount_([this] { return now_; }, 6.0, 20.0), random_(seed) {
    mount_.Connect();
    mount_.LinkImage(1.0, rotation, mirrored);  // 1 arc-second a pixel
  }
  // A capture: the time moves on, the sky drifts, the seeing shifts the
  // picture by 1 pixel rms. The true position (without the seeing) and the
  // one a match would measure (whole pixels).
  void Capture(double& trueX, double& trueY, int& x, int& y) {
    now_ += kSeconds;
    driftX_ += 0.06;
    driftY_ -= 0.04;
    double sx = 0, sy = 0;
    mount_.ImageShift(sx, sy);
    trueX = sx + driftX_;
    trueY = sy + driftY_;
    x = int(std::lround(trueX + seeing_(random_)));
    y = int(std::lround(trueY + seeing_(random_)));
  }
  SimulatedMount& Mount() { return mount_; }

 private:
  double now_ = 1000.0;
  SimulatedMount mount_;
  std::mt19937 random_;
  std::normal_distribution<double> seeing_{0.0, std::sqrt(0.5)};  // 1 pixel rms in all
  double driftX_ = 0, driftY_ = 0;
};

// Calibrates and guides 300 captures, with the sound arithmetic (through
// Guider) or the former one (threshold alone, no cap, no stop).
LoopResult RunLoop(double rotation, bool mirrored, bool former) {
  LoopResult result;
  SimulatedSky sky(rotation, mirrored, 7u + unsigned(rotation) + (mirrored ? 1000u : 0u));
  SimulatedMount& mount = sky.Mount();
  const Reporter quiet;
  double tx = 0, ty = 0;
  int x0 = 0, y0 = 0, x = 0, y = 0;
  // The wizard: reference, slew in right ascension, measure, slew in
  // declination (right ascension back at the start), measure, slew back.
  SkyPosition start;
  mount.ReadPosition(start.raHours, start.decDegrees);
  sky.Capture(tx, ty, x0, y0);
  mount.SlewAsync(CalibrationRaTarget(start.raHours, kOffsetArcsec), start.decDegrees);
  sky.Capture(tx, ty, x, y);
  const int raDx = x - x0, raDy = y - y0;
  mount.SlewAsync(start.raHours, CalibrationDecTarget(start.decDegrees, kOffsetArcsec));
  sky.Capture(tx, ty, x, y);
  const int decDx = x - x0, decDy = y - y0;
  mount.SlewAsync(start.raHours, start.decDegrees);
  Calibration calibration;
  std::string why;
  if (!former && !MakeCalibration(kOffsetArcsec / 15, kOffsetArcsec, raDx, raDy, decDx, decDy, calibration, why))
    return result;
  const FormerArithmetic formerArithmetic(raDx, raDy, decDx, decDy);
  result.calibrated = true;

  // "Start": the reference is the first capture after it.
  double refX = 0, refY = 0;
  int refMx = 0, refMy = 0;
  sky.Capture(refX, refY, refMx, refMy);
  GuideSettings settings;
  settings.thresholdPixels = 1;
  settings.maxCorrectionArcsec = 3 * kOffsetArcsec;
  Guider guider(calibration);
  double sum = 0;
  for (int k = 0; k < kCaptures; ++k) {
    sky.Capture(tx, ty, x, y);
    const double error = std::hypot(tx - refX, ty - refY);
    sum += error * error;
    result.largest = std::max(result.largest, error);
    GuideMatch match;
    match.dx = x - refMx;
    match.dy = y - refMy;
    double raSeconds = 0, decArcsec = 0;
    if (former) {
      if (!NeedsCorrection(OffsetDistance(match.dx, match.dy), settings.thresholdPixels)) continue;
      formerArithmetic.Correction(match.dx, match.dy, raSeconds, decArcsec);
    } else {
      const GuideAction action = guider.Decide(match, settings, quiet);
      if (action.kind == GuideAction::Stop) {
        result.stopped = true;
        break;
      }
      if (action.kind != GuideAction::Correct) continue;
      raSeconds = action.raSeconds;
      decArcsec = action.decArcsec;
    }
    RelativeSlew(mount, raSeconds, decArcsec, quiet);
  }
  result.rms = std::sqrt(sum / kCaptures);
  return result;
}

struct Camera {
  double rotation;
  bool mirrored;
};
const Camera kCameras[] = {{0, false}, {30, false}, {90, false}, {200, false}, {30, true}};

}  // namespace

TEST(ClosedLoop, GuidingHoldsThePictureAtEveryCameraRotation) {
  printf("rotation  mirrored  new rms  new largest  former rms  former largest\n");
  for (const Camera& camera : kCameras) {
    const LoopResult sound = RunLoop(camera.rotation, camera.mirrored, false);
    const LoopResult former = RunLoop(camera.rotation, camera.mirrored, true);
    printf("%8.0f  %8s  %7.2f  %11.2f  %10.2f  %14.2f\n", camera.rotation, camera.mirrored ? "yes" : "no",
           sound.rms, sound.largest, former.rms, former.largest);
    SCOPED_TRACE(testing::Message() << camera.rotation << " degrees" << (camera.mirrored ? ", mirrored" : ""));
    ASSERT_TRUE(sound.calibrated);
    EXPECT_FALSE(sound.stopped);
    EXPECT_LT(sound.rms, 2.0);
    EXPECT_LT(sound.largest, 6.0);  // never runs away
    // The former arithmetic loses the picture on a camera turned by 30 degrees.
    if (camera.rotation == 30 && !camera.mirrored) {
      EXPECT_GT(former.rms, 10.0);
    }
  }
}
