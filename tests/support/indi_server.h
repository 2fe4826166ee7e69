/*
 * Runs an indiserver process with the telescope simulator driver for tests, and reports its port
 * and a driver address for that simulator. Start picks a pseudo-random port, spawns the server in
 * a new process group with its own HOME and socket path, then polls until the port accepts
 * connections. Kill sends SIGKILL to the whole group and reaps the leader; the destructor calls
 * it. Port and Driver only hold a usable port after Start has returned true.
 */
#pragma once
// Debian's real INDI server with its telescope simulator, for tests: on a
// free loopback port, with its own local socket and HOME, in a process
// group of its own so that it and its drivers are ended together.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class IndiServer {
 public:
  ~IndiServer() { Kill(); }

  // Starts the server; false (with a reason) when it cannot.
  bool Start(std::string& error) {
    // Keyed by the test process's pid, so two test processes get separate HOME folders and socket
    // paths.
    folder_ = std::filesystem::temp_directory_path() / ("qv_indi_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "home");
    // Up to 20 tries. The loop ends once a pid is set, and a try whose server never listened is
    // reset by Kill so another port is tried.
    for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
      // A port from 20000 to 49999. Mixing in the pid spreads out processes whose rand sequences
      // match, since rand starts from the same seed unless srand is called.
      const int port = 20000 + int((unsigned(rand()) + unsigned(getpid()) * 7919u) % 30000u);
      if (Listening(port)) continue;
      std::vector<std::string> args = {"indiserver", "-p", std::to_string(port), "-u",
                                       (folder_ / "indiserver.sock").string(), "indi_simulator_telescope"};
      std::vector<char*> argv;
      // posix_spawnp takes char pointers; these point into args and env, which outlive the call.
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      // The child's environment is replaced: it gets only this HOME and PATH.
      std::vector<std::string> env = {"HOME=" + (folder_ / "home").string(),
                                      "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(&e[0]);
      envp.push_back(nullptr);
      posix_spawnattr_t attr;
      posix_spawnattr_init(&attr);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
      // Process group 0 makes the child lead a new group whose id is its own pid, which the
      // negative pid in Kill relies on.
      posix_spawnattr_setpgroup(&attr, 0);
      pid_t pid = 0;
      const int started = posix_spawnp(&pid, "indiserver", nullptr, &attr, argv.data(), envp.data());
      posix_spawnattr_destroy(&attr);
      // A spawn failure ends Start at once instead of trying other ports.
      if (started != 0) {
        error = "indiserver is missing (Debian package indi-bin, scripts/install-deps.sh)";
        return false;
      }
      pid_ = pid;
      // Polls up to 100 times at 100 ms, about 10 seconds, for the server to accept connections.
      for (int i = 0; i < 100 && !Listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (Listening(port)) {
        port_ = port;
      } else {
        Kill();
      }
    }
    if (port_ <= 0) error = "indiserver did not start";
    return port_ > 0;
  }

  int Port() const { return port_; }
  std::string Driver() const { return "indi://127.0.0.1:" + std::to_string(port_) + "/Telescope Simulator"; }

  void Kill() {
    if (pid_ > 0) {
      // A negative pid signals the whole group, so the drivers the server started end too; waitpid
      // then reaps the leader.
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    port_ = -1;
  }

 private:
  // connect succeeds only when something accepts on that loopback port; the socket is closed
  // either way.
  static bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int port_ = -1;
};
