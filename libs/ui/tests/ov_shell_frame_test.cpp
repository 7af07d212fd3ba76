/*
 * Checks the choices behind the shell's menus and product rows by calling the functions directly,
 * without drawing a window. The first tests pass plain values to stateless rules for labels and
 * sizes. The others use a fixture that builds the UI state, feeds it update reports and changes
 * single entries. They then ask which apps "Update all" would start, what status a row shows and
 * which menu items are enabled.
 */
#include "kelvane_launcher_ui/state/ov_menus.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/branded/ov_product_rows.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace app_test;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace menus = kelvane_launcher_ui::ov_shell::menus;
namespace rows = kelvane_launcher_ui::ov_shell::rows;
namespace model = kelvane_launcher_ui::model;
using kelvane_launcher_ui::i18n::lang::Lang;

// ---- decisions without pixels ----

TEST(OvMenuRules, LanguageChoicesStartWithEnglishAndArabicUnderTheirOwnNames) {
  const auto choices = menus::language_choices(Lang::english());
  // Together with the check for repeated codes below, this size means that each language is
  // offered exactly once.
  ASSERT_EQ(choices.size(), kelvane_launcher_ui::i18n::lang::LANGUAGE_COUNT);
  EXPECT_EQ(choices[0], (menus::LanguageChoice{"English", "en"}));
  EXPECT_EQ(choices[1], (menus::LanguageChoice{"العربية", "ar"}));
  std::vector<std::string> codes;
  for (const auto& c : choices) codes.push_back(c.code);
  // adjacent_find only notices equal neighbours, so the codes have to be sorted first.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end()) << "every language once";
  // The names stay the languages' own whatever the interface language.
  EXPECT_EQ(menus::language_choices(*Lang::from_code("de"))[1].label, "العربية");
}

TEST(OvMenuRules, UpdateAllLabelCountsWithoutGrouping) {
  EXPECT_EQ(menus::update_all_label(Lang::english(), 0), "Update all (0)");
  EXPECT_EQ(menus::update_all_label(Lang::english(), 2), "Update all (2)");
  // Four digits are where a thousands separator would first appear.
  EXPECT_EQ(menus::update_all_label(Lang::english(), 1234), "Update all (1234)");
}

// The argument is width divided by height, and the longer side stays at 40: 2.0 gives 40 by 20,
// and 0.5 gives 20 by 40.
TEST(OvRowRules, IconFitsFortyPointsKeepingItsShape) {
  EXPECT_EQ(rows::icon_size(1.0f), (tk::Vec2{40, 40}));
  EXPECT_EQ(rows::icon_size(2.0f), (tk::Vec2{40, 20}));
  EXPECT_EQ(rows::icon_size(0.5f), (tk::Vec2{20, 40}));
  // A scale that is no size at all draws the square.
  EXPECT_EQ(rows::icon_size(0.0f), (tk::Vec2{40, 40}));
  EXPECT_EQ(rows::icon_size(-3.0f), (tk::Vec2{40, 40}));
}

// These values fit the row width less 240, but at least 180: 700 gives 460, 420 gives exactly 180,
// and 100 stays at 180 instead of going negative.
TEST(OvRowRules, TextBlockLeavesRoomForTheColumnButKeepsItsLeast) {
  EXPECT_EQ(rows::text_width(700), 460.0f);
  EXPECT_EQ(rows::text_width(420), 180.0f);
  EXPECT_EQ(rows::text_width(100), 180.0f);
}

struct OvShellState : AppFixture {
  void SetUp() override {
    REQUIRE_BRANDED();
    make();
  }
  // at() throws on an index past the end, so an empty catalog fails the test instead of reading
  // invalid memory.
  std::string key(std::size_t i) const { return std::string(ui->entries.at(i).key()); }
  // Keys in catalog order that are plain apps (not updated through Tamsel).
  std::vector<std::string> plain_keys(std::size_t n) const {
    // The result is shorter than n when the catalog runs out of plain apps. Callers index it
    // without checking, so the catalog needs at least four.
    std::vector<std::string> out;
    for (const auto& e : ui->entries)
      if (e.key() != "ovtamsel" && out.size() < n) out.emplace_back(e.key());
    return out;
  }
};

