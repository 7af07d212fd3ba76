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
#include <sys/time.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

extern char** environ;

namespace servers {

namespace fs = std::filesystem;

// A TCP socket bound to a port of 127.0.0.1 that the system picks; the port
// is written to `port`.
inline int bind_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

inline int free_port() {
  int port = 0;
  ::close(bind_loopback(port));
  return port;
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
    // A server without a master process (nginx so) can take the signal just
    // before it blocks waiting for events and then sleep on with it noted:
    // the signal is sent again until it ends, and a child that will not end
    // is killed.
    int st;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ::kill(pid_, SIGTERM);
      for (int j = 0; j < 10 && !ended; ++j) {
        ended = ::waitpid(pid_, &st, WNOHANG) == pid_;
        if (!ended) ::usleep(5'000);
      }
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &st, 0);
    }
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }
  // True once the child has ended (it is collected then).
  bool ended() {
    if (pid_ <= 0) return true;
    int st;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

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
  // With `access_log`, every request is logged as its method, path, status
  // and the Range header it carried (see `access_log`).
  Nginx(const fs::path& root, const std::string& locations, const Tls* tls = nullptr, bool access_log = false) {
    // free_port only suggests a port: another process may take it before
    // nginx binds it. nginx then gives up (after its own retries) without
    // writing its pid file, which it writes only once its socket is bound;
    // so wait for the pid file, and start again on another port if nginx
    // ended instead. Connecting alone could reach the other process's server.
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) start(root, locations, tls, access_log);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // The requests logged so far, each as `GET /path 206 "bytes=100-"` (the
  // Range value is "-" when the request had none). nginx logs a request
  // when it ends, also when the client went away in the middle.
  std::vector<std::string> access_log() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "access.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string url(const std::string& path, bool https = false) const {
    return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void start(const fs::path& root, const std::string& locations, const Tls* tls, bool access_log) {
    port_ = free_port();
    fs::create_directories(dir_ / "tmp");
    std::string d = dir_.path().string();
    std::error_code ec;
    fs::remove(dir_ / "nginx.pid", ec);
    std::string listen = "listen 127.0.0.1:" + std::to_string(port_);
    std::string ssl;
    if (tls) {
      listen += " ssl";
      ssl = "ssl_certificate " + tls->cert.string() + "; ssl_certificate_key " + tls->key.string() + ";";
    }
    std::string logging = "access_log off;";
    if (access_log) {
      logging = "log_format ranged '$request_method $uri $status \"$http_range\"'; access_log " + d +
                "/access.log ranged;";
    }
    std::string conf = "daemon off; master_process off; worker_processes 1;\n"
                       "error_log " + d + "/error.log; pid " + d + "/nginx.pid;\n"
                       "events { worker_connections 128; }\n"
                       "http { " + logging + " default_type application/octet-stream;\n"
                       " client_body_temp_path " + d + "/tmp; proxy_temp_path " + d + "/tmp;\n"
                       " fastcgi_temp_path " + d + "/tmp; uwsgi_temp_path " + d + "/tmp;\n"
                       " scgi_temp_path " + d + "/tmp;\n"
                       " server { " + listen + "; " + ssl + " root " + root.string() + ";\n" +
                       locations + "\n }\n}\n";
    test_support::write_file(dir_ / "nginx.conf", conf);
    child_ = Child({"nginx", "-e", d + "/error.log", "-p", d, "-c", d + "/nginx.conf"});
    bool bound = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bound && std::chrono::steady_clock::now() < deadline && !child_.ended()) {
      bound = fs::exists(dir_ / "nginx.pid", ec);
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ok_ = bound && wait_listening(port_);
    if (!ok_) child_.stop();
  }

  test_support::TempDir dir_;
  int port_ = 0;
  Child child_;
  bool ok_ = false;
};

// A port of 127.0.0.1 that refuses every connection for the life of the
// object: bound but never listening, so no other server can take it
// meanwhile (a port that is merely free could become somebody's server).
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = bind_loopback(port_);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that refuses connections for the whole test process, for addresses
// that must stay unreachable.
inline int refusing_port() {
  static RefusingPort port;
  return port.port();
}
// "http://127.0.0.1:{refusing port}{path}".
inline std::string unreachable_url(const std::string& path = "") {
  return "http://127.0.0.1:" + std::to_string(refusing_port()) + path;
}

