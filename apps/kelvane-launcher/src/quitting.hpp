#pragma once
// How the process ends. File > Quit, the tray's Quit, SIGTERM (as at
// logout) and a window closed without a tray all take one path: a quit
// asked for outside the window thread is marked for it to take (at its next
// frame, or at the next step of start-up), the window loop ends, and then
// the backend's checks are ended and its jobs stopped as Pause stops them
// (a download keeps what it fetched), its workers are waited for, and only
// then does `main` return, so that nothing a worker may touch is destroyed
// while it runs. One limit holds from the moment a quit is asked, wherever
// it arrives: by then the process has ended, with exit code 0.
#include "kelvane_launcher_native/backend.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvik_launcher {

struct Launcher;

// Ends the process with this code at once: no settings written, no window
// closed in order, no destructors run.
[[noreturn]] void exit_now(int code);

}  // namespace orvik_launcher

namespace orvik_launcher::quitting {

struct Options {
  // From the first ask of a quit (or the start of an end nobody asked for)
  // until the process has ended.
  std::chrono::milliseconds limit = kelvane_launcher_native::backend::QUIT_LIMIT;
  // Ends the process with the given code; tests give one that only notes it.
  std::function<void(int code)> exit = exit_now;
};

// The process's one quit. Other threads ask for it (the tray's Quit,
// SIGTERM); the window thread takes it and ends the process in order. The
// first ask starts the clock and a watchdog: when the window thread has not
// begun the end by the limit (it is frozen, or start-up is stuck), the
// watchdog ends the process with code 0. Once the end has begun the
// watchdog stands aside and the end keeps to the same limit itself, so a
// later ask neither starts a shorter clock nor cuts the end short.
class Quit : public std::enable_shared_from_this<Quit> {
 public:
  static std::shared_ptr<Quit> create(Options options = {});

  // From any thread. Marks the quit for the window thread, wakes it, and on
  // the first ask starts the clock, at `since` when the quit was asked for
  // before it could be asked (a signal that came while the process was
  // still starting). Nothing more once the end has begun.
  void ask(std::optional<std::chrono::steady_clock::time_point> since = std::nullopt);
  // The window thread's side of the mark: clears it and tells whether a
  // quit was asked for since it was last taken.
  bool take();
  bool pending() const { return pending_.load(); }

  // The end begins, whatever led to it: the watchdog stands aside, the clock
  // starts now when no quit was asked, and the time left until the limit is
  // returned (none left: zero).
  std::chrono::milliseconds begin_end();
  bool ending() const;

  // What wakes the window thread after an ask; set once the waker exists.
  void set_wake(std::function<void()> wake);

  // Ends the process now with `code`, through the options' exit.
  void exit(int code) const { options_.exit(code); }

 private:
  struct Key {};

 public:
  Quit(Key, Options options) : options_(std::move(options)) {}

 private:
  enum class Stage { Running, Asked, Ending, TimedOut };
  static void watchdog(std::shared_ptr<Quit> self, std::chrono::steady_clock::time_point deadline);

  Options options_;
  std::atomic<bool> pending_{false};
  mutable std::mutex m_;
  Stage stage_ = Stage::Running;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::function<void()> wake_;
};

// The process's quit, made on first use and never destroyed.
const std::shared_ptr<Quit>& process();

// The crypto library's own clean-up at exit would free what a worker that
// is still hashing uses. Call first in `main`, before anything uses it.
void keep_crypto_until_exit();

// Puts the SIGTERM handler in place, with the pipe it writes to, so that
// from now on the signal no longer ends the process where it stands; what
// it writes waits there for quit_on_terminate. System calls only, so that
// it can run before any library has set itself up. False when it could not.
bool catch_terminate();

// From now on (or from catch_terminate on, when that came first) SIGTERM
// asks for `quit`. The first thing `main` does.
void quit_on_terminate(std::shared_ptr<Quit> quit);

// Stops the backend's workers, within what is left of the limit.
// True when none runs any more.
using StopWorkers = std::function<bool(std::chrono::milliseconds limit)>;

// The end: stops the backend's work (when there is a backend yet) and waits
// for its workers until the limit, then lets the launcher (if any) go and
// gives `code` back for `main` to return. Workers that are still running at
// the limit end with the process at once, before any static value is
// destroyed under them; so does a launcher that has not gone by the limit
// (its tray's thread, its window state, its backend).
int end(int code, Quit& quit, const StopWorkers& stop_workers, std::unique_ptr<Launcher>& launcher);

}  // namespace orvik_launcher::quitting
