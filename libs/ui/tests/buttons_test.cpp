/*
 * Checks the launcher's text and glyph buttons at two levels. Most tests run a headless harness: a
 * closure draws the button and keeps its response, and the recorded rectangles, lines and texts
 * are compared with the palette. The last test renders a scene through an X server and samples
 * real pixels. Pointer position and theme live in the harness context and carry over from frame to
 * frame, so tests that loop over cases set them again on each turn.
 */
#include "kelvane_launcher_ui/widgets/buttons.hpp"

#include "kelvane_launcher_ui/widgets/progress.hpp"
#include "kelvane_launcher_ui/toolkit/window.hpp"
#include "screenshot_support.hpp"
#include "ui_fixture.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;
using ui_test::texts_in;

namespace {

// Settles an empty body before each test, so the harness has already run when the first button is
// drawn.
struct Buttons : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // The fill and the outline painted exactly over a rectangle.
  std::pair<tk::Color32, std::optional<tk::Stroke>> paint_of(const tk::Rect& r) {
    // Later rectangles override earlier ones, and fill and outline may come from different
    // rectangles with the same corners. Fully transparent fills and strokes of zero width are
    // passed over, so a widget that paints nothing yields transparent and no outline.
    tk::Color32 fill = tk::TRANSPARENT;
    std::optional<tk::Stroke> outline;
    for (const auto& d : h.ctx().drawn_rects()) {
      // Both corners must be equal, not merely close. The glyph test relies on this to pick out a
      // single pause bar by its coordinates.
      if (!(d.rect.min == r.min && d.rect.max == r.max)) continue;
      if (d.fill.a) fill = d.fill;
      if (d.stroke.width > 0) outline = d.stroke;
    }
    return {fill, outline};
  }
};

}  // namespace

// Alpha is scaled together with the colour channels, as premultiplied colours need: at 0.5 an
// alpha of 255 gives 127.5, which becomes 128.
TEST(ButtonFade, RoundsHalfUpPerPremultipliedChannel) {
  struct Case {
    tk::Color32 in;
    float f;
    tk::Color32 out;
  };
  const Case cases[] = {
      {theme::LIGHT.contrast, 0.8f, {13, 13, 16, 204}},
      {theme::DARK.danger, 0.8f, {204, 78, 71, 204}},
      {theme::LIGHT.contrast, 0.5f, {8, 8, 10, 128}},
      {theme::DARK.contrast, 0.8f, {204, 204, 204, 204}},
      {theme::LIGHT.danger, 0.8f, {143, 30, 24, 204}},
      {{255, 1, 3, 255}, 0.5f, {128, 1, 2, 128}},  // 0.5 rounds up, 1.5 too
      {{200, 10, 0, 255}, 2.0f, {255, 20, 0, 255}},
      {{200, 10, 0, 255}, 0.0f, {0, 0, 0, 0}},
  };
  // A factor above 1 saturates per channel: 200 × 2 = 400 stops at 255 while 10 × 2 = 20 is kept.
  // A factor of 0 clears the alpha as well, leaving full transparency.
  for (const auto& c : cases) EXPECT_EQ(w::fade(c.in, c.f), c.out) << c.f;
}

