/*
 * Draws the pieces of a details page in a test harness and checks what was recorded: filled
 * rectangles, texts, lines, accessible nodes and opened addresses. A test keeps its scene in a
 * `body` callback that is run again for every frame, so a pointer move, a key or a clock step
 * takes effect when the next frame runs, and the checks read the frame drawn last. The final test
 * paints a scene with the same pieces under an X server in both themes and counts pixels, since a
 * recorded shape alone does not prove that it reached the screen.
 */
#include "kelvane_launcher_ui/views/details_pieces.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/widgets/notes_view.hpp"
#include "kelvane_launcher_ui/toolkit/window.hpp"
#include "screenshot_support.hpp"
#include "ui_fixture.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace tk = kelvane_launcher_ui::toolkit;
namespace details = kelvane_launcher_ui::details;
namespace theme = kelvane_launcher_ui::theme;
namespace w = kelvane_launcher_ui::widgets;
namespace notes = kelvane_launcher_ui::notes;
namespace provider = kelvane_launcher_core::catalog::provider;
using ui_test::texts_in;

namespace {

// An 800 × 600 harness that has already settled on an empty scene before a test draws its own. The
// expected right edges and full-width frames below are computed from that width of 800.
struct DetailsPieces : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Returns the first fill whose rectangle has exactly these corners. The floats are compared
  // without tolerance, so pass the numbers the piece was drawn with. Shapes with alpha 0, such as
  // a bare outline over the same rectangle, are passed over, and `TRANSPARENT` means that nothing
  // matched.
  tk::Color32 fill_at(const tk::Rect& r) {
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == r.min && d.rect.max == r.max && d.fill.a) return d.fill;
    return tk::TRANSPARENT;
  }
  // The pointer must already rest on the target. Settling first lets the hover begin, the clock
  // then passes the delay by a tenth of a second, and one more frame draws the tooltip. The text
  // is compared as one whole drawn piece anywhere in the window, so a wrapped tooltip would not be
  // found.
  bool tooltip_shows(const std::function<void(tk::Ui&)>& body, std::string_view text) {
    h.settle(body);
    h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
    h.frame(body);
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == text) return true;
    return false;
  }
};

// The resting fill of the arrow buttons over the window's own fill.
tk::Color32 widgets_fade_bg(const theme::Palette& p) {
  // The colour channels are already multiplied by alpha, so blending adds the covered colour times
  // what the alpha leaves free. At alpha 235, `keep` is 20 / 255, about 0.078. A colour at 92 %
  // over itself comes back to about itself, opaque.
  const tk::Color32 f = w::fade(p.bg, 0.92f);
  const float keep = 1.0f - f.a / 255.0f;
  auto mix = [&](std::uint8_t over, std::uint8_t under) {
    return static_cast<std::uint8_t>(std::lround(over + under * keep));
  };
  return {mix(f.r, p.bg.r), mix(f.g, p.bg.g), mix(f.b, p.bg.b), 255};
}

// The two accents differ in every channel, so a test can tell from a drawn number which theme's
// accent was used.
provider::CatalogApp sample_app() {
  provider::CatalogApp app{};
  app.key = "sample";
  app.name = "Sample";
  app.accent_light = {25, 75, 130};
  app.accent_dark = {130, 190, 255};
  return app;
}

}  // namespace

// Two digits are a minimum and not a fixed width: 9 is padded to "09", while 100 keeps its three
// digits.
TEST(DetailsFeatureNumber, AtLeastTwoDigits) {
  EXPECT_EQ(details::feature_number(1), "01");
  EXPECT_EQ(details::feature_number(9), "09");
  EXPECT_EQ(details::feature_number(10), "10");
  EXPECT_EQ(details::feature_number(100), "100");
}

