/*
 * Implements a wake-up with room for one: send sets a flag under the shared mutex and signals, and
 * wait_for or try_take clears it again. Both ends hold the same state through a shared pointer, so
 * a sender that outlives the receiver still finds its mutex and is told false.
 */
#include "channel.hpp"

namespace orvik_launcher::channel {

bool WakeSender::send() const {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->receiver_alive || state_->pending) return false;
    state_->pending = true;
  }
  state_->cv.notify_one();
  return true;
}

WakeReceiver::WakeReceiver() : state_(std::make_shared<WakeSender::State>()) {}

WakeReceiver& WakeReceiver::operator=(WakeReceiver&& o) noexcept {
  if (this != &o) {
    // The old state is closed before it is replaced, so senders made from it are refused from then
    // on.
    close();
    state_ = std::move(o.state_);
  }
  return *this;
}

WakeReceiver::~WakeReceiver() { close(); }

void WakeReceiver::close() {
  // The defaulted move constructor leaves its source without a state.
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->receiver_alive = false;
  state_->pending = false;
}

bool WakeReceiver::wait_for(std::chrono::nanoseconds limit) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  auto pending = [&] { return state_->pending; };
  // A limit this far away means "no limit"; adding it to the clock would overflow.
  if (limit >= std::chrono::hours(24 * 365)) {
    state_->cv.wait(lock, pending);
  } else if (!state_->cv.wait_for(lock, limit, pending)) {
    return false;
  }
  state_->pending = false;
  return true;
}

bool WakeReceiver::try_take() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return std::exchange(state_->pending, false);
}

}  // namespace orvik_launcher::channel
