/*
 * Draws the navigation icon, the navigation link and the row of social icons in a test harness and
 * checks the result through drawn shapes, texts and images, the cursor, clicks, opened addresses
 * and the accessibility list. An interaction test first settles its draw body to learn where the
 * widget lies, then puts the pointer there and draws again, so the rectangle must be read before
 * hover or click is tried. The logo tests outside the fixture check the lookup by service name and
 * the rendered SVG pixels directly.
 */
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"

#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;
namespace translate = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_core::catalog::provider::SocialLink;

namespace {

struct Nav : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Returns the last visible fill whose centre lies inside the rectangle, or nothing if there is
  // none. Fully transparent fills don't count.
  std::optional<tk::Color32> fill_in(const tk::Rect& r) {
    std::optional<tk::Color32> out;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.fill.a && r.contains(d.rect.center())) out = d.fill;
    return out;
  }
  // Gives back a copy of the first exact match, so the result stays usable after later frames are
  // drawn.
  std::optional<tk::DrawnText> text(const std::string& s) {
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == s) return t;
    return std::nullopt;
  }
  bool clicked_after_click(const tk::Rect& r, const std::function<bool(tk::Ui&)>& draw) {
    bool clicked = false;
    // The draw call must stay on the left of the "or": the other way round, it would be skipped in
    // the frames after a click and the widget would vanish.
    auto body = [&](tk::Ui& ui) { clicked = draw(ui) || clicked; };
    h.click(r, body);
    // One more frame catches a click that is reported only after the pointer has been released.
    h.frame(body);
    return clicked;
  }
};

}  // namespace

TEST_F(Nav, IconRestHoverAndBusy) {
  bool busy = false;
  tk::Response r;
  // Reads busy and writes r by reference on each frame, so changing busy between frames is enough
  // to switch the state, and r holds the response of the latest frame.
  auto body = [&](tk::Ui& ui) {
    ui.add_space(20);
    ui.horizontal([&](tk::Ui& row) {
      row.add_space(20);
      r = w::nav_icon(row, "\u2699", "Settings", busy, 40);
    });
  };
  h.settle(body);
  EXPECT_FLOAT_EQ(r.rect.width(), 40.0f);
  EXPECT_FLOAT_EQ(r.rect.height(), 40.0f);
  // Looks for the separator on the icon's left edge. A stroke one point wide centred at min.x +
  // 0.5 covers exactly the first point inside the rectangle.
  auto hairline = [&] {
    for (const auto& l : h.ctx().drawn_lines())
      if (l.a == tk::Vec2{r.rect.min.x + 0.5f, r.rect.min.y} && l.b == tk::Vec2{r.rect.min.x + 0.5f, r.rect.max.y} &&
          l.stroke == tk::Stroke{1.0f, theme::LIGHT.line})
        return true;
    return false;
  };
  EXPECT_TRUE(hairline());
  EXPECT_EQ(fill_in(r.rect), std::nullopt);
  auto glyph = text("\u2699");
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->color, theme::LIGHT.text_muted);
  EXPECT_TRUE(h.find("Settings", tk::Role::Button)->enabled);

  h.set_pointer(r.rect.center());
  h.settle(body);
  EXPECT_EQ(fill_in(r.rect), theme::LIGHT.contrast);
  EXPECT_EQ(text("\u2699")->color, theme::LIGHT.on_contrast);
  EXPECT_EQ(h.frame(body).cursor, tk::Cursor::PointingHand);
  EXPECT_TRUE(clicked_after_click(r.rect, [&](tk::Ui& ui) {
    body(ui);
    return r.clicked;
  }));

  busy = true;
  h.settle(body, 2);
  // The pointer still rests on the icon from the hover part, so the default cursor and the missing
  // fill are due to busy and not to a pointer elsewhere.
  auto out = h.frame(body);
  EXPECT_EQ(out.cursor, tk::Cursor::Default);
  EXPECT_EQ(out.repaint_after, std::optional<double>(0.0));  // the spinner animates
  EXPECT_EQ(fill_in(r.rect), std::nullopt);
  EXPECT_FALSE(text("\u2699").has_value());
  EXPECT_TRUE(hairline());
  EXPECT_FALSE(h.find("Settings", tk::Role::Button)->enabled);
  // The spinner: strokes inside the 16-point square around the centre.
  const tk::Vec2 c = r.rect.center();
  // Only the start of each line is tested. The separator starts 20 points away from the centre of
  // the 40-point icon and so is never counted.
  int spinner = 0;
  for (const auto& l : h.ctx().drawn_lines())
    if (l.stroke.color == theme::LIGHT.text_muted && std::abs(l.a.x - c.x) <= 8 && std::abs(l.a.y - c.y) <= 8) ++spinner;
  EXPECT_GT(spinner, 0);
  EXPECT_FALSE(clicked_after_click(r.rect, [&](tk::Ui& ui) {
    body(ui);
    return r.clicked;
  }));
}