// With an error given, the box shows a general sentence and the error text itself appears on
// hover. The sentence wraps, so the drawn pieces are joined just to prove that "404" is missing;
// the full wording is checked through the accessible label, which is not split into lines.
TEST_F(DetailsPieces, PlaceholderShowsTheSentenceAndKeepsTheErrorForHover) {
  const tk::Rect rect{{100, 100}, {500, 300}};
  const std::string error = "http 404 (picture.png)";
  auto body = [&](tk::Ui& ui) {
    details::placeholder(ui, kelvane_launcher_ui::i18n::lang::Lang::english(), rect, 77, std::string_view(error), theme::LIGHT.bg_sunken, theme::LIGHT.text_faint,
                         false);
  };
  h.settle(body);
  const std::string sentence = "Pictures couldn't be loaded. Reopen this page to try again.";
  EXPECT_EQ(fill_at(rect), theme::LIGHT.bg_sunken);
  auto drawn = texts_in(h.ctx(), rect);
  ASSERT_FALSE(drawn.empty());
  std::string joined;
  for (const auto& t : drawn) {
    EXPECT_EQ(t.color, theme::LIGHT.text_faint);
    joined += t.text;
  }
  EXPECT_EQ(joined.find("404"), std::string::npos);
  const auto* node = h.find(sentence, tk::Role::Label);
  ASSERT_NE(node, nullptr);
  // The label's node starts at the corner of the whole box and not at the centred text.
  EXPECT_EQ(node->rect.min, rect.min);
  // Centred both ways.
  const tk::Galley g = h.ctx().layout([&] {
    auto b = tk::TextBlock::plain(sentence, {"proportional", 13.5f}, theme::LIGHT.text_faint);
    b.wrap = true;
    b.max_width = rect.width() - 32;
    return b;
  }());
  EXPECT_NEAR(drawn.front().pos.y, rect.center().y - g.size.y / 2, 0.01);
  // The pointer comes in after the text checks, so no tooltip is among the texts they read.
  h.set_pointer(rect.center());
  EXPECT_TRUE(tooltip_shows(body, error));
}

TEST_F(DetailsPieces, PlaceholderWhileLoadingHasNoTooltipAndTheViewerUsesItsOwnColours) {
  const tk::Rect rect{{0, 0}, {300, 200}};
  auto body = [&](tk::Ui& ui) {
    // No error means that the pictures are still loading. `danger` is passed for both colours, so
    // the greys expected below appear only if the last argument makes the placeholder ignore the
    // colours it was given.
    details::placeholder(ui, kelvane_launcher_ui::i18n::lang::Lang::english(), rect, 5, std::nullopt, theme::LIGHT.danger, theme::LIGHT.danger, true);
  };
  h.settle(body);
  // With premultiplied channels, four equal values are white at that alpha: 14 / 255 is about 5 %,
  // and the text's 190 / 255 about 75 %.
  EXPECT_EQ(fill_at(rect), (tk::Color32{14, 14, 14, 14}));
  auto drawn = texts_in(h.ctx(), rect);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "Loading pictures…");
  EXPECT_EQ(drawn[0].color, (tk::Color32{190, 190, 190, 190}));
  h.set_pointer(rect.center());
  h.settle(body);
  h.advance(1);
  h.frame(body);
  // Counts the texts of the whole window after a second of resting on the box, so a tooltip drawn
  // anywhere would make it two.
  EXPECT_EQ(h.ctx().drawn_texts().size(), 1u);
}

TEST_F(DetailsPieces, NarrowPlaceholderStillLaysItsTextOutLineByLine) {
  const tk::Rect rect{{10, 10}, {30, 300}};
  // The box is 20 points wide, and the 32 points of margin would leave −12 for the text, so this
  // covers the lower limit of the wrap width.
  auto body = [&](tk::Ui& ui) {
    details::placeholder(ui, kelvane_launcher_ui::i18n::lang::Lang::english(), rect, 9, std::nullopt, theme::LIGHT.bg_sunken, theme::LIGHT.text_faint, false);
  };
  h.settle(body);
  // Laid out at 1 point: every piece on a line of its own, nothing lost.
  std::string joined;
  // Starts below any position in the window, so the first piece passes. The strict comparison then
  // demands that no two pieces share a line. The space between the words is lost at the line
  // break, which is why the joined text has none.
  float last_y = -1;
  for (const auto& t : h.ctx().drawn_texts()) {
    EXPECT_GT(t.pos.y, last_y);
    last_y = t.pos.y;
    joined += t.text;
  }
  EXPECT_EQ(joined, "Loadingpictures…");
}

