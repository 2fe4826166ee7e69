/*
 * Maps driver-id strings to mount back-ends and converts between INDI ids and addresses.
 * MakeTelescopeMount tries the simulator id first, then ParseIndiDriver, and otherwise fills error
 * and returns null. IndiDriverId writes an address in the form that ParseIndiDriver reads.
 */
#include "core/guiding/telescope_mount.h"

#include <cstdlib>

#include "core/guiding/indi_mount.h"
#include "core/guiding/simulated_mount.h"

bool ParseIndiDriver(const std::string& driverId, IndiAddress& address) {
  if (driverId == kEqmodDriver) {
    address = IndiAddress{"localhost", kIndiDefaultPort, "EQMod Mount"};
    return true;
  }
  const std::string scheme = "indi://";
  if (driverId.compare(0, scheme.size(), scheme) != 0) return false;
  const std::string rest = driverId.substr(scheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 >= rest.size()) return false;
  std::string host = rest.substr(0, slash);
  int port = kIndiDefaultPort;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    const std::string digits = host.substr(colon + 1);
    // Digits only: strtol alone would take " 12" or "+12".
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const long value = strtol(digits.c_str(), nullptr, 10);
    // Port 0 is rejected; the five-digit cap keeps strtol far below long overflow.
    if (value <= 0 || value > 65535) return false;
    port = int(value);
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  address = IndiAddress{host, port, rest.substr(slash + 1)};
  return true;
}

std::string IndiDriverId(const IndiAddress& address) {
  // Leaving the default port out means an id written with ":7624" comes back without it.
  return "indi://" + address.host + (address.port == kIndiDefaultPort ? "" : ":" + std::to_string(address.port)) +
         "/" + address.device;
}

std::unique_ptr<TelescopeMount> MakeTelescopeMount(const std::string& driverId, const Reporter& reporter,
                                                   std::string& error) {
  if (driverId == kSimulatorDriver) return std::make_unique<SimulatedMount>();
  IndiAddress address;
  if (ParseIndiDriver(driverId, address)) return MakeIndiMount(address, reporter);
  error = "Unknown mount '" + driverId + "': choose the simulator or a telescope of an INDI server (indi://HOST:PORT/DEVICE)";
  return nullptr;
}
