#pragma once
// The one way this project starts a thread: a crash (an escaping exception)
// on it is logged at error level and ends only that thread.
#include <functional>
#include <string>
#include <thread>

namespace kelvane_base::threads {

// Starts `body` on a new thread named `name` (the name is shown in crash records).
std::thread spawn(std::string name, std::function<void()> body);
// Same, detached.
void spawn_detached(std::string name, std::function<void()> body);

// Runs body on the calling thread with the same crash handling; returns false
// when it crashed. Used by spawn, and by tests.
bool run_guarded(const std::string& name, const std::function<void()>& body);

}  // namespace kelvane_base::threads
