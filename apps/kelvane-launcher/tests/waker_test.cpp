#include "waker.hpp"

#include "kelvane_base/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvik_launcher::Waker;

constexpr const char* kQuitWarning = "the window did not answer a quit from the tray: exiting";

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

// The tray's Quit goes to the quit the waker was given, which the frame
// step then takes: one mark, whoever asks.
TEST(Waker, TheTraysQuitMarksTheQuitItWasGiven) {
  orvik_launcher::quitting::Options options;
  options.limit = std::chrono::hours(1);
  options.exit = [](int) {};
  auto quit = orvik_launcher::quitting::Quit::create(options);
  auto [waker, rx] = Waker::create(quit);
  EXPECT_FALSE(waker->quit_pending());
  waker->quit_from_tray();
  EXPECT_TRUE(quit->pending());
  EXPECT_TRUE(waker->take_pending_quit());
  EXPECT_FALSE(quit->pending());
  EXPECT_FALSE(waker->take_pending_quit());
}

// The product's own watchdog in a child process whose window thread never
// answers: at the quit's limit it ends with code 0 and says why on standard
// error.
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