TEST_F(Nav, LinkSizesHighlightAndName) {
  struct Case {
    const char* label;
    bool selected;
  };
  // The empty label must still get its padding and highlight, and "Straße" holds a letter that
  // Unicode upper-cases to two.
  const Case cases[] = {{"Releases", false}, {"Releases", true}, {"", true}, {"Straße", false}};
  for (const auto& c : cases) {
    tk::Response r;
    auto body = [&](tk::Ui& ui) {
      ui.horizontal([&](tk::Ui& row) { r = w::nav_link(row, c.label, "Tip", 48, c.selected); });
    };
    // Without a pointer nothing is hovered, so a highlight can come only from the selected flag.
    h.set_pointer(std::nullopt);
    h.settle(body);
    // Measures the label on its own to derive the sizes: the link is 20 points wider than the text
    // and the highlight 12, which leaves 4 points free on either side of the highlight.
    const tk::Galley g = w::hud_galley(h.ctx(), c.label, theme::LIGHT.text_muted);
    EXPECT_FLOAT_EQ(r.rect.width(), g.size.x + 20) << c.label;
    EXPECT_FLOAT_EQ(r.rect.height(), 48.0f);
    std::optional<tk::Rect> highlight;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.fill == theme::LIGHT.contrast) highlight = d.rect;
    EXPECT_EQ(highlight.has_value(), c.selected) << c.label;
    if (highlight) {
      EXPECT_FLOAT_EQ(highlight->width(), g.size.x + 12);
      EXPECT_FLOAT_EQ(highlight->height(), g.size.y + 6);
      EXPECT_FLOAT_EQ(highlight->center().x, r.rect.center().x);
      EXPECT_FLOAT_EQ(highlight->center().y, r.rect.center().y);
    }
    const auto* node = h.find(c.label, tk::Role::Button);
    ASSERT_NE(node, nullptr) << c.label;  // the caller's case, not upper-cased
    EXPECT_EQ(node->selected, c.selected);
    if (*c.label) {
      auto t = text(tk::to_upper(c.label));
      ASSERT_TRUE(t) << c.label;
      EXPECT_EQ(t->color, c.selected ? theme::LIGHT.on_contrast : theme::LIGHT.text_muted);
    }
  }
}

TEST_F(Nav, LinkHoverHighlightsAndClicks) {
  tk::Response r;
  auto body = [&](tk::Ui& ui) { r = w::nav_link(ui, "Docs", "Open the docs", 30, false); };
  h.settle(body);
  h.set_pointer(r.rect.center());
  h.settle(body);
  // Hovering gives an unselected link the same text colour that selection does.
  EXPECT_EQ(text("DOCS")->color, theme::LIGHT.on_contrast);
  EXPECT_EQ(h.frame(body).cursor, tk::Cursor::PointingHand);
  EXPECT_TRUE(clicked_after_click(r.rect, [&](tk::Ui& ui) {
    body(ui);
    return r.clicked;
  }));
}

