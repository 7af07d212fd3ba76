/*
 * Checks the application state in both directions: what a frame sends to the backend because of
 * settings, focus or elapsed time, and how backend events change entries, toasts, dialogs and
 * settings. A test builds the state with make(), runs frames or delivers events, then reads the
 * recorded commands or the state itself. Time comes from the backend and moves through advance(),
 * so intervals can be tested to the second. The return value of apply_event is tested apart from
 * the state, since the two do not always agree. The last tests cover the splitting of wheel input
 * into small steps.
 */
#include "app_support.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"
#include "mode_support.hpp"

#include <cstdio>
#include <filesystem>

namespace {

using namespace app_test;
namespace provider = core::catalog::provider;
namespace repos = kelvane_launcher_ui::ov_shell::repositories;
using core::protocol::Command;

namespace model = kelvane_launcher_ui::model;
using AppLogic = AppFixture;

// Reduces commands to their names, so that a test can compare kinds and order without building the
// payloads, and a failure prints something readable.
std::vector<std::string_view> names(const std::vector<Command>& commands) {
  std::vector<std::string_view> out;
  for (const auto& c : commands) out.push_back(core::protocol::name(c));
  return out;
}

TEST_F(AppLogic, BrandedFirstFrameConfiguresAndChecksWithoutRescan) {
  REQUIRE_BRANDED();
  make();
  frame();
  const auto sent = backend->sent();
  // Exactly three commands leave no room for a RescanInstalled. The indices below fix the order
  // too: repositories, then options, then the check, so the check is requested after the backend
  // has been given both.
  ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(names(sent));
  const auto& configure = std::get<cmd::ConfigureRepositories>(sent[0]);
  EXPECT_EQ(configure.repositories, ui->settings.orvik.repositories);
  EXPECT_EQ(std::get<cmd::SetOptions>(sent[1]).options,
            (core::protocol::BackendOptions{ui->settings.preferred_kinds, false, false}));
  EXPECT_EQ(std::get<cmd::CheckForUpdates>(sent[2]), cmd::CheckForUpdates{false});
  // The first frame sets the refresh time although it sends no rescan, so the focus and periodic
  // intervals are measured from here.
  EXPECT_EQ(ui->last_refresh, backend->now());
  EXPECT_TRUE(ui->started);
}

TEST_F(AppLogic, UnchangedSettingsSendNothingTwiceAndAChangeSendsOnce) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.last_check = 1'700'000'000;  // checked just now: the schedule stays quiet
  make(s);
  frame();
  backend->clear_sent();
  frame();
  frame();
  EXPECT_TRUE(backend->sent().empty()) << ::testing::PrintToString(names(backend->sent()));

  // The second frame after the change is what proves the single send: the state has to remember
  // the options it sent last and compare against them.
  ui->settings.prereleases = true;
  frame();
  frame();
  EXPECT_EQ(backend->sent_of<cmd::SetOptions>().size(), 1u);
  EXPECT_TRUE(backend->sent_of<cmd::SetOptions>()[0].options.prereleases);

  ui->settings.orvik.keep_installers = true;
  frame();
  ASSERT_EQ(backend->sent_of<cmd::SetOptions>().size(), 2u);
  EXPECT_TRUE(backend->sent_of<cmd::SetOptions>()[1].options.keep_installers);

  // A status the backend reported is not a change of configuration...
  backend->clear_sent();
  // Neither edit may alter the configuration that is compared with the last one sent. The count is
  // a reported status, and the pushed copy repeats an id that is already in the list.
  ui->settings.orvik.repositories[0].product_count = 7;
  ui->settings.orvik.repositories.push_back(ui->settings.orvik.repositories[0]);  // normalised away
  frame();
  EXPECT_TRUE(backend->sent_of<cmd::ConfigureRepositories>().empty());
  // ...a repository added or switched off is, once each.
  core::repository::RepositoryConfig acme;
  acme.id = "acme";
  acme.name = {"Acme", "أكمي"};
  acme.url = "https://acme.example/repository.json";
  acme.public_key = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  ui->settings.orvik.repositories.push_back(acme);
  frame();
  frame();
  ASSERT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 1u);
  EXPECT_EQ(backend->sent_of<cmd::ConfigureRepositories>()[0].repositories.back().id, "acme");
  // The repository stays in the list with its flag off, so the backend is told about it as
  // disabled rather than having it vanish from the configuration.
  ui->settings.orvik.repositories.back().enabled = false;
  frame();
  ASSERT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 2u);
  EXPECT_FALSE(backend->sent_of<cmd::ConfigureRepositories>()[1].repositories.back().enabled);
}

