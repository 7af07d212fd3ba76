#pragma once
// What every child this program starts is given, whatever the program
// itself set up for signals.
#include <spawn.h>

namespace kelvane_base::spawn {

// Default handling of every signal and an empty signal mask in the child:
// the launcher ignores the broken-pipe signal, and a child whose output
// nobody reads any more must get it. Sets the attributes' flags for both.
void default_signals(posix_spawnattr_t& attr);

}  // namespace kelvane_base::spawn
