/*
 * Checks the navigation panel at the side of the catalog: its rows, the apps each row lists, and
 * how it is drawn and operated. The first tests call the plain rules for order, width, arrow keys
 * and separators. The rest change the search, the hidden and seen sets, update results or the
 * language, then ask for rows and ids or draw a frame. Rows and id lists must agree with each
 * other after each change. Drawing also writes to the settings: it corrects the selection and
 * width and stores what a click or key chose.
 */
#include "kelvane_launcher_ui/state/ov_navigation_rows.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/branded/ov_search_apps.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace nav = kelvane_launcher_ui::ov_shell::navigation;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
using nav::NavigationRow;

// Rows that differ by id alone, with a zero count and no dot, which is enough for the arrow key
// and separator rules.
std::vector<NavigationRow> rows_of(std::initializer_list<const char*> ids) {
  std::vector<NavigationRow> rows;
  for (const char* id : ids) rows.push_back({id, id, "", 0, false});
  return rows;
}

// "c" and "d" share order 30 and keep their catalog places, 1 before 3. Cards without an order
// come after the ordered ones, again by catalog place, and a negative order comes before 10.
TEST(OvNavigationRules, CardOrderIsStableByOrderThenCatalogIndex) {
  std::vector<nav::CardPlace> places = {
      {nav::UNORDERED, 0, "plain-a"}, {30, 1, "c"}, {10, 2, "a"}, {30, 3, "d"}, {nav::UNORDERED, 4, "plain-b"},
      {-5, 5, "first"}};
  EXPECT_EQ(nav::ordered_card_ids(places),
            (std::vector<std::string>{"first", "a", "c", "d", "plain-a", "plain-b"}));
}

// Both directions keep the width between 180 and 360. Storing also rounds to a whole number,
// halves upward: 200.5 becomes 201, 200.49 becomes 200, and 359.5 becomes 360. 65535 is the
// largest value the stored 16-bit field can hold.
TEST(OvNavigationRules, WidthOpensAndStoresWithinRange) {
  EXPECT_EQ(nav::opening_width(100), 180.0f);
  EXPECT_EQ(nav::opening_width(230), 230.0f);
  EXPECT_EQ(nav::opening_width(65535), 360.0f);
  struct Case {
    float drawn;
    std::uint16_t stored;
  };
  const Case cases[] = {{500.0f, 360}, {100.0f, 180}, {200.5f, 201}, {200.49f, 200}, {359.5f, 360}, {180.0f, 180}};
  for (const auto& c : cases) EXPECT_EQ(nav::stored_width(c.drawn), c.stored) << c.drawn;
}

// At either end the answer is the same row again, not an empty result; empty means that no key was
// pressed or there are no rows. An unknown selection counts as the first row, so down leads to the
// second.
TEST(OvNavigationRules, ArrowKeysMoveOneRowAndStopAtTheEnds) {
  const auto rows = rows_of({"all", "installed", "updates", "new", "hidden"});
  struct Case {
    const char* selected;
    bool down, up;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"all", true, false, "installed"}, {"installed", false, true, "all"}, {"all", false, true, "all"},
      {"hidden", true, false, "hidden"}, {"updates", true, true, "new"},  // down wins
      {"unknown", true, false, "installed"},  // from the first row
      {"new", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nav::arrow_selection(rows, c.selected, c.down, c.up), c.expected) << c.selected;
  }
  EXPECT_EQ(nav::arrow_selection({}, "all", true, false), std::nullopt);
}

TEST(OvNavigationRules, SeparatorsBeforeTheFifthRowAndHidden) {
  const auto with_categories = rows_of({"all", "installed", "updates", "new", "category:A", "category:B", "hidden"});
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < with_categories.size(); ++i)
    if (nav::separator_before(with_categories, i)) at.push_back(i);
  // Index 4 is the first category and index 6 is "hidden", so the categories are set off on both
  // sides.
  EXPECT_EQ(at, (std::vector<std::size_t>{4, 6}));
  // Without categories the fifth row is "hidden": one separator only.
  const auto without = rows_of({"all", "installed", "updates", "new", "hidden"});
  at.clear();
  for (std::size_t i = 0; i < without.size(); ++i)
    if (nav::separator_before(without, i)) at.push_back(i);
  EXPECT_EQ(at, (std::vector<std::size_t>{4}));
}