TEST(SocialLogos, OnlyTheKnownServicesWithExactCase) {
  EXPECT_EQ(w::social_logo_uri("X"), "bytes://../../../assets/social/x.svg");
  EXPECT_EQ(w::social_logo_uri("TikTok"), "bytes://../../../assets/social/tiktok.svg");
  EXPECT_EQ(w::social_logo_uri("YouTube"), "bytes://../../../assets/social/youtube.svg");
  EXPECT_EQ(w::social_logo_uri("LinkedIn"), "bytes://../../../assets/social/linkedin.svg");
  EXPECT_EQ(w::social_logo_uri("Instagram"), "bytes://../../../assets/social/instagram.svg");
  // The match is case-sensitive, and a name without a logo gives nothing, not a substitute.
  EXPECT_EQ(w::social_logo_uri("youtube"), std::nullopt);
  EXPECT_EQ(w::social_logo_uri("Mastodon"), std::nullopt);
}

TEST_F(Nav, SocialRowOrderSizeTooltipAndClick) {
  // Two of the five links have no logo, "youtube" for its case and Mastodon for its name. They
  // must be left out without a gap, and the other three keep this order.
  const SocialLink links[] = {{"YouTube", "https://video.example/orvik"},
                              {"youtube", "https://wrong.example/"},
                              {"Mastodon", "https://toot.example/"},
                              {"X", "https://x.example/orvik"},
                              {"Instagram", "https://pictures.example/orvik"}};
  std::vector<std::string> asked;
  // Stands in for the real picture source: it records the address asked for, checks that image
  // bytes came with it and hands back the same picture each time.
  kelvane_launcher_ui::images::set_picture_source(
      h.ctx(), [&](std::string_view uri, std::span<const std::uint8_t> bytes) {
        asked.emplace_back(uri);
        EXPECT_FALSE(bytes.empty()) << uri;
        return std::optional<kelvane_launcher_ui::images::Picture>({11, 48, 48, false});
      });
  for (auto dir : {tk::Direction::LeftToRight, tk::Direction::RightToLeft}) {
    tk::Rect row_rect;
    float spacing = 0;
    auto body = [&](tk::Ui& root) {
      tk::Ui row = root.child(dir);
      spacing = row.spacing().item_spacing.x;
      w::social_icons_of(row, 16, links, "Orvik on {name}");
      row_rect = row.min_rect();
      root.take(row);
    };
    h.set_pointer(std::nullopt);
    h.settle(body);
    const auto* yt = h.find("YouTube", tk::Role::Link);
    const auto* x = h.find("X", tk::Role::Link);
    const auto* ig = h.find("Instagram", tk::Role::Link);
    ASSERT_TRUE(yt && x && ig);
    EXPECT_EQ(h.ctx().access_list().size(), 3u);
    // Holds in both rounds: the logos run from left to right even inside a right-to-left row.
    EXPECT_LT(yt->rect.min.x, x->rect.min.x) << int(dir);
    EXPECT_LT(x->rect.min.x, ig->rect.min.x) << int(dir);
    // A logo of 16 points gets 4 points of room on each side, which makes 24.
    EXPECT_FLOAT_EQ(yt->rect.width(), 24.0f);
    EXPECT_FLOAT_EQ(yt->rect.height(), 24.0f);
    EXPECT_FLOAT_EQ(x->rect.min.x - yt->rect.max.x, spacing);
    // Three icons and the two gaps between them; a skipped link or a gap at an end would make the
    // row wider.
    EXPECT_FLOAT_EQ(row_rect.width(), 3 * 24 + 2 * spacing);

    // Resting logos are faint, the hovered one strong, each its image filling
    // its 16-point box.
    ASSERT_EQ(h.ctx().drawn_images().size(), 3u);
    for (const auto& i : h.ctx().drawn_images()) EXPECT_EQ(i.tint, theme::LIGHT.text_faint);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "bytes://../../../assets/social/youtube.svg"), asked.end());
    h.set_pointer(x->rect.center());
    h.settle(body);
    // Shrinks the 24-point link by 4 on each side, back to the 16-point box of the image.
    const tk::Rect logo = x->rect.expand(-4);
    int strong = 0;
    for (const auto& i : h.ctx().drawn_images()) {
      if (i.tint != theme::LIGHT.text_strong) continue;
      ++strong;
      EXPECT_FLOAT_EQ(i.rect.min.x, logo.min.x);
      EXPECT_FLOAT_EQ(i.rect.max.y, logo.max.y);
    }
    EXPECT_EQ(strong, 1);
    EXPECT_EQ(h.frame(body).cursor, tk::Cursor::PointingHand);
    // The tooltip needs the pointer to rest for a while, so the clock is moved on by a second
    // before the next frames. Its text has {name} replaced by the service.
    h.advance(1.0);
    h.settle(body);
    bool tooltip = false;
    for (const auto& t : h.ctx().drawn_texts()) tooltip = tooltip || t.text == "Orvik on X";
    EXPECT_TRUE(tooltip);

  }
}

