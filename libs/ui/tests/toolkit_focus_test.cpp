#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"

#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tk = kelvane_launcher_ui::toolkit;
namespace focus = tk::focus;

namespace {

tk::Rect box(float x, float y, float w, float h) { return tk::Rect::from_min_size({x, y}, {w, h}); }

focus::Stop st(std::uint32_t id, tk::Rect rect, std::size_t region, std::uint32_t group = 0, tk::Rect group_rect = {}) {
  return {id, rect, region, group, group_rect};
}

std::vector<std::uint32_t> ids_in_order(const std::vector<focus::Stop>& stops, const std::vector<tk::Rect>& regions,
                                        bool rtl) {
  std::vector<std::uint32_t> out;
  for (std::size_t i : focus::reading_order(stops, regions, rtl)) out.push_back(stops[i].id);
  return out;
}

// A row laid out from its far end (the toolbar's right part, a card's links)
// still reads from its near end; a right-to-left window reads rows from the
// right; lines below follow.
TEST(FocusOrder, RowsReadInTheReadingDirectionWhateverTheirDrawingOrder) {
  const std::vector<tk::Rect> regions{box(0, 0, 800, 600)};
  // Drawn: 3 (rightmost), 2, 1 on a line; then 4 and 5 on the line below.
  const std::vector<focus::Stop> stops{st(3, box(600, 10, 60, 30), 0), st(2, box(500, 10, 60, 30), 0),
                                       st(1, box(20, 12, 60, 26), 0),  st(4, box(20, 60, 60, 30), 0),
                                       st(5, box(100, 60, 60, 30), 0)};
  EXPECT_EQ(ids_in_order(stops, regions, false), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids_in_order(stops, regions, true), (std::vector<std::uint32_t>{3, 2, 1, 5, 4}));
}

// A card is read whole before the next, and the cards of a grid row (laid
// out left to right in every language) are read from the reading start:
// the leftmost first, or the rightmost in Arabic.
TEST(FocusOrder, ACardsControlsStayTogetherAndCardsReadAlongTheirRow) {
  const std::vector<tk::Rect> regions{box(0, 0, 1000, 800)};
  const tk::Rect one = box(0, 0, 330, 360), two = box(329, 0, 330, 360), three = box(0, 359, 330, 360);
  const std::vector<focus::Stop> stops{
      st(10, one, 0, 1, one),                    st(11, box(250, 10, 60, 20), 0, 1, one),
      st(12, box(20, 300, 200, 34), 0, 1, one),  st(13, box(230, 300, 34, 34), 0, 1, one),
      st(20, two, 0, 2, two),                    st(21, box(580, 10, 60, 20), 0, 2, two),
      st(22, box(350, 300, 200, 34), 0, 2, two), st(30, three, 0, 3, three)};
  EXPECT_EQ(ids_in_order(stops, regions, false), (std::vector<std::uint32_t>{10, 11, 12, 13, 20, 21, 22, 30}));
  EXPECT_EQ(ids_in_order(stops, regions, true), (std::vector<std::uint32_t>{20, 21, 22, 10, 11, 13, 12, 30}));
}

// Panels: the bars on top first, then side by side from the reading start
// (the navigation panel sits on the right in Arabic), the footer below the
// list last; stops outside every panel (the toasts) come at the end.
TEST(FocusOrder, PanelsAreVisitedInReadingOrder) {
  const std::size_t outside = static_cast<std::size_t>(-1);
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    const float side_x = rtl ? 890 : 0, rest_x = rtl ? 0 : 230;
    const std::vector<tk::Rect> regions{box(0, 0, 1120, 48),       box(0, 48, 1120, 30),
                                        box(side_x, 78, 230, 682), box(rest_x, 726, 890, 34),
                                        box(rest_x, 78, 890, 648)};
    // Drawn as the frame draws them: footer before the list.
    const std::vector<focus::Stop> stops{st(1, box(10, 10, 30, 20), 0),        st(2, box(10, 50, 40, 20), 1),
                                         st(3, box(side_x + 10, 100, 200, 30), 2), st(5, box(rest_x + 10, 730, 80, 20), 3),
                                         st(4, box(rest_x + 10, 100, 300, 34), 4), st(6, box(900, 600, 200, 40), outside)};
    EXPECT_EQ(ids_in_order(stops, regions, rtl), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  }
}

TEST(FocusOrder, StepWrapsAroundAndStartsAtTheEnds) {
  const std::vector<std::uint32_t> order{7, 8, 9};
  EXPECT_EQ(focus::step(order, 8, false), 9u);
  EXPECT_EQ(focus::step(order, 9, false), 7u);
  EXPECT_EQ(focus::step(order, 7, true), 9u);
  EXPECT_EQ(focus::step(order, 0, false), 7u);
  EXPECT_EQ(focus::step(order, 42, true), 9u);
  EXPECT_EQ(focus::step({}, 7, false), std::nullopt);
}

// ---- in frames ---------------------------------------------------------------

struct Focus : ::testing::Test {
  tk::Harness h{{800, 600}};
  std::map<std::string, int> clicks;
  std::string field_text;
  bool dialog = false;
  std::string starts;  // the dialog's control where the keyboard starts
  bool request_field = false;

