#include "core/guiding/indi_mount.h"

#include <libindi/baseclient.h>
#include <libindi/basedevice.h>
#include <libindi/indipropertynumber.h>
#include <libindi/indipropertyswitch.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/common/report.h"
#include "core/common/text.h"

// Threads: the INDI client library reads the server's messages on a thread
// of its own and calls the IndiClient overrides there. They copy what this
// back-end needs (a few properties of one device, its messages, whether the
// server went away) into IndiClient's state under its mutex and wake the
// condition variable. The mount's operations run on the caller's thread:
// they read that state under the same mutex, wait on the condition variable
// (always with a deadline), and send new values as properties of their own,
// never touching the library's copies, which its thread keeps changing. No
// library function is called with the mutex held: the library may call back
// on the calling thread.

namespace {

using Clock = std::chrono::steady_clock;

// Time-outs, in seconds.
constexpr unsigned kServerSeconds = 3;  // to open the connection to the server
constexpr double kDeviceSeconds = 5.0;  // for the device to show itself and to connect
constexpr double kReplySeconds = 3.0;   // for the answer to a setting (tracking, disconnecting)
constexpr double kSlewSeconds = 240.0;  // for a slew to arrive: half the sky at 1.5 degrees a second and more
constexpr double kListSeconds = 3.0;    // to gather the devices of a server
constexpr double kListQuietSeconds = 0.5;  // a listing ends this long after the last device news

// A slew has arrived when the mount reports a position this close to the
// target (in arc-seconds of each coordinate). The drivers' own slews stop within
// an arc-second or so; a simulator that tracks while it slews may stop some
// arc-seconds short, and then the slew is repeated from there. A mount that
// stops farther away was stopped (an abort from another program, a limit):
// that is an error, not something to fight.
constexpr double kArrivedArcsec = 5.0;
constexpr double kRepeatWithinArcsec = 120.0;
constexpr int kSlewAttempts = 3;

// Messages of the device kept for the log and for error texts.
constexpr size_t kKeptMessages = 20;

constexpr const char* kConnection = "CONNECTION";
constexpr const char* kCoordinates = "EQUATORIAL_EOD_COORD";
constexpr const char* kCoordSet = "ON_COORD_SET";
constexpr const char* kTrackState = "TELESCOPE_TRACK_STATE";
constexpr const char* kTrackMode = "TELESCOPE_TRACK_MODE";
constexpr const char* kDriverInfo = "DRIVER_INFO";

// What this back-end keeps of a property: its state and its elements.
struct PropertyCopy {
  IPState state = IPS_IDLE;
  std::vector<std::pair<std::string, double>> numbers;
  std::vector<std::pair<std::string, bool>> switches;

  bool Has(const char* element) const {
    for (const auto& s : switches)
      if (s.first == element) return true;
    return false;
  }
  bool IsOn(const char* element) const {
    for (const auto& s : switches)
      if (s.first == element) return s.second;
    return false;
  }
  bool Number(const char* element, double& value) const {
    for (const auto& n : numbers)
      if (n.first == element) {
        value = n.second;
        return true;
      }
    return false;
  }
  std::string SwitchNames() const {
    std::string names;
    for (const auto& s : switches) names += (names.empty() ? "" : ", ") + s.first;
    return names;
  }
};

// A message of the driver without the time stamp the library puts first.
std::string WithoutTimestamp(const std::string& message) {
  const size_t stamp = message.find(": ");
  if (stamp != std::string::npos && stamp >= 19 && stamp <= 32 && message[4] == '-') return message.substr(stamp + 2);
  return message;
}

// The library writes to the server with write(2): a server that has just
// gone away raises SIGPIPE, which would end the program. The thread that
// sends blocks the signal meanwhile and takes away one it raised.
class NoBrokenPipeSignal {
 public:
  NoBrokenPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~NoBrokenPipeSignal() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      sigtimedwait(&pipe_, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
  NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

 private:
  sigset_t pipe_, old_;
  bool wasPending_ = false;
};

// The client of one server. Either watches one device (a mount) or lists
// the telescopes of all devices (device empty).
class IndiClient : public INDI::BaseClient {
 public:
  explicit IndiClient(std::string device) : device_(std::move(device)) {}
  ~IndiClient() override {
    if (isServerConnected()) disconnectServer();
  }