TEST_F(OvShellState, UpdateAllListsVisibleUpdatesInCatalogOrder) {
  const auto keys = plain_keys(3);
  for (const auto& k : keys) deliver(update_for(k));
  EXPECT_EQ(ui->ov_update_ids(), keys);
  // Hiding an app takes it out of the list although its update is still known.
  ui->settings.hidden.insert(keys[1]);
  EXPECT_EQ(ui->ov_update_ids(), (std::vector<std::string>{keys[0], keys[2]}));

  // Drops whatever was sent while the updates were delivered, so the commands counted below come
  // from ov_update_all() alone.
  backend->clear_sent();
  ui->ov_update_all();
  const auto sent = backend->sent_of<cmd::InstallOrUpdate>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, keys[0]);
  EXPECT_EQ(sent[1].id, keys[2]);
}

TEST_F(OvShellState, UpdateAllLeavesOutWhatItMustNotStart) {
  // All four apps get an update. The first three are then each given one reason to be left out,
  // and the fourth stays untouched to show that the list still works.
  const auto keys = plain_keys(4);
  for (const auto& k : keys) deliver(update_for(k));
  deliver(update_for("ovtamsel"));
  // Tamsel does have an update waiting, so its absence from the list comes from the rule and not
  // from a missing report.
  ASSERT_EQ(ui->status_of(*ui->entry("ovtamsel")), model::Status::UpdateAvailable);
  ui->entry(keys[0])->fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  ui->entry(keys[1])->download_ready = true;
  ui->entry(keys[2])->job = jp::Downloading{10, 100};
  // Blocked, kept for a retried install, busy, or Tamsel's to update.
  EXPECT_EQ(ui->ov_update_ids(), std::vector<std::string>{keys[3]});

  // The updates are delivered again after this second make(), so the empty list below is due to
  // the backend and not to a lack of updates.
  make(english(), {"Show in Finder", false, true});
  for (const auto& k : keys) deliver(update_for(k));
  EXPECT_TRUE(ui->ov_update_ids().empty()) << "a backend that cannot install updates nothing";
}

TEST_F(OvShellState, RowStatusPutsBlockedBuildsAndTamselFirst) {
  const std::string k = plain_keys(1)[0];
  deliver(update_for(k));
  model::AppEntry& e = *ui->entry(k);
  EXPECT_EQ(rows::row_status(ui->language, e, ui->status_of(e), true), "Update available");
  // The update is still there, but the block takes precedence in the row's text.
  e.fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  EXPECT_EQ(rows::row_status(ui->language, e, ui->status_of(e), true), "Build blocked");
  // A blocked report about a release without files blocks nothing.
  std::get<lr::Found>(*e.latest).release.assets.clear();
  EXPECT_NE(rows::row_status(ui->language, e, ui->status_of(e), true), "Build blocked");

  deliver(update_for("ovtamsel"));
  const model::AppEntry& t = *ui->entry("ovtamsel");
  EXPECT_EQ(rows::row_status(ui->language, t, ui->status_of(t), true), "Update available — open Tamsel to update");
}

TEST_F(OvShellState, MenuItemsEnabledByTheMachineReportAndTheDrawersApp) {
  EXPECT_FALSE(menus::copy_report_enabled(*ui));
  // An empty profile is enough: the item depends on a report being present, not on its contents.
  ui->machine = ov_machine::model::Profile{};
  EXPECT_TRUE(menus::copy_report_enabled(*ui));

  const std::string k = key(0);
  EXPECT_EQ(menus::release_notes_app(*ui), std::nullopt) << "drawer closed";
  // An open drawer is not sufficient. The app must also have a latest release that was found, so
  // an unknown, unpublished or failed lookup yields nothing.
  ui->details = k;
  EXPECT_EQ(menus::release_notes_app(*ui), std::nullopt) << "latest release not known yet";
  model::AppEntry& e = *ui->entry(k);
  for (auto latest : {core::protocol::LatestRelease{lr::NotPublished{}},
                      core::protocol::LatestRelease{lr::Failed{"offline"}}}) {
    e.latest = latest;
    EXPECT_EQ(menus::release_notes_app(*ui), std::nullopt);
  }
  e.latest = lr::Found{release_of(k, "1.0.0")};
  EXPECT_EQ(menus::release_notes_app(*ui), k);
  // A key that matches no entry gives no app, as if the drawer were closed.
  ui->details = "not-an-app";
  EXPECT_EQ(menus::release_notes_app(*ui), std::nullopt);
}

}  // namespace