  void SetUp() override { ui_test::setup(h.ctx()); }

  void button(tk::Ui& ui, const std::string& name, float w = 80) {
    const tk::Response r = ui.allocate_exact({w, 30}, tk::Sense::Click);
    if (name == starts) focus::start_here(ui, r);
    ui.ctx().describe({tk::Role::Button, name, r.enabled, false, r.rect});
    if (r.clicked) ++clicks[name];
  }
  // Whether the ring (a stroke in the accent colour) was drawn in the last frame.
  bool ring_drawn() {
    const tk::Color32 accent = h.ctx().style().visuals.selection_bg;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.stroke.color == accent && d.stroke.width >= 2) return true;
    return false;
  }

  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      tk::PanelLayout layout(root);
      layout.top("bar", 40.0f, {}, [&](tk::Ui& bar) {
        // Laid out from the right edge: C, B, A.
        bar.right_to_left([&](tk::Ui& row) {
          button(row, "C");
          button(row, "B");
          button(row, "A");
        });
      });
      layout.central({}, [&](tk::Ui& area) {
        tk::TextFieldOptions o;
        o.hint = "Search";
        o.width = 200;
        o.request_focus = request_field;
        tk::text_field(area, 99, field_text, o);
        area.add_enabled_scope(false, [&](tk::Ui& off) { button(off, "Off"); });
        button(area, "D");
      });
      if (dialog) {
        tk::modal(h.ctx(), "dialog", {}, 300, std::nullopt, [&](tk::Ui& body) {
          button(body, "OK");
          button(body, "Cancel");
        });
      }
    };
  }

  std::string focused() {
    for (const auto& n : h.ctx().access_list())
      if (n.focused) return n.name;
    return {};
  }
  void press(tk::Key::Code key, tk::Modifiers m = {}) { h.press(key, m, body()); }
  std::vector<std::string> tab_walk(int n, bool backwards = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < n; ++i) {
      press(tk::Key::Tab, {false, backwards, false, false});
      seen.push_back(focused());
    }
    return seen;
  }
};

TEST_F(Focus, TabVisitsEveryEnabledControlInReadingOrderAndShiftTabGoesBack) {
  h.settle(body());
  EXPECT_EQ(focused(), "") << "no ring before the keyboard moved the focus";
  EXPECT_EQ(tab_walk(6), (std::vector<std::string>{"A", "B", "C", "Search", "D", "A"}));
  EXPECT_EQ(tab_walk(3, true), (std::vector<std::string>{"D", "Search", "C"}));
  EXPECT_TRUE(clicks.empty()) << "moving the focus acts on nothing";
}

TEST_F(Focus, EnterAndSpaceActOnTheFocusedControlOnly) {
  h.settle(body());
  tab_walk(2);  // B
  press(tk::Key::Enter);
  press(tk::Key::Space);
  EXPECT_EQ(clicks, (std::map<std::string, int>{{"B", 2}}));
  // A click moves the focus too: Tab goes on from there, and the ring stays
  // hidden until the keyboard moves it.
  h.click(h.find("D")->rect, body());
  h.frame(body());
  h.frame(body());
  EXPECT_EQ(clicks["D"], 1);
  EXPECT_EQ(focused(), "");
  EXPECT_EQ(tab_walk(1), std::vector<std::string>{"A"});
}

