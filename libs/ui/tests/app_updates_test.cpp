/*
 * Runs the launcher UI against a fake backend whose clock the tests move, and checks which
 * commands it sends on its own: when a check for updates falls due, and when a found update is
 * installed without a click. The fixture tests build the UI, draw frames, feed backend events
 * through deliver() and then count the sent commands by type. Versions already started are
 * remembered as (key, version) pairs in auto_queued, and the user's own check empties that set.
 * The last two tests build their own UI on the generic catalog instead.
 */
#include "app_support.hpp"
#include "mode_support.hpp"

namespace {

using namespace app_test;
namespace provider = core::catalog::provider;
using kelvane_launcher_ui::ov_settings::AutoCheck;
using kelvane_launcher_ui::settings::CheckEvery;

using AppUpdates = AppFixture;

// A fixed clock value, so that each last_check in the table can be written as an offset from it.
constexpr std::int64_t NOW = 1'700'000'000;

// Each case draws a single frame, and that frame alone decides whether a check is sent. A missing
// last check counts as due unless the setting is Off, and a check that is already running
// suppresses a due one.
TEST_F(AppUpdates, BrandedScheduleFollowsTheAutomaticChecksSetting) {
  REQUIRE_BRANDED();
  struct Case {
    const char* name;
    AutoCheck every;
    std::optional<std::int64_t> last_check;
    bool checking;
    std::size_t checks;
  };
  // The limit is inclusive: a week is 604'800 seconds, so a check 604'799 seconds ago is early and
  // one 604'800 seconds ago is due; for a day the pair is 86'399 and 86'400. In the INT64_MIN row
  // a plain NOW - last_check would overflow a signed 64-bit integer, yet the check must still come
  // out as due.
  const Case cases[] = {
      {"weekly, one second early", AutoCheck::Weekly, NOW - 604'799, false, 0},
      {"weekly, due", AutoCheck::Weekly, NOW - 604'800, false, 1},
      {"weekly, due while a check runs", AutoCheck::Weekly, NOW - 604'800, true, 0},
      {"daily, one second early", AutoCheck::Daily, NOW - 86'399, false, 0},
      {"daily, due", AutoCheck::Daily, NOW - 86'400, false, 1},
      {"daily, never checked", AutoCheck::Daily, std::nullopt, false, 1},
      {"off, never checked", AutoCheck::Off, std::nullopt, false, 0},
      {"daily, checked in the future", AutoCheck::Daily, NOW + 100'000, false, 0},
      {"daily, checked at the dawn of time", AutoCheck::Daily, INT64_MIN, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = english();
    s.orvik.automatic_checks = c.every;
    s.last_check = c.last_check;
    make(s);
    // The clock and the checking flag must be in place before the frame, because the schedule is
    // evaluated there.
    backend->set_now(NOW);
    ui->checking = c.checking;
    frame();
    const auto checks = backend->sent_of<cmd::CheckForUpdates>();
    EXPECT_EQ(checks.size(), c.checks);
    // A check from the schedule is sent with force false; check_now() sends true.
    for (const auto& check : checks) EXPECT_FALSE(check.force);
  }
}

// The fake backend does not answer here, so the check stays due. The wait between two requests is
// 60 seconds: nothing at 59, the second request at 59 + 1.
TEST_F(AppUpdates, ADueCheckThatTheBackendDoesNotStartIsAskedForAgainOnlyAfterAMinute) {
  REQUIRE_BRANDED();
  make();
  frame();
  frame();
  frame();
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 1u) << "not one per frame";
  backend->advance(59);
  frame();
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 1u);
  backend->advance(1);
  frame();
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 2u);
  // Once the check has started and finished, the finish time counts as the last check, so the next
  // frame has nothing due and the count stays at 2.
  deliver({ev::CheckStarted{}});
  frame();
  deliver({ev::CheckFinished{std::nullopt, backend->now(), core::protocol::Source::Feed}});
  frame();
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 2u) << "the finished check moved the schedule on";
}

TEST_F(AppUpdates, CheckNowForcesACheckThenARescanAndAllowsAutoUpdatesAgain) {
  make();
  start();
  // A pair put in by hand, so that the test can see check_now() empty the set.
  ui->auto_queued.insert({"ovstudio", "1.1.0"});
  backend->advance(1000);
  ui->check_now();
  const auto sent = backend->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<cmd::CheckForUpdates>(sent[0]), cmd::CheckForUpdates{true});
  EXPECT_TRUE(std::holds_alternative<cmd::RescanInstalled>(sent[1]));
  EXPECT_EQ(ui->last_refresh, backend->now());
  EXPECT_TRUE(ui->auto_queued.empty());
  // The focus rescan now waits 30 seconds again.
  backend->clear_sent();
  // Focus is lost in this frame and comes back 29 seconds later, one second short of the 30. The
  // 1000 seconds advanced earlier do not count, because check_now() set last_refresh to the
  // current time.
  frame(false);
  backend->advance(29);
  frame(true);
  EXPECT_TRUE(backend->sent_of<cmd::RescanInstalled>().empty());
}

TEST_F(AppUpdates, HiddenAppsAreNotCountedNorUpdatedAutomatically) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.auto_update = true;
  s.hidden = {"ovnotes"};
  make(s);
  start();
  auto events = update_for("ovstudio");
  // Both updates go into one batch, so the hidden app is passed over while the visible one beside
  // it is installed.
  for (auto& e : update_for("ovnotes")) events.push_back(std::move(e));
  deliver(std::move(events));
  EXPECT_EQ(ui->update_count(), 1u);
  const auto installs = backend->sent_of<cmd::InstallOrUpdate>();
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].id, "ovstudio");
  EXPECT_TRUE(ui->auto_queued.contains({"ovstudio", "1.1.0"}));
}

