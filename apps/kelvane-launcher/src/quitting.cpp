#include "quitting.hpp"

#include "launcher.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace orvik_launcher {

void exit_now(int code) { std::_Exit(code); }

}  // namespace orvik_launcher

namespace orvik_launcher::quitting {

namespace log = kelvane_base::log;
using Clock = std::chrono::steady_clock;

namespace {

// The pipe from the signal handler to the thread that turns the signal into
// the quit. The write end is -1 until the handler is in place, and again
// once the end has begun.
volatile std::sig_atomic_t signal_fd = -1;
int signal_read_fd = -1;
// When the first SIGTERM came, in the steady clock's ticks (0: none yet):
// the quit it asks for keeps to its limit from then, however long the
// process takes to get to it.
std::atomic<Clock::rep> first_signal{0};
static_assert(std::atomic<Clock::rep>::is_always_lock_free);

void on_terminate(int) {
  const int saved = errno;
  // Reading the clock and a lock-free exchange are safe in a handler.
  Clock::rep none = 0;
  first_signal.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  const char byte = 't';
  // Never blocks: a full pipe already holds a quit.
  if (signal_fd >= 0) (void)!::write(signal_fd, &byte, 1);
  errno = saved;
}

}  // namespace

std::shared_ptr<Quit> Quit::create(Options options) { return std::make_shared<Quit>(Key{}, std::move(options)); }

void Quit::ask(std::optional<Clock::time_point> since) {
  std::function<void()> wake;
  std::optional<Clock::time_point> start_watchdog;
  {
    std::lock_guard l(m_);
    // The end is under way and keeps to its own limit: nothing to add.
    if (stage_ == Stage::Ending || stage_ == Stage::TimedOut) return;
    pending_.store(true);
    if (stage_ == Stage::Running) {
      stage_ = Stage::Asked;
      deadline_ = std::min(since.value_or(Clock::now()), Clock::now()) + options_.limit;
      start_watchdog = deadline_;
    }
    wake = wake_;
  }
  if (start_watchdog) {
    try {
      kelvane_base::threads::spawn_detached("", [self = shared_from_this(), at = *start_watchdog] { watchdog(self, at); });
    } catch (const std::exception& e) {
      // The window thread still takes the quit; only the guard against a
      // frozen window thread is missing.
      log::warn(waker_target, "couldn't start the quit watchdog ({})", e.what());
    }
  }
  if (wake) wake();
}

bool Quit::take() { return pending_.exchange(false); }

std::chrono::milliseconds Quit::begin_end() {
  std::lock_guard l(m_);
  if (stage_ != Stage::TimedOut) stage_ = Stage::Ending;
  if (!deadline_) deadline_ = Clock::now() + options_.limit;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

bool Quit::ending() const {
  std::lock_guard l(m_);
  return stage_ == Stage::Ending || stage_ == Stage::TimedOut;
}

void Quit::set_wake(std::function<void()> wake) {
  std::lock_guard l(m_);
  wake_ = std::move(wake);
}

void Quit::watchdog(std::shared_ptr<Quit> self, Clock::time_point deadline) {
  // sleep_until resumes after a signal until the deadline has passed.
  std::this_thread::sleep_until(deadline);
  {
    std::lock_guard l(self->m_);
    if (self->stage_ != Stage::Asked) return;
    self->stage_ = Stage::TimedOut;
  }
  log::warn(waker_target, "the window did not answer a quit from the tray: exiting");
  std::fflush(nullptr);
  self->options_.exit(0);
}

const std::shared_ptr<Quit>& process() {
  static const std::shared_ptr<Quit>& quit = *new std::shared_ptr<Quit>(Quit::create());
  return quit;
}

void keep_crypto_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

bool catch_terminate() {
  // System calls only: this may run before any library has set itself up.
  if (signal_read_fd >= 0) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int flags = ::fcntl(fds[1], F_GETFL);
  if (flags == -1 || ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  signal_read_fd = fds[0];
  signal_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_terminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void quit_on_terminate(std::shared_ptr<Quit> quit) {
  if (!catch_terminate()) {
    log::warn(launcher_target, "SIGTERM will end the launcher at once (no pipe: {})", std::strerror(errno));
    return;
  }
  // The handler only writes a byte; this thread, which may take locks, turns
  // it into the quit. It lives as long as the process, blocked in read.
  try {
    kelvane_base::threads::spawn_detached("terminate", [read_fd = signal_read_fd, quit = std::move(quit)] {
      for (;;) {
        char byte = 0;
        const ssize_t n = ::read(read_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Once the end runs, a later SIGTERM adds nothing, and this thread
        // must not log while the process takes its values down.
        if (quit->ending()) continue;
        log::info(launcher_target, "SIGTERM: quitting");
        const Clock::rep at = first_signal.load();
        quit->ask(at != 0 ? std::optional(Clock::time_point(Clock::duration(at))) : std::nullopt);
      }
    });
  } catch (const std::exception& e) {
    // Nobody would read what the handler writes: the signal must keep its
    // own effect rather than be lost.
    ::signal(SIGTERM, SIG_DFL);
    log::warn(launcher_target, "SIGTERM will end the launcher at once ({})", e.what());
  }
}

namespace {

// Ends the process with `code` at `deadline` unless it is dismissed first.
class Overrun {
 public:
  Overrun(const Quit& quit, int code, Clock::time_point deadline) : state_(std::make_shared<State>()) {
    try {
      watch_ = kelvane_base::threads::spawn(
          "", [state = state_, quit = quit.shared_from_this(), code, deadline] {
            {
              std::unique_lock l(state->m);
              if (state->cv.wait_until(l, deadline, [&] { return state->dismissed; })) return;
            }
            log::error(launcher_target, "the end took longer than its limit: ending now");
            std::fflush(nullptr);
            quit->exit(code);
          });
    } catch (const std::exception& e) {
      log::warn(launcher_target, "couldn't start the watch over the end of the quit ({})", e.what());
    }
  }
  ~Overrun() {
    {
      std::lock_guard l(state_->m);
      state_->dismissed = true;
    }
    state_->cv.notify_all();
    // The process ends right after this: a thread still on its way out
    // then would race the exit (the leak checker's stop of every thread
    // trips over one that is leaving).
    if (watch_.joinable()) watch_.join();
  }
  Overrun(const Overrun&) = delete;
  Overrun& operator=(const Overrun&) = delete;

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool dismissed = false;
  };
  std::shared_ptr<State> state_;
  std::thread watch_;
};

}  // namespace

int end(int code, Quit& quit, const StopWorkers& stop_workers, std::unique_ptr<Launcher>& launcher) {
  const std::chrono::milliseconds left = quit.begin_end();
  const Clock::time_point deadline = Clock::now() + left;
  // The signal is still caught (it must not end the process by itself), but
  // its thread is told nothing more.
  signal_fd = -1;
  if (stop_workers && !stop_workers(left)) {
    // The settings were saved when the window closed (or whenever they
    // changed without one); what a stopped job leaves, start-up repairs.
    log::error(launcher_target, "ending with work still running");
    std::fflush(nullptr);
    quit.exit(code);
    return code;
  }
  // Letting the launcher go joins the tray's thread and takes the window
  // state and the backend down, each of which may wait: that keeps to the
  // same limit. Past it the process ends at once, as with workers still
  // running, and nothing a thread can reach is destroyed under it.
  {
    const Overrun overrun(quit, code, deadline);
    launcher.reset();
  }
  return code;
}

}  // namespace orvik_launcher::quitting
