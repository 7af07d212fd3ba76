/*
 * Keeps one launcher running by treating a loopback TCP port as the lock. Whoever binds the port
 * listens on a detached thread and turns messages into requests, which a receiver drains from a
 * shared queue. A later copy that finds the port taken sends its version and either gives way or,
 * if it is newer, waits for the older one to free the port. When the port can't be used this way,
 * the launcher starts anyway with a receiver that has no sender. Each message is a short text with
 * a fixed prefix.
 */
#include "kelvane_launcher_native/single_instance.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "kelvane_base/io.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_build/settings.hpp"

namespace kelvane_launcher_native::single_instance {

namespace version = kelvane_launcher_core::version;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::single_instance";
constexpr std::string_view kShow = "kelvane-launcher:show";
constexpr std::string_view kHello = "kelvane-launcher:hello ";
constexpr std::string_view kRunning = "kelvane-launcher:running ";
// Bounds a message in both directions. The running prefix takes 25 bytes, which leaves 39 for the
// version; the hello prefix takes 23 and leaves 41.
constexpr std::size_t kMaxMessage = 64;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int bind_listener(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets the port be bound again while old connections linger in TIME_WAIT. On Linux a live
  // listener still makes bind fail, and the lock rests on that.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects without blocking so that the wait can be limited, then returns a blocking socket or -1.
// The caller owns the descriptor.
int connect_with_timeout(std::uint16_t port, std::chrono::milliseconds wait) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // A refused connection wakes poll just as a finished one does, so SO_ERROR has to tell them
    // apart. A timeout makes poll return 0 and ends here too.
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Back to blocking mode: the receive timeout set later has no effect on a non-blocking socket.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a vanished peer into an
// error instead of a SIGPIPE that would end the process.
bool send_all(int fd, std::string_view s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// 1500 ms becomes 1 s and 500000 µs. A wait of zero means no timeout at all to the socket, not an
// immediate return.
void set_read_timeout(int fd, std::chrono::milliseconds wait) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string hex_endpoint(const sockaddr_in& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(a.sin_port)));
  return buf;
}

}  // namespace

// Shared by the listener thread and the Receiver, whichever lives longer. The descriptor is atomic
// because the Receiver's destructor reads it without the mutex.
struct Channel {
  std::mutex m;
  std::deque<Request> queue;
  bool sender_alive = false;
  bool receiver_alive = true;
  std::atomic<int> listen_fd{-1};
};

// The first callback stays; later calls are ignored.
void WakeSlot::set(std::function<void()> fn) {
  std::lock_guard l(m_);
  if (!fn_) fn_ = std::move(fn);
}

// The callback is copied under the lock and run outside it, so it may use this slot again without
// a deadlock.
void WakeSlot::call() const {
  std::function<void()> fn;
  {
    std::lock_guard l(m_);
    fn = fn_;
  }
  if (fn) fn();
}

Receiver::Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