TEST_F(DetailsPieces, ArrowButtonsPointTheirWayAndReactToThePointer) {
  const tk::Rect prev_rect{{20, 200}, {60, 260}}, next_rect{{700, 200}, {740, 260}};
  // Both flags are overwritten in every frame, so they tell about the last frame alone. The click
  // has to be checked right after the frame that takes the release.
  bool prev_clicked = false, next_clicked = false;
  auto body = [&](tk::Ui& ui) {
    prev_clicked = details::arrow_button(ui, prev_rect, 1, true, "Previous picture (←)", theme::LIGHT);
    next_clicked = details::arrow_button(ui, next_rect, 2, false, "Next picture (→)", theme::LIGHT);
  };
  h.settle(body);
  // Alpha is 0.92 × 255 = 234.6, rounded to 235, and the other channels are scaled by the same
  // share.
  const tk::Color32 resting{223, 222, 219, 235};  // `bg` at 92 %
  EXPECT_EQ(fill_at(prev_rect), resting);
  EXPECT_EQ(fill_at(next_rect), resting);
  // A line belongs to a button if its start lies in the rectangle; its end is not looked at.
  auto lines_in = [&](const tk::Rect& r) {
    std::vector<tk::DrawnLine> out;
    for (const auto& l : h.ctx().drawn_lines())
      if (r.contains(l.a)) out.push_back(l);
    return out;
  };
  const tk::Vec2 pc = prev_rect.center(), nc = next_rect.center();
  // The chevron is two strokes meeting at the tip. For the next button, centred at (720, 230), the
  // first runs from (716.5, 224) to (723.5, 230) and the second ends at (716.5, 236). The previous
  // button mirrors this about its own centre, x = 40, so its tip is at 36.5.
  auto next_lines = lines_in(next_rect);
  ASSERT_EQ(next_lines.size(), 2u);
  EXPECT_EQ(next_lines[0].a, (tk::Vec2{nc.x - 3.5f, nc.y - 6}));
  EXPECT_EQ(next_lines[0].b, (tk::Vec2{nc.x + 3.5f, nc.y}));
  EXPECT_EQ(next_lines[1].b, (tk::Vec2{nc.x - 3.5f, nc.y + 6}));
  EXPECT_EQ(next_lines[0].stroke, (tk::Stroke{1.75f, theme::LIGHT.text}));
  auto prev_lines = lines_in(prev_rect);
  ASSERT_EQ(prev_lines.size(), 2u);
  EXPECT_EQ(prev_lines[0].a, (tk::Vec2{pc.x + 3.5f, pc.y - 6}));
  EXPECT_EQ(prev_lines[0].b, (tk::Vec2{pc.x - 3.5f, pc.y}));

  // Under the pointer, fill and stroke swap to the contrast pair while the other button keeps its
  // resting look. The extra frame after settling supplies the output from which the cursor is
  // read.
  h.set_pointer(next_rect.center());
  h.settle(body);
  auto out = h.frame(body);
  EXPECT_EQ(fill_at(next_rect), theme::LIGHT.contrast);
  EXPECT_EQ(lines_in(next_rect).at(0).stroke.color, theme::LIGHT.on_contrast);
  EXPECT_EQ(fill_at(prev_rect), resting);
  EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
  EXPECT_NE(h.find("Next picture (→)", tk::Role::Button), nullptr);
  EXPECT_TRUE(tooltip_shows(body, "Next picture (→)"));

  // Press and release go into separate frames. The pointer still rests on the next button from the
  // tooltip check, so no new position is set.
  h.set_pointer_down(true);
  h.frame(body);
  h.set_pointer_down(false);
  h.frame(body);
  EXPECT_TRUE(next_clicked);
  EXPECT_FALSE(prev_clicked);
  // Leaving restores the resting look on the next frame.
  h.set_pointer(tk::Vec2{400, 500});
  // The look is read after the second frame, when the pointer's new position has had a full frame
  // to take effect.
  h.frame(body);
  h.frame(body);
  EXPECT_EQ(fill_at(next_rect), resting);
  EXPECT_EQ(lines_in(next_rect).at(0).stroke.color, theme::LIGHT.text);
}