// Callers can ask `button_width` for a size without drawing, so it has to agree with what `button`
// then allocates, whatever the kind, label or minimum.
TEST_F(Buttons, MeasuredWidthIsTheAllocatedWidthForEveryKind) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    float min_width;
  };
  // The minimums lie on both sides of the natural width. An empty label with a minimum of 80 gives
  // 80, and with 0 it gives the bare 32. A minimum that is not a number counts as none.
  const Case cases[] = {{"Done", 90},   {"Done", 0},  {"Quit Orvik Launcher", 110}, {"Update and restart", 300},
                        {"", 0},        {"", 80},     {"Done", nan},               {"Straße", 0}};
  for (const auto& c : cases) {
    for (auto kind : {w::ButtonKind::Primary, w::ButtonKind::Secondary, w::ButtonKind::Danger}) {
      tk::Response r;
      auto body = [&](tk::Ui& ui) { r = w::button(ui, c.label, kind, c.min_width); };
      h.settle(body);
      const float text = h.ctx().layout(w::button_text(c.label, theme::LIGHT.text, false)).size.x;
      // The natural width is the laid-out text plus 32 points of padding, and the larger of that
      // and the minimum wins. NaN is split off explicitly so that the expected value does not hang
      // on how `std::max` orders it.
      const float expected = std::isnan(c.min_width) ? text + 32 : std::max(text + 32, c.min_width);
      EXPECT_FLOAT_EQ(r.rect.width(), expected) << c.label << " " << c.min_width;
      EXPECT_FLOAT_EQ(w::button_width(h.ctx(), c.label, c.min_width), r.rect.width()) << c.label;
      EXPECT_EQ(r.rect.height(), 34.0f);
    }
  }
  // An empty label is only the padding; "Done" in capitals is narrower than 90 - 32.
  EXPECT_FLOAT_EQ(w::button_width(h.ctx(), "", 0), 32.0f);
  EXPECT_FLOAT_EQ(w::button_width(h.ctx(), "Done", 90), 90.0f);
  // With no minimum, "Done" must come out wider than the padding alone, which shows that its text
  // is measured.
  EXPECT_GT(w::button_width(h.ctx(), "Done", 0), 32.0f);
}

// The capitals are for the eye only. The accessible name stays the string the caller passed, so
// lookups by label must use the original spelling.
TEST_F(Buttons, LabelsAreUpperCasedInFullButNamedAsGiven) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::button(ui, "Straße öffnen", w::ButtonKind::Secondary, 0); };
  h.settle(body);
  auto drawn = texts_in(h.ctx(), r.rect);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "STRASSE ÖFFNEN");
  EXPECT_NE(h.find("Straße öffnen", tk::Role::Button), nullptr);
  // Searched without a role, so the capitals must not turn up as the name of any other kind of
  // node either.
  EXPECT_EQ(h.find("STRASSE ÖFFNEN"), nullptr);
  // One character became two: measured as the longer text.
  EXPECT_FLOAT_EQ(w::button_width(h.ctx(), "ß", 0), w::button_width(h.ctx(), "SS", 0));
  // Monospaced glyphs with 1.32 points after each: "SS" is one "S" wider than "S".
  const float one = w::button_width(h.ctx(), "S", 0) - 32;
  // Since the spacing follows the last glyph too, doubling the letters doubles the text width
  // exactly. Spacing placed only between glyphs would make "SS" wider than two single letters by
  // one gap.
  EXPECT_FLOAT_EQ(w::button_width(h.ctx(), "SS", 0) - 32, 2 * one);
  EXPECT_EQ(h.ctx().layout(w::button_text("x", tk::WHITE, false)).runs.at(0).letter_spacing, 1.32f);
  // The label is centred in the button.
  EXPECT_NEAR(drawn[0].pos.x + drawn[0].width / 2, r.rect.center().x, 0.01);
}

