/*
 * Draws rows of selectable cells, small text labels and a pop-up menu through a test harness, then
 * checks the painted shapes, the accessible names and the state left after clicks. Each test hands
 * the harness a body that runs again on every frame, so the widgets read and change test variables
 * directly, and a change made late in a frame shows only in the next one. Tests call settle before
 * they measure, and step single frames where the order of press, release and redraw matters.
 * Shapes are found by their exact rectangle, and theme colours are compared with the light
 * palette.
 */
#include "kelvane_launcher_ui/widgets/cells.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;

namespace {

using theme::ThemeChoice;

struct Cells : ::testing::Test {
  tk::Harness h{{800, 600}};
  // Only the value the cells compare against and write to. It does not switch the palette, so the
  // tests expect light colours even while Dark is the chosen cell.
  ThemeChoice current = ThemeChoice::Dark;
  std::vector<w::Cell<ThemeChoice>> list{
      {ThemeChoice::System, "Match system", "Follow the system", std::nullopt, std::nullopt},
      {ThemeChoice::Dark, "Dark", "Dark theme", std::nullopt, std::nullopt},
      {ThemeChoice::Light, "Light", "Light theme", std::nullopt, std::nullopt},
  };
  std::vector<tk::Rect> rects;  // cell rectangles by label, in list order
  // Read by body on each frame, so a test can change it between settles and lay the same list out
  // the other way.
  tk::Direction dir = tk::Direction::LeftToRight;

  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // The cells go into a child laid out in the chosen direction, and take then hands that child
  // back to the root so the space it used is accounted for.
  void body(tk::Ui& root) {
    tk::Ui row = root.child(dir);
    w::cells(row, current, list);
    root.take(row);
  }
  tk::Harness::Body fn() {
    return [this](tk::Ui& ui) { body(ui); };
  }
  // Finds a button by its accessible name, which is the label plus a space and the count when
  // there is one, as in "Dark 12". A miss is recorded as a failure but yields an empty static
  // node, so the rest of the test can go on without a null dereference.
  const tk::AccessNode& node(const std::string& name) {
    const auto* n = h.find(name, tk::Role::Button);
    EXPECT_NE(n, nullptr) << name;
    static tk::AccessNode none;
    return n ? *n : none;
  }
  std::vector<tk::DrawnLine> lines() { return h.ctx().drawn_lines(); }
  // Matches both corners exactly and skips shapes with zero alpha, so an outline over the same
  // rectangle does not count as a fill. With several matches the last one drawn wins; nullopt
  // means nothing visible was filled there.
  std::optional<tk::Color32> fill_over(const tk::Rect& r) {
    std::optional<tk::Color32> out;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == r.min && d.rect.max == r.max && d.fill.a) out = d.fill;
    return out;
  }
  // The name must be given as it is painted, in capitals for a cell label. The first match is
  // returned, so the text should occur once in the frame.
  std::optional<tk::Color32> text_colour(const std::string& upper) {
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == upper) return t.color;
    return std::nullopt;
  }
};

}  // namespace

TEST_F(Cells, WidthsFollowTheHudTextAndCountAndTheHeightIs34) {
  // One cell with a count and two without cover both width formulas in a single row.
  list[1].count = 12;
  h.settle(fn());
  for (const auto& c : list) {
    const auto& n = node(c.label + (c.count ? " " + std::to_string(*c.count) : ""));
    const float label = w::hud_galley(h.ctx(), c.label, theme::LIGHT.text).size.x;
    // Padding of 12 on both sides of the label. A count adds a gap of 8 and its own text width, so
    // a label 40 wide with a count 14 wide gives 12 + 40 + 12 + 8 + 14 = 86.
    float want = 12 + label + 12;
    if (c.count) want += 8 + w::hud_galley(h.ctx(), std::to_string(*c.count), theme::LIGHT.text).size.x;
    EXPECT_FLOAT_EQ(n.rect.width(), want) << c.label;
    EXPECT_FLOAT_EQ(n.rect.height(), 34.0f);
  }
  // Touching cells: no spacing between neighbours.
  EXPECT_FLOAT_EQ(node("Match system").rect.max.x, node("Dark 12").rect.min.x);
  EXPECT_FLOAT_EQ(node("Dark 12").rect.max.x, node("Light").rect.min.x);
}

