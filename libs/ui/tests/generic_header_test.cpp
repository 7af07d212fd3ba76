/*
 * Checks the generic window's header, first through the plain functions behind its labels, sort
 * choice and filter cells, then through the drawn buttons. The window tests call make before
 * anything else, because ui, backend and harness are used from then on. They push events or edit
 * ui->settings directly, and call draw before looking for a control that depends on the change.
 * The effect of a click is read back from ui->settings, ui->dialog or the commands the backend
 * recorded, with clear_sent called first where commands are counted.
 */
#include "kelvane_launcher_ui/generic/generic_header.hpp"

#include "generic_support.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "ui_fixture.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <gtest/gtest.h>

namespace {

using namespace generic_support;
namespace generic = kelvane_launcher_ui::generic;
using kelvane_launcher_ui::settings::Filter;
using kelvane_launcher_ui::settings::SortKey;
using kelvane_launcher_ui::settings::ViewMode;

TEST(GenericToolbarRules, UpdateAllLabelSaysOneAppOrTheCount) {
  EXPECT_EQ(generic::update_all_label(kelvane_launcher_ui::i18n::lang::Lang::english(), 1), "Update 1 app");
  EXPECT_EQ(generic::update_all_label(kelvane_launcher_ui::i18n::lang::Lang::english(), 3), "Update all (3)");
}

// choose_sort writes the key and the direction together: Latest turns descending on, Name turns it
// off.
TEST(GenericToolbarRules, SortChoiceSetsTheNaturalDirection) {
  Settings s;
  generic::choose_sort(s, SortKey::Latest);
  EXPECT_EQ(s.sort, SortKey::Latest);
  EXPECT_TRUE(s.sort_descending);
  generic::choose_sort(s, SortKey::Name);
  EXPECT_FALSE(s.sort_descending);
  // Choosing the same key again keeps A to Z rather than flipping it.
  generic::choose_sort(s, SortKey::Name);
  EXPECT_EQ(s.sort, SortKey::Name);
  EXPECT_FALSE(s.sort_descending);
  // With Name already chosen and the flag turned on by hand, choosing Name still resets it, so the
  // result depends on the key alone and not on the direction before.
  s.sort_descending = true;
  generic::choose_sort(s, SortKey::Name);
  EXPECT_FALSE(s.sort_descending);
}

using GenericHeader = GenericFrame;

// Flattens each cell to "label count" so a whole row compares in one go. A cell without a count
// reads as 0, the same as a real zero.
std::vector<std::string> labels(const std::vector<kelvane_launcher_ui::widgets::Cell<Filter>>& cells) {
  std::vector<std::string> out;
  for (const auto& c : cells) out.push_back(c.label + " " + std::to_string(c.count.value_or(0)));
  return out;
}

TEST_F(GenericHeader, FilterCellsCountByFilterAndHiddenButNotSearch) {
  make({1200, 800});
  const std::size_t n = ui->entries.size();
  // Entries 0 to 2 are indexed below, so a smaller catalogue has to stop the test here.
  ASSERT_GE(n, 4u);
  const std::string a(ui->entries[0].key()), b(ui->entries[1].key()), c(ui->entries[2].key());
  for (auto& e : update_for(a)) backend->push(std::move(e));
  for (auto& e : update_for(b)) backend->push(std::move(e));
  draw();
  // Only the key goes into the hidden set; the entry itself stays in ui->entries and has to be
  // left out by the counting.
  ui->settings.hidden.insert(b);
  ui->search = "no app is called this";
  const kelvane_launcher_ui::theme::Palette p = kelvane_launcher_ui::theme::LIGHT;
  const auto cells = generic::filter_cells(*ui, p);
  // With n = 10, a and b both have updates and b is hidden: All 9, Installed 1, Updates 1, Not
  // installed 8, Hidden Apps 1. The search matches no app, so counts that followed it would be
  // zero.
  const std::vector<std::string> expected = {
      "All " + std::to_string(n - 1), "Installed 1", "Updates 1",
      "Not installed " + std::to_string(n - 2), "Hidden Apps 1"};
  EXPECT_EQ(labels(cells), expected);
  // Index 2 is the Updates cell. The pending count below also leaves out the hidden b, giving 1
  // rather than 2.
  EXPECT_EQ(cells[2].count_color, p.warning);
  EXPECT_EQ(generic::pending_updates(*ui), 1u);
  (void)c;
}

TEST_F(GenericHeader, WithoutInstallingOnlyAllAndHiddenRemain) {
  make({1200, 800});
  // Turning installing off drops the Installed, Updates and Not installed cells. Hidden appears
  // only once something is hidden, so the row grows from one cell to two.
  ui->capabilities.can_install = false;
  EXPECT_EQ(labels(generic::filter_cells(*ui, kelvane_launcher_ui::theme::DARK)).size(), 1u);
  ui->settings.hidden.insert(std::string(ui->entries[0].key()));
  const auto cells = generic::filter_cells(*ui, kelvane_launcher_ui::theme::DARK);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].value, Filter::All);
  EXPECT_EQ(cells[1].value, Filter::Hidden);
}