// What the user changes in the repository list is checked at once (after a
// check that runs already), so the list shows what the new configuration
// offers; the first list of a process, and a frame without a change, start
// no check.
TEST_F(AppLogic, AChangedRepositoryListIsCheckedOnceNoCheckRuns) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.last_check = 1'700'000'000;  // checked just now: the schedule stays quiet
  make(s);
  frame();
  EXPECT_TRUE(backend->sent_of<cmd::CheckForUpdates>().empty()) << "the first list is not a change";

  deliver({ev::CheckStarted{}});
  backend->clear_sent();
  core::repository::RepositoryConfig acme;
  acme.id = "acme";
  acme.url = "https://acme.example/repository.json";
  acme.public_key = "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=";
  ui->settings.orvik.repositories.push_back(acme);
  frame();
  EXPECT_EQ(names(backend->sent()), std::vector<std::string_view>{"ConfigureRepositories"})
      << "a check runs: the new list waits for its end";
  // The end of the running check releases the one that was held back. The empty delivery after it
  // gives a repeat the chance to show up, and the count of one rules it out.
  deliver({ev::CheckFinished{std::nullopt, 1'700'000'001, core::protocol::Source::Feed}});
  deliver({});
  ASSERT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 1u);
  // The flag is true for a check caused by a changed list, while the check of a first frame
  // carries false.
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>()[0], cmd::CheckForUpdates{true});

  backend->clear_sent();
  ui->settings.orvik.repositories.back().enabled = false;
  frame();
  frame();
  // With no check running, the list and its check go out together, list first. The second frame
  // adds nothing.
  EXPECT_EQ(names(backend->sent()), (std::vector<std::string_view>{"ConfigureRepositories", "CheckForUpdates"}));
}

// The shell puts the stored settings in after construction; a record that
// never began the marking (an older version saved it) begins it in the next
// frame, or no app would ever count as seen.
TEST_F(AppLogic, StoredSettingsWithoutMarkingBeginItInTheNextFrame) {
  REQUIRE_BRANDED();
  make();
  Settings stored = english();
  stored.orvik.seen_initialized = false;
  ui->settings = stored;
  frame();
  EXPECT_TRUE(ui->settings.orvik.seen_initialized);
  // The marking covers the whole current catalog, so none of the apps present at this moment is
  // later announced as new.
  for (const auto& row : provider::current().products)
    EXPECT_TRUE(ui->settings.orvik.seen_apps.contains(kelvane_launcher_ui::ov_shell::navigation::seen_key(row.key)))
        << row.key;
  const auto seen = ui->settings.orvik.seen_apps;
  frame();
  EXPECT_EQ(ui->settings.orvik.seen_apps, seen) << "begun once";
}

TEST_F(AppLogic, RescansOnRegainedFocusAndPeriodically) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.orvik.automatic_checks = kelvane_launcher_ui::ov_settings::AutoCheck::Off;
  make(s);
  start();
  // The count is cumulative, as nothing clears the sent commands in this test. The expected values
  // therefore rise from 0 to 3.
  const auto rescans = [&] { return backend->sent_of<cmd::RescanInstalled>().size(); };

  frame(false);
  backend->advance(29);
  frame(true);
  EXPECT_EQ(rescans(), 0u) << "regained 29 seconds after the last rescan";

  frame(false);
  // 29 + 2 = 31 seconds since the last refresh. The focus regained at 29 seconds must not have
  // restarted the interval, or just 2 seconds would have passed here and no rescan would follow.
  backend->advance(2);  // 31 seconds now
  frame(true);
  EXPECT_EQ(rescans(), 1u);
  EXPECT_EQ(ui->last_refresh, backend->now());

  // Focus kept: one rescan every 300 seconds.
  backend->advance(299);
  // 299 seconds after the rescan is one too few. The next second makes it 300, and the rescan
  // comes without any change of focus.
  frame(true);
  EXPECT_EQ(rescans(), 1u);
  backend->advance(1);
  frame(true);
  EXPECT_EQ(rescans(), 2u);
  // An unknown focus counts as focused: no regained focus after a lost one.
  frame(false);
  // 40 seconds is enough for a rescan on regained focus but far below the periodic 300, so the
  // third rescan can come only from the unknown focus being taken as focus after the lost one.
  backend->advance(40);
  frame(std::nullopt);
  EXPECT_EQ(rescans(), 3u);
}

TEST_F(AppLogic, EveryFrameResolvesTheChosenLanguage) {
  Settings s = english();
  s.language = "de";
  make(s);
  frame();
  EXPECT_EQ(ui->language.code(), "de");
  ui->settings.language = "fr";
  frame();
  EXPECT_EQ(ui->language.code(), "fr");
  ui->settings.language = "auto";
  frame();
  EXPECT_EQ(ui->language, kelvane_launcher_ui::i18n::detect::system());
}

TEST_F(AppLogic, AsksForARepaintWithinAMinute) {
  make();
  // Rescans and scheduled checks are decided inside a frame, so a window without input needs a
  // requested repaint for them to happen. The limit of 60 seconds bounds how late they can be.
  tk::FrameOutput out = harness.frame([&](tk::Ui&) { ui->logic(harness.ctx(), host); });
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, 60.0);
}

