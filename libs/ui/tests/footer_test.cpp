/*
 * Checks the launcher's footer at two levels. The first tests call the text and layout helpers
 * directly, with hand-built app entries and the fixed time NOW, and compare whole strings, so a
 * changed separator or wording fails them. The FooterView tests then draw the real footer into a
 * chosen rectangle and look at the result twice: through accessible labels, which carry the full
 * text, and through the text actually painted, which is upper case and may be cut. Both levels
 * share the sample answers FOUND, NONE and FAILED.
 */
#include "kelvane_launcher_ui/views/footer.hpp"

#include "app_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace app_test;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
namespace views = kelvane_launcher_ui::views;
namespace model = kelvane_launcher_ui::model;
using core::catalog::provider::CatalogApp;
using core::platform::Arch;
using core::platform::Os;
using core::platform::Platform;

// Fixed time in seconds that the tests pass as the present, so ages and waiting times are exact
// offsets from it: NOW - 180 is three minutes ago.
constexpr std::int64_t NOW = 1'700'000'000;

// The key doubles as the name; the remaining fields keep their defaults.
CatalogApp row(std::string_view key) {
  CatalogApp r;
  r.key = key;
  r.name = key;
  return r;
}

const std::array<CatalogApp, 3> ROWS = {row("one"), row("two"), row("three")};

// Answers of the last check: (latest state, from the source-hosting service).
std::vector<model::AppEntry> answered(
    std::vector<std::pair<std::optional<core::protocol::LatestRelease>, std::optional<bool>>> answers) {
  std::vector<model::AppEntry> out;
  // Answers pair with ROWS by position, so a test may pass three at most; a fourth would read past
  // the end of the array.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    model::AppEntry e(ROWS[i]);
    e.latest = answers[i].first;
    // In the expected texts, true stands for GitHub, false for the Orvik API, and an empty value
    // for an origin that is not known.
    e.from_source = answers[i].second;
    out.push_back(std::move(e));
  }
  return out;
}


const core::protocol::LatestRelease FOUND = lr::Found{release_of("one", "1.0.0")};
// Nothing published is still an answer: the source was reached, so it counts towards the sources
// named, unlike FAILED.
const core::protocol::LatestRelease NONE = lr::NotPublished{};
const core::protocol::LatestRelease FAILED = lr::Failed{"offline"};