TEST_F(Focus, TheRingIsDrawnAroundTheFocusedControlInTheAccentColour) {
  h.ctx().set_record_drawn(true);
  h.settle(body());
  tab_walk(1);
  h.frame(body());
  const tk::Rect a = h.find("A")->rect;
  const tk::Color32 accent = h.ctx().style().visuals.selection_bg;
  bool ring = false;
  for (const auto& d : h.ctx().drawn_rects())
    if (d.stroke.color == accent && d.stroke.width >= 2 && d.rect.min.x < a.min.x && d.rect.max.x > a.max.x &&
        d.rect.min.y < a.min.y && d.rect.max.y > a.max.y)
      ring = true;
  EXPECT_TRUE(ring);
}

TEST_F(Focus, ADialogKeepsTabAmongItsOwnControls) {
  h.settle(body());
  tab_walk(1);  // A, under the dialog about to open
  dialog = true;
  h.settle(body());
  EXPECT_EQ(tab_walk(3), (std::vector<std::string>{"OK", "Cancel", "OK"}));
  press(tk::Key::Enter);
  EXPECT_EQ(clicks, (std::map<std::string, int>{{"OK", 1}}));

  // A control under the dialog that kept the focus is not acted on.
  dialog = false;
  h.settle(body());
  tab_walk(1);  // A
  dialog = true;
  h.settle(body());
  press(tk::Key::Space);
  EXPECT_EQ(clicks["A"], 0);
}

// A dialog that names where the keyboard starts opens with the focus there,
// shown: Enter presses it without a Tab first. Once the focus is on one of
// its controls, the starting control leaves it there.
TEST_F(Focus, ADialogOpensWithTheFocusWhereTheKeyboardStarts) {
  h.settle(body());
  tab_walk(1);  // A, under the dialog about to open
  dialog = true;
  starts = "Cancel";
  h.settle(body());
  EXPECT_EQ(focused(), "Cancel");
  EXPECT_TRUE(ring_drawn());
  EXPECT_EQ(tab_walk(1), std::vector<std::string>{"OK"});
  h.settle(body());
  EXPECT_EQ(focused(), "OK") << "the starting control does not take the focus back";
  press(tk::Key::Enter);
  EXPECT_EQ(clicks, (std::map<std::string, int>{{"OK", 1}}));

  // Opened again (after the window had the focus): it starts there again.
  dialog = false;
  h.settle(body());
  dialog = true;
  h.settle(body());
  press(tk::Key::Enter);
  EXPECT_EQ(clicks["Cancel"], 1);
  EXPECT_EQ(clicks["A"], 0);
}

// The focus left on a control under a dialog shows no ring there, since no
// key acts on it; it shows again once the dialog is gone.
TEST_F(Focus, NoRingShowsUnderADialog) {
  h.settle(body());
  tab_walk(1);  // A
  EXPECT_TRUE(ring_drawn());
  dialog = true;
  h.settle(body());
  EXPECT_FALSE(ring_drawn());
  EXPECT_EQ(focused(), "");
  dialog = false;
  h.settle(body());
  EXPECT_TRUE(ring_drawn());
  EXPECT_EQ(focused(), "A");
}

// A selection the arrows move (a list's rows) takes the focus along: the
// ring shows the row that is selected, and Enter acts on it, not on the row
// the focus was on before.
TEST_F(Focus, TheFocusFollowsASelectionTheArrowsMove) {
  std::size_t selected = 0;
  std::vector<std::size_t> chosen;
  const tk::Harness::Body list = [&](tk::Ui& root) {
    const bool down = tk::take_key(root.ctx(), tk::Key::Down);
    if (down) selected = std::min<std::size_t>(selected + 1, 2);
    for (std::size_t i = 0; i < 3; ++i) {
      const tk::Response r = root.allocate_exact({120, 30}, tk::Sense::Click);
      if (i == selected && down) focus::move_here(root, r);
      root.ctx().describe({tk::Role::Button, "row " + std::to_string(i), true, i == selected, r.rect});
      if (r.clicked) {
        selected = i;
        chosen.push_back(i);
      }
    }
  };
  h.settle(list);
  h.press(tk::Key::Tab, list);
  EXPECT_EQ(focused(), "row 0");
  h.press(tk::Key::Down, list);
  h.press(tk::Key::Down, list);
  h.settle(list);
  EXPECT_EQ(focused(), "row 2");
  h.press(tk::Key::Enter, list);
  EXPECT_EQ(chosen, std::vector<std::size_t>{2});
  EXPECT_EQ(selected, 2u);
}

