#include "waker.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"

#include <cstdlib>
#include <exception>
#include <thread>

namespace orvik_launcher {

namespace log = kelvane_base::log;

void exit_now(int code) { std::_Exit(code); }

std::pair<std::shared_ptr<Waker>, channel::WakeReceiver> Waker::create(WatchdogOptions options) {
  channel::WakeReceiver rx;
  auto waker = std::make_shared<Waker>(Key{}, rx.sender(), std::move(options));
  return {std::move(waker), std::move(rx)};
}

void Waker::set_window(Repaint repaint) {
  Repaint previous;
  {
    std::lock_guard<std::mutex> lock(window_mutex_);
    previous = std::exchange(window_, std::move(repaint));
  }
  // Released outside the lock: whatever the old window's request holds may
  // take its own locks when it goes.
  previous = nullptr;
}

bool Waker::has_window() const {
  std::lock_guard<std::mutex> lock(window_mutex_);
  return static_cast<bool>(window_);
}

void Waker::wake() {
  {
    std::lock_guard<std::mutex> lock(window_mutex_);
    if (window_) window_();
  }
  tx_.send();
}

void Waker::quit_from_tray() {
  pending_quit_.exchange(true);
  try {
    kelvane_base::threads::spawn_detached("", [self = shared_from_this()] { watchdog(self); });
  } catch (const std::exception& e) {
    // The Quit still reaches the frame through the tray's queue; only the
    // guard against a frozen window thread is missing.
    log::warn(waker_target, "couldn't start the quit watchdog ({})", e.what());
  }
}

bool Waker::take_pending_quit() { return pending_quit_.exchange(false); }

void Waker::watchdog(std::shared_ptr<Waker> self) {
  // sleep_for resumes after a signal until the whole delay has passed.
  std::this_thread::sleep_for(self->options_.delay);
  if (!self->pending_quit_.exchange(false)) return;
  log::warn(waker_target, "the window did not answer a quit from the tray: exiting");
  if (self->options_.exit) self->options_.exit(0);
}

}  // namespace orvik_launcher
