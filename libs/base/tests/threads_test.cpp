/*
 * Checks that an exception escaping a thread's function turns into one error line naming the
 * thread, while the process goes on. The tests inside this process install a capturing logger, run
 * the function and then take the records from the sink. The death tests use a child process
 * instead and match its standard error, where the line must go when logging does not accept it.
 */
#include "kelvane_base/threads.hpp"

#include "capture_logger.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace threads = kelvane_base::threads;
namespace klog = kelvane_base::log;

namespace {

TEST(Threads, CrashOnWorkerIsOneErrorRecordAndTheProcessGoesOn) {
  auto sink = kelvane_test::capture_logger();
  std::atomic<bool> after_crash{false};
  threads::spawn("download-worker", [] { throw std::runtime_error("disk vanished"); }).join();
  // Runs after the first join, so it shows that the process can still start threads. It adds no
  // record of its own, which the count of one below relies on.
  threads::spawn("next-worker", [&] { after_crash = true; }).join();
  EXPECT_TRUE(after_crash);

  auto records = sink->take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0],
              ::testing::EndsWith(" ERROR OrvikLauncher::logging] internal error: thread "
                                  "'download-worker' crashed: disk vanished\n"));
}

TEST(Threads, CrashOnDetachedThreadIsReported) {
  auto sink = kelvane_test::capture_logger();
  threads::spawn_detached("detached", [] { throw std::logic_error("late"); });
  std::vector<std::string> records;
  // The detached thread reports on its own time; wait for it, boundedly.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // There is no handle to join, so the sink is polled until a record arrives or the deadline
  // passes; the size check then fails the test.
  while (records.empty() && std::chrono::steady_clock::now() < deadline) {
    records = sink->take();
    if (records.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0], ::testing::EndsWith("thread 'detached' crashed: late\n"));
}

TEST(Threads, RunGuardedReportsAndNamesTheThread) {
  auto sink = kelvane_test::capture_logger();
  std::string seen;
  EXPECT_TRUE(threads::run_guarded("probe", [&] { seen = threads::current_name(); }));
  EXPECT_EQ(seen, "probe");
  // The name given to run_guarded holds only while its function runs.
  EXPECT_EQ(threads::current_name(), "main");
  // An int carries no message, so the report names its type instead.
  EXPECT_FALSE(threads::run_guarded("probe", [] { throw 42; }));
  auto records = sink->take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_THAT(records[0], ::testing::EndsWith(
                              "] internal error: thread 'probe' crashed: exception of type int\n"));
}

TEST(ThreadsDeathTest, WithoutALoggerTheCrashLineGoesToStandardError) {
  // This style starts the test program afresh for the child rather than only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 would mean a logger was installed after all. The anchors in the pattern allow
  // nothing else on standard error.
  EXPECT_EXIT(
      {
        threads::spawn("w", [] { throw std::runtime_error("boom"); }).join();
        std::exit(klog::installed() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "^ovlauncher: internal error: thread 'w' crashed: boom\n$");
}

TEST(ThreadsDeathTest, WhenTheFilterRefusesTheCrashLineGoesToStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The logger is installed inside the child, away from the other tests. Code 3 means the install
  // failed and 2 that the sink got a record despite the filter.
  EXPECT_EXIT(
      {
        auto sink = std::make_shared<kelvane_test::CaptureSink>();
        if (!klog::install(sink, klog::Filter::parse("OrvikLauncher=off"), false)) std::exit(3);
        threads::spawn("w", [] { throw std::runtime_error("boom"); }).join();
        std::exit(sink->take().empty() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "^ovlauncher: internal error: thread 'w' crashed: boom\n$");
}

}  // namespace