TEST_F(Focus, TabIntoAFieldEditsItAndKeepsWhatWasTypedMeanwhile) {
  h.settle(body());
  tab_walk(3);  // C
  // Tab onto the field and type at once, in the same frame.
  h.key(tk::Key::Tab, true);
  h.type("ab");
  h.frame(body());
  h.key(tk::Key::Tab, false);
  h.type("c");
  h.settle(body());
  EXPECT_EQ(field_text, "abc");
  EXPECT_EQ(focused(), "Search");
  // Tab leaves the field: what is typed then goes nowhere.
  press(tk::Key::Tab);
  h.type("x");
  h.settle(body());
  EXPECT_EQ(field_text, "abc");
  EXPECT_EQ(focused(), "D");
}

// A shortcut that focuses the field (Control+F) and the letters typed right
// after it in the same frame: none is lost.
TEST_F(Focus, TypingInTheFrameOfAFocusRequestReachesTheField) {
  h.settle(body());
  request_field = true;
  h.type("zz");
  h.frame(body());
  request_field = false;
  h.type("q");
  h.frame(body());
  h.type("x");
  h.settle(body());
  EXPECT_EQ(field_text, "zzqx");
}

// Tab pressed before the window drew any control (its very first frame)
// moves the focus once there is one.
TEST_F(Focus, ATabBeforeAnyControlWasDrawnIsKept) {
  h.key(tk::Key::Tab, true);
  h.frame(body());
  h.key(tk::Key::Tab, false);
  h.settle(body());
  EXPECT_EQ(focused(), "A");
}

// A frame that draws nothing (the window waits for its fonts) hands its
// keys and typing to the next one.
TEST_F(Focus, DeferredInputReachesTheNextFrame) {
  int seen = 0;
  bool skip = true;
  const tk::Harness::Body body = [&](tk::Ui& root) {
    if (skip) {
      tk::focus::defer_input(root.ctx());
      return;
    }
    seen += tk::take_shortcut(root.ctx(), 'F');
  };
  h.frame(body);
  h.set_modifiers({true, false, false, false});
  h.key(tk::Key::F, true);
  h.frame(body);
  h.key(tk::Key::F, false);
  h.set_modifiers({});
  skip = false;
  h.frame(body);
  EXPECT_EQ(seen, 1);
  h.frame(body);
  EXPECT_EQ(seen, 1) << "once";
}

// A menu opened from the keyboard starts on its first entry: Enter chooses
// it, and Escape closes the menu without acting.
TEST_F(Focus, AMenuOpenedByTheKeyboardIsWorkedByTheKeyboard) {
  int opened = 0, saved = 0;
  const tk::Harness::Body body = [&](tk::Ui& root) {
    tk::menu_bar(root, [&](tk::Ui& bar) {
      tk::menu_button(bar, "File", [&](tk::Ui& m) {
        if (tk::menu_entry(m, "Open")) ++opened;
        if (tk::menu_entry(m, "Save", true, "Ctrl+S")) ++saved;
      });
    });
  };
  h.settle(body);
  h.press(tk::Key::Tab, body);
  h.press(tk::Key::Enter, body);
  h.settle(body);
  ASSERT_NE(h.find("Open"), nullptr);
  h.press(tk::Key::Tab, body);  // the menu has the keys: Tab moves nothing under it
  h.press(tk::Key::Down, body);
  h.press(tk::Key::Enter, body);
  h.settle(body);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(h.find("Open"), nullptr);

  h.press(tk::Key::Enter, body);  // the focus is still on "File"
  h.settle(body);
  ASSERT_NE(h.find("Open"), nullptr);
  h.press(tk::Key::Escape, body);
  h.settle(body);
  EXPECT_EQ(h.find("Open"), nullptr);
  EXPECT_EQ(opened + saved, 1);
}

}  // namespace