TEST(FooterStatus, TextsPerStateInEnglish) {
  const lang::Lang en = *lang::Lang::from_code("en");
  const std::string ago = views::ago_text(en, NOW - 180, NOW);
  // Stops here if the age wording differs, because the expected strings below contain "3 min ago"
  // literally: 180 / 60 = 3.
  ASSERT_EQ(ago, "3 min ago");
  struct Case {
    bool checking;
    std::optional<std::int64_t> last;
    std::vector<model::AppEntry> entries;
    std::string expected;
  };
  // A running check hides the time of the last one, and without a last check no source is named
  // even though an answer exists. An entry with no latest state is not an answer either, so its
  // origin is left out: the case pairing it with a release of unknown origin names no GitHub.
  const Case cases[] = {
      {true, NOW - 180, answered({{FOUND, false}}), "Checking for updates…"},
      {false, std::nullopt, answered({{FOUND, false}}), "Not checked yet"},
      {false, NOW - 180, answered({{FOUND, false}, {NONE, false}}), "Checked 3 min ago · using Orvik API"},
      {false, NOW - 180, answered({{FOUND, true}}), "Checked 3 min ago · using GitHub"},
      {false, NOW - 180, answered({{FOUND, false}, {NONE, true}}), "Checked 3 min ago · using Orvik API and GitHub"},
      // Answers of unknown origin name no source; a check whose every lookup
      // failed says why rather than that it checked.
      {false, NOW - 180, answered({{FAILED, false}, {FAILED, true}}), "Couldn't check for updates: offline"},
      {false, NOW - 30, answered({{std::nullopt, true}, {FAILED, true}}), "Couldn't check for updates: offline"},
      {false, NOW - 180, answered({{FAILED, true}, {NONE, true}}), "Checked 3 min ago · using GitHub"},
      {false, NOW - 180, answered({{FOUND, std::nullopt}, {std::nullopt, true}}), "Checked 3 min ago"},
      {false, NOW - 30, {}, "Checked just now"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::footer_status(en, c.checking, c.last, c.entries, NOW), c.expected);
}

// What earlier answers said (a release, nothing published) stays shown when
// a later check cannot reach their source; the footer says that check
// failed, not that it checked with them, and names only sources that
// answered it.
TEST(FooterStatus, ACheckThatFailedWhileEarlierAnswersStaySaysWhy) {
  const lang::Lang en = *lang::Lang::from_code("en");
  auto entries = answered({{FOUND, false}, {NONE, true}, {FAILED, false}});
  // The first two entries keep their old answers but now carry a failure, and the third is FAILED
  // itself, so no entry counts as answered. The expected reason is the one set here, not the third
  // entry's "offline".
  entries[0].lookup_failure = entries[1].lookup_failure = "couldn't reach 127.0.0.1:47613";
  EXPECT_EQ(app::footer_sources(en, entries), std::nullopt);
  EXPECT_EQ(app::footer_status(en, false, NOW - 180, entries, NOW),
            "Couldn't check for updates: couldn't reach 127.0.0.1:47613");
  // One answer arrived, from the source-hosting service: the check did check,
  // with that source alone.
  entries[1].lookup_failure.reset();
  EXPECT_EQ(app::footer_status(en, false, NOW - 180, entries, NOW), "Checked 3 min ago · using GitHub");
}

TEST(FooterStatus, TextsInGermanAndArabic) {
  // One answer from each source, so the translated word for "and" is covered too.
  const auto both = answered({{FOUND, false}, {NONE, true}});
  {
    const lang::Lang de = *lang::Lang::from_code("de");
    // The age comes from the helper under the same language, so these checks pin down only the
    // words around it.
    const std::string ago = views::ago_text(de, NOW - 180, NOW);
    EXPECT_EQ(app::footer_status(de, false, NOW - 180, both, NOW), "Geprüft " + ago + " · über Orvik API und GitHub");
    // With no entries there is no source to name, and the text ends after the age.
    EXPECT_EQ(app::footer_status(de, false, NOW - 180, {}, NOW), "Geprüft " + ago);
    EXPECT_EQ(app::footer_status(de, false, std::nullopt, {}, NOW), "Noch nicht geprüft");
    EXPECT_EQ(app::footer_status(de, true, std::nullopt, {}, NOW), "Suche nach Updates…");
    EXPECT_EQ(app::footer_platform_text(de, Platform{Os::MacOs, Arch::Arm64}, true), "Installation für macOS");
  }
  {
    const lang::Lang ar = *lang::Lang::from_code("ar");
    const std::string ago = views::ago_text(ar, NOW - 180, NOW);
    EXPECT_EQ(app::footer_status(ar, false, NOW - 180, both, NOW),
              "تم التحقق " + ago + " · باستخدام Orvik API وGitHub");
    EXPECT_EQ(app::footer_status(ar, false, std::nullopt, {}, NOW), "لم يتم التحقق بعد");
    EXPECT_EQ(app::footer_platform_text(ar, std::nullopt, true), "لا توجد تنزيلات لهذا النظام");
    // 90 seconds are one whole minute; the remaining 30 are dropped.
    const auto limit = app::rate_limit_texts(ar, NOW + 90, NOW);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->short_text, "· بلغ GitHub الحد؛ العودة خلال 1 دقيقة");
  }
}

TEST(FooterRateLimit, WholeMinutesLeftAtLeastOne) {
  struct Case {
    std::optional<std::int64_t> until;
    std::optional<std::string> minutes;
  };
  // Seconds are divided by 60 and rounded down, but never below one: 239 gives 3, and 1 gives 1
  // instead of 0. A limit that ends exactly now, ended earlier or was never set gives no notice.
  const Case cases[] = {
      {NOW + 90, "1"},   {NOW + 239, "3"}, {NOW + 1, "1"},          {NOW + 3600, "60"},
      {NOW, std::nullopt}, {NOW - 5, std::nullopt}, {std::nullopt, std::nullopt},
  };
  const lang::Lang en = *lang::Lang::from_code("en");
  for (const auto& c : cases) {
    const auto texts = app::rate_limit_texts(en, c.until, NOW);
    // Must stop the test on a mismatch, since the lines below read c.minutes whenever texts exist.
    ASSERT_EQ(texts.has_value(), c.minutes.has_value());
    if (!texts) continue;
    EXPECT_EQ(texts->long_text,
              "· GitHub's hourly limit was reached; full details return in " + *c.minutes + " min");
    EXPECT_EQ(texts->short_text, "· GitHub limit hit; back in " + *c.minutes + " min");
  }
}