// Every logo is a white mark on a clear ground that the SVG renderer draws.
TEST(SocialLogos, EachLogoIsAWhiteMarkOnAClearGround) {
  for (std::string_view name : {"X", "TikTok", "YouTube", "LinkedIn", "Instagram"}) {
    const auto svg = w::social_logo_svg(name);
    const auto drawn = kelvane_launcher_ui::images::render_svg(svg, 2.0f);
    ASSERT_TRUE(drawn.ok()) << name << ": " << drawn.error();
    EXPECT_EQ(drawn->width, 48u) << name;
    std::size_t ink = 0, clear = 0;
    // Pixels are four bytes each with alpha last. Partly transparent edge pixels count neither as
    // ink nor as clear.
    for (std::size_t i = 0; i < drawn->pixels.size(); i += 4) {
      const std::uint8_t* px = &drawn->pixels[i];
      if (px[3] == 0) ++clear;
      if (px[3] == 255) {
        ++ink;
        // A sum of 765 is possible only when red, green and blue are all 255.
        EXPECT_EQ(px[0] + px[1] + px[2], 3 * 255) << name;
      }
    }
    // Ink and clear ground must each cover more than a tenth of the image, over 230 pixels if it
    // is 48 by 48. That rules out an empty picture and a solid square.
    EXPECT_GT(ink, drawn->pixels.size() / 4 / 10) << name;
    EXPECT_GT(clear, drawn->pixels.size() / 4 / 10) << name;
  }
  EXPECT_TRUE(w::social_logo_svg("youtube").empty());
}

TEST_F(Nav, SocialClickOpensTheAddress) {
  const SocialLink links[] = {{"LinkedIn", "https://work.example/orvik"}};
  std::vector<std::string> opened;
  auto body = [&](tk::Ui& ui) { w::social_icons_of(ui, 20, links, "Orvik on {name}"); };
  h.settle(body);
  const tk::Rect r = h.find("LinkedIn", tk::Role::Link)->rect;
  EXPECT_FLOAT_EQ(r.width(), 28.0f);
  h.set_pointer(r.center());
  // Hover, press, release and one frame more. Addresses are collected from all four frames, so
  // opening the link twice would fail as well as not opening it.
  for (bool down : {false, true, false, false}) {
    h.set_pointer_down(down);
    auto out = h.frame(body);
    opened.insert(opened.end(), out.open_urls.begin(), out.open_urls.end());
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://work.example/orvik"});
}

TEST_F(Nav, BuiltInCatalogHasNoSocialLinksAndTakesNoSpace) {
  tk::Rect used;
  // Starts as true so that the test fails if the body never runs.
  bool any = true;
  auto body = [&](tk::Ui& root) {
    tk::Ui row = root.child(tk::Direction::LeftToRight);
    // Takes its links from the active catalog, whereas social_icons_of is given them by the
    // caller.
    w::social_icons(row, 16, "Orvik on {name}");
    any = row.min_rect().width() > 0;
  };
  h.settle(body);
  EXPECT_FALSE(any);
  EXPECT_TRUE(h.ctx().access_list().empty());
}
