/*
 * Makes a spawned child start with default signal actions and an empty signal mask.
 */
#include "kelvane_base/spawn.hpp"

#include <signal.h>

namespace kelvane_base::spawn {

void default_signals(posix_spawnattr_t& attr) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Replaces flags set earlier; without these two, both sets are ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

}  // namespace kelvane_base::spawn