TEST_F(Cells, SelectedCellIsInvertedAndReportedSelected) {
  h.settle(fn());
  // A copy, so the rectangle stays usable whatever later lookups return.
  const auto dark = node("Dark");
  EXPECT_TRUE(dark.selected);
  EXPECT_FALSE(node("Light").selected);
  EXPECT_EQ(fill_over(dark.rect), theme::LIGHT.contrast);
  EXPECT_EQ(text_colour("DARK"), theme::LIGHT.on_contrast);
  // A resting cell that is not selected paints no fill of its own.
  EXPECT_EQ(fill_over(node("Light").rect), std::nullopt);
  EXPECT_EQ(text_colour("LIGHT"), theme::LIGHT.text_muted);
  // Hovered and not selected: the sunken fill and the strong text.
  h.set_pointer(node("Light").rect.center());
  h.settle(fn());
  EXPECT_EQ(fill_over(node("Light").rect), theme::LIGHT.bg_sunken);
  EXPECT_EQ(text_colour("LIGHT"), theme::LIGHT.text_strong);
  h.settle(fn());
  // The cursor is part of a single frame's output, so one more frame is run to read it once the
  // hover has settled.
  EXPECT_EQ(h.frame(fn()).cursor, tk::Cursor::PointingHand);
}

TEST_F(Cells, NoCellInvertedWhenNoneHoldsTheCurrentValue) {
  // Removes Dark while current stays Dark, so no remaining cell matches.
  list.erase(list.begin() + 1);
  h.settle(fn());
  // The outline is still drawn, but its fill has zero alpha, so it passes this check.
  for (const auto& d : h.ctx().drawn_rects()) EXPECT_EQ(d.fill.a, 0) << "a fill was painted";
  EXPECT_FALSE(node("Match system").selected);
  EXPECT_FALSE(node("Light").selected);
}

TEST_F(Cells, ClickChoosesTheCellAndItIsDrawnSelectedFromTheNextFrame) {
  h.settle(fn());
  const tk::Rect light = node("Light").rect;
  h.set_pointer(light.center());
  // A frame with the pointer over the cell comes before the press, so the hover is already known
  // when the button goes down.
  h.frame(fn());
  h.set_pointer_down(true);
  h.frame(fn());
  h.set_pointer_down(false);
  h.frame(fn());  // the click completes in this frame
  // The widget writes the new value straight into the caller's variable, within the frame that
  // sees the release.
  EXPECT_EQ(current, ThemeChoice::Light);
  EXPECT_FALSE(node("Light").selected);  // drawn before the click was known
  EXPECT_TRUE(node("Dark").selected);    // compared before the value changed
  h.frame(fn());
  EXPECT_TRUE(node("Light").selected);
  EXPECT_FALSE(node("Dark").selected);
  // Clicking the selected cell changes nothing.
  h.click(light, fn());
  h.settle(fn());
  EXPECT_EQ(current, ThemeChoice::Light);
}

TEST_F(Cells, CellsAfterTheClickedOneCompareAgainstTheNewValue) {
  // The clicked cell must come before the selected one for this case: System is first in the list
  // and Light last.
  current = ThemeChoice::Light;
  h.settle(fn());
  h.click(node("Match system").rect, fn());
  // This frame takes the release. The first cell is compared with Light before its click is
  // handled, then the value becomes System and the later cells are compared with that, so for this
  // one frame no cell is selected.
  h.frame(fn());
  EXPECT_EQ(current, ThemeChoice::System);
  EXPECT_FALSE(node("Match system").selected);
  EXPECT_FALSE(node("Light").selected);  // compared after the change
}

// Checks the order of the colour rules for a count: selection overrides everything, then zero is
// faint even when the cell has its own colour, and only a count above zero uses that colour, with
// faint as the fallback.
TEST_F(Cells, CountColours) {
  struct Case {
    std::uint64_t count;
    std::optional<tk::Color32> own;
    bool selected;
    tk::Color32 want;
  };
  const tk::Color32 own{10, 117, 99, 255};
  const Case cases[] = {
      {0, own, false, theme::LIGHT.text_faint},
      {3, own, false, own},
      {3, std::nullopt, false, theme::LIGHT.text_faint},
      {3, own, true, w::fade(theme::LIGHT.on_contrast, 0.6f)},
      {0, own, true, w::fade(theme::LIGHT.on_contrast, 0.6f)},
  };
  for (const auto& c : cases) {
    list = {{ThemeChoice::Light, "Updates", "Apps with updates", c.count, c.own}};
    // The list holds only the Light cell, so Dark here means nothing is selected.
    current = c.selected ? ThemeChoice::Light : ThemeChoice::Dark;
    h.settle(fn());
    EXPECT_EQ(text_colour(std::to_string(c.count)), c.want) << c.count << " " << c.selected;
    const auto& n = node("Updates " + std::to_string(c.count));
    EXPECT_EQ(n.selected, c.selected);
  }
}