  // The state the library's thread fills; read and change under mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool serverLost = false;
  bool deviceSeen = false;
  std::map<std::string, PropertyCopy> properties;  // of the watched device
  std::vector<std::string> messages;               // of the watched device, oldest first
  size_t messagesSeen = 0;                         // how many were taken for the log
  // Slews: set when the position property is reported Busy or Alert after
  // the last new position was sent.
  bool coordinatesBusy = false;
  bool coordinatesAlert = false;
  // How many new values of the position came since it was defined: the
  // definition may hold a placeholder until the driver first reads the mount.
  int coordinatesUpdates = 0;
  // Listing: the devices and whether each is a telescope, and the time of
  // the last news.
  std::map<std::string, bool> telescopes;
  Clock::time_point lastNews = Clock::now();

  // Waits until done() holds, the server is lost or the time runs out;
  // true when done() holds. Called with lock held on mutex.
  template <class Done>
  bool WaitFor(std::unique_lock<std::mutex>& lock, double seconds, Done done) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    changed.wait_until(lock, deadline, [&] { return serverLost || done(); });
    return !serverLost && done();
  }

  const PropertyCopy* Find(const char* name) const {
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
  }

  std::string LastMessage() const { return messages.empty() ? std::string() : messages.back(); }

 protected:
  void newDevice(INDI::BaseDevice device) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (device_.empty()) {
      telescopes.emplace(device.getDeviceName(), false);
      lastNews = Clock::now();
    } else if (device_ == device.getDeviceName()) {
      deviceSeen = true;
    }
    changed.notify_all();
  }

  void removeDevice(INDI::BaseDevice device) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!device_.empty() && device_ == device.getDeviceName()) {
      deviceSeen = false;
      properties.clear();
    }
    changed.notify_all();
  }

  void newProperty(INDI::Property property) override { Copy(property, false); }
  void updateProperty(INDI::Property property) override { Copy(property, true); }

  void removeProperty(INDI::Property property) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (device_ == property.getDeviceName()) properties.erase(property.getName());
    changed.notify_all();
  }

  void newMessage(INDI::BaseDevice device, int messageId) override {
    if (device_.empty() || device_ != device.getDeviceName()) return;
    const std::string text = WithoutTimestamp(device.messageQueue(size_t(messageId)));
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(text);
    if (messages.size() > kKeptMessages) {
      const size_t drop = messages.size() - kKeptMessages;
      messages.erase(messages.begin(), messages.begin() + long(drop));
      messagesSeen = messagesSeen > drop ? messagesSeen - drop : 0;
    }
    changed.notify_all();
  }

  void serverDisconnected(int) override {
    std::lock_guard<std::mutex> lock(mutex);
    serverLost = true;
    changed.notify_all();
  }

 private:
  void Copy(INDI::Property property, bool update) {
    if (device_.empty()) {
      NoteInterface(property);
      return;
    }
    if (device_ != property.getDeviceName()) return;
    const std::string name = property.getName();
    if (name != kConnection && name != kCoordinates && name != kCoordSet && name != kTrackState && name != kTrackMode)
      return;
    PropertyCopy copy;
    copy.state = property.getState();
    if (property.getType() == INDI_NUMBER) {
      for (const auto& n : *property.getNumber()) copy.numbers.emplace_back(n.getName(), n.getValue());
    } else if (property.getType() == INDI_SWITCH) {
      for (const auto& s : *property.getSwitch()) copy.switches.emplace_back(s.getName(), s.getState() == ISS_ON);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (name == kCoordinates) {
      coordinatesUpdates = update ? coordinatesUpdates + 1 : 0;
      if (copy.state == IPS_BUSY) coordinatesBusy = true;
      if (copy.state == IPS_ALERT) coordinatesAlert = true;
    }
    properties[name] = std::move(copy);
    changed.notify_all();
  }

  // Listing: DRIVER_INFO tells the interfaces of a device.
  void NoteInterface(INDI::Property property) {
    bool telescope = false;
    if (property.isNameMatch(kDriverInfo) && property.getType() == INDI_TEXT) {
      for (const auto& t : *property.getText())
        if (!strcmp(t.getName(), "DRIVER_INTERFACE"))
          telescope = (strtoul(t.getText(), nullptr, 10) & INDI::BaseDevice::TELESCOPE_INTERFACE) != 0;
    }
    std::lock_guard<std::mutex> lock(mutex);
    bool& known = telescopes[property.getDeviceName()];
    known = known || telescope;
    lastNews = Clock::now();
    changed.notify_all();
  }

  const std::string device_;
};