// The count goes 1 for version 1.1.0, still 1 after its failure, 2 for version 1.2.0, and 3 once
// the user has checked. A failure does not remove the pair; check_now() does.
TEST_F(AppUpdates, AnUpdateStartsOncePerVersionUntilTheUserChecks) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.auto_update = true;
  make(s);
  start();
  deliver(update_for("ovstudio"));
  ASSERT_EQ(backend->sent_of<cmd::InstallOrUpdate>().size(), 1u);

  // It failed; later counting events do not start it again.
  deliver({ev::Outcome{"ovstudio", kelvane_base::fail("network down")}});
  deliver(update_for("ovstudio"));
  EXPECT_EQ(backend->sent_of<cmd::InstallOrUpdate>().size(), 1u);

  // A newer version is a new pair.
  deliver(update_for("ovstudio", "1.0.0", "1.2.0"));
  EXPECT_EQ(backend->sent_of<cmd::InstallOrUpdate>().size(), 2u);

  // After the user's check it is tried again when an event counts.
  ui->check_now();
  deliver({ev::CheckFinished{std::nullopt, backend->now(), core::protocol::Source::Feed}});
  EXPECT_EQ(backend->sent_of<cmd::InstallOrUpdate>().size(), 3u);
}

TEST_F(AppUpdates, EntriesThatMustWaitAreNotUpdatedAutomatically) {
  REQUIRE_BRANDED();
  struct Case {
    const char* name;
    std::vector<core::protocol::Event> extra;
    std::size_t installs;
  };
  // The first row is the control that shows an install does start. The last two rows differ in the
  // flag of the FitReport: true blocks the install, false leaves only a warning and the update
  // goes ahead.
  const Case cases[] = {
      {"due", {}, 1},
      {"a job runs", {ev::JobProgress{"ovstudio", jp::Verifying{}}}, 0},
      {"a cancelled install kept its download", {ev::DownloadReady{"ovstudio", true}}, 0},
      {"the build is blocked", {ev::FitReport{"ovstudio", {{"Needs more memory", "يتطلب ذاكرة أكبر"}}, true}}, 0},
      {"the build only warns", {ev::FitReport{"ovstudio", {{"Slow here", "بطيء هنا"}}, false}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = english();
    s.auto_update = true;
    make(s);
    start();
    // The extra events stand before the update in the batch, so the reason to wait is already
    // known when the update arrives.
    auto events = c.extra;
    for (auto& e : update_for("ovstudio")) events.push_back(std::move(e));
    deliver(std::move(events));
    EXPECT_EQ(backend->sent_of<cmd::InstallOrUpdate>().size(), c.installs);
  }
}

TEST_F(AppUpdates, ABackendThatCannotInstallStartsNothing) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.auto_update = true;
  // Installing is switched off, while the third capability, self-update, stays on. The launcher's
  // own update must still not start by itself.
  make(s, {"", false, true});
  start();
  auto events = update_for("ovstudio");
  events.push_back(ev::LauncherUpdate{release_of("ovlauncher", "9.0.0")});
  deliver(std::move(events));
  // Called directly as well, so the test does not depend on the events alone to reach the
  // automatic updates.
  ui->trigger_auto_updates();
  EXPECT_TRUE(backend->sent_of<cmd::InstallOrUpdate>().empty());
  EXPECT_TRUE(backend->sent_of<cmd::UpdateLauncher>().empty());
  // A start that did not happen must leave no pair behind, or that version would be held back
  // later.
  EXPECT_TRUE(ui->auto_queued.empty());
}

TEST_F(AppUpdates, AutoUpdatesOffStartNothing) {
  REQUIRE_BRANDED();
  make();
  start();
  deliver(update_for("ovstudio"));
  ui->trigger_auto_updates();
  EXPECT_TRUE(backend->sent_of<cmd::InstallOrUpdate>().empty());
}

TEST_F(AppUpdates, TheLauncherUpdatesItselfOncePerOfferedVersion) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.auto_update = true;
  make(s);
  start();
  deliver({ev::LauncherUpdate{release_of("ovlauncher", "2.0.0")}});
  deliver({ev::LauncherUpdate{release_of("ovlauncher", "2.0.0")}});
  ui->trigger_auto_updates();
  EXPECT_EQ(backend->sent_of<cmd::UpdateLauncher>().size(), 1u);
  // The launcher shares auto_queued with the apps, under its own key from the catalog.
  const std::string launcher(provider::current().launcher.key);
  EXPECT_TRUE(ui->auto_queued.contains({launcher, "2.0.0"}));
  // While its job runs nothing more is started; a newer version is.
  deliver({ev::JobProgress{launcher, jp::Downloading{}}, ev::LauncherUpdate{release_of("ovlauncher", "2.1.0")}});
  EXPECT_EQ(backend->sent_of<cmd::UpdateLauncher>().size(), 1u);
  // The outcome comes first and ends the job; 2.2.0 is then a version not yet started, so the
  // count goes from 1 to 2.
  deliver({ev::Outcome{launcher, kelvane_base::fail("cancelled")}, ev::LauncherUpdate{release_of("ovlauncher", "2.2.0")}});
  EXPECT_EQ(backend->sent_of<cmd::UpdateLauncher>().size(), 2u);
}

