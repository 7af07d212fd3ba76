#pragma once
// How the process ends. File > Quit, the tray's Quit, SIGTERM (as at
// logout) and a window closed without a tray all end the window loop the
// same way; then the backend's checks are ended and its jobs stopped as
// Pause stops them (a download keeps what it fetched), its workers are
// waited for, and only then does `main` return, so that nothing a worker
// may touch is destroyed while it runs.
#include "launcher.hpp"
#include "waker.hpp"

#include "kelvane_launcher_native/backend.hpp"

#include <memory>

namespace orvik_launcher::quitting {

// The crypto library's own clean-up at exit would free what a worker that
// is still hashing uses. Call first in `main`, before anything uses it.
void keep_crypto_until_exit();

// From now on SIGTERM asks for the quit that the tray's Quit asks for
// (with its watchdog) instead of ending the process where it stands.
void quit_on_terminate(const std::shared_ptr<Waker>& waker);

// Stops the backend's work and waits for its workers (at most
// backend::QUIT_LIMIT), then lets the launcher go and gives `code` back
// for `main` to return. Workers that are still running then end with the
// process at once, before any static value is destroyed under them.
int end(int code, std::unique_ptr<Launcher>& launcher, kelvane_launcher_native::backend::NativeBackend& backend);

}  // namespace orvik_launcher::quitting