// How far apart two positions are in arc-seconds of either coordinate
// (right ascension as an angle, 15 arc-seconds a second of time): nudges
// near the pole move the right ascension by whole seconds but the sky by
// little, and they must arrive too.
double DistanceArcsec(double ra1, double dec1, double ra2, double dec2) {
  double dRa = ra1 - ra2;
  if (dRa > 12.0) dRa -= 24.0;
  if (dRa < -12.0) dRa += 24.0;
  return std::max(std::fabs(dRa) * 15.0 * 3600.0, std::fabs(dec1 - dec2) * 3600.0);
}

std::string PositionWords(double raHours, double decDegrees) {
  return Format("RA %.5f h, Dec %+.5f deg", raHours, decDegrees);
}

class IndiMount : public TelescopeMount {
 public:
  IndiMount(const IndiAddress& address, const Reporter& reporter) : address_(address), reporter_(reporter) {}
  ~IndiMount() override { Disconnect(); }

  bool Connect() override;
  bool IsConnected() const override;
  bool ReadPosition(double& raHours, double& decDegrees) override;
  bool SlewAndWait(double raHours, double decDegrees) override { return Slew(raHours, decDegrees, true); }
  bool SlewAsync(double raHours, double decDegrees) override { return Slew(raHours, decDegrees, false); }
  void Disconnect() override;

 private:
  std::string Server() const { return Format("%s:%d", address_.host.c_str(), address_.port); }
  const char* Device() const { return address_.device.c_str(); }
  bool Fail(const std::string& message);
  bool FailLost();
  // False with ErrorText() unless connected and the server is still there.
  bool Usable();
  // The device's new messages go to the log (detail level).
  void LogMessages();
  void SendSwitch(const char* property, const PropertyCopy& current, const char* on);
  void SendCoordinates(double raHours, double decDegrees);
  bool ConnectDevice();
  void SetUpTracking();
  bool Slew(double raHours, double decDegrees, bool wait);
  void TearDown();

  IndiAddress address_;
  Reporter reporter_;
  std::unique_ptr<IndiClient> client_;
  bool connected_ = false;
  bool deviceConnected_ = false;  // CONNECTION was switched on here
};

bool IndiMount::Fail(const std::string& message) {
  error_ = message;
  return false;
}

bool IndiMount::FailLost() {
  return Fail(Format("The INDI server at %s closed the connection to '%s'", Server().c_str(), Device()));
}

bool IndiMount::IsConnected() const {
  if (!connected_ || !client_) return false;
  std::lock_guard<std::mutex> lock(client_->mutex);
  return !client_->serverLost && client_->Find(kCoordinates);
}

bool IndiMount::Usable() {
  if (!connected_ || !client_) return Fail(Format("The mount '%s' is not connected", Device()));
  LogMessages();
  std::lock_guard<std::mutex> lock(client_->mutex);
  if (client_->serverLost) return FailLost();
  if (!client_->Find(kCoordinates))
    return Fail(Format("'%s' on %s is no longer connected", Device(), Server().c_str()));
  return true;
}

