#pragma once
// Starts a private Xvfb on a display of its choosing for tests and benchmarks
// that need a real window, and stops it again.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui_test {

class Xvfb {
 public:
  // Empty reason: running, DISPLAY set.
  std::string start() {
    const char* binary = "/usr/bin/Xvfb";
    if (::access(binary, X_OK) != 0) return "Xvfb is not installed";
    // Xvfb picks a free display itself, under its own lock file, and writes
    // the number once it takes connections. Choosing the number here instead
    // let parallel test processes pick the same one and use each other's
    // server, which vanished when its owner ended.
    int fds[2];
    if (::pipe(fds) != 0) return "cannot make a pipe";
    pid_t pid = ::fork();
    if (pid < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return "cannot fork";
    }
    if (pid == 0) {
      ::setpgid(0, 0);
      ::close(fds[0]);
      std::freopen("/dev/null", "w", stderr);
      std::freopen("/dev/null", "w", stdout);
      const std::string fd = std::to_string(fds[1]);
      ::execl(binary, binary, "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;  // Xvfb ended without a display
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    const auto end = number.find('\n');
    if (end == std::string::npos || end == 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      return "no X server could be started";
    }
    pid_ = pid;
    const std::string display = std::string(":").append(number, 0, end);
    ::setenv("DISPLAY", display.c_str(), 1);
    return {};
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// One X server for the whole test process: the window library connects to
// the display once per process, so a suite that stopped its own server would
// leave later suites talking to a dead one. Stopped when the process exits.
// Empty reason: running.
inline const std::string& shared_xvfb() {
  static Xvfb server;
  static const std::string reason = server.start();
  return reason;
}

}  // namespace ui_test