// The flag chooses between "Installing for" and "Downloads for". macOS is named without its
// processor type, whereas the Linux, Windows and FreeBSD cases include it.
TEST(FooterPlatform, TextPerPlatformAndAbility) {
  const lang::Lang en = *lang::Lang::from_code("en");
  EXPECT_EQ(app::footer_platform_text(en, std::nullopt, true), "No downloads for this system");
  EXPECT_EQ(app::footer_platform_text(en, Platform{Os::MacOs, Arch::X64}, true), "Installing for macOS");
  EXPECT_EQ(app::footer_platform_text(en, Platform{Os::MacOs, Arch::Arm64}, false), "Downloads for macOS");
  EXPECT_EQ(app::footer_platform_text(en, Platform{Os::Linux, Arch::Arm64}, false), "Downloads for Linux ARM64");
  EXPECT_EQ(app::footer_platform_text(en, Platform{Os::Windows, Arch::X86}, true), "Installing for Windows x86");
  EXPECT_EQ(app::footer_platform_text(en, Platform{Os::FreeBsd, Arch::RiscV}, true), "Installing for FreeBSD RISC-V");
}

TEST(FooterLinks, OnlyLinksWithAnAddressInTheirOrder) {
  const lang::Lang en = *lang::Lang::from_code("en");
  const auto& builtin = core::catalog::provider::orvik::ORVIK;
  EXPECT_EQ(app::footer_links(en, builtin), (std::vector<app::FooterLink>{{"Website", std::string(builtin.website)}}));

  // A copy, so the shared built-in catalog entry stays unchanged for other tests.
  auto full = builtin;
  full.community_url = "https://discord.invalid/orvik";
  full.source_url = "https://github.invalid/orvik";
  EXPECT_EQ(app::footer_links(en, full), (std::vector<app::FooterLink>{{"Discord", "https://discord.invalid/orvik"},
                                                                    {"GitHub", "https://github.invalid/orvik"},
                                                                    {"Website", std::string(builtin.website)}}));
  // An empty address removes its link and leaves no gap in the list, so GitHub alone remains.
  full.website = "";
  full.community_url = "";
  EXPECT_EQ(app::footer_links(en, full), (std::vector<app::FooterLink>{{"GitHub", "https://github.invalid/orvik"}}));
}

TEST(FooterWidth, PlatformTextNeedsThreeHundredPointsLeftForTheStatus) {
  // Links stand 16 points apart, so L is the sum of the widths plus 16 for each, minus 16; that is
  // why an empty list gives −16. Exactly 300 points left still counts as wide. With two icons:
  // 1000 − 42 − 12 − 100 − 16 − 24 − (482 + 24) = 300, and one point more of platform text tips it
  // over.
  struct Case {
    float width;
    std::size_t icons;
    std::vector<float> links;
    float platform;
    bool wide;
  };
  // Left for the status: W − 21n − 12 − L − 16 − 3s − (P + 16 + s), s = 8.
  const Case cases[] = {
      {1000, 0, {100}, 524, true},   // 1000 − 12 − 100 − 16 − 24 − 548 = 300
      {1000, 0, {100}, 524.5f, false},
      {1000, 2, {100}, 482, true},   // two icons take 42
      {1000, 2, {100}, 483, false},
      {1000, 0, {100, 50}, 458, true},  // L = 100 + 16 + 50
      {1000, 0, {}, 640, true},      // no link: L = −16
      {1000, 0, {}, 641, false},
      {720, 0, {80}, 264, true},
      {720, 0, {80}, 265, false},
  };
  // The 8 is the item spacing s of the formula; the platform width is printed to tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(app::footer_wide(c.width, 8, c.icons, c.links, c.platform), c.wide) << c.platform;
}