TEST_F(AppLogic, EventsApplyInOrderToTheirEntries) {
  REQUIRE_BRANDED();
  make();
  start();
  // One batch mixes two apps and several kinds of event. Each event must reach the entry with its
  // own id and leave the fields set by the earlier ones alone.
  deliver({ev::InstalledState{"ovstudio", installed_at("1.0.0")},
           ev::JobProgress{"ovstudio", jp::Downloading{1, 2}},
           ev::PartialDownload{"ovstudio", ev::Partial{10, 20}},
           ev::DownloadReady{"ovnotes", true},
           ev::ProductLatest{lr::NotPublished{}, "ovnotes", true}});
  const auto* studio = ui->entry("ovstudio");
  ASSERT_TRUE(studio && studio->installed);
  EXPECT_TRUE(studio->scanned);
  EXPECT_EQ(studio->job, core::protocol::JobPhase(jp::Downloading{1, 2}));
  EXPECT_EQ(studio->partial, (kelvane_launcher_ui::model::PartialBytes{10, 20}));
  const auto* notes = ui->entry("ovnotes");
  EXPECT_TRUE(notes->download_ready);
  EXPECT_EQ(notes->from_source, true);
  EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(*notes->latest));

  // Progress then the outcome in one batch: the outcome wins.
  deliver({ev::JobProgress{"ovstudio", jp::Installing{}},
           ev::Outcome{"ovstudio", std::string("Orvik Studio updated to 1.1.0")},
           ev::PartialDownload{"ovstudio", std::nullopt},
           ev::InstalledState{"ovstudio", std::nullopt}});
  // The pointer taken before this batch is still used, which works because these events change the
  // entry in place. After a repository report the entry has to be looked up again.
  EXPECT_FALSE(studio->job);
  EXPECT_FALSE(studio->partial);
  EXPECT_FALSE(studio->installed);
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Orvik Studio updated to 1.1.0"}));
  EXPECT_FALSE(ui->toasts.back().error);
}