TEST_F(DetailsPieces, FeaturesAreNumberedFramedAndDescribed) {
  const auto app = sample_app();
  std::vector<details::Feature> list;
  std::vector<std::string> titles;
  // All titles exist before the list is built from them, so no later growth of `titles` can move a
  // string that an entry was made from. The second feature gets an empty description.
  for (int i = 0; i < 10; ++i) titles.push_back("Feature " + std::to_string(i + 1));
  for (int i = 0; i < 10; ++i) list.push_back({titles[i], i == 1 ? "" : "Works offline and syncs later."});
  for (bool dark : {false, true}) {
    // The context's theme and the palette passed to `features` must change together, because the
    // expected colours come from `P`.
    theme::apply(h.ctx(), dark ? theme::ThemeChoice::Dark : theme::ThemeChoice::Light);
    const auto& P = dark ? theme::DARK : theme::LIGHT;
    auto body = [&](tk::Ui& ui) { details::features(ui, P, app, list); };
    h.settle(body);
    const auto* first = h.find("01", tk::Role::Label);
    const auto* tenth = h.find("10", tk::Role::Label);
    ASSERT_TRUE(first && tenth);
    const auto* title = h.find("Feature 1", tk::Role::Label);
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title->rect.min.x, first->rect.max.x);
    EXPECT_EQ(first->rect.min.x, 14.0f);
    EXPECT_EQ(first->rect.min.y, 12.0f);
    auto drawn = texts_in(h.ctx(), first->rect);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].color, dark ? (tk::Color32{130, 190, 255, 255}) : (tk::Color32{25, 75, 130, 255}));
    auto title_drawn = texts_in(h.ctx(), title->rect);
    ASSERT_FALSE(title_drawn.empty());
    EXPECT_EQ(title_drawn[0].color, P.text_strong);
    EXPECT_EQ(title_drawn[0].font, h.ctx().font({"semibold", 15}));
    // Every feature has its hairline frame; the second has no description.
    int frames = 0;
    // Counts hairlines across the full 800 points in the palette's line colour, which leaves out
    // narrower shapes and fills without an outline.
    for (const auto& d : h.ctx().drawn_rects())
      if (d.stroke.width == 1.0f && d.stroke.color == P.line && d.rect.width() == 800.0f) ++frames;
    EXPECT_EQ(frames, 10);
    int descriptions = 0;
    for (const auto& n : h.ctx().access_list()) descriptions += n.name == "Works offline and syncs later.";
    // Ten features less the one with an empty description: an empty text adds no node at all.
    EXPECT_EQ(descriptions, 9);
    const auto* desc = h.find("Works offline and syncs later.");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(texts_in(h.ctx(), desc->rect).at(0).color, P.text_muted);
    // The description starts 3 points under the lower of number and title, whichever font turns
    // out taller.
    EXPECT_FLOAT_EQ(desc->rect.min.y, std::max(first->rect.max.y, title->rect.max.y) + 3);
  }
}

TEST_F(DetailsPieces, LinkButtonsOpenTheirAddressInANewTab) {
  const std::vector<details::LinkPair> links = {{"Website", "https://example.org/apps/sample"},
                                                {"Source code", "https://example.org/src/sample"},
                                                {"Releases", "https://example.org/src/sample/releases"}};
  std::vector<tk::Rect> rects;
  auto body = [&](tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) { details::link_buttons(row, links, 150); });
  };
  h.settle(body);
  for (const auto& [label, url] : links) {
    // The accessible name keeps the label's own case and carries the arrow, while the painted text
    // checked further down is in capitals.
    const auto* node = h.find(std::string(label) + " \u2197", tk::Role::Button);
    ASSERT_NE(node, nullptr) << label;
    EXPECT_GE(node->rect.width(), 150.0f);
    EXPECT_EQ(fill_at(node->rect), theme::LIGHT.bg);  // the secondary kind
    rects.push_back(node->rect);
  }
  EXPECT_EQ(texts_in(h.ctx(), rects[0]).at(0).text, "WEBSITE \u2197");
  h.set_pointer(rects[1].center());
  // Leaves the pointer on the second button, so the press and release that follow hit it. Exactly
  // one address must come out, in the frame that takes the release.
  EXPECT_TRUE(tooltip_shows(body, "https://example.org/src/sample"));
  h.set_pointer_down(true);
  h.frame(body);
  h.set_pointer_down(false);
  auto out = h.frame(body);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{"https://example.org/src/sample"});
}