using namespace app_test;

// Fixture that draws the panel alone in a frame and reads or changes the state the panel depends
// on.
struct OvNavigation : AppFixture {
  void SetUp() override {
    REQUIRE_BRANDED();
    make();
    ui_test::setup(harness.ctx());
  }
  // The rectangle from the latest frame, or empty when the panel was not drawn.
  std::optional<tk::Rect> panel;
  void draw(nav::NavigationKeys keys = {}) {
    harness.frame([&](tk::Ui& root) {
      tk::PanelLayout layout(root);
      panel = ui->ov_navigation(layout, keys);
    });
  }
  // The pointer goes into the vector passed in, and is null when there is no such row. With a
  // temporary vector it may be used only within the same expression, as in row(...)->flag.
  const NavigationRow* row(const std::vector<NavigationRow>& rows, std::string_view id) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const NavigationRow& r) { return r.id == id; });
    return it == rows.end() ? nullptr : &*it;
  }
  std::string key(std::size_t i) const { return std::string(ui->entries.at(i).key()); }
  // An app is new when the seen set lacks its derived key, so taking that key out is all it needs
  // once the first-run flag is set.
  void make_new(std::string_view k) { ui->settings.orvik.seen_apps.erase(nav::seen_key(k)); }
};

// A category reads in the window's language: Arabic from the repository's
// own text, the others from the catalogs, English where neither has one.
TEST_F(OvNavigation, CategoryRowsReadInTheWindowsLanguage) {
  const struct {
    const char* code;
    const char* creative;
    const char* communication;
  } cases[] = {
      {"en", "Creative", "Communication"},
      {"de", "Kreativ", "Kommunikation"},
      {"ja", "クリエイティブ", "コミュニケーション"},
      {"pt-BR", "Criatividade", "Comunicação"},
      {"ar", "إبداع", "تواصل"},
  };
  for (const auto& c : cases) {
    // The language is set directly, without drawing a frame, so the labels must follow at the next
    // question.
    ui->language = *lang::Lang::from_code(c.code);
    const auto rows = ui->ov_navigation_rows();
    const NavigationRow* creative = row(rows, "category:Creative");
    const NavigationRow* communication = row(rows, "category:Communication");
    ASSERT_TRUE(creative && communication) << c.code;
    EXPECT_EQ(creative->label, c.creative) << c.code;
    EXPECT_EQ(communication->label, c.communication) << c.code;
  }
}

TEST_F(OvNavigation, FixedRowsThenSortedCategoriesAndHiddenOnlyWhenSomethingIsHidden) {
  auto rows = ui->ov_navigation_rows();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0].id, "all");
  EXPECT_EQ(rows[0].label, "All apps");
  EXPECT_EQ(rows[0].icon, "\u25A6");
  EXPECT_EQ(rows[1].id, "installed");
  EXPECT_EQ(rows[2].id, "updates");
  EXPECT_EQ(rows[3].id, "new");
  std::vector<std::string> categories;
  // Nothing is hidden yet, so from index 4 to the end there can be nothing but categories. They
  // are sorted by id, not by the translated label.
  for (std::size_t i = 4; i < rows.size(); ++i) {
    ASSERT_TRUE(rows[i].id.starts_with("category:")) << rows[i].id;
    EXPECT_TRUE(rows[i].icon.empty());
    categories.push_back(rows[i].id);
  }
  EXPECT_TRUE(std::is_sorted(categories.begin(), categories.end()));
  EXPECT_TRUE(row(rows, "category:Creative"));
  EXPECT_TRUE(row(rows, "category:Platform")) << "the launcher's own row takes part";
  EXPECT_EQ(rows[0].count, ui->entries.size());

  ui->settings.hidden.insert(key(0));
  // The earlier rows are a copy and do not change by themselves, so they are asked for again after
  // the app is hidden.
  rows = ui->ov_navigation_rows();
  EXPECT_EQ(rows.back().id, "hidden");
  EXPECT_EQ(rows.back().label, "Hidden");
  EXPECT_EQ(rows.back().count, 1u);
  EXPECT_TRUE(nav::separator_before(rows, rows.size() - 1));
}