class Tinyproxy {
 public:
  // free_port only suggests a port, and a connection alone could reach
  // another process's server there: the proxy counts as ready once it has
  // answered a request as tinyproxy, else it is started on another port.
  Tinyproxy() {
    for (int attempt = 0; attempt < 5 && !ok_; ++attempt) start();
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  void start() {
    port_ = free_port();
    std::string d = dir_.path().string();
    test_support::write_file(dir_ / "tinyproxy.conf",
                             "Port " + std::to_string(port_) + "\nListen 127.0.0.1\n"
                             "Timeout 30\nAllow 127.0.0.1\nMaxClients 16\nLogLevel Error\n"
                             "LogFile \"" + d + "/tinyproxy.log\"\n");
    child_ = Child({"tinyproxy", "-d", "-c", d + "/tinyproxy.conf"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ok_ && std::chrono::steady_clock::now() < deadline && !child_.ended()) {
      ok_ = answers();
      if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ok_) child_.stop();
  }

  // A request for an address that refuses: tinyproxy answers it with its
  // own error page.
  bool answers() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::string request = "GET " + unreachable_url("/") + " HTTP/1.0\r\n\r\n";
      if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        ssize_t n;
        while (got.size() < 65536 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
          got.append(buf, static_cast<std::size_t>(n));
        }
      }
    }
    ::close(fd);
    std::string lower = got;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return got.rfind("HTTP/1.", 0) == 0 && lower.find("tinyproxy") != std::string::npos;
  }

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
    fd_ = bind_loopback(port_);
    ::listen(fd_, 64);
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

// Takes each connection and never answers it: the first is held until the
// server goes (or a minute has passed), later ones wait in the queue of the
// listening socket, as with a server that hangs.
class SilentServer {
 public:
  SilentServer()
      : server_([this](int, const std::string&, int) {
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!released_.load() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }) {}
  ~SilentServer() { released_.store(true); }
  std::string url(const std::string& path) const { return server_.url(path); }
  // Until a client has connected and sent its request.
  bool wait_connected(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (server_.connections() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_.connections() > 0;
  }

 private:
  std::atomic<bool> released_{false};
  ScriptedServer server_;
};

// Passes every TCP connection on to a port of this computer byte for byte
// (TLS included), but holds each new connection until the test lets it
// through: a way to stop a client at a known request and change something
// while it waits. Connections are numbered from 0 in the order they arrive.
class GatedRelay {
 public:
  explicit GatedRelay(int target) : target_(target) {
    fd_ = bind_loopback(port_);
    ::listen(fd_, 64);
    accepter_ = std::thread([this] { loop(); });
  }
  ~GatedRelay() {
    {
      std::lock_guard l(m_);
      stopping_ = true;
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accepter_.join();
    for (auto& t : pumps_) t.join();
  }
  GatedRelay(const GatedRelay&) = delete;
  GatedRelay& operator=(const GatedRelay&) = delete;

  int port() const { return port_; }
  // The address of `path` on the relayed HTTPS server, through the relay.
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits until `n` connections have arrived, held or passed on.
  bool wait_for(int n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, limit, [&] { return arrived_ >= n; });
  }
  // Lets connections 0 to n-1 through and holds the later ones (those
  // already passed on go on).
  void allow(int n) {
    {
      std::lock_guard l(m_);
      allowed_ = n;
    }
    cv_.notify_all();
  }
  void open() { allow(std::numeric_limits<int>::max()); }
  int arrived() const {
    std::lock_guard l(m_);
    return arrived_;
  }

 private:
  void loop() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      std::lock_guard l(m_);
      if (stopping_) {
        if (c >= 0) ::close(c);
        return;
      }
      if (c < 0) continue;
      int index = arrived_++;
      open_fds_.insert(c);
      pumps_.emplace_back([this, c, index] { pump(c, index); });
      cv_.notify_all();
    }
  }

  void pump(int client, int index) {
    {
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return stopping_ || index < allowed_; });
      if (stopping_) {
        // forget takes the lock itself: a connection still held when the
        // relay goes must not wait on its own lock.
        l.unlock();
        forget(client);
        return;
      }
    }
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(target_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      {
        std::lock_guard l(m_);
        open_fds_.insert(server);
      }
      // Each direction ends on its own (half-close), so nothing in flight
      // is cut off by a reset.
      bool up = true, down = true;
      char buf[16384];
      while (up || down) {
        pollfd fds[2] = {{client, static_cast<short>(up ? POLLIN : 0), 0},
                         {server, static_cast<short>(down ? POLLIN : 0), 0}};
        if (::poll(fds, 2, 100) < 0) break;
        {
          std::lock_guard l(m_);
          if (stopping_) break;
        }
        auto move = [&](int from, int to, bool& open) {
          ssize_t n = ::recv(from, buf, sizeof buf, 0);
          if (n <= 0) {
            ::shutdown(to, SHUT_WR);
            open = false;
            return;
          }
          ScriptedServer::send_all(to, std::string(buf, static_cast<std::size_t>(n)));
        };
        if (up && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) move(client, server, up);
        if (down && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) move(server, client, down);
      }
      forget(server);
    } else {
      ::close(server);
    }
    forget(client);
  }

  void forget(int fd) {
    std::lock_guard l(m_);
    open_fds_.erase(fd);
    ::close(fd);
  }

  int target_ = 0;
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int arrived_ = 0;
  int allowed_ = 0;
  std::set<int> open_fds_;
  std::vector<std::thread> pumps_;
  std::thread accepter_;
};

}  // namespace servers
