#pragma once
// The wake-up helper. Work for the window arrives on other threads (backend
// events, requests of a second copy, tray actions); after queuing it, each
// of them calls wake() so that the user-interface thread soon runs a frame:
// the open window is asked to repaint, and the windowless loop, which waits
// on the wake-up queue, is woken. The helper also carries the tray's
// pending-quit mark and the watchdog that ends a process whose window thread
// does not take a Quit chosen in the tray.
#include "channel.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace orvik_launcher {

inline constexpr std::string_view waker_target = "OrvikLauncher::waker";

// Ends the process with this code at once: no settings written, no window
// closed in order, no destructors run.
[[noreturn]] void exit_now(int code);

struct WatchdogOptions {
  // How long the window thread has to take a Quit chosen in the tray.
  std::chrono::milliseconds delay{2000};
  // Ends the process with the given code; tests give one that only notes it.
  std::function<void(int code)> exit = exit_now;
};

class Waker : public std::enable_shared_from_this<Waker> {
 public:
  // Asks the open window for a frame soon. It is called from any thread, so
  // it must be safe to call off the window thread and must not block.
  using Repaint = std::function<void()>;

  // The helper, with no window and no pending quit, and the receiving end of
  // its wake-up queue for the window loop (which hands it to the windowless
  // loop).
  static std::pair<std::shared_ptr<Waker>, channel::WakeReceiver> create(
      WatchdogOptions options = {});

  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // The window's repaint request, or an empty function once the window loop
  // has ended; the previous one is released.
  void set_window(Repaint repaint);
  bool has_window() const;

  // From any thread: repaint the window (if any), then put one wake-up into
  // the queue without waiting (dropped when one is pending or nobody listens).
  void wake();

  // The tray's Quit: marks the quit as pending and starts a watchdog that,
  // after the delay, ends the process with code 0 unless the mark was taken.
  void quit_from_tray();

  // The frame step's side of the mark: clears it and tells whether a tray
  // Quit was pending. Of this and the watchdog, exactly one sees it set.
  bool take_pending_quit();
  bool quit_pending() const { return pending_quit_.load(); }

 private:
  struct Key {};

 public:
  Waker(Key, channel::WakeSender tx, WatchdogOptions options)
      : tx_(std::move(tx)), options_(std::move(options)) {}

 private:
  static void watchdog(std::shared_ptr<Waker> self);

  channel::WakeSender tx_;
  mutable std::mutex window_mutex_;
  Repaint window_;
  std::atomic<bool> pending_quit_{false};
  WatchdogOptions options_;
};

}  // namespace orvik_launcher