TEST_F(AppLogic, CheckStartAndFinishKeepTheScheduleState) {
  make();
  start();
  deliver({ev::CheckStarted{}});
  EXPECT_TRUE(ui->checking);
  // The first number is the end of the rate limit and goes to rate_limited_until. The second is
  // the time of the check and goes to last_check. A later finish without the first value clears
  // the limit.
  deliver({ev::CheckFinished{1'700'000'500, 1'700'000'100, core::protocol::Source::RateLimited}});
  EXPECT_FALSE(ui->checking);
  EXPECT_EQ(ui->settings.last_check, 1'700'000'100);
  EXPECT_EQ(ui->rate_limited_until, 1'700'000'500);
  deliver({ev::CheckFinished{std::nullopt, 1'700'000'200, core::protocol::Source::Feed}});
  EXPECT_FALSE(ui->rate_limited_until);
}

TEST_F(AppLogic, QuitIsPassedToTheHostOnce) {
  make();
  start();
  deliver({ev::Quit{}});
  EXPECT_EQ(host.quit_calls, 1);
  // The request is cleared as it is handed to the host. If it stayed set, the next frame would
  // call quit a second time.
  EXPECT_FALSE(ui->quit_requested);
  frame();
  EXPECT_EQ(host.quit_calls, 1);
}

TEST_F(AppLogic, NoticesReplaceBothLists) {
  make();
  start();
  core::feed::Notice a{"a", "A", "", std::nullopt, std::nullopt};
  core::feed::Notice b{"b", "B", "", std::nullopt, std::nullopt};
  deliver({ev::Notices{{a}, {b}}});
  EXPECT_EQ(ui->announcements, std::vector{a});
  EXPECT_EQ(ui->alerts, std::vector{b});
  // The event carries complete lists, announcements first and alerts second. An empty list clears
  // what was there, and the same notice can move from one list to the other.
  deliver({ev::Notices{{}, {a}}});
  EXPECT_TRUE(ui->announcements.empty());
  EXPECT_EQ(ui->alerts, std::vector{a});
}

TEST_F(AppLogic, EventsForUnknownAppsChangeNoEntryButStillCount) {
  make();
  start();
  const auto before = ui->entries.size();
  // These events return true although no entry has the id "nope". The job progress below is
  // different and returns false, so the result alone does not tell whether an entry was found.
  for (core::protocol::Event e : std::vector<core::protocol::Event>{
           ev::InstalledState{"nope", installed_at("1.0.0")},
           ev::ProductLatest{lr::NotPublished{}, "nope", false},
           ev::Outcome{"nope", std::string("done")},
           ev::PictureFetched{"nope", "one", kelvane_base::fail("offline")}}) {
    EXPECT_TRUE(ui->apply_event(harness.ctx(), std::move(e)));
  }
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::JobProgress{"nope", jp::Verifying{}}));
  EXPECT_EQ(ui->entries.size(), before);
}

// One row holds the state before the outcome (app or launcher, job phase, kept download), the
// outcome itself and the toast it must produce. The phase belongs to the input because the same
// text "cancelled" reads differently depending on what was running.
struct OutcomeCase {
  const char* name;
  bool launcher;
  std::optional<core::protocol::JobPhase> phase;
  bool download_ready;
  kelvane_base::Result<std::string> result;
  std::optional<std::string> toast;  // nothing: no toast
  bool error;
};

TEST_F(AppLogic, OutcomesBecomeTheRightToasts) {
  REQUIRE_BRANDED();
  const std::string launcher(provider::current().launcher.key);
  // The exact text "cancelled" is translated by phase: Removing and Waiting give "Uninstall
  // cancelled", Downloading or no phase gives "Download cancelled". For the launcher it becomes
  // "Update cancelled" even in the Removing phase. "paused" shows nothing, and "install cancelled"
  // mentions the kept download when there is one. Unrecognised text appears unchanged as an error,
  // and the match is case-sensitive, so "Cancelled" is such an error.
  const OutcomeCase cases[] = {
      {"success", false, jp::Installing{}, false, std::string("Orvik Studio installed: 1.0.0"),
       "Orvik Studio installed: 1.0.0", false},
      {"paused", false, jp::Downloading{}, false, kelvane_base::fail("paused"), std::nullopt, false},
      {"cancelled while removing", false, jp::Removing{}, false, kelvane_base::fail("cancelled"),
       "Uninstall cancelled", false},
      {"cancelled while waiting", false, jp::Waiting{}, false, kelvane_base::fail("cancelled"),
       "Uninstall cancelled", false},
      {"cancelled while downloading", false, jp::Downloading{}, false, kelvane_base::fail("cancelled"),
       "Download cancelled", false},
      {"cancelled without a phase", false, std::nullopt, false, kelvane_base::fail("cancelled"),
       "Download cancelled", false},
      {"launcher cancelled", true, jp::Removing{}, false, kelvane_base::fail("cancelled"), "Update cancelled",
       false},
      {"install cancelled, download kept", false, jp::Installing{}, true, kelvane_base::fail("install cancelled"),
       "Install cancelled. The download is kept for the next try.", false},
      {"install cancelled", false, jp::Installing{}, false, kelvane_base::fail("install cancelled"),
       "Install cancelled", false},
      {"rollback cancelled", false, jp::Installing{}, false, kelvane_base::fail("Rollback cancelled"),
       "Rollback cancelled", false},
      {"other error", false, jp::Verifying{}, false, kelvane_base::fail("size mismatch"), "size mismatch", true},
      {"error text differing in case", false, jp::Verifying{}, false, kelvane_base::fail("Cancelled"),
       "Cancelled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh state for each row, so the toast list holds nothing from an earlier row and its size
    // can be compared with 1.
    make();
    start();
    const std::string id = c.launcher ? launcher : "ovstudio";
    std::vector<core::protocol::Event> events;
    // Phase and kept download have to be in place before the outcome arrives, because the outcome
    // reads them to choose its text and then ends the job.
    if (c.phase) events.push_back(ev::JobProgress{id, *c.phase});
    events.push_back(ev::DownloadReady{id, c.download_ready});
    for (auto& e : events) ui->apply_event(harness.ctx(), std::move(e));
    if (c.launcher) {
      EXPECT_EQ(ui->launcher_job, c.phase);
    }
    EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::Outcome{id, c.result}));
    // Whatever the result, no job may remain, neither the launcher's nor the app's. A leftover one
    // would show work that has already ended.
    EXPECT_FALSE(ui->launcher_job);
    EXPECT_FALSE(ui->entry("ovstudio")->job);
    if (!c.toast) {
      EXPECT_TRUE(ui->toasts.empty());
      continue;
    }
    ASSERT_EQ(ui->toasts.size(), 1u);
    EXPECT_EQ(ui->toasts[0].text, *c.toast);
    EXPECT_EQ(ui->toasts[0].error, c.error);
  }
}

// A check that could not reach the channel learnt nothing newer: the entry
// keeps what the last answer said, a release or that none is published, and
// says why the check failed, until an answer arrives again. With no answer
// ever, the failure is all there is, and a later failure replaces it. The
// same in both modes.
TEST_F(AppLogic, AFailedLatestKeepsTheLastAnswerAndSaysWhy) {
  for (const bool generic : {false, true}) {
    SCOPED_TRACE(generic ? "generic catalog" : "branded catalog");
    // The switch to the generic catalog is not undone inside the loop, so the branded pass has to
    // come first. Where the current catalog is not branded, that pass is skipped and the generic
    // one still runs.
    if (generic)
      mode_support::use_generic_catalog();
    else if (!core::catalog::provider::current().branded)
      continue;
    make();
    start();
    const auto found = release_of("ovstudio", "1.1.0");
    const std::string offline = "couldn't reach 127.0.0.1:47613 (Connection refused)";
    const std::string refused = "couldn't reach 127.0.0.1:47613 (Connection reset)";
    // Both apps are first reported as not installed, so the statuses checked further down follow
    // from the lookup and not from an installed version.
    deliver({ev::InstalledState{"ovstudio", std::nullopt}, ev::InstalledState{"ovnotes", std::nullopt},
             ev::ProductLatest{lr::Found{found}, "ovstudio", false}});
    // The failure must not overwrite latest. It goes to lookup_failure beside the kept release,
    // and lookup_error() gives its text.
    deliver({ev::ProductLatest{lr::Failed{offline}, "ovstudio", false}});
    const auto* e = ui->entry("ovstudio");
    EXPECT_EQ(e->latest, core::protocol::LatestRelease(lr::Found{found}));
    EXPECT_EQ(e->lookup_failure, offline);
    ASSERT_NE(e->lookup_error(), nullptr);
    EXPECT_EQ(*e->lookup_error(), offline);

    deliver({ev::ProductLatest{lr::Found{found}, "ovstudio", false}});
    EXPECT_EQ(ui->entry("ovstudio")->lookup_failure, std::nullopt);
    EXPECT_EQ(ui->entry("ovstudio")->lookup_error(), nullptr);

    // "Nothing published" is an answer too, and stays.
    deliver({ev::ProductLatest{lr::NotPublished{}, "ovstudio", false}});
    deliver({ev::ProductLatest{lr::Failed{offline}, "ovstudio", true}});
    e = ui->entry("ovstudio");
    EXPECT_EQ(e->latest, core::protocol::LatestRelease(lr::NotPublished{}));
    // The failed event carries true, the kept answer came with false. Taking over the newer flag
    // would attribute the old answer to the wrong origin.
    EXPECT_EQ(e->from_source, false) << "where the kept answer came from";
    EXPECT_EQ(e->lookup_failure, offline);
    EXPECT_EQ(ui->status_of(*e), model::Status::ComingSoon);

    // Never answered: the failure is the entry's state, the newest one.
    deliver({ev::ProductLatest{lr::Failed{offline}, "ovnotes", true}});
    deliver({ev::ProductLatest{lr::Failed{refused}, "ovnotes", true}});
    e = ui->entry("ovnotes");
    EXPECT_EQ(e->latest, core::protocol::LatestRelease(lr::Failed{refused}));
    // With no earlier answer to protect, the failure is stored in latest itself and lookup_failure
    // stays empty. Code that wants the reason should call lookup_error(), which finds it in either
    // place.
    EXPECT_EQ(e->lookup_failure, std::nullopt);
    ASSERT_NE(e->lookup_error(), nullptr);
    EXPECT_EQ(*e->lookup_error(), refused);
    EXPECT_EQ(ui->status_of(*e), model::Status::Unchecked);
  }
}

TEST_F(AppLogic, LauncherOfferOpensItsDialogOncePerVersion) {
  REQUIRE_BRANDED();
  make(english(), {"Show in Finder", true, false});
  start();
  const auto offer = release_of("ovlauncher", "2.0.0");
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{offer}));
  ASSERT_TRUE(ui->dialog);
  EXPECT_EQ(*ui->dialog, app::Dialog(app::dialog::LauncherUpdate{offer}));
  ui->dialog.reset();
  // The same version arrives again after its dialog was closed, so it counts as no change and the
  // dialog stays shut.
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{offer}));
  EXPECT_FALSE(ui->dialog);
  // A new version is offered again, but not over another open dialog.
  ui->dialog = app::dialog::Settings{};
  const auto newer = release_of("ovlauncher", "2.1.0");
  // The new version is stored and reported as a change even though the open settings dialog keeps
  // its place. Storing the offer and showing it are separate steps.
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{newer}));
  EXPECT_EQ(*ui->dialog, app::Dialog(app::dialog::Settings{}));
  EXPECT_EQ(ui->launcher_update, newer);

  // Withdrawn with a reason: the dialog closes and the reason is shown.
  ui->dialog = app::dialog::LauncherUpdate{newer};
  // The withdrawal clears the stored offer and closes the dialog that shows it, so nobody can
  // accept an update that is no longer offered.
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::NoLauncherUpdate{"signature not valid"}));
  EXPECT_FALSE(ui->dialog);
  EXPECT_FALSE(ui->launcher_update);
  ASSERT_EQ(toast_texts(), std::vector<std::string>{"signature not valid"});
  EXPECT_TRUE(ui->toasts[0].error);
  // Nothing offered: nothing to withdraw, nothing shown.
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::NoLauncherUpdate{"again"}));
  EXPECT_EQ(ui->toasts.size(), 1u);
}

