#pragma once
// The wake-up helper. Work for the window arrives on other threads (backend
// events, requests of a second copy, tray actions); after queuing it, each
// of them calls wake() so that the user-interface thread soon runs a frame:
// the open window is asked to repaint, and the windowless loop, which waits
// on the wake-up queue, is woken. The helper is also where the tray and the
// frame step reach the process's quit (its pending mark and its watchdog).
#include "channel.hpp"
#include "quitting.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace orvik_launcher {

inline constexpr std::string_view waker_target = "OrvikLauncher::waker";

class Waker {
 public:
  // Asks the open window for a frame soon. It is called from any thread, so
  // it must be safe to call off the window thread and must not block.
  using Repaint = std::function<void()>;

  // The helper, with no window, and the receiving end of its wake-up queue
  // for the window loop (which hands it to the windowless loop). `quit` is
  // the quit it passes the tray's Quit to (none: one of its own).
  static std::pair<std::shared_ptr<Waker>, channel::WakeReceiver> create(
      std::shared_ptr<quitting::Quit> quit = nullptr);

  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // The window's repaint request, or an empty function once the window loop
  // has ended; the previous one is released.
  void set_window(Repaint repaint);
  bool has_window() const;

  // From any thread: repaint the window (if any), then put one wake-up into
  // the queue without waiting (dropped when one is pending or nobody listens).
  void wake();

  // The tray's Quit: asks for the process's quit (its mark, and on the
  // first ask the watchdog that ends a process whose window thread does not
  // begin the end within the limit).
  void quit_from_tray() { quit_->ask(); }

  // The frame step's side of the mark: clears it and tells whether a quit
  // was pending.
  bool take_pending_quit() { return quit_->take(); }
  bool quit_pending() const { return quit_->pending(); }

 private:
  struct Key {};

 public:
  Waker(Key, channel::WakeSender tx, std::shared_ptr<quitting::Quit> quit)
      : tx_(std::move(tx)), quit_(std::move(quit)) {}

 private:
  channel::WakeSender tx_;
  mutable std::mutex window_mutex_;
  Repaint window_;
  std::shared_ptr<quitting::Quit> quit_;
};

}  // namespace orvik_launcher
