// Dialogs as they are painted in a real frame under Xvfb: the About box's
// button rows whole on both pages, the generic Settings dialog within a short
// window with its footer in reach, and the add-repository dialog in the
// generic window too. The PNGs stay under test-artifacts.
#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/dialogs/ov_about.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"
#include "screenshot_support.hpp"
#include "window_shot_support.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace about = kelvane_launcher_ui::ov_about;
namespace repos = kelvane_launcher_ui::ov_shell::repositories;
using kelvane_launcher_ui::i18n::lang::Lang;

class DialogShots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  }

  static Settings light(std::string language) {
    Settings s;
    s.language = std::move(language);
    s.theme = theme::ThemeChoice::Light;
    return s;
  }
};

// A button's outline runs inside its rectangle: its last rows of pixels are
// the outline, as its first are, when the button is painted whole, and the
// dialog's fill (the button's own fill) when its foot was cut off.
void painted_whole(const ui_test::Shot& shot, const tk::AccessNode& button) {
  EXPECT_GE(button.rect.height(), 34.0f);
  // Beside the text, which is centred.
  const float x = button.rect.min.x + 4;
  const auto* fill = shot.at(x, button.rect.center().y);
  const auto* top = shot.at(x, button.rect.min.y + 1);
  const auto* bottom = shot.at(x, button.rect.max.y - 1);
  const tk::Color32 fill_colour{fill[0], fill[1], fill[2], 255};
  const tk::Color32 outline{top[0], top[1], top[2], 255};
  EXPECT_GT(distance(top, fill_colour), 20) << "the top outline shows";
  EXPECT_LT(distance(bottom, outline), 12) << "the bottom outline shows as the top one does";
}

TEST_F(DialogShots, AboutButtonRowsArePaintedWholeOnBothPages) {
  REQUIRE_BRANDED();
  for (const std::string language : {"en", "ar"})
    for (const about::Page page : {about::Page::About, about::Page::Licences}) {
      const bool licences = page == about::Page::Licences;
      SCOPED_TRACE(language + (licences ? " licences" : " about"));
      auto taken = shoot_window(light(language), 1000, 720,
                                "about_" + std::string(licences ? "licences_" : "") + language + ".png", {},
                                [page](app::LauncherUi& ui, tk::Context& ctx) {
                                  ui.open_about(ctx);
                                  ui.about.page = page;
                                });
      ASSERT_TRUE(taken.ok()) << taken.error();
      const auto lang = *Lang::from_code(language);
      const tk::Context& ctx = taken->shot.ctx();
      for (std::string_view label : {licences ? "Back to About" : "Open-source licences", "Close"}) {
        const auto* button = ctx.find_by_label(tr::t(lang, label), tk::Role::Button);
        ASSERT_NE(button, nullptr) << label;
        painted_whole(taken->shot, *button);
      }
    }
}

TEST_F(DialogShots, GenericSettingsKeepItsFooterInAShortWindow) {
  mode_support::use_generic_catalog();
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    constexpr int height = 600;
    auto taken = shoot_window(light(language), 1000, height, "generic_settings_short_" + language + ".png", {},
                              [](app::LauncherUi& ui, tk::Context&) { ui.dialog = app::dialog::Settings{}; });
    ASSERT_TRUE(taken.ok()) << taken.error();
    const auto lang = *Lang::from_code(language);
    const tk::Context& ctx = taken->shot.ctx();
    // The dialog's content is at most the window's height less 80, centred:
    // its footer ends 40 points above the window's bottom edge or higher.
    for (std::string_view label : {"Done", "Quit Orvik Launcher"}) {
      const auto* button = ctx.find_by_label(tr::t(lang, label), tk::Role::Button);
      ASSERT_NE(button, nullptr) << label;
      EXPECT_LE(button->rect.max.y, height - 40 + 0.5f) << label;
    }
    const auto* done = ctx.find_by_label(tr::t(lang, "Done"), tk::Role::Button);
    // "Done" is the filled button; its middle is far from the dialog's fill.
    EXPECT_GT(distance(taken->shot.at(done->rect.min.x + 6, done->rect.min.y + 6), theme::LIGHT.bg), 60);
    // The community section's words are there (in the scrolling rows).
    EXPECT_NE(ctx.find_by_label(tr::t(lang, "Questions, ideas and news from the Orvik team"), tk::Role::Label), nullptr);
  }
}

// A maker's catalog with every community address and two social networks,
// so the Community row shows all it can.
const kelvane_launcher_core::catalog::provider::Catalog& community_catalog() {
  namespace provider = kelvane_launcher_core::catalog::provider;
  static constexpr provider::SocialLink LINKS[] = {{"YouTube", "https://video.example/orvik"},
                                                   {"LinkedIn", "https://jobs.example/orvik"}};
  static const provider::Catalog catalog = [] {
    provider::Catalog c = mode_support::generic_catalog();
    c.social_links = LINKS;
    c.community_url = "https://chat.example/orvik";
    c.source_url = "https://code.example/orvik";
    return c;
  }();
  return catalog;
}

