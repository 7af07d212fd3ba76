/*
 * Checks the table view of the app list, first through its rule functions and then in a whole
 * headless window. The rule tests call the width, sort, arrow and release-text functions directly
 * on plain values. The window tests change settings by clicking or by writing to them, draw a
 * frame so the window takes the change in, and read the rows back from what it announces. Rows
 * read before that draw are still those of the previous frame.
 */
#include "kelvane_launcher_ui/generic/generic_table.hpp"

#include "generic_support.hpp"

#include <gtest/gtest.h>

namespace {

using namespace generic_support;
namespace generic = kelvane_launcher_ui::generic;
using generic::Arrow;
using kelvane_launcher_ui::settings::Filter;
using kelvane_launcher_ui::settings::SortKey;
using kelvane_launcher_ui::settings::ViewMode;

TEST(GenericTableRules, AppColumnTakesTheRestButNeverLessThan220) {
  // 16 + 16 margins, five gaps of 8, 176 + 84 + 84 + 104 + 206 fixed.
  EXPECT_EQ(generic::column_widths(1000, 8), (std::array<float, 6>{274, 176, 84, 84, 104, 206}));
  // 500 less 32 of margins, 40 of gaps and 654 of fixed columns is -226, so the floor of 220
  // applies. The column starts to grow at a table width of 946.
  EXPECT_EQ(generic::column_widths(500, 8)[0], 220);
  EXPECT_EQ(generic::column_widths(0, 8)[0], 220);
}

// A click on a new column sets that column's own first direction, descending for Released and
// ascending for Name, whatever the last column had. Only a second click on the same column flips
// it.
TEST(GenericTableRules, HeaderClicksSetOrFlipTheSort) {
  Settings s;
  s.sort = SortKey::Status;
  generic::click_header(s, SortKey::Released);
  EXPECT_EQ(s.sort, SortKey::Released);
  EXPECT_TRUE(s.sort_descending);
  generic::click_header(s, SortKey::Released);
  EXPECT_EQ(s.sort, SortKey::Released);
  EXPECT_FALSE(s.sort_descending);
  generic::click_header(s, SortKey::Name);
  EXPECT_EQ(s.sort, SortKey::Name);
  EXPECT_FALSE(s.sort_descending);
  generic::click_header(s, SortKey::Name);
  EXPECT_TRUE(s.sort_descending);
}

TEST(GenericTableRules, ArrowShowsOnTheActiveColumnAndPreviewsOnHover) {
  Settings s;
  s.sort = SortKey::Suite;
  // Suite is none of these five columns, so without the pointer no header has an arrow.
  for (SortKey k : {SortKey::Name, SortKey::Status, SortKey::Installed, SortKey::Latest, SortKey::Released})
    EXPECT_EQ(generic::header_arrow(k, s, false), std::nullopt);
  // A hovered inactive header previews the direction its first click would give.
  EXPECT_EQ(generic::header_arrow(SortKey::Installed, s, true), Arrow::Down);
  EXPECT_EQ(generic::header_arrow(SortKey::Name, s, true), Arrow::Up);
  s.sort = SortKey::Latest;
  s.sort_descending = false;
  EXPECT_EQ(generic::header_arrow(SortKey::Latest, s, false), Arrow::Up);
  s.sort_descending = true;
  // On the active column hovering changes nothing: the arrow keeps showing the current direction,
  // not the one a click would flip to.
  EXPECT_EQ(generic::header_arrow(SortKey::Latest, s, true), Arrow::Down);
}

TEST(GenericTableRules, LatestAndReleasedShowADashWithoutAFoundRelease) {
  const auto& product = core::catalog::provider::current().products.front();
  kelvane_launcher_ui::model::AppEntry e(product);
  EXPECT_EQ(generic::latest_text(e), "\u2014");
  e.latest = lr::Failed{"timed out"};
  EXPECT_EQ(generic::latest_text(e), "\u2014");
  EXPECT_EQ(generic::released_at(e), std::nullopt);
  auto release = release_of(product.key, "2.3.0");
  e.latest = lr::Found{release};
  EXPECT_EQ(generic::latest_text(e), "2.3.0");
  EXPECT_EQ(generic::released_at(e), std::nullopt) << "known version, no publication time";
  release.published_at = 1'700'000'000;
  e.latest = lr::Found{release};
  EXPECT_EQ(generic::released_at(e), 1'700'000'000);
}

struct GenericTable : GenericFrame {
  void SetUp() override {
    GenericFrame::SetUp();
    Settings s;
    s.view = ViewMode::Table;
    make({1200, 2400}, s);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& k : card_keys()) out.push_back(name_of(k));
    return out;
  }
};

TEST_F(GenericTable, HeaderClicksSortTheRows) {
  // The first click must give ascending order, so the window may not start out sorted by Name
  // ascending, or that click would flip it.
  const std::size_t n = card_keys().size();
  ASSERT_GE(n, 3u);
  ASSERT_NE(harness->find("App", tk::Role::Button), nullptr);
  click("App", tk::Role::Button);
  draw();
  EXPECT_EQ(ui->settings.sort, SortKey::Name);
  EXPECT_FALSE(ui->settings.sort_descending);
  auto sorted = names();
  EXPECT_EQ(sorted.size(), n);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  click("App", tk::Role::Button);
  draw();
  EXPECT_TRUE(ui->settings.sort_descending);
  sorted = names();
  EXPECT_TRUE(std::is_sorted(sorted.rbegin(), sorted.rend()));
}

TEST_F(GenericTable, FilterHiddenAndSearchDriveTheRows) {
  const std::vector<std::string> all = card_keys();
  ASSERT_GE(all.size(), 3u);
  // The hidden app is all[0] and the updated one all[2], so hiding can't remove the row the
  // Updates filter must leave.
  ui->settings.hidden.insert(all[0]);
  draw();
  EXPECT_EQ(card_keys().size(), all.size() - 1);
  for (auto& e : update_for(all[2])) backend->push(std::move(e));
  draw();
  ui->settings.filter = Filter::Updates;
  draw();
  EXPECT_EQ(card_keys(), std::vector<std::string>{all[2]});
  ui->settings.filter = Filter::All;
  ui->search = "no app is called this";
  draw();
  EXPECT_TRUE(card_keys().empty());
  EXPECT_NE(harness->find("No apps match", tk::Role::Label), nullptr);
  EXPECT_EQ(harness->find("App", tk::Role::Button), nullptr) << "the empty list shows no table";
}

TEST_F(GenericTable, FitsTheVisibleWidthAndScrollsWhenNarrower) {
  const auto* app = harness->find("App", tk::Role::Button);
  const auto* actions_end = harness->find("Released", tk::Role::Button);
  ASSERT_NE(app, nullptr);
  ASSERT_NE(actions_end, nullptr);
  // 1200 wide: the window's 20-point margins, the table's 16 and the
  // fixed columns leave the App column more than its least width.
  EXPECT_GT(app->rect.width(), generic::APP_MIN_WIDTH);
  EXPECT_LT(actions_end->rect.max.x, 1200);
  // The settings are passed by value, so they are copied before make replaces the window that
  // holds them. Widgets found earlier belong to the old harness, so App is looked up again.
  make({500, 800}, ui->settings);
  app = harness->find("App", tk::Role::Button);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->rect.width(), generic::APP_MIN_WIDTH);
}

TEST_F(GenericTable, AppCellOpensTheDetails) {
  const auto rows = cards();
  ASSERT_FALSE(rows.empty());
  click_at({rows[1].second.min.x + 2, rows[1].second.center().y});
  EXPECT_EQ(ui->details, rows[1].first);
}

}  // namespace
