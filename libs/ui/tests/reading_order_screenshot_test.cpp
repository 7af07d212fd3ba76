// The branded window as a reader meets it, in Arabic and in English, drawn
// in a real frame under Xvfb: the footer's phrases read from the right in
// Arabic, each line of a card starts at the card's reading start, a build
// has one name wherever it is shown, and a two-language message shows the
// reader's half. Probes read what was drawn where (the runs handed to the
// font and the accessible rectangles); the PNGs stay under test-artifacts.
#include "app_support.hpp"
#include "kelvane_launcher_ui/views/card_grid.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/views/views.hpp"
#include "mode_support.hpp"
#include "ov_dialogs/arabic_shaping.hpp"
#include "ov_dialogs/bidi.hpp"
#include "screenshot_support.hpp"
#include "window_shot_support.hpp"
#include "xvfb.hpp"

#include "kelvane_base/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace bidi = ov_dialogs::bidi;
using kelvane_launcher_ui::i18n::lang::Lang;

constexpr int WIDTH = 1240;
constexpr int HEIGHT = 760;
constexpr std::int64_t NOW = 1'700'000'000;

// A build of a signed channel as the backend reports it: the machine
// version, named "{product} {version} r{revision}".
core::release::Release channel_build(std::string_view key, std::string_view upstream, std::string_view machine) {
  core::release::Release r = release_of(key, machine);
  r.tag = std::string(machine);
  r.name = name_of(key) + " " + std::string(upstream) + " r1";
  return r;
}

bool arabic(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = kelvane_base::text::next_char(text, i);
    if (i == at) break;
    if (bidi::class_of(c) == bidi::Class::Rtl) return true;
  }
  return false;
}

// The runs drawn inside a rectangle, left to right.
std::vector<tk::DrawnText> runs_in(const tk::Context& ctx, const tk::Rect& r) {
  std::vector<tk::DrawnText> out;
  for (const auto& t : ctx.drawn_texts()) {
    const float mid_y = t.pos.y + 4;
    if (t.pos.x >= r.min.x - 1 && t.pos.x + t.width <= r.max.x + 1 && mid_y >= r.min.y - 2 && mid_y <= r.max.y + 2)
      out.push_back(t);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pos.x < b.pos.x; });
  return out;
}

// The HUD style writes Latin letters in capitals: compared without case.
const tk::DrawnText* run(const std::vector<tk::DrawnText>& runs, std::string_view text) {
  for (const auto& t : runs)
    if (kelvane_base::text::to_lower_ascii(t.text) == kelvane_base::text::to_lower_ascii(text)) return &t;
  return nullptr;
}

// Every Arabic run lies to the right of `left`.
void arabic_right_of(const std::vector<tk::DrawnText>& runs, const tk::DrawnText& left) {
  int seen = 0;
  for (const auto& t : runs)
    if (arabic(t.text)) {
      ++seen;
      EXPECT_GE(t.pos.x, left.pos.x + left.width - 0.5f) << t.text << " reads after " << left.text;
    }
  EXPECT_GT(seen, 0);
}

class ReadingOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_BRANDED();
    if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  }

  // Notes installed and current, Calendar installed with a newer build, a
  // check an hour ago, and the toast of a rollback.
  kelvane_base::Result<WindowShot> shoot(const std::string& language, int height = HEIGHT) {
    Settings settings;
    settings.language = language;
    settings.theme = theme::ThemeChoice::Light;
    settings.view = kelvane_launcher_ui::settings::ViewMode::Grid;
    return shoot_window(
        settings, WIDTH, height, "reading_order_" + language + (height == HEIGHT ? "" : "_tall") + ".png",
        [](CountingBackend& fake) {
          fake.set_now(NOW);
          fake.push(ev::InstalledState{"ovnotes", installed_at("1.0.1")});
          fake.push(ev::ProductLatest{lr::Found{channel_build("ovnotes", "1.0.0", "1.0.1")}, "ovnotes", false});
          fake.push(ev::FitReport{"ovnotes", {}, false});
          fake.push(ev::InstalledState{"ovcalendar", installed_at("2.3.1")});
          fake.push(
              ev::ProductLatest{lr::Found{channel_build("ovcalendar", "2.4.0", "2.4.1")}, "ovcalendar", false});
          fake.push(ev::FitReport{"ovcalendar", {}, false});
          fake.push(ev::CheckFinished{std::nullopt, NOW - 3600});
        },
        {},
        [](app::LauncherUi& ui, tk::Context& ctx) {
          if (ui.toasts.empty())
            ui.toast(ctx, "Orvik Notes: previous version restored / تم استعادة الإصدار السابق", false);
          // A toast lasts a few seconds of the clock, and on a loaded machine
          // the frames before the probe take longer than that: the toast
          // would be gone from the very frame that is probed. It stays up
          // until the probe has looked.
          for (auto& t : ui.toasts) t.expires_at = std::max(t.expires_at, ctx.input_time() + app::TOAST_SECONDS);
        });
  }
};

TEST_F(ReadingOrder, FooterPhrasesReadFromTheRightInArabic) {
  auto taken = shoot("ar");
  ASSERT_TRUE(taken.ok()) << taken.error();
  const tk::Context& ctx = taken->shot.ctx();
  const auto lang = *Lang::from_code("ar");
  const tk::Rect footer{{0, HEIGHT - 34.0f}, {float(WIDTH), float(HEIGHT)}};

  // "Installing for macOS": the system's name ends the phrase, on the left.
  const std::string platform = tr::fmt(tr::t(lang, "Installing for {platform}"), {{"platform", "macOS"}});
  const auto* platform_node = ctx.find_by_label(platform, tk::Role::Label);
  ASSERT_NE(platform_node, nullptr);
  ASSERT_TRUE(platform_node->rect.intersects(footer));
  const auto platform_runs = runs_in(ctx, platform_node->rect);
  const auto* macos = run(platform_runs, "macOS");
  ASSERT_NE(macos, nullptr);
  arabic_right_of(platform_runs, *macos);

  // "Checked an hour ago · using Orvik API": the sources end it, on the left,
  // in their own order.
  const std::string status = tr::fmt(tr::t(lang, "Checked {ago} · using {sources}"),
                                     {{"ago", kelvane_launcher_ui::views::ago_text(lang, NOW - 3600, NOW)}, {"sources", "Orvik API"}});
  const auto* status_node = ctx.find_by_label(status, tk::Role::Label);
  ASSERT_NE(status_node, nullptr) << status;
  const auto status_runs = runs_in(ctx, status_node->rect);
  const auto* orvik = run(status_runs, "Orvik");
  const auto* api = run(status_runs, "API");
  ASSERT_NE(orvik, nullptr);
  ASSERT_NE(api, nullptr);
  EXPECT_LT(orvik->pos.x, api->pos.x);
  arabic_right_of(status_runs, *api);

  // "Website ↗": the arrow closes the Arabic words, on their left.
  const auto* site = ctx.find_by_label(tr::t(lang, "Website"), tk::Role::Link);
  ASSERT_NE(site, nullptr);
  const auto site_runs = runs_in(ctx, site->rect);
  const auto* arrow = run(site_runs, "\u2197");
  ASSERT_NE(arrow, nullptr);
  arabic_right_of(site_runs, *arrow);
}

