#include "kelvane_base/threads.hpp"

#include "kelvane_base/log.hpp"

#include <exception>

namespace kelvane_base::threads {

bool run_guarded(const std::string& name, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    log::write(log::Level::Error, "OrvikLauncher::logging",
               fmt::format("internal error: thread '{}': {}", name, e.what()));
  } catch (...) {
    log::write(log::Level::Error, "OrvikLauncher::logging",
               fmt::format("internal error: thread '{}': unknown exception", name));
  }
  return false;
}

std::thread spawn(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] { run_guarded(name, body); });
}

void spawn_detached(std::string name, std::function<void()> body) {
  spawn(std::move(name), std::move(body)).detach();
}

}  // namespace kelvane_base::threads