// A moved-from Receiver has no channel and does nothing. The flag is cleared before the shutdown,
// so the listener finds it false when accept fails.
Receiver::~Receiver() {
  if (!channel_) return;
  {
    std::lock_guard l(channel_->m);
    channel_->receiver_alive = false;
  }
  // Wakes a listener blocked in accept so that it ends and frees the port.
  int fd = channel_->listen_fd.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::vector<Request> Receiver::drain() {
  std::lock_guard l(channel_->m);
  std::vector<Request> out(channel_->queue.begin(), channel_->queue.end());
  channel_->queue.clear();
  return out;
}

// The sender holds just a weak pointer: once the Receiver is gone, requests are dropped instead of
// piling up.
LocalQueue local_queue() {
  auto channel = std::make_shared<Channel>();
  channel->sender_alive = true;
  std::weak_ptr<Channel> weak = channel;
  return {Receiver(channel), [weak](Request r) {
            if (auto c = weak.lock()) {
              std::lock_guard l(c->m);
              c->queue.push_back(r);
            }
          }};
}

bool Receiver::connected() const {
  std::lock_guard l(channel_->m);
  return channel_->sender_alive;
}

bool same_user_peer(int fd) {
#if defined(__linux__)
  sockaddr_in self{}, peer{};
  socklen_t len = sizeof self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return false;
  len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  // The peer's own socket is the row whose local end is the peer and whose
  // remote end is us; its uid column names the owner.
  const std::string local = hex_endpoint(peer), remote = hex_endpoint(self);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // header
  int lines = 0;
  // Stops at the 100,000th row, so an enormous table can't hold up the caller; a peer not found by
  // then counts as another user.
  while (std::getline(in, line) && ++lines < 100000) {
    std::istringstream row(line);
    std::string sl, l, r, st, queues, timer, retr;
    unsigned long uid = 0;
    if (!(row >> sl >> l >> r >> st >> queues >> timer >> retr >> uid)) continue;
    if (l == local && r == remote) return uid == static_cast<unsigned long>(::geteuid());
  }
  return false;
#else
  (void)fd;
  (void)&hex_endpoint;
  return true;
#endif
}

// The version is empty if the build's string doesn't parse, and claim then sends the plain show
// message.
Config Config::product() {
  Config c;
  c.version = version::parse(kelvane_build::display_version);
  return c;
}

// Takes over the descriptor: the thread closes it when it ends, or the error path below does if no
// thread could start.
Receiver listen(int fd, std::optional<version::Version> own, std::shared_ptr<WakeSlot> wake,
                PeerCheck same_user) {
  auto channel = std::make_shared<Channel>();
  channel->sender_alive = true;
  channel->listen_fd = fd;
  auto body = [fd, own, wake, same_user, channel] {
    bool out_of_files = false;  // logged once until a connection is taken again
    for (;;) {
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        const int err = errno;
        {
          std::lock_guard l(channel->m);
          if (!channel->receiver_alive) break;
        }
        if (err == EINVAL || err == EBADF) break;  // the socket was shut down
        // The waiting connection stays queued and accept fails again at
        // once until a descriptor is free: retrying without a pause would
        // keep a core busy for as long as the shortage lasts.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
          if (!std::exchange(out_of_files, true))
            kelvane_base::log::error(kTarget, "the single-instance listener can't take a connection ({}); trying "
                                              "again every 100 ms",
                                     std::strerror(err));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        continue;
      }
      out_of_files = false;
      if (same_user && !same_user(c)) {
        ::close(c);
        continue;
      }
      // One thread serves all connections, so a silent client may hold it for a second at most. A
      // timed-out read gives an empty message, which is dropped as no hello.
      set_read_timeout(c, std::chrono::milliseconds(1000));
      char buf[kMaxMessage];
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      std::string msg(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      Request request;
      if (msg == kShow) {
        request = Request::Show;
      } else {
        if (!kelvane_base::text::is_valid_utf8(msg) || msg.rfind(kHello, 0) != 0) {
          ::close(c);
          continue;
        }
        auto theirs = version::parse(std::string_view(msg).substr(kHello.size()));
        // With 1.2.0 running, a hello from 1.3.0 asks it to quit, while 1.2.0, 1.1.0 or an
        // unreadable version just brings up the window. claim applies the same comparison, so both
        // sides agree on who leaves.
        request = (theirs && own && version::is_newer(*theirs, *own)) ? Request::QuitForNewer : Request::Show;
        std::string answer(kRunning);
        // "unknown" doesn't parse as a version on the other side, so that copy gives way.
        answer += own ? version::to_string(*own) : "unknown";
        send_all(c, answer);
      }
      ::close(c);
      {
        std::lock_guard l(channel->m);
        if (!channel->receiver_alive) break;
        channel->queue.push_back(request);
      }
      // Called after the request is queued and the lock released, so the callback can drain at
      // once.
      if (wake) wake->call();
    }
    {
      std::lock_guard l(channel->m);
      channel->sender_alive = false;
    }
    // Cleared before the close, so a Receiver destroyed later doesn't shut down a number since
    // given to another file.
    channel->listen_fd = -1;
    ::close(fd);
  };
  try {
    kelvane_base::threads::spawn_detached("single-instance", body);
  } catch (const std::exception& e) {
    kelvane_base::log::warn(kTarget, "couldn't start the single-instance listener ({})", e.what());
    channel->sender_alive = false;
    channel->listen_fd = -1;
    ::close(fd);
  }
  return Receiver(channel);
}

namespace {

Receiver without_port() { return Receiver(std::make_shared<Channel>()); }

}  // namespace

// A Receiver means this copy should run, with or without the port. nullopt means another copy
// keeps running and this one should end.
std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake, Config config) {
  const auto& own = config.version;
  if (int fd = bind_listener(config.port); fd >= 0) return listen(fd, own, wake, config.same_user);

  int c = connect_with_timeout(config.port, config.connect_wait);
  // The port is taken but nobody accepts in time, so no launcher is there to hand over to.
  if (c < 0) return without_port();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{c};

  if (config.same_user && !config.same_user(c)) {
    kelvane_base::log::warn(kTarget,
                            "another user's program holds the single-instance port; starting without it");
    return without_port();
  }
  if (!own) {
    if (!send_all(c, kShow)) return without_port();
    return std::nullopt;
  }
  if (!send_all(c, std::string(kHello) + version::to_string(*own))) return without_port();

  // The listener closes the connection after its answer, so reading until end of stream collects
  // an answer that arrives in pieces.
  set_read_timeout(c, config.answer_wait);
  std::string got;
  int read_error = 0;
  char buf[kMaxMessage];
  for (;;) {
    ssize_t n = kelvane_base::io::receive_some(c, buf, sizeof buf, 0);
    if (n < 0) {
      read_error = errno;
      break;
    }
    if (n == 0) break;
    // Never grows past 64 bytes: with 60 held and 10 arriving, 4 are added.
    got.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxMessage - got.size()));
    if (got.size() >= kMaxMessage) break;
  }
  if (got.empty()) {
    // A connection closed or reset without an answer means the other side didn't understand the
    // hello. A timeout falls through to nullopt instead: that copy may only be slow, and a second
    // one shouldn't start beside it.
    if (read_error == 0 || read_error == ECONNRESET || read_error == ECONNABORTED) {
      kelvane_base::log::warn(kTarget, "an older Orvik Launcher is running and can't be asked to quit; starting anyway");
      return without_port();
    }
    return std::nullopt;
  }
  if (!kelvane_base::text::is_valid_utf8(got) || got.rfind(kRunning, 0) != 0) return std::nullopt;
  auto theirs = version::parse(std::string_view(got).substr(kRunning.size()));
  // An equal version gives way too; only a strictly newer one goes on to take over.
  if (!theirs || !version::is_newer(*own, *theirs)) return std::nullopt;

  auto deadline = std::chrono::steady_clock::now() + config.takeover_wait;
  for (;;) {
    // Checked before the bind, so a takeover wait of zero makes no attempt. An older copy that
    // hasn't left by the deadline keeps its place.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (int fd = bind_listener(config.port); fd >= 0) return listen(fd, own, wake, config.same_user);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace kelvane_launcher_native::single_instance