// Walks a table of theme, kind and state, and compares fill, outline, text colour, cursor and the
// enabled flag with each row.
TEST_F(Buttons, ColoursFollowKindStateAndTheme) {
  // The order matters: `c.state < Disabled` decides below whether the button is enabled, so
  // enabled states have to come before `Disabled` and disabled ones after it.
  enum State { Rest, Hover, Disabled, DisabledHover };
  struct Case {
    bool dark;
    w::ButtonKind kind;
    State state;
    tk::Color32 fill;
    std::optional<tk::Color32> outline;
    tk::Color32 text;
  };
  const auto& L = theme::LIGHT;
  const auto& D = theme::DARK;
  // Primary and danger fade to 0.8 on hover, text excepted. Secondary swaps to a contrasting fill
  // and text and loses its outline. Disabled buttons fade fill, outline and text to 0.5, so white
  // text becomes 128 in all four channels, and hovering over them changes nothing.
  const Case cases[] = {
      {false, w::ButtonKind::Primary, Rest, L.contrast, {}, L.on_contrast},
      {false, w::ButtonKind::Primary, Hover, {13, 13, 16, 204}, {}, L.on_contrast},
      {true, w::ButtonKind::Primary, Hover, {204, 204, 204, 204}, {}, D.on_contrast},
      {false, w::ButtonKind::Secondary, Rest, L.bg, L.line_strong, L.text},
      {false, w::ButtonKind::Secondary, Hover, {16, 16, 20, 255}, {}, {242, 241, 238, 255}},
      {true, w::ButtonKind::Secondary, Rest, D.bg, D.line_strong, D.text},
      {true, w::ButtonKind::Secondary, Hover, {255, 255, 255, 255}, {}, {11, 11, 12, 255}},
      {false, w::ButtonKind::Danger, Rest, L.danger, {}, tk::WHITE},
      {false, w::ButtonKind::Danger, Hover, {143, 30, 24, 204}, {}, tk::WHITE},
      {true, w::ButtonKind::Danger, Hover, {204, 78, 71, 204}, {}, tk::WHITE},
      {false, w::ButtonKind::Secondary, Disabled, w::fade(L.bg, 0.5f), w::fade(L.line_strong, 0.5f),
       w::fade(L.text, 0.5f)},
      {false, w::ButtonKind::Secondary, DisabledHover, w::fade(L.bg, 0.5f), w::fade(L.line_strong, 0.5f),
       w::fade(L.text, 0.5f)},
      {true, w::ButtonKind::Primary, DisabledHover, w::fade(D.contrast, 0.5f), {}, w::fade(D.on_contrast, 0.5f)},
      {false, w::ButtonKind::Danger, Disabled, w::fade(L.danger, 0.5f), {}, {128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dark " << c.dark << " kind " << int(c.kind) << " state " << c.state);
    // Set on each turn because the cases share one context, and the previous row may have left the
    // other theme in place.
    theme::apply(h.ctx(), c.dark ? theme::ThemeChoice::Dark : theme::ThemeChoice::Light);
    tk::Response r;
    auto body = [&](tk::Ui& ui) {
      ui.add_enabled_scope(c.state < Disabled, [&](tk::Ui& area) { r = w::button(area, "Later", c.kind, 90); });
    };
    // The pointer is taken away first so that the last row's hover does not linger. This settle
    // also fills `r.rect`, which the next step needs to aim at the button's centre.
    h.set_pointer(std::nullopt);
    h.settle(body);
    h.set_pointer(c.state == Hover || c.state == DisabledHover ? std::optional(r.rect.center()) : std::nullopt);
    h.settle(body);
    // One more frame is drawn to obtain its output, which carries the cursor checked below.
    const auto out = h.frame(body);
    auto [fill, outline] = paint_of(r.rect);
    EXPECT_EQ(fill, c.fill);
    // Presence has to match before the colours are compared, since `c.outline` is dereferenced
    // once an outline was painted.
    ASSERT_EQ(outline.has_value(), c.outline.has_value());
    if (outline) {
      EXPECT_EQ(outline->color, *c.outline);
      EXPECT_EQ(outline->width, 1.0f);
    }
    auto drawn = texts_in(h.ctx(), r.rect);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, c.text);
    // The hand appears over an enabled button only. A disabled one under the pointer leaves the
    // default cursor.
    EXPECT_EQ(out.cursor, c.state == Hover ? tk::Cursor::PointingHand : tk::Cursor::Default);
    const auto* node = h.find("Later", tk::Role::Button);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->enabled, c.state < Disabled);
  }
}

TEST_F(Buttons, EmptyLabelPaintsOnlyItsFillAndOutline) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::button(ui, "", w::ButtonKind::Secondary, 0); };
  h.settle(body);
  EXPECT_EQ(r.rect.width(), 32.0f);
  // No text run is recorded at all, not even an empty one, while fill and outline are still
  // painted.
  EXPECT_TRUE(texts_in(h.ctx(), r.rect).empty());
  auto [fill, outline] = paint_of(r.rect);
  EXPECT_EQ(fill, theme::LIGHT.bg);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->color, theme::LIGHT.line_strong);
}

