/*
 * Implements the scripted backend: commands go into a list and on to the test's responder, while
 * events go through a queue that poll empties. One mutex guards the recorded commands, the
 * settings, the clock and the callbacks. Callbacks are copied under that mutex and run after it is
 * released, so they may call back into the backend.
 */
#include "kelvane_core_testing/fake_backend.hpp"

namespace kelvane_launcher_core::fake {

FakeBackend::FakeBackend() : FakeBackend(platform::Platform{platform::Os::MacOs, platform::Arch::Arm64}) {}

FakeBackend::FakeBackend(platform::Platform platform)
    : capabilities_{std::string(protocol::reveal_label(platform.os)), true, false},
      platform_(platform),
      queue_([this] {
        // Running `wake` under the lock would deadlock as soon as it called a method such as now()
        // or sent().
        std::function<void()> wake;
        {
          std::lock_guard guard(lock_);
          wake = wake_;
        }
        if (wake) wake();
      }) {}

void FakeBackend::send(protocol::Command command) {
  // The responder gets this object and may push events, whose wake-up takes the same non-recursive
  // lock.
  Responder responder;
  {
    std::lock_guard guard(lock_);
    sent_.push_back(command);
    responder = responder_;
  }
  if (responder) responder(command, *this);
}

std::vector<protocol::Event> FakeBackend::poll() {
  {
    std::lock_guard guard(lock_);
    ++polls_;
  }
  return queue_.take();
}

protocol::Capabilities FakeBackend::capabilities() const {
  std::lock_guard guard(lock_);
  return capabilities_;
}

// Needs no lock, since the platform is set in the constructor and has no setter.
platform::Platform FakeBackend::platform() const { return platform_; }

std::int64_t FakeBackend::now() const {
  std::lock_guard guard(lock_);
  return now_;
}

void FakeBackend::push(protocol::Event event) { queue_.push(std::move(event)); }

void FakeBackend::respond_with(Responder responder) {
  std::lock_guard guard(lock_);
  responder_ = std::move(responder);
}

void FakeBackend::set_capabilities(protocol::Capabilities capabilities) {
  std::lock_guard guard(lock_);
  capabilities_ = std::move(capabilities);
}

void FakeBackend::set_now(std::int64_t now) {
  std::lock_guard guard(lock_);
  now_ = now;
}

void FakeBackend::advance(std::int64_t seconds) {
  std::lock_guard guard(lock_);
  now_ += seconds;
}

void FakeBackend::on_wake(std::function<void()> wake) {
  std::lock_guard guard(lock_);
  wake_ = std::move(wake);
}

std::vector<protocol::Command> FakeBackend::sent() const {
  std::lock_guard guard(lock_);
  return sent_;
}

void FakeBackend::clear_sent() {
  std::lock_guard guard(lock_);
  sent_.clear();
}

std::size_t FakeBackend::polls() const {
  std::lock_guard guard(lock_);
  return polls_;
}

}  // namespace kelvane_launcher_core::fake
