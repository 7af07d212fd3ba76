/*
 * Checks the window's own title bar controls: the size, glyphs, hover colours and tooltip of the
 * caption buttons, the commands they send, and the draggable area behind other widgets. Pointer
 * input is played frame by frame, and the window commands in each frame's output are gathered and
 * compared as a whole list, so a duplicate or stray command fails as surely as a missing one. The
 * maximised state is set inside the body on each run, because the harness input does not carry it.
 * The drag tests reuse the same fixture and add a bar with a button on top.
 */
#include "kelvane_launcher_ui/widgets/chrome.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;
using w::WindowButton;

// The English labels, as an English window hands them over.
const w::WindowButtonLabels LABELS{"Minimize", "Maximize", "Restore", "Close"};

namespace {

struct Chrome : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Only a visible fill with exactly these corners counts, and the last one drawn is returned.
  std::optional<tk::Color32> fill_over(const tk::Rect& r) {
    std::optional<tk::Color32> out;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == r.min && d.rect.max == r.max && d.fill.a) out = d.fill;
    return out;
  }
  // Colours of the glyph strokes drawn inside a rectangle.
  std::vector<tk::Color32> glyph_inks(const tk::Rect& r) {
    std::vector<tk::Color32> out;
    for (const auto& l : h.ctx().drawn_lines())
      if (r.contains(l.a) && r.contains(l.b)) out.push_back(l.stroke.color);
    for (const auto& d : h.ctx().drawn_rects())
      if (d.stroke.width > 0 && r.contains(d.rect.min)) out.push_back(d.stroke.color);
    return out;
  }
  // Presses and releases at a point over frames; returns the commands sent.
  std::vector<tk::WindowCommand> click_at(tk::Vec2 p, const tk::Harness::Body& body) {
    std::vector<tk::WindowCommand> out;
    auto take = [&](const tk::FrameOutput& f) {
      out.insert(out.end(), f.window_commands.begin(), f.window_commands.end());
    };
    h.set_pointer(p);
    take(h.frame(body));
    take(h.frame(body));
    h.set_pointer_down(true);
    take(h.frame(body));
    h.set_pointer_down(false);
    take(h.frame(body));
    take(h.frame(body));
    return out;
  }
};

}  // namespace

TEST_F(Chrome, ButtonCellStripsAndHoverColours) {
  for (bool dark : {false, true}) {
    // Applied before each set of kinds, so the expected palette and the drawn one change together.
    theme::apply(h.ctx(), dark ? theme::ThemeChoice::Dark : theme::ThemeChoice::Light);
    const theme::Palette& p = dark ? theme::DARK : theme::LIGHT;
    for (auto kind : {WindowButton::Minimize, WindowButton::Maximize, WindowButton::Restore, WindowButton::Close}) {
      tk::Rect cell;
      tk::Response r;
      auto body = [&](tk::Ui& root) {
        root.add_space(50);
        root.horizontal([&](tk::Ui& row) {
          row.add_space(50);
          r = w::window_button(row, kind, 40, w::window_button_label(kind));
          // Covers what was placed in the row but not the space before it, which is why the width
          // checked below is 46 and not 96.
          cell = row.min_rect();
        });
      };
      h.set_pointer(std::nullopt);
      h.settle(body);
      EXPECT_FLOAT_EQ(cell.width(), 46.0f);
      EXPECT_FLOAT_EQ(cell.height(), 40.0f);
      const bool close = kind == WindowButton::Close;
      // The response covers less than the painted cell: 5 is left out at the top, and for Close
      // another 5 at the right. The click area and the highlight therefore have different
      // rectangles.
      EXPECT_FLOAT_EQ(r.rect.min.y, cell.min.y + 5);
      EXPECT_FLOAT_EQ(r.rect.max.x, cell.max.x - (close ? 5 : 0));
      EXPECT_EQ(fill_over(cell), std::nullopt);
      for (auto ink : glyph_inks(cell)) EXPECT_EQ(ink, p.text_muted);
      // The loop above passes when no glyph is found at all, so this makes sure something was
      // drawn.
      EXPECT_FALSE(glyph_inks(cell).empty());

      // The top strip (and Close's right strip) neither highlights nor clicks.
      std::vector<tk::Vec2> dead{{cell.center().x, cell.min.y + 2}};
      // Both probes sit 2 inside the cell's edge, well within the strip of 5.
      if (close) dead.push_back({cell.max.x - 2, cell.center().y});
      for (auto at : dead) {
        h.set_pointer(at);
        h.settle(body);
        EXPECT_EQ(fill_over(cell), std::nullopt) << int(kind);
      }
      // Anywhere else the whole cell lights up, strips included.
      h.set_pointer(cell.center());
      h.settle(body);
      // The fill has the corners of the cell, not of the smaller response. Close has its own
      // colours, the same in both themes, while the others follow the palette.
      EXPECT_EQ(fill_over(cell), close ? w::CLOSE_HOVER_FILL : p.line) << int(kind);
      for (auto ink : glyph_inks(cell)) EXPECT_EQ(ink, close ? w::CLOSE_HOVER_GLYPH : p.text_strong);
      const auto* node = h.find(std::string(w::window_button_label(kind)), tk::Role::Button);
      ASSERT_NE(node, nullptr);
      EXPECT_TRUE(node->enabled);
    }
  }
}

