/*
 * Checks the grid of app cards from its arithmetic up to the running window. The first tests call
 * the layout, numbering and tint functions directly with values worked out by hand. The later ones
 * use a frame fixture: they change the settings, the search or the backend's events, draw, and
 * read back which cards are shown and where. Settings stay in force between draws, so a test that
 * tries several undoes each one before the next.
 */
#include "kelvane_launcher_ui/views/card_grid.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "generic_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

namespace {

using namespace app_test;
namespace grid = kelvane_launcher_ui::card_grid;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_launcher_ui::settings::Filter;
using kelvane_launcher_ui::settings::SortKey;
using kelvane_launcher_ui::settings::ViewMode;

// ---- geometry, numbers and colours ----

TEST(CardGridLayout, ColumnsRowsAndSizesFollowTheWidth) {
  struct Case {
    float width;
    std::size_t count;
    bool branded;
    // In order: columns, rows, card width, card height and total height.
    grid::Layout expected;
  };
  // Neighbours overlap by one point, so n columns share width + n - 1: (1000 + 2) / 3 = 334 and
  // (640 + 1) / 2 = 320.5. Heights follow the same rule, with a step of 279 for cards of 280. The
  // second column appears at 640 and is gone at 639.9, and a width of 0 still yields one column.
  const Case cases[] = {
      // Three 334-point cards placed 333 apart; 7 apps make 3 rows of 279.
      {1000, 7, false, {3, 3, 334, 280, 3 * 279 + 1}},
      {1000, 7, true, {3, 3, 334, 360, 3 * 359 + 1}},
      // Narrower than one column still gives one full-width column.
      {300, 2, false, {1, 2, 300, 280, 2 * 279 + 1}},
      {0, 1, false, {1, 1, 0, 280, 280}},
      {640, 3, false, {2, 2, 320.5f, 280, 2 * 279 + 1}},
      {639.9f, 3, false, {1, 3, 639.9f, 280, 3 * 279 + 1}},
      {1000, 3, false, {3, 1, 334, 280, 280}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid::layout(c.width, c.count, c.branded), c.expected) << c.width << " x " << c.count;
  }
}

TEST(CardGridLayout, CardsFillRowsLeftToRightSharingTheirBorders) {
  const grid::Layout g = grid::layout(1000, 7, false);
  const tk::Vec2 origin{20, 100};
  const tk::Rect first = grid::card_rect(g, origin, 0);
  EXPECT_EQ(first.min, (tk::Vec2{20, 100}));
  EXPECT_EQ(first.max, (tk::Vec2{354, 380}));
  // The second card starts on the first one's last column of pixels.
  EXPECT_EQ(grid::card_rect(g, origin, 1).min, (tk::Vec2{353, 100}));
  // The third card ends at 1020, which is the origin plus the full width of 1000, so the row fills
  // the grid with nothing left over.
  EXPECT_EQ(grid::card_rect(g, origin, 2).max.x, 20 + 2 * 333 + 334);
  // Index 4 is the second row's second card: 20 + 333 across and 100 + 279 down. Index 6 opens the
  // third row at 100 + 2 × 279 = 658, and its lower edge, 938, is also the end of the grid.
  EXPECT_EQ(grid::card_rect(g, origin, 4).min, (tk::Vec2{353, 379}));
  EXPECT_EQ(grid::card_rect(g, origin, 6).min, (tk::Vec2{20, 658}));
  EXPECT_EQ(grid::card_rect(g, origin, 6).max.y, origin.y + g.height);
}

TEST(CardGridNumber, OneBasedAndAtLeastTwoDigits) {
  static const auto rows = [] {
    std::array<provider::CatalogApp, 12> out{};
    // Gives the twelve entries the keys "a" to "l". Each key is a view into a string literal,
    // which lives as long as the program, so it stays valid after the lambda returns.
    for (std::size_t i = 0; i < out.size(); ++i) out[i].key = std::string_view("abcdefghijkl").substr(i, 1);
    return out;
  }();
  const provider::Catalog& base = provider::current();
  // Works on a copy, so the catalog that `current` hands out keeps its own products.
  provider::Catalog catalog = base;
  catalog.products = rows;
  // "c" is at index 2 and so reads "03", padded to two digits, while "l" at index 11 reads "12". A
  // key that is not in the catalog gives an empty string, not a number.
  EXPECT_EQ(grid::number(catalog, "c"), "03");
  EXPECT_EQ(grid::number(catalog, "l"), "12");
  EXPECT_EQ(grid::number(catalog, "zz"), "");
}

TEST(CardGridColour, HoverTintMovesTowardsTheProductColour) {
  const tk::Color32 bg{242, 241, 238, 255};
  const provider::Rgb red{255, 0, 0};
  // The product colour has no alpha and counts as opaque, so a full tint ends at 255.
  EXPECT_EQ(grid::tint(bg, red, 0), bg);
  EXPECT_EQ(grid::tint(bg, red, 1), (tk::Color32{255, 0, 0, 255}));
  // 242 × 0.95 + 255 × 0.05 + 0.5 = 243.15; 241 × 0.95 + 0.5 = 229.45.
  EXPECT_EQ(grid::tint(bg, red, 0.05f), (tk::Color32{243, 229, 226, 255}));
  const tk::Color32 translucent{0, 0, 0, 0};
  // Alpha is blended like the other channels: 0 × 0.5 + 255 × 0.5 + 0.5 = 128.
  EXPECT_EQ(grid::tint(translucent, red, 0.5f).a, 128);
}

// ---- the grid in the window, generic mode ----

using GenericGrid = generic_support::GenericFrame;

TEST_F(GenericGrid, ReflowsWithTheWindowWidth) {
  make({1100, 800});
  // The checks below index the first two cards, so too short a list ends the test here.
  ASSERT_GE(cards().size(), 4u);
  EXPECT_EQ(columns(), 3u);
  const auto wide = cards();
  EXPECT_EQ(wide[1].second.min.x, wide[0].second.max.x - 1) << "neighbours share a border";
  EXPECT_EQ(wide[0].second.height(), grid::GENERIC_CARD_HEIGHT);

  make({760, 800});
  EXPECT_EQ(columns(), 2u);
  make({400, 800});
  EXPECT_EQ(columns(), 1u);
}

TEST_F(GenericGrid, ClickingACardOpensItsDetails) {
  make({1100, 800});
  const auto shown = cards();
  ASSERT_FALSE(shown.empty());
  const tk::Rect card = shown.front().second;
  // In the card's left margin, beside its texts and buttons.
  click_at({card.min.x + 8, card.min.y + card.height() / 2});
  // `details` holds the key of the card that was clicked, the same key that `cards` pairs with its
  // rectangle.
  EXPECT_EQ(ui->details, shown.front().first);
}

TEST_F(GenericGrid, FilterHiddenSearchAndSortDriveTheCards) {
  make({1100, 2400});
  const std::vector<std::string> all = card_keys();
  // The steps below use the second and third keys, so the catalog must offer at least three apps.
  ASSERT_GE(all.size(), 3u);

  // Hiding an app takes its card away; the Hidden filter shows only it.
  ui->settings.hidden.insert(all[1]);
  draw();
  std::vector<std::string> without = all;
  without.erase(without.begin() + 1);
  EXPECT_EQ(card_keys(), without);
  ui->settings.filter = Filter::Hidden;
  draw();
  EXPECT_EQ(card_keys(), std::vector<std::string>{all[1]});
  // Both changes are undone before the next step, because the hidden set and the filter would
  // otherwise narrow the later results as well.
  ui->settings.hidden.clear();
  ui->settings.filter = Filter::All;

  // Installed keeps only the installed app.
  backend->push(ev::InstalledState{all[2], installed_at("1.0.0")});
  // The pushed event takes effect through this draw, so the filter is switched on only afterwards.
  draw();
  ui->settings.filter = Filter::Installed;
  draw();
  EXPECT_EQ(card_keys(), std::vector<std::string>{all[2]});
  ui->settings.filter = Filter::All;

  // The search, in capitals with spaces around it, matches the name.
  ui->search = "  " + name_of(all[0]) + " ";
  std::transform(ui->search.begin(), ui->search.end(), ui->search.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  draw();
  const auto found = card_keys();
  // Other names or texts may contain the same words, so the test asks for the app to be among the
  // results and for the list to shrink, not for a single hit.
  EXPECT_NE(std::find(found.begin(), found.end(), all[0]), found.end());
  EXPECT_LT(found.size(), all.size());
  ui->search = "no app is called this";
  draw();
  EXPECT_TRUE(cards().empty());
  EXPECT_NE(harness->find("No apps match", tk::Role::Label), nullptr);
  ui->search.clear();

  // Name, descending: the cards read Z to A.
  ui->settings.sort = SortKey::Name;
  ui->settings.sort_descending = true;
  draw();
  std::vector<std::string> names;
  for (const auto& k : card_keys()) names.push_back(name_of(k));
  EXPECT_EQ(names.size(), all.size());
  // Read backwards, a descending list is ascending. Equal names in a row are accepted.
  EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << names.front() << " … " << names.back();
  ui->settings.sort_descending = false;
  draw();
  EXPECT_EQ(name_of(card_keys().front()), *std::min_element(names.begin(), names.end()));
}

}  // namespace

namespace {

// Counts texts by their starting position, so one that begins outside the rectangle and runs into
// it is not included.
std::size_t texts_inside(const tk::Context& ctx, const tk::Rect& r) {
  std::size_t n = 0;
  for (const auto& t : ctx.drawn_texts()) n += r.contains(t.pos) ? 1 : 0;
  return n;
}

// Apps outside the visible part skip their painting but stay in the access list, in both the grid
// and the table view.
TEST_F(GenericGrid, CardsAndRowsOutOfViewPaintNothingYetKeepTheirDetailsButtonUntilScrolledIn) {
  for (const ViewMode view : {ViewMode::Grid, ViewMode::Table}) {
    SCOPED_TRACE(static_cast<int>(view));
    Settings s;
    s.view = view;
    make({1100, 600}, s);
    // The counts below come from the recorded texts, so recording has to be on before the next
    // frame is drawn.
    harness->ctx().set_record_drawn(true);
    draw();
    const auto all = cards();
    ASSERT_EQ(all.size(), provider::current().products.size()) << "every app keeps its details button";
    const tk::Rect first = all.front().second;
    const tk::Rect last = all.back().second;
    // Makes sure that the last entry starts below the 600-point window. Otherwise finding no text
    // in it would prove nothing.
    ASSERT_GT(last.min.y, 600.0f);
    EXPECT_GT(texts_inside(harness->ctx(), first), 0u);
    EXPECT_EQ(texts_inside(harness->ctx(), last), 0u);

    // Scrolled to the end, the last one is painted like the others.
    harness->set_pointer(tk::Vec2{550, 400});
    // Each scroll step gets its own draw, with the pointer resting over the list so that the
    // scrolling reaches it.
    for (int i = 0; i < 40; ++i) {
      harness->scroll({0, -5});
      draw();
    }
    // Scrolling has moved the entry, so its rectangle is looked up again instead of reusing
    // `last`.
    const auto* moved = harness->find(name_of(all.back().first) + " details", tk::Role::Button);
    ASSERT_NE(moved, nullptr);
    ASSERT_LT(moved->rect.max.y, 600.0f);
    EXPECT_GT(texts_inside(harness->ctx(), moved->rect), 0u);
  }
}

}  // namespace