TEST_F(AppLogic, LauncherOfferWithoutVersionsCountsAsUnchanged) {
  make(english(), {"", true, false});
  auto a = release_of("ovlauncher", "2.0.0");
  // Offers are compared by version. Two offers without one are equal, so b returns false despite
  // its different tag, yet it still replaces a as the stored offer. A version appearing where
  // there was none is a change again.
  a.version.reset();
  auto b = a;
  b.tag = "other";
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{a}));
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{b}));
  EXPECT_EQ(ui->launcher_update, b);
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{release_of("ovlauncher", "2.0.0")}));
}

TEST_F(AppLogic, LauncherProgressClosesTheOfferDialogAndBlocksANewOne) {
  REQUIRE_BRANDED();
  make(english(), {"", true, false});
  const std::string launcher(provider::current().launcher.key);
  ui->dialog = app::dialog::LauncherUpdate{release_of("ovlauncher", "2.0.0")};
  // The progress event is addressed by the launcher's own key, which makes it a launcher job
  // instead of an entry's job. From then on the offer below is still accepted as new, but no
  // dialog opens for it.
  ui->apply_event(harness.ctx(), ev::JobProgress{launcher, jp::Downloading{}});
  EXPECT_FALSE(ui->dialog);
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::LauncherUpdate{release_of("ovlauncher", "2.0.0")}));
  EXPECT_FALSE(ui->dialog) << "a launcher job runs";
}