void IndiMount::LogMessages() {
  if (!client_) return;
  std::vector<std::string> fresh;
  {
    std::lock_guard<std::mutex> lock(client_->mutex);
    fresh.assign(client_->messages.begin() + long(client_->messagesSeen), client_->messages.end());
    client_->messagesSeen = client_->messages.size();
  }
  for (const std::string& message : fresh) reporter_.Log(1, "%s: %s", Device(), message.c_str());
}

void IndiMount::SendSwitch(const char* property, const PropertyCopy& current, const char* on) {
  INDI::PropertySwitch sw(current.switches.size());
  sw.setDeviceName(Device());
  sw.setName(property);
  for (size_t i = 0; i < current.switches.size(); ++i) {
    const std::string& name = current.switches[i].first;
    sw[i].fill(name.c_str(), name.c_str(), name == on ? ISS_ON : ISS_OFF);
  }
  NoBrokenPipeSignal noSignal;
  client_->sendNewSwitch(sw);
}

void IndiMount::SendCoordinates(double raHours, double decDegrees) {
  INDI::PropertyNumber coordinates(2);
  coordinates.setDeviceName(Device());
  coordinates.setName(kCoordinates);
  coordinates[0].fill("RA", "RA", "%010.6m", 0, 24, 0, raHours);
  coordinates[1].fill("DEC", "Dec", "%010.6m", -90, 90, 0, decDegrees);
  NoBrokenPipeSignal noSignal;
  client_->sendNewNumber(coordinates);
}

bool IndiMount::Connect() {
  TearDown();
  error_.clear();
  client_ = std::make_unique<IndiClient>(address_.device);
  client_->setServer(address_.host.c_str(), unsigned(address_.port));
  client_->setConnectionTimeout(kServerSeconds, 0);
  client_->watchDevice(Device());
  NoBrokenPipeSignal noSignal;  // connecting sends the first request
  if (!client_->connectServer()) {
    client_.reset();
    return Fail(Format("Unable to reach the INDI server at %s", Server().c_str()));
  }
  reporter_.Log(1, "Connected to the INDI server at %s", Server().c_str());
  if (!ConnectDevice()) {
    LogMessages();
    TearDown();
    return false;
  }
  connected_ = true;
  SetUpTracking();
  LogMessages();
  return true;
}

bool IndiMount::ConnectDevice() {
  PropertyCopy connection;
  {
    std::unique_lock<std::mutex> lock(client_->mutex);
    if (!client_->WaitFor(lock, kDeviceSeconds, [&] { return client_->Find(kConnection) != nullptr; })) {
      // Lost before a word came: no server there (or one that turned us away).
      if (client_->serverLost && !client_->deviceSeen)
        return Fail(Format("Unable to reach the INDI server at %s: the connection was closed", Server().c_str()));
      if (client_->serverLost) return FailLost();
      return Fail(Format("The INDI server at %s offers no device '%s'%s", Server().c_str(), Device(),
                         client_->deviceSeen ? " with a CONNECTION switch" : ""));
    }
    connection = *client_->Find(kConnection);
  }
  const bool wasConnected = connection.IsOn("CONNECT") && connection.state == IPS_OK;
  if (!wasConnected) {
    reporter_.Log(1, "Connecting '%s'", Device());
    SendSwitch(kConnection, connection, "CONNECT");
    deviceConnected_ = true;
    std::unique_lock<std::mutex> lock(client_->mutex);
    const bool done = client_->WaitFor(lock, kDeviceSeconds, [&] {
      const PropertyCopy* c = client_->Find(kConnection);
      return c && ((c->IsOn("CONNECT") && c->state == IPS_OK) || c->state == IPS_ALERT);
    });
    if (client_->serverLost) return FailLost();
    const PropertyCopy* c = client_->Find(kConnection);
    if (!done || !c || c->state == IPS_ALERT) {
      const std::string why = client_->LastMessage();
      return Fail(Format("'%s' on %s did not connect%s%s", Device(), Server().c_str(), why.empty() ? "" : ": ",
                         why.c_str()));
    }
  }
  // A telescope defines its position once connected, and then reads it from
  // the mount (its other properties are defined by then). One connected
  // before defines the position it has.
  std::unique_lock<std::mutex> lock(client_->mutex);
  auto offered = [&] {
    const PropertyCopy* p = client_->Find(kCoordinates);
    double value = 0;
    return p && p->Number("RA", value) && p->Number("DEC", value);
  };
  const bool read = client_->WaitFor(lock, kDeviceSeconds,
                                     [&] { return offered() && (wasConnected || client_->coordinatesUpdates > 0); });
  if (client_->serverLost) return FailLost();
  if (!offered())
    return Fail(Format("'%s' on %s offers no equatorial position (%s): is it a telescope?", Device(),
                       Server().c_str(), kCoordinates));
  if (!read) reporter_.Log(1, "'%s' has sent no position since it connected; taking the one it defined", Device());
  return true;
}