TEST_F(OvNavigation, HiddenAppIsCountedOnlyUnderHidden) {
  // The app first gets an update and is made new, so that it would belong to all four rows. Its
  // absence from them can then come only from hiding it.
  deliver(update_for(key(0)));
  make_new(key(0));
  ui->settings.hidden.insert(key(0));
  for (const char* id : {"all", "installed", "updates", "new"}) {
    const auto ids = ui->navigation_app_ids(id);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), key(0)), 0) << id;
  }
  // The row id for a category is "category:" followed by this key, which is taken from the app's
  // product family.
  const auto c = nav::category(ui->language, key(0), ui->entries[0].product->family);
  const auto in_category = ui->navigation_app_ids("category:" + c.key);
  EXPECT_EQ(std::count(in_category.begin(), in_category.end(), key(0)), 0);
  EXPECT_EQ(ui->navigation_app_ids("hidden"), std::vector<std::string>{key(0)});
}

// A delivered update also makes the app count as installed, so the same key is in both lists. Only
// "updates" gets a dot from it.
TEST_F(OvNavigation, UpdatesAndInstalledFollowTheStatus) {
  deliver(update_for(key(1)));
  EXPECT_EQ(ui->navigation_app_ids("updates"), std::vector<std::string>{key(1)});
  EXPECT_EQ(ui->navigation_app_ids("installed"), std::vector<std::string>{key(1)});
  const auto rows = ui->ov_navigation_rows();
  // The dot of "updates" does not depend on new apps.
  EXPECT_TRUE(row(rows, "updates")->flag);
  EXPECT_FALSE(row(rows, "installed")->flag);
  EXPECT_FALSE(row(rows, "all")->flag);
}

TEST_F(OvNavigation, NewAppsGiveTheirRowsADot) {
  make_new(key(2));
  const auto rows = ui->ov_navigation_rows();
  // One app taken out of the seen set is enough for a dot on each row that browses it: all, new
  // and its category. It is not installed, so that row stays without one.
  EXPECT_EQ(ui->navigation_app_ids("new"), std::vector<std::string>{key(2)});
  EXPECT_TRUE(row(rows, "all")->flag);
  EXPECT_TRUE(row(rows, "new")->flag);
  const auto c = nav::category(ui->language, key(2), ui->entries[2].product->family);
  EXPECT_TRUE(row(rows, "category:" + c.key)->flag);
  EXPECT_FALSE(row(rows, "installed")->flag);

  // The app is still absent from the seen set, but before the first-run seeding no row may show a
  // dot.
  ui->settings.orvik.seen_initialized = false;
  for (const auto& r : ui->ov_navigation_rows()) EXPECT_FALSE(r.flag) << r.id;
}

// One app is both new and updatable first, so dots and counts would be there without the search.
// The search must take away both, not just shorten the list.
TEST_F(OvNavigation, SearchThatMatchesNothingEmptiesEveryRow) {
  make_new(key(0));
  deliver(update_for(key(0)));
  ui->search = "zzqxjv";
  for (const auto& r : ui->ov_navigation_rows()) {
    EXPECT_EQ(r.count, 0u) << r.id;
    EXPECT_FALSE(r.flag) << r.id;
  }
  EXPECT_TRUE(ui->navigation_app_ids("all").empty());
}

TEST_F(OvNavigation, ListFollowsSearchAndRepositoryOrder) {
  ui->search = "";
  EXPECT_EQ(ui->navigation_app_ids("all"), ui->ov_navigation_ids_matching("all", kelvane_launcher_ui::ov_shell::search_apps("")));
  std::vector<std::pair<std::int32_t, std::string>> expected;
  for (const auto& e : ui->entries) {
    // Entries the repository does not describe get UNORDERED and so go to the end.
    auto p = kelvane_launcher_core::catalog::provider::dynamic::repository_product(e.key());
    expected.emplace_back(p ? p->order : nav::UNORDERED, std::string(e.key()));
  }
  // The sort must be stable: entries with equal order have to keep their catalog sequence, which
  // an ordinary sort would not promise.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> keys;
  for (auto& [o, k] : expected) keys.push_back(k);
  EXPECT_EQ(ui->navigation_app_ids("all"), keys);

  ui->search = "Orvik Mail";
  EXPECT_EQ(ui->navigation_app_ids("all"), std::vector<std::string>{"ovmail"});
  EXPECT_TRUE(ui->navigation_app_ids("installed").empty());
  // Only listed keys are kept, whatever else the row holds.
  EXPECT_EQ(ui->ov_navigation_ids_matching("all", {"ovmaps", "not-an-app"}), std::vector<std::string>{"ovmaps"});
}

