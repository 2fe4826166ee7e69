#pragma once
// The telescope mount the auto-guider moves: six operations, whatever drives
// the mount. Back-ends are chosen by the driver id:
//   "ASCOM.Simulator.Telescope"   the built-in simulated mount
//   "EQMOD.Telescope"             indi://localhost:7624/EQMod Mount
//   "indi://HOST[:PORT]/DEVICE"   a telescope on an INDI server (port 7624
//                                 when left out)
// Positions are right ascension in hours and declination in degrees.
//
// Threads: a mount is used from one thread at a time (the window's). A
// back-end may run threads of its own (the INDI client does) and hands
// their results over under its own locks. Every wait has a time-out: a
// mount that does not answer makes an operation fail with a message, never
// hang.

#include <memory>
#include <string>
#include <vector>

struct Reporter;

constexpr const char* kSimulatorDriver = "ASCOM.Simulator.Telescope";
constexpr const char* kEqmodDriver = "EQMOD.Telescope";
constexpr int kIndiDefaultPort = 7624;

class TelescopeMount {
 public:
  virtual ~TelescopeMount() = default;

  // Connects, switches tracking on and, where the mount offers it, the solar
  // tracking rate. False with ErrorText() when the mount cannot be reached.
  virtual bool Connect() = 0;
  virtual bool IsConnected() const = 0;
  // The position now; false with ErrorText() when it cannot be read.
  virtual bool ReadPosition(double& raHours, double& decDegrees) = 0;
  // A slew that returns when the mount has arrived (within a time-out).
  virtual bool SlewAndWait(double raHours, double decDegrees) = 0;
  // A slew that returns at once.
  virtual bool SlewAsync(double raHours, double decDegrees) = 0;
  virtual void Disconnect() = 0;

  const std::string& ErrorText() const { return error_; }

 protected:
  std::string error_;
};

// Where an INDI driver id points.
struct IndiAddress {
  std::string host;
  int port = kIndiDefaultPort;
  std::string device;
};

// Reads "indi://HOST[:PORT]/DEVICE" (and the EQMOD name); false for other ids.
bool ParseIndiDriver(const std::string& driverId, IndiAddress& address);
std::string IndiDriverId(const IndiAddress& address);

// The back-end for a driver id; null with a message in error when the id
// names none.
std::unique_ptr<TelescopeMount> MakeTelescopeMount(const std::string& driverId, const Reporter& reporter,
                                                   std::string& error);

// The telescopes an INDI server offers, as driver ids; false with a message
// when the server cannot be reached within the time-out.
bool ListIndiTelescopes(const std::string& host, int port, std::vector<std::string>& driverIds, std::string& error);