// Day and Hour both ask again at 300 seconds, so the chosen interval does not lengthen the wait
// within a session. Never still gets the check of the first frame and then none, even after
// 1'000'000 seconds.
TEST(AppUpdatesGeneric, AutomaticChecksFallDueAfterFiveMinutesAndNeverMeansOnRequest) {
  mode_support::use_generic_catalog();
  struct Case {
    CheckEvery every;
    std::int64_t since_last;
    std::size_t after_first_frame;  // the first frame always asks once
  };
  const Case cases[] = {
      {CheckEvery::Day, 299, 0}, {CheckEvery::Day, 300, 1}, {CheckEvery::Hour, 300, 1},
      {CheckEvery::FourHours, 299, 0}, {CheckEvery::Never, 1'000'000, 0},
  };
  for (const auto& c : cases) {
    tk::Harness h;
    auto fake = std::make_unique<core::fake::FakeBackend>();
    // The UI takes ownership of the backend below, so this plain pointer is kept for the checks
    // and is valid only while ui lives.
    auto* backend = fake.get();
    Settings s = AppFixture::english();
    s.check_every = c.every;
    s.last_check = backend->now();
    app::LauncherUi ui(h.ctx(), std::move(fake), s);
    app::StubHost host;
    h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
    const auto first = backend->sent();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<cmd::SetOptions>(first[0]));
    EXPECT_EQ(std::get<cmd::CheckForUpdates>(first[1]), cmd::CheckForUpdates{false});
    // Drops the first frame's commands, so the final count holds only what the elapsed time
    // brought about.
    backend->clear_sent();
    backend->advance(c.since_last);
    h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
    EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), c.after_first_frame)
        << static_cast<int>(c.every) << " after " << c.since_last;
  }
}

// A failed answer says nothing about the release, so both the found release and its from_source
// flag stay, although the event carries false. NotPublished is a real answer and replaces the
// release.
TEST(AppUpdatesGeneric, AFailedLaterAnswerKeepsAFoundRelease) {
  mode_support::use_generic_catalog();
  tk::Harness h;
  app::LauncherUi ui(h.ctx(), std::make_unique<core::fake::FakeBackend>(), AppFixture::english());
  const auto found = release_of("ovstudio", "1.1.0");
  ui.apply_event(h.ctx(), ev::ProductLatest{lr::Found{found}, "ovstudio", true});
  EXPECT_TRUE(ui.apply_event(h.ctx(), ev::ProductLatest{lr::Failed{"rate limited"}, "ovstudio", false}));
  EXPECT_EQ(ui.entry("ovstudio")->latest, core::protocol::LatestRelease(lr::Found{found}));
  EXPECT_EQ(ui.entry("ovstudio")->from_source, true);
  ui.apply_event(h.ctx(), ev::ProductLatest{lr::NotPublished{}, "ovstudio", false});
  EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(*ui.entry("ovstudio")->latest));
}

}  // namespace