TEST_F(DetailsPieces, FeaturesInARightToLeftRegionStackAndReadFromTheRight) {
  const auto app = sample_app();
  const std::vector<details::Feature> list = {{"First", "One line."}, {"Second", "Another line."}};
  auto body = [&](tk::Ui& ui) {
    ui.right_to_left([&](tk::Ui& rtl) { details::features(rtl, theme::LIGHT, app, list); });
  };
  h.settle(body);
  // From the right, the number ends at 800 − 14 = 786, the title lies to its left, and the
  // description starts again from 786 below them. The second feature goes underneath and keeps the
  // same right edge.
  const auto* n1 = h.find("01", tk::Role::Label);
  const auto* t1 = h.find("First", tk::Role::Label);
  const auto* n2 = h.find("02", tk::Role::Label);
  const auto* d1 = h.find("One line.", tk::Role::Label);
  ASSERT_TRUE(n1 && t1 && n2 && d1);
  EXPECT_EQ(n1->rect.max.x, 800.0f - 14);
  EXPECT_LT(t1->rect.max.x, n1->rect.min.x);
  EXPECT_EQ(d1->rect.max.x, 800.0f - 14);
  EXPECT_GT(n2->rect.min.y, d1->rect.max.y);
  EXPECT_EQ(n2->rect.max.x, n1->rect.max.x);
}

TEST_F(DetailsPieces, ArrowButtonAnswersTheKeyboard) {
  const tk::Rect rect{{700, 200}, {740, 260}};
  bool clicked = false;
  auto body = [&](tk::Ui& ui) {
    // A click is reported for a single frame, so the flag is kept once set and can be checked
    // after several frames.
    clicked = clicked || details::arrow_button(ui, rect, 42, false, "Next picture (→)", theme::LIGHT);
  };
  // The button has to be drawn once before Tab can reach it. Tab must move the focus without
  // clicking, which is checked before Space goes down and up in frames of their own.
  h.frame(body);
  h.key(tk::Key::Tab, true);
  h.frame(body);
  h.key(tk::Key::Tab, false);
  h.frame(body);
  h.frame(body);
  EXPECT_FALSE(clicked);
  h.key(tk::Key::Space, true);
  h.frame(body);
  h.key(tk::Key::Space, false);
  h.frame(body);
  EXPECT_TRUE(clicked);
}

