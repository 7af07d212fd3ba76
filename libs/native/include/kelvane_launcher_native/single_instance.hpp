#pragma once
// One copy of the launcher per user: the first copy holds a loopback TCP
// port; a later copy introduces itself there with its version.
#include "kelvane_launcher_core/version.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvane_launcher_native::single_instance {

enum class Request : std::uint8_t { Show = 0, QuitForNewer = 1 };

inline constexpr std::uint16_t kPort = 47413;

// Set at most once with the function that wakes the window.
class WakeSlot {
 public:
  void set(std::function<void()> fn);
  void call() const;

 private:
  mutable std::mutex m_;
  std::function<void()> fn_;
};

struct Channel;

// The shell's side of the request queue. Dropping it makes the listener end
// and give up the port.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Channel> channel);
  ~Receiver();
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  // Every request queued so far, oldest first, without waiting.
  std::vector<Request> drain();
  // Whether a listener still fills this queue (false: running without the port).
  bool connected() const;

 private:
  std::shared_ptr<Channel> channel_;
};

// Whether the program at the other end of a connected socket runs as this
// user. The port is machine-wide, so another user's program must neither
// steer this one nor learn from it.
// A receiver fed by `push` instead of a listener, for a shell that runs
// without the port (and for its tests); `push` may be called from any thread.
struct LocalQueue {
  Receiver receiver;
  std::function<void(Request)> push;
};
LocalQueue local_queue();

using PeerCheck = std::function<bool(int fd)>;
bool same_user_peer(int fd);

struct Config {
  std::uint16_t port = kPort;
  std::optional<kelvane_launcher_core::version::Version> version;  // none: unknown
  PeerCheck same_user = same_user_peer;
  std::chrono::milliseconds connect_wait{1000};
  std::chrono::milliseconds answer_wait{2000};
  std::chrono::milliseconds takeover_wait{10000};
  // The product's values: port 47413 and the built-in version.
  static Config product();
};

// None: this copy must not run. Otherwise the queue (disconnected when this
// copy runs without the port).
std::optional<Receiver> claim(std::shared_ptr<WakeSlot> wake, Config config = Config::product());

// Starts the listener thread on a bound, listening socket.
Receiver listen(int fd, std::optional<kelvane_launcher_core::version::Version> version,
                std::shared_ptr<WakeSlot> wake, PeerCheck same_user = same_user_peer);

}  // namespace kelvane_launcher_native::single_instance
