// The process's one quit: its mark, its one limit and the watchdog, the
// end that stops the workers within that limit, and SIGTERM turned into it.
#include "quitting.hpp"

#include "launcher.hpp"

#include "fake_facility.hpp"

#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include "../../../libs/base/tests/capture_logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orvik_launcher::Launcher;
using orvik_launcher::quitting::Options;
using orvik_launcher::quitting::Quit;
using Clock = std::chrono::steady_clock;

constexpr const char* kQuitWarning = "the window did not answer a quit from the tray: exiting";
constexpr const char* kWorkLeft = "ending with work still running";

bool any_contains(const std::vector<std::string>& records, std::string_view text) {
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// A quit whose exit only notes the code and the moment.
struct Noted {
  std::atomic<int> exits{0};
  std::atomic<int> code{-1};
  std::atomic<Clock::rep> at{0};
  std::shared_ptr<Quit> quit;

  explicit Noted(std::chrono::milliseconds limit) {
    Options options;
    options.limit = limit;
    options.exit = [this](int c) {
      code = c;
      at = Clock::now().time_since_epoch().count();
      ++exits;
    };
    quit = Quit::create(options);
  }
  // Waits (bounded) until only the test holds the quit: every watchdog
  // thread has let go of it.
  bool watchdogs_done() const {
    for (auto until = Clock::now() + 60s; Clock::now() < until;) {
      if (quit.use_count() == 1) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

struct WatchdogCase {
  const char* name;
  int asks;          // how often the quit is asked for (tray Quits, SIGTERMs)
  bool taken;        // the window thread takes the mark
  bool end_begins;   // and begins the end before the limit
  bool process_ends; // the watchdog ends the process
};

class Watchdog : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(Watchdog, EndsTheProcessOnlyWhenTheEndHasNotBegunByTheLimit) {
  const auto& c = GetParam();
  auto sink = kelvane_test::capture_logger();
  // An end that begins does so well within its limit, however long a busy
  // machine keeps this thread from its next step; one that never begins
  // is cut off at a short one.
  Noted noted(c.end_begins ? 3000ms : 50ms);
  for (int i = 0; i < c.asks; ++i) noted.quit->ask();
  EXPECT_TRUE(noted.quit->pending());
  if (c.taken) {
    EXPECT_TRUE(noted.quit->take());
  }
  if (c.end_begins) noted.quit->begin_end();

  ASSERT_TRUE(noted.watchdogs_done());
  // However often the quit was asked for, one clock, one watchdog.
  EXPECT_EQ(noted.exits.load(), c.process_ends ? 1 : 0);
  EXPECT_EQ(any_contains(sink->take(), kQuitWarning), c.process_ends);
  if (c.process_ends) {
    EXPECT_EQ(noted.code.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(WatchdogCase{"TakenAndEnded", 1, true, true, false},
                      WatchdogCase{"TwoAsksTakenOnceAndEnded", 2, true, true, false},
                      WatchdogCase{"WindowThreadFrozen", 1, false, false, true},
                      WatchdogCase{"TwoAsksWindowThreadFrozen", 2, false, false, true},
                      // The frame took it, but the window never closed.
                      WatchdogCase{"TakenButNeverEnded", 1, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit runs from the first ask: a later ask does not renew it, and the
// end gets what is left of it.
TEST(Quit, TheLimitCountsFromTheFirstAsk) {
  Noted noted(1h);
  noted.quit->ask();
  std::this_thread::sleep_for(100ms);
  noted.quit->ask();
  const auto left = noted.quit->begin_end();
  EXPECT_LE(left, 1h - 100ms);
  EXPECT_GT(left, 1h - 10s);
  // An end that nobody asked for (the window closed) starts the clock then.
  Noted closed(1h);
  EXPECT_GT(closed.quit->begin_end(), 1h - 10s);
  EXPECT_EQ(noted.exits.load() + closed.exits.load(), 0);
}

// A SIGTERM that came while the process was still starting is asked for
// once a thread can: its limit counts from the signal, not from then.
TEST(Quit, AQuitAskedForLateCountsItsLimitFromWhenItCame) {
  Noted noted(1h);
  noted.quit->ask(Clock::now() - 10min);
  const auto left = noted.quit->begin_end();
  EXPECT_LE(left, 50min);
  EXPECT_GT(left, 50min - 10s);
  EXPECT_EQ(noted.exits.load(), 0);
}

// A tray Quit or a SIGTERM that arrives once the end is under way (the
// window loop is over, the workers are being stopped) neither marks
// anything nor starts a watchdog of its own: nothing cuts the end short.
TEST(Quit, AnAskOnceTheEndBeganStartsNoSecondClock) {
  auto sink = kelvane_test::capture_logger();
  Noted noted(100ms);
  EXPECT_GT(noted.quit->begin_end(), 0ms);
  noted.quit->ask();
  noted.quit->ask();
  EXPECT_FALSE(noted.quit->pending());
  EXPECT_TRUE(noted.quit->ending());
  // Every watchdog started holds the quit until it has decided.
  ASSERT_TRUE(noted.watchdogs_done());
  EXPECT_EQ(noted.exits.load(), 0);
  EXPECT_FALSE(any_contains(sink->take(), kQuitWarning));
}

TEST(Quit, AnAskWakesTheWindowThreadOnceThereIsOne) {
  Noted noted(1h);
  std::atomic<int> wakes{0};
  noted.quit->ask();  // nothing to wake yet: start-up takes it
  noted.quit->set_wake([&] { ++wakes; });
  noted.quit->ask();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(noted.quit->take());
}

struct EndCase {
  const char* name;
  bool asked;            // a SIGTERM or tray Quit led to the end (else: File > Quit, a close)
  bool workers_end;      // the workers end within the limit
  bool ask_meanwhile;    // another quit arrives while they are being stopped
};

class End : public ::testing::TestWithParam<EndCase> {};

// The end waits for the workers until the one limit and no longer: a
// second quit meanwhile changes nothing, the process ends with the end's
// own code by the end itself (not by a watchdog), and the launcher goes only
// when no worker runs any more.
TEST_P(End, StopsTheWorkersWithinTheOneLimit) {
  const auto& c = GetParam();
  auto sink = kelvane_test::capture_logger();
  // Workers that end leave the end well inside its limit on a busy machine
  // too; those that linger use it up.
  const std::chrono::milliseconds limit = c.workers_end ? 3000ms : 600ms;
  Noted noted(limit);
  const auto started = Clock::now();
  if (c.asked) {
    noted.quit->ask();
    ASSERT_TRUE(noted.quit->take());
  }
  std::chrono::milliseconds given{-1};
  auto stop_workers = [&](std::chrono::milliseconds left) {
    given = left;
    if (c.ask_meanwhile) noted.quit->ask();
    if (c.workers_end) return true;
    std::this_thread::sleep_for(left);
    return false;
  };
  std::unique_ptr<Launcher> launcher;
  EXPECT_EQ(orvik_launcher::quitting::end(0, *noted.quit, stop_workers, launcher), 0);
  const auto took = Clock::now() - started;

  EXPECT_GE(given, 0ms);
  EXPECT_LE(given, limit);
  EXPECT_LT(took, limit + 2s) << "one limit, counted from the quit";
  ASSERT_TRUE(noted.watchdogs_done());
  const auto records = sink->take();
  EXPECT_FALSE(any_contains(records, kQuitWarning)) << "no watchdog cut into the end";
  EXPECT_EQ(noted.exits.load(), c.workers_end ? 0 : 1);
  EXPECT_EQ(any_contains(records, kWorkLeft), !c.workers_end);
  if (!c.workers_end) {
    EXPECT_EQ(noted.code.load(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, End,
    ::testing::Values(EndCase{"QuitWorkersEnd", true, true, false},
                      EndCase{"QuitWorkersLinger", true, false, false},
                      EndCase{"QuitAndATrayQuitWhileWorkersLinger", true, false, true},
                      EndCase{"CloseAndASigtermWhileWorkersLinger", false, false, true},
                      EndCase{"CloseWorkersEnd", false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the workers have stopped, the launcher goes: its tray's thread is
// joined, its window state and backend taken down. That keeps to the same
// limit: a launcher that has not gone by then (here its tray's thread does
// not end) ends the process with the end's code, as workers still running
// do; one that goes in time ends nothing.
TEST(End, TheLauncherGoingKeepsToTheOneLimit) {
  for (bool tray_ends : {true, false}) {
    SCOPED_TRACE(tray_ends ? "the tray's thread ends" : "the tray's thread does not end");
    auto sink = kelvane_test::capture_logger();
    // A launcher that goes does so well inside the limit on a busy machine.
    Noted noted(tray_ends ? 3000ms : 400ms);
    auto q = kelvane_launcher_native::single_instance::local_queue();
    orvik_launcher::DesktopHost::Services services;
    services.reduce_motion = [] { return false; };
    std::unique_ptr<Launcher> launcher =
        Launcher::create(std::make_unique<kelvane_launcher_core::fake::FakeBackend>(), std::move(q.receiver),
                         std::nullopt, kelvane_launcher_ui::settings::Settings::defaults(), std::move(services));
    auto facility = std::make_unique<orvik_launcher::tray::testing::FakeFacility>();
    // Held until the process would have ended (a test's exit only notes it).
    if (!tray_ends) {
      facility->s->going = [&noted] {
        for (auto until = Clock::now() + 20s; noted.exits.load() == 0 && Clock::now() < until;)
          std::this_thread::sleep_for(1ms);
      };
    }
    auto tray = orvik_launcher::tray::Tray::create(std::move(facility), kelvane_launcher_core::catalog::provider::current(),
                                                   kelvane_launcher_ui::i18n::lang::Lang::english(),
                                                   orvik_launcher::tray::icon_png(), [] {}, [] {});
    ASSERT_TRUE(tray.ok()) << tray.error();
    launcher->tray.emplace(std::move(*tray));

    auto workers_end = [](std::chrono::milliseconds) { return true; };
    EXPECT_EQ(orvik_launcher::quitting::end(5, *noted.quit, workers_end, launcher), 5);
    EXPECT_FALSE(launcher);
    ASSERT_TRUE(noted.watchdogs_done());
    const auto records = sink->take();
    EXPECT_EQ(noted.exits.load(), tray_ends ? 0 : 1);
    EXPECT_EQ(any_contains(records, "the end took longer than its limit"), !tray_ends);
    EXPECT_FALSE(any_contains(records, kQuitWarning));
    if (!tray_ends) {
      EXPECT_EQ(noted.code.load(), 5);
    }
  }
}

// SIGTERM, in a process of its own: the handler in place, the signal asks
// for the quit instead of ending the process.
TEST(QuitOnTerminateDeathTest, ASigtermAsksForTheQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto terminated = [] {
    Options options;
    options.limit = 1h;
    auto quit = Quit::create(options);
    orvik_launcher::quitting::quit_on_terminate(quit);
    std::raise(SIGTERM);
    for (auto until = Clock::now() + 10s; Clock::now() < until && !quit->pending();)
      std::this_thread::sleep_for(1ms);
    std::_Exit(quit->pending() ? 7 : 3);
  };
  EXPECT_EXIT(terminated(), ::testing::ExitedWithCode(7), "");
}

}  // namespace
