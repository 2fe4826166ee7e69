/*
 * Simulates a mount whose position is computed from the clock instead of being stored. Each axis
 * keeps a start angle, a target and a start time, and Along moves it in a straight line at
 * kSlewDegreesPerSecond until it reaches the target. Public calls take mutex_ first and then call
 * the unlocked helpers Position and StartSlew. Connect records the home position that ImageShift
 * measures from.
 */
#include "core/guiding/simulated_mount.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr double kPi = 3.14159265358979323846;
// This is the polling limit of SlewAndWait, in seconds of the injected clock. At 4 degrees a
// second an axis covers 480 degrees in that time.
constexpr double kLongestSlewSeconds = 120.0;

// The default clock gives seconds since the steady clock's epoch, so only differences between
// readings mean anything.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SimulatedMount::SimulatedMount(std::function<double()> clock, double raHours, double decDegrees)
    : clock_(clock ? std::move(clock) : SteadySeconds) {
  // Right ascension is kept in degrees (hours × 15) internally. Setting from equal to to leaves
  // both axes at rest, so IsSlewing is false before any slew.
  ra_.from = ra_.to = raHours * 15.0;
  dec_.from = dec_.to = decDegrees;
}

double SimulatedMount::Now() const { return clock_(); }

// Returns the axis angle at time now. Example: from 10, to 4, started 1 s ago: travelled is 4,
// which is less than 6, so the result is 10 − 4 = 6. After 2 s travelled is 8, which is at least
// 6, so the result is exactly 4.
double SimulatedMount::Along(const Axis& axis, double now) const {
  const double distance = axis.to - axis.from;
  const double travelled = (now - axis.start) * kSlewDegreesPerSecond;
  // Returning the exact target, not a computed sum, lets IsSlewing use != to see that the slew is
  // over.
  if (travelled >= std::fabs(distance)) return axis.to;
  return axis.from + (distance > 0 ? travelled : -travelled);
}

// Both axes use one clock reading, so right ascension and declination belong to the same instant.
void SimulatedMount::Position(double& raDegrees, double& decDegrees) {
  const double now = Now();
  raDegrees = Along(ra_, now);
  decDegrees = Along(dec_, now);
}

bool SimulatedMount::Connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = true;
  // The current position becomes home, the origin of ImageShift, so each reconnect sets the shift
  // back to zero.
  Position(homeRa_, homeDec_);
  error_.clear();
  return true;
}

bool SimulatedMount::ReadPosition(double& raHours, double& decDegrees) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) {
    error_ = "The simulated mount is not connected";
    return false;
  }
  double ra = 0;
  Position(ra, decDegrees);
  raHours = ra / 15.0;
  return true;
}

void SimulatedMount::StartSlew(double raHours, double decDegrees) {
  double ra = 0, dec = 0;
  // The slew starts from wherever the mount is now, even in the middle of an earlier slew.
  Position(ra, dec);
  const double now = Now();
  ra_ = Axis{ra, raHours * 15.0, now};
  // The short way round in right ascension.
  if (ra_.to - ra_.from > 180.0) ra_.to -= 360.0;
  // Example: from 350°, a target of 10° gives to = 370°, a 20° move instead of 340°. Positions
  // then read above 360° until the next slew.
  if (ra_.from - ra_.to > 180.0) ra_.to += 360.0;
  dec_ = Axis{dec, decDegrees, now};
}

bool SimulatedMount::SlewAsync(double raHours, double decDegrees) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!connected_) {
    error_ = "The simulated mount is not connected";
    return false;
  }
  if (!refusal_.empty()) {
    error_ = refusal_;
    return false;
  }
  StartSlew(raHours, decDegrees);
  return true;
}

void SimulatedMount::RefuseSlews(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusal_ = reason;
}

// Runs without the lock because SlewAsync and IsSlewing each take it themselves, and std::mutex
// cannot be locked twice by one thread.
bool SimulatedMount::SlewAndWait(double raHours, double decDegrees) {
  if (!SlewAsync(raHours, decDegrees)) return false;
  const double deadline = Now() + kLongestSlewSeconds;
  while (IsSlewing()) {
    if (Now() > deadline) {
      error_ = "The simulated mount did not arrive in time";
      return false;
    }
    // Polling only observes the position, since the position is derived from the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool SimulatedMount::IsSlewing() {
  std::lock_guard<std::mutex> lock(mutex_);
  double ra = 0, dec = 0;
  Position(ra, dec);
  // Exact comparison works because Along returns the target itself once the slew is complete.
  return ra != ra_.to || dec != dec_.to;
}

void SimulatedMount::Disconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  connected_ = false;
}

void SimulatedMount::LinkImage(double arcsecPerPixel, double rotationDegrees, bool mirrored) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A zero or negative scale becomes 1 arc-second per pixel, which keeps the divisions in
  // ImageShift finite.
  scale_ = arcsecPerPixel > 0 ? arcsecPerPixel : 1.0;
  rotation_ = rotationDegrees;
  mirrored_ = mirrored;
}

void SimulatedMount::ImageShift(double& dx, double& dy) {
  std::lock_guard<std::mutex> lock(mutex_);
  double ra = 0, dec = 0;
  Position(ra, dec);
  // The sky moves opposite to the pointing: pointing east moves the image
  // west (to the right), pointing north moves it south (down).
  const double east = (ra - homeRa_) * 3600.0 * std::cos(dec * kPi / 180.0) / scale_;
  const double north = (dec - homeDec_) * 3600.0 / scale_;
  const double x = mirrored_ ? -east : east, y = north;
  const double a = rotation_ * kPi / 180.0;
  // This is a counter-clockwise rotation by rotation_ degrees. Example: at 90°, a shift of (10, 0)
  // becomes (0, 10).
  dx = x * std::cos(a) - y * std::sin(a);
  dy = x * std::sin(a) + y * std::cos(a);
}
