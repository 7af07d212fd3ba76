/*
 * Runs thread bodies under a guard that turns an escaping exception into a crash report instead of
 * ending the process. `spawn` names the system thread and calls `run_guarded`, which sets a
 * thread-local name, runs the body and, on failure, describes the exception and reports it. The
 * description reads that name, so reporting has to come before the outer name is put back.
 */
#include "kelvane_base/threads.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/log_install.hpp"
#include "kelvane_base/text.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

namespace kelvane_base::threads {
namespace {

thread_local std::string tl_name;

std::string type_name(const std::type_info* type) {
  if (type == nullptr) return "unknown type";
  int status = 0;
  // `__cxa_demangle` returns memory from malloc, so the pointer must release it with `std::free`.
  // If demangling fails, the raw name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

}  // namespace

std::string current_name() {
  if (!tl_name.empty()) return tl_name;
  // On Linux the main thread's id equals the process id, which identifies it without a stored
  // name.
  return ::getpid() == static_cast<pid_t>(::gettid()) ? "main" : "<unnamed>";
}

// Call it from inside a handler. Rethrowing the current exception lets the catch clauses sort it:
// a standard exception gives its message, anything else just its type.
std::string describe_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) return fmt::format("thread '{}' ended without an active exception", current_name());
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return fmt::format("thread '{}' crashed: {}", current_name(), e.what());
  } catch (...) {
    return fmt::format("thread '{}' crashed: exception of type {}", current_name(),
                       type_name(abi::__cxa_current_exception_type()));
  }
}

void report_crash(std::string_view description) {
  std::string text = fmt::format("internal error: {}", description);
  // Standard error is the fallback for when the log would drop the record, so a crash is shown in
  // one way or the other.
  if (log::would_take(log::Level::Error, crash_target)) {
    log::write(log::Level::Error, crash_target, text);
    return;
  }
  log::write_stderr(fmt::format("ovlauncher: {}\n", text));
}

bool run_guarded(const std::string& name, const std::function<void()>& body) {
  // Saving the outer name lets guarded calls nest on one thread. Each of the three ways out
  // restores it.
  std::string outer = std::move(tl_name);
  tl_name = name;
  bool ok = false;
  try {
    body();
    ok = true;
  } catch (abi::__forced_unwind&) {
    // Thread cancellation unwinds through here and must go on unwinding.
    tl_name = std::move(outer);
    throw;
  } catch (...) {
    report_crash(describe_current_exception());
  }
  tl_name = std::move(outer);
  return ok;
}

std::thread spawn(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    // The system keeps at most 15 bytes of a thread's name.
    std::string shown(text::prefix_at_boundary(name, 15));
    pthread_setname_np(pthread_self(), shown.c_str());
    // The full name is kept for reports, even when the system sees a shortened one. The result is
    // dropped: a joiner can't learn from the thread that the body failed.
    run_guarded(name, body);
  });
}

void spawn_detached(std::string name, std::function<void()> body) {
  spawn(std::move(name), std::move(body)).detach();
}

}  // namespace kelvane_base::threads
