#include "quitting.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"

#include <openssl/crypto.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace orvik_launcher::quitting {

namespace {

// The write end of the pipe that the signal handler writes to; -1 until set.
volatile std::sig_atomic_t signal_fd = -1;

void on_terminate(int) {
  const int saved = errno;
  const char byte = 't';
  if (signal_fd >= 0) (void)!::write(signal_fd, &byte, 1);
  errno = saved;
}

}  // namespace

void keep_crypto_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

void quit_on_terminate(const std::shared_ptr<Waker>& waker) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    kelvane_base::log::warn(launcher_target, "SIGTERM will end the launcher at once (no pipe: {})",
                            std::strerror(errno));
    return;
  }
  // The handler only writes a byte; this thread, which may take locks, turns
  // it into the quit. It lives as long as the process, blocked in read.
  try {
    kelvane_base::threads::spawn_detached("terminate", [read_fd = fds[0], weak = std::weak_ptr<Waker>(waker)] {
      for (;;) {
        char byte = 0;
        const ssize_t n = ::read(read_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        kelvane_base::log::info(launcher_target, "SIGTERM: quitting");
        if (auto w = weak.lock()) {
          w->quit_from_tray();
          w->wake();
        }
      }
    });
  } catch (const std::exception& e) {
    kelvane_base::log::warn(launcher_target, "SIGTERM will end the launcher at once ({})", e.what());
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  signal_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = on_terminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

int end(int code, std::unique_ptr<Launcher>& launcher, kelvane_launcher_native::backend::NativeBackend& backend) {
  // The quit is under way: a later SIGTERM adds nothing, and its thread must
  // not log while the process takes its values down.
  signal_fd = -1;
  if (!backend.stop_workers()) {
    // The settings were saved when the window closed (or whenever they
    // changed without one); what a stopped job leaves, start-up repairs.
    kelvane_base::log::error(launcher_target, "ending with work still running");
    std::fflush(nullptr);
    std::_Exit(code);
  }
  launcher.reset();
  return code;
}

}  // namespace orvik_launcher::quitting