// Tracking on at the solar rate where the device offers them; the log says
// what was done. Neither is needed to connect.
void IndiMount::SetUpTracking() {
  PropertyCopy mode, state;
  bool haveMode = false, haveState = false;
  {
    std::lock_guard<std::mutex> lock(client_->mutex);
    if (const PropertyCopy* p = client_->Find(kTrackMode)) mode = *p, haveMode = true;
    if (const PropertyCopy* p = client_->Find(kTrackState)) state = *p, haveState = true;
  }
  // Waits for a switch to be on, or the property to be refused.
  auto confirmed = [&](const char* property, const char* element) {
    std::unique_lock<std::mutex> lock(client_->mutex);
    const bool done = client_->WaitFor(lock, kReplySeconds, [&] {
      const PropertyCopy* p = client_->Find(property);
      return !p || p->IsOn(element) || p->state == IPS_ALERT;
    });
    const PropertyCopy* p = client_->Find(property);
    if (done && p && p->IsOn(element)) return std::string();
    const std::string why = client_->LastMessage();
    return std::string(done ? "refused" : "not confirmed") + (why.empty() ? "" : ": " + why);
  };

  if (!haveMode) {
    reporter_.Log(0, "'%s' offers no choice of tracking rate (%s)", Device(), kTrackMode);
  } else if (!mode.Has("TRACK_SOLAR")) {
    reporter_.Log(0, "'%s' offers no solar tracking rate (only %s)", Device(), mode.SwitchNames().c_str());
  } else if (mode.IsOn("TRACK_SOLAR")) {
    reporter_.Log(0, "'%s' tracks at the solar rate", Device());
  } else {
    SendSwitch(kTrackMode, mode, "TRACK_SOLAR");
    const std::string why = confirmed(kTrackMode, "TRACK_SOLAR");
    if (why.empty())
      reporter_.Log(0, "Set the tracking rate of '%s' to solar", Device());
    else
      reporter_.Log(0, "Setting the tracking rate of '%s' to solar was %s", Device(), why.c_str());
  }

  if (!haveState || !state.Has("TRACK_ON")) {
    reporter_.Log(0, "'%s' offers no tracking switch (%s)", Device(), kTrackState);
  } else if (state.IsOn("TRACK_ON")) {
    reporter_.Log(0, "'%s' is tracking", Device());
  } else {
    SendSwitch(kTrackState, state, "TRACK_ON");
    const std::string why = confirmed(kTrackState, "TRACK_ON");
    if (why.empty())
      reporter_.Log(0, "Switched tracking on for '%s'", Device());
    else
      reporter_.Log(0, "Switching tracking on for '%s' was %s", Device(), why.c_str());
  }
}

