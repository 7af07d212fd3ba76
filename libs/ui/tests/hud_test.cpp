/*
 * Checks the small text widgets: the upper-case line, the link, the eyebrow, the heading and the
 * wordmark. Most tests settle a body in a headless harness, keep the widget's response, and use
 * its rectangle to pick out the texts drawn there with their colours. Others lay text out without
 * drawing it, to compare widths, fonts and letter spacing. Announced labels are checked apart from
 * the drawn texts, because the two differ in case and in added signs. Input tests feed pointer or
 * key changes between frames, since a click or key press needs separate frames for down and up.
 */
#include "kelvane_launcher_ui/widgets/hud.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;
namespace provider = kelvane_launcher_core::catalog::provider;
using ui_test::texts_in;

namespace {

struct Hud : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
};

// The accents equal those that every built-in product must have, checked further down. Fields not
// set here keep their empty defaults.
provider::CatalogApp app_named(std::string_view name) {
  provider::CatalogApp app{};
  app.key = "sample";
  app.name = name;
  app.accent_light = {25, 75, 130};
  app.accent_dark = {130, 190, 255};
  return app;
}

}  // namespace

TEST_F(Hud, LineIsUpperCaseMonoWithWideLetterSpacing) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::hud(ui, "Latest release", theme::LIGHT.text_muted); };
  h.settle(body);
  const tk::Galley g = w::hud_galley(h.ctx(), "Latest release", theme::LIGHT.text_muted);
  EXPECT_EQ(g.full_text, "LATEST RELEASE");
  ASSERT_EQ(g.runs.size(), 1u);
  EXPECT_EQ(g.runs[0].letter_spacing, 1.65f);
  EXPECT_EQ(g.runs[0].font, h.ctx().font({"mono", 11}));
  // 14 characters, each followed by 1.65 points.
  const auto plain = h.ctx().layout(tk::TextBlock::plain("LATEST RELEASE", {"mono", 11}, tk::WHITE));
  // The last character is spaced too, so the line is 14 × 1.65 = 23.1 points wider than the plain
  // text, not 13 × 1.65.
  EXPECT_NEAR(g.size.x, plain.size.x + 14 * 1.65f, 1e-3);
  EXPECT_EQ(r.rect.width(), g.size.x);
  EXPECT_EQ(r.rect.height(), g.size.y);
  auto drawn = texts_in(h.ctx(), r.rect);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "LATEST RELEASE");
  EXPECT_EQ(drawn[0].color, theme::LIGHT.text_muted);
  // The widget is announced with the spelling it was given; only the drawn text is upper-cased.
  EXPECT_NE(h.find("Latest release", tk::Role::Label), nullptr);
  // Upper-casing can lengthen the text.
  EXPECT_EQ(w::hud_galley(h.ctx(), "ß", tk::WHITE).full_text, "SS");
  // Spacing is counted after upper-casing: one "ß" becomes two letters and gets two spacings, 3.3
  // points.
  EXPECT_EQ(w::hud_galley(h.ctx(), "ß", tk::WHITE).size.x, w::hud_galley(h.ctx(), "SS", tk::WHITE).size.x);
}

TEST_F(Hud, LinkTurnsStrongUnderThePointerShowsItsAddressAndOpensIt) {
  const std::string url = "https://example.org/apps/sample";
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::hud_link(ui, "Website", url); };
  h.settle(body);
  auto drawn = texts_in(h.ctx(), r.rect);
  ASSERT_EQ(drawn.size(), 1u);
  // The arrow belongs to the drawn text only; the link is announced as plain "Website".
  EXPECT_EQ(drawn[0].text, "WEBSITE \u2197");
  EXPECT_EQ(drawn[0].color, theme::LIGHT.text_muted);
  const auto* node = h.find("Website", tk::Role::Link);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->enabled);

  h.set_pointer(r.rect.center());
  // The pointer is placed from the rectangle of the earlier frames, and the hover look is read
  // only after the link has been drawn again under it.
  h.settle(body);
  auto out = h.frame(body);
  EXPECT_EQ(texts_in(h.ctx(), r.rect).at(0).color, theme::LIGHT.text_strong);
  EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
  // The harness clock is moved just past the delay by hand, so the test doesn't have to wait for
  // the tooltip.
  h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
  h.frame(body);
  bool tooltip = false;
  // The search covers every text of the frame, as the tooltip need not lie inside the link's
  // rectangle.
  for (const auto& t : h.ctx().drawn_texts()) tooltip = tooltip || t.text == url;
  EXPECT_TRUE(tooltip);

  h.set_pointer_down(true);
  h.frame(body);
  h.set_pointer_down(false);
  // The address comes out in the frame that sees the release, so the output of this frame is the
  // one to keep.
  out = h.frame(body);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{url});
}

