// The INDI back-end without a server, and with a scripted one: every
// operation fails at once with a message; a telescope that lacks the solar
// rate or a tracking switch still connects and the log says so; a refused
// slew and a server lost during a slew give their messages. (With Debian's
// real indiserver and its telescope simulator: tests/e2e/indi_mount.sh.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/report.h"
#include "core/guiding/telescope_mount.h"
#include "fake_indi_server.h"

namespace {

// A loopback port that refuses connections: bound, never listening, and
// kept so while the test runs.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(IndiMount, WithoutAServerEveryOperationFailsWithAMessage) {
  RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  const std::string server = "127.0.0.1:" + std::to_string(refusing.port());
  const Reporter reporter;
  std::string error;
  auto mount = MakeTelescopeMount("indi://" + server + "/Telescope Simulator", reporter, error);
  ASSERT_TRUE(mount) << error;

  double ra = 0, dec = 0;
  struct Operation {
    const char* name;
    bool (*run)(TelescopeMount&);
  };
  const Operation before[] = {
      {"ReadPosition", [](TelescopeMount& m) { double r, d; return m.ReadPosition(r, d); }},
      {"SlewAndWait", [](TelescopeMount& m) { return m.SlewAndWait(1.0, 2.0); }},
      {"SlewAsync", [](TelescopeMount& m) { return m.SlewAsync(1.0, 2.0); }},
  };
  for (const Operation& op : before) {
    EXPECT_FALSE(op.run(*mount)) << op.name;
    EXPECT_TRUE(Contains(mount->ErrorText(), "not connected")) << op.name << ": " << mount->ErrorText();
  }

  EXPECT_FALSE(mount->Connect());
  EXPECT_EQ(mount->ErrorText(), "Unable to reach the INDI server at " + server);
  EXPECT_FALSE(mount->IsConnected());
  EXPECT_FALSE(mount->ReadPosition(ra, dec));
  mount->Disconnect();  // nothing to undo
  mount->Disconnect();

  std::vector<std::string> ids{"stale"};
  EXPECT_FALSE(ListIndiTelescopes("127.0.0.1", refusing.port(), ids, error));
  EXPECT_EQ(error, "Unable to reach the INDI server at " + server);
  EXPECT_TRUE(ids.empty());
}

namespace {

struct Logged {
  std::vector<std::string> lines;
  Reporter reporter;
  Logged() {
    reporter.log = [this](const std::string& line) { lines.push_back(line); };
  }
  bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (Contains(line, part)) return true;
    return false;
  }
};

// The driver id of the fake server's mount.
std::string FakeMountId(const FakeIndiServer& server) {
  return "indi://127.0.0.1:" + std::to_string(server.port()) + "/Fake Mount";
}

}  // namespace

TEST(IndiMount, ConnectsWithoutSolarRateOrTrackingSwitchAndReportsARefusedSlew) {
  FakeIndiServer server(FakeIndiServer::OnSlew::Refuse);
  ASSERT_GT(server.port(), 0);
  Logged log;
  std::string error;
  auto mount = MakeTelescopeMount(FakeMountId(server), log.reporter, error);
  ASSERT_TRUE(mount) << error;
  ASSERT_TRUE(mount->Connect()) << mount->ErrorText();
  EXPECT_TRUE(server.connectAsked());
  EXPECT_TRUE(mount->IsConnected());
  EXPECT_TRUE(log.Has("'Fake Mount' offers no solar tracking rate (only TRACK_SIDEREAL)"));
  EXPECT_TRUE(log.Has("'Fake Mount' offers no tracking switch (TELESCOPE_TRACK_STATE)"));

  double ra = 0, dec = 0;
  ASSERT_TRUE(mount->ReadPosition(ra, dec)) << mount->ErrorText();
  EXPECT_EQ(ra, 5.0);  // the mount's reading, not the definition's placeholder
  EXPECT_EQ(dec, 10.0);

  EXPECT_FALSE(mount->SlewAndWait(6.0, 11.0));
  EXPECT_TRUE(server.slewAsked());
  EXPECT_TRUE(Contains(mount->ErrorText(), "'Fake Mount' refused the slew")) << mount->ErrorText();
  EXPECT_TRUE(Contains(mount->ErrorText(), "[ERROR] Mount is parked, unpark it first.")) << mount->ErrorText();
  EXPECT_TRUE(log.Has(mount->ErrorText()));
  EXPECT_TRUE(mount->IsConnected());  // a refusal leaves the mount connected

  mount->Disconnect();
  EXPECT_TRUE(server.disconnectAsked());
  EXPECT_FALSE(mount->IsConnected());
  EXPECT_FALSE(mount->ReadPosition(ra, dec));
}

TEST(IndiMount, AServerLostDuringASlewEndsItAndEveryLaterOperation) {
  FakeIndiServer server(FakeIndiServer::OnSlew::DieWhileBusy);
  ASSERT_GT(server.port(), 0);
  const std::string lost =
      "The INDI server at 127.0.0.1:" + std::to_string(server.port()) + " closed the connection to 'Fake Mount'";
  Logged log;
  std::string error;
  auto mount = MakeTelescopeMount(FakeMountId(server), log.reporter, error);
  ASSERT_TRUE(mount) << error;
  ASSERT_TRUE(mount->Connect()) << mount->ErrorText();
  EXPECT_FALSE(mount->SlewAndWait(6.0, 11.0));
  EXPECT_EQ(mount->ErrorText(), lost);
  EXPECT_TRUE(log.Has(lost));
  EXPECT_FALSE(mount->IsConnected());
  double ra = 0, dec = 0;
  EXPECT_FALSE(mount->ReadPosition(ra, dec));
  EXPECT_EQ(mount->ErrorText(), lost);
  EXPECT_FALSE(mount->SlewAsync(6.0, 11.0));
  EXPECT_EQ(mount->ErrorText(), lost);
  mount->Disconnect();
}
