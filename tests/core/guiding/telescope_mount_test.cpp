/*
 * Checks the pieces that pick and drive a mount. ParseIndiDriver splits an id into an IndiAddress,
 * and IndiDriverId builds an id back from one. MakeTelescopeMount turns an id into an unconnected
 * back end, or into an error that names the id. The last test chains NudgeSlew, RelativeSlewTarget
 * and a SimulatedMount on a controllable clock: the path a nudge takes from a direction to a
 * reached position.
 */
#include "core/guiding/telescope_mount.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/report.h"
#include "core/guiding/guide_math.h"
#include "core/guiding/simulated_mount.h"

// ------------------------------------------------------------ driver ids

TEST(ParseIndiDriver, ReadsHostPortAndDevice) {
  struct Case {
    const char* id;
    const char* host;
    int port;
    const char* device;
  };
  const Case cases[] = {
      {"indi://localhost:7624/EQMod Mount", "localhost", 7624, "EQMod Mount"},
      {"indi://127.0.0.1:7700/Telescope Simulator", "127.0.0.1", 7700, "Telescope Simulator"},
      {"indi://observatory/LX200 GPS", "observatory", kIndiDefaultPort, "LX200 GPS"},
      {"indi://h:1/D", "h", 1, "D"},
      {"indi://h:65535/D", "h", 65535, "D"},
      {"indi://h:00080/D", "h", 80, "D"},
      {"indi://h/a/b", "h", kIndiDefaultPort, "a/b"},  // the device is everything after the first slash
      {"EQMOD.Telescope", "localhost", 7624, "EQMod Mount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    IndiAddress address;
    ASSERT_TRUE(ParseIndiDriver(c.id, address));
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.device, c.device);
  }
}

TEST(ParseIndiDriver, RefusesIdsWithMissingOrBadParts) {
  const char* ids[] = {
      "",
      "indi://",
      "indi://host",            // no device
      "indi://host/",           // empty device
      "indi:///Device",         // no host
      "indi://:7624/Device",    // no host before the port
      "indi://host:/Device",    // empty port
      "indi://host:0/Device",   // ports are 1..65535
      "indi://host:65536/Device",
      "indi://host:99999999999999999999/Device",
      "indi://host:12x/Device",
      "indi://host:-5/Device",
      "indi://host:+12/Device",
      "indi://host: 12/Device",
      "INDI://host/Device",     // the scheme is lower case
      "http://host/Device",
      "indi:/host/Device",
      "ASCOM.Simulator.Telescope",
      "EQMOD",
  };
  for (const char* id : ids) {
    // Pre-filled so the check below can see that a refused id leaves the output as it was.
    IndiAddress address{"untouched", 1, "untouched"};
    EXPECT_FALSE(ParseIndiDriver(id, address)) << id;
    EXPECT_EQ(address.host, "untouched") << id;
  }
}

TEST(IndiDriverId, LeavesOutTheDefaultPortAndReadsBack) {
  // The default port is left out of the id and any other port is written after a colon; both forms
  // must parse back to the same host, port and device.
  const IndiAddress addresses[] = {
      {"localhost", kIndiDefaultPort, "EQMod Mount"},
      {"127.0.0.1", 7700, "Telescope Simulator"},
  };
  EXPECT_EQ(IndiDriverId(addresses[0]), "indi://localhost/EQMod Mount");
  EXPECT_EQ(IndiDriverId(addresses[1]), "indi://127.0.0.1:7700/Telescope Simulator");
  for (const IndiAddress& a : addresses) {
    IndiAddress back;
    ASSERT_TRUE(ParseIndiDriver(IndiDriverId(a), back));
    EXPECT_EQ(back.host, a.host);
    EXPECT_EQ(back.port, a.port);
    EXPECT_EQ(back.device, a.device);
  }
}

TEST(MakeTelescopeMount, ChoosesTheBackEndByIdAndNamesAnUnknownOne) {
  const Reporter reporter;
  const char* known[] = {kSimulatorDriver, kEqmodDriver, "indi://127.0.0.1:7700/Telescope Simulator"};
  for (const char* id : known) {
    std::string error;
    auto mount = MakeTelescopeMount(id, reporter, error);
    ASSERT_TRUE(mount) << id;
    EXPECT_FALSE(mount->IsConnected()) << id;  // made, not connected
    EXPECT_TRUE(error.empty()) << id;
  }
  const char* unknown[] = {"", "ASCOM.Other.Telescope", "indi://host/"};
  for (const char* id : unknown) {
    std::string error;
    EXPECT_FALSE(MakeTelescopeMount(id, reporter, error)) << id;
    EXPECT_NE(error.find(std::string("'") + id + "'"), std::string::npos) << error;
  }
}

// ---------------------------------------------------- the simulator's nudges

// quorvane-cli's nudge on the simulator: the target of the dialog's relative
// slew from the position read, reached exactly once the slew has had its time.
TEST(SimulatedMount, NudgesArriveExactlyAtTheRelativeTarget) {
  struct Case {
    char direction;
    double raHours, decDegrees;  // expected after a 60 arc-second nudge from 12 h, +20 degrees
  };
  // East lowers RA and west raises it by 60/15 = 4 seconds of time, that is 4/3600 hours; N and S
  // change Dec by 60/3600 degrees.
  const Case cases[] = {
      {'N', 12.0, 20.0 + 60.0 / 3600.0},
      {'S', 12.0, 20.0 - 60.0 / 3600.0},
      {'E', 12.0 - 4.0 / 3600.0, 20.0},  // 60 arc-seconds are 4 seconds of time
      {'W', 12.0 + 4.0 / 3600.0, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    double now = 0.0;
    // The mount reads now through the lambda, so moving now forward is how the test lets slew time
    // pass.
    SimulatedMount mount([&] { return now; });
    ASSERT_TRUE(mount.Connect());
    SkyPosition from;
    ASSERT_TRUE(mount.ReadPosition(from.raHours, from.decDegrees));
    EXPECT_EQ(from.raHours, 12.0);
    EXPECT_EQ(from.decDegrees, 20.0);
    double raSeconds = 0, decArcsec = 0;
    // NudgeSlew gives the relative slew in RA seconds and Dec arc-seconds for a direction and an
    // amount; RelativeSlewTarget adds that slew to the position read.
    ASSERT_TRUE(NudgeSlew(c.direction, 60.0, raSeconds, decArcsec));
    const SkyPosition to = RelativeSlewTarget(from, raSeconds, decArcsec);
    ASSERT_TRUE(mount.SlewAsync(to.raHours, to.decDegrees));
    now += 1.0;  // a minute of arc takes 1/240 s at 4 degrees a second
    EXPECT_FALSE(mount.IsSlewing());
    double ra = 0, dec = 0;
    ASSERT_TRUE(mount.ReadPosition(ra, dec));
    // The 1e-12 tolerance means the target must be reached exactly, not nearly.
    EXPECT_NEAR(ra, c.raHours, 1e-12);
    EXPECT_NEAR(dec, c.decDegrees, 1e-12);
  }
}
