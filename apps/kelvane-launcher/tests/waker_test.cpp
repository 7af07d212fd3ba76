#include "waker.hpp"

#include "../../../libs/base/tests/capture_logger.hpp"
#include "kelvane_base/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvik_launcher::Waker;
using orvik_launcher::WatchdogOptions;

constexpr const char* kQuitWarning = "the window did not answer a quit from the tray: exiting";

// Waits (bounded) until only the test holds the waker, i.e. every watchdog
// thread has let go of its reference.
bool watchdogs_done(const std::shared_ptr<Waker>& waker) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (waker.use_count() == 1) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

bool any_contains(const std::vector<std::string>& records, std::string_view text) {
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

TEST(Waker, WakeRepaintsTheOpenWindowAndQueuesOneWakeUp) {
  auto [waker, rx] = Waker::create();
  std::atomic<int> repaints{0};
  waker->wake();  // no window: only the queue
  EXPECT_TRUE(rx.try_take());

  waker->set_window([&] { ++repaints; });
  EXPECT_TRUE(waker->has_window());
  for (int i = 0; i < 5; ++i) waker->wake();
  EXPECT_EQ(repaints.load(), 5);
  // A burst leaves one pending wake-up: one more windowless cycle, not five.
  EXPECT_TRUE(rx.try_take());
  EXPECT_FALSE(rx.try_take());

  waker->set_window({});
  EXPECT_FALSE(waker->has_window());
  waker->wake();
  EXPECT_EQ(repaints.load(), 5);
}

TEST(Waker, SetWindowReleasesThePreviousWindow) {
  auto [waker, rx] = Waker::create();
  auto window = std::make_shared<int>(1);
  std::weak_ptr<int> watch = window;
  waker->set_window([window] {});
  window.reset();
  EXPECT_FALSE(watch.expired());
  waker->set_window([] {});
  EXPECT_TRUE(watch.expired());
}

TEST(Waker, WakeWithoutReceiverStillRepaints) {
  auto created = Waker::create();
  auto waker = created.first;
  { auto rx = std::move(created.second); }
  int repaints = 0;
  waker->set_window([&] { ++repaints; });
  waker->wake();
  waker->wake();
  EXPECT_EQ(repaints, 2);
}

TEST(Waker, WakeFromManyThreadsWhileTheWindowChanges) {
  auto [waker, rx] = Waker::create();
  std::atomic<int> repaints{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.push_back(kelvane_base::threads::spawn("waking", [w = waker] {
      for (int i = 0; i < 1000; ++i) w->wake();
    }));
  for (int i = 0; i < 200; ++i) waker->set_window(i % 2 ? Waker::Repaint{} : Waker::Repaint([&] { ++repaints; }));
  for (auto& t : threads) t.join();
  EXPECT_TRUE(rx.try_take());
}

struct WatchdogCase {
  const char* name;
  int quits;               // Quit chosen this many times in the tray
  bool frame_takes_quit;   // the frame step takes the Quit before the delay
  bool process_ends;
};

class Watchdog : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(Watchdog, EndsTheProcessOnlyWhenTheQuitWasNotTaken) {
  const auto& c = GetParam();
  auto sink = kelvane_test::capture_logger();
  std::atomic<int> exits{0};
  std::atomic<int> code{-1};
  WatchdogOptions options;
  options.delay = 50ms;
  options.exit = [&](int c2) {
    code = c2;
    ++exits;
  };
  auto [waker, rx] = Waker::create(options);
  for (int i = 0; i < c.quits; ++i) waker->quit_from_tray();
  EXPECT_TRUE(waker->quit_pending());
  if (c.frame_takes_quit) {
    EXPECT_TRUE(waker->take_pending_quit());
  }

  ASSERT_TRUE(watchdogs_done(waker));
  const auto records = sink->take();
  // One shared mark: of all watchdogs and the frame step, exactly one sees it.
  EXPECT_EQ(exits.load(), c.process_ends ? 1 : 0);
  EXPECT_EQ(any_contains(records, kQuitWarning), c.process_ends);
  if (c.process_ends) {
    EXPECT_EQ(code.load(), 0);
  }
  EXPECT_FALSE(waker->quit_pending());
  EXPECT_FALSE(waker->take_pending_quit());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(WatchdogCase{"TakenByTheFrame", 1, true, false},
                      WatchdogCase{"WindowThreadFrozen", 1, false, true},
                      WatchdogCase{"TwoQuitsTakenOnce", 2, true, false},
                      WatchdogCase{"TwoQuitsFrozen", 2, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The product's own watchdog in a child process whose window thread never
// answers: after 2 seconds it ends with code 0 and says why on standard error.
TEST(WatchdogDeathTest, FrozenWindowThreadEndsTheProcessWithCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto frozen_after_tray_quit = [] {
    auto created = Waker::create();
    created.first->quit_from_tray();
    std::this_thread::sleep_for(30s);
    std::_Exit(3);
  };
  EXPECT_EXIT(frozen_after_tray_quit(), ::testing::ExitedWithCode(0), kQuitWarning);
}

}  // namespace
