#pragma once
// Queues into the user-interface thread. Other threads (tray callbacks, the
// single-instance listener, backend workers) only put values in and never
// wait; the user-interface thread takes them out. A queue whose receiving
// end is gone drops what is sent to it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvik_launcher::channel {

namespace detail {

template <class T>
struct Unbounded {
  std::mutex mutex;
  std::deque<T> items;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

// A sending end of an unbounded first-in-first-out queue; copies share it.
template <class T>
class Sender {
 public:
  // False when the receiving end is gone; the value is then dropped.
  bool send(T value) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(value));
    return true;
  }

 private:
  friend class Receiver<T>;
  explicit Sender(std::shared_ptr<detail::Unbounded<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::Unbounded<T>> state_;
};

// The one receiving end; dropping it makes later sends fail.
template <class T>
class Receiver {
 public:
  Receiver() : state_(std::make_shared<detail::Unbounded<T>>()) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  Sender<T> sender() const { return Sender<T>(state_); }

  // Everything queued so far, oldest first, without waiting.
  std::vector<T> drain() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::vector<T> out(std::make_move_iterator(state_->items.begin()),
                       std::make_move_iterator(state_->items.end()));
    state_->items.clear();
    return out;
  }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
  }
  std::shared_ptr<detail::Unbounded<T>> state_;
};

// The wake-up queue: it carries empty wake-ups and holds at most one, so a
// burst of wake-ups costs the waiting loop one cycle, not one per wake-up.
class WakeReceiver;

class WakeSender {
 public:
  // Puts one wake-up in without waiting; dropped when one is pending or the
  // receiving end is gone. True when it was put in.
  bool send() const;

 private:
  friend class WakeReceiver;
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;
    bool receiver_alive = true;
  };
  explicit WakeSender(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class WakeReceiver {
 public:
  WakeReceiver();
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept;
  WakeReceiver(const WakeReceiver&) = delete;
  WakeReceiver& operator=(const WakeReceiver&) = delete;
  ~WakeReceiver();

  WakeSender sender() const { return WakeSender(state_); }

  // Waits until a wake-up is pending or the limit passes; takes the wake-up
  // and answers true, or answers false at the limit.
  bool wait_for(std::chrono::nanoseconds limit);
  // Takes a pending wake-up without waiting.
  bool try_take();

 private:
  void close();
  std::shared_ptr<WakeSender::State> state_;
};

}  // namespace orvik_launcher::channel