TEST_F(AppLogic, AutomaticLauncherUpdateStartsWithoutADialog) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.auto_update = true;
  make(s, FULL);
  start();
  deliver({ev::LauncherUpdate{release_of("ovlauncher", "2.0.0")}});
  // The automatic path replaces the question: no dialog opens, and the update command goes out
  // exactly once.
  EXPECT_FALSE(ui->dialog);
  EXPECT_EQ(backend->sent_of<cmd::UpdateLauncher>().size(), 1u);
}

TEST_F(AppLogic, RepositoryCandidateFillsTheAddDialogState) {
  make();
  auto& ctx = harness.ctx();
  auto& state = ui->add_repository;
  // An earlier error and a running verification are set up so that the candidate has something to
  // clear. The open flag and the typed address must survive the answer.
  state.open = true;
  state.verifying = true;
  state.error = "earlier";
  state.url = "https://repo.example";
  core::repository::RepositoryConfig found;
  found.id = "acme";
  found.url = "https://repo.example";
  EXPECT_TRUE(ui->apply_event(ctx, ev::RepositoryCandidate{found}));
  const auto* after = &ui->add_repository;
  EXPECT_EQ(after->candidate, found);
  EXPECT_FALSE(after->error || after->verifying);
  EXPECT_TRUE(after->open);
  EXPECT_EQ(after->url, "https://repo.example");

  EXPECT_TRUE(ui->apply_event(ctx, ev::RepositoryCandidate{kelvane_base::fail("Signature not valid")}));
  // A failed answer removes the earlier candidate, so an old success never stands beside a new
  // error in the dialog.
  EXPECT_FALSE(after->candidate);
  EXPECT_EQ(after->error, "Signature not valid");

  // An answer to a closed dialog is kept, and does not open it.
  ui->add_repository = {};
  ui->apply_event(ctx, ev::RepositoryCandidate{kelvane_base::fail("offline")});
  const auto* made = &ui->add_repository;
  EXPECT_FALSE(made->open);
  EXPECT_EQ(made->error, "offline");
}

TEST_F(AppLogic, CacheReportIsStoredWithItsArrivalTime) {
  make();
  start();
  deliver({ev::CacheReport{"/cache/downloads", "couldn't clear", 4096, true, 1024}});
  const auto& state = ui->download_cache;
  ASSERT_TRUE(state);
  // The arrival time is not part of the event. It is taken from the toolkit's input time and
  // stored between the reported values.
  EXPECT_EQ(*state, (kelvane_launcher_ui::ov_settings::CacheState{"/cache/downloads", "couldn't clear", 4096,
                                                                  harness.ctx().input_time(), true, 1024}));
  // The result is false although this report differs from the stored one, so false must not be
  // read as "nothing new arrived".
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::CacheReport{"/c", std::nullopt, 0, false}));
}

TEST_F(AppLogic, FetchedPicturesHoldTheirBytesOrTheirError) {
  make();
  namespace picture = kelvane_launcher_ui::details::picture;
  // The explicit length matches the content: four escaped bytes and the four letters, 8 in total.
  // The last escape ends before "j", which is not a hexadecimal digit.
  const std::string jpeg("\xFF\xD8\xFF\xE0jpeg", 8);
  const std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
  // Pictures are keyed by app and picture id together. The latest answer replaces whatever state
  // was there: loading becomes ready, ready becomes failed, and a later success replaces the
  // failure.
  ui->pictures[{"ovstudio", "one"}] = picture::Loading{};
  EXPECT_TRUE(ui->apply_event(harness.ctx(), ev::PictureFetched{"ovstudio", "one", bytes}));
  const auto& ready = std::get<picture::Ready>(ui->pictures.at({"ovstudio", "one"}));
  ASSERT_TRUE(ready.bytes);
  EXPECT_EQ(*ready.bytes, bytes);

  ui->apply_event(harness.ctx(), ev::PictureFetched{"ovstudio", "one", kelvane_base::fail("offline")});
  EXPECT_EQ(std::get<picture::Failed>(ui->pictures.at({"ovstudio", "one"})).error, "offline");
  ui->apply_event(harness.ctx(), ev::PictureFetched{"ovstudio", "one", bytes});
  EXPECT_EQ(*std::get<picture::Ready>(ui->pictures.at({"ovstudio", "one"})).bytes, bytes);
}

// Builds a report that repeats the given list and the products already in use. A test then alters
// just the part it is about.
core::repository::RepositoryReport report_for(const std::vector<core::repository::RepositoryConfig>& list) {
  core::repository::RepositoryReport r;
  r.repositories = list;
  r.products = provider::dynamic::snapshot_repository_products();
  return r;
}

