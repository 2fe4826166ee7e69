/*
 * The constructor binds a listening socket on loopback and starts Serve on its own thread. Serve
 * accepts a single client and appends what it reads to a buffer. Next cuts whole messages out of
 * that buffer, and Answer sends the scripted replies and sets the atomic flags that the test
 * thread reads. stop_ is shared with the destructor, which sets it and joins the thread before
 * closing any socket.
 */
#pragma once
// A scripted INDI server on a loopback port for one client: it offers one
// telescope, "Fake Mount", that connects, reports 5 h, +10 degrees, offers
// only the sidereal tracking rate and no tracking switch, and answers a new
// position as the test asks: refused (Alert with a message), or with Busy
// and then the connection closed, as a server that dies in the middle of a
// slew. Every wait of its thread is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class FakeIndiServer {
 public:
  // How the server answers a request for new coordinates.
  enum class OnSlew { Refuse, DieWhileBusy };

  // Only the family and the loopback address are set, so the port stays 0 and the system chooses a
  // free one; getsockname then reads the chosen port back.
  explicit FakeIndiServer(OnSlew onSlew) : onSlew_(onSlew) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // On any failure the constructor returns early: port_ stays 0 and no thread starts, and the
    // destructor still closes listen_ if it was opened.
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  // The join comes before the closes, so Serve never polls a descriptor that has been closed.
  // Serve sees stop_ within one 50 ms poll.
  ~FakeIndiServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // client_ is already -1 after a DieWhileBusy answer.
    if (client_ >= 0) close(client_);
    if (listen_ >= 0) close(listen_);
  }

  // 0 when the set-up failed.
  int port() const { return port_; }
  // What the client asked for, as seen by the server.
  bool connectAsked() const { return connectAsked_; }
  bool disconnectAsked() const { return disconnectAsked_; }
  bool slewAsked() const { return slewAsked_; }

 private:
  static constexpr const char* kDevice = "Fake Mount";

  void Send(const std::string& xml) {
    // MSG_NOSIGNAL stops a send to a client that has gone from raising SIGPIPE; the result is
    // deliberately ignored.
    if (client_ >= 0) (void)!send(client_, xml.data(), xml.size(), MSG_NOSIGNAL);
  }

  // Only the connection switch is defined at first, with DISCONNECT on; the other properties
  // follow a connect request.
  void DefineConnection() {
    Send("<defSwitchVector device=\"Fake Mount\" name=\"CONNECTION\" label=\"Connection\" group=\"Main\" "
         "state=\"Idle\" perm=\"rw\" rule=\"OneOfMany\" timeout=\"60\">\n"
         "<defSwitch name=\"CONNECT\" label=\"Connect\">Off</defSwitch>\n"
         "<defSwitch name=\"DISCONNECT\" label=\"Disconnect\">On</defSwitch>\n</defSwitchVector>\n");
  }

  // Defines the coordinates, the set mode and a track-mode vector holding only sidereal. No
  // tracking on/off switch is ever defined.
  void Connected() {
    Send("<setSwitchVector device=\"Fake Mount\" name=\"CONNECTION\" state=\"Ok\">\n"
         "<oneSwitch name=\"CONNECT\">On</oneSwitch>\n<oneSwitch name=\"DISCONNECT\">Off</oneSwitch>\n"
         "</setSwitchVector>\n");
    Send("<defNumberVector device=\"Fake Mount\" name=\"EQUATORIAL_EOD_COORD\" label=\"Eq. Coordinates\" "
         "group=\"Main\" state=\"Idle\" perm=\"rw\" timeout=\"60\">\n"
         "<defNumber name=\"RA\" label=\"RA\" format=\"%010.6m\" min=\"0\" max=\"24\" step=\"0\">0</defNumber>\n"
         "<defNumber name=\"DEC\" label=\"DEC\" format=\"%010.6m\" min=\"-90\" max=\"90\" step=\"0\">0</defNumber>\n"
         "</defNumberVector>\n");
    Send("<defSwitchVector device=\"Fake Mount\" name=\"ON_COORD_SET\" label=\"On Set\" group=\"Main\" "
         "state=\"Idle\" perm=\"rw\" rule=\"OneOfMany\" timeout=\"60\">\n"
         "<defSwitch name=\"TRACK\" label=\"Track\">On</defSwitch>\n"
         "<defSwitch name=\"SLEW\" label=\"Slew\">Off</defSwitch>\n</defSwitchVector>\n");
    Send("<defSwitchVector device=\"Fake Mount\" name=\"TELESCOPE_TRACK_MODE\" label=\"Track Mode\" group=\"Main\" "
         "state=\"Idle\" perm=\"rw\" rule=\"OneOfMany\" timeout=\"60\">\n"
         "<defSwitch name=\"TRACK_SIDEREAL\" label=\"Sidereal\">On</defSwitch>\n</defSwitchVector>\n");
    // The first reading of the mount, after the placeholder of the definition.
    Position("Ok", 5.0, 10.0);
  }

  // std::to_string writes six decimals, so 5.0 goes out as 5.000000.
  void Position(const char* state, double ra, double dec) {
    Send(std::string("<setNumberVector device=\"Fake Mount\" name=\"EQUATORIAL_EOD_COORD\" state=\"") + state +
         "\">\n<oneNumber name=\"RA\">" + std::to_string(ra) + "</oneNumber>\n<oneNumber name=\"DEC\">" +
         std::to_string(dec) + "</oneNumber>\n</setNumberVector>\n");
  }

  // Reports the disconnect and deletes the three properties that Connected defined.
  void Disconnected() {
    Send("<setSwitchVector device=\"Fake Mount\" name=\"CONNECTION\" state=\"Idle\">\n"
         "<oneSwitch name=\"CONNECT\">Off</oneSwitch>\n<oneSwitch name=\"DISCONNECT\">On</oneSwitch>\n"
         "</setSwitchVector>\n");
    for (const char* name : {"EQUATORIAL_EOD_COORD", "ON_COORD_SET", "TELESCOPE_TRACK_MODE"})
      Send(std::string("<delProperty device=\"Fake Mount\" name=\"") + name + "\"/>\n");
  }

  // One whole message of the client (up to its end tag); false when none yet.
  bool Next(std::string& buffer, std::string& message) {
    // Any text before the first '<' is dropped together with the message, by the erase below.
    const size_t open = buffer.find('<');
    if (open == std::string::npos) return false;
    size_t close = std::string::npos;
    // A new switch or number vector holds child elements, so it ends at its own end tag; 18 is the
    // length of either end tag. Any other element ends at its first '>'.
    if (buffer.compare(open, 16, "<newSwitchVector") == 0) {
      close = buffer.find("</newSwitchVector>", open);
      if (close != std::string::npos) close += 18;
    } else if (buffer.compare(open, 16, "<newNumberVector") == 0) {
      close = buffer.find("</newNumberVector>", open);
      if (close != std::string::npos) close += 18;
    } else {
      close = buffer.find('>', open);
      if (close != std::string::npos) close += 1;
    }
    // The message is incomplete, so the buffer is kept until more bytes arrive.
    if (close == std::string::npos) return false;
    message = buffer.substr(open, close - open);
    // Single quotes become double and all spaces and newlines are removed, so Answer can match one
    // form: <oneSwitch name='CONNECT'>On becomes <oneSwitchname="CONNECT">On.
    std::replace(message.begin(), message.end(), '\'', '"');
    message.erase(std::remove_if(message.begin(), message.end(), [](char c) { return c == '\n' || c == ' '; }),
                  message.end());
    buffer.erase(0, close);
    return true;
  }

  void Answer(const std::string& m) {
    // rfind(..., 0) == 0 tests whether the message starts with that text.
    if (m.rfind("<getProperties", 0) == 0) {
      DefineConnection();
    } else if (m.find("name=\"CONNECTION\"") != std::string::npos) {
      if (m.find("<oneSwitchname=\"CONNECT\">On") != std::string::npos) {
        connectAsked_ = true;
        Connected();
      } else if (m.find("<oneSwitchname=\"DISCONNECT\">On") != std::string::npos) {
        disconnectAsked_ = true;
        Disconnected();
      }
    } else if (m.rfind("<newNumberVector", 0) == 0 && m.find("name=\"EQUATORIAL_EOD_COORD\"") != std::string::npos) {
      slewAsked_ = true;
      if (onSlew_ == OnSlew::Refuse) {
        Send("<message device=\"Fake Mount\" timestamp=\"2024-05-01T12:00:00\" "
             "message=\"[ERROR] Mount is parked, unpark it first.\"/>\n");
        // Alert, with the position unchanged at 5 h, +10 degrees.
        Position("Alert", 5.0, 10.0);
      } else {
        Position("Busy", 5.0, 10.0);
        // Busy has already been sent. Setting client_ to -1 ends both the answer loop and the read
        // loop in Serve.
        close(client_);
        client_ = -1;
      }
    }
  }

  // The accept wait and the read loop share one 30-second deadline counted from the start of
  // Serve, and each poll waits at most 50 ms.
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd waiting{listen_, POLLIN, 0};
    // Serves one client only: once a client is accepted, nothing more is accepted.
    while (!stop_ && std::chrono::steady_clock::now() < end && client_ < 0) {
      if (poll(&waiting, 1, 50) > 0) client_ = accept(listen_, nullptr, nullptr);
    }
    std::string buffer, message;
    char chunk[4096];
    while (!stop_ && client_ >= 0 && std::chrono::steady_clock::now() < end) {
      pollfd reading{client_, POLLIN, 0};
      if (poll(&reading, 1, 50) <= 0) continue;
      const ssize_t n = read(client_, chunk, sizeof chunk);
      // A read of 0 (the client closed) or an error ends the serving.
      if (n <= 0) break;
      buffer.append(chunk, size_t(n));
      while (client_ >= 0 && Next(buffer, message)) Answer(message);
    }
  }

  OnSlew onSlew_;
  int listen_ = -1;
  // -1 when there is no client or after a DieWhileBusy close; only the server thread changes it
  // while the thread runs.
  int client_ = -1;
  int port_ = 0;
  // Set by the test thread in the destructor and polled by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  // Set by the server thread and read by the test thread.
  std::atomic<bool> connectAsked_{false}, disconnectAsked_{false}, slewAsked_{false};
  std::thread thread_;
};