// Pins each glyph to exact offsets from the centre of the cell. Restore is the only one with both
// kinds of shape: a square shifted down and left, and two lines for the corner of the one behind
// it.
TEST_F(Chrome, GlyphShapes) {
  struct Case {
    WindowButton kind;
    std::vector<std::pair<tk::Vec2, tk::Vec2>> lines;  // offsets from the centre
    std::optional<tk::Rect> square;                    // offsets from the centre
  };
  const Case cases[] = {
      {WindowButton::Minimize, {{{-5, 0}, {5, 0}}}, std::nullopt},
      {WindowButton::Maximize, {}, tk::Rect{{-5, -5}, {5, 5}}},
      {WindowButton::Restore, {{{-3, -5}, {5, -5}}, {{5, -5}, {5, 3}}}, tk::Rect{{-5, -3}, {3, 5}}},
      {WindowButton::Close, {{{-5, -5}, {5, 5}}, {{-5, 5}, {5, -5}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    tk::Rect cell;
    auto body = [&](tk::Ui& root) {
      root.horizontal([&](tk::Ui& row) {
        w::window_button(row, c.kind, 32, w::window_button_label(c.kind));
        cell = row.min_rect();
      });
    };
    h.settle(body);
    const tk::Vec2 m = cell.center();
    std::vector<std::pair<tk::Vec2, tk::Vec2>> got;
    for (const auto& l : h.ctx().drawn_lines()) {
      got.push_back({{l.a.x - m.x, l.a.y - m.y}, {l.b.x - m.x, l.b.y - m.y}});
      EXPECT_FLOAT_EQ(l.stroke.width, 1.0f);
    }
    // Compares order and direction too, so drawing the same segments in another order or from the
    // other end fails.
    EXPECT_EQ(got, c.lines) << int(c.kind);
    // A stroke width above zero separates the glyph's square from fills.
    std::optional<tk::Rect> square;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.stroke.width > 0) square = tk::Rect{{d.rect.min.x - m.x, d.rect.min.y - m.y}, {d.rect.max.x - m.x, d.rect.max.y - m.y}};
    EXPECT_EQ(square.has_value(), c.square.has_value()) << int(c.kind);
    if (square && c.square) {
      EXPECT_EQ(square->min, c.square->min);
      EXPECT_EQ(square->max, c.square->max);
    }
  }
}

TEST_F(Chrome, GroupInARightToLeftRowAndItsCommands) {
  struct Case {
    std::optional<bool> maximized;
    const char* middle;
    tk::WindowCommand middle_sends;
  };
  const Case cases[] = {
      {true, "Restore", tk::WindowCommand::Restore},
      {false, "Maximize", tk::WindowCommand::Maximize},
      {std::nullopt, "Maximize", tk::WindowCommand::Maximize},
  };
  for (const auto& c : cases) {
    tk::Rect group;
    float spacing = 0;
    auto body = [&](tk::Ui& root) {
      h.ctx().set_window_maximized(c.maximized);
      root.allocate_ui({800, 48}, tk::Direction::TopDown, [&](tk::Ui& bar) {
        bar.right_to_left([&](tk::Ui& row) {
          // Read inside the row, since the gaps come from the style in force there.
          spacing = row.spacing().item_spacing.x;
          w::window_buttons(row, 48, LABELS);
          group = row.min_rect();
        });
      });
    };
    // The harness's input carries no maximised state; the body sets it.
    h.set_pointer(std::nullopt);
    h.settle(body);
    // Three cells and a separator 1 wide make four items with three gaps between them: 139 plus
    // three times the spacing.
    EXPECT_FLOAT_EQ(group.width(), 3 * 46 + 1 + 3 * spacing);
    EXPECT_FLOAT_EQ(group.max.x, 800.0f);
    const auto* close = h.find("Close", tk::Role::Button);
    const auto* middle = h.find(c.middle, tk::Role::Button);
    const auto* minimize = h.find("Minimize", tk::Role::Button);
    // Stops here if a button is missing, because the lines below dereference all three.
    ASSERT_TRUE(close && middle && minimize) << c.middle;
    EXPECT_GT(close->rect.min.x, middle->rect.min.x);
    EXPECT_GT(middle->rect.min.x, minimize->rect.min.x);
    // The separator lies left of Minimize, full height.
    bool separator = false;
    for (const auto& l : h.ctx().drawn_lines())
      if (l.a.x < minimize->rect.min.x && l.a.x == l.b.x && l.b.y - l.a.y == 48 &&
          l.stroke == tk::Stroke{1.0f, theme::LIGHT.line})
        separator = true;
    EXPECT_TRUE(separator);

    EXPECT_EQ(click_at(close->rect.center(), body), std::vector{tk::WindowCommand::Close});
    // An unknown maximised state counts as not maximised, so the middle button then offers and
    // sends Maximize.
    EXPECT_EQ(click_at(middle->rect.center(), body), std::vector{c.middle_sends}) << c.middle;
    EXPECT_EQ(click_at(minimize->rect.center(), body), std::vector{tk::WindowCommand::Minimize});
  }
}

TEST_F(Chrome, ButtonTooltipIsTheTranslatedLabel) {
  tk::Rect cell;
  auto body = [&](tk::Ui& root) {
    root.horizontal([&](tk::Ui& row) {
      w::window_button(row, WindowButton::Minimize, 32, "Minimize");
      cell = row.min_rect();
    });
  };
  h.settle(body);
  h.set_pointer(cell.center());
  h.settle(body);
  // Moves the clock past the tooltip delay while the pointer rests on the button.
  h.advance(1.0);
  h.settle(body);
  bool shown = false;
  // The button's glyph is made of lines, so this text can only come from the tooltip.
  for (const auto& t : h.ctx().drawn_texts()) shown = shown || t.text == "Minimize";
  EXPECT_TRUE(shown);
}

namespace {

// Puts the drag area down first and a button over it afterwards. The tests depend on that order,
// since the later widget is the one that takes the pointer where they overlap.
struct Drag : Chrome {
  bool button_clicked = false;
  std::optional<bool> maximized = false;
  void body(tk::Ui& root) {
    h.ctx().set_window_maximized(maximized);
    root.allocate_ui({800, 48}, tk::Direction::LeftToRight, [&](tk::Ui& bar) {
      w::title_bar_drag(bar);
      // Leaves the left part of the bar bare, so points such as 100, 20 hit only the drag area.
      bar.add_space(300);
      if (w::button(bar, "Refresh", w::ButtonKind::Secondary, 0).clicked) button_clicked = true;
    });
  }
  tk::Harness::Body fn() {
    return [this](tk::Ui& ui) { body(ui); };
  }
  // Plays two press and release pairs at one point without moving the clock itself, and returns
  // all commands seen, including those of a closing frame.
  std::vector<tk::WindowCommand> double_click(tk::Vec2 p) {
    std::vector<tk::WindowCommand> out;
    auto take = [&](const tk::FrameOutput& f) {
      out.insert(out.end(), f.window_commands.begin(), f.window_commands.end());
    };
    h.set_pointer(p);
    take(h.frame(fn()));
    for (int i = 0; i < 2; ++i) {
      h.set_pointer_down(true);
      take(h.frame(fn()));
      h.set_pointer_down(false);
      take(h.frame(fn()));
    }
    take(h.frame(fn()));
    return out;
  }
};

}  // namespace

TEST_F(Drag, PrimaryDragStartsTheWindowDrag) {
  h.settle(fn());
  std::vector<tk::WindowCommand> out;
  h.set_pointer(tk::Vec2{100, 20});
  h.frame(fn());
  h.set_pointer_down(true);
  h.frame(fn());
  // Eight moves of 5 each, from 105 to 140. The drag must be announced once for the whole movement
  // and not again on each frame, so the list has a single entry.
  for (float x = 105; x <= 140; x += 5) {
    h.set_pointer(tk::Vec2{x, 20});
    auto f = h.frame(fn());
    out.insert(out.end(), f.window_commands.begin(), f.window_commands.end());
  }
  h.set_pointer_down(false);
  h.frame(fn());
  EXPECT_EQ(out, std::vector{tk::WindowCommand::StartDrag});
}

TEST_F(Drag, DoubleClickTogglesMaximisedAndASingleClickDoesNothing) {
  h.settle(fn());
  EXPECT_TRUE(click_at({100, 20}, fn()).empty());
  // Separates the clicks in time; without this the single click above could join the next pair.
  h.advance(1.0);
  EXPECT_EQ(double_click({100, 20}), std::vector{tk::WindowCommand::Maximize});
  h.advance(1.0);
  // Takes effect on the next frame, when the body passes it to the context.
  maximized = true;
  EXPECT_EQ(double_click({100, 20}), std::vector{tk::WindowCommand::Restore});
  h.advance(1.0);
  maximized = std::nullopt;
  EXPECT_EQ(double_click({100, 20}), std::vector{tk::WindowCommand::Maximize});
}

TEST_F(Drag, EdgesDoNotReachTheDragArea) {
  h.settle(fn());
  // Points 2 in from the left, top and right edges of the 800 wide bar. Double clicks there must
  // send nothing.
  for (tk::Vec2 p : {tk::Vec2{2, 20}, tk::Vec2{400, 2}, tk::Vec2{798, 20}}) {
    h.advance(1.0);
    EXPECT_TRUE(double_click(p).empty()) << p.x << "," << p.y;
  }
}

TEST_F(Drag, WidgetsAddedLaterTakeTheirClicks) {
  h.settle(fn());
  const tk::Rect refresh = h.find("Refresh", tk::Role::Button)->rect;
  const auto out = click_at(refresh.center(), fn());
  EXPECT_TRUE(button_clicked);
  // The button's click must not reach the drag area under it, and the double click below shows
  // that it does not toggle the window either.
  EXPECT_TRUE(out.empty());
  h.advance(1.0);
  EXPECT_TRUE(double_click(refresh.center()).empty());
}
