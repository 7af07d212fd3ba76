// The generic window's card grid and table in a real frame under Xvfb, in
// English and in Arabic, with pixel probes; the PNGs stay under
// test-artifacts for people to look at.
#include "kelvane_launcher_ui/views/card_grid.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"
#include "screenshot_support.hpp"
#include "window_shot_support.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_launcher_ui::settings::ViewMode;

constexpr int WIDTH = 1100;
constexpr int HEIGHT = 720;

class GenericScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_support::use_generic_catalog();
    if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(GenericScreenshot, GridCardsCarryTheirNumberTagsInBothDirections) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    Settings settings;
    settings.language = language;
    settings.theme = theme::ThemeChoice::Light;
    settings.view = ViewMode::Grid;
    auto taken = shoot_window(settings, WIDTH, HEIGHT, "generic_grid_" + language + ".png");
    ASSERT_TRUE(taken.ok()) << taken.error();
    const ui_test::Shot& shot = taken->shot;
    const auto lang = *Lang::from_code(language);
    const auto keys = taken->ui->list_keys();
    ASSERT_GE(keys.size(), 3u);
    const auto* first = shot.ctx().find_by_label(
        tr::fmt(tr::t(lang, "{name} details"), {{"name", name_of(keys.front())}}), tk::Role::Button);
    const auto* second = shot.ctx().find_by_label(
        tr::fmt(tr::t(lang, "{name} details"), {{"name", name_of(keys[1])}}), tk::Role::Button);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Three columns at this width; neighbours share one border.
    EXPECT_EQ(second->rect.min.x, first->rect.max.x - 1);
    EXPECT_EQ(first->rect.height(), kelvane_launcher_ui::card_grid::GENERIC_CARD_HEIGHT);
    // The number tag at the card's start is filled with the product colour.
    const auto accent = core::catalog::provider::current().find_product(keys.front())->accent;
    EXPECT_LT(distance(shot.at(first->rect.min.x + 21, first->rect.min.y + 20), {accent.r, accent.g, accent.b, 255}),
              24);
    // Inside the card, away from its pieces, the background shows.
    EXPECT_LT(distance(shot.at(first->rect.min.x + 8, first->rect.center().y), theme::LIGHT.bg), 6);
  }
}

TEST_F(GenericScreenshot, TableKeepsItsColumnOrderInArabic) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    Settings settings;
    settings.language = language;
    settings.theme = theme::ThemeChoice::Light;
    settings.view = ViewMode::Table;
    auto taken = shoot_window(settings, WIDTH, HEIGHT, "generic_table_" + language + ".png");
    ASSERT_TRUE(taken.ok()) << taken.error();
    const ui_test::Shot& shot = taken->shot;
    const auto lang = *Lang::from_code(language);
    const auto* app = shot.ctx().find_by_label(tr::t(lang, "App"), tk::Role::Button);
    const auto* status = shot.ctx().find_by_label(tr::t(lang, "Status"), tk::Role::Button);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_LT(app->rect.max.x, status->rect.min.x) << "left to right in every language";
    EXPECT_LT(app->rect.min.x, WIDTH / 4.0f);
    // The table's frame is filled with the background, without card tags.
    EXPECT_LT(distance(shot.at(app->rect.center().x + 60, app->rect.center().y), theme::LIGHT.bg), 6);
    EXPECT_EQ(shot.ctx().find_by_label("01", tk::Role::Label), nullptr);
  }
  EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "test-artifacts" / "generic_table_ar.png"),
            1000u);
}

}  // namespace
