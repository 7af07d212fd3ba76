#pragma once
// The one way this project starts a thread: a crash (an escaping exception)
// on it is logged at error level and ends only that thread.
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kelvane_base::threads {

// The target of crash records.
inline constexpr std::string_view crash_target = "OrvikLauncher::logging";

// Starts `body` on a new thread named `name` (the name is shown in crash records).
std::thread spawn(std::string name, std::function<void()> body);
// Same, detached.
void spawn_detached(std::string name, std::function<void()> body);

// Runs body on the calling thread with the same crash handling; returns false
// when it crashed. Used by spawn, and by tests.
bool run_guarded(const std::string& name, const std::function<void()>& body);

// The name given to the calling thread by spawn/run_guarded, else "<unnamed>"
// ("main" on the process's first thread).
std::string current_name();

// Describes the exception being handled (call only inside a catch block or
// a terminate handler): "thread 'name' crashed: what", or a note that no
// exception is active.
std::string describe_current_exception();

// Reports a crash: "internal error: {description}" as an error record with
// crash_target when the installed logger takes it, else the line
// "ovlauncher: internal error: {description}\n" straight to standard error.
void report_crash(std::string_view description);

}  // namespace kelvane_base::threads