TEST_F(ReadingOrder, EachLineOfACardStartsAtItsReadingStart) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto taken = shoot(language);
    ASSERT_TRUE(taken.ok()) << taken.error();
    const tk::Context& ctx = taken->shot.ctx();
    const auto lang = *Lang::from_code(language);
    const bool rtl = language == "ar";

    const std::string name = name_of("ovnotes");
    const auto* card = ctx.find_by_label(tr::fmt(tr::t(lang, "{name} details"), {{"name", name}}), tk::Role::Button);
    ASSERT_NE(card, nullptr);
    namespace grid = kelvane_launcher_ui::card_grid;
    const float start = rtl ? card->rect.max.x - grid::CARD_INSET : card->rect.min.x + grid::CARD_INSET;
    auto at_start = [&](const tk::AccessNode* node, float edge, const char* what) {
      ASSERT_NE(node, nullptr) << what;
      EXPECT_NEAR(rtl ? node->rect.max.x : node->rect.min.x, edge, 1.5f) << what;
      EXPECT_TRUE(card->rect.contains(node->rect.center())) << what;
    };
    auto inside = [&](std::string_view label, tk::Role role) {
      for (const auto& n : ctx.access_list())
        if (n.name == label && n.role == role && card->rect.contains(n.rect.center())) return &n;
      return static_cast<const tk::AccessNode*>(nullptr);
    };

    at_start(inside(tr::fmt(tr::t(lang, "{name} icon"), {{"name", name}}), tk::Role::Image), start, "icon");
    const std::string family = kelvane_launcher_ui::orvik_ui::detail_text(
        lang, "ovnotes", core::catalog::provider::current().find_product("ovnotes")->family);
    // The name and the tagline start together, beside the icon.
    const auto* icon = inside(tr::fmt(tr::t(lang, "{name} icon"), {{"name", name}}), tk::Role::Image);
    ASSERT_NE(icon, nullptr);
    const float text_start = rtl ? icon->rect.min.x - 6 : icon->rect.max.x + 6;
    const auto* tagline = inside(family, tk::Role::Label);
    ASSERT_NE(tagline, nullptr) << family;
    EXPECT_LE(rtl ? text_start - tagline->rect.max.x : tagline->rect.min.x - text_start, 10.0f);
    EXPECT_GE(rtl ? text_start - tagline->rect.max.x : tagline->rect.min.x - text_start, 0.0f);
    const auto* wordmark = inside(name, tk::Role::Label);
    ASSERT_NE(wordmark, nullptr);
    EXPECT_NEAR(rtl ? wordmark->rect.max.x : wordmark->rect.min.x, rtl ? tagline->rect.max.x : tagline->rect.min.x,
                1.5f);
    at_start(inside(tr::t(lang, "Installed · up to date"), tk::Role::Label), start, "status");
    at_start(inside("1.0.0 r1", tk::Role::Label), start, "version line");
    at_start(inside(tr::t(lang, "Open"), tk::Role::Button), start, "action");
    // The product page link sits at the other end of the header strip.
    const auto* page = inside(tr::t(lang, "Product page"), tk::Role::Button);
    ASSERT_NE(page, nullptr);
    const float end = rtl ? card->rect.min.x + grid::CARD_INSET : card->rect.max.x - grid::CARD_INSET;
    EXPECT_NEAR(rtl ? page->rect.min.x : page->rect.max.x, end, 1.5f);
  }
}

// The words of an Arabic line, as painted from left to right (spaces aside:
// the layout paints none).
std::string painted(const std::vector<tk::DrawnText>& runs) {
  std::string out;
  for (const auto& t : runs)
    if (arabic(t.text) || t.text == "\u2026") out += t.text;
  std::erase(out, ' ');
  return out;
}