TEST_F(Hud, EyebrowJoinsIndexSlashAndTitleWithoutGaps) {
  for (bool rtl : {false, true}) {
    auto body = [&](tk::Ui& ui) {
      if (rtl)
        ui.right_to_left([](tk::Ui& r) { w::eyebrow(r, "01", "Features"); });
      else
        w::eyebrow(ui, "01", "Features");
    };
    h.settle(body);
    const auto* index = h.find("01", tk::Role::Label);
    const auto* slash = h.find(" / ", tk::Role::Label);
    const auto* title = h.find("Features", tk::Role::Label);
    ASSERT_TRUE(index && slash && title);
    // Each part must start exactly where the one before it ends, from the left edge at 0 or,
    // mirrored, from the right edge at the window width of 800. The gaps around the slash come
    // from the spaces in its own text.
    if (!rtl) {
      EXPECT_EQ(index->rect.min.x, 0.0f);
      EXPECT_FLOAT_EQ(slash->rect.min.x, index->rect.max.x);
      EXPECT_FLOAT_EQ(title->rect.min.x, slash->rect.max.x);
    } else {
      EXPECT_EQ(index->rect.max.x, 800.0f);
      EXPECT_FLOAT_EQ(slash->rect.max.x, index->rect.min.x);
      EXPECT_FLOAT_EQ(title->rect.max.x, slash->rect.min.x);
    }
    // Centred in a row of the control height.
    for (const auto* n : {index, slash, title}) EXPECT_FLOAT_EQ(n->rect.center().y, 17.0f);
    auto all = texts_in(h.ctx(), {{0, 0}, {800, 34}});
    ASSERT_EQ(all.size(), 3u);
    // The texts are expected from left to right, so in right-to-left the index comes last. Here
    // `left` is the index and `right` the title in both directions.
    const auto& left = rtl ? all[2] : all[0];
    const auto& right = rtl ? all[0] : all[2];
    EXPECT_EQ(left.text, "01");
    EXPECT_EQ(left.color, theme::LIGHT.text_faint);
    EXPECT_EQ(all[1].color, theme::LIGHT.text_faint);
    EXPECT_EQ(right.text, "FEATURES");
    EXPECT_EQ(right.color, theme::LIGHT.text_muted);
  }
}

TEST(HudFormats, HeadingAndWordmarkTightenByTheirSize) {
  tk::Harness h;
  ui_test::setup(h.ctx());
  // The tightening is a share of the font size: -0.02 × 24 = -0.48 for a heading, and for a
  // wordmark -0.03 × 32 = -0.96 or -0.03 × 22 = -0.66.
  EXPECT_FLOAT_EQ(w::heading("Notes", tk::WHITE, 24).letter_spacing, -0.48f);
  EXPECT_EQ(w::heading("Notes", tk::WHITE, 24).font, (tk::FontId{"display", 24}));
  EXPECT_EQ(w::heading("Notes", tk::WHITE, 24).full_text(), "Notes");
  const auto app = app_named("Sketch");
  EXPECT_FLOAT_EQ(w::wordmark_text(h.ctx(), app, 32).letter_spacing, -0.96f);
  EXPECT_FLOAT_EQ(w::wordmark_text(h.ctx(), app, 22).letter_spacing, -0.66f);
  EXPECT_EQ(w::wordmark_text(h.ctx(), app, 22).font, (tk::FontId{"display", 22}));
}

TEST(HudFormats, WordmarkSplitsOnlyAnExactFamilyEnding) {
  struct Case {
    std::string_view name, first, family;
  };
  // The ending must match in case and stand last, but needs no space before it. A space that is
  // there stays with the first part, so the two parts joined give the name again.
  const Case cases[] = {
      {"Sketch Vandrel", "Sketch ", "Vandrel"}, {"Vandrel", "", "Vandrel"},
      {"Sketch vandrel", "Sketch vandrel", ""}, {"Vandrel Sketch", "Vandrel Sketch", ""},
      {"Vand", "Vand", ""},                     {"", "", ""},
      {"SketchVandrel", "Sketch", "Vandrel"},
  };
  for (const auto& c : cases) {
    auto parts = w::wordmark_parts(c.name);
    EXPECT_EQ(parts.first, c.first) << c.name;
    EXPECT_EQ(parts.family, c.family) << c.name;
  }
}