TEST(DetailsScreenshot, DrawerPiecesReachThePixels) {
  // An empty string means that the X server is running; otherwise it holds the reason for
  // skipping.
  const std::string skip = ui_test::shared_xvfb();
  if (!skip.empty()) GTEST_SKIP() << "no X server: " << skip;
  const auto app = sample_app();
  const std::vector<details::Feature> list = {{"Offline first", "Works without a network and syncs later."},
                                              {"Plug-ins", ""}};
  const std::vector<details::LinkPair> links = {{"Website", "https://example.org/apps/sample"},
                                                {"Releases", "https://example.org/releases"}};
  auto scene = [&](tk::Ui& ui) {
    // The palette is taken from the context, so one scene serves both themes.
    const auto p = theme::palette(ui.ctx());
    ui.allocate_ui({420, 560}, tk::Direction::TopDown, [&](tk::Ui& col) {
      w::wordmark(col, app, 32);
      w::eyebrow(col, "01", "Features");
      details::features(col, p, app, list);
      col.horizontal([&](tk::Ui& row) { details::link_buttons(row, links, 140); });
      w::hud_link(col, "All releases", "https://example.org/releases");
      notes::show(col, "## 2.0\n- Faster start in https://example.org/pull/42\nPlain words\n"
                       "**Full Changelog**: https://example.org/compare/1...2",
                 kelvane_launcher_ui::views::notes_texts(kelvane_launcher_ui::i18n::lang::Lang::english()));
    });
    details::placeholder(ui, kelvane_launcher_ui::i18n::lang::Lang::english(), {{440, 20}, {780, 220}}, 1, std::string_view("http 404"), p.bg_sunken, p.text_faint,
                         false);
    details::arrow_button(ui, {{450, 100}, {480, 140}}, 2, true, "Previous picture (←)", p);
    details::arrow_button(ui, {{740, 100}, {770, 140}}, 3, false, "Next picture (→)", p);
  };
  for (auto choice : {theme::ThemeChoice::Light, theme::ThemeChoice::Dark}) {
    const bool dark = choice == theme::ThemeChoice::Dark;
    const auto& P = dark ? theme::DARK : theme::LIGHT;
    auto shot = ui_test::shoot(800, 560, choice, std::nullopt, scene, dark ? "details_dark.png" : "details_light.png");
    ASSERT_TRUE(shot.ok()) << shot.error();
    tk::Context& ctx = shot->ctx();
    // At 800 pixels for 800 points, node rectangles can be used as pixel positions without
    // scaling.
    ASSERT_EQ(shot->width, 800);
    // Adds up the differences of the three channels and tolerates 12 in all: one channel off by 12
    // still counts as equal, three channels off by 5 each do not.
    auto differs = [&](float x, float y, tk::Color32 c) {
      const auto* q = shot->at(x, y);
      return std::abs(q[0] - c.r) + std::abs(q[1] - c.g) + std::abs(q[2] - c.b) > 12;
    };
    // Counts the pixels in the rectangle that are not background, which shows that something was
    // painted without comparing glyph shapes.
    auto ink = [&](const tk::Rect& r, tk::Color32 bg) {
      int n = 0;
      for (float y = r.min.y; y < r.max.y; ++y)
        for (float x = r.min.x; x < r.max.x; ++x) n += differs(x, y, bg);
      return n;
    };
    for (const char* name : {"Sample", "01", "Features", "Offline first", "Works without a network and syncs later.",
                             "2.0", "Faster start", "Plain words"}) {
      const auto* node = ctx.find_by_label(name, tk::Role::Label);
      ASSERT_NE(node, nullptr) << name;
      EXPECT_GT(ink(node->rect, P.bg), 10) << name;
    }
    // These names are made from the notes' Markdown: the address ending in `pull/42` becomes the
    // link "#42", and the bold changelog line becomes the link "Full changelog".
    for (const char* name : {"#42", "Full changelog", "All releases"}) {
      const auto* node = ctx.find_by_label(name, tk::Role::Link);
      ASSERT_NE(node, nullptr) << name;
      EXPECT_GT(ink(node->rect, P.bg), 10) << name;
    }
    // The feature frame's hairline is visible at its left edge, the sunken
    // placeholder fill differs from the window, and the arrows carry a chevron.
    const auto* title = ctx.find_by_label("Offline first", tk::Role::Label);
    // The column starts at the window's left edge, so x = 0 is the frame's outline, and x = 7 lies
    // inside its 14 points of padding, where the background must be plain.
    EXPECT_TRUE(differs(0, title->rect.center().y, P.bg));
    EXPECT_FALSE(differs(7, title->rect.center().y, P.bg));
    EXPECT_FALSE(differs(450, 30, P.bg_sunken));
    // The sampled area is the left arrow button less 6 points at each side, which keeps its edge
    // out of the count. The chevron, from (461.5, 114) to (468.5, 126), lies well inside.
    EXPECT_GT(ink({{456, 106}, {474, 134}}, widgets_fade_bg(P)), 5);
  }
}