// The rows and lists are kept between questions; asked again after any
// change, they are what the rules give for the state at that moment.
TEST_F(OvNavigation, RowsAndListsFollowEveryChangeBetweenQuestions) {
  // Compares the kept answers with a list worked out from a fresh search result, for each row, and
  // checks the count beside it. It returns the rows so that a step can also look at a dot or a
  // label.
  auto agrees = [&](const std::string& step) {
    const auto rows = ui->ov_navigation_rows();
    const auto matching = kelvane_launcher_ui::ov_shell::search_apps(ui->search);
    for (const auto& r : rows) {
      const auto expected = ui->ov_navigation_ids_matching(r.id, matching);
      EXPECT_EQ(ui->navigation_app_ids(r.id), expected) << step << ": " << r.id;
      EXPECT_EQ(r.count, expected.size()) << step << ": " << r.id;
    }
    return rows;
  };
  // The first question fills what is kept. Without it the next step would have nothing out of date
  // to reveal.
  const auto before = agrees("at first");
  deliver(update_for(key(1)));
  agrees("an update found");
  ui->settings.hidden.insert(key(1));
  agrees("hidden");
  make_new(key(2));
  EXPECT_TRUE(row(agrees("new"), "new")->flag);
  // Puts back the key that make_new removed, so the dot must go out again although the list of
  // apps is the same.
  ui->settings.orvik.seen_apps.insert(nav::seen_key(key(2)));
  EXPECT_FALSE(row(agrees("seen"), "new")->flag);
  ui->search = "Orvik Mail";
  agrees("searched");
  ui->search.clear();
  // The search and the hidden set are emptied before the language changes, so the label
  // differences below come from the language alone.
  ui->settings.hidden.clear();
  speak("ar");
  const auto arabic = agrees("in Arabic");
  speak("en");
  EXPECT_NE(arabic[0].label, before[0].label);
  EXPECT_EQ(agrees("in English again")[0].label, before[0].label);
}

// The correction is written to the settings while the frame is drawn. Otherwise a category that
// has disappeared would remain selected with no row to show for it.
TEST_F(OvNavigation, UnknownSelectionFallsBackToAllInTheSameFrame) {
  ui->settings.orvik.selected_navigation = "category:Gone";
  draw();
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "all");
  ui->settings.orvik.selected_navigation = "hidden";  // nothing hidden: no such row
  draw();
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "all");
}

TEST_F(OvNavigation, ClickedRowIsKeptInTheSettingsText) {
  draw();
  const auto* updates = harness.find("Updates available", tk::Role::Button);
  ASSERT_TRUE(updates);
  EXPECT_FALSE(updates->selected);
  // The click needs the panel drawn again to take the press, so the same drawing code is passed
  // in.
  harness.click(updates->rect, [&](tk::Ui& root) {
    tk::PanelLayout layout(root);
    panel = ui->ov_navigation(layout, {});
  });
  draw();  // the release
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "updates");
  // The row was drawn before the release changed the setting, so one more frame is needed to see
  // it marked as selected.
  draw();
  EXPECT_TRUE(harness.find("Updates available", tk::Role::Button)->selected);
  EXPECT_NE(ui->settings.orvik.serialize().find("selected_navigation:\"updates\""), std::string::npos)
      << ui->settings.orvik.serialize();
}

// Focus in the search field and open details each block the arrows. The final up shows that the
// keys work again once both are gone, moving from "installed" to "all".
TEST_F(OvNavigation, ArrowKeysSelectOnlyWhileNothingElseTakesThem) {
  draw({.down = true});
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "installed");
  draw({.down = true, .search_focused = true});
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "installed");
  ui->details = key(0);
  draw({.up = true});
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "installed");
  ui->details.reset();
  draw({.up = true});
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "all");
}

