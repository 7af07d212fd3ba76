/*
 * Checks which badges a catalog card gets and when a new app stops being new. The first tests call
 * the rules directly with made-up products and sighting times. The later ones draw the first
 * entry's badges in a real frame, where drawing itself runs the timer and writes the app into the
 * settings' seen set. That set, the first-run flag, the open dialog and the selected row together
 * decide the outcome, so each test puts them in place before it draws.
 */
#include "kelvane_launcher_ui/branded/ov_badges.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

namespace {

namespace badges = kelvane_launcher_ui::ov_shell::badges;
namespace repo = kelvane_launcher_core::repository;
using badges::Badge;
using badges::BadgeKind;

// By default a listed product with a supported source, so a test case names just what differs. The
// last argument goes into kept_installed, which is what brings the "No longer listed" badge.
repo::RepositoryProduct product_of(std::string repo_id, repo::ProductSource source = repo::OrvikChannel{"i"},
                                   bool no_longer_listed = false) {
  repo::RepositoryProduct p;
  p.id = "app";
  p.repo_id = std::move(repo_id);
  p.source = std::move(source);
  p.kept_installed = no_longer_listed;
  return p;
}

repo::RepositoryConfig configured(std::string id, std::string en, std::string ar) {
  repo::RepositoryConfig c;
  c.id = std::move(id);
  c.name = {std::move(en), std::move(ar)};
  return c;
}

// The lists are compared whole, so an extra badge or another order fails too. The order is new,
// repository, no longer listed, unsupported, as the last case shows with all four. A repository
// missing from the configured list still gets a badge, with its bare id as the text.
TEST(OvBadges, BadgeRules) {
  const std::vector<repo::RepositoryConfig> repos = {configured("orvik", "Orvik repository", "مستودع أورفيك"),
                                                      configured("friends", "Friends", "الأصدقاء")};
  struct Case {
    const char* name;
    bool is_new;
    std::optional<repo::RepositoryProduct> product;
    const char* lang;
    std::vector<Badge> expected;
  };
  const std::vector<Case> cases = {
      {"not new, built in", false, std::nullopt, "en", {}},
      {"new, built in", true, std::nullopt, "en", {{BadgeKind::New, "New"}}},
      {"core repository shows no name", true, product_of("orvik"), "en", {{BadgeKind::New, "New"}}},
      {"configured repository, English", false, product_of("friends"), "en", {{BadgeKind::Repository, "Friends"}}},
      {"configured repository, Arabic", false, product_of("friends"), "ar", {{BadgeKind::Repository, "الأصدقاء"}}},
      {"any ar- code takes the Arabic name", false, product_of("friends"), "ar-EG",
       {{BadgeKind::Repository, "الأصدقاء"}}},
      {"repository no longer configured shows its id", false, product_of("gone"), "ar",
       {{BadgeKind::Repository, "gone"}}},
      {"no longer listed", false, product_of("orvik", repo::OrvikChannel{"i"}, true),
       "en", {{BadgeKind::NoLongerListed, "No longer listed"}}},
      {"unsupported source", false, product_of("orvik", repo::Unsupported{}), "en",
       {{BadgeKind::Unsupported, "Not supported by this Orvik Launcher version"}}},
      {"everything at once", true, product_of("friends", repo::Unsupported{}, true), "en",
       {{BadgeKind::New, "New"},
        {BadgeKind::Repository, "Friends"},
        {BadgeKind::NoLongerListed, "No longer listed"},
        {BadgeKind::Unsupported, "Not supported by this Orvik Launcher version"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(badges::catalog_badges(c.is_new, c.product, repos, c.lang), c.expected) << c.name;
}

// All conditions must hold at once: a row that lists apps for browsing, no dialog, no details, and
// the card on screen. The last three cases each break a single condition on the "all" row, which
// would otherwise pass.
TEST(OvBadges, MarkableOnlyOnListingRowsWithNothingOverTheList) {
  struct Case {
    const char* row;
    bool dialog, details, on_screen, expected;
  };
  const Case cases[] = {
      {"all", false, false, true, true},          {"new", false, false, true, true},
      {"category:Creative", false, false, true, true},
      {"installed", false, false, true, false},   {"updates", false, false, true, false},
      {"hidden", false, false, true, false},      {"all", true, false, true, false},
      {"all", false, true, true, false},          {"all", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(badges::markable(c.row, c.dialog, c.details, c.on_screen), c.expected)
        << c.row << c.dialog << c.details << c.on_screen;
  }
}

// Sightings at the given times; the time at which the app became seen.
std::optional<double> seen_at(const std::vector<double>& times) {
  // Fresh timers for each call, so one sequence of sightings cannot lengthen another.
  badges::SeenTimers timers;
  for (double t : times) {
    auto step = badges::seen_timer_step(timers, "orvik:app", t, true, true);
    if (step.mark_seen) return t;
    // Until the app is marked, each step has to ask for another frame; without one an idle window
    // would not draw again and the second would never be completed.
    EXPECT_TRUE(step.repaint) << t;
  }
  return std::nullopt;
}

TEST(OvBadges, OneSecondOnScreenMarksSeenAndLongGapsRestart) {
  // Every 0.2 s (scrolling in and out between frames) keeps counting.
  EXPECT_EQ(seen_at({0.0, 0.2, 0.4, 0.6, 0.8, 1.0}), 1.0);
  // Half a second is too short to mark, and the gap is also longer than the quarter second allowed
  // between sightings.
  EXPECT_EQ(seen_at({0.0, 0.5}), std::nullopt);
  // A 0.3 s gap restarts the second at 0.5.
  EXPECT_EQ(seen_at({0.0, 0.2, 0.5, 0.7, 0.9, 1.1, 1.3, 1.5}), 1.5);
  // Quarters are exact in binary, so the gap equals the limit without rounding and the comparison
  // at the boundary is really tested.
  EXPECT_EQ(seen_at({0.0, 0.25, 0.5, 0.75, 1.0}), 1.0);  // exactly a quarter is no gap
}

TEST(OvBadges, UnmarkableOrSeenAppsDropTheirTimer) {
  badges::SeenTimers timers;
  badges::seen_timer_step(timers, "k", 0.0, true, true);
  badges::seen_timer_step(timers, "k", 0.2, true, true);
  // The fourth argument says whether the app may be marked now. Turning it off for one step
  // removes the entry instead of pausing it, so the 0.4 seconds gathered so far are lost.
  auto step = badges::seen_timer_step(timers, "k", 0.4, false, true);
  EXPECT_FALSE(step.mark_seen || step.repaint);
  EXPECT_FALSE(timers.contains("k"));
  // Counting starts from scratch when it may mark again.
  for (double t : {0.5, 0.7, 0.9, 1.1, 1.3}) EXPECT_FALSE(badges::seen_timer_step(timers, "k", t, true, true).mark_seen);
  // The new count began at 0.5, so the full second is reached at 1.5. Had the count from 0.0
  // survived, the mark would have come in the loop above.
  EXPECT_TRUE(badges::seen_timer_step(timers, "k", 1.5, true, true).mark_seen);
  // The last argument false means the app is not new, and that too removes its timer, so the map
  // does not keep entries for apps already seen.
  badges::seen_timer_step(timers, "k", 1.6, true, false);
  EXPECT_TRUE(timers.empty());
}

using namespace app_test;

// Draws just the badges of the first catalog entry, after making that entry new by taking it out
// of the seen set.
struct OvBadgeFrames : AppFixture {
  std::string key;
  std::string seen;
  void SetUp() override {
    REQUIRE_BRANDED();
    make();
    ui_test::setup(harness.ctx());
    key = std::string(ui->entries.front().key());
    // The seen set stores this derived form and not the entry's own key, while ov_is_new takes the
    // entry's key.
    seen = kelvane_launcher_ui::ov_shell::navigation::seen_key(key);
    // Without this flag nothing counts as new, and the tests below would have no badge to watch.
    ASSERT_TRUE(ui->settings.orvik.seen_initialized);
    ui->settings.orvik.seen_apps.erase(seen);  // appeared after the first run
  }
  // The clock moves before the frame is drawn, so the badges see the time after the wait.
  tk::FrameOutput draw(double after) {
    harness.advance(after);
    return harness.frame([&](tk::Ui& root) {
      root.vertical([&](tk::Ui& card) { ui->ov_catalog_badges(card, ui->entries.front()); });
    });
  }
};

TEST_F(OvBadgeFrames, NewAppBecomesSeenAfterOneSecondOfInputClock) {
  EXPECT_TRUE(ui->ov_is_new(key));
  auto out = draw(0.0);
  EXPECT_TRUE(harness.find("New", tk::Role::Label));
  ASSERT_TRUE(out.repaint_after);
  // The requested wait of at most 0.1 seconds stays well under the quarter second that would
  // restart the count.
  EXPECT_LE(*out.repaint_after, 0.1 + 1e-9);
  // Every frame also moves the input clock on by its own sixtieth.
  const double start = harness.ctx().input_time();
  while (harness.ctx().input_time() + 0.1 + 1.0 / 60.0 < start + 1.0) draw(0.1);
  EXPECT_TRUE(ui->ov_is_new(key)) << "less than a second";
  // Each round adds about 0.117 seconds, so eight rounds reach about 0.93 and this ninth one about
  // 1.05, past the full second.
  draw(0.1);
  EXPECT_FALSE(ui->ov_is_new(key));
  EXPECT_TRUE(ui->settings.orvik.seen_apps.contains(seen));
  // The frame that marks the app may still show the badge, so its absence is checked one frame
  // later.
  draw(0.1);
  EXPECT_FALSE(harness.find("New", tk::Role::Label));
}

TEST_F(OvBadgeFrames, NothingBecomesSeenUnderADialogOrOnOtherRows) {
  ui->dialog = kelvane_launcher_ui::app::Dialog{kelvane_launcher_ui::app::dialog::Settings{}};
  // Fifteen waits of 0.1 seconds are at least 1.5 seconds, more than enough to mark the app if
  // anything were counting.
  for (int i = 0; i < 15; ++i) draw(0.1);
  EXPECT_TRUE(ui->ov_is_new(key));
  // With the dialog gone, the "installed" row is the single thing left that can hold the mark
  // back.
  ui->dialog.reset();
  ui->settings.orvik.selected_navigation = "installed";
  for (int i = 0; i < 15; ++i) draw(0.1);
  EXPECT_TRUE(ui->ov_is_new(key));
}

TEST_F(OvBadgeFrames, BeforeFirstRunSeedingNothingIsNew) {
  ui->settings.orvik.seen_initialized = false;
  // The set is empty, which would make each app look new if the flag were not asked first.
  ui->settings.orvik.seen_apps.clear();
  EXPECT_FALSE(ui->ov_is_new(key));
  draw(0.0);
  EXPECT_FALSE(harness.find("New", tk::Role::Label));
}

}  // namespace
