#include "app_support.hpp"

namespace {

using namespace app_test;
using AppToasts = AppFixture;

TEST_F(AppToasts, KeepsTheNewestFour) {
  make();
  frame();
  for (int i = 1; i <= 5; ++i) ui->toast(harness.ctx(), "toast " + std::to_string(i), i == 1);
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"toast 2", "toast 3", "toast 4", "toast 5"}));
}

TEST_F(AppToasts, ErrorsLastEightSecondsOthersFourAndAHalf) {
  make();
  harness.advance(10.0 - 1.0 - 1.0 / 60.0);  // the next frame's input time is 10.0
  frame();
  ASSERT_DOUBLE_EQ(harness.ctx().input_time(), 10.0);
  ui->toast(harness.ctx(), "failed", true);
  ui->toast(harness.ctx(), std::string_view("done"), false);
  EXPECT_EQ(ui->toasts[0], (app::Toast{"failed", 18.0, true}));
  EXPECT_EQ(ui->toasts[1], (app::Toast{"done", 14.5, false}));
}

TEST_F(AppToasts, OneNotificationForABatchOfNewUpdates) {
  make();
  start();
  auto events = update_for("ovstudio");
  for (auto& e : update_for("ovnotes", "2.0.0", "2.1.0")) events.push_back(std::move(e));
  deliver(std::move(events));
  ASSERT_EQ(host.notifications.size(), 1u);
  EXPECT_EQ(host.notifications[0].title, "2 updates are available");
  EXPECT_EQ(host.notifications[0].body, name_of("ovstudio") + " 1.1.0, " + name_of("ovnotes") + " 2.1.0");
  EXPECT_EQ(ui->settings.notified,
            (std::map<std::string, std::string>{{"ovnotes", "2.1.0"}, {"ovstudio", "1.1.0"}}));

  // Found again by a later check: nothing new to announce.
  deliver(update_for("ovstudio"));
  EXPECT_EQ(host.notifications.size(), 1u);

  // A newer version of one app is announced on its own.
  deliver(update_for("ovstudio", "1.0.0", "1.2.0"));
  ASSERT_EQ(host.notifications.size(), 2u);
  EXPECT_EQ(host.notifications[1].title, name_of("ovstudio") + " 1.2.0 is available");
  EXPECT_EQ(host.notifications[1].body, "Open Orvik Launcher to update.");
  EXPECT_EQ(ui->settings.notified.at("ovstudio"), "1.2.0");
}

TEST_F(AppToasts, UpdatesFoundWhileNotificationsAreOffAreNotAnnouncedLater) {
  Settings s = english();
  s.notify = false;
  make(s);
  start();
  deliver(update_for("ovstudio"));
  EXPECT_TRUE(host.notifications.empty());
  EXPECT_EQ(ui->settings.notified.at("ovstudio"), "1.1.0");
  ui->settings.notify = true;
  deliver(update_for("ovstudio"));
  EXPECT_TRUE(host.notifications.empty());
}

TEST_F(AppToasts, AHiddenAppIsAnnouncedOnlyOnceUnhidden) {
  Settings s = english();
  s.hidden = {"ovstudio"};
  make(s);
  start();
  deliver(update_for("ovstudio"));
  EXPECT_TRUE(host.notifications.empty());
  EXPECT_FALSE(ui->settings.notified.contains("ovstudio"));
  ui->settings.hidden.clear();
  deliver({ev::CheckFinished{std::nullopt, backend->now(), core::protocol::Source::Feed}});
  ASSERT_EQ(host.notifications.size(), 1u);
  EXPECT_EQ(host.notifications[0].title, name_of("ovstudio") + " 1.1.0 is available");
}

TEST_F(AppToasts, FramesWithoutACountingEventRunNoNotificationPass) {
  make();
  start();
  // The update is known, but only events that do not count arrive.
  for (auto& e : update_for("ovstudio")) ui->apply_event(harness.ctx(), std::move(e));
  deliver({ev::JobProgress{"ovnotes", jp::Downloading{}}, ev::CheckStarted{}, ev::DownloadReady{"ovnotes", false},
           ev::Notices{}, ev::CacheReport{}});
  EXPECT_TRUE(host.notifications.empty());
  deliver({ev::InstalledState{"ovnotes", std::nullopt}});
  EXPECT_EQ(host.notifications.size(), 1u);
}

}  // namespace
