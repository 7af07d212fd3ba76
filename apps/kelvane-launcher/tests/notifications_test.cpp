#include "notifications.hpp"

#include "../../../libs/base/tests/capture_logger.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace nt = orvik_launcher::notifications;

// A notification service that keeps what it was asked, can be told to fail,
// and lets a test wait until a number of notifications arrived.
struct FakeSender final : nt::Sender {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> registrations;
  std::vector<nt::Notification> shown;
  std::optional<std::string> register_error, show_error;
  std::chrono::milliseconds register_delay{0};

  kelvane_base::Status register_app(std::string_view bundle_id) override {
    std::this_thread::sleep_for(register_delay);
    std::lock_guard<std::mutex> lock(m);
    registrations.emplace_back(bundle_id);
    if (register_error) return kelvane_base::fail(*register_error);
    return kelvane_base::ok();
  }
  kelvane_base::Status show(const nt::Notification& n) override {
    {
      std::lock_guard<std::mutex> lock(m);
      shown.push_back(n);
    }
    cv.notify_all();
    if (show_error) return kelvane_base::fail(*show_error);
    return kelvane_base::ok();
  }
  bool wait_for_shown(std::size_t count) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, 10s, [&] { return shown.size() >= count; });
  }
};

std::size_t count_containing(const std::vector<std::string>& records, std::string_view text) {
  std::size_t n = 0;
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) ++n;
  return n;
}

// Waits until the detached threads have logged (they log after show()).
std::vector<std::string> records_after(const std::shared_ptr<kelvane_test::CaptureSink>& sink,
                                       std::string_view text, std::size_t count) {
  std::vector<std::string> all;
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    auto more = sink->take();
    all.insert(all.end(), more.begin(), more.end());
    if (count_containing(all, text) >= count) break;
    std::this_thread::sleep_for(1ms);
  }
  return all;
}

TEST(Notifications, TwoInOneFrameRegisterOnceAndShowBoth) {
  auto sender = std::make_shared<FakeSender>();
  sender->register_delay = 20ms;  // the second thread arrives while the first registers
  nt::Identity identity;
  nt::notify_in_background(sender, identity, "Update available", "Tamsel 2.1 is ready");
  nt::notify_in_background(sender, identity, "Updates available", "3 apps can be updated");
  ASSERT_TRUE(sender->wait_for_shown(2));
  std::lock_guard<std::mutex> lock(sender->m);
  EXPECT_EQ(sender->registrations, std::vector<std::string>{kelvane_build::app_id});
  const std::string app(kelvane_launcher_core::catalog::provider::current().launcher.name);
  EXPECT_EQ(app, "Orvik Launcher");
  std::vector<nt::Notification> expected = {{"Update available", "Tamsel 2.1 is ready", app},
                                            {"Updates available", "3 apps can be updated", app}};
  auto got = sender->shown;
  std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.title < b.title; });
  EXPECT_EQ(got, expected);
}

TEST(Notifications, TextsAreCopiedBeforeTheCallReturns) {
  auto sender = std::make_shared<FakeSender>();
  nt::Identity identity;
  {
    std::string title = "Short-lived title";
    std::string body(1000, 'b');
    nt::notify_in_background(sender, identity, title, body);
    title.assign(title.size(), 'x');
    body.clear();
  }
  ASSERT_TRUE(sender->wait_for_shown(1));
  std::lock_guard<std::mutex> lock(sender->m);
  EXPECT_EQ(sender->shown[0].title, "Short-lived title");
  EXPECT_EQ(sender->shown[0].body, std::string(1000, 'b'));
}

TEST(Notifications, FailedRegistrationWarnsOnceAndEveryNotificationIsStillShown) {
  auto sink = kelvane_test::capture_logger();
  auto sender = std::make_shared<FakeSender>();
  sender->register_error = "not allowed to post";
  nt::Identity identity;
  for (int i = 0; i < 5; ++i) nt::notify_in_background(sender, identity, "t" + std::to_string(i), "b");
  ASSERT_TRUE(sender->wait_for_shown(5));
  const auto records = records_after(sink, "notification identity", 1);
  const std::string warning =
      std::string("WARN  OrvikLauncher::notifications] notification identity ") + kelvane_build::app_id +
      ": not allowed to post";
  EXPECT_EQ(count_containing(records, warning), 1u);
  EXPECT_EQ(count_containing(records, "notification identity"), 1u);
  EXPECT_EQ(identity.claim(*sender, kelvane_build::app_id), std::optional<std::string>("not allowed to post"));
  std::lock_guard<std::mutex> lock(sender->m);
  EXPECT_EQ(sender->registrations.size(), 1u);
}

TEST(Notifications, FailedNotificationIsLoggedNotRetried) {
  auto sink = kelvane_test::capture_logger();
  FakeSender sender;
  sender.show_error = "daemon went away";
  nt::Identity identity;
  nt::deliver(sender, identity, "t", "b");
  const auto records = sink->take();
  EXPECT_EQ(count_containing(records, "WARN  OrvikLauncher::notifications] notification: daemon went away"), 1u);
  EXPECT_EQ(sender.shown.size(), 1u);
}

TEST(Notifications, ManyFirstUsesRegisterOnce) {
  FakeSender sender;
  sender.register_delay = 5ms;
  nt::Identity identity;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.push_back(kelvane_base::threads::spawn("notification", [&] { nt::deliver(sender, identity, "t", "b"); }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(sender.registrations.size(), 1u);
  EXPECT_EQ(sender.shown.size(), 8u);
}

// The real service without a session bus: the failure comes back as the
// bus library's own error text instead of a crash or a hang.
TEST(Notifications, SystemServiceWithoutABusFailsGracefully) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvane-shell-test-bus", 1);
  auto sender = nt::system_sender();
  (void)sender->register_app(kelvane_build::app_id);
  auto shown = sender->show({"Title", "Body", "Orvik Launcher"});
  ASSERT_FALSE(shown.ok());
  EXPECT_FALSE(shown.error().empty());
}

}  // namespace