TEST_F(ReadingOrder, NavigationRowsAndButtonsReadFromTheRightInArabic) {
  // Tall enough for the second row of cards and its buttons.
  auto taken = shoot("ar", 1000);
  ASSERT_TRUE(taken.ok()) << taken.error();
  const tk::Context& ctx = taken->shot.ctx();
  const auto lang = *Lang::from_code("ar");

  // A navigation row is ordered once: "كل التطبيقات" reads from the right,
  // its first word at the right end (turned round twice, it showed
  // "التطبيقات كل").
  for (std::string_view row : {"All apps", "Updates available"}) {
    const auto* node = ctx.find_by_label(tr::t(lang, row), tk::Role::Button);
    ASSERT_NE(node, nullptr) << row;
    std::string expected = bidi::display_run(tr::t(lang, row));
    std::erase(expected, ' ');
    EXPECT_EQ(painted(runs_in(ctx, node->rect)), expected) << row;
  }

  // A button's label too: the dots of "جارٍ التحقق…" end it on the left.
  const std::string checking(tr::t(lang, "Checking\u2026"));
  const tk::AccessNode* busy = nullptr;
  for (const auto& n : ctx.access_list())
    if (n.role == tk::Role::Button && n.name == checking && n.rect.max.y < 1000 && !busy) busy = &n;
  ASSERT_NE(busy, nullptr);
  std::string dots_first = bidi::display_run(checking);
  std::erase(dots_first, ' ');
  EXPECT_EQ(painted(runs_in(ctx, busy->rect)), dots_first);

  // "Update to 2.4.0 r1": the build's name follows the words, on their left.
  const auto* update = ctx.find_by_label(tr::fmt(tr::t(lang, "Update to {v}"), {{"v", "2.4.0 r1"}}), tk::Role::Button);
  ASSERT_NE(update, nullptr);
  const auto update_runs = runs_in(ctx, update->rect);
  const tk::DrawnText* version = nullptr;
  for (const auto& t : update_runs)
    if (t.text.find("2.4.0") != std::string::npos) version = &t;
  ASSERT_NE(version, nullptr);
  arabic_right_of(update_runs, *version);
}

TEST_F(ReadingOrder, ABuildHasOneNameOnTheCardItsButtonAndItsRow) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto taken = shoot(language);
    ASSERT_TRUE(taken.ok()) << taken.error();
    const tk::Context& ctx = taken->shot.ctx();
    const auto lang = *Lang::from_code(language);
    // The installed Notes build is the current one: the same words twice.
    const std::string installed = std::string(tr::t(lang, "Installed")) + " 1.0.0 r1";
    EXPECT_NE(ctx.find_by_label(installed, tk::Role::Label), nullptr) << installed;
    // Calendar: the newer build on the card and its button, the installed one
    // by its channel name, never by its machine version.
    EXPECT_NE(ctx.find_by_label("2.4.0 r1", tk::Role::Label), nullptr);
    EXPECT_NE(ctx.find_by_label(tr::fmt(tr::t(lang, "Update to {v}"), {{"v", "2.4.0 r1"}}), tk::Role::Button), nullptr);
    EXPECT_NE(ctx.find_by_label(std::string(tr::t(lang, "Installed")) + " 2.3.0 r1", tk::Role::Label), nullptr);
    for (const auto& n : ctx.access_list()) {
      EXPECT_EQ(n.name.find("1.0.1"), std::string::npos) << n.name;
      EXPECT_EQ(n.name.find("2.3.1"), std::string::npos) << n.name;
      EXPECT_EQ(n.name.find("2.4.1"), std::string::npos) << n.name;
    }
  }
}

TEST_F(ReadingOrder, ATwoLanguageMessageShowsTheReadersHalf) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    auto taken = shoot(language);
    ASSERT_TRUE(taken.ok()) << taken.error();
    const tk::Context& ctx = taken->shot.ctx();
    const std::string shown = language == "ar" ? "تم استعادة الإصدار السابق" : "Orvik Notes: previous version restored";
    const auto* toast = ctx.find_by_label(shown, tk::Role::Button);
    ASSERT_NE(toast, nullptr);
    // Nothing of the other half is painted: the English window paints no
    // Arabic letter at all, the Arabic one none of the English words.
    for (const auto& t : ctx.drawn_texts()) {
      if (language == "en") {
        EXPECT_FALSE(arabic(t.text)) << t.text;
      } else {
        EXPECT_EQ(t.text.find("restored"), std::string::npos) << t.text;
        EXPECT_EQ(t.text.find("previous"), std::string::npos) << t.text;
      }
    }
    EXPECT_LT(distance(taken->shot.at(toast->rect.min.x + 3, toast->rect.min.y + 3), theme::LIGHT.bg), 8);
  }
}

}  // namespace
