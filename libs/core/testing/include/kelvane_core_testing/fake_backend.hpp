#pragma once
// A scripted Backend for tests of the window and the shell: it records every
// command, answers with the events a test queues (from any thread), and
// reports the capabilities, platform and clock the test sets.
#include "kelvane_launcher_core/protocol.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kelvane_launcher_core::fake {

class FakeBackend : public protocol::Backend {
 public:
  // Called inside `send`, after the command was recorded; may queue events.
  using Responder = std::function<void(const protocol::Command&, FakeBackend&)>;

  FakeBackend();
  explicit FakeBackend(platform::Platform platform);

  void send(protocol::Command command) override;
  std::vector<protocol::Event> poll() override;
  protocol::Capabilities capabilities() const override;
  platform::Platform platform() const override;
  std::int64_t now() const override;

  // Queues an event as a backend worker would; wakes the waiter, if any.
  void push(protocol::Event event);
  void respond_with(Responder responder);
  void set_capabilities(protocol::Capabilities capabilities);
  void set_now(std::int64_t now);
  void advance(std::int64_t seconds);
  // Called after each queued event, like the backend's wake-up helper.
  void on_wake(std::function<void()> wake);

  // Every command sent so far, in order.
  std::vector<protocol::Command> sent() const;
  // Commands of one kind, in order.
  template <class T>
  std::vector<T> sent_of() const {
    std::vector<T> out;
    for (const auto& c : sent()) {
      if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    }
    return out;
  }
  void clear_sent();
  std::size_t polls() const;

 private:
  mutable std::mutex lock_;
  std::vector<protocol::Command> sent_;
  Responder responder_;
  protocol::Capabilities capabilities_;
  platform::Platform platform_;
  std::int64_t now_ = 1'700'000'000;
  std::size_t polls_ = 0;
  std::function<void()> wake_;
  protocol::EventQueue queue_;
};

}  // namespace kelvane_launcher_core::fake
