#pragma once
// The built-in simulated mount ("ASCOM.Simulator.Telescope"): for trying
// guiding without a telescope, and for tests. It starts pointing at the
// position given (12 h, +20 degrees by default), slews at a few degrees a
// second on each axis, tracks (a position, once reached, stays), and tells
// how far its slews have moved the image: with an image scale and rotation
// linked, ImageShift() is the pixel shift of the sky in the image since it
// connected (east to the left, north up, then the rotation).

#include <functional>
#include <mutex>
#include <string>

#include "core/guiding/telescope_mount.h"

class SimulatedMount : public TelescopeMount {
 public:
  static constexpr double kSlewDegreesPerSecond = 4.0;

  // clock: seconds of a steady clock (tests may hand their own).
  explicit SimulatedMount(std::function<double()> clock = {}, double raHours = 12.0, double decDegrees = 20.0);

  bool Connect() override;
  bool IsConnected() const override { return connected_; }
  bool ReadPosition(double& raHours, double& decDegrees) override;
  bool SlewAndWait(double raHours, double decDegrees) override;
  bool SlewAsync(double raHours, double decDegrees) override;
  void Disconnect() override;

  // The image the simulator moves: arc-seconds per pixel and the rotation
  // of north from the image's up, counter-clockwise, in degrees; mirrored:
  // east and west swapped before the rotation (a diagonal mirror, say).
  void LinkImage(double arcsecPerPixel, double rotationDegrees, bool mirrored = false);
  // The image's shift in pixels since Connect, from the position now.
  void ImageShift(double& dx, double& dy);
  // A mount at its limits, or parked: every slew is refused with reason
  // (empty: slews are taken again).
  void RefuseSlews(const std::string& reason);
  bool IsSlewing();

 private:
  struct Axis {
    double from = 0, to = 0, start = 0;  // degrees; the slew's start time
  };
  double Now() const;
  double Along(const Axis& axis, double now) const;
  void Position(double& raDegrees, double& decDegrees);
  void StartSlew(double raHours, double decDegrees);

  std::function<double()> clock_;
  mutable std::mutex mutex_;
  bool connected_ = false;
  Axis ra_, dec_;
  double homeRa_ = 0, homeDec_ = 0;  // degrees, where it connected
  double scale_ = 1.0, rotation_ = 0.0;
  bool mirrored_ = false;
  std::string refusal_;
};