TEST_F(GenericHeader, ViewSwitchSettingsAndCheckButtons) {
  make({1200, 800});
  EXPECT_EQ(ui->settings.view, ViewMode::Grid);
  click("Table", tk::Role::Button);
  EXPECT_EQ(ui->settings.view, ViewMode::Table);
  click("Grid", tk::Role::Button);
  EXPECT_EQ(ui->settings.view, ViewMode::Grid);

  // Dropping the commands recorded so far means the single check counted below can only come from
  // the click.
  backend->clear_sent();
  click("Check for updates", tk::Role::Button);
  const auto checks = backend->sent_of<cmd::CheckForUpdates>();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].force);

  click("Settings", tk::Role::Button);
  ASSERT_TRUE(ui->dialog.has_value());
  EXPECT_TRUE(std::holds_alternative<kelvane_launcher_ui::app::dialog::Settings>(*ui->dialog));
}

// What "bash scripts/run.sh publish-newer" tells a user of the generic
// program to press names the button that checks for updates here (it has
// no File menu), and pressing it checks.
TEST_F(GenericHeader, TheDemoScriptNamesTheRefreshTheGenericWindowHas) {
  std::string line;
  const std::vector<std::string> names = ui_test::demo_hint_names("GENERIC_REFRESH", &line);
  // Exactly one name is required, since front() on an empty vector is undefined; the script's line
  // is printed if this fails.
  ASSERT_EQ(names.size(), 1u) << line;
  make({1200, 800});
  backend->clear_sent();
  click(names.front(), tk::Role::Button);
  EXPECT_EQ(backend->sent_of<cmd::CheckForUpdates>().size(), 1u) << line;
}

TEST_F(GenericHeader, HidingAnAppAddsTheHiddenCellAndItFiltersTheGrid) {
  make({1200, 800});
  EXPECT_EQ(harness->find("Hidden Apps 1", tk::Role::Button), nullptr);
  const std::string key(ui->entries[0].key());
  // The set is edited behind the window's back, so a frame has to be drawn before the new cell can
  // be found and clicked.
  ui->settings.hidden.insert(key);
  draw();
  click("Hidden Apps 1", tk::Role::Button);
  EXPECT_EQ(ui->settings.filter, Filter::Hidden);
  EXPECT_EQ(card_keys(), std::vector<std::string>{key});
}

TEST_F(GenericHeader, UpdateAllSkipsAppsWithARunningJob) {
  make({1200, 800});
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < 3; ++i) {
    keys.emplace_back(ui->entries[i].key());
    for (auto& e : update_for(keys.back())) backend->push(std::move(e));
  }
  draw();
  draw();
  ASSERT_NE(harness->find("Update all (3)", tk::Role::Button), nullptr);
  // The job is set on the middle app, so a loop that stopped at a running job instead of skipping
  // it would miss keys[2].
  ui->entry(keys[1])->job = jp::Downloading{1, 10};
  draw();
  backend->clear_sent();
  // The button still reads 3 while one of the apps is downloading; the running job is left out
  // when the commands are sent, not in the label.
  click("Update all (3)", tk::Role::Button);
  std::vector<std::string> sent;
  for (const auto& c : backend->sent_of<cmd::InstallOrUpdate>()) sent.push_back(c.id);
  // Comparing whole vectors also fixes the order: commands go out in the order of the entries,
  // once per app.
  EXPECT_EQ(sent, (std::vector<std::string>{keys[0], keys[2]}));
}

TEST_F(GenericHeader, SortChoiceOnlyInTheGridView) {
  make({1200, 800});
  // The drop-down's face carries the label of the current sort, so the first click opens the list
  // and the second picks from it.
  const std::string current = kelvane_launcher_ui::views::sort_label(ui->language, ui->settings.sort);
  ASSERT_NE(harness->find(current, tk::Role::Button), nullptr);
  click(current, tk::Role::Button);
  click(kelvane_launcher_ui::views::sort_label(ui->language, SortKey::Latest), tk::Role::Button);
  EXPECT_EQ(ui->settings.sort, SortKey::Latest);
  EXPECT_TRUE(ui->settings.sort_descending);

  ui->settings.view = ViewMode::Table;
  draw();
  // After the pick the face would read as Latest, so that is the label whose absence proves the
  // choice is gone in the table.
  EXPECT_EQ(harness->find(kelvane_launcher_ui::views::sort_label(ui->language, SortKey::Latest), tk::Role::Button), nullptr);
  EXPECT_EQ(harness->find("Sort", tk::Role::Label), nullptr);
}

// The search hint is painted glyph by glyph as given: in Arabic it must
// arrive joined and in visual order, or it reads as loose letters backwards.
TEST_F(GenericHeader, TheSearchHintInArabicIsJoinedAndRightToLeft) {
  namespace tr = kelvane_launcher_ui::i18n::translate;
  make({1200, 800});
  ui->settings.language = "ar";
  draw();
  draw();
  const std::string logical(tr::t(ui->language, "Search apps"));
  // Without a translation the hint would stay in Latin letters, which have no joined forms, and
  // the checks below would mean nothing.
  ASSERT_NE(logical, "Search apps");
  const auto* field = harness->find(logical, tk::Role::TextEdit);
  ASSERT_NE(field, nullptr) << "the field keeps the logical text for accessibility";
  bool shaped = false, logical_drawn = false;
  for (const auto& t : harness->ctx().drawn_texts()) {
    // Only text at the height of the field counts, so Arabic drawn higher or lower in the window
    // can't satisfy the check.
    if (t.pos.y < field->rect.min.y || t.pos.y > field->rect.max.y) continue;
    shaped = shaped || ui_test::has_presentation_forms(t.text);
    logical_drawn = logical_drawn || t.text == logical;
  }
  EXPECT_TRUE(shaped);
  EXPECT_FALSE(logical_drawn);
}

}  // namespace