TEST_F(Buttons, ClicksReachTheCallerOnlyWhenEnabled) {
  tk::Response on, off;
  auto body = [&](tk::Ui& ui) {
    on = w::button(ui, "Install", w::ButtonKind::Primary, 0);
    ui.add_enabled_scope(false, [&](tk::Ui& area) { off = w::button(area, "Uninstall", w::ButtonKind::Danger, 0); });
  };
  h.settle(body);
  // The click is read on the frame after it and is gone on the one after that, so a caller sees it
  // once.
  h.click(on.rect, body);
  h.frame(body);
  EXPECT_TRUE(on.clicked);
  h.frame(body);
  EXPECT_FALSE(on.clicked);
  // Collects the flag over the press frame and the release frame, so a click reported on either of
  // them fails the test.
  bool ever = false;
  // Move, press and release each get a frame of their own, so the disabled button goes through a
  // complete click.
  h.set_pointer(off.rect.center());
  h.frame(body);
  h.set_pointer_down(true);
  h.frame(body);
  ever = ever || off.clicked;
  h.set_pointer_down(false);
  h.frame(body);
  ever = ever || off.clicked;
  EXPECT_FALSE(ever);
  EXPECT_FALSE(off.hovered && off.clicked);
}

TEST_F(Buttons, RightToLeftRegionsPlaceButtonsFromTheRightEdge) {
  tk::Rect first, second;
  auto body = [&](tk::Ui& ui) {
    ui.right_to_left([&](tk::Ui& row) {
      first = w::button(row, "Install", w::ButtonKind::Primary, 110).rect;
      second = w::button(row, "Later", w::ButtonKind::Secondary, 90).rect;
    });
  };
  h.settle(body);
  // The first button spans 690 to 800. The second ends 8 points before it, at 682, and starts at
  // 592.
  EXPECT_EQ(first.max.x, 800.0f);
  EXPECT_EQ(first.width(), 110.0f);
  EXPECT_EQ(second.width(), 90.0f);
  EXPECT_EQ(second.max.x, first.min.x - 8);  // the theme's item spacing
  EXPECT_EQ(second.min.y, first.min.y);
}

TEST_F(Buttons, ThemeSwitchRecoloursOnTheNextFrame) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::button(ui, "OK", w::ButtonKind::Primary, 80); };
  h.settle(body);
  EXPECT_EQ(paint_of(r.rect).first, theme::LIGHT.contrast);
  theme::apply(h.ctx(), theme::ThemeChoice::Dark);
  // A single frame is enough after the switch, with no settling, so the button may not hold on to
  // colours from an earlier frame.
  h.frame(body);
  EXPECT_EQ(paint_of(r.rect).first, theme::DARK.contrast);
  EXPECT_EQ(texts_in(h.ctx(), r.rect).at(0).color, theme::DARK.on_contrast);
}

