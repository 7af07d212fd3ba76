#pragma once
// Starts a private Xvfb on a free display number for tests and benchmarks
// that need a real window, and stops it again.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ui_test {

class Xvfb {
 public:
  // Empty reason: running, DISPLAY set.
  std::string start() {
    const char* binary = "/usr/bin/Xvfb";
    if (::access(binary, X_OK) != 0) return "Xvfb is not installed";
    for (int n = 90; n < 190; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(lock) || std::filesystem::exists(sock)) continue;
      std::string display = ":" + std::to_string(n);
      pid_t pid = ::fork();
      if (pid < 0) return "cannot fork";
      if (pid == 0) {
        ::setpgid(0, 0);
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        ::execl(binary, binary, display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        if (std::filesystem::exists(sock)) {
          pid_ = pid;
          ::setenv("DISPLAY", display.c_str(), 1);
          return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    return "no X server could be started";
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