bool IndiMount::ReadPosition(double& raHours, double& decDegrees) {
  if (!Usable()) return false;
  std::lock_guard<std::mutex> lock(client_->mutex);
  const PropertyCopy* p = client_->Find(kCoordinates);
  if (!p || !p->Number("RA", raHours) || !p->Number("DEC", decDegrees))
    return Fail(Format("'%s' reports no position", Device()));
  return true;
}

bool IndiMount::Slew(double raHours, double decDegrees, bool wait) {
  if (!Usable()) return false;
  if (!(raHours >= 0.0 && raHours <= 24.0 && decDegrees >= -90.0 && decDegrees <= 90.0))
    return Fail(Format("No slew to %s: right ascension is 0 to 24 hours, declination -90 to +90 degrees",
                       PositionWords(raHours, decDegrees).c_str()));
  if (raHours == 24.0) raHours = 0.0;

  // A new position means: go there and track.
  PropertyCopy coordSet;
  bool haveCoordSet = false;
  {
    std::lock_guard<std::mutex> lock(client_->mutex);
    if (const PropertyCopy* p = client_->Find(kCoordSet)) coordSet = *p, haveCoordSet = true;
  }
  if (haveCoordSet) {
    const char* how = coordSet.Has("TRACK") ? "TRACK" : coordSet.Has("SLEW") ? "SLEW" : nullptr;
    if (how && !coordSet.IsOn(how)) SendSwitch(kCoordSet, coordSet, how);
  }

  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSlewSeconds));
  double ra = 0, dec = 0;
  for (int attempt = 1; attempt <= kSlewAttempts; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(client_->mutex);
      client_->coordinatesBusy = client_->coordinatesAlert = false;
    }
    reporter_.Log(attempt == 1 ? 1 : 2, "Slewing '%s' to %s", Device(), PositionWords(raHours, decDegrees).c_str());
    SendCoordinates(raHours, decDegrees);
    if (!wait) return true;

    std::unique_lock<std::mutex> lock(client_->mutex);
    // Arrived: the driver took the slew (Busy) and has finished it, or never
    // needed to move.
    auto arrived = [&] {
      const PropertyCopy* p = client_->Find(kCoordinates);
      if (!p || client_->coordinatesAlert) return true;
      if (p->state == IPS_BUSY) return false;
      if (!p->Number("RA", ra) || !p->Number("DEC", dec)) return false;
      return client_->coordinatesBusy || DistanceArcsec(ra, dec, raHours, decDegrees) <= kArrivedArcsec;
    };
    const bool done = client_->changed.wait_until(lock, deadline, [&] { return client_->serverLost || arrived(); }) &&
                      !client_->serverLost;
    if (client_->serverLost) {
      lock.unlock();
      LogMessages();
      FailLost();
      reporter_.Log(0, "%s", error_.c_str());
      return false;
    }
    const bool present = client_->Find(kCoordinates) != nullptr;
    const bool refused = client_->coordinatesAlert;
    const std::string why = client_->LastMessage();
    lock.unlock();
    LogMessages();
    if (!present) {
      Fail(Format("'%s' on %s disconnected during the slew", Device(), Server().c_str()));
      reporter_.Log(0, "%s", error_.c_str());
      return false;
    }
    if (done && refused) {
      Fail(Format("'%s' refused the slew to %s%s%s", Device(), PositionWords(raHours, decDegrees).c_str(),
                  why.empty() ? "" : ": ", why.c_str()));
      reporter_.Log(0, "%s", error_.c_str());
      return false;
    }
    if (!done) {
      Fail(Format("'%s' did not arrive at %s within %.0f seconds", Device(), PositionWords(raHours, decDegrees).c_str(),
                  kSlewSeconds));
      reporter_.Log(0, "%s", error_.c_str());
      return false;
    }
    const double off = DistanceArcsec(ra, dec, raHours, decDegrees);
    if (off <= kArrivedArcsec) return true;
    if (off > kRepeatWithinArcsec) break;
    reporter_.Log(1, "'%s' stopped %.1f arc-seconds from the target", Device(), off);
  }
  Fail(Format("'%s' stopped at %s, %.1f arc-seconds from the target %s", Device(), PositionWords(ra, dec).c_str(),
              DistanceArcsec(ra, dec, raHours, decDegrees), PositionWords(raHours, decDegrees).c_str()));
  reporter_.Log(0, "%s", error_.c_str());
  return false;
}