// Glyph buttons are drawn from plain shapes: two filled bars for pause and two strokes for the
// cross. The test finds them by their offsets from the button's centre, in both themes.
TEST_F(Buttons, GlyphButtonsDrawTheirShapesAndHint) {
  for (bool dark : {false, true}) {
    const auto& P = dark ? theme::DARK : theme::LIGHT;
    theme::apply(h.ctx(), dark ? theme::ThemeChoice::Dark : theme::ThemeChoice::Light);
    tk::Response pause, close;
    auto body = [&](tk::Ui& ui) {
      ui.horizontal([&](tk::Ui& row) {
        pause = w::glyph_button(row, w::Glyph::Pause, "Pause download");
        close = w::glyph_button(row, w::Glyph::Close, "Cancel download");
      });
    };
    // The previous turn left the pointer over the pause button, so it is removed before the
    // resting colours are checked.
    h.set_pointer(std::nullopt);
    h.settle(body);
    EXPECT_EQ(pause.rect.width(), 34.0f);
    EXPECT_EQ(pause.rect.height(), 34.0f);
    // Resting: no fill, a hairline in `line`, the glyph in `text_muted`.
    auto [fill, outline] = paint_of(pause.rect);
    EXPECT_EQ(fill, tk::TRANSPARENT);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->color, P.line);
    const tk::Vec2 c = pause.rect.center();
    // Each bar is 2.5 points wide and 10 high, and the two leave a gap of 3.5 around the centre.
    // Changing the glyph's geometry means changing these offsets, because `paint_of` wants exact
    // corners.
    EXPECT_EQ(paint_of({{c.x - 4.25f, c.y - 5}, {c.x - 1.75f, c.y + 5}}).first, P.text_muted);
    EXPECT_EQ(paint_of({{c.x + 1.75f, c.y - 5}, {c.x + 4.25f, c.y + 5}}).first, P.text_muted);
    const tk::Vec2 k = close.rect.center();
    std::vector<tk::DrawnLine> lines;
    for (const auto& l : h.ctx().drawn_lines())
      if (close.rect.contains(l.a)) lines.push_back(l);
    // Ensures that there are two strokes before they are indexed. The first runs down to the right
    // and the second up to the right, so the drawing order counts here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].a, (tk::Vec2{k.x - 4.5f, k.y - 4.5f}));
    EXPECT_EQ(lines[0].b, (tk::Vec2{k.x + 4.5f, k.y + 4.5f}));
    EXPECT_EQ(lines[1].a, (tk::Vec2{k.x - 4.5f, k.y + 4.5f}));
    EXPECT_EQ(lines[1].b, (tk::Vec2{k.x + 4.5f, k.y - 4.5f}));
    EXPECT_EQ(lines[0].stroke, (tk::Stroke{1.5f, P.text_muted}));

    // Hovered: the inverted fill, the glyph in `on_contrast`, the hand.
    h.set_pointer(pause.rect.center());
    h.settle(body);
    auto out = h.frame(body);
    EXPECT_EQ(paint_of(pause.rect).first, P.contrast);
    // Under the pointer the hairline is dropped, not recoloured.
    EXPECT_FALSE(paint_of(pause.rect).second);
    EXPECT_EQ(paint_of({{c.x - 4.25f, c.y - 5}, {c.x - 1.75f, c.y + 5}}).first, P.on_contrast);
    EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
  }
  // The hint shows after the tooltip delay and names the button.
  tk::Response pause;
  auto body = [&](tk::Ui& ui) { pause = w::glyph_button(ui, w::Glyph::Pause, "Pause download"); };
  h.set_pointer(std::nullopt);
  h.settle(body);
  h.set_pointer(pause.rect.center());
  h.settle(body);
  // Moves the harness clock just past the delay while the pointer rests on the button, and the
  // frame after it draws the hint.
  h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
  h.frame(body);
  bool shown = false;
  // The button itself paints bars and no text, so a drawn text with this wording has to be the
  // hint.
  for (const auto& t : h.ctx().drawn_texts()) shown = shown || t.text == "Pause download";
  EXPECT_TRUE(shown);
  h.click(pause.rect, body);
  h.frame(body);
  EXPECT_TRUE(pause.clicked);
}

// Differs on purpose from `button`, which fades and keeps the default cursor in a disabled area.
// Here the hover fill, the hand and the enabled flag in the access list all stay.
TEST_F(Buttons, GlyphButtonInADisabledAreaStillLooksHoveredAndEnabled) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) {
    ui.add_enabled_scope(false, [&](tk::Ui& area) { r = w::glyph_button(area, w::Glyph::Close, "Dismiss"); });
  };
  h.settle(body);
  h.set_pointer(r.rect.center());
  h.settle(body);
  auto out = h.frame(body);
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.clicked);
  EXPECT_EQ(paint_of(r.rect).first, theme::LIGHT.contrast);
  EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
  const auto* node = h.find("Dismiss", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->enabled);
}

namespace {

class ButtonsScreenshot : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The stored string is the reason to skip, and an empty one means
  // that the tests can run.
  static void SetUpTestSuite() { skip_ = ui_test::shared_xvfb(); }
  static std::string skip_;
};
std::string ButtonsScreenshot::skip_;

// Both themes draw this one scene. The labels double as keys, as the test finds each widget's
// rectangle by its name, so renaming one here means renaming it there.
void button_scene(tk::Ui& ui) {
  ui.add_space(20);
  ui.horizontal([](tk::Ui& row) {
    row.add_space(20);
    w::button(row, "Install", w::ButtonKind::Primary, 110);
    w::button(row, "Later", w::ButtonKind::Secondary, 90);
    w::button(row, "Uninstall", w::ButtonKind::Danger, 0);
    row.add_enabled_scope(false, [](tk::Ui& off) { w::button(off, "Disabled", w::ButtonKind::Primary, 0); });
    w::glyph_button(row, w::Glyph::Pause, "Pause download");
    w::glyph_button(row, w::Glyph::Close, "Cancel download");
  });
  ui.horizontal([](tk::Ui& row) {
    row.add_space(20);
    // Half of a bar 220 points wide puts the end of the fill at 110, between the two places
    // sampled later, 50 and 170.
    w::progress(row, 0.5f, "Downloading 5 MB of 10 MB", kelvane_launcher_ui::theme::palette(row.ctx()).success, 220);
  });
}

}  // namespace