struct FooterView : AppFixture {
  // Where the footer is drawn, in window coordinates; set it before calling draw(), as drawn()
  // searches the same rectangle.
  tk::Rect panel;
  void draw() {
    harness.frame([&](tk::Ui&) {
      // The footer gets its own region instead of the frame's root, so its size does not depend on
      // the window's.
      tk::Ui region(harness.ctx(), panel);
      app::footer(*ui, region);
    });
  }
  // Returns the painted pieces of the last frame, which can differ from the labels found through
  // the harness in case and length.
  std::vector<std::string> drawn() {
    std::vector<std::string> out;
    for (const auto& t : ui_test::texts_in(harness.ctx(), panel)) out.push_back(t.text);
    return out;
  }
  bool drew(std::string_view piece) {
    for (const auto& t : drawn())
      if (t.find(piece) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FooterView, WideWindowShowsPlatformWebsiteLinkAndStatus) {
  make();
  ui_test::setup(harness.ctx());
  backend->set_now(NOW);
  frame();
  ui->settings.last_check = NOW - 180;
  // 760 points wide and 34 high, enough room for the platform text.
  panel = {{20, 566}, {780, 600}};
  draw();
  EXPECT_NE(harness.find("Installing for macOS", tk::Role::Label), nullptr);
  EXPECT_NE(harness.find("Website", tk::Role::Link), nullptr);
  EXPECT_NE(harness.find("Checked 3 min ago", tk::Role::Label), nullptr);
  EXPECT_TRUE(drew("INSTALLING FOR MACOS"));
  // From the right: the platform, the link; the status starts at the left edge.
  const auto* link = harness.find("Website", tk::Role::Link);
  const auto* platform = harness.find("Installing for macOS");
  const auto* status = harness.find("Checked 3 min ago");
  EXPECT_NEAR(platform->rect.max.x, panel.max.x, 0.5f);
  // The gap between link and platform adds up to 36 points; a change in the footer's spacing has
  // to be matched here and in the width formula above.
  EXPECT_NEAR(link->rect.max.x + 8 + 16 + 12, platform->rect.min.x, 0.5f);
  EXPECT_NEAR(status->rect.min.x, panel.min.x, 0.5f);
  // Items are centred in the 34-point row.
  EXPECT_NEAR(status->rect.center().y, panel.center().y, 0.5f);
}

TEST_F(FooterView, NarrowWindowDropsThePlatformAndShortensTheRateLimitNotice) {
  make();
  ui_test::setup(harness.ctx());
  backend->set_now(NOW);
  frame();
  ui->settings.last_check = NOW - 180;
  // 239 seconds left read as 3 minutes.
  ui->rate_limited_until = NOW + 239;
  ui->entries.front().latest = FOUND;
  // Naming a source lengthens the status, so that it no longer fits and has to be cut.
  ui->entries.front().from_source = true;
  // At 400 points the fixed parts of the width formula take 12 + 16 + 24 + 24 = 76. That leaves
  // 324, so link and platform text together would have to fit in 24 points to keep the platform.
  panel = {{20, 566}, {420, 600}};
  draw();
  EXPECT_EQ(harness.find("Installing for macOS"), nullptr);
  EXPECT_NE(harness.find("· GitHub limit hit; back in 3 min", tk::Role::Label), nullptr);
  EXPECT_EQ(harness.find("· GitHub's hourly limit was reached; full details return in 3 min"), nullptr);
  // The status keeps at least 30 % of the row and ends in "…"; the whole text
  // stays available to assistive technology.
  const auto* status = harness.find("Checked 3 min ago · using GitHub", tk::Role::Label);
  ASSERT_NE(status, nullptr);
  bool elided = false;
  for (const auto& t : drawn()) elided = elided || (t.starts_with("CHECKED") && t.ends_with("…"));
  EXPECT_TRUE(elided);
  // For this panel the bound is 0.3 × (400 − 120) − 1 = 83 points, the last point being tolerance.
  EXPECT_GE(status->rect.width(), 0.3f * (panel.width() - 120) - 1);
  const auto* notice = harness.find("· GitHub limit hit; back in 3 min");
  // The notice must end before the link starts, or the two would overlap.
  EXPECT_LE(notice->rect.max.x, harness.find("Website", tk::Role::Link)->rect.min.x);
}

TEST_F(FooterView, WideEnoughRowKeepsTheLongRateLimitNotice) {
  make();
  ui_test::setup(harness.ctx());
  backend->set_now(NOW);
  frame();
  ui->rate_limited_until = NOW + 90;
  // 1560 points wide, so the long notice fits beside the status.
  panel = {{20, 566}, {1580, 600}};
  draw();
  EXPECT_NE(harness.find("· GitHub's hourly limit was reached; full details return in 1 min", tk::Role::Label),
            nullptr);
  EXPECT_NE(harness.find("Not checked yet", tk::Role::Label), nullptr);
  // Once the limit has passed the notice is gone in the next frame.
  backend->set_now(NOW + 90);
  // The limit now ends exactly at the present time, which already counts as over, as in the
  // whole-minute cases above.
  draw();
  EXPECT_EQ(harness.find("· GitHub's hourly limit was reached; full details return in 1 min"), nullptr);
}

}  // namespace
