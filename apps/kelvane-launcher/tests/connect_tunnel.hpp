#pragma once
// An HTTP proxy that answers every CONNECT by tunnelling it, byte for byte,
// to one port of this computer: the program keeps the addresses it was
// built with (the maker's download host, the source-hosting service) and
// reaches a local server that holds a certificate for those names. Nothing
// is resolved and nothing leaves the machine; any other request is refused.
#include "servers.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace desktop_test {

class ConnectTunnel {
 public:
  explicit ConnectTunnel(int target) : target_(target) {
    fd_ = servers::bind_loopback(port_);
    ::listen(fd_, 64);
    accepter_ = std::thread([this] { loop(); });
  }
  ~ConnectTunnel() {
    {
      std::lock_guard l(m_);
      stopping_ = true;
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    accepter_.join();
    for (auto& t : pumps_) t.join();
  }
  ConnectTunnel(const ConnectTunnel&) = delete;
  ConnectTunnel& operator=(const ConnectTunnel&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The "host:port" of every tunnel asked for so far.
  std::vector<std::string> asked() const {
    std::lock_guard l(m_);
    return asked_;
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
      open_fds_.insert(c);
      pumps_.emplace_back([this, c] { serve(c); });
    }
  }

  void forget(int fd) {
    std::lock_guard l(m_);
    open_fds_.erase(fd);
    ::close(fd);
  }

  void serve(int client) {
    // The request head, bounded: a proxy request is a line or two.
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return forget(client);
      head.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = head.find("\r\n\r\n");
    if (head.rfind("CONNECT ", 0) != 0 || end == std::string::npos) {
      const std::string refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, refused.data(), refused.size(), MSG_NOSIGNAL);
      return forget(client);
    }
    {
      std::lock_guard l(m_);
      asked_.push_back(head.substr(8, head.find(' ', 8) - 8));
    }
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(target_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      const std::string failed = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      ::send(client, failed.data(), failed.size(), MSG_NOSIGNAL);
      return forget(client);
    }
    {
      std::lock_guard l(m_);
      open_fds_.insert(server);
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    bool up = ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ok.size());
    // What the client sent after the head already belongs to the tunnel.
    const std::string early = head.substr(end + 4);
    if (up && !early.empty()) up = ::send(server, early.data(), early.size(), MSG_NOSIGNAL) > 0;
    // Each direction ends on its own (half-close), so nothing in flight is
    // cut off by a reset.
    bool down = up;
    while (up || down) {
      pollfd fds[2] = {{client, static_cast<short>(up ? POLLIN : 0), 0},
                       {server, static_cast<short>(down ? POLLIN : 0), 0}};
      if (::poll(fds, 2, 100) < 0) break;
      {
        std::lock_guard l(m_);
        if (stopping_) break;
      }
      if (up && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0 || ::send(server, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
          up = false;
          ::shutdown(server, SHUT_WR);
        }
      }
      if (down && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(server, buf, sizeof buf, 0);
        if (n <= 0 || ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
          down = false;
          ::shutdown(client, SHUT_WR);
        }
      }
    }
    forget(server);
    forget(client);
  }

  int target_;
  int port_ = 0;
  int fd_ = -1;
  mutable std::mutex m_;
  bool stopping_ = false;
  std::set<int> open_fds_;
  std::vector<std::string> asked_;
  std::thread accepter_;
  std::vector<std::thread> pumps_;
};

}  // namespace desktop_test
