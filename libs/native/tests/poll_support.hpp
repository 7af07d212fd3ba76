#pragma once
// Drives the backend the way the window does: poll, look at each event in
// order, and stop at the one a test waits for.
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_native/backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace poll_support {

using kelvane_launcher_core::protocol::Event;

// Polls until `done` holds for an event (which is kept); gives everything
// polled, in order. A time limit passed is a test failure.
template <class Backend>
std::vector<Event> until(Backend& backend, const std::function<bool(const Event&)>& done,
                         std::chrono::seconds limit) {
  std::vector<Event> out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : backend.poll()) {
      const bool stop = done(e);
      out.push_back(std::move(e));
      if (stop) return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "no matching event within " << limit.count() << " s";
  return out;
}

// Polls until `done` holds; a time limit passed is a test failure.
inline bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the condition did not hold within " << limit.count() << " s";
  return false;
}

// Returns once everything the commands sent so far will ever report has been
// queued: each command has been acted on, the answers it queued to come in
// order after it have come, and every worker it started has ended (workers
// queue nothing in order). What poll() holds then is all there will be, so a
// test can see that a command left no trace without waiting for quiet.
inline bool settle(kelvane_launcher_native::backend::NativeBackend& backend,
                   std::chrono::seconds limit = std::chrono::seconds(60)) {
  backend.wait_dispatched();
  auto drained = std::make_shared<std::promise<void>>();
  auto done = drained->get_future();
  kelvane_launcher_native::backend::run_in_order([drained] { drained->set_value(); });
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "what the commands queued in order did not run within " << limit.count() << " s";
    return false;
  }
  if (!backend.shared()->workers->wait_idle(limit)) {
    ADD_FAILURE() << backend.shared()->workers->running() << " workers still ran after " << limit.count() << " s";
    return false;
  }
  return true;
}

}  // namespace poll_support
