#pragma once
// Real servers for the network tests, all on 127.0.0.1 and stopped by their
// destructors: nginx serving files with ranges, tinyproxy, and a scripted
// server of ours for answers no well-behaved server gives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

extern char** environ;

namespace servers {

namespace fs = std::filesystem;

inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool wait_listening(int port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A child process we started and stop by its id.
class Child {
 public:
  Child() = default;
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (::posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Child() { stop(); }
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
    return *this;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

struct Tls {
  fs::path cert, key, ca;
};

// Makes a test CA and a server certificate for 127.0.0.1 signed by it.
inline Tls make_tls(const fs::path& dir) {
  auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); };
  std::string d = dir.string();
  run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
      "/ca.pem -days 2 -subj /CN=kelvane-test-ca");
  test_support::write_file(dir / "ext.cnf",
                           "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  run("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/server.key -out " + d +
      "/server.csr -subj /CN=127.0.0.1");
  run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
      "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/ext.cnf");
  return {dir / "server.pem", dir / "server.key", dir / "ca.pem"};
}

class Nginx {
 public:
  // `locations` is extra server-block text; files are served from `root`.
  Nginx(const fs::path& root, const std::string& locations, const Tls* tls = nullptr) {
    port_ = free_port();
    fs::create_directories(dir_ / "tmp");
    std::string d = dir_.path().string();
    std::string listen = "listen 127.0.0.1:" + std::to_string(port_);
    std::string ssl;
    if (tls) {
      listen += " ssl";
      ssl = "ssl_certificate " + tls->cert.string() + "; ssl_certificate_key " + tls->key.string() + ";";
    }
    std::string conf = "daemon off; master_process off; worker_processes 1;\n"
                       "error_log " + d + "/error.log; pid " + d + "/nginx.pid;\n"
                       "events { worker_connections 128; }\n"
                       "http { access_log off; default_type application/octet-stream;\n"
                       " client_body_temp_path " + d + "/tmp; proxy_temp_path " + d + "/tmp;\n"
                       " fastcgi_temp_path " + d + "/tmp; uwsgi_temp_path " + d + "/tmp;\n"
                       " scgi_temp_path " + d + "/tmp;\n"
                       " server { " + listen + "; " + ssl + " root " + root.string() + ";\n" +
                       locations + "\n }\n}\n";
    test_support::write_file(dir_ / "nginx.conf", conf);
    child_ = Child({"nginx", "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf"});
    ok_ = child_.running() && wait_listening(port_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string url(const std::string& path, bool https = false) const {
    return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  test_support::TempDir dir_;
  int port_ = 0;
  Child child_;
  bool ok_ = false;
};

class Tinyproxy {
 public:
  Tinyproxy() {
    port_ = free_port();
    std::string d = dir_.path().string();
    test_support::write_file(dir_ / "tinyproxy.conf",
                             "Port " + std::to_string(port_) + "\nListen 127.0.0.1\n"
                             "Timeout 30\nAllow 127.0.0.1\nMaxClients 16\nLogLevel Error\n"
                             "LogFile \"" + d + "/tinyproxy.log\"\n");
    child_ = Child({"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"});
    ok_ = child_.running() && wait_listening(port_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  test_support::TempDir dir_;
  int port_ = 0;
  Child child_;
  bool ok_ = false;
};

// Answers every connection with what `respond` writes to the socket, after
// reading the request head. The handler gets the head text and the number
// of the connection (0 first).
class ScriptedServer {
 public:
  using Handler = std::function<void(int fd, const std::string& request, int index)>;
  // With `one_read`, the request is whatever a single read gives (for
  // protocols without a blank line that ends the request).
  explicit ScriptedServer(Handler handler, bool one_read = false)
      : handler_(std::move(handler)), one_read_(one_read) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  int connections() const { return count_.load(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> requests() const {
    std::lock_guard l(m_);
    return requests_;
  }

  static void send_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }

 private:
  void loop() {
    while (!stopping_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
        if (one_read_) break;
      }
      int index = count_++;
      {
        std::lock_guard l(m_);
        requests_.push_back(head);
      }
      handler_(c, head, index);
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    }
  }

  Handler handler_;
  bool one_read_ = false;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> count_{0};
  mutable std::mutex m_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace servers
