#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"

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

namespace {

namespace tr = kelvane_launcher_ui::i18n::translate;
using namespace app_test;
using AppToasts = AppFixture;

// Open answers the press at once; what the backend later says about the
// start comes as its own toast.
TEST_F(AppToasts, OpenSaysTheAppIsBeingOpenedAndSendsTheLaunch) {
  make();
  start();
  app::send_asked(*ui, {cmd::Launch{"ovnotes"}});
  EXPECT_EQ(backend->sent_of<cmd::Launch>(), std::vector<cmd::Launch>{{"ovnotes"}});
  EXPECT_EQ(toast_texts(), std::vector<std::string>{"Opening " + name_of("ovnotes") + "…"});
  EXPECT_FALSE(ui->toasts[0].error);
  EXPECT_DOUBLE_EQ(ui->toasts[0].expires_at, harness.ctx().input_time() + 4.5);

  speak("de");
  app::send_asked(*ui, {cmd::Launch{"ovnotes"}});
  EXPECT_EQ(ui->toasts.back().text, name_of("ovnotes") + " wird geöffnet…");
}

// A download that gave up after its reconnection attempts ends as its job
// reports it: the partial download (if bytes were kept), then the outcome.
// The error toast speaks of Resume only beside a row that has one, and
// reads in the window's language either way.
TEST_F(AppToasts, ADownloadThatGaveUpIsToldAsTheRowStands) {
  struct Case {
    std::optional<ev::Partial> partial;
    std::string english;
    std::string german;
  };
  const std::string name = name_of("ovnotes");
  const Case cases[] = {
      {ev::Partial{4'000, 90'000},
       "The download paused because the connection keeps dropping. Press Resume to continue where it stopped.",
       "Der Download wurde pausiert, weil die Verbindung immer wieder abbricht. Klicken Sie auf „Fortsetzen“, um "
       "dort weiterzumachen, wo er aufgehört hat."},
      {std::nullopt,
       "The download of " + name + " couldn't start because no connection to the server could be made. Try again later.",
       "Der Download von " + name + " konnte nicht starten, weil keine Verbindung zum Server hergestellt werden "
       "konnte. Versuchen Sie es später erneut."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    make();
    start();
    deliver({ev::JobProgress{"ovnotes", jp::Reconnecting{c.partial ? c.partial->bytes : 0, 90'000}},
             ev::PartialDownload{"ovnotes", c.partial}, ev::DownloadReady{"ovnotes", false},
             ev::InstalledState{"ovnotes", std::nullopt}, ev::Outcome{"ovnotes", kelvane_base::fail("{}", c.english)}});
    const auto* entry = ui->entry("ovnotes");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->job);
    EXPECT_EQ(entry->partial.has_value(), c.partial.has_value()) << "the row's Resume";
    EXPECT_EQ(toast_texts(), std::vector<std::string>{c.english});
    EXPECT_TRUE(ui->toasts.back().error);
    speak("de");
    EXPECT_EQ(tr::message(ui->language, ui->toasts.back().text), c.german);
  }
}

// A folder the opener could not show is told once, for the request that
// asked to open it; the Settings dialog's own reports stay quiet.
TEST_F(AppToasts, AFolderThatCouldNotBeOpenedIsToldOnce) {
  make();
  start();
  const auto open = core::protocol::CacheAction::Open;
  const auto report = core::protocol::CacheAction::Report;
  struct Step {
    std::optional<core::protocol::CacheAction> asked;
    std::optional<std::string> error;
    std::vector<std::string> toasts_after;
  };
  const std::string failed = "Couldn't open /cache/downloads: open failed (exit status: 1)";
  const Step steps[] = {
      {report, "Permission denied", {}},  // a report's error is the dialog's to show
      {open, std::nullopt, {}},           // opened
      {open, "open failed (exit status: 1)", {failed}},
      {std::nullopt, "open failed (exit status: 1)", {failed}},  // no request waits for it
  };
  for (const Step& s : steps) {
    if (s.asked) app::send_asked(*ui, {cmd::DownloadCache{*s.asked}});
    deliver({ev::CacheReport{"/cache/downloads", s.error, 0, false}});
    EXPECT_EQ(toast_texts(), s.toasts_after) << (s.error ? *s.error : "no error");
  }
  EXPECT_TRUE(ui->toasts.back().error);
  // Shown in the window's language through the catalog's message template.
  speak("de");
  EXPECT_EQ(tr::message(ui->language, ui->toasts.back().text),
            "/cache/downloads konnte nicht geöffnet werden: open failed (exit status: 1)");
}

}  // namespace