TEST_F(Cells, OutlineAndDividersInBothDirections) {
  // A right-to-left parent must not mirror the cells; without the second pass a widget that simply
  // followed the row's direction would go unnoticed.
  for (auto d : {tk::Direction::LeftToRight, tk::Direction::RightToLeft}) {
    dir = d;
    h.settle(fn());
    const tk::Rect a = node("Match system").rect, b = node("Dark").rect, c = node("Light").rect;
    // In list order from left to right either way.
    EXPECT_LT(a.min.x, b.min.x);
    EXPECT_LT(b.min.x, c.min.x);
    EXPECT_FLOAT_EQ(a.max.x, b.min.x);
    // The outline is one rectangle around the whole group, from the first cell's top left corner
    // to the last cell's bottom right, not one per cell.
    bool outline = false;
    for (const auto& r : h.ctx().drawn_rects())
      if (r.fill.a == 0 && r.stroke == tk::Stroke{1.0f, theme::LIGHT.line} && r.rect.min == a.min &&
          r.rect.max == c.max)
        outline = true;
    EXPECT_TRUE(outline) << int(d);
    std::vector<float> xs;
    for (const auto& l : lines())
      if (l.stroke == tk::Stroke{1.0f, theme::LIGHT.line} && l.a.x == l.b.x) {
        // Vertical lines in the outline's stroke are the dividers. Each has to run the full height
        // of the cells.
        xs.push_back(l.a.x);
        EXPECT_FLOAT_EQ(l.a.y, a.min.y);
        EXPECT_FLOAT_EQ(l.b.y, a.max.y);
      }
    // Sorted so that the order of drawing does not matter. Three cells give exactly two dividers,
    // at the left edges of the second and third, and none at the outer edges.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<float>{b.min.x, c.min.x})) << int(d);
  }
}

TEST_F(Cells, OneCellHasTheOutlineAndNoDividerAndNoCellsDrawNothing) {
  list.resize(1);
  h.settle(fn());
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(h.ctx().drawn_rects().size(), 1u);  // the outline only
  list.clear();
  // With an empty list even the outline must go, and nothing may be left in the accessibility
  // list.
  h.settle(fn());
  EXPECT_TRUE(h.ctx().drawn_rects().empty());
  EXPECT_TRUE(h.ctx().access_list().empty());
}

// Uses a second enumeration to show that the cell widget is not tied to the theme choice. Both
// cells carry counts, so the click looks up "Installed 2" rather than the bare label.
TEST(CellsFilter, WorkWithTheListFilterEnumeration) {
  using kelvane_launcher_ui::settings::Filter;
  tk::Harness h;
  ui_test::setup(h.ctx());
  Filter current = Filter::All;
  std::vector<w::Cell<Filter>> list{{Filter::All, "All", "", 5, std::nullopt},
                                    {Filter::Installed, "Installed", "", 2, std::nullopt}};
  auto body = [&](tk::Ui& root) { root.horizontal([&](tk::Ui& row) { w::cells(row, current, list); }); };
  h.settle(body);
  h.click(h.find("Installed 2")->rect, body);
  h.frame(body);
  EXPECT_EQ(current, Filter::Installed);
}

namespace {

struct Labels : ::testing::Test {
  tk::Harness h;
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
};

}  // namespace