TEST_F(ButtonsScreenshot, KindsAndGlyphsReachThePixels) {
  if (!skip_.empty()) GTEST_SKIP() << "no X server: " << skip_;
  for (auto choice : {theme::ThemeChoice::Light, theme::ThemeChoice::Dark}) {
    const bool dark = choice == theme::ThemeChoice::Dark;
    const auto& P = dark ? theme::DARK : theme::LIGHT;
    auto shot = ui_test::shoot(760, 120, choice, std::nullopt, button_scene,
                               dark ? "buttons_dark.png" : "buttons_light.png");
    // The result is dereferenced from here on, which is valid only when the shot succeeded.
    ASSERT_TRUE(shot.ok()) << shot.error();
    tk::Context& ctx = shot->ctx();
    ASSERT_EQ(shot->width, 760);
    auto at = [&](float x, float y) {
      const auto* p = shot->at(x, y);
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Allows a difference of 2 per channel, enough for rounding on the way to the screen but far
    // less than the steps between the colours compared.
    auto near = [](std::array<int, 3> got, tk::Color32 want) {
      return std::abs(got[0] - want.r) <= 2 && std::abs(got[1] - want.g) <= 2 && std::abs(got[2] - want.b) <= 2;
    };
    // A missing widget is reported and an empty rectangle returned, because gtest's `ASSERT_`
    // macros cannot be used in a function that returns a value.
    auto rect_of = [&](const char* name) {
      const auto* node = ctx.find_by_label(name, tk::Role::Button);
      EXPECT_NE(node, nullptr) << name;
      return node ? node->rect : tk::Rect{};
    };
    const tk::Rect install = rect_of("Install"), later = rect_of("Later"), uninstall = rect_of("Uninstall");
    const tk::Rect pause = rect_of("Pause download"), close = rect_of("Cancel download");
    // Three points in from the corner is past the 1-point outline and still inside the padding, so
    // the sample meets neither edge nor lettering.
    EXPECT_TRUE(near(at(install.min.x + 3, install.min.y + 3), P.contrast));
    EXPECT_TRUE(near(at(uninstall.min.x + 3, uninstall.min.y + 3), P.danger));
    EXPECT_TRUE(near(at(later.min.x + 3, later.min.y + 3), P.bg));
    // The outline is a visible hairline along the edge, not inside.
    EXPECT_FALSE(near(at(later.min.x + 0.5f, later.center().y), P.bg));
    // Label ink: some pixels of each label differ from the fill.
    int ink = 0;
    // Leaves out the 16 points of padding on each side and 10 at top and bottom, so the pixels
    // counted lie in the label's own band.
    for (float x = install.min.x + 16; x < install.max.x - 16; ++x)
      for (float y = install.min.y + 10; y < install.max.y - 10; ++y) ink += !near(at(x, y), P.contrast);
    EXPECT_GT(ink, 40);
    // The pause bars and the cross are drawn in the muted text colour over `bg`.
    const tk::Vec2 pc = pause.center(), cc = close.center();
    // An offset of -3 falls inside the left bar, which covers -4.25 to -1.75, while the centre
    // lies in the gap between the bars.
    EXPECT_FALSE(near(at(pc.x - 3, pc.y), P.bg));
    EXPECT_TRUE(near(at(pc.x, pc.y), P.bg));
    // The strokes cross at the centre. Eight points above it is beyond their reach of 4.5 but
    // still inside the 34-point button, so the background shows there.
    EXPECT_FALSE(near(at(cc.x, cc.y), P.bg));
    EXPECT_TRUE(near(at(cc.x, cc.y - 8), P.bg));
    // The progress bar: filled half, track beyond.
    const auto* bar = ctx.find_by_label("Downloading 5 MB of 10 MB", tk::Role::ProgressIndicator);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(near(at(bar->rect.min.x + 50, bar->rect.max.y - 2), P.success));
    EXPECT_FALSE(near(at(bar->rect.min.x + 170, bar->rect.max.y - 2), P.success));
  }
}