TEST_F(AppLogic, ReportOfAnotherRepositoryListIsNotAppliedAndTheListIsSentAgain) {
  REQUIRE_BRANDED();
  make();
  start();
  deliver({ev::InstalledState{"ovstudio", installed_at("1.0.0")}});
  const auto* catalog_before = &provider::current();
  // The report is made for the current list plus "acme", which the settings do not contain. That
  // difference is what marks it as an answer to another configuration.
  auto other = ui->settings.orvik.repositories;
  core::repository::RepositoryConfig extra;
  extra.id = "acme";
  extra.url = "https://acme.example/repo";
  extra.public_key = "key";
  other.push_back(extra);
  auto report = report_for(other);
  report.repositories[0].product_count = 15;
  report.repositories[0].status = core::repository::RepositoryStatus::Ok;
  // With one product fewer, applying the report would have to replace the catalog. The unchanged
  // address of the current catalog below therefore shows that it was not applied.
  report.products.pop_back();
  deliver({ev::RepositoriesRefreshed{report}});
  EXPECT_EQ(&provider::current(), catalog_before);
  EXPECT_TRUE(ui->entry("ovstudio")->installed) << "entries unchanged";
  // What the backend learned about the core repository is copied anyway.
  EXPECT_EQ(ui->settings.orvik.repositories[0].product_count, 15u);
  EXPECT_EQ(ui->settings.orvik.repositories[0].status, core::repository::RepositoryStatus::Ok);
  frame();
  // The mismatch means that the backend works with a different list, so the next frame sends the
  // user's list again, although the settings themselves did not gain or lose a repository.
  EXPECT_EQ(backend->sent_of<cmd::ConfigureRepositories>().size(), 1u);
}

TEST_F(AppLogic, ReportReplacesTheProductsKeepsEntryStateAndNamesNewApps) {
  REQUIRE_BRANDED();
  make();
  start();
  // This state belongs to the entries and is not part of the report. It has to be carried over
  // when the entries are rebuilt for the new products.
  deliver({ev::InstalledState{"ovstudio", installed_at("1.0.0")},
           ev::FitReport{"ovnotes", {{"Needs macOS 14", "يتطلب macOS 14"}}, true}});
  auto report = report_for(ui->settings.orvik.repositories);
  // Drop one product so that the catalog really changes.
  std::erase_if(report.products, [](const auto& p) { return p.id == "ovmail"; });
  report.repositories[0].core = false;  // the user's list decides, not the backend's
  report.repositories[0].name = {"Orvik", "أورفيك"};
  // The new-app toast takes its ids from this list. An id without a product in the catalog is
  // shown as it is, hence "zz-unknown" in the expected text.
  report.conflicts = {"ovnotes", "zz-unknown"};
  report.allowed_unsigned = true;
  // The first run counted every built-in app as seen; these two the user
  // has not seen yet.
  auto& seen = ui->settings.orvik.seen_apps;
  seen.erase(kelvane_launcher_ui::ov_shell::navigation::seen_key("ovnotes"));
  seen.erase(kelvane_launcher_ui::ov_shell::navigation::seen_key("ovstudio"));
  deliver({ev::RepositoriesRefreshed{report}});

  const auto& catalog = provider::current();
  ASSERT_EQ(ui->entries.size(), catalog.products.size());
  // Entries point into the catalog, so after a replacement each pointer must lead to the row of
  // the new one, at the same index. A pointer kept from before would refer to the replaced
  // catalog.
  for (std::size_t i = 0; i < ui->entries.size(); ++i) EXPECT_EQ(ui->entries[i].product, &catalog.products[i]);
  EXPECT_FALSE(ui->entry("ovmail"));
  ASSERT_TRUE(ui->entry("ovstudio"));
  EXPECT_TRUE(ui->entry("ovstudio")->installed);
  EXPECT_TRUE(ui->entry("ovnotes")->fit && ui->entry("ovnotes")->fit->blocked);
  EXPECT_TRUE(ui->unsigned_channel);
  EXPECT_TRUE(ui->settings.orvik.repositories[0].core);
  EXPECT_EQ(ui->settings.orvik.repositories[0].name.ar, "أورفيك");
  EXPECT_EQ(toast_texts(), std::vector<std::string>{"2 new apps: " + name_of("ovnotes") + ", zz-unknown"});

  // Being named in a toast does not mark an app as seen. "ovstudio" was erased from the set above
  // and is still missing, so it is announced here, now with the singular wording.
  report.conflicts = {"ovstudio"};
  deliver({ev::RepositoriesRefreshed{report}});
  EXPECT_EQ(ui->toasts.back().text, "1 new app: " + name_of("ovstudio"));

  // An app the user has seen (in this run or an earlier one) is not new to
  // them, whatever the backend's report of this process says.
  seen.insert(kelvane_launcher_ui::ov_shell::navigation::seen_key("ovstudio"));
  // The seen app is filtered out before counting: two ids come in, one remains, and the text says
  // "1 new app".
  report.conflicts = {"ovstudio", "zz-unknown"};
  deliver({ev::RepositoriesRefreshed{report}});
  EXPECT_EQ(ui->toasts.back().text, "1 new app: zz-unknown");
  const auto shown = ui->toasts.size();
  // "ovmaps" was never erased from the set, so it still counts as seen from the first run. Nothing
  // is left to name, and no toast is added at all.
  report.conflicts = {"ovstudio", "ovmaps"};
  deliver({ev::RepositoriesRefreshed{report}});
  EXPECT_EQ(ui->toasts.size(), shown) << "no toast names only apps already seen";
}