TEST_F(Labels, TagAndBadgeSizesColoursAndNames) {
  // Covers a short text, one with a space, one that grows when capitalised, and an empty one,
  // which must still have its padding, fill and name.
  const char* texts[] = {"New", "Update available", "Straße", ""};
  const tk::Color32 fill{10, 117, 99, 255}, ink{255, 255, 255, 255};
  for (const char* text : texts) {
    tk::Response tag, badge;
    auto body = [&](tk::Ui& ui) {
      tag = w::tag(ui, text, fill, ink);
      badge = w::badge(ui, text, theme::LIGHT.success);
    };
    h.settle(body);
    const auto tg = h.ctx().layout(w::tag_text(text, ink));
    // The badge is painted in the success colour but measured here with ink. Only the size of this
    // layout is used, so the colour makes no difference.
    const auto bg = h.ctx().layout(w::badge_text(text, ink));
    // The tag's padding adds 16 to the width and 8 to the height of its text. The badge adds 12 to
    // the width, but its height is fixed at 20 whatever the text measures.
    EXPECT_FLOAT_EQ(tag.rect.width(), tg.size.x + 16) << text;
    EXPECT_FLOAT_EQ(tag.rect.height(), tg.size.y + 8) << text;
    EXPECT_FLOAT_EQ(badge.rect.width(), bg.size.x + 12) << text;
    EXPECT_FLOAT_EQ(badge.rect.height(), 20.0f) << text;
    EXPECT_FALSE(tag.clicked);
    // Flags gather over all shapes because fill and outline may arrive as one rectangle or as two
    // with the same corners.
    bool tag_fill = false, badge_fill = false, badge_outline = false;
    for (const auto& d : h.ctx().drawn_rects()) {
      if (d.rect.min == tag.rect.min && d.rect.max == tag.rect.max) {
        EXPECT_EQ(d.stroke.width, 0.0f);  // no outline on a tag
        tag_fill = tag_fill || d.fill == fill;
      }
      if (d.rect.min == badge.rect.min && d.rect.max == badge.rect.max) {
        badge_fill = badge_fill || d.fill == theme::LIGHT.bg_sunken;
        badge_outline = badge_outline || d.stroke == tk::Stroke{1.0f, theme::LIGHT.line};
      }
    }
    EXPECT_TRUE(tag_fill && badge_fill && badge_outline) << text;
    const auto* tag_node = h.find(text, tk::Role::Label);
    ASSERT_NE(tag_node, nullptr) << text;  // the name keeps the caller's case
  }
  // Upper-cased text in the caller's colours, centred.
  h.settle([&](tk::Ui& ui) { w::badge(ui, "Straße", theme::LIGHT.warning); });
  // Capitalising turns ß into SS, so the painted text is one letter longer than the input. Widths
  // must therefore be measured on the capitalised form.
  bool found = false;
  for (const auto& t : h.ctx().drawn_texts())
    if (t.text == "STRASSE") {
      found = true;
      EXPECT_EQ(t.color, theme::LIGHT.warning);
    }
  EXPECT_TRUE(found);
}

