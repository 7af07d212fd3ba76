#pragma once
// The built program started as a user starts it, with a home folder of its
// own and a given environment, and stopped (with its whole process group)
// when the test is done with it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace desktop_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port nothing holds at the moment of asking.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A loopback port that stays bound and never listens: connections to it
// are refused at once.
class DeadPort {
 public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One run of the launcher with a home folder of its own.
// What a process needs to be gone once its own work is done (`main` has
// returned, or it ended itself at the quit's limit), as a test that holds
// the launcher to that limit sees it: the C library's exit handlers (in a
// sanitized build the leak check among them), the kernel taking the
// address space down (large under the sanitizers' shadow memory), and the
// 20 ms polls of Launched::wait. Nothing of the launcher's own runs in it.
inline constexpr std::chrono::milliseconds EXIT_SLACK{1000};

class Launched {
 public:
  Launched(const fs::path& home, std::vector<std::string> args, std::map<std::string, std::string> env = {},
           const char* program = KELVANE_LAUNCHER_EXE)
      : program_(program) {
    stderr_path_ = home / ("stderr-" + std::to_string(++count_) + ".txt");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::setenv("HOME", home.c_str(), 1);
      ::unsetenv("XDG_DATA_HOME");
      ::unsetenv("TMPDIR");
      for (const auto& [k, v] : env) {
        if (v.empty()) ::unsetenv(k.c_str());
        else ::setenv(k.c_str(), v.c_str(), 1);
      }
      std::vector<char*> argv{const_cast<char*>(program)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program, argv.data());
      ::_exit(127);
    }
  }
  ~Launched() {
    if (pid_ > 0 && !status_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once it ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  std::string stderr_text() const { return read(stderr_path_); }
  // Asks the program to end, as the system does at logout.
  void terminate() const {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  }
  // Whether the test's copy has become the program (the exec is done).
  bool started() const {
    if (pid_ <= 0 || status_) return false;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
    return !ec && exe == fs::weakly_canonical(program_);
  }
  // Whether the program has a handler of its own for the signal, as the
  // kernel reports it.
  bool catches(int signal) const {
    if (!started()) return false;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return (mask >> (signal - 1)) & 1u;
    }
    return false;
  }
  // Ends the program at once, as a crash or a power cut would: no handler
  // runs, nothing is flushed or saved.
  void kill_hard() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = 128 + SIGKILL;
  }

 private:
  static inline int count_ = 0;
  fs::path program_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  fs::path stderr_path_;
};

}  // namespace desktop_test