TEST_F(AppLogic, AFailedProductReplacementIsAnErrorToastAndDoesNotCount) {
  REQUIRE_BRANDED();
  make();
  auto report = report_for(ui->settings.orvik.repositories);
  const auto one = report.products.front();
  report.products.clear();
  // The loop runs up to and including the limit and so makes MAX_PRODUCTS + 1 products, one too
  // many. Distinct ids keep them from being taken for duplicates of one product.
  for (std::size_t i = 0; i <= provider::dynamic::MAX_PRODUCTS; ++i) {
    auto p = one;
    p.id = "p" + std::to_string(i);
    report.products.push_back(p);
  }
  const auto before = ui->entries.size();
  // The refused replacement returns false and leaves the entries as they were, so the user keeps a
  // working list and gets the reason as an error toast.
  EXPECT_FALSE(ui->apply_event(harness.ctx(), ev::RepositoriesRefreshed{report}));
  EXPECT_EQ(ui->entries.size(), before);
  ASSERT_EQ(ui->toasts.size(), 1u);
  EXPECT_TRUE(ui->toasts[0].error);
  EXPECT_EQ(ui->toasts[0].text, provider::dynamic::LIMIT_MESSAGE);
}

// ---- the wheel rewrite ----

app::WheelEvent wheel(app::WheelUnit unit, float x, float y, app::TouchPhase phase = app::TouchPhase::Move) {
  return app::WheelEvent{unit, {x, y}, phase, 3};
}

TEST(WheelRewrite, SplitsCoarseStepsIntoSmallOnesWithTheSameTotal) {
  using app::WheelUnit;
  struct Case {
    const char* name;
    app::WheelEvent in;
    std::size_t count;
    tk::Vec2 step;
    bool unchanged;
  };
  // Steps are at most 4 points long. Three lines of 40 points are 120 points, so 30 steps of 4. A
  // page of 100 points gives 25. The diagonal 6, -6 gives 3 steps, not the 2 its larger axis alone
  // would need, so both axes count. 20000 points would need 5000 steps, which is too many, and the
  // event stays whole.
  const Case cases[] = {
      {"3 lines at 40 points", wheel(WheelUnit::Line, 0, -3), 30, {0, -4}, false},
      {"half a point", wheel(WheelUnit::Point, 0.5f, 0), 1, {0.5f, 0}, false},
      {"zero delta", wheel(WheelUnit::Point, 0, 0), 1, {0, 0}, true},
      {"a page of 100 points", wheel(WheelUnit::Page, 0, 1), 25, {0, 4}, false},
      {"diagonal", wheel(WheelUnit::Point, 6, -6), 3, {2, -2}, false},
      {"too many steps", wheel(WheelUnit::Point, 0, 20000), 1, {0, 20000}, true},
      {"not moving", wheel(WheelUnit::Line, 0, 3, app::TouchPhase::End), 1, {0, 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Other events stand on both sides of the wheel event. The steps must take its place in the
    // list, so that the order of the input is kept.
    std::vector<app::InputEvent> events{app::OtherEvent{1}, c.in, app::OtherEvent{2}};
    // 40 is the number of points in a line, 100 the number in a page. Point deltas need neither.
    app::split_wheel_events(events, 40.0f, 100.0f);
    ASSERT_EQ(events.size(), c.count + 2);
    EXPECT_EQ(std::get<app::OtherEvent>(events.front()).kind, 1u);
    EXPECT_EQ(std::get<app::OtherEvent>(events.back()).kind, 2u);
    for (std::size_t i = 1; i <= c.count; ++i) {
      const auto& w = std::get<app::WheelEvent>(events[i]);
      // An unchanged event keeps even its original unit, while split steps are always given in
      // points.
      if (c.unchanged) {
        EXPECT_EQ(w, c.in);
        continue;
      }
      EXPECT_EQ(w.unit, WheelUnit::Point);
      EXPECT_EQ(w.phase, app::TouchPhase::Move);
      EXPECT_EQ(w.modifiers, 3);
      EXPECT_FLOAT_EQ(w.delta.x, c.step.x);
      EXPECT_FLOAT_EQ(w.delta.y, c.step.y);
    }
  }
}

TEST_F(AppLogic, RawInputIsRewrittenOnlyWhileMotionIsReduced) {
  make();
  app::RawWheelInput input;
  input.events = {wheel(app::WheelUnit::Line, 0, 1)};
  input.screen_rect = tk::Rect{{0, 0}, {800, 600}};
  ui->raw_input(harness.ctx(), input);
  EXPECT_EQ(input.events.size(), 1u);
  ui->reduce_motion = true;
  ui->raw_input(harness.ctx(), input);
  // One line becomes 10 steps of 4 points, which corresponds to a line of 40 points. The same
  // input passed through untouched while reduce_motion was off.
  EXPECT_EQ(input.events.size(), 10u);
  // Page steps without a screen rectangle take the toolkit's screen.
  harness.frame([](tk::Ui&) {});
  app::RawWheelInput page;
  page.events = {wheel(app::WheelUnit::Page, 0, 1)};
  ui->raw_input(harness.ctx(), page);
  EXPECT_EQ(page.events.size(), 150u);  // the harness screen is 600 points high
}

}  // namespace