// One frame is enough here, unlike a badge in the list, which has to stay on screen for a second.
TEST_F(OvNavigation, OpenDetailsMarkTheirAppSeenAtOnce) {
  make_new(key(3));
  ui->details = key(3);
  draw();
  EXPECT_FALSE(ui->ov_is_new(key(3)));
}

TEST_F(OvNavigation, HiddenPanelDrawsNothingUntilControlF) {
  ui->settings.orvik.navigation_visible = false;
  draw();
  EXPECT_FALSE(panel);
  EXPECT_FALSE(harness.find("Apps", tk::Role::Label));
  // The key makes the panel visible and draws it in the same frame, so the rectangle and the
  // search field are there at once.
  draw({.control_f = true});
  EXPECT_TRUE(ui->settings.orvik.navigation_visible);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(harness.find("Apps", tk::Role::Label));
  EXPECT_TRUE(harness.find("Search apps…", tk::Role::TextEdit));
}

// The corrected width is also written back to the settings, from below (100 to 180) and from above
// (500 to 360), so the stored value matches the drawn one.
TEST_F(OvNavigation, StoredWidthIsClampedWhenThePanelOpens) {
  ui->settings.orvik.navigation_width = 100;
  draw();
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->width(), 180.0f);
  EXPECT_EQ(ui->settings.orvik.navigation_width, 180);
  ui->settings.orvik.navigation_width = 500;
  draw();
  EXPECT_FLOAT_EQ(panel->width(), 360.0f);
  EXPECT_EQ(ui->settings.orvik.navigation_width, 360);
}

TEST_F(OvNavigation, ArabicPanelSitsOnTheRightAndRowsRunRightToLeft) {
  speak("ar");
  draw();
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->max.x, 800.0f);
  // The window is 800 wide and the panel 230, so it spans 570 to 800.
  EXPECT_FLOAT_EQ(panel->min.x, 800.0f - 230.0f);
  const auto rows = ui->ov_navigation_rows();
  const auto* all = harness.find(rows[0].label, tk::Role::Button);
  // The count is a label of its own, found by its digits.
  const auto* count = harness.find(std::to_string(rows[0].count), tk::Role::Label);
  ASSERT_TRUE(all && count);
  // The count comes after the button in reading order: to its left.
  EXPECT_LT(count->rect.max.x, all->rect.min.x + 1);
}

TEST_F(OvNavigation, LeftToRightRowsPutTheCountAfterTheButton) {
  draw();
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->min.x, 0.0f);
  const auto* all = harness.find("All apps", tk::Role::Button);
  // Nothing is hidden or searched for, so the first row's count is the number of entries.
  const auto* count = harness.find(std::to_string(ui->entries.size()), tk::Role::Label);
  ASSERT_TRUE(all && count);
  EXPECT_GE(count->rect.min.x, all->rect.max.x);
  EXPECT_FLOAT_EQ(all->rect.height(), nav::ROW_HEIGHT);
}

// A row's label holds its place when the row's dot comes: the dot's room is
// kept for it, in both reading directions.
TEST_F(OvNavigation, ALabelStaysPutWhenItsDotAppears) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    speak(language);
    // The button is found by its visible text, so the label has to be translated first.
    const std::string label(tr::t(ui->language, "Updates available"));
    draw();
    const auto* before = harness.find(label, tk::Role::Button);
    ASSERT_TRUE(before);
    const tk::Rect without_dot = before->rect;
    // If the dot were already there, the two positions would agree without showing anything.
    ASSERT_FALSE(row(ui->ov_navigation_rows(), "updates")->flag);

    deliver(update_for(key(1)));
    ASSERT_TRUE(row(ui->ov_navigation_rows(), "updates")->flag);
    draw();
    const auto* after = harness.find(label, tk::Role::Button);
    ASSERT_TRUE(after);
    EXPECT_FLOAT_EQ(after->rect.min.x, without_dot.min.x);
    EXPECT_FLOAT_EQ(after->rect.max.x, without_dot.max.x);
    // Builds the app anew, so that the Arabic round starts without the update delivered in the
    // English one.
    make();
    ui_test::setup(harness.ctx());
  }
}

}  // namespace