TEST_F(Hud, WordmarkDrawsTheFamilyWordInTheAccentOfTheTheme) {
  const auto app = app_named("Sketch Vandrel");
  for (bool dark : {false, true}) {
    // The theme is applied before the body is settled, so the colours read below are those of this
    // round.
    theme::apply(h.ctx(), dark ? theme::ThemeChoice::Dark : theme::ThemeChoice::Light);
    const auto& P = dark ? theme::DARK : theme::LIGHT;
    tk::Response r;
    auto body = [&](tk::Ui& ui) { r = w::wordmark(ui, app, 32); };
    h.settle(body);
    auto drawn = texts_in(h.ctx(), r.rect);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "Sketch ");
    EXPECT_EQ(drawn[0].color, P.text_strong);
    EXPECT_EQ(drawn[1].text, "Vandrel");
    EXPECT_EQ(drawn[1].color, dark ? (tk::Color32{130, 190, 255, 255}) : (tk::Color32{25, 75, 130, 255}));
    EXPECT_NE(h.find("Sketch Vandrel", tk::Role::Label), nullptr);
    EXPECT_FALSE(r.clicked);
  }
  // A lower-case ending stays in `text_strong` throughout.
  theme::apply(h.ctx(), theme::ThemeChoice::Light);
  const auto lower = app_named("Sketch vandrel");
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::wordmark(ui, lower, 22); };
  h.settle(body);
  for (const auto& d : texts_in(h.ctx(), r.rect)) EXPECT_EQ(d.color, theme::LIGHT.text_strong);
}

TEST(HudFormats, BuiltInCatalogWordmarksAreAllStrongText) {
  tk::Harness h;
  ui_test::setup(h.ctx());
  const auto& catalog = provider::orvik::ORVIK;
  ASSERT_FALSE(catalog.products.empty());
  for (const auto& app : catalog.products) {
    EXPECT_TRUE(w::wordmark_parts(app.name).family.empty()) << app.name;
    EXPECT_EQ(app.accent_light, (provider::Rgb{25, 75, 130})) << app.name;
    EXPECT_EQ(app.accent_dark, (provider::Rgb{130, 190, 255})) << app.name;
    const auto block = w::wordmark_text(h.ctx(), app, 32);
    EXPECT_EQ(block.full_text(), app.name);
    EXPECT_EQ(block.sections.at(0).color, theme::LIGHT.text_strong);
    // The family section is there even when it is empty, so a wordmark block has a second section
    // for every name.
    EXPECT_TRUE(block.sections.at(1).text.empty());
  }
}

TEST_F(Hud, LinkOpensFromTheKeyboardToo) {
  // Addresses are gathered over all frames, so a link that opened on both the press and the
  // release would show up as two entries.
  std::vector<std::string> opened;
  auto body = [&](tk::Ui& ui) { w::hud_link(ui, "All releases", "https://example.org/releases"); };
  auto step = [&] {
    auto out = h.frame(body);
    opened.insert(opened.end(), out.open_urls.begin(), out.open_urls.end());
  };
  step();
  // Tab moves the focus to the link, the only widget in the body; that alone must not open it.
  h.key(tk::Key::Tab, true);
  step();
  h.key(tk::Key::Tab, false);
  step();
  step();
  EXPECT_TRUE(opened.empty());
  h.key(tk::Key::Space, true);
  step();
  h.key(tk::Key::Space, false);
  step();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/releases"});
}

TEST_F(Hud, SpacesAroundTheEyebrowSlashKeepTheirWidth) {
  const float slash = w::hud_galley(h.ctx(), "/", tk::WHITE).size.x;
  const float spaced = w::hud_galley(h.ctx(), " / ", tk::WHITE).size.x;
  const float space = w::hud_galley(h.ctx(), " ", tk::WHITE).size.x;
  // A space wider than the letter spacing has a width of its own. As each character brings its own
  // spacing, the widths simply add up.
  EXPECT_GT(space, 1.65f);
  EXPECT_FLOAT_EQ(spaced, slash + 2 * space);
}