void IndiMount::Disconnect() {
  TearDown();
}

void IndiMount::TearDown() {
  if (!client_) return;
  bool lost = false;
  PropertyCopy connection;
  bool haveConnection = false;
  {
    std::lock_guard<std::mutex> lock(client_->mutex);
    lost = client_->serverLost;
    if (const PropertyCopy* p = client_->Find(kConnection)) connection = *p, haveConnection = true;
  }
  // Only a device this mount switched on is switched off: one that another
  // client (a planetarium program, the window while the command line runs)
  // had connected stays connected for it.
  if (deviceConnected_ && !lost && haveConnection && connection.Has("DISCONNECT")) {
    SendSwitch(kConnection, connection, "DISCONNECT");
    std::unique_lock<std::mutex> lock(client_->mutex);
    const bool done = client_->WaitFor(lock, kReplySeconds, [&] {
      const PropertyCopy* c = client_->Find(kConnection);
      return !c || !c->IsOn("CONNECT") || c->state == IPS_ALERT;
    });
    lost = client_->serverLost;
    lock.unlock();
    if (!done && !lost) reporter_.Log(0, "'%s' did not confirm the disconnection", Device());
  }
  LogMessages();
  client_->disconnectServer();
  client_.reset();
  if (connected_)
    reporter_.Log(1, deviceConnected_ ? "Disconnected from '%s' on %s" : "Left '%s' on %s connected, as it was found",
                  Device(), Server().c_str());
  connected_ = deviceConnected_ = false;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The INDI client library keeps each device and its properties in a cycle of
// shared pointers and never frees them (a few kilobytes a connection); the
// guide match keeps FFTW's plans, one for each transform size, for the
// program's life, and FFTW holds their parts through pointers the leak check
// cannot follow. The leak check of the sanitizer builds leaves both
// libraries' blocks out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libindiclient.so\nleak:libfftw3.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

std::unique_ptr<TelescopeMount> MakeIndiMount(const IndiAddress& address, const Reporter& reporter) {
  return std::make_unique<IndiMount>(address, reporter);
}

bool ListIndiTelescopes(const std::string& host, int port, std::vector<std::string>& driverIds, std::string& error) {
  driverIds.clear();
  IndiClient client("");
  client.setServer(host.c_str(), unsigned(port));
  client.setConnectionTimeout(kServerSeconds, 0);
  NoBrokenPipeSignal noSignal;
  if (!client.connectServer()) {
    error = Format("Unable to reach the INDI server at %s:%d", host.c_str(), port);
    return false;
  }
  // The server hands every device's properties on; the listing is complete
  // when no news has come for a while.
  std::map<std::string, bool> devices;
  {
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kListSeconds));
    const auto quiet = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kListQuietSeconds));
    std::unique_lock<std::mutex> lock(client.mutex);
    while (!client.serverLost) {
      const auto now = Clock::now();
      if (now >= end || (!client.telescopes.empty() && now - client.lastNews >= quiet)) break;
      client.changed.wait_until(lock, std::min(end, client.telescopes.empty() ? end : client.lastNews + quiet));
    }
    devices = client.telescopes;
    if (client.serverLost) {
      error = Format("The INDI server at %s:%d closed the connection", host.c_str(), port);
      lock.unlock();
      client.disconnectServer();
      return false;
    }
  }
  client.disconnectServer();
  for (const auto& device : devices)
    if (device.second) driverIds.push_back(IndiDriverId(IndiAddress{host, port, device.first}));
  return true;
}