// A window too narrow for "Quit Orvik Launcher" and "Done" side by side: the
// footer stacks them, "Done" at the end of its own line, both in the window;
// the Community section has its words, and the social logos sit in their
// box beside the buttons.
TEST_F(DialogShots, GenericSettingsStackTheirFooterAndBoxTheSocialLogos) {
  namespace provider = kelvane_launcher_core::catalog::provider;
  (void)provider::ACTIVE.set(community_catalog());
  ASSERT_EQ(provider::current().social_links.size(), 2u) << "another test left its catalog active";
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    constexpr int width = 300, height = 700;
    auto taken = shoot_window(light(language), width, height, "generic_settings_narrow_" + language + ".png", {},
                              [](app::LauncherUi& ui, tk::Context&) { ui.dialog = app::dialog::Settings{}; });
    ASSERT_TRUE(taken.ok()) << taken.error();
    const auto lang = *Lang::from_code(language);
    const tk::Context& ctx = taken->shot.ctx();

    const auto* quit = ctx.find_by_label(tr::t(lang, "Quit Orvik Launcher"), tk::Role::Button);
    const auto* done = ctx.find_by_label(tr::t(lang, "Done"), tk::Role::Button);
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(done, nullptr);
    EXPECT_GE(done->rect.min.y, quit->rect.max.y) << "Done on a line of its own, under Quit";
    EXPECT_GT(done->rect.min.x, quit->rect.min.x) << "at the end of its line";
    EXPECT_LE(done->rect.max.y, height - 40 + 0.5f);
    EXPECT_GT(distance(taken->shot.at(done->rect.min.x + 6, done->rect.min.y + 6), theme::LIGHT.bg), 60);

    const auto* words = ctx.find_by_label(tr::t(lang, "Questions, ideas and news from the Orvik team"), tk::Role::Label);
    ASSERT_NE(words, nullptr);
    const auto* discord = ctx.find_by_label(tr::t(lang, "Join the Discord"), tk::Role::Button);
    ASSERT_NE(discord, nullptr);
    EXPECT_GE(discord->rect.min.y, words->rect.max.y + 6 - 0.5f) << "6 points under the words";
    // Each logo is a 24-point cell, 4 points from the next, centred in a
    // box as high as the buttons, which the row wraps as it wraps them. (The
    // footer under the dialog shows the same logos, smaller.)
    const auto* github = ctx.find_by_label(tr::t(lang, "GitHub"), tk::Role::Button);
    ASSERT_NE(github, nullptr);
    std::vector<const tk::AccessNode*> logos;
    for (const auto& n : ctx.access_list())
      if (n.role == tk::Role::Link && (n.name == "YouTube" || n.name == "LinkedIn") && n.rect.max.y < height - 34)
        logos.push_back(&n);
    ASSERT_EQ(logos.size(), 2u);
    for (const auto* logo : logos) {
      EXPECT_FLOAT_EQ(logo->rect.width(), 24.0f);
      if (logo->rect.min.y < github->rect.max.y) {
        EXPECT_NEAR(logo->rect.center().y, github->rect.center().y, 1.0f) << "beside GitHub";
      } else if (github->rect.min.y >= discord->rect.max.y) {
        // Wrapped: its box starts a line as GitHub's button did.
        const float line_gap = github->rect.min.y - discord->rect.max.y;
        EXPECT_NEAR(logo->rect.min.y, github->rect.max.y + line_gap + (34 - 24) / 2, 1.0f) << "on a line of its own";
      }
    }
    EXPECT_NEAR(std::abs(logos[1]->rect.center().x - logos[0]->rect.center().x), 24 + 4, 0.5f);
  }
}

TEST_F(DialogShots, TheAddRepositoryDialogIsDrawnInTheGenericWindow) {
  mode_support::use_generic_catalog();
  auto taken = shoot_window(light("en"), 1000, 700, "generic_add_repository.png", {},
                            [](app::LauncherUi& ui, tk::Context&) {
                              repos::AddRepositoryState state;
                              state.open = true;
                              ui.add_repository = state;
                            });
  ASSERT_TRUE(taken.ok()) << taken.error();
  const tk::Context& ctx = taken->shot.ctx();
  const auto* field = ctx.find_by_label("Repository URL (HTTPS)", tk::Role::TextEdit);
  ASSERT_NE(field, nullptr);
  const auto* cancel = ctx.find_by_label("Cancel", tk::Role::Button);
  ASSERT_NE(cancel, nullptr);
  // Over the dimmed window: outside the box the backdrop darkens the page.
  EXPECT_GT(distance(taken->shot.at(10, 300), theme::LIGHT.bg), 30);
  painted_whole(taken->shot, *cancel);
}

}  // namespace