// A badge or tag in a row with no room for its whole text takes what room
// there is and shortens the text with "…", never past the row's edge, and
// shows the whole text on hover; in a row that wraps it takes a row of its
// own instead, whole.
TEST_F(Labels, ALabelWiderThanItsRowIsShortenedToTheRowAndShownWholeOnHover) {
  const std::string text = "Zur Installation verf\u00fcgbar";
  const tk::Color32 fill{10, 117, 99, 255}, ink{255, 255, 255, 255};
  // The unshortened widths, with the same 12 and 16 of padding as above, serve as the yardstick
  // for every row below.
  const float whole_badge = h.ctx().layout(w::badge_text(text, ink)).size.x + 12;
  const float whole_tag = h.ctx().layout(w::tag_text(text, ink)).size.x + 16;
  for (const bool is_badge : {true, false}) {
    SCOPED_TRACE(is_badge ? "badge" : "tag");
    const float whole = is_badge ? whole_badge : whole_tag;
    for (const bool wraps : {false, true}) {
      tk::Response r;
      // Too narrow in both modes. If the whole label is 200 wide the row is 160: without wrapping,
      // the item before it leaves 130 less the spacing, and even a row of its own leaves only 160.
      const float row = whole - 40;
      auto body = [&](tk::Ui& ui) {
        ui.allocate_ui({row, 80}, tk::Direction::TopDown, [&](tk::Ui& box) {
          tk::Ui line = box.child(tk::Direction::LeftToRight, wraps);
          line.allocate_exact({30, 20}, tk::Sense::Hover);  // something before it on the row
          r = is_badge ? w::badge(line, text, ink) : w::tag(line, text, fill, ink);
          box.take(line);
        });
      };
      // Takes the pointer away first, so hover text from the previous round cannot add a second
      // run near the label.
      h.set_pointer(std::nullopt);
      h.settle(body);
      const auto runs = ui_test::texts_in(h.ctx(), r.rect.expand(1));
      ASSERT_EQ(runs.size(), 1u) << wraps;
      ASSERT_NE(h.find(text, tk::Role::Label), nullptr);  // named in full either way
      if (wraps) {
        // Alone on its own row it is still too wide for the row: shortened
        // to the row, starting at its left edge.
        EXPECT_FLOAT_EQ(r.rect.min.x, 0.0f);
        EXPECT_FLOAT_EQ(r.rect.width(), row);
      } else {
        // Starts after the 30 wide item and one gap, and ends exactly at the row's right edge.
        EXPECT_FLOAT_EQ(r.rect.min.x, 30.0f + h.ctx().style().spacing.item_spacing.x);
        EXPECT_FLOAT_EQ(r.rect.max.x, row);
      }
      EXPECT_TRUE(runs[0].text.ends_with("\u2026")) << runs[0].text;
      // Half a unit of slack allows for rounding in the text width.
      EXPECT_LE(runs[0].pos.x + runs[0].width, r.rect.max.x + 0.5f);
      h.set_pointer(r.rect.center());
      h.settle(body);
      // Hover text waits for a delay, so the clock is moved just past it and one more frame draws
      // the result.
      h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
      h.frame(body);
      EXPECT_NE(h.find(text, tk::Role::Label), nullptr);
      // As the label writes it, in capitals.
      bool whole_shown = false;
      // The label itself now ends in an ellipsis, so an exact match with the whole text can only
      // come from the hover text.
      for (const auto& t : h.ctx().drawn_texts()) whole_shown = whole_shown || t.text == tk::to_capitals(text);
      EXPECT_TRUE(whole_shown) << "the whole text shows on hover";
    }
  }
  // A row with room keeps the label whole, without hover text.
  tk::Response r;
  auto roomy = [&](tk::Ui& ui) { r = w::badge(ui, text, ink); };
  h.settle(roomy);
  EXPECT_FLOAT_EQ(r.rect.width(), whole_badge);
  EXPECT_FALSE(ui_test::texts_in(h.ctx(), r.rect.expand(1)).at(0).text.ends_with("\u2026"));
}

namespace {

// Hosts one menu button away from the window's corner. The menu's content callback counts its own
// runs, which is how the tests tell whether the menu is open.
struct MoreMenu : ::testing::Test {
  tk::Harness h{{800, 600}};
  int drawn = 0;
  float region_width = 0;
  bool close_on_item = true;
  bool chosen = false;
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  void body(tk::Ui& root) {
    root.add_space(100);
    root.horizontal([&](tk::Ui& row) {
      row.add_space(100);
      w::more_menu(row, [&](tk::Ui& menu) {
        ++drawn;
        // Measured inside the menu, so the margins on either side are already taken off.
        region_width = menu.max_rect().width();
        if (w::button(menu, "Release notes", w::ButtonKind::Secondary, 0).clicked) {
          chosen = true;
          if (close_on_item) menu.close_menu();
        }
      });
    });
  }
  tk::Harness::Body fn() {
    return [this](tk::Ui& ui) { body(ui); };
  }
  tk::Rect button() { return h.find("\u2026", tk::Role::Button)->rect; }
  // Draws one frame and reports whether the menu's content ran in it. That frame also delivers the
  // release left over from a preceding click, so calling this is a step of the interaction and not
  // a passive query.
  bool open() {
    drawn = 0;
    h.frame(fn());
    return drawn > 0;
  }
};

}  // namespace

TEST_F(MoreMenu, ButtonLooksAndSize) {
  h.settle(fn());
  const tk::Rect b = button();
  EXPECT_GE(b.width(), 34.0f);
  EXPECT_GE(b.height(), 34.0f);
  // Collects the outline and the ink of the button from the last frame drawn, checking on the way
  // that no fill is painted. It is called once at rest and once hovered.
  auto look = [&] {
    std::optional<tk::Stroke> outline;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == b.min && d.rect.max == b.max) {
        EXPECT_EQ(d.fill.a, 0);
        if (d.stroke.width > 0) outline = d.stroke;
      }
    std::optional<tk::Color32> ink;
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == "\u2026") ink = t.color;
    return std::make_pair(outline, ink);
  };
  auto rest = look();
  EXPECT_EQ(rest.first, (tk::Stroke{1.0f, theme::LIGHT.line}));
  EXPECT_EQ(rest.second, theme::LIGHT.text_muted);
  h.set_pointer(b.center());
  h.settle(fn());
  auto hover = look();
  EXPECT_EQ(hover.first, (tk::Stroke{1.0f, theme::LIGHT.line_strong}));
  // Hovering strengthens the outline only; the ink stays as it was.
  EXPECT_EQ(hover.second, theme::LIGHT.text_muted);
}

TEST_F(MoreMenu, ClickOpensClickClosesOutsideClosesAndTheBodyCanClose) {
  h.settle(fn());
  EXPECT_FALSE(open());
  h.click(button(), fn());
  EXPECT_TRUE(open());
  EXPECT_TRUE(open());  // stays open across frames
  // The popup is at least 200 wide with its margins, so the content gets at least 200 less one
  // margin on each side.
  EXPECT_GE(region_width, 200.0f - 2 * h.ctx().style().spacing.menu_margin);
  // A second click on the button closes it.
  h.click(button(), fn());
  EXPECT_FALSE(open());
  // A click elsewhere closes it.
  h.click(button(), fn());
  EXPECT_TRUE(open());
  h.click({{600, 500}, {610, 510}}, fn());
  EXPECT_FALSE(open());
  // Choosing an item runs it and closes the menu.
  h.click(button(), fn());
  ASSERT_TRUE(open());
  const auto* item = h.find("Release notes", tk::Role::Button);
  ASSERT_NE(item, nullptr);
  const tk::Rect at = item->rect;
  EXPECT_GE(at.min.y, button().max.y);  // under the button
  h.click(at, fn());
  h.frame(fn());  // the release: the item runs and closes the menu
  EXPECT_TRUE(chosen);
  EXPECT_FALSE(open());
}

TEST_F(MoreMenu, ItemsInTheMenuTakeThePointerOverWhatLiesBelow) {
  // A button under the popup's place must not receive the click meant for
  // the menu item.
  bool below = false;
  auto with_below = [&](tk::Ui& root) {
    body(root);
    // Added after the menu in the same frame and covering the area under it. Widgets added later
    // usually win the pointer, so the menu has to win by its layer and not by order.
    tk::Ui under(root.ctx(), {{100, 150}, {700, 400}}, tk::Direction::TopDown);
    under.push_id("under", [&](tk::Ui& u) {
      if (w::button(u, "Below", w::ButtonKind::Secondary, 600).clicked) below = true;
    });
  };
  h.settle(with_below);
  h.click(button(), with_below);
  // The first frame takes the release that opens the menu, and the second draws it again before
  // its item is looked up.
  h.frame(with_below);
  h.frame(with_below);
  const auto* item = h.find("Release notes", tk::Role::Button);
  ASSERT_NE(item, nullptr);
  const tk::Rect at = item->rect;
  // Guards the test itself: if the two buttons did not overlap, the final checks would prove
  // nothing.
  ASSERT_TRUE(h.find("Below")->rect.contains(at.center()));
  h.click(at, with_below);
  h.frame(with_below);
  EXPECT_TRUE(chosen);
  EXPECT_FALSE(below);
}

TEST_F(MoreMenu, EscapeClosesTheMenuAndEachButtonHasItsOwnMenu) {
  h.settle(fn());
  h.click(button(), fn());
  ASSERT_TRUE(open());
  h.key(tk::Key::Escape, true);
  // The key press is handled in the frame that open draws.
  EXPECT_FALSE(open());
  h.key(tk::Key::Escape, false);
  h.frame(fn());
  // Two buttons: opening one leaves the other closed.
  int first = 0, second = 0;
  auto two = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      w::more_menu(row, [&](tk::Ui&) { ++first; });
      w::more_menu(row, [&](tk::Ui&) { ++second; });
    });
  };
  h.settle(two);
  tk::Rect right;
  // Both buttons share one name, so the loop keeps the last match, which is the second button in
  // the row.
  for (const auto& n : h.ctx().access_list())
    if (n.name == "\u2026") right = n.rect;
  h.click(right, two);
  h.frame(two);
  h.frame(two);
  EXPECT_EQ(first, 0);
  EXPECT_GT(second, 0);
}
